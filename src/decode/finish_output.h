#pragma once

// Finishes a single font: writes its offset table into the reserved region
// and sets head's checksum adjustment. Refuses a font without head or with
// a head shorter than 12 bytes.

#include <cstdint>

#include "base/bytes.h"
#include "base/failures.h"
#include "base/result.h"
#include "base/trivial_vector.h"
#include "ttf_header/table_record.h"

namespace woff2 {

// Writes a single font's offset table into the reserved region at the start
// of `output` and stores head's checksum adjustment. Takes the records over.
Result<Done, Failure> finish_single_font(Bytes& output, uint32_t flavor,
                                         TrivialVector<TableRecord> records);

}  // namespace woff2
