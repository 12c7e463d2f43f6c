#pragma once

// Places every table behind the header region, as the stream's bytes come.
// Accepts tables in any order and of any length the stream holds; refuses
// bytes outside the stream, a glyf without its loca, a transformed hmtx and
// output past the ceiling.

#include <cstdint>
#include <optional>
#include <span>

#include "base/bytes.h"
#include "base/failures.h"
#include "base/limits.h"
#include "base/result.h"
#include "base/stream_sink.h"
#include "base/trivial_vector.h"
#include "ttf_header/table_record.h"
#include "woff2/table_directory/record_slots.h"
#include "woff2/table_directory/table_directory.h"

namespace woff2 {

enum class FontKind { Single, Collection };

// A rebuilt glyf entry and the loca format its header chose.
struct RebuiltGlyf {
  uint32_t entry = 0;
  // indexFormat 0: the rebuilt loca is short.
  bool short_loca = false;
};

// What placement gives besides the records it stores: the rebuilt glyf
// entries, in directory order.
struct PlacedTables {
  TrivialVector<RebuiltGlyf> rebuilt;
};

// Places the tables of `directory` into `output` (whose length is a
// multiple of 4) while the stream is decompressed into it: each table
// 4-byte aligned and zero padded, in directory order with each loca right
// after its glyf, transformed glyf/loca pairs rebuilt. A plain table is
// written by the decompressor straight to its place; a transformed glyf,
// and a table whose place is not known when its bytes come, is held apart
// until its turn. Transformed glyf tables are rebuilt once the stream has
// ended (in finish()), so that the tables after the first of them are held
// too: the decompressor's window is given back before the rebuilt glyf
// grows the output. Each table's record goes to its slot of `slots` in
// `record_area` (which may be `output` itself, its header region). The
// result and the first failure, in placement order, are those of placing
// the whole stream table by table; a failure met before the stream ends
// stops the placing, and the rest is only decompressed. Memory that cannot
// be had stops the stream itself, out of memory. The output may not grow
// past `max_output` bytes.
//
// What it keeps for each entry is one byte, whatever the directory: the
// placement order is walked through the directory itself, and held tables
// are taken back in the order they came.
class TablePlacement final : public StreamSink {
 public:
  // Reserves room for the transformed glyf tables, as far as `options`
  // finds the size plausible for `input_size` bytes of input.
  TablePlacement(const TableDirectory& directory, Bytes& output, uint64_t max_output,
                 FontKind kind, const DecodeOptions& options, uint64_t input_size,
                 const RecordSlots& slots, Bytes& record_area);

  uint8_t* room(size_t& size) override;
  void filled(size_t n) override;

  // Ends the placing once the whole stream has come; the rebuilt entries,
  // or the first failure.
  Result<PlacedTables, Failure> finish();

  // Fails the placing before any table, as if the first table had.
  void refuse(Failure failure);

 private:
  // What places an entry: a copy, head, or the rebuild of a glyf with its loca.
  enum class Step : uint8_t { Copy, Head, Rebuild };
  // Where an entry's bytes go: nowhere in the placement order, not begun
  // yet, or where they went.
  enum class Place : uint8_t { Unplanned, Planned, Dropped, InPlace, Held };

  [[nodiscard]] bool plan();
  Step step_of(uint32_t entry) const;
  uint32_t loca_of(uint32_t glyf) const;
  uint64_t entry_end() const;
  void begin_entry();
  void end_entry();
  void advance();
  void next_step();
  bool place(uint32_t entry);
  bool place_held(uint32_t entry, std::span<const uint8_t> bytes);
  bool rebuild(uint32_t glyf, std::span<const uint8_t> bytes);
  bool finish_in_place(uint32_t entry);
  // The most bytes the step of `entry` can add to the output, its directory
  // entry alone telling.
  uint64_t step_bound(uint32_t entry) const;
  // Reserves the output for all it can still grow to before a glyf is
  // rebuilt at its end, `rebuilt` being the most the rebuild itself adds.
  void reserve_rest(uint32_t glyf, uint64_t rebuilt);
  // A placed table's checksum, summed by the point kernel's instruction set.
  uint32_t checksum(std::span<const uint8_t> bytes) const;
  bool keep_record(uint32_t entry, const TableRecord& record);
  void fail(Failure failure);
  // Fails out of memory; what room() then gives stops the stream.
  uint8_t* out_of_memory(size_t& size);

  const TrivialVector<TableDirectoryEntry>& entries_;
  FontKind kind_;
  Bytes& output_;
  uint64_t max_output_;
  const RecordSlots& slots_;
  Bytes& record_area_;

  TrivialVector<Place> places_;
  // Where the plan stops: the entry whose failure ends it, or the end.
  uint32_t plan_end_ = 0;
  // Where the placement order ends in a failure of the directory itself.
  std::optional<Failure> ends_in_;
  // The entry of the next step (kDone past the last), and the glyf or
  // other table the walk through the directory stands on: the same entry,
  // but for the loca placed after its glyf.
  uint32_t next_ = 0;
  uint32_t walk_ = 0;

  // The stream: bytes come so far, the entry they belong to, where its
  // bytes start and where it puts them.
  uint64_t received_ = 0;
  uint32_t entry_ = 0;
  uint64_t entry_start_ = 0;
  Place place_ = Place::Dropped;
  bool started_ = false;
  // Set by finish(): the rebuilds may run.
  bool stream_ended_ = false;

  // Bytes of held entries, one after another, taken back from the front in
  // the order they came: every step between a held table and its turn is a
  // table that comes before it, or the loca of a glyf before it.
  Bytes held_;
  size_t held_taken_ = 0;
  size_t held_waiting_ = 0;

  std::optional<Failure> failure_;
  // Where the failed step's entry ends in the stream, when the failure
  // stands only if its bytes all come (else they lie outside the stream).
  std::optional<uint64_t> failed_unless_cut_;

  uint32_t (*sum_words_)(const uint8_t*, size_t);
  PlacedTables placed_;
  Bytes loca_;
  // What the steps not placed yet can add to the output at most, and the
  // largest reservation taken for a bound read from the file.
  uint64_t bound_left_ = 0;
  uint64_t plausible_ = 0;
};

// About how many bytes placement appends for this directory, padding
// included, as its lengths tell: what to reserve for the output. A real
// font's tables fit; other fonts' outputs grow as they need.
uint64_t placed_size_hint(const TableDirectory& directory);

// The bytes placement appends when every table comes back at the length
// the directory gives as its original one: where an output is likely to
// end, a rebuilt glyf being about as long as the font's own was.
uint64_t placed_size_original(const TableDirectory& directory);

// The most bytes placement can append for this directory, whatever the
// stream holds: what pages reserved up front for the output must cover.
uint64_t placed_size_bound(const TableDirectory& directory);

// Places the tables of a decompressed stream already at hand; the same as
// decompressing it into a TablePlacement.
Result<TrivialVector<TableRecord>, Failure> place_tables(const TableDirectory& directory,
                                                       std::span<const uint8_t> stream,
                                                       Bytes& output, uint64_t max_output,
                                                       FontKind kind);

}  // namespace woff2
