"""The web build under node against `nax run`: the same self-extracting
file, the same keys, and the transcript, the exit code, the extracted tree
(contents and times) and, after a repair, the archive itself must be the
same.

The web build keeps the archive on drive D: and extracts to an empty C:,
while `nax run` finds the file as GAME.EXE in the folder it extracts to;
the cases are files that never name GAME.EXE, so that both give the same.
"""
import os
import random
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from crafted import File, Sfx, fake_stub
from dos_fixtures import host_run, pack, broken_prefix_files, prepare, shared_prefix_tree, tree
from test_paths import NAME_CASES
from test_trailer import OWN_BANNER, comment_text, damaged, picture, screen_dump
from web_fixtures import high_names

ROOT = Path(__file__).resolve().parents[2]
DEMO = ROOT / "samples" / "demo"
RUNNER = Path(__file__).resolve().parent / "web_run.js"


def ansi_comment() -> bytes:
    """A text comment with the ANSI.SYS sequences a comment may hold, and
    one (a title) that ANSI.SYS does not act on."""
    return (b"\x1b[2J\x1b[1;33;44mYellow on blue\x1b[0m plain\r\n\x1b[5;10H\x1b[sAt 5,10\x1b[u\x1b[K"
            b"\x1b]0;title\x07\x1b[3Cthree on\r\n\x1b[31mred\x1b[2Dback\r\n")


def web_run(nax_js: str, image: Path, keys: str, folder: Path):
    after = folder.parent / (folder.name + ".after")
    result = subprocess.run(["node", RUNNER, nax_js, image, keys, folder, after], capture_output=True,
                            timeout=300)
    return result, after.read_bytes() if after.exists() else None


def times(folder: Path) -> dict:
    return {p.relative_to(folder).as_posix(): int(p.stat().st_mtime) for p in sorted(folder.rglob("*"))
            if p.is_file() and p.name != "GAME.EXE"}


_scratch = None
_runs = {}  # name -> (nax run, web run, the archive after the web run)
_started = {}  # name -> when its runs began


