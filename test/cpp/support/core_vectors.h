#pragma once

// The decoder's own vectors to and from std::vector, for building inputs
// and comparing results in the tests.

#include <cstdlib>
#include <vector>

#include "base/trivial_vector.h"

namespace woff2_test {

template <typename T>
std::vector<T> std_vector(const woff2::TrivialVector<T>& values) {
  return std::vector<T>(values.begin(), values.end());
}

template <typename T>
woff2::TrivialVector<T> trivial_vector(const std::vector<T>& values) {
  woff2::TrivialVector<T> out;
  // A test's few values always fit.
  if (!out.append(values.data(), values.data() + values.size())) std::abort();
  return out;
}

}  // namespace woff2_test
