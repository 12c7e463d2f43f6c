#!/usr/bin/env bash
# Runs every test: the C++ unit tests through CTest, then the JavaScript tests
# against the built module.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-tests
cmake -S . -B "$build_dir" -DWOFF2_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

[ -f build/Release/woff2_sfnt.node ] || npx cmake-js compile
node --test test/js/
