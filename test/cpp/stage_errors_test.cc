/*
 * Converts the error values of the decoding stages to DecodeError and checks the three things a
 * caller can read from it: kind, text and feature name. Ordinary stage errors go through one
 * table, while unsupported features and memory shortage have tests of their own because their
 * kinds differ. The texts are compared in full, so rewording a message means changing it here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/decode_error.h"
#include "decode/stage_errors.h"

namespace woff2 {
namespace {

// Holds the error after conversion, so rows from different stage types fit in one table.
struct ErrorCase {
  DecodeError error;
  std::string text;
};

// Every stage error becomes an Invalid error carrying its fixed text.
TEST(StageErrors, ConvertToInvalidWithTheirTexts) {
  using Kind = ReconstructionError::Kind;
  // The texts are not unique: GlyfError::OutputTooLarge and Kind::DecodedFontTooLarge both read
  // "Decoded font too large", so the text alone does not tell which stage failed. Glyf errors are
  // first wrapped by from_glyf. The last row skips the conversion and builds its error directly
  // from a text.
  const std::vector<ErrorCase> cases = {
      {to_decode_error(HeaderError::TruncatedHeader), "Truncated header"},
      {to_decode_error(HeaderError::InvalidMagicWord), "Invalid magic word"},
      {to_decode_error(TableDirectoryError::DirectoryTruncated), "Table Directory truncated"},
      {to_decode_error(TableDirectoryError::InvalidNumericValue), "Invalid numeric value"},
      {to_decode_error(CollectionHeaderError::InvalidVersion),
       "Invalid collection header version"},
      {to_decode_error(CollectionHeaderError::TruncatedHeader), "Truncated collection header"},
      {to_decode_error(CollectionHeaderError::NoTablesInFont), "No tables in font"},
      {to_decode_error(CollectionHeaderError::InvalidTableIndex), "Invalid table index"},
      {to_decode_error(ReconstructionError::of(Kind::MissingLoca)),
       "missing loca table in the font"},
      {to_decode_error(ReconstructionError::of(Kind::GlyfLocaTransformMismatch)),
       "glyf table and loca table have different transformations"},
      {to_decode_error(ReconstructionError::of(Kind::TruncatedHead)), "Truncated `head` table"},
      {to_decode_error(ReconstructionError::from_glyf(GlyfError::StreamTruncated)),
       "Stream truncated"},
      {to_decode_error(ReconstructionError::from_glyf(GlyfError::CompositeWithoutBbox)),
       "Composite glyph without bbox"},
      {to_decode_error(ReconstructionError::from_glyf(GlyfError::ExtraData)), "Extra Data"},
      {to_decode_error(ReconstructionError::from_glyf(GlyfError::TooLargeForLocaFormat)),
       "glyf table too large for loca format"},
      {to_decode_error(ReconstructionError::from_glyf(GlyfError::OutputTooLarge)),
       "Decoded font too large"},
      {to_decode_error(ReconstructionError::of(Kind::TableDataOutOfBounds)),
       "Table data out of bounds"},
      {to_decode_error(ReconstructionError::of(Kind::UnpairedGlyfLoca)),
       "Unpaired glyf and loca tables"},
      {to_decode_error(ReconstructionError::of(Kind::DecodedFontTooLarge)),
       "Decoded font too large"},
      {DecodeError::invalid("Missing `head` table"), "Missing `head` table"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(c.error.kind(), ErrorKind::Invalid) << c.text;
    EXPECT_EQ(c.error.text(), c.text);
    // Only an unsupported feature has a name to report, so it must be empty for these errors.
    EXPECT_TRUE(c.error.feature().empty()) << c.text;
  }
}

TEST(StageErrors, UnsupportedKeepsTheFeatureNameApartFromItsText) {
  // The name is passed in bare. It comes back unchanged from feature(), while text() puts
  // "Unsupported feature: " in front of it.
  const DecodeError e =
      to_decode_error(ReconstructionError::unsupported("transformed hmtx table"));
  EXPECT_EQ(e.kind(), ErrorKind::Unsupported);
  EXPECT_EQ(e.feature(), "transformed hmtx table");
  EXPECT_EQ(e.text(), "Unsupported feature: transformed hmtx table");
}

TEST(StageErrors, OutOfMemoryHasItsOwnKind) {
  // Made directly, without a stage error to convert.
  const DecodeError e = DecodeError::out_of_memory();
  EXPECT_EQ(e.kind(), ErrorKind::OutOfMemory);
  EXPECT_EQ(e.text(), "Out of memory");
}

}  // namespace
}  // namespace woff2
