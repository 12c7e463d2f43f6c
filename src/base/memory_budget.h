#pragma once

#include <cstdint>
#include <new>

namespace woff2 {

// The bytes one decode's own buffers may hold allocated at once: the stream,
// the output, the rebuilt loca and the glyf scratch. Taking more than is left
// throws std::bad_alloc, as a failed allocation would. Belongs to one decode
// on one thread.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes) : left_(bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  void take(uint64_t n) {
    if (n > left_) throw std::bad_alloc();
    left_ -= n;
  }
  void give_back(uint64_t n) noexcept { left_ += n; }

 private:
  uint64_t left_;
};

}  // namespace woff2
