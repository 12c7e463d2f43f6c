/*
 * Converts offset tables, table records and collection headers between structs and their
 * serialized fields, in both directions. A header's search fields are computed from its record
 * count alone, so build and a caller that writes its own records share fields_for. Writers stop at
 * the first put that fails and report false; readers return nothing on short input. Lookup by tag
 * relies on the order build establishes.
 */
#include "ttf_header/sfnt_header.h"

#include <algorithm>
#include <bit>

#include "base/stable_sort.h"

namespace woff2 {

SfntHeader SfntHeader::build(uint32_t flavor, TrivialVector<TableRecord> records) {
  // Stable, so that records of equal tags keep the order they came in,
  // whatever the standard library.
  stable_sort_in_place(records.begin(), records.end(),
                       [](const TableRecord& a, const TableRecord& b) { return a.tag < b.tag; });
  // The count is taken before the records are moved away, and the resize then keeps the array's
  // length equal to numTables.
  SfntHeader header = fields_for(flavor, records.size());
  // Shrinking never fails.
  (void)records.resize(header.numTables);
  header.table_records = std::move(records);
  return header;
}

SfntHeader SfntHeader::fields_for(uint32_t flavor, size_t count) {
  SfntHeader header;
  // Counts come from 16-bit fields of the input, so this never truncates.
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, 0xFFFF));
  header.sfntVersion = flavor;
  header.numTables = static_cast<uint16_t>(n);
  // With no records the search fields stay 0; bit_width(0) - 1 would not be a usable shift.
  if (n > 0) {
    // The selector is the floor of log2(n). For 10 records it is 3, so range is 16 * 8 = 128 and
    // shift is 160 - 128 = 32.
    const uint32_t selector = std::bit_width(n) - 1;
    // From 4096 records on these exceed 16 bits; each is clamped to 0xFFFF.
    const uint64_t range = uint64_t{16} << selector;
    const uint64_t shift = uint64_t{16} * n - range;
    header.entrySelector = static_cast<uint16_t>(selector);
    header.searchRange = static_cast<uint16_t>(std::min<uint64_t>(range, 0xFFFF));
    header.rangeShift = static_cast<uint16_t>(std::min<uint64_t>(shift, 0xFFFF));
  }
  return header;
}

bool SfntHeader::write_fields(WriteCursor& cursor) const {
  return cursor.put_u32(sfntVersion) && cursor.put_u16(numTables) &&
         cursor.put_u16(searchRange) && cursor.put_u16(entrySelector) &&
         cursor.put_u16(rangeShift);
}

bool SfntHeader::write(WriteCursor& cursor) const {
  bool fits = write_fields(cursor);
  for (const TableRecord& record : table_records) {
    // After one failure no later record is attempted, but what was already written stays in the
    // region.
    fits = fits && write_table_record(cursor, record);
  }
  return fits;
}

bool write_table_record(WriteCursor& cursor, const TableRecord& record) {
  return cursor.put_u32(record.tag) && cursor.put_u32(record.checksum) &&
         cursor.put_u32(record.offset) && cursor.put_u32(record.length);
}

std::optional<OffsetTableFields> read_offset_table_fields(ByteReader& reader) {
  const std::optional<uint32_t> version = reader.read_u32();
  const std::optional<uint16_t> num_tables = reader.read_u16();
  // The 6 bytes are the three 16-bit search fields.
  if (!version || !num_tables || reader.take(6) == nullptr) return std::nullopt;
  return OffsetTableFields{*version, *num_tables};
}

std::optional<TableRecord> read_table_record(ByteReader& reader) {
  // Checking all 16 bytes first makes the four dereferences below valid and leaves a short reader
  // unmoved.
  if (reader.remaining() < 16) return std::nullopt;
  TableRecord record;
  record.tag = *reader.read_u32();
  record.checksum = *reader.read_u32();
  record.offset = *reader.read_u32();
  record.length = *reader.read_u32();
  return record;
}

std::optional<TtcHeaderFields> read_ttc_header_fields(ByteReader& reader) {
  if (reader.remaining() < kTtcHeaderFieldsSize) return std::nullopt;
  (void)reader.read_u32();  // the tag
  TtcHeaderFields fields;
  fields.version = *reader.read_u32();
  fields.numFonts = *reader.read_u32();
  return fields;
}

bool write_ttc_header_fields(WriteCursor& cursor, const TtcHeaderFields& fields) {
  return cursor.put_u32(kCollectionFlavor) && cursor.put_u32(fields.version) &&
         cursor.put_u32(fields.numFonts);
}

// Binary search, so table_records must be sorted by tag. Among equal tags the first one given to
// build is returned, as a copy.
std::optional<TableRecord> SfntHeader::find_table(Tag tag) const {
  auto it = std::lower_bound(
      table_records.begin(), table_records.end(), tag,
      [](const TableRecord& r, Tag t) { return r.tag < t; });
  if (it == table_records.end() || it->tag != tag) return std::nullopt;
  return *it;
}

}  // namespace woff2
