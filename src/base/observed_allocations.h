#pragma once

#include <cstddef>

namespace woff2 {

// Allocation hooks for Brotli's decoder and encoder (their alloc and free
// callbacks): each block is led by its size so that freeing can report it
// to the memory observer. Used only when a program observes memory.
void* observed_alloc(void* opaque, size_t size);
void observed_free(void* opaque, void* address);

}  // namespace woff2
