/*
 * Describes failures as plain data: a small code, and for each code a row holding its name, stage,
 * kind and message. One macro list is expanded twice, first into the enumerators of Failure and
 * then into the rows of kFailureTable, so a code's numeric value is also its row's index. The
 * lookup functions rely on that match: they turn a code into an index and read the row, with no
 * search or switch. Everything here is constant, so lookups allocate nothing, share no changing
 * state and can run at compile time.
 */
#pragma once

// Every way a decode or an encode can fail, each written once: its name, the stage that
// raises it, its kind and the text the caller sees. The enumeration, the
// texts, the fuzzer's list and the catalogue the JavaScript tests read
// (generated at build time by failure_catalogue.cc) all come from this table.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace woff2 {

// The broad class of a failure, fixed by its row and not by the place that raises it. Running past
// a size ceiling counts as Invalid, as the DecodedFontTooLarge and EncodedFontTooLarge rows show;
// only the OutOfMemory row has the kind OutOfMemory.
enum class ErrorKind : uint8_t {
  Invalid,      // the input is malformed or cut short
  Unsupported,  // the input uses a feature this decoder does not implement
  OutOfMemory,  // memory could not be obtained; no fault of the font
};

// The table expansion puts `Stage::` before the second column of each row, so a row must spell its
// stage exactly as one of these enumerators, or the header does not compile.
enum class Stage : uint8_t {
  Header,
  TableDirectory,
  CollectionDirectory,
  Stream,
  Placement,
  Glyf,
  Output,
  SfntInput,      // the encoder reading its sfnt or TTC input
  GlyfTransform,  // the encoder's forward glyf transform
  // Used by the two size ceiling rows and by OutOfMemory, which therefore do not tell where the
  // work stopped.
  Any,  // raised wherever memory or the size ceiling runs out
};

// X(name, stage, kind, text), in the order of the README's error table.
#define WOFF2_FAILURES(X)                                                                \
  X(TruncatedHeader, Header, Invalid, "Truncated header")                                \
  X(InvalidMagicWord, Header, Invalid, "Invalid magic word")                             \
  X(InvalidFontFlavor, Header, Invalid, "Invalid font flavor")                           \
  X(DirectoryTruncated, TableDirectory, Invalid, "Table Directory truncated")            \
  X(InvalidNumericValue, TableDirectory, Invalid, "Invalid numeric value")               \
  X(TruncatedCollectionHeader, CollectionDirectory, Invalid, "Truncated collection header") \
  X(InvalidCollectionVersion, CollectionDirectory, Invalid,                              \
    "Invalid collection header version")                                                 \
  X(NoTablesInFont, CollectionDirectory, Invalid, "No tables in font")                   \
  X(InvalidTableIndex, CollectionDirectory, Invalid, "Invalid table index")              \
  X(UnexpectedEof, Stream, Invalid, "Unexpected EOF")                                    \
  X(MissingLoca, Placement, Invalid, "missing loca table in the font")                   \
  X(GlyfLocaTransformMismatch, Placement, Invalid,                                       \
    "glyf table and loca table have different transformations")                          \
  X(UnpairedGlyfLoca, Placement, Invalid, "Unpaired glyf and loca tables")               \
  X(TableDataOutOfBounds, Placement, Invalid, "Table data out of bounds")                \
  X(TruncatedHead, Placement, Invalid, "Truncated `head` table")                         \
  X(TransformedHmtx, Placement, Unsupported, "Unsupported feature: transformed hmtx table") \
  X(StreamTruncated, Glyf, Invalid, "Stream truncated")                                  \
  X(CompositeWithoutBbox, Glyf, Invalid, "Composite glyph without bbox")                 \
  X(ExtraData, Glyf, Invalid, "Extra Data")                                              \
  X(TooLargeForLocaFormat, Glyf, Invalid, "glyf table too large for loca format")        \
  X(MissingHead, Output, Invalid, "Missing `head` table")                                \
  X(LocaFormatMismatch, Output, Invalid, "loca format does not match `head`")            \
  X(HeaderOverrun, Output, Invalid, "Output header overruns its region")                 \
  X(InputIsWoff2, SfntInput, Invalid, "Input is a WOFF2 file, not an sfnt font")         \
  X(InputIsWoff1, SfntInput, Invalid, "Input is a WOFF 1.0 file, not an sfnt font")      \
  X(InputIsAppleTrueType, SfntInput, Invalid,                                            \
    "Input has the flavor `true` (Apple TrueType), which WOFF2 cannot carry")           \
  X(InputNotSfnt, SfntInput, Invalid, "Input is not a TrueType, CFF or collection font") \
  X(TruncatedOffsetTable, SfntInput, Invalid, "Truncated sfnt offset table")             \
  X(TruncatedTtcHeader, SfntInput, Invalid, "Truncated TTC header")                      \
  X(InvalidTtcVersion, SfntInput, Invalid, "Invalid TTC version")                        \
  X(NoFontsInCollection, SfntInput, Invalid, "Collection has no fonts")                  \
  X(TableOutsideInput, SfntInput, Invalid, "Table data outside the input")               \
  X(SharedOffsetMismatch, SfntInput, Invalid,                                            \
    "Tables of different tags or lengths share an offset")                               \
  X(TooManyTables, SfntInput, Invalid, "Too many tables or fonts for WOFF2")            \
  X(GlyfWithoutLoca, SfntInput, Invalid,                                                 \
    "glyf and loca tables that do not pair one to one")                                  \
  X(NoTablesInCollectionFont, SfntInput, Invalid,                                        \
    "Collection font with no tables besides DSIG")                                       \
  X(MissingMaxp, SfntInput, Invalid,                                               \
    "glyf table without a `maxp` table giving numGlyphs")                                  \
  X(SharedGlyfLocaMismatch, SfntInput, Invalid,                                          \
    "glyf table shared by fonts whose loca differs, or the reverse")                     \
  X(SharedGlyfDisagrees, SfntInput, Invalid,                                             \
    "Fonts sharing glyf and loca disagree on numGlyphs or loca format")                  \
  X(NumGlyphsBeyondLoca, GlyfTransform, Invalid, "numGlyphs beyond the end of loca")     \
  X(LocaOutOfOrder, GlyfTransform, Invalid, "loca offsets out of order")                 \
  X(LocaPastGlyf, GlyfTransform, Invalid, "loca points past the end of glyf")            \
  X(ZeroContourGlyphWithBox, GlyfTransform, Invalid,                                     \
    "Glyph of zero contours with a non-zero bounding box")                               \
  X(GlyphNotTransformable, GlyfTransform, Invalid,                                       \
    "Glyph data the glyf transform cannot carry exactly")                                \
  X(DecodedFontTooLarge, Any, Invalid, "Decoded font too large")                         \
  X(EncodedFontTooLarge, Any, Invalid, "Font too large to encode")                       \
  X(OutOfMemory, Any, OutOfMemory, "Out of memory")

