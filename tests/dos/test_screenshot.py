"""Screenshots of the real DOS stub showing a screen comment and a picture
comment in DOSBox, on an X display of its own (Xvfb): the colours and
glyphs of the screen's cells, and the picture's pixels against the PNG that
was packed.  A second launch shows a text comment of ANSI sequences on
DOSBox's console, which acts on them, with keyboard reassignments among
them that the stub must drop.

One archive carries both comments; the screen comment, packed last, comes
first.  KEYMARK marks each key wait of the stub with a file on D:, a few
timer ticks into the wait, when DOSBox shows the complete screen in its
new mode; DOSBox's screenshot key (Ctrl-F5, sent with xdotool) then saves
the emulated frame as a PNG at the mode's own resolution, and a space lets
the stub go on.  Nothing here depends on how fast the machine is.  The screenshots are kept in the test's folder,
which stays when a test fails.

The 8-bit colours of a screenshot are DOSBox's expansion of the 6-bit VGA
colour registers, v << 2 | v >> 4.  The packer keeps the upper six bits of
each 8-bit component and, for a 320x200 PNG of at most 256 colours, gives
every colour a palette entry of its own; so a PNG made of such expanded
values comes back pixel for pixel.
"""
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from dos_fixtures import pack, prepare, read_png, write_png
from dos_harness import (DOSBOX_WINDOW, CannotInstall, Launch, Scenario, VirtualDisplay, ensure_dosbox, ensure_xvfb,
                         tool_path)

DEMO = Path(__file__).resolve().parents[2] / "samples" / "demo"
COLUMNS, ROWS = 80, 25
# Ticks between the start of a key wait and its mark: DOSBox shows a new
# video mode some 50 ms after the mode set, and a tick is 55 ms.
MARK_TICKS = 4
POLL_SECONDS = 0.05
LAUNCH_SECONDS = 120  # a bound for a run that hangs; it takes a few seconds
PNG_END = b"\0\0\0\0IEND\xae\x42\x60\x82"
MARKS = "D:\\KEYREAD"
# KEYMARK's arguments that it refuses, staying not resident: none, a bad
# tick count, no path, a path of 65 bytes.
BAD_KEYMARK_ARGUMENTS = ["", f"x {MARKS}", "4", "4 D:\\" + "K" * 62]


def dac_to_8bit(v: int) -> int:
    return v << 2 | v >> 4


# The 16 text colours of the VGA's default palette, as 6-bit components.
TEXT_COLOURS = [tuple(dac_to_8bit(c) for c in rgb) for rgb in [
    (0, 0, 0), (0, 0, 42), (0, 42, 0), (0, 42, 42), (42, 0, 0), (42, 0, 42), (42, 21, 0), (42, 42, 42),
    (21, 21, 21), (21, 21, 63), (21, 63, 21), (21, 63, 63), (63, 21, 21), (63, 21, 63), (63, 63, 21), (63, 63, 63)]]
BLANK_GLYPHS = {0x00, 0x20, 0xFF}
FRAME = 0x1E  # yellow on blue
GREY_ON_BLACK = 0x07


def screen_dump() -> bytes:
    """An 80x25 screen of character and attribute pairs: a frame in double
    lines, and rows of text over eight bands of background colour with
    foregrounds that change from row to row.  No control characters (the
    teletype would act on them) and no blinking attributes."""
    text = b"naxsfx screen comment, row %02d; "
    cells = []
    for row in range(ROWS):
        line = text % row * 3
        for column in range(COLUMNS):
            top, bottom, left, right = row == 0, row == ROWS - 1, column == 0, column == COLUMNS - 1
            if (top or bottom) and (left or right):
                char = {(True, True): 0xC9, (True, False): 0xBB, (False, True): 0xC8, (False, False): 0xBC}[top, left]
            elif top or bottom:
                char = 0xCD
            elif left or right:
                char = 0xBA
            else:
                char = line[column - 1]
            band = column * 8 // COLUMNS
            foreground = (row + band) % 15 + 1
            if foreground == band:
                foreground ^= 8
            cells += [char, FRAME if top or bottom or left or right else band << 4 | foreground]
    return bytes(cells)


