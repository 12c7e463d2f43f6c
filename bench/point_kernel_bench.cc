// Times the glyf point kernels alone on the simple glyphs of real fonts:
// every kernel this machine runs, in turn round by round on the same glyphs,
// each glyph decoded as the rebuild does (one run, the box computed unless it
// is stored). Prints each font's median nanoseconds per point for each
// kernel, and cycles per point at the given clock.
//
// Usage: woff2_point_kernel_bench [--rounds=N] [--ghz=F] [--kernel=NAME --loops=N]
//                                 [FONT_OR_DIR...]
// --kernel with --loops only decodes every font's glyphs N times with that
// kernel, for an instruction counter such as callgrind. Without fonts it
// runs the glyph-heavy fonts of the dev dependencies.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "glyf_decoder/point_kernel.h"
#include "glyf_decoder/point_kernel_select.h"
#include "support/point_runs.h"
#include "support/simple_glyphs.h"

namespace fs = std::filesystem;

namespace {

const char* const kDefaultCorpus[] = {
    "node_modules/katex/dist/fonts/KaTeX_Main-Regular.woff2",
    "node_modules/source-code-pro/WOFF2/TTF/SourceCodePro-Regular.ttf.woff2",
    "node_modules/@tabler/icons-webfont/dist/fonts/tabler-icons.woff2",
    "node_modules/remixicon/fonts/remixicon.woff2",
    "node_modules/@phosphor-icons/web/src/regular/Phosphor.woff2",
    "node_modules/@phosphor-icons/web/src/duotone/Phosphor-Duotone.woff2",
    "node_modules/@fontsource/dejavu-sans/files/dejavu-sans-latin-400-normal.woff2",
};

struct Font {
  std::string name;
  std::vector<std::vector<uint8_t>> tables;  // transformed glyf, which the glyphs point into
  std::vector<woff2_test::SimpleGlyph> glyphs;
  size_t points = 0;
};

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Font> load(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (const std::string& arg : args) {
    if (fs::is_directory(arg)) {
      for (const auto& e : fs::recursive_directory_iterator(arg)) {
        if (e.path().extension() == ".woff2") files.push_back(e.path().string());
      }
    } else {
      files.push_back(arg);
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<Font> fonts;
  for (const std::string& file : files) {
    Font font;
    font.name = fs::path(file).filename().string();
    font.tables = woff2_test::transformed_glyf_tables(read_file(file));
    for (const auto& table : font.tables) {
      for (woff2_test::SimpleGlyph& g : woff2_test::simple_glyphs(table)) {
        font.points += g.flags.size();
        font.glyphs.push_back(std::move(g));
      }
    }
    if (font.points > 0) fonts.push_back(std::move(font));
  }
  return fonts;
}

// Decodes every glyph of the font once; gives a checksum of the output
// sizes so that nothing is optimised away.
size_t decode_all(const Font& font, woff2::DecodePointsFn decode, std::vector<uint8_t>& out) {
  size_t check = 0;
  for (const woff2_test::SimpleGlyph& g : font.glyphs) {
    const size_t n = g.flags.size();
    uint8_t* flags = out.data();
    const woff2::PointRun run{g.flags.data(), n,     g.data.data(),    g.data.size(),
                              g.overlap ? uint8_t{0x40} : uint8_t{0},
                              !g.box_stored,     flags, flags + n, flags + 3 * n};
    woff2::PointState state;
    woff2::PointRunSizes sizes;
    if (decode(run, state, sizes)) check += sizes.x_size + sizes.y_size + state.x_min;
  }
  return check;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 41;
  double ghz = 0;
  long loops = 0;
  std::string only;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--rounds=", 0) == 0) {
      rounds = std::stoi(arg.substr(9));
    } else if (arg.rfind("--ghz=", 0) == 0) {
      ghz = std::stod(arg.substr(6));
    } else if (arg.rfind("--kernel=", 0) == 0) {
      only = arg.substr(9);
    } else if (arg.rfind("--loops=", 0) == 0) {
      loops = std::stol(arg.substr(8));
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty()) {
    for (const char* p : kDefaultCorpus) paths.push_back(std::string(WOFF2_SOURCE_DIR) + "/" + p);
  }
  const std::vector<Font> fonts = load(paths);
  if (fonts.empty()) {
    std::fprintf(stderr, "woff2_point_kernel_bench: no glyphs to decode\n");
    return 1;
  }
  size_t most = 0;
  for (const Font& f : fonts) {
    for (const auto& g : f.glyphs) most = std::max(most, g.flags.size());
  }
  std::vector<uint8_t> out(5 * most + 64);
  std::vector<woff2::PointKernel> kernels = woff2_test::runnable_point_kernels();

  if (!only.empty()) {
    const auto k = std::find_if(kernels.begin(), kernels.end(),
                                [&](const woff2::PointKernel& k) { return only == k.name; });
    if (k == kernels.end()) {
      std::fprintf(stderr, "woff2_point_kernel_bench: kernel %s does not run here\n", only.c_str());
      return 1;
    }
    size_t check = 0, points = 0;
    for (long l = 0; l < loops; ++l) {
      for (const Font& f : fonts) {
        check += decode_all(f, k->decode, out);
        points += f.points;
      }
    }
    std::printf("%s: %zu points decoded (check %zu)\n", k->name, points, check);
    return 0;
  }

  std::printf("%-44s %8s %7s", "font", "points", "glyphs");
  for (const auto& k : kernels) std::printf(" %9s ns/pt", k.name);
  if (ghz > 0) {
    for (const auto& k : kernels) std::printf(" %9s cyc/pt", k.name);
  }
  std::printf("\n");
  size_t sink = 0;
  for (const Font& f : fonts) {
    std::vector<std::vector<double>> times(kernels.size());
    for (int r = 0; r < rounds; ++r) {
      for (size_t k = 0; k < kernels.size(); ++k) {
        // Alternating the order within a round spreads drift over all of them.
        const size_t which = r % 2 ? kernels.size() - 1 - k : k;
        const auto t0 = std::chrono::steady_clock::now();
        sink += decode_all(f, kernels[which].decode, out);
        const auto t1 = std::chrono::steady_clock::now();
        times[which].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                               static_cast<double>(f.points));
      }
    }
    std::printf("%-44s %8zu %7zu", f.name.c_str(), f.points, f.glyphs.size());
    for (const auto& t : times) std::printf(" %15.2f", median(t));
    if (ghz > 0) {
      for (const auto& t : times) std::printf(" %16.1f", median(t) * ghz);
    }
    std::printf("\n");
  }
  return sink == 42 ? 2 : 0;
}
