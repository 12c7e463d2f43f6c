#include <optional>

#include "base/failures.h"
#include "woff2/collection_directory/collection_directory.h"

namespace woff2 {

namespace {

// Reads the fonts' entries after numFonts, handing each font's flavor and
// indices to `font` (`index` for each of its indices); the failure of the
// first bad font, if any.
template <typename Font, typename Index>
std::optional<Failure> read_fonts(ByteReader& reader, uint16_t numTables, uint16_t numFonts,
                                  Font font, Index index) {
  for (uint32_t f = 0; f < numFonts; ++f) {
    std::optional<uint16_t> fontTables = reader.read_255_uint16();
    if (!fontTables) return Failure::TruncatedCollectionHeader;
    if (*fontTables == 0) return Failure::NoTablesInFont;

    std::optional<uint32_t> flavor = reader.read_u32();
    if (!flavor) return Failure::TruncatedCollectionHeader;
    font(*flavor, *fontTables);

    for (uint32_t t = 0; t < *fontTables; ++t) {
      std::optional<uint16_t> i = reader.read_255_uint16();
      if (!i) return Failure::TruncatedCollectionHeader;
      if (*i >= numTables) return Failure::InvalidTableIndex;
      index(*i);
    }
  }
  return std::nullopt;
}

}  // namespace

bool CollectionDirectory::add_font(uint32_t flavor, std::span<const uint16_t> indices) {
  return fonts.push_back({flavor, static_cast<uint32_t>(tableIndices.size()),
                          static_cast<uint32_t>(indices.size())}) &&
         tableIndices.append(indices.data(), indices.data() + indices.size());
}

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

  // Read once to check the fonts and count their indices, so that what is
  // kept is reserved at its exact size, then again to keep them.
  ByteReader counting = reader;
  uint64_t indices = 0;
  if (std::optional<Failure> failure = read_fonts(
          counting, numTables, *numFonts, [](uint32_t, uint16_t) {}, [&](uint16_t) { ++indices; })) {
    return *failure;
  }
  // Each index takes at least one byte of input, so their count fits size_t.
  if (!collection.fonts.reserve(*numFonts) ||
      !collection.tableIndices.reserve(static_cast<size_t>(indices))) {
    return Failure::OutOfMemory;
  }
  // The same bytes again: this reading cannot fail, and what it keeps fits
  // what was reserved.
  read_fonts(
      reader, numTables, *numFonts,
      [&](uint32_t flavor, uint16_t count) {
        (void)collection.fonts.push_back(
            {flavor, static_cast<uint32_t>(collection.tableIndices.size()), count});
      },
      [&](uint16_t index) { (void)collection.tableIndices.push_back(index); });
  return collection;
}

}  // namespace woff2
