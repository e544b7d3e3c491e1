#!/usr/bin/env python3
"""Packing benchmark (not a test): time, peak memory and size of nax -9.

For each data set (one file of make_corpus.py) it runs, round after round
and each in turn:
  nax stream compress -9 -j 1     pinned to one core
  nax stream compress -9 -j N     pinned to N cores (--cores, default 4)
  nax pack -9                     the set as a one-file folder, on N cores
  libdeflate-gzip -12             pinned to one core
and prints the median time of the rounds, the peak RSS and the size, with
zopfli's size and time (one run, cached: it takes minutes).  The nax sizes
are raw streams (pack: the whole self-extracting file); the other tools'
are .gz files, 18 bytes of header and trailer more than their stream.
--compare OTHER_NAX runs another nax (an earlier build, say) beside it.
--first-core K pins the runs to cores K, K+1, ... instead of 0, 1, ...,
away from other work on a shared machine.
--big MB then packs a sparse file of that many megabytes at -1, -6 and -9
and prints the peak RSS of each.

usage: pack_bench.py NAX CORPUS_DIR WORK_DIR [--rounds R] [--cores N] [--first-core K]
                     [--compare OTHER_NAX] [--big MB] [SET ...]
"""
import argparse
import os
import statistics
import subprocess
import time


def measure(cmd, stdout_path=None):
    """Runs cmd; returns (seconds, peak RSS in MB)."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    if stdout_path:
        out.close()
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("failed: %s\n%s" % (" ".join(cmd), err))
    return seconds, usage.ru_maxrss / 1024.0


FIRST_CORE = 0  # --first-core: the runs use the cores from this one on


def pinned(cores, cmd):
    return ["taskset", "-c", "%d-%d" % (FIRST_CORE, FIRST_CORE + cores - 1)] + cmd


def has_jobs(nax):
    text = subprocess.run([nax, "stream", "compress", "--help"], capture_output=True, text=True).stdout
    return "--jobs" in text


def zopfli_reference(path, work):
    """zopfli's size and time, run once and kept beside the set."""
    cache = os.path.join(work, os.path.basename(path) + ".zopfli")
    stat = os.stat(path)
    key = "%d %d" % (stat.st_size, int(stat.st_mtime))
    if os.path.exists(cache):
        with open(cache) as f:
            lines = f.read().split("\n")
        if lines[0] == key:
            return int(lines[1]), float(lines[2])
    gz = os.path.join(work, "zopfli.gz")
    seconds, _ = measure(pinned(1, ["zopfli", "-c", path]), gz)
    size = os.path.getsize(gz)
    os.remove(gz)
    with open(cache, "w") as f:
        f.write("%s\n%d\n%.3f\n" % (key, size, seconds))
    return size, seconds


def bench_set(args, name):
    path = os.path.join(args.corpus, name + ".bin")
    folder = os.path.join(args.work, "tree-" + name)
    os.makedirs(folder, exist_ok=True)
    link = os.path.join(folder, name + ".bin")
    if not os.path.exists(link):
        os.symlink(os.path.abspath(path), link)
    out = os.path.join(args.work, "out")
    n = args.cores
    runs = []  # (label, command, output file)
    naxes = [("", args.nax)] + ([("old ", args.compare)] if args.compare else [])
    for tag, nax in naxes:
        if not has_jobs(nax):  # a build from before -j: one thread
            runs.append((tag + "nax -9", pinned(1, [nax, "stream", "compress", "-9", path, out]), out))
        else:
            runs.append((tag + "nax -9 -j 1", pinned(1, [nax, "stream", "compress", "-9", "-j", "1", path, out]),
                         out))
            runs.append((tag + "nax -9 -j %d" % n,
                         pinned(n, [nax, "stream", "compress", "-9", "-j", str(n), path, out]), out))
        runs.append((tag + "nax pack -9 (%d cores)" % n,
                     pinned(n, [nax, "pack", "-q", "-9", folder, "-o", out + ".exe"]), out + ".exe"))
    runs.append(("libdeflate-gzip -12", pinned(1, ["libdeflate-gzip", "-12", "-c", path]), out + ".gz"))
    times = {label: [] for label, _, _ in runs}
    peaks, sizes = {}, {}
    for _ in range(args.rounds):
        for label, cmd, result in runs:
            seconds, peak = measure(cmd, result if cmd[-2] == "-c" else None)
            times[label].append(seconds)
            peaks[label] = max(peaks.get(label, 0.0), peak)
            sizes[label] = os.path.getsize(result)
    zsize, zseconds = zopfli_reference(path, args.work)
    one = statistics.median(times["nax -9 -j 1"])
    libd = statistics.median(times["libdeflate-gzip -12"])
    print("%s: %d bytes, median of %d rounds; speed-up over nax -9 -j 1, time over libdeflate -12's"
          % (name, os.path.getsize(path), args.rounds))
    print("  %-26s %9s %8s %8s %9s %13s %9s" % ("", "seconds", "x -j 1", "x libd", "peak MB", "bytes", "/zopfli"))
    for label, _, _ in runs:
        t = statistics.median(times[label])
        print("  %-26s %9.2f %8.2f %8.2f %9.1f %13d %9.5f"
              % (label, t, one / t, t / libd, peaks[label], sizes[label], sizes[label] / zsize))
    print("  %-26s %9.2f %8.2f %8.2f %9s %13d %9.5f"
          % ("zopfli (1 run)", zseconds, one / zseconds, zseconds / libd, "", zsize, 1.0))
    print()


def bench_big(args):
    folder = os.path.join(args.work, "tree-big")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "big.bin")
    with open(path, "wb") as f:
        f.truncate(args.big * 1024 * 1024)
    out = os.path.join(args.work, "big.exe")
    print("a sparse file of %d MB, nax pack on %d cores: peak RSS" % (args.big, args.cores))
    naxes = [("", args.nax)] + ([("old ", args.compare)] if args.compare else [])
    for tag, nax in naxes:
        for level in ("-1", "-6", "-9"):
            seconds, peak = measure(pinned(args.cores, [nax, "pack", "-q", level, folder, "-o", out]))
            print("  %-22s %8.2f s %9.1f MB %11d bytes" % (tag + "nax pack " + level, seconds, peak,
                                                           os.path.getsize(out)))
    os.remove(path)
    os.remove(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("nax")
    parser.add_argument("corpus")
    parser.add_argument("work")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cores", type=int, default=4)
    parser.add_argument("--first-core", type=int, default=0)
    parser.add_argument("--compare")
    parser.add_argument("--big", type=int, default=0)
    parser.add_argument("sets", nargs="*", default=["text", "binaries", "mixed"])
    args = parser.parse_intermixed_args()
    global FIRST_CORE
    FIRST_CORE = args.first_core
    os.makedirs(args.work, exist_ok=True)
    for name in args.sets:
        bench_set(args, name)
    if args.big:
        bench_big(args)


if __name__ == "__main__":
    main()
