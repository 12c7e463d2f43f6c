/*
 * Puts the requested size in front of each Brotli block, reports that size alone to the memory
 * observer, and picks the hooks a stream gets.
 */
#include "base/observed_allocations.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/memory_observer.h"

namespace woff2 {

namespace {

// A full alignment unit, so that the address handed out stays as aligned as malloc's: with 16, a
// block at 0x1000 gives 0x1010.
constexpr size_t kSizeField = alignof(std::max_align_t);

}  // namespace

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

BrotliAllocator brotli_allocator_for(const BrotliAllocator& given) {
  // Both hooks or neither: a lone one is passed over.
  if (given.alloc != nullptr && given.free != nullptr) return given;
  if (memory_observer() != nullptr) return {observed_alloc, observed_free, nullptr};
  return {};
}

}  // namespace woff2
