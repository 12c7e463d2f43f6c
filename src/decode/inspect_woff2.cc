#include "decode/inspect_woff2.h"

#include <new>

#include "woff2/byte_reader.h"
#include "woff2/tag.h"

namespace woff2 {

Result<Woff2Directories, DecodeError> inspect_woff2(std::span<const uint8_t> input) {
  try {
    ByteReader reader(input);
    return read_woff2_directories(reader);
  } catch (const std::bad_alloc&) {
    return DecodeError::out_of_memory();
  }
}

std::string flavor_name(uint32_t flavor) {
  switch (flavor) {
    case kTrueTypeFlavor:
      return "truetype";
    case kCffFlavor:
      return "cff";
    case kCollectionFlavor:
      return "collection";
    default:
      break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(8, '0');
  for (int i = 0; i < 8; ++i) hex[i] = kHex[(flavor >> (28 - 4 * i)) & 0xF];
  return hex;
}

}  // namespace woff2
