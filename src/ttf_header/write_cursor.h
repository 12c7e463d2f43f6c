#pragma once

#include <cstdint>
#include <span>

namespace woff2 {

// Writes big-endian numbers into a fixed region, never past its end. A write
// that does not fit is dropped and marks the cursor as overrun.
class WriteCursor {
 public:
  explicit WriteCursor(std::span<uint8_t> region) : region_(region) {}

  void put_u16(uint16_t v) {
    if (!fits(2)) return;
    region_[pos_++] = static_cast<uint8_t>(v >> 8);
    region_[pos_++] = static_cast<uint8_t>(v);
  }
  void put_u32(uint32_t v) {
    if (!fits(4)) return;
    region_[pos_++] = static_cast<uint8_t>(v >> 24);
    region_[pos_++] = static_cast<uint8_t>(v >> 16);
    region_[pos_++] = static_cast<uint8_t>(v >> 8);
    region_[pos_++] = static_cast<uint8_t>(v);
  }

  size_t position() const { return pos_; }
  bool overrun() const { return overrun_; }

 private:
  bool fits(size_t n) {
    if (region_.size() - pos_ < n) {
      overrun_ = true;
      return false;
    }
    return true;
  }

  std::span<uint8_t> region_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

}  // namespace woff2
