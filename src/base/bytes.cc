#include "base/bytes.h"

#include <cstdlib>

#include "base/memory_observer.h"

// WOFF2_MAPPED_PAGES comes from the build's page policy (WOFF2_PAGE_POLICY).
#ifdef WOFF2_MAPPED_PAGES
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace woff2 {

namespace {

// A buffer that holds bytes and grows to this size or more moves to pages
// of its own.
constexpr size_t kPagedFrom = size_t{64} << 10;

ptrdiff_t signed_size(size_t n) { return static_cast<ptrdiff_t>(n); }

#ifdef WOFF2_MAPPED_PAGES
// Within pages reserved up front, the room taken into use grows by at
// least this much at a time.
constexpr size_t kCommitStep = size_t{256} << 10;
constexpr size_t kCommitStepPastLikely = size_t{64} << 10;

// `n` rounded up to whole pages; false when that passes SIZE_MAX.
bool page_rounded(size_t n, size_t& rounded) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (n > SIZE_MAX - page) return false;
  rounded = (n + page - 1) & ~(page - 1);
  return true;
}

uint8_t* map_pages(size_t n) {
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}
#endif

}  // namespace

bool Bytes::reserve_pages(size_t n, size_t likely) {
#ifdef WOFF2_MAPPED_PAGES
  size_t pages;
  if (capacity_ != 0 || n == 0 || !page_rounded(n, pages)) return false;
  uint8_t* p = map_pages(pages);
  if (p == nullptr) return false;
  data_ = p;
  mapped_ = pages;
  if (likely >= pages || !page_rounded(likely, likely_)) likely_ = pages;
  paged_ = true;
  return true;
#else
  (void)n;
  (void)likely;
  return false;
#endif
}

bool Bytes::reserve_in_pages(size_t n) {
#ifdef WOFF2_MAPPED_PAGES
  if (n <= room_in_place()) return true;
  size_t pages, held;
  if (!page_rounded(n, pages) || !page_rounded(size_, held)) return false;
  uint8_t* p = map_pages(pages);
  if (p == nullptr) return false;
  if (!take_budget(held)) {
    munmap(p, pages);
    return false;
  }
  adopt_pages(p, held);
  mapped_ = pages;
  likely_ = pages;
  return true;
#else
  (void)n;
  return false;
#endif
}

bool Bytes::reallocate(size_t n, bool to_pages, bool counted) {
  (void)to_pages;
#ifdef WOFF2_MAPPED_PAGES
  if (n <= mapped_) {
    // Room within the reserved pages is taken into use: nothing moves.
    // Past where the buffer is likely to end, in smaller steps.
    const bool within_likely = n <= likely_;
    const size_t step = within_likely ? kCommitStep : kCommitStepPastLikely;
    size_t wanted = std::min(within_likely ? likely_ : mapped_, std::max(n, capacity_ + step));
    page_rounded(wanted, wanted);  // within mapped_, a whole number of pages
    if (!take_budget(wanted - capacity_)) return false;
#ifdef MADV_POPULATE_WRITE
    // The room is about to be written: its pages are had in one call
    // rather than one fault each, which costs several times as much.
    madvise(data_ + capacity_, wanted - capacity_, MADV_POPULATE_WRITE);
#endif
    capacity_ = wanted;
    return true;
  }
  if (paged_ || (to_pages && size_ > 0 && n >= kPagedFrom)) {
    if (!move_to_pages(n)) return false;
    if (counted && size_ > 0) ++growths_;
    return true;
  }
#endif
  const uint8_t* before = data_;
  if (!take_budget(n - capacity_)) return false;
  void* p = std::realloc(data_, n);
  if (p == nullptr) {
    give_budget(n - capacity_);
    return false;
  }
  if (counted && size_ > 0) ++growths_;
  data_ = static_cast<uint8_t*>(p);
  capacity_ = n;
  if (data_ != before && size_ > 0) {
    // The bytes were copied: for a moment both blocks held them.
    observe_memory(kWoff2ByteBuffers, signed_size(size_));
    observe_memory(kWoff2ByteBuffers, -signed_size(size_));
  }
  return true;
}

