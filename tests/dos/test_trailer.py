"""Comments and the recovery record, shown and used by the real DOS stub in
DOSBox, compared with `nax run` on the same file: the transcript byte for
byte, the exit code, the extracted tree, and after a repair the
self-extracting file itself.

On DOS, print_char output goes to the redirected standard output, while
screen comments and pictures go to the screen through the BIOS and the
VGA: their transcripts hold only what DOS prints.  The keys the stub
waits for come from PUSHKEYS.

The recovery cases damage one sector in each of two areas on the host, the
last, short sector among them, and answer the question with Y (repair), N
(no repair) or Esc (quit at once).
"""
import random
import shutil
import struct
import tempfile
import unittest
from pathlib import Path

from dos_fixtures import host_run, pack, parse_intlog, prepare, shared_prefix_tree, tree, write_png
from dos_harness import Scenario, key_words, run_scenarios, tool_path

DEMO = Path(__file__).resolve().parents[2] / "samples" / "demo"
PROMPT = b"\r\nPress any key to continue\r                         \r"
SECTOR = 512
AREAS = 16


SECOND_COMMENT = b"The second comment given.\r\n"
OWN_BANNER = "Own banner, \\x41 escape\\r\\n"  # as typed: the packer resolves the escapes


def comment_text() -> bytes:
    """Longer than the 4096-byte copy buffer, with '$' (print_string's end
    mark), tabs and bytes above 0x7F."""
    rng = random.Random(5)
    lines = []
    while sum(map(len, lines)) < 6000:
        lines.append(bytes(rng.choice(b"abc DEF $ 123\t\xb0\xb1\xdb\xc9\xcd") for _ in range(rng.randrange(0, 78))) +
                     b"\r\n")
    return b"".join(lines)


def screen_dump() -> bytes:
    """An 80x25 screen of character and attribute pairs, as `--screen`
    takes it: a frame in double lines and coloured text."""
    cells = []
    for row in range(25):
        for column in range(80):
            edge = row in (0, 24) or column in (0, 79)
            char = 0xCD if row in (0, 24) else 0xBA if column in (0, 79) else b" naxsfx "[(row + column) % 8]
            cells += [char, 0x1E if edge else (row + column) % 15 + 1]
    return bytes(cells)


