#!/usr/bin/env bash
# Fails when an AVX2 or AVX-512 instruction (a ymm, zmm or mask register, a
# VEX or EVEX encoded operation, a BMI2 operation) occurs outside the point
# kernels compiled for it, so that the built module runs on any x86-64 and
# reaches those instructions only through the run-time choice of kernel.
#   scripts/check_simd_isolation.sh [BINARY_OR_ARCHIVE...]
# Without arguments it checks the addon under build/Release.
set -euo pipefail
cd "$(dirname "$0")/.."

files=("$@")
[ ${#files[@]} -gt 0 ] || files=(build/Release/woff2_sfnt.node)

status=0
for file in "${files[@]}"; do
  if [ ! -f "$file" ]; then
    echo "check_simd_isolation: no such file: $file" >&2
    exit 2
  fi
  objdump -d -C --no-show-raw-insn "$file" | awk -v file="$file" '
    # A function label: "0000000000001234 <name>:".
    /^[0-9a-f]+ <.*>:$/ {
      fn = substr($0, index($0, "<") + 1)
      fn = substr(fn, 1, length(fn) - 2)
      kind = "baseline"
      if (fn ~ /avx512_kernel::|decode_points_avx512/) kind = "avx512"
      else if (fn ~ /avx2_kernel::|decode_points_avx2/) kind = "avx2"
      if (kind != "baseline") kernels[kind]++
      next
    }
    /^ *[0-9a-f]+:\t/ {
      split($0, f, "\t")
      insn = f[2]
      op = insn
      sub(/ .*/, "", op)
      wide = insn ~ /%[yz]mm|%k[0-7]/ || (op ~ /^v/ && op !~ /^ver[rw]$/) || op ~ /^k/ ||
             op ~ /^(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx)$/
      if (!wide || kind == "avx512") next
      # The AVX2 kernel may use VEX operations on xmm and ymm registers only.
      if (kind == "avx2" && insn !~ /%zmm|%k[0-7]|%[xy]mm(1[6-9]|2[0-9]|3[01])|\{/) next
      if (bad[fn]++ < 3) printf "%s: %s: %s\n", file, fn, insn
      found = 1
    }
    END {
      printf "%s: kernel functions: avx512 %d, avx2 %d\n", file, kernels["avx512"], kernels["avx2"]
      exit found
    }' || status=1
done
if [ $status -ne 0 ]; then
  echo "check_simd_isolation: SIMD instructions outside the point kernels" >&2
fi
exit $status
