/*
 * Feeds hand-built transformed glyf tables to reconstruct_glyf_loca and checks the glyf and loca
 * bytes, or the error text, that come back. The glyph builders append to the separate streams of a
 * TransformedGlyf in glyph order; bytes() joins those streams into one input, and rebuild() runs
 * the decoder and copies its output into plain vectors. Results are compared byte for byte, or
 * read back through parse_glyph and loca_offsets where points and offsets matter more than layout.
 * Later tests cover large glyphs, decoding into spare output room, peak memory, and a table of
 * damaged or oversupplied streams.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/failures.h"
#include "glyf_decoder/glyf_decoder.h"
#include "support/allocation_counter.h"
#include "support/sfnt_checks.h"
#include "support/test_bytes.h"

namespace woff2_test {
namespace {

// 4 GiB, far above what the tests here produce, so a rebuild that passes it does not fail on size.
constexpr uint64_t kNoLimit = uint64_t{1} << 32;

// Outcome of one rebuild. On failure both tables are empty and `error` holds the failure's text;
// on success `error` is empty, so comparing `error` alone tells the two apart.
struct Rebuilt {
  bool ok = false;
  ByteVec glyf, loca;
  std::string error;
};

// `prefix` is put in the glyf output before the decoder runs, standing for bytes already written
// there. The returned `glyf` still includes it, while loca starts empty. With the default empty
// prefix the output has no reserved room, which GlyphsDecodedInPlaceMatchThoseBuiltInScratch
// relies on for its reference result.
Rebuilt rebuild(const ByteVec& in, uint64_t max = kNoLimit, const ByteVec& prefix = {}) {
  woff2::Bytes glyf;
  EXPECT_TRUE(glyf.assign(prefix.begin(), prefix.end()));
  woff2::Bytes loca;
  auto r = woff2::reconstruct_glyf_loca(in, glyf, loca, max);
  if (!r.ok()) return {false, {}, {}, std::string(woff2::text_of(r.error()))};
  return {true, ByteVec(glyf.begin(), glyf.end()), ByteVec(loca.begin(), loca.end()), ""};
}

// Glyph builders: each appends one glyph's data to the streams.
void add_simple(TransformedGlyf& t, const std::vector<uint16_t>& contour_points,
                const ByteVec& flags, const ByteVec& coordinates,
                const ByteVec& instructions = {}) {
  // `contour_points` holds the number of points in each contour, not end points. The caller must
  // give one flag per point and as many coordinate bytes as those flags call for, since nothing
  // here checks that they agree; the failure tests use this to build streams that run short.
  ++t.num_glyphs;
  put_u16(t.n_contour, static_cast<uint16_t>(contour_points.size()));
  for (uint16_t p : contour_points) put_bytes(t.n_points, uint255(p));
  put_bytes(t.flags, flags);
  put_bytes(t.glyph, coordinates);
  // The instruction length sits in the glyph stream right behind the coordinates, while the
  // instructions have a stream of their own. A length of 0 is still written, even for contours
  // without points; without it the decoder would take the next glyph's first coordinate byte as
  // the length.
  put_bytes(t.glyph, uint255(static_cast<uint16_t>(instructions.size())));
  put_bytes(t.instruction, instructions);
}

// An empty glyph is a contour count of 0 and nothing more: no point counts, no flags and no
// instruction length.
void add_empty(TransformedGlyf& t) {
  ++t.num_glyphs;
  put_u16(t.n_contour, 0);
}

// `components` holds each component's flags and bytes as stored; the box
// goes to the bbox stream (the caller sets the glyph's bbox bit).
void add_composite(TransformedGlyf& t, const ByteVec& components,
                   std::optional<ByteVec> instructions = std::nullopt,
                   int16_t contours = -1, std::array<int16_t, 4> box = {-5, -6, 70, 80}) {
  ++t.num_glyphs;
  put_u16(t.n_contour, static_cast<uint16_t>(contours));
  put_bytes(t.composite, components);
  for (int16_t v : box) put_u16(t.bbox, static_cast<uint16_t>(v));
  // No value and an empty value differ: without a value no length is written, while an empty
  // vector writes a length of 0. The choice must match the 0x0100 flag in `components`, as the
  // decoder looks for a length when that flag is set.
  if (instructions) {
    put_bytes(t.glyph, uint255(static_cast<uint16_t>(instructions->size())));
    put_bytes(t.instruction, *instructions);
  }
}

// The input is a 36-byte header and 14 stream bytes. The output is 20 bytes: 10 for contour count
// and box, 2 for the end point, 2 for the instruction length, 3 flags and 3 coordinate bytes.
// Short loca stores offsets halved, so its last entry is 0x000A.
TEST(GlyfReconstruction, WorkedExample) {
  const ByteVec in = one_glyph().bytes();
  ASSERT_EQ(in.size(), 50u);
  const Rebuilt r = rebuild(in);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.glyf, one_glyph_rebuilt());
  EXPECT_EQ(r.loca, (ByteVec{0x00, 0x00, 0x00, 0x0A}));
}

// Format 0 gives two-byte entries of half the offset; any other value tried, not just 1, gives
// four-byte entries of the full offset.
TEST(GlyfReconstruction, IndexFormatChoosesTheLocaWidth) {
  for (uint16_t format : {0, 1, 2, 0xFFFF}) {
    TransformedGlyf t = one_glyph();
    t.index_format = format;
    t.reserved = 0xBEEF;  // not required to be zero
    const Rebuilt r = rebuild(t.bytes());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.loca, (format == 0 ? ByteVec{0, 0, 0, 10} : ByteVec{0, 0, 0, 0, 0, 0, 0, 20}))
        << format;
  }
  TransformedGlyf none;
  for (uint16_t format : {0, 1}) {
    none.index_format = format;
    const Rebuilt r = rebuild(none.bytes());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.glyf.empty());
    // A loca table has one entry more than there are glyphs, so a font without glyphs still gets a
    // single zero entry.
    EXPECT_EQ(r.loca, ByteVec(format == 0 ? 2 : 4, 0));
  }
}

// An empty glyph shows as two equal neighbouring loca entries. The one-point glyph has a delta of
// (0, 0) and therefore no coordinate bytes: 10 + 2 + 2 + 1 flag = 15, filled to 16.
TEST(GlyfReconstruction, EmptyGlyphsTakeNoBytes) {
  TransformedGlyf t;
  add_empty(t);
  add_simple(t, {1}, {0x0B}, {0x00});
  add_empty(t);
  add_empty(t);
  add_simple(t, {1}, {0x0B}, {0x00});
  const Rebuilt r = rebuild(t.bytes());
  ASSERT_TRUE(r.ok) << r.error;
  // Each one-point glyph takes 16 bytes, padded from 15.
  EXPECT_EQ(loca_offsets(r.loca, 0), (std::vector<uint32_t>{0, 0, 16, 16, 16, 32}));
  EXPECT_EQ(r.glyf[15], 0);
}

// Point deltas at the edges of the one-byte forms, then a 16-bit field that
// wraps: 0xFFFF with a positive sign is the delta -1.
TEST(GlyfReconstruction, EncodesEachDeltaInItsShortestForm) {
  TransformedGlyf t;
  // The x deltas are 255, 256, -255, -256 and the y deltas follow the same pattern. A magnitude of
  // 255 still fits one byte with its sign in the flag, while 256 needs two: 0x33 with FF against
  // 0x21 with 01 00. That makes 10 + 2 + 2 + 8 flags + 12 coordinate bytes = 34, filled to 36,
  // which loca stores as 18.
  add_simple(t, {8}, {11, 13, 10, 12, 1, 3, 0, 2},
             {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
  add_simple(t, {1}, {0x7F}, {0xFF, 0xFF, 0x00, 0x00});
  const Rebuilt r = rebuild(t.bytes());
  ASSERT_TRUE(r.ok) << r.error;
  const ByteVec first = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x01, 0xFF,  // box
                         0x00, 0x07, 0x00, 0x00,                                      // end, insn
                         0x33, 0x21, 0x23, 0x21, 0x35, 0x11, 0x15, 0x11,              // flags
                         0xFF, 0x01, 0x00, 0xFF, 0xFF, 0x00,                          // x
                         0xFF, 0x01, 0x00, 0xFF, 0xFF, 0x00,                          // y
                         0x00, 0x00};                                                 // fill
  const ByteVec second = {0x00, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x23, 0x01};
  EXPECT_EQ(r.glyf, concat({first, second}));
  EXPECT_EQ(r.loca, (ByteVec{0x00, 0x00, 0x00, 18, 0x00, 26}));
}

struct TripletCase {
  uint8_t flag;
  ByteVec data;
  int32_t dx, dy;
};

// One point per case, decoded by flag index from the triplet table's rules.
TEST(GlyfReconstruction, DecodesTripletsOfEveryBand) {
  // Worked for {37, {0x12}}: this band starts at 20, so the index is 17. dx is 1 + (17 & 0x30) +
  // the high nibble 1 = 18, and dy is 1 + ((17 & 0x0C) << 2) + the low nibble 2 = 3. Bit 0 of the
  // flag is set, so dx is positive; bit 1 is clear, so dy is negative. The top bit marks a point
  // off the curve and takes no part in choosing the band.
  const std::vector<TripletCase> cases = {
      {0, {0x05}, 0, -5},           {1, {0x05}, 0, 5},
      {8, {0xFF}, 0, -1279},        {9, {0x10}, 0, 1040},
      {10, {0x05}, -5, 0},          {13, {0x05}, 261, 0},
      {18, {0x01}, -1025, 0},       {19, {0x01}, 1025, 0},
      {20, {0x23}, -3, -4},         {21, {0x23}, 3, -4},
      {22, {0x23}, -3, 4},          {23, {0x23}, 3, 4},
      {37, {0x12}, 18, -3},         {83, {0xF0}, 64, 49},
      {84, {0x01, 0x02}, -2, -3},   {100, {0x10, 0x20}, -273, -289},
      {119, {0x00, 0xFF}, 513, 768}, {120, {0x12, 0x34, 0x56}, -0x123, -0x456},
      {123, {0xFF, 0xFF, 0xFF}, 4095, 4095},
      {124, {0x12, 0x34, 0x56, 0x78}, -0x1234, -0x5678},
      {126, {0x12, 0x34, 0x56, 0x78}, -0x1234, 0x5678},
      {127, {0x7F, 0xFF, 0x80, 0x00}, 32767, -32768},
      {0x81, {0x05}, 0, 5},         {0xFF, {0x00, 0x01, 0x00, 0x02}, 1, 2},
  };
  for (const TripletCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flag));
    TransformedGlyf t;
    add_simple(t, {1}, {c.flag}, c.data);
    const Rebuilt r = rebuild(t.bytes());
    ASSERT_TRUE(r.ok) << r.error;
    // What the output reservation is sized from holds for every band.
    EXPECT_LE(r.glyf.size() + r.loca.size(), woff2::rebuilt_size_bound(t.bytes()));
    const Glyph g = parse_glyph(r.glyf);
    ASSERT_EQ(g.points.size(), 1u);
    // With a single point the delta from the origin is the point's position, and also both corners
    // of the computed box.
    EXPECT_EQ(g.points[0], (GlyphPoint{c.dx, c.dy, (c.flag & 0x80) == 0}));
    EXPECT_EQ(g.x_min, c.dx);
    EXPECT_EQ(g.y_max, c.dy);
  }
}

TEST(GlyfReconstruction, ContoursWithoutPoints) {
  TransformedGlyf t;
  // An end point is the number of points so far less one, kept in 16 bits. The contours {0, 2}
  // thus end at 0 - 1 = 0xFFFF and 2 - 1 = 1, and {3, 0, 2} end at 2, 2 and 4.
  add_simple(t, {0, 2}, {0x0B, 0x01}, {0x0A, 0x14});  // first contour empty
  add_simple(t, {0, 0}, {}, {});                      // no points, no stored box
  add_simple(t, {3, 0, 2}, {0x0B, 0x0B, 0x0B, 0x0B, 0x0B}, {1, 2, 3, 4, 5});
  const Rebuilt r = rebuild(t.bytes());
  ASSERT_TRUE(r.ok) << r.error;
  const std::vector<uint32_t> loca = loca_offsets(r.loca, 0);
  ASSERT_EQ(loca.size(), 4u);
  const std::span<const uint8_t> glyf(r.glyf);
  // End points: 0xFFFF for the empty first contour, then 1.
  EXPECT_EQ(get_u16(glyf, 10), 0xFFFF);
  EXPECT_EQ(get_u16(glyf, 12), 1);
  // The glyph without points still takes 16 bytes: the count of 2, a box of zeros, two end points
  // of 0xFFFF and an instruction length of 0. Having contours is what sets it apart from an empty
  // glyph, which takes no bytes.
  EXPECT_EQ(ByteVec(glyf.begin() + loca[1], glyf.begin() + loca[2]),
            (ByteVec{0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  // A zero-point contour repeats the previous end point.
  const Glyph g = parse_glyph(glyf.subspan(loca[2], loca[3] - loca[2]));
  EXPECT_EQ(g.end_points, (std::vector<uint16_t>{2, 2, 4}));
  // The five x deltas 1 to 5 add up, so the last point lies at 15.
  EXPECT_EQ(g.x_max, 15);
}

TEST(GlyfReconstruction, StoredBoxReplacesTheComputedOneAndInstructionsFollowEndPoints) {
  TransformedGlyf t;
  // Both glyphs have the same points, (10, 0) and (10, 20). Glyph 0 has no bbox bit and gets the
  // computed box 10, 0, 10, 20; glyph 1 has its bit set and takes the four stored values, although
  // they lie well outside its points.
  add_simple(t, {2}, {0x0B, 0x01}, {0x0A, 0x14}, {0xB0, 0x01, 0x02});
  add_simple(t, {2}, {0x0B, 0x01}, {0x0A, 0x14});
  t.set_bbox_bits({1});
  for (int16_t v : {-10, -20, 30, 40}) put_u16(t.bbox, static_cast<uint16_t>(v));
  const Rebuilt r = rebuild(t.bytes());
  ASSERT_TRUE(r.ok) << r.error;
  const std::vector<uint32_t> loca = loca_offsets(r.loca, 0);
  const Glyph a = parse_glyph(std::span<const uint8_t>(r.glyf).subspan(0, loca[1]));
  const Glyph b = parse_glyph(std::span<const uint8_t>(r.glyf).subspan(loca[1]));
  EXPECT_EQ(std::vector<int>({a.x_min, a.y_min, a.x_max, a.y_max}),
            std::vector<int>({10, 0, 10, 20}));
  EXPECT_EQ(a.instructions, (ByteVec{0xB0, 0x01, 0x02}));
  EXPECT_EQ(a.points, b.points);
  EXPECT_EQ(std::vector<int>({b.x_min, b.y_min, b.x_max, b.y_max}),
            std::vector<int>({-10, -20, 30, 40}));
  EXPECT_TRUE(b.instructions.empty());
}

TEST(GlyfReconstruction, OverlapBitMarksEveryFlagOfItsGlyph) {
  TransformedGlyf t;
  add_simple(t, {3}, {0x0B, 0x81, 0x0A}, {0x64, 0xC8, 0x64});
  add_simple(t, {3}, {0x0B, 0x81, 0x0A}, {0x64, 0xC8, 0x64});
  add_simple(t, {3}, {0x0B, 0x81, 0x0A}, {0x64, 0xC8, 0x64});
  t.set_overlap_bits({1, 5, 7});  // bits past the last glyph mean nothing
  const Rebuilt r = rebuild(t.bytes());
  ASSERT_TRUE(r.ok) << r.error;
  const std::vector<uint32_t> loca = loca_offsets(r.loca, 0);
  for (size_t g = 0; g < 3; ++g) {
    // Flags start at byte 14 of such a glyph, after 10 bytes of count and box, 2 of end point and
    // 2 of instruction length. The overlap bit is 0x40, so 0x33 becomes 0x73; it is expected on
    // all three flags, not just on the first.
    const ByteVec flags(r.glyf.begin() + loca[g] + 14, r.glyf.begin() + loca[g] + 17);
    EXPECT_EQ(flags, g == 1 ? (ByteVec{0x73, 0x74, 0x63}) : (ByteVec{0x33, 0x34, 0x23})) << g;
  }
}

TEST(GlyfReconstruction, CompositeGlyph) {
  TransformedGlyf t;
  // Words with instructions and more to come, then a scaled component; the
  // instructions follow the last component. A count of -2 is composite too.
  const ByteVec components = {0x01, 0x21, 0x00, 0x07, 0x01, 0x00, 0xFF, 0x00,
                              0x00, 0x08, 0x00, 0x03, 0x05, 0x06, 0x40, 0x00};
  add_composite(t, components, ByteVec{0xAA, 0xBB}, -2);
  add_composite(t, {0x00, 0x00, 0x00, 0x02, 0x09, 0x09});
  t.set_bbox_bits({0, 1});
  const Rebuilt r = rebuild(t.bytes());
  ASSERT_TRUE(r.ok) << r.error;
  const ByteVec box = {0xFF, 0xFB, 0xFF, 0xFA, 0x00, 0x46, 0x00, 0x50};
  // The count of -2 is written back as -1. Only the first component carries the 0x0100 instruction
  // flag, yet the instructions come after the second. The first glyph is 2 + 8 + 16 + 2 + 2 = 30
  // bytes, filled to 32.
  EXPECT_EQ(r.glyf, concat({{0xFF, 0xFF}, box, components, {0x00, 0x02, 0xAA, 0xBB, 0, 0},
                            {0xFF, 0xFF}, box, {0x00, 0x00, 0x00, 0x02, 0x09, 0x09}}));
  EXPECT_EQ(loca_offsets(r.loca, 0), (std::vector<uint32_t>{0, 32, 48}));
}

// Each flag set decides how many bytes follow the component's flags; a
// wrong size leaves bytes behind or runs short.
TEST(GlyfReconstruction, ComponentSizeFollowsItsFlags) {
  // The second number counts the bytes after the flags: 2 for the glyph index, 2 for the arguments
  // or 4 with 0x0001, then 2, 4 or 8 for the scale given by 0x0008, 0x0040 or 0x0080. When several
  // scale flags are set the smallest form wins: 0x0088 gives 2 + 2 + 2 = 6, and 0x00C9 gives 2 + 4
  // + 2 = 8.
  const std::vector<std::pair<uint16_t, size_t>> cases = {
      {0x0000, 4}, {0x0001, 6}, {0x0008, 6},  {0x0040, 8},  {0x0080, 12},
      {0x0088, 6}, {0x00C0, 8}, {0x00C9, 8},  {0x0081, 14}, {0x0002, 4},
  };
  for (const auto& [flags, size] : cases) {
    SCOPED_TRACE(flags);
    TransformedGlyf t;
    ByteVec component;
    put_u16(component, flags);
    component.resize(2 + size, 0x11);
    add_composite(t, component);
    t.set_bbox_bits({0});
    const Rebuilt r = rebuild(t.bytes());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(loca_offsets(r.loca, 0).back(), (10 + 2 + size + 3) & ~size_t{3});
  }
}

TEST(GlyfReconstruction, CompositeNeedsAStoredBox) {
  TransformedGlyf t;
  // The box bytes are in the stream but the glyph's bit is not set. The missing box must be
  // reported, not the bytes that it leaves unread.
  add_composite(t, {0x00, 0x00, 0x00, 0x02, 0x09, 0x09});
  EXPECT_EQ(rebuild(t.bytes()).error, "Composite glyph without bbox");
}

TEST(GlyfReconstruction, GlyphOffsetsCountFromTheStartOfTheTable) {
  const ByteVec prefix = {1, 2, 3, 4, 5, 6, 7, 8};
  const Rebuilt r = rebuild(one_glyph().bytes(), kNoLimit, prefix);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ByteVec(r.glyf.begin(), r.glyf.begin() + 8), prefix);
  // 8 bytes of prefix and 20 of glyph. The loca entry stays at 10, half of 20, as if the prefix
  // were not there.
  EXPECT_EQ(r.glyf.size(), 28u);
  EXPECT_EQ(r.loca, (ByteVec{0x00, 0x00, 0x00, 0x0A}));
}

TEST(GlyfReconstruction, ShortLocaHoldsOffsetsUpTo0x1FFFF) {
  // One-point glyphs of 15 + L bytes: 65532 + 65536 ends at 0x1FFFC, four
  // more bytes end past what a short loca can hold.
  for (uint16_t second : {65521, 65525}) {
    for (uint16_t format : {0, 1}) {
      TransformedGlyf t;
      t.index_format = format;
      add_simple(t, {1}, {0x0B}, {0x00}, ByteVec(65517, 0xB0));
      add_simple(t, {1}, {0x0B}, {0x00}, ByteVec(second, 0xB0));
      const Rebuilt r = rebuild(t.bytes());
      // 65532 + 65540 = 0x20000, whose half, 0x10000, no longer fits a 16-bit entry. The long
      // format takes the same glyphs.
      if (format == 0 && second == 65525) {
        EXPECT_EQ(r.error, "glyf table too large for loca format");
        continue;
      }
      ASSERT_TRUE(r.ok) << r.error;
      const std::vector<uint32_t> loca = loca_offsets(r.loca, format);
      EXPECT_EQ(loca, (std::vector<uint32_t>{0, 65532, second == 65521 ? 0x1FFFCu : 0x20000u}));
    }
  }
}

TEST(GlyfReconstruction, StopsAtTheSizeLimit) {
  const ByteVec in = one_glyph().bytes();
  // The limit is inclusive and is compared with the glyf bytes: 20 passes although the four loca
  // bytes come on top.
  EXPECT_TRUE(rebuild(in, 20).ok);
  EXPECT_EQ(rebuild(in, 19).error, "Decoded font too large");
  TransformedGlyf composite;
  add_composite(composite, {0x00, 0x00, 0x00, 0x02, 0x09, 0x09});
  composite.set_bbox_bits({0});
  EXPECT_TRUE(rebuild(composite.bytes(), 16).ok);
  EXPECT_EQ(rebuild(composite.bytes(), 15).error, "Decoded font too large");
  // The zero fill after a glyph counts as well.
  TransformedGlyf padded;
  add_simple(padded, {1}, {0x0B}, {0x00});
  EXPECT_TRUE(rebuild(padded.bytes(), 16).ok);
  EXPECT_EQ(rebuild(padded.bytes(), 15).error, "Decoded font too large");
}

// Flags and coordinate data of `count` points in stretches of 5,000: random
// triplets of every size, zero deltas (no coordinate bytes), or the longest
// deltas, so that the runs of a large glyph meet every mix of sizes.
struct PointData {
  ByteVec flags, coordinates;
};

PointData varied_points(size_t count) {
  // A fixed seed gives the same points on every run, so a failing index can be found again.
  std::mt19937 rng(9);
  PointData d;
  for (size_t i = 0; i < count; ++i) {
    const size_t stretch = i / 5000 % 3;
    const uint8_t triplet = stretch == 0 ? rng() % 128 : stretch == 1 ? 0 : 124 + rng() % 4;
    // Coordinate bytes by triplet index: 1 below 84, 2 below 120, 3 below 124, otherwise 4. The
    // large-glyph test repeats these bounds to cut the data into pieces, so the two must stay in
    // step.
    const size_t data_bytes = triplet < 84 ? 1 : triplet < 120 ? 2 : triplet < 124 ? 3 : 4;
    d.flags.push_back(static_cast<uint8_t>(triplet | (rng() % 2 ? 0x80 : 0)));
    for (size_t k = 0; k < data_bytes; ++k) {
      d.coordinates.push_back(stretch == 1 ? 0 : static_cast<uint8_t>(rng()));
    }
  }
  return d;
}

// A glyph with more points than one pass of the scratch holds is rebuilt
// in runs; it must come out as the same points decoded glyph by glyph. (End
// points are 16-bit, so the glyph stays at 65,535 points to be read back.)
TEST(GlyfReconstruction, LargeGlyphDecodesLikeTheSamePointsInSmallGlyphs) {
  const std::vector<uint16_t> contours = {30000, 30000, 5535};
  const size_t count = 65535;
  const PointData d = varied_points(count);
  TransformedGlyf large;
  // Long loca, as this many points can take the table past the 0x1FFFF that short entries reach.
  large.index_format = 1;
  add_simple(large, contours, d.flags, d.coordinates, {7, 8, 9});
  large.set_overlap_bits({0});

  // The same points as glyphs of at most 10,000 points each.
  TransformedGlyf small;
  small.index_format = 1;
  std::vector<std::pair<size_t, size_t>> pieces;  // first point, count
  for (size_t at = 0, data_at = 0; at < count;) {
    const size_t n = std::min<size_t>(10000, count - at);
    const ByteVec flags(d.flags.begin() + at, d.flags.begin() + at + n);
    size_t data_bytes = 0;
    for (uint8_t f : flags) {
      const uint8_t t = f & 0x7F;
      data_bytes += t < 84 ? 1 : t < 120 ? 2 : t < 124 ? 3 : 4;
    }
    add_simple(small, {static_cast<uint16_t>(n)}, flags,
               ByteVec(d.coordinates.begin() + data_at,
                       d.coordinates.begin() + data_at + data_bytes));
    pieces.push_back({at, n});
    at += n;
    data_at += data_bytes;
  }
  // Every small glyph gets the overlap bit because the large one has it.
  small.overlap_bitmap.assign((small.num_glyphs + 7) / 8, 0xFF);
  small.option_flags = 1;

  const Rebuilt l = rebuild(large.bytes());
  const Rebuilt s = rebuild(small.bytes());
  ASSERT_TRUE(l.ok) << l.error;
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_LE(l.glyf.size() + l.loca.size(), woff2::rebuilt_size_bound(large.bytes()));
  const Glyph g = parse_glyph(l.glyf);
  ASSERT_EQ(g.points.size(), count);
  EXPECT_EQ(g.end_points, (std::vector<uint16_t>{29999, 59999, 65534}));
  EXPECT_EQ(g.instructions, (ByteVec{7, 8, 9}));
  EXPECT_TRUE(g.overlap_all);

  const std::vector<uint32_t> loca = loca_offsets(s.loca, 1);
  size_t body = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    SCOPED_TRACE("piece " + std::to_string(k));
    const Glyph piece =
        parse_glyph(std::span<const uint8_t>(s.glyf).subspan(loca[k], loca[k + 1] - loca[k]));
    ASSERT_EQ(piece.points.size(), pieces[k].second);
    body += piece.size - 14;  // less its header, end point and instruction length
    // Each small glyph starts again from the origin, so positions differ between the two forms and
    // only the steps between neighbouring points can be compared. Taking the differences modulo
    // 2^16 gives the same step whether or not a 16-bit position wrapped on the way.
    for (size_t i = 0; i < piece.points.size(); ++i) {
      const size_t at = pieces[k].first + i;
      const GlyphPoint& p = g.points[at];
      const GlyphPoint before = at == 0 ? GlyphPoint{0, 0, true} : g.points[at - 1];
      const GlyphPoint& q = piece.points[i];
      const GlyphPoint q_before = i == 0 ? GlyphPoint{0, 0, true} : piece.points[i - 1];
      ASSERT_EQ(static_cast<int16_t>(p.x - before.x), static_cast<int16_t>(q.x - q_before.x))
          << at;
      ASSERT_EQ(static_cast<int16_t>(p.y - before.y), static_cast<int16_t>(q.y - q_before.y))
          << at;
      ASSERT_EQ(p.on_curve, q.on_curve) << at;
    }
  }
  // The large glyph must take as many flag and coordinate bytes as the pieces together: 10 for
  // count and box, 2 for each of 3 end points, 2 for the instruction length, 3 instructions, then
  // `body`. A run boundary that lost or repeated a byte would show here.
  EXPECT_EQ(g.size, 10 + 2 * contours.size() + 2 + 3 + body);
  int32_t x_min = INT32_MAX, y_min = INT32_MAX, x_max = INT32_MIN, y_max = INT32_MIN;
  for (const GlyphPoint& p : g.points) {
    x_min = std::min(x_min, p.x);
    y_min = std::min(y_min, p.y);
    x_max = std::max(x_max, p.x);
    y_max = std::max(y_max, p.y);
  }
  EXPECT_EQ(g.x_min, x_min);
  EXPECT_EQ(g.y_min, y_min);
  EXPECT_EQ(g.x_max, x_max);
  EXPECT_EQ(g.y_max, y_max);
}

// Points decoded straight into the output's spare room, be it just wide
// enough or ample, with no instructions, a few, or so many that the glyph
// outgrows that room, give the bytes of a rebuild into an output without
// room, which builds each glyph in scratch.
TEST(GlyfReconstruction, GlyphsDecodedInPlaceMatchThoseBuiltInScratch) {
  const PointData d = varied_points(300);
  // 12 for count, box and instruction length, 2 for each of the two end points, at most 5 per
  // point (a flag and two 16-bit deltas), and 3 for the zero fill: 1,519 bytes. Instructions are
  // not part of it, so 2,000 of them outgrow this room.
  const size_t widest = 12 + 2 * 2 + 5 * 300 + 3;  // the first glyph's room
  for (size_t instructions : {0, 3, 2000}) {
    TransformedGlyf t;
    add_simple(t, {100, 200}, d.flags, d.coordinates, ByteVec(instructions, 0xB0));
    add_simple(t, {300}, d.flags, d.coordinates, ByteVec(instructions / 2, 0xB1));
    add_simple(t, {300}, d.flags, d.coordinates);
    t.set_bbox_bits({1});
    for (int k = 0; k < 4; ++k) put_u16(t.bbox, static_cast<uint16_t>(100 * k - 150));
    const ByteVec in = t.bytes();
    const Rebuilt scratch = rebuild(in);
    ASSERT_TRUE(scratch.ok) << scratch.error;
    for (size_t room : {widest, size_t{1} << 16}) {
      SCOPED_TRACE(std::to_string(instructions) + " instruction bytes, room " +
                   std::to_string(room));
      woff2::Bytes glyf, loca;
      ASSERT_TRUE(glyf.reserve(room));
      ASSERT_TRUE(woff2::reconstruct_glyf_loca(in, glyf, loca, kNoLimit).ok());
      EXPECT_EQ(ByteVec(glyf.begin(), glyf.end()), scratch.glyf);
      EXPECT_EQ(ByteVec(loca.begin(), loca.end()), scratch.loca);
    }
  }
}

// A glyph whose points' flag and coordinate bytes are all 0: each point
// takes two input bytes and one output byte. Long loca.
TransformedGlyf zero_glyph(size_t contours, uint16_t points, size_t cut = 0) {
  TransformedGlyf t;
  t.index_format = 1;
  const size_t count = contours * points;
  // `cut` leaves that many bytes off the end of the coordinates while the flags still ask for
  // them.
  add_simple(t, std::vector<uint16_t>(contours, points), ByteVec(count, 0),
             ByteVec(count - cut, 0));
  return t;
}

TEST(GlyfReconstruction, ScratchStaysSmallWhateverTheGlyph) {
  const ByteVec in = zero_glyph(20, 65535).bytes();
  woff2::Bytes glyf, loca;
  // Opened after the input is built, so that the input's own bytes do not count towards the peak.
  AllocationScope scope;
  ASSERT_TRUE(woff2::reconstruct_glyf_loca(in, glyf, loca, kNoLimit).ok());
  // 10 bytes of count and box, 2 of instruction length, 40 for twenty end points, then one flag
  // per point. Equal flags are written out one by one, not folded into repeats, so the points
  // begin at byte 52 and each is 0x31: on the curve, x and y unchanged.
  ASSERT_EQ(glyf.size(), 12 + 40 + 20 * 65535u);
  EXPECT_TRUE(std::all_of(glyf.begin() + 52, glyf.end(), [](uint8_t f) { return f == 0x31; }));
  // The output itself, then at most the 256 KiB scratch and a page each for
  // the rounding of the buffers.
  EXPECT_LE(scope.peak(), glyf.size() + loca.size() + (256 + 16) * 1024);
}

TEST(GlyfReconstruction, LargeGlyphIsRefusedBeforeItsPointsAreDecoded) {
  const ByteVec in = zero_glyph(20, 65535).bytes();
  AllocationScope scope;
  // Each point needs at least its flag byte, so 1,310,700 points cannot fit in 1,048,576. The
  // point counts alone settle this, and the low peak below shows that the refusal comes before the
  // large buffers are taken.
  EXPECT_EQ(rebuild(in, 1 << 20).error, "Decoded font too large");
  EXPECT_LT(scope.peak(), 128 * 1024u);
}

TEST(GlyfReconstruction, LargeGlyphCutShort) {
  // One coordinate byte missing: the instruction length is read in its place.
  TransformedGlyf t = zero_glyph(2, 65535, 1);
  EXPECT_EQ(rebuild(t.bytes()).error, "Stream truncated");
  // Now the instruction length is gone too, so the coordinates themselves run short. With 131,070
  // points this happens in a later run of the glyph, not in the first.
  t.glyph.pop_back();
  EXPECT_EQ(rebuild(t.bytes()).error, "Stream truncated");
}

struct ErrorCase {
  std::string name;
  // A function, so each input is built when its test runs and not while the table is set up.
  std::function<ByteVec()> input;
  std::string error;  // empty: it must rebuild
};

// GoogleTest finds this by argument lookup and prints the case's name in place of a dump of the
// object's bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Starts from a fresh valid glyph on each call, so a case differs from a working input just by its
// own change.
ByteVec with(std::function<void(TransformedGlyf&)> change) {
  TransformedGlyf t = one_glyph();
  change(t);
  return t.bytes();
}

class GlyfStreamChecks : public testing::TestWithParam<ErrorCase> {};

TEST_P(GlyfStreamChecks, Rebuild) {
  const Rebuilt r = rebuild(GetParam().input());
  EXPECT_EQ(r.error, GetParam().error);
}

const char kTruncated[] = "Stream truncated";
// Given when a stream still holds bytes after the last glyph. Bytes behind the last stream belong
// to no stream and are accepted, as the BytesAfter cases show.
const char kExtra[] = "Extra Data";

// StreamSizesOverflow32Bits checks that sizes are summed in more than 32 bits: 36 header bytes +
// 14 of other streams + 0xFFFFFFF0 would wrap to 34 and seem to fit the 50-byte input.
// BboxStreamSmallerThanBitmap lowers the stored size and drops a byte as well, so the sizes still
// add up and the 3 bytes fail against the 4-byte bitmap.
const ErrorCase kErrorCases[] = {
    {"Header35Bytes", [] { ByteVec b = one_glyph().bytes(); b.resize(35); return b; },
     kTruncated},
    {"NoBytes", [] { return ByteVec{}; }, kTruncated},
    {"BboxStreamSmallerThanBitmap",
     [] { ByteVec b = one_glyph().bytes(); set_u32(b, 28, 3); b.pop_back(); return b; },
     kTruncated},
    {"StreamsPastTheInput", [] { ByteVec b = one_glyph().bytes(); b.pop_back(); return b; },
     kTruncated},
    {"StreamSizesOverflow32Bits",
     [] { ByteVec b = one_glyph().bytes(); set_u32(b, 32, 0xFFFFFFF0); return b; },
     kTruncated},
    {"OverlapBitmapMissing", [] { return with([](auto& t) { t.option_flags = 1; }); },
     kTruncated},
    {"ContourCountCut", [] { return with([](auto& t) { t.n_contour.pop_back(); }); }, kTruncated},
    {"MoreGlyphsThanContourCounts", [] { return with([](auto& t) { t.num_glyphs = 2; }); },
     kTruncated},
    {"PointCountMissing", [] { return with([](auto& t) { t.n_points.clear(); }); }, kTruncated},
    {"PointCountCut", [] { return with([](auto& t) { t.n_points = {253, 0}; }); }, kTruncated},
    {"FlagMissing", [] { return with([](auto& t) { t.flags.pop_back(); }); }, kTruncated},
    {"CoordinatesCut", [] { return with([](auto& t) { t.glyph = {0x64, 0xC8}; }); }, kTruncated},
    {"InstructionLengthMissing", [] { return with([](auto& t) { t.glyph.pop_back(); }); },
     kTruncated},
    {"InstructionBytesMissing",
     [] { return with([](auto& t) { t.glyph.back() = 2; t.instruction = {0x01}; }); },
     kTruncated},
    {"StoredBoxCut",
     [] { return with([](auto& t) { t.set_bbox_bits({0}); t.bbox = {0, 0, 0, 0, 0, 0}; }); },
     kTruncated},
    {"ComponentFlagsMissing",
     [] {
       TransformedGlyf t;
       add_composite(t, {0x00, 0x20, 0x00, 0x02, 0x09, 0x09});  // says more follow
       t.set_bbox_bits({0});
       return t.bytes();
     },
     kTruncated},
    {"ComponentBytesCut",
     [] {
       TransformedGlyf t;
       add_composite(t, {0x00, 0x01, 0x00, 0x02, 0x09, 0x09});  // words need 6 bytes
       t.set_bbox_bits({0});
       return t.bytes();
     },
     kTruncated},
    {"CompositeInstructionsMissing",
     [] {
       // Flags 0x0100 announce instructions, but no length was added to the glyph stream. The
       // component itself is complete.
       TransformedGlyf t;
       add_composite(t, {0x01, 0x00, 0x00, 0x02, 0x09, 0x09});
       t.set_bbox_bits({0});
       return t.bytes();
     },
     kTruncated},
    // A failing glyph reports before unread bytes would.
    {"TruncationBeforeExtraData",
     [] { return with([](auto& t) { t.flags.pop_back(); put_u16(t.n_contour, 0); }); },
     kTruncated},
    {"UnreadContourCount", [] { return with([](auto& t) { put_u16(t.n_contour, 0); }); },
     kExtra},
    {"UnreadPointCount", [] { return with([](auto& t) { t.n_points.push_back(1); }); }, kExtra},
    {"UnreadFlag", [] { return with([](auto& t) { t.flags.push_back(0x0B); }); }, kExtra},
    {"UnreadGlyphData", [] { return with([](auto& t) { t.glyph.push_back(0); }); }, kExtra},
    {"UnreadComposite", [] { return with([](auto& t) { t.composite = {0, 0}; }); }, kExtra},
    {"FourUnreadBoxBytes", [] { return with([](auto& t) { t.bbox = {1, 2, 3, 4}; }); }, kExtra},
    {"UnreadInstruction", [] { return with([](auto& t) { t.instruction = {0x01}; }); }, kExtra},
    {"BytesAfterTheStreams", [] { return with([](auto& t) { t.trailing = {1, 2, 3}; }); }, ""},
    {"BytesAfterTheOverlapBitmap",
     [] { return with([](auto& t) { t.set_overlap_bits({}); t.trailing = {1, 2, 3}; }); }, ""},
    {"BoxBitsPastTheLastGlyph", [] { return with([](auto& t) { t.set_bbox_bits({3, 31}); }); },
     ""},
};

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GlyfStreamChecks, testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace woff2_test
