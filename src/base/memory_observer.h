#pragma once

#include <cstddef>

// Memory the decoder takes outside operator new is told to this function
// when a program defines it: the bytes written into byte buffers (memory
// only reserved does not count until it is written), and Brotli's own
// allocations. The fuzz targets and the unit tests define it to hold a
// decode's peak to the memory model; in every other program it is absent
// and nothing is reported.
enum Woff2MemorySource { kWoff2ByteBuffers = 0, kWoff2Brotli = 1 };
extern "C" void woff2_observe_memory(int source, ptrdiff_t delta) __attribute__((weak));

namespace woff2 {

inline void observe_memory(Woff2MemorySource source, ptrdiff_t delta) {
  if (woff2_observe_memory != nullptr && delta != 0) woff2_observe_memory(source, delta);
}

}  // namespace woff2
