#pragma once

#include <cstdint>

namespace woff2 {

// The bytes one decode's own buffers may hold allocated at once: the stream,
// the output, the rebuilt loca and the glyf scratch. Taking more than is left
// fails as a failed allocation would. Belongs to one decode on one thread.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes) : left_(bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // False, taking nothing, when less than `n` is left.
  [[nodiscard]] bool take(uint64_t n) {
    if (n > left_) return false;
    left_ -= n;
    return true;
  }
  void give_back(uint64_t n) noexcept { left_ += n; }

 private:
  uint64_t left_;
};

}  // namespace woff2
