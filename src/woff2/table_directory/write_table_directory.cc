/*
 * Writes a directory entry and foretells its size. Both functions choose the optional fields by
 * the same two conditions, so a change to one must be made in the other.
 */
#include "woff2/known_tags.h"
#include "woff2/table_directory/table_directory.h"

namespace woff2 {

namespace {

constexpr uint8_t kExplicitTagIndex = 63;

}  // namespace

size_t table_directory_entry_size(const TableDirectoryEntry& entry) {
  const bool explicit_tag = known_tag_index(entry.tag) == kExplicitTagIndex;
  // An explicit tag with length 128 and version 0, not glyf or loca, takes 1 + 4 + 2 = 7 bytes.
  return 1 + (explicit_tag ? 4 : 0) + size_uint_base128(entry.origLength) +
         (stores_transform_length(entry.tag, entry.transformVersion)
              ? size_uint_base128(entry.streamLength)
              : 0);
}

bool write_table_directory_entry(ByteAppender& out, const TableDirectoryEntry& entry) {
  const uint8_t index = known_tag_index(entry.tag);
  bool ok = out.put_u8(static_cast<uint8_t>(index | (entry.transformVersion << 6)));
  // Once an append fails, the short circuit keeps later fields from being written.
  if (index == kExplicitTagIndex) ok = ok && out.put_u32(entry.tag);
  ok = ok && out.put_uint_base128(entry.origLength);
  if (stores_transform_length(entry.tag, entry.transformVersion)) {
    ok = ok && out.put_uint_base128(entry.streamLength);
  }
  return ok;
}

}  // namespace woff2
