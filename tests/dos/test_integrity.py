"""Damage must not pass as "OK.": crafted self-extracting files with
damaged file data, with and without the CRC block and the recovery record,
with file data that end before the last file does, and with recovery records that must not be used for a repair, run from
C:\\A\\B in DOSBox and from the same place with `nax run`, the whole drive
compared before and after.

Both platforms must give the same transcript, exit code and tree; nothing
may change outside the start folder, and the running file only through a
repair the user agreed to.  A repair agreed to on a drive that cannot be
written (DOSBox's CD-ROM drive) must end as damage, never as a repair.
"""
import tempfile
import unittest
from pathlib import Path

from crafted import RECOVERY_RECORD, Dir, File, Sfx, scramble
from dos_fixtures import broken_prefix_files, tree
from dos_harness import Scenario, key_words, run_scenarios, tool_path
from drive_runs import DriveCase, run_cases

A = bytes(range(256)) * 24  # 6144 bytes, stored: flipped bytes decode as they are
B = b"the second file\r\n" * 100
FLIP = bytes(b ^ 0xA5 for b in A[1000:1064])


def stream_failures():
    """Name -> (file, the start folder afterwards) of files whose records
    claim more of the stream than it gives them.  B.TXT claims 100,000
    bytes: the compressed stream ends behind B's own bytes, the stored one
    at the end of the file, B taking the directory stream and the rest of
    the file for its data.  A size, or a directory record's, that wraps the
    stream offset past 4 GiB hands the file behind it bytes that X.TXT has
    had."""
    out = {}
    for name, method in (("SHORTPACKED", 2), ("SHORTSTORED", 4)):
        sfx = Sfx(method=method).add(File("A.BIN", A), File("B.TXT", B, size=100000))
        data = sfx.build()
        b = B if method == 2 else scramble(data[sfx.archive_start() + 10:])[len(A):]
        out[name] = (data, {"A.BIN": A, "B.TXT": b})
    x = File("X.TXT", b"x" * 10)
    out["WRAPSIZE"] = (Sfx(method=4).add(x, File("A.TXT", size=0xFFFFFFF8), File("B.TXT", b"bbb")).build(),
                       {"X.TXT": b"x" * 10, "A.TXT": b"", "B.TXT": b"xxx"})
    out["WRAPDIR"] = (Sfx(method=4).add(x, Dir("...", size=0xFFFFFFF8), File("Y.TXT", b"yyy")).build(),
                      {"X.TXT": b"x" * 10, "Y.TXT": b"xxx"})
    return out


STREAM_FAILURES = stream_failures()


def _sfx(crcs: bool, record: bool) -> Sfx:
    sfx = Sfx(method=4).add(File("A.BIN", A), File("B.TXT", B))
    if crcs:
        sfx.file_checks()
    if record:
        sfx.recovery(512, 4)
    return sfx


def damaged_data(crcs: bool, record: bool) -> bytes:
    """64 bytes of A's stored data flipped, after the blocks were made."""
    sfx = _sfx(crcs, record)
    return sfx.damage(sfx.archive_start() + 10 + 1000, FLIP).build()


def damaged_header(offset: int, flip: int) -> bytes:
    """A byte of the archive header flipped, in the record's first sector,
    to a value that passes the header's checks: the method (stored to 2,
    which would decode the stored bytes as a compressed stream) or the
    directory offset."""
    sfx = _sfx(True, True)
    at = sfx.archive_start() + offset
    return sfx.damage(at, bytes([sfx.build()[at] ^ flip])).build()


def damaged_record() -> bytes:
    """A bad data sector and a flipped parity byte: the record fails its own
    check, and sectors rebuilt from it would be wrong."""
    length = len(_sfx(True, True).build())
    sfx = _sfx(True, True)
    sfx.damage(sfx.archive_start() + 10 + 1000, FLIP)
    return sfx.damage(length - 16 - 3, b"\x5a").build()


def two_records() -> bytes:
    """Damaged data under two records, the second protecting the first."""
    sfx = _sfx(True, True).recovery(512, 4)
    return sfx.damage(sfx.archive_start() + 10 + 1000, FLIP).build()


