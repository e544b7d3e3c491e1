"""The page in a real browser: Debian's chromium, headless, opens the page
from its file and runs self-extracting files made by `nax pack`, with keys
typed on the page (browser_run.js).  What it shows and hands out is
checked against `nax run` on the same file:

- a text comment, found in the page's screen text, then left with a key;
- a picture, pixel for pixel on a screenshot of the canvas against the
  picture `nax run --save-pictures` saves, stretched to the canvas's 4:3;
- a recovery repair answered Y: the archive the page offers equals the
  one `nax run` repaired, and it is called repaired only when the run
  ended well (not when an area had two bad sectors);
- the extraction: the zip of all files passes `unzip -t` and holds the
  tree `nax run` writes, file by file, with its times, under the names of
  the table, which are its DOS names read as code page 437; the file table
  gives each file's result.  Crafted files add a name written twice (the
  second overwrites the first), names of bytes from 0x80 up (among them
  UTF-8's overlong forms of '.' and '/'), times a zip cannot hold and
  files whose CRC does not match;
- each file the table offers downloads whole under its own name; a file
  whose data the browser did not keep (a small file that decodes to more
  than it holds) is not offered, and the table and the status say so;
- a text comment that decodes to more lines, and longer ones, than the log
  keeps: its beginning and its end are shown.
"""
import datetime
import json
import os
import subprocess
import tempfile
import unittest
import zipfile
import zlib
from pathlib import Path

from crafted import File, Sfx, compress, fake_stub, image_size, scramble
from dos_fixtures import host_run, pack, prepare, read_png, shared_prefix_tree, tree
from test_trailer import damaged, picture
from web_fixtures import high_names

ROOT = Path(__file__).resolve().parents[2]
DEMO = ROOT / "samples" / "demo"
RUNNER = Path(__file__).resolve().parent / "browser_run.js"
COMMENT = b"A comment for the page: \xc9\xcd\xcd\xbb box \xb0\xb1\xb2 and \x1b[1;32mgreen\x1b[0m.\r\n"


def browser_run(image: Path, keys: str, folder: Path, *each) -> subprocess.CompletedProcess:
    """The page's run of `image`; with "each", every file it offers
    downloaded on its own as well."""
    return subprocess.run(["node", RUNNER, os.environ["NAX_WEB_DIR"], image, keys, folder, *each], capture_output=True,
                          timeout=280, env=dict(os.environ, NODE_PATH=os.environ["NAX_NODE_MODULES"]))


# The cases whose files are downloaded one by one too.
EACH = ("TREE", "TWICE", "HIGH", "TIMES", "CRC", "BOMB")


def crc_case() -> Sfx:
    sfx = Sfx(stub=fake_stub()).add(File("GOOD.TXT", b"good"), File("BAD.TXT", b"bad"),
                                    File("BIG.BIN", bytes(range(256)) * 400), File("LAST.TXT", b"last"))
    return sfx.file_checks([zlib.crc32(b"good"), 1, 2, zlib.crc32(b"last")])


# name -> (crafted file, keys)
CRAFTED = {
    "TWICE": (Sfx(stub=fake_stub()).add(File("SAME.TXT", b"first"), File("NEXT.TXT", b"next"),
                                        File("SAME.TXT", b"second")), "y"),
    "HIGH": (high_names(), ""),
    "TIMES": (Sfx(stub=fake_stub()).add(File("ZERO.TXT", b"z", time=0, date=0),
                                        File("Y2100.TXT", b"y", date=120 << 9 | 1 << 5 | 1),
                                        File("MONTH13.TXT", b"m", date=10 << 9 | 13 << 5 | 1), File("OK.TXT", b"ok")),
              ""),
    "CRC": (crc_case(), ""),
    # 40 MiB: the zip reads a file in slices of 16 MiB.
    "SLICES": (Sfx(stub=fake_stub(), data_stream=scramble(compress(bytes(range(256)) * 4, 40 << 10))).add(
        File("BIG.BIN", size=40 << 20)), ""),
}

