#!/usr/bin/env bash
# The WebAssembly module's tests: builds it (scripts/build-wasm.sh installs
# its toolchain), checks its point kernel against the generic one (a WASI
# command run under Node), runs the JavaScript tests once more with it forced
# (WOFF2_SFNT_BACKEND=wasm; the tests that measure only the native module
# skip, saying why), then the browser test in Debian's headless Chromium.
# Needs the native module built (npm ci), to compare with its results.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build-wasm.sh
if ! command -v chromium >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q chromium
fi

echo "== point kernels of the WebAssembly build against the generic one"
cmake --build build-wasm -j "$(nproc)" --target woff2_point_kernel_check
node --no-warnings test/wasm/run-point-kernel-check.js build-wasm/woff2_point_kernel_check.wasm

export WOFF2_SFNT_REQUIRE_WASM=1
echo "== JavaScript tests, WebAssembly module forced"
WOFF2_SFNT_BACKEND=wasm node --test test/js/
echo "== browser test (headless Chromium)"
node --test test/browser/
