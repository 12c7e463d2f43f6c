#pragma once

// Decompresses the one Brotli stream. Takes everything from the reader to
// the end of the input and accepts bytes after the stream's end; refuses a
// cut or corrupt stream and output past the ceiling.

#include <cstdint>

#include "base/byte_reader.h"
#include "base/bytes.h"
#include "base/failures.h"
#include "base/limits.h"
#include "base/result.h"
#include "base/stream_sink.h"
#include "woff2/table_directory/table_directory.h"

namespace woff2 {

// Decompresses the Brotli stream that starts at the reader's position and
// runs to the end of its data, each byte written once to where `sink` asks.
// Gives how many bytes the stream decoded to. More than `limit` of them fail
// with DecodedFontTooLarge; a cut or corrupt stream with UnexpectedEof;
// memory that Brotli or the sink cannot have with OutOfMemory. `options`
// gives Brotli's allocator.
Result<uint64_t, Failure> decompress_into(ByteReader& reader, uint64_t limit,
                                          const DecodeOptions& options, StreamSink& sink);

// The same into one buffer, the decompressed stream. Bytes past the
// directory's furthest table are decoded but not kept. `options` also gives
// the reservation caps.
Result<Bytes, Failure> decompress_stream(ByteReader& reader, const TableDirectory& directory,
                                         uint64_t limit, const DecodeOptions& options = {},
                                         MemoryBudget* budget = nullptr);

}  // namespace woff2
