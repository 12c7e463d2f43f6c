// The whole decode over WOFF2 files built in the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "decode/decode_woff2.h"
#include "support/allocation_counter.h"
#include "support/sfnt_checks.h"
#include "support/test_bytes.h"

namespace woff2_test {
namespace {

// A decode result flattened into plain values for comparison. The error and kind mean something
// only when ok is false, and bytes only when it is true.
struct Decoded {
  bool ok = false;
  ByteVec bytes;
  std::string error;
  woff2::ErrorKind kind = woff2::ErrorKind::Invalid;
};

Decoded decode(const ByteVec& input) {
  auto r = woff2::decode_woff2(input);
  if (!r.ok()) return {false, {}, r.error().text(), r.error().kind()};
  return {true, ByteVec(r.value().begin(), r.value().end()), "", {}};
}

// A small TrueType-flavored font: head, a 5-byte name and a plain glyf/loca.
std::vector<StoredTable> small_tables() {
  // Tests change these tables by position, so head, name, glyf and loca must stay at 0 to 3. The
  // 5-byte name and the 6-byte loca are not multiples of four, so the output needs padding behind
  // them.
  return {{"head", minimal_head(0xDEADBEEF)},
          {"name", {'n', 'a', 'm', 'e', '!'}},
          {"glyf", {0, 0, 0, 0, 1, 1, 1, 1}},
          {"loca", {0, 0, 0, 4, 0, 8}}};
}

// The starting point for most tests: a recipe that decodes as it stands, so a test that changes
// one thing knows what caused the difference.
Woff2Recipe small_font(uint32_t flavor = 0x00010000) {
  Woff2Recipe recipe;
  recipe.flavor = flavor;
  recipe.tables = small_tables();
  return recipe;
}

TEST(DecodeWoff2, SingleFontOfEitherFlavor) {
  for (uint32_t flavor : {0x00010000u, tag_of("OTTO")}) {
    const Decoded d = decode(build_woff2(small_font(flavor)));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(get_u32(d.bytes, 0), flavor);
    // Header of four records, then 56 + 8 + 8 + 8 bytes of tables.
    EXPECT_EQ(d.bytes.size(), 12u + 64 + 80);
    // A font's checksum adjustment is chosen so that the whole file sums to this constant. The
    // stored 0xDEADBEEF must therefore have been replaced by a value computed from the output.
    EXPECT_EQ(plain_checksum(d.bytes), 0xB1B0AFBAu);
    expect_well_formed_offset_table(d.bytes, 0);
    const ParsedSfnt s = parse_sfnt(d.bytes);
    ASSERT_EQ(s.numTables, 4);
    for (const StoredTable& t : small_tables()) {
      SCOPED_TRACE(t.tag);
      ASSERT_NE(s.find(t.tag), nullptr);
      ByteVec got(table_data(d.bytes, *s.find(t.tag)).begin(),
                  table_data(d.bytes, *s.find(t.tag)).end());
      ByteVec want = t.data;
      // Bytes 8 to 11 of head hold the checksum adjustment, which the decode rewrites. They are
      // zeroed on both sides so that the rest of the table can be compared byte for byte.
      if (t.tag == "head") {
        set_u32(want, 8, 0);
        set_u32(got, 8, 0);
      }
      EXPECT_EQ(got, want);
    }
  }
}

// The header's total size is a hint and not a limit: nothing, far too little and the largest
// 32-bit value must all give the same bytes as the unchanged recipe.
TEST(DecodeWoff2, SizeHintsDoNotChangeTheOutput) {
  const Decoded exact = decode(build_woff2(small_font()));
  ASSERT_TRUE(exact.ok) << exact.error;
  for (uint32_t hint : {0u, 1u, 100u, 1000000u, 0xFFFFFFFFu}) {
    Woff2Recipe recipe = small_font();
    recipe.total_sfnt_size = hint;
    const Decoded d = decode(build_woff2(recipe));
    ASSERT_TRUE(d.ok) << hint << ": " << d.error;
    EXPECT_EQ(d.bytes, exact.bytes) << hint;
  }
}

TEST(DecodeWoff2, BytesAfterTheStreamChangeNothing) {
  const ByteVec plain = build_woff2(small_font());
  const Decoded exact = decode(plain);
  ASSERT_TRUE(exact.ok) << exact.error;
  Woff2Recipe recipe = small_font();
  recipe.trailer = ByteVec(5000, 0x77);  // metadata and private data would live here
  ByteVec input = build_woff2(recipe);
  // The length of the file without its trailer serves as the metadata offset, so the header
  // describes the extra bytes instead of leaving them unexplained.
  set_u32(input, 28, static_cast<uint32_t>(plain.size()));  // metaOffset
  set_u32(input, 32, 5000);                                 // metaLength
  const Decoded d = decode(input);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.bytes, exact.bytes);
  EXPECT_EQ(decode(input).bytes, d.bytes) << "a second decode differs";
}

// Tables whose place depends on one whose bytes come later in the stream
// (here head and name, placed after the loca that follows them) land where
// the directory order with loca at glyf's turn puts them.
TEST(DecodeWoff2, PlacesTablesThatComeBeforeTheirTurn) {
  Woff2Recipe recipe;
  recipe.tables = {{"glyf", {0, 0, 0, 0, 1, 1, 1, 1}},
                   {"head", minimal_head(0xDEADBEEF)},
                   {"name", {'n', 'a', 'm', 'e', '!'}},
                   {"loca", {0, 0, 0, 4, 0, 8}}};
  const Decoded d = decode(build_woff2(recipe));
  ASSERT_TRUE(d.ok) << d.error;
  const ParsedSfnt font = parse_sfnt(d.bytes);
  // Tables start behind the 12-byte header and four 16-byte records, at 76. With each length
  // rounded up to four, glyf is at 76, loca at 84, head at 92 and name at 148, and the file ends
  // at 156.
  uint32_t at = 12 + 16 * 4;
  for (const char* tag : {"glyf", "loca", "head", "name"}) {
    SCOPED_TRACE(tag);
    const ParsedRecord* r = font.find(tag);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->offset, at);
    // Records keep the unpadded length while the next table starts on a multiple of four: loca's 6
    // bytes advance the offset by 8.
    at += (r->length + 3) & ~3u;
  }
  EXPECT_EQ(d.bytes.size(), at);
  const ParsedRecord* loca = font.find("loca");
  EXPECT_EQ(ByteVec(table_data(d.bytes, *loca).begin(), table_data(d.bytes, *loca).end()),
            (ByteVec{0, 0, 0, 4, 0, 8}));
}

