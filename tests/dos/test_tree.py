"""Whole trees extracted by the real DOS stub in DOSBox: a few hundred
files of this machine (some MB, long names that `nax pack` maps to 8.3),
files that share their leading bytes, and both stored.  Each is compared
with `nax run` on the same file: the transcript byte for byte, the exit
code, and the extracted tree, names and contents.

DOSBox drops file attributes and fakes setting a file's time, so INTLOG,
resident during the run, logs what the stub asks DOS for: every file is
created with the archive attribute and given the time and date that its
record in the archive holds, on the handle of that file, once.
"""
import tempfile
import unittest
from pathlib import Path

from dos_fixtures import (contents, host_run, installed_tree, listing, pack, parse_intlog, prepare,
                          shared_prefix_tree, tree)
from dos_harness import Scenario, run_scenarios, tool_path

DIRECTORY_FILE = "$DIR$KI$.TM~"
PREFIX_STORE = "$REP$TMP.TM~"

# (name, source tree, `nax pack` options)
CASES = [
    ("TREE", "installed", []),
    ("TREESTORED", "installed", ["--store"]),
    ("PREFIX", "prefix", []),
    ("PREFIXSTORED", "prefix", ["--store"]),
]

_scratch = None
_sources = {}
_runs = {}


def setUpModule():
    global _scratch
    _scratch = tempfile.TemporaryDirectory(prefix="naxdostree.")
    root = Path(_scratch.name)
    _sources["installed"] = root / "installed"
    installed_tree(_sources["installed"])
    _sources["prefix"] = root / "prefix"
    shared_prefix_tree(_sources["prefix"])
    scenarios = []
    for name, source, options in CASES:
        image = pack(_sources[source], root / f"{name}.EXE", *options)
        host = host_run(prepare(root / "host" / name, image))
        folder = prepare(root / "dos" / name, image)
        _runs[name] = {"image": image, "host": host, "host_tree": tree(host.folder), "folder": folder}
        scenarios.append(Scenario(name, folder, ["D:\\INTLOG.EXE", "GAME.EXE", "D:\\INTLOG.EXE DUMP"],
                                  tools=[tool_path("INTLOG.EXE")], timeout=120, cycles=500000))
    for result in run_scenarios(scenarios):
        run = _runs[result.name]
        run["dos"] = result
        run["dos_tree"] = tree(run["folder"])


def tearDownModule():
    _scratch.cleanup()


class TreesOnDos(unittest.TestCase):
    def test_extracts_as_the_host_does(self):
        for name, _, _ in CASES:
            with self.subTest(name):
                run = _runs[name]
                dos = run["dos"]
                self.assertFalse(dos.timed_out, dos.log)
                self.assertEqual(dos.commands[0].exit_code, 0, "INTLOG did not stay resident")
                stub = dos.commands[1]
                files = sum(1 for e in listing(run["image"]) if e.size is not None)
                self.assertTrue(run["host"].out.endswith(b"\r\nOK.\r\n%d of %d files.\r\n" % (files, files)))
                self.assertEqual(stub.out, run["host"].out)
                self.assertEqual(stub.exit_code, run["host"].code)
                self.assertEqual(run["dos_tree"], run["host_tree"])

    def test_trees_are_what_was_packed(self):
        for name, source, _ in CASES:
            with self.subTest(name):
                self.assertEqual(contents(_runs[name]["folder"]), contents(_sources[source]))

    def test_installed_tree_is_large(self):
        files = [e for e in listing(_runs["TREE"]["image"]) if e.size is not None]
        self.assertGreaterEqual(len(files), 200)
        self.assertGreaterEqual(sum(e.size for e in files), 2 << 20)

    def test_each_file_is_created_and_stamped_as_its_record_says(self):
        for name, _, _ in CASES:
            with self.subTest(name):
                log = parse_intlog(_runs[name]["dos"].commands[2].out)
                self.assertFalse(log.overflow)
                files = [e for e in listing(_runs[name]["image"]) if e.size is not None]
                created = [c for c in log.created if c.name not in (DIRECTORY_FILE, PREFIX_STORE)]
                self.assertEqual([c.name for c in created], [e.name for e in files])
                for entry, call in zip(files, created):
                    self.assertEqual(call.attribute, 0x20, entry.name)
                    self.assertIsNotNone(call.handle, entry.name)
                    self.assertEqual(call.stamps, [(entry.time, entry.date)], entry.name)

    def test_temporary_files_are_created_with_the_archive_attribute(self):
        for name, _, _ in CASES:
            with self.subTest(name):
                log = parse_intlog(_runs[name]["dos"].commands[2].out)
                temporary = {c.name: c.attribute for c in log.created if c.name in (DIRECTORY_FILE, PREFIX_STORE)}
                expected = {DIRECTORY_FILE: 0x20}
                if any(e.shared for e in listing(_runs[name]["image"])):
                    expected[PREFIX_STORE] = 0x20
                self.assertEqual(temporary, expected)


if __name__ == "__main__":
    unittest.main()
