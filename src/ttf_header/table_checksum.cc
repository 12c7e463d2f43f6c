#include "ttf_header/table_checksum.h"

#include <cstring>

namespace woff2 {

namespace {

inline uint32_t load_be32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

}  // namespace

uint32_t table_checksum(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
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
  while (n >= 4) {
    sum += load_be32(p);
    p += 4;
    n -= 4;
  }
  if (n > 0) {
    uint8_t tail[4] = {0, 0, 0, 0};
    std::memcpy(tail, p, n);
    sum += load_be32(tail);
  }
  return sum;
}

}  // namespace woff2