def bomb() -> Sfx:
    """A 640 MiB file in a file of 6 MB: more than headless chromium keeps
    of a page's data here (about 480 MB)."""
    block = bytes(range(256)) * 4
    repeat = 640 << 10
    return Sfx(stub=fake_stub(), data_stream=scramble(compress(block, repeat))).add(
        File("BIG.BIN", size=len(block) * repeat))


def long_comment() -> Sfx:
    """A comment of 80,800 lines, one in 101 of 5000 characters."""
    text = b"0123456789" * 500 + b"\r\n" + b"short\r\n" * 100
    return Sfx(stub=fake_stub()).add(File("A.TXT", b"a")).text_comment(text, repeat=800)


# The result column of the table where it is not "OK".
RESULTS = {"CRC": {"BAD.TXT": "CRC error!", "BIG.BIN": "CRC error!"}}

_scratch = None
_runs = {}


def setUpModule():
    global _scratch
    _scratch = tempfile.TemporaryDirectory(prefix="naxbrowser.")
    root = Path(_scratch.name)
    (root / "comment.txt").write_bytes(COMMENT)
    picture(root / "picture.png")
    shared_prefix_tree(root / "tree")
    original = pack(root / "tree", root / "RECOVER.EXE", "--recovery", "512,16").read_bytes()
    (root / "BROKEN.EXE").write_bytes(damaged(original)[0])
    # A second bad sector in the area of sector 17 (area 1 of 16).
    beyond = bytearray(damaged(original)[0])
    beyond[image_size(beyond) + 33 * 512 + 100] ^= 0xFF
    (root / "BEYOND.EXE").write_bytes(bytes(beyond))
    cases = {
        "TEXT": (pack(DEMO, root / "TEXT.EXE", "--comment", root / "comment.txt"), "x"),
        "PICTURE": (pack(DEMO, root / "PICTURE.EXE", "--picture", root / "picture.png"), " "),
        "REPAIR": (root / "BROKEN.EXE", "Y"),
        "PARTLY": (root / "BEYOND.EXE", "Y"),
        "TREE": (pack(root / "tree", root / "TREE.EXE"), ""),
    }
    for name, (sfx, keys) in CRAFTED.items():
        (root / f"{name}.EXE").write_bytes(sfx.build())
        cases[name] = (root / f"{name}.EXE", keys)
    for name, (image, keys) in cases.items():
        host = host_run(prepare(root / "host" / name, image), keys, "--save-pictures", root / "host" / name)
        each = ("each",) if name in EACH else ()
        _runs[name] = (host, browser_run(image, keys, root / "browser" / name, *each), root / "browser" / name)
    # In the browser only: nax run would write the whole of it.
    (root / "BOMB.EXE").write_bytes(bomb().build())
    _runs["BOMB"] = (None, browser_run(root / "BOMB.EXE", "", root / "browser" / "BOMB", "each"), root / "browser" / "BOMB")
    (root / "LONG.EXE").write_bytes(long_comment().build())
    _runs["LONG"] = (None, browser_run(root / "LONG.EXE", "", root / "browser" / "LONG"), root / "browser" / "LONG")


