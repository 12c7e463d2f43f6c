#pragma once

// Reads the encoder's input: one sfnt font (TrueType or CFF) or a TTC
// collection, as the offset tables describe it. Takes fonts whose tables
// overlap or share offsets, and collections whose fonts share an offset
// table (its records are read once); refuses a cut offset table or TTC header, a
// table outside the input, a collection of no fonts, and input that is not
// an sfnt (WOFF, WOFF2, Apple's `true` flavor, anything else), each with its
// own failure. Nothing outside the input is read.

#include <cstdint>
#include <span>

#include "base/failures.h"
#include "base/result.h"
#include "base/tag.h"
#include "base/trivial_vector.h"

namespace woff2 {

// One table record of an input font, checked to lie inside the input.
struct InputTable {
  Tag tag = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

inline constexpr uint32_t kNoFont = UINT32_MAX;

struct InputFont {
  uint32_t flavor = 0;
  // Where the font's records lie in SfntInput::tables.
  uint32_t first = 0;
  uint32_t count = 0;
  // The earlier font whose offset table this one's is, whose records it
  // shares; kNoFont for a font of an offset table of its own.
  uint32_t repeats = kNoFont;
};

struct SfntInput {
  uint32_t flavor = 0;  // the file's: TrueType, CFF or collection
  uint32_t collection_version = 0;
  TrivialVector<InputFont> fonts;
  TrivialVector<InputTable> tables;

  std::span<const InputTable> tables_of(const InputFont& font) const {
    return std::span<const InputTable>(tables.data(), tables.size()).subspan(font.first,
                                                                            font.count);
  }
};

Result<SfntInput, Failure> read_sfnt_input(std::span<const uint8_t> input);

}  // namespace woff2
