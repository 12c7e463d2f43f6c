#pragma once

#include <cstdint>
#include <span>

#include "base/limits.h"

namespace woff2 {

enum class EncodeEffort : uint8_t {
  Default,  // one Brotli pass in font mode
  Max,      // several passes over Brotli's settings and the stream order; the smallest wins
};

// The order of the tables in the directory, which is the stream order; each
// loca always follows its glyf.
enum class StreamOrder : uint8_t {
  Input,      // as the input's records list them (a collection: as first listed)
  Offset,     // as the tables lie in the input file
  Tag,        // by tag
  GlyfFirst,  // by tag, glyf and loca first
  GlyfLast,   // by tag, glyf and loca last
  Size,       // by size, the smallest first
  SizeDown,   // by size, the largest first
};

// Brotli's settings for one pass.
struct BrotliSettings {
  int quality = 11;
  // 0: the smallest window, at least 2^10, that holds the whole stream,
  // moved by `window_delta` bits (kept within 10 to 24).
  int window_bits = 0;
  int window_delta = 0;
  // 0: Brotli's own choice; else 16 to 24.
  int block_bits = 0;
  bool font_mode = true;
  // Brotli's distance parameters; -1 for its own (for font mode: 1 and 12).
  int npostfix = -1;
  int ndirect = -1;
  // Brotli's literal context modeling; off makes it code literals alike.
  bool literal_context = true;
};

// One way to write the file: an order and Brotli's settings.
struct EncodeCandidate {
  StreamOrder order = StreamOrder::Input;
  BrotliSettings brotli;
  // Where the stream's meta-blocks end: between two parts of a transformed
  // glyf (and, with `split_after_glyf`, after its last part) when all since
  // the last end holds at least `split_min` bytes, and so does the part
  // after (not asked after the glyf).
  bool split_glyf = false;
  bool split_after_glyf = false;
  uint32_t split_min = 0;
};

struct EncodeOptions {
  int quality = 11;  // Brotli quality, 0 to 11
  EncodeEffort effort = EncodeEffort::Default;
  // Allocation functions for Brotli's own memory; null for malloc and free.
  BrotliAllocator brotli;
  // When not empty, the ways to try instead of those the effort names (for
  // benchmarks); `quality` is then not read.
  std::span<const EncodeCandidate> candidates;
};

}  // namespace woff2
