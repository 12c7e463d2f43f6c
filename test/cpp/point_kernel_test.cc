// The SIMD point kernels against the generic one: random runs of every
// triplet, data cut near its end, chained runs, the glyphs of real fonts;
// the kernels' sums of words against the baseline checksum; and the choice
// of kernel from the processor's features.

#include "glyf_decoder/point_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "glyf_decoder/point_kernel_select.h"
#include "ttf_header/table_checksum.h"
#include "support/point_runs.h"
#include "support/simple_glyphs.h"
#include "support/test_bytes.h"

namespace woff2_test {
namespace {

using woff2::CpuFeatures;
using woff2::PointKernel;
using woff2::PointState;

// The values are positional, one for each feature the selection test below switches off. A member
// added to CpuFeatures needs another true here, or it keeps its default.
CpuFeatures all_features() { return {true, true, true, true, true, true, true, true}; }

// Data bytes that favour the deltas at the edges of each encoding: zero,
// 255 and 256 either way, and the 16-bit extremes.
uint8_t edgy_byte(std::mt19937& rng) {
  static constexpr uint8_t kEdges[] = {0x00, 0x01, 0xFF, 0xFE, 0x80, 0x7F, 0x10, 0xF0};
  // One draw serves both choices through separate bits: when the lowest two are zero, one time in
  // four, the next three pick an edge value; otherwise bits 8 to 15 are the byte.
  const uint32_t r = rng();
  return (r & 3) == 0 ? kEdges[(r >> 2) % 8] : static_cast<uint8_t>(r >> 8);
}

TEST(PointKernels, MatchTheGenericKernelOnRandomRuns) {
  const std::vector<PointKernel> kernels = runnable_point_kernels();
  // The first kernel is the generic one and serves as the reference, so a single kernel leaves
  // nothing to compare.
  if (kernels.size() < 2) GTEST_SKIP() << "no SIMD kernel runs here";
  // A fixed seed, so a failing run comes back with the same flags and data. Adding or removing a
  // draw anywhere changes all the cases after it.
  std::mt19937 rng(13);
  for (size_t count = 0; count <= 300; ++count) {
    SCOPED_TRACE("run of " + std::to_string(count) + " points");
    // Every triplet from a random start, or random triplets; the off-curve
    // bit at random.
    std::vector<uint8_t> flags(count);
    const uint32_t start = rng();
    // Even counts step through the triplets in order, so from 128 points on each of the 128 values
    // occurs; odd counts mix them at random.
    const bool cycle = count % 2 == 0;
    for (size_t i = 0; i < count; ++i) {
      // The low seven bits are the triplet, which sets how many data bytes the point takes. The
      // top bit marks a point off the curve.
      flags[i] = static_cast<uint8_t>((cycle ? start + i : rng()) & 0x7F) |
                 static_cast<uint8_t>(rng() & 0x80);
    }
    const size_t needed = point_data_bytes(flags);
    // The 80 spare bytes back the largest size tried below, needed + 80.
    std::vector<uint8_t> data(needed + 80);
    for (uint8_t& b : data) b = edgy_byte(rng);

    // The data cut at every byte near its end, and followed by more bytes.
    std::vector<size_t> sizes;
    // Every fifth count is cut up to 70 bytes before the end, the others up to 6, which keeps the
    // number of cases down. The minimum with `needed` stops the subtraction from wrapping: with 4
    // bytes needed the sizes are 4, 3, 2, 1 and 0.
    const size_t near = count % 5 == 0 ? 70 : 6;
    for (size_t d = 0; d <= std::min(needed, near); ++d) sizes.push_back(needed - d);
    for (size_t more : {1, 31, 32, 63, 64, 65, 80}) sizes.push_back(needed + more);

    for (size_t size : sizes) {
      const std::span<const uint8_t> cut(data.data(), size);
      for (bool box : {false, true}) {
        // 0x40 is the overlap bit of a TrueType glyph flag.
        const uint8_t extra = (rng() & 1) ? 0x40 : 0;
        std::vector<size_t> lengths;
        // Up to three run lengths of 0 to 39 points each, so empty runs occur and the sum can be
        // below or above the number of flags.
        for (size_t runs = rng() % 4; runs > 0; --runs) lengths.push_back(rng() % 40);
        const DecodedPoints expected =
            decode_point_runs(kernels[0], flags, cut, box, extra, lengths);
        // The reference is held to the byte count as well, since comparing kernels alone would
        // miss a mistake they share: decoding succeeds exactly when no needed byte is cut off.
        EXPECT_EQ(expected.ok, size >= needed);
        for (size_t k = 1; k < kernels.size(); ++k) {
          SCOPED_TRACE(std::string(kernels[k].name) + ", data of " + std::to_string(size) +
                       (box ? ", box" : ""));
          // Assertions rather than expectations: the first mismatch ends the test, where otherwise
          // one fault could be reported for thousands of cases.
          ASSERT_EQ(decode_point_runs(kernels[k], flags, cut, box, extra, lengths), expected);
          ASSERT_EQ(decode_point_runs(kernels[k], flags, cut, box, extra),
                    decode_point_runs(kernels[0], flags, cut, box, extra));
        }
      }
    }
  }
}

TEST(PointKernels, MatchTheGenericKernelOnRealGlyphs) {
  const std::vector<PointKernel> kernels = runnable_point_kernels();
  if (kernels.size() < 2) GTEST_SKIP() << "no SIMD kernel runs here";
  const std::vector<std::string> dirs = {"katex/dist/fonts",
                                         "source-code-pro/WOFF2/TTF",
                                         "source-code-pro/WOFF2/VF",
                                         "@tabler/icons-webfont/dist/fonts",
                                         "remixicon/fonts",
                                         "@phosphor-icons/web/src/regular",
                                         "@phosphor-icons/web/src/duotone",
                                         "@fontsource/dejavu-sans/files"};
  size_t fonts = 0, glyph_count = 0;
  for (const std::string& dir : dirs) {
    for (const std::string& name : list_node_module_dir(dir, ".woff2")) {
      const auto file = read_node_module_file(dir + "/" + name);
      ASSERT_TRUE(file);
      for (const std::vector<uint8_t>& table : transformed_glyf_tables(*file)) {
        ++fonts;
        for (const SimpleGlyph& g : simple_glyphs(table)) {
          // Counts through all files, so the number in a failure message isn't the glyph's index
          // within its font.
          ++glyph_count;
          const uint8_t extra = g.overlap ? 0x40 : 0;
          const std::vector<size_t> contours(g.contour_points.begin(), g.contour_points.end());
          // The box is asked for only when the glyph doesn't store one. The second comparison
          // below always asks for it and splits the points by contour.
          const DecodedPoints whole =
              decode_point_runs(kernels[0], g.flags, g.data, !g.box_stored, extra);
          ASSERT_TRUE(whole.ok);
          // The decoder has to use exactly the bytes the flags call for, since the next glyph's
          // data starts right after them.
          ASSERT_EQ(whole.data_used, point_data_bytes(g.flags));
          for (size_t k = 1; k < kernels.size(); ++k) {
            SCOPED_TRACE(dir + "/" + name + ", " + kernels[k].name + ", glyph " +
                         std::to_string(glyph_count));
            ASSERT_EQ(decode_point_runs(kernels[k], g.flags, g.data, !g.box_stored, extra), whole);
            ASSERT_EQ(decode_point_runs(kernels[k], g.flags, g.data, true, extra, contours),
                      decode_point_runs(kernels[0], g.flags, g.data, true, extra, contours));
          }
        }
      }
    }
  }
  // Has to come before the count below, which would fail when no font is installed.
  if (fonts == 0) GTEST_SKIP() << "dev dependency fonts not installed";
  // Guards against a pass without substance, should the parsing of the fonts yield hardly any
  // glyphs.
  EXPECT_GT(glyph_count, 10000u);
}

// Three points: x +100, y +200 off the curve, x -100.
// Every length up to a few steps and past the points where the SIMD sums
// widen their 16-bit lanes, of random bytes and of 0xFF (the largest lane
// sums), each also cut to end in a partial word.
TEST(PointKernels, SumWordsAsTheBaselineChecksumDoes) {
  std::mt19937 rng(7);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (const size_t n : {16380u, 16384u, 16388u, 32768u, 32900u, 70001u, 300000u}) {
    lengths.push_back(n);
  }
  for (const PointKernel& k : runnable_point_kernels()) {
    if (k.sum_words == nullptr) continue;
    SCOPED_TRACE(k.name);
    for (const size_t n : lengths) {
      for (const bool full : {false, true}) {
        std::vector<uint8_t> bytes(n + 64, 0xEE);  // bytes past the table are not summed
        for (size_t i = 0; i < n; ++i) bytes[i] = full ? 0xFF : static_cast<uint8_t>(rng());
        const std::span<const uint8_t> table(bytes.data(), n);
        ASSERT_EQ(woff2::table_checksum(table, k.sum_words), woff2::table_checksum(table))
            << n << (full ? " bytes of 0xFF" : " random bytes");
      }
    }
  }
}

// Three points: x +100, y +200 off the curve, x -100.
TEST(PointKernelSelection, EachFeatureTheSimdKernelsNeedFallsBack) {
  // With every feature present the generic kernel is chosen only if no SIMD kernel was built in;
  // then each case below expects "generic".
  const bool built = std::string(woff2::select_point_kernel(all_features()).name) != "generic";
  struct Case {
    // The feature to switch off; null leaves all of them on.
    bool CpuFeatures::*missing;
    const char* kernel;  // chosen without it, when the SIMD kernels are built
  };
  // Each row lacks just one feature. Without avx2, bmi2 or popcnt all the avx512 flags are still
  // set, yet the choice is generic, so the avx512 kernel depends on those three as well.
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
  const std::vector<PointKernel> kernels = runnable_point_kernels();
  const auto active = woff2::active_point_kernel();
  EXPECT_TRUE(std::any_of(kernels.begin(), kernels.end(), [&](const PointKernel& k) {
    return std::string(k.name) == active.name;
  }));
  // The lowest bit of these flags is the sign and the data byte the distance: 0x0B with 0x64 is x
  // +100, 0x81 with 0xC8 is y +200 with the off-curve bit, and 0x0A with 0x64 is x -100.
  const uint8_t flags[] = {0x0B, 0x81, 0x0A};
  const uint8_t data[] = {0x64, 0xC8, 0x64};
  for (const PointKernel& k : kernels) {
    SCOPED_TRACE(k.name);
    const DecodedPoints d = decode_point_runs(k, flags, data, true, 0);
    ASSERT_TRUE(d.ok);
    // TrueType flags: 0x33 is on the curve with a short positive x and y unchanged, 0x34 is off
    // the curve with x unchanged and a short positive y, and 0x23 is like the first but with a
    // negative x.
    EXPECT_EQ(d.flags, (std::vector<uint8_t>{0x33, 0x34, 0x23}));
    // Only the size of a short delta is stored, its sign being in the flag, and an unchanged
    // coordinate takes no byte: two bytes for x and one for y.
    EXPECT_EQ(d.x, (std::vector<uint8_t>{0x64, 0x64}));
    EXPECT_EQ(d.y, (std::vector<uint8_t>{0xC8}));
    // The points are (100, 0), (100, 200) and (0, 200). The state holds the last of them, then the
    // lowest x and y, 0 and 0, and the highest, 100 and 200.
    EXPECT_EQ(d.state, (PointState{0, 200, 0, 0, 100, 200}));
  }
}

}  // namespace
}  // namespace woff2_test
