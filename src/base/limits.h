#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace woff2 {

// Allocation functions for Brotli's own memory, in the form its decoder takes
// them; null functions leave Brotli on malloc and free.
struct BrotliAllocator {
  void* (*alloc)(void* opaque, size_t size) = nullptr;
  void (*free)(void* opaque, void* address) = nullptr;
  void* opaque = nullptr;
};

// What one decode may take. The defaults are the decoder's limits; tests
// and embedders may set smaller ones.
struct DecodeOptions {
  // The decompressed stream, and separately the decoded font, may take at
  // most max(expansion_floor, expansion_factor times the input). Real fonts
  // stay far below it; past it a small file could claim gigabytes of memory
  // and time.
  uint64_t expansion_floor = uint64_t{64} << 20;
  uint64_t expansion_factor = 256;
  // How much of a size hint read from the file, or computed from it, to
  // reserve up front. Real fonts decode to under 5 times their WOFF2 size; a
  // hint past reserve_factor times the input plus reserve_slack is none a
  // real font gives, and nothing is reserved for it: the buffer then grows
  // by pages as the data comes, so a hint cannot claim memory the data
  // never fills.
  uint64_t reserve_factor = 16;
  uint64_t reserve_slack = 65536;
  // The most the decoder's own buffers (stream, output, loca, glyf scratch)
  // may hold allocated at once, reserved room included, but for pages only
  // reserved and not taken into use yet; past it the decode fails as out of
  // memory. Brotli's memory is set apart, through `brotli`.
  uint64_t memory_budget = UINT64_MAX;
  BrotliAllocator brotli;

  uint64_t expansion_limit(uint64_t input_size) const {
    return std::max<uint64_t>(expansion_floor, expansion_factor * input_size);
  }
  uint64_t plausible_capacity(uint64_t hint, uint64_t input_size) const {
    return hint <= reserve_factor * input_size + reserve_slack ? hint : 0;
  }
};

// The default limits, for code that has no options of its own.
inline uint64_t expansion_limit(uint64_t input_size) {
  return DecodeOptions{}.expansion_limit(input_size);
}

// Offsets in an sfnt file are 32-bit, so a decoded font stays below 4 GiB.
inline constexpr uint64_t kMaxSfntSize = 0xFFFFFFFF;

}  // namespace woff2
