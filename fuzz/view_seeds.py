"""Writes crafted seeds of view_fuzz into a corpus, each the whole file: the
crafted cases of the DOS suites (crafted_seeds.py) and files that reach
each part of what nax list and nax test show: names with control bytes,
comments of every kind, the CRC block, recovery records, shared prefixes,
a directory that decodes to much more than it stores.

    python3 fuzz/view_seeds.py CORPUS_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from crafted_seeds import cases  # noqa: E402  (also puts tests/support on the path)
from crafted import Dir, File, Sfx, fake_stub  # noqa: E402


def seeds():
    """(name, file bytes) of every seed."""
    for name, entries, _ in cases():
        yield f"crafted-{name.lower()}", Sfx(stub=fake_stub()).add(*entries).build()

    names = [Dir(b"D\x1bc"), File(b"D\x1bc\\IN.TXT", b"in"), File(b"\x1b]0;T\x07.TX", b"t"),
             File(b"\x9b6nC", b"c"), File(b"DEL\x7f", b"d"), File(b"\x90T.TXT", b"e")]
    yield "names", Sfx(stub=fake_stub()).add(*names).build()

    files = [File(b"A.TXT", b"hello\r\n"), Dir(b"SUB"), File(b"SUB\\B.TXT", b"x" * 300)]
    text = b"\x1b[1;31mRED\x1b[0m\ttab\r\nbell\x07 \xc9\xcd\xbb\x1b]0;title\x07"
    cells = bytes([0x41, 0x1F, 0x1B, 0x4E, 0xDB, 0x8C, 0x00, 0x07]) * 4
    yield "comments", (Sfx(stub=fake_stub()).add(*files).text_comment(text).screen_comment(cells)
                       .picture_comment(bytes(range(256)) * 4).raw_block(b"\x00" * 8, 9).build())
    yield "checks", Sfx(stub=fake_stub()).add(*files).file_checks().recovery(64, 4).build()
    yield "checks-wrong", Sfx(stub=fake_stub()).add(*files).file_checks([1, 2, 3, 4]).build()
    recovered = Sfx(stub=fake_stub()).add(*files).recovery(32, 3)
    yield "recovery-bad", recovered.damage(recovered.archive_start() + 20, b"\xff\xff").build()
    yield "stored", Sfx(stub=fake_stub(), method=4).add(*files).text_comment(b"stored", 3).build()
    yield "unknown-method", Sfx(stub=fake_stub(), method=7).add(*files).build()
    data = bytes(range(100))
    prefixes = [File(b"A.BIN", data), File(b"B.BIN", data, shared_prefix=100), File(b"C.BIN", data[:10], shared_prefix=80)]
    yield "prefixes", Sfx(stub=fake_stub(), method=4).add(*prefixes).build()
    yield "directory-repeat", Sfx(stub=fake_stub(), directory_repeat=2000).add(Dir(b"DIR")).build()


def main(corpus: Path) -> None:
    corpus.mkdir(parents=True, exist_ok=True)
    for name, data in seeds():
        (corpus / name).write_bytes(data)


if __name__ == "__main__":
    main(Path(sys.argv[1]))
