#pragma once

// The simple glyphs of real fonts as the point kernels see them: each glyph's
// flag bytes and coordinate data, found by walking the transformed glyf
// table's streams.

#include <cstdint>
#include <span>
#include <vector>

namespace woff2_test {

struct SimpleGlyph {
  std::span<const uint8_t> flags;  // one WOFF2 flag byte per point
  // The glyph stream from the glyph's first coordinate byte to 64 bytes past
  // its last one, or to the stream's end if that comes first.
  std::span<const uint8_t> data;
  std::vector<uint16_t> contour_points;
  bool overlap = false;     // the glyph's overlap bit is set
  bool box_stored = false;  // the glyph's box is stored rather than computed
};

// The transformed glyf tables of a WOFF2 file (one per glyf table marked
// transformed), decompressed; empty when the file does not decode that far.
std::vector<std::vector<uint8_t>> transformed_glyf_tables(std::span<const uint8_t> woff2);

// Every simple glyph of a transformed glyf table, pointing into it; the walk
// stops at the first glyph whose streams run short.
std::vector<SimpleGlyph> simple_glyphs(std::span<const uint8_t> transformed_glyf);

}  // namespace woff2_test
