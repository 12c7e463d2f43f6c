#pragma once

#include <string>

#include "base/failures.h"

namespace woff2 {

// The decoder's one error type, made from a stage's failure where the
// pipeline hands it on. Its text is what the caller sees.
class DecodeError {
 public:
  explicit DecodeError(Failure failure) : failure_(failure) {}

  Failure failure() const { return failure_; }
  ErrorKind kind() const { return kind_of(failure_); }
  std::string text() const { return std::string(text_of(failure_)); }

 private:
  Failure failure_;
};

}  // namespace woff2
