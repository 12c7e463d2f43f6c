#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace woff2 {

// Writes big-endian numbers into a fixed region, never past its end. A write
// that does not fit writes nothing and returns false, which the caller must
// pass on.
class WriteCursor {
 public:
  explicit WriteCursor(std::span<uint8_t> region) : region_(region) {}

  [[nodiscard]] bool put_u16(uint16_t v) {
    if (region_.size() - pos_ < 2) return false;
    region_[pos_++] = static_cast<uint8_t>(v >> 8);
    region_[pos_++] = static_cast<uint8_t>(v);
    return true;
  }
  [[nodiscard]] bool put_u32(uint32_t v) {
    if (region_.size() - pos_ < 4) return false;
    region_[pos_++] = static_cast<uint8_t>(v >> 24);
    region_[pos_++] = static_cast<uint8_t>(v >> 16);
    region_[pos_++] = static_cast<uint8_t>(v >> 8);
    region_[pos_++] = static_cast<uint8_t>(v);
    return true;
  }

  size_t position() const { return pos_; }

 private:
  std::span<uint8_t> region_;
  size_t pos_ = 0;
};

}  // namespace woff2
