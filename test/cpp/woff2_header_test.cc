/*
 * Tests how the WOFF2 header and table directory are read, from bytes written out by hand. The
 * header tests cover length, field values and the order of checks. The directory tests run a table
 * of cases, each giving either the expected entries or the expected error text, and two more tests
 * pin the known tag indices and the transform versions. Successful reads also check where the
 * reader stops, because the next part of the file is read from there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_bytes.h"
#include "base/byte_reader.h"
#include "woff2/table_directory/table_directory.h"
#include "woff2/woff2_header.h"

namespace woff2_test {
namespace {

using woff2::ByteReader;

// Returns the error's text, or an empty string when the header reads, so that one comparison
// covers both outcomes.
std::string header_error(const ByteVec& bytes) {
  ByteReader reader(bytes);
  auto r = woff2::read_woff2_header(reader);
  return r.ok() ? "" : std::string(woff2::text_of(r.error()));
}

TEST(Woff2Header, ShortInputIsTruncated) {
  // 47 is one byte short of the full header.
  for (size_t size : {0, 10, 47}) {
    ByteVec bytes = woff2_header(0x00010000, 0, 0);
    bytes.resize(size);
    EXPECT_EQ(header_error(bytes), "Truncated header") << size;
  }
}

TEST(Woff2Header, KeepsEveryFieldAsStored) {
  // Fields that decoding ignores may hold anything; they are kept unchecked.
  ByteVec bytes;
  put_tag(bytes, "wOF2");
  put_tag(bytes, "OTTO");
  // Nearly every field gets its own value, so two fields read in the wrong order would show up
  // below.
  put_u32(bytes, 0x11111111);  // length
  put_u16(bytes, 0x0102);      // numTables
  put_u16(bytes, 0xEEEE);      // reserved
  put_u32(bytes, 0xFFFFFFFF);  // totalSfntSize
  put_u32(bytes, 0x22222222);  // totalCompressedSize
  put_u16(bytes, 0x3333);
  put_u16(bytes, 0x4444);
  for (uint32_t v : {0x55555555u, 0x66666666u, 0x77777777u, 0x88888888u, 0x99999999u}) {
    put_u32(bytes, v);
  }
  bytes.push_back(0x99);  // the table directory would start here
  ByteReader reader(bytes);
  auto r = woff2::read_woff2_header(reader);
  ASSERT_TRUE(r.ok()) << std::string(woff2::text_of(r.error()));
  const woff2::Woff2Header& h = r.value();
  EXPECT_EQ(h.flavor, tag_of("OTTO"));
  EXPECT_EQ(h.length, 0x11111111u);
  EXPECT_EQ(h.numTables, 0x0102);
  EXPECT_EQ(h.totalSfntSize, 0xFFFFFFFFu);
  EXPECT_EQ(h.totalCompressedSize, 0x22222222u);
  EXPECT_EQ(h.majorVersion, 0x3333);
  EXPECT_EQ(h.minorVersion, 0x4444);
  EXPECT_EQ(h.metaOffset, 0x55555555u);
  EXPECT_EQ(h.metaLength, 0x66666666u);
  EXPECT_EQ(h.metaOrigLength, 0x77777777u);
  EXPECT_EQ(h.privOffset, 0x88888888u);
  EXPECT_EQ(h.privLength, 0x99999999u);
  // The extra byte is left unread: the header takes exactly 48.
  EXPECT_EQ(reader.position(), 48u);
}

TEST(Woff2Header, ChecksSignatureBeforeFlavor) {
  for (size_t i = 0; i < 4; ++i) {
    ByteVec bytes = woff2_header(0x00010000, 0, 0);
    // Flipping 0x20 changes the case of a letter and turns '2' into a control character, so each
    // signature byte is shown to matter, case included.
    bytes[i] ^= 0x20;
    EXPECT_EQ(header_error(bytes), "Invalid magic word") << i;
  }
  // Signature and flavor are both wrong here, and the signature's error must win. The last loop
  // shows that "true" alone is refused for its flavor.
  ByteVec both = woff2_header(tag_of("true"), 0, 0);
  both[0] = 'W';
  EXPECT_EQ(header_error(both), "Invalid magic word");

  for (uint32_t flavor : {0x00010000u, tag_of("OTTO"), tag_of("ttcf")}) {
    EXPECT_EQ(header_error(woff2_header(flavor, 0, 0)), "") << tag_name(flavor);
  }
  // "otto" and "TTCF" show that flavors are compared with their case.
  for (uint32_t flavor : {tag_of("true"), 0u, 0x00020000u, tag_of("otto"), tag_of("TTCF")}) {
    EXPECT_EQ(header_error(woff2_header(flavor, 0, 0)), "Invalid font flavor")
        << tag_name(flavor);
  }
}

// The offset is 64 bits wide because the sum of earlier lengths can pass 4 GiB although each
// length fits in 32 bits.
struct ExpectedEntry {
  std::string tag;
  uint32_t orig_length;
  uint32_t stream_length;
  uint64_t stream_offset;
  bool transformed;
};

// A non-empty error selects the failing branch, and entries is then ignored. The name becomes part
// of the gtest name, so it must be unique and made of letters, digits or underscores.
struct DirectoryCase {
  std::string name;
  ByteVec bytes;
  uint16_t num_tables;
  std::vector<ExpectedEntry> entries;  // when it reads
  std::string error;                   // when it fails
};

// gtest finds this by argument type, so it must stay in the namespace of DirectoryCase.
void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

class TableDirectoryRead : public testing::TestWithParam<DirectoryCase> {};

TEST_P(TableDirectoryRead, Reads) {
  const DirectoryCase& c = GetParam();
  ByteVec input = c.bytes;
  // The byte also has its top bit set, so a length that runs into it still asks for more: the lone
  // 0x00 of OrigLengthMissing takes 0xA5 as an unfinished length and ends as truncated.
  input.push_back(0xA5);  // the first byte after the directory
  ByteReader reader(input);
  auto r = woff2::read_table_directory(reader, c.num_tables);
  if (!c.error.empty()) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(std::string(woff2::text_of(r.error())), c.error);
    return;
  }
  ASSERT_TRUE(r.ok()) << std::string(woff2::text_of(r.error()));
  // Shows that the added byte was not consumed.
  EXPECT_EQ(reader.position(), c.bytes.size());
  const auto& entries = r.value().entries;
  // Fatal, because the loop below indexes both lists by the same i.
  ASSERT_EQ(entries.size(), c.entries.size());
  uint64_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tag_name(entries[i].tag), c.entries[i].tag);
    EXPECT_EQ(entries[i].origLength, c.entries[i].orig_length);
    EXPECT_EQ(entries[i].streamLength, c.entries[i].stream_length);
    // The offset is asked of the directory by index, while the expected one is spelled out in the
    // case.
    EXPECT_EQ(r.value().stream_offset(i), c.entries[i].stream_offset);
    EXPECT_EQ(entries[i].transformed, c.entries[i].transformed);
    // Summed in 64 bits: the two tables of OffsetsPast4GiB add up to 0x1FFFFFFFE.
    total += c.entries[i].stream_length;
  }
  EXPECT_EQ(r.value().totalStreamLength, total);
}

// The low six bits of flags must all be set for the reader to expect a tag here: 0x3F is version 0
// with a tag, 0xFF version 3.
ByteVec tagged(uint8_t flags, std::string_view tag, ByteVec rest) {
  ByteVec out = {flags};
  put_tag(out, tag);
  put_bytes(out, rest);
  return out;
}

// The top two bits of a flags byte are the version and the low six the tag index: 0x4A is version
// 1 of index 10, glyf. A second length is present only for transformed tables. In
// TransformedLengthSetsTheOffset, glyf takes 5 stream bytes and loca none, so head starts at 5,
// not at 200. In OrigLengthOverflow, 0x90 puts 16 above 28 lower bits, which is 2^32 and one too
// large.
const DirectoryCase kDirectoryCases[] = {
    {"Empty", {}, 0, {}, ""},
    // glyf and loca: versions 0 to 2 are transformed, 3 is not.
    {"GlyfVersion0", {0x0A, 0x64, 0x32}, 1, {{"glyf", 100, 50, 0, true}}, ""},
    {"GlyfVersion1", {0x4A, 0x64, 0x32}, 1, {{"glyf", 100, 50, 0, true}}, ""},
    {"GlyfVersion2", {0x8A, 0x64, 0x32}, 1, {{"glyf", 100, 50, 0, true}}, ""},
    {"GlyfVersion3", {0xCA, 0x64}, 1, {{"glyf", 100, 100, 0, false}}, ""},
    {"LocaVersion0", {0x0B, 0x64, 0x00}, 1, {{"loca", 100, 0, 0, true}}, ""},
    {"LocaVersion3", {0xCB, 0x64}, 1, {{"loca", 100, 100, 0, false}}, ""},
    // Other tags: only version 0 is untransformed.
    {"HmtxVersion0", {0x03, 0x64}, 1, {{"hmtx", 100, 100, 0, false}}, ""},
    {"HmtxVersion1", {0x43, 0x64, 0x0A}, 1, {{"hmtx", 100, 10, 0, true}}, ""},
    {"HmtxVersion3", {0xC3, 0x64, 0x0A}, 1, {{"hmtx", 100, 10, 0, true}}, ""},
    {"ExplicitGlyfActsLikeIndex10", tagged(0x3F, "glyf", {0x64, 0x32}), 1,
     {{"glyf", 100, 50, 0, true}}, ""},
    {"ExplicitGlyfVersion3", tagged(0xFF, "glyf", {0x64}), 1, {{"glyf", 100, 100, 0, false}}, ""},
    {"ExplicitUnknownTag", tagged(0x3F, "DSIG", {0x08}), 1, {{"DSIG", 8, 8, 0, false}}, ""},
    {"OffsetsRunOn", {0x00, 0x0A, 0x01, 0x14, 0x02, 0x1E}, 3,
     {{"cmap", 10, 10, 0, false}, {"head", 20, 20, 10, false}, {"hhea", 30, 30, 30, false}},
     ""},
    {"TransformedLengthSetsTheOffset", {0x0A, 0x64, 0x05, 0x0B, 0x64, 0x00, 0x01, 0x07}, 3,
     {{"glyf", 100, 5, 0, true}, {"loca", 100, 0, 5, true}, {"head", 7, 7, 5, false}}, ""},
    {"RepeatedTagAndZeroLength", {0x05, 0x00, 0x05, 0x03}, 2,
     {{"name", 0, 0, 0, false}, {"name", 3, 3, 0, false}}, ""},
    // Lengths that add up past 32 bits keep counting instead of wrapping.
    {"OffsetsPast4GiB", {0x00, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F},
     2, {{"cmap", 0xFFFFFFFF, 0xFFFFFFFF, 0, false},
         {"head", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false}}, ""},
    {"NoFlagsByte", {0x00, 0x0A}, 2, {}, "Table Directory truncated"},
    {"ExplicitTagCutShort", {0x3F, 'g', 'l', 'y'}, 1, {}, "Table Directory truncated"},
    {"OrigLengthMissing", {0x00}, 1, {}, "Table Directory truncated"},
    {"OrigLengthCutShort", {0x00, 0x81}, 1, {}, "Table Directory truncated"},
    {"TransformLengthMissing", {0x0A, 0x64}, 1, {}, "Table Directory truncated"},
    {"OrigLengthLeadingZero", {0x00, 0x80, 0x00}, 1, {}, "Invalid numeric value"},
    {"OrigLengthTooLong", {0x00, 0x8F, 0xFF, 0xFF, 0xFF, 0xFF}, 1, {}, "Invalid numeric value"},
    {"OrigLengthOverflow", {0x00, 0x90, 0x80, 0x80, 0x80, 0x00}, 1, {}, "Invalid numeric value"},
    {"TransformLengthLeadingZero", {0x0A, 0x64, 0x80, 0x01}, 1, {}, "Invalid numeric value"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TableDirectoryRead, testing::ValuesIn(kDirectoryCases),
                         [](const auto& info) { return info.param.name; });

TEST(TableDirectory, KnownTagIndices) {
  // Every tag takes five characters, its own four and a separator, so index 12 starts at 60 and is
  // "prep". Tags that end in a space are therefore followed by two.
  const std::string known =
      "cmap head hhea hmtx maxp name OS/2 post cvt  fpgm glyf loca prep CFF  VORG EBDT "
      "EBLC gasp hdmx kern LTSH PCLT VDMX vhea vmtx BASE GDEF GPOS GSUB EBSC JSTF MATH "
      "CBDT CBLC COLR CPAL SVG  sbix acnt avar bdat bloc bsln cvar fdsc feat fmtx fvar "
      "gvar hsty just lcar mort morx opbd prop trak Zapf Silf Glat Gloc Feat Sill ";
  ByteVec bytes;
  for (uint8_t i = 0; i < 63; ++i) {
    // Transform version 3 keeps glyf and loca plain like the others.
    put_u8(bytes, i == 10 || i == 11 ? static_cast<uint8_t>(0xC0 | i) : i);
    // One length per entry. If glyf or loca had version 0, the reader would expect a second length
    // and misread every entry after it.
    put_u8(bytes, 4);
  }
  ByteReader reader(bytes);
  auto r = woff2::read_table_directory(reader, 63);
  ASSERT_TRUE(r.ok()) << std::string(woff2::text_of(r.error()));
  for (size_t i = 0; i < 63; ++i) {
    EXPECT_EQ(tag_name(r.value().entries[i].tag), known.substr(5 * i, 4)) << i;
  }
}

// The transformed flag alone could not tell versions 0, 1 and 2 of glyf apart, so the stored
// number is checked as well.
TEST(TableDirectory, KeepsTransformVersion) {
  // glyf with versions 0 to 3, then hmtx with 0, 1 and 3.
  const ByteVec bytes = {0x0A, 0x04, 0x02, 0x4A, 0x04, 0x02, 0x8A, 0x04, 0x02, 0xCA, 0x04,
                         0x03, 0x04, 0x43, 0x04, 0x02, 0xC3, 0x04, 0x02};
  ByteReader reader(bytes);
  auto r = woff2::read_table_directory(reader, 7);
  ASSERT_TRUE(r.ok()) << std::string(woff2::text_of(r.error()));
  const int want[] = {0, 1, 2, 3, 0, 1, 3};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(r.value().entries[i].transformVersion, want[i]) << i;
  }
  // The 19 bytes are used up only if versions 3 of glyf and 0 of hmtx take one length and the
  // other five entries take two.
  EXPECT_EQ(reader.position(), bytes.size());
}

}  // namespace
}  // namespace woff2_test
