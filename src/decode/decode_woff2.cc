#include "decode/decode_woff2.h"

#include <optional>

#include "decode/check_loca_format.h"
#include "decode/finish_output.h"
#include "base/limits.h"
#include "base/memory_budget.h"
#include "ttf_header/sfnt_header.h"
#include "woff2/brotli_stream.h"
#include "base/byte_reader.h"
#include "woff2/table_directory/place_tables.h"
#include "woff2/table_directory/record_slots.h"
#include "woff2/woff2_directories.h"

namespace woff2 {

namespace {

constexpr uint64_t kLargeOutput = uint64_t{1} << 20;

// Decompresses the stream into its places in `output`: each table's record
// goes to its slot in the header region. The output is reserved by `reserve`
// once placement has taken its own memory, so that on the heap the output
// lies behind that memory and can often grow in place when it is reserved
// again for a rebuilt glyf. The placement's own bookkeeping is given back on
// return.
template <typename Reserve>
Result<PlacedTables, DecodeError> place_stream(ByteReader& reader, const TableDirectory& directory,
                                               const RecordSlots& slots, bool refused,
                                               FontKind kind, Bytes& output, uint64_t limit,
                                               uint64_t max_output, uint64_t input_size,
                                               const DecodeOptions& options,
                                               uint64_t& output_reached, Reserve&& reserve) {
  TablePlacement placement(directory, output, max_output, kind, options, input_size, slots,
                           output);
  if (!reserve()) return DecodeError(Failure::OutOfMemory);
  if (refused) placement.refuse(Failure::DecodedFontTooLarge);

  // The tables land in place as the stream is decompressed; what placement
  // meets on the way counts only once the stream has decoded whole.
  Result<uint64_t, Failure> stream = decompress_into(reader, limit, options, placement);
  output_reached = output.size();
  if (!stream) return DecodeError(stream.error());
  Result<PlacedTables, Failure> placed = placement.finish();
  // Placement is the last step that grows the output.
  output_reached = output.size();
  if (!placed) return DecodeError(placed.error());
  return std::move(placed.value());
}

Result<Bytes, DecodeError> run_pipeline(std::span<const uint8_t> input,
                                        const DecodeOptions& options, MemoryBudget& budget,
                                        uint64_t& output_reached) {
  ByteReader reader(input);
  Result<Woff2Directories, Failure> directories = read_woff2_directories(reader);
  if (!directories) return DecodeError(directories.error());
  const Woff2Header& h = directories.value().header;
  TableDirectory& directory = directories.value().tables;
  std::optional<CollectionDirectory>& collection = directories.value().collection;

  const uint64_t limit = options.expansion_limit(input.size());
  const uint64_t max_output = std::min(limit, kMaxSfntSize);
  const uint64_t region = collection
                              ? calculate_header_size(*collection)
                              : calculate_header_size(directory.entries.size());
  // Reserved for what the tables take, so that the output never grows as
  // they are written; a size no real font comes near takes no heap room,
  // and the output grows by pages instead, where it has none reserved in
  // pages of its own (below). An output below 1 MiB comes from the
  // heap, where memory freed by earlier work is handed out again already
  // touched: it is reserved for the directory's hint here and, before a glyf
  // is rebuilt, for what the glyf's header bounds. It is reserved after
  // placement's own memory, so that the allocator can mostly extend it in
  // place then; where it cannot, the tables before the glyf move, once.
  // A larger one takes 4 KiB pages of its own, mapped for all that placement
  // can write, so that it never moves: pages it does not write cost nothing
  // and are given back at the end. Huge pages are not asked for: handed to
  // JavaScript, each output takes new ones, which a busy machine sometimes
  // gives only slowly. Where size_t is 32 bits, an output near 4 GiB may not
  // fit the address space.
  Bytes output(&budget);
  const auto reserve = [&]() -> bool {
    if (region > max_output) return true;
    const uint64_t hint = std::min(region + placed_size_hint(directory), max_output);
    const uint64_t plausible = options.plausible_capacity(hint, input.size());
    const uint64_t reserved = std::max(region, plausible);
    if (reserved > SIZE_MAX) return false;
    const size_t n = static_cast<size_t>(reserved);
    const uint64_t bound = std::min(region + placed_size_bound(directory), max_output);
    // Pages are had ahead of the bytes no further than where the font is
    // likely to end, so that few are had only to be given back.
    const uint64_t likely = std::min(region + placed_size_original(directory), bound);
    // A hint no real font gives takes no room, but pages mapped for what the
    // directory bounds cost nothing until written, so they are reserved too
    // where the stream it describes fits the ceiling: the output then never
    // grows, whatever the data turns out to fill.
    const bool implausible = plausible == 0 && hint > 0 && directory.totalStreamLength <= limit;
    const bool mapped = (reserved >= kLargeOutput || implausible) && bound <= SIZE_MAX &&
                        output.reserve_pages(static_cast<size_t>(bound),
                                             static_cast<size_t>(likely));
    return (mapped || output.reserve(n)) && output.resize(static_cast<size_t>(region), 0);
  };
  // The records wait in the header region, which they fit: a single font's
  // holds one per entry, a collection's one per entry its fonts list.
  Result<RecordSlots, Failure> made_slots =
      collection ? RecordSlots::of_collection(directory.entries.size(), *collection)
                 : RecordSlots(directory.entries.size());
  if (!made_slots) return DecodeError(made_slots.error());
  const RecordSlots& slots = made_slots.value();
  Result<PlacedTables, DecodeError> placed =
      place_stream(reader, directory, slots, region > max_output,
                   collection ? FontKind::Collection : FontKind::Single, output, limit,
                   max_output, input.size(), options, output_reached, reserve);
  if (!placed) return placed.take_error();

  // The directory is done with once the records are out of the region, so
  // that the two are never held at once.
  directory.entries.release();
  Result<TrivialVector<TableRecord>, Failure> taken = slots.take(output);
  if (!taken) return DecodeError(taken.error());
  TrivialVector<TableRecord>& records = taken.value();
  const TrivialVector<RebuiltGlyf>& rebuilt = placed.value().rebuilt;

  if (collection) {
    if (!write_collection_header(*collection, {records.data(), records.size()},
                                 {output.data(), static_cast<size_t>(region)})) {
      return DecodeError(Failure::HeaderOverrun);
    }
    Result<Done, Failure> agree =
        check_loca_format(&*collection, {rebuilt.data(), rebuilt.size()},
                          {records.data(), records.size()}, output);
    if (!agree) return DecodeError(agree.error());
  } else {
    // Checked while the records are in directory order; a mismatch counts
    // only after what finishing the font finds.
    Result<Done, Failure> agree = check_loca_format(
        nullptr, {rebuilt.data(), rebuilt.size()}, {records.data(), records.size()}, output);
    Result<Done, Failure> done = finish_single_font(output, h.flavor, std::move(records));
    if (!done) return DecodeError(done.error());
    if (!agree) return DecodeError(agree.error());
  }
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
  // Every allocation that fails gives OutOfMemory as a value; nothing throws.
  return run_pipeline(input, options, budget, output_reached);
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
