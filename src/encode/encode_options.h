#pragma once

#include <cstdint>

#include "base/limits.h"

namespace woff2 {

enum class EncodeEffort : uint8_t {
  Default,  // one Brotli pass in font mode
  Max,      // several passes over Brotli's settings and the stream order; the smallest wins
};

struct EncodeOptions {
  int quality = 11;  // Brotli quality, 0 to 11
  EncodeEffort effort = EncodeEffort::Default;
  // Allocation functions for Brotli's own memory; null for malloc and free.
  BrotliAllocator brotli;
};

}  // namespace woff2