def picture(path: Path) -> Path:
    """A 320x200 picture of more than 256 colours: gradients and squares."""
    rgb = bytearray()
    for y in range(200):
        for x in range(320):
            square = (x // 40 + y // 25) % 2
            rgb += bytes([x * 255 // 319, y * 255 // 199, 255 if square else 40])
    write_png(path, 320, 200, bytes(rgb))
    return path


def archive_start(image: bytes) -> int:
    last, pages = struct.unpack("<HH", image[2:6])
    return pages * 512 if last == 0 else (pages - 1) * 512 + last


def damaged(image: bytes):
    """The image with one sector damaged in each of two areas: sector 17
    (area 1) and the last sector of the protected range, which is short.
    Returns the damaged bytes and the areas."""
    block_offset, sector_size, area_count = struct.unpack("<IHH", image[-16:-8])
    assert (sector_size, area_count) == (SECTOR, AREAS)
    sectors = -(-block_offset // SECTOR)
    assert block_offset % SECTOR != 0 and (sectors - 1) % AREAS != 1, "pick another tree"
    start = archive_start(image)
    out = bytearray(image)
    for sector in (17, sectors - 1):
        at = start + sector * SECTOR
        for i in range(at, min(at + 8, start + block_offset)):
            out[i] ^= 0x5A
    return bytes(out), [1, (sectors - 1) % AREAS]


def wrong_sectors(areas) -> bytes:
    return b"".join(b"WRONG SECTOR, AREA: %d\r\n" % a for a in areas)


_scratch = None
_runs = {}
_expected = {}


def setUpModule():
    global _scratch
    _scratch = tempfile.TemporaryDirectory(prefix="naxdostrailer.")
    root = Path(_scratch.name)
    (root / "comment.txt").write_bytes(comment_text())
    (root / "second.txt").write_bytes(SECOND_COMMENT)
    (root / "screen.bin").write_bytes(screen_dump())
    picture(root / "picture.png")
    protected = root / "protected"
    shared_prefix_tree(protected)

    # The comment cases show only their comment: no default recovery
    # record in front of it, no CRC block.
    plain = ("--no-recovery", "--no-crc")
    images = {
        "TEXT": pack(DEMO, root / "TEXT.EXE", *plain, "--comment", root / "comment.txt"),
        "SCREEN": pack(DEMO, root / "SCREEN.EXE", *plain, "--screen", root / "screen.bin"),
        "PICTURE": pack(DEMO, root / "PICTURE.EXE", *plain, "--picture", root / "picture.png"),
        # Shown: the recovery record's check, the picture, the text.
        "CHAIN": pack(DEMO, root / "CHAIN.EXE", "--picture", root / "picture.png", "--comment", root / "comment.txt",
                      "--recovery", f"{SECTOR},{AREAS}"),
        # Comments in the order given, behind a banner given to the packer.
        "ORDER": pack(DEMO, root / "ORDER.EXE", *plain, "--banner", OWN_BANNER, "--comment", root / "comment.txt",
                      "--comment", root / "second.txt"),
    }
    original = pack(protected, root / "RECOVER.EXE", "--recovery", f"{SECTOR},{AREAS}").read_bytes()
    broken, areas = damaged(original)
    _expected.update(original=original, broken=broken, areas=areas)
    for name in ("REPAIR", "NOREPAIR", "QUIT"):
        images[name] = root / f"{name}.EXE"
        images[name].write_bytes(broken)

    # (name, keys, INTLOG resident)
    cases = [("TEXT", " ", False), ("SCREEN", "\r", False), ("PICTURE", "x", False), ("CHAIN", "  ", False), ("ORDER", "  ", False),
             ("REPAIR", "Y", True), ("NOREPAIR", "n", False), ("QUIT", "\x1b", False)]
    scenarios = []
    for name, keys, logged in cases:
        host = host_run(prepare(root / "host" / name, images[name]), keys)
        folder = prepare(root / "dos" / name, images[name])
        commands = ["D:\\PUSHKEYS.EXE " + key_words(keys), "GAME.EXE"]
        if logged:
            commands = ["D:\\INTLOG.EXE"] + commands + ["D:\\INTLOG.EXE DUMP"]
        _runs[name] = {"host": host, "host_tree": tree(host.folder), "folder": folder, "logged": logged}
        scenarios.append(Scenario(name, folder, commands, tools=[tool_path("PUSHKEYS.EXE"), tool_path("INTLOG.EXE")]))
    for result in run_scenarios(scenarios):
        run = _runs[result.name]
        run["dos"] = result
        run["stub"] = result.commands[2 if run["logged"] else 1]
        run["dos_tree"] = tree(run["folder"])


def tearDownModule():
    _scratch.cleanup()


class TrailersOnDos(unittest.TestCase):
    def test_runs_as_the_host_does(self):
        for name, run in _runs.items():
            with self.subTest(name):
                dos = run["dos"]
                self.assertFalse(dos.timed_out, dos.log)
                self.assertEqual(dos.commands[1 if run["logged"] else 0].exit_code, 0, "keys not pushed")
                self.assertEqual(run["stub"].out, run["host"].out)
                self.assertEqual(run["stub"].exit_code, run["host"].code)
                # Esc at the question is the user's stop; declining the
                # repair leaves the archive damaged.
                self.assertEqual(run["stub"].exit_code, {"QUIT": 4, "NOREPAIR": 2}.get(name, 0))
                self.assertEqual(run["dos_tree"], run["host_tree"])

    def test_comments_are_shown_then_the_archive_extracted(self):
        text = comment_text()
        # (name, what the transcript holds between the banner's line and
        # the extraction)
        cases = [
            ("TEXT", text + PROMPT),
            ("SCREEN", PROMPT),
            ("PICTURE", b""),
            ("CHAIN", b"Ok.\r\n\r\n" + text + PROMPT),
            ("ORDER", text + PROMPT + SECOND_COMMENT + PROMPT),
        ]
        for name, shown in cases:
            with self.subTest(name):
                out = _runs[name]["stub"].out
                banner_end = out.index(b"\r\n") + 2
                self.assertEqual(out[banner_end:banner_end + len(shown)], shown)
                self.assertTrue(out.endswith(b"\r\nOK.\r\n7 of 7 files.\r\n"), out[-40:])
                self.assertEqual(_runs[name]["dos_tree"]["README.TXT"], (DEMO / "README.TXT").read_bytes())

    def test_banner_given_to_the_packer(self):
        self.assertTrue(_runs["ORDER"]["stub"].out.startswith(b"Own banner, A escape\r\n" + comment_text()),
                        _runs["ORDER"]["stub"].out[:80])

    def test_damaged_sectors_are_reported_by_area(self):
        question = wrong_sectors(_expected["areas"]) + b"Bad sector(s) found!  Overwrite?"
        for name, answer in (("REPAIR", b"**\r\n\r\n"), ("NOREPAIR", b"\r\n"), ("QUIT", b"")):
            with self.subTest(name):
                out = _runs[name]["stub"].out
                banner_end = out.index(b"\r\n") + 2
                self.assertEqual(out[banner_end:banner_end + len(question + answer)], question + answer)

    def test_repair_restores_the_file_and_then_extracts_it(self):
        run = _runs["REPAIR"]
        self.assertEqual((run["folder"] / "GAME.EXE").read_bytes(), _expected["original"])
        self.assertEqual((run["host"].folder / "GAME.EXE").read_bytes(), _expected["original"])
        self.assertTrue(run["stub"].out.endswith(b"\r\nOK.\r\n7 of 7 files.\r\n"), run["stub"].out[-40:])
        protected = Path(_scratch.name) / "protected"
        for path in protected.rglob("*"):
            if path.is_file():
                relative = path.relative_to(protected).as_posix()
                self.assertEqual(run["dos_tree"][relative], path.read_bytes(), relative)

    def test_repair_clears_the_attributes_of_its_own_file(self):
        log = parse_intlog(_runs["REPAIR"]["dos"].commands[3].out)
        self.assertEqual(log.attributes, [("C:\\GAME.EXE", 0)])

    def test_without_repair_the_file_stays_as_it_was(self):
        for name in ("NOREPAIR", "QUIT"):
            with self.subTest(name):
                self.assertEqual((_runs[name]["folder"] / "GAME.EXE").read_bytes(), _expected["broken"])

    def test_quitting_extracts_nothing(self):
        run = _runs["QUIT"]
        self.assertEqual(run["dos_tree"], {})
        self.assertFalse(run["stub"].out.endswith(b" files.\r\n"))


if __name__ == "__main__":
    unittest.main()
