// The point kernels against each other on arbitrary runs: every kernel this
// machine can run must give the generic kernel's bytes, sizes, state and
// failures, reading and writing nothing outside its buffers; and each
// kernel's sum of words must give the baseline checksum of the whole input.
//
// Input: an options byte (bit 0 the box, bit 1 the overlap bit, bits 2-3 the
// number of runs before the last), one length byte per such run, two bytes of
// point count, that many flag bytes (fewer if the input ends), and the
// coordinate data.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_checks.h"
#include "support/point_runs.h"
#include "ttf_header/table_checksum.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<woff2::PointKernel> kernels = woff2_test::runnable_point_kernels();
  if (size < 3) return 0;
  const uint8_t options = data[0];
  size_t at = 1;
  std::vector<size_t> lengths;
  for (int r = (options >> 2) & 3; r > 0 && at < size; --r) lengths.push_back(data[at++]);
  if (size - at < 2) return 0;
  size_t count = static_cast<size_t>(data[at] << 8 | data[at + 1]);
  at += 2;
  if (count > size - at) count = size - at;
  const std::span<const uint8_t> flags(data + at, count);
  const std::span<const uint8_t> coordinates(data + at + count, size - at - count);
  const bool box = options & 1;
  const uint8_t extra = (options & 2) ? 0x40 : 0;

  const woff2_test::DecodedPoints expected =
      woff2_test::decode_point_runs(kernels[0], flags, coordinates, box, extra, lengths);
  FUZZ_CHECK(expected.sizes_in_bounds);
  for (size_t k = 1; k < kernels.size(); ++k) {
    FUZZ_CHECK(woff2_test::decode_point_runs(kernels[k], flags, coordinates, box, extra, lengths) ==
               expected);
  }
  const std::span<const uint8_t> table(data, size);
  for (const woff2::PointKernel& k : kernels) {
    if (k.sum_words != nullptr) {
      FUZZ_CHECK(woff2::table_checksum(table, k.sum_words) == woff2::table_checksum(table));
    }
  }
  return 0;
}
