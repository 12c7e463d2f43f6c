#include "woff2/table_directory/place_tables.h"

#include <optional>

#include "glyf_decoder/glyf_decoder.h"
#include "ttf_header/table_checksum.h"

namespace woff2 {

namespace {


constexpr size_t kNoEntry = static_cast<size_t>(-1);

uint64_t padded(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

class TablePlacer {
 public:
  TablePlacer(std::span<const uint8_t> stream, Bytes& output, uint64_t max_output)
      : stream_(stream), output_(output), max_output_(max_output), loca_(output.budget()) {}

  // The entry's stored bytes, or nothing when they lie outside the stream.
  std::optional<std::span<const uint8_t>> stored_bytes(
      const TableDirectoryEntry& entry) const {
    if (entry.streamOffset > stream_.size() ||
        entry.streamLength > stream_.size() - entry.streamOffset) {
      return std::nullopt;
    }
    return stream_.subspan(static_cast<size_t>(entry.streamOffset), entry.streamLength);
  }

  // Appends `bytes` as one table, zero padded, and gives its record.
  Result<TableRecord, Failure> append_table(
      Tag tag, std::span<const uint8_t> bytes) {
    if (output_.size() + padded(bytes.size()) > max_output_) {
      return Failure::DecodedFontTooLarge;
    }
    TableRecord record{tag, table_checksum(bytes),
                       static_cast<uint32_t>(output_.size()),
                       static_cast<uint32_t>(bytes.size())};
    output_.insert(output_.end(), bytes.begin(), bytes.end());
    pad();
    return record;
  }

  Result<TableRecord, Failure> copy_table(const TableDirectoryEntry& entry) {
    std::optional<std::span<const uint8_t>> bytes = stored_bytes(entry);
    if (!bytes) return Failure::TableDataOutOfBounds;
    return append_table(entry.tag, *bytes);
  }

  // Copies head with its checkSumAdjustment cleared.
  Result<TableRecord, Failure> place_head(const TableDirectoryEntry& entry) {
    std::optional<std::span<const uint8_t>> bytes = stored_bytes(entry);
    if (!bytes) return Failure::TableDataOutOfBounds;
    if (bytes->size() < 12) return Failure::TruncatedHead;
    if (output_.size() + padded(bytes->size()) > max_output_) {
      return Failure::DecodedFontTooLarge;
    }
    const size_t offset = output_.size();
    output_.insert(output_.end(), bytes->begin(), bytes->end());
    std::fill_n(output_.begin() + offset + 8, 4, 0);
    TableRecord record{entry.tag,
                       table_checksum({output_.data() + offset, bytes->size()}),
                       static_cast<uint32_t>(offset),
                       static_cast<uint32_t>(bytes->size())};
    pad();
    return record;
  }

  // Rebuilds a transformed pair: glyf straight into the output, then loca.
  Result<Done, Failure> reconstruct_glyf_loca(const TableDirectoryEntry& glyf,
                                                 const TableDirectoryEntry& loca,
                                                 TableRecord& glyf_record,
                                                 TableRecord& loca_record) {
    std::optional<std::span<const uint8_t>> bytes = stored_bytes(glyf);
    if (!bytes) return Failure::TableDataOutOfBounds;
    const size_t offset = output_.size();
    Result<Done, Failure> rebuilt = woff2::reconstruct_glyf_loca(
        *bytes, output_, loca_, max_output_ - std::min<uint64_t>(max_output_, offset));
    if (!rebuilt) return rebuilt.error();
    // Every rebuilt glyph is padded, so the table ends 4-byte aligned.
    const size_t length = output_.size() - offset;
    glyf_record = {glyf.tag, table_checksum({output_.data() + offset, length}),
                   static_cast<uint32_t>(offset), static_cast<uint32_t>(length)};
    Result<TableRecord, Failure> placed = append_table(loca.tag, loca_);
    if (!placed) return placed.take_error();
    loca_record = placed.value();
    return Done{};
  }

 private:
  void pad() { output_.resize(padded(output_.size()), 0); }

  std::span<const uint8_t> stream_;
  Bytes& output_;
  uint64_t max_output_;
  Bytes loca_;
};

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

}  // namespace

Result<std::vector<TableRecord>, Failure> place_tables(
    const TableDirectory& directory, std::span<const uint8_t> stream,
    Bytes& output, uint64_t max_output, FontKind kind) {
  const std::vector<TableDirectoryEntry>& entries = directory.entries;
  std::vector<TableRecord> records(entries.size());
  std::vector<bool> loca_taken(entries.size(), false);
  TablePlacer placer(stream, output, max_output);

  for (size_t i = 0; i < entries.size(); ++i) {
    const TableDirectoryEntry& entry = entries[i];
    if (entry.tag == kLocaTag) continue;  // placed at its glyf's turn

    if (entry.tag == kGlyfTag) {
      const size_t l = find_loca(entries, i, kind);
      if (l == kNoEntry) return Failure::MissingLoca;
      if (loca_taken[l]) return Failure::UnpairedGlyfLoca;
      loca_taken[l] = true;
      const TableDirectoryEntry& loca = entries[l];
      if (entry.transformed != loca.transformed) {
        return Failure::GlyfLocaTransformMismatch;
      }
      if (entry.transformed) {
        Result<Done, Failure> done =
            placer.reconstruct_glyf_loca(entry, loca, records[i], records[l]);
        if (!done) return done.take_error();
      } else {
        Result<TableRecord, Failure> glyf = placer.copy_table(entry);
        if (!glyf) return glyf.take_error();
        records[i] = glyf.value();
        Result<TableRecord, Failure> placed = placer.copy_table(loca);
        if (!placed) return placed.take_error();
        records[l] = placed.value();
      }
      continue;
    }

    if (entry.tag == kHmtxTag && entry.transformed) {
      return Failure::TransformedHmtx;
    }
    Result<TableRecord, Failure> placed =
        entry.tag == kHeadTag ? placer.place_head(entry) : placer.copy_table(entry);
    if (!placed) return placed.take_error();
    records[i] = placed.value();
  }

  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].tag == kLocaTag && !loca_taken[i]) {
      return Failure::UnpairedGlyfLoca;
    }
  }
  return records;
}

uint64_t placed_size_bound(const TableDirectory& directory, std::span<const uint8_t> stream) {
  uint64_t bound = 0;
  for (const TableDirectoryEntry& entry : directory.entries) {
    // Tables outside the stream are refused before anything is appended.
    if (entry.streamOffset > stream.size() ||
        entry.streamLength > stream.size() - entry.streamOffset) {
      continue;
    }
    if (entry.tag == kGlyfTag && entry.transformed) {
      // The rebuilt glyf and loca, with the padding after each.
      bound += rebuilt_size_bound(stream.subspan(entry.streamOffset, entry.streamLength)) + 6;
    } else if (!(entry.tag == kLocaTag && entry.transformed)) {
      bound += padded(entry.streamLength);
    }
  }
  return bound;
}

}  // namespace woff2
