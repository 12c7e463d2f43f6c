/*
 * Finds each simple glyph's flag and coordinate bytes inside real fonts. One function decompresses
 * a WOFF2 file and cuts out its transformed glyf tables; the other walks such a table glyph by
 * glyph. The table holds seven streams read in parallel, so glyphs that are not reported must
 * still consume their share, or later glyphs would read from the wrong place. The returned spans
 * point into the table passed in, which has to outlive them.
 */
#include "support/simple_glyphs.h"

#include <algorithm>
#include <optional>

#include "glyf_decoder/triplet_table.h"
#include "woff2/brotli_stream.h"
#include "base/byte_reader.h"
#include "woff2/collection_directory/collection_directory.h"
#include "woff2/table_directory/table_directory.h"
#include "base/tag.h"
#include "woff2/woff2_header.h"

namespace woff2_test {

std::vector<std::vector<uint8_t>> transformed_glyf_tables(std::span<const uint8_t> woff2) {
  std::vector<std::vector<uint8_t>> tables;
  woff2::ByteReader reader(woff2);
  auto header = woff2::read_woff2_header(reader);
  if (!header) return tables;
  auto directory = woff2::read_table_directory(reader, header.value().numTables);
  if (!directory) return tables;
  // The collection directory sits between the table directory and the compressed data, so it is
  // read here just to move the reader past it.
  if (header.value().flavor == woff2::kCollectionFlavor &&
      !woff2::read_collection_directory(reader, header.value().numTables)) {
    return tables;
  }
  auto stream = woff2::decompress_stream(reader, directory.value(), uint64_t{1} << 32);
  if (!stream) return tables;
  const uint8_t* at = stream.value().data();
  for (const woff2::TableDirectoryEntry& e : directory.value().entries) {
    if (e.tag == woff2::kGlyfTag && e.transformed) tables.emplace_back(at, at + e.streamLength);
    // Tables lie back to back in directory order, so the skipped ones advance the pointer too.
    at += e.streamLength;
  }
  return tables;
}

namespace {

// Stream bytes after a glyph's coordinates that its data span takes in too.
constexpr size_t kDataAfter = 64;

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Bits count from the top of each byte: glyph 10 is byte 1, mask 0x20. An index past the end reads
// as clear, which covers an absent overlap bitmap.
bool bit_set(std::span<const uint8_t> bits, uint32_t i) {
  return i / 8 < bits.size() && (bits[i / 8] & (0x80 >> (i % 8))) != 0;
}

// Whether a composite glyph's components ask for instructions; false when
// the stream runs short.
bool skip_components(woff2::ByteReader& composite, bool& have_instructions) {
  uint16_t flags;
  do {
    const std::optional<uint16_t> stored = composite.read_u16();
    if (!stored) return false;
    flags = *stored;
    // The flags word is already consumed; what is left is the glyph index, two arguments of one or
    // two bytes each, and an optional transform.
    size_t size = 2 + ((flags & 1) ? 4 : 2);
    if (flags & (1 << 3)) {
      size += 2;
    } else if (flags & (1 << 6)) {
      size += 4;
    } else if (flags & (1 << 7)) {
      size += 8;
    }
    if (!composite.take(size)) return false;
    if (flags & (1 << 8)) have_instructions = true;
  } while (flags & (1 << 5));
  return true;
}

}  // namespace

std::vector<SimpleGlyph> simple_glyphs(std::span<const uint8_t> in) {
  std::vector<SimpleGlyph> glyphs;
  if (in.size() < 36) return glyphs;
  const uint8_t* h = in.data();
  const bool has_overlap = (h[3] & 1) != 0;
  const uint32_t num_glyphs = (uint32_t{h[4]} << 8) | h[5];
  uint64_t end = 36 + (has_overlap ? (num_glyphs + 7) / 8 : 0);
  for (int i = 0; i < 7; ++i) end += be32(h + 8 + 4 * i);
  const uint64_t bitmap_size = ((num_glyphs + 31) / 32) * 4;
  // Sizes are summed in 64 bits, so huge ones cannot wrap. The second test guarantees that the
  // bitmap fits its stream before it is taken.
  if (end > in.size() || be32(h + 28) < bitmap_size) return glyphs;

  woff2::ByteReader streams[7];
  const uint8_t* p = h + 36;
  for (int i = 0; i < 7; ++i) {
    streams[i] = woff2::ByteReader({p, be32(h + 8 + 4 * i)});
    p += be32(h + 8 + 4 * i);
  }
  auto& [contours, points, flags, glyph, composite, bbox, instructions] = streams;
  const std::span<const uint8_t> bbox_bitmap(bbox.take(bitmap_size), bitmap_size);
  const std::span<const uint8_t> overlap_bitmap(p, has_overlap ? (num_glyphs + 7) / 8 : 0);

  for (uint32_t g = 0; g < num_glyphs; ++g) {
    const std::optional<uint16_t> raw = contours.read_u16();
    if (!raw) break;
    const int16_t n = static_cast<int16_t>(*raw);
    if (n < 0) {
      bool have_instructions = false;
      if (!skip_components(composite, have_instructions)) break;
      // The instruction length sits in the glyph stream, so it must be consumed to keep the next
      // simple glyph's coordinates aligned.
      if (have_instructions && !glyph.read_255_uint16()) break;
      continue;
    }
    if (n == 0) continue;
    SimpleGlyph s;
    size_t total = 0;
    for (int c = 0; c < n; ++c) {
      const std::optional<uint16_t> count = points.read_255_uint16();
      if (!count) return glyphs;
      s.contour_points.push_back(*count);
      total += *count;
    }
    const uint8_t* f = flags.take(total);
    if (f == nullptr) break;
    s.flags = {f, total};
    size_t data_size = 0;
    for (uint8_t flag : s.flags) data_size += woff2::kTriplets[flag & 0x7F].data_bytes;
    // Taking zero bytes yields the current position without moving, so the span must be set before
    // the coordinates are consumed.
    s.data = {glyph.take(0), std::min(glyph.remaining(), data_size + kDataAfter)};
    if (!glyph.take(data_size) || !glyph.read_255_uint16()) break;
    s.overlap = bit_set(overlap_bitmap, g);
    s.box_stored = bit_set(bbox_bitmap, g);
    glyphs.push_back(std::move(s));
  }
  return glyphs;
}

}  // namespace woff2_test
