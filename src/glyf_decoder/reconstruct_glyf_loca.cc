#include <algorithm>
#include <cstring>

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

struct Streams {
  GlyfStreamCursor n_contour, n_points, flag, glyph, composite, bbox, instruction;
  std::span<const uint8_t> bbox_bitmap;
  std::span<const uint8_t> overlap_bitmap;
};

// Per-call state: the streams, and scratch buffers reused by every glyph so
// that the rebuild allocates nothing per glyph.
class GlyfRebuilder {
 public:
  GlyfRebuilder(Streams& s, Bytes& out, uint64_t max_end)
      : s_(s), out_(out), max_end_(max_end) {}

  Result<Done, GlyfError> simple_glyph(uint32_t glyph, int16_t num_contours);
  Result<Done, GlyfError> composite_glyph(uint32_t glyph);

 private:
  // Makes room for `n` more output bytes and returns where they start.
  uint8_t* grow(size_t n) {
    const size_t at = out_.size();
    out_.resize(at + n);
    return out_.data() + at;
  }

  Streams& s_;
  Bytes& out_;
  uint64_t max_end_;
  Bytes end_points_;
  Bytes flags_;
  Bytes x_bytes_;
  Bytes y_bytes_;
};

Result<Done, GlyfError> GlyfRebuilder::simple_glyph(uint32_t glyph,
                                                    int16_t num_contours) {
  const uint8_t overlap = bit_set(s_.overlap_bitmap, glyph) ? kOverlapSimple : 0;

  // End points: one per contour, from the running point count.
  const size_t n = static_cast<size_t>(num_contours);
  end_points_.resize(2 * n);
  uint64_t total_points = 0;
  for (size_t c = 0; c < n; ++c) {
    uint16_t points;
    if (!s_.n_points.read_255_uint16(points)) return GlyfError::StreamTruncated;
    total_points += points;
    put16(end_points_.data() + 2 * c, static_cast<uint16_t>(total_points - 1));
  }

  // Every point takes one flag byte, so the flag stream bounds the count.
  if (total_points > s_.flag.remaining()) return GlyfError::StreamTruncated;
  const size_t num_points = static_cast<size_t>(total_points);
  const uint8_t* in_flags = s_.flag.take(num_points);
  flags_.resize(num_points);
  x_bytes_.resize(2 * num_points);
  y_bytes_.resize(2 * num_points);
  uint8_t* xp = x_bytes_.data();
  uint8_t* yp = y_bytes_.data();

  int16_t x = 0, y = 0;
  int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  for (size_t i = 0; i < num_points; ++i) {
    const uint8_t f = in_flags[i];
    const Triplet& t = kTriplets[f & 0x7F];
    uint32_t v;
    if (!s_.glyph.read_be(t.data_bytes, v)) return GlyfError::StreamTruncated;
    const uint32_t width = 8u * t.data_bytes;
    const uint32_t x_part =
        t.x_bits == 0 ? 0 : (v >> (width - t.x_bits)) & ((1u << t.x_bits) - 1);
    const uint32_t y_part =
        t.y_bits == 0
            ? 0
            : (v >> (width - t.x_bits - t.y_bits)) & ((1u << t.y_bits) - 1);
    uint32_t ux = t.delta_x + x_part;
    uint32_t uy = t.delta_y + y_part;
    if (t.x_negative) ux = 0u - ux;
    if (t.y_negative) uy = 0u - uy;
    const int16_t dx = static_cast<int16_t>(static_cast<uint16_t>(ux));
    const int16_t dy = static_cast<int16_t>(static_cast<uint16_t>(uy));

    x = static_cast<int16_t>(static_cast<uint16_t>(x) + static_cast<uint16_t>(dx));
    y = static_cast<int16_t>(static_cast<uint16_t>(y) + static_cast<uint16_t>(dy));
    if (i == 0) {
      x_min = x_max = x;
      y_min = y_max = y;
    } else {
      x_min = std::min(x_min, x);
      x_max = std::max(x_max, x);
      y_min = std::min(y_min, y);
      y_max = std::max(y_max, y);
    }

    uint8_t out_flag = static_cast<uint8_t>(((f & 0x80) == 0 ? kOnCurve : 0) | overlap);
    if (dx == 0) {
      out_flag |= kXSameOrPositive;
    } else if (dx > 0 && dx <= 255) {
      out_flag |= kXShort | kXSameOrPositive;
      *xp++ = static_cast<uint8_t>(dx);
    } else if (dx < 0 && dx >= -255) {
      out_flag |= kXShort;
      *xp++ = static_cast<uint8_t>(-dx);
    } else {
      xp = put16(xp, static_cast<uint16_t>(dx));
    }
    if (dy == 0) {
      out_flag |= kYSameOrPositive;
    } else if (dy > 0 && dy <= 255) {
      out_flag |= kYShort | kYSameOrPositive;
      *yp++ = static_cast<uint8_t>(dy);
    } else if (dy < 0 && dy >= -255) {
      out_flag |= kYShort;
      *yp++ = static_cast<uint8_t>(-dy);
    } else {
      yp = put16(yp, static_cast<uint16_t>(dy));
    }
    flags_[i] = out_flag;
  }
  const size_t x_size = static_cast<size_t>(xp - x_bytes_.data());
  const size_t y_size = static_cast<size_t>(yp - y_bytes_.data());

  uint16_t instruction_length;
  if (!s_.glyph.read_255_uint16(instruction_length)) {
    return GlyfError::StreamTruncated;
  }
  const uint8_t* instructions = s_.instruction.take(instruction_length);
  if (instructions == nullptr) return GlyfError::StreamTruncated;

  if (bit_set(s_.bbox_bitmap, glyph)) {
    const uint8_t* box = s_.bbox.take(8);
    if (box == nullptr) return GlyfError::StreamTruncated;
    x_min = static_cast<int16_t>(be16(box));
    y_min = static_cast<int16_t>(be16(box + 2));
    x_max = static_cast<int16_t>(be16(box + 4));
    y_max = static_cast<int16_t>(be16(box + 6));
  }

  const size_t size = 10 + 2 * n + 2 + instruction_length + num_points + x_size + y_size;
  if (out_.size() + size > max_end_) return GlyfError::OutputTooLarge;
  uint8_t* p = grow(size);
  p = put16(p, static_cast<uint16_t>(num_contours));
  p = put16(p, static_cast<uint16_t>(x_min));
  p = put16(p, static_cast<uint16_t>(y_min));
  p = put16(p, static_cast<uint16_t>(x_max));
  p = put16(p, static_cast<uint16_t>(y_max));
  std::memcpy(p, end_points_.data(), 2 * n);
  p += 2 * n;
  p = put16(p, instruction_length);
  if (instruction_length > 0) std::memcpy(p, instructions, instruction_length);
  p += instruction_length;
  if (num_points > 0) {
    std::memcpy(p, flags_.data(), num_points);
    p += num_points;
  }
  if (x_size > 0) std::memcpy(p, x_bytes_.data(), x_size);
  p += x_size;
  if (y_size > 0) std::memcpy(p, y_bytes_.data(), y_size);
  return Done{};
}

