#!/usr/bin/env bash
# The web build's benchmark (not a test): the module's size, raw and
# gzipped, with keys through Asyncify (the page's build) and without it
# (keys from a list, which a page cannot do, to show what Asyncify costs),
# and the decode speed of a large archive in each beside `nax run`.
#
# usage: bench/web_bench.sh [MEGABYTES]   (the tree packed, default 100)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NAX_BENCH_BUILD:-$root/build-bench}
megabytes=${1:-100}

# The build's own packages, then what this benchmark runs besides.
"$root/scripts/install_deps.sh"
"$root/scripts/install_deps.sh" cmake ninja-build g++ python3 emscripten nodejs gzip
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAX_SANITIZE=OFF -DNAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target nax nax_web >/dev/null
listed=$build/web-listed
NODE_PATH=/usr/share/nodejs emcmake cmake -S "$root/web" -B "$listed" -G Ninja -DNAX_ROOT="$root" \
  -DNAX_GENERATED="$build/generated" -DNAX_WEB_OUTPUT="$listed/page" -DNAX_WEB_ASYNCIFY=OFF >/dev/null
NODE_PATH=/usr/share/nodejs cmake --build "$listed" --target nax_web >/dev/null

# The module as the page gets it sits in nax.js as base64.
wasm_of() {
  node -e 'const s=require("fs").readFileSync(process.argv[1],"utf8");
           const m=s.match(/data:application\/octet-stream;base64,([A-Za-z0-9+\/=]+)/);
           process.stdout.write(Buffer.from(m[1],"base64"))' "$1"
}
echo "module sizes (bytes):"
for variant in "asyncify $build/web/nax.js" "listed-keys $listed/nax.js"; do
  set -- $variant
  wasm_of "$2" >"$build/$1.wasm"
  printf '  %-12s nax.wasm %7d raw %7d gzip -9   nax.js %7d raw %7d gzip -9\n' "$1" \
    "$(stat -c %s "$build/$1.wasm")" "$(gzip -9c "$build/$1.wasm" | wc -c)" \
    "$(stat -c %s "$2")" "$(gzip -9c "$2" | wc -c)"
done

# A tree of this machine's libraries and documentation, packed at the
# default level.
work=$build/web-bench
if [ ! -f "$work/large.exe" ] || [ "$(cat "$work/megabytes" 2>/dev/null)" != "$megabytes" ]; then
  rm -rf "$work" && mkdir -p "$work/tree"
  python3 - "$work/tree" "$megabytes" <<'PY'
import os, shutil, sys
from pathlib import Path
out, budget = Path(sys.argv[1]), int(sys.argv[2]) << 20
for root in ("/usr/lib/x86_64-linux-gnu", "/usr/share/doc", "/usr/include"):
    for folder, folders, names in sorted(os.walk(root)):
        folders.sort()
        for name in sorted(names):
            p = Path(folder) / name
            if budget <= 0 or p.is_symlink() or not p.is_file():
                continue
            target = out / f"{len(list(out.iterdir())) // 200:03d}" / p.name
            target.parent.mkdir(exist_ok=True)
            shutil.copyfile(p, target)
            budget -= p.stat().st_size
PY
  "$build/tools/nax" pack -q "$work/tree" -o "$work/large.exe"
  echo "$megabytes" >"$work/megabytes"
fi
echo "archive: $(stat -c %s "$work/large.exe") bytes, tree $(du -sb "$work/tree" | cut -f1) bytes"
rm -rf "$work/out" && mkdir "$work/out"
start=$(date +%s.%N)
(cd "$work/out" && "$build/tools/nax" run ../large.exe </dev/null >/dev/null)
end=$(date +%s.%N)
echo "nax run (native, writing the files): $(python3 -c "print(f\"{$end - $start:.3f}\")") s"
node "$root/bench/web_bench.js" "$build/web/nax.js" "$work/large.exe" 3
node "$root/bench/web_bench.js" "$listed/nax.js" "$work/large.exe" 3
