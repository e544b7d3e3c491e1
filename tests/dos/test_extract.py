"""Whole extractions by the real DOS stub in DOSBox, compared with
`nax run` on the same file: standard output, exit code and the extracted
tree, byte for byte.  They exercise the DOS platform layer as the stub uses
it: file creation and writes, directories, the overwrite question answered
with keys pushed into the BIOS keyboard buffer, the temporary files.

Each case also runs under MEMHOG, which measures how deep the stub's stack
went; it must stay within the minimum stack room that the linker script
(cmake/dos/stub.ld) leaves above .bss.

A hand-built archive holds names that DOS treats in its own way: device
names, which must never be opened as files, names in lower case, too long
or refused by DOS, and a lower-case file already there.

File times are not compared here: DOSBox reports success for INT 21h
AX=5701h but leaves the host file's time alone.  test_tree.py checks the
values the stub passes, through INTLOG.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from dos_harness import Scenario, key_words, run_scenarios, tool_path

DEMO = Path(__file__).resolve().parents[2] / "samples" / "demo"
KEPT_TOP = 2029 * 16  # offset of the stack's top from the PSP
MINIMUM_STACK_BYTES = 512  # _minimum_stack_bytes in cmake/dos/stub.ld
HOG_PARAGRAPHS = 30000  # plenty: the measurement needs no shortage

MINE = b"mine\r\n"
PROMPT = b" File exists, overwrite? (Y/N/A)"

# (name, `nax pack` options, files in the folder beforehand, keys, the
# existing files the answers keep, prompts shown)
CASES = [
    ("PACKED", [], {}, "", [], 0),
    ("STORED", ["--store"], {}, "", [], 0),
    ("KEEP", [], {"README.TXT": MINE}, "n", ["README.TXT"], 1),
    ("REPLACE", [], {"README.TXT": MINE}, "y", [], 1),
    ("ESCAPE", [], {"README.TXT": MINE}, "\x1b", ["README.TXT"], 1),
    # A at the first question: every later existing file is overwritten
    # without one.
    ("ALL", [], {"README.TXT": MINE, "DOCS/MANUAL.TXT": MINE, "GAME/LEVELS/LEVEL3.LVL": MINE}, "A", [], 1),
    # Upper and lower case, each answer in turn, then A for the rest.
    ("ANSWERS", [],
     {"README.TXT": MINE, "DOCS/MANUAL.TXT": MINE, "DOCS/MANUAL2.TXT": MINE, "GAME/GAME.DAT": MINE,
      "GAME/LEVELS/LEVEL1.LVL": MINE, "GAME/LEVELS/LEVEL2.LVL": MINE},
     "Yn\x1ba", ["DOCS/MANUAL.TXT", "DOCS/MANUAL2.TXT"], 4),
]

# The names archive: (name, is a directory, parent's pool offset); each
# file holds its name.  The existing lower-case readme.txt is the archive's
# README.TXT and the key answers Y.
NAMES = [("NUL", False, 0xFFFF), ("con.txt", False, 0xFFFF), ("SUB", True, 0xFFFF), ("AUX.X", False, 0),
         ("low.txt", False, 0xFFFF), ("ABCDEFGHIJKL", False, 0xFFFF), ("A.B.C", False, 0xFFFF),
         ("README.TXT", False, 0xFFFF)]
NAMES_EXISTING = {"readme.txt": MINE}
NAMES_TREE = {"ABCDEFGH": b"ABCDEFGHIJKL", "LOW.TXT": b"low.txt", "SUB": None, "readme.txt": b"README.TXT"}
CANNOT_CREATE = b"  Cannot create file\r\n"

_scratch = None
_runs = {}


def scramble_key(root: Path) -> bytes:
    """The stub's scramble key: the first bytes of a stored stream of zeros."""
    source = root / "zeros"
    source.mkdir()
    (source / "Z").write_bytes(bytes(16))
    image = root / "ZEROS.EXE"
    subprocess.run([os.environ["NAX_BINARY"], "pack", "-q", "--store", str(source), "-o", str(image)], check=True,
                   timeout=120)
    data = image.read_bytes()
    last_page, pages = struct.unpack_from("<HH", data, 2)
    start = pages * 512 if last_page == 0 else (pages - 1) * 512 + last_page
    return data[start + 10:start + 14]


def names_image(root: Path) -> Path:
    """The stub followed by a stored archive of NAMES."""
    key = scramble_key(root)

    def scrambled(data: bytes) -> bytes:
        return bytes(b ^ key[i % 4] for i, b in enumerate(data))

    records, data = b"", b""
    for name, is_directory, parent in NAMES:
        size = 0 if is_directory else len(name)
        records += struct.pack("<IH13sBHHI", 0, parent, name.encode().ljust(13, b"\0"), 0x10 if is_directory else 0x20,
                               0, 0x2821, size)
        data += b"" if is_directory else name.encode()
    (root / "names.dir").write_bytes(records)
    subprocess.run([os.environ["NAX_BINARY"], "stream", "compress", "names.dir", "names.nax"], cwd=root, check=True,
                   timeout=60)
    header = b"NAX>" + bytes([0x13, 4]) + struct.pack("<I", 10 + len(data))
    image = root / "NAMES.EXE"
    image.write_bytes(Path(os.environ["NAX_DOS_STUB"]).read_bytes() + header + scrambled(data) +
                      scrambled((root / "names.nax").read_bytes()))
    return image


def tree(folder: Path):
    """Relative path -> contents (None for a folder)."""
    return {p.relative_to(folder).as_posix(): (None if p.is_dir() else p.read_bytes())
            for p in sorted(folder.rglob("*")) if p.name != "GAME.EXE"}


