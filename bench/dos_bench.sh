#!/usr/bin/env bash
# The DOS decoding benchmark (not a test): the self-extracting file run in
# DOSBox at a fixed cycle count, as emulated instructions per output byte,
# for the stored method (the floor of reading, descrambling and writing)
# and for -1, -6 and -9, on 2.1 MB trees of the text and binaries sets.
#
# usage: bench/dos_bench.sh [--runs N] [--cycles N] [--methods stored,-1,-6,-9] [SET ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NAX_DOS_BENCH_BUILD:-$root/build-dosbench}

# The build's own packages, then what this benchmark runs besides.
"$root/scripts/install_deps.sh"
"$root/scripts/install_deps.sh" cmake ninja-build g++ binutils python3 dosbox

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAX_SANITIZE=OFF \
  -DNAX_BUILD_TESTS=OFF -DNAX_BUILD_DOS=ON >/dev/null
cmake --build "$build" --target nax dos_stub | grep "NAXSTUB.EXE:" || true

corpus=${NAX_BENCH_CORPUS:-$build/corpus}
if [ ! -f "$corpus/mixed.files" ]; then
  python3 "$root/bench/make_corpus.py" "$corpus"
fi
python3 "$root/bench/dos_bench.py" "$build/tools/nax" "$corpus" "$@"
