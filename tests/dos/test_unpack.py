"""The DOS unpack() frame: UNPACKT.EXE decodes streams made by
`nax stream compress` with the real DOS unpack(), its segment and stack
switches and its callbacks over DOS file calls; the host compares the
output with the original bytes.
"""
import os
import random
import subprocess
import tempfile
import unittest
from pathlib import Path

from dos_harness import Scenario, run_scenarios, tool_path


def text(size: int) -> bytes:
    words = [b"archive", b"stub", b"DOS", b"window", b"match", b"literal", b"\r\n", b"  ", b"0123456789"]
    rng = random.Random(size)
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


def noise(size: int) -> bytes:
    return random.Random(size).randbytes(size)


def mixed(size: int) -> bytes:
    """Text, noise and long runs in turn: literals, near and far matches
    across many 32 KB flushes."""
    rng = random.Random(7)
    out = bytearray()
    while len(out) < size:
        kind = rng.randrange(3)
        if kind == 0:
            out += text(rng.randrange(1, 20000))
        elif kind == 1:
            out += noise(rng.randrange(1, 5000))
        else:
            out += bytes([rng.randrange(256)]) * rng.randrange(1, 3000)
    return bytes(out[:size])


# (name, data): 8.3 names, none of them a DOS device name.
STREAMS = [
    ("ONEBYTE", b"A"),
    ("SHORT", text(100)),
    ("TWOFLUSH", text(40000)),
    ("NOISE", noise(70000)),
    ("BIG", mixed(1_200_000)),
]

_scratch = None
_results = {}


def setUpModule():
    global _scratch
    _scratch = tempfile.TemporaryDirectory(prefix="naxdosunpack.")
    scenarios = []
    for name, data in STREAMS:
        folder = Path(_scratch.name) / name
        folder.mkdir()
        (folder / "PLAIN.BIN").write_bytes(data)
        subprocess.run([os.environ["NAX_BINARY"], "stream", "compress", "PLAIN.BIN", "STREAM.NAX"], cwd=folder,
                       check=True, timeout=120)
        (folder / "PLAIN.BIN").unlink()
        scenarios.append(Scenario(name, folder, ["D:\\UNPACKT.EXE STREAM.NAX OUTPUT.BIN"],
                                  tools=[tool_path("UNPACKT.EXE")], timeout=120))
    for result in run_scenarios(scenarios):
        _results[result.name] = result


def tearDownModule():
    _scratch.cleanup()


class UnpackOnDos(unittest.TestCase):
    def test_streams_decode_to_their_bytes(self):
        for name, data in STREAMS:
            with self.subTest(name, size=len(data)):
                result = _results[name]
                self.assertFalse(result.timed_out, result.log)
                self.assertEqual(result.commands[0].exit_code, 0)
                output = (Path(_scratch.name) / name / "OUTPUT.BIN").read_bytes()
                self.assertEqual(len(output), len(data))
                self.assertTrue(output == data, "decoded bytes differ")


if __name__ == "__main__":
    unittest.main()
