/*
 * Reads the header and directories through one ByteReader and turns a Failure into the DecodeError
 * callers get; also puts a flavor value into words.
 */
#include "decode/inspect_woff2.h"

#include "base/byte_reader.h"
#include "base/tag.h"

namespace woff2 {

Result<Woff2Directories, DecodeError> inspect_woff2(std::span<const uint8_t> input) {
  ByteReader reader(input);
  Result<Woff2Directories, Failure> read = read_woff2_directories(reader);
  if (!read) return DecodeError(read.error());
  return std::move(read.value());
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
  // Takes the highest four bits first: the shift falls from 28 to 0, so 0x1234ABCD gives
  // "1234abcd".
  for (int i = 0; i < 8; ++i) hex[i] = kHex[(flavor >> (28 - 4 * i)) & 0xF];
  return hex;
}

}  // namespace woff2
