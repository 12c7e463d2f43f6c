#pragma once

// The smallest triplet for one point's move (dx, dy): its index in the
// triplet table (woff2/triplet_table.h) and its coordinate bytes.

#include <cstddef>
#include <cstdint>

namespace woff2 {

struct EncodedPoint {
  uint8_t index;     // the flag byte's low seven bits
  uint8_t size;      // coordinate bytes, 1 to 4
  uint8_t bytes[4];  // in stream order
};

// For moves of -32768 to 32767 on each axis, as a glyf table stores them.
// The classes are tried from the smallest: one byte for a move along one
// axis below 1280 or of at most 64 on both, two for at most 768 on both,
// three below 4096, else four.
#if defined(__GNUC__)
#define WOFF2_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define WOFF2_ALWAYS_INLINE inline
#endif

WOFF2_ALWAYS_INLINE EncodedPoint encode_triplet(int32_t dx, int32_t dy) {
  const uint32_t ax = static_cast<uint32_t>(dx < 0 ? -dx : dx);
  const uint32_t ay = static_cast<uint32_t>(dy < 0 ? -dy : dy);
  const uint32_t s = (dx >= 0 ? 1u : 0u) + (dy >= 0 ? 2u : 0u);
  EncodedPoint p{};
  if (dx == 0 && ay < 1280) {
    // A point on its predecessor takes index 0 (y "-0"), which over the dev
    // fonts compresses a little better than the other three that fit.
    p.index = static_cast<uint8_t>(2 * (ay >> 8) + (dy > 0 ? 1 : 0));
    p.size = 1;
    p.bytes[0] = static_cast<uint8_t>(ay & 0xFF);
  } else if (dy == 0 && ax < 1280) {
    p.index = static_cast<uint8_t>(10 + 2 * (ax >> 8) + (dx >= 0 ? 1 : 0));
    p.size = 1;
    p.bytes[0] = static_cast<uint8_t>(ax & 0xFF);
  } else if (ax >= 1 && ax <= 64 && ay >= 1 && ay <= 64) {
    p.index = static_cast<uint8_t>(20 + 16 * ((ax - 1) >> 4) + 4 * ((ay - 1) >> 4) + s);
    p.size = 1;
    p.bytes[0] = static_cast<uint8_t>((((ax - 1) & 15) << 4) | ((ay - 1) & 15));
  } else if (ax >= 1 && ax <= 768 && ay >= 1 && ay <= 768) {
    p.index = static_cast<uint8_t>(84 + 12 * ((ax - 1) >> 8) + 4 * ((ay - 1) >> 8) + s);
    p.size = 2;
    p.bytes[0] = static_cast<uint8_t>((ax - 1) & 0xFF);
    p.bytes[1] = static_cast<uint8_t>((ay - 1) & 0xFF);
  } else if (ax < 4096 && ay < 4096) {
    p.index = static_cast<uint8_t>(120 + s);
    p.size = 3;
    p.bytes[0] = static_cast<uint8_t>(ax >> 4);
    p.bytes[1] = static_cast<uint8_t>(((ax & 15) << 4) | (ay >> 8));
    p.bytes[2] = static_cast<uint8_t>(ay & 0xFF);
  } else {
    p.index = static_cast<uint8_t>(124 + s);
    p.size = 4;
    p.bytes[0] = static_cast<uint8_t>(ax >> 8);
    p.bytes[1] = static_cast<uint8_t>(ax);
    p.bytes[2] = static_cast<uint8_t>(ay >> 8);
    p.bytes[3] = static_cast<uint8_t>(ay);
  }
  return p;
}

}  // namespace woff2
