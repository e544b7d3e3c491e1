"""Paths and files the stub must never touch: crafted self-extracting
files run from C:\\A\\B in DOSBox and from the same place with `nax run`,
the whole drive compared before and after.
"""
import unittest

from crafted import Dir, File, Sfx
from drive_runs import DriveCase, run_cases

_runs = {}


def _plain() -> bytes:
    return Sfx().add(File("TOP.TXT", b"top\r\n"), Dir("SUB"), File("SUB\\A.TXT", b"a" * 3000)).build()


CASES = [
    DriveCase("PLAIN", _plain()),
]


def setUpModule():
    for case, runs in zip(CASES, run_cases(CASES)):
        _runs[case.name] = runs


class CraftedFile(unittest.TestCase):
    def test_extracts_like_a_packed_one_on_both(self):
        for run in _runs["PLAIN"]:
            self.assertEqual(run.code, 0)
            self.assertIn(b"\r\nOK.\r\n", run.out)
            self.assertEqual(run.outside(), {})
            self.assertFalse(run.own_file_changed())
            self.assertEqual(run.inside(), {"TOP.TXT": ("file", b"top\r\n"), "SUB": ("dir", None),
                                            "SUB/A.TXT": ("file", b"a" * 3000)})
        host, dos = _runs["PLAIN"]
        self.assertEqual(host.out, dos.out)


if __name__ == "__main__":
    unittest.main()
