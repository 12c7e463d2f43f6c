#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "base/failures.h"
#include "decode/decode_error.h"

namespace woff2 {
namespace {

// The table's own rules: every name and text appears once, only the
// transformed hmtx table is unsupported, and out of memory has its own kind.
TEST(FailureTable, NamesAndTextsAreDistinctAndKindsFitTheirTexts) {
  std::set<std::string_view> names, texts;
  for (const FailureEntry& entry : kFailureTable) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    EXPECT_TRUE(texts.insert(entry.text).second) << entry.text;
    EXPECT_EQ(entry.kind == ErrorKind::Unsupported,
              entry.text.starts_with("Unsupported feature: "))
        << entry.text;
  }
  EXPECT_EQ(kind_of(Failure::OutOfMemory), ErrorKind::OutOfMemory);
  EXPECT_EQ(kind_of(Failure::TransformedHmtx), ErrorKind::Unsupported);
}

TEST(FailureTable, ADecodeErrorShowsItsFailure) {
  const DecodeError e(Failure::TransformedHmtx);
  EXPECT_EQ(e.kind(), ErrorKind::Unsupported);
  EXPECT_EQ(e.text(), "Unsupported feature: transformed hmtx table");
  EXPECT_EQ(DecodeError(Failure::TruncatedHead).text(), "Truncated `head` table");
}

}  // namespace
}  // namespace woff2
