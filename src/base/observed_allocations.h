#pragma once

#include <cstddef>

#include "base/limits.h"

namespace woff2 {

// Allocation hooks for Brotli's decoder and encoder (their alloc and free
// callbacks): each block is led by its size so that freeing can report it
// to the memory observer. Used only when a program observes memory.
void* observed_alloc(void* opaque, size_t size);
void observed_free(void* opaque, void* address);

// The allocator a Brotli stream takes: the caller's where it gives one, the
// observed hooks where a program observes memory, else none (Brotli's own
// malloc and free).
BrotliAllocator brotli_allocator_for(const BrotliAllocator& given);

}  // namespace woff2
