"""Whole extractions by the real DOS stub in DOSBox, compared with
`nax run` on the same file: standard output, exit code and the extracted
tree, byte for byte.  They exercise the DOS platform layer as the stub uses
it: file creation and writes, directories, the overwrite question answered
with keys pushed into the BIOS keyboard buffer, the temporary files.

File times are not compared: DOSBox reports success for INT 21h AX=5701h
but leaves the host file's time alone.
"""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from dos_harness import Scenario, key_words, run_scenarios, tool_path

DEMO = Path(__file__).resolve().parents[2] / "samples" / "demo"

# (name, `nax pack` options, files in the folder beforehand, keys)
CASES = [
    ("PACKED", [], {}, ""),
    ("STORED", ["--store"], {}, ""),
    ("KEEP", [], {"README.TXT": b"mine\r\n"}, "n"),
    ("REPLACE", [], {"README.TXT": b"mine\r\n"}, "y"),
]

_scratch = None
_runs = {}


def tree(folder: Path):
    """Relative path -> contents (None for a folder)."""
    return {p.relative_to(folder).as_posix(): (None if p.is_dir() else p.read_bytes())
            for p in sorted(folder.rglob("*")) if p.name != "GAME.EXE"}


def prepare(folder: Path, image: Path, existing):
    folder.mkdir()
    shutil.copy(image, folder / "GAME.EXE")
    for name, data in existing.items():
        (folder / name).write_bytes(data)


def setUpModule():
    global _scratch
    _scratch = tempfile.TemporaryDirectory(prefix="naxdosextract.")
    root = Path(_scratch.name)
    scenarios = []
    for name, options, existing, keys in CASES:
        image = root / f"{name}.EXE"
        subprocess.run([os.environ["NAX_BINARY"], "pack", "-q", *options, str(DEMO), "-o", str(image)],
                       check=True, timeout=120)
        host = root / "host" / name
        host.parent.mkdir(exist_ok=True)
        prepare(host, image, existing)
        result = subprocess.run([os.environ["NAX_BINARY"], "run", "GAME.EXE"], cwd=host, input=keys.encode(),
                                capture_output=True, timeout=120)
        _runs[name] = {"host_out": result.stdout, "host_code": result.returncode, "host_tree": tree(host)}
        dos = root / "dos" / name
        dos.parent.mkdir(exist_ok=True)
        prepare(dos, image, existing)
        commands = ([f"D:\\PUSHKEYS.EXE {key_words(keys)}"] if keys else []) + ["GAME.EXE"]
        scenarios.append(Scenario(name, dos, commands, tools=[tool_path("PUSHKEYS.EXE")]))
    for result in run_scenarios(scenarios):
        _runs[result.name]["dos"] = result
        _runs[result.name]["dos_tree"] = tree(root / "dos" / result.name)


def tearDownModule():
    _scratch.cleanup()


class ExtractionOnDos(unittest.TestCase):
    def test_extracts_as_the_host_does(self):
        for name, _, existing, keys in CASES:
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

    def test_the_answer_decides_over_an_existing_file(self):
        self.assertEqual(_runs["KEEP"]["dos_tree"]["README.TXT"], b"mine\r\n")
        self.assertEqual(_runs["REPLACE"]["dos_tree"]["README.TXT"], (DEMO / "README.TXT").read_bytes())


if __name__ == "__main__":
    unittest.main()
