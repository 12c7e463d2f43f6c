#include "encode/compress_stream.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/observed_allocations.h"
#include "encode/brotli_encoder_heap.h"

namespace woff2 {

namespace {

// The most the output grows by at a time.
constexpr size_t kChunkSize = size_t{1} << 16;

// One stream's work, for the calls into Brotli's encoder.
struct StreamJob {
  PieceSource& pieces;
  uint64_t total;
  const BrotliSettings& settings;
  Bytes& out;
  BrotliEncoderState* state = nullptr;
};

// Every call into Brotli's encoder: creates it in `heap`, sets it up and
// feeds it the pieces. A failed allocation inside Brotli may leave this
// frame by longjmp, so it holds only trivially destructible objects.
bool run_encoder(StreamJob& job, BrotliEncoderHeap& heap) {
  job.state = BrotliEncoderCreateInstance(brotli_heap_alloc, brotli_heap_free, &heap);
  BrotliEncoderState* s = job.state;
  if (s == nullptr) return false;
  const BrotliSettings& settings = job.settings;
  const int window =
      settings.window_bits != 0
          ? settings.window_bits
          : std::clamp(window_for(job.total) + settings.window_delta, BROTLI_MIN_WINDOW_BITS,
                       BROTLI_MAX_WINDOW_BITS);
  const uint32_t hint = static_cast<uint32_t>(std::min<uint64_t>(job.total, 1u << 30));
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
      (!settings.literal_context &&
       !BrotliEncoderSetParameter(s, BROTLI_PARAM_DISABLE_LITERAL_CONTEXT_MODELING, 1)) ||
      (settings.ndirect >= 0 &&
       !BrotliEncoderSetParameter(s, BROTLI_PARAM_NDIRECT, static_cast<uint32_t>(settings.ndirect)))) {
    return false;
  }
  Bytes& out = job.out;
  // One operation on `available_in` bytes, until Brotli has taken them and
  // given out all it has (for FINISH: until the stream ends).
  const auto run = [&](BrotliEncoderOperation op, const uint8_t* next_in,
                       size_t available_in) -> bool {
    for (;;) {
      size_t room = 0;
      uint8_t* at = out.spare(kChunkSize, room);
      if (at == nullptr) return false;
      size_t available_out = room;
      uint8_t* next_out = at;
      if (!BrotliEncoderCompressStream(s, op, &available_in, &next_in, &available_out, &next_out,
                                       nullptr)) {
        return false;
      }
      out.resize_in_place(out.size() + (room - available_out));
      if (op == BROTLI_OPERATION_FINISH ? BrotliEncoderIsFinished(s)
                                        : available_in == 0 && !BrotliEncoderHasMoreOutput(s)) {
        return true;
      }
    }
  };
  // Each piece in turn (a flush first where the source ends a meta-block),
  // then the end of the stream.
  std::span<const uint8_t> piece;
  while (job.pieces.next(piece)) {
    if (job.pieces.ends_block() && !run(BROTLI_OPERATION_FLUSH, nullptr, 0)) return false;
    if (!run(BROTLI_OPERATION_PROCESS, piece.data(), piece.size())) return false;
  }
  return run(BROTLI_OPERATION_FINISH, nullptr, 0);
}

// run_encoder with a way back from a failed allocation, where Brotli's
// encoder would otherwise end the process; false when it failed either way.
bool run_guarded(StreamJob& job, BrotliEncoderHeap& heap) {
#ifdef WOFF2_BROTLI_ENCODER_EXITS_ON_OOM
  heap.guarded = true;
  if (setjmp(heap.failed) != 0) return false;
#endif
  return run_encoder(job, heap);
}

}  // namespace

int window_for(uint64_t size) {
  int bits = BROTLI_MIN_WINDOW_BITS;
  // A window of 2^bits holds 2^bits - 16 bytes.
  while (bits < BROTLI_MAX_WINDOW_BITS && (uint64_t{1} << bits) - 16 < size) ++bits;
  return bits;
}

uint64_t max_compressed_size(uint64_t size) {
  if (size > SIZE_MAX / 2) return 0;
  return BrotliEncoderMaxCompressedSize(static_cast<size_t>(size));
}

Result<uint64_t, Failure> compress_stream(PieceSource& pieces, uint64_t total,
                                          const BrotliSettings& settings,
                                          const BrotliAllocator& allocator, Bytes& out) {
  BrotliEncoderHeap heap;
  heap.underneath = brotli_allocator_for(allocator);
  const size_t start = out.size();
  StreamJob job{pieces, total, settings, out};
  const bool done = run_guarded(job, heap);
  // A failed encoder's state may be half made (after a jump out of Brotli):
  // its blocks are freed as they lie, not through the encoder.
  if (done) BrotliEncoderDestroyInstance(job.state);
  brotli_heap_release(heap);
  if (!done) return Failure::OutOfMemory;
  return static_cast<uint64_t>(out.size() - start);
}

namespace {

class ListedPieces final : public PieceSource {
 public:
  ListedPieces(std::span<const std::span<const uint8_t>> pieces, std::span<const size_t> flush_before)
      : pieces_(pieces), flush_before_(flush_before) {}
  bool next(std::span<const uint8_t>& piece) override {
    if (at_ == pieces_.size()) return false;
    ends_ = flush_ < flush_before_.size() && flush_before_[flush_] == at_;
    if (ends_) ++flush_;
    piece = pieces_[at_++];
    return true;
  }
  bool ends_block() const override { return ends_; }

 private:
  std::span<const std::span<const uint8_t>> pieces_;
  std::span<const size_t> flush_before_;
  size_t at_ = 0;
  size_t flush_ = 0;
  bool ends_ = false;
};

}  // namespace

Result<uint64_t, Failure> compress_stream(std::span<const std::span<const uint8_t>> pieces,
                                          const BrotliSettings& settings,
                                          const BrotliAllocator& allocator, Bytes& out,
                                          std::span<const size_t> flush_before) {
  uint64_t total = 0;
  for (const std::span<const uint8_t>& piece : pieces) total += piece.size();
  ListedPieces listed(pieces, flush_before);
  return compress_stream(listed, total, settings, allocator, out);
}

Result<uint64_t, Failure> compress_stream(std::span<const uint8_t> stream,
                                          const BrotliSettings& settings,
                                          const BrotliAllocator& allocator, Bytes& out) {
  return compress_stream({&stream, 1}, settings, allocator, out);
}

}  // namespace woff2
