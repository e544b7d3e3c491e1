"""Runs DOS programs in headless DOSBox and collects what they did.

A Scenario is one DOSBox launch: a host folder mounted as drive C: (the
current drive and directory when the commands run), a list of DOS command
lines run in order, and the DOS programs to put on drive D: for them.
Each command's standard output is redirected to a file (unless the
scenario names it in on_screen: its output then goes to DOS's console,
which acts on ANSI sequences) and its exit code recorded (through IF
ERRORLEVEL) in another; both land in the launch's own folder, mounted as
D:, so that C: holds only what the programs wrote.

    from dos_harness import Scenario, run_scenarios, key_words
    s = Scenario("overwrite", drive_c=folder,
                 commands=["D:\\\\PUSHKEYS.EXE " + key_words("yn"), "GAME.EXE"],
                 tools=[tool_path("PUSHKEYS.EXE")])
    result, = run_scenarios([s])
    result.commands[1].out, result.commands[1].exit_code, result.timed_out

Launches run in parallel (one DOSBox process each).  A launch that is not
done after its timeout is ended with SIGTERM, which keeps the output
written so far (SIGKILL would lose it), and reports timed_out; a program
waiting for a key that never comes ends that way.  The CPU runs the dynamic
core at a fixed cycle count: cycles=auto runs real-mode code very slowly.

A test that acts while DOSBox runs starts a Launch itself and waits for it
later.  On a VirtualDisplay (an Xvfb server of its own) DOSBox shows a real
window, which takes keys sent through xdotool, DOSBox's screenshot key
(Ctrl-F5) among them; the screenshots land in the launch's captures folder.

    with VirtualDisplay() as display, Launch(Scenario(..., display=display.name)) as launch:
        ...  # watch launch.drive_d, display.press(DOSBOX_WINDOW, "ctrl+F5")
        result = launch.wait()

Run as a script with --ensure-dosbox to install DOSBox when it is missing,
with --ensure-xvfb to install Xvfb and xdotool.
"""
import concurrent.futures
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Tuple

DEFAULT_CYCLES = 200000
DEFAULT_TIMEOUT = 30.0
# The start of the title of DOSBox's window, for display.press().
DOSBOX_WINDOW = "DOSBox"
# IF ERRORLEVEL n is true for exit codes of n and above; the last true one
# wins.
_ERRORLEVEL_LINES = [f"IF ERRORLEVEL {n} SET NAXRC={n}" for n in range(256)]


@dataclass
class Scenario:
    name: str
    drive_c: Path
    commands: List[str]
    tools: List[Path] = field(default_factory=list)  # copied to D:\ under their own names
    timeout: float = DEFAULT_TIMEOUT
    cycles: int = DEFAULT_CYCLES
    memsize_mb: int = 16
    display: Optional[str] = None  # an X display (":1") for a real window; None runs without one
    on_screen: Tuple[int, ...] = ()  # commands (by index) whose output is not redirected; their out is b""


@dataclass
class CommandResult:
    command: str
    out: bytes  # standard output, byte for byte
    exit_code: Optional[int]  # None when the command never finished


@dataclass
class ScenarioResult:
    name: str
    commands: List[CommandResult]
    timed_out: bool
    log: str  # DOSBox's own messages, for diagnosis


def tool_path(name: str) -> Path:
    """A DOS helper program of this build (NAX_DOS_TOOLS names the folder)."""
    return Path(os.environ["NAX_DOS_TOOLS"]) / name


# Scan codes of the PC keyboard, for keys pushed by character.
_SCAN_CODES = {" ": 0x39, "\r": 0x1C, "\x1b": 0x01}
for _first, _row in ((0x02, "1234567890"), (0x10, "qwertyuiop"), (0x1E, "asdfghjkl"), (0x2C, "zxcvbnm")):
    for _i, _key in enumerate(_row):
        _SCAN_CODES[_key] = _first + _i


def key_word(key: str) -> str:
    """The PUSHKEYS word (scan code, character code) of one key."""
    scan = _SCAN_CODES.get(key.lower(), 0)
    return f"{scan:02X}{ord(key):02X}"


def key_words(keys: str) -> str:
    """PUSHKEYS arguments for `keys` ("\\x1b" is Esc, "\\r" Enter); the BIOS
    buffer takes at most 15."""
    if len(keys) > 15:
        raise ValueError("the BIOS keyboard buffer holds 15 keys")
    return " ".join(key_word(k) for k in keys)


