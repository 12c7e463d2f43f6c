#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace woff2 {

// The OpenType table checksum: the sum of big-endian 32-bit words, a final
// partial word padded with zero bytes.
uint32_t table_checksum(std::span<const uint8_t> bytes);

// The same, its whole words summed by `sum_words` (the sum of the big-endian
// words at p, n bytes, a multiple of 4), or as above where that is null.
uint32_t table_checksum(std::span<const uint8_t> bytes,
                        uint32_t (*sum_words)(const uint8_t* p, size_t n));

// The value that makes a font's whole-file checksum 0xB1B0AFBA.
inline uint32_t checksum_adjustment(uint32_t whole_file_checksum) {
  return 0xB1B0AFBAu - whole_file_checksum;
}

}  // namespace woff2
