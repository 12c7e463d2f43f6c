#pragma once

// Builds and writes an sfnt offset table, and reads one. Takes records in
// any order and sorts them by tag, keeping equal tags; refuses (by returning
// false) a region too short for the table.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/byte_reader.h"
#include "base/trivial_vector.h"
#include "base/write_cursor.h"
#include "ttf_header/table_record.h"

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
  TrivialVector<TableRecord> table_records;

  // Takes the records over and sorts them by tag, records of equal tags in
  // the order given. At most 65535 records.
  static SfntHeader build(uint32_t flavor, TrivialVector<TableRecord> records);
  // The fields alone of an offset table of `count` records (at most 65535),
  // for a caller that writes the records itself after them.
  static SfntHeader fields_for(uint32_t flavor, size_t count);

  // False when the cursor's region is too short for the whole table.
  [[nodiscard]] bool write(WriteCursor& cursor) const;
  // The fields in front of the records; false when the region is too short.
  [[nodiscard]] bool write_fields(WriteCursor& cursor) const;
  std::optional<TableRecord> find_table(Tag tag) const;
};

// One record of an offset table; false when the region is too short.
[[nodiscard]] bool write_table_record(WriteCursor& cursor, const TableRecord& record);

// The fields in front of an offset table's records as a reader meets them;
// the search fields follow from numTables and are skipped.
struct OffsetTableFields {
  uint32_t sfntVersion = 0;
  uint16_t numTables = 0;
};
// Nothing (and the reader moved no further than it could) when cut short.
[[nodiscard]] std::optional<OffsetTableFields> read_offset_table_fields(ByteReader& reader);
[[nodiscard]] std::optional<TableRecord> read_table_record(ByteReader& reader);

// A TTC header's fields in front of its table of offset-table offsets.
struct TtcHeaderFields {
  uint32_t version = 0x00010000;  // 1.0 or 2.0, as majorVersion and minorVersion
  uint32_t numFonts = 0;
};
constexpr size_t kTtcHeaderFieldsSize = 12;
// Reads the tag too, which the caller has checked is `ttcf`.
[[nodiscard]] std::optional<TtcHeaderFields> read_ttc_header_fields(ByteReader& reader);
[[nodiscard]] bool write_ttc_header_fields(WriteCursor& cursor, const TtcHeaderFields& fields);

}  // namespace woff2
