#pragma once

#include <algorithm>
#include <cstdint>

namespace woff2 {

// The most bytes the decompressed stream, and separately the decoded font,
// may take: max(64 MiB, 256 times the input). Real fonts stay far below it;
// past it a small file could claim gigabytes of memory and time.
inline uint64_t expansion_limit(uint64_t input_size) {
  return std::max<uint64_t>(uint64_t{64} << 20, uint64_t{256} * input_size);
}

// Offsets in an sfnt file are 32-bit, so a decoded font stays below 4 GiB.
inline constexpr uint64_t kMaxSfntSize = 0xFFFFFFFF;

// How much of a size hint read from the file, or computed from it, to
// reserve up front. Real fonts decode to under 5 times their WOFF2 size; a
// hint past 16 times the input plus 64 KiB is none a real font gives, and
// nothing is reserved for it: the buffer then grows by pages as the data
// comes, so a hint cannot claim memory the data never fills.
inline uint64_t plausible_capacity(uint64_t hint, uint64_t input_size) {
  return hint <= uint64_t{16} * input_size + 65536 ? hint : 0;
}

}  // namespace woff2