def setUpModule():
    global _scratch
    _scratch = tempfile.TemporaryDirectory(prefix="naxweb.")
    root = Path(_scratch.name)
    (root / "comment.txt").write_bytes(comment_text())
    (root / "ansi.txt").write_bytes(ansi_comment())
    (root / "screen.bin").write_bytes(screen_dump())
    picture(root / "picture.png")
    shared = root / "shared"
    shared_prefix_tree(shared)
    protected = root / "protected"
    shared_prefix_tree(protected)

    images = {
        "DEMO": (pack(DEMO, root / "DEMO.EXE"), ""),
        "TEXT": (pack(DEMO, root / "TEXT.EXE", "--comment", root / "comment.txt"), " "),
        "ANSI": (pack(DEMO, root / "ANSI.EXE", "--comment", root / "ansi.txt"), "\r"),
        "SCREEN": (pack(DEMO, root / "SCREEN.EXE", "--screen", root / "screen.bin"), "\r"),
        "PICTURE": (pack(DEMO, root / "PICTURE.EXE", "--picture", root / "picture.png"), "x"),
        "CHAIN": (pack(DEMO, root / "CHAIN.EXE", "--picture", root / "picture.png", "--comment",
                       root / "comment.txt", "--banner", OWN_BANNER, "--recovery", "512,16"), "  "),
        # A key at a comment that ends the run there.
        "COMMENTESC": (root / "CHAIN.EXE", "\x1b"),
        "SHARED": (pack(shared, root / "SHARED.EXE"), ""),
        "STORED": (pack(shared, root / "STORED.EXE", "--store"), ""),
    }
    original = pack(protected, root / "RECOVER.EXE", "--recovery", "512,16").read_bytes()
    broken, _ = damaged(original)
    (root / "BROKEN.EXE").write_bytes(broken)
    for name, keys in (("REPAIR", "Y"), ("NOREPAIR", "n"), ("REPAIRQUIT", "\x1b")):
        images[name] = (root / "BROKEN.EXE", keys)
    # Damage without a recovery record: a flipped byte in the file data, in
    # the directory stream and in the CRC block, and files cut short in the data, in the directory and in the
    # header.
    plain = pack(shared, root / "NOREC.EXE", "--no-recovery").read_bytes()
    for name, at in (("FLIPDATA", len(plain) // 2), ("FLIPDIR", len(plain) - 100), ("FLIPCRC", len(plain) - 20)):
        flipped = bytearray(plain)
        flipped[at] ^= 0x40
        (root / f"{name}.EXE").write_bytes(bytes(flipped))
        images[name] = (root / f"{name}.EXE", "")
    for name, size in (("CUTDATA", len(plain) // 2), ("CUTEND", len(plain) - 20), ("CUTHEAD", 700)):
        (root / f"{name}.EXE").write_bytes(plain[:size])
        images[name] = (root / f"{name}.EXE", "")
    # An archive with a name twice: the overwrite question, answered both ways.
    twice = Sfx(stub=fake_stub()).add(File("SAME.TXT", b"first\r\n"), File("SAME.TXT", b"second\r\n"), File("NEXT.TXT", b"n"),
                      File("NEXT.TXT", b"m")).build()
    (root / "TWICE.EXE").write_bytes(twice)
    images["TWICE"] = (root / "TWICE.EXE", "yn")
    (root / "HIGH.EXE").write_bytes(high_names().build())
    images["HIGH"] = (root / "HIGH.EXE", "")
    # Records that claim longer shared prefixes than a file may have.
    for name, files in broken_prefix_files().items():
        (root / f"{name}.EXE").write_bytes(Sfx(stub=fake_stub(), method=4).add(*files).build())
        images[name] = (root / f"{name}.EXE", "")
    # The crafted names of the DOS path suite, but for those that name the
    # running file, which the web build does not keep on C:.
    for name, entries, keys, _, _ in NAME_CASES:
        if name.startswith("OWN"):
            continue
        (root / f"N{name}.EXE").write_bytes(Sfx(stub=fake_stub()).add(*entries).build())
        images["N" + name] = (root / f"N{name}.EXE", keys)
    nax_js = os.environ["NAX_WEB_JS"]
    for name, (image, keys) in images.items():
        started = time.time() - 2
        host = host_run(prepare(root / "host" / name, image), keys)
        web, after = web_run(nax_js, image, keys, root / "web" / name)
        _runs[name] = (host, web, after)
        _started[name] = started


def first_difference(a, b) -> str:
    """Where two byte strings part, with some bytes of each from there
    (unittest's own diff of long byte strings takes far too long)."""
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f"differ at {at} of {len(a)}/{len(b)}: {a[at:at + 60]!r} against {b[at:at + 60]!r}"


class WebRunsAsNaxRun(unittest.TestCase):
    def assertSameBytes(self, web, host):
        if web != host:
            self.fail(first_difference(web, host))

    def test_transcript_code_tree_and_archive_agree(self):
        root = Path(_scratch.name)
        for name, (host, web, after) in _runs.items():
            with self.subTest(case=name):
                self.assertEqual(web.stderr, b"")
                self.assertSameBytes(web.stdout, host.out)
                self.assertEqual(web.returncode, host.code)
                web_tree, host_tree = tree(root / "web" / name), tree(host.folder)
                self.assertEqual(sorted(web_tree), sorted(host_tree))
                for path in host_tree:
                    self.assertTrue(web_tree.get(path) == host_tree[path], path)
                # A file whose stored time cannot be set keeps the time it
                # was written at, which differs between the two runs.
                host_times = times(host.folder)
                kept = {path for path, when in host_times.items() if when >= _started[name]}
                web_times = {path: when for path, when in times(root / "web" / name).items() if path not in kept}
                self.assertEqual(web_times, {path: when for path, when in host_times.items() if path not in kept})
                self.assertSameBytes(after, (host.folder / "GAME.EXE").read_bytes())

    def test_the_table_reaches_what_it_is_for(self):
        self.assertEqual(_runs["REPAIR"][0].code, 0)
        self.assertNotEqual(_runs["REPAIR"][2], _runs["NOREPAIR"][2])
        self.assertEqual(_runs["FLIPDATA"][0].code, 2)
        self.assertIn(b"CRC error!", _runs["FLIPCRC"][0].out)
        self.assertIn(b"File exists", _runs["TWICE"][0].out)
        self.assertIn(b"\x1b[1;33;44m", _runs["ANSI"][0].out)
        self.assertNotIn(b"title", _runs["ANSI"][0].out)


if __name__ == "__main__":
    unittest.main()
