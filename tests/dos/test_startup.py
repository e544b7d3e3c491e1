"""The startup checks and the memory-shortage answer of the real DOS stub,
run in DOSBox and compared byte for byte with `nax run` on the same files.

Every fixture is the stub image this build made with a 10-byte archive
header appended; all DOSBox launches run at once in setUpModule.
"""
import codecs
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from dos_harness import Scenario, run_scenarios, tool_path

BAD_ARCHIVE = b"Bad archive!\r\n"
UNKNOWN_METHOD = b"Unknown method!\r\n"
NOT_ENOUGH_MEMORY = b"Not enough memory!\a"
ACCEPTED = None  # the run goes on past the checks: whatever the host prints


def banner() -> bytes:
    return codecs.decode(os.environ["NAX_BANNER"], "unicode_escape").encode("latin-1")


def header(magic=b"NAX>", version=0x13, method=1, directory_offset=10) -> bytes:
    return magic + bytes([version, method]) + directory_offset.to_bytes(4, "little")


SETTINGS_MARK = b"naxSET\x1a\x01"


def with_banner(stub: bytes, text: bytes) -> bytes:
    """The stub image with its settings record's banner rewritten."""
    at = stub.index(SETTINGS_MARK)
    add, xor = stub[at + 12], stub[at + 13]
    stored = bytes(((c ^ xor) + add) & 0xFF for c in text.ljust(75, b"\0"))
    return stub[:at + 14] + stored + stub[at + 14 + 75:]


OWN_BANNER = b"Own banner of this file\r\n"


def changed_magic(position: int) -> bytes:
    magic = bytearray(b"NAX>")
    magic[position] ^= 0x20
    return bytes(magic)


# (name, bytes behind the stub, expected output after the banner or ACCEPTED)
STARTUP_CASES = [
    ("ACCEPT", header(), ACCEPTED),
    ("CUT9", header()[:9], b""),
    ("MAGIC0", header(magic=changed_magic(0)), BAD_ARCHIVE),
    ("MAGIC1", header(magic=changed_magic(1)), BAD_ARCHIVE),
    ("MAGIC2", header(magic=changed_magic(2)), BAD_ARCHIVE),
    ("MAGIC3", header(magic=changed_magic(3)), BAD_ARCHIVE),
    ("METHOD4", header(method=4), ACCEPTED),
    ("METHOD5", header(method=5), UNKNOWN_METHOD),
]

# (paragraphs MEMHOG leaves for the stub's program block, expected output
# after the banner or ACCEPTED, exit code).  The stub keeps 2029 paragraphs
# and then allocates 4096 for its work area behind them, where the block's
# remainder, less one paragraph for its memory control block, is free.
MEMORY_CASES = [
    (2028, NOT_ENOUGH_MEMORY, 8),  # the program's block cannot be kept
    (2029, NOT_ENOUGH_MEMORY, 8),  # it can, but nothing is left for the work area
    (6125, NOT_ENOUGH_MEMORY, 8),  # the work area cannot be had
    (6126, ACCEPTED, 2),           # just enough: on to the missing directory stream
]

_scratch = None
_host = {}
_dos = {}


def host_run(image: Path):
    with tempfile.TemporaryDirectory(prefix="naxhost.") as folder:
        copy = Path(folder) / image.name
        shutil.copy(image, copy)
        result = subprocess.run([os.environ["NAX_BINARY"], "run", copy.name], cwd=folder, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        return result.stdout, result.returncode


def setUpModule():
    global _scratch
    _scratch = tempfile.TemporaryDirectory(prefix="naxdostest.")
    stub = Path(os.environ["NAX_DOS_STUB"]).read_bytes()
    scenarios = []
    for name, archive, _ in STARTUP_CASES:
        folder = Path(_scratch.name) / name
        folder.mkdir()
        image = folder / f"{name}.EXE"
        image.write_bytes(stub + archive)
        _host[name] = host_run(image)
        scenarios.append(Scenario(name, folder, [f"{name}.EXE"]))
    folder = Path(_scratch.name) / "BANNER"
    folder.mkdir()
    (folder / "BANNER.EXE").write_bytes(with_banner(stub, OWN_BANNER) + header()[:9])
    _host["BANNER"] = host_run(folder / "BANNER.EXE")
    scenarios.append(Scenario("BANNER", folder, ["BANNER.EXE"]))
    for paragraphs, _, _ in MEMORY_CASES:
        folder = Path(_scratch.name) / f"MEM{paragraphs}"
        folder.mkdir()
        (folder / "ACCEPT.EXE").write_bytes(stub + header())
        scenarios.append(Scenario(f"MEM{paragraphs}", folder, [f"D:\\MEMHOG.EXE {paragraphs} C:\\ACCEPT.EXE"],
                                  tools=[tool_path("MEMHOG.EXE")]))
    for result in run_scenarios(scenarios):
        _dos[result.name] = result


def tearDownModule():
    _scratch.cleanup()


class StartupOnDos(unittest.TestCase):
    def check_accepted(self, out: bytes):
        self.assertTrue(out.startswith(banner()), out)
        for refusal in (BAD_ARCHIVE, UNKNOWN_METHOD, NOT_ENOUGH_MEMORY):
            self.assertNotIn(refusal, out)

    def test_answers_as_the_host_does(self):
        for name, _, expected in STARTUP_CASES:
            with self.subTest(name):
                dos = _dos[name]
                self.assertFalse(dos.timed_out, dos.log)
                command = dos.commands[0]
                host_out, host_code = _host[name]
                self.assertEqual(command.out, host_out)
                self.assertEqual(command.exit_code, host_code)
                # Each of them is an archive that cannot be read.
                self.assertEqual(command.exit_code, 2)
                if expected is ACCEPTED:
                    self.check_accepted(command.out)
                else:
                    self.assertEqual(command.out, banner() + expected)

    def test_a_rewritten_banner_is_the_one_shown(self):
        dos = _dos["BANNER"]
        self.assertFalse(dos.timed_out, dos.log)
        self.assertEqual(dos.commands[0].out, OWN_BANNER)
        self.assertEqual(_host["BANNER"][0], OWN_BANNER)

    def test_short_memory_ends_with_code_eight(self):
        for paragraphs, expected, exit_code in MEMORY_CASES:
            with self.subTest(paragraphs=paragraphs):
                dos = _dos[f"MEM{paragraphs}"]
                self.assertFalse(dos.timed_out, dos.log)
                command = dos.commands[0]
                self.assertEqual(command.exit_code, exit_code, command.out)
                if expected is ACCEPTED:
                    self.assertEqual(command.out, _host["ACCEPT"][0])
                else:
                    self.assertEqual(command.out, banner() + expected)


if __name__ == "__main__":
    unittest.main()
