#pragma once

// Lane tables of the SIMD point kernels, built from the triplet table at
// compile time. They are plain arrays so that the kernels, which are compiled
// for other instruction sets than the rest of the core, call no shared inline
// code to read them.

#include <cstdint>

#include "glyf_decoder/point_kernel.h"
#include "glyf_decoder/triplet_table.h"

namespace woff2 {

// One point's triplet entry packed into a 32-bit lane: the low 16-bit half
// describes x, the high half y, each as
//   bits 0-10  the delta added to the coordinate bits (at most 1025)
//   bits 11-13 the number of coordinate bits divided by 4 (0 to 4)
//   bit 15     set when the coordinate is negated
// so that one lookup gives both axes, the sign masks come from an arithmetic
// shift of each half, and the shift counts from two shifts and masks.
struct PointLaneTables {
  alignas(64) uint32_t code[128];
  // Coordinate bytes each triplet takes from the glyph stream (1 to 4).
  alignas(64) uint8_t data_bytes[128];
};

namespace point_lanes_detail {

consteval uint32_t axis_code(uint16_t delta, uint8_t bits, bool negative) {
  return uint32_t{delta} | (uint32_t{bits} / 4) << 11 | (negative ? 1u << 15 : 0u);
}

consteval PointLaneTables make_point_lane_tables() {
  PointLaneTables t{};
  for (int i = 0; i < 128; ++i) {
    const Triplet& p = kTriplets[i];
    const uint32_t code = axis_code(p.delta_x, p.x_bits, p.x_negative) |
                          axis_code(p.delta_y, p.y_bits, p.y_negative) << 16;
    t.code[i] = code;
    t.data_bytes[i] = p.data_bytes;
  }
  return t;
}

consteval bool codes_fit() {
  for (const Triplet& p : kTriplets) {
    if (p.delta_x >= 2048 || p.delta_y >= 2048) return false;
    if (p.x_bits % 4 != 0 || p.y_bits % 4 != 0 || p.x_bits > 16 || p.y_bits > 16) return false;
  }
  return true;
}
static_assert(codes_fit(), "a triplet entry does not fit its lane code");

}  // namespace point_lanes_detail

inline constexpr PointLaneTables kPointLanes = point_lanes_detail::make_point_lane_tables();

// A state's coordinates and range as the kernels' lanes hold them: each x, y
// pair in one 32-bit value, x in the low half. Static, so that each kernel
// keeps its own copy compiled for its instruction set.
struct PackedPointState {
  int position, low, high;
};
static inline PackedPointState pack_point_state(const PointState& s) {
  const auto pack = [](int16_t x, int16_t y) {
    return static_cast<int>(static_cast<uint16_t>(x) | uint32_t{static_cast<uint16_t>(y)} << 16);
  };
  return {pack(static_cast<int16_t>(s.x), static_cast<int16_t>(s.y)), pack(s.x_min, s.y_min),
          pack(s.x_max, s.y_max)};
}

// The range back from its packed minimum and maximum.
static inline void unpack_point_range(uint32_t low, uint32_t high, PointState& s) {
  s.x_min = static_cast<int16_t>(low);
  s.y_min = static_cast<int16_t>(low >> 16);
  s.x_max = static_cast<int16_t>(high);
  s.y_max = static_cast<int16_t>(high >> 16);
}

}  // namespace woff2
