#pragma once

// Reads the encoder's input: one sfnt font (TrueType or CFF) or a TTC
// collection, as the offset tables describe it. Takes fonts whose tables
// overlap or share offsets, and collections whose fonts share tables or
// offset tables; refuses a cut offset table or TTC header, a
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

// One offset table of the input: its font's flavor and its records.
struct InputFont {
  uint32_t flavor = 0;
  // Where the font's records lie in SfntInput::tables.
  uint32_t first = 0;
  uint32_t count = 0;
};

struct SfntInput {
  uint32_t flavor = 0;  // the file's: TrueType, CFF or collection
  uint32_t collection_version = 0;
  // The input's offset tables, each read once, in the order the file first
  // names them.
  TrivialVector<InputFont> fonts;
  // For each font the file lists, in its order, the offset table it names
  // in `fonts`: fonts that name one offset table share its records, so that
  // a small file that names it for many fonts claims no memory per font
  // and table.
  TrivialVector<uint16_t> font_tables;
  TrivialVector<InputTable> tables;
};

Result<SfntInput, Failure> read_sfnt_input(std::span<const uint8_t> input);

}  // namespace woff2
