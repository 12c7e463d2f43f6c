#pragma once

#include <atomic>
#include <cstddef>

// Memory the decoder takes outside operator new is told to the observer a
// program registers: the bytes written into byte buffers (memory only
// reserved does not count until it is written), and Brotli's own
// allocations. The fuzz targets and the unit tests register one at start-up
// to hold a decode's peak to the memory model; without one nothing is
// reported.
enum Woff2MemorySource { kWoff2ByteBuffers = 0, kWoff2Brotli = 1 };

namespace woff2 {

using MemoryObserver = void (*)(Woff2MemorySource source, ptrdiff_t delta);

namespace detail {
inline constinit std::atomic<MemoryObserver> registered_memory_observer{nullptr};
}  // namespace detail

// Registers the observer, or none with null; done before any decode starts.
inline void set_memory_observer(MemoryObserver observer) {
  detail::registered_memory_observer.store(observer, std::memory_order_relaxed);
}
inline MemoryObserver memory_observer() {
  return detail::registered_memory_observer.load(std::memory_order_relaxed);
}

inline void observe_memory(Woff2MemorySource source, ptrdiff_t delta) {
  const MemoryObserver observer = memory_observer();
  if (observer != nullptr && delta != 0) observer(source, delta);
}

}  // namespace woff2
