#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/byte_writer.h"

namespace woff2 {

// Writes big-endian numbers into a fixed region, never past its end. A write
// that does not fit writes nothing and returns false, which the caller must
// pass on.
class WriteCursor {
 public:
  explicit WriteCursor(std::span<uint8_t> region) : region_(region) {}

  [[nodiscard]] bool put_u8(uint8_t v) {
    if (region_.size() - pos_ < 1) return false;
    region_[pos_++] = v;
    return true;
  }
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
  // The shortest-form WOFF2 numbers of base/byte_writer.h.
  [[nodiscard]] bool put_255_uint16(uint16_t v) {
    if (region_.size() - pos_ < size_255_uint16(v)) return false;
    pos_ += store_255_uint16(region_.data() + pos_, v);
    return true;
  }
  [[nodiscard]] bool put_uint_base128(uint32_t v) {
    if (region_.size() - pos_ < size_uint_base128(v)) return false;
    pos_ += store_uint_base128(region_.data() + pos_, v);
    return true;
  }
  [[nodiscard]] bool put_bytes(std::span<const uint8_t> bytes) {
    if (region_.size() - pos_ < bytes.size()) return false;
    if (!bytes.empty()) std::memcpy(region_.data() + pos_, bytes.data(), bytes.size());
    pos_ += bytes.size();
    return true;
  }

  size_t position() const { return pos_; }
  size_t remaining() const { return region_.size() - pos_; }

 private:
  std::span<uint8_t> region_;
  size_t pos_ = 0;
};

}  // namespace woff2
