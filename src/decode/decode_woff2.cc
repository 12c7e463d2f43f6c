#include "decode/decode_woff2.h"

#include <new>
#include <optional>

#include "decode/check_loca_format.h"
#include "decode/finish_output.h"
#include "base/limits.h"
#include "base/memory_budget.h"
#include "ttf_header/sfnt_header.h"
#include "woff2/brotli_stream.h"
#include "base/byte_reader.h"
#include "woff2/table_directory/place_tables.h"
#include "woff2/woff2_directories.h"

namespace woff2 {

namespace {

Result<Bytes, DecodeError> run_pipeline(std::span<const uint8_t> input,
                                        const DecodeOptions& options, MemoryBudget& budget,
                                        uint64_t& output_reached) {
  ByteReader reader(input);
  Result<Woff2Directories, Failure> directories = read_woff2_directories(reader);
  if (!directories) return DecodeError(directories.error());
  const Woff2Header& h = directories.value().header;
  const TableDirectory& directory = directories.value().tables;
  std::optional<CollectionDirectory>& collection = directories.value().collection;

  const uint64_t limit = options.expansion_limit(input.size());
  Result<Bytes, Failure> stream = decompress_stream(reader, directory, limit, options, &budget);
  if (!stream) return DecodeError(stream.error());

  const uint64_t max_output = std::min(limit, kMaxSfntSize);
  const uint64_t region = collection
                              ? calculate_header_size(*collection)
                              : calculate_header_size(directory.entries.size());
  if (region > max_output) return DecodeError(Failure::DecodedFontTooLarge);
  // Reserved for the most the tables can take, so that a font's output
  // never grows and never moves; a bound no real font comes near is not
  // reserved, and the output grows by pages instead.
  const uint64_t bound = region + placed_size_bound(directory, stream.value());
  Bytes output(&budget);
  output.reserve(std::max(region, options.plausible_capacity(std::min(bound, max_output), input.size())));
  output.resize(region, 0);

  Result<std::vector<TableRecord>, Failure> records =
      place_tables(directory, stream.value(), output, max_output,
                   collection ? FontKind::Collection : FontKind::Single);
  // Placement is the last step that grows the output.
  output_reached = output.size();
  if (!records) return DecodeError(records.error());

  if (collection) {
    if (!write_collection_header(*collection, records.value(), {output.data(), region})) {
      return DecodeError(Failure::HeaderOverrun);
    }
  } else {
    Result<Done, Failure> done = finish_single_font(output, h.flavor, records.value());
    if (!done) return DecodeError(done.error());
  }
  Result<Done, Failure> agree =
      check_loca_format(directory, collection ? &*collection : nullptr,
                        stream.value(), records.value(), output);
  if (!agree) return DecodeError(agree.error());
  // Growth and the size hint may have left room beyond the font; the caller
  // keeps only what it holds.
  output.shrink_to_fit();
  output.leave_budget();
  return output;
}

}  // namespace

Result<Bytes, DecodeError> decode_woff2(std::span<const uint8_t> input,
                                        const DecodeOptions& options, uint64_t& output_reached) {
  output_reached = 0;
  MemoryBudget budget(options.memory_budget);
  // A failed allocation anywhere becomes an error value, never an exception
  // that leaves the decoder.
  try {
    return run_pipeline(input, options, budget, output_reached);
  } catch (const std::bad_alloc&) {
    return DecodeError(Failure::OutOfMemory);
  }
}

Result<Bytes, DecodeError> decode_woff2(std::span<const uint8_t> input,
                                        const DecodeOptions& options) {
  uint64_t output_reached;
  return decode_woff2(input, options, output_reached);
}

Result<Bytes, DecodeError> decode_woff2(std::span<const uint8_t> input,
                                        uint64_t& output_reached) {
  return decode_woff2(input, DecodeOptions{}, output_reached);
}

Result<Bytes, DecodeError> decode_woff2(std::span<const uint8_t> input) {
  return decode_woff2(input, DecodeOptions{});
}

}  // namespace woff2
