#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace woff2 {

// A forward cursor over one stream of the transformed glyf table. Each read
// checks what remains and reports false on a shortfall.
class GlyfStreamCursor {
 public:
  GlyfStreamCursor() = default;
  GlyfStreamCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t remaining() const { return size_ - pos_; }
  bool at_end() const { return pos_ == size_; }

  bool read_u8(uint8_t& v) {
    if (remaining() < 1) return false;
    v = data_[pos_++];
    return true;
  }
  bool read_u16(uint16_t& v) {
    if (remaining() < 2) return false;
    v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  // A big-endian number of `n` bytes (1 to 4).
  bool read_be(size_t n, uint32_t& v) {
    if (remaining() < n) return false;
    uint32_t r = 0;
    for (size_t i = 0; i < n; ++i) r = (r << 8) | data_[pos_ + i];
    pos_ += n;
    v = r;
    return true;
  }
  bool read_255_uint16(uint16_t& v) {
    uint8_t code;
    if (!read_u8(code)) return false;
    if (code == 253) return read_u16(v);
    if (code == 254 || code == 255) {
      uint8_t b;
      if (!read_u8(b)) return false;
      v = static_cast<uint16_t>((code == 254 ? 506 : 253) + b);
      return true;
    }
    v = code;
    return true;
  }
  // Points at the next `n` bytes and skips them; null on a shortfall.
  const uint8_t* take(size_t n) {
    if (remaining() < n) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};

}  // namespace woff2