class PageInBrowser(unittest.TestCase):
    def page(self, name):
        host, result, folder = _runs[name]
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return host, folder

    def test_a_text_comment_is_page_text_and_a_key_leaves_it(self):
        host, folder = self.page("TEXT")
        self.assertIn("A comment for the page: ╔══╗ box ░▒▓ and green.", (folder / "key-1.txt").read_text())
        self.assertFalse((folder / "key-2.txt").exists())
        self.assertEqual((folder / "status.txt").read_text(), "Exit code 0. Done: every file was extracted.")
        self.assertEqual(host.code, 0)

    def test_the_picture_is_shown_pixel_for_pixel_at_4_3(self):
        host, folder = self.page("PICTURE")
        width, height, shown = read_png(folder / "key-1.png")
        self.assertEqual((width, height), (640, 480))
        _, _, source = read_png(host.folder / "picture-1.png")
        expected = bytearray()
        for y in range(480):
            row = source[960 * (y * 200 // 480):][:960]
            for x in range(640):
                expected += row[3 * (x // 2):3 * (x // 2) + 3]
        wrong = sum(1 for i in range(0, len(shown), 3) if shown[i:i + 3] != expected[i:i + 3])
        self.assertEqual(wrong, 0)

    def test_a_repair_answered_y_gives_the_archive_nax_run_repaired(self):
        for name, source, button in (("REPAIR", "BROKEN.EXE", "Download the repaired archive"),
                                     ("PARTLY", "BEYOND.EXE",
                                      "Download the archive as the repair left it (still damaged)")):
            with self.subTest(case=name):
                host, folder = self.page(name)
                self.assertNotEqual((folder / "repaired.exe").read_bytes(), (Path(_scratch.name) / source).read_bytes())
                self.assertIn("Bad sector(s) found!  Overwrite?", (folder / "key-1.txt").read_text())
                self.assertEqual((folder / "repaired.exe").read_bytes(), (host.folder / "GAME.EXE").read_bytes())
                self.assertEqual((folder / "repaired.txt").read_text(), button)

    def test_the_zip_and_the_table_hold_the_tree_nax_run_writes(self):
        for name in ("TREE", *CRAFTED):
            with self.subTest(case=name):
                self.zip_and_table_hold_the_tree(name)

    def zip_and_table_hold_the_tree(self, name):
        host, folder = self.page(name)
        check = subprocess.run(["unzip", "-t", folder / "extracted.zip"], capture_output=True)
        self.assertEqual(check.returncode, 0, check.stdout.decode(errors="replace"))
        # The host's names are the DOS bytes; the page's, those bytes as code page 437.
        shown = lambda path: os.fsencode(path).decode("cp437")
        expected = {shown(path): data for path, data in tree(host.folder).items() if not path.startswith("picture-")}
        with zipfile.ZipFile(folder / "extracted.zip") as z:
            got = {i.filename.rstrip("/"): (None if i.is_dir() else z.read(i)) for i in z.infolist()}
            times = {i.filename: datetime.datetime(*i.date_time) for i in z.infolist() if not i.is_dir()}
        self.assertEqual(sorted(got), sorted(expected))
        for path, data in expected.items():
            self.assertTrue(got[path] == data, path)
            when = None if data is None else datetime.datetime.fromtimestamp(
                (host.folder / os.fsdecode(path.encode("cp437"))).stat().st_mtime)
            if when is not None and 1980 <= when.year <= 2099:  # what a zip holds
                self.assertEqual(times[path], when, path)
        table = {row[0].replace("\\", "/"): row[3] for row in json.loads((folder / "files.json").read_text())}
        files = {path for path, data in expected.items() if data is not None}
        self.assertEqual(table, {path: RESULTS.get(name, {}).get(path, "OK") for path in files})

    def test_each_file_offered_downloads_whole_under_its_name(self):
        for name in EACH:
            with self.subTest(case=name):
                _, folder = self.page(name)
                table = json.loads((folder / "files.json").read_text())
                offered = {row: (saved, failure, size) for row, saved, failure, size in
                           json.loads((folder / "downloads.json").read_text())}
                for row, (path, size, _, result, _) in enumerate(table):
                    if row in offered:
                        self.assertEqual(offered[row], (path.split("\\")[-1], None, int(size)), path)
                    else:
                        self.assertNotEqual(result, "OK", path)
                if len(offered) < len(table):
                    self.assertIn("more than the browser holds", (folder / "status.txt").read_text())

    def test_the_log_keeps_the_beginning_and_the_end_of_a_long_comment(self):
        _, folder = self.page("LONG")
        lines = (folder / "log.txt").read_text().split("\n")
        self.assertLessEqual(len(lines), 60010)
        self.assertLessEqual(max(map(len, lines)), 1000)
        self.assertEqual(lines[0], os.environ["NAX_BANNER"].encode().decode("unicode_escape").rstrip())
        self.assertTrue(any(line.endswith("lines left out here)") for line in lines))
        self.assertEqual(lines[-3:], ["OK.", "1 of 1 files.", ""])


if __name__ == "__main__":
    unittest.main()
