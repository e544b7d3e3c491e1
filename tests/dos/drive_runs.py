"""Runs of one self-extracting file from a folder two levels below the root
of a drive, on the host (`nax run`) and in DOSBox, with the whole drive
taken before and after, so that a test sees everything a run added,
changed or removed, outside the start folder as well as in it.

    from drive_runs import DriveCase, run_cases
    case = DriveCase("DOTS", crafted_bytes, keys="y")
    host, dos = run_cases([case])[0]
    host.outside(), dos.outside()   # {} when nothing outside A\\B changed
    dos.inside()                    # {"FILE.TXT": b"..."} and so on
    dos.own_file_changed()          # whether GAME.EXE changed

The drive is a fresh host folder; the run starts in its A/B (C:\\A\\B in
DOSBox), where the file lies as GAME.EXE.  On the host the start folder is
the emulated drive's root, so whatever leaves it leaves the drive; in
DOSBox the two folders above it are still on the drive and catch what the
stub would put there.  `setup` may put more on the drive first (files,
symbolic links: the host only), called with the drive's folder.
"""
import os
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Dict, List, Optional, Tuple

from dos_harness import Scenario, key_words, run_scenarios, tool_path

START = "A/B"
OWN = "A/B/GAME.EXE"

Entry = Tuple[str, Optional[bytes]]  # ("file", data), ("dir", None), ("link", target), ("special", None)


def snapshot(drive: Path) -> Dict[str, Entry]:
    """Every entry below `drive` by its relative path ('/' between names)."""
    out = {}
    for folder, folders, names in os.walk(drive):
        for name in folders + names:
            path = Path(folder) / name
            relative = path.relative_to(drive).as_posix()
            if path.is_symlink():
                out[relative] = ("link", os.readlink(path).encode())
            elif path.is_dir():
                out[relative] = ("dir", None)
            elif not path.is_file():
                out[relative] = ("special", None)  # a pipe or a device: not read
            else:
                out[relative] = ("file", path.read_bytes())
    return out


def _changes(before: Dict[str, Entry], after: Dict[str, Entry], keep: Callable[[str], bool]) -> Dict[str, str]:
    """Path -> "added", "removed" or "changed", for the paths `keep` takes."""
    out = {}
    for path in sorted(set(before) | set(after)):
        if not keep(path):
            continue
        if path not in before:
            out[path] = "added"
        elif path not in after:
            out[path] = "removed"
        elif before[path] != after[path]:
            out[path] = "changed"
    return out


def _inside(path: str) -> bool:
    return path.startswith(START + "/")


@dataclass
class DriveRun:
    out: bytes  # the transcript
    code: Optional[int]  # exit code; None when the run did not end
    before: Dict[str, Entry]
    after: Dict[str, Entry]

    def outside(self) -> Dict[str, str]:
        """What changed on the drive outside the start folder."""
        return _changes(self.before, self.after, lambda p: not _inside(p) and p != START)

    def inside(self) -> Dict[str, Entry]:
        """What the start folder holds after the run, but the file itself."""
        return {p[len(START) + 1:]: e for p, e in self.after.items() if _inside(p) and p != OWN}

    def own_file_changed(self) -> bool:
        return self.before.get(OWN) != self.after.get(OWN)


@dataclass
class DriveCase:
    name: str  # also DOSBox's scenario name
    sfx: bytes
    keys: str = ""
    setup: Optional[Callable[[Path], None]] = None
    host_options: List[str] = field(default_factory=list)


def _prepare(drive: Path, case: DriveCase) -> Dict[str, Entry]:
    (drive / START).mkdir(parents=True)
    (drive / OWN).write_bytes(case.sfx)
    if case.setup is not None:
        case.setup(drive)
    return snapshot(drive)


def run_on_host(case: DriveCase, scratch: Path) -> DriveRun:
    drive = scratch / "host" / case.name
    before = _prepare(drive, case)
    result = subprocess.run([os.environ["NAX_BINARY"], "run", *case.host_options, "GAME.EXE"], cwd=drive / START,
                            input=case.keys.encode("latin-1"), capture_output=True, timeout=300)
    return DriveRun(result.stdout, result.returncode, before, snapshot(drive))


def run_cases(cases: List[DriveCase], dos: bool = True) -> List[Tuple[DriveRun, Optional[DriveRun]]]:
    """Each case on the host and (unless dos is False) in DOSBox, in one
    parallel batch of DOSBox launches."""
    with tempfile.TemporaryDirectory(prefix="naxdrive.") as name:
        scratch = Path(name)
        hosts = [run_on_host(case, scratch) for case in cases]
        if not dos:
            return [(h, None) for h in hosts]
        scenarios, befores = [], []
        for case in cases:
            drive = scratch / "dos" / case.name
            befores.append(_prepare(drive, case))
            commands = ["CD \\A\\B"]
            if case.keys:
                commands.append("D:\\PUSHKEYS.EXE " + key_words(case.keys))
            commands.append("GAME.EXE")
            scenarios.append(Scenario(case.name, drive, commands, tools=[tool_path("PUSHKEYS.EXE")]))
        runs = []
        for case, before, result, host in zip(cases, befores, run_scenarios(scenarios), hosts):
            last = result.commands[-1]
            runs.append((host, DriveRun(last.out, None if result.timed_out else last.exit_code, before,
                                        snapshot(scratch / "dos" / case.name))))
        return runs
