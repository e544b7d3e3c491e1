#!/usr/bin/env bash
# Installs Debian packages when missing: those given, or without arguments
# those the build and the tests need.
#   scripts/install_deps.sh [PACKAGE...]
set -euo pipefail
packages=(cmake ninja-build g++ binutils python3 libgtest-dev libpng-dev zlib1g-dev libdeflate-dev libcli11-dev nlohmann-json3-dev libimagequant-dev pkgconf man-db bash-completion dosbox xvfb xdotool console-setup-linux tzdata emscripten chromium nodejs unzip)
if [ $# -gt 0 ]; then packages=("$@"); fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi
echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "error: these packages are missing and only root can install them: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# One install at a time: builds started side by side would otherwise fail on
# apt's locks.
exec 9>/var/lock/naxsfx-install-deps
flock 9
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
