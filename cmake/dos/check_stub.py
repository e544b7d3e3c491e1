#!/usr/bin/env python3
"""Build checks of a linked DOS program, and its size figures.

- Nothing is left undefined.
- The code that runs with DS = SS = the work area's segment holds and
  reaches no data of the program: every function reachable by direct calls
  and jumps from the --frame-entry function (the decoder's) may carry
  relocations against code only.  A jump table, a constant table, a string
  or a global would show up as a relocation against .rodata, .data or .bss.
  The callbacks are called indirectly, after the switch back to the
  program's segment, so the walk stops there by itself.  The ELF file must
  be linked with --emit-relocs.
- The image's size, its parts and the room left for the stack are printed.
"""
import argparse
import re
import subprocess
import sys


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def section_table(readelf, path):
    """Section index -> (name, size, flags)."""
    table = {}
    for line in run(readelf, "-SW", path).splitlines():
        m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+([A-Z]*)\s", line)
        if m:
            table[int(m.group(1))] = (m.group(2), int(m.group(3), 16), m.group(4))
    return table


def symbol_sections(readelf, path):
    """Symbol name -> section index ('UND', 'ABS' or a number as text)."""
    result = {}
    for line in run(readelf, "-sW", path).splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[0].endswith(":"):
            result[fields[7]] = fields[6]
    return result


def functions(nm, path):
    """Function name -> (start, end)."""
    result = {}
    for line in run(nm, "-S", path).splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "TtWw":
            start = int(fields[0], 16)
            result[fields[3]] = (start, start + int(fields[1], 16))
    return result


def direct_branches(objdump, path):
    """Function name -> names of the functions it calls or jumps to."""
    branches = {}
    current = None
    for line in run(objdump, "-d", "-m", "i8086", "--no-show-raw-insn", path).splitlines():
        m = re.match(r"[0-9a-f]+ <([^>]+)>:", line)
        if m:
            current = m.group(1)
            branches.setdefault(current, set())
            continue
        m = re.search(r"\s(call|jmp)\w*\s+[0-9a-f]+ <([^>+]+)(\+0x[0-9a-f]+)?>", line)
        if current and m and m.group(2) != current:
            branches[current].add(m.group(2))
    return branches


def relocations(readelf, path):
    """(offset, symbol name) of every relocation in code."""
    result = []
    in_text = False
    for line in run(readelf, "-rW", path).splitlines():
        if line.startswith("Relocation section"):
            in_text = ".rel.text" in line
            continue
        fields = line.split()
        if in_text and len(fields) >= 5 and fields[2].startswith("R_386_"):
            result.append((int(fields[0], 16), fields[4]))
    return result


def check_frame(args, errors):
    funcs = functions(args.nm, args.elf)
    if args.frame_entry not in funcs:
        # A program without the decoder has nothing to check; one with it
        # must name its entry, or the walk below would check nothing.
        if "unpack" in funcs or any(name.startswith("_Z6unpack") for name in funcs):
            errors.append(f"the decoder's entry {args.frame_entry} is not in the program")
        return
    branches = direct_branches(args.objdump, args.elf)
    reached, todo = set(), [args.frame_entry]
    while todo:
        name = todo.pop()
        if name in reached:
            continue
        reached.add(name)
        todo.extend(branches.get(name, ()))
    sections = section_table(args.readelf, args.elf)
    symbol_index = symbol_sections(args.readelf, args.elf)
    section_flags = {name: flags for name, _, flags in sections.values()}
    for offset, target in relocations(args.readelf, args.elf):
        owner = next((f for f in reached if funcs.get(f, (0, 0))[0] <= offset < funcs.get(f, (0, 0))[1]), None)
        if owner is None:
            continue
        index = symbol_index.get(target, "")
        flags = section_flags.get(target)  # a section symbol
        if flags is None and index.isdigit():
            flags = sections[int(index)][2]
        if flags is None or "X" not in flags:
            errors.append(f"{owner} runs in the work segment but refers to {target}")
    if args.verbose:
        print("work-segment code: " + " ".join(sorted(reached)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--image", required=True)
    parser.add_argument("--elf", required=True)
    parser.add_argument("--kept-paragraphs", type=int, required=True)
    parser.add_argument("--frame-entry")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    errors = []
    undefined = run(args.nm, "-u", args.elf).split()
    if undefined:
        errors.append("undefined at link time: " + " ".join(undefined))
    if args.frame_entry:
        check_frame(args, errors)

    sizes = {name: size for name, size, _ in section_table(args.readelf, args.elf).values()}
    bss_end = next(int(l.split()[0], 16) for l in run(args.nm, args.elf).splitlines() if l.endswith(" _bss_end"))
    program_bytes = args.kept_paragraphs * 16 - 256
    used = bss_end - 256
    with open(args.image, "rb") as f:
        image_bytes = len(f.read())
    print(f"{args.image.rsplit('/', 1)[-1]}: {image_bytes} bytes on disk (code {sizes.get('.text', 0)}, "
          f"constants {sizes.get('.rodata', 0)}, data {sizes.get('.data', 0)}), bss {sizes.get('.bss', 0)}; "
          f"{used} of {program_bytes} bytes used, {program_bytes - used} left for the stack")
    for e in errors:
        print("error: " + e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
