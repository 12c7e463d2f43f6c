#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/test_bytes.h"

namespace woff2_test {

// Checks what every offset table written by the decoder must satisfy: the
// search fields, records sorted by tag, tables 4-byte aligned inside the
// file, zero padding, and each record's checksum (head's taken with its
// checkSumAdjustment as zero).
void expect_well_formed_offset_table(std::span<const uint8_t> file, size_t at);

// A TrueType glyph reduced to what it means, so that two encodings of the
// same outline compare equal.
struct GlyphPoint {
  int32_t x, y;
  bool on_curve;
  bool operator==(const GlyphPoint&) const = default;
};
struct Glyph {
  int16_t num_contours = 0;
  int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  std::vector<uint16_t> end_points;
  ByteVec instructions;
  std::vector<GlyphPoint> points;
  bool overlap_any = false;   // some flag carries OVERLAP_SIMPLE
  bool overlap_all = false;   // every flag carries it
  bool uses_repeat = false;   // some flag carries REPEAT_FLAG
  ByteVec components;         // composite: the component records as stored
  size_t size = 0;            // bytes the description takes
  bool operator==(const Glyph& o) const {
    return num_contours == o.num_contours && x_min == o.x_min && y_min == o.y_min &&
           x_max == o.x_max && y_max == o.y_max && end_points == o.end_points &&
           instructions == o.instructions && points == o.points &&
           overlap_any == o.overlap_any && components == o.components;
  }
};

// Parses one glyph description; an empty span gives the empty glyph. Fails
// the calling test when the description runs past `data`.
Glyph parse_glyph(std::span<const uint8_t> data);

// Glyph offsets from a loca table of the given format (0 short, 1 long).
std::vector<uint32_t> loca_offsets(std::span<const uint8_t> loca, int format);

}  // namespace woff2_test