def many_records() -> bytes:
    """400 records without a body behind a sound archive, each protecting
    the ones in front of it: scanned one after the other, they would read
    the file 400 times over and print some 100,000 lines."""
    sfx = _sfx(True, False)
    for _ in range(400):
        sfx.raw_block(b"", RECOVERY_RECORD, sector_size=4, area_count=1)
    return sfx.build()


def wrapping_record() -> bytes:
    """A record whose block_offset, added to the archive start, wraps at 32
    bits to file offset 100: in front of its trailer, as the walk wants,
    while the range it names runs on past the end of the file."""
    sfx = Sfx(method=4).add(File("A.BIN", A), File("B.TXT", B))
    sfx.recovery(512, 4, block_offset=(1 << 32) - sfx.archive_start() + 100)
    return sfx.build()


A_BAD = b'Extracting "A.BIN" . CRC error!\r\n'
A_GOOD = b'Extracting "A.BIN" .\r\n'
REPAIR = b"Bad sector(s) found!  Overwrite?"
DAMAGED = b"WARNING! DRR damaged! Continue/Unpack/Quit ?"

# (name, file, keys, shown in the transcript, not shown, A comes out whole,
# the running file changes (the agreed repair), exit code)
CASES = [
    ("CRCONLY", damaged_data(True, False), "", [A_BAD, b"Unpack error!\r\n2 of 2 files."], [b"OK."], False,
     False, 2),
    ("NEITHER", damaged_data(False, False), "", [A_GOOD, b"OK.\r\n2 of 2 files."], [b"CRC"], False, False, 0),
    ("RECORDNO", damaged_data(False, True), "n", [REPAIR, A_GOOD, b"OK.\r\n"], [b"CRC"], False, False, 2),
    ("BOTHNO", damaged_data(True, True), "n", [REPAIR, A_BAD, b"Unpack error!\r\n"], [b"OK."], False, False, 2),
    ("BOTHYES", damaged_data(True, True), "y", [REPAIR + b"*", A_GOOD, b"OK.\r\n2 of 2 files."], [b"CRC"], True,
     True, 0),
    # The run goes on from the header as the repair leaves it.
    ("HEADEROFFSET", damaged_header(6, 0x40), "y", [REPAIR + b"*", A_GOOD, b"OK.\r\n2 of 2 files."],
     [b"Error unpacking directory!", b"Bad archive!", b"CRC"], True, True, 0),
    ("HEADERMETHOD", damaged_header(5, 0x06), "y", [REPAIR + b"*", A_GOOD, b"OK.\r\n2 of 2 files."], [b"CRC"],
     True, True, 0),
    # The record's own damage: reported, no repair offered, the Y not read.
    ("DRRDAMAGED", damaged_record(), "cy", [b"WRONG SECTOR, AREA: ", DAMAGED, A_BAD], [REPAIR, b"*"], False,
     False, 2),
    # Only the record nearest the end is scanned: the one in front of it
    # would find the repaired sectors good and say "Ok.".
    ("TWORECORDS", two_records(), "y", [REPAIR + b"*", A_GOOD, b"OK.\r\n2 of 2 files."], [b"Ok.", b"CRC"], True,
     True, 0),
    # The last record's check bytes are its trailer's 16 bytes.
    ("MANYRECORDS", many_records(), "c", [DAMAGED, A_GOOD, b"OK.\r\n2 of 2 files."], [REPAIR, b"CRC"], True, False,
     2),
    ("WRAP", wrapping_record(), "y", [b"DRR unusable!\r\n", A_GOOD, b"OK.\r\n"], [b"WRONG SECTOR", REPAIR], True,
     False, 2),
]

_runs = {}


def setUpModule():
    cases = [DriveCase(name, data, keys=keys) for name, data, keys, *_ in CASES]
    for name, files in broken_prefix_files().items():
        cases.append(DriveCase(name, Sfx(method=4).add(*files).build()))
    cases += [DriveCase(name, data) for name, (data, _) in STREAM_FAILURES.items()]
    for case, runs in zip(cases, run_cases(cases)):
        _runs[case.name] = runs