// A single font without head is refused, whether it has no tables at all or only others. The
// flavor makes no difference to the message.
TEST(DecodeWoff2, EmptyFontHasNoHead) {
  Woff2Recipe recipe;
  const ByteVec input = build_woff2(recipe);
  EXPECT_EQ(decode(input).error, "Missing `head` table");
  recipe.flavor = tag_of("OTTO");
  recipe.tables = {{"CFF ", {1, 2, 3}}};
  EXPECT_EQ(decode(build_woff2(recipe)).error, "Missing `head` table");
}

TEST(DecodeWoff2, CollectionWithoutFontsKeepsItsTables) {
  Woff2Recipe recipe;
  recipe.flavor = tag_of("ttcf");
  recipe.collection_version = 0x00020000;
  recipe.tables = {{"name", {1, 2, 3, 4, 5}}, {"head", minimal_head(7)}};
  const Decoded d = decode(build_woff2(recipe));
  ASSERT_TRUE(d.ok) << d.error;
  ByteVec head = minimal_head(0);
  head.resize(56, 0);
  // Only the 12-byte collection header comes before the tables, as there are no fonts to list. Its
  // version is 1.0 although the input's collection directory says 2.0. The tables follow in
  // directory order, each padded to four bytes, and head's adjustment of 7 has become 0.
  EXPECT_EQ(d.bytes, concat({{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0},
                             {1, 2, 3, 4, 5, 0, 0, 0},
                             head}));
}

