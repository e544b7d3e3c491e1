#!/usr/bin/env python3
"""DOS decoding benchmark (not a test): the stub's speed in DOSBox.

For each data set it takes the first 2.1 MB of files of the set's list
(make_corpus.py), lays them out as one tree, packs it with `nax pack`
stored and at -1, -6 and -9, and runs each self-extracting file in an empty
drive C: of DOSBox at a fixed cycle count.  At a fixed count DOSBox runs
that many instructions per millisecond of its own time, whatever the load
of the host as long as it keeps up, so the time of a launch less the time
of a launch that runs nothing gives the instructions the extraction took.
Printed per byte of output: the stored method is the floor of reading,
descrambling and writing, and `added` is what a method costs above it.
These archives carry no CRC block and no recovery record; the row below
each, `+checks`, packs the same tree as `nax pack` does by default (both
blocks), and there `added` is what the recovery check and the CRC of
every file add to the row above.
Each time is the median of several launches; the first launch of each
archive also checks the extracted files against the tree.

usage: dos_bench.py NAX CORPUS_DIR [--runs N] [--cycles N] [--methods stored,-1,-6,-9] [SET ...]
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "dos"))

from dos_harness import Scenario, ensure_dosbox, run_scenario  # noqa: E402
from extract_bench import lay_out_tree  # noqa: E402

TREE_BYTES = 2_100_000
METHODS = [("stored", ["--store"]), ("-1", ["-1"]), ("-6", ["-6"]), ("-9", ["-9"])]
TIMEOUT = 600.0


def first_files(list_path, budget):
    """The set's files in list order while they fit in `budget` bytes."""
    chosen, total = [], 0
    with open(list_path) as f:
        for line in f:
            path = line.rstrip("\n")
            if not path:
                continue
            size = os.path.getsize(path)
            if total + size > budget:
                continue
            chosen.append(path)
            total += size
    return chosen


def contents(tree):
    """The sorted digests of every file under `tree`: names change on the
    way to DOS (8.3 form), contents do not."""
    digests = []
    for dirpath, _, files in os.walk(tree):
        for name in files:
            digests.append(hashlib.sha1(Path(dirpath, name).read_bytes()).hexdigest())
    return sorted(digests)


def launch_seconds(cycles, archive, scratch, check=None):
    """Runs the archive (or nothing, for None) in an empty drive C: and
    returns DOSBox's time from start to exit."""
    drive_c = Path(tempfile.mkdtemp(prefix="c.", dir=scratch))
    commands = ["REM"]
    if archive is not None:
        shutil.copy(archive, drive_c / "BENCH.EXE")
        commands = ["BENCH.EXE"]
    scenario = Scenario("bench", drive_c, commands, cycles=cycles, timeout=TIMEOUT)
    start = time.monotonic()
    result = run_scenario(scenario)
    seconds = time.monotonic() - start
    if result.timed_out or result.commands[0].exit_code != 0:
        sys.exit("DOSBox run of %s failed (exit code %s):\n%s" % (archive, result.commands[0].exit_code, result.log))
    if check is not None:
        (drive_c / "BENCH.EXE").unlink()
        if contents(drive_c) != check:
            sys.exit("%s: the files extracted in DOSBox differ from the tree" % archive)
    shutil.rmtree(drive_c)
    return seconds


def bench_set(args, name, scratch):
    work = Path(args.corpus) / (name + ".dos")
    work.mkdir(exist_ok=True)
    tree = work / "tree"
    if not tree.is_dir():
        subset = work / "tree.files"
        subset.write_text("".join(p + "\n" for p in first_files(Path(args.corpus) / (name + ".files"), TREE_BYTES)))
        lay_out_tree(str(subset), str(tree))
    expected = contents(tree)
    total = sum(p.stat().st_size for p in tree.rglob("*") if p.is_file())

    baseline = statistics.median(launch_seconds(args.cycles, None, scratch) for _ in range(args.runs))
    print("%s: %d files, %d bytes; launch baseline %.3f s" % (name, len(expected), total, baseline))
    print("  %-8s %10s %8s %9s %10s %8s" % ("method", "archive", "ratio", "seconds", "instr/byte", "added"))
    floor = None
    def measure(archive_name, options):
        archive = work / archive_name
        subprocess.run([args.nax, "pack", "-q", *options, str(tree), "-o", str(archive)], check=True)
        times = [launch_seconds(args.cycles, archive, scratch, expected if i == 0 else None) for i in range(args.runs)]
        seconds = statistics.median(times) - baseline
        return archive.stat().st_size, seconds, seconds * args.cycles * 1000 / total

    for label, options in METHODS:
        if label not in args.methods:
            continue
        name = label.strip("-")
        size, seconds, per_byte = measure("SET%s.EXE" % name, [*options, "--no-crc", "--no-recovery"])
        if label == "stored":
            floor = per_byte
        above = "%8.2f" % (per_byte - floor) if floor is not None else "%8s" % "-"
        print("  %-8s %10d %8.3f %9.3f %10.2f %s" % (label, size, size / total, seconds, per_byte, above))
        size, seconds, checked = measure("SET%sC.EXE" % name, options)
        print("  %-8s %10d %8.3f %9.3f %10.2f %8.2f" % ("+checks", size, size / total, seconds, checked,
                                                         checked - per_byte))
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("nax")
    parser.add_argument("corpus")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cycles", type=int, default=20000)
    parser.add_argument("--methods", default=",".join(label for label, _ in METHODS),
                        help="the methods to run, of stored,-1,-6,-9")
    parser.add_argument("sets", nargs="*", default=["text", "binaries"])
    args = parser.parse_intermixed_args()
    args.nax = os.path.abspath(args.nax)
    args.methods = args.methods.split(",")
    ensure_dosbox()
    print("DOSBox at cycles=fixed %d; seconds are the median of %d launches less the launch baseline."
          % (args.cycles, args.runs))
    print()
    with tempfile.TemporaryDirectory(prefix="naxdosbench.") as scratch:
        for name in args.sets:
            bench_set(args, name, scratch)


if __name__ == "__main__":
    main()
