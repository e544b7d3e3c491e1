#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, address and undefined-behaviour
# sanitizers, into BUILD (default build-fuzz), and a seed corpus for each.
#   fuzz/build.sh [BUILD]
#   BUILD/sfx_fuzz BUILD/corpus/sfx -max_total_time=60
#   BUILD/unpack_fuzz BUILD/corpus/unpack -max_total_time=60
#   BUILD/view_fuzz BUILD/corpus/view -max_total_time=60 -timeout=10 -rss_limit_mb=2048
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
mkdir -p "$build"
# The generated build settings (banner, scramble key) and a nax for seeds.
cmake -S "$root" -B "$build/cmake" -G Ninja -DNAX_BUILD_DOS=OFF -DNAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build/cmake" --target nax >/dev/null

cxx=${CXX_FUZZ:-clang++}
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root/stub" -I"$build/cmake/generated" -I"$root/tools")
core=$(ls "$root"/stub/{ansi,startup,decoder,input,extract,trailer,platform}/*.cpp)
objects=()
posix=$(ls "$root"/stub/platform/{posix,flat}/*.cpp | grep -Ev '/(posix_platform|posix_files|flat_memory)\.cpp$')
for source in $core $posix; do
  object="$build/obj/${source#$root/}.o"
  mkdir -p "$(dirname "$object")"
  "$cxx" "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" -c "$source" -o "$object"
  objects+=("$object")
done

# sfx_fuzz: the host platform with the operations that end a run or hold
# resources renamed, so that the target can wrap them.
renames=(-Dopen_file=host_open_file -Dcreate_file=host_create_file -Dclose_file=host_close_file
         -Dmake_directory=host_make_directory -Dchange_directory=host_change_directory
         -Ddelete_file=host_delete_file -Dset_file_attributes=host_set_file_attributes
         -Dallocate_memory=host_allocate_memory -Dfree_memory=host_free_memory
         -Dread_key=host_read_key -Dexit_program=host_exit_program)
for layer in posix/posix_platform posix/posix_files flat/flat_memory; do
  "$cxx" "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" "${renames[@]}" \
    -c "$root/stub/platform/$layer.cpp" -o "$build/obj/${layer#*/}_fuzz.o"
done
"$cxx" "${flags[@]}" "$root/fuzz/sfx_fuzz.cpp" "${objects[@]}" "$build/obj/posix_platform_fuzz.o" \
  "$build/obj/posix_files_fuzz.o" "$build/obj/flat_memory_fuzz.o" -lpng \
  -o "$build/sfx_fuzz"

# unpack_fuzz: the decoder, with the compressor for round trips.  The
# decoder's host entry can start decoding the archive's file data early,
# which reaches the run's archive reading and files, so it links the whole
# core and the plain host layers.
plain_layers=()
for layer in posix/posix_platform posix/posix_files flat/flat_memory; do
  object="$build/obj/stub/platform/$layer.cpp.o"
  "$cxx" "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" -c "$root/stub/platform/$layer.cpp" -o "$object"
  plain_layers+=("$object")
done
compress_objects=()
for source in "$root"/tools/compress/*.cpp; do
  object="$build/obj/${source#$root/}.o"
  mkdir -p "$(dirname "$object")"
  "$cxx" "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" -c "$source" -o "$object"
  compress_objects+=("$object")
done
"$cxx" "${flags[@]}" "$root/fuzz/unpack_fuzz.cpp" "${objects[@]}" "${plain_layers[@]}" \
  "${compress_objects[@]}" -lpng -o "$build/unpack_fuzz"
mkdir -p "$build/corpus/unpack"

# view_fuzz: nax list and nax test themselves, with the host tools' code
# and the whole core and plain host layers behind them.
version=$(sed -n 's/^project(naxsfx VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
tool_sources=$(ls "$root"/tools/{nax,packer,screen}/*.cpp | grep -v '/nax/main\.cpp$')
tool_objects=()
for source in $tool_sources "$build/cmake/generated/vga_font_data.cpp" "$build/cmake/generated/stub_image_data.cpp"; do
  relative=${source#"$root"/}
  object="$build/obj/${relative#"$build"/cmake/}.o"
  mkdir -p "$(dirname "$object")"
  "$cxx" "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" -DNAX_VERSION="\"$version\"" -c "$source" -o "$object"
  tool_objects+=("$object")
done
"$cxx" "${flags[@]}" "$root/fuzz/view_fuzz.cpp" "${tool_objects[@]}" "${compress_objects[@]}" "${objects[@]}" \
  "${plain_layers[@]}" -lpng -limagequant -lpthread -o "$build/view_fuzz"

# Seeds: packed folders with comments and a recovery record, each behind a
# key byte count of 2 and the keys "yx".
seeds=$build/corpus/sfx
mkdir -p "$seeds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/SUB"
printf 'hello\r\n' >"$work/src/A.TXT"
head -c 3000 /dev/zero | tr '\0' 'x' >"$work/src/SUB/B.TXT"
cp "$work/src/A.TXT" "$work/src/SUB/C.TXT"
printf 'A comment \xc9\xcd\xbb\r\n' >"$work/comment.txt"
printf 'H\x1eI\x1e!' >"$work/screen.bin"
nax=$build/cmake/tools/nax
"$nax" pack -q "$work/src" -o "$work/plain.exe"
"$nax" pack -q "$work/src" -o "$work/comments.exe" --comment "$work/comment.txt" --screen "$work/screen.bin"
"$nax" pack -q "$work/src" -o "$work/recovery.exe" --comment "$work/comment.txt" --recovery 64,4
"$nax" pack -q --store "$work/src" -o "$work/stored.exe" --recovery 16,3 --comment "$work/comment.txt"
for f in "$work"/*.exe; do
  { printf '\x02yx'; cat "$f"; } >"$seeds/$(basename "$f" .exe)"
done
# The crafted hostile cases of the DOS suites, each behind its keys.
python3 "$root/fuzz/crafted_seeds.py" "$seeds"
# view seeds: the packed files as they are, and crafted files that reach
# each part of the listings.
mkdir -p "$build/corpus/view"
cp "$work"/*.exe "$build/corpus/view/"
python3 "$root/fuzz/view_seeds.py" "$build/corpus/view"
# unpack seeds: a short stream, text to compress at levels 1, 5 and 9
# (control bytes 0x00, 0x20, 0x40) and a compressed stream.
printf '\000\036\220\000\330\302\134\136\200\360\243\377\077' >"$build/corpus/unpack/one-byte"
for control in 000 040 100; do
  { printf "\\$control"; head -c 3000 "$work/src/SUB/B.TXT"; cat "$work/src/A.TXT"; } >"$build/corpus/unpack/text-$control"
done
cat "$work/src/A.TXT" "$work/src/SUB/B.TXT" >"$work/both.txt"
"$nax" stream compress -9 "$work/both.txt" "$work/both.nax"
{ printf '\000'; cat "$work/both.nax"; } >"$build/corpus/unpack/stream"
echo "built $build/sfx_fuzz, $build/unpack_fuzz and $build/view_fuzz; seeds in $build/corpus"
