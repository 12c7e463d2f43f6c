#pragma once

// The encoder benchmarks' corpus: every WOFF2 file of the dev dependencies
// under node_modules that decodes, as the sfnt font it decodes to.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace woff2_bench {

struct DevFont {
  std::string package;  // the npm package it comes from
  std::string name;     // its path below node_modules
  size_t shipped = 0;   // the size of the WOFF2 file
  std::vector<uint8_t> sfnt;
};

// Sorted by name; with WOFF2_EVERY=K in the environment, every K-th font
// only, for quick looks.
std::vector<DevFont> decoded_dev_fonts();

}  // namespace woff2_bench
