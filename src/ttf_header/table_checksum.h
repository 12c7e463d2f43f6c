#pragma once

#include <cstdint>
#include <span>

namespace woff2 {

// The OpenType table checksum: the sum of big-endian 32-bit words, a final
// partial word padded with zero bytes.
uint32_t table_checksum(std::span<const uint8_t> bytes);

// The value that makes a font's whole-file checksum 0xB1B0AFBA.
inline uint32_t checksum_adjustment(uint32_t whole_file_checksum) {
  return 0xB1B0AFBAu - whole_file_checksum;
}

}  // namespace woff2
