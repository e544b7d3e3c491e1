"""Ctrl-C and Ctrl-Break stopping the DOS stub in DOSBox: at the overwrite
question and between the buffers of a file being written, either must end
the run through INT 23h with exit code 4, the temporary files removed, the
file being written removed and the user's files as they were.

PUSHKEYS puts keys into the BIOS keyboard buffer as the keyboard would
(Ctrl-C as character 3 with scan code 2Eh, Ctrl-Break as 0000h) before the
run: a break waiting there is seen between the first buffers, before any
question.  At the question itself the keys are typed into DOSBox's window
through xdotool once KEYMARK has marked the key wait.
"""
import random
import tempfile
import time
import unittest
from pathlib import Path

from dos_fixtures import pack, prepare, tree
from dos_harness import (DOSBOX_WINDOW, CannotInstall, Launch, Scenario, VirtualDisplay, ensure_xvfb, key_word,
                         run_scenarios, tool_path)

CTRL_C = "2E03"
CTRL_BREAK = "0000"
OLD = b"old\r\n"

# (name, the keys, in PUSHKEYS words, or typed at the question by xdotool)
CASES = [
    ("CTRLC", [CTRL_C]),
    ("BREAK", [CTRL_BREAK]),
    # Y lets BIG.DAT be written; the break comes at its next buffer.
    ("MIDFILE", [key_word("y"), CTRL_C]),
]
# Ctrl-Break typed through xdotool (ctrl+Break, ctrl+Pause) never reaches
# the machine in DOSBox's window: it is pushed above instead.
TYPED = [("TYPEDC", "ctrl+c")]
MARK = "D:\\KEYREAD"
LAUNCH_SECONDS = 30

_scratch = None
_runs = {}


def setUpModule():
    global _scratch
    _scratch = tempfile.TemporaryDirectory(prefix="naxdosbreak.")
    root = Path(_scratch.name)
    source = root / "src"
    source.mkdir()
    # 100 KB that do not compress: several buffers of the decoder.
    (source / "BIG.DAT").write_bytes(random.Random(1).randbytes(100000))
    (source / "SMALL.TXT").write_bytes(b"small\r\n")
    image = pack(source, root / "GAME.EXE")
    scenarios = []
    for name, words in CASES:
        folder = prepare(root / name, image, {"BIG.DAT": OLD})
        scenarios.append(Scenario(name, folder, ["D:\\PUSHKEYS.EXE " + " ".join(words), "GAME.EXE"],
                                  tools=[tool_path("PUSHKEYS.EXE")]))
    for result in run_scenarios(scenarios):
        _runs[result.name] = (result, tree(root / result.name))
    try:
        ensure_xvfb()
    except CannotInstall:
        return
    with VirtualDisplay() as display:
        for name, key in TYPED:
            folder = prepare(root / name, image, {"BIG.DAT": OLD})
            commands = [f"D:\\KEYMARK.EXE 2 {MARK}", "GAME.EXE"]
            with Launch(Scenario(name, folder, commands, tools=[tool_path("KEYMARK.EXE")], timeout=LAUNCH_SECONDS,
                                 display=display.name)) as launch:
                mark = launch.drive_d / "KEYREAD.001"
                while not mark.exists() and launch.running():
                    time.sleep(0.05)
                if mark.exists():
                    display.press(DOSBOX_WINDOW, key)
                _runs[name] = (launch.wait(), tree(folder))


def tearDownModule():
    _scratch.cleanup()


class BreakOnDos(unittest.TestCase):
    def test_a_break_ends_the_run_with_code_4_and_leaves_no_file_behind(self):
        for name, _ in CASES + TYPED:
            with self.subTest(name):
                if name not in _runs:
                    self.skipTest("no X server for DOSBox's window")
                result, left = _runs[name]
                self.assertFalse(result.timed_out, result.log)
                self.assertEqual(result.commands[0].exit_code, 0, "keys not pushed")
                stub = result.commands[1]
                self.assertEqual(stub.exit_code, 4, stub.out)
                self.assertNotIn(b"OK.", stub.out)
                question = b"File exists, overwrite? (Y/N/A)"
                if name == "MIDFILE":
                    # BIG.DAT was being written: it goes, and SMALL.TXT
                    # behind it never comes.
                    self.assertIn(question + b" Overwrite", stub.out)
                    self.assertEqual(left, {})
                else:
                    self.assertEqual(stub.out.endswith(question), name in dict(TYPED), stub.out)
                    self.assertEqual(left, {"BIG.DAT": OLD})


if __name__ == "__main__":
    unittest.main()
