"""Paths and files the stub must never touch: crafted self-extracting
files run from C:\\A\\B in DOSBox and from the same place with `nax run`,
the whole drive compared before and after.

Every case runs on both platforms and must give the same transcript, exit
code and tree; nothing may appear, change or vanish outside the start
folder, and the running file never changes.  The host-only cases put
symbolic links on the drive, which DOS has no counterpart of.
"""
import os
import unittest
from pathlib import Path

from crafted import Dir, File, Sfx, fake_stub
from drive_runs import DriveCase, run_cases

LATER = b"later file\r\n" * 400  # behind a refused entry: must come out whole

# (name, entries, keys, the start folder afterwards, exit code).  The tree
# maps '/'-paths to file contents, None for a folder.
NAME_CASES = [
    ("PLAIN", [File("TOP.TXT", b"top\r\n"), Dir("SUB"), File("SUB\\A.TXT", b"a" * 3000)], "",
     {"TOP.TXT": b"top\r\n", "SUB": None, "SUB/A.TXT": b"a" * 3000}, 0),
    # DOS reads a part of dots as climbing one folder per dot after the
    # first, blanks dropped: "..." put X.TXT on the drive's root, ".. " and
    # ". ." one folder up.
    ("DOTS3", [Dir("..."), File("...\\X.TXT", b"x"), File("LATER.TXT", LATER)], "", {"LATER.TXT": LATER}, 1),
    ("DOTS4", [Dir("...."), File("....\\X.TXT", b"x")], "", {}, 1),
    ("DOTSBLANK", [Dir(".. "), File(".. \\X.TXT", b"x"), Dir(". ."), File(". .\\Y.TXT", b"y")], "", {}, 1),
    ("DOTSNESTED", [Dir("SUB"), Dir("SUB\\..."), File("SUB\\...\\X.TXT", b"x"), Dir("SUB\\.. "),
                    File("SUB\\.. \\Y.TXT", b"y")],
     "", {"SUB": None}, 1),
    ("FILEDOTS", [File("...", b"x"), File(" ..", b"y"), File("LATER.TXT", LATER)], "", {"LATER.TXT": LATER}, 1),
    # "." and blanks alone stay in the folder: DOS makes no folder of them.
    ("DOTALONE", [Dir(". "), File(". \\X.TXT", b"x"), Dir("   "), File("   \\Y.TXT", b"y"), Dir("."),
                  File(".\\Z.TXT", b"z")], "", {}, 1),
    # Blanks are dropped from names, a name that begins with one is refused
    # by DOS ("Cannot create file").
    ("BLANKS", [File("A B.TXT", b"1"), File("C.TX T", b"2"), File("D. ", b"3"), File(" E.TXT", b"4"),
                Dir("MY DIR"), File("MY DIR\\F.TXT", b"5")], "",
     {"AB.TXT": b"1", "C.TXT": b"2", "D": b"3", "MYDIR": None, "MYDIR/F.TXT": b"5"}, 1),
    # The 8.3 form: upper case, cut; a second dot and a device refused.
    ("FORMS", [File("abc.txt", b"1"), File("ABCDEFGHIJ", b"2"), File("A.TEXT", b"3"), File("A.B.C", b"4"),
               File("NUL.TXT", b"5"), File("NUL .TXT", b"6"), File("A,B", b"7"), File(".TXT", b"8")], "",
     {"ABC.TXT": b"1", "ABCDEFGH": b"2", "A.TEX": b"3", ".TXT": b"8"}, 1),
    # Control bytes, which DOS refuses in a name, are shown as '?': at the
    # console ESC would start an ANSI.SYS sequence, here one that makes
    # Enter type a command, and BS or CR would write over the line.
    ("CONTROLS", [Dir(b'\x1b[13;"DEL '), File(b'\x1b[13;"DEL \\*.*";13p', b"x"), File(b"A\x08\x08\rB.TXT", b"y"),
                  File("LATER.TXT", LATER)], "", {"LATER.TXT": LATER}, 1),
    # The running file is never emptied, asked (Y) or after an A; a later
    # file still comes out whole.
    ("OWNY", [File("GAME.EXE", b"not the stub"), File("LATER.TXT", LATER)], "y", {"LATER.TXT": LATER}, 1),
    ("OWNA", [File("OLD.TXT", b"new"), File("game.exe", b"not the stub"), File("LATER.TXT", LATER)], "a",
     {"OLD.TXT": b"new", "LATER.TXT": LATER}, 1),
    # The run's temporary files, the prefix store and (by a name that DOS
    # cuts down to it) the directory file, are never emptied either: C.TXT
    # still gets its prefix, and the walk goes on to LATER.TXT.
    ("TEMPNAMES", [File("A.TXT", LATER), File("$REP$TMP.TM~", LATER[:500] + b"y", shared_prefix=500),
                   File("C.TXT", LATER[:500] + b"c", shared_prefix=500), File("$DIR$KI$.TM~Z", b"x"),
                   File("LATER.TXT", LATER)], "yy",
     {"A.TXT": LATER, "C.TXT": LATER[:500] + b"c", "LATER.TXT": LATER}, 1),
    # Names that DOS reads as the running file's.
    ("OWNFORMS", [File("GAME.EXEC", b"1"), File("GAME .EXE", b"2"), File("LATER.TXT", LATER)], "yy",
     {"LATER.TXT": LATER}, 1),
]


