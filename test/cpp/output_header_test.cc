/*
 * Checks how the header in front of placed tables is written: finish_single_font for one font,
 * calculate_header_size and write_collection_header for a collection. lay_out plays the part of
 * table placement, so the tests start from a zeroed region, padded table data and the records that
 * describe it. The region has to be sized before the tables are laid out, because record offsets
 * count from the start of the output. Only the single font gets a checksum adjustment in `head`; a
 * collection leaves that field zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decode/finish_output.h"
#include "support/core_vectors.h"
#include "support/sfnt_checks.h"
#include "support/test_bytes.h"
#include "woff2/collection_directory/collection_directory.h"

namespace woff2_test {
namespace {

using woff2::TableRecord;

// An output with a zeroed header region for `tables` and the tables behind
// it, as table placement leaves it.
struct Layout {
  woff2::Bytes output;
  // In the order the tables were passed to lay_out, so tests pick a record by its position in that
  // list.
  std::vector<TableRecord> records;
};

// The region has to match the header written later: 12 bytes plus 16 for each table of a single
// font, or calculate_header_size for a collection.
Layout lay_out(size_t region, const std::vector<std::pair<std::string, ByteVec>>& tables) {
  Layout l;
  EXPECT_TRUE(l.output.assign(region, 0));
  for (const auto& [tag, data] : tables) {
    // The record is made before the data is appended, so the current output size is the offset at
    // which the table will start.
    l.records.push_back({tag_of(tag), plain_checksum(data),
                         static_cast<uint32_t>(l.output.size()),
                         static_cast<uint32_t>(data.size())});
    EXPECT_TRUE(l.output.insert(l.output.end(), data.begin(), data.end()));
    // Rounds up to a multiple of four: after the 60-byte header a 5-byte table ends at 65 and the
    // next one starts at 68. The record keeps the unpadded length of 5.
    EXPECT_TRUE(l.output.resize((l.output.size() + 3) & ~size_t{3}, 0));
  }
  return l;
}

ByteVec bytes_of(const woff2::Bytes& b) { return ByteVec(b.begin(), b.end()); }

TEST(FinishSingleFont, WritesTheOffsetTableAndTheAdjustment) {
  for (uint32_t flavor : {0x00010000u, tag_of("OTTO")}) {
    // Three records need 12 + 48 = 60 bytes. The tables are not in tag order, while an sfnt table
    // directory has to be sorted by tag.
    Layout l = lay_out(12 + 16 * 3, {{"name", {1, 2, 3, 4, 5}},
                                     {"head", minimal_head()},
                                     {"cmap", {0xAB, 0xCD}}});
    const uint32_t head_checksum = l.records[1].checksum;
    ASSERT_TRUE(woff2::finish_single_font(l.output, flavor, trivial_vector(l.records)).ok());
    const ByteVec out = bytes_of(l.output);
    EXPECT_EQ(get_u32(out, 0), flavor);
    expect_well_formed_offset_table(out, 0);
    // The stored adjustment is this constant minus the sum of the file with a zero field, so
    // summing the finished file gives the constant back, modulo 2^32.
    EXPECT_EQ(plain_checksum(out), 0xB1B0AFBAu);

    const ParsedSfnt s = parse_sfnt(out);
    const ParsedRecord* head = s.find("head");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->checksum, head_checksum) << "taken while the field was zero";
    // Works out the adjustment a second way: clear the four bytes at offset 8 of `head`, sum the
    // file and subtract. The subtraction is unsigned and may wrap.
    ByteVec zeroed = out;
    set_u32(zeroed, head->offset + 8, 0);
    EXPECT_EQ(get_u32(out, head->offset + 8), 0xB1B0AFBA - plain_checksum(zeroed));
  }
}

// The adjustment takes bytes 8 to 11 of `head`, so 12 is the shortest length that holds it. A
// missing table and one that is too short give different errors.
TEST(FinishSingleFont, NeedsAHeadOfTwelveBytes) {
  Layout none = lay_out(28, {{"name", {1}}});
  auto r = woff2::finish_single_font(none.output, 0x00010000, trivial_vector(none.records));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(std::string(woff2::text_of(r.error())), "Missing `head` table");

  // With no tables at all the 12-byte region is still big enough for the header, so the error is
  // about `head` and not about space.
  Layout empty = lay_out(12, {});
  EXPECT_EQ(woff2::text_of(
                woff2::finish_single_font(empty.output, tag_of("OTTO"), trivial_vector(empty.records)).error()),
            "Missing `head` table");

  Layout short_head = lay_out(28, {{"head", ByteVec(11, 0)}});
  EXPECT_EQ(woff2::text_of(
                woff2::finish_single_font(short_head.output, 0x00010000, trivial_vector(short_head.records))
                    .error()),
            "Truncated `head` table");

  // The boundary case: the field ends exactly where the table does, and the file of 28 + 12 = 40
  // bytes still sums to the constant.
  Layout twelve = lay_out(28, {{"head", ByteVec(12, 0)}});
  EXPECT_TRUE(woff2::finish_single_font(twelve.output, 0x00010000, trivial_vector(twelve.records)).ok());
  EXPECT_EQ(plain_checksum(bytes_of(twelve.output)), 0xB1B0AFBAu);
}

// Each font is a flavor and a list of indices into the directory's entries. The version is 2.0,
// which lets the tests show that the written header doesn't take its version from here.
woff2::CollectionDirectory collection(
    std::vector<std::pair<uint32_t, std::vector<uint16_t>>> fonts) {
  woff2::CollectionDirectory c;
  c.version = 0x00020000;
  for (auto& [flavor, indices] : fonts) EXPECT_TRUE(c.add_font(flavor, indices));
  return c;
}

// The size is 12 bytes, 4 more for each font's offset, then 12 + 16n for a font with n indices. A
// repeated index counts each time: {1, 1} takes 12 + 32, and the last case comes to 12 + 8 + 60 +
// 44 = 124.
TEST(CollectionHeader, SizeCountsEveryFontsOffsetTable) {
  EXPECT_EQ(woff2::calculate_header_size(collection({})), 12u);
  EXPECT_EQ(woff2::calculate_header_size(collection({{0x00010000, {0}}})), 12u + 4 + 28);
  EXPECT_EQ(woff2::calculate_header_size(collection({{0x00010000, {0, 1, 2}}, {0, {1, 1}}})),
            12u + 8 + (12 + 48) + (12 + 32));
}

TEST(CollectionHeader, NoFontsGivesTheBareTtcHeader) {
  woff2::CollectionDirectory c = collection({});
  // The fill is neither zero nor a header byte, so a byte that was left unwritten would show up in
  // the comparison below.
  ByteVec region(12, 0xEE);
  ASSERT_TRUE(woff2::write_collection_header(c, {}, region));
  // One byte less than the header needs is refused with false.
  EXPECT_FALSE(woff2::write_collection_header(c, {}, {region.data(), 11}));
  EXPECT_EQ(region, (ByteVec{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(CollectionHeader, WritesOneSortedOffsetTablePerFont) {
  // Entries in directory order; the fonts name them in any order, twice
  // over, and share some.
  woff2::CollectionDirectory c =
      collection({{0x00010000, {0, 1, 2, 3}}, {tag_of("true"), {0, 3, 0}}, {tag_of("OTTO"), {1}}});
  // Three fonts with 4, 3 and 1 indices: 12 + 12 + 76 + 60 + 28 = 188 bytes, which is also where
  // `post`, the first table, is placed.
  const size_t region = woff2::calculate_header_size(c);
  Layout full = lay_out(region, {{"post", {1}}, {"head", minimal_head()}, {"cmap", {2, 2}},
                                 {"OS/2", {3, 3, 3}}});
  ASSERT_TRUE(woff2::write_collection_header(c, full.records, {full.output.data(), region}));
  const ByteVec out = bytes_of(full.output);

  EXPECT_EQ(tag_name(get_u32(out, 0)), "ttcf");
  EXPECT_EQ(get_u16(out, 4), 1);
  EXPECT_EQ(get_u16(out, 6), 0);
  ASSERT_EQ(get_u32(out, 8), 3u);
  const uint32_t first = 12 + 4 * 3;
  // The offset tables follow each other without gaps, at 24, 100 and 160. The last one ends at
  // 188, the end of the region.
  const std::vector<uint32_t> offsets = {first, first + 12 + 16 * 4,
                                        first + 12 + 16 * 4 + 12 + 16 * 3};
  EXPECT_EQ((std::vector<uint32_t>{get_u32(out, 12), get_u32(out, 16), get_u32(out, 20)}),
            offsets);
  EXPECT_EQ(offsets[2] + 12 + 16u, region);

  // Tags sort by byte value, so the capital O of `OS/2` comes before the lower-case tags. The
  // second font names entry 0 twice and so lists `post` twice.
  const std::vector<std::pair<uint32_t, std::vector<std::string>>> want = {
      {0x00010000, {"OS/2", "cmap", "head", "post"}},
      {tag_of("true"), {"OS/2", "post", "post"}},
      {tag_of("OTTO"), {"head"}}};
  for (size_t f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    expect_well_formed_offset_table(out, offsets[f]);
    const ParsedSfnt s = parse_sfnt(out, offsets[f]);
    EXPECT_EQ(s.version, want[f].first);
    std::vector<std::string> tags;
    for (const ParsedRecord& r : s.records) {
      tags.push_back(r.tag);
      // Tags are unique in full.records, so the tag alone finds the placed table. Fonts that share
      // an entry must therefore show the same offset and checksum.
      const TableRecord& placed = *std::find_if(
          full.records.begin(), full.records.end(),
          [&](const TableRecord& p) { return tag_name(p.tag) == r.tag; });
      EXPECT_EQ(r.offset, placed.offset);
      EXPECT_EQ(r.checksum, placed.checksum);
    }
    EXPECT_EQ(tags, want[f].second);
  }
  // The indices themselves end up sorted by tag.
  EXPECT_EQ(std_vector(c.tableIndices), (std::vector<uint16_t>{3, 2, 1, 0, 3, 0, 0, 1}));
  // No adjustment is stored in a collection's head.
  EXPECT_EQ(get_u32(out, full.records[1].offset + 8), 0u);
}

}  // namespace
}  // namespace woff2_test
