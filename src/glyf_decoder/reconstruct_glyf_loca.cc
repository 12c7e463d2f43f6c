#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "glyf_decoder/glyf_decoder.h"
#include "glyf_decoder/glyf_stream_cursor.h"
#include "glyf_decoder/triplet_table.h"

namespace woff2 {

namespace {

constexpr size_t kHeaderSize = 36;

// Output point flags.
constexpr uint8_t kOnCurve = 0x01;
constexpr uint8_t kXShort = 0x02;
constexpr uint8_t kYShort = 0x04;
constexpr uint8_t kXSameOrPositive = 0x10;
constexpr uint8_t kYSameOrPositive = 0x20;
constexpr uint8_t kOverlapSimple = 0x40;

// Component flags.
constexpr uint16_t kArgsAreWords = 1 << 0;
constexpr uint16_t kHaveScale = 1 << 3;
constexpr uint16_t kMoreComponents = 1 << 5;
constexpr uint16_t kHaveXYScale = 1 << 6;
constexpr uint16_t kHaveTwoByTwo = 1 << 7;
constexpr uint16_t kHaveInstructions = 1 << 8;

// Largest glyf length each loca format can describe.
constexpr uint64_t kShortLocaLimit = 0x1FFFF;
constexpr uint64_t kLongLocaLimit = 0xFFFFFFFF;

inline uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
         uint32_t{p[3]};
}
inline uint16_t be16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint8_t* put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
  return p + 2;
}

