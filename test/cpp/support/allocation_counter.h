#pragma once

// Counts the memory this thread takes while a scope is open: everything
// through operator new, and the byte buffers and Brotli allocations the
// decoder reports. Linking this file replaces the global operator new and
// delete of the test program and registers it as the decoder's memory
// observer when the program starts.

#include <cstddef>

namespace woff2_test {

class AllocationScope {
 public:
  AllocationScope();
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;

  // The most held at once above what was held when the scope opened, Brotli
  // left out; and Brotli's own most.
  size_t peak() const;
  size_t brotli_peak() const;
  // The most held at once of both together.
  size_t total_peak() const;

 private:
  ptrdiff_t start_, brotli_start_;
};

}  // namespace woff2_test