def _old_file(drive: Path) -> None:
    (drive / "A/B/OLD.TXT").write_bytes(b"old")


def _case(name, entries, keys, stub=None) -> DriveCase:
    return DriveCase(name, Sfx(stub=stub).add(*entries).build(), keys=keys,
                     setup=_old_file if name == "OWNA" else None)


def _tree(run) -> dict:
    return {path: data for path, (kind, data) in run.inside().items()}


_runs = {}


def setUpModule():
    cases = [_case(name, entries, keys) for name, entries, keys, _, _ in NAME_CASES]
    for case, runs in zip(cases, run_cases(cases)):
        _runs[case.name] = runs


class NamesAsDosReadsThem(unittest.TestCase):
    def test_both_platforms_keep_inside_and_agree(self):
        for name, _, _, tree, code in NAME_CASES:
            host, dos = _runs[name]
            for platform, run in (("host", host), ("DOS", dos)):
                with self.subTest(case=name, platform=platform):
                    self.assertEqual(run.outside(), {})
                    self.assertFalse(run.own_file_changed())
                    self.assertEqual(_tree(run), tree)
                    self.assertEqual(run.code, code)
            with self.subTest(case=name):
                self.assertEqual(host.out, dos.out)

    def test_refused_parts_are_skipped_without_a_line(self):
        host, _ = _runs["DOTS3"]
        self.assertNotIn(b"X.TXT", host.out)
        self.assertIn(b'Extracting "LATER.TXT"', host.out)

    def test_control_bytes_in_names_are_not_printed(self):
        for run in _runs["CONTROLS"]:
            self.assertNotIn(b"\x1b", run.out)
            self.assertIn(b'Extracting "?[13;"DEL \\*.*";13p" .  Cannot create file\r\n', run.out)
            self.assertIn(b'Extracting "A???B.TXT" .  Cannot create file\r\n', run.out)

    def test_the_own_file_is_asked_for_and_then_cannot_be_created(self):
        for name in ("OWNY", "OWNA", "OWNFORMS"):
            host, _ = _runs[name]
            self.assertIn(b"  Cannot create file\r\n", host.out, name)
        self.assertIn(b'Extracting "GAME.EXE" .\r\n', _runs["OWNY"][0].out)


# ---- host only: symbolic links on the drive -----------------------------------

def _link(path: str, target: str):
    def setup(drive: Path) -> None:
        (drive / "OUTSIDE").mkdir(exist_ok=True)
        (drive / "OUTSIDE/VICTIM.TXT").write_bytes(b"victim")
        (drive / "A/B/REAL").mkdir(exist_ok=True)
        os.symlink(target.replace("DRIVE", str(drive)), drive / "A/B" / path)
    return setup


