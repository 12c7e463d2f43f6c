/*
 * Reads collection directories from hand-built bytes with read_collection_directory and checks
 * either the table indices of each font or the exact error text. Most inputs are rows of one table
 * run through a single parameterized test, put together by small helpers that prepend the version
 * or wrap index bytes in a one-font directory. A separate test covers what the rows do not
 * compare: the version and the flavors that come back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_bytes.h"
#include "base/byte_reader.h"
#include "woff2/collection_directory/collection_directory.h"

namespace woff2_test {
namespace {

// An empty error means that the bytes must read as a whole directory and give exactly `fonts`;
// otherwise `fonts` is ignored and the error text must match.
struct CollectionCase {
  std::string name;
  ByteVec bytes;
  uint16_t num_tables;  // of the table directory
  std::vector<std::vector<uint16_t>> fonts;  // indices, when it reads
  std::string error;                         // when it fails
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing row instead
// of a dump of its bytes.
void PrintTo(const CollectionCase& c, std::ostream* os) { *os << c.name; }

ByteVec with_version(uint32_t version, ByteVec rest) {
  ByteVec out;
  put_u32(out, version);
  put_bytes(out, rest);
  return out;
}

// numFonts, then one font: its count, a flavor and the given index bytes.
ByteVec one_font(uint8_t count, ByteVec indices) {
  // The count is written as one raw byte, so it stands for itself only up to 252; 253 and above
  // would open a longer form. The flavor is 0x00010000.
  ByteVec out = {0x01, count, 0x00, 0x01, 0x00, 0x00};
  put_bytes(out, indices);
  return out;
}

class CollectionDirectoryRead : public testing::TestWithParam<CollectionCase> {};

TEST_P(CollectionDirectoryRead, Reads) {
  const CollectionCase& c = GetParam();
  ByteVec input = c.bytes;
  // The reader must stop ahead of this byte, which the position check below confirms.
  input.push_back(0x5A);  // first byte of the compressed stream
  // A failing row is read without the extra byte, which could otherwise complete a value that was
  // cut. In IndexMissing, 0x5A would be taken as index 90 and give "Invalid table index" in place
  // of the truncation.
  woff2::ByteReader reader(c.error.empty() ? std::span<const uint8_t>(input)
                                           : std::span<const uint8_t>(c.bytes));
  auto r = woff2::read_collection_directory(reader, c.num_tables);
  if (!c.error.empty()) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(std::string(woff2::text_of(r.error())), c.error);
    return;
  }
  ASSERT_TRUE(r.ok()) << std::string(woff2::text_of(r.error()));
  EXPECT_EQ(reader.position(), c.bytes.size());
  ASSERT_EQ(r.value().fonts.size(), c.fonts.size());
  for (size_t f = 0; f < c.fonts.size(); ++f) {
    const auto indices = r.value().indices_of(r.value().fonts[f]);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.end()), c.fonts[f]) << f;
  }
}

// An index must be below num_tables, so with 5 tables 4 passes and 5 fails. In LargeIndexForms,
// 255 0 is 253 + 0, 254 0 is 506 + 0, and 253 3 0 is the plain 16-bit 768, the last index of 769
// tables. Some rows fix which check comes first: index 9 is refused before the missing third index
// is noticed, and a font count of 0 is refused before the absent flavor.
const CollectionCase kCollectionCases[] = {
    {"Version1", with_version(0x00010000, {0x00}), 0, {}, ""},
    {"Version2", with_version(0x00020000, {0x00}), 0, {}, ""},
    {"Version0", with_version(0x00000000, {0x00}), 0, {}, "Invalid collection header version"},
    {"Version1_1", with_version(0x00010001, {0x00}), 0, {}, "Invalid collection header version"},
    {"Version3", with_version(0x00030000, {0x00}), 0, {}, "Invalid collection header version"},
    {"TwoFonts",
     with_version(0x00010000, {0x02, 0x02, 'O', 'T', 'T', 'O', 0x00, 0x01, 0x01, 0, 1, 0, 0, 0x02}),
     3, {{0, 1}, {2}}, ""},
    {"IndexBelowCountPasses", with_version(0x00010000, one_font(1, {0x04})), 5, {{4}}, ""},
    {"IndexAtCountFails", with_version(0x00010000, one_font(1, {0x05})), 5, {},
     "Invalid table index"},
    {"NoTablesMeansNoValidIndex", with_version(0x00010000, one_font(1, {0x00})), 0, {},
     "Invalid table index"},
    {"DuplicateIndexKept", with_version(0x00010000, one_font(2, {0x02, 0x02})), 3, {{2, 2}}, ""},
    {"ThreeByteIndex", with_version(0x00010000, one_font(2, {253, 0x00, 0x02, 0x01})), 3,
     {{2, 1}}, ""},
    {"LargeIndexForms", with_version(0x00010000, one_font(3, {255, 0x00, 254, 0x00, 253, 0x03,
                                                              0x00})),
     769, {{253, 506, 768}}, ""},
    {"IndexCheckedBeforeTheInputEnds", with_version(0x00010000, one_font(3, {0x00, 0x09})), 5,
     {}, "Invalid table index"},
    {"FontWithoutTablesBeforeFlavor", with_version(0x00010000, {0x01, 0x00}), 5, {},
     "No tables in font"},
    {"EndsAfterTableDirectory", {}, 1, {}, "Truncated collection header"},
    {"VersionCutShort", {0x00, 0x01, 0x00}, 1, {}, "Truncated collection header"},
    {"NumFontsMissing", with_version(0x00010000, {}), 1, {}, "Truncated collection header"},
    {"NumFontsCutShort", with_version(0x00010000, {253, 0x00}), 1, {},
     "Truncated collection header"},
    {"FontCountMissing", with_version(0x00010000, {0x01}), 1, {}, "Truncated collection header"},
    {"FlavorCutShort", with_version(0x00010000, {0x01, 0x01, 0x00, 0x01, 0x00}), 1, {},
     "Truncated collection header"},
    {"IndexMissing", with_version(0x00010000, one_font(2, {0x00})), 1, {},
     "Truncated collection header"},
    {"IndexCutShort", with_version(0x00010000, one_font(1, {253, 0x00})), 1, {},
     "Truncated collection header"},
    {"SecondFontMissing", with_version(0x00010000, {0x02, 0x01, 0, 1, 0, 0, 0x00}), 1, {},
     "Truncated collection header"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CollectionDirectoryRead, testing::ValuesIn(kCollectionCases),
                         [](const auto& info) { return info.param.name; });

TEST(CollectionDirectory, KeepsVersionAndFlavorsAsStored) {
  // The second flavor holds zero bytes, so its string needs the explicit length 4; without it the
  // string would end after the first byte. Neither "true" nor 0xFF000001 is refused here, although
  // the whole decode refuses "true" as the flavor of a single font.
  const ByteVec bytes = collection_directory(
      0x00020000, {{"true", {0}}, {std::string("\xFF\x00\x00\x01", 4), {1, 0}}});
  woff2::ByteReader reader(bytes);
  auto r = woff2::read_collection_directory(reader, 2);
  ASSERT_TRUE(r.ok()) << std::string(woff2::text_of(r.error()));
  EXPECT_EQ(r.value().version, 0x00020000u);
  ASSERT_EQ(r.value().fonts.size(), 2u);
  EXPECT_EQ(r.value().fonts[0].flavor, tag_of("true"));
  EXPECT_EQ(r.value().fonts[1].flavor, 0xFF000001u);
}

}  // namespace
}  // namespace woff2_test
