#pragma once

// Running point kernels side by side: the kernels this machine can run, and
// one glyph's points decoded as a chain of runs into buffers of exact size.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "glyf_decoder/point_kernel.h"
#include "glyf_decoder/point_kernel_select.h"

namespace woff2 {
inline bool operator==(const PointState& a, const PointState& b) {
  return a.x == b.x && a.y == b.y && a.x_min == b.x_min && a.y_min == b.y_min &&
         a.x_max == b.x_max && a.y_max == b.y_max;
}
}  // namespace woff2

namespace woff2_test {

// The kernels select_point_kernel offers this machine, the generic one first.
std::vector<woff2::PointKernel> runnable_point_kernels();

// What a kernel made of a glyph's points.
struct DecodedPoints {
  bool ok = true;
  size_t failed_run = 0;        // the run that reported a shortfall
  bool sizes_in_bounds = true;  // no run claimed more than two bytes a point
  std::vector<uint8_t> flags, x, y;
  size_t data_used = 0;
  woff2::PointState state;

  // Equal results; after a failure only where it happened counts, since the
  // outputs are then unspecified.
  bool operator==(const DecodedPoints& o) const;
};
void PrintTo(const DecodedPoints& d, std::ostream* os);

// Decodes `flags` in runs of the given lengths (cut to what is left) and a
// last run of the rest, carrying the state from run to run. Each run writes
// into buffers of exactly its size and reads a copy of the data that ends
// where `data` does, so that a sanitizer catches any access past them.
DecodedPoints decode_point_runs(const woff2::PointKernel& kernel, std::span<const uint8_t> flags,
                                std::span<const uint8_t> data, bool box, uint8_t extra,
                                std::span<const size_t> lengths = {});

// Coordinate bytes the points of these flags take.
size_t point_data_bytes(std::span<const uint8_t> flags);

}  // namespace woff2_test
