// Directories of 65,535 tables, each entry two bytes of input, and
// collections of 65,535 fonts decode within the memory model: what the
// decoder keeps for each table or font stays within what it brings in.

#include <gtest/gtest.h>

#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "decode/decode_woff2.h"
#include "support/allocation_counter.h"
#include "support/test_bytes.h"

namespace woff2_test {
namespace {

constexpr size_t kMostTables = 65535;
constexpr size_t kModelSlack = size_t{1} << 20;

// `head`, then empty tables up to 65,535, each entry a known tag and a zero
// length; `shape` rearranges the tables and sets the flavor or fonts.
ByteVec many_tables(const std::function<void(Woff2Recipe&)>& shape) {
  Woff2Recipe recipe;
  recipe.tables.push_back({"head", minimal_head()});
  recipe.tables.resize(kMostTables, StoredTable{"cvt ", {}});
  shape(recipe);
  return build_woff2(recipe);
}

std::vector<uint16_t> every_table() {
  std::vector<uint16_t> indices(kMostTables);
  for (size_t i = 0; i < kMostTables; ++i) indices[i] = static_cast<uint16_t>(i);
  return indices;
}

struct ManyTablesCase {
  const char* name;
  std::function<void(Woff2Recipe&)> shape;
  const char* error;  // empty when the font decodes
};

const ManyTablesCase kCases[] = {
    {"SingleFont", [](Woff2Recipe&) {}, ""},
    {"SingleFontWithoutHead",
     [](Woff2Recipe& r) { r.tables[0] = {"cvt ", {}}; }, "Missing `head` table"},
    // A plain glyf first and its loca last: every table between waits apart
    // until the loca has come.
    {"SingleFontHoldingEveryTable",
     [](Woff2Recipe& r) {
       r.tables[1] = {"glyf", {0, 0, 0, 0}};
       r.tables.back() = {"loca", {0, 0, 0, 2}};
     },
     ""},
    {"CollectionListingEveryTable",
     [](Woff2Recipe& r) {
       r.flavor = tag_of("ttcf");
       r.fonts = {{.indices = every_table()}};
     },
     ""},
    // The font lists only head: the other tables put nothing into the
    // offset tables, and may cost no more than their input bytes.
    {"CollectionListingOneTable",
     [](Woff2Recipe& r) {
       r.flavor = tag_of("ttcf");
       r.fonts = {{.indices = {0}}};
     },
     ""},
    // As many fonts as numFonts can name, each of one table: six input
    // bytes a font.
    {"CollectionOfEveryFont",
     [](Woff2Recipe& r) {
       r.tables.resize(1);
       r.flavor = tag_of("ttcf");
       r.fonts.assign(65535, CollectionFont{.indices = {0}});
     },
     ""},
};

class ManyTables : public testing::TestWithParam<ManyTablesCase> {};

TEST_P(ManyTables, DecodeWithinTheModel) {
  const ManyTablesCase& c = GetParam();
  const ByteVec input = many_tables(c.shape);
  const size_t stream = woff2_stream(input).size();

  uint64_t output_reached = 0;
  AllocationScope scope;
  auto decoded = woff2::decode_woff2(input, output_reached);
  const size_t peak = scope.peak();
  if (*c.error == '\0') {
    ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  } else {
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().text(), c.error);
  }
  const size_t bound = input.size() + stream + output_reached + kModelSlack;
  EXPECT_LE(peak, bound) << "bookkeeping of "
                         << (static_cast<double>(peak) - static_cast<double>(output_reached)) /
                                kMostTables
                         << " bytes a table, the model allows "
                         << (static_cast<double>(bound) - static_cast<double>(output_reached)) /
                                kMostTables;
}

void PrintTo(const ManyTablesCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, ManyTables, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace woff2_test
