#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "glyf_decoder/glyf_decoder.h"
#include "glyf_decoder/point_kernel.h"
#include "glyf_decoder/point_kernel_select.h"
#include "glyf_format/composite_components.h"
#include "glyf_format/glyf_constants.h"

namespace woff2 {

namespace {

using namespace glyf_format;

constexpr size_t kHeaderSize = 36;

// A glyf longer than this cannot end in a loca of that format (every offset
// here is a multiple of 4).
constexpr uint64_t kLongLocaLimit = 0xFFFFFFFF;

// Bit i of a bit array whose first bit is the top bit of its first byte.
inline bool bit_set(std::span<const uint8_t> bits, uint32_t i) {
  const size_t byte = i >> 3;
  return byte < bits.size() && (bits[byte] & (0x80 >> (i & 7))) != 0;
}

// The fixed 36-byte header of a transformed glyf table.
struct GlyfHeader {
  uint16_t optionFlags = 0;
  uint16_t numGlyphs = 0;
  uint16_t indexFormat = 0;
  uint32_t sizes[7] = {};  // the seven streams, in stored order
};

std::optional<GlyfHeader> read_glyf_header(std::span<const uint8_t> in) {
  ByteReader reader(in);
  const std::optional<uint16_t> reserved = reader.read_u16();
  const std::optional<uint16_t> option_flags = reader.read_u16();
  const std::optional<uint16_t> num_glyphs = reader.read_u16();
  const std::optional<uint16_t> index_format = reader.read_u16();
  if (!reserved || !option_flags || !num_glyphs || !index_format) return std::nullopt;
  GlyfHeader h{*option_flags, *num_glyphs, *index_format};
  for (uint32_t& size : h.sizes) {
    const std::optional<uint32_t> stored = reader.read_u32();
    if (!stored) return std::nullopt;
    size = *stored;
  }
  return h;
}

struct Streams {
  ByteReader n_contour, n_points, flag, glyph, composite, bbox, instruction;
  std::span<const uint8_t> bbox_bitmap;
  std::span<const uint8_t> overlap_bitmap;
};

// The rebuild's scratch never passes this, whatever the glyph.
constexpr size_t kScratchLimit = size_t{256} << 10;
// A glyph whose end points, flags and coordinates (at two bytes each) fit
// the scratch is decoded there in one run; a larger one in runs of this many
// points: its end points (at most 64 KiB) and one run's flags and
// coordinates stay within the limit.
constexpr size_t kRunPoints = 32768;
static_assert(2 * 32767 + 5 * kRunPoints <= kScratchLimit);

// Per-call state: the streams, and a scratch buffer reused by every glyph so
// that the rebuild allocates nothing per glyph.
class GlyfDecoder {
 public:
  GlyfDecoder(Streams& s, Bytes& out, uint64_t max_end)
      : s_(s), out_(out), max_end_(max_end), scratch_(out.budget()) {}

  Result<Done, Failure> simple_glyph(uint32_t glyph, int16_t num_contours);
  Result<Done, Failure> composite_glyph(uint32_t glyph);

 private:
  // What a simple glyph's points decode to, besides its flags and bytes.
  // The kernel writes the sizes of a glyph decoded in one run here itself:
  // a copy would load them as one 16-byte value, which the processor cannot
  // forward from the kernel's two 8-byte stores and so waits for them.
  struct Points {
    PointRunSizes sizes{0, 0, 0};
    PointState state;
  };

  // Where the output ends behind a glyph of `n` bytes at `at`: padded to a
  // multiple of 4.
  static size_t glyph_end(size_t at, size_t n) { return (at + n + 3) & ~size_t{3}; }

  // Ends the output at glyph_end(at, n), with zeros behind the glyph; false
  // when memory cannot be had.
  [[nodiscard]] bool pad_glyph(size_t at, size_t n) {
    const size_t end = glyph_end(at, n);
    if (!out_.resize(end)) return false;
    uint8_t* const tail = out_.data() + at + n;
    // One 4-byte store where the spare room allows it, rather than a loop
    // whose length changes from glyph to glyph.
    if (out_.capacity() - (at + n) >= 4) {
      store_be32(tail, 0);
    } else {
      std::fill(tail, out_.data() + end, uint8_t{0});
    }
    return true;
  }

  // Makes room for a glyph of `n` bytes and the zeros that pad the output
  // to a multiple of 4 behind it, setting `p` to where it starts; the
  // failure when that would pass the size limit or memory cannot be had.
  std::optional<Failure> grow_glyph(size_t n, uint8_t*& p) {
    const size_t at = out_.size();
    if (glyph_end(at, n) > max_end_) return Failure::DecodedFontTooLarge;
    if (!pad_glyph(at, n)) return Failure::OutOfMemory;
    p = out_.data() + at;
    return std::nullopt;
  }

