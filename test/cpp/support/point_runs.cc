/*
 * Collects the distinct point kernels that can run here and drives one of them over a glyph's
 * points in several runs, gathering the output so that results can be compared. Position in the
 * data and the point state pass from each run to the next, so any split of the same flags should
 * give equal DecodedPoints.
 */
#include "support/point_runs.h"

#include <algorithm>
#include <string>

#include "glyf_decoder/triplet_table.h"

namespace woff2_test {

std::vector<woff2::PointKernel> runnable_point_kernels() {
  woff2::CpuFeatures f = woff2::detect_cpu_features();
  std::vector<woff2::PointKernel> kernels;
  const auto add = [&](woff2::PointKernel k) {
    // Kernels are told apart by name; one selected twice is kept once.
    for (const woff2::PointKernel& have : kernels) {
      if (std::string(have.name) == k.name) return;
    }
    kernels.push_back(k);
  };
  add(woff2::select_point_kernel(woff2::CpuFeatures{}));
  add(woff2::select_point_kernel(f));
  // Hides one feature to reach the kernel chosen without it. Where the machine lacks that feature,
  // the selection repeats and is dropped.
  f.avx512vbmi2 = false;
  add(woff2::select_point_kernel(f));
  return kernels;
}

bool DecodedPoints::operator==(const DecodedPoints& o) const {
  if (ok != o.ok || sizes_in_bounds != o.sizes_in_bounds) return false;
  if (!ok) return failed_run == o.failed_run;
  return flags == o.flags && x == o.x && y == o.y && data_used == o.data_used && state == o.state;
}

void PrintTo(const DecodedPoints& d, std::ostream* os) {
  *os << (d.ok ? "ok" : "failed in run " + std::to_string(d.failed_run)) << ", " << d.flags.size()
      << " flags, " << d.x.size() << " x bytes, " << d.y.size() << " y bytes, " << d.data_used
      << " data bytes, box " << d.state.x_min << " " << d.state.y_min << " " << d.state.x_max << " "
      << d.state.y_max;
}

DecodedPoints decode_point_runs(const woff2::PointKernel& kernel, std::span<const uint8_t> flags,
                                std::span<const uint8_t> data, bool box, uint8_t extra,
                                std::span<const size_t> lengths) {
  DecodedPoints d;
  size_t at = 0;
  // One pass more than there are lengths, for the rest, which may be empty. Ten flags with lengths
  // {4, 20} give runs of 4, 6 and 0.
  for (size_t r = 0; r <= lengths.size(); ++r) {
    const size_t count =
        r < lengths.size() ? std::min(lengths[r], flags.size() - at) : flags.size() - at;
    const std::vector<uint8_t> in(flags.begin() + at, flags.begin() + at + count);
    const std::vector<uint8_t> rest(data.begin() + d.data_used, data.end());
    std::vector<uint8_t> out(count), x(2 * count), y(2 * count);
    const woff2::PointRun run{in.data(), count,      rest.data(), rest.size(), extra,
                              box,       out.data(), x.data(),    y.data()};
    woff2::PointRunSizes sizes{};
    if (!kernel.decode(run, d.state, sizes)) {
      d.ok = false;
      d.failed_run = r;
      return d;
    }
    // Must come before the inserts, which use these sizes as iterator offsets. `ok` stays true
    // here; sizes_in_bounds alone records the problem.
    if (sizes.x_size > 2 * count || sizes.y_size > 2 * count || sizes.data_used > rest.size()) {
      d.sizes_in_bounds = false;
      return d;
    }
    d.flags.insert(d.flags.end(), out.begin(), out.end());
    d.x.insert(d.x.end(), x.begin(), x.begin() + sizes.x_size);
    d.y.insert(d.y.end(), y.begin(), y.begin() + sizes.y_size);
    d.data_used += sizes.data_used;
    at += count;
  }
  return d;
}

size_t point_data_bytes(std::span<const uint8_t> flags) {
  size_t n = 0;
  // The low seven bits select the table entry; the top bit does not affect the size, so 0x85
  // counts like 0x05.
  for (uint8_t f : flags) n += woff2::kTriplets[f & 0x7F].data_bytes;
  return n;
}

}  // namespace woff2_test
