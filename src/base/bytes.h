#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "base/memory_budget.h"
#include "base/memory_observer.h"

namespace woff2 {

// The growable byte buffer used for the decompressed stream and the output.
// A buffer starts on the heap, where memory freed by earlier work is used
// again. Once it holds bytes and must grow past 64 KiB, they move to pages of
// its own (one copy of at most 64 KiB, or of what was reserved), and from
// then on growing moves pages instead of copying bytes (with mremap, on
// Linux), under the mapped page policy; under the heap policy (the build's
// WOFF2_PAGE_POLICY) a buffer stays on the heap and grows by realloc.
// shrink_to_fit() hands the unused tail back without a copy. resize(n)
// leaves new bytes unspecified, since they are written at once; resize(n, v)
// fills them. A buffer made with a budget counts what it allocates against
// it. Every call that may allocate returns false when memory cannot be had
// (or the budget says no), leaving the buffer as it was; nothing throws.
class Bytes {
 public:
  using value_type = uint8_t;
  using size_type = size_t;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;

  Bytes() = default;
  explicit Bytes(MemoryBudget* budget) : budget_(budget) {}
  // A copy could fail; copies are made with assign().
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  Bytes(Bytes&& other) noexcept { swap(other); }
  Bytes& operator=(Bytes&& other) noexcept {
    Bytes(std::move(other)).swap(*this);
    return *this;
  }
  ~Bytes() { release(); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // The bytes really held: the whole allocation, or of pages reserved
  // with reserve_pages() those taken into use so far.
  size_t capacity() const { return capacity_; }
  // How often writing past the capacity made the allocation grow while it
  // held bytes, each time moving them or their pages: never, for a buffer
  // reserved well enough. A reservation itself (reserve(), made before the
  // bytes it is for are written) is not counted.
  size_t growths() const { return growths_; }
  // Whether the bytes are in pages mapped for this buffer alone, as opposed
  // to the heap, whose pages hold other allocations too.
  bool paged() const { return paged_; }
  bool empty() const { return size_ == 0; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + size_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }

  [[nodiscard]] bool reserve(size_t n) { return n <= capacity_ || reallocate(n, true, false); }
  // reserve() for an empty buffer, in pages of its own mapped for `n` bytes
  // at once, which cost no memory until they are written: the buffer then
  // grows up to `n` bytes without moving, and only the room it takes into
  // use counts against the budget, at most 256 KiB beyond what is asked,
  // its pages had in one call. Room is taken no further than `likely` bytes
  // (the size the buffer is expected to end at) until the bytes reach it,
  // so that pages past its end are seldom had. False, changing nothing,
  // where the build has no such pages or they cannot be had.
  [[nodiscard]] bool reserve_pages(size_t n, size_t likely = SIZE_MAX);
  // reserve() into pages of its own mapped for `n` bytes, as reserve_pages()
  // maps them, for a buffer that holds bytes already: they are copied there
  // once. False, changing nothing, where the build has no such pages or
  // they cannot be had.
  [[nodiscard]] bool reserve_in_pages(size_t n);
  // Makes the capacity at least `n` without moving the bytes, within pages
  // reserve_pages() mapped; false when that would take a move.
  [[nodiscard]] bool reserve_in_place(size_t n) {
    return n <= capacity_ || (n <= mapped_ && reallocate(n));
  }
  // The most the capacity can grow to without moving the bytes.
  size_t room_in_place() const { return mapped_ > capacity_ ? mapped_ : capacity_; }
  // reserve() that keeps a buffer on the heap where it is there, growing
  // it in place where the allocator can: for a buffer reserved once more,
  // early, for all it will hold, whose memory is best the heap's own.
  [[nodiscard]] bool reserve_on_heap(size_t n) {
    return n <= capacity_ || reallocate(n, /*to_pages=*/false, /*counted=*/false);
  }
  [[nodiscard]] bool resize(size_t n) {
    if (n > capacity_ && !reallocate(n <= mapped_ ? n : grown_capacity(n))) return false;
    resize_in_place(n);
    return true;
  }
  [[nodiscard]] bool resize(size_t n, uint8_t value) {
    const size_t old = size_;
    if (!resize(n)) return false;
    if (n > old) std::memset(data_ + old, value, n - old);
    return true;
  }
  // resize() within the capacity, which never allocates: for bytes written
  // into the room that spare() or reserve() gave.
  void resize_in_place(size_t n) {
    if (n > touched_) touch(n);
    size_ = n;
  }
  // Room behind the end for at most `n` bytes, written in place and then
  // taken in by resize_in_place(): the spare capacity or, when there is
  // none, what growing gives. Never empty when `n` > 0, but null (with
  // `room` 0) when memory cannot be had.
  uint8_t* spare(size_t n, size_t& room) {
    if (capacity_ == size_ && n > 0) {
      const size_t most = n > SIZE_MAX - size_ ? SIZE_MAX : size_ + n;
      const size_t grown = most <= mapped_ ? most : grown_capacity(size_ + 1);
      if (!reallocate(std::min(std::max(grown, size_ + kMinGrowth), most))) {
        room = 0;
        return nullptr;
      }
    }
    room = std::min(n, capacity_ - size_);
    return data_ + size_;
  }
  void clear() { size_ = 0; }
  [[nodiscard]] bool push_back(uint8_t value) {
    if (!resize(size_ + 1)) return false;
    data_[size_ - 1] = value;
    return true;
  }
  // Appends [first, last); only the end is a valid position.
  template <typename It>
  [[nodiscard]] bool insert(const uint8_t* /*end*/, It first, It last) {
    const size_t n = static_cast<size_t>(std::distance(first, last));
    const size_t at = size_;
    if (n > SIZE_MAX - at || !resize(at + n)) return false;
    std::copy(first, last, data_ + at);
    return true;
  }
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  [[nodiscard]] bool assign(It first, It last) {
    clear();
    return insert(end(), first, last);
  }
  [[nodiscard]] bool assign(size_t n, uint8_t value) {
    clear();
    return resize(n, value);
  }
  // Gives back what lies beyond the bytes in use: the page-rounded tail of a
  // paged buffer, the whole spare room of a small one.
  void shrink_to_fit();
  // The budget this buffer counts against; null for none.
  MemoryBudget* budget() const { return budget_; }
  // Stops counting against the budget, giving back what it holds: for a
  // buffer that outlives its decode.
  void leave_budget() noexcept;
  void swap(Bytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(touched_, other.touched_);
    std::swap(paged_, other.paged_);
    std::swap(mapped_, other.mapped_);
    std::swap(likely_, other.likely_);
    std::swap(budget_, other.budget_);
    std::swap(growths_, other.growths_);
  }

  friend bool operator==(const Bytes& a, const Bytes& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
  }

 private:
  static constexpr size_t kMinGrowth = 4096;
  // Geometric growth; cheap once paged, since untouched pages take no
  // memory and growing copies nothing.
  size_t grown_capacity(size_t n) const {
    const size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : 2 * capacity_;
    return n > doubled ? n : doubled;
  }
  // Moves the bytes into an allocation of at least `n` bytes (n >= size);
  // false, changing nothing, when memory cannot be had.
  // `to_pages` lets a buffer move to pages of its own, `counted` counts
  // the growth.
  [[nodiscard]] bool reallocate(size_t n, bool to_pages = true, bool counted = true);
  [[nodiscard]] bool move_to_pages(size_t n);
  // Maps `n` bytes of pages, counted against the budget; null when they
  // cannot be had.
  uint8_t* map_budgeted_pages(size_t n);
  // Moves the bytes into `p`, pages mapped for this buffer of which
  // `capacity` bytes are in use and counted against the budget already, and
  // gives the old block back.
  void adopt_pages(uint8_t* p, size_t capacity);
  void release() noexcept;
  // Notes that the bytes in use now reach `n`. Inline, since a buffer that
  // grows by small steps (a glyph at a time) passes here on every step.
  void touch(size_t n) {
    observe_memory(kWoff2ByteBuffers, static_cast<ptrdiff_t>(n - touched_));
    touched_ = n;
  }
  // Counts `n` more bytes allocated against the budget, or `n` fewer;
  // false when the budget has not that much left.
  [[nodiscard]] bool take_budget(size_t n) { return budget_ == nullptr || budget_->take(n); }
  void give_budget(size_t n) noexcept {
    if (budget_ != nullptr) budget_->give_back(n);
  }

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  // The furthest the bytes in use have reached: the memory written, as
  // opposed to memory only reserved.
  size_t touched_ = 0;
  bool paged_ = false;
  // The bytes of pages mapped by reserve_pages(), of which the capacity is
  // in use; 0 otherwise, and for pages mapped as they are used.
  size_t mapped_ = 0;
  // The bytes of mapped pages taken into use ahead of need at most, while
  // the buffer is within them.
  size_t likely_ = 0;
  MemoryBudget* budget_ = nullptr;
  size_t growths_ = 0;
};

}  // namespace woff2
