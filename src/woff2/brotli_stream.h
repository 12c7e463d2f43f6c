#pragma once

// Decompresses the one Brotli stream. Takes everything from the reader to
// the end of the input and accepts bytes after the stream's end; refuses a
// cut or corrupt stream and output past the ceiling.

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/limits.h"
#include "base/memory_budget.h"

#include "base/failures.h"
#include "base/result.h"
#include "base/byte_reader.h"
#include "woff2/table_directory/table_directory.h"

namespace woff2 {

// Decompresses the Brotli stream that starts at the reader's position and
// runs to the end of its data. Bytes past the directory's furthest table are
// decoded but not kept. More than `limit` decompressed bytes in all fail with
// DecodedFontTooLarge; a cut or corrupt stream with UnexpectedEof.
// `options` gives the reservation caps and Brotli's allocator; the stream
// counts against `budget` where there is one.
Result<Bytes, Failure> decompress_stream(ByteReader& reader, const TableDirectory& directory,
                                         uint64_t limit, const DecodeOptions& options = {},
                                         MemoryBudget* budget = nullptr);

}  // namespace woff2
