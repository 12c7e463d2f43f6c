/*
 * Maps the error enums of the decoding stages to fixed texts and wraps those in a DecodeError.
 * Each to_decode_error relies on the text_of overload for its own argument type, so a text is
 * chosen in one place. A reconstruction error can hold a glyf error, whose text comes from a
 * second lookup, or an unsupported feature, which goes to a different DecodeError factory.
 */
#include "decode/stage_errors.h"

namespace woff2 {

std::string_view text_of(HeaderError error) {
  switch (error) {
    case HeaderError::TruncatedHeader:
      return "Truncated header";
    case HeaderError::InvalidMagicWord:
      return "Invalid magic word";
  }
  // The switch has no default, so compilers that check enum switches can point out an enumerator
  // without a text; only a value outside the enum gets here.
  return "";
}

std::string_view text_of(TableDirectoryError error) {
  switch (error) {
    case TableDirectoryError::DirectoryTruncated:
      return "Table Directory truncated";
    case TableDirectoryError::InvalidNumericValue:
      return "Invalid numeric value";
  }
  return "";
}

std::string_view text_of(CollectionHeaderError error) {
  switch (error) {
    case CollectionHeaderError::InvalidVersion:
      return "Invalid collection header version";
    case CollectionHeaderError::TruncatedHeader:
      return "Truncated collection header";
    case CollectionHeaderError::NoTablesInFont:
      return "No tables in font";
    case CollectionHeaderError::InvalidTableIndex:
      return "Invalid table index";
  }
  return "";
}

std::string_view text_of(GlyfError error) {
  switch (error) {
    case GlyfError::StreamTruncated:
      return "Stream truncated";
    case GlyfError::CompositeWithoutBbox:
      return "Composite glyph without bbox";
    case GlyfError::ExtraData:
      return "Extra Data";
    case GlyfError::TooLargeForLocaFormat:
      return "glyf table too large for loca format";
    case GlyfError::OutputTooLarge:
      return kDecodedFontTooLarge;
  }
  return "";
}

std::string_view text_of(const ReconstructionError& error) {
  using Kind = ReconstructionError::Kind;
  switch (error.kind) {
    case Kind::MissingLoca:
      return "missing loca table in the font";
    case Kind::GlyfLocaTransformMismatch:
      return "glyf table and loca table have different transformations";
    case Kind::TruncatedHead:
      return "Truncated `head` table";
    case Kind::Unsupported:
      // The view refers to the caller's characters, not to a copy, so they must outlive it.
      return error.feature;
    case Kind::Glyf:
      // A Kind::Glyf error holding GlyfError::ExtraData, for example, gives "Extra Data".
      return text_of(error.glyf);
    case Kind::TableDataOutOfBounds:
      return "Table data out of bounds";
    case Kind::UnpairedGlyfLoca:
      return "Unpaired glyf and loca tables";
    case Kind::DecodedFontTooLarge:
      return kDecodedFontTooLarge;
  }
  return "";
}

DecodeError to_decode_error(HeaderError error) {
  return DecodeError::invalid(text_of(error));
}

DecodeError to_decode_error(TableDirectoryError error) {
  return DecodeError::invalid(text_of(error));
}

DecodeError to_decode_error(CollectionHeaderError error) {
  return DecodeError::invalid(text_of(error));
}

DecodeError to_decode_error(const ReconstructionError& error) {
  // Taken out before text_of, which would return the bare feature and have it reported as invalid.
  if (error.kind == ReconstructionError::Kind::Unsupported) {
    return DecodeError::unsupported(error.feature);
  }
  return DecodeError::invalid(text_of(error));
}

}  // namespace woff2
