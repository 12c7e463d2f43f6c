#!/usr/bin/env bash
# Runs every test: the C++ unit tests through CTest, then the JavaScript tests
# against the module, which is first brought up to date (an incremental
# build of build/, so a changed source never goes untested).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${WOFF2_TEST_JOBS:-$(nproc)}
build_dir=build-tests
cmake -S . -B "$build_dir" -DWOFF2_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"

CMAKE_BUILD_PARALLEL_LEVEL=$jobs npx cmake-js build >/dev/null
node --test test/js/
