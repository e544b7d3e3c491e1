#!/usr/bin/env python3
"""Extraction benchmark (not a test): `nax run` beside tar and unzip.

For each data set (the file lists make_corpus.py writes) it lays the files
out as one tree, packs that tree with `nax pack` (by default, and with
--no-crc --no-recovery to show what the checks cost), `tar cf`, `tar czf`
and `zip -9 -r`, then times extracting each archive into an empty folder:
`nax run`, `tar xzf` (gzip), `unzip`, and the floor, `tar xf` of the
uncompressed tar.  Each time is the median of several rounds that run every
extractor in turn; the last column
is the time over the floor's.  --compare adds `nax run` of another build of
nax on the same archive (an earlier one, say), in the same table.

usage: extract_bench.py NAX CORPUS_DIR [--compare OTHER_NAX] [SET ...]
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

RUNS = 7
# Folders of at most this many files keep every directory's path short and
# the directory pool well inside the stub's limits.
FILES_PER_FOLDER = 120


def lay_out_tree(list_path, tree):
    """Copies the set's files into tree/Dnnn/NAME, deterministically."""
    if os.path.isdir(tree):
        return
    tmp = tree + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    with open(list_path) as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    for i, src in enumerate(paths):
        folder = os.path.join(tmp, "D%03d" % (i // FILES_PER_FOLDER))
        os.makedirs(folder, exist_ok=True)
        name = os.path.basename(src)
        dest = os.path.join(folder, name)
        n = 1
        while os.path.exists(dest):
            dest = os.path.join(folder, "%d_%s" % (n, name))
            n += 1
        shutil.copyfile(src, dest)
        os.utime(dest, (1700000000, 1700000000))
    os.rename(tmp, tree)


def run(cmd, cwd=None, stdin=None):
    subprocess.run(cmd, cwd=cwd, check=True, stdin=stdin,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def extract_once(cmd, work):
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    with open(os.devnull) as null:
        start = time.perf_counter()
        run(cmd, cwd=out, stdin=null)
        return time.perf_counter() - start


def timed_extracts(cmds, work):
    """Median times of the commands, run in turn round after round, so that
    a change in the machine's load falls on all of them alike."""
    times = [[] for _ in cmds]
    for _ in range(RUNS):
        for i, cmd in enumerate(cmds):
            times[i].append(extract_once(cmd, work))
    shutil.rmtree(os.path.join(work, "out"), ignore_errors=True)
    return [statistics.median(t) for t in times]


def tree_bytes(tree):
    total, count = 0, 0
    for dirpath, _, files in os.walk(tree):
        for name in files:
            total += os.path.getsize(os.path.join(dirpath, name))
            count += 1
    return total, count


def bench_set(nax, other, corpus, name):
    work = os.path.join(corpus, name + ".extract")
    os.makedirs(work, exist_ok=True)
    tree = os.path.join(work, "tree")
    lay_out_tree(os.path.join(corpus, name + ".files"), tree)
    total, count = tree_bytes(tree)

    archives = {
        "nax": os.path.join(work, "SET.EXE"),
        "nax plain": os.path.join(work, "PLAIN.EXE"),
        "tar": os.path.join(work, "set.tar"),
        "tgz": os.path.join(work, "set.tar.gz"),
        "zip": os.path.join(work, "set.zip"),
    }
    start = time.perf_counter()
    run([nax, "pack", "-q", tree, "-o", archives["nax"]])
    pack_seconds = time.perf_counter() - start
    # What the CRC block and the default recovery record cost, in size and
    # in extraction time (the check before, the CRC of every file).
    run([nax, "pack", "-q", "--no-crc", "--no-recovery", tree, "-o", archives["nax plain"]])
    run(["tar", "cf", archives["tar"], "-C", tree, "."])
    run(["tar", "czf", archives["tgz"], "-C", tree, "."])
    if os.path.exists(archives["zip"]):
        os.remove(archives["zip"])
    run(["zip", "-9", "-r", "-q", archives["zip"], "."], cwd=tree)

    rows = [
        ("nax run", archives["nax"], [nax, "run", archives["nax"]]),
        ("nax run, no CRC or record", archives["nax plain"], [nax, "run", archives["nax plain"]]),
    ]
    if other:
        rows.append(("nax run (compared)", archives["nax"], [other, "run", archives["nax"]]))
    rows += [
        ("unzip", archives["zip"], ["unzip", "-q", archives["zip"]]),
        ("tar xzf (gzip)", archives["tgz"], ["tar", "xzf", archives["tgz"]]),
        ("tar xf (no compression)", archives["tar"], ["tar", "xf", archives["tar"]]),
    ]
    print("%s: %d files, %.1f MB; nax pack took %.1f s" % (name, count, total / 1e6, pack_seconds))
    print("  %-26s %12s %8s %10s %8s" % ("extractor", "archive", "ratio", "extract s", "x floor"))
    seconds = timed_extracts([cmd for _, _, cmd in rows], work)
    timed = [(label, os.path.getsize(path), t) for (label, path, _), t in zip(rows, seconds)]
    floor = timed[-1][2]
    for label, size, seconds in timed:
        print("  %-26s %12d %8.3f %10.3f %8.2f" % (label, size, size / total, seconds, seconds / floor))
    print()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    nax, corpus = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rest = sys.argv[3:]
    other = None
    if rest[:1] == ["--compare"] and len(rest) >= 2:
        other, rest = os.path.abspath(rest[1]), rest[2:]
    sets = rest or ["text", "binaries", "mixed"]
    print("Median of %d runs each, the extractors in turn, output to an empty folder on the same disk."
          % RUNS)
    print()
    for name in sets:
        bench_set(nax, other, corpus, name)


if __name__ == "__main__":
    main()
