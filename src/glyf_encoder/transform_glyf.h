#pragma once

// The forward glyf transform (version 0): turns a font's glyf and loca into
// the transformed glyf table that reconstruct_glyf_loca rebuilds. Takes any
// glyph the rebuild gives back exactly; refuses a loca that does not fit
// numGlyphs or glyf, a zero-contour glyph with a box, and glyph data the
// transform cannot carry (a flag run past the points, a cut glyph, bytes
// past a glyph's padding), each with its own failure.

#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/failures.h"
#include "base/result.h"

namespace woff2 {

struct GlyfSource {
  std::span<const uint8_t> glyf;
  std::span<const uint8_t> loca;
  uint16_t num_glyphs = 0;
  bool long_loca = false;  // head.indexToLocFormat != 0
};

struct TransformedGlyf {
  // The glyf table the rebuild writes: every glyph padded to 4 bytes.
  uint64_t rebuilt_glyf_size = 0;
  // The loca format written in the transformed header: the source's, or
  // long where the rebuilt glyf outgrows a short loca (or `force_long`).
  bool long_loca = false;
};

// The transformed table in its parts, which follow each other in this order:
// the 36-byte header, the nContour, nPoints, flag, glyph and composite
// streams, the bbox bitmap, the boxes (the bitmap and boxes being the bbox
// stream), the instruction stream, and the overlap bitmap (empty when no
// glyph overlaps). Kept apart so that the table is never copied whole.
struct GlyfParts {
  static constexpr size_t kCount = 10;
  Bytes part[kCount];

  uint64_t size() const;
  std::span<const uint8_t> operator[](size_t i) const { return {part[i].data(), part[i].size()}; }
  // Sets the loca format in the header.
  void set_loca_format(bool long_loca);
};

// Transforms `source` into `parts` (empty on entry); on failure `parts`
// holds the streams as far as they got.
Result<TransformedGlyf, Failure> transform_glyf(const GlyfSource& source, bool force_long,
                                                GlyfParts& parts);
// The same, the parts joined into `out` (empty on entry).
Result<TransformedGlyf, Failure> transform_glyf(const GlyfSource& source, bool force_long,
                                                Bytes& out);

// Sets the loca format in a transformed table's header.
void set_transformed_loca_format(std::span<uint8_t> transformed, bool long_loca);

// Checks loca against numGlyphs and glyf the way transform_glyf does,
// without transforming: for a pair stored as it is.
Result<Done, Failure> check_loca(const GlyfSource& source);

}  // namespace woff2
