#!/usr/bin/env python3
"""Writes the nax(1) manual page from the --help texts of `nax` and of each
of its commands, so that the page says what the program says.

    make_man_page.py NAX OUT.1
"""
import re
import subprocess
import sys


def help_text(nax, *args):
    return subprocess.run([nax, *args, "--help"], check=True, capture_output=True, text=True).stdout


def roff_line(line):
    # Backslashes are roff's escape; a line starting with '.' or "'" would be
    # a request.
    line = line.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + line if line[:1] in (".", "'") else line


def verbatim(text):
    """The text as it is, in its own lines and columns."""
    return ".nf\n" + "\n".join(roff_line(line) for line in text.rstrip("\n").split("\n")) + "\n.fi\n"


def commands(main_help):
    """The names in the help's "commands:" table."""
    names, inside = [], False
    for line in main_help.split("\n"):
        if line == "commands:":
            inside = True
        elif inside and re.match(r"^  \S", line):
            names.append(line.split()[0])
        elif inside and not line.startswith(" "):
            inside = False
    return names


def main():
    nax, out = sys.argv[1:3]
    main_help = help_text(nax)
    version = subprocess.run([nax, "--version"], check=True, capture_output=True, text=True).stdout.split()[-1]
    summary = main_help.split("\n")[1].rstrip(".")
    page = [
        f'.TH NAX 1 "" "nax {version}" "User Commands"\n',
        ".SH NAME\n",
        f"nax \\- {roff_line(summary[0].lower() + summary[1:])}\n",
        ".SH SYNOPSIS\n",
    ]
    names = commands(main_help)
    for name in names:
        for line in help_text(nax, name).split("\n"):
            usage = line.removeprefix("usage: ").strip()
            if not usage.startswith("nax "):
                break
            page.append(f".B {roff_line(usage)}\n.br\n")
    page += [".SH DESCRIPTION\n", verbatim(main_help), ".SH COMMANDS\n"]
    for name in names:
        page += [f'.SS "nax {name}"\n', verbatim(help_text(nax, name))]
    with open(out, "w", encoding="utf-8") as f:
        f.write("".join(page))


if __name__ == "__main__":
    main()
