#!/usr/bin/env bash
# The compressor benchmark (not a test): for each data set, the size and
# speed of every level of `nax stream compress`, the sizes of gzip -9,
# libdeflate-gzip -12 and zopfli, and the decode speed of the stub's
# `unpack` beside zlib's inflate and libdeflate on the same data compressed
# at the same level, with the ratios of the speeds.
#
# usage: bench/run_bench.sh [--sets "text binaries mixed"] [--levels A-B]
#
# The data sets come from files installed on this machine (make_corpus.py)
# and are kept in the build folder with the other tools' sizes, so a second
# run only measures nax.  Takes a few minutes; zopfli takes longest on the
# first run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NAX_BENCH_BUILD:-$root/build-bench}
sets="text binaries mixed"
levels="1-9"
while [ $# -gt 0 ]; do
  case "$1" in
    --sets) sets=$2; shift 2 ;;
    --levels) levels=$2; shift 2 ;;
    *) echo "usage: $0 [--sets \"text binaries mixed\"] [--levels A-B]" >&2; exit 2 ;;
  esac
done

# The build's own packages, then what this benchmark runs besides.
"$root/scripts/install_deps.sh"
"$root/scripts/install_deps.sh" cmake ninja-build g++ python3 gzip zopfli libdeflate-tools libdeflate-dev zlib1g-dev

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAX_SANITIZE=OFF \
  -DNAX_BUILD_BENCH=ON -DNAX_BUILD_TESTS=OFF -DNAX_BUILD_DOS=OFF >/dev/null
cmake --build "$build" --target compress_bench >/dev/null

corpus=$build/corpus
if [ ! -f "$corpus/mixed.bin" ]; then
  python3 "$root/bench/make_corpus.py" "$corpus"
fi

# Other tools' sizes, cached by the set's checksum; all of them at once,
# before anything is timed.
ref_file() { echo "$corpus/$1.refs"; }
for set in $sets; do
  sum=$(sha256sum "$corpus/$set.bin" | cut -c1-16)
  if [ -f "$(ref_file "$set")" ] && head -1 "$(ref_file "$set")" | grep -qx "$sum"; then continue; fi
  (
    g=$(gzip -9 -n -c "$corpus/$set.bin" | wc -c)
    l=$(libdeflate-gzip -12 -c "$corpus/$set.bin" | wc -c)
    z=$(zopfli -c "$corpus/$set.bin" | wc -c)
    printf '%s\ngzip -9=%s\nlibdeflate-gzip -12=%s\nzopfli=%s\n' "$sum" "$g" "$l" "$z" >"$(ref_file "$set").tmp"
    mv "$(ref_file "$set").tmp" "$(ref_file "$set")"
  ) &
done
wait

echo "Sizes of the other tools are whole .gz files; nax sizes are raw streams."
echo "compress and decode speeds are MB/s of uncompressed data, one core; decode speeds are"
echo "medians of rounds that run the three decoders in turn, each on its own stream of the"
echo "same level; nax/zlib and nax/libd are the unpack speed over the other decoder's."
echo
for set in $sets; do
  refs=()
  while IFS= read -r line; do refs+=(--ref "$line"); done < <(tail -n +2 "$(ref_file "$set")")
  "$build/bench/compress_bench" --levels "$levels" "${refs[@]}" "$corpus/$set.bin"
done
