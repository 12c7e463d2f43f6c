#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "decode/result.h"

namespace woff2 {

// Why a UIntBase128 could not be read.
enum class NumberError { OutOfBytes, LeadingZero, TooLong, Overflow };

// Forward-only cursor over borrowed input bytes. Every read checks what
// remains and reports failure instead of reading past the end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> input) : input_(input) {}

  size_t remaining() const { return input_.size() - position_; }
  size_t position() const { return position_; }

  std::optional<uint8_t> read_u8();
  // Big-endian reads; on a shortfall they report failure and do not move.
  std::optional<uint16_t> read_u16();
  std::optional<uint32_t> read_u32();
  // Copies n bytes into `dest`; false (and no move) when fewer remain.
  bool read_bytes(size_t n, uint8_t* dest);

  // The WOFF2 255UInt16 encoding; consumed bytes stay consumed on failure.
  std::optional<uint16_t> read_255_uint16();
  // The WOFF2 UIntBase128 encoding; consumed bytes stay consumed on failure.
  Result<uint32_t, NumberError> read_uint_base128();

 private:
  std::span<const uint8_t> input_;
  size_t position_ = 0;
};

}  // namespace woff2
