#pragma once

// Checks that each font's head names the loca format its rebuilt glyf was
// written in. Accepts fonts without a rebuilt pair or with a head too short
// to name a format; refuses a mismatch.

#include <cstdint>
#include <span>

#include "base/failures.h"
#include "base/result.h"
#include "ttf_header/table_record.h"
#include "woff2/collection_directory/collection_directory.h"
#include "woff2/table_directory/place_tables.h"

namespace woff2 {

// A rebuilt loca takes its format from the transformed glyf, while head is
// copied as stored; a font whose head names the other format would be read
// wrongly. Checks every font (the single font when `collection` is null)
// that has a rebuilt glyf/loca pair and a head long enough to name a format
// (54 bytes). `records` holds the record of directory entry i at index i,
// `rebuilt` the rebuilt glyf entries in directory order.
Result<Done, Failure> check_loca_format(const CollectionDirectory* collection,
                                        std::span<const RebuiltGlyf> rebuilt,
                                        std::span<const TableRecord> records,
                                        std::span<const uint8_t> output);

}  // namespace woff2
