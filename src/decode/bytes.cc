/*
 * Manages a byte buffer's storage in two forms: a heap block while small, and an anonymous mapping
 * of its own from 64 KiB on. A heap block is reported to the observer by its capacity, a mapping
 * by the pages written so far, which touched_ tracks. paged_ says which form data_ has, and so
 * whether munmap or free gives it back.
 */
#include "decode/bytes.h"

#include <cstdlib>
#include <new>

#include "decode/memory_observer.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define WOFF2_PAGED_BYTES 1
#endif

namespace woff2 {

namespace {

// From this size on a buffer takes whole pages of its own.
constexpr size_t kPagedFrom = size_t{64} << 10;

#ifdef WOFF2_PAGED_BYTES
size_t page_rounded(size_t n) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (n > SIZE_MAX - page) throw std::bad_alloc();
  // Rounds up by masking, which relies on the page size being a power of two: with 4096, 5000
  // gives 8192 and 0 stays 0.
  return (n + page - 1) & ~(page - 1);
}

uint8_t* map_pages(size_t n) {
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<uint8_t*>(p);
}

// The resident bytes of pages written up to `n`.
ptrdiff_t resident(size_t n) { return static_cast<ptrdiff_t>(page_rounded(n)); }
#endif

}  // namespace

void Bytes::reallocate(size_t n) {
#ifdef WOFF2_PAGED_BYTES
  // Once paged, a buffer stays paged here even for a smaller n, since data_ can no longer go to
  // realloc.
  if (paged_ || n >= kPagedFrom) {
    const size_t pages = page_rounded(n);
    uint8_t* moved;
    if (paged_) {
#ifdef MREMAP_MAYMOVE
      void* p = mremap(data_, capacity_, pages, MREMAP_MAYMOVE);
      if (p == MAP_FAILED) throw std::bad_alloc();
      moved = static_cast<uint8_t*>(p);
#else
      moved = map_pages(pages);
      std::memcpy(moved, data_, size_);
      munmap(data_, capacity_);
#endif
    } else {
      moved = map_pages(pages);
      if (size_ > 0) std::memcpy(moved, data_, size_);
      std::free(data_);
      // The accounting changes from capacity to written pages: with 4096-byte pages, a heap block
      // of 6000 bytes holding 5000 takes back 6000 and reports 8192.
      observe_memory(kWoff2ByteBuffers, -static_cast<ptrdiff_t>(capacity_));
      touched_ = size_;
      observe_memory(kWoff2ByteBuffers, resident(touched_));
    }
    data_ = moved;
    capacity_ = pages;
    paged_ = true;
    return;
  }
#endif
  void* p = std::realloc(data_, n);
  // Thrown before any field changes, so the old block stays valid and owned.
  if (p == nullptr) throw std::bad_alloc();
  observe_memory(kWoff2ByteBuffers, static_cast<ptrdiff_t>(n - capacity_));
  data_ = static_cast<uint8_t*>(p);
  capacity_ = n;
}

void Bytes::touch(size_t n) {
#ifdef WOFF2_PAGED_BYTES
  // Only newly reached pages count: with 4096-byte pages, going from 5000 to 8000 reports nothing,
  // and to 9000 reports 4096.
  observe_memory(kWoff2ByteBuffers, resident(n) - resident(touched_));
#endif
  touched_ = n;
}

void Bytes::shrink_to_fit() {
#ifdef WOFF2_PAGED_BYTES
  if (paged_) {
    const size_t keep = page_rounded(size_);
    if (keep < capacity_) {
      munmap(data_ + keep, capacity_ - keep);
      capacity_ = keep;
      if (touched_ > keep) {
        observe_memory(kWoff2ByteBuffers, resident(keep) - resident(touched_));
        touched_ = keep;
      }
      // Nothing is mapped any more, so the next growth must start afresh rather than remap a null
      // address.
      if (keep == 0) {
        data_ = nullptr;
        paged_ = false;
      }
    }
    return;
  }
#endif
  if (capacity_ == size_) return;
  // Kept from realloc, which for size 0 may free the block and return null, leaving data_
  // dangling.
  if (size_ == 0) {
    release();
    return;
  }
  void* p = std::realloc(data_, size_);
  if (p == nullptr) return;  // keeping the larger block is harmless
  observe_memory(kWoff2ByteBuffers, -static_cast<ptrdiff_t>(capacity_ - size_));
  data_ = static_cast<uint8_t*>(p);
  capacity_ = size_;
}

void Bytes::release() noexcept {
#ifdef WOFF2_PAGED_BYTES
  if (paged_) {
    observe_memory(kWoff2ByteBuffers, -resident(touched_));
    munmap(data_, capacity_);
  } else {
    observe_memory(kWoff2ByteBuffers, -static_cast<ptrdiff_t>(capacity_));
    std::free(data_);
  }
#else
  observe_memory(kWoff2ByteBuffers, -static_cast<ptrdiff_t>(capacity_));
  std::free(data_);
#endif
  data_ = nullptr;
  size_ = capacity_ = touched_ = 0;
  paged_ = false;
}

}  // namespace woff2
