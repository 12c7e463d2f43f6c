/*
 * Checks the glyf transform in pieces and end to end. The point encoder is compared with decoding
 * and sizing helpers that work straight from the triplet table. Whole fonts, either unpacked from
 * installed packages or assembled byte by byte, become a GlyfFont and go through round_trip, which
 * transforms them, rebuilds glyf and loca, and compares parsed glyphs on both sides. Tests that
 * care about the transformed bytes or about a refusal also call transform_glyf directly and read
 * the output fields or the Failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decode/decode_woff2.h"
#include "glyf_decoder/glyf_decoder.h"
#include "glyf_encoder/encode_triplet.h"
#include "glyf_encoder/transform_glyf.h"
#include "support/sfnt_checks.h"
#include "support/test_bytes.h"
#include "glyf_format/triplet_table.h"

namespace woff2 {
namespace {

using woff2_test::ByteVec;
using woff2_test::Glyph;
using woff2_test::get_u16;
using woff2_test::put_u16;

// What a point's triplet bytes decode to, as the table says.
std::pair<int32_t, int32_t> decode_triplet(uint8_t index, const uint8_t* bytes) {
  // The data bytes form one big-endian word with x in the top bits and y right below it. With 4
  // bits each, the single byte 0x5A gives x = 5 and y = 10.
  const Triplet& t = kTriplets[index];
  uint32_t word = 0;
  for (int i = 0; i < t.data_bytes; ++i) word = (word << 8) | bytes[i];
  const int total = 8 * t.data_bytes;
  const int32_t x = t.x_bits ? static_cast<int32_t>((word >> (total - t.x_bits)) & ((1u << t.x_bits) - 1)) : 0;
  const int32_t y = t.y_bits ? static_cast<int32_t>((word >> (total - t.x_bits - t.y_bits)) & ((1u << t.y_bits) - 1)) : 0;
  // The delta is added to the magnitude before the sign is applied. An axis without bits is 0
  // whatever its delta says.
  const int32_t dx = (t.x_bits ? x + t.delta_x : 0) * (t.x_negative ? -1 : 1);
  const int32_t dy = (t.y_bits ? y + t.delta_y : 0) * (t.y_negative ? -1 : 1);
  return {dx, dy};
}

// The fewest coordinate bytes any triplet takes for (dx, dy).
int fewest_bytes(int32_t dx, int32_t dy) {
  // Starts above any real byte count, so a move that no triplet fits would show up as a size
  // mismatch in the test.
  int best = 99;
  for (const Triplet& t : kTriplets) {
    const auto fits = [](int32_t d, int bits, int delta, bool negative) {
      if (bits == 0) return d == 0;
      if (d != 0 && (d < 0) != negative) return false;
      if (d == 0 && negative && delta > 0) return false;
      // What is left after the delta must fit the field. With 8 bits and a delta of 1, a magnitude
      // of 256 leaves 255 and fits, while 257 leaves 256 and does not.
      const int32_t m = (d < 0 ? -d : d) - delta;
      return m >= 0 && m < (1 << bits);
    };
    if (fits(dx, t.x_bits, t.delta_x, t.x_negative) && fits(dy, t.y_bits, t.delta_y, t.y_negative)) {
      best = std::min(best, int{t.data_bytes});
    }
  }
  return best;
}

TEST(EncodeTriplet, EveryMoveDecodesBackInTheFewestBytes) {
  std::vector<int32_t> values;
  // Values sit on and beside places where a field width or delta can run out. With both signs and
  // the extra minimum below they make 49 entries, so the nested loops try 2401 pairs.
  for (int32_t v : {0, 1, 2, 15, 16, 17, 63, 64, 65, 255, 256, 257, 767, 768, 769, 1023, 1024,
                    1279, 1280, 1281, 4095, 4096, 4097, 32767}) {
    values.push_back(v);
    values.push_back(-v);
  }
  // Added by hand because its positive counterpart, 32768, is outside the signed 16-bit range.
  values.push_back(-32768);
  for (int32_t dx : values) {
    for (int32_t dy : values) {
      const EncodedPoint p = encode_triplet(dx, dy);
      // Must stop the test on failure, since the index is used to look into kTriplets on the next
      // line.
      ASSERT_LT(p.index, 128);
      ASSERT_EQ(p.size, kTriplets[p.index].data_bytes) << dx << "," << dy;
      EXPECT_EQ(decode_triplet(p.index, p.bytes), std::make_pair(dx, dy)) << dx << "," << dy;
      EXPECT_EQ(p.size, fewest_bytes(dx, dy)) << dx << "," << dy;
    }
  }
}

// The tables of a font that the transform reads.
struct GlyfFont {
  ByteVec glyf, loca;
  uint16_t num_glyphs = 0;
  bool long_loca = false;
};

// Copies the tables out of the sfnt, so the result does not depend on the input buffer. A missing
// table comes back empty, which is how a font without glyf outlines is recognised later. The glyph
// count is at byte 4 of maxp and the loca format at byte 50 of head.
GlyfFont glyf_font_of(const ByteVec& sfnt) {
  const woff2_test::ParsedSfnt parsed = woff2_test::parse_sfnt(sfnt);
  const auto table = [&](const char* tag) {
    const woff2_test::ParsedRecord* r = parsed.find(tag);
    return r ? ByteVec(sfnt.begin() + r->offset, sfnt.begin() + r->offset + r->length) : ByteVec{};
  };
  GlyfFont f{table("glyf"), table("loca")};
  f.num_glyphs = get_u16(table("maxp"), 4);
  f.long_loca = get_u16(table("head"), 50) != 0;
  return f;
}

std::vector<Glyph> glyphs_of(std::span<const uint8_t> glyf, std::span<const uint8_t> loca,
                             bool long_loca) {
  const std::vector<uint32_t> offsets = woff2_test::loca_offsets(loca, long_loca ? 1 : 0);
  std::vector<Glyph> glyphs;
  // A loca has one more offset than there are glyphs, and neighbouring offsets bound one glyph.
  // Writing the test as g + 1 keeps an empty list from wrapping below zero. Offsets must be in
  // order and inside glyf for the subspan to be valid.
  for (size_t g = 0; g + 1 < offsets.size(); ++g) {
    glyphs.push_back(woff2_test::parse_glyph(glyf.subspan(offsets[g], offsets[g + 1] - offsets[g])));
  }
  return glyphs;
}

// Transforms, rebuilds, and compares glyph by glyph; gives the transform's
// outcome.
TransformedGlyf round_trip(const GlyfFont& f) {
  Bytes transformed;
  const GlyfSource source{f.glyf, f.loca, f.num_glyphs, f.long_loca};
  Result<TransformedGlyf, Failure> t = transform_glyf(source, false, transformed);
  if (!t) {
    // The ASSERT macros need a function returning void, so failures are recorded here by hand and
    // a default result is returned.
    ADD_FAILURE() << text_of(t.error());
    return {};
  }
  Bytes glyf, loca;
  Result<Done, Failure> rebuilt =
      reconstruct_glyf_loca({transformed.data(), transformed.size()}, glyf, loca, UINT32_MAX);
  if (!rebuilt) {
    ADD_FAILURE() << text_of(rebuilt.error());
    return {};
  }
  EXPECT_EQ(glyf.size(), t.value().rebuilt_glyf_size);
  // Glyphs are compared as parsed values, not as bytes, because the rebuilt table may pack flags
  // and coordinates differently and may use the other loca format. Each side is therefore read
  // with its own format flag.
  const std::vector<Glyph> before = glyphs_of(f.glyf, f.loca, f.long_loca);
  const std::vector<Glyph> after =
      glyphs_of({glyf.data(), glyf.size()}, {loca.data(), loca.size()}, t.value().long_loca);
  EXPECT_EQ(before.size(), after.size());
  // The size check above does not stop the function, so the loop is bounded by both lists.
  for (size_t g = 0; g < before.size() && g < after.size(); ++g) {
    // An empty glyph of zero contours comes back without bytes.
    if (before[g].num_contours == 0 && after[g].size == 0) continue;
    EXPECT_TRUE(before[g] == after[g]) << "glyph " << g;
  }
  return t.value();
}

TEST(GlyfTransform, RealFontsRebuildGlyphForGlyph) {
  size_t fonts = 0;
  for (const char* dir : {"katex/dist/fonts", "@fontsource/dejavu-sans/files", "remixicon/fonts",
                          "@tabler/icons-webfont/dist/fonts", "@phosphor-icons/web/src/regular"}) {
    for (const std::string& name : woff2_test::list_node_module_dir(dir, ".woff2")) {
      const auto woff2 = woff2_test::read_node_module_file(std::string(dir) + "/" + name);
      ASSERT_TRUE(woff2);
      Result<Bytes, DecodeError> sfnt = decode_woff2(*woff2);
      ASSERT_TRUE(sfnt) << name;
      const ByteVec bytes(sfnt.value().begin(), sfnt.value().end());
      const GlyfFont f = glyf_font_of(bytes);
      // Fonts without a glyf table have nothing to transform and are not counted. If nothing is
      // counted at all, the test reports a skip instead of passing without having checked a font.
      if (f.glyf.empty()) continue;
      SCOPED_TRACE(name);
      round_trip(f);
      ++fonts;
    }
  }
  if (fonts == 0) GTEST_SKIP() << "dev dependency fonts not installed";
}

// A simple glyph from absolute points (x, y, on-curve) and contour ends,
// with the given box and flags ORed into each point's flag.
ByteVec simple_glyph(const std::vector<std::array<int, 3>>& points, std::vector<uint16_t> ends,
                     std::array<int16_t, 4> box, uint8_t extra_flags = 0, ByteVec instructions = {}) {
  ByteVec g;
  put_u16(g, static_cast<uint16_t>(ends.size()));
  for (int16_t v : box) put_u16(g, static_cast<uint16_t>(v));
  for (uint16_t e : ends) put_u16(g, e);
  put_u16(g, static_cast<uint16_t>(instructions.size()));
  g.insert(g.end(), instructions.begin(), instructions.end());
  // Only the on-curve bit and the extra flags are set, one flag byte per point. With no short or
  // same-value bits, each coordinate is stored as a full 16-bit delta.
  for (const auto& p : points) g.push_back(static_cast<uint8_t>((p[2] ? 1 : 0) | extra_flags));
  int last = 0;
  // The exchange hands back the previous coordinate while storing the current one, so deltas come
  // out. The triangle's x values 10, 300, -5 are written as 10, 290, -305. All x deltas precede
  // the y deltas, hence the reset of last.
  for (const auto& p : points) put_u16(g, static_cast<uint16_t>(p[0] - std::exchange(last, p[0])));
  last = 0;
  for (const auto& p : points) put_u16(g, static_cast<uint16_t>(p[1] - std::exchange(last, p[1])));
  return g;
}

GlyfFont font_of(const std::vector<ByteVec>& glyphs, bool long_loca = false) {
  GlyfFont f;
  f.num_glyphs = static_cast<uint16_t>(glyphs.size());
  f.long_loca = long_loca;
  const auto put_offset = [&](size_t o) {
    if (long_loca) woff2_test::put_u32(f.loca, static_cast<uint32_t>(o));
    else put_u16(f.loca, static_cast<uint16_t>(o / 2));
  };
  // Each glyph is padded to a multiple of 4, which also keeps offsets even, as the halved short
  // loca entries require. An empty glyph adds no bytes and repeats the previous offset.
  for (const ByteVec& g : glyphs) {
    put_offset(f.glyf.size());
    f.glyf.insert(f.glyf.end(), g.begin(), g.end());
    while (f.glyf.size() % 4) f.glyf.push_back(0);
  }
  put_offset(f.glyf.size());
  return f;
}

const std::vector<std::array<int, 3>> kTriangle = {{10, 20, 1}, {300, -40, 0}, {-5, 900, 1}};
// Order is xMin, yMin, xMax, yMax. The off-curve point counts too: it supplies both 300 and -40.
constexpr std::array<int16_t, 4> kTriangleBox = {-5, -40, 300, 900};

// Transformed table fields: the option flags, and the bbox bitmap's first byte.
uint16_t option_flags(const Bytes& t) { return get_u16({t.data(), t.size()}, 2); }
uint8_t first_bbox_bits(const Bytes& t) {
  // The header takes 36 bytes, with stream sizes stored as 32-bit values from byte 8. Skipping the
  // first five streams lands on the bbox stream, which opens with its bitmap.
  size_t at = 36;
  for (int i = 0; i < 5; ++i) at += woff2_test::get_u32({t.data(), t.size()}, 8 + 4 * i);
  return t[at];
}

TEST(GlyfTransform, BoxLeftOutExactlyWhenItEqualsThePoints) {
  ByteVec composite;
  put_u16(composite, 0xFFFF);
  for (int16_t v : {1, 2, 3, 4}) put_u16(composite, static_cast<uint16_t>(v));
  put_u16(composite, 0x0002);  // xy values, bytes, no more components
  put_u16(composite, 0);
  composite.push_back(5);
  composite.push_back(6);
  const GlyfFont f = font_of({simple_glyph(kTriangle, {2}, kTriangleBox),
                              simple_glyph(kTriangle, {2}, {-5, -40, 300, 901}),
                              simple_glyph(kTriangle, {2}, {0, 0, 0, 0}), composite, {}});
  round_trip(f);
  Bytes t;
  // The bitmap runs from the top bit down, one bit per glyph. The expected 0x70 is 01110000: clear
  // for glyph 0, set for glyphs 1 to 3, and clear for the empty glyph 4.
  ASSERT_TRUE(transform_glyf({f.glyf, f.loca, f.num_glyphs, false}, false, t));
  // Glyph 0's box is computed; glyph 1's and 2's differ from their points;
  // a composite always stores its box.
  EXPECT_EQ(first_bbox_bits(t), 0x70);
}

TEST(GlyfTransform, OverlapBitmapOnlyWhenAGlyphOverlaps) {
  Bytes plain, overlapping;
  const GlyfFont f = font_of({simple_glyph(kTriangle, {2}, kTriangleBox)});
  ASSERT_TRUE(transform_glyf({f.glyf, f.loca, 1, false}, false, plain));
  EXPECT_EQ(option_flags(plain), 0);
  const GlyfFont o = font_of({{}, simple_glyph(kTriangle, {2}, kTriangleBox, 0x40)});
  round_trip(o);
  ASSERT_TRUE(transform_glyf({o.glyf, o.loca, 2, false}, false, overlapping));
  EXPECT_EQ(option_flags(overlapping), 1);
  // The bbox bitmap is padded to 4 bytes, so going from one glyph to two does not change its size.
  EXPECT_EQ(overlapping.size(), plain.size() + 2 /* nContour */ + 1 /* overlap bitmap */);
  // The overlap bitmap comes last, and glyph 1 owns its second-highest bit. The match with the
  // 0x40 point flag is a coincidence.
  EXPECT_EQ(overlapping[overlapping.size() - 1], 0x40);
}

