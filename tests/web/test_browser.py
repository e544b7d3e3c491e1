"""The page in a real browser: Debian's chromium, headless, opens the page
from its file and runs self-extracting files made by `nax pack`, with keys
typed on the page (browser_run.js).  What it shows and hands out is
checked against `nax run` on the same file:

- a text comment, found in the page's screen text, then left with a key;
- a picture, pixel for pixel on a screenshot of the canvas against the
  picture `nax run --save-pictures` saves, stretched to the canvas's 4:3;
- a recovery repair answered Y: the archive the page offers equals the
  one `nax run` repaired;
- the extraction (no file there before, so no question): the zip of all
  files passes `unzip -t` and holds the tree `nax run` writes, file by
  file, with its times.
"""
import datetime
import os
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

from dos_fixtures import host_run, pack, prepare, read_png, shared_prefix_tree, tree
from test_trailer import damaged, picture

ROOT = Path(__file__).resolve().parents[2]
DEMO = ROOT / "samples" / "demo"
RUNNER = Path(__file__).resolve().parent / "browser_run.js"
COMMENT = b"A comment for the page: \xc9\xcd\xcd\xbb box \xb0\xb1\xb2 and \x1b[1;32mgreen\x1b[0m.\r\n"


def browser_run(image: Path, keys: str, folder: Path) -> subprocess.CompletedProcess:
    return subprocess.run(["node", RUNNER, os.environ["NAX_WEB_DIR"], image, keys, folder], capture_output=True,
                          timeout=280, env=dict(os.environ, NODE_PATH=os.environ["NAX_NODE_MODULES"]))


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
    cases = {
        "TEXT": (pack(DEMO, root / "TEXT.EXE", "--comment", root / "comment.txt"), "x"),
        "PICTURE": (pack(DEMO, root / "PICTURE.EXE", "--picture", root / "picture.png"), " "),
        "REPAIR": (root / "BROKEN.EXE", "Y"),
        "TREE": (pack(root / "tree", root / "TREE.EXE"), ""),
    }
    for name, (image, keys) in cases.items():
        host = host_run(prepare(root / "host" / name, image), keys, "--save-pictures", root / "host" / name)
        _runs[name] = (host, browser_run(image, keys, root / "browser" / name), root / "browser" / name)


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
        host, folder = self.page("REPAIR")
        self.assertNotEqual((folder / "repaired.exe").read_bytes(), (Path(_scratch.name) / "BROKEN.EXE").read_bytes())
        self.assertIn("Bad sector(s) found!  Overwrite?", (folder / "key-1.txt").read_text())
        self.assertEqual((folder / "repaired.exe").read_bytes(), (host.folder / "GAME.EXE").read_bytes())

    def test_the_zip_holds_the_tree_nax_run_writes(self):
        host, folder = self.page("TREE")
        check = subprocess.run(["unzip", "-t", folder / "extracted.zip"], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout)
        expected = {path: data for path, data in tree(host.folder).items() if not path.startswith("picture-")}
        with zipfile.ZipFile(folder / "extracted.zip") as z:
            got = {i.filename.rstrip("/"): (None if i.is_dir() else z.read(i)) for i in z.infolist()}
            times = {i.filename: datetime.datetime(*i.date_time) for i in z.infolist() if not i.is_dir()}
        self.assertEqual(sorted(got), sorted(expected))
        for path, data in expected.items():
            self.assertTrue(got[path] == data, path)
            if data is not None:
                when = datetime.datetime.fromtimestamp((host.folder / path).stat().st_mtime)
                self.assertEqual(times[path], when, path)


if __name__ == "__main__":
    unittest.main()