TEST(DecodeWoff2, CollectionFonts) {
  Woff2Recipe recipe;
  recipe.flavor = tag_of("ttcf");
  recipe.tables = small_tables();
  // The first font lists its tables backwards and the second lists name twice. The first flavor
  // starts with a zero byte, so its string needs the explicit length.
  recipe.fonts = {{std::string("\0\1\0\0", 4), {3, 2, 1, 0}}, {"OTTO", {1, 1}}};
  const Decoded d = decode(build_woff2(recipe));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.bytes.size() % 4, 0u);
  EXPECT_EQ(ByteVec(d.bytes.begin(), d.bytes.begin() + 12),
            (ByteVec{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 2}));
  // The collection header takes 12 bytes and two 4-byte offsets, so the first offset table is at
  // 20. It holds four records and takes 12 + 64 bytes, which puts the second at 96.
  EXPECT_EQ(get_u32(d.bytes, 12), 20u);
  EXPECT_EQ(get_u32(d.bytes, 16), 20u + 12 + 64);
  const ParsedSfnt first = parse_sfnt(d.bytes, 20);
  const ParsedSfnt second = parse_sfnt(d.bytes, 96);
  expect_well_formed_offset_table(d.bytes, 20);
  expect_well_formed_offset_table(d.bytes, 96);
  EXPECT_EQ(first.version, 0x00010000u);
  EXPECT_EQ(tag_name(second.version), "OTTO");
  // An index listed twice gives two records; they are not merged.
  ASSERT_EQ(second.numTables, 2);
  EXPECT_EQ(second.records[0].tag, "name");
  // Both fonts point at the same stored copy of name.
  EXPECT_EQ(second.records[0].offset, first.find("name")->offset);
  // In a collection the adjustment is cleared rather than computed, since a head may be shared and
  // the file is no longer a single font.
  EXPECT_EQ(get_u32(table_data(d.bytes, *first.find("head")), 8), 0u);
  // Tables start right behind both offset tables.
  EXPECT_EQ(first.find("head")->offset, 96u + 12 + 32);
}

// Records of equal tags keep the order their font lists them in: the
// directory's for a single font, tableIndices' for a collection font. Each
// `name` table is told apart by its one byte; there are more of them than a
// sort leaves to insertion sort.
TEST(DecodeWoff2, RepeatedTagsKeepTheOrderTheirFontListsThemIn) {
  const auto names_in_order = [](const ByteVec& file, size_t at) {
    std::string order;
    for (const ParsedRecord& r : parse_sfnt(file, at).records) {
      if (r.tag == "name") order += static_cast<char>(table_data(file, r)[0]);
    }
    return order;
  };
  Woff2Recipe recipe;
  recipe.tables = {{"head", minimal_head()}};
  std::vector<uint16_t> backwards, odd_ones;
  for (char c = 'a'; c <= 'z'; ++c) {
    // A post table before every third letter keeps the name tables from all being neighbours. It
    // has to be added before the indices are taken below, because tables.size() is the index of
    // the name table about to be pushed.
    if (c % 3 == 0) recipe.tables.push_back({"post", {0}});
    backwards.insert(backwards.begin(), static_cast<uint16_t>(recipe.tables.size()));
    // The codes of a, c, e and so on up to y are odd, so this picks 13 of the 26 letters.
    if (c % 2 == 1) odd_ones.push_back(static_cast<uint16_t>(recipe.tables.size()));
    recipe.tables.push_back({"name", {static_cast<uint8_t>(c)}});
  }
  const Decoded single = decode(build_woff2(recipe));
  ASSERT_TRUE(single.ok) << single.error;
  EXPECT_EQ(names_in_order(single.bytes, 0), "abcdefghijklmnopqrstuvwxyz");

  recipe.flavor = tag_of("ttcf");
  backwards.push_back(0);
  // Head goes in behind a, c and e, and the reversal then leaves it between g and e. The expected
  // order of the names, y down to a, must not be disturbed by it.
  odd_ones.insert(odd_ones.begin() + 3, 0);
  std::reverse(odd_ones.begin(), odd_ones.end());
  // The flavor is left at its default. The fonts differ only in which tables they list and in what
  // order.
  recipe.fonts = {{.indices = backwards}, {.indices = odd_ones}};
  const Decoded collection = decode(build_woff2(recipe));
  ASSERT_TRUE(collection.ok) << collection.error;
  EXPECT_EQ(names_in_order(collection.bytes, get_u32(collection.bytes, 12)),
            "zyxwvutsrqponmlkjihgfedcba");
  EXPECT_EQ(names_in_order(collection.bytes, get_u32(collection.bytes, 16)), "ywusqomkigeca");
}

