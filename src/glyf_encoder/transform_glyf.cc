#include "glyf_encoder/transform_glyf.h"

#include <cstring>
#include <optional>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/trivial_vector.h"
#include "glyf_encoder/encode_triplet.h"
#include "glyf_format/composite_components.h"
#include "glyf_format/glyf_constants.h"

namespace woff2 {

namespace {

using namespace glyf_format;

constexpr size_t kTransformedHeaderSize = 36;
constexpr size_t kIndexFormatAt = 6;
// Bytes a glyph may have past its data in its loca range: its padding. More
// would be data the rebuild leaves out.
constexpr size_t kMaxPadding = 3;

size_t padded(size_t n) { return (n + 3) & ~size_t{3}; }

// The bytes a glyf table stores one coordinate move in: none for 0, one for
// a magnitude up to 255, else two.
size_t coordinate_size(int32_t d) { return d == 0 ? 0 : (d >= -255 && d <= 255) ? 1 : 2; }

// Room for `n` more bytes at the end of `b`, which is resized to hold them
// (growing geometrically); null when memory cannot be had. The caller ends
// the buffer where its writing ends with resize_in_place().
uint8_t* grow(Bytes& b, size_t n) {
  const size_t at = b.size();
  if (n > SIZE_MAX - at || !b.resize(at + n)) return nullptr;
  return b.data() + at;
}

uint64_t loca_offset(const GlyfSource& s, size_t i) {
  return s.long_loca ? load_be32(s.loca.data() + 4 * i)
                     : uint64_t{load_be16(s.loca.data() + 2 * i)} * 2;
}

struct Streams {
  Bytes n_contour, n_points, flag, glyph, composite, bbox, instruction;
};

// One pass over the glyphs, filling the streams.
class GlyfTransform {
 public:
  GlyfTransform(const GlyfSource& source, Streams& s) : source_(source), s_(s) {}

  Result<Done, Failure> run(Bytes& bbox_bitmap, Bytes& overlap_bitmap);
  uint64_t rebuilt_size() const { return rebuilt_; }
  bool any_overlap() const { return any_overlap_; }

 private:
  Result<Done, Failure> simple_glyph(std::span<const uint8_t> g, uint16_t contours,
                                     bool& box_stored, bool& overlap);
  Result<Done, Failure> composite_glyph(std::span<const uint8_t> g);

