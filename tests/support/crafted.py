"""Crafted self-extracting files, written from docs/format.md alone.

`nax pack` refuses to write most hostile archives (names made of dots, a
file named like the archive, damaged records); this module writes them.
It shares no code with the packer: its compressed streams hold literals
only, under fixed codes, and every field can be set to any value.

    from crafted import Sfx, Dir, File, fake_stub
    sfx = Sfx(stub=fake_stub())                  # or Sfx() for the real DOS stub
    sfx.add(Dir("..."), File("...\\\\A.TXT", b"hello"))
    sfx.text_comment(b"Hi \\x1b[1;31mRED")        # blocks in file order
    sfx.recovery(sector_size=512, area_count=16)  # protects all in front of it
    data = sfx.build()                           # bytes of the whole file

A path names its parent folders by their names; each must have been added
as a Dir before it, as in a real directory, and the generator puts the pool
offset of the last such Dir in `parent_offset` (override with parent=).
Any field may be forced: Dir/File take name bytes as given (up to 13, the
NUL added when it fits), attributes, size, shared_prefix, time and date;
Sfx takes magic, version, method, directory_offset, and data_stream /
directory_stream to replace a stream's bytes as stored.  Each trailer
method takes overrides of the 16-byte trailer's fields (block_offset,
sector_size, area_count, block_type, check_value, tag); damage() changes
bytes of the finished file.  file_checks() adds the CRC block (type 6) with
each file's CRC-32, or the values given.

From the command line (for host tests in C++):

    python3 crafted.py RECIPE.json OUT.EXE

RECIPE is {"stub": "fake" | "dos" | PATH, "entries": [["dir", NAME] |
["file", NAME, HEX] | ["file", NAME, HEX, SHARED]], "method": N, "text_comment": HEX, "recovery":
[SECTOR, AREAS], "directory_repeat": N, "text_comment_repeat": N,
"text_comments": N, "empty_recovery_records": N}; NAME
is a path with backslashes (latin-1); SHARED is the file's shared_prefix
(HEX is then the whole file, and the stream holds it from SHARED on).  The repeats make the directory's
records, or the comment, that many times over, as matches: a small file
that decodes to a great deal.  text_comments writes the text comment as
that many blocks, one behind the other; empty_recovery_records adds that
many recovery trailers with no body (4-byte sectors, one area) behind
everything else.

The scramble key comes from NAX_SCRAMBLE_KEY (the build setting: eight hex
digits, its bytes in file order), the real stub from NAX_DOS_STUB.
"""
import json
import os
import struct
import sys
import zlib
from dataclasses import dataclass
from pathlib import Path
from typing import List, Optional, Union

TOP_LEVEL = 0xFFFF
DIRECTORY = 0x10
ARCHIVE = 0x20
TEXT_COMMENT, SCREEN_COMMENT, PICTURE_COMMENT, RECOVERY_RECORD, FILE_CHECKS = 1, 2, 4, 5, 6
TIME, DATE = 0x6000, 0x5A21  # 12:00:00, 2025-01-01


def scramble_key() -> bytes:
    return bytes.fromhex(os.environ.get("NAX_SCRAMBLE_KEY", "3C5A96E1"))


def scramble(data: bytes, key: Optional[bytes] = None) -> bytes:
    """XOR with the key from key byte 0 at data's first byte (undoes itself)."""
    key = scramble_key() if key is None else key
    return bytes(b ^ key[i & 3] for i, b in enumerate(data))


