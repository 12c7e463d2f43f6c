#pragma once

#include <cstddef>
#include <cstdint>

namespace woff2 {

// One run of consecutive points of one simple glyph, decoded from the WOFF2
// flag and glyph streams into glyf flags and coordinate bytes.
struct PointRun {
  const uint8_t* in_flags;  // `count` WOFF2 flag bytes: bit 7 off-curve, low 7 bits the triplet
  size_t count;
  const uint8_t* data;  // the glyph stream at the run's first coordinate byte
  size_t data_size;     // bytes readable at `data`; nothing past them is read
  uint8_t extra_flags;  // OR-ed into every output flag (the glyph's overlap bit)
  bool compute_box;     // also track the range of the absolute coordinates
  uint8_t* out_flags;   // exactly `count` bytes are written
  uint8_t* x_out;       // may be written anywhere in [x_out, x_out + 2 * count)
  uint8_t* y_out;       // may be written anywhere in [y_out, y_out + 2 * count)
};

// Carried from one run of a glyph to the next; a glyph starts with PointState{}.
// The coordinates and their range are kept only by runs that compute the box.
struct PointState {
  uint16_t x = 0, y = 0;  // absolute coordinates after the last point, wrapping
  int16_t x_min = INT16_MAX, y_min = INT16_MAX;
  int16_t x_max = INT16_MIN, y_max = INT16_MIN;
};

struct PointRunSizes {
  size_t data_used;  // bytes taken from `data`
  size_t x_size;     // bytes of x coordinates written at x_out
  size_t y_size;     // bytes of y coordinates written at y_out
};

// Decodes a run; false when a point's coordinate bytes pass `data_size`, and
// the outputs then hold unspecified bytes.
using DecodePointsFn = bool (*)(const PointRun& run, PointState& state, PointRunSizes& sizes);

// The implementation that runs on every machine and compiler.
bool decode_points_generic(const PointRun& run, PointState& state, PointRunSizes& sizes);

}  // namespace woff2
