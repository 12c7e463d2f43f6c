#pragma once

// Where placement keeps each table's record until the offset tables are
// written: 16 bytes a record in the space the offset tables will take, so
// that a directory of many tables costs no second copy of its records.
// Accepts any entry; an entry no font lists keeps no record.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/failures.h"
#include "base/result.h"
#include "base/trivial_vector.h"
#include "ttf_header/table_record.h"
#include "woff2/collection_directory/collection_directory.h"

namespace woff2 {

class RecordSlots {
 public:
  // Every entry keeps its record, entry i in slot i: a single font.
  explicit RecordSlots(size_t entries);
  // Only the entries some font of `collection` lists keep their records,
  // one slot each, in directory order. OutOfMemory when the bits that say
  // which cannot be held.
  static Result<RecordSlots, Failure> of_collection(size_t entries,
                                                    const CollectionDirectory& collection);

  size_t entries() const { return entries_; }
  // The slot of `entry`, or none when it keeps no record.
  std::optional<size_t> slot(size_t entry) const;
  // Bytes the slots take.
  uint64_t size() const { return uint64_t{16} * count_; }

  // Stores `record` in `area` at the slot of `entry`, if it has one; false
  // when the area is too short for the slot.
  [[nodiscard]] bool store(Bytes& area, size_t entry, const TableRecord& record) const;
  // The records back, one per entry at that entry's index: those kept from
  // `area`, empty records for the others. OutOfMemory when they cannot be
  // held.
  Result<TrivialVector<TableRecord>, Failure> take(const Bytes& area) const;

 private:
  size_t entries_;
  size_t count_;
  // For a collection: one bit per entry, set for the listed ones, and for
  // each word how many are listed before it.
  TrivialVector<uint64_t> listed_;
  TrivialVector<uint32_t> listed_before_;
};

}  // namespace woff2
