"""Crafted files that both web tests run: the module under node and the
page in a browser."""
from crafted import Dir, File, Sfx, fake_stub


def high_names() -> Sfx:
    """Names of bytes from 0x80 up, code page 437 text on DOS, among them
    what UTF-8 would read as overlong forms of '.' and '/' ("..", "/ETC")
    and bytes that are no UTF-8 at all."""
    return Sfx(stub=fake_stub()).add(Dir(b"\xc0\xae\xc0\xae"), File(b"\xc0\xae\xc0\xae\\EVIL.TXT", b"evil"),
                                     File(b"\xc0\xafETC", b"root"), File(b"CAF\x82.TXT", b"cafe"),
                                     File(b"\x80.TXT", b"1"), File(b"\x81.TXT", b"2"))
