/*
 * Keeps a doubly linked list of the blocks handed to a Brotli encoder, the links stored in front
 * of each block. Alloc pushes at the head, free unlinks from any place without a search, and
 * release empties what remains.
 */
#include "encode/brotli_encoder_heap.h"

#include <cstdint>
#include <cstdlib>

namespace woff2 {

// Each block is led by its links, padded so that what follows keeps
// malloc's alignment.
struct BrotliHeapBlock {
  BrotliHeapBlock* previous;
  BrotliHeapBlock* next;
};

namespace {

// Rounds the size of the links up to a multiple of the strictest alignment: 8 bytes of links at
// alignment 16 give (8 + 15) / 16 * 16 = 16.
constexpr size_t kLinks = (sizeof(BrotliHeapBlock) + alignof(std::max_align_t) - 1) /
                          alignof(std::max_align_t) * alignof(std::max_align_t);

void* underneath_alloc(const BrotliAllocator& a, size_t size) {
  return a.alloc != nullptr ? a.alloc(a.opaque, size) : std::malloc(size);
}

void underneath_free(const BrotliAllocator& a, void* address) {
  if (a.free != nullptr) {
    a.free(a.opaque, address);
  } else {
    std::free(address);
  }
}

}  // namespace

void* brotli_heap_alloc(void* opaque, size_t size) {
  auto& heap = *static_cast<BrotliEncoderHeap*>(opaque);
  // A size that would wrap when kLinks is added counts as a failed allocation.
  void* raw = size <= SIZE_MAX - kLinks ? underneath_alloc(heap.underneath, size + kLinks) : nullptr;
  if (raw == nullptr) {
#ifdef WOFF2_BROTLI_ENCODER_EXITS_ON_OOM
    // Nothing has been linked yet, so the list is whole for the release after the jump.
    if (heap.guarded) std::longjmp(heap.failed, 1);
#endif
    return nullptr;
  }
  auto* block = static_cast<BrotliHeapBlock*>(raw);
  block->previous = nullptr;
  block->next = heap.blocks;
  if (heap.blocks != nullptr) heap.blocks->previous = block;
  heap.blocks = block;
  return static_cast<uint8_t*>(raw) + kLinks;
}

void brotli_heap_free(void* opaque, void* address) {
  if (address == nullptr) return;
  auto& heap = *static_cast<BrotliEncoderHeap*>(opaque);
  auto* block = reinterpret_cast<BrotliHeapBlock*>(static_cast<uint8_t*>(address) - kLinks);
  if (block->previous != nullptr) {
    block->previous->next = block->next;
  } else {
    heap.blocks = block->next;
  }
  if (block->next != nullptr) block->next->previous = block->previous;
  underneath_free(heap.underneath, block);
}

void brotli_heap_release(BrotliEncoderHeap& heap) {
  while (heap.blocks != nullptr) {
    // Read before the block is freed, as the link lies inside it.
    BrotliHeapBlock* next = heap.blocks->next;
    underneath_free(heap.underneath, heap.blocks);
    heap.blocks = next;
  }
}

}  // namespace woff2