TEST(GlyfTransform, RefusesWhatItCannotCarry) {
  ByteVec zero_with_box(10, 0);
  // Byte 9 is the low byte of yMax, so the box becomes 0, 0, 0, 1.
  zero_with_box[9] = 1;
  ByteVec zero_without_box(10, 0);
  ByteVec cut = simple_glyph(kTriangle, {2}, kTriangleBox);
  // The whole glyph is 29 bytes. Cut to 26, it is padded to 28 by font_of and still ends one byte
  // short.
  cut.resize(cut.size() - 3);
  // Three points given by one flag whose repeat count says four more.
  ByteVec run_past;
  put_u16(run_past, 1);
  for (int i = 0; i < 4; ++i) put_u16(run_past, 0);
  put_u16(run_past, 2);
  put_u16(run_past, 0);
  for (uint8_t b : {0x39, 4}) run_past.push_back(b);  // on curve, x and y same, repeat 4
  ByteVec backwards = simple_glyph(kTriangle, {2, 1}, kTriangleBox);
  ByteVec padded_too_much = simple_glyph(kTriangle, {2}, kTriangleBox);
  // The 29 bytes grow to 34 and are then padded to 36, leaving 7 extra bytes where alignment to 4
  // explains at most 3.
  padded_too_much.resize(padded_too_much.size() + 5, 0);
  struct Case {
    const char* name;
    ByteVec glyph;
    // An empty value means the glyph must be accepted and survive the round trip.
    std::optional<Failure> failure;
  };
  const std::vector<Case> cases = {
      {"zero contours, all-zero box: an empty glyph", zero_without_box, std::nullopt},
      {"zero contours with a box", zero_with_box, Failure::ZeroContourGlyphWithBox},
      {"a cut glyph", cut, Failure::GlyphNotTransformable},
      {"a flag run past the points", run_past, Failure::GlyphNotTransformable},
      {"end points going backwards", backwards, Failure::GlyphNotTransformable},
      {"bytes past the glyph's padding", padded_too_much, Failure::GlyphNotTransformable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlyfFont f = font_of({c.glyph});
    // font_of pads to 4; a padded glyph past its padding keeps its extra bytes.
    Bytes t;
    Result<TransformedGlyf, Failure> r = transform_glyf({f.glyf, f.loca, 1, false}, false, t);
    if (c.failure) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.failure);
    } else {
      ASSERT_TRUE(r);
      round_trip(f);
    }
  }
}

