#include "encode/compress_stream.h"

#include <brotli/encode.h>

#include <algorithm>
#include <memory>

namespace woff2 {

namespace {

struct BrotliEncoderDeleter {
  void operator()(BrotliEncoderState* state) const { BrotliEncoderDestroyInstance(state); }
};

// The most the output grows by at a time.
constexpr size_t kChunkSize = size_t{1} << 16;

}  // namespace

int window_for(uint64_t size) {
  int bits = BROTLI_MIN_WINDOW_BITS;
  // A window of 2^bits holds 2^bits - 16 bytes.
  while (bits < BROTLI_MAX_WINDOW_BITS && (uint64_t{1} << bits) - 16 < size) ++bits;
  return bits;
}

Result<uint64_t, Failure> compress_stream(std::span<const uint8_t> stream,
                                          const BrotliSettings& settings,
                                          const BrotliAllocator& allocator, Bytes& out,
                                          std::span<const uint64_t> flush_at) {
  std::unique_ptr<BrotliEncoderState, BrotliEncoderDeleter> state(
      BrotliEncoderCreateInstance(allocator.alloc, allocator.free, allocator.opaque));
  if (state == nullptr) return Failure::OutOfMemory;
  BrotliEncoderState* s = state.get();
  const int window = settings.window_bits != 0 ? settings.window_bits : window_for(stream.size());
  const uint32_t hint = static_cast<uint32_t>(std::min<uint64_t>(stream.size(), 1u << 30));
  if (!BrotliEncoderSetParameter(s, BROTLI_PARAM_QUALITY, static_cast<uint32_t>(settings.quality)) ||
      !BrotliEncoderSetParameter(s, BROTLI_PARAM_LGWIN, static_cast<uint32_t>(window)) ||
      !BrotliEncoderSetParameter(s, BROTLI_PARAM_MODE,
                                 settings.font_mode ? BROTLI_MODE_FONT : BROTLI_MODE_GENERIC) ||
      !BrotliEncoderSetParameter(s, BROTLI_PARAM_SIZE_HINT, hint) ||
      (settings.block_bits != 0 &&
       !BrotliEncoderSetParameter(s, BROTLI_PARAM_LGBLOCK,
                                  static_cast<uint32_t>(settings.block_bits))) ||
      (settings.npostfix >= 0 &&
       !BrotliEncoderSetParameter(s, BROTLI_PARAM_NPOSTFIX,
                                  static_cast<uint32_t>(settings.npostfix))) ||
      (settings.ndirect >= 0 &&
       !BrotliEncoderSetParameter(s, BROTLI_PARAM_NDIRECT, static_cast<uint32_t>(settings.ndirect))) ||
      !BrotliEncoderSetParameter(s, BROTLI_PARAM_DISABLE_LITERAL_CONTEXT_MODELING,
                                 settings.literal_context_modeling ? 0 : 1)) {
    return Failure::OutOfMemory;
  }

  const size_t start = out.size();
  const uint8_t* next_in = stream.data();
  size_t flush = 0;
  for (;;) {
    // Input up to the next flush point, then a flush; the rest, then the end.
    while (flush < flush_at.size() &&
           (flush_at[flush] <= static_cast<uint64_t>(next_in - stream.data()) ||
            flush_at[flush] >= stream.size())) {
      ++flush;
    }
    const bool last = flush == flush_at.size();
    const size_t until = last ? stream.size() : static_cast<size_t>(flush_at[flush]);
    size_t available_in = until - static_cast<size_t>(next_in - stream.data());
    const BrotliEncoderOperation op = last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_FLUSH;
    for (;;) {
      size_t room = 0;
      uint8_t* at = out.spare(kChunkSize, room);
      if (at == nullptr) return Failure::OutOfMemory;
      size_t available_out = room;
      uint8_t* next_out = at;
      if (!BrotliEncoderCompressStream(s, op, &available_in, &next_in, &available_out, &next_out,
                                       nullptr)) {
        return Failure::OutOfMemory;
      }
      out.resize_in_place(out.size() + (room - available_out));
      if (last ? BrotliEncoderIsFinished(s)
               : available_in == 0 && !BrotliEncoderHasMoreOutput(s)) {
        break;
      }
    }
    if (last) break;
  }
  return static_cast<uint64_t>(out.size() - start);
}

}  // namespace woff2
