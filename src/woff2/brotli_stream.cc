#include "woff2/brotli_stream.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/limits.h"
#include "base/memory_observer.h"

namespace woff2 {

namespace {

constexpr size_t kChunkSize = 4096;

struct BrotliDecoderDeleter {
  void operator()(BrotliDecoderState* state) const {
    BrotliDecoderDestroyInstance(state);
  }
};

bool is_allocation_failure(BrotliDecoderErrorCode code) {
  return code <= BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES &&
         code >= BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES;
}

// Makes room for `more` bytes. Capacity doubles until it would pass half of
// `bound`, then jumps to `bound`, so that it never passes the bound.
void grow(Bytes& stream, size_t more, uint64_t bound) {
  uint64_t next = std::max<uint64_t>(stream.size() + more, uint64_t{2} * stream.capacity());
  if (next > bound / 2) next = std::max<uint64_t>(bound, stream.size() + more);
  stream.reserve(static_cast<size_t>(next));
}

// Brotli's allocations, each led by its size so that freeing can report it;
// used only when a program observes the decoder's memory.
constexpr size_t kSizeField = alignof(std::max_align_t);

void* observed_alloc(void* /*opaque*/, size_t size) {
  auto* block = static_cast<uint8_t*>(std::malloc(size + kSizeField));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  observe_memory(kWoff2Brotli, static_cast<ptrdiff_t>(size));
  return block + kSizeField;
}

void observed_free(void* /*opaque*/, void* address) {
  if (address == nullptr) return;
  uint8_t* block = static_cast<uint8_t*>(address) - kSizeField;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  observe_memory(kWoff2Brotli, -static_cast<ptrdiff_t>(size));
  std::free(block);
}

BrotliDecoderState* create_decoder(const BrotliAllocator& allocator) {
  if (allocator.alloc != nullptr && allocator.free != nullptr) {
    return BrotliDecoderCreateInstance(allocator.alloc, allocator.free, allocator.opaque);
  }
  if (woff2_observe_memory != nullptr) {
    return BrotliDecoderCreateInstance(observed_alloc, observed_free, nullptr);
  }
  return BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
}

}  // namespace

Result<Bytes, Failure> decompress_stream(ByteReader& reader, const TableDirectory& directory,
                                         uint64_t limit, const DecodeOptions& options,
                                         MemoryBudget* budget) {
  const uint64_t keep = directory.used_stream_length();
  // The stream never holds more than this many bytes.
  const uint64_t bound = std::min(keep, limit);
  Bytes stream(budget);
  stream.reserve(options.plausible_capacity(std::min(directory.totalStreamLength, keep),
                                    reader.remaining()));

  std::unique_ptr<BrotliDecoderState, BrotliDecoderDeleter> decoder(
      create_decoder(options.brotli));
  if (!decoder) return Failure::OutOfMemory;

  uint8_t input[kChunkSize] = {};
  uint8_t output[kChunkSize] = {};
  const uint8_t* next_in = input;
  size_t available_in = 0;
  uint64_t produced = 0;

  for (;;) {
    uint8_t* next_out = output;
    size_t available_out = kChunkSize;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out,
        nullptr);

    const size_t got = kChunkSize - available_out;
    if (got > 0) {
      produced += got;
      if (produced > limit) return Failure::DecodedFontTooLarge;
      const uint64_t room = keep - std::min<uint64_t>(keep, stream.size());
      const size_t kept = static_cast<size_t>(std::min<uint64_t>(got, room));
      if (stream.size() + kept > stream.capacity()) grow(stream, kept, bound);
      stream.insert(stream.end(), output, output + kept);
    }

    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return stream;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: {
        const size_t n = std::min(reader.remaining(), kChunkSize);
        if (n == 0 || !reader.read_bytes(n, input)) return Failure::UnexpectedEof;
        next_in = input;
        available_in = n;
        break;
      }
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        if (is_allocation_failure(BrotliDecoderGetErrorCode(decoder.get()))) {
          return Failure::OutOfMemory;
        }
        return Failure::UnexpectedEof;
    }
  }
}

}  // namespace woff2