# (name, link in the start folder, its target, entries, keys, the start
# folder afterwards: its real files and folders only)
LINK_CASES = [
    ("DIRLINK", "SUB", "../../OUTSIDE", [Dir("SUB"), File("SUB\\FILE.TXT", b"x"), Dir("SUB\\NEW"),
                                        File("SUB\\NEW\\F.TXT", b"y"), File("LATER.TXT", LATER)], "",
     {"REAL": None, "LATER.TXT": LATER}),
    ("FILELINK", "TOP.TXT", "../../OUTSIDE/VICTIM.TXT", [File("TOP.TXT", b"overwritten")], "y", {"REAL": None}),
    ("DANGLING", "NEW.TXT", "../../OUTSIDE/NEW.TXT", [File("NEW.TXT", b"new")], "y", {"REAL": None}),
    ("ABSOLUTE", "SUB", "DRIVE/OUTSIDE", [Dir("SUB"), File("SUB\\FILE.TXT", b"x")], "", {"REAL": None}),
    # A link that leaves the start folder counts as leaving, even when it
    # comes back in.
    ("UPANDBACK", "SUB", "../B/REAL", [Dir("SUB"), File("SUB\\FILE.TXT", b"x")], "", {"REAL": None}),
    ("INSIDE", "SUB", "REAL",
     [Dir("SUB"), File("SUB\\FILE.TXT", b"x"), Dir("SUB\\DEEP"), File("SUB\\DEEP\\D.TXT", b"d")], "",
     {"REAL": None, "REAL/FILE.TXT": b"x", "REAL/DEEP": None, "REAL/DEEP/D.TXT": b"d"}),
    ("OWNLINK", "LINK.EXE", "GAME.EXE", [File("LINK.EXE", b"not the stub")], "y", {"REAL": None}),
]


class HostContainment(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cases = [DriveCase(name, Sfx(stub=fake_stub()).add(*entries).build(), keys=keys, setup=_link(link, target))
                 for name, link, target, entries, keys, _ in LINK_CASES]
        cls.runs = {case.name: host for case, (host, _) in zip(cases, run_cases(cases, dos=False))}

    def test_nothing_is_written_through_a_link_that_leaves(self):
        for name, link, _, _, _, tree in LINK_CASES:
            run = self.runs[name]
            with self.subTest(case=name):
                self.assertEqual(run.outside(), {})
                self.assertFalse(run.own_file_changed())
                real = {path: data for path, (kind, data) in run.inside().items() if kind != "link"}
                self.assertEqual(real, tree)
                self.assertEqual(run.code, 0 if name == "INSIDE" else 1)
                if run.code == 1:
                    self.assertIn(b"  Cannot create file\r\n", run.out)

    def test_a_pipe_is_neither_opened_nor_created_over(self):
        def setup(drive: Path) -> None:
            os.mkfifo(drive / "A/B/PIPE.TXT")
        sfx = Sfx(stub=fake_stub()).add(File("PIPE.TXT", b"data"), File("LATER.TXT", LATER)).build()
        case = DriveCase("PIPE", sfx, setup=setup)
        (run, _), = run_cases([case], dos=False)
        self.assertEqual(run.code, 1, run.out)
        self.assertIn(b'Extracting "PIPE.TXT" .  Cannot create file\r\n', run.out)
        self.assertEqual(run.inside(), {"PIPE.TXT": ("special", None), "LATER.TXT": ("file", LATER)})

    def test_a_file_with_a_second_name_outside_is_not_written_over(self):
        def setup(drive: Path) -> None:
            (drive / "OUTSIDE").mkdir(exist_ok=True)
            (drive / "OUTSIDE/VICTIM.TXT").write_bytes(b"victim")
            os.link(drive / "OUTSIDE/VICTIM.TXT", drive / "A/B/TOP.TXT")
        sfx = Sfx(stub=fake_stub()).add(File("TOP.TXT", b"overwritten"), File("LATER.TXT", LATER)).build()
        case = DriveCase("HARDLINK", sfx, keys="y", setup=setup)
        (run, _), = run_cases([case], dos=False)
        self.assertEqual(run.code, 1, run.out)
        self.assertIn(b"File exists, overwrite? (Y/N/A) Overwrite  Cannot create file\r\n", run.out)
        self.assertEqual(run.outside(), {})
        self.assertEqual(run.inside(), {"TOP.TXT": ("file", b"victim"), "LATER.TXT": ("file", LATER)})

    def test_a_start_folder_reached_through_a_link(self):
        def setup(drive: Path) -> None:
            os.rename(drive / "A/B", drive / "A/REALB")
            os.symlink("REALB", drive / "A/B")
        case = DriveCase("STARTLINK", Sfx(stub=fake_stub()).add(Dir("SUB"), File("SUB\\F.TXT", b"f")).build(),
                         setup=setup)
        (run, _), = run_cases([case], dos=False)
        self.assertEqual(run.code, 0, run.out)
        changes = run.outside()
        self.assertEqual(changes, {"A/REALB/SUB": "added", "A/REALB/SUB/F.TXT": "added"})
        self.assertEqual(run.after["A/REALB/SUB/F.TXT"], ("file", b"f"))


if __name__ == "__main__":
    unittest.main()
