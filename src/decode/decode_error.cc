/*
 * Makes errors of three kinds, each filling only the field its text is built from, and turns them
 * back into text on request.
 */
#include "decode/decode_error.h"

namespace woff2 {

DecodeError DecodeError::invalid(std::string_view message) {
  return DecodeError(ErrorKind::Invalid, std::string(message), "");
}

DecodeError DecodeError::unsupported(const char* feature) {
  return DecodeError(ErrorKind::Unsupported, std::string(), feature);
}

DecodeError DecodeError::out_of_memory() {
  return DecodeError(ErrorKind::OutOfMemory, std::string(), "");
}

std::string DecodeError::text() const {
  switch (kind_) {
    case ErrorKind::Invalid:
      return message_;
    case ErrorKind::Unsupported:
      return std::string("Unsupported feature: ") + feature_;
    // Leaves the switch for the fixed text below, which needs no stored field.
    case ErrorKind::OutOfMemory:
      break;
  }
  return std::string(kOutOfMemory);
}

}  // namespace woff2
