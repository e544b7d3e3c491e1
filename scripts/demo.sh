#!/usr/bin/env bash
# Builds `nax` (and the DOS stub it embeds), packs the bundled sample into
# a self-extracting file and runs it on the host in a fresh folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NAX_BUILD:-$root/build}
"$root/scripts/install_deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DNAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target nax
"$build/tools/nax" pack "$root/samples/demo" -o "$build/DEMO.EXE"
rm -rf "$build/demo-out" && mkdir -p "$build/demo-out"
cd "$build/demo-out"
"$build/tools/nax" run ../DEMO.EXE </dev/null
echo
echo "extracted into $build/demo-out:"
find . -type f | sort
