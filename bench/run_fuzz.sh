#!/usr/bin/env bash
# Runs the libFuzzer targets for a fixed time each and prints what they did:
# executions, corpus size and whether anything was found.  Not a test: the
# test command never fuzzes.
#
# usage: bench/run_fuzz.sh [SECONDS] [WORKERS]     (defaults: 120 s, 4 workers)
#
# Findings (crash-*, leak-*, timeout-* files) are kept in BUILD/findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NAX_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-120}
workers=${2:-4}

"$root/scripts/install_deps.sh" clang libclang-rt-dev libpng-dev cmake ninja-build libdeflate-dev libcli11-dev \
  nlohmann-json3-dev libimagequant-dev pkgconf console-setup-linux

"$root/fuzz/build.sh" "$build" >/dev/null
mkdir -p "$build/findings"
status=0
printf '%-12s %8s %12s %10s %8s  %s\n' target seconds executions per-second corpus findings
# view_fuzz's inputs are whole files, and a small one must be shown in
# little time and memory.
declare -A limits=([view_fuzz]="-timeout=10 -rss_limit_mb=2048")
for target in sfx_fuzz unpack_fuzz view_fuzz; do
  corpus=$build/corpus/${target%_fuzz}
  logs=$build/logs/$target
  rm -rf "$logs" && mkdir -p "$logs"
  before=$(find "$build/findings" -type f | wc -l)
  # Each worker writes its own fuzz-N.log; the run ends after `seconds`.
  (cd "$logs" && "$build/$target" "$corpus" -max_total_time="$seconds" -jobs="$workers" \
     -workers="$workers" -artifact_prefix="$build/findings/" -print_final_stats=1 ${limits[$target]:-} \
     >/dev/null 2>&1) || true
  runs=$(cat "$logs"/fuzz-*.log | awk '/^stat::number_of_executed_units:/ {s += $2} END {print s + 0}')
  found=$(( $(find "$build/findings" -type f | wc -l) - before ))
  files=$(find "$corpus" -type f | wc -l)
  printf '%-12s %8s %12s %10s %8s  %s\n' "$target" "$seconds" "$runs" $((runs / seconds)) "$files" "$found"
  [ "$found" -eq 0 ] || status=1
done
[ "$status" -eq 0 ] || echo "findings kept in $build/findings; logs in $build/logs"
exit "$status"
