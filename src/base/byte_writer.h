#pragma once

// The writing side of ByteReader: unchecked big-endian stores for code that
// has sized its region once, the shortest-form WOFF2 numbers and their sizes,
// and an appender that grows a Bytes buffer. Fixed regions are written
// through WriteCursor (base/write_cursor.h), which takes the same numbers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/bytes.h"

namespace woff2 {

inline void store_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The WOFF2 255UInt16 encoding in its shortest form: one byte below 253,
// two up to 761 (code 255 adds 253, code 254 adds 506), else code 253 and
// the value as a UInt16. Gives the bytes written at `p` (at most 3).
inline size_t store_255_uint16(uint8_t* p, uint16_t v) {
  if (v < 253) {
    p[0] = static_cast<uint8_t>(v);
    return 1;
  }
  if (v < 506) {
    p[0] = 255;
    p[1] = static_cast<uint8_t>(v - 253);
    return 2;
  }
  if (v < 762) {
    p[0] = 254;
    p[1] = static_cast<uint8_t>(v - 506);
    return 2;
  }
  p[0] = 253;
  store_be16(p + 1, v);
  return 3;
}
constexpr size_t size_255_uint16(uint16_t v) { return v < 253 ? 1 : v < 762 ? 2 : 3; }

// The WOFF2 UIntBase128 encoding in its shortest form: seven bits a byte,
// most significant first, no leading zero group. Gives the bytes written at
// `p` (at most 5).
constexpr size_t size_uint_base128(uint32_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}
inline size_t store_uint_base128(uint8_t* p, uint32_t v) {
  const size_t n = size_uint_base128(v);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t group = static_cast<uint8_t>((v >> (7 * (n - 1 - i))) & 0x7F);
    p[i] = i + 1 < n ? static_cast<uint8_t>(group | 0x80) : group;
  }
  return n;
}

// Appends to a Bytes buffer. A write that cannot have its memory writes
// nothing and returns false; the appender also remembers it, so that a
// sequence of writes may be checked once through ok().
class ByteAppender {
 public:
  explicit ByteAppender(Bytes& out) : out_(out) {}

  bool ok() const { return ok_; }
  size_t size() const { return out_.size(); }

  bool put_u8(uint8_t v) { return put(&v, 1); }
  bool put_u16(uint16_t v) {
    uint8_t b[2];
    store_be16(b, v);
    return put(b, 2);
  }
  bool put_u32(uint32_t v) {
    uint8_t b[4];
    store_be32(b, v);
    return put(b, 4);
  }
  bool put_255_uint16(uint16_t v) {
    uint8_t b[3];
    return put(b, store_255_uint16(b, v));
  }
  bool put_uint_base128(uint32_t v) {
    uint8_t b[5];
    return put(b, store_uint_base128(b, v));
  }
  bool put_bytes(std::span<const uint8_t> bytes) { return put(bytes.data(), bytes.size()); }
  // `n` zero bytes.
  bool put_zeros(size_t n) {
    if (ok_ && out_.resize(out_.size() + n, 0)) return true;
    ok_ = false;
    return false;
  }

 private:
  bool put(const uint8_t* p, size_t n) {
    if (ok_ && (n == 0 || out_.insert(out_.end(), p, p + n))) return true;
    ok_ = false;
    return false;
  }

  Bytes& out_;
  bool ok_ = true;
};

}  // namespace woff2
