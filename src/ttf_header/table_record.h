#pragma once

#include <cstdint>

#include "base/tag.h"

namespace woff2 {

// One table of the output font, as its offset table describes it.
struct TableRecord {
  Tag tag = 0;
  uint32_t checksum = 0;
  uint32_t offset = 0;  // from the start of the output file
  uint32_t length = 0;  // without the zero padding that follows the table
};

}  // namespace woff2
