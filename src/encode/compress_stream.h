#pragma once

// Compresses the table data into one Brotli stream (RFC 7932: windows of at
// most 24 bits, never the large-window extension), appended to an output
// that already holds the file's header and directories.

#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/failures.h"
#include "base/limits.h"
#include "base/result.h"
#include "encode/encode_options.h"

namespace woff2 {

// The window that holds `size` bytes: the smallest from 10 to 24 bits.
int window_for(uint64_t size);

// The most bytes the compressed stream of `size` bytes can take; 0 where
// that is past what size_t holds.
uint64_t max_compressed_size(uint64_t size);

// Hands out a stream's pieces in order, one at a time.
class PieceSource {
 public:
  // The next piece, which may be empty; false past the last.
  virtual bool next(std::span<const uint8_t>& piece) = 0;
  // Whether the meta-block ends before the piece `next` gave last.
  virtual bool ends_block() const { return false; }

 protected:
  ~PieceSource() = default;
};

// Appends the compressed stream of the pieces, `total` bytes in all, to
// `out`, flushed where the source ends a meta-block; gives its length.
// OutOfMemory when Brotli or the output cannot have memory.
Result<uint64_t, Failure> compress_stream(PieceSource& pieces, uint64_t total,
                                          const BrotliSettings& settings,
                                          const BrotliAllocator& allocator, Bytes& out);
// The same for pieces listed one after another, a meta-block ended before
// each piece whose index `flush_before` lists (ascending).
Result<uint64_t, Failure> compress_stream(std::span<const std::span<const uint8_t>> pieces,
                                          const BrotliSettings& settings,
                                          const BrotliAllocator& allocator, Bytes& out,
                                          std::span<const size_t> flush_before = {});
// The same for one piece.
Result<uint64_t, Failure> compress_stream(std::span<const uint8_t> stream,
                                          const BrotliSettings& settings,
                                          const BrotliAllocator& allocator, Bytes& out);

}  // namespace woff2
