#pragma once

// Reads the 48-byte WOFF2 header. Takes the header's fields as stored and
// accepts any version, length and block fields; refuses fewer than 48
// bytes, a signature other than `wOF2` and a flavor other than TrueType, CFF
// or collection.

#include <cstdint>

#include "base/failures.h"
#include "base/result.h"
#include "base/byte_reader.h"
#include "base/write_cursor.h"

namespace woff2 {

inline constexpr size_t kWoff2HeaderSize = 48;

// The 48-byte WOFF2 header. Decoding uses flavor, numTables and
// totalSfntSize; the other fields are kept as stored for inspection.
struct Woff2Header {
  uint32_t flavor = 0;
  uint32_t length = 0;
  uint16_t numTables = 0;
  uint32_t totalSfntSize = 0;
  uint32_t totalCompressedSize = 0;
  uint16_t majorVersion = 0;
  uint16_t minorVersion = 0;
  uint32_t metaOffset = 0;
  uint32_t metaLength = 0;
  uint32_t metaOrigLength = 0;
  uint32_t privOffset = 0;
  uint32_t privLength = 0;
};

// Reads and checks the header; on success the reader stands at byte 48.
Result<Woff2Header, Failure> read_woff2_header(ByteReader& reader);

// Writes the 48 bytes of `header` behind the signature `wOF2`, the reserved
// field 0; false when the cursor has not that much room.
[[nodiscard]] bool write_woff2_header(WriteCursor& cursor, const Woff2Header& header);

}  // namespace woff2