class DamageIsReported(unittest.TestCase):
    def test_both_platforms_report_it_alike(self):
        for name, _, _, shown, not_shown, a_whole, own_changed, code in CASES:
            host, dos = _runs[name]
            for platform, run in (("host", host), ("DOS", dos)):
                with self.subTest(case=name, platform=platform):
                    self.assertEqual(run.outside(), {})
                    self.assertEqual(run.own_file_changed(), own_changed)
                    self.assertEqual(run.code, code, run.out)
                    for text in shown:
                        self.assertIn(text, run.out)
                    for text in not_shown:
                        self.assertNotIn(text, run.out)
                    inside = run.inside()
                    self.assertEqual(inside["A.BIN"][1] == A, a_whole)
                    # The file behind the damaged one comes out whole.
                    self.assertEqual(inside["B.TXT"], ("file", B))
            with self.subTest(case=name):
                self.assertEqual(host.out, dos.out)


# (name, prefix copies that come up short, the start folder afterwards).
# Each file keeps its own stream bytes behind what its copy gave; a file
# the stream ends in, or whose range wraps, keeps what it got.
DATA_PASS_CASES = [
    ("PREFIXGAP", 2, {"A.BIN": b"ab", "B.BIN": b"cd"}),
    ("STALEPREFIX", 0, {"A.BIN": bytes(range(100)), "B.BIN": bytes(range(100)), "C.BIN": bytes(range(10)),
                        "D.BIN": bytes(range(80)) + b"d" * 10}),
] + [(name, 0, inside) for name, (_, inside) in STREAM_FAILURES.items()]


class DataPassFailureIsReported(unittest.TestCase):
    def test_the_data_pass_fails(self):
        for name, short_copies, inside in DATA_PASS_CASES:
            host, dos = _runs[name]
            for platform, run in (("host", host), ("DOS", dos)):
                with self.subTest(case=name, platform=platform):
                    self.assertEqual(run.outside(), {})
                    self.assertEqual(run.code, 2, run.out)
                    self.assertEqual(run.out.count(b"<REP:Read-error!>"), short_copies, run.out)
                    self.assertIn(b"Unpack error!\r\n%d of %d files." % (len(inside), len(inside)), run.out)
                    self.assertNotIn(b"OK.", run.out)
                    # No gap is read as a prefix; the store is gone.
                    self.assertEqual(run.inside(), {path: ("file", data) for path, data in inside.items()})
            with self.subTest(case=name):
                self.assertEqual(host.out, dos.out)


class RepairOnAReadOnlyDrive(unittest.TestCase):
    def test_a_repair_that_cannot_be_written_is_no_repair(self):
        # The file on DOSBox's CD-ROM drive, run from C:\: the Y is given,
        # every sector's write fails and says so, and the damage stays.
        with tempfile.TemporaryDirectory(prefix="naxdoscd.") as name:
            drive_c, cd = Path(name) / "c", Path(name) / "cd"
            drive_c.mkdir()
            cd.mkdir()
            data = damaged_data(True, True)
            (cd / "GAME.EXE").write_bytes(data)
            result, = run_scenarios([Scenario("CDROM", drive_c, [f"MOUNT E {cd} -t cdrom",
                                                                 "D:\\PUSHKEYS.EXE " + key_words("y"), "E:\\GAME.EXE"],
                                              tools=[tool_path("PUSHKEYS.EXE")])])
            self.assertFalse(result.timed_out, result.log)
            stub = result.commands[-1]
            self.assertEqual(stub.exit_code, 2, stub.out)
            self.assertIn(REPAIR + b"WRITE ERROR!", stub.out)
            self.assertNotIn(b"*", stub.out)
            self.assertIn(A_BAD, stub.out)
            self.assertEqual((cd / "GAME.EXE").read_bytes(), data)
            self.assertEqual(tree(drive_c)["B.TXT"], B)


if __name__ == "__main__":
    unittest.main()