// Bit i of a bit array whose first bit is the top bit of its first byte.
inline bool bit_set(std::span<const uint8_t> bits, uint32_t i) {
  const size_t byte = i >> 3;
  return byte < bits.size() && (bits[byte] & (0x80 >> (i & 7))) != 0;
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

struct Streams {
  GlyfStreamCursor n_contour, n_points, flag, glyph, composite, bbox, instruction;
  std::span<const uint8_t> bbox_bitmap;
  std::span<const uint8_t> overlap_bitmap;
};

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

// The smallest and largest of `count` (at least 1) values, in a loop the
// compiler turns into vector instructions.
void value_range(const int16_t* values, size_t count, int16_t& lo, int16_t& hi) {
  int16_t low = values[0], high = values[0];
  for (size_t i = 1; i < count; ++i) {
    low = std::min(low, values[i]);
    high = std::max(high, values[i]);
  }
  lo = low;
  hi = high;
}

// Decodes the coordinate data of one simple glyph's points into their x and
// y deltas: each point's bytes are read as the top of a big-endian word, from
// which the triplet entry cuts both. With `kBox` it also stores the
// coordinates, for a glyph whose box is not stored. Gives the number of bytes
// taken from `data`, or false on a shortfall.
template <bool kBox>
bool decode_deltas(const uint8_t* in_flags, size_t num_points, const uint8_t* data,
                   size_t data_size, size_t& used_out, int16_t* dxs, int16_t* dys,
                   int16_t* xs, int16_t* ys) {
  size_t used = 0;
  uint16_t x = 0, y = 0;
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
  for (size_t i = 0; i < num_points;) {
    // Each point takes at most four bytes, so this many points in a row can
    // read a whole word without passing the end of the data.
    const size_t unchecked = std::min(num_points - i, (data_size - used) / 4);
    if (unchecked > 0) {
      for (const size_t end = i + unchecked; i < end; ++i) {
        const PointCode& code = kPointCodes[in_flags[i] & 0x7F];
        const uint32_t word = be32(data + used);
        used += code.data_bytes;
        point(i, word, code);
      }
    } else {
      const PointCode& code = kPointCodes[in_flags[i] & 0x7F];
      if (data_size - used < code.data_bytes) return false;
      uint8_t tail[4] = {0, 0, 0, 0};
      std::memcpy(tail, data + used, data_size - used);
      used += code.data_bytes;
      point(i, be32(tail), code);
      ++i;
    }
  }
  used_out = used;
  return true;
}

// Per-call state: the streams, and scratch buffers reused by every glyph so
// that the rebuild allocates nothing per glyph.
class GlyfRebuilder {
 public:
  GlyfRebuilder(Streams& s, Bytes& out, uint64_t max_end)
      : s_(s), out_(out), max_end_(max_end) {}

  Result<Done, GlyfError> simple_glyph(uint32_t glyph, int16_t num_contours);
  Result<Done, GlyfError> composite_glyph(uint32_t glyph);

 private:
  // Makes room for a glyph of `n` bytes and the zeros that pad it to a
  // multiple of 4, and returns where it starts; null when that would pass
  // the size limit.
  uint8_t* grow_glyph(size_t n) {
    const size_t at = out_.size();
    const size_t end = (at + n + 3) & ~size_t{3};
    if (end > max_end_) return nullptr;
    out_.resize(end);
    uint8_t* p = out_.data() + at;
    for (size_t i = at + n; i < end; ++i) out_[i] = 0;
    return p;
  }

  Streams& s_;
  Bytes& out_;
  uint64_t max_end_;
  // End points, flags, x bytes and y bytes of the glyph being rebuilt.
  Bytes scratch_;
  // Its deltas, their encoded form and its coordinates.
  std::vector<uint16_t> work_;
};

Result<Done, GlyfError> GlyfRebuilder::simple_glyph(uint32_t glyph,
                                                    int16_t num_contours) {
  const uint8_t overlap = bit_set(s_.overlap_bitmap, glyph) ? kOverlapSimple : 0;
  const size_t n = static_cast<size_t>(num_contours);

  // Point counts come first; the flag stream bounds their sum, since every
  // point takes one flag byte.
  if (scratch_.size() < 2 * n) scratch_.resize(2 * n);
  uint64_t total_points = 0;
  for (size_t c = 0; c < n; ++c) {
    uint16_t points;
    if (!s_.n_points.read_255_uint16(points)) return GlyfError::StreamTruncated;
    total_points += points;
    put16(scratch_.data() + 2 * c, static_cast<uint16_t>(total_points - 1));
  }
  if (total_points > s_.flag.remaining()) return GlyfError::StreamTruncated;
  const size_t num_points = static_cast<size_t>(total_points);
  const uint8_t* in_flags = s_.flag.take(num_points);

  // Scratch layout: end points, then flags, x bytes and y bytes, the flags
  // for a whole number of groups of eight points and each coordinate at its
  // largest size (two bytes).
  const size_t groups = (num_points + 7) / 8;
  const size_t padded = 8 * groups;
  const size_t flags_at = 2 * n;
  const size_t x_at = flags_at + padded;
  const size_t y_at = x_at + 2 * num_points;
  if (scratch_.size() < y_at + 2 * num_points) scratch_.resize(y_at + 2 * num_points);
  uint8_t* const flags = scratch_.data() + flags_at;
  uint8_t* const x_start = scratch_.data() + x_at;
  uint8_t* const y_start = scratch_.data() + y_at;
  // Work layout: x deltas, y deltas, then the encoded x and y values and
  // their byte counts, then the coordinates when the box is computed.
  if (work_.size() < 8 * padded) work_.resize(8 * padded);
  int16_t* const dxs = reinterpret_cast<int16_t*>(work_.data());
  int16_t* const dys = dxs + padded;
  uint16_t* const x_values = work_.data() + 2 * padded;
  uint16_t* const x_lengths = x_values + padded;
  uint16_t* const y_values = x_lengths + padded;
  uint16_t* const y_lengths = y_values + padded;
  int16_t* const xs = reinterpret_cast<int16_t*>(y_lengths + padded);
  int16_t* const ys = xs + padded;

  // The bitmap is looked at now so that the decoding knows whether to keep
  // the coordinates; the stored box itself is read in stream order below.
  const bool box_stored = bit_set(s_.bbox_bitmap, glyph);
  size_t used = 0;
  const uint8_t* data = s_.glyph.take(0);
  const size_t data_size = s_.glyph.remaining();
  const bool decoded =
      box_stored
          ? decode_deltas<false>(in_flags, num_points, data, data_size, used, dxs, dys, xs, ys)
          : decode_deltas<true>(in_flags, num_points, data, data_size, used, dxs, dys, xs, ys);
  if (!decoded) return GlyfError::StreamTruncated;
  s_.glyph.take(used);

  // Zero deltas fill the last group; they encode to nothing.
  for (size_t i = num_points; i < padded; ++i) dxs[i] = dys[i] = 0;
  for (size_t g = 0; g < padded; g += 8) {
    const U16x8 bits =
        encode_deltas(dxs + g, x_values + g, x_lengths + g, kXSameOrPositive, kXShort) |
        encode_deltas(dys + g, y_values + g, y_lengths + g, kYSameOrPositive, kYShort);
    const U8x8 bytes = __builtin_convertvector(bits, U8x8);
    std::memcpy(flags + g, &bytes, sizeof bytes);
  }
  for (size_t i = 0; i < num_points; ++i) {
    flags[i] |= static_cast<uint8_t>(((in_flags[i] & 0x80) == 0 ? kOnCurve : 0) | overlap);
  }
  uint8_t* xp = x_start;
  uint8_t* yp = y_start;
  for (size_t i = 0; i < num_points; ++i) {
    xp[0] = static_cast<uint8_t>(x_values[i]);
    xp[1] = static_cast<uint8_t>(x_values[i] >> 8);
    yp[0] = static_cast<uint8_t>(y_values[i]);
    yp[1] = static_cast<uint8_t>(y_values[i] >> 8);
    xp += x_lengths[i];
    yp += y_lengths[i];
  }
  const size_t x_size = static_cast<size_t>(xp - x_start);
  const size_t y_size = static_cast<size_t>(yp - y_start);

  uint16_t instruction_length;
  if (!s_.glyph.read_255_uint16(instruction_length)) {
    return GlyfError::StreamTruncated;
  }
  const uint8_t* instructions = s_.instruction.take(instruction_length);
  if (instructions == nullptr) return GlyfError::StreamTruncated;

  // A stored box replaces the computed one; a glyph without points has the
  // box 0, 0, 0, 0.
  int16_t box[4] = {0, 0, 0, 0};
  if (box_stored) {
    const uint8_t* stored = s_.bbox.take(8);
    if (stored == nullptr) return GlyfError::StreamTruncated;
    for (int k = 0; k < 4; ++k) box[k] = static_cast<int16_t>(be16(stored + 2 * k));
  } else if (num_points > 0) {
    value_range(xs, num_points, box[0], box[2]);
    value_range(ys, num_points, box[1], box[3]);
  }

  const size_t size = 10 + 2 * n + 2 + instruction_length + num_points + x_size + y_size;
  uint8_t* p = grow_glyph(size);
  if (p == nullptr) return GlyfError::OutputTooLarge;
  p = put16(p, static_cast<uint16_t>(num_contours));
  for (int16_t v : box) p = put16(p, static_cast<uint16_t>(v));
  std::memcpy(p, scratch_.data(), 2 * n);
  p += 2 * n;
  p = put16(p, instruction_length);
  if (instruction_length > 0) std::memcpy(p, instructions, instruction_length);
  p += instruction_length;
  if (num_points > 0) std::memcpy(p, flags, num_points);
  p += num_points;
  if (x_size > 0) std::memcpy(p, x_start, x_size);
  p += x_size;
  if (y_size > 0) std::memcpy(p, y_start, y_size);
  return Done{};
}

Result<Done, GlyfError> GlyfRebuilder::composite_glyph(uint32_t glyph) {
  if (!bit_set(s_.bbox_bitmap, glyph)) return GlyfError::CompositeWithoutBbox;
  const uint8_t* box = s_.bbox.take(8);
  if (box == nullptr) return GlyfError::StreamTruncated;
  // Each component is written as stored, its flags followed by its
  // arguments, so the glyph's components are one run of the composite stream.
  const uint64_t components_at = out_.size() + 10;
  if (components_at > max_end_) return GlyfError::OutputTooLarge;
  const uint8_t* components = s_.composite.take(0);
  size_t components_size = 0;
  bool have_instructions = false;
  uint16_t flags;
  do {
    if (!s_.composite.read_u16(flags)) return GlyfError::StreamTruncated;
    size_t size = 2 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveScale) {
      size += 2;
    } else if (flags & kHaveXYScale) {
      size += 4;
    } else if (flags & kHaveTwoByTwo) {
      size += 8;
    }
    if (s_.composite.take(size) == nullptr) return GlyfError::StreamTruncated;
    components_size += 2 + size;
    if (components_at + components_size > max_end_) return GlyfError::OutputTooLarge;
    if (flags & kHaveInstructions) have_instructions = true;
  } while (flags & kMoreComponents);

  uint16_t length = 0;
  const uint8_t* instructions = nullptr;
  if (have_instructions) {
    if (!s_.glyph.read_255_uint16(length)) return GlyfError::StreamTruncated;
    instructions = s_.instruction.take(length);
    if (instructions == nullptr) return GlyfError::StreamTruncated;
    if (components_at + components_size + 2 + length > max_end_) {
      return GlyfError::OutputTooLarge;
    }
  }

  const size_t size = 10 + components_size + (have_instructions ? 2 + size_t{length} : 0);
  uint8_t* p = grow_glyph(size);
  if (p == nullptr) return GlyfError::OutputTooLarge;
  p = put16(p, 0xFFFF);
  std::memcpy(p, box, 8);
  std::memcpy(p + 8, components, components_size);
  p += 8 + components_size;
  if (have_instructions) {
    p = put16(p, length);
    if (length > 0) std::memcpy(p, instructions, length);
  }
  return Done{};
}

}  // namespace

