"""The DOS unpack() frame: UNPACKT.EXE decodes streams made by
`nax stream compress` with the real DOS unpack(), its segment and stack
switches and its callbacks over DOS file calls; the host compares the
output with the original bytes.  Damaged streams (cut short, bits flipped,
noise) must give the DOS decoder's own symbol loop the same output and
result as the host's decoder (host_unpack, UNPACKT's twin).
"""
import os
import random
import struct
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


def damaged_streams(stream: bytes):
    """(name, bytes) of damaged forms of `stream`, all of even size (see
    host_unpack.cpp): cuts, where the decoder must stop at the same flush
    test, single flipped bits, in the first block header among them, and
    noise."""
    if len(stream) % 2:
        stream += b"\0"  # behind the end-of-stream bit: read, and ignored
    rng = random.Random(11)
    out = [("CUTHEAD", stream[:6]), ("CUTLAST", stream[:len(stream) - 2])]
    for i in range(6):
        cut = rng.randrange(8, len(stream)) & ~1
        out.append((f"CUT{i}", stream[:cut]))
    for i, at in enumerate([1, 5, 40] + [rng.randrange(len(stream)) for _ in range(5)]):
        flipped = bytearray(stream)
        flipped[at] ^= 1 << rng.randrange(8)
        out.append((f"FLIP{i}", bytes(flipped)))
    out.append(("NOISE", random.Random(9).randbytes(6000)))
    return out


# For the cut sweep (cut_sweep.h): a run that fills the window at little
# cost of input, so that most cuts come after the first flush, then text.
CUT_DATA = b"A" * 33000 + text(12000)

_scratch = None
_results = {}
_damaged = []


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
    damaged = Path(_scratch.name) / "DAMAGED"
    damaged.mkdir()
    commands = []
    for name, stream in damaged_streams((Path(_scratch.name) / "BIG" / "STREAM.NAX").read_bytes()):
        (damaged / f"{name}.NAX").write_bytes(stream)
        host = subprocess.run([os.environ["NAX_HOST_UNPACK"], f"{name}.NAX", f"{name}.REF"], cwd=damaged, timeout=120)
        _damaged.append((name, host.returncode))
        commands.append(f"D:\\UNPACKT.EXE {name}.NAX {name}.OUT")
    scenarios.append(Scenario("DAMAGED", damaged, commands, tools=[tool_path("UNPACKT.EXE")], timeout=240))
    sweep = Path(_scratch.name) / "CUTS"
    sweep.mkdir()
    (sweep / "PLAIN.BIN").write_bytes(CUT_DATA)
    subprocess.run([os.environ["NAX_BINARY"], "stream", "compress", "PLAIN.BIN", "STREAM.NAX"], cwd=sweep,
                   check=True, timeout=120)
    subprocess.run([os.environ["NAX_HOST_UNPACK"], "/CUTS", "STREAM.NAX", "CUTS.REF"], cwd=sweep, check=True,
                   timeout=120)
    scenarios.append(Scenario("CUTS", sweep, ["D:\\UNPACKT.EXE /CUTS STREAM.NAX CUTS.OUT"],
                              tools=[tool_path("UNPACKT.EXE")], timeout=240))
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

    def test_damaged_streams_give_what_the_host_decoder_gives(self):
        result = _results["DAMAGED"]
        self.assertFalse(result.timed_out, result.log)
        folder = Path(_scratch.name) / "DAMAGED"
        for (name, host_code), command in zip(_damaged, result.commands):
            with self.subTest(name):
                self.assertEqual(command.exit_code, host_code)
                self.assertTrue((folder / f"{name}.OUT").read_bytes() == (folder / f"{name}.REF").read_bytes(),
                                "decoded bytes differ from the host decoder's")

    def test_every_cut_stops_where_the_host_decoder_stops(self):
        result = _results["CUTS"]
        self.assertFalse(result.timed_out, result.log)
        self.assertEqual(result.commands[0].exit_code, 0)
        folder = Path(_scratch.name) / "CUTS"
        self.assertLessEqual((folder / "STREAM.NAX").stat().st_size, 4096, "the sweep takes 4096 bytes")
        ours, reference = (folder / "CUTS.OUT").read_bytes(), (folder / "CUTS.REF").read_bytes()
        self.assertEqual(len(ours), len(reference))
        for at in range(0, len(reference), 12):
            cut, result_word, count, _ = struct.unpack_from("<HHII", reference, at)
            self.assertEqual(ours[at:at + 12], reference[at:at + 12],
                             f"cut {cut}: the host decoder gives result {result_word}, {count} bytes")


if __name__ == "__main__":
    unittest.main()
