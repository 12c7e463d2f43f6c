#pragma once

#include <string_view>

#include "decode/decode_error.h"

namespace woff2 {

// Failures of the individual stages, each with one fixed text. They become a
// DecodeError where their stage returns to the pipeline.

enum class HeaderError { TruncatedHeader, InvalidMagicWord };

enum class TableDirectoryError { DirectoryTruncated, InvalidNumericValue };

enum class CollectionHeaderError {
  InvalidVersion,
  TruncatedHeader,
  NoTablesInFont,
  InvalidTableIndex,
};

enum class GlyfError {
  StreamTruncated,
  CompositeWithoutBbox,
  ExtraData,
  TooLargeForLocaFormat,
  OutputTooLarge,  // the rebuilt glyf would pass the decoded-font ceiling
};

struct ReconstructionError {
  enum class Kind {
    MissingLoca,
    GlyfLocaTransformMismatch,
    TruncatedHead,
    Unsupported,  // carries `feature`
    Glyf,         // carries `glyf`
    TableDataOutOfBounds,
    UnpairedGlyfLoca,
    DecodedFontTooLarge,
  };

  Kind kind;
  const char* feature = "";
  GlyfError glyf = GlyfError::StreamTruncated;

  static ReconstructionError of(Kind kind) { return {kind}; }
  static ReconstructionError unsupported(const char* feature) {
    return {Kind::Unsupported, feature};
  }
  static ReconstructionError from_glyf(GlyfError error) {
    return {Kind::Glyf, "", error};
  }
};

std::string_view text_of(HeaderError error);
std::string_view text_of(TableDirectoryError error);
std::string_view text_of(CollectionHeaderError error);
std::string_view text_of(GlyfError error);
// Not meaningful for Kind::Unsupported, whose text DecodeError builds.
std::string_view text_of(const ReconstructionError& error);

DecodeError to_decode_error(HeaderError error);
DecodeError to_decode_error(TableDirectoryError error);
DecodeError to_decode_error(CollectionHeaderError error);
DecodeError to_decode_error(const ReconstructionError& error);

}  // namespace woff2
