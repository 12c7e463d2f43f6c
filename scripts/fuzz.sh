#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each one for
# SECONDS seconds, seeded from the dev-dependency fonts, small hand-made
# files and huge-glyph descriptions made afresh in a temporary directory.
# Every target also fails when an input's peak memory passes the model. Exits non-zero on any finding;
# the inputs that caused one are kept in <build dir>/findings/.
#   scripts/fuzz.sh SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: scripts/fuzz.sh SECONDS}
build_dir=build-fuzz
targets=(decode_fuzzer glyf_fuzzer huge_glyph_fuzzer point_kernel_fuzzer number_writer_fuzzer
         encode_fuzzer)

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DWOFF2_BUILD_FUZZERS=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node fuzz/make_seeds.js "$work/seeds"
findings="$build_dir/findings"
mkdir -p "$findings"

status=0
for target in "${targets[@]}"; do
  corpus="$work/corpus/$target"
  log="$work/$target.log"
  mkdir -p "$corpus"
  echo "== $target: ${seconds}s"
  if "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/$target-" \
      "$corpus" "$work/seeds/$target" >"$log" 2>&1; then
    result=clean
  else
    result="FINDING (see $findings)"
    status=1
    grep -A40 -m1 -E '^==[0-9]+==ERROR|runtime error|check failed|ERROR: libFuzzer' "$log" || tail -n 40 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n1 || true)
  echo "$target: ${runs:-?} executions, ${cov:-no coverage line}, corpus $(ls "$corpus" | wc -l) inputs: $result"
done
exit $status