  // At least `n` (at most kScratchLimit) bytes of scratch; null when memory
  // cannot be had.
  uint8_t* scratch(size_t n) {
    if (scratch_.size() < n &&
        (!scratch_.reserve(std::min(kScratchLimit, std::max(n, 2 * scratch_.size()))) ||
         !scratch_.resize(n))) {
      return nullptr;
    }
    return scratch_.data();
  }

  // Decodes `count` points into the scratch behind the end points, in runs,
  // keeping only their sizes and the box; gives the coordinate bytes used.
  bool measure_points(const PointRun& whole, Points& points, size_t& used);
  // Decodes the points again straight into the glyph: flags at `flags`, x
  // bytes behind them and y bytes behind those, `points` giving the sizes.
  void write_points(const PointRun& whole, const Points& points, uint8_t* flags);

  Streams& s_;
  // The point kernel, looked up once for the table rather than per glyph.
  const DecodePointsFn decode_ = active_point_kernel().decode;
  Bytes& out_;
  uint64_t max_end_;
  // End points, then the flags, x bytes and y bytes of one run.
  Bytes scratch_;
};

bool GlyfDecoder::measure_points(const PointRun& whole, Points& points, size_t& used) {
  uint8_t* const run_at = scratch_.data() + kScratchLimit - 5 * kRunPoints;
  used = 0;
  for (size_t base = 0; base < whole.count; base += kRunPoints) {
    const size_t count = std::min(kRunPoints, whole.count - base);
    const PointRun run{whole.in_flags + base, count, whole.data + used,
                       whole.data_size - used, whole.extra_flags, whole.compute_box,
                       run_at, run_at + kRunPoints, run_at + 3 * kRunPoints};
    PointRunSizes sizes;
    if (!decode_(run, points.state, sizes)) return false;
    used += sizes.data_used;
    points.sizes.x_size += sizes.x_size;
    points.sizes.y_size += sizes.y_size;
  }
  return true;
}

void GlyfDecoder::write_points(const PointRun& whole, const Points& points,
                                 uint8_t* flags) {
  uint8_t* const x_spare = scratch_.data() + kScratchLimit - 4 * kRunPoints;
  uint8_t* const y_spare = x_spare + 2 * kRunPoints;
  uint8_t* const x_end = flags + whole.count + points.sizes.x_size;
  uint8_t* const y_end = x_end + points.sizes.y_size;
  uint8_t* x = flags + whole.count;
  uint8_t* y = x_end;
  PointState state;
  size_t used = 0;
  for (size_t base = 0; base < whole.count; base += kRunPoints) {
    const size_t count = std::min(kRunPoints, whole.count - base);
    // The kernel may write two bytes a point; a run goes straight to its
    // place unless that could reach past its axis's bytes, when it goes
    // through the spare room and only its own bytes are copied.
    const bool x_fits = static_cast<size_t>(x_end - x) >= 2 * count;
    const bool y_fits = static_cast<size_t>(y_end - y) >= 2 * count;
    const PointRun run{whole.in_flags + base, count, whole.data + used,
                       whole.data_size - used, whole.extra_flags, false,
                       flags + base, x_fits ? x : x_spare, y_fits ? y : y_spare};
    PointRunSizes sizes;
    // The same points decoded a moment ago: this cannot fail.
    decode_(run, state, sizes);
    used += sizes.data_used;
    if (!x_fits && sizes.x_size > 0) std::memcpy(x, x_spare, sizes.x_size);
    if (!y_fits && sizes.y_size > 0) std::memcpy(y, y_spare, sizes.y_size);
    x += sizes.x_size;
    y += sizes.y_size;
  }
}

Result<Done, Failure> GlyfDecoder::simple_glyph(uint32_t glyph,
                                                    int16_t num_contours) {
  // The streams this glyph reads, as local cursors: the stores into the
  // output below could otherwise alias them and force them to be reloaded.
  ByteReader counts = s_.n_points;
  ByteReader flag_stream = s_.flag;
  ByteReader glyph_stream = s_.glyph;
  const uint8_t overlap = bit_set(s_.overlap_bitmap, glyph) ? kOverlapSimple : 0;
  // The bitmap is looked at now, before any store into the output, so that
  // the decoding knows whether to keep the coordinates; the stored box
  // itself is read in stream order below.
  const bool box_stored = bit_set(s_.bbox_bitmap, glyph);
  const size_t n = static_cast<size_t>(num_contours);
  const size_t at = out_.size();
  const size_t header = kGlyphHeaderSize + 2 + 2 * n;
  const size_t room = out_.capacity() - at;

  // Point counts come first, their end points written straight to where
  // they belong when the output has room for the glyph's header; the flag
  // stream bounds their sum, since every point takes one flag byte.
  // Room the output can take without moving counts as room too.
  const bool ends_in_output = room >= header || out_.reserve_in_place(at + header);
  uint8_t* end_points = ends_in_output ? out_.data() + at + kGlyphHeaderSize : scratch(2 * n);
  if (end_points == nullptr) return Failure::OutOfMemory;
  uint64_t total_points = 0;
  uint8_t* end_point = end_points;
  if (!counts.read_255_uint16s(n, [&](uint16_t points) {
        total_points += points;
        store_be16(end_point, static_cast<uint16_t>(total_points - 1));
        end_point += 2;
      })) {
    return Failure::StreamTruncated;
  }
  if (total_points > flag_stream.remaining()) return Failure::StreamTruncated;
  const size_t num_points = static_cast<size_t>(total_points);
  // Every point takes at least its flag byte in the output: a glyph that
  // cannot fit is refused before its points are decoded.
  if (at + header + num_points > max_end_) return Failure::DecodedFontTooLarge;
  const uint8_t* in_flags = flag_stream.take(num_points);

  // Where the output has room behind its end for the glyph with every
  // coordinate at two bytes (and its padding), the points are decoded
  // straight into their place there, as if the glyph had no instructions.
  // Otherwise a glyph whose end points, flags and coordinates fit the
  // scratch is decoded there in one run, and a larger one in runs. The
  // room beyond what the glyph keeps is touched too, so only a glyph whose
  // excess stays within the scratch's limit is decoded in place.
  const size_t widest = header + 5 * num_points;
  const bool in_place = 4 * num_points <= kScratchLimit &&
                        (room >= widest + 3 || out_.reserve_in_place(at + widest + 3));
  const bool one_run = in_place || 2 * n + 5 * num_points <= kScratchLimit;
  uint8_t* flags = nullptr;
  if (in_place) {
    out_.resize_in_place(at + widest);  // within the capacity: nothing moves
    flags = out_.data() + at + header;
  } else {
    // The end points move to the scratch (which keeps them when it grows),
    // since the output may move when it grows for the glyph.
    uint8_t* const written = end_points;
    end_points = scratch(one_run ? 2 * n + 5 * num_points : kScratchLimit);
    if (end_points == nullptr) return Failure::OutOfMemory;
    if (ends_in_output) std::memcpy(end_points, written, 2 * n);
    if (one_run) flags = end_points + 2 * n;
  }
  uint8_t* const x_start = one_run ? flags + num_points : nullptr;
  uint8_t* const y_start = one_run ? x_start + 2 * num_points : nullptr;
  const PointRun whole{in_flags, num_points, glyph_stream.take(0), glyph_stream.remaining(),
                       overlap, !box_stored, flags, x_start, y_start};
  Points points;
  size_t used;
  if (one_run) {
    if (!decode_(whole, points.state, points.sizes)) return Failure::StreamTruncated;
    used = points.sizes.data_used;
  } else if (!measure_points(whole, points, used)) {
    return Failure::StreamTruncated;
  }
  // Moves past the coordinate bytes the kernel used; it reads none past
  // the stream's end, so this holds unless the kernel is wrong.
  if (glyph_stream.take(used) == nullptr) return Failure::StreamTruncated;
  const size_t x_size = points.sizes.x_size;
  const size_t y_size = points.sizes.y_size;

  const std::optional<uint16_t> stored_length = glyph_stream.read_255_uint16();
  if (!stored_length) return Failure::StreamTruncated;
  const uint16_t instruction_length = *stored_length;
  const uint8_t* instructions = s_.instruction.take(instruction_length);
  if (instructions == nullptr) return Failure::StreamTruncated;

  // A stored box replaces the computed one; a glyph without points has the
  // box 0, 0, 0, 0.
  const uint8_t* stored_box = nullptr;
  if (box_stored) {
    stored_box = s_.bbox.take(8);
    if (stored_box == nullptr) return Failure::StreamTruncated;
  } else if (num_points == 0) {
    points.state.x_min = points.state.y_min = points.state.x_max = points.state.y_max = 0;
  }
  s_.n_points = counts;
  s_.flag = flag_stream;
  s_.glyph = glyph_stream;

  const size_t body = num_points + x_size + y_size;
  const size_t size = header + instruction_length + body;
  uint8_t* p = nullptr;
  if (in_place) {
    const size_t end = glyph_end(at, size);
    if (end > max_end_) return Failure::DecodedFontTooLarge;
    // Long instructions can take the glyph past the room it was decoded
    // in; growing keeps the bytes decoded so far, which lie within the size.
    if (end > at + widest && !out_.resize(end)) return Failure::OutOfMemory;
    p = out_.data() + at;
    uint8_t* const points_at = p + header;
    // The y bytes go behind the x bytes, then flags and x bytes make way
    // for the instructions; neither move lands on bytes still to be moved.
    uint8_t* const y_at = points_at + instruction_length + num_points + x_size;
    uint8_t* const y_decoded = points_at + 3 * num_points;
    if (y_at != y_decoded && y_size > 0) std::memmove(y_at, y_decoded, y_size);
    if (instruction_length > 0) {
      std::memmove(points_at + instruction_length, points_at, num_points + x_size);
    }
    // The output already reaches the glyph's end: nothing grows.
    if (!pad_glyph(at, size)) return Failure::OutOfMemory;
  } else {
    if (const std::optional<Failure> failure = grow_glyph(size, p)) return *failure;
    std::memcpy(p + kGlyphHeaderSize, end_points, 2 * n);
  }
  // numberOfContours and the box, written straight into the output.
  store_be16(p, static_cast<uint16_t>(num_contours));
  if (stored_box != nullptr) {
    std::memcpy(p + 2, stored_box, 8);
  } else {
    store_be16(p + 2, static_cast<uint16_t>(points.state.x_min));
    store_be16(p + 4, static_cast<uint16_t>(points.state.y_min));
    store_be16(p + 6, static_cast<uint16_t>(points.state.x_max));
    store_be16(p + 8, static_cast<uint16_t>(points.state.y_max));
  }
  p += kGlyphHeaderSize + 2 * n;
  store_be16(p, instruction_length);
  p += 2;
  if (instruction_length > 0) std::memcpy(p, instructions, instruction_length);
  p += instruction_length;
  if (in_place) return Done{};
  if (!one_run) {
    write_points(whole, points, p);
    return Done{};
  }
  if (num_points > 0) std::memcpy(p, flags, num_points);
  p += num_points;
  if (x_size > 0) std::memcpy(p, x_start, x_size);
  p += x_size;
  if (y_size > 0) std::memcpy(p, y_start, y_size);
  return Done{};
}

Result<Done, Failure> GlyfDecoder::composite_glyph(uint32_t glyph) {
  if (!bit_set(s_.bbox_bitmap, glyph)) return Failure::CompositeWithoutBbox;
  const uint8_t* box = s_.bbox.take(8);
  if (box == nullptr) return Failure::StreamTruncated;
  // Each component is written as stored, its flags followed by its
  // arguments, so the glyph's components are one run of the composite stream.
  const uint64_t components_at = out_.size() + kGlyphHeaderSize;
  if (components_at > max_end_) return Failure::DecodedFontTooLarge;
  const uint8_t* components = s_.composite.take(0);
  size_t components_size = 0;
  bool have_instructions = false;
  const ComponentWalk walk = walk_components(s_.composite, have_instructions, [&](size_t n) {
    components_size = n;
    return components_at + n <= max_end_;
  });
  if (walk == ComponentWalk::Truncated) return Failure::StreamTruncated;
  if (walk == ComponentWalk::Stopped) return Failure::DecodedFontTooLarge;

  uint16_t length = 0;
  const uint8_t* instructions = nullptr;
  if (have_instructions) {
    const std::optional<uint16_t> stored_length = s_.glyph.read_255_uint16();
    if (!stored_length) return Failure::StreamTruncated;
    length = *stored_length;
    instructions = s_.instruction.take(length);
    if (instructions == nullptr) return Failure::StreamTruncated;
    if (components_at + components_size + 2 + length > max_end_) {
      return Failure::DecodedFontTooLarge;
    }
  }

  const size_t size = kGlyphHeaderSize + components_size + (have_instructions ? 2 + size_t{length} : 0);
  uint8_t* p = nullptr;
  if (const std::optional<Failure> failure = grow_glyph(size, p)) return *failure;
  store_be16(p, static_cast<uint16_t>(kCompositeContours));
  std::memcpy(p + 2, box, 8);
  std::memcpy(p + kGlyphHeaderSize, components, components_size);
  p += kGlyphHeaderSize + components_size;
  if (have_instructions) {
    store_be16(p, length);
    p += 2;
    if (length > 0) std::memcpy(p, instructions, length);
  }
  return Done{};
}

}  // namespace

Result<Done, Failure> reconstruct_glyf_loca(std::span<const uint8_t> in,
                                              Bytes& glyf_out, Bytes& loca_out,
                                              uint64_t max_glyf_size) {
  const std::optional<GlyfHeader> header = read_glyf_header(in);
  if (!header) return Failure::StreamTruncated;
  const uint16_t option_flags = header->optionFlags;
  const uint32_t num_glyphs = header->numGlyphs;
  const bool short_loca = header->indexFormat == 0;
  const uint32_t* sizes = header->sizes;

  const uint64_t bitmap_size = uint64_t{((num_glyphs + 31) >> 5) << 2};
  const uint64_t overlap_size = (option_flags & 1) ? (num_glyphs + 7) >> 3 : 0;
  if (sizes[5] < bitmap_size) return Failure::StreamTruncated;
  uint64_t end = kHeaderSize + overlap_size;
  for (int i = 0; i < 7; ++i) end += sizes[i];
  if (end > in.size()) return Failure::StreamTruncated;

  Streams s;
  const uint8_t* p = in.data() + kHeaderSize;
  ByteReader* cursors[7] = {&s.n_contour, &s.n_points,  &s.flag,
                                  &s.glyph,     &s.composite, &s.bbox,
                                  &s.instruction};
  // Every size lies within the input, as checked above, so fits size_t.
  for (int i = 0; i < 7; ++i) {
    if (i == 5) {
      s.bbox_bitmap = {p, static_cast<size_t>(bitmap_size)};
      *cursors[i] = ByteReader({p + bitmap_size, static_cast<size_t>(sizes[i] - bitmap_size)});
    } else {
      *cursors[i] = ByteReader({p, sizes[i]});
    }
    p += sizes[i];
  }
  s.overlap_bitmap = {p, static_cast<size_t>(overlap_size)};

  const size_t glyf_start = glyf_out.size();
  const uint64_t loca_limit = short_loca ? kShortLocaLimit : kLongLocaLimit;
  const uint64_t max_end = glyf_start + max_glyf_size;
  const size_t entry_size = short_loca ? 2 : 4;
  if (!loca_out.resize(entry_size * (size_t{num_glyphs} + 1))) return Failure::OutOfMemory;
  uint8_t* loca = loca_out.data();
  const auto put_loca = [&](uint64_t offset) {
    if (short_loca) {
      store_be16(loca, static_cast<uint16_t>(offset >> 1));
      loca += 2;
    } else {
      store_be32(loca, static_cast<uint32_t>(offset));
      loca += 4;
    }
  };

  GlyfDecoder decoder(s, glyf_out, max_end);
  for (uint32_t glyph = 0; glyph < num_glyphs; ++glyph) {
    put_loca(glyf_out.size() - glyf_start);
    const std::optional<uint16_t> raw = s.n_contour.read_u16();
    if (!raw) return Failure::StreamTruncated;
    const int16_t num_contours = static_cast<int16_t>(*raw);
    if (num_contours == 0) continue;
    Result<Done, Failure> done = num_contours > 0
                                       ? decoder.simple_glyph(glyph, num_contours)
                                       : decoder.composite_glyph(glyph);
    if (!done) return done;
    // Each glyph is padded so that the output's length is a multiple of 4;
    // with a glyf that starts at such a length every offset is one too.
    if (glyf_out.size() - glyf_start > loca_limit) {
      return Failure::TooLargeForLocaFormat;
    }
  }
  put_loca(glyf_out.size() - glyf_start);

  for (ByteReader* cursor : cursors) {
    if (!cursor->at_end()) return Failure::ExtraData;
  }
  return Done{};
}

uint64_t rebuilt_size_bound(std::span<const uint8_t> in) {
  const std::optional<GlyfHeader> header = read_glyf_header(in);
  if (!header) return 0;
  const uint64_t num_glyphs = header->numGlyphs;
  const uint32_t* sizes = header->sizes;
  // A glyph's header, instruction length and padding take at most 15 bytes;
  // each contour takes a point count byte or more for its 2-byte end point;
  // each point its flag, and for its coordinates at most twice its
  // coordinate data; components and instructions are copied as stored.
  const uint64_t glyf = 15 * num_glyphs + 2 * uint64_t{sizes[1]} + sizes[2] +
                        2 * uint64_t{sizes[3]} + sizes[4] + sizes[6];
  return glyf + 4 * (num_glyphs + 1);
}

}  // namespace woff2
