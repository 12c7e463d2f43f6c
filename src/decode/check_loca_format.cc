#include "decode/check_loca_format.h"

#include "base/byte_reader.h"
#include "base/tag.h"

namespace woff2 {

namespace {

// indexToLocFormat lies at bytes 50-51 of head.
constexpr uint32_t kIndexToLocFormatAt = 50;

constexpr unsigned kShort = 1, kLong = 2;

unsigned format_at(const uint8_t* p) { return load_be16(p) == 0 ? kShort : kLong; }

// The loca formats one font's tables stand for: those its rebuilt pairs were
// written in and those its heads name.
class FontFormats {
 public:
  FontFormats(const TableDirectory& directory,
              std::span<const std::optional<uint16_t>> index_formats,
              std::span<const TableRecord> records, std::span<const uint8_t> output)
      : directory_(directory), index_formats_(index_formats), records_(records),
        output_(output) {}

  void add(size_t i) {
    const TableDirectoryEntry& entry = directory_.entries[i];
    if (index_formats_[i]) {
      rebuilt_ |= *index_formats_[i] == 0 ? kShort : kLong;
    } else if (entry.tag == kHeadTag && records_[i].length >= kIndexToLocFormatAt + 4) {
      head_ |= format_at(output_.data() + records_[i].offset + kIndexToLocFormatAt);
    }
  }
  // Every rebuilt pair is in the format every head names.
  bool agree() const { return rebuilt_ == 0 || head_ == 0 || (rebuilt_ | head_) != 3; }

 private:
  const TableDirectory& directory_;
  std::span<const std::optional<uint16_t>> index_formats_;
  std::span<const TableRecord> records_;
  std::span<const uint8_t> output_;
  unsigned rebuilt_ = 0, head_ = 0;
};

}  // namespace

Result<Done, Failure> check_loca_format(const TableDirectory& directory,
                                            const CollectionDirectory* collection,
                                        std::span<const std::optional<uint16_t>> index_formats,
                                        std::span<const TableRecord> records,
                                        std::span<const uint8_t> output) {
  bool agree = true;
  if (collection == nullptr) {
    FontFormats font(directory, index_formats, records, output);
    for (size_t i = 0; i < directory.entries.size(); ++i) font.add(i);
    agree = font.agree();
  } else {
    for (const CollectionFontEntry& entry : collection->fonts) {
      FontFormats font(directory, index_formats, records, output);
      for (uint16_t i : entry.tableIndices) font.add(i);
      agree = agree && font.agree();
    }
  }
  if (!agree) return Failure::LocaFormatMismatch;
  return Done{};
}

}  // namespace woff2