Result<Done, GlyfError> reconstruct_glyf_loca(std::span<const uint8_t> in,
                                              Bytes& glyf_out, Bytes& loca_out,
                                              uint64_t max_glyf_size) {
  if (in.size() < kHeaderSize) return GlyfError::StreamTruncated;
  const uint8_t* h = in.data();
  const uint16_t option_flags = be16(h + 2);
  const uint32_t num_glyphs = be16(h + 4);
  const bool short_loca = be16(h + 6) == 0;
  uint32_t sizes[7];
  for (int i = 0; i < 7; ++i) sizes[i] = be32(h + 8 + 4 * i);

  const uint64_t bitmap_size = uint64_t{((num_glyphs + 31) >> 5) << 2};
  const uint64_t overlap_size = (option_flags & 1) ? (num_glyphs + 7) >> 3 : 0;
  if (sizes[5] < bitmap_size) return GlyfError::StreamTruncated;
  uint64_t end = kHeaderSize + overlap_size;
  for (uint32_t size : sizes) end += size;
  if (end > in.size()) return GlyfError::StreamTruncated;

  Streams s;
  const uint8_t* p = in.data() + kHeaderSize;
  GlyfStreamCursor* cursors[7] = {&s.n_contour, &s.n_points,  &s.flag,
                                  &s.glyph,     &s.composite, &s.bbox,
                                  &s.instruction};
  for (int i = 0; i < 7; ++i) {
    if (i == 5) {
      s.bbox_bitmap = {p, static_cast<size_t>(bitmap_size)};
      *cursors[i] = GlyfStreamCursor(p + bitmap_size, sizes[i] - bitmap_size);
    } else {
      *cursors[i] = GlyfStreamCursor(p, sizes[i]);
    }
    p += sizes[i];
  }
  s.overlap_bitmap = {p, static_cast<size_t>(overlap_size)};

  const size_t glyf_start = glyf_out.size();
  const uint64_t loca_limit = short_loca ? kShortLocaLimit : kLongLocaLimit;
  const uint64_t max_end = glyf_start + max_glyf_size;
  const size_t entry_size = short_loca ? 2 : 4;
  loca_out.resize(entry_size * (size_t{num_glyphs} + 1));
  uint8_t* loca = loca_out.data();
  const auto put_loca = [&](uint64_t offset) {
    if (short_loca) {
      loca = put16(loca, static_cast<uint16_t>(offset >> 1));
    } else {
      loca = put16(loca, static_cast<uint16_t>(offset >> 16));
      loca = put16(loca, static_cast<uint16_t>(offset));
    }
  };

  GlyfRebuilder rebuilder(s, glyf_out, max_end);
  for (uint32_t glyph = 0; glyph < num_glyphs; ++glyph) {
    put_loca(glyf_out.size() - glyf_start);
    uint16_t raw;
    if (!s.n_contour.read_u16(raw)) return GlyfError::StreamTruncated;
    const int16_t num_contours = static_cast<int16_t>(raw);
    if (num_contours == 0) continue;
    Result<Done, GlyfError> done = num_contours > 0
                                       ? rebuilder.simple_glyph(glyph, num_contours)
                                       : rebuilder.composite_glyph(glyph);
    if (!done) return done;
    // Every glyph is written with its padding, so the output stays 4-byte
    // aligned.
    if (glyf_out.size() - glyf_start > loca_limit) {
      return GlyfError::TooLargeForLocaFormat;
    }
  }
  put_loca(glyf_out.size() - glyf_start);

  for (GlyfStreamCursor* cursor : cursors) {
    if (!cursor->at_end()) return GlyfError::ExtraData;
  }
  return Done{};
}

}  // namespace woff2
