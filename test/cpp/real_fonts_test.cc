// Decodes the WOFF2 files of the dev dependencies and compares the result,
// table by table, with the fonts they were made from.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "decode/decode_woff2.h"
#include "support/allocation_counter.h"
#include "support/sfnt_checks.h"
#include "support/test_bytes.h"
#include "base/byte_reader.h"
#include "woff2/table_directory/table_directory.h"
#include "woff2/woff2_header.h"

namespace woff2_test {
namespace {

struct FontPair {
  std::string woff2;     // relative to node_modules
  std::string original;  // the font it was made from
};

std::vector<FontPair> font_pairs() {
  std::vector<FontPair> pairs;
  const std::string katex = "katex/dist/fonts/";
  for (const std::string& name : list_node_module_dir(katex, ".woff2")) {
    const std::string stem = name.substr(0, name.size() - 6);
    pairs.push_back({katex + name, katex + stem + ".ttf"});
  }
  for (const std::string& name : list_node_module_dir("source-code-pro/WOFF2/VF", ".woff2")) {
    pairs.push_back({"source-code-pro/WOFF2/VF/" + name,
                     "source-code-pro/VF/" + name.substr(0, name.size() - 6)});
  }
  return pairs;
}

int loca_format_of(std::span<const uint8_t> head) { return get_u16(head, 50); }

// Compares every glyph of the decoded glyf/loca with the original's.
void expect_same_glyphs(std::span<const uint8_t> decoded, const ParsedSfnt& d,
                        std::span<const uint8_t> original, const ParsedSfnt& o) {
  const int d_format = loca_format_of(table_data(decoded, *d.find("head")));
  const int o_format = loca_format_of(table_data(original, *o.find("head")));
  const std::vector<uint32_t> d_loca = loca_offsets(table_data(decoded, *d.find("loca")), d_format);
  const std::vector<uint32_t> o_loca =
      loca_offsets(table_data(original, *o.find("loca")), o_format);
  ASSERT_EQ(d_loca.size(), o_loca.size());
  ASSERT_EQ(d.find("loca")->length, d_loca.size() * (d_format == 0 ? 2 : 4));
  const std::span<const uint8_t> d_glyf = table_data(decoded, *d.find("glyf"));
  const std::span<const uint8_t> o_glyf = table_data(original, *o.find("glyf"));
  EXPECT_EQ(d_loca.front(), 0u);
  EXPECT_EQ(d_loca.back(), d_glyf.size());

  for (size_t i = 0; i + 1 < d_loca.size(); ++i) {
    SCOPED_TRACE("glyph " + std::to_string(i));
    ASSERT_LE(d_loca[i], d_loca[i + 1]);
    ASSERT_LE(d_loca[i + 1], d_glyf.size());
    EXPECT_EQ(d_loca[i] % 4, 0u);
    const auto d_bytes = d_glyf.subspan(d_loca[i], d_loca[i + 1] - d_loca[i]);
    const auto o_bytes = o_glyf.subspan(o_loca[i], o_loca[i + 1] - o_loca[i]);
    const Glyph dg = parse_glyph(d_bytes);
    const Glyph og = parse_glyph(o_bytes);
    EXPECT_EQ(dg, og);
    // Only zero fill may follow a rebuilt glyph.
    EXPECT_LT(d_bytes.size() - dg.size, 4u);
    for (size_t p = dg.size; p < d_bytes.size(); ++p) EXPECT_EQ(d_bytes[p], 0);
    EXPECT_FALSE(dg.uses_repeat);
    if (dg.overlap_any) EXPECT_TRUE(dg.overlap_all);
  }
}

// Compares the font whose offset table starts at `at` in `out` with the
// font it was made from.
void expect_matches_original(std::span<const uint8_t> out, size_t at,
                             std::span<const uint8_t> original) {
  expect_well_formed_offset_table(out, at);
  const ParsedSfnt d = parse_sfnt(out, at);
  const ParsedSfnt o = parse_sfnt(original);
  EXPECT_EQ(d.version, o.version);
  for (const ParsedRecord& drec : d.records) {
    SCOPED_TRACE(drec.tag);
    const ParsedRecord* orec = o.find(drec.tag);
    ASSERT_NE(orec, nullptr) << "table not in the original";
    if (drec.tag == "glyf" || drec.tag == "loca") continue;
    const auto want_span = table_data(original, *orec);
    const auto got_span = table_data(out, drec);
    ByteVec want(want_span.begin(), want_span.end());
    ByteVec got(got_span.begin(), got_span.end());
    if (drec.tag == "head") {
      // The encoder set the "losslessly transformed" flag and, for KaTeX,
      // stamped the dates; the adjustment is checked by the file sum.
      ASSERT_EQ(got.size(), 54u);
      ASSERT_EQ(want.size(), 54u);
      for (ByteVec* h : {&want, &got}) {
        set_u32(*h, 8, 0);
        (*h)[16] &= ~0x08;
        std::fill(h->begin() + 20, h->begin() + 36, 0);
      }
    }
    EXPECT_EQ(got, want);
  }
  // The encoder drops a digital signature, which no longer matches.
  for (const ParsedRecord& orec : o.records) {
    if (orec.tag != "DSIG") EXPECT_NE(d.find(orec.tag), nullptr) << orec.tag << " lost";
  }
  if (o.find("glyf")) expect_same_glyphs(out, d, original, o);
}

void PrintTo(const FontPair& p, std::ostream* os) { *os << p.woff2; }

class RealFont : public testing::TestWithParam<FontPair> {};

TEST_P(RealFont, DecodesToTheOriginalTables) {
  const std::optional<ByteVec> woff2 = read_node_module_file(GetParam().woff2);
  const std::optional<ByteVec> original = read_node_module_file(GetParam().original);
  if (!woff2 || !original) GTEST_SKIP() << "dev dependency fonts not installed";

  auto decoded = woff2::decode_woff2(*woff2);
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  const std::span<const uint8_t> out(decoded.value().data(), decoded.value().size());
  EXPECT_EQ(out.size() % 4, 0u);
  EXPECT_EQ(plain_checksum(out), 0xB1B0AFBAu);
  expect_matches_original(out, 0, *original);

  // A second decode of the same bytes gives the same bytes.
  auto again = woff2::decode_woff2(*woff2);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again.value() == decoded.value());
}

INSTANTIATE_TEST_SUITE_P(DevDependencies, RealFont, testing::ValuesIn(font_pairs()),
                         [](const testing::TestParamInfo<FontPair>& info) {
                           std::string name = info.param.woff2;
                           name = name.substr(name.rfind('/') + 1);
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The tables of a real WOFF2 file as stored, transformed glyf included, so
// that a test can put them into a file of its own.
std::vector<StoredTable> stored_tables(const ByteVec& woff2) {
  woff2::ByteReader reader(woff2);
  auto header = woff2::read_woff2_header(reader);
  EXPECT_TRUE(header.ok());
  auto directory = woff2::read_table_directory(reader, header.value().numTables);
  EXPECT_TRUE(directory.ok());
  const ByteVec stream = brotli_decompress(
      std::span<const uint8_t>(woff2).subspan(reader.position()));
  std::vector<StoredTable> tables;
  size_t at = 0;
  for (const woff2::TableDirectoryEntry& e : directory.value().entries) {
    StoredTable t;
    t.tag = tag_name(e.tag);
    t.data.assign(stream.begin() + at, stream.begin() + at + e.streamLength);
    at += e.streamLength;
    t.transformed = e.transformed;
    t.orig_length = e.origLength;
    tables.push_back(std::move(t));
  }
  return tables;
}

// A WOFF2 collection of two real fonts (the second twice more), decoded and
// compared font by font with the originals.
TEST(RealFontCollection, EachFontMatchesItsOriginal) {
  const std::string dir = "katex/dist/fonts/";
  const auto a = read_node_module_file(dir + "KaTeX_Size1-Regular.woff2");
  const auto b = read_node_module_file(dir + "KaTeX_Size2-Regular.woff2");
  const auto a_ttf = read_node_module_file(dir + "KaTeX_Size1-Regular.ttf");
  const auto b_ttf = read_node_module_file(dir + "KaTeX_Size2-Regular.ttf");
  if (!a || !b || !a_ttf || !b_ttf) GTEST_SKIP() << "dev dependency fonts not installed";

  for (uint32_t version : {0x00010000u, 0x00020000u}) {
    SCOPED_TRACE(version);
    Woff2Recipe recipe;
    recipe.flavor = tag_of("ttcf");
    recipe.collection_version = version;
    recipe.tables = stored_tables(*a);
    const std::vector<StoredTable> b_tables = stored_tables(*b);
    recipe.tables.insert(recipe.tables.end(), b_tables.begin(), b_tables.end());
    const uint16_t n_a = static_cast<uint16_t>(recipe.tables.size() - b_tables.size());
    CollectionFont font_a, font_b, font_b_reversed;
    for (uint16_t i = 0; i < n_a; ++i) font_a.indices.push_back(i);
    for (uint16_t i = n_a; i < recipe.tables.size(); ++i) font_b.indices.push_back(i);
    font_b_reversed.indices.assign(font_b.indices.rbegin(), font_b.indices.rend());
    recipe.fonts = {font_a, font_b, font_b_reversed};

    auto decoded = woff2::decode_woff2(build_woff2(recipe));
    ASSERT_TRUE(decoded.ok()) << decoded.error().text();
    const std::span<const uint8_t> out(decoded.value().data(), decoded.value().size());
    EXPECT_EQ(out.size() % 4, 0u);

    ASSERT_GE(out.size(), 24u);
    EXPECT_EQ(tag_name(get_u32(out, 0)), "ttcf");
    EXPECT_EQ(get_u32(out, 4), 0x00010000u);  // version 1.0 whatever the input said
    ASSERT_EQ(get_u32(out, 8), 3u);
    const uint32_t offsets[3] = {get_u32(out, 12), get_u32(out, 16), get_u32(out, 20)};
    EXPECT_EQ(offsets[0], 24u);
    EXPECT_EQ(offsets[1], 24u + 12 + 16 * n_a);
    EXPECT_EQ(offsets[2], offsets[1] + 12 + 16 * (recipe.tables.size() - n_a));

    expect_matches_original(out, offsets[0], *a_ttf);
    expect_matches_original(out, offsets[1], *b_ttf);
    // The third font names the second font's tables, so it shares their data.
    const ParsedSfnt second = parse_sfnt(out, offsets[1]);
    const ParsedSfnt third = parse_sfnt(out, offsets[2]);
    ASSERT_EQ(third.records.size(), second.records.size());
    for (size_t i = 0; i < third.records.size(); ++i) {
      EXPECT_EQ(third.records[i].tag, second.records[i].tag);
      EXPECT_EQ(third.records[i].offset, second.records[i].offset);
      EXPECT_EQ(third.records[i].length, second.records[i].length);
      EXPECT_EQ(third.records[i].checksum, second.records[i].checksum);
    }
    // A collection's head tables keep a zero adjustment.
    for (size_t at : offsets) {
      const ParsedSfnt font = parse_sfnt(out, at);
      ASSERT_NE(font.find("head"), nullptr);
      EXPECT_EQ(get_u32(table_data(out, *font.find("head")), 8), 0u);
    }
  }
}

// Every WOFF2 file of the dev dependencies decodes within the memory model:
// the decompressed stream, the output and 1 MiB at most (Brotli's own
// allocations apart), with no copy of the output left behind and a result
// that holds no more than its length and 64 KiB. The output never outgrows
// its reservations, so no table is moved once written: the CJK subsets
// among them, whose rebuilt glyf outgrows what the directory's lengths
// suggest, included. Brotli's memory and the rebuilt glyf are never held
// at once.
TEST(RealFontMemory, EveryDevFontStaysWithinTheModel) {
  size_t fonts = 0;
  for (const char* dir : {"katex/dist/fonts", "source-code-pro/WOFF2/TTF",
                          "source-code-pro/WOFF2/OTF", "source-code-pro/WOFF2/VF",
                          "@tabler/icons-webfont/dist/fonts", "remixicon/fonts",
                          "@phosphor-icons/web/src/regular", "@phosphor-icons/web/src/duotone",
                          "@fontsource/dejavu-sans/files", "@fontsource/noto-sans-sc/files"}) {
    for (const std::string& name : list_node_module_dir(dir, ".woff2")) {
      SCOPED_TRACE(name);
      const std::optional<ByteVec> woff2 = read_node_module_file(std::string(dir) + "/" + name);
      ASSERT_TRUE(woff2);
      const size_t stream = woff2_stream(*woff2).size();

      AllocationScope scope;
      auto decoded = woff2::decode_woff2(*woff2);
      ASSERT_TRUE(decoded.ok()) << decoded.error().text();
      const woff2::Bytes& out = decoded.value();
      EXPECT_LE(scope.peak(), stream + out.size() + (1 << 20));
      // Brotli's memory is given back before a rebuilt glyf grows the
      // output: the two phases' peaks never add up.
      EXPECT_LE(scope.total_peak(),
                std::max(stream + scope.brotli_peak(), stream + out.size()) + (256 << 10));
      EXPECT_LE(out.capacity(), out.size() + 65536);
      EXPECT_EQ(out.growths(), 0u);
      ++fonts;
    }
  }
  if (fonts == 0) GTEST_SKIP() << "dev dependency fonts not installed";
}

}  // namespace
}  // namespace woff2_test