def _config(scenario: Scenario, drive_d: Path, captures: Optional[Path]) -> str:
    capture_line = f"captures={captures}\n" if captures else ""
    return f"""[sdl]
output=surface
[dosbox]
{capture_line}machine=svga_s3
memsize={scenario.memsize_mb}
[cpu]
core=dynamic
cputype=auto
cycles=fixed {scenario.cycles}
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[joystick]
joysticktype=none
[autoexec]
mount c "{scenario.drive_c}"
mount d "{drive_d}"
c:
CALL D:\\NAXRUN.BAT
exit
"""


def _batch(commands: List[str], on_screen: Tuple[int, ...] = ()) -> str:
    lines = ["@ECHO OFF"]
    for i, command in enumerate(commands):
        lines += ["SET NAXRC=none", command if i in on_screen else f"{command} > D:\\OUT{i}.TXT"]
        lines += _ERRORLEVEL_LINES
        lines += [f"ECHO %NAXRC%> D:\\RC{i}.TXT"]
    return "\r\n".join(lines) + "\r\n"


def _read(path: Path) -> bytes:
    try:
        return path.read_bytes()
    except FileNotFoundError:
        return b""


class Launch:
    """One DOSBox launch of a scenario, started at once.  While it runs, a
    test may watch drive_d (the launch's D: folder) and captures (where
    DOSBox saves its screenshots, on a display only).  wait() lets it run
    to its end or its timeout, counted from the start, and collects the
    results.  Leaving the with-block (or close()) stops DOSBox if it still
    runs and removes the launch's folder, whatever happened."""

    def __init__(self, scenario: Scenario):
        self.scenario = scenario
        self._folder = tempfile.TemporaryDirectory(prefix="naxdos.")
        work = Path(self._folder.name)
        self.drive_d = work / "d"
        self.captures = work / "captures"
        self._log_path = work / "dosbox.log"
        self._log = None
        self.process = None
        self.killed = False  # SIGTERM did not end DOSBox, SIGKILL did, and its last messages are lost
        try:
            self._start(work)
        except BaseException:
            self.close()
            raise
        self._deadline = time.monotonic() + scenario.timeout

    def _start(self, work: Path) -> None:
        scenario = self.scenario
        self.drive_d.mkdir()
        for tool in scenario.tools:
            shutil.copy(tool, self.drive_d / Path(tool).name.upper())
        (self.drive_d / "NAXRUN.BAT").write_bytes(_batch(scenario.commands, scenario.on_screen).encode("ascii"))
        captures = None
        env = dict(os.environ, HOME=str(work), SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        if scenario.display is not None:
            captures = self.captures
            captures.mkdir()
            env.update(DISPLAY=scenario.display, SDL_VIDEODRIVER="x11")
        conf = work / "dosbox.conf"
        conf.write_text(_config(scenario, self.drive_d, captures))
        self._log = open(self._log_path, "wb")
        self.process = subprocess.Popen(["dosbox", "-conf", str(conf)], stdout=self._log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, env=env, cwd=work)

    def running(self) -> bool:
        return self.process.poll() is None

    def seconds_left(self) -> float:
        return max(0.0, self._deadline - time.monotonic())

    def log(self) -> str:
        """DOSBox's messages so far."""
        return self._log_path.read_text(errors="replace")

    def wait(self) -> ScenarioResult:
        timed_out = False
        try:
            self.process.wait(timeout=self.seconds_left())
        except subprocess.TimeoutExpired:
            timed_out = True
            self.stop()
        self._log.close()
        results = []
        for i, command in enumerate(self.scenario.commands):
            rc = _read(self.drive_d / f"RC{i}.TXT").strip()
            results.append(CommandResult(command, _read(self.drive_d / f"OUT{i}.TXT"),
                                         int(rc) if rc.isdigit() else None))
        return ScenarioResult(self.scenario.name, results, timed_out, self.log())

    def stop(self) -> None:
        """Ends DOSBox if it still runs: SIGTERM, which keeps the output
        written so far, and SIGKILL only when that does not end it."""
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            self.killed = True

    def close(self) -> None:
        self.stop()
        if self._log is not None:
            self._log.close()
        self._folder.cleanup()

    def __enter__(self) -> "Launch":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def run_scenario(scenario: Scenario) -> ScenarioResult:
    with Launch(scenario) as launch:
        return launch.wait()


def run_scenarios(scenarios: List[Scenario], jobs: Optional[int] = None) -> List[ScenarioResult]:
    """Runs every scenario, several DOSBox launches at a time; the results
    come in the order of `scenarios`."""
    ensure_dosbox()
    jobs = jobs or max(2, os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(run_scenario, scenarios))


class CannotInstall(RuntimeError):
    """Programs are missing and this user may not install them."""


def _ensure_programs(packages: Dict[str, str]) -> None:
    """Installs the Debian packages (program -> package) of the programs
    that are not on PATH with apt-get (root only); raises with the reason
    when they cannot be had."""
    missing = [package for program, package in packages.items() if not shutil.which(program)]
    if not missing:
        return
    names = " ".join(missing)
    if os.geteuid() != 0:
        raise CannotInstall(f"{names.replace(' ', ', ')} {'is' if len(missing) == 1 else 'are'} not installed, "
                            f"and only root can install {'it' if len(missing) == 1 else 'them'} "
                            f"(apt-get install {names})")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq", *missing], check=True, env=env)
    for program, package in packages.items():
        if not shutil.which(program):
            raise RuntimeError(f"apt-get installed {package}, but no {program} command is on PATH")


def ensure_dosbox() -> None:
    """Installs DOSBox with apt-get when it is missing (root only); raises
    with the reason when it cannot be had."""
    _ensure_programs({"dosbox": "dosbox"})


def ensure_xvfb() -> None:
    """Installs Xvfb and xdotool like ensure_dosbox()."""
    _ensure_programs({"Xvfb": "xvfb", "xdotool": "xdotool"})


class VirtualDisplay:
    """An Xvfb server on a display number nobody uses (Xvfb picks it and
    reports it through -displayfd), for DOSBox windows that tests look at
    and type into.  name is the display (":1").  Leaving the with-block (or
    stop()) ends the server.

    The server does not reset when its last client leaves (-noreset): SDL
    connects once to see whether X works, leaves, and connects again at
    once, which fails now and then while a busy server resets."""

    START_SECONDS = 30.0

    def __init__(self, size: str = "1024x768x24"):
        ensure_xvfb()
        self._log = tempfile.TemporaryFile()
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
                                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT)
        except BaseException:
            os.close(read_end)
            self._log.close()
            raise
        finally:
            os.close(write_end)
        # The number comes once the server listens; end of file means it
        # ended first.
        with os.fdopen(read_end, "rb") as reports:
            ready, _, _ = select.select([reports], [], [], self.START_SECONDS)
            number = reports.readline().strip() if ready else b""
        if not number.isdigit():
            self.process.kill()
            self.process.wait()
            messages = self._messages()
            self.stop()
            raise RuntimeError(f"Xvfb did not start: {messages}")
        self.name = ":" + number.decode()

    def _messages(self) -> str:
        self._log.seek(0)
        return self._log.read().decode(errors="replace")

    def press(self, window_title: str, *keys: str) -> None:
        """Gives the keyboard focus to the window whose title starts with
        window_title and types the keys (xdotool's names: "space",
        "ctrl+F5") through the XTEST extension, as a keyboard would."""
        env = dict(os.environ, DISPLAY=self.name)
        found = subprocess.run(["xdotool", "search", "--name", "^" + window_title], env=env, capture_output=True,
                               text=True, timeout=30)
        windows = found.stdout.split()
        if not windows:
            raise RuntimeError(f"no window titled {window_title!r}... on {self.name}: {found.stderr}")
        typed = subprocess.run(["xdotool", "windowfocus", windows[0], "key", *keys], env=env, capture_output=True,
                               text=True, timeout=30)
        if typed.returncode != 0:
            raise RuntimeError(f"xdotool could not type {keys} into window {windows[0]} on {self.name}: "
                               f"{typed.stderr}")

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()

    def __enter__(self) -> "VirtualDisplay":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()


def main(argv: List[str]) -> int:
    if argv[1:] == ["--ensure-dosbox"]:
        try:
            ensure_dosbox()
        except (RuntimeError, subprocess.CalledProcessError) as e:
            print(f"error: {e}", file=sys.stderr)
            return 1
        print("dosbox: " + shutil.which("dosbox"))
        return 0
    if argv[1:] == ["--ensure-xvfb"]:
        try:
            ensure_xvfb()
        except (RuntimeError, subprocess.CalledProcessError) as e:
            print(f"error: {e}", file=sys.stderr)
            return 1
        print("Xvfb: " + shutil.which("Xvfb") + ", xdotool: " + shutil.which("xdotool"))
        return 0
    print("usage: dos_harness.py --ensure-dosbox | --ensure-xvfb", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
