#include <algorithm>

#include "base/stable_sort.h"
#include "ttf_header/sfnt_header.h"
#include "woff2/collection_directory/collection_directory.h"
#include "base/tag.h"

namespace woff2 {

uint64_t calculate_header_size(const CollectionDirectory& collection) {
  uint64_t size = 12;
  for (const CollectionFontEntry& font : collection.fonts) {
    size += 4 + calculate_header_size(font.count);
  }
  return size;
}

bool write_collection_header(CollectionDirectory& collection,
                             std::span<const TableRecord> records_by_entry,
                             std::span<uint8_t> region) {
  const auto by_tag = [&](uint16_t a, uint16_t b) {
    return records_by_entry[a].tag < records_by_entry[b].tag;
  };
  // Each font's tables in the order of its offset table; equal tags keep
  // the order of the font's tableIndices, with every standard library.
  for (const CollectionFontEntry& font : collection.fonts) {
    const std::span<uint16_t> indices = collection.indices_of(font);
    stable_sort_in_place(indices.begin(), indices.end(), by_tag);
  }

  WriteCursor cursor(region);
  const uint32_t num_fonts = static_cast<uint32_t>(collection.fonts.size());
  // Always version 1.0, without the DSIG fields.
  bool fits = write_ttc_header_fields(cursor, TtcHeaderFields{0x00010000, num_fonts});
  // The header region is below 4 GiB, as the whole output is.
  uint64_t offset = 12 + uint64_t{4} * num_fonts;
  for (const CollectionFontEntry& font : collection.fonts) {
    fits = fits && cursor.put_u32(static_cast<uint32_t>(offset));
    offset += calculate_header_size(font.count);
  }

  // Each offset table straight from the records, without a copy of them.
  for (const CollectionFontEntry& font : collection.fonts) {
    fits = fits && SfntHeader::fields_for(font.flavor, font.count).write_fields(cursor);
    for (uint16_t index : collection.indices_of(font)) {
      fits = fits && write_table_record(cursor, records_by_entry[index]);
    }
  }
  return fits;
}

}  // namespace woff2
