#include <algorithm>
#include <array>
#include <cstring>

#include "glyf_decoder/point_kernel.h"
#include "glyf_decoder/triplet_table.h"

namespace woff2 {

namespace {

// Output point flags.
constexpr uint8_t kOnCurve = 0x01;
constexpr uint8_t kXShort = 0x02;
constexpr uint8_t kYShort = 0x04;
constexpr uint8_t kXSameOrPositive = 0x10;
constexpr uint8_t kYSameOrPositive = 0x20;

// Points are decoded in blocks of this many, so the working arrays live on
// the stack whatever the glyph's size. A multiple of 8, the encoding width.
constexpr size_t kBlock = 64;

inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
         uint32_t{p[3]};
}

// A triplet-table entry in the form the point loop uses: both coordinates
// are cut from the 32-bit big-endian word that starts at the point's data,
// and a sign mask of all ones negates.
struct PointCode {
  uint32_t data_bytes;
  uint32_t x_shift, x_mask, delta_x, x_sign;
  uint32_t y_shift, y_mask, delta_y, y_sign;
};

constexpr std::array<PointCode, 128> make_point_codes() {
  std::array<PointCode, 128> codes{};
  for (size_t i = 0; i < 128; ++i) {
    const Triplet& t = kTriplets[i];
    PointCode& c = codes[i];
    c.data_bytes = t.data_bytes;
    if (t.x_bits > 0) {
      c.x_shift = 32u - t.x_bits;
      c.x_mask = (1u << t.x_bits) - 1;
    }
    if (t.y_bits > 0) {
      c.y_shift = 32u - t.x_bits - t.y_bits;
      c.y_mask = (1u << t.y_bits) - 1;
    }
    c.delta_x = t.delta_x;
    c.delta_y = t.delta_y;
    c.x_sign = t.x_negative ? ~0u : 0u;
    c.y_sign = t.y_negative ? ~0u : 0u;
  }
  return codes;
}

inline constexpr std::array<PointCode, 128> kPointCodes = make_point_codes();

#if defined(__GNUC__) && !defined(WOFF2_PORTABLE)

// Eight 16-bit lanes, for encoding the deltas of eight points at a time with
// the compiler's vector instructions.
typedef int16_t I16x8 __attribute__((vector_size(16)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint8_t U8x8 __attribute__((vector_size(8)));

// Encodes eight deltas of one axis in the glyf form: nothing for 0, one byte
// of the magnitude for 1 to 255 either way, else the two bytes of the delta.
// Gives each one's 16-bit value, whose low byte is the one to write first
// and whose high byte the second, its byte count, and its flag bits (`same`
// for 0 or positive, `is_short` for one byte). Free of branches, since the
// three cases follow each other unpredictably.
inline U16x8 encode_deltas(const int16_t* deltas, uint16_t* values, uint16_t* lengths,
                           uint16_t same, uint16_t is_short) {
  I16x8 d;
  std::memcpy(&d, deltas, sizeof d);
  const U16x8 u = (U16x8)d;
  const U16x8 negative = (U16x8)(d < 0);
  const U16x8 magnitude = ((0 - u) & negative) | (u & ~negative);
  const U16x8 zero = (U16x8)(d == 0);
  const U16x8 one_byte = (U16x8)(magnitude - 1 < 255);
  const U16x8 positive = (U16x8)(d > 0);
  const U16x8 swapped = (u << 8) | (u >> 8);
  const U16x8 value = (magnitude & one_byte) | (swapped & ~one_byte);
  const U16x8 length = (one_byte & 1) | (~(zero | one_byte) & 2);
  std::memcpy(values, &value, sizeof value);
  std::memcpy(lengths, &length, sizeof length);
  return (one_byte & is_short) | ((zero | (one_byte & positive)) & same);
}

// Flag bits of eight points from both axes' deltas.
inline void encode_group(const int16_t* dxs, const int16_t* dys, uint16_t* x_values,
                         uint16_t* x_lengths, uint16_t* y_values, uint16_t* y_lengths,
                         uint8_t* flags) {
  const U16x8 bits = encode_deltas(dxs, x_values, x_lengths, kXSameOrPositive, kXShort) |
                     encode_deltas(dys, y_values, y_lengths, kYSameOrPositive, kYShort);
  const U8x8 bytes = __builtin_convertvector(bits, U8x8);
  std::memcpy(flags, &bytes, sizeof bytes);
}

#else

// One delta in the glyf form: nothing for 0, one byte of the magnitude for 1
// to 255 either way, else the two bytes of the delta. The value's low byte is
// written first; gives the flag bits (`same` for 0 or positive, `is_short`
// for one byte).
inline uint8_t encode_delta(int16_t d, uint16_t& value, uint16_t& length, uint8_t same,
                            uint8_t is_short) {
  const uint16_t u = static_cast<uint16_t>(d);
  const uint16_t magnitude = static_cast<uint16_t>(d < 0 ? 0u - u : u);
  if (d == 0) {
    value = 0;
    length = 0;
    return same;
  }
  if (magnitude <= 255) {
    value = magnitude;
    length = 1;
    return static_cast<uint8_t>(is_short | (d > 0 ? same : 0));
  }
  value = static_cast<uint16_t>((u << 8) | (u >> 8));
  length = 2;
  return 0;
}

inline void encode_group(const int16_t* dxs, const int16_t* dys, uint16_t* x_values,
                         uint16_t* x_lengths, uint16_t* y_values, uint16_t* y_lengths,
                         uint8_t* flags) {
  for (size_t i = 0; i < 8; ++i) {
    flags[i] = static_cast<uint8_t>(
        encode_delta(dxs[i], x_values[i], x_lengths[i], kXSameOrPositive, kXShort) |
        encode_delta(dys[i], y_values[i], y_lengths[i], kYSameOrPositive, kYShort));
  }
}

#endif

// Decodes the coordinate data of `count` points into their x and y deltas:
// each point's bytes are read as the top of a big-endian word, from which
// the triplet entry cuts both. With `kBox` it also keeps the absolute
// coordinates. Gives false on a shortfall.
template <bool kBox>
bool decode_deltas(const uint8_t* in_flags, size_t count, const uint8_t* data,
                   size_t data_size, size_t& used, uint16_t& x, uint16_t& y, int16_t* dxs,
                   int16_t* dys, int16_t* xs, int16_t* ys) {
  const auto point = [&](size_t i, uint32_t word, const PointCode& code) {
    const uint32_t ux = ((code.delta_x + ((word >> code.x_shift) & code.x_mask)) ^ code.x_sign) -
                        code.x_sign;
    const uint32_t uy = ((code.delta_y + ((word >> code.y_shift) & code.y_mask)) ^ code.y_sign) -
                        code.y_sign;
    // Deltas and coordinates wrap to signed 16-bit values.
    dxs[i] = static_cast<int16_t>(static_cast<uint16_t>(ux));
    dys[i] = static_cast<int16_t>(static_cast<uint16_t>(uy));
    if constexpr (kBox) {
      x = static_cast<uint16_t>(x + ux);
      y = static_cast<uint16_t>(y + uy);
      xs[i] = static_cast<int16_t>(x);
      ys[i] = static_cast<int16_t>(y);
    }
  };
  for (size_t i = 0; i < count;) {
    // Each point takes at most four bytes, so this many points in a row can
    // read a whole word without passing the end of the data.
    const size_t unchecked = std::min(count - i, (data_size - used) / 4);
    if (unchecked > 0) {
      for (const size_t end = i + unchecked; i < end; ++i) {
        const PointCode& code = kPointCodes[in_flags[i] & 0x7F];
        const uint32_t word = load_be32(data + used);
        used += code.data_bytes;
        point(i, word, code);
      }
    } else {
      const PointCode& code = kPointCodes[in_flags[i] & 0x7F];
      if (data_size - used < code.data_bytes) return false;
      uint8_t tail[4] = {0, 0, 0, 0};
      std::memcpy(tail, data + used, data_size - used);
      used += code.data_bytes;
      point(i, load_be32(tail), code);
      ++i;
    }
  }
  return true;
}

// Widens [lo, hi] to take in `count` (at least 1) values, in a loop the
// compiler turns into vector instructions.
void widen_range(const int16_t* values, size_t count, int16_t& lo, int16_t& hi) {
  int16_t low = lo, high = hi;
  for (size_t i = 0; i < count; ++i) {
    low = std::min(low, values[i]);
    high = std::max(high, values[i]);
  }
  lo = low;
  hi = high;
}

template <bool kBox>
bool decode_run(const PointRun& run, PointState& state, PointRunSizes& sizes) {
  int16_t dxs[kBlock], dys[kBlock], xs[kBlock], ys[kBlock];
  uint16_t x_values[kBlock], x_lengths[kBlock], y_values[kBlock], y_lengths[kBlock];
  uint8_t flags[kBlock];
  size_t used = 0;
  uint8_t* xp = run.x_out;
  uint8_t* yp = run.y_out;
  for (size_t base = 0; base < run.count; base += kBlock) {
    const size_t n = std::min(kBlock, run.count - base);
    const uint8_t* in_flags = run.in_flags + base;
    if (!decode_deltas<kBox>(in_flags, n, run.data, run.data_size, used, state.x, state.y,
                             dxs, dys, xs, ys)) {
      return false;
    }
    if constexpr (kBox) {
      widen_range(xs, n, state.x_min, state.x_max);
      widen_range(ys, n, state.y_min, state.y_max);
    }
    // Zero deltas fill the last group; they encode to nothing.
    const size_t padded = (n + 7) & ~size_t{7};
    for (size_t i = n; i < padded; ++i) dxs[i] = dys[i] = 0;
    for (size_t g = 0; g < padded; g += 8) {
      encode_group(dxs + g, dys + g, x_values + g, x_lengths + g, y_values + g,
                   y_lengths + g, flags + g);
    }
    uint8_t* out_flags = run.out_flags + base;
    for (size_t i = 0; i < n; ++i) {
      out_flags[i] = static_cast<uint8_t>(
          flags[i] | ((in_flags[i] & 0x80) == 0 ? kOnCurve : 0) | run.extra_flags);
    }
    // Two bytes are stored for every point and the cursor moves by its
    // length, which keeps every store within two bytes a point.
    for (size_t i = 0; i < n; ++i) {
      xp[0] = static_cast<uint8_t>(x_values[i]);
      xp[1] = static_cast<uint8_t>(x_values[i] >> 8);
      yp[0] = static_cast<uint8_t>(y_values[i]);
      yp[1] = static_cast<uint8_t>(y_values[i] >> 8);
      xp += x_lengths[i];
      yp += y_lengths[i];
    }
  }
  sizes.data_used = used;
  sizes.x_size = static_cast<size_t>(xp - run.x_out);
  sizes.y_size = static_cast<size_t>(yp - run.y_out);
  return true;
}

}  // namespace

bool decode_points_generic(const PointRun& run, PointState& state, PointRunSizes& sizes) {
  return run.compute_box ? decode_run<true>(run, state, sizes)
                         : decode_run<false>(run, state, sizes);
}

}  // namespace woff2
