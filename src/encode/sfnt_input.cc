#include "encode/sfnt_input.h"

#include <algorithm>
#include <optional>

#include "base/byte_reader.h"

namespace woff2 {

namespace {

constexpr uint32_t kWoff2Signature = make_tag("wOF2");
constexpr uint32_t kWoff1Signature = make_tag("wOFF");
constexpr uint32_t kAppleTrueType = make_tag("true");

// What a file's first four bytes say it is, for a font's own flavor.
std::optional<Failure> flavor_failure(uint32_t flavor) {
  switch (flavor) {
    case kTrueTypeFlavor:
    case kCffFlavor:
      return std::nullopt;
    case kAppleTrueType:
      return Failure::InputIsAppleTrueType;
    case kWoff2Signature:
      return Failure::InputIsWoff2;
    case kWoff1Signature:
      return Failure::InputIsWoff1;
    default:
      return Failure::InputNotSfnt;
  }
}

// Reads the offset table at `at` and appends its records.
Result<Done, Failure> read_font(std::span<const uint8_t> input, uint32_t at, SfntInput& out) {
  ByteReader reader(input);
  if (reader.take(at) == nullptr) return Failure::TruncatedOffsetTable;
  const std::optional<uint32_t> flavor = reader.read_u32();
  if (!flavor) return Failure::TruncatedOffsetTable;
  if (std::optional<Failure> failure = flavor_failure(*flavor)) return *failure;
  const std::optional<uint16_t> num_tables = reader.read_u16();
  if (!num_tables || reader.take(6) == nullptr || reader.remaining() < 16 * size_t{*num_tables}) {
    return Failure::TruncatedOffsetTable;
  }
  InputFont font{*flavor, static_cast<uint32_t>(out.tables.size()), *num_tables};
  if (!out.tables.reserve(out.tables.size() + *num_tables)) return Failure::OutOfMemory;
  for (uint32_t i = 0; i < *num_tables; ++i) {
    // The length check above covers these reads.
    InputTable table;
    table.tag = *reader.read_u32();
    (void)reader.read_u32();  // checksum: the decoder computes its own
    table.offset = *reader.read_u32();
    table.length = *reader.read_u32();
    if (uint64_t{table.offset} + table.length > input.size()) return Failure::TableOutsideInput;
    (void)out.tables.push_back(table);
  }
  if (!out.fonts.push_back(font)) return Failure::OutOfMemory;
  return Done{};
}

}  // namespace

Result<SfntInput, Failure> read_sfnt_input(std::span<const uint8_t> input) {
  ByteReader reader(input);
  const std::optional<uint32_t> signature = reader.read_u32();
  if (!signature) return Failure::TruncatedOffsetTable;
  SfntInput out;
  out.flavor = *signature;
  if (*signature != kCollectionFlavor) {
    if (Result<Done, Failure> done = read_font(input, 0, out); !done) return done.error();
    return out;
  }

  const std::optional<uint32_t> version = reader.read_u32();
  const std::optional<uint32_t> num_fonts = reader.read_u32();
  if (!version || !num_fonts) return Failure::TruncatedTtcHeader;
  if (*version != 0x00010000 && *version != 0x00020000) return Failure::InvalidTtcVersion;
  if (*num_fonts == 0) return Failure::NoFontsInCollection;
  if (reader.remaining() / 4 < *num_fonts) return Failure::TruncatedTtcHeader;
  if (*num_fonts > 0xFFFF) return Failure::TooManyTables;
  out.collection_version = *version;
  // Fonts whose offset tables lie at one place share its records, read once
  // for the first of them: a small file that names one offset table for
  // many fonts claims no memory per font and table.
  TrivialVector<uint32_t> at, by_at, repeats;
  if (!at.resize(*num_fonts) || !by_at.resize(*num_fonts) ||
      !repeats.assign(*num_fonts, kNoFont) || !out.fonts.reserve(*num_fonts)) {
    return Failure::OutOfMemory;
  }
  for (uint32_t f = 0; f < *num_fonts; ++f) {
    at[f] = *reader.read_u32();  // covered by the check above
    by_at[f] = f;
  }
  std::sort(by_at.begin(), by_at.end(),
            [&](uint32_t a, uint32_t b) { return at[a] != at[b] ? at[a] < at[b] : a < b; });
  for (uint32_t k = 1; k < by_at.size(); ++k) {
    if (at[by_at[k]] != at[by_at[k - 1]]) continue;
    const uint32_t earlier = repeats[by_at[k - 1]];
    repeats[by_at[k]] = earlier != kNoFont ? earlier : by_at[k - 1];
  }
  for (uint32_t f = 0; f < *num_fonts; ++f) {
    if (repeats[f] != kNoFont) {
      InputFont font = out.fonts[repeats[f]];
      font.repeats = repeats[f];
      (void)out.fonts.push_back(font);  // reserved above
      continue;
    }
    if (Result<Done, Failure> done = read_font(input, at[f], out); !done) return done.error();
  }
  return out;
}

}  // namespace woff2
