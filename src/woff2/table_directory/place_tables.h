#pragma once

// Places every table behind the header region. Accepts tables in any order
// and of any length the stream holds; refuses bytes outside the stream, a
// glyf without its loca, a transformed hmtx and output past the ceiling.

#include <cstdint>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/failures.h"
#include "ttf_header/table_record.h"
#include "woff2/table_directory/table_directory.h"

namespace woff2 {

enum class FontKind { Single, Collection };

// Appends every table of the directory to `output` (whose length is a
// multiple of 4), each 4-byte aligned and zero padded, rebuilding
// transformed glyf/loca pairs. Returns one record per directory entry, at
// that entry's index. The output may not grow past `max_output` bytes.
Result<std::vector<TableRecord>, Failure> place_tables(
    const TableDirectory& directory, std::span<const uint8_t> stream,
    Bytes& output, uint64_t max_output, FontKind kind);

// The most bytes place_tables can append for this directory and stream,
// padding included: what to reserve so that the output never has to grow.
uint64_t placed_size_bound(const TableDirectory& directory, std::span<const uint8_t> stream);

}  // namespace woff2
