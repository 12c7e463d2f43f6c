#pragma once

#include <array>
#include <cstdint>

namespace woff2 {

// How one point's coordinate bytes in the transformed glyf table decode; the
// table is read by the glyf rebuild and by the forward transform alike.
struct Triplet {
  uint8_t data_bytes;  // bytes read from the glyph stream (1 to 4)
  uint8_t x_bits;
  uint8_t y_bits;
  uint16_t delta_x;
  uint16_t delta_y;
  bool x_negative;
  bool y_negative;
};

namespace triplet_detail {

// Sign pair by the low two bits: (-,-), (+,-), (-,+), (+,+).
constexpr Triplet with_signs(Triplet t, int s) {
  t.x_negative = (s & 1) == 0;
  t.y_negative = (s & 2) == 0;
  return t;
}

constexpr std::array<Triplet, 128> make_table() {
  std::array<Triplet, 128> table{};
  for (int i = 0; i < 128; ++i) {
    Triplet t{};
    if (i < 10) {
      t = {1, 0, 8, 0, static_cast<uint16_t>(256 * (i / 2)), false, i % 2 == 0};
    } else if (i < 20) {
      const int j = i - 10;
      t = {1, 8, 0, static_cast<uint16_t>(256 * (j / 2)), 0, j % 2 == 0, false};
    } else if (i < 84) {
      const int j = i - 20;
      t = with_signs({1, 4, 4, static_cast<uint16_t>(1 + 16 * (j / 16)),
                      static_cast<uint16_t>(1 + 16 * ((j % 16) / 4)), false, false},
                     j % 4);
    } else if (i < 120) {
      const int j = i - 84;
      t = with_signs({2, 8, 8, static_cast<uint16_t>(1 + 256 * (j / 12)),
                      static_cast<uint16_t>(1 + 256 * ((j % 12) / 4)), false, false},
                     j % 4);
    } else if (i < 124) {
      t = with_signs({3, 12, 12, 0, 0, false, false}, i % 4);
    } else {
      t = with_signs({4, 16, 16, 0, 0, false, false}, i % 4);
    }
    table[i] = t;
  }
  return table;
}

}  // namespace triplet_detail

// Indexed by the low seven bits of a point's flag byte.
inline constexpr std::array<Triplet, 128> kTriplets = triplet_detail::make_table();

}  // namespace woff2
