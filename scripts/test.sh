#!/usr/bin/env bash
# Builds everything (host tools with sanitizers, the DOS stub) and runs all
# tests: host unit and end-to-end tests, and the DOS stub in DOSBox.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NAX_TEST_BUILD:-$root/build-test}
"$root/scripts/install_deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DNAX_SANITIZE=ON >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
