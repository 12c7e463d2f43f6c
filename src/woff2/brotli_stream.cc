#include "woff2/brotli_stream.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/limits.h"
#include "base/observed_allocations.h"

namespace woff2 {

namespace {

// The most a kept stream grows by at a time, and the room for bytes nobody
// wants.
constexpr size_t kChunkSize = 4096;
constexpr size_t kDropSize = 16384;

struct BrotliDecoderDeleter {
  void operator()(BrotliDecoderState* state) const {
    BrotliDecoderDestroyInstance(state);
  }
};

bool is_allocation_failure(BrotliDecoderErrorCode code) {
  return code <= BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES &&
         code >= BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES;
}

BrotliDecoderState* create_decoder(const BrotliAllocator& given) {
  const BrotliAllocator allocator = brotli_allocator_for(given);
  return BrotliDecoderCreateInstance(allocator.alloc, allocator.free, allocator.opaque);
}

// Keeps the stream's first `keep` bytes in one buffer.
class KeptStream final : public StreamSink {
 public:
  KeptStream(uint64_t keep, uint64_t bound, MemoryBudget* budget)
      : stream_(budget), keep_(keep), bound_(bound) {}

  uint8_t* room(size_t& size) override {
    const uint64_t left = keep_ - stream_.size();
    if (left == 0) {
      size = SIZE_MAX;
      return nullptr;
    }
    if (stream_.size() == stream_.capacity() &&
        !grow(static_cast<size_t>(std::min<uint64_t>(left, kChunkSize)))) {
      size = 0;
      return nullptr;
    }
    kept_ = true;
    size = static_cast<size_t>(std::min<uint64_t>(left, stream_.capacity() - stream_.size()));
    return stream_.data() + stream_.size();
  }
  void filled(size_t n) override {
    if (kept_) stream_.resize_in_place(stream_.size() + n);
    kept_ = false;
  }

  Bytes stream_;

 private:
  // Makes room for `more` bytes. Capacity doubles until it would pass half
  // of the bound, then jumps to the bound, so that it never passes it.
  // False when memory cannot be had, or not in the address space.
  [[nodiscard]] bool grow(size_t more) {
    uint64_t next = std::max<uint64_t>(uint64_t{stream_.size()} + more,
                                       uint64_t{2} * stream_.capacity());
    if (next > bound_ / 2) next = std::max<uint64_t>(bound_, uint64_t{stream_.size()} + more);
    return next <= SIZE_MAX && stream_.reserve(static_cast<size_t>(next));
  }

  uint64_t keep_;
  uint64_t bound_;
  bool kept_ = false;
};

}  // namespace

Result<uint64_t, Failure> decompress_into(ByteReader& reader, uint64_t limit,
                                          const DecodeOptions& options, StreamSink& sink) {
  std::unique_ptr<BrotliDecoderState, BrotliDecoderDeleter> decoder(
      create_decoder(options.brotli));
  if (!decoder) return Failure::OutOfMemory;

  // The input is read where it lies, all of it offered at once.
  static const uint8_t kNoInput = 0;
  size_t available_in = reader.remaining();
  const uint8_t* next_in = available_in > 0 ? reader.take(available_in) : &kNoInput;
  uint8_t dropped[kDropSize];
  uint64_t produced = 0;

  for (;;) {
    size_t size = 0;
    uint8_t* room = sink.room(size);
    if (room == nullptr && size == 0) return Failure::OutOfMemory;
    const bool drop = room == nullptr;
    if (drop) {
      room = dropped;
      size = std::min(size, kDropSize);
    }
    // No call writes more than one byte past the limit.
    if (limit - produced < size) size = static_cast<size_t>(limit - produced + 1);
    uint8_t* next_out = room;
    size_t available_out = size;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);

    const size_t got = size - available_out;
    produced += got;
    if (produced > limit) return Failure::DecodedFontTooLarge;
    if (got > 0) sink.filled(got);

    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return produced;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // All of the input was offered: the stream is cut short.
        return Failure::UnexpectedEof;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        if (is_allocation_failure(BrotliDecoderGetErrorCode(decoder.get()))) {
          return Failure::OutOfMemory;
        }
        return Failure::UnexpectedEof;
    }
  }
}

Result<Bytes, Failure> decompress_stream(ByteReader& reader, const TableDirectory& directory,
                                         uint64_t limit, const DecodeOptions& options,
                                         MemoryBudget* budget) {
  const uint64_t keep = directory.used_stream_length();
  KeptStream sink(keep, std::min(keep, limit), budget);
  const uint64_t reserved =
      options.plausible_capacity(std::min(directory.totalStreamLength, keep), reader.remaining());
  if (reserved > SIZE_MAX || !sink.stream_.reserve(static_cast<size_t>(reserved))) {
    return Failure::OutOfMemory;
  }
  Result<uint64_t, Failure> produced = decompress_into(reader, limit, options, sink);
  if (!produced) return produced.error();
  return std::move(sink.stream_);
}

}  // namespace woff2
