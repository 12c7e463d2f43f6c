#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "base/result.h"

namespace woff2 {

// Unchecked big-endian loads, for code that has checked its range once (the
// checksum loop, a field of a table already placed); every other read goes
// through ByteReader.
inline uint16_t load_be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
         uint32_t{p[3]};
}

// Why a UIntBase128 could not be read.
enum class NumberError { OutOfBytes, LeadingZero, TooLong, Overflow };

// The one reader of big-endian data: a forward-only cursor over borrowed
// bytes, used by every stage, the glyf streams included. Every read checks
// what remains and reports failure instead of reading past the end.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> input)
      : begin_(input.data()), next_(input.data()), end_(input.data() + input.size()) {}

  size_t remaining() const { return static_cast<size_t>(end_ - next_); }
  size_t position() const { return static_cast<size_t>(next_ - begin_); }
  bool at_end() const { return next_ == end_; }

  [[nodiscard]] std::optional<uint8_t> read_u8() {
    if (next_ == end_) return std::nullopt;
    return *next_++;
  }
  // Big-endian reads; on a shortfall they report failure and do not move.
  [[nodiscard]] std::optional<uint16_t> read_u16() {
    if (remaining() < 2) return std::nullopt;
    const uint16_t v = load_be16(next_);
    next_ += 2;
    return v;
  }
  [[nodiscard]] std::optional<uint32_t> read_u32() {
    if (remaining() < 4) return std::nullopt;
    const uint32_t v = load_be32(next_);
    next_ += 4;
    return v;
  }
  // Points at the next `n` bytes and skips them; null (and no move) when
  // fewer remain.
  [[nodiscard]] const uint8_t* take(size_t n) {
    if (remaining() < n) return nullptr;
    const uint8_t* p = next_;
    next_ += n;
    return p;
  }
  // Copies n bytes into `dest`; false (and no move) when fewer remain.
  [[nodiscard]] bool read_bytes(size_t n, uint8_t* dest) {
    const uint8_t* p = take(n);
    if (p == nullptr) return false;
    if (n > 0) std::memcpy(dest, p, n);
    return true;
  }

  // The WOFF2 255UInt16 encoding; consumed bytes stay consumed on failure.
  [[nodiscard]] std::optional<uint16_t> read_255_uint16() {
    const std::optional<uint8_t> code = read_u8();
    if (!code) return std::nullopt;
    if (*code < kWordCode) return *code;
    if (*code == kWordCode) return read_u16();
    const std::optional<uint8_t> b = read_u8();
    if (!b) return std::nullopt;
    return one_more_byte(*code, *b);
  }
  // Reads `n` 255UInt16 numbers in a row, handing each to `each`; false when
  // the bytes run out. With room for the longest form of all of them, which
  // one check proves, they are read without checking each; otherwise one by
  // one as read_255_uint16() does.
  template <typename Each>
  [[nodiscard]] bool read_255_uint16s(size_t n, Each&& each) {
    if (n > remaining() / 3) {
      for (size_t i = 0; i < n; ++i) {
        const std::optional<uint16_t> v = read_255_uint16();
        if (!v) return false;
        each(*v);
      }
      return true;
    }
    const uint8_t* p = next_;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t code = p[0];
      uint16_t v = code;
      if (code >= kWordCode) {
        v = code == kWordCode ? load_be16(p + 1) : one_more_byte(code, p[1]);
        p += code == kWordCode ? 2 : 1;
      }
      ++p;
      each(v);
    }
    next_ = p;
    return true;
  }
  // The WOFF2 UIntBase128 encoding; consumed bytes stay consumed on failure.
  [[nodiscard]] Result<uint32_t, NumberError> read_uint_base128() {
    uint32_t accumulator = 0;
    for (int k = 1; k <= 5; ++k) {
      const std::optional<uint8_t> b = read_u8();
      if (!b) return NumberError::OutOfBytes;
      if (k == 1 && *b == 0x80) return NumberError::LeadingZero;
      // A set bit among the top seven would be shifted out.
      if (accumulator > 0x1FFFFFF) return NumberError::Overflow;
      accumulator = (accumulator << 7) | (*b & 0x7F);
      if ((*b & 0x80) == 0) return accumulator;
    }
    return NumberError::TooLong;
  }

 private:
  // 255UInt16 codes: below 253 the value itself; 253 a UInt16 follows; 254
  // and 255 one more byte, to which they add 506 and 253.
  static constexpr uint8_t kWordCode = 253;
  static constexpr uint8_t kOneMoreByteCode2 = 254;
  static constexpr uint16_t kLowestUCode = 253;
  static uint16_t one_more_byte(uint8_t code, uint8_t b) {
    return static_cast<uint16_t>((code == kOneMoreByteCode2 ? kLowestUCode * 2 : kLowestUCode) + b);
  }

  // The bytes as three pointers, so that a read checks and moves one of
  // them; all null for a reader of nothing.
  const uint8_t* begin_ = nullptr;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
};

}  // namespace woff2
