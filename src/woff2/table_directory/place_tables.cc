#include "woff2/table_directory/place_tables.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "glyf_decoder/glyf_decoder.h"
#include "ttf_header/table_checksum.h"

namespace woff2 {

namespace {

constexpr uint32_t kNone = UINT32_MAX;
constexpr size_t kNoEntry = static_cast<size_t>(-1);
// indexFormat lies at bytes 6-7 of a transformed glyf.
constexpr size_t kIndexFormatAt = 6;

uint64_t padded(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

uint64_t end_of(const TableDirectoryEntry& entry) {
  return entry.streamOffset + entry.streamLength;
}

// The loca entry that belongs to the glyf entry at `glyf_index`: in a single
// font the directory's first loca, in a collection the first loca after it.
size_t find_loca(const std::vector<TableDirectoryEntry>& entries, size_t glyf_index,
                 FontKind kind) {
  const size_t from = kind == FontKind::Collection ? glyf_index + 1 : 0;
  for (size_t i = from; i < entries.size(); ++i) {
    if (entries[i].tag == kLocaTag) return i;
  }
  return kNoEntry;
}

void pad(Bytes& output) { output.resize(padded(output.size()), 0); }

}  // namespace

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
                               const DecodeOptions& options, uint64_t input_size)
    : entries_(directory.entries),
      output_(output),
      max_output_(max_output),
      held_(output.budget()),
      loca_(output.budget()) {
  const size_t n = entries_.size();
  placed_.records.resize(n);
  placed_.index_formats.resize(n);
  item_of_.assign(n, kNone);
  places_.assign(n, Place::Dropped);
  held_at_.assign(n, 0);
  plan(kind);
  uint64_t glyf_bytes = 0;
  for (const Item& item : items_) {
    if (item.step == Step::Rebuild) glyf_bytes += entries_[item.entry].streamLength;
  }
  held_.reserve(options.plausible_capacity(glyf_bytes, input_size));
}

// The placement order: directory order, each loca at its glyf's turn. It
// stops at the first failure the directory alone gives.
void TablePlacement::plan(FontKind kind) {
  const auto add = [&](Step step, size_t entry, size_t loca) {
    item_of_[entry] = static_cast<uint32_t>(items_.size());
    items_.push_back({step, static_cast<uint32_t>(entry), static_cast<uint32_t>(loca)});
  };
  std::vector<bool> loca_taken(entries_.size(), false);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TableDirectoryEntry& entry = entries_[i];
    if (entry.tag == kLocaTag) continue;  // placed at its glyf's turn

    if (entry.tag == kGlyfTag) {
      const size_t l = find_loca(entries_, i, kind);
      if (l == kNoEntry) {
        ends_in_ = Failure::MissingLoca;
        return;
      }
      if (loca_taken[l]) {
        ends_in_ = Failure::UnpairedGlyfLoca;
        return;
      }
      loca_taken[l] = true;
      if (entry.transformed != entries_[l].transformed) {
        ends_in_ = Failure::GlyfLocaTransformMismatch;
        return;
      }
      if (entry.transformed) {
        // The stored bytes of a transformed loca are not used.
        add(Step::Rebuild, i, l);
      } else {
        add(Step::Copy, i, kNone);
        add(Step::Copy, l, kNone);
      }
      continue;
    }
    if (entry.tag == kHmtxTag && entry.transformed) {
      ends_in_ = Failure::TransformedHmtx;
      return;
    }
    add(entry.tag == kHeadTag ? Step::Head : Step::Copy, i, kNone);
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].tag == kLocaTag && !loca_taken[i]) {
      ends_in_ = Failure::UnpairedGlyfLoca;
      return;
    }
  }
}

void TablePlacement::refuse(Failure failure) { fail(failure); }

void TablePlacement::fail(Failure failure) {
  if (failure_) return;
  failure_ = failure;
  failed_unless_cut_.reset();
}

// Decides where the current entry's bytes go. A table whose step is next
// goes straight to the output's end, once the checks that need only its
// length pass; those that fail stand if its bytes then all come.
void TablePlacement::begin_entry() {
  started_ = true;
  place_ = Place::Dropped;
  if (entry_ == entries_.size() || failure_) return;
  const uint32_t item = item_of_[entry_];
  if (item == kNone) return;
  const TableDirectoryEntry& entry = entries_[entry_];
  const Step step = items_[item].step;
  if (step == Step::Rebuild || item != next_item_) {
    held_at_[entry_] = held_.size();
    ++held_waiting_;
    place_ = Place::Held;
  } else if (step == Step::Head && entry.streamLength < 12) {
    failure_ = Failure::TruncatedHead;
    failed_unless_cut_ = entry_;
  } else if (output_.size() + padded(entry.streamLength) > max_output_) {
    failure_ = Failure::DecodedFontTooLarge;
    failed_unless_cut_ = entry_;
  } else {
    place_ = Place::InPlace;
  }
  places_[entry_] = place_;
}

void TablePlacement::end_entry() {
  ++entry_;
  started_ = false;
  place_ = Place::Dropped;
  advance();
}

uint8_t* TablePlacement::room(size_t& size) {
  for (;;) {
    if (failure_ || entry_ == entries_.size()) {
      size = SIZE_MAX;
      return nullptr;
    }
    if (!started_) begin_entry();
    const uint64_t left = end_of(entries_[entry_]) - received_;
    if (left == 0) {
      end_entry();
      continue;
    }
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(left, SIZE_MAX));
    switch (place_) {
      case Place::InPlace:
        return output_.spare(wanted, size);
      case Place::Held:
        return held_.spare(wanted, size);
      case Place::Dropped:
        break;
    }
    size = wanted;
    return nullptr;
  }
}

