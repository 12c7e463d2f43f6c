#include "woff2/brotli_stream.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "decode/limits.h"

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
// `bound`, then jumps to `bound`: the last copy made while growing is then at
// most half the bound, so the peak stays near the bound instead of 1.5 times.
void grow(Bytes& stream, size_t more, uint64_t bound) {
  uint64_t next = std::max<uint64_t>(stream.size() + more, uint64_t{2} * stream.capacity());
  if (next > bound / 2) next = std::max<uint64_t>(bound, stream.size() + more);
  stream.reserve(static_cast<size_t>(next));
}

}  // namespace

Result<Bytes, DecodeError> decompress_stream(
    ByteReader& reader, const TableDirectory& directory, uint64_t limit) {
  const uint64_t keep = directory.used_stream_length();
  // The stream never holds more than this many bytes.
  const uint64_t bound = std::min(keep, limit);
  Bytes stream;
  stream.reserve(plausible_capacity(std::min(directory.totalStreamLength, keep),
                                    reader.remaining()));

  std::unique_ptr<BrotliDecoderState, BrotliDecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return DecodeError::out_of_memory();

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
      if (produced > limit) return DecodeError::invalid(kDecodedFontTooLarge);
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
        if (n == 0) return DecodeError::invalid("Unexpected EOF");
        reader.read_bytes(n, input);
        next_in = input;
        available_in = n;
        break;
      }
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        if (is_allocation_failure(BrotliDecoderGetErrorCode(decoder.get()))) {
          return DecodeError::out_of_memory();
        }
        return DecodeError::invalid("Unexpected EOF");
    }
  }
}

}  // namespace woff2