def prepare(folder: Path, image: Path, existing):
    folder.mkdir()
    shutil.copy(image, folder / "GAME.EXE")
    for name, data in existing.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)


def initial_stack_top(image: Path) -> int:
    """The SP the executable header gives, as an offset from the PSP."""
    header = image.read_bytes()[:0x12]
    return int.from_bytes(header[0x10:0x12], "little") + 256


def setUpModule():
    global _scratch
    _scratch = tempfile.TemporaryDirectory(prefix="naxdosextract.")
    root = Path(_scratch.name)
    scenarios = []
    for name, options, existing, keys, _, _ in CASES:
        image = root / f"{name}.EXE"
        subprocess.run([os.environ["NAX_BINARY"], "pack", "-q", *options, str(DEMO), "-o", str(image)],
                       check=True, timeout=120)
        host = root / "host" / name
        host.parent.mkdir(exist_ok=True)
        prepare(host, image, existing)
        result = subprocess.run([os.environ["NAX_BINARY"], "run", "GAME.EXE"], cwd=host, input=keys.encode(),
                                capture_output=True, timeout=120)
        _runs[name] = {"host_out": result.stdout, "host_code": result.returncode, "host_tree": tree(host)}
        push = [f"D:\\PUSHKEYS.EXE {key_words(keys)}"] if keys else []
        floor = initial_stack_top(image)
        for kind, stub in (("dos", "GAME.EXE"), ("hog", f"D:\\MEMHOG.EXE {HOG_PARAGRAPHS} C:\\GAME.EXE {floor}")):
            folder = root / kind / name
            folder.parent.mkdir(exist_ok=True)
            prepare(folder, image, existing)
            scenarios.append(Scenario(f"{kind}/{name}", folder, push + [stub],
                                      tools=[tool_path("PUSHKEYS.EXE"), tool_path("MEMHOG.EXE")]))
    image = names_image(root)
    host = root / "host" / "NAMES"
    prepare(host, image, NAMES_EXISTING)
    result = subprocess.run([os.environ["NAX_BINARY"], "run", "GAME.EXE"], cwd=host, input=b"y",
                            capture_output=True, timeout=120)
    _runs["NAMES"] = {"host_out": result.stdout, "host_code": result.returncode, "host_tree": tree(host)}
    folder = root / "dos" / "NAMES"
    prepare(folder, image, NAMES_EXISTING)
    scenarios.append(Scenario("dos/NAMES", folder, [f"D:\\PUSHKEYS.EXE {key_words('y')}", "GAME.EXE"],
                              tools=[tool_path("PUSHKEYS.EXE")]))
    for result in run_scenarios(scenarios):
        kind, name = result.name.split("/")
        _runs[name][kind] = result
        _runs[name][kind + "_tree"] = tree(root / kind / name)


def tearDownModule():
    _scratch.cleanup()


class ExtractionOnDos(unittest.TestCase):
    def test_extracts_as_the_host_does(self):
        for name, _, _, keys, _, _ in CASES:
            with self.subTest(name):
                run = _runs[name]
                dos = run["dos"]
                self.assertFalse(dos.timed_out, dos.log)
                if keys:
                    self.assertEqual(dos.commands[0].exit_code, 0, "keys not pushed")
                stub = dos.commands[-1]
                self.assertIn(b"OK.\r\n", run["host_out"])
                self.assertEqual(stub.out, run["host_out"])
                self.assertEqual(stub.exit_code, run["host_code"])
                self.assertEqual(run["dos_tree"], run["host_tree"])

    def test_stack_stays_within_its_room(self):
        deepest = 0
        for name, *_ in CASES:
            with self.subTest(name):
                run = _runs[name]
                hog = run["hog"]
                self.assertFalse(hog.timed_out, hog.log)
                out, _, report = hog.commands[-1].out.rpartition(b"STACK ")
                self.assertEqual(out, run["host_out"])
                self.assertEqual(run["hog_tree"], run["host_tree"])
                depth = KEPT_TOP - int(report.strip())
                deepest = max(deepest, depth)
                self.assertLessEqual(depth, MINIMUM_STACK_BYTES)
        print(f"\ndeepest stack of the stub: {deepest} bytes", file=sys.stderr)

    def test_the_answers_decide_over_existing_files(self):
        for name, _, existing, _, kept, prompts in CASES:
            with self.subTest(name):
                run = _runs[name]
                out = run["dos"].commands[-1].out
                self.assertEqual(out.count(PROMPT), prompts)
                self.assertTrue(out.endswith(b"\r\nOK.\r\n7 of 7 files.\r\n"), out[-40:])
                for path in existing:
                    expected = MINE if path in kept else (DEMO / path).read_bytes()
                    self.assertEqual(run["dos_tree"][path], expected, path)

    def test_device_names_are_never_files_and_names_take_their_dos_form(self):
        run = _runs["NAMES"]
        dos = run["dos"]
        self.assertFalse(dos.timed_out, dos.log)
        stub = dos.commands[-1]
        # NUL, con.txt, SUB\AUX.X: devices; A.B.C: refused by DOS.
        self.assertEqual(stub.out.count(CANNOT_CREATE), 4, stub.out)
        self.assertEqual(stub.out.count(PROMPT + b" Overwrite"), 1, stub.out)
        self.assertTrue(stub.out.endswith(b"\r\nOK.\r\n7 of 7 files.\r\n"), stub.out[-40:])
        self.assertEqual(run["dos_tree"], NAMES_TREE)
        self.assertEqual(stub.out, run["host_out"])
        self.assertEqual(run["host_tree"], NAMES_TREE)


if __name__ == "__main__":
    unittest.main()