void TablePlacement::filled(size_t n) {
  if (place_ == Place::InPlace) {
    output_.resize(output_.size() + n);
  } else if (place_ == Place::Held) {
    held_.resize(held_.size() + n);
  }
  received_ += n;
  if (entry_ < entries_.size() && received_ >= end_of(entries_[entry_])) end_entry();
}

// Places steps in order as long as their bytes have all come.
void TablePlacement::advance() {
  while (!failure_ && next_item_ < items_.size()) {
    const Item& item = items_[next_item_];
    if (item.entry >= entry_) return;
    if (!place(item)) return;
    ++next_item_;
  }
}

std::span<const uint8_t> TablePlacement::held_bytes(uint32_t entry) const {
  return {held_.data() + held_at_[entry], entries_[entry].streamLength};
}

bool TablePlacement::place(const Item& item) {
  if (places_[item.entry] == Place::InPlace) {
    finish_in_place(item);
    return true;
  }
  const std::span<const uint8_t> bytes = held_bytes(item.entry);
  if (!(item.step == Step::Rebuild ? rebuild(item, bytes) : place_held(item, bytes))) return false;
  // Held bytes are given back as soon as none waits.
  if (--held_waiting_ == 0) Bytes(output_.budget()).swap(held_);
  return true;
}

// The table's bytes lie at the output's end: head's checkSumAdjustment is
// cleared, the record made and the padding added.
void TablePlacement::finish_in_place(const Item& item) {
  const TableDirectoryEntry& entry = entries_[item.entry];
  const size_t offset = output_.size() - entry.streamLength;
  if (item.step == Step::Head) std::memset(output_.data() + offset + 8, 0, 4);
  placed_.records[item.entry] = {entry.tag,
                                 table_checksum({output_.data() + offset, entry.streamLength}),
                                 static_cast<uint32_t>(offset), entry.streamLength};
  pad(output_);
}

bool TablePlacement::place_held(const Item& item, std::span<const uint8_t> bytes) {
  if (item.step == Step::Head && bytes.size() < 12) {
    fail(Failure::TruncatedHead);
    return false;
  }
  if (output_.size() + padded(bytes.size()) > max_output_) {
    fail(Failure::DecodedFontTooLarge);
    return false;
  }
  output_.insert(output_.end(), bytes.begin(), bytes.end());
  finish_in_place(item);
  return true;
}

// Rebuilds a transformed pair: glyf straight into the output, then loca.
bool TablePlacement::rebuild(const Item& item, std::span<const uint8_t> bytes) {
  const TableDirectoryEntry& glyf = entries_[item.entry];
  const TableDirectoryEntry& loca = entries_[item.loca];
  const size_t offset = output_.size();
  Result<Done, Failure> rebuilt = reconstruct_glyf_loca(
      bytes, output_, loca_, max_output_ - std::min<uint64_t>(max_output_, offset));
  if (!rebuilt) {
    fail(rebuilt.error());
    return false;
  }
  // Every rebuilt glyph is padded, so the table ends 4-byte aligned.
  const size_t length = output_.size() - offset;
  placed_.records[item.entry] = {glyf.tag, table_checksum({output_.data() + offset, length}),
                                 static_cast<uint32_t>(offset), static_cast<uint32_t>(length)};
  placed_.index_formats[item.entry] = load_be16(bytes.data() + kIndexFormatAt);
  if (output_.size() + padded(loca_.size()) > max_output_) {
    fail(Failure::DecodedFontTooLarge);
    return false;
  }
  placed_.records[item.loca] = {loca.tag, table_checksum(loca_),
                                static_cast<uint32_t>(output_.size()),
                                static_cast<uint32_t>(loca_.size())};
  output_.insert(output_.end(), loca_.begin(), loca_.end());
  pad(output_);
  return true;
}

Result<PlacedTables, Failure> TablePlacement::finish() {
  // Empty entries at the stream's end, and those met after a failure.
  while (entry_ < entries_.size() && end_of(entries_[entry_]) <= received_) {
    if (!started_) begin_entry();
    end_entry();
  }
  if (failure_) {
    if (failed_unless_cut_ && end_of(entries_[*failed_unless_cut_]) > received_) {
      return Failure::TableDataOutOfBounds;
    }
    return *failure_;
  }
  // A step still waiting has bytes outside the stream.
  if (next_item_ < items_.size()) return Failure::TableDataOutOfBounds;
  if (ends_in_) return *ends_in_;
  return std::move(placed_);
}

Result<std::vector<TableRecord>, Failure> place_tables(const TableDirectory& directory,
                                                       std::span<const uint8_t> stream,
                                                       Bytes& output, uint64_t max_output,
                                                       FontKind kind) {
  TablePlacement placement(directory, output, max_output, kind, DecodeOptions{},
                           stream.size());
  size_t at = 0;
  while (at < stream.size()) {
    size_t size = 0;
    uint8_t* room = placement.room(size);
    const size_t n = std::min(size, stream.size() - at);
    if (room != nullptr) std::memcpy(room, stream.data() + at, n);
    placement.filled(n);
    at += n;
  }
  Result<PlacedTables, Failure> placed = placement.finish();
  if (!placed) return placed.error();
  return std::move(placed.value().records);
}

}  // namespace woff2
