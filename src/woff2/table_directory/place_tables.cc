#include "woff2/table_directory/place_tables.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "glyf_decoder/glyf_decoder.h"
#include "glyf_decoder/point_kernel_select.h"
#include "glyf_format/glyf_constants.h"
#include "ttf_header/table_checksum.h"

namespace woff2 {

namespace {

constexpr uint32_t kNone = UINT32_MAX;
constexpr size_t kNoEntry = static_cast<size_t>(-1);
// indexFormat lies at bytes 6-7 of a transformed glyf.
constexpr size_t kIndexFormatAt = 6;

uint64_t padded(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// The loca entry that belongs to the glyf entry at `glyf_index`: in a single
// font the directory's first loca, in a collection the first loca after it.
size_t find_loca(const TrivialVector<TableDirectoryEntry>& entries, size_t glyf_index,
                 FontKind kind) {
  const size_t from = kind == FontKind::Collection ? glyf_index + 1 : 0;
  for (size_t i = from; i < entries.size(); ++i) {
    if (entries[i].tag == kLocaTag) return i;
  }
  return kNoEntry;
}

// Zero pads the output to a multiple of 4; false when memory cannot be had.
[[nodiscard]] bool pad(Bytes& output) {
  const uint64_t end = padded(output.size());
  return end <= SIZE_MAX && output.resize(static_cast<size_t>(end), 0);
}

// The most a rebuild of a transformed glyf of `length` bytes appends, glyf
// and loca: at most 15 bytes a glyph besides twice the stream bytes it
// reads, and 4 bytes of loca a glyph; each glyph reads 2 bytes.
uint64_t rebuild_bound(uint64_t length) {
  const uint64_t glyphs = std::min<uint64_t>(65535, length / 2);
  return 15 * glyphs + 2 * length + 4 * (glyphs + 1);
}

}  // namespace

uint64_t placed_size_bound(const TableDirectory& directory) {
  uint64_t bound = 0;
  for (const TableDirectoryEntry& entry : directory.entries) {
    if (entry.tag == kGlyfTag && entry.transformed) {
      bound += rebuild_bound(entry.streamLength);
    } else if (!(entry.tag == kLocaTag && entry.transformed)) {
      // A transformed loca's stored bytes are not used: its glyf's rebuild
      // writes it.
      bound += padded(entry.streamLength);
    }
  }
  return bound;
}

uint64_t placed_size_original(const TableDirectory& directory) {
  uint64_t original = 0;
  for (const TableDirectoryEntry& entry : directory.entries) original += padded(entry.origLength);
  return original;
}

uint64_t placed_size_hint(const TableDirectory& directory) {
  uint64_t hint = 0;
  for (const TableDirectoryEntry& entry : directory.entries) {
    if (entry.tag == kGlyfTag && entry.transformed) {
      // A rebuilt glyf is about as long as the font's own was, its glyphs
      // written a little differently.
      hint += padded(entry.origLength) + entry.origLength / 32;
    } else if (entry.tag == kLocaTag && entry.transformed) {
      // The loca itself, and room for glyphs padded further than the
      // font's own: one glyph per 2 bytes of a short loca, up to 3 bytes each.
      hint += 3 * uint64_t{entry.origLength} + 4;
    } else {
      hint += padded(entry.streamLength);
    }
  }
  return hint;
}

TablePlacement::TablePlacement(const TableDirectory& directory, Bytes& output,
                               uint64_t max_output, FontKind kind,
                               const DecodeOptions& options, uint64_t input_size,
                               const RecordSlots& slots, Bytes& record_area)
    : entries_(directory.entries),
      kind_(kind),
      output_(output),
      max_output_(max_output),
      slots_(slots),
      record_area_(record_area),
      held_(output.budget()),
      sum_words_(active_point_kernel().sum_words),
      loca_(output.budget()) {
  if (!places_.assign(entries_.size(), Place::Unplanned) || !plan()) {
    fail(Failure::OutOfMemory);
    return;
  }
  // Held are the transformed glyf tables and, since their rebuilds wait for
  // the stream's end, every table that comes after the first of them.
  uint64_t held_bytes = 0;
  bool rebuild_met = false;
  for (uint32_t i = 0; i < plan_end_; ++i) {
    if (places_[i] != Place::Planned) continue;
    rebuild_met = rebuild_met || step_of(i) == Step::Rebuild;
    if (rebuild_met) held_bytes += entries_[i].streamLength;
    bound_left_ += step_bound(i);
  }
  plausible_ = options.reserve_factor * input_size + options.reserve_slack;
  // A plausible size fits size_t: it is within a multiple of the input's.
  const uint64_t held = options.plausible_capacity(held_bytes, input_size);
  if (held > SIZE_MAX || !held_.reserve(static_cast<size_t>(held))) {
    fail(Failure::OutOfMemory);
    return;
  }
  // The walk starts before the first entry.
  walk_ = kNone;
  next_step();
}

// The placement order: directory order, each loca at its glyf's turn. It
// stops at the first failure the directory alone gives; every entry with a
// step is marked Planned. False when memory cannot be had.
bool TablePlacement::plan() {
  const uint32_t n = static_cast<uint32_t>(entries_.size());
  plan_end_ = n;
  // One bit a loca: whether a glyf took it.
  TrivialVector<uint64_t> loca_bits;
  if (!loca_bits.resize((size_t{n} + 63) / 64, 0)) return false;
  const auto loca_taken = [&](size_t i) { return (loca_bits[i / 64] >> (i % 64) & 1) != 0; };
  for (uint32_t i = 0; i < n; ++i) {
    const TableDirectoryEntry& entry = entries_[i];
    if (entry.tag == kLocaTag) continue;  // placed at its glyf's turn

    if (entry.tag == kGlyfTag) {
      const size_t l = find_loca(entries_, i, kind_);
      if (l == kNoEntry) {
        ends_in_ = Failure::MissingLoca;
      } else if (loca_taken(l)) {
        ends_in_ = Failure::UnpairedGlyfLoca;
      } else if (entry.transformed != entries_[l].transformed) {
        ends_in_ = Failure::GlyfLocaTransformMismatch;
      }
      if (ends_in_) {
        plan_end_ = i;
        return true;
      }
      loca_bits[l / 64] |= uint64_t{1} << (l % 64);
      places_[i] = Place::Planned;
      // The stored bytes of a transformed loca are not used.
      if (!entry.transformed) places_[l] = Place::Planned;
      continue;
    }
    if (entry.tag == kHmtxTag && entry.transformed) {
      ends_in_ = Failure::TransformedHmtx;
      plan_end_ = i;
      return true;
    }
    places_[i] = Place::Planned;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (entries_[i].tag == kLocaTag && !loca_taken(i)) {
      ends_in_ = Failure::UnpairedGlyfLoca;
      return true;
    }
  }
  return true;
}

TablePlacement::Step TablePlacement::step_of(uint32_t entry) const {
  const TableDirectoryEntry& e = entries_[entry];
  if (e.tag == kGlyfTag && e.transformed) return Step::Rebuild;
  return e.tag == kHeadTag ? Step::Head : Step::Copy;
}

// The planned loca of a planned glyf.
uint32_t TablePlacement::loca_of(uint32_t glyf) const {
  return static_cast<uint32_t>(find_loca(entries_, glyf, kind_));
}

// Moves to the step after the current one: a plain glyf's loca, else the
// next table of the directory that is no loca, up to where the plan stops.
// A walk from glyf to loca covers entries no other walk covers, since a
// glyf between them would have taken the same loca and stopped the plan.
void TablePlacement::next_step() {
  if (walk_ != kNone && next_ == walk_ && entries_[walk_].tag == kGlyfTag &&
      !entries_[walk_].transformed) {
    next_ = loca_of(walk_);
    return;
  }
  uint32_t i = walk_ == kNone ? 0 : walk_ + 1;
  while (i < plan_end_ && entries_[i].tag == kLocaTag) ++i;
  walk_ = i;
  next_ = i < plan_end_ ? i : kNone;
}

void TablePlacement::refuse(Failure failure) { fail(failure); }

void TablePlacement::fail(Failure failure) {
  if (failure_) return;
  failure_ = failure;
  failed_unless_cut_.reset();
}

uint8_t* TablePlacement::out_of_memory(size_t& size) {
  fail(Failure::OutOfMemory);
  size = 0;
  return nullptr;
}

uint64_t TablePlacement::entry_end() const {
  return entry_start_ + entries_[entry_].streamLength;
}

// Decides where the current entry's bytes go. A table whose step is next
// goes straight to the output's end, once the checks that need only its
// length pass; those that fail stand if its bytes then all come.
void TablePlacement::begin_entry() {
  started_ = true;
  place_ = Place::Dropped;
  if (entry_ == entries_.size() || failure_) return;
  if (places_[entry_] == Place::Unplanned) return;
  const TableDirectoryEntry& entry = entries_[entry_];
  const Step step = step_of(entry_);
  if (step == Step::Rebuild || entry_ != next_) {
    ++held_waiting_;
    place_ = Place::Held;
  } else if (step == Step::Head && entry.streamLength < 12) {
    failure_ = Failure::TruncatedHead;
    failed_unless_cut_ = entry_end();
  } else if (output_.size() + padded(entry.streamLength) > max_output_) {
    failure_ = Failure::DecodedFontTooLarge;
    failed_unless_cut_ = entry_end();
  } else {
    place_ = Place::InPlace;
  }
  places_[entry_] = place_;
}

void TablePlacement::end_entry() {
  entry_start_ += entries_[entry_].streamLength;
  ++entry_;
  started_ = false;
  place_ = Place::Dropped;
  advance();
}

uint8_t* TablePlacement::room(size_t& size) {
  for (;;) {
    if (failure_ == Failure::OutOfMemory) return out_of_memory(size);
    if (failure_ || entry_ == entries_.size()) {
      size = SIZE_MAX;
      return nullptr;
    }
    if (!started_) begin_entry();
    const uint64_t left = entry_end() - received_;
    if (left == 0) {
      end_entry();
      continue;
    }
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(left, SIZE_MAX));
    uint8_t* spare = nullptr;
    switch (place_) {
      case Place::InPlace:
        spare = output_.spare(wanted, size);
        break;
      case Place::Held:
        spare = held_.spare(wanted, size);
        break;
      default:
        size = wanted;
        return nullptr;
    }
    return spare != nullptr ? spare : out_of_memory(size);
  }
}

void TablePlacement::filled(size_t n) {
  if (place_ == Place::InPlace) {
    output_.resize_in_place(output_.size() + n);
  } else if (place_ == Place::Held) {
    held_.resize_in_place(held_.size() + n);
  }
  received_ += n;
  if (entry_ < entries_.size() && received_ >= entry_end()) end_entry();
}

// Places steps in order as long as their bytes have all come. A rebuild
// waits for the stream's end, when the decompressor's memory has been given
// back, so that its window and the rebuilt glyf are never held at once.
void TablePlacement::advance() {
  while (!failure_ && next_ != kNone) {
    if (next_ >= entry_) return;
    if (!stream_ended_ && step_of(next_) == Step::Rebuild) return;
    if (!place(next_)) return;
    bound_left_ -= step_bound(next_);
    next_step();
  }
}

uint64_t TablePlacement::step_bound(uint32_t entry) const {
  const uint64_t length = entries_[entry].streamLength;
  return step_of(entry) == Step::Rebuild ? rebuild_bound(length) : padded(length);
}

// The tables placed so far stay where they are from here on: the output
// is reserved for the rebuild, as the glyf's header bounds it, and for
// every step after it, so that no byte written from now on is ever moved.
// A bound no real font comes near is reserved only in pages mapped for it,
// which cost nothing until written, and a reservation that cannot be had is
// not needed: the output then grows as the bytes come.
void TablePlacement::reserve_rest(uint32_t glyf, uint64_t rebuilt) {
  const uint64_t own = step_bound(glyf);
  const uint64_t end = std::min(max_output_, output_.size() + std::min(rebuilt, own) +
                                                 std::min(bound_left_ - own, max_output_));
  if (end <= output_.room_in_place() || end > SIZE_MAX) return;
  if (end <= plausible_) {
    (void)output_.reserve_on_heap(static_cast<size_t>(end));
  } else {
    (void)output_.reserve_in_pages(static_cast<size_t>(end));
  }
}

bool TablePlacement::place(uint32_t entry) {
  if (places_[entry] == Place::InPlace) return finish_in_place(entry);
  // Held bytes are taken back in the order they came.
  const size_t length = entries_[entry].streamLength;
  if (held_.size() - held_taken_ < length) {
    fail(Failure::TableDataOutOfBounds);
    return false;
  }
  const std::span<const uint8_t> bytes(held_.data() + held_taken_, length);
  if (!(step_of(entry) == Step::Rebuild ? rebuild(entry, bytes) : place_held(entry, bytes))) {
    return false;
  }
  held_taken_ += length;
  // Held bytes are given back as soon as none waits.
  if (--held_waiting_ == 0) {
    Bytes(output_.budget()).swap(held_);
    held_taken_ = 0;
  }
  return true;
}

uint32_t TablePlacement::checksum(std::span<const uint8_t> bytes) const {
  return table_checksum(bytes, sum_words_);
}

bool TablePlacement::keep_record(uint32_t entry, const TableRecord& record) {
  if (slots_.store(record_area_, entry, record)) return true;
  fail(Failure::HeaderOverrun);
  return false;
}

// The table's bytes lie at the output's end: head's checkSumAdjustment is
// cleared, the record kept and the padding added.
bool TablePlacement::finish_in_place(uint32_t entry) {
  const TableDirectoryEntry& e = entries_[entry];
  const size_t offset = output_.size() - e.streamLength;
  if (step_of(entry) == Step::Head) {
    store_be32(output_.data() + offset + glyf_format::kHeadCheckSumAdjustmentAt, 0);
  }
  const TableRecord record{e.tag, checksum({output_.data() + offset, e.streamLength}),
                           static_cast<uint32_t>(offset), e.streamLength};
  if (!pad(output_)) {
    fail(Failure::OutOfMemory);
    return false;
  }
  return keep_record(entry, record);
}

bool TablePlacement::place_held(uint32_t entry, std::span<const uint8_t> bytes) {
  if (step_of(entry) == Step::Head && bytes.size() < 12) {
    fail(Failure::TruncatedHead);
    return false;
  }
  if (output_.size() + padded(bytes.size()) > max_output_) {
    fail(Failure::DecodedFontTooLarge);
    return false;
  }
  if (!output_.insert(output_.end(), bytes.begin(), bytes.end())) {
    fail(Failure::OutOfMemory);
    return false;
  }
  return finish_in_place(entry);
}

// Rebuilds a transformed pair: glyf straight into the output, then loca.
bool TablePlacement::rebuild(uint32_t glyf, std::span<const uint8_t> bytes) {
  const uint32_t loca = loca_of(glyf);
  reserve_rest(glyf, rebuilt_size_bound(bytes));
  const size_t offset = output_.size();
  Result<Done, Failure> rebuilt = reconstruct_glyf_loca(
      bytes, output_, loca_, max_output_ - std::min<uint64_t>(max_output_, offset));
  if (!rebuilt) {
    fail(rebuilt.error());
    return false;
  }
  // Every rebuilt glyph is padded, so the table ends 4-byte aligned.
  const size_t length = output_.size() - offset;
  if (!keep_record(glyf, {entries_[glyf].tag, checksum({output_.data() + offset, length}),
                          static_cast<uint32_t>(offset), static_cast<uint32_t>(length)})) {
    return false;
  }
  if (!placed_.rebuilt.push_back({glyf, load_be16(bytes.data() + kIndexFormatAt) == 0})) {
    fail(Failure::OutOfMemory);
    return false;
  }
  if (output_.size() + padded(loca_.size()) > max_output_) {
    fail(Failure::DecodedFontTooLarge);
    return false;
  }
  const TableRecord record{entries_[loca].tag, checksum(loca_),
                           static_cast<uint32_t>(output_.size()),
                           static_cast<uint32_t>(loca_.size())};
  if (!output_.insert(output_.end(), loca_.begin(), loca_.end()) || !pad(output_)) {
    fail(Failure::OutOfMemory);
    return false;
  }
  return keep_record(loca, record);
}

Result<PlacedTables, Failure> TablePlacement::finish() {
  stream_ended_ = true;
  advance();
  // Empty entries at the stream's end, and those met after a failure.
  while (entry_ < entries_.size() && entry_end() <= received_) {
    if (!started_) begin_entry();
    end_entry();
  }
  if (failure_) {
    if (failed_unless_cut_ && *failed_unless_cut_ > received_) {
      return Failure::TableDataOutOfBounds;
    }
    return *failure_;
  }
  // A step still waiting has bytes outside the stream.
  if (next_ != kNone) return Failure::TableDataOutOfBounds;
  if (ends_in_) return *ends_in_;
  return std::move(placed_);
}

Result<TrivialVector<TableRecord>, Failure> place_tables(const TableDirectory& directory,
                                                        std::span<const uint8_t> stream,
                                                        Bytes& output, uint64_t max_output,
                                                        FontKind kind) {
  const RecordSlots slots(directory.entries.size());
  Bytes records;
  if (!records.resize(static_cast<size_t>(slots.size()), 0)) return Failure::OutOfMemory;
  TablePlacement placement(directory, output, max_output, kind, DecodeOptions{},
                           stream.size(), slots, records);
  size_t at = 0;
  while (at < stream.size()) {
    size_t size = 0;
    uint8_t* room = placement.room(size);
    if (room == nullptr && size == 0) break;  // out of memory, which finish() gives
    const size_t n = std::min(size, stream.size() - at);
    if (room != nullptr) std::memcpy(room, stream.data() + at, n);
    placement.filled(n);
    at += n;
  }
  Result<PlacedTables, Failure> placed = placement.finish();
  if (!placed) return placed.error();
  return slots.take(records);
}

}  // namespace woff2
