/*
 * Chooses the routine that decodes point runs, either fixed by a build macro or matched to the
 * processor. Without such a macro, the first call of active_point_kernel detects the features,
 * passes them to select_point_kernel and keeps the answer for the life of the process. The
 * selection depends on its argument alone, so it can be run for a feature set other than this
 * machine's.
 */
#include "glyf_decoder/point_kernel.h"

#include "glyf_decoder/point_kernel_select.h"

namespace woff2 {

namespace {

[[maybe_unused]] constexpr PointKernel kGeneric{"generic", decode_points_generic};
#if defined(WOFF2_X86_POINT_KERNELS)
[[maybe_unused]] constexpr PointKernel kAvx2{"avx2", decode_points_avx2, avx2_kernel::sum_words};
[[maybe_unused]] constexpr PointKernel kAvx512{"avx512", decode_points_avx512,
                                               avx512_kernel::sum_words};
#endif
#if defined(WOFF2_WASM_POINT_KERNEL)
[[maybe_unused]] constexpr PointKernel kSimd128{"simd128", decode_points_wasm_simd};
#endif

// Read once; the processor's features do not change while the process runs.
[[maybe_unused]] const CpuFeatures& cpu_features() {
  // Builds with a fixed kernel never call this, hence the maybe_unused above.
  static const CpuFeatures features = detect_cpu_features();
  return features;
}

}  // namespace

CpuFeatures detect_cpu_features() {
  CpuFeatures f;
#if defined(WOFF2_X86_POINT_KERNELS)
  // These checks include the operating system's support for the wider
  // registers, read through xgetbv.
  __builtin_cpu_init();
  f.popcnt = __builtin_cpu_supports("popcnt");
  f.bmi2 = __builtin_cpu_supports("bmi2");
  f.avx2 = __builtin_cpu_supports("avx2");
  f.avx512f = __builtin_cpu_supports("avx512f");
  f.avx512bw = __builtin_cpu_supports("avx512bw");
  f.avx512vl = __builtin_cpu_supports("avx512vl");
  f.avx512vbmi = __builtin_cpu_supports("avx512vbmi");
  f.avx512vbmi2 = __builtin_cpu_supports("avx512vbmi2");
#endif
#if defined(WOFF2_WASM_POINT_KERNEL)
  // An engine that lacks SIMD128 refuses the whole module.
  f.simd128 = true;
#endif
  return f;
}

PointKernel select_point_kernel(const CpuFeatures& f) {
#if defined(WOFF2_X86_POINT_KERNELS)
  // The AVX2 kernel also executes popcnt, so avx2 alone does not qualify.
  const bool avx2 = f.popcnt && f.bmi2 && f.avx2;
  // Widest first, and one missing feature rules it out: with all but avx512vbmi the answer is
  // kAvx2.
  if (avx2 && f.avx512f && f.avx512bw && f.avx512vl && f.avx512vbmi && f.avx512vbmi2) {
    return kAvx512;
  }
  if (avx2) return kAvx2;
#elif defined(WOFF2_WASM_POINT_KERNEL)
  if (f.simd128) return kSimd128;
#else
  (void)f;
#endif
  return kGeneric;
}

PointKernel active_point_kernel() {
#if defined(WOFF2_GLYF_KERNEL_GENERIC)
  return kGeneric;
#elif defined(WOFF2_GLYF_KERNEL_AVX2)
  // No feature check here: the processor must have the instructions, and WOFF2_X86_POINT_KERNELS
  // must be defined for the constant to exist.
  return kAvx2;
#elif defined(WOFF2_GLYF_KERNEL_AVX512)
  return kAvx512;
#elif defined(WOFF2_GLYF_KERNEL_SIMD128)
  return kSimd128;
#else
  // Initialized once even when several threads make the first call together.
  static const PointKernel kernel = select_point_kernel(cpu_features());
  return kernel;
#endif
}

}  // namespace woff2