Result<Done, GlyfError> GlyfRebuilder::composite_glyph(uint32_t glyph) {
  if (!bit_set(s_.bbox_bitmap, glyph)) return GlyfError::CompositeWithoutBbox;
  const uint8_t* box = s_.bbox.take(8);
  if (box == nullptr) return GlyfError::StreamTruncated;
  if (out_.size() + 10 > max_end_) return GlyfError::OutputTooLarge;
  uint8_t* p = grow(10);
  p = put16(p, 0xFFFF);
  std::memcpy(p, box, 8);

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
    const uint8_t* component = s_.composite.take(size);
    if (component == nullptr) return GlyfError::StreamTruncated;
    if (out_.size() + 2 + size > max_end_) return GlyfError::OutputTooLarge;
    p = grow(2 + size);
    p = put16(p, flags);
    std::memcpy(p, component, size);
    if (flags & kHaveInstructions) have_instructions = true;
  } while (flags & kMoreComponents);

  if (have_instructions) {
    uint16_t length;
    if (!s_.glyph.read_255_uint16(length)) return GlyfError::StreamTruncated;
    const uint8_t* instructions = s_.instruction.take(length);
    if (instructions == nullptr) return GlyfError::StreamTruncated;
    if (out_.size() + 2 + length > max_end_) return GlyfError::OutputTooLarge;
    p = grow(2 + size_t{length});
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
    const size_t padded = (glyf_out.size() + 3) & ~size_t{3};
    if (padded > max_end) return GlyfError::OutputTooLarge;
    glyf_out.resize(padded, 0);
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
