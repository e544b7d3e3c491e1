"""Fixtures and readers the DOS suites share: packing with `nax pack`, the
host side of a comparison (`nax run`), trees of files from this machine,
`nax list` and INTLOG records, crafted files with broken shared prefixes,
and a small PNG reader and writer.
"""
import hashlib
import os
import random
import re
import shutil
import struct
import subprocess
import zlib
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, List, Optional, Tuple

from crafted import File


def nax(*args, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run([os.environ["NAX_BINARY"], *map(str, args)], check=True, capture_output=True,
                          timeout=300, **kwargs)


def pack(source: Path, image: Path, *options) -> Path:
    nax("pack", "-q", *options, source, "-o", image)
    return image


def tree(folder: Path, skip=("GAME.EXE",)) -> Dict[str, Optional[bytes]]:
    """Relative path -> contents (None for a folder)."""
    return {p.relative_to(folder).as_posix(): (None if p.is_dir() else p.read_bytes())
            for p in sorted(folder.rglob("*")) if p.name not in skip}


def prepare(folder: Path, image: Path, existing: Dict[str, bytes] = None) -> Path:
    """A folder holding the self-extracting file as GAME.EXE and the
    `existing` files (relative paths, "/" between folders)."""
    folder.mkdir(parents=True)
    shutil.copy(image, folder / "GAME.EXE")
    for name, data in (existing or {}).items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    return folder


@dataclass
class HostRun:
    out: bytes
    code: int
    folder: Path


def host_run(folder: Path, keys: str = "", *options) -> HostRun:
    """`nax run GAME.EXE` in `folder`, one byte of standard input per key."""
    result = subprocess.run([os.environ["NAX_BINARY"], "run", *options, "GAME.EXE"], cwd=folder,
                            input=keys.encode("latin-1"), capture_output=True, timeout=300)
    return HostRun(result.stdout, result.returncode, folder)


# ---- trees of installed files ------------------------------------------------

def installed_tree(destination: Path, roots=("/usr/include", "/usr/share/doc"), most_files=300,
                   most_bytes=3 << 20, most_file_bytes=256 << 10, most_depth=4) -> List[Path]:
    """Copies a few hundred files of this machine into `destination`, under
    their own long names (`nax pack` maps them to 8.3), each root as a
    folder of its own.  Files are taken in the order of the SHA-1 of their
    paths, which spreads the picks over whole trees and gives the same set
    on the same machine.  Each copy gets its own modification time, seconds
    odd and even, so that every time a file is given can be told apart.
    Returns the copies in the order taken."""
    candidates = []
    for root in roots:
        for folder, folders, names in os.walk(root):
            folders.sort()
            relative = Path(folder).relative_to(root)
            if len(relative.parts) >= most_depth:
                folders.clear()
                continue
            for name in names:
                path = Path(folder) / name
                if path.is_file() and not path.is_symlink() and 0 < path.stat().st_size <= most_file_bytes:
                    candidates.append((Path(Path(root).name) / relative / name, path))
    candidates.sort(key=lambda c: hashlib.sha1(str(c[1]).encode()).hexdigest())
    copies, total = [], 0
    base = 1041379200  # 2003-01-01
    for relative, path in candidates:
        size = path.stat().st_size
        if len(copies) == most_files or total + size > most_bytes:
            continue
        copy = destination / relative
        copy.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, copy)
        when = base + len(copies) * 86413
        os.utime(copy, (when, when))
        copies.append(copy)
        total += size
    return copies


def broken_prefix_files() -> Dict[str, list]:
    """Crafted files whose records claim longer shared prefixes than a file
    may have, by name:
    PREFIXGAP: A claims one with no file before it, and B one as long as A,
      so that A's capture, which goes to the store at A's prefix, would
      begin 60,000 bytes behind the end of the empty store;
    STALEPREFIX: D claims 80 bytes of C's 10, and the store still holds
      80 bytes of A (C's own next prefix captured none of C's bytes)."""
    a = bytes(range(100))
    return {
        "PREFIXGAP": [File("A.BIN", bytes(60000) + b"ab", shared_prefix=60000),
                      File("B.BIN", bytes(60002) + b"cd", shared_prefix=60002)],
        "STALEPREFIX": [File("A.BIN", a), File("B.BIN", a, shared_prefix=100), File("C.BIN", a[:10], shared_prefix=10),
                        File("D.BIN", bytes(80) + b"d" * 10, shared_prefix=80)],
    }


