#include "encode/sfnt_input.h"

#include <algorithm>
#include <optional>

#include "base/byte_reader.h"
#include "ttf_header/sfnt_header.h"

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
  if (at > input.size() || input.size() - at < 4) return Failure::TruncatedOffsetTable;
  // What the flavor says comes first, even where the rest is cut.
  if (std::optional<Failure> failure = flavor_failure(load_be32(input.data() + at))) {
    return *failure;
  }
  ByteReader reader(input.subspan(at));
  const std::optional<OffsetTableFields> fields = read_offset_table_fields(reader);
  if (!fields || reader.remaining() / 16 < fields->numTables) return Failure::TruncatedOffsetTable;
  InputFont font{fields->sfntVersion, static_cast<uint32_t>(out.tables.size()), fields->numTables};
  if (!out.tables.reserve(out.tables.size() + fields->numTables)) return Failure::OutOfMemory;
  for (uint32_t i = 0; i < fields->numTables; ++i) {
    // The length check above covers these reads; the checksum is not kept,
    // since the decoder computes its own.
    const TableRecord record = *read_table_record(reader);
    if (uint64_t{record.offset} + record.length > input.size()) return Failure::TableOutsideInput;
    (void)out.tables.push_back(InputTable{record.tag, record.offset, record.length});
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
    if (!out.font_tables.push_back(0)) return Failure::OutOfMemory;
    return out;
  }

  reader = ByteReader(input);
  const std::optional<TtcHeaderFields> header = read_ttc_header_fields(reader);
  if (!header) return Failure::TruncatedTtcHeader;
  const uint32_t version = header->version;
  const uint32_t num_fonts = header->numFonts;
  if (version != 0x00010000 && version != 0x00020000) return Failure::InvalidTtcVersion;
  if (num_fonts == 0) return Failure::NoFontsInCollection;
  if (reader.remaining() / 4 < num_fonts) return Failure::TruncatedTtcHeader;
  if (num_fonts > 0xFFFF) return Failure::TooManyTables;
  out.collection_version = version;
  // The fonts by the offset of their offset tables, to find those that name
  // one; each offset table is read for the first font that names it.
  const uint8_t* offsets = reader.take(0);  // covered by the check above
  const auto at = [&](uint32_t f) { return load_be32(offsets + 4 * size_t{f}); };
  TrivialVector<uint16_t> by_at;
  if (!by_at.resize(num_fonts) || !out.font_tables.resize(num_fonts)) {
    return Failure::OutOfMemory;
  }
  for (uint32_t f = 0; f < num_fonts; ++f) by_at[f] = static_cast<uint16_t>(f);
  std::sort(by_at.begin(), by_at.end(),
            [&](uint16_t a, uint16_t b) { return at(a) != at(b) ? at(a) < at(b) : a < b; });
  // First the first font of each offset, then the offset table's index.
  for (uint32_t k = 0; k < by_at.size(); ++k) {
    const bool first = k == 0 || at(by_at[k]) != at(by_at[k - 1]);
    out.font_tables[by_at[k]] = first ? by_at[k] : out.font_tables[by_at[k - 1]];
  }
  by_at.release();
  for (uint32_t f = 0; f < num_fonts; ++f) {
    const uint16_t first = out.font_tables[f];
    if (first != f) {
      out.font_tables[f] = out.font_tables[first];
      continue;
    }
    if (Result<Done, Failure> done = read_font(input, at(f), out); !done) return done.error();
    out.font_tables[f] = static_cast<uint16_t>(out.fonts.size() - 1);
  }
  return out;
}

}  // namespace woff2
