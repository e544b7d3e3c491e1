#!/usr/bin/env bash
# The extraction benchmark (not a test): `nax run` beside `tar xzf`, `unzip`
# and `tar xf`, and packed sizes beside `zip -9 -r` and `tar czf`.
#
# usage: bench/extract_bench.sh [--compare OTHER_NAX] [SET ...]
#        (sets: text binaries mixed; --compare times another nax beside it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NAX_BENCH_BUILD:-$root/build-bench}

# The build's own packages, then what this benchmark runs besides.
"$root/scripts/install_deps.sh"
"$root/scripts/install_deps.sh" cmake ninja-build g++ python3 zip unzip tar gzip dosbox

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAX_SANITIZE=OFF \
  -DNAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target nax >/dev/null

corpus=$build/corpus
if [ ! -f "$corpus/mixed.files" ]; then
  python3 "$root/bench/make_corpus.py" "$corpus"
fi
python3 "$root/bench/extract_bench.py" "$build/tools/nax" "$corpus" "$@"