def shared_prefix_tree(destination: Path) -> None:
    """Files that share their leading bytes with the file before them:
    prefixes longer than the 4096-byte prefix-copy buffer and than one 32 KB
    delivery, a next prefix shorter than the current one, a file that is
    its prefix alone, and an empty file."""
    rng = random.Random(19)
    common = rng.randbytes(40000)
    files = {
        "SHARE/A.BIN": common + b"first tail",
        "SHARE/B.BIN": common + b"second tail",
        "SHARE/C.BIN": common[:5000] + rng.randbytes(60000),
        "SHARE/D.BIN": common[:5000],
        "SHARE/E.BIN": common[:5000] + b"e",
        "SHARE/F.TXT": b"",
        "TOP.TXT": b"outside the shared run\r\n" * 50,
    }
    for i, (name, data) in enumerate(sorted(files.items())):
        path = destination / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        when = 1262304000 + i * 3601  # from 2010-01-01
        os.utime(path, (when, when))


def contents(folder: Path, skip=("GAME.EXE",)) -> List[str]:
    """The SHA-1 of every file below `folder`, sorted: the tree's data
    whatever the names."""
    return sorted(hashlib.sha1(p.read_bytes()).hexdigest() for p in folder.rglob("*")
                  if p.is_file() and p.name not in skip)


# ---- nax list ----------------------------------------------------------------

@dataclass
class Listed:
    name: str  # DOS path, backslashes
    size: Optional[int]  # None for a folder
    time: int  # DOS time word
    date: int  # DOS date word
    shared: int  # leading bytes shared with the file before


# The crc32 column is there when the archive stores CRCs (blank for folders).
_LISTED = re.compile(r"^\s*(\d+|<dir>)\s+(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)  (?:[0-9A-F]{8}  |          )?(.*?)"
                     r"(?:  \(first (\d+) bytes shared with the file before\))?$")


def listing(image: Path) -> List[Listed]:
    """The entries of the archive as `nax list` shows them, in directory
    order, with their stamps as the DOS words the directory holds."""
    out = []
    for line in nax("list", image).stdout.decode("latin-1").splitlines():
        m = _LISTED.match(line)
        if not m:
            continue
        size, year, month, day, hour, minute, second, name, shared = m.groups()
        out.append(Listed(name.rstrip("\\"), None if size == "<dir>" else int(size),
                          int(hour) << 11 | int(minute) << 5 | int(second) // 2,
                          (int(year) - 1980) << 9 | int(month) << 5 | int(day), int(shared or 0)))
    return out


# ---- INTLOG records ----------------------------------------------------------

@dataclass
class Created:
    name: str
    attribute: int
    handle: Optional[int]  # None when the create failed
    stamps: List[Tuple[int, int]]  # (time, date) of every AX=5701h on that handle while it was this file's


@dataclass
class CallLog:
    created: List[Created]
    attributes: List[Tuple[str, int]]  # AX=4301h: (path, attribute)
    overflow: bool


def parse_intlog(out: bytes) -> CallLog:
    """The lines of INTLOG DUMP: each create with its handle, and the file
    times set on that handle up to the next create that returns it."""
    created, attributes, by_handle, overflow = [], [], {}, False
    for line in out.decode("latin-1").split("\r\n"):
        words = line.split(" ", 2)
        if words[0] == "CREATE":
            created.append(Created(words[2], int(words[1], 16), None, []))
        elif words[0] == "RESULT":
            if words[1] == "0":
                created[-1].handle = int(words[2], 16)
                by_handle[created[-1].handle] = created[-1]
        elif words[0] == "TIME":
            handle, time, date = (int(w, 16) for w in line.split()[1:])
            if handle in by_handle:
                by_handle[handle].stamps.append((time, date))
            else:
                created.append(Created(f"<handle {handle}>", -1, handle, [(time, date)]))
        elif words[0] == "ATTR":
            attributes.append((words[2], int(words[1], 16)))
        elif words[0] == "OVERFLOW":
            overflow = True
    return CallLog(created, attributes, overflow)


# ---- PNG -----------------------------------------------------------------------

def _chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(path: Path, width: int, height: int, rgb: bytes) -> None:
    """An 8-bit RGB PNG of `rgb` (rows top to bottom, 3 bytes a pixel)."""
    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                     _chunk(b"IDAT", zlib.compress(rows, 6)) + _chunk(b"IEND", b""))


def _paeth(a: int, b: int, c: int) -> int:
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def read_png(path: Path) -> Tuple[int, int, bytes]:
    """Width, height and RGB bytes of a non-interlaced 8-bit PNG, paletted,
    RGB or RGBA (the kinds this project writes, and a browser's screenshots;
    alpha is dropped)."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    at, idat, palette = 8, b"", b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 3, 6) or interlace:
                raise ValueError(f"{path}: depth {depth}, colour type {colour}, interlace {interlace}")
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    step = {2: 3, 3: 1, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            line[x] = (line[x] + (0, a, b, (a + b) // 2, _paeth(a, b, c))[kind]) & 0xFF
        rows.append(bytes(line))
        previous = line
    pixels = b"".join(rows)
    if colour == 3:
        pixels = b"".join(palette[3 * i:3 * i + 3] for i in pixels)
    if colour == 6:
        pixels = bytes(b for i, b in enumerate(pixels) if i % 4 != 3)
    return width, height, pixels
