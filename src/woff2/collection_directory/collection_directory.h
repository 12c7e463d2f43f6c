#pragma once

// Reads the collection directory and writes the TTC header. Accepts versions
// 1.0 and 2.0, fonts that share tables and any font flavor; refuses a cut
// directory, another version, a font of no tables and an index past the
// table directory.

#include <cstdint>
#include <span>

#include "base/failures.h"
#include "base/result.h"
#include "ttf_header/table_record.h"
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/trivial_vector.h"

namespace woff2 {

// One font of a WOFF2 collection: its sfnt version and where the indices
// of the directory entries that make it up lie in the collection's list.
// Twelve bytes a font, whatever numFonts says: one font takes six bytes of
// input and puts 16 or more into the output.
struct CollectionFontEntry {
  uint32_t flavor = 0;
  uint32_t first = 0;
  uint32_t count = 0;
};

struct CollectionDirectory {
  uint32_t version = 0;
  TrivialVector<CollectionFontEntry> fonts;
  // Every font's table indices, one font after another.
  TrivialVector<uint16_t> tableIndices;

  std::span<const uint16_t> indices_of(const CollectionFontEntry& font) const {
    return std::span<const uint16_t>(tableIndices.data(), tableIndices.size())
        .subspan(font.first, font.count);
  }
  std::span<uint16_t> indices_of(const CollectionFontEntry& font) {
    return std::span<uint16_t>(tableIndices.data(), tableIndices.size())
        .subspan(font.first, font.count);
  }
  // Appends a font of the given tables; false when memory cannot be had.
  [[nodiscard]] bool add_font(uint32_t flavor, std::span<const uint16_t> indices);
};

// Reads the collection directory that follows the table directory; on
// success the reader stands on the first byte of the compressed stream.
// OutOfMemory when the fonts' entries cannot be held.
Result<CollectionDirectory, Failure> read_collection_directory(
    ByteReader& reader, uint16_t numTables);

// Appends the collection directory: version, numFonts, and per font its
// table count, flavor and table indices, every number in its shortest form;
// with an `index_map`, each index i is written as index_map[i]. At most
// 65535 fonts of at most 65535 tables each. False when memory cannot be had.
[[nodiscard]] bool write_collection_directory(ByteAppender& out,
                                              const CollectionDirectory& collection,
                                              std::span<const uint16_t> index_map = {});

// Bytes of the TTC header plus every font's offset table.
uint64_t calculate_header_size(const CollectionDirectory& collection);

// Writes the TTC header and one offset table per font into `region`, which
// is exactly calculate_header_size(collection) bytes long. `records_by_entry`
// holds the record of table directory entry i at index i. Sorts each font's
// tableIndices by tag, equal tags in the order listed. False when the region
// is too short.
[[nodiscard]] bool write_collection_header(CollectionDirectory& collection,
                             std::span<const TableRecord> records_by_entry,
                             std::span<uint8_t> region);

}  // namespace woff2
