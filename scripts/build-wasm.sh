#!/usr/bin/env bash
# Builds the WebAssembly module into prebuilds/wasm/: woff2_sfnt.wasm and the
# two JavaScript files that carry it (woff2_sfnt.mjs, woff2_sfnt.cjs). Uses
# Debian's clang with wasi-libc and libc++ for wasm32, and Brotli's decoder
# and encoder compiled from Debian's source package; installs what is missing
# (as root).
#   scripts/build-wasm.sh [extra cmake -D options]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-wasm
have_apt_source() { apt-get source --print-uris brotli >/dev/null 2>&1; }

need=()
command -v clang++ >/dev/null || need+=(clang)
command -v wasm-ld >/dev/null || command -v wasm-ld-14 >/dev/null || need+=(lld)
[ -f /usr/lib/wasm32-wasi/libc.a ] || need+=(wasi-libc)
[ -f /usr/lib/wasm32-wasi/libc++.a ] || need+=(libc++-dev-wasm32)
[ -f /usr/lib/wasm32-wasi/libc++abi.a ] || need+=(libc++abi-14-dev-wasm32)
ls "$(clang -print-resource-dir 2>/dev/null)"/lib/wasi/libclang_rt.builtins-wasm32.a >/dev/null 2>&1 ||
  need+=(libclang-rt-dev-wasm32)
command -v dpkg-source >/dev/null || need+=(dpkg-dev)
if [ ! -f "$build/brotli/c/dec/decode.c" ] && ! have_apt_source; then
  # apt-get source needs a deb-src entry, which a fresh machine lacks.
  . /etc/os-release
  cat >/etc/apt/sources.list.d/woff2-sfnt-deb-src.sources <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: ${VERSION_CODENAME}
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  refresh=1
fi
if [ ${#need[@]} -gt 0 ] || [ -n "${refresh:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  [ ${#need[@]} -eq 0 ] || apt-get install -y -q "${need[@]}"
fi

# Brotli's sources, once per build folder: the version Debian ships.
if [ ! -f "$build/brotli/c/dec/decode.c" ]; then
  rm -rf "$build/brotli-src"
  mkdir -p "$build/brotli-src"
  (cd "$build/brotli-src" && apt-get source -q brotli >/dev/null)
  rm -rf "$build/brotli"
  mv "$build"/brotli-src/brotli-*/ "$build/brotli"
  rm -rf "$build/brotli-src"
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/wasm32-wasi.cmake" \
  -DWOFF2_BROTLI_SOURCE_DIR="$PWD/$build/brotli" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" --target woff2_sfnt_wasm
node scripts/bundle-wasm.js "$build/woff2_sfnt.wasm" prebuilds/wasm
