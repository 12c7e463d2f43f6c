#include <algorithm>

#include "ttf_header/sfnt_header.h"
#include "woff2/collection_directory/collection_directory.h"
#include "base/tag.h"

namespace woff2 {

uint64_t calculate_header_size(const CollectionDirectory& collection) {
  uint64_t size = 12;
  for (const CollectionFontEntry& font : collection.fonts) {
    size += 4 + calculate_header_size(font.tableIndices.size());
  }
  return size;
}

bool write_collection_header(CollectionDirectory& collection,
                             std::span<const TableRecord> records_by_entry,
                             std::span<uint8_t> region) {
  for (CollectionFontEntry& font : collection.fonts) {
    std::sort(font.tableIndices.begin(), font.tableIndices.end(),
              [&](uint16_t a, uint16_t b) {
                return records_by_entry[a].tag < records_by_entry[b].tag;
              });
  }

  WriteCursor cursor(region);
  const uint32_t num_fonts = static_cast<uint32_t>(collection.fonts.size());
  bool fits = cursor.put_u32(kCollectionFlavor) &&
              cursor.put_u16(1) &&  // majorVersion: always 1.0, without DSIG fields
              cursor.put_u16(0) && cursor.put_u32(num_fonts);
  // The header region is below 4 GiB, as the whole output is.
  uint64_t offset = 12 + uint64_t{4} * num_fonts;
  for (const CollectionFontEntry& font : collection.fonts) {
    fits = fits && cursor.put_u32(static_cast<uint32_t>(offset));
    offset += calculate_header_size(font.tableIndices.size());
  }

  std::vector<TableRecord> records;
  for (const CollectionFontEntry& font : collection.fonts) {
    records.clear();
    for (uint16_t index : font.tableIndices) {
      records.push_back(records_by_entry[index]);
    }
    fits = fits && SfntHeader::build(font.flavor, records).write(cursor);
  }
  return fits;
}

}  // namespace woff2