// Values follow the row order from 0: TruncatedHeader is 0, InvalidMagicWord is 1. Inserting or
// moving a row renumbers the ones after it. No value means success, and a zero-initialized Failure
// reads as TruncatedHeader, so the absence of a failure has to be expressed outside this type. The
// one-byte type has room for 256 rows.
enum class Failure : uint8_t {
// Keeps the first column and drops the rest; the comma after the last name is allowed in an
// enumeration.
#define WOFF2_FAILURE_NAME(name, stage, kind, text) name,
  WOFF2_FAILURES(WOFF2_FAILURE_NAME)
#undef WOFF2_FAILURE_NAME
};

// The rows are filled by position, so the order of these fields must match the initializer in
// WOFF2_FAILURE_ENTRY.
struct FailureEntry {
  // The enumerator's own spelling, made by `#name`, so renaming a row changes this string too.
  std::string_view name;
  Stage stage;
  ErrorKind kind;
  // Views a string literal, as `name` does, so it stays valid for the whole run and may be kept
  // without a copy.
  std::string_view text;
};

// The length is taken from the expansion, one row for each enumerator. Being `inline`, it is a
// single object shared by all sources that include the header.
inline constexpr FailureEntry kFailureTable[] = {
#define WOFF2_FAILURE_ENTRY(name, stage, kind, text) \
  {#name, Stage::stage, ErrorKind::kind, text},
    WOFF2_FAILURES(WOFF2_FAILURE_ENTRY)
#undef WOFF2_FAILURE_ENTRY
};

// Requires a declared enumerator: the index is not checked, so a Failure cast from an arbitrary
// integer could read past the table. The reference stays valid for the whole run.
constexpr const FailureEntry& entry_of(Failure failure) {
  return kFailureTable[static_cast<size_t>(failure)];
}
constexpr std::string_view text_of(Failure failure) { return entry_of(failure).text; }
// For example, TransformedHmtx leads to its row and gives Unsupported, while MissingHead gives
// Invalid.
constexpr ErrorKind kind_of(Failure failure) { return entry_of(failure).kind; }

}  // namespace woff2
