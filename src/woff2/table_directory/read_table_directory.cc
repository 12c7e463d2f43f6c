/*
 * Turns the front of the input into a list of table entries whose order alone says where each
 * table's bytes lie in the stream. Reading goes entry by entry and stops at the first failure,
 * giving no partial directory. Each entry's stream length is settled before it joins the running
 * total, which becomes the directory's total length.
 */
#include <algorithm>

#include "base/failures.h"
#include "woff2/known_tags.h"
#include "woff2/table_directory/table_directory.h"

namespace woff2 {

namespace {

constexpr uint8_t kExplicitTagIndex = 63;

Failure number_error(NumberError error) {
  return error == NumberError::OutOfBytes
             ? Failure::DirectoryTruncated
             : Failure::InvalidNumericValue;
}

// Works from the raw flags byte: 0xC0 gives version 3, which is plain for glyf and loca but
// transformed for any other tag.
bool is_transformed(Tag tag, uint8_t flags) {
  const uint8_t version = flags >> 6;
  if (tag == kGlyfTag || tag == kLocaTag) return version != 3;
  return version != 0;
}

}  // namespace

// An index past the last entry gives the sum of all lengths. Each call walks the entries from the
// front, so calling it for every entry costs quadratic time.
uint64_t TableDirectory::stream_offset(size_t index) const {
  uint64_t offset = 0;
  for (size_t i = 0; i < index && i < entries.size(); ++i) offset += entries[i].streamLength;
  return offset;
}

Result<TableDirectory, Failure> read_table_directory(ByteReader& reader,
                                                         uint16_t numTables) {
  TableDirectory directory;
  // Every entry takes at least two bytes, so what is left of the input
  // bounds the reservation, whatever numTables claims.
  if (!directory.entries.reserve(std::min<size_t>(numTables, reader.remaining() / 2))) {
    return Failure::OutOfMemory;
  }
  uint64_t offset = 0;
  for (uint32_t i = 0; i < numTables; ++i) {
    std::optional<uint8_t> flags = reader.read_u8();
    if (!flags) return Failure::DirectoryTruncated;

    TableDirectoryEntry entry;
    entry.transformVersion = *flags >> 6;
    const uint8_t index = *flags & 0x3F;
    if (index < kExplicitTagIndex) {
      entry.tag = kKnownTags[index];
    } else {
      std::optional<uint32_t> tag = reader.read_u32();
      if (!tag) return Failure::DirectoryTruncated;
      entry.tag = *tag;
    }

    Result<uint32_t, NumberError> orig = reader.read_uint_base128();
    if (!orig) return number_error(orig.error());
    entry.origLength = orig.value();
    // A plain table takes its original length in the stream; a stored transform length replaces
    // this below.
    entry.streamLength = entry.origLength;

    if (is_transformed(entry.tag, *flags)) {
      Result<uint32_t, NumberError> length = reader.read_uint_base128();
      if (!length) return number_error(length.error());
      entry.transformed = true;
      entry.streamLength = length.value();
    }

    // Must follow the transform length, since the stream holds the transformed bytes and not the
    // original ones.
    offset += entry.streamLength;
    if (!directory.entries.push_back(entry)) return Failure::OutOfMemory;
  }
  directory.totalStreamLength = offset;
  return directory;
}

}  // namespace woff2
