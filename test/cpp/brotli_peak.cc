// Prints, for each WOFF2 file named, the most bytes the Brotli decoder held
// allocated at once while the file decoded, as one JSON object keyed by the
// file names; the JavaScript peak-memory test adds it to its bound. With
// --encode first, the files are sfnt fonts and collections, and the figure
// is the Brotli encoder's while the file encodes at the defaults (0 where
// the encoder refuses it); the encoder's memory test adds that.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "decode/decode_woff2.h"
#include "encode/encode_woff2.h"

namespace {

struct Held {
  size_t now = 0, most = 0;
};

// Each block is led by its size, so that freeing can count it.
constexpr size_t kSizeField = alignof(std::max_align_t);

void* counted_alloc(void* opaque, size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kSizeField));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  Held& held = *static_cast<Held*>(opaque);
  held.now += size;
  if (held.now > held.most) held.most = held.now;
  return block + kSizeField;
}

void counted_free(void* opaque, void* address) {
  if (address == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(address) - kSizeField;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  static_cast<Held*>(opaque)->now -= size;
  std::free(block);
}

}  // namespace

int main(int argc, char** argv) {
  const bool encode = argc > 1 && std::strcmp(argv[1], "--encode") == 0;
  const int first = encode ? 2 : 1;
  std::printf("{");
  for (int i = first; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    const std::vector<uint8_t> input{std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>()};
    Held held;
    if (encode) {
      woff2::EncodeOptions options;
      options.brotli = {counted_alloc, counted_free, &held};
      (void)woff2::encode_woff2(input, options);
    } else {
      woff2::DecodeOptions options;
      options.brotli = {counted_alloc, counted_free, &held};
      const auto decoded = woff2::decode_woff2(input, options);
      if (!decoded.ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[i], decoded.error().text().c_str());
        return 1;
      }
    }
    std::printf("%s\"%s\": %zu", i > first ? ", " : "", argv[i], held.most);
  }
  std::printf("}\n");
  return 0;
}
