#include "ttf_header/table_checksum.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"

namespace woff2 {

namespace {

// Sums whole 32-bit words; `n` is a multiple of 4.
uint32_t sum_words_scalar(const uint8_t* p, size_t n) {
  // Four independent sums let the additions overlap.
  uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  while (n >= 16) {
    s0 += load_be32(p);
    s1 += load_be32(p + 4);
    s2 += load_be32(p + 8);
    s3 += load_be32(p + 12);
    p += 16;
    n -= 16;
  }
  uint32_t sum = s0 + s1 + s2 + s3;
  for (; n >= 4; p += 4, n -= 4) sum += load_be32(p);
  return sum;
}

// GCC and Clang vector extensions on little-endian machines; every other
// compiler, or a WOFF2_PORTABLE build, takes the plain loop below.
#if defined(__GNUC__) && !defined(WOFF2_PORTABLE) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

// The sum of big-endian words is the sum of their first bytes shifted by 24,
// plus that of their second bytes shifted by 16, and so on. Those four byte
// sums need no byte swapping and no carries between words, so they are kept
// in 16-bit vector lanes, 32 bytes at a time: each lane of `even` collects
// the bytes at offsets 0 or 2 of a word, each lane of `odd` those at 1 or 3.
typedef uint16_t Lanes __attribute__((vector_size(16)));

uint32_t sum_words(const uint8_t* p, size_t n) {
  // Two pairs of sums, for the two halves of each 32-byte block, so that
  // the additions of one half need not wait for those of the other. A lane
  // of either pair takes 128 blocks before a flush: added together, 256
  // bytes of 255 at most, which still fit 16 bits.
  constexpr size_t kBlocksPerFlush = 128;
  uint64_t position_sums[4] = {0, 0, 0, 0};
  while (n >= 32) {
    Lanes even0 = {}, odd0 = {}, even1 = {}, odd1 = {};
    size_t blocks = std::min(n / 32, kBlocksPerFlush);
    n -= 32 * blocks;
    for (; blocks > 0; --blocks, p += 32) {
      Lanes v, w;
      std::memcpy(&v, p, 16);
      std::memcpy(&w, p + 16, 16);
      even0 += v & 0xFF;
      odd0 += v >> 8;
      even1 += w & 0xFF;
      odd1 += w >> 8;
    }
    const Lanes even = even0 + even1;
    const Lanes odd = odd0 + odd1;
    // Lane j holds the bytes at offset 2j (even) and 2j + 1 (odd) of the
    // 16-byte halves, which are offsets 2j mod 4 and 2j + 1 mod 4 of a word.
    for (int j = 0; j < 8; ++j) {
      position_sums[(2 * j) & 3] += even[j];
      position_sums[(2 * j + 1) & 3] += odd[j];
    }
  }
  const uint32_t sum = static_cast<uint32_t>((position_sums[0] << 24) + (position_sums[1] << 16) +
                                             (position_sums[2] << 8) + position_sums[3]);
  return sum + sum_words_scalar(p, n);
}

#else

uint32_t sum_words(const uint8_t* p, size_t n) { return sum_words_scalar(p, n); }

#endif

}  // namespace

uint32_t table_checksum(std::span<const uint8_t> bytes) {
  return table_checksum(bytes, nullptr);
}

uint32_t table_checksum(std::span<const uint8_t> bytes,
                        uint32_t (*sum_words_with)(const uint8_t* p, size_t n)) {
  const size_t whole = bytes.size() & ~size_t{3};
  uint32_t sum = (sum_words_with != nullptr ? sum_words_with : sum_words)(bytes.data(), whole);
  if (whole < bytes.size()) {
    uint8_t tail[4] = {0, 0, 0, 0};
    std::memcpy(tail, bytes.data() + whole, bytes.size() - whole);
    sum += load_be32(tail);
  }
  return sum;
}

}  // namespace woff2
