// The point kernel for WebAssembly with SIMD128: eight points a step in two
// vectors of four 32-bit lanes, whose low half carries x and high half y.
// WebAssembly has no per-lane shift, so each point's coordinate bytes are
// put in place by a byte shuffle its flag chooses, and a 4-bit shift and a
// mask finish the coordinates that do not end on a byte.

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "glyf_decoder/point_kernel_select.h"
#include "glyf_decoder/point_lanes.h"
#include "glyf_decoder/triplet_table.h"

namespace woff2 {
namespace wasm_simd_kernel {
namespace {

constexpr size_t kLanes = 8;
// A shuffle index that gives a zero byte (i8x16.swizzle gives 0 from 16 on,
// and stays there when a start offset of at most 12 is added).
constexpr uint8_t kZero = 0x80;

// Output flag bits, x in the low and y in the high half of a lane.
constexpr uint32_t kShortBits = 0x02 | 0x04 << 16;
constexpr uint32_t kSameOrPositiveBits = 0x10 | 0x20 << 16;

// How one point's lane is made from the bytes at its data: the lane takes
// the bytes `pattern` picks (offsets from the point's first byte, kZero for
// none), then lane = (lane >> 4 in each half & shift) | (lane & keep), and
// the delta and sign of `code` follow.
struct Entry {
  uint32_t code;     // per half: bits 0-10 the delta, bit 15 set when negated
  uint32_t pattern;  // byte k of the lane from byte pattern[k] of the point's data
  uint32_t keep;     // the bits of a half that end on a byte
  uint32_t shift;    // the bits of a half that end in the middle of a byte
};

struct Tables {
  // By flag byte, the off-curve bit ignored, so that the lookup needs no mask.
  alignas(16) Entry entry[256];
  // Data bytes minus one by flag >> 2 from 16 on; every triplet below 64
  // takes one byte, and every group of four shares its count.
  alignas(16) uint8_t count_minus_one[16];
  // Shuffles that pack four points' x bytes, which stand at bytes 4i and
  // 4i + 1 of a vector, and the same for y at 4i + 2 and 4i + 3. Indexed
  // by a mask whose bits 0-3 mark the points with a byte to write and bits
  // 4-7 those with two.
  alignas(8) uint64_t pack_x[256];
  alignas(8) uint64_t pack_y[256];
};

// One axis of an entry: `bits` coordinate bits starting `start` bits into the
// point's big-endian data, as a half lane. Every field ends on a byte or in
// the middle of one.
struct AxisEntry {
  uint16_t pattern, keep, shift;
};

consteval AxisEntry axis_entry(int start, int bits) {
  if (bits == 0) return {uint16_t{kZero | kZero << 8}, 0, 0};
  const int end = start + bits;
  const uint16_t mask = static_cast<uint16_t>((1u << bits) - 1);
  // The byte that holds the field's last bit is the half's low byte, the
  // one before it the high byte when the field reaches it.
  const int last = (end - 1) / 8;
  const int high = last - 1;
  const bool reaches_high = (end % 8 == 0) ? bits > 8 : last > 0;
  const uint16_t pattern = static_cast<uint16_t>(last | (reaches_high ? high : kZero) << 8);
  if (end % 8 == 0) return {pattern, mask, 0};
  return {pattern, 0, mask};
}

consteval uint64_t pack_shuffle(int mask, int offset) {
  uint64_t shuffle = 0;
  int at = 0;
  for (int i = 0; i < 4; ++i) {
    if (mask & (1 << i)) shuffle |= uint64_t(4 * i + offset) << (8 * at++);
    if (mask & (16 << i)) shuffle |= uint64_t(4 * i + offset + 1) << (8 * at++);
  }
  for (; at < 8; ++at) shuffle |= uint64_t{kZero} << (8 * at);
  return shuffle;
}

consteval Tables make_tables() {
  Tables t{};
  for (int f = 0; f < 256; ++f) {
    const Triplet& p = kTriplets[f & 0x7F];
    const AxisEntry x = axis_entry(0, p.x_bits), y = axis_entry(p.x_bits, p.y_bits);
    const uint32_t code_x = p.delta_x | (p.x_negative ? 0x8000u : 0u);
    const uint32_t code_y = p.delta_y | (p.y_negative ? 0x8000u : 0u);
    t.entry[f] = {code_x | code_y << 16, uint32_t{x.pattern} | uint32_t{y.pattern} << 16,
                  uint32_t{x.keep} | uint32_t{y.keep} << 16,
                  uint32_t{x.shift} | uint32_t{y.shift} << 16};
  }
  for (int q = 16; q < 32; ++q) {
    t.count_minus_one[q - 16] = static_cast<uint8_t>(kPointLanes.data_bytes[4 * q] - 1);
  }
  for (int mask = 0; mask < 256; ++mask) {
    t.pack_x[mask] = pack_shuffle(mask, 0);
    t.pack_y[mask] = pack_shuffle(mask, 2);
  }
  return t;
}

inline constexpr Tables kTables = make_tables();

// The lane an entry makes of a point's data, as the kernel computes it.
consteval uint32_t lane_of(const Entry& e, const uint8_t (&data)[4]) {
  uint32_t lane = 0;
  for (int k = 0; k < 4; ++k) {
    const uint8_t pick = static_cast<uint8_t>(e.pattern >> (8 * k));
    if (pick < 4) lane |= uint32_t{data[pick]} << (8 * k);
  }
  const uint32_t shifted = (lane >> 4) & 0x0FFF0FFF;
  return (shifted & e.shift) | (lane & e.keep);
}

// Every entry cuts the coordinate bits the triplet table describes.
consteval bool entries_match_triplets() {
  constexpr uint8_t kSamples[][4] = {
      {0xFF, 0xFF, 0xFF, 0xFF}, {0x12, 0x34, 0x56, 0x78}, {0xA5, 0x5A, 0xC3, 0x3C},
      {0x80, 0x01, 0x80, 0x01}, {0x0F, 0xF0, 0x0F, 0xF0}};
  for (int f = 0; f < 128; ++f) {
    const Triplet& p = kTriplets[f];
    for (const auto& d : kSamples) {
      const uint32_t word = uint32_t{d[0]} << 24 | uint32_t{d[1]} << 16 | uint32_t{d[2]} << 8 | d[3];
      const uint32_t x = p.x_bits ? (word >> (32 - p.x_bits)) & ((1u << p.x_bits) - 1) : 0;
      const uint32_t y =
          p.y_bits ? (word >> (32 - p.x_bits - p.y_bits)) & ((1u << p.y_bits) - 1) : 0;
      // Bytes past the point's own must not count.
      uint8_t own[4] = {};
      for (int i = 0; i < p.data_bytes; ++i) own[i] = d[i];
      uint8_t other[4] = {0xFF, 0xFF, 0xFF, 0xFF};
      for (int i = 0; i < p.data_bytes; ++i) other[i] = d[i];
      const uint32_t lane = lane_of(kTables.entry[f], own);
      if (lane != (x | y << 16) || lane_of(kTables.entry[f], other) != lane) return false;
      for (int k = 0; k < 4; ++k) {
        const uint8_t pick = static_cast<uint8_t>(kTables.entry[f].pattern >> (8 * k));
        if (pick != kZero && pick >= p.data_bytes) return false;
      }
    }
    if ((kTables.entry[f].code & 0x78007800u) != 0) return false;
  }
  return true;
}
static_assert(entries_match_triplets(), "a lane entry does not cut its triplet's bits");

consteval bool counts_follow_groups_of_four() {
  for (int i = 0; i < 128; ++i) {
    if (kPointLanes.data_bytes[i] != kPointLanes.data_bytes[i & ~3]) return false;
    if (i < 64 && kPointLanes.data_bytes[i] != 1) return false;
  }
  return true;
}
static_assert(counts_follow_groups_of_four(), "the byte counts need a table by flag");

// The first n (below 8) bytes at p, and back; the rest of the value is zero.
inline uint64_t load_first(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  size_t at = 0;
  if (n & 4) {
    uint32_t t;
    std::memcpy(&t, p, 4);
    v = t;
    at = 4;
  }
  if (n & 2) {
    uint16_t t;
    std::memcpy(&t, p + at, 2);
    v |= uint64_t{t} << (8 * at);
    at += 2;
  }
  if (n & 1) v |= uint64_t{p[at]} << (8 * at);
  return v;
}

inline void store_first(uint8_t* p, uint64_t v, size_t n) {
  size_t at = 0;
  if (n & 4) {
    const uint32_t t = static_cast<uint32_t>(v);
    std::memcpy(p, &t, 4);
    at = 4;
  }
  if (n & 2) {
    const uint16_t t = static_cast<uint16_t>(v >> (8 * at));
    std::memcpy(p + at, &t, 2);
    at += 2;
  }
  if (n & 1) p[at] = static_cast<uint8_t>(v >> (8 * at));
}

// Copies fewer than 32 bytes with at most two loads and stores of a size.
inline void copy_short(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 16) {
    const v128_t a = wasm_v128_load(from);
    const v128_t b = wasm_v128_load(from + n - 16);
    wasm_v128_store(to, a);
    wasm_v128_store(to + n - 16, b);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0) {
    const uint8_t a = from[0], b = from[n / 2], c = from[n - 1];
    to[0] = a;
    to[n / 2] = b;
    to[n - 1] = c;
  }
}

// Packs the bytes of eight points of one axis, in the vectors `low` (points
// 0-3) and `high` (4-7), by the masks of their two 4-point groups; gives how
// many there are. Up to 16 bytes are stored.
inline unsigned pack_eight(uint8_t* out, v128_t low, v128_t high, const uint64_t* table,
                           unsigned low_mask, unsigned high_mask) {
  wasm_v128_store64_lane(out, wasm_i8x16_swizzle(low, wasm_v128_load64_zero(&table[low_mask])), 0);
  const unsigned low_size = static_cast<unsigned>(__builtin_popcount(low_mask));
  wasm_v128_store64_lane(out + low_size,
                         wasm_i8x16_swizzle(high, wasm_v128_load64_zero(&table[high_mask])), 0);
  return low_size + static_cast<unsigned>(__builtin_popcount(high_mask));
}

// Four entries as the vectors of their fields.
struct Lanes {
  v128_t code, pattern, keep, shift;
};

inline Lanes entries_of(const uint8_t* flags) {
  const v128_t e0 = wasm_v128_load(&kTables.entry[flags[0]]);
  const v128_t e1 = wasm_v128_load(&kTables.entry[flags[1]]);
  const v128_t e2 = wasm_v128_load(&kTables.entry[flags[2]]);
  const v128_t e3 = wasm_v128_load(&kTables.entry[flags[3]]);
  const v128_t c01p01 = wasm_i32x4_shuffle(e0, e1, 0, 4, 1, 5);
  const v128_t c23p23 = wasm_i32x4_shuffle(e2, e3, 0, 4, 1, 5);
  const v128_t k01s01 = wasm_i32x4_shuffle(e0, e1, 2, 6, 3, 7);
  const v128_t k23s23 = wasm_i32x4_shuffle(e2, e3, 2, 6, 3, 7);
  return {wasm_i32x4_shuffle(c01p01, c23p23, 0, 1, 4, 5),
          wasm_i32x4_shuffle(c01p01, c23p23, 2, 3, 6, 7),
          wasm_i32x4_shuffle(k01s01, k23s23, 0, 1, 4, 5),
          wasm_i32x4_shuffle(k01s01, k23s23, 2, 3, 6, 7)};
}

// Four points' deltas from the 16 bytes at their first point's data, given
// their starts relative to it in bytes 0-3 of `starts`.
inline v128_t deltas_of(const uint8_t* flags, const uint8_t* at, v128_t starts) {
  const Lanes e = entries_of(flags);
  const v128_t picks = wasm_i8x16_add(
      wasm_i8x16_swizzle(starts, wasm_i8x16_const(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3)),
      e.pattern);
  const v128_t lane = wasm_i8x16_swizzle(wasm_v128_load(at), picks);
  const v128_t parts = wasm_v128_or(wasm_v128_and(wasm_u16x8_shr(lane, 4), e.shift),
                                    wasm_v128_and(lane, e.keep));
  const v128_t sign = wasm_i16x8_shr(e.code, 15);
  const v128_t value =
      wasm_i16x8_add(parts, wasm_v128_and(e.code, wasm_i32x4_const_splat(0x07FF07FF)));
  return wasm_i16x8_sub(wasm_v128_xor(value, sign), sign);
}

// A step's points as read: their flag bytes, their deltas (points 0-3 and
// 4-7) and the data bytes they take.
struct Fetched {
  v128_t in;
  v128_t low, high;
  size_t total;
};

// Fetches the points whose flag bytes are at `in_flags` (eight readable,
// those past `n` zero) and whose data is at `at` (32 readable bytes).
__attribute__((always_inline)) inline Fetched fetch(const uint8_t* in_flags, size_t n,
                                                    const uint8_t* at, bool full) {
  Fetched f;
  const v128_t in = wasm_v128_load64_zero(in_flags);
  f.in = in;

  // Each point's data offset: a prefix sum of the byte counts by a multiply
  // in each half, which the lanes past the run do not add to.
  const v128_t group = wasm_v128_and(wasm_u16x8_shr(in, 2), wasm_i8x16_const_splat(0x1F));
  v128_t counts = wasm_i8x16_add(
      wasm_i8x16_swizzle(wasm_v128_load(kTables.count_minus_one),
                         wasm_i8x16_sub(group, wasm_i8x16_const_splat(16))),
      wasm_i8x16_const_splat(1));
  if (!full) {
    counts = wasm_v128_and(counts, wasm_u8x16_lt(wasm_i8x16_const(0, 1, 2, 3, 4, 5, 6, 7, 8, 8,
                                                                  8, 8, 8, 8, 8, 8),
                                                 wasm_i8x16_splat(static_cast<int8_t>(n))));
  }
  const uint64_t c = static_cast<uint64_t>(wasm_i64x2_extract_lane(counts, 0));
  const uint32_t c_low = static_cast<uint32_t>(c), c_high = static_cast<uint32_t>(c >> 32);
  const uint32_t ends_low = c_low * 0x01010101u, ends_high = c_high * 0x01010101u;
  const uint32_t fifth = ends_low >> 24;
  f.total = fifth + (ends_high >> 24);
  // Starts relative to the first point of their half.
  const v128_t starts =
      wasm_i32x4_make(static_cast<int32_t>(ends_low - c_low), static_cast<int32_t>(ends_high - c_high), 0, 0);

  f.low = deltas_of(in_flags, at, starts);
  f.high = deltas_of(in_flags + 4, at + fifth, wasm_i32x4_shuffle(starts, starts, 1, 1, 1, 1));
  // Lanes past the run move nothing and write nothing.
  if (!full) {
    const v128_t count = wasm_i32x4_splat(static_cast<int32_t>(n));
    f.low = wasm_v128_and(f.low, wasm_i32x4_lt(wasm_i32x4_const(0, 1, 2, 3), count));
    f.high = wasm_v128_and(f.high, wasm_i32x4_lt(wasm_i32x4_const(4, 5, 6, 7), count));
  }
  return f;
}

// Four points' deltas encoded: their flag bits in each lane's low byte,
// their coordinate halves as written, and their pack masks (bits 0-7 of x,
// 8-15 of y).
struct Encoded {
  v128_t flags, coordinate;
  uint32_t masks;
};

__attribute__((always_inline)) inline Encoded encode_four(v128_t delta) {
  // A delta of 0 writes nothing, one of 1 to 255 either way its magnitude's
  // byte, any other its two bytes big-endian.
  const v128_t zero = wasm_i32x4_const_splat(0);
  const v128_t is_zero = wasm_i16x8_eq(delta, zero);
  const v128_t magnitude = wasm_i16x8_abs(delta);
  const v128_t one_byte = wasm_i16x8_eq(wasm_u16x8_shr(magnitude, 8), zero);
  const v128_t is_short = wasm_v128_andnot(one_byte, is_zero);
  const v128_t same = wasm_v128_andnot(one_byte, wasm_i16x8_shr(delta, 15));
  const v128_t axis_flags =
      wasm_v128_or(wasm_v128_and(is_short, wasm_i32x4_const_splat(kShortBits)),
                   wasm_v128_and(same, wasm_i32x4_const_splat(kSameOrPositiveBits)));
  Encoded e;
  e.flags = wasm_v128_or(axis_flags, wasm_u32x4_shr(axis_flags, 16));
  e.coordinate = wasm_v128_bitselect(
      magnitude,
      wasm_i8x16_shuffle(delta, delta, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14),
      one_byte);
  // The zero and one-byte masks of x, then of y, as bytes: their sign bits
  // give the pack masks inverted.
  const v128_t packed = wasm_i8x16_narrow_i16x8(is_zero, one_byte);
  const v128_t ordered = wasm_i8x16_shuffle(packed, packed, 0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7,
                                            9, 11, 13, 15);
  e.masks = ~wasm_i8x16_bitmask(ordered) & 0xFFFF;
  return e;
}

// Absolute coordinates of four points: a prefix sum of the deltas over the
// lanes, 16-bit wrapping in each half, from `position` (in every lane).
inline v128_t prefix_sum(v128_t delta, v128_t position) {
  const v128_t zero = wasm_i32x4_const_splat(0);
  v128_t p = wasm_i16x8_add(delta, wasm_i32x4_shuffle(zero, delta, 0, 4, 5, 6));
  p = wasm_i16x8_add(p, wasm_i32x4_shuffle(zero, p, 0, 1, 4, 5));
  return wasm_i16x8_add(p, position);
}

template <bool kBox>
bool decode_run(const PointRun& given, PointState& state, PointRunSizes& sizes) {
  // A copy the stores through the output pointers cannot alias, so that its
  // fields stay in locals.
  const PointRun run = given;

  // The absolute coordinates after the last point, in every lane, and the
  // range so far, both packed like the deltas.
  v128_t position = wasm_i32x4_const_splat(0), low = position, high = position;
  if constexpr (kBox) {
    const PackedPointState packed = pack_point_state(state);
    position = wasm_i32x4_splat(packed.position);
    low = wasm_i32x4_splat(packed.low);
    high = wasm_i32x4_splat(packed.high);
  }

  size_t base = 0, used = 0;
  uint8_t* xp = run.x_out;
  uint8_t* yp = run.y_out;
  uint8_t* const x_end = run.x_out + 2 * run.count;
  uint8_t* const y_end = run.y_out + 2 * run.count;
  // The extra bits of a point's flag, chosen by its off-curve bit.
  const v128_t extra = wasm_i8x16_splat(static_cast<int8_t>(run.extra_flags));
  const v128_t on_curve_extra = wasm_i8x16_splat(static_cast<int8_t>(run.extra_flags | 1));

  // Encodes fetched points into their flag bytes (the first eight of the
  // result) and each half's coordinates and masks; moves the box.
  struct Step {
    v128_t flag_bytes;
    Encoded low, high;
  };
  const auto encode = [&](const Fetched& f) __attribute__((always_inline)) {
    Step s;
    s.low = encode_four(f.low);
    s.high = encode_four(f.high);
    const v128_t axis_bytes =
        wasm_i8x16_shuffle(s.low.flags, s.high.flags, 0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0,
                           0, 0, 0);
    s.flag_bytes = wasm_v128_or(
        axis_bytes, wasm_v128_bitselect(extra, on_curve_extra, wasm_i8x16_lt(f.in, wasm_i32x4_const_splat(0))));
    if constexpr (kBox) {
      const v128_t p_low = prefix_sum(f.low, position);
      const v128_t p_high = prefix_sum(f.high, wasm_i32x4_shuffle(p_low, p_low, 3, 3, 3, 3));
      low = wasm_i16x8_min(low, wasm_i16x8_min(p_low, p_high));
      high = wasm_i16x8_max(high, wasm_i16x8_max(p_low, p_high));
      position = wasm_i32x4_shuffle(p_high, p_high, 3, 3, 3, 3);
    }
    return s;
  };
  const auto pack_x = [](uint8_t* out, const Step& s) {
    return pack_eight(out, s.low.coordinate, s.high.coordinate, kTables.pack_x, s.low.masks & 0xFF,
                      s.high.masks & 0xFF);
  };
  const auto pack_y = [](uint8_t* out, const Step& s) {
    return pack_eight(out, s.low.coordinate, s.high.coordinate, kTables.pack_y, s.low.masks >> 8,
                      s.high.masks >> 8);
  };

  // Full steps. A full step has 16 bytes of room at each cursor: at most
  // two bytes a point were written before it. A step whose data runs short
  // is left to the loop below, which fails it.
  v128_t flag_bytes = wasm_i32x4_const_splat(0);
  {
    const uint8_t* in = run.in_flags;
    const uint8_t* const in_end = run.in_flags + run.count;
    const uint8_t* at = run.data;
    const uint8_t* const at_end = run.data + run.data_size;
    uint8_t* out = run.out_flags;
    while (in_end - in >= static_cast<ptrdiff_t>(kLanes) && at_end - at >= 32) {
      const Fetched f = fetch(in, kLanes, at, true);
      const Step s = encode(f);
      flag_bytes = s.flag_bytes;
      wasm_v128_store64_lane(out, flag_bytes, 0);
      xp += pack_x(xp, s);
      yp += pack_y(yp, s);
      in += kLanes;
      out += kLanes;
      at += f.total;
    }
    base = static_cast<size_t>(in - run.in_flags);
    used = static_cast<size_t>(at - run.data);
  }

  while (base < run.count) {
    const size_t n_left = run.count - base;
    const size_t left = run.data_size - used;
    // The last step of a run, or one near the end of the data: the flags
    // and data are copied where eight and 32 bytes cannot be read, and the
    // output goes through spare room where 16 bytes could pass its end.
    const size_t n = n_left < kLanes ? n_left : kLanes;
    const v128_t previous_flags = flag_bytes;
    alignas(8) uint8_t last_flags[kLanes];
    const uint8_t* in_flags = run.in_flags + base;
    if (n < kLanes) {
      uint64_t v;
      if (run.count >= kLanes) {
        std::memcpy(&v, run.in_flags + run.count - kLanes, 8);
        v >>= 8 * (kLanes - n);
      } else {
        v = load_first(in_flags, n);
      }
      std::memcpy(last_flags, &v, 8);
      in_flags = last_flags;
    }
    const uint8_t* at = run.data + used;
    alignas(16) uint8_t last_data[32];
    if (left < sizeof last_data) {
      wasm_v128_store(last_data, wasm_i32x4_const_splat(0));
      wasm_v128_store(last_data + 16, wasm_i32x4_const_splat(0));
      copy_short(last_data, at, left);
      at = last_data;
    }
    const Fetched f = fetch(in_flags, n, at, n == kLanes);
    if (f.total > left) return false;
    const Step s = encode(f);
    flag_bytes = s.flag_bytes;

    const uint64_t flags = static_cast<uint64_t>(wasm_i64x2_extract_lane(flag_bytes, 0));
    if (n == kLanes) {
      std::memcpy(run.out_flags + base, &flags, 8);
    } else if (run.count >= kLanes) {
      // The eight bytes that end the run: the previous step's last ones and
      // this step's.
      const uint64_t before = static_cast<uint64_t>(wasm_i64x2_extract_lane(previous_flags, 0));
      const uint64_t merged = before >> (8 * n) | flags << (8 * (kLanes - n));
      std::memcpy(run.out_flags + run.count - kLanes, &merged, 8);
    } else {
      store_first(run.out_flags, flags, n);
    }
    alignas(16) uint8_t spare[16];
    if (x_end - xp >= 16) {
      xp += pack_x(xp, s);
    } else {
      const unsigned size = pack_x(spare, s);
      copy_short(xp, spare, size);
      xp += size;
    }
    if (y_end - yp >= 16) {
      yp += pack_y(yp, s);
    } else {
      const unsigned size = pack_y(spare, s);
      copy_short(yp, spare, size);
      yp += size;
    }
    base += n;
    used += f.total;
  }

  if constexpr (kBox) {
    const uint32_t last = static_cast<uint32_t>(wasm_i32x4_extract_lane(position, 0));
    state.x = static_cast<uint16_t>(last);
    state.y = static_cast<uint16_t>(last >> 16);
    // The lanes folded to one, the minimum in lane 0 and the complement of
    // the maximum's complement-minimum beside it.
    v128_t m = wasm_i32x4_shuffle(low, wasm_v128_not(high), 0, 1, 4, 5);
    m = wasm_i16x8_min(m, wasm_i32x4_shuffle(low, wasm_v128_not(high), 2, 3, 6, 7));
    m = wasm_i16x8_min(m, wasm_i32x4_shuffle(m, m, 1, 0, 3, 2));
    const uint32_t lowest = static_cast<uint32_t>(wasm_i32x4_extract_lane(m, 0));
    const uint32_t highest = ~static_cast<uint32_t>(wasm_i32x4_extract_lane(m, 2));
    unpack_point_range(lowest, highest, state);
  }
  sizes.data_used = used;
  sizes.x_size = static_cast<size_t>(xp - run.x_out);
  sizes.y_size = static_cast<size_t>(yp - run.y_out);
  return true;
}

}  // namespace
}  // namespace wasm_simd_kernel

bool decode_points_wasm_simd(const PointRun& run, PointState& state, PointRunSizes& sizes) {
  return run.compute_box ? wasm_simd_kernel::decode_run<true>(run, state, sizes)
                         : wasm_simd_kernel::decode_run<false>(run, state, sizes);
}

}  // namespace woff2