// The input is a function, so a row's bytes are built when its test runs and not while the table
// is initialized. Kind needs stating only where it is not Invalid.
struct FailureCase {
  std::string name;
  std::function<ByteVec()> input;
  std::string error;
  woff2::ErrorKind kind = woff2::ErrorKind::Invalid;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DecodeFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(DecodeFailure, Reports) {
  const Decoded d = decode(GetParam().input());
  ASSERT_FALSE(d.ok);
  EXPECT_EQ(d.error, GetParam().error);
  EXPECT_EQ(d.kind, GetParam().kind);
}

// Applies the change to the recipe before the file is built. Rows that need damage in the finished
// file, such as a lost last byte, edit the returned bytes instead.
ByteVec built(std::function<void(Woff2Recipe&)> change) {
  Woff2Recipe recipe = small_font();
  change(recipe);
  return build_woff2(recipe);
}

// The directory bytes of small_font() end at this offset.
size_t directory_end() {
  // The WOFF2 header takes 48 bytes and one entry per table follows. The sum holds only for files
  // whose directory is that of small_tables(), so rows that change the tables cannot use it.
  size_t end = 48;
  for (const StoredTable& t : small_tables()) end += table_directory_entry(t).size();
  return end;
}

// Meant for sizes up to the current one; a larger size would append zeros instead.
ByteVec cut(ByteVec bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Where an input has two faults, the row fixes which one is reported: a wrong signature comes
// before a wrong flavor, and a cut directory before bad Brotli data. In OrigLengthWithLeadingZero,
// byte 48 is head's flag byte and 49 the first byte of its length; 0x80 there is a base128 number
// that opens with a zero group, which is not allowed.
const FailureCase kFailures[] = {
    {"EmptyInput", [] { return ByteVec{}; }, "Truncated header"},
    {"TenBytes", [] { return ByteVec(10, 0); }, "Truncated header"},
    {"SignatureAndFlavorWrong",
     [] { ByteVec b = build_woff2(small_font(tag_of("true"))); b[3] = '1'; return b; },
     "Invalid magic word"},
    {"FlavorTrue", [] { return build_woff2(small_font(tag_of("true"))); }, "Invalid font flavor"},
    // A cut directory is reported whatever follows, corrupt Brotli included.
    {"DirectoryCutShort", [] { return cut(build_woff2(small_font()), directory_end() - 1); },
     "Table Directory truncated"},
    {"DirectoryCutThenJunk",
     [] { return built([](auto& s) { s.num_tables = 9; s.compressed = ByteVec{0xFF, 0xFF}; }); },
     "Table Directory truncated"},
    {"OrigLengthWithLeadingZero",
     [] { ByteVec b = build_woff2(small_font()); b[49] = 0x80; return b; },  // head's length
     "Invalid numeric value"},
    {"EndsAfterTheDirectory", [] { return cut(build_woff2(small_font()), directory_end()); },
     "Unexpected EOF"},
    {"BrotliCutShort",
     [] { ByteVec b = build_woff2(small_font()); b.pop_back(); return b; }, "Unexpected EOF"},
    {"BrotliCorrupt", [] { return built([](auto& s) { s.compressed = ByteVec(40, 0xFF); }); },
     "Unexpected EOF"},
    {"CollectionEndsAfterTheDirectory",
     [] {
       ByteVec b = build_woff2(small_font(tag_of("ttcf")));
       // The file ends exactly where the collection directory should begin, so the table directory
       // still reads whole.
       return cut(b, directory_end());
     },
     "Truncated collection header"},
    {"CollectionIndexTooLarge",
     [] { return built([](auto& s) { s.flavor = tag_of("ttcf"); s.fonts = {{"OTTO", {4}}}; }); },
     "Invalid table index"},
    {"CollectionBadVersion",
     [] { return built([](auto& s) { s.flavor = tag_of("ttcf"); s.collection_version = 3; }); },
     "Invalid collection header version"},
    {"HeadShorterThan12",
     [] { return built([](auto& s) { s.tables[0].data.resize(11); }); },
     "Truncated `head` table"},
    {"TransformedHmtx",
     [] { return built([](auto& s) { s.tables.push_back({"hmtx", {1, 2, 3, 4}, true}); }); },
     "Unsupported feature: transformed hmtx table", woff2::ErrorKind::Unsupported},
    {"TransformedGlyfCutShort",
     [] {
       return built([](auto& s) {
         TransformedGlyf t = one_glyph();
         // One flag fewer than the glyph's points call for, so the rebuild runs out of flag bytes.
         t.flags.pop_back();
         s.tables[2] = {"glyf", t.bytes(), true};
         s.tables[3] = {"loca", {}, true};
       });
     },
     "Stream truncated"},
    {"GlyfWithoutLoca", [] { return built([](auto& s) { s.tables.pop_back(); }); },
     "missing loca table in the font"},
    {"TableBeyondTheData",
     [] { return built([](auto& s) { s.tables[1].stream_length = 6; }); },
     "Table data out of bounds"},
    {"LengthsPast4GiB",
     [] {
       return built([](auto& s) {
         // Two entries of 0xFFFFFFFF ahead of the other tables add up to 0x1FFFFFFFE, which no
         // longer fits in 32 bits. The sum must not wrap round to a small offset that looks valid.
         s.tables.insert(s.tables.begin(), {"DSIG", {}, false, std::nullopt, std::nullopt,
                                            0xFFFFFFFF});
         s.tables.insert(s.tables.begin(), {"DSIG", {}, false, std::nullopt, std::nullopt,
                                            0xFFFFFFFF});
       });
     },
     "Table data out of bounds"},
    {"ExpandsPastTheLimit",
     [] {
       // 65 MiB of zeros from a few bytes: past the default ceiling of
       // max(64 MiB, 256 x input), which holds even for bytes no table keeps.
       static const ByteVec bomb = brotli_compress(ByteVec(65u << 20, 0));
       // The floor of 64 MiB decides here, as the factor of 256 overtakes it only for inputs above
       // 256 KiB.
       return built([](auto& s) { s.compressed = bomb; });
     },
     "Decoded font too large"},
    // Placement runs while the stream is decompressed; what it refuses
    // counts only if the stream then decodes whole.
    {"TransformedHmtxThenCutStream",
     [] {
       ByteVec b = built([](auto& s) { s.tables.push_back({"hmtx", {1, 2, 3, 4}, true}); });
       // The same font with its stream whole reports the unsupported hmtx. Losing the last byte
       // must turn that into the stream's own failure.
       b.pop_back();
       return b;
     },
     "Unexpected EOF"},
    {"HeadShorterThan12ThenCutStream",
     [] {
       ByteVec b = built([](auto& s) { s.tables[0].data.resize(11); });
       b.pop_back();
       return b;
     },
     "Unexpected EOF"},
    // head's bytes come before loca's but it is placed after it: loca's
    // failure, first in placement order, is the one reported.
    {"FirstFailureInPlacementOrder",
     [] {
       return built([](auto& s) {
         s.tables = {{"glyf", {0, 0, 0, 0}}, {"head", ByteVec(11, 0)}, {"loca", {0, 0, 0, 2}}};
         // Loca claims 40 bytes, more than the stream holds. The 11-byte head is faulty as well,
         // but loca is placed at glyf's turn and so ahead of it.
         s.tables[2].stream_length = 40;
       });
     },
     "Table data out of bounds"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeFailure, testing::ValuesIn(kFailures),
                         [](const auto& info) { return info.param.name; });

TEST(DecodeWoff2, RebuildsATransformedGlyf) {
  Woff2Recipe recipe = small_font();
  recipe.tables[2] = {"glyf", one_glyph().bytes(), true};
  // A transformed loca carries no bytes of its own; its offsets come from rebuilding glyf.
  recipe.tables[3] = {"loca", {}, true};
  const Decoded d = decode(build_woff2(recipe));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(plain_checksum(d.bytes), 0xB1B0AFBAu);
  expect_well_formed_offset_table(d.bytes, 0);
  const ParsedSfnt s = parse_sfnt(d.bytes);
  EXPECT_EQ(s.find("glyf")->length, 20u);
  // The short format stores half of each offset: 0 and 0x0A stand for 0 and 20, the start and end
  // of the one glyph.
  EXPECT_EQ(ByteVec(table_data(d.bytes, *s.find("loca")).begin(),
                    table_data(d.bytes, *s.find("loca")).end()),
            (ByteVec{0x00, 0x00, 0x00, 0x0A}));
  EXPECT_EQ(s.find("loca")->offset, s.find("glyf")->offset + 20);
}

// A head of `length` bytes whose indexToLocFormat (bytes 50-51) is `format`.
ByteVec head_naming(uint16_t format, size_t length = 54) {
  ByteVec head = minimal_head();
  head[50] = static_cast<uint8_t>(format >> 8);
  head[51] = static_cast<uint8_t>(format);
  // Resizing comes last because bytes 50 and 51 must exist when they are set. A length of 53 keeps
  // both but drops the table's final byte.
  head.resize(length);
  return head;
}

// One pairing of the format in a transformed glyf with the format named by head. With
// `transformed` false the pair from small_font() stays in place and index_format has no effect.
struct LocaFormatCase {
  std::string name;
  uint16_t index_format;       // of the transformed glyf
  uint16_t head_format;        // indexToLocFormat
  size_t head_length = 54;
  bool transformed = true;
  bool agrees;
};

void PrintTo(const LocaFormatCase& c, std::ostream* os) { *os << c.name; }

class LocaFormat : public testing::TestWithParam<LocaFormatCase> {};

TEST_P(LocaFormat, MustMatchHeadInASingleFont) {
  const LocaFormatCase& c = GetParam();
  TransformedGlyf glyf = one_glyph();
  glyf.index_format = c.index_format;
  Woff2Recipe recipe = small_font();
  recipe.tables[0].data = head_naming(c.head_format, c.head_length);
  if (c.transformed) {
    recipe.tables[2] = {"glyf", glyf.bytes(), true};
    recipe.tables[3] = {"loca", {}, true};
  }
  const Decoded d = decode(build_woff2(recipe));
  // A mismatch fails the whole decode; head is not corrected to fit the rebuilt loca.
  if (c.agrees) {
    EXPECT_TRUE(d.ok) << d.error;
  } else {
    EXPECT_EQ(d.error, "loca format does not match `head`");
    EXPECT_EQ(d.kind, woff2::ErrorKind::Invalid);
  }
}

// Formats are compared as zero or nonzero, so 2 and 0x8000 agree although the numbers differ. A
// 53-byte head is not held to the check, and neither is a pair stored untransformed, so both
// decode in spite of 0 against 1.
const LocaFormatCase kLocaFormatCases[] = {
    {"ShortBothWays", 0, 0, 54, true, true},
    {"LongBothWays", 1, 1, 54, true, true},
    {"AnyNonZeroValueIsLong", 2, 0x8000, 54, true, true},
    {"ShortLocaLongHead", 0, 1, 54, true, false},
    {"LongLocaShortHead", 1, 0, 54, true, false},
    {"HeadTooShortToSay", 0, 1, 53, true, true},
    {"UntransformedPairIsCopiedAsStored", 0, 1, 54, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, LocaFormat, testing::ValuesIn(kLocaFormatCases),
                         [](const auto& info) { return info.param.name; });

TEST(LocaFormat, EachFontOfACollectionWithItsOwnHead) {
  // Both fonts share the rebuilt short pair; the second has a head of its own.
  Woff2Recipe recipe;
  recipe.flavor = tag_of("ttcf");
  recipe.tables = {{"head", head_naming(0)},
                   {"glyf", one_glyph().bytes(), true},
                   {"loca", {}, true},
                   {"head", head_naming(1)}};
  // Tables 1 and 2, the glyf and loca, are listed by both fonts; only the head differs, at 0 and
  // 3.
  recipe.fonts = {{std::string("\0\1\0\0", 4), {0, 1, 2}},
                  {std::string("\0\1\0\0", 4), {3, 1, 2}}};
  // The first font is consistent, yet the second one's head names the long format for the shared
  // short loca, and that alone fails the collection.
  EXPECT_EQ(decode(build_woff2(recipe)).error, "loca format does not match `head`");
  recipe.tables[3].data = head_naming(0);
  EXPECT_TRUE(decode(build_woff2(recipe)).ok);
  // A font without the pair is not held to it.
  recipe.tables[3].data = head_naming(1);
  // The same head that failed above passes once its font lists neither glyf nor loca.
  recipe.fonts[1].indices = {3};
  EXPECT_TRUE(decode(build_woff2(recipe)).ok);
}

TEST(DecodeWoff2, ReservesNothingForTablesTheInputCannotHold) {
  // numTables 65,535 in a 48-byte file: a full reservation would be 2 MiB.
  ByteVec input = woff2_header(0x00010000, 0xFFFF, 0);
  // The file is the header alone, so reading the very first directory entry already fails.
  ASSERT_EQ(input.size(), 48u);
  // Opened once the input exists, so that building it does not count towards the peak.
  AllocationScope scope;
  EXPECT_EQ(decode(input).error, "Table Directory truncated");
  EXPECT_LT(scope.peak(), 4096u);
}

// Where outputs take pages of their own, a few hundred bytes whose tables
// claim megabytes get room mapped for all the directory and a transformed
// glyf's header bound, untouched until written: the output never grows
// after it, whether the directory's lengths say so (a plain table, a glyf
// listed at its full length) or only the glyf's header does (a glyf listed
// as 100 bytes), and the memory touched stays within the model. Elsewhere
// such outputs grow as the data comes.
TEST(DecodeWoff2, HostileSizesAreReservedOnceInPagesOfTheirOwn) {
  woff2::Bytes probe;
  if (!probe.reserve_pages(4096)) GTEST_SKIP() << "outputs take no pages of their own here";

  // One glyph of 16 contours of 65,535 points, every flag and coordinate 0:
  // few enough that the room reserved would take it decoded at two bytes a
  // coordinate, in place.
  TransformedGlyf big;
  big.num_glyphs = 1;
  big.index_format = 1;
  const uint32_t contours = 16, points = contours * 65535;
  big.n_contour = {0, static_cast<uint8_t>(contours)};
  for (uint32_t i = 0; i < contours; ++i) put_bytes(big.n_points, uint255(65535));
  big.flags.assign(points, 0);
  big.glyph.assign(points + 1, 0);  // and an instruction length of 0
  const ByteVec glyf = big.bytes();
  ByteVec head = minimal_head();
  head[51] = 1;  // indexToLocFormat: long

  struct Case {
    const char* name;
    std::vector<StoredTable> tables;
    size_t size;
  };
  const Case cases[] = {
      {"plain table", {{"head", minimal_head()}, {"name", ByteVec(8 << 20, 0)}}, 0},
      {"glyf at its length",
       {{"head", head},
        {"glyf", glyf, true, std::nullopt, static_cast<uint32_t>(glyf.size())},
        {"loca", {}, true, std::nullopt, 8}},
       0},
      {"glyf listed short",
       {{"head", head}, {"glyf", glyf, true, std::nullopt, 100}, {"loca", {}, true, std::nullopt, 8}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Woff2Recipe recipe;
    recipe.tables = c.tables;
    const ByteVec input = build_woff2(recipe);
    ASSERT_LT(input.size(), 1000u);
    const size_t stream = woff2_stream(input).size();
    AllocationScope scope;
    auto decoded = woff2::decode_woff2(input);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text();
    // Room that is reserved but never written stays outside the model.
    EXPECT_LE(scope.peak(), input.size() + stream + decoded.value().size() + (1 << 20));
    EXPECT_GT(decoded.value().size(), size_t{1} << 20);
    EXPECT_EQ(decoded.value().growths(), 0u);
    EXPECT_LE(decoded.value().capacity(), decoded.value().size() + 65536);
  }
}

}  // namespace
}  // namespace woff2_test
