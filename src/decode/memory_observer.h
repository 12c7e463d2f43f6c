#pragma once

#include <cstddef>

// Memory the decoder takes outside operator new is told to this function
// when a program defines it: byte buffers (a small one by its allocation, a
// paged one by its resident pages) and Brotli's own allocations. The fuzz targets define it to check each
// input's peak against the memory model; in every other program it is
// absent and nothing is reported.
enum Woff2MemorySource { kWoff2ByteBuffers = 0, kWoff2Brotli = 1 };
extern "C" void woff2_observe_memory(int source, ptrdiff_t delta) __attribute__((weak));

namespace woff2 {

inline void observe_memory(Woff2MemorySource source, ptrdiff_t delta) {
  if (woff2_observe_memory != nullptr && delta != 0) woff2_observe_memory(source, delta);
}

}  // namespace woff2
