/*
 * Builds sfnt headers from short record lists, sends them through a bounded cursor and back
 * through the readers, and holds the table checksum and the in-place sort against simpler
 * reference versions. records_named gives each record numbers that depend on its place in the
 * input list, so a test can still tell after sorting which input record it sees. Tests share no
 * state, and those with random data use constant seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/stable_sort.h"
#include "support/core_vectors.h"
#include "support/test_bytes.h"
#include "ttf_header/sfnt_header.h"
#include "ttf_header/table_checksum.h"

namespace woff2_test {
namespace {

using woff2::SfntHeader;
using woff2::TableRecord;

// The tag at position k, counted from 0, gets checksum 0x1000 + k, offset 0x100 + 16k and length
// 10 + k; the third of a list therefore carries 0x1002, 0x120 and 12. Tests below spell these
// numbers out, so a change here has to be carried over to them.
woff2::TrivialVector<TableRecord> records_named(std::initializer_list<const char*> tags) {
  std::vector<TableRecord> records;
  uint32_t n = 0;
  for (const char* tag : tags) {
    records.push_back({tag_of(tag), 0x1000 + n, 0x100 + 16 * n, 10 + n});
    ++n;
  }
  return trivial_vector(records);
}

TEST(SfntHeader, SearchFields) {
  struct Case {
    uint32_t n;
    uint16_t range, selector, shift;
  };
  // With p the largest power of two not above n, the range is 16p, the selector log2(p) and the
  // shift 16n - 16p. For n = 9, p is 8, which gives 128, 3 and 144 - 128 = 16. The row for 4095 is
  // the upper end: 16 * 4096 would no longer fit in 16 bits.
  for (const Case& c : std::vector<Case>{{1, 16, 0, 0},
                                         {2, 32, 1, 0},
                                         {3, 32, 1, 16},
                                         {9, 128, 3, 16},
                                         {16, 256, 4, 0},
                                         {17, 256, 4, 16},
                                         {2048, 32768, 11, 0},
                                         {4095, 32768, 11, 32752}}) {
    // The records are all zero, since only their number enters these fields.
    const SfntHeader h = SfntHeader::build(0x00010000, trivial_vector(std::vector<TableRecord>(c.n)));
    EXPECT_EQ(h.numTables, c.n);
    EXPECT_EQ(h.searchRange, c.range) << c.n;
    EXPECT_EQ(h.entrySelector, c.selector) << c.n;
    EXPECT_EQ(h.rangeShift, c.shift) << c.n;
  }
}

TEST(SfntHeader, SortsByTagBytesAsUnsigned) {
  // The hex escape ends at the x, which is not a hex digit, so the odd tag is the byte 0xA0
  // followed by "xyz". Compared as signed char, 0xA0 would be negative and come first; as unsigned
  // it comes last. Capitals sort before small letters, and the space in "CFF " fills the tag to
  // four bytes.
  const SfntHeader h = SfntHeader::build(
      0x00010000, records_named({"post", "name", "\xA0xyz", "maxp", "loca", "hmtx", "hhea",
                                 "head", "glyf", "cmap", "OS/2", "CFF "}));
  std::vector<std::string> order;
  for (const TableRecord& r : h.table_records) order.push_back(tag_name(r.tag));
  EXPECT_EQ(order, (std::vector<std::string>{"CFF ", "OS/2", "cmap", "glyf", "head", "hhea",
                                             "hmtx", "loca", "maxp", "name", "post",
                                             "\xA0xyz"}));
}

TEST(SfntHeader, WritesOffsetTableAndRecordsInTagOrder) {
  // Placement order glyf, loca, head; each record keeps its own fields.
  const SfntHeader h = SfntHeader::build(tag_of("OTTO"), records_named({"glyf", "loca", "head"}));
  // Room for exactly two headers of 12 + 3 * 16 = 60 bytes. The 0xEE filling makes a skipped byte
  // show up in the comparison below.
  ByteVec region(2 * woff2::calculate_header_size(3), 0xEE);
  woff2::WriteCursor cursor({region.data(), region.size()});
  EXPECT_TRUE(h.write(cursor));
  EXPECT_EQ(cursor.position(), 60u);
  EXPECT_TRUE(h.write(cursor));  // a second header continues where the first ended
  EXPECT_EQ(cursor.position(), 120u);

  ByteVec want;
  put_tag(want, "OTTO");
  for (uint16_t v : {3, 32, 1, 16}) put_u16(want, v);
  // Sorting moves whole records: loca was second in the input, so it keeps 0x1001, 0x110 and 11
  // although it is written last.
  for (auto [tag, checksum, offset, length] :
       std::vector<std::tuple<const char*, uint32_t, uint32_t, uint32_t>>{
           {"glyf", 0x1000, 0x100, 10}, {"head", 0x1002, 0x120, 12}, {"loca", 0x1001, 0x110, 11}}) {
    put_tag(want, tag);
    put_u32(want, checksum);
    put_u32(want, offset);
    put_u32(want, length);
  }
  EXPECT_EQ(ByteVec(region.begin(), region.begin() + 60), want);
  EXPECT_EQ(ByteVec(region.begin() + 60, region.end()), want);
}

TEST(SfntHeader, KeepsEqualTagsAndAnyFlavor) {
  // The two "name" records enter at positions 0 and 2 with offsets 0x100 and 0x120. Unequal
  // offsets after parsing show that both survived, rather than one being dropped or written twice.
  const SfntHeader h =
      SfntHeader::build(tag_of("true"), records_named({"name", "cmap", "name"}));
  ByteVec region(woff2::calculate_header_size(3));
  woff2::WriteCursor cursor({region.data(), region.size()});
  ASSERT_TRUE(h.write(cursor));
  const ParsedSfnt p = parse_sfnt(region);
  EXPECT_EQ(tag_name(p.version), "true");
  // The records are indexed next, so a wrong count has to end the test here.
  ASSERT_EQ(p.numTables, 3);
  EXPECT_EQ(p.records[0].tag, "cmap");
  EXPECT_EQ(p.records[1].tag, "name");
  EXPECT_EQ(p.records[2].tag, "name");
  EXPECT_NE(p.records[1].offset, p.records[2].offset);
}

TEST(SfntHeader, CursorNeverWritesPastItsRegion) {
  // One record needs 12 + 16 = 28 bytes, one more than the cursor is given. The buffer itself is
  // longer, so an overrun would land in the test's own memory and show as a changed 0xEE.
  ByteVec bytes(40, 0xEE);
  woff2::WriteCursor cursor({bytes.data(), 27});
  EXPECT_FALSE(SfntHeader::build(0x00010000, records_named({"head"})).write(cursor));
  // A failed write may leave part of the header behind; only the limit is checked.
  EXPECT_LE(cursor.position(), 27u);
  for (size_t i = 27; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0xEE) << i;
}

// What the writers put down, the readers take back, and a cut anywhere is
// reported, never read past.
TEST(SfntHeader, ReadsBackWhatItWrites) {
  const SfntHeader h = SfntHeader::build(0x4F54544F, records_named({"post", "CFF ", "head"}));
  ByteVec bytes(woff2::calculate_header_size(3));
  woff2::WriteCursor cursor({bytes.data(), bytes.size()});
  ASSERT_TRUE(h.write(cursor));
  // Each prefix of the 60 bytes is read with a new reader, from the empty one up to the complete
  // header.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    woff2::ByteReader reader({bytes.data(), cut});
    const auto fields = woff2::read_offset_table_fields(reader);
    if (cut < 12) {
      EXPECT_FALSE(fields.has_value()) << cut;
      continue;
    }
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->sfntVersion, 0x4F54544Fu);
    EXPECT_EQ(fields->numTables, 3);
    for (const TableRecord& want : h.table_records) {
      const auto got = woff2::read_table_record(reader);
      if (!got) {
        // A record may be refused only when fewer than its 16 bytes are left. With cut = 30, 18
        // bytes follow the first 12: one record is read, and the second fails with 2 remaining.
        EXPECT_LT(reader.remaining(), 16u) << cut;
        break;
      }
      EXPECT_EQ(got->tag, want.tag);
      EXPECT_EQ(got->checksum, want.checksum);
      EXPECT_EQ(got->offset, want.offset);
      EXPECT_EQ(got->length, want.length);
    }
  }

  ByteVec ttc(woff2::kTtcHeaderFieldsSize);
  woff2::WriteCursor ttc_cursor({ttc.data(), ttc.size()});
  ASSERT_TRUE(woff2::write_ttc_header_fields(ttc_cursor, {0x00020000, 7}));
  // The caller passes only version and font count; the tag comes from the writer.
  EXPECT_EQ(get_u32(ttc, 0), tag_of("ttcf"));
  woff2::ByteReader cut({ttc.data(), ttc.size() - 1});
  EXPECT_FALSE(woff2::read_ttc_header_fields(cut).has_value());
  woff2::ByteReader whole({ttc.data(), ttc.size()});
  const auto fields = woff2::read_ttc_header_fields(whole);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->version, 0x00020000u);
  EXPECT_EQ(fields->numFonts, 7u);
}

TEST(SfntHeader, FindTable) {
  const SfntHeader h =
      SfntHeader::build(0x00010000, records_named({"post", "glyf", "head", "OS/2", "loca"}));
  const auto head = h.find_table(tag_of("head"));
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->checksum, 0x1002u);
  EXPECT_EQ(head->offset, 0x120u);
  // The missing tags cover three ways for a search to end: between two records (hhea lies between
  // head and loca), behind the last, and before the first. The empty header below adds the search
  // with nothing to look at.
  EXPECT_FALSE(h.find_table(tag_of("hhea")).has_value());
  EXPECT_FALSE(h.find_table(tag_of("zzzz")).has_value());
  EXPECT_FALSE(h.find_table(tag_of("AAAA")).has_value());
  EXPECT_FALSE(SfntHeader::build(0x00010000, {}).find_table(tag_of("head")).has_value());
}

TEST(TableChecksum, SumsBigEndianWordsWithAPaddedTail) {
  // A tail shorter than four bytes counts as if zeros followed it, so a lone 0x12 adds 0x12000000.
  // In the last case 0xFFFFFFFF + 1 wraps around to 0, as the sum is kept modulo 2^32.
  const std::vector<std::pair<ByteVec, uint32_t>> cases = {
      {{}, 0},
      {{0x12}, 0x12000000},
      {{0x12, 0x34}, 0x12340000},
      {{0x12, 0x34, 0x56}, 0x12345600},
      {{0x00, 0x00, 0x00, 0x01, 0x02}, 0x02000001},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}, 0},
  };
  for (const auto& [bytes, sum] : cases) {
    EXPECT_EQ(woff2::table_checksum(bytes), sum) << testing::PrintToString(bytes);
  }
}

// The vector path sums 4096-byte blocks in 16-bit lanes, flushing after
// each: every length across the first flushes, then lengths of megabytes,
// from every start within a word, with random bytes and with 0xFF bytes,
// which fill the lanes fastest.
TEST(TableChecksum, MatchesAPlainSumAcrossTheFlushesUpToMegabytes) {
  // The longest length below is 6 MiB + 3 and the largest start is 3, so 6 MiB + 6 bytes are
  // needed at most.
  constexpr size_t kLength = (size_t{6} << 20) + 7;
  std::mt19937 rng(7);
  ByteVec random(kLength);
  for (uint8_t& b : random) b = static_cast<uint8_t>(rng());
  const ByteVec ones(kLength, 0xFF);
  std::vector<size_t> lengths;  // ascending
  for (size_t n = 0; n <= 2 * 4096 + 20; ++n) lengths.push_back(n);
  for (size_t n : {size_t{1} << 16, size_t{1} << 20, size_t{6} << 20}) {
    // Gives n - 1, n, n + 1 and n + 3. The list has to stay ascending, because the running sum
    // below can only add bytes.
    for (size_t d : {0, 1, 2, 4}) lengths.push_back(n - 1 + d);
  }
  for (const ByteVec* bytes : {static_cast<const ByteVec*>(&random), &ones}) {
    for (size_t start = 0; start < 4; ++start) {
      const std::span<const uint8_t> from(bytes->data() + start, bytes->size() - start);
      // The plain sum, carried along from one length to the next.
      uint32_t plain = 0;
      size_t summed = 0;
      for (size_t n : lengths) {
        // The shift goes 24, 16, 8, 0 by position within the span, not within the buffer, so each
        // start regroups the bytes into other words.
        for (; summed < n; ++summed) plain += uint32_t{from[summed]} << (24 - 8 * (summed % 4));
        ASSERT_EQ(woff2::table_checksum(from.first(n)), plain)
            << "length " << n << " from " << start << (bytes == &ones ? ", 0xFF bytes" : "");
      }
    }
  }
}

TEST(TableChecksum, AdjustmentMakesTheFileSumToTheMagic) {
  // The adjustment is 0xB1B0AFBA minus the sum, modulo 2^32. A sum of 0xFFFFFFFF equals -1 there,
  // hence the result one above the constant.
  EXPECT_EQ(woff2::checksum_adjustment(0), 0xB1B0AFBAu);
  EXPECT_EQ(woff2::checksum_adjustment(0xB1B0AFBA), 0u);
  EXPECT_EQ(woff2::checksum_adjustment(0xFFFFFFFF), 0xB1B0AFBBu);
}

// The sort of the records and indices gives what std::stable_sort gives, for
// runs short and long, with few keys and many.
TEST(StableSortInPlace, GivesTheOrderOfAStableSort) {
  std::mt19937 rng(11);
  for (const size_t n : {0, 1, 2, 16, 17, 100, 4099}) {
    for (const unsigned keys : {2u, 16u, 100000u}) {
      std::vector<std::pair<unsigned, size_t>> values(n);
      // The second member is the original position. The comparison ignores it but EXPECT_EQ does
      // not, so two equal keys that changed places are noticed.
      for (size_t i = 0; i < n; ++i) values[i] = {static_cast<unsigned>(rng() % keys), i};
      const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
      std::vector<std::pair<unsigned, size_t>> expected = values;
      std::stable_sort(expected.begin(), expected.end(), by_key);
      woff2::stable_sort_in_place(values.begin(), values.end(), by_key);
      EXPECT_EQ(values, expected) << n << " values, " << keys << " keys";
    }
  }
}

}  // namespace
}  // namespace woff2_test