def fake_stub(image_size: int = 600) -> bytes:
    """An executable header declaring `image_size` bytes, zeros behind it:
    enough for `nax run`, which runs the stub core whatever the image."""
    header = b"MZ" + struct.pack("<HH", image_size % 512, (image_size + 511) // 512)
    return header + bytes(image_size - len(header))


def dos_stub() -> bytes:
    return Path(os.environ["NAX_DOS_STUB"]).read_bytes()


def image_size(stub: bytes) -> int:
    """Where the archive starts: the size the executable header declares."""
    last, pages = struct.unpack_from("<HH", stub, 2)
    return pages * 512 if last == 0 else (pages - 1) * 512 + last


# ---- compressed streams --------------------------------------------------

class _Bits:
    def __init__(self):
        self.out, self.value, self.count = bytearray(), 0, 0

    def field(self, value: int, width: int) -> None:
        """A field: its least significant bit first."""
        self.value |= value << self.count
        self.count += width
        while self.count >= 8:
            self.out.append(self.value & 0xFF)
            self.value >>= 8
            self.count -= 8

    def code(self, code: int, length: int) -> None:
        """A Huffman code: its most significant bit first."""
        for i in range(length - 1, -1, -1):
            self.field((code >> i) & 1, 1)

    def finish(self) -> bytes:
        if self.count:
            self.out.append(self.value & 0xFF)
        return bytes(self.out)


def _codes(lengths: List[int]) -> List[int]:
    """Canonical codes: by ascending length, within a length by descending
    symbol, consecutive values."""
    codes, code = [0] * len(lengths), 0
    for length in range(1, 17):
        for symbol in range(len(lengths) - 1, -1, -1):
            if lengths[symbol] == length:
                codes[symbol] = code
                code += 1
        code <<= 1
    return codes


# Fixed codes, each complete: pre-code symbols 0..12 take 4 bits and 13..18
# five; literals 0..239 take 8 bits, 240..255 and the 16 slots nine; the
# length code holds two symbols of one bit (no match is ever sent).
_PRE_LENGTHS = [4] * 13 + [5] * 6
_PRE_CODES = _codes(_PRE_LENGTHS)
_LITERAL_LENGTHS = [8] * 240 + [9] * 32
_LITERAL_CODES = _codes(_LITERAL_LENGTHS)
_LENGTH_LENGTHS = [1, 1] + [0] * 252
_END_OF_BLOCK = 256 + 15
# For repeats: lengths 3 and 256, one bit each.
_REPEAT_LENGTH_LENGTHS = [1] + [0] * 252 + [1]
_REPEAT_LENGTH_CODES = _codes(_REPEAT_LENGTH_LENGTHS)


def _pre(bits: _Bits, symbol: int) -> None:
    bits.code(_PRE_CODES[symbol], _PRE_LENGTHS[symbol])


def _header_half(bits: _Bits, lengths: List[int]) -> None:
    bits.field(0, 5)  # every pre-code symbol is sent
    for length in _PRE_LENGTHS:
        bits.field(length, 3)
    bits.field(0, 9)  # every symbol's length is sent
    i = 0
    while i < len(lengths):
        if lengths[i] == 0:
            run = 1
            while i + run < len(lengths) and lengths[i + run] == 0 and run < 531:
                run += 1
            if run >= 20:
                _pre(bits, 2)
                bits.field(run - 20, 9)
            elif run >= 3:
                run = min(run, 18)
                _pre(bits, 1)
                bits.field(run - 3, 4)
            else:
                run = 1
                _pre(bits, 0)
            i += run
        else:
            _pre(bits, lengths[i] + 2)
            i += 1


def compress(data: bytes, repeat: int = 1) -> bytes:
    """`data` as one compressed stream of one block: literals, and with
    `repeat` above 1 the rest of `data` * `repeat` as matches of 256 bytes
    at distance len(data) (the last few bytes as literals again), so that a
    small stream decodes to a great deal."""
    bits = _Bits()
    bits.field(0, 1)  # lead bit
    _header_half(bits, _LITERAL_LENGTHS)
    _header_half(bits, _LENGTH_LENGTHS if repeat == 1 else _REPEAT_LENGTH_LENGTHS)
    literal = lambda b: bits.code(_LITERAL_CODES[b], _LITERAL_LENGTHS[b])
    for b in data:
        literal(b)
    if repeat > 1:
        assert 1 <= len(data) <= 32767
        distance = len(data) - 1  # as the stream sends it
        slot = distance if distance < 2 else distance.bit_length()
        extra = 0 if slot < 2 else distance - (1 << (slot - 1))
        left = len(data) * (repeat - 1)
        # Every match has the same bits: they are put together once, as
        # one field.
        match = _Bits()
        match.code(_LITERAL_CODES[256 + slot], _LITERAL_LENGTHS[256 + slot])
        match.field(extra, max(slot - 1, 0))
        match.code(_REPEAT_LENGTH_CODES[253], 1)
        width = 8 * len(match.out) + match.count
        value = int.from_bytes(bytes(match.out), "little") | match.value << (8 * len(match.out))
        for _ in range(left // 256):
            bits.field(value, width)
        for i in range(left - left % 256, left):
            literal(data[i % len(data)])
    bits.code(_LITERAL_CODES[_END_OF_BLOCK], _LITERAL_LENGTHS[_END_OF_BLOCK])
    bits.field(0x3FFF, 14)
    bits.field(1, 1)  # the stream ends
    return bits.finish()


# ---- directory records ---------------------------------------------------

Name = Union[str, bytes]


def _latin1(text: Name) -> bytes:
    return text if isinstance(text, bytes) else text.encode("latin-1")


@dataclass
class Dir:
    path: Name  # backslashes between names; the last is this record's name
    parent: Optional[int] = None  # parent_offset; None: from the path
    attributes: int = DIRECTORY
    size: int = 0
    shared_prefix: int = 0
    time: int = TIME
    date: int = DATE


@dataclass
class File:
    path: Name
    data: bytes = b""
    parent: Optional[int] = None
    attributes: int = ARCHIVE
    size: Optional[int] = None  # None: len(data)
    shared_prefix: int = 0  # the stream holds data[shared_prefix:]
    time: int = TIME
    date: int = DATE


def record(name: bytes, parent: int, attributes: int, size: int, shared_prefix: int = 0, time: int = TIME,
           date: int = DATE) -> bytes:
    """One 28-byte directory record; `name` is cut or NUL-padded to 13 bytes."""
    return struct.pack("<IH13sBHHI", shared_prefix & 0xFFFFFFFF, parent, name[:13], attributes, time, date,
                       size & 0xFFFFFFFF)


def directory(entries: List[Union[Dir, File]]) -> (bytes, bytes):
    """The decoded directory and file-data stream of `entries`, in order."""
    pool, offsets, records, stream = 0, {}, [], b""
    for e in entries:
        path = _latin1(e.path)
        parent_path, _, name = path.rpartition(b"\\")
        if e.parent is None and parent_path and parent_path not in offsets:
            raise ValueError(f"{path!r}: add Dir({parent_path!r}) before it, or give parent=")
        parent = e.parent if e.parent is not None else (offsets[parent_path] if parent_path else TOP_LEVEL)
        if isinstance(e, Dir):
            records.append(record(name, parent, e.attributes, e.size, e.shared_prefix, e.time, e.date))
            offsets[path] = pool
            pool += len(path) + 1
        else:
            size = len(e.data) if e.size is None else e.size
            records.append(record(name, parent, e.attributes, size, e.shared_prefix, e.time, e.date))
            stream += e.data[e.shared_prefix:]
    return b"".join(records), stream


# ---- recovery record -----------------------------------------------------

def check_byte(sector: bytes) -> int:
    v = 0x5A37
    for b in sector:
        v = (v & 0xFF00) | ((v & 0xFF) ^ b)
        v = ((v << 3) | (v >> 13)) & 0xFFFF
        v = (v & 0xFF00) | (((v & 0xFF) + (v >> 8)) & 0xFF)
    return (v & 0xFF) ^ (v >> 8)


def record_check_value(check_bytes: bytes, parity: bytes) -> int:
    c = 0
    for s in check_bytes:
        t = c >> 15
        c = ((c << 1) | t) & 0xFFFF
        c = (c & 0xFF00) | (((c & 0xFF) + s + t) & 0xFF)
    p = 0
    for (w,) in struct.iter_unpack("<I", parity):
        t = p >> 31
        p = ((((p << 1) | t) & 0xFFFFFFFF) + w + t) & 0xFFFFFFFF
    return (c ^ p) & 0xFFFF


def recovery_body(protected: bytes, sector_size: int, area_count: int) -> (bytes, int):
    """The record's body for `protected` (archive start up to the body) and
    its check_value."""
    sectors = [protected[i:i + sector_size].ljust(sector_size, b"\0")
               for i in range(0, len(protected), sector_size)]
    checks = bytes(check_byte(s) for s in sectors)
    parity = [bytearray(sector_size) for _ in range(area_count)]
    for k, s in enumerate(sectors):
        slot = parity[k % area_count]
        for i, b in enumerate(s):
            slot[i] ^= b
    parity_bytes = b"".join(bytes(p) for p in parity)
    return checks + parity_bytes, record_check_value(checks, parity_bytes)


# ---- the whole file ------------------------------------------------------

class Sfx:
    """A self-extracting file: stub, header, file-data stream, directory
    stream, then trailer blocks in the order they were added."""

    def __init__(self, stub: Optional[bytes] = None, method: int = 2, version: int = 0x13, magic: bytes = b"NAX>",
                 directory_offset: Optional[int] = None, data_stream: Optional[bytes] = None,
                 directory_stream: Optional[bytes] = None, key: Optional[bytes] = None, directory_repeat: int = 1):
        self.directory_repeat = directory_repeat  # the records, this many times over (their data once)
        self.stub = dos_stub() if stub is None else stub
        self.method, self.version, self.magic = method, version, magic
        self.directory_offset, self.data_stream, self.directory_stream = directory_offset, data_stream, directory_stream
        self.key = scramble_key() if key is None else key
        self.entries: List[Union[Dir, File]] = []
        self._blocks = []  # (kind, body or recovery parameters, trailer overrides)
        self._damage = []

    def add(self, *entries: Union[Dir, File]) -> "Sfx":
        self.entries.extend(entries)
        return self

    def text_comment(self, text: bytes, repeat: int = 1, **trailer) -> "Sfx":
        return self.comment(TEXT_COMMENT, text, repeat, **trailer)

    def screen_comment(self, cells: bytes, **trailer) -> "Sfx":
        return self.comment(SCREEN_COMMENT, cells, **trailer)

    def picture_comment(self, palette_and_pixels: bytes, **trailer) -> "Sfx":
        return self.comment(PICTURE_COMMENT, palette_and_pixels, **trailer)

    def comment(self, block_type: int, content: bytes, repeat: int = 1, **trailer) -> "Sfx":
        """A comment block: `content` * `repeat` compressed and scrambled."""
        self._blocks.append(("comment", (block_type, content, repeat), trailer))
        return self

    def raw_block(self, body: bytes, block_type: int, **trailer) -> "Sfx":
        """A block whose body is stored as given."""
        self._blocks.append(("raw", (block_type, body, 1), trailer))
        return self

    def file_checks(self, crcs: Optional[List[int]] = None, **trailer) -> "Sfx":
        """A CRC block: a compressed empty stream as its lead, then the CRC-32
        of every file record's whole contents (`crcs` replaces them)."""
        self._blocks.append(("crcs", crcs, trailer))
        return self

    def recovery(self, sector_size: int = 512, area_count: int = 16, **trailer) -> "Sfx":
        """A recovery record over everything in front of it."""
        self._blocks.append(("recovery", (sector_size, area_count), trailer))
        return self

    def damage(self, offset: int, data: bytes) -> "Sfx":
        """Overwrites the finished file at `offset` (from the file's start)."""
        self._damage.append((offset, data))
        return self

    def archive_start(self) -> int:
        return image_size(self.stub)

    def build(self) -> bytes:
        directory_bytes, stream = directory(self.entries)
        data = self.data_stream
        if data is None:
            data = scramble(stream if self.method == 4 else compress(stream), self.key)
        listing = self.directory_stream
        if listing is None:
            listing = scramble(compress(directory_bytes, self.directory_repeat), self.key)
        offset = 10 + len(data) if self.directory_offset is None else self.directory_offset
        start = self.archive_start()
        out = bytearray(self.stub[:start].ljust(start, b"\0"))
        out += self.magic + bytes([self.version, self.method]) + struct.pack("<I", offset & 0xFFFFFFFF)
        out += data + listing
        for kind, parameters, trailer in self._blocks:
            fields = {"sector_size": 0, "area_count": 0, "check_value": 0, "tag": b"NAXC"}
            if kind == "recovery":
                sector_size, area_count = parameters
                body, check = recovery_body(bytes(out[start:]), sector_size, area_count)
                fields.update(block_type=RECOVERY_RECORD, sector_size=sector_size, area_count=area_count,
                              check_value=check)
            elif kind == "crcs":
                lead = scramble(compress(b""), self.key)
                crcs = parameters
                if crcs is None:
                    crcs = [zlib.crc32(e.data) for e in self.entries if isinstance(e, File)]
                body = lead + b"".join(struct.pack("<I", c & 0xFFFFFFFF) for c in crcs)
                fields.update(block_type=FILE_CHECKS, sector_size=len(lead))
            else:
                block_type, content, repeat = parameters
                body = scramble(compress(content, repeat), self.key) if kind == "comment" else content
                fields["block_type"] = block_type
            fields["block_offset"] = len(out) - start
            fields.update(trailer)
            out += body + struct.pack("<IHHBBH4s", fields["block_offset"] & 0xFFFFFFFF, fields["sector_size"],
                                      fields["area_count"], fields["block_type"], 0, fields["check_value"],
                                      fields["tag"])
        for at, patch in self._damage:
            out[at:at + len(patch)] = patch
        return bytes(out)


def from_recipe(recipe: dict) -> bytes:
    """The file a JSON recipe describes (see the module's docstring)."""
    stub = recipe.get("stub", "fake")
    stub_bytes = fake_stub() if stub == "fake" else dos_stub() if stub == "dos" else Path(stub).read_bytes()
    sfx = Sfx(stub=stub_bytes, method=recipe.get("method", 2), directory_repeat=recipe.get("directory_repeat", 1))
    for entry in recipe.get("entries", []):
        name = entry[1].encode("latin-1")
        if entry[0] == "dir":
            sfx.add(Dir(name))
        else:
            sfx.add(File(name, bytes.fromhex(entry[2] if len(entry) > 2 else ""),
                         shared_prefix=entry[3] if len(entry) > 3 else 0))
    for _ in range(recipe.get("text_comments", 1) if "text_comment" in recipe else 0):
        sfx.text_comment(bytes.fromhex(recipe["text_comment"]), recipe.get("text_comment_repeat", 1))
    if "recovery" in recipe:
        sfx.recovery(*recipe["recovery"])
    for _ in range(recipe.get("empty_recovery_records", 0)):
        sfx.raw_block(b"", RECOVERY_RECORD, sector_size=4, area_count=1)
    return sfx.build()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: crafted.py RECIPE.json OUT.EXE", file=sys.stderr)
        sys.exit(2)
    Path(sys.argv[2]).write_bytes(from_recipe(json.loads(Path(sys.argv[1]).read_text())))
