// Decodes each file named on standard input, one path a line, and prints a
// line per file: "ok LENGTH DIGEST" (a 64-bit FNV-1a of the output, in hex)
// or "error TEXT". Two builds of the decoder compare by their lines
// (scripts/compare_decoders.js).

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/decode_woff2.h"

namespace {

uint64_t fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

int main() {
  std::string path;
  while (std::getline(std::cin, path)) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    auto out = woff2::decode_woff2(bytes);
    if (out) {
      const woff2::Bytes& font = out.value();
      std::printf("ok %zu %016llx\n", font.size(),
                  static_cast<unsigned long long>(fnv1a(font.data(), font.size())));
    } else {
      std::printf("error %s\n", out.error().text().c_str());
    }
  }
  return 0;
}