  const GlyfSource& source_;
  Streams& s_;
  // A glyph's point flags and moves, reused from glyph to glyph.
  TrivialVector<uint8_t> flags_;
  TrivialVector<int16_t> dx_, dy_;
  uint64_t rebuilt_ = 0;
  bool any_overlap_ = false;
};

Result<Done, Failure> GlyfTransform::simple_glyph(std::span<const uint8_t> g, uint16_t contours,
                                                  bool& box_stored, bool& overlap) {
  const size_t n = contours;
  ByteReader r(g.subspan(kGlyphHeaderSize));
  const uint8_t* end_points = r.take(2 * n);
  const std::optional<uint16_t> instruction_length = r.read_u16();
  if (end_points == nullptr || !instruction_length) return Failure::GlyphNotTransformable;
  const uint8_t* instructions = r.take(*instruction_length);
  if (instructions == nullptr) return Failure::GlyphNotTransformable;

  // Each contour's point count: the first end point plus one, then the
  // steps between end points, none of them backwards.
  uint8_t* counts = grow(s_.n_points, 3 * n);
  if (counts == nullptr) return Failure::OutOfMemory;
  size_t counts_size = 0;
  uint32_t previous_end = 0;
  for (size_t c = 0; c < n; ++c) {
    const uint32_t end = load_be16(end_points + 2 * c);
    const uint32_t count = c == 0 ? end + 1 : end - previous_end;
    if ((c > 0 && end < previous_end) || count > 0xFFFF) return Failure::GlyphNotTransformable;
    counts_size += store_255_uint16(counts + counts_size, static_cast<uint16_t>(count));
    previous_end = end;
  }
  s_.n_points.resize_in_place(s_.n_points.size() - 3 * n + counts_size);
  const size_t num_points = size_t{previous_end} + 1;

  // The flags, their repeat runs expanded.
  if (!flags_.resize(num_points) || !dx_.resize(num_points) || !dy_.resize(num_points)) {
    return Failure::OutOfMemory;
  }
  uint8_t* flags = flags_.data();
  overlap = false;
  for (size_t i = 0; i < num_points;) {
    const std::optional<uint8_t> f = r.read_u8();
    // A set reserved bit would be lost: such a glyph is not carried.
    if (!f || (*f & kReservedPointFlag) != 0) return Failure::GlyphNotTransformable;
    flags[i++] = *f;
    overlap = overlap || (*f & kOverlapSimple) != 0;
    if (*f & kRepeat) {
      const std::optional<uint8_t> times = r.read_u8();
      if (!times || *times > num_points - i) return Failure::GlyphNotTransformable;
      std::memset(flags + i, *f, *times);
      i += *times;
    }
  }
  // The moves of each axis, read through a bare cursor checked against the
  // glyph's end: this runs once a point and axis.
  const uint8_t* at = r.take(0);
  const uint8_t* const end = at + r.remaining();
  const auto read_axis = [&](uint8_t short_bit, uint8_t same_bit, int16_t* out) {
    for (size_t i = 0; i < num_points; ++i) {
      const uint8_t f = flags[i];
      if (f & short_bit) {
        if (at == end) return false;
        const int32_t v = *at++;
        out[i] = static_cast<int16_t>((f & same_bit) ? v : -v);
      } else if (f & same_bit) {
        out[i] = 0;
      } else {
        if (end - at < 2) return false;
        out[i] = static_cast<int16_t>(load_be16(at));
        at += 2;
      }
    }
    return true;
  };
  if (!read_axis(kXShort, kXSameOrPositive, dx_.data()) ||
      !read_axis(kYShort, kYSameOrPositive, dy_.data()) ||
      static_cast<size_t>(end - at) > kMaxPadding) {
    return Failure::GlyphNotTransformable;
  }

  // The points as triplets; the box they span, with coordinates wrapping
  // at 16 bits as the rebuild's do; the size the rebuild gives the glyph.
  uint8_t* flag_out = grow(s_.flag, num_points);
  uint8_t* glyph_out = grow(s_.glyph, 4 * num_points + 3);
  if (flag_out == nullptr || glyph_out == nullptr) return Failure::OutOfMemory;
  uint8_t* const glyph_start = glyph_out;
  uint16_t x = 0, y = 0;
  int16_t x_min = INT16_MAX, y_min = INT16_MAX, x_max = INT16_MIN, y_max = INT16_MIN;
  size_t coordinate_bytes = 0;
  for (size_t i = 0; i < num_points; ++i) {
    const int32_t dx = dx_[i], dy = dy_[i];
    const EncodedPoint p = encode_triplet(dx, dy);
    flag_out[i] = static_cast<uint8_t>(p.index | ((flags[i] & kOnCurve) ? 0 : 0x80));
    std::memcpy(glyph_out, p.bytes, 4);
    glyph_out += p.size;
    x = static_cast<uint16_t>(x + dx);
    y = static_cast<uint16_t>(y + dy);
    const int16_t sx = static_cast<int16_t>(x), sy = static_cast<int16_t>(y);
    x_min = sx < x_min ? sx : x_min;
    x_max = sx > x_max ? sx : x_max;
    y_min = sy < y_min ? sy : y_min;
    y_max = sy > y_max ? sy : y_max;
    coordinate_bytes += coordinate_size(dx) + coordinate_size(dy);
  }
  glyph_out += store_255_uint16(glyph_out, *instruction_length);
  s_.glyph.resize_in_place(s_.glyph.size() - (4 * num_points + 3) +
                           static_cast<size_t>(glyph_out - glyph_start));
  if (*instruction_length > 0 &&
      !s_.instruction.insert(s_.instruction.end(), instructions,
                             instructions + *instruction_length)) {
    return Failure::OutOfMemory;
  }

  const uint8_t* box = g.data() + 2;
  box_stored = load_be16(box) != static_cast<uint16_t>(x_min) ||
               load_be16(box + 2) != static_cast<uint16_t>(y_min) ||
               load_be16(box + 4) != static_cast<uint16_t>(x_max) ||
               load_be16(box + 6) != static_cast<uint16_t>(y_max);
  if (box_stored && !s_.bbox.insert(s_.bbox.end(), box, box + 8)) return Failure::OutOfMemory;
  rebuilt_ += padded(kGlyphHeaderSize + 2 * n + 2 + *instruction_length + num_points +
                     coordinate_bytes);
  return Done{};
}

Result<Done, Failure> GlyfTransform::composite_glyph(std::span<const uint8_t> g) {
  ByteReader r(g.subspan(kGlyphHeaderSize));
  const uint8_t* components = r.take(0);
  bool have_instructions = false;
  if (walk_components(r, have_instructions, [](size_t) { return true; }) !=
      ComponentWalk::Done) {
    return Failure::GlyphNotTransformable;
  }
  const size_t components_size = r.position();

  uint16_t length = 0;
  const uint8_t* instructions = nullptr;
  if (have_instructions) {
    const std::optional<uint16_t> stored = r.read_u16();
    if (!stored) return Failure::GlyphNotTransformable;
    length = *stored;
    instructions = r.take(length);
    if (instructions == nullptr) return Failure::GlyphNotTransformable;
  }
  if (r.remaining() > kMaxPadding) return Failure::GlyphNotTransformable;

  const uint8_t* box = g.data() + 2;
  ByteAppender composite(s_.composite), bbox(s_.bbox), glyph(s_.glyph),
      instruction(s_.instruction);
  (void)composite.put_bytes({components, components_size});
  (void)bbox.put_bytes({box, 8});
  if (have_instructions) {
    (void)glyph.put_255_uint16(length);
    (void)instruction.put_bytes({instructions, length});
  }
  if (!composite.ok() || !bbox.ok() || !glyph.ok() || !instruction.ok()) {
    return Failure::OutOfMemory;
  }
  rebuilt_ += padded(kGlyphHeaderSize + components_size + (have_instructions ? 2 + length : 0));
  return Done{};
}

Result<Done, Failure> GlyfTransform::run(Bytes& bbox_bitmap, Bytes& overlap_bitmap) {
  const size_t num_glyphs = source_.num_glyphs;
  if (!bbox_bitmap.resize(4 * ((num_glyphs + 31) / 32), 0) ||
      !overlap_bitmap.resize((num_glyphs + 7) / 8, 0) ||
      !s_.n_contour.reserve(2 * num_glyphs)) {
    return Failure::OutOfMemory;
  }
  ByteAppender n_contour(s_.n_contour);
  for (size_t i = 0; i < num_glyphs; ++i) {
    const uint64_t start = loca_offset(source_, i);
    const uint64_t end = loca_offset(source_, i + 1);
    const std::span<const uint8_t> g = source_.glyf.subspan(start, end - start);
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (i & 7));
    if (g.empty()) {
      (void)n_contour.put_u16(0);
      continue;
    }
    if (g.size() < kGlyphHeaderSize) return Failure::GlyphNotTransformable;
    const int16_t contours = static_cast<int16_t>(load_be16(g.data()));
    if (contours == 0) {
      // Kept only as an empty glyph: a box, instructions or other bytes
      // past its padding would be lost.
      for (size_t k = 2; k < kGlyphHeaderSize; ++k) {
        if (g[k] != 0) return Failure::ZeroContourGlyphWithBox;
      }
      if (g.size() - kGlyphHeaderSize > kMaxPadding) return Failure::GlyphNotTransformable;
      for (size_t k = kGlyphHeaderSize; k < g.size(); ++k) {
        if (g[k] != 0) return Failure::GlyphNotTransformable;
      }
      (void)n_contour.put_u16(0);
      continue;
    }
    if (contours > 0) {
      bool box_stored = false, overlap = false;
      Result<Done, Failure> done =
          simple_glyph(g, static_cast<uint16_t>(contours), box_stored, overlap);
      if (!done) return done;
      if (box_stored) bbox_bitmap[(i >> 5) * 4 + ((i >> 3) & 3)] |= bit;
      if (overlap) {
        overlap_bitmap[i >> 3] |= bit;
        any_overlap_ = true;
      }
    } else if (contours == kCompositeContours) {
      Result<Done, Failure> done = composite_glyph(g);
      if (!done) return done;
      bbox_bitmap[(i >> 5) * 4 + ((i >> 3) & 3)] |= bit;
    } else {
      return Failure::GlyphNotTransformable;
    }
    (void)n_contour.put_u16(static_cast<uint16_t>(contours));
  }
  return Done{};
}

}  // namespace

