#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/bytes.h"

namespace woff2 {

// A vector of trivially copyable values for the containers whose size comes
// from the input: growing returns false when memory cannot be had, leaving
// the vector as it was, where a std::vector would throw (or, built without
// exceptions, abort). The values live in a Bytes buffer, so that what they
// take is told to the memory observer like the byte buffers.
template <typename T>
class TrivialVector {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(alignof(T) <= alignof(std::max_align_t));

 public:
  using value_type = T;
  using size_type = size_t;
  using iterator = T*;
  using const_iterator = const T*;

  TrivialVector() = default;
  TrivialVector(TrivialVector&&) noexcept = default;
  TrivialVector& operator=(TrivialVector&&) noexcept = default;

  T* data() { return reinterpret_cast<T*>(bytes_.data()); }
  const T* data() const { return reinterpret_cast<const T*>(bytes_.data()); }
  size_t size() const { return bytes_.size() / sizeof(T); }
  bool empty() const { return bytes_.empty(); }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& back() { return data()[size() - 1]; }
  const T& back() const { return data()[size() - 1]; }

  [[nodiscard]] bool reserve(size_t n) {
    return n <= SIZE_MAX / sizeof(T) && bytes_.reserve(n * sizeof(T));
  }
  // New values are copies of `value`; shrinking always succeeds.
  [[nodiscard]] bool resize(size_t n, const T& value = T{}) {
    const size_t old = size();
    if (n <= old) {
      bytes_.resize_in_place(n * sizeof(T));
      return true;
    }
    if (n > SIZE_MAX / sizeof(T) || !bytes_.resize(n * sizeof(T))) return false;
    for (size_t i = old; i < n; ++i) std::memcpy(data() + i, &value, sizeof(T));
    return true;
  }
  [[nodiscard]] bool assign(size_t n, const T& value) {
    clear();
    return resize(n, value);
  }
  [[nodiscard]] bool push_back(const T& value) {
    const size_t at = bytes_.size();
    if (!bytes_.resize(at + sizeof(T))) return false;
    std::memcpy(bytes_.data() + at, &value, sizeof(T));
    return true;
  }
  // Appends [first, last), a run of values that does not lie in this vector.
  [[nodiscard]] bool append(const T* first, const T* last) {
    return bytes_.insert(bytes_.end(), reinterpret_cast<const uint8_t*>(first),
                         reinterpret_cast<const uint8_t*>(last));
  }
  void clear() { bytes_.clear(); }
  // Gives back everything it holds.
  void release() { Bytes().swap(bytes_); }
  void swap(TrivialVector& other) noexcept { bytes_.swap(other.bytes_); }

 private:
  Bytes bytes_;
};

}  // namespace woff2
