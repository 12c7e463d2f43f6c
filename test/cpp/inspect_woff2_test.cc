/*
 * Holds the directory inspector to the decoder's behaviour without letting it depend on the
 * compressed data. Recipes are built into WOFF2 files, then altered or cut short, and the same
 * bytes are given to inspect_woff2 and, where the two should agree or differ, to decode_woff2.
 * Errors are compared by their text, so a changed message in one of them fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/decode_woff2.h"
#include "decode/inspect_woff2.h"
#include "support/core_vectors.h"
#include "support/test_bytes.h"

namespace woff2_test {
namespace {

// A collection of two fonts over four tables, glyf and loca transformed.
Woff2Recipe collection_recipe() {
  Woff2Recipe recipe;
  recipe.flavor = tag_of("ttcf");
  recipe.tables = {{.tag = "head", .data = minimal_head()},
                   {.tag = "glyf", .data = ByteVec(20, 1), .transformed = true,
                    .orig_length = 40},
                   {.tag = "loca", .data = {}, .transformed = true, .orig_length = 8},
                   {.tag = "DSIG", .data = ByteVec(8, 0)}};
  recipe.collection_version = 0x00020000;
  // Both fonts list table 0, so a head shared between fonts is covered, and the second font names
  // its tables out of directory order.
  recipe.fonts = {{.indices = {0, 1, 2}}, {.flavor = "OTTO", .indices = {3, 0}}};
  return recipe;
}

TEST(InspectWoff2, ReadsTheDirectoriesAndIgnoresTheStream) {
  Woff2Recipe recipe = collection_recipe();
  recipe.compressed = ByteVec{0xFF, 0xFF, 0xFF};  // not Brotli data
  ByteVec file = build_woff2(recipe);
  set_u32(file, 28, 500);  // metaOffset, the other block fields left at 0

  auto r = woff2::inspect_woff2(file);
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The same file must fail in the decoder, which shows that the stream really is unusable and
  // that the inspector passed without reading it.
  EXPECT_EQ(woff2::decode_woff2(file).error().text(), "Unexpected EOF");

  const woff2::Woff2Directories& d = r.value();
  EXPECT_EQ(d.header.flavor, tag_of("ttcf"));
  EXPECT_EQ(d.header.length, file.size());
  EXPECT_EQ(d.header.metaOffset, 500u);
  ASSERT_EQ(d.tables.entries.size(), 4u);
  EXPECT_EQ(tag_name(d.tables.entries[1].tag), "glyf");
  EXPECT_EQ(d.tables.entries[1].origLength, 40u);
  EXPECT_EQ(d.tables.entries[1].streamLength, 20u);
  EXPECT_TRUE(d.tables.entries[1].transformed);
  EXPECT_FALSE(d.tables.entries[3].transformed);

  ASSERT_TRUE(d.collection.has_value());
  EXPECT_EQ(d.collection->version, 0x00020000u);
  ASSERT_EQ(d.collection->fonts.size(), 2u);
  EXPECT_EQ(d.collection->fonts[0].count, 3u);
  EXPECT_EQ(d.collection->fonts[1].flavor, tag_of("OTTO"));
  EXPECT_EQ(d.collection->fonts[1].count, 2u);
  // The indices of all fonts lie in one flat list, in font order. The counts 3 and 2 divide it
  // into 0, 1, 2 and 3, 0.
  EXPECT_EQ(std_vector(d.collection->tableIndices), (std::vector<uint16_t>{0, 1, 2, 3, 0}));
}

TEST(InspectWoff2, SingleFontHasNoCollection) {
  Woff2Recipe recipe;
  recipe.tables = {{.tag = "head", .data = minimal_head()}};
  // The collection directory is read for "ttcf" only: these bytes are the stream.
  recipe.compressed = collection_directory(0x00010000, {});
  // Had the stream been read as a collection directory, the outcome would be an error or a
  // collection, and either one fails the checks below.
  auto r = woff2::inspect_woff2(build_woff2(recipe));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_FALSE(r.value().collection.has_value());
  EXPECT_EQ(r.value().tables.entries.size(), 1u);
}

// Every cut inside the directories fails as the decoder fails on it; a cut
// at the first stream byte passes, where the decoder needs the stream.
TEST(InspectWoff2, CutFilesFailAsDecodeDoes) {
  Woff2Recipe recipe = collection_recipe();
  ByteVec stream;
  // The stream is the stored table data joined in directory order. The transformed loca is empty
  // and adds nothing.
  for (const StoredTable& t : recipe.tables) put_bytes(stream, t.data);
  recipe.compressed = brotli_compress(stream);
  const ByteVec file = build_woff2(recipe);
  // Counted back from the end of the file, so it holds only while nothing follows the stream.
  const size_t stream_start = file.size() - recipe.compressed->size();
  std::vector<std::string> seen;
  for (size_t size = 0; size <= file.size(); ++size) {
    const std::span<const uint8_t> cut(file.data(), size);
    auto inspected = woff2::inspect_woff2(cut);
    auto decoded = woff2::decode_woff2(cut);
    if (!inspected.ok()) {
      ASSERT_FALSE(decoded.ok()) << size;
      EXPECT_EQ(inspected.error().text(), decoded.error().text()) << size;
      // Repeats in a row are recorded once, so the list shows the stages in the order that growing
      // cuts reach them. A message returning after a different one would add an entry and fail the
      // final comparison.
      if (seen.empty() || seen.back() != inspected.error().text()) {
        seen.push_back(inspected.error().text());
      }
    } else {
      // The decoder's result is not looked at here, since it may still fail on an incomplete
      // stream.
      EXPECT_GE(size, stream_start) << "passed inside the directories at " << size;
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Truncated header", "Table Directory truncated",
                                            "Truncated collection header"}));
}

TEST(InspectWoff2, FlavorNames) {
  EXPECT_EQ(woff2::flavor_name(0x00010000), "truetype");
  EXPECT_EQ(woff2::flavor_name(tag_of("OTTO")), "cff");
  EXPECT_EQ(woff2::flavor_name(tag_of("ttcf")), "collection");
  // A flavor without a name is given as eight lowercase hex digits, zero-padded: the letters of
  // "true" are 74, 72, 75 and 65.
  EXPECT_EQ(woff2::flavor_name(tag_of("true")), "74727565");
  EXPECT_EQ(woff2::flavor_name(0x0000000A), "0000000a");
}

}  // namespace
}  // namespace woff2_test
