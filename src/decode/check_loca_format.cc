/*
 * Gathers, for each font, the loca formats its rebuilt pairs were written in and those its heads
 * name, as two sets of bits, and fails if they conflict. A single font takes in every record; a
 * collection's fonts each take in just the entries they list, so a table shared by several fonts
 * is checked in each.
 */
#include "decode/check_loca_format.h"

#include <algorithm>

#include "base/byte_reader.h"
#include "base/tag.h"
#include "glyf_format/glyf_constants.h"

namespace woff2 {

namespace {

using glyf_format::kHeadIndexToLocFormatAt;
using glyf_format::kHeadMinSize;

// One bit each, so that a set holding both formats is 3.
constexpr unsigned kShort = 1, kLong = 2;

// Any value but 0 counts as long.
unsigned format_at(const uint8_t* p) { return load_be16(p) == 0 ? kShort : kLong; }

// The loca formats one font's tables stand for: those its rebuilt pairs were
// written in and those its heads name.
class FontFormats {
 public:
  FontFormats(std::span<const RebuiltGlyf> rebuilt, std::span<const TableRecord> records,
              std::span<const uint8_t> output)
      : rebuilt_(rebuilt), records_(records), output_(output) {}

  void add(size_t i) {
    // The binary search needs `rebuilt` in ascending entry order; it finds the first pair at or
    // after i, which may belong to a later entry.
    const auto pair = std::lower_bound(
        rebuilt_.begin(), rebuilt_.end(), i,
        [](const RebuiltGlyf& r, size_t entry) { return r.entry < entry; });
    if (pair != rebuilt_.end() && pair->entry == i) {
      written_ |= pair->short_loca ? kShort : kLong;
    } else if (records_[i].tag == kHeadTag && records_[i].length >= kHeadMinSize) {
      head_ |= format_at(output_.data() + records_[i].offset + kHeadIndexToLocFormatAt);
    }
  }
  // Every rebuilt pair is in the format every head names.
  bool agree() const { return written_ == 0 || head_ == 0 || (written_ | head_) != 3; }

 private:
  std::span<const RebuiltGlyf> rebuilt_;
  std::span<const TableRecord> records_;
  std::span<const uint8_t> output_;
  // Zero means no format seen, which agrees with anything. Written short (1) with head long (2)
  // joins to 3, a mismatch; short with short stays 1.
  unsigned written_ = 0, head_ = 0;
};

}  // namespace

Result<Done, Failure> check_loca_format(const CollectionDirectory* collection,
                                        std::span<const RebuiltGlyf> rebuilt,
                                        std::span<const TableRecord> records,
                                        std::span<const uint8_t> output) {
  bool agree = true;
  if (collection == nullptr) {
    FontFormats font(rebuilt, records, output);
    for (size_t i = 0; i < records.size(); ++i) font.add(i);
    agree = font.agree();
  } else {
    for (const CollectionFontEntry& entry : collection->fonts) {
      // Made anew for each font, so that one font's formats are not held against another's.
      FontFormats font(rebuilt, records, output);
      for (uint16_t i : collection->indices_of(entry)) font.add(i);
      agree = agree && font.agree();
    }
  }
  if (!agree) return Failure::LocaFormatMismatch;
  return Done{};
}

}  // namespace woff2
