"""Runs DOS programs in headless DOSBox and collects what they did.

A Scenario is one DOSBox launch: a host folder mounted as drive C: (the
current drive and directory when the commands run), a list of DOS command
lines run in order, and the DOS programs to put on drive D: for them.
Each command's standard output is redirected to a file and its exit code
recorded (through IF ERRORLEVEL) in another; both land in the launch's own
folder, mounted as D:, so that C: holds only what the programs wrote.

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

Run as a script with --ensure-dosbox to install DOSBox when it is missing.
"""
import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import List, Optional

DEFAULT_CYCLES = 200000
DEFAULT_TIMEOUT = 30.0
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


def _config(scenario: Scenario, drive_d: Path) -> str:
    return f"""[sdl]
output=surface
[dosbox]
machine=svga_s3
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


def _batch(commands: List[str]) -> str:
    lines = ["@ECHO OFF"]
    for i, command in enumerate(commands):
        lines += ["SET NAXRC=none", f"{command} > D:\\OUT{i}.TXT"]
        lines += _ERRORLEVEL_LINES
        lines += [f"ECHO %NAXRC%> D:\\RC{i}.TXT"]
    return "\r\n".join(lines) + "\r\n"


def _read(path: Path) -> bytes:
    try:
        return path.read_bytes()
    except FileNotFoundError:
        return b""


def run_scenario(scenario: Scenario) -> ScenarioResult:
    with tempfile.TemporaryDirectory(prefix="naxdos.") as work:
        work = Path(work)
        drive_d = work / "d"
        drive_d.mkdir()
        for tool in scenario.tools:
            shutil.copy(tool, drive_d / Path(tool).name.upper())
        (drive_d / "NAXRUN.BAT").write_bytes(_batch(scenario.commands).encode("ascii"))
        conf = work / "dosbox.conf"
        conf.write_text(_config(scenario, drive_d))
        env = dict(os.environ, HOME=str(work), SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        with open(work / "dosbox.log", "wb") as log:
            process = subprocess.Popen(["dosbox", "-conf", str(conf)], stdout=log, stderr=subprocess.STDOUT,
                                       stdin=subprocess.DEVNULL, env=env, cwd=work)
            timed_out = False
            try:
                process.wait(timeout=scenario.timeout)
            except subprocess.TimeoutExpired:
                timed_out = True
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        results = []
        for i, command in enumerate(scenario.commands):
            rc = _read(drive_d / f"RC{i}.TXT").strip()
            results.append(CommandResult(command, _read(drive_d / f"OUT{i}.TXT"),
                                         int(rc) if rc.isdigit() else None))
        return ScenarioResult(scenario.name, results, timed_out,
                              (work / "dosbox.log").read_text(errors="replace"))


def run_scenarios(scenarios: List[Scenario], jobs: Optional[int] = None) -> List[ScenarioResult]:
    """Runs every scenario, several DOSBox launches at a time; the results
    come in the order of `scenarios`."""
    ensure_dosbox()
    jobs = jobs or max(2, os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(run_scenario, scenarios))


def ensure_dosbox() -> None:
    """Installs DOSBox with apt-get when it is missing (root only); raises
    with the reason when it cannot be had."""
    if shutil.which("dosbox"):
        return
    if os.geteuid() != 0:
        raise RuntimeError("dosbox is not installed, and only root can install it (apt-get install dosbox)")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq", "dosbox"], check=True, env=env)
    if not shutil.which("dosbox"):
        raise RuntimeError("apt-get installed dosbox, but no dosbox command is on PATH")


def main(argv: List[str]) -> int:
    if argv[1:] == ["--ensure-dosbox"]:
        try:
            ensure_dosbox()
        except (RuntimeError, subprocess.CalledProcessError) as e:
            print(f"error: {e}", file=sys.stderr)
            return 1
        print("dosbox: " + shutil.which("dosbox"))
        return 0
    print("usage: dos_harness.py --ensure-dosbox", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