TEST(GlyfTransform, RefusesALocaThatDoesNotFit) {
  const GlyfFont f = font_of({simple_glyph(kTriangle, {2}, kTriangleBox), {}});
  struct Case {
    const char* name;
    GlyfFont font;
    Failure failure;
  };
  // The short loca holds 0, 16, 16, since glyph 0 fills 32 bytes and glyph 1 is empty. Three
  // glyphs would need a fourth entry. Byte 5 is the low byte of the last entry: 0 puts it before
  // 16, and 0xFF makes it 510, far past the 32 bytes of glyf.
  GlyfFont short_loca = f, backwards = f, past = f;
  short_loca.num_glyphs = 3;
  backwards.loca[5] = 0;  // the end of glyph 1 before its start
  past.loca[5] = 0xFF;
  for (const Case& c : {Case{"numGlyphs beyond loca", short_loca, Failure::NumGlyphsBeyondLoca},
                        Case{"out of order", backwards, Failure::LocaOutOfOrder},
                        Case{"past glyf", past, Failure::LocaPastGlyf}}) {
    Bytes t;
    Result<TransformedGlyf, Failure> r =
        transform_glyf({c.font.glyf, c.font.loca, c.font.num_glyphs, false}, false, t);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.failure) << c.name;
  }
}

TEST(GlyfTransform, ARebuiltGlyfPastTheShortLimitTakesTheLongFormat) {
  // 1000 points at the origin in four flag runs: 24 bytes here, 1016 once
  // rebuilt with one flag a point.
  ByteVec g;
  put_u16(g, 1);
  for (int i = 0; i < 4; ++i) put_u16(g, 0);
  put_u16(g, 999);
  put_u16(g, 0);
  for (int run = 0; run < 4; ++run) {
    g.push_back(0x39);  // on curve, x and y unchanged, repeated
    // The repeat count excludes the flag itself, so three runs cover 768 points and the last, with
    // a count of 231, covers the remaining 232.
    g.push_back(run < 3 ? 255 : 999 - 3 * 256);
  }
  const GlyfFont fits = font_of(std::vector<ByteVec>(120, g));
  // Rebuilt, 120 glyphs take 121920 bytes and 130 take 132080, on either side of the 131071 limit.
  // The source with 130 glyphs is only 3120 bytes, so the format has to follow the rebuilt size.
  const GlyfFont outgrows = font_of(std::vector<ByteVec>(130, g));
  ASSERT_LT(outgrows.glyf.size(), 0x1FFFFu);
  const TransformedGlyf small = round_trip(fits);
  EXPECT_EQ(small.rebuilt_glyf_size, 120u * 1016);
  EXPECT_FALSE(small.long_loca);
  const TransformedGlyf big = round_trip(outgrows);
  EXPECT_GT(big.rebuilt_glyf_size, 0x1FFFFu);
  EXPECT_TRUE(big.long_loca);
}

}  // namespace
}  // namespace woff2
