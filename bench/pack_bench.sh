#!/usr/bin/env bash
# The packing benchmark (not a test): nax -9 on one core and on several,
# nax pack, libdeflate-gzip -12 and zopfli side by side, with times, peak
# memory and sizes; --big MB adds the peak memory of packing one sparse
# file of that size at -1, -6 and -9.
#
# usage: bench/pack_bench.sh [--rounds R] [--cores N] [--first-core K] [--compare OTHER_NAX] [--big MB] [SET ...]
#        (sets: text binaries mixed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NAX_BENCH_BUILD:-$root/build-bench}

# The build's own packages, then what this benchmark runs besides.
"$root/scripts/install_deps.sh"
"$root/scripts/install_deps.sh" cmake ninja-build g++ python3 zopfli libdeflate-tools util-linux

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAX_SANITIZE=OFF \
  -DNAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target nax >/dev/null

corpus=$build/corpus
if [ ! -f "$corpus/mixed.bin" ]; then
  python3 "$root/bench/make_corpus.py" "$corpus"
fi
python3 "$root/bench/pack_bench.py" "$build/tools/nax" "$corpus" "$build/pack-bench" "$@"
