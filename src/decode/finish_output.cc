#include "decode/finish_output.h"

#include <utility>

#include "glyf_format/glyf_constants.h"
#include "ttf_header/sfnt_header.h"
#include "ttf_header/table_checksum.h"

namespace woff2 {

Result<Done, Failure> finish_single_font(Bytes& output, uint32_t flavor,
                                         TrivialVector<TableRecord> records) {
  // The records are sorted where they lie: a font of many tables holds them once.
  const SfntHeader header = SfntHeader::build(flavor, std::move(records));
  const size_t region = static_cast<size_t>(calculate_header_size(header.numTables));
  WriteCursor cursor({output.data(), region});
  if (!header.write(cursor)) return Failure::HeaderOverrun;

  const std::optional<TableRecord> head = header.find_table(kHeadTag);
  if (!head) return Failure::MissingHead;
  // The tables lie back to back behind the header, each zero padded, so the
  // whole file sums to the header's checksum plus every table's.
  uint32_t whole = table_checksum({output.data(), region});
  for (const TableRecord& record : header.table_records) whole += record.checksum;
  const uint32_t adjustment = checksum_adjustment(whole);
  if (head->length < 12) return Failure::TruncatedHead;
  if (!WriteCursor({output.data() + head->offset + glyf_format::kHeadCheckSumAdjustmentAt, 4})
           .put_u32(adjustment)) {
    return Failure::HeaderOverrun;
  }
  return Done{};
}

}  // namespace woff2
