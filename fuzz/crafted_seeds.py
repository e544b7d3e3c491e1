"""Writes the crafted hostile cases of the DOS suites into a seed corpus of
sfx_fuzz, each as its keys' count, the keys and the file (behind a small
stub: the target runs the stub core whatever the image).

    python3 fuzz/crafted_seeds.py CORPUS_DIR
"""
import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(root / "tests" / "support"), str(root / "tests" / "dos")]

from crafted import Sfx, fake_stub  # noqa: E402
import test_paths  # noqa: E402


def cases():
    """(name, entries, keys) of every crafted case."""
    for name, entries, keys, _, _ in test_paths.NAME_CASES:
        yield name, entries, keys
    for name, _, _, entries, keys, _ in test_paths.LINK_CASES:
        yield name, entries, keys


def main(corpus: Path) -> None:
    corpus.mkdir(parents=True, exist_ok=True)
    for name, entries, keys in cases():
        sfx = Sfx(stub=fake_stub()).add(*entries).build()
        (corpus / f"crafted-{name.lower()}").write_bytes(bytes([len(keys)]) + keys.encode("latin-1") + sfx)


if __name__ == "__main__":
    main(Path(sys.argv[1]))
