#pragma once

// The memory model as a fuzz check: what one decode or encode holds at its
// peak above what was held before it, Brotli's own allocations apart, stays
// within the input + the (decompressed or transformed) stream + the output +
// 1 MiB. Counted through the
// replaced operator new and the decoder's memory observer
// (test/cpp/support/allocation_counter.cc, linked into every target).

#include <cstdint>
#include <cstdio>

#include "fuzz_checks.h"
#include "support/allocation_counter.h"

namespace woff2_fuzz {

inline constexpr uint64_t kModelSlack = uint64_t{1} << 20;

// `allowed` is input + stream + output.
inline void check_peak(size_t peak, uint64_t allowed) {
  if (peak > allowed + kModelSlack) {
    std::fprintf(stderr, "peak %zu bytes over the model's %llu\n", peak,
                 static_cast<unsigned long long>(allowed + kModelSlack));
  }
  FUZZ_CHECK(peak <= allowed + kModelSlack);
}

inline void check_peak(const woff2_test::AllocationScope& scope, uint64_t allowed) {
  check_peak(scope.peak(), allowed);
}

}  // namespace woff2_fuzz
