#pragma once

// Places every table behind the header region, as the stream's bytes come.
// Accepts tables in any order and of any length the stream holds; refuses
// bytes outside the stream, a glyf without its loca, a transformed hmtx and
// output past the ceiling.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/failures.h"
#include "base/limits.h"
#include "base/result.h"
#include "base/stream_sink.h"
#include "ttf_header/table_record.h"
#include "woff2/table_directory/table_directory.h"

namespace woff2 {

enum class FontKind { Single, Collection };

// What placement gives: one record per directory entry, at that entry's
// index, and for each rebuilt glyf entry the indexFormat of its header
// (nothing for other entries).
struct PlacedTables {
  std::vector<TableRecord> records;
  std::vector<std::optional<uint16_t>> index_formats;
};

// Places the tables of `directory` into `output` (whose length is a
// multiple of 4) while the stream is decompressed into it: each table
// 4-byte aligned and zero padded, in directory order with each loca right
// after its glyf, transformed glyf/loca pairs rebuilt. A plain table is
// written by the decompressor straight to its place; a transformed glyf,
// and a table whose place is not known when its bytes come, is held apart
// until its turn. The result and the first failure, in placement order, are
// those of placing the whole stream table by table; a failure met before
// the stream ends stops the placing, and the rest is only decompressed.
// The output may not grow past `max_output` bytes.
class TablePlacement final : public StreamSink {
 public:
  // Reserves the output for the tables as the directory gives their sizes,
  // and room for the transformed glyf tables, each as far as `options`
  // finds the size plausible for `input_size` bytes of input.
  TablePlacement(const TableDirectory& directory, Bytes& output, uint64_t max_output,
                 FontKind kind, const DecodeOptions& options, uint64_t input_size);

  uint8_t* room(size_t& size) override;
  void filled(size_t n) override;

  // Ends the placing once the whole stream has come; the records, or the
  // first failure.
  Result<PlacedTables, Failure> finish();

  // Fails the placing before any table, as if the first table had.
  void refuse(Failure failure);

 private:
  enum class Step : uint8_t { Copy, Head, Rebuild };
  // One step of the placement order: a copied table, head, or a rebuilt
  // glyf with its loca.
  struct Item {
    Step step;
    uint32_t entry;
    uint32_t loca;
  };
  // Where an entry's bytes go.
  enum class Place : uint8_t { Dropped, InPlace, Held };

  void plan(FontKind kind);
  uint64_t output_hint() const;
  void begin_entry();
  void end_entry();
  void advance();
  bool place(const Item& item);
  bool place_held(const Item& item, std::span<const uint8_t> bytes);
  bool rebuild(const Item& item, std::span<const uint8_t> bytes);
  void finish_in_place(const Item& item);
  void fail(Failure failure);
  bool complete(uint32_t entry) const;
  std::span<const uint8_t> held_bytes(uint32_t entry) const;

  const std::vector<TableDirectoryEntry>& entries_;
  Bytes& output_;
  uint64_t max_output_;

  std::vector<Item> items_;
  // Where the placement order ends in a failure of the directory itself.
  std::optional<Failure> ends_in_;
  // Each entry's step in items_, or none when nothing places its bytes.
  std::vector<uint32_t> item_of_;
  std::vector<Place> places_;
  size_t next_item_ = 0;

  // The stream: bytes come so far, the entry they belong to and where it
  // puts them.
  uint64_t received_ = 0;
  uint32_t entry_ = 0;
  Place place_ = Place::Dropped;
  bool started_ = false;

  // Bytes of held entries, one after another, and where each starts.
  Bytes held_;
  std::vector<uint64_t> held_at_;
  size_t held_waiting_ = 0;

  std::optional<Failure> failure_;
  // The failed step's entry, when the failure stands only if the entry's
  // bytes all come (else they lie outside the stream).
  std::optional<uint32_t> failed_unless_cut_;

  PlacedTables placed_;
  Bytes loca_;
};

// About how many bytes placement appends for this directory, padding
// included, as its lengths tell: what to reserve for the output. A real
// font's tables fit; other fonts' outputs grow as they need.
uint64_t placed_size_hint(const TableDirectory& directory);

// Places the tables of a decompressed stream already at hand; the same as
// decompressing it into a TablePlacement.
Result<std::vector<TableRecord>, Failure> place_tables(const TableDirectory& directory,
                                                       std::span<const uint8_t> stream,
                                                       Bytes& output, uint64_t max_output,
                                                       FontKind kind);

}  // namespace woff2
