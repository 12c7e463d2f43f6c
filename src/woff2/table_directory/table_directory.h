#pragma once

// Reads the table directory: numTables entries, each a flags byte, an
// optional tag, and one or two UIntBase128 lengths. Accepts repeated and
// unordered tags and zero lengths; refuses a cut entry and a malformed number.

#include <cstddef>
#include <cstdint>
#include "base/failures.h"
#include "base/result.h"
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/tag.h"
#include "base/trivial_vector.h"

namespace woff2 {

// One table of the WOFF2 table directory: how many bytes it takes in the
// decompressed stream and whether they are stored transformed. Its bytes
// follow those of the entry before it, so where they start is the sum of
// the lengths before it, and is not kept: a directory may hold 65,535
// entries of two input bytes each, and what each costs is held to 16 bytes.
struct TableDirectoryEntry {
  Tag tag = 0;
  uint32_t origLength = 0;
  uint32_t streamLength = 0;
  bool transformed = false;
  // Bits 6 and 7 of the entry's flags, as stored.
  uint8_t transformVersion = 0;
};
static_assert(sizeof(TableDirectoryEntry) == 16);

struct TableDirectory {
  TrivialVector<TableDirectoryEntry> entries;
  // Kept in 64 bits so that a directory whose lengths add up past 4 GiB
  // places its tables beyond the data instead of wrapping onto it.
  uint64_t totalStreamLength = 0;

  // The end of the furthest table in the stream; nothing past it is used.
  // The tables lie back to back, so it is the sum of their lengths.
  uint64_t used_stream_length() const { return totalStreamLength; }
  // Where entry `index`'s bytes start in the stream: the sum of the lengths
  // before it, added up on each call.
  uint64_t stream_offset(size_t index) const;
};

// Reads `numTables` entries; on success the reader stands after the last one.
// OutOfMemory when the entries cannot be held.
Result<TableDirectory, Failure> read_table_directory(ByteReader& reader,
                                                         uint16_t numTables);

// Whether an entry of this tag and transform version stores a transformLength:
// for glyf and loca every version but 3 (the null transform), for any other
// table every version but 0.
constexpr bool stores_transform_length(Tag tag, uint8_t version) {
  return (tag == kGlyfTag || tag == kLocaTag) ? version != 3 : version != 0;
}

// Appends one entry in its shortest form: a known tag by its index, any
// other behind index 63; origLength, and streamLength as the transformLength
// where the tag and transformVersion store one (`transformed` is not read).
// False when memory cannot be had.
[[nodiscard]] bool write_table_directory_entry(ByteAppender& out,
                                               const TableDirectoryEntry& entry);
// The bytes write_table_directory_entry appends for `entry`.
size_t table_directory_entry_size(const TableDirectoryEntry& entry);

}  // namespace woff2
