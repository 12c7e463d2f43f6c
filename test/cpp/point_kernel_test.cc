// The SIMD point kernels against the generic one: random runs of every
// triplet, data cut near its end, chained runs, the glyphs of real fonts;
// and the choice of kernel from the processor's features.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "glyf_decoder/point_kernel.h"
#include "glyf_decoder/point_kernel_select.h"
#include "glyf_decoder/triplet_table.h"
#include "support/simple_glyphs.h"
#include "support/test_bytes.h"

namespace woff2 {
bool operator==(const PointState& a, const PointState& b) {
  return a.x == b.x && a.y == b.y && a.x_min == b.x_min && a.y_min == b.y_min &&
         a.x_max == b.x_max && a.y_max == b.y_max;
}
}  // namespace woff2

namespace woff2_test {
namespace {

using woff2::PointKernel;
using woff2::PointState;

using woff2::CpuFeatures;

CpuFeatures all_features() { return {true, true, true, true, true, true, true, true}; }

// The kernels this machine can run, the generic one first.
std::vector<PointKernel> runnable_kernels() {
  CpuFeatures f = woff2::detect_cpu_features();
  std::vector<PointKernel> kernels;
  const auto add = [&](PointKernel k) {
    for (const PointKernel& have : kernels) {
      if (std::string(have.name) == k.name) return;
    }
    kernels.push_back(k);
  };
  add(woff2::select_point_kernel(CpuFeatures{}));
  add(woff2::select_point_kernel(f));
  f.avx512vbmi2 = false;
  add(woff2::select_point_kernel(f));
  return kernels;
}

// What a kernel made of one glyph's points, decoded as consecutive runs.
struct Decoded {
  bool ok = true;
  size_t failed_run = 0;
  std::vector<uint8_t> flags, x, y;
  size_t data_used = 0;
  PointState state;

