/*
 * Maps table entries to 16-byte record slots inside a caller's byte area. For a collection, a
 * bitmap marks the listed entries and a running count per 64-bit word turns an entry into its slot
 * without a search. Storing and taking back both go through the same mapping, so they agree as
 * long as the same object and area are used.
 */
#include "woff2/table_directory/record_slots.h"

#include <bit>
#include <cstring>

namespace woff2 {

static_assert(sizeof(TableRecord) == 16, "a slot holds one record");

RecordSlots::RecordSlots(size_t entries) : entries_(entries), count_(entries) {}

Result<RecordSlots, Failure> RecordSlots::of_collection(size_t entries,
                                                       const CollectionDirectory& collection) {
  RecordSlots slots(entries);
  slots.count_ = 0;
  const size_t words = (entries + 63) / 64;
  if (!slots.listed_.resize(words, 0) || !slots.listed_before_.resize(words, 0)) {
    return Failure::OutOfMemory;
  }
  // An entry shared by several fonts sets the same bit again and so still gets one slot.
  for (uint16_t index : collection.tableIndices) {
    if (index < entries) slots.listed_[index / 64] |= uint64_t{1} << (index % 64);
  }
  for (size_t w = 0; w < words; ++w) {
    slots.listed_before_[w] = static_cast<uint32_t>(slots.count_);
    slots.count_ += static_cast<size_t>(std::popcount(slots.listed_[w]));
  }
  return slots;
}

std::optional<size_t> RecordSlots::slot(size_t entry) const {
  if (entry >= entries_) return std::nullopt;
  // No bitmap means a single font, where entry and slot are the same number.
  if (listed_.empty()) return entry;
  const uint64_t word = listed_[entry / 64];
  const uint64_t bit = uint64_t{1} << (entry % 64);
  if ((word & bit) == 0) return std::nullopt;
  // Counts the listed entries before this one. With 1, 3 and 66 listed, entry 3 has one set bit
  // below it and gets slot 1; entry 66 has two in the word before and gets slot 2.
  return listed_before_[entry / 64] + static_cast<size_t>(std::popcount(word & (bit - 1)));
}

bool RecordSlots::store(Bytes& area, size_t entry, const TableRecord& record) const {
  const std::optional<size_t> at = slot(entry);
  // An entry without a slot is no failure: there is nothing to keep.
  if (!at) return true;
  if (area.size() < 16 * (*at + 1)) return false;
  std::memcpy(area.data() + 16 * *at, &record, sizeof record);
  return true;
}

Result<TrivialVector<TableRecord>, Failure> RecordSlots::take(const Bytes& area) const {
  TrivialVector<TableRecord> records;
  if (!records.resize(entries_)) return Failure::OutOfMemory;
  for (size_t i = 0; i < entries_; ++i) {
    const std::optional<size_t> at = slot(i);
    if (at && area.size() >= 16 * (*at + 1)) {
      std::memcpy(&records[i], area.data() + 16 * *at, sizeof records[i]);
    }
  }
  return records;
}

}  // namespace woff2
