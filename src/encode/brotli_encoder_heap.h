#pragma once

// The memory of one Brotli encoder. Brotli's encoder library, as Linux
// distributions build it, ends the process when an allocation fails; here
// every block it takes is listed, a failed allocation jumps back to the
// caller's `failed` point instead, and the caller then frees every block of
// the abandoned encoder at once. Where Brotli is built to report such
// failures itself (the WebAssembly module), no jump is compiled in.

#include <cstddef>
#ifdef WOFF2_BROTLI_ENCODER_EXITS_ON_OOM
#include <csetjmp>
#endif

#include "base/limits.h"

namespace woff2 {

struct BrotliHeapBlock;

struct BrotliEncoderHeap {
  BrotliAllocator underneath;  // empty: malloc and free
  BrotliHeapBlock* blocks = nullptr;
#ifdef WOFF2_BROTLI_ENCODER_EXITS_ON_OOM
  bool guarded = false;  // whether a failed allocation jumps to `failed`
  std::jmp_buf failed;
#endif
};

// Brotli's alloc and free callbacks, with a BrotliEncoderHeap as opaque.
void* brotli_heap_alloc(void* heap, size_t size);
void brotli_heap_free(void* heap, void* address);

// Frees every block still listed: the whole state of an abandoned encoder.
void brotli_heap_release(BrotliEncoderHeap& heap);

}  // namespace woff2
