#pragma once

#include <cstdint>

#include "decode/decode_error.h"
#include "decode/result.h"
#include "woff2/byte_reader.h"

namespace woff2 {

inline constexpr size_t kWoff2HeaderSize = 48;

// The fields of the 48-byte WOFF2 header that decoding uses.
struct Woff2Header {
  uint32_t flavor = 0;
  uint16_t numTables = 0;
  uint32_t totalSfntSize = 0;
};

// Reads and checks the header; on success the reader stands at byte 48.
Result<Woff2Header, DecodeError> read_woff2_header(ByteReader& reader);

}  // namespace woff2
