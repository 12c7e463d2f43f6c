/*
 * Walks node_modules on the calling thread and decodes the fonts one after another, holding every
 * result in memory. A file that fails to decode is dropped without a message. Sorting comes before
 * the thinning.
 */
#include "dev_fonts.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "decode/decode_woff2.h"

namespace woff2_bench {

std::vector<DevFont> decoded_dev_fonts() {
  namespace fs = std::filesystem;
  std::vector<DevFont> fonts;
  const fs::path modules = fs::path(WOFF2_SOURCE_DIR) / "node_modules";
  for (const auto& e : fs::recursive_directory_iterator(modules)) {
    if (!e.is_regular_file() || e.path().extension() != ".woff2") continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<uint8_t> w((std::istreambuf_iterator<char>(in)), {});
    auto decoded = woff2::decode_woff2(w);
    if (!decoded) continue;
    const std::string rel = fs::relative(e.path(), modules).string();
    // Cuts after the package name, which for a scoped package includes the scope: katex/dist/...
    // gives katex, while @fontsource/dejavu-sans/files/... searches past its first slash and gives
    // @fontsource/dejavu-sans.
    const size_t cut = rel.find('/', rel[0] == '@' ? rel.find('/') + 1 : 0);
    fonts.push_back({rel.substr(0, cut), rel, w.size(),
                     std::vector<uint8_t>(decoded.value().begin(), decoded.value().end())});
  }
  // Directory iteration has no fixed order, so without this the thinning below could pick
  // different fonts on each machine.
  std::sort(fonts.begin(), fonts.end(),
            [](const DevFont& a, const DevFont& b) { return a.name < b.name; });
  if (const char* every = std::getenv("WOFF2_EVERY"); every != nullptr && std::atoi(every) > 1) {
    std::vector<DevFont> some;
    for (size_t i = 0; i < fonts.size(); i += std::atoi(every)) some.push_back(std::move(fonts[i]));
    fonts = std::move(some);
  }
  return fonts;
}

}  // namespace woff2_bench
