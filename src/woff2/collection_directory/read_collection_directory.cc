#include <algorithm>

#include "base/failures.h"
#include "woff2/collection_directory/collection_directory.h"

namespace woff2 {

Result<CollectionDirectory, Failure> read_collection_directory(
    ByteReader& reader, uint16_t numTables) {
  CollectionDirectory collection;
  std::optional<uint32_t> version = reader.read_u32();
  if (!version) return Failure::TruncatedCollectionHeader;
  if (*version != 0x00010000 && *version != 0x00020000) {
    return Failure::InvalidCollectionVersion;
  }
  collection.version = *version;

  std::optional<uint16_t> numFonts = reader.read_255_uint16();
  if (!numFonts) return Failure::TruncatedCollectionHeader;
  // Every entry takes at least six bytes, so the input bounds the reservation.
  collection.fonts.reserve(std::min<size_t>(*numFonts, reader.remaining() / 6));

  for (uint32_t f = 0; f < *numFonts; ++f) {
    std::optional<uint16_t> fontTables = reader.read_255_uint16();
    if (!fontTables) return Failure::TruncatedCollectionHeader;
    if (*fontTables == 0) return Failure::NoTablesInFont;

    CollectionFontEntry font;
    std::optional<uint32_t> flavor = reader.read_u32();
    if (!flavor) return Failure::TruncatedCollectionHeader;
    font.flavor = *flavor;

    font.tableIndices.reserve(std::min<size_t>(*fontTables, reader.remaining()));
    for (uint32_t t = 0; t < *fontTables; ++t) {
      std::optional<uint16_t> index = reader.read_255_uint16();
      if (!index) return Failure::TruncatedCollectionHeader;
      if (*index >= numTables) {
        return Failure::InvalidTableIndex;
      }
      font.tableIndices.push_back(*index);
    }
    collection.fonts.push_back(std::move(font));
  }
  return collection;
}

}  // namespace woff2