bool Bytes::move_to_pages(size_t n) {
#ifdef WOFF2_MAPPED_PAGES
  size_t pages;
  if (!page_rounded(n, pages)) return false;
  if (paged_) {
#ifdef MREMAP_MAYMOVE
    if (!take_budget(pages - capacity_)) return false;
    void* p = mremap(data_, std::max(capacity_, mapped_), pages, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) {
      give_budget(pages - capacity_);
      return false;
    }
    data_ = static_cast<uint8_t*>(p);
    mapped_ = 0;
#else
    uint8_t* moved = map_budgeted_pages(pages);
    if (moved == nullptr) return false;
    std::memcpy(moved, data_, size_);
    observe_memory(kWoff2ByteBuffers, signed_size(size_));
    munmap(data_, std::max(capacity_, mapped_));
    give_budget(capacity_);
    observe_memory(kWoff2ByteBuffers, -signed_size(size_));
    data_ = moved;
    mapped_ = 0;
#endif
    capacity_ = pages;
    return true;
  }
  uint8_t* moved = map_budgeted_pages(pages);
  if (moved == nullptr) return false;
  adopt_pages(moved, pages);
  return true;
#else
  (void)n;
  return false;
#endif
}

#ifdef WOFF2_MAPPED_PAGES
void Bytes::adopt_pages(uint8_t* p, size_t capacity) {
  if (size_ > 0) std::memcpy(p, data_, size_);
  // The bytes were copied: for a moment both blocks held them.
  observe_memory(kWoff2ByteBuffers, signed_size(size_));
  if (paged_) {
    munmap(data_, std::max(capacity_, mapped_));
  } else {
    std::free(data_);
  }
  give_budget(capacity_);
  observe_memory(kWoff2ByteBuffers, -signed_size(touched_));
  data_ = p;
  capacity_ = capacity;
  mapped_ = 0;
  touched_ = size_;
  paged_ = true;
}
#endif

#ifdef WOFF2_MAPPED_PAGES
uint8_t* Bytes::map_budgeted_pages(size_t n) {
  if (!take_budget(n)) return nullptr;
  uint8_t* p = map_pages(n);
  if (p == nullptr) give_budget(n);
  return p;
}
#endif

void Bytes::shrink_to_fit() {
  if (touched_ > size_) {
    observe_memory(kWoff2ByteBuffers, -signed_size(touched_ - size_));
    touched_ = size_;
  }
#ifdef WOFF2_MAPPED_PAGES
  if (paged_) {
    // The size lies within the page-rounded capacity, so rounding it up
    // cannot fail.
    size_t keep = capacity_;
    page_rounded(size_, keep);
    const size_t held = std::max(capacity_, mapped_);
    if (keep < held) {
      munmap(data_ + keep, held - keep);
      give_budget(capacity_ - keep);
      capacity_ = keep;
      mapped_ = 0;
      if (keep == 0) {
        data_ = nullptr;
        paged_ = false;
      }
    }
    return;
  }
#endif
  if (capacity_ == size_) return;
  if (size_ == 0) {
    release();
    return;
  }
  // Shrinking keeps the block where it is.
  void* p = std::realloc(data_, size_);
  if (p == nullptr) return;  // keeping the larger block is harmless
  data_ = static_cast<uint8_t*>(p);
  give_budget(capacity_ - size_);
  capacity_ = size_;
}

void Bytes::leave_budget() noexcept {
  give_budget(capacity_);
  budget_ = nullptr;
}

void Bytes::release() noexcept {
  observe_memory(kWoff2ByteBuffers, -signed_size(touched_));
  give_budget(capacity_);
#ifdef WOFF2_MAPPED_PAGES
  if (paged_) {
    if (data_ != nullptr) munmap(data_, std::max(capacity_, mapped_));
  } else {
    std::free(data_);
  }
#else
  std::free(data_);
#endif
  data_ = nullptr;
  size_ = capacity_ = touched_ = mapped_ = likely_ = 0;
  paged_ = false;
}

}  // namespace woff2
