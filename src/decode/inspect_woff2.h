#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "decode/decode_error.h"
#include "base/result.h"
#include "woff2/woff2_directories.h"

namespace woff2 {

// Reads what a WOFF2 file declares about itself (the header, the table
// directory and the collection directory) without decompressing anything.
// Fails exactly as decode_woff2 does at those stages; a bad compressed
// stream goes unnoticed.
Result<Woff2Directories, DecodeError> inspect_woff2(std::span<const uint8_t> input);

// "truetype", "cff" or "collection" for the three sfnt versions a WOFF2
// file may carry, else the value as 8 lowercase hex digits.
std::string flavor_name(uint32_t flavor);

}  // namespace woff2
