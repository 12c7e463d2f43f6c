/*
 * Puts a small header before each block from operator new, so that delete can learn its size, and
 * keeps running byte counts and their peaks per thread. Buffer and Brotli sizes arrive through
 * observe and go into the same counters. An AllocationScope stores the counts at its start and
 * resets the shared peaks, so opening another scope on the same thread also restarts what an
 * earlier one reports.
 */
#include "support/allocation_counter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/memory_observer.h"

namespace {

// Per thread, so that other threads' work does not show.
thread_local ptrdiff_t live = 0, most = 0, brotli_live = 0, brotli_most = 0, total_most = 0;

// The parameter `most` hides the variable of that name. `now` refers to live or brotli_live, so it
// must be updated before the total is taken. The two peaks may occur at different moments, which
// is why the total has its own and is not their sum.
void add(ptrdiff_t& now, ptrdiff_t& most, ptrdiff_t delta) {
  now += delta;
  if (now > most) most = now;
  if (live + brotli_live > total_most) total_most = live + brotli_live;
}

// Every block is led by its size, in a field as wide as its alignment.
void* allocate(size_t size, size_t align) {
  if (align < alignof(std::max_align_t)) align = alignof(std::max_align_t);
  // Adds one alignment unit for the header and rounds up to a multiple of the alignment, as
  // aligned_alloc requires. For size 20 and alignment 16 this gives 51 / 16 * 16 = 48: 16 for the
  // header and 32 for the data.
  const size_t total = (size + 2 * align - 1) / align * align;
  auto* block = static_cast<uint8_t*>(std::aligned_alloc(align, total));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  std::memcpy(block + sizeof size, &align, sizeof align);
  add(live, most, static_cast<ptrdiff_t>(size));
  return block + align;
}

// `align` must be the value the block was allocated with, since it gives the distance back to the
// header. Peaks stay as they are. A block freed on another thread is subtracted there, so a count
// can drop below zero and is signed.
void release(void* p, size_t align) {
  if (p == nullptr) return;
  if (align < alignof(std::max_align_t)) align = alignof(std::max_align_t);
  uint8_t* block = static_cast<uint8_t*>(p) - align;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  live -= static_cast<ptrdiff_t>(size);
  std::free(block);
}

void* allocate_or_throw(size_t size, size_t align) {
  void* p = allocate(size, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Below any real alignment, so allocate and release both raise it to that of max_align_t.
constexpr size_t kPlain = 0;

void observe(Woff2MemorySource source, ptrdiff_t delta) {
  if (source == kWoff2Brotli) {
    add(brotli_live, brotli_most, delta);
  } else {
    add(live, most, delta);
  }
}

// Registered while the program starts, before any test or fuzz input runs.
[[maybe_unused]] const bool registered = (woff2::set_memory_observer(observe), true);

}  // namespace

void* operator new(size_t size) { return allocate_or_throw(size, kPlain); }
void* operator new[](size_t size) { return allocate_or_throw(size, kPlain); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, kPlain); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, kPlain);
}
void* operator new(size_t size, std::align_val_t a) {
  return allocate_or_throw(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a) {
  return allocate_or_throw(size, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept { release(p, kPlain); }
void operator delete[](void* p) noexcept { release(p, kPlain); }
// The size passed by the compiler is not needed, because the header holds it.
void operator delete(void* p, size_t) noexcept { release(p, kPlain); }
void operator delete[](void* p, size_t) noexcept { release(p, kPlain); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p, kPlain); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p, kPlain); }
void operator delete(void* p, std::align_val_t a) noexcept {
  release(p, static_cast<size_t>(a));
}
void operator delete[](void* p, std::align_val_t a) noexcept {
  release(p, static_cast<size_t>(a));
}
void operator delete(void* p, size_t, std::align_val_t a) noexcept {
  release(p, static_cast<size_t>(a));
}
void operator delete[](void* p, size_t, std::align_val_t a) noexcept {
  release(p, static_cast<size_t>(a));
}

namespace woff2_test {

// Peaks restart from what is held now, so earlier, higher ones do not count.
AllocationScope::AllocationScope() : start_(live), brotli_start_(brotli_live) {
  most = live;
  brotli_most = brotli_live;
  total_most = live + brotli_live;
}

size_t AllocationScope::peak() const { return static_cast<size_t>(most - start_); }
size_t AllocationScope::brotli_peak() const {
  return static_cast<size_t>(brotli_most - brotli_start_);
}
size_t AllocationScope::total_peak() const {
  return static_cast<size_t>(total_most - start_ - brotli_start_);
}

}  // namespace woff2_test