def screen_after_comment(dump: bytes):
    """The cells (character, attribute), row by row, and the cursor as the
    stub leaves them at its key wait after showing `dump` from the top left
    corner (the batch clears the screen first): each pair written at the
    cursor, which then advances, the screen scrolling up one row when it
    leaves the last; then 160 blanks grey on black from the cursor on, as
    far as the screen goes.  The prompt goes to the redirected standard
    output, not to the screen.  So a whole 80x25 dump ends up one row
    higher: its first row scrolls away, and its last row's place is
    blank."""
    blank = (0x20, GREY_ON_BLACK)
    screen = [[blank] * COLUMNS for _ in range(ROWS)]
    row = column = 0
    for i in range(0, len(dump) - 1, 2):
        screen[row][column] = (dump[i], dump[i + 1])
        column += 1
        if column == COLUMNS:
            column, row = 0, row + 1
            if row == ROWS:
                screen = screen[1:] + [[blank] * COLUMNS]
                row -= 1
    for cell in range(row * COLUMNS + column, min(ROWS * COLUMNS, row * COLUMNS + column + 160)):
        screen[cell // COLUMNS][cell % COLUMNS] = (0x20, GREY_ON_BLACK)
    return screen, (row, column)


# Clear, bright red "RED", two keyboard reassignments whose strings DOSBox's
# console would show as text if they reached it (it stops at the quote), a
# plain one, then yellow on blue "YB" at row 3, column 5.  The cursor is
# saved behind it; "ZZZZZZ" on row 7 is erased from column 3 on; back at the
# saved place, two columns on "!", one row up and three columns back "#",
# then one row down and five columns on, so that the blank cells the stub
# writes from the cursor on leave "!" as it is.
ANSI_COMMENT = (b"\x1b[2J\x1b[1;31mRED\x1b[0m\x1b[0;68;\"dir\";13p\x1b[0;59;'del';13p\x1b[65;81p"
                b"\x1b[3;5H\x1b[1;33;44mYB\x1b[0m"
                b"\x1b[s\x1b[7;1HZZZZZZ\x1b[7;3H\x1b[K\x1b[u\x1b[2C!\x1b[A\x1b[3D#\x1b[B\x1b[5C")
ANSI_PROMPT_ROW = 3  # "Press any key to continue" behind CR LF, on the console too


def ansi_screen():
    """The cells that show something, (row, column) -> (character,
    attribute), when the stub waits for its key after ANSI_COMMENT; every
    other cell is blank.  The blank cells the stub writes at the cursor are
    grey on black like the prompt."""
    cells = {(0, i): (ord(c), 0x0C) for i, c in enumerate("RED")}
    cells.update({(2, 4 + i): (ord(c), 0x1E) for i, c in enumerate("YB")})
    cells.update({(6, 0): (ord("Z"), GREY_ON_BLACK), (6, 1): (ord("Z"), GREY_ON_BLACK)})
    cells.update({(2, 8): (ord("!"), GREY_ON_BLACK), (1, 6): (ord("#"), GREY_ON_BLACK)})
    cells.update({(ANSI_PROMPT_ROW, i): (ord(c), GREY_ON_BLACK) for i, c in enumerate("Press any key to continue")})
    return cells


def picture_rgb() -> bytes:
    """320x200 pixels in exactly 256 colours, each component an expanded
    6-bit value: a 16x16 grid of colours, every cell's own, crossed by
    one-pixel diagonals in the colour of the cell opposite in the grid, so
    that a pixel moved or scaled shows."""
    colours = [(dac_to_8bit(k % 16 * 4 + 3), dac_to_8bit(k // 16 * 4 + 3), dac_to_8bit(k * 23 % 64))
               for k in range(256)]
    rgb = bytearray()
    for y in range(200):
        for x in range(320):
            k = x // 20 + 16 * (y * 16 // 200)
            rgb += bytes(colours[255 - k if (x + y) % 32 == 0 else k])
    return bytes(rgb)


_scratch = None
_keep = False
_shots = {}
_run = {}


def _wait_until(ready, launch: Launch, what: str):
    """Polls ready() until it gives something true, while DOSBox runs and
    its time lasts."""
    while True:
        found = ready()
        if found:
            return found
        if not launch.running() or launch.seconds_left() == 0:
            how = "ended" if not launch.running() else "ran out of time"
            launch.stop()
            if launch.killed:
                how += " and ignored SIGTERM (hung)"
            raise AssertionError(f"DOSBox {how} before {what}; its log:\n{launch.log()}")
        time.sleep(POLL_SECONDS)


def _screenshot(display: VirtualDisplay, launch: Launch, name: str) -> Path:
    """DOSBox's screenshot of what the machine shows now, copied into the
    scratch folder as name.png."""
    before = set(launch.captures.glob("*.png"))

    def written():
        new = sorted(set(launch.captures.glob("*.png")) - before)
        return new[0] if new and new[0].read_bytes().endswith(PNG_END) else None

    display.press(DOSBOX_WINDOW, "ctrl+F5")
    shot = Path(_scratch) / f"{name}.png"
    shutil.copy(_wait_until(written, launch, f"the screenshot of the {name}"), shot)
    return shot


def setUpModule():
    global _scratch, _keep
    try:
        ensure_dosbox()
        ensure_xvfb()
    except CannotInstall as e:
        raise unittest.SkipTest(str(e))
    _scratch = tempfile.mkdtemp(prefix="naxdosshot.")
    root = Path(_scratch)
    _keep = True  # until the shots are taken
    (root / "screen.bin").write_bytes(screen_dump())
    write_png(root / "picture-packed.png", 320, 200, picture_rgb())
    image = pack(DEMO, root / "SHOTS.EXE", "--screen", root / "screen.bin", "--picture", root / "picture-packed.png")
    folder = prepare(root / "dos", image)
    commands = [f"D:\\KEYMARK.EXE {arguments}" for arguments in BAD_KEYMARK_ARGUMENTS]
    commands += [f"D:\\KEYMARK.EXE {MARK_TICKS} {MARKS}", "CLS", "GAME.EXE"]
    with VirtualDisplay() as display, Launch(Scenario("shots", folder, commands, tools=[tool_path("KEYMARK.EXE")],
                                                      timeout=LAUNCH_SECONDS, display=display.name)) as launch:
        for n, name in enumerate(("screen", "picture"), 1):
            mark = launch.drive_d / f"KEYREAD.{n:03d}"
            _wait_until(mark.exists, launch, f"the stub's key wait number {n} (the {name})")
            _shots[name] = _screenshot(display, launch, name)
            display.press(DOSBOX_WINDOW, "space")
        _run["result"] = launch.wait()
        _run["marks"] = sorted(p.name for p in launch.drive_d.glob("KEYREAD.*"))
        (root / "ansi.txt").write_bytes(ANSI_COMMENT)
        image = pack(DEMO, root / "ANSI.EXE", "--comment", root / "ansi.txt")
        folder = prepare(root / "ansi", image)
        commands = [f"D:\\KEYMARK.EXE {MARK_TICKS} {MARKS}", "CLS", "GAME.EXE"]
        with Launch(Scenario("ansi", folder, commands, tools=[tool_path("KEYMARK.EXE")], timeout=LAUNCH_SECONDS,
                             display=display.name, on_screen=(2,))) as ansi:
            _wait_until((ansi.drive_d / "KEYREAD.001").exists, ansi, "the key wait behind the text comment")
            _shots["ansi"] = _screenshot(display, ansi, "ansi")
            display.press(DOSBOX_WINDOW, "space")
            _run["ansi"] = ansi.wait()
    _keep = False


def tearDownModule():
    if _scratch is None:
        return
    if _keep:
        print(f"\nthe screenshots and files of this run are kept in {_scratch}")
    else:
        shutil.rmtree(_scratch)


class ScreenshotsOfComments(unittest.TestCase):
    def fail_kept(self, message: str):
        global _keep
        _keep = True
        self.fail(f"{message} (files kept in {_scratch})")

    def test_keymark_refuses_bad_arguments(self):
        for arguments, command in zip(BAD_KEYMARK_ARGUMENTS, _run["result"].commands):
            with self.subTest(arguments):
                self.assertEqual(command.exit_code, 1)

    def test_stub_waited_twice_then_extracted(self):
        result = _run["result"]
        self.assertFalse(result.timed_out, result.log)
        self.assertEqual(result.commands[-3].exit_code, 0, "KEYMARK did not stay resident")
        self.assertEqual(_run["marks"], ["KEYREAD.001", "KEYREAD.002"])
        stub = result.commands[-1]
        self.assertEqual(stub.exit_code, 0)
        self.assertTrue(stub.out.endswith(b"\r\nOK.\r\n7 of 7 files.\r\n"), stub.out[-40:])

    def test_screen_comment_cells(self):
        shot = _shots["screen"]
        width, height, rgb = read_png(shot)
        if width % COLUMNS or height % ROWS:
            self.fail_kept(f"{shot}: {width}x{height} is no text screen of {COLUMNS}x{ROWS} cells")
        cell_width, cell_height = width // COLUMNS, height // ROWS
        expected, cursor = screen_after_comment(screen_dump())
        wrong = []
        glyphs = {}  # character -> (mask, first cell)
        for row in range(ROWS):
            for column in range(COLUMNS):
                if (row, column) == cursor:
                    continue  # the blinking cursor may be drawn in it
                char, attribute = expected[row][column]
                foreground, background = TEXT_COLOURS[attribute & 15], TEXT_COLOURS[attribute >> 4]
                pixels = [bytes(rgb[3 * (y * width + x):3 * (y * width + x) + 3])
                          for y in range(row * cell_height, (row + 1) * cell_height)
                          for x in range(column * cell_width, (column + 1) * cell_width)]
                colours = set(tuple(p) for p in pixels)
                allowed = {background} if char in BLANK_GLYPHS else {foreground, background}
                if not colours <= allowed:
                    wrong.append(f"cell {row},{column} ({char:02X} in {attribute:02X}) has colours "
                                 f"{sorted(colours - allowed)} besides {sorted(allowed)}")
                    continue
                if foreground == background:
                    continue
                mask = tuple(tuple(p) == foreground for p in pixels)
                seen = glyphs.setdefault(char, (mask, (row, column)))
                if seen[0] != mask:
                    wrong.append(f"cell {row},{column} shows {char:02X} otherwise than cell {seen[1]}")
        masks = {}
        for char, (mask, where) in glyphs.items():
            if mask in masks:
                wrong.append(f"{char:02X} at {where} looks like {masks[mask]:02X}")
            masks[mask] = char
        if wrong:
            self.fail_kept(f"{shot}: {len(wrong)} cells wrong, the first: " + "; ".join(wrong[:8]))

    def test_text_comment_ansi_on_the_console(self):
        result = _run["ansi"]
        self.assertFalse(result.timed_out, result.log)
        self.assertEqual(result.commands[-1].exit_code, 0)
        shot = _shots["ansi"]
        width, height, rgb = read_png(shot)
        if width % COLUMNS or height % ROWS:
            self.fail_kept(f"{shot}: {width}x{height} is no text screen of {COLUMNS}x{ROWS} cells")
        cell_width, cell_height = width // COLUMNS, height // ROWS
        shown = ansi_screen()
        wrong = []
        for row in range(ROWS):
            for column in range(COLUMNS):
                if (row, column) == (ANSI_PROMPT_ROW, 25):
                    continue  # the cursor
                colours = set(tuple(rgb[3 * (y * width + x):3 * (y * width + x) + 3])
                              for y in range(row * cell_height, (row + 1) * cell_height)
                              for x in range(column * cell_width, (column + 1) * cell_width))
                char, attribute = shown.get((row, column), (0x20, GREY_ON_BLACK))
                background = TEXT_COLOURS[attribute >> 4]
                expected = {background} if char in BLANK_GLYPHS else {TEXT_COLOURS[attribute & 15], background}
                if colours != expected:
                    wrong.append(f"cell {row},{column} has colours {sorted(colours)}, not {sorted(expected)}")
        if wrong:
            self.fail_kept(f"{shot}: {len(wrong)} cells wrong, the first: " + "; ".join(wrong[:8]))

    def test_picture_is_the_packed_png(self):
        shot = _shots["picture"]
        width, height, rgb = read_png(shot)
        if (width, height) != (320, 200):
            self.fail_kept(f"{shot}: {width}x{height}, not the 320x200 picture")
        expected = picture_rgb()
        wrong = [i // 3 for i in range(0, len(expected), 3) if rgb[i:i + 3] != expected[i:i + 3]]
        if wrong:
            first = wrong[0]
            self.fail_kept(f"{shot}: {len(wrong)} pixels differ from the packed PNG; the first at "
                           f"x={first % 320}, y={first // 320}: {tuple(rgb[3 * first:3 * first + 3])} "
                           f"instead of {tuple(expected[3 * first:3 * first + 3])}")


if __name__ == "__main__":
    unittest.main()
