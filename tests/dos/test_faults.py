"""The DOS stub meeting real faults in DOSBox: drive C: on a small tmpfs
mounted by the test (the archive stays on D:), full in the middle of a
file, in the prefix store and in the directory file.  Each run must end as
`nax run` ends on a tmpfs of the same size: the same transcript, exit code
3, the files completed before the fault and nothing else, no temporary
file.

DOSBox writes a drive's files through the C library's buffer (4096 bytes
on a tmpfs) and reports a write as done when it lands in that buffer; the
host write that fails comes one buffer later, and what is still in the
buffer when the file is closed is lost without a word.  So each fault here
overshoots the free room by more than a buffer: on DOS itself the short
write is reported at once.
"""
import os
import random
import subprocess
import tempfile
import unittest
from pathlib import Path

from dos_fixtures import pack, tree
from dos_harness import Scenario, run_scenarios

_scratch = None
_runs = {}


def random_bytes(size: int, seed: int) -> bytes:
    return random.Random(seed).randbytes(size)


def _mid_file(folder: Path) -> None:
    (folder / "A.TXT").write_bytes(random_bytes(3000, 1))
    (folder / "B.BIN").write_bytes(random_bytes(20000, 2))
    (folder / "C.TXT").write_bytes(b"c\r\n")


def _prefix_store(folder: Path) -> None:
    shared = random_bytes(16000, 3)
    (folder / "A.DAT").write_bytes(shared)
    (folder / "B.DAT").write_bytes(shared + b"b")


def _directory(folder: Path) -> None:
    # 500 records: a directory of 14000 bytes, far more than the one page
    # free.
    for i in range(500):
        (folder / f"F{i}").write_bytes(b"x")


# (name, the source folder's maker, the size of drive C: in KB; tmpfs
# counts whole 4096-byte pages)
CASES = [
    ("MIDFILE", _mid_file, 12),
    ("STORE", _prefix_store, 8),
    ("DIRFILE", _directory, 4),
]


class _Mount:
    def __init__(self, path: Path, kilobytes: int):
        path.mkdir(parents=True)
        self.path = path
        self.mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={kilobytes}k", "tmpfs", str(path)],
                                      capture_output=True).returncode == 0

    def close(self):
        if self.mounted:
            subprocess.run(["umount", "-l", str(self.path)], check=False)


_mounts = []


def setUpModule():
    global _scratch
    _scratch = tempfile.TemporaryDirectory(prefix="naxdosfault.")
    root = Path(_scratch.name)
    scenarios = []
    for name, make, kilobytes in CASES:
        source = root / "src" / name
        source.mkdir(parents=True)
        make(source)
        image = root / name / "GAME.EXE"
        image.parent.mkdir()
        pack(source, image)
        host, dos = _Mount(root / "host" / name, kilobytes), _Mount(root / "dos" / name, kilobytes)
        _mounts.extend([host, dos])
        if not (host.mounted and dos.mounted):
            raise unittest.SkipTest("cannot mount a tmpfs here (the fault tests need root)")
        result = subprocess.run([os.environ["NAX_BINARY"], "run", str(image)], cwd=host.path, capture_output=True,
                                timeout=120)
        _runs[name] = {"source": source, "host_out": result.stdout, "host_code": result.returncode,
                       "host_tree": tree(host.path)}
        scenarios.append(Scenario(name, dos.path, ["D:\\GAME.EXE"], tools=[image]))
    for result in run_scenarios(scenarios):
        _runs[result.name]["dos"] = result
        _runs[result.name]["dos_tree"] = tree(root / "dos" / result.name)


def tearDownModule():
    for mount in _mounts:
        mount.close()
    if _scratch is not None:
        _scratch.cleanup()


class FullDriveOnDos(unittest.TestCase):
    def test_a_full_drive_ends_the_run_as_on_the_host(self):
        for name, _, _ in CASES:
            with self.subTest(name):
                run = _runs[name]
                dos = run["dos"]
                self.assertFalse(dos.timed_out, dos.log)
                stub = dos.commands[0]
                self.assertIn(b"Write error!\r\n", run["host_out"])
                self.assertEqual(stub.out, run["host_out"])
                self.assertEqual(stub.exit_code, 3)
                self.assertEqual(run["host_code"], 3)
                self.assertEqual(run["dos_tree"], run["host_tree"])
                # Only whole files stay, and no temporary file.
                for path, data in run["dos_tree"].items():
                    self.assertEqual(data, (run["source"] / path).read_bytes(), path)


if __name__ == "__main__":
    unittest.main()
