#!/usr/bin/env python3
"""Builds the benchmark's three data sets from files installed on this machine.

Each set is the concatenation of its files, as a solid archive holds them:
  text      the Python standard library (text files only) and the libstdc++
            headers, about 50 MB
  binaries  programs and libraries from /usr/bin and /usr/lib, about 36 MB
  mixed     man pages, documentation, icons and small programs, about 9 MB
            in some 1800 files

Files are picked in the order of the SHA-1 of their paths, which spreads
the picks over whole trees and gives the same sets on the same machine.
Writes SET.bin and SET.files (the list of paths) into the output folder.
"""
import hashlib
import os
import sys
import sysconfig

MB = 1 << 20


def walk(root, skip=()):
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in skip)
        for name in filenames:
            path = os.path.join(dirpath, name)
            if os.path.isfile(path) and not os.path.islink(path):
                out.append(path)
    return out


def spread(paths):
    return sorted(paths, key=lambda p: hashlib.sha1(p.encode()).hexdigest())


def head(path, n):
    try:
        with open(path, "rb") as f:
            return f.read(n)
    except OSError:
        return b""


def is_text(path):
    return b"\0" not in head(path, 8192)


def is_elf(path):
    return head(path, 4) == b"\x7fELF"


def size_of(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def take(paths, budget, keep=lambda p: True, max_file=None):
    """Takes files in order while they fit in `budget` bytes."""
    chosen, total = [], 0
    for p in paths:
        n = size_of(p)
        if n == 0 or (max_file and n > max_file) or total + n > budget or not keep(p):
            continue
        chosen.append(p)
        total += n
    return chosen


def text_set():
    stdlib = sysconfig.get_paths()["stdlib"]
    files = walk(stdlib, skip=("site-packages", "__pycache__"))
    headers = []
    include = "/usr/include/c++"
    if os.path.isdir(include):
        for version in sorted(os.listdir(include)):
            headers += walk(os.path.join(include, version))
    # Every header and every text file of the library, in sorted order: the
    # set is as the files lie, not shuffled.
    return take(sorted(files) + sorted(headers), 50 * MB, keep=is_text)


def binaries_set():
    files = walk("/usr/bin") + walk("/usr/lib")
    return take(spread(files), 36 * MB, keep=is_elf, max_file=4 * MB)


def mixed_set():
    groups = [
        (walk("/usr/share/man"), 1 * MB, None, 256 * 1024),
        (walk("/usr/share/doc"), 3 * MB, None, 256 * 1024),
        (walk("/usr/share/icons"), 3 * MB // 2, None, 256 * 1024),
        (walk("/usr/bin"), 7 * MB // 2, is_elf, 256 * 1024),
    ]
    chosen = []
    for files, budget, keep, max_file in groups:
        chosen += take(spread(files), budget, keep=keep or (lambda p: True), max_file=max_file)
    return chosen


def write_set(out_dir, name, paths):
    total = 0
    with open(os.path.join(out_dir, name + ".bin"), "wb") as data, \
            open(os.path.join(out_dir, name + ".files"), "w") as listing:
        for p in paths:
            with open(p, "rb") as f:
                content = f.read()
            data.write(content)
            total += len(content)
            listing.write(p + "\n")
    print(f"{name}: {len(paths)} files, {total} bytes")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_corpus.py OUTPUT_DIR")
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    write_set(out_dir, "text", text_set())
    write_set(out_dir, "binaries", binaries_set())
    write_set(out_dir, "mixed", mixed_set())


if __name__ == "__main__":
    main()
