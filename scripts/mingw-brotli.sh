#!/usr/bin/env bash
# Builds Brotli for 64-bit Windows with MinGW-w64 from Debian's source
# package (the same Brotli release as libbrotli-dev) and installs it under
# PREFIX, for the win32-x64 module to link statically.
#   scripts/mingw-brotli.sh PREFIX
# Needs a deb-src entry for apt-get source, dpkg-dev and
# g++-mingw-w64-x86-64-posix; does nothing when PREFIX already holds Brotli.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:?usage: scripts/mingw-brotli.sh PREFIX}
[ -f "$prefix/lib/pkgconfig/libbrotlidec.pc" ] && exit 0

work=$(dirname "$prefix")/brotli-source
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get source -q brotli >/dev/null 2>&1) || {
  echo "mingw-brotli: apt-get source brotli failed; it needs a deb-src entry (scripts/cross-tools.sh adds one) and dpkg-dev" >&2
  exit 1
}
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'brotli-*' | head -n 1)
cmake -S "$src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/win32-x64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBROTLI_DISABLE_TESTS=ON >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
cmake --install "$work/build" >/dev/null
rm -rf "$work"
