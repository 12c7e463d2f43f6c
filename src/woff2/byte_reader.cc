/*
 * Decodes big-endian integers, byte runs and two variable-length number forms, moving one shared
 * cursor past what it reads. Fixed-size reads check the remaining length first, so a shortfall
 * leaves the cursor in place. The variable-length reads are built on them without rollback.
 */
#include "woff2/byte_reader.h"

#include <cstring>

namespace woff2 {

std::optional<uint8_t> ByteReader::read_u8() {
  if (remaining() < 1) return std::nullopt;
  return input_[position_++];
}

std::optional<uint16_t> ByteReader::read_u16() {
  if (remaining() < 2) return std::nullopt;
  const uint8_t* p = input_.data() + position_;
  position_ += 2;
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

std::optional<uint32_t> ByteReader::read_u32() {
  if (remaining() < 4) return std::nullopt;
  const uint8_t* p = input_.data() + position_;
  position_ += 4;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

bool ByteReader::read_bytes(size_t n, uint8_t* dest) {
  if (remaining() < n) return false;
  if (n > 0) std::memcpy(dest, input_.data() + position_, n);
  position_ += n;
  return true;
}

std::optional<uint16_t> ByteReader::read_255_uint16() {
  constexpr uint8_t kWordCode = 253;
  constexpr uint8_t kOneMoreByteCode2 = 254;
  constexpr uint8_t kOneMoreByteCode1 = 255;
  constexpr uint16_t kLowestUCode = 253;

  std::optional<uint8_t> code = read_u8();
  if (!code) return std::nullopt;
  switch (*code) {
    case kWordCode:
      return read_u16();
    case kOneMoreByteCode2: {
      std::optional<uint8_t> b = read_u8();
      if (!b) return std::nullopt;
      // Gives 506 to 761, while code 255 gives 253 to 508, so the ranges overlap: 254 0 and 255
      // 253 both read as 506.
      return static_cast<uint16_t>(kLowestUCode * 2 + *b);
    }
    case kOneMoreByteCode1: {
      std::optional<uint8_t> b = read_u8();
      if (!b) return std::nullopt;
      return static_cast<uint16_t>(kLowestUCode + *b);
    }
    default:
      return *code;
  }
}

Result<uint32_t, NumberError> ByteReader::read_uint_base128() {
  uint32_t accumulator = 0;
  for (int k = 1; k <= 5; ++k) {
    std::optional<uint8_t> b = read_u8();
    if (!b) return NumberError::OutOfBytes;
    // A first 0x80 would add only seven zero bits; a lone 0x00 still reads as zero.
    if (k == 1 && *b == 0x80) return NumberError::LeadingZero;
    // A set bit among the top seven would be shifted out.
    if (accumulator > 0x1FFFFFF) return NumberError::Overflow;
    accumulator = (accumulator << 7) | (*b & 0x7F);
    // A clear top bit ends the number: 0x81 0x00 leaves 1, then (1 << 7) | 0 = 128.
    if ((*b & 0x80) == 0) return accumulator;
  }
  return NumberError::TooLong;
}

}  // namespace woff2
