#pragma once

// Run-time choice of the point kernel from the processor's features.

#include "glyf_decoder/point_kernel.h"

namespace woff2 {

// The processor features the SIMD kernels need, each one usable only when the
// operating system also saves the registers it uses.
struct CpuFeatures {
  bool popcnt = false;
  bool bmi2 = false;
  bool avx2 = false;
  bool avx512f = false;
  bool avx512bw = false;
  bool avx512vl = false;
  bool avx512vbmi = false;
  bool avx512vbmi2 = false;
  // WebAssembly's 128-bit SIMD, which a module built with it always has.
  bool simd128 = false;
};

// The sum of the big-endian 32-bit words at `p`, `n` bytes, a multiple of 4,
// wrapping: a table checksum's loop.
using SumWordsFn = uint32_t (*)(const uint8_t* p, size_t n);

struct PointKernel {
  const char* name;  // "avx512", "avx2", "simd128" or "generic"
  DecodePointsFn decode;
  // The same instruction set's sum of words for the checksums of the
  // decoded tables; null where the baseline sum serves.
  SumWordsFn sum_words = nullptr;
};

// What this processor offers; all false where no SIMD kernel is built.
CpuFeatures detect_cpu_features();

// The fastest kernel built into the core that `features` can run.
PointKernel select_point_kernel(const CpuFeatures& features);

// The kernel the glyf rebuild uses: the one chosen for this processor (once,
// race-free, by the initialisation of a local constant), or the one the
// build forces.
PointKernel active_point_kernel();

// The SIMD kernels; they exist only in x86-64 builds by GCC or Clang without
// WOFF2_PORTABLE, and may be called only where select_point_kernel offers them.
bool decode_points_avx2(const PointRun& run, PointState& state, PointRunSizes& sizes);
bool decode_points_avx512(const PointRun& run, PointState& state, PointRunSizes& sizes);
namespace avx2_kernel {
uint32_t sum_words(const uint8_t* p, size_t n);
}  // namespace avx2_kernel
namespace avx512_kernel {
uint32_t sum_words(const uint8_t* p, size_t n);
}  // namespace avx512_kernel

// The WebAssembly SIMD128 kernel; it exists only in WebAssembly builds with
// SIMD128 (WOFF2_WASM_POINT_KERNEL).
bool decode_points_wasm_simd(const PointRun& run, PointState& state, PointRunSizes& sizes);

}  // namespace woff2