Result<Done, Failure> check_loca(const GlyfSource& s) {
  const size_t entry = s.long_loca ? 4 : 2;
  const size_t entries = size_t{s.num_glyphs} + 1;
  if (s.loca.size() < entry * entries) return Failure::NumGlyphsBeyondLoca;
  uint64_t previous = 0;
  for (size_t i = 0; i < entries; ++i) {
    const uint64_t offset = loca_offset(s, i);
    if (offset < previous) return Failure::LocaOutOfOrder;
    previous = offset;
  }
  if (previous > s.glyf.size()) return Failure::LocaPastGlyf;
  return Done{};
}

uint64_t GlyfParts::size() const {
  uint64_t n = 0;
  for (const Bytes& b : part) n += b.size();
  return n;
}

void GlyfParts::set_loca_format(bool long_loca) {
  set_transformed_loca_format({part[0].data(), part[0].size()}, long_loca);
}

Result<TransformedGlyf, Failure> transform_glyf(const GlyfSource& source, bool force_long,
                                                GlyfParts& parts) {
  if (Result<Done, Failure> checked = check_loca(source); !checked) return checked.error();
  // Bytes the rebuild would leave out: entries past numGlyphs, glyf bytes
  // before the first glyph or past the last one's padding.
  const size_t entries = size_t{source.num_glyphs} + 1;
  if (source.loca.size() != (source.long_loca ? 4 : 2) * entries || loca_offset(source, 0) != 0 ||
      source.glyf.size() - loca_offset(source, source.num_glyphs) > kMaxPadding) {
    return Failure::GlyphNotTransformable;
  }

  Streams s;
  Bytes& bbox_bitmap = parts.part[6];
  Bytes& overlap_bitmap = parts.part[9];
  GlyfTransform transform(source, s);
  const Result<Done, Failure> done = transform.run(bbox_bitmap, overlap_bitmap);
  // The streams go to `parts` also when the transform fails, so that the
  // caller sees how far it got.
  parts.part[1].swap(s.n_contour);
  parts.part[2].swap(s.n_points);
  parts.part[3].swap(s.flag);
  parts.part[4].swap(s.glyph);
  parts.part[5].swap(s.composite);
  parts.part[7].swap(s.bbox);
  parts.part[8].swap(s.instruction);
  if (!done) return done.error();
  if (!transform.any_overlap()) Bytes().swap(overlap_bitmap);
  TransformedGlyf result;
  result.rebuilt_glyf_size = transform.rebuilt_size();
  result.long_loca = source.long_loca || force_long ||
                     result.rebuilt_glyf_size > kShortLocaLimit;
  if (parts.size() + kTransformedHeaderSize > 0xFFFFFFFF) return Failure::EncodedFontTooLarge;
  // The room for the header is reserved: none of these appends can fail.
  if (!parts.part[0].reserve(kTransformedHeaderSize)) return Failure::OutOfMemory;
  ByteAppender a(parts.part[0]);
  (void)a.put_u16(0);  // reserved
  (void)a.put_u16(transform.any_overlap() ? 1 : 0);
  (void)a.put_u16(source.num_glyphs);
  (void)a.put_u16(result.long_loca ? 1 : 0);
  const size_t stream_sizes[7] = {parts.part[1].size(), parts.part[2].size(),
                                  parts.part[3].size(), parts.part[4].size(),
                                  parts.part[5].size(), parts.part[6].size() + parts.part[7].size(),
                                  parts.part[8].size()};
  for (size_t size : stream_sizes) (void)a.put_u32(static_cast<uint32_t>(size));
  // The streams hold their grown capacity; what the table keeps is its bytes.
  for (Bytes& b : parts.part) b.shrink_to_fit();
  return result;
}

Result<TransformedGlyf, Failure> transform_glyf(const GlyfSource& source, bool force_long,
                                                Bytes& out) {
  GlyfParts parts;
  Result<TransformedGlyf, Failure> result = transform_glyf(source, force_long, parts);
  if (!result) return result;
  if (parts.size() > SIZE_MAX || !out.reserve(static_cast<size_t>(parts.size()))) {
    return Failure::OutOfMemory;
  }
  for (size_t i = 0; i < GlyfParts::kCount; ++i) {
    (void)out.insert(out.end(), parts[i].begin(), parts[i].end());
  }
  return result;
}

void set_transformed_loca_format(std::span<uint8_t> transformed, bool long_loca) {
  if (transformed.size() >= kTransformedHeaderSize) {
    store_be16(transformed.data() + kIndexFormatAt, long_loca ? 1 : 0);
  }
}

}  // namespace woff2