  bool operator==(const Decoded& o) const {
    if (ok != o.ok) return false;
    if (!ok) return failed_run == o.failed_run;
    return flags == o.flags && x == o.x && y == o.y && data_used == o.data_used &&
           state == o.state;
  }
};

void PrintTo(const Decoded& d, std::ostream* os) {
  *os << (d.ok ? "ok" : "failed in run " + std::to_string(d.failed_run)) << ", "
      << d.flags.size() << " flags, " << d.x.size() << " x bytes, " << d.y.size()
      << " y bytes, " << d.data_used << " data bytes";
}

// Decodes `flags` in runs of the given lengths (the rest in a last run),
// each run into buffers of exactly its size and its data from a copy that
// ends where `data` does, so that any access past them is caught.
Decoded decode(const PointKernel& kernel, std::span<const uint8_t> flags,
               std::span<const uint8_t> data, bool box, uint8_t extra,
               const std::vector<size_t>& lengths = {}) {
  Decoded d;
  size_t at = 0;
  for (size_t r = 0; r <= lengths.size(); ++r) {
    const size_t count = r < lengths.size() ? std::min(lengths[r], flags.size() - at)
                                            : flags.size() - at;
    const std::vector<uint8_t> in(flags.begin() + at, flags.begin() + at + count);
    const std::vector<uint8_t> rest(data.begin() + d.data_used, data.end());
    std::vector<uint8_t> out(count), x(2 * count), y(2 * count);
    const woff2::PointRun run{in.data(), count, rest.data(), rest.size(), extra, box,
                              out.data(), x.data(), y.data()};
    woff2::PointRunSizes sizes{};
    if (!kernel.decode(run, d.state, sizes)) {
      d.ok = false;
      d.failed_run = r;
      return d;
    }
    EXPECT_LE(sizes.x_size, 2 * count);
    EXPECT_LE(sizes.y_size, 2 * count);
    d.flags.insert(d.flags.end(), out.begin(), out.end());
    d.x.insert(d.x.end(), x.begin(), x.begin() + sizes.x_size);
    d.y.insert(d.y.end(), y.begin(), y.begin() + sizes.y_size);
    d.data_used += sizes.data_used;
    at += count;
  }
  return d;
}

size_t data_bytes_of(std::span<const uint8_t> flags) {
  size_t n = 0;
  for (uint8_t f : flags) n += woff2::kTriplets[f & 0x7F].data_bytes;
  return n;
}

// Data bytes that favour the deltas at the edges of each encoding: zero,
// 255 and 256 either way, and the 16-bit extremes.
uint8_t edgy_byte(std::mt19937& rng) {
  static constexpr uint8_t kEdges[] = {0x00, 0x01, 0xFF, 0xFE, 0x80, 0x7F, 0x10, 0xF0};
  const uint32_t r = rng();
  return (r & 3) == 0 ? kEdges[(r >> 2) % 8] : static_cast<uint8_t>(r >> 8);
}

TEST(PointKernels, MatchTheGenericKernelOnRandomRuns) {
  const std::vector<PointKernel> kernels = runnable_kernels();
  if (kernels.size() < 2) GTEST_SKIP() << "no SIMD kernel runs here";
  std::mt19937 rng(13);
  for (size_t count = 0; count <= 300; ++count) {
    SCOPED_TRACE("run of " + std::to_string(count) + " points");
    // Every triplet from a random start, or random triplets; the off-curve
    // bit at random.
    std::vector<uint8_t> flags(count);
    const uint32_t start = rng();
    const bool cycle = count % 2 == 0;
    for (size_t i = 0; i < count; ++i) {
      flags[i] = static_cast<uint8_t>((cycle ? start + i : rng()) & 0x7F) |
                 static_cast<uint8_t>(rng() & 0x80);
    }
    const size_t needed = data_bytes_of(flags);
    std::vector<uint8_t> data(needed + 80);
    for (uint8_t& b : data) b = edgy_byte(rng);

    // The data cut at every byte near its end, and followed by more bytes.
    std::vector<size_t> sizes;
    const size_t near = count % 5 == 0 ? 70 : 6;
    for (size_t d = 0; d <= std::min(needed, near); ++d) sizes.push_back(needed - d);
    for (size_t more : {1, 31, 32, 63, 64, 65, 80}) sizes.push_back(needed + more);

    for (size_t size : sizes) {
      const std::span<const uint8_t> cut(data.data(), size);
      for (bool box : {false, true}) {
        const uint8_t extra = (rng() & 1) ? 0x40 : 0;
        std::vector<size_t> lengths;
        for (size_t runs = rng() % 4; runs > 0; --runs) lengths.push_back(rng() % 40);
        const Decoded expected = decode(kernels[0], flags, cut, box, extra, lengths);
        EXPECT_EQ(expected.ok, size >= needed);
        for (size_t k = 1; k < kernels.size(); ++k) {
          SCOPED_TRACE(std::string(kernels[k].name) + ", data of " + std::to_string(size) +
                       (box ? ", box" : ""));
          ASSERT_EQ(decode(kernels[k], flags, cut, box, extra, lengths), expected);
          ASSERT_EQ(decode(kernels[k], flags, cut, box, extra), decode(kernels[0], flags, cut, box, extra));
        }
      }
    }
  }
}

TEST(PointKernels, MatchTheGenericKernelOnRealGlyphs) {
  const std::vector<PointKernel> kernels = runnable_kernels();
  if (kernels.size() < 2) GTEST_SKIP() << "no SIMD kernel runs here";
  const std::vector<std::string> dirs = {
      "katex/dist/fonts", "source-code-pro/WOFF2/TTF", "source-code-pro/WOFF2/VF",
      "@tabler/icons-webfont/dist/fonts",
      "remixicon/fonts", "@phosphor-icons/web/src/regular", "@phosphor-icons/web/src/duotone",
      "@fontsource/dejavu-sans/files"};
  size_t fonts = 0, glyph_count = 0;
  for (const std::string& dir : dirs) {
    for (const std::string& name : list_node_module_dir(dir, ".woff2")) {
      const auto file = read_node_module_file(dir + "/" + name);
      ASSERT_TRUE(file);
      for (const std::vector<uint8_t>& table : transformed_glyf_tables(*file)) {
        ++fonts;
        for (const SimpleGlyph& g : simple_glyphs(table)) {
          ++glyph_count;
          const uint8_t extra = g.overlap ? 0x40 : 0;
          const std::vector<size_t> contours(g.contour_points.begin(), g.contour_points.end());
          const Decoded whole = decode(kernels[0], g.flags, g.data, !g.box_stored, extra);
          ASSERT_TRUE(whole.ok);
          ASSERT_EQ(whole.data_used, data_bytes_of(g.flags));
          for (size_t k = 1; k < kernels.size(); ++k) {
            SCOPED_TRACE(dir + "/" + name + ", " + kernels[k].name + ", glyph " +
                         std::to_string(glyph_count));
            ASSERT_EQ(decode(kernels[k], g.flags, g.data, !g.box_stored, extra), whole);
            ASSERT_EQ(decode(kernels[k], g.flags, g.data, true, extra, contours),
                      decode(kernels[0], g.flags, g.data, true, extra, contours));
          }
        }
      }
    }
  }
  if (fonts == 0) GTEST_SKIP() << "dev dependency fonts not installed";
  EXPECT_GT(glyph_count, 10000u);
}

// Three points: x +100, y +200 off the curve, x -100.
TEST(PointKernelSelection, EachFeatureTheSimdKernelsNeedFallsBack) {
  const bool built = std::string(woff2::select_point_kernel(all_features()).name) != "generic";
  struct Case {
    bool CpuFeatures::*missing;
    const char* kernel;  // chosen without it, when the SIMD kernels are built
  };
  const Case cases[] = {
      {nullptr, "avx512"},
      {&CpuFeatures::avx512vbmi2, "avx2"},
      {&CpuFeatures::avx512vbmi, "avx2"},
      {&CpuFeatures::avx512vl, "avx2"},
      {&CpuFeatures::avx512bw, "avx2"},
      {&CpuFeatures::avx512f, "avx2"},
      {&CpuFeatures::avx2, "generic"},
      {&CpuFeatures::bmi2, "generic"},
      {&CpuFeatures::popcnt, "generic"},
  };
  for (const Case& c : cases) {
    CpuFeatures f = all_features();
    if (c.missing) f.*c.missing = false;
    EXPECT_STREQ(woff2::select_point_kernel(f).name, built ? c.kernel : "generic");
  }
  EXPECT_STREQ(woff2::select_point_kernel(CpuFeatures{}).name, "generic");

  // The kernel in use is one this machine runs, and each of those decodes
  // a known glyph.
  const std::vector<PointKernel> kernels = runnable_kernels();
  const auto active = woff2::active_point_kernel();
  EXPECT_TRUE(std::any_of(kernels.begin(), kernels.end(), [&](const PointKernel& k) {
    return std::string(k.name) == active.name;
  }));
  const uint8_t flags[] = {0x0B, 0x81, 0x0A};
  const uint8_t data[] = {0x64, 0xC8, 0x64};
  for (const PointKernel& k : kernels) {
    SCOPED_TRACE(k.name);
    const Decoded d = decode(k, flags, data, true, 0);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.flags, (std::vector<uint8_t>{0x33, 0x34, 0x23}));
    EXPECT_EQ(d.x, (std::vector<uint8_t>{0x64, 0x64}));
    EXPECT_EQ(d.y, (std::vector<uint8_t>{0xC8}));
    EXPECT_EQ(d.state, (PointState{0, 200, 0, 0, 100, 200}));
  }
}

}  // namespace
}  // namespace woff2_test
