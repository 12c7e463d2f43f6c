#pragma once

// Builds and writes an sfnt offset table. Takes records in any order and
// sorts them by tag, keeping equal tags; refuses (by returning false) a
// region too short for the table.

#include <cstdint>
#include <optional>
#include <vector>

#include "ttf_header/table_record.h"
#include "base/write_cursor.h"

namespace woff2 {

// Bytes of an offset table with `num_records` table records.
constexpr uint64_t calculate_header_size(uint64_t num_records) {
  return 12 + 16 * num_records;
}

// The offset table of one font: version, search fields and sorted records.
struct SfntHeader {
  uint32_t sfntVersion = 0;
  uint16_t numTables = 0;
  uint16_t searchRange = 0;
  uint16_t entrySelector = 0;
  uint16_t rangeShift = 0;
  std::vector<TableRecord> table_records;

  // Takes the records over and sorts them by tag. At most 65535 records.
  static SfntHeader build(uint32_t flavor, std::vector<TableRecord> records);

  // False when the cursor's region is too short for the whole table.
  [[nodiscard]] bool write(WriteCursor& cursor) const;
  std::optional<TableRecord> find_table(Tag tag) const;
};

}  // namespace woff2
