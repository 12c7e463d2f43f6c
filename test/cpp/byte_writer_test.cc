/*
 * Writes values through ByteAppender and WriteCursor and checks their sizes, some exact bytes and
 * what comes back. Two of the three tests close the loop with ByteReader: it reads from the start
 * in the order the values were written, and at_end() then proves that the writers and readers
 * agree on every length. The remaining test fills a fixed four-byte region to pin down what a
 * cursor does with a value that does not fit.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/write_cursor.h"
#include "woff2/collection_directory/collection_directory.h"
#include "woff2/table_directory/table_directory.h"
#include "woff2/woff2_header.h"

namespace woff2 {
namespace {

TEST(ByteWriter, NumbersInTheirShortestFormReadBack) {
  struct Case {
    // The rows sit on both sides of each size step. Base128 holds seven bits a byte, so 127 takes
    // one byte and 128 two. The 255 form takes one byte up to 252, two up to 761 (506 + 255) and
    // three from 762. A uint255_size of 0 marks a value past 65535, which that form cannot hold.
    uint32_t value;
    size_t base128_size, uint255_size;
  };
  for (const Case& c : std::vector<Case>{{0, 1, 1},        {127, 1, 1},      {128, 2, 1},
                                         {252, 2, 1},      {253, 2, 2},      {505, 2, 2},
                                         {506, 2, 2},      {761, 2, 2},      {762, 2, 3},
                                         {16383, 2, 3},    {16384, 3, 3},    {65535, 3, 3},
                                         {0x1FFFFF, 3, 0}, {0x200000, 4, 0}, {0xFFFFFFF, 4, 0},
                                         {0x10000000, 5, 0}, {0xFFFFFFFF, 5, 0}}) {
    Bytes out;
    ByteAppender a(out);
    ASSERT_TRUE(a.put_uint_base128(c.value));
    EXPECT_EQ(out.size(), c.base128_size) << c.value;
    EXPECT_EQ(size_uint_base128(c.value), c.base128_size);
    if (c.uint255_size > 0) {
      // The cast loses nothing, since the rows with a nonzero size end at 65535. This number goes
      // behind the base128 one in the same buffer, hence the sum of both sizes below.
      ASSERT_TRUE(a.put_255_uint16(static_cast<uint16_t>(c.value)));
      EXPECT_EQ(out.size(), c.base128_size + c.uint255_size) << c.value;
      EXPECT_EQ(size_255_uint16(static_cast<uint16_t>(c.value)), c.uint255_size);
    }
    ByteReader r({out.data(), out.size()});
    Result<uint32_t, NumberError> base128 = r.read_uint_base128();
    ASSERT_TRUE(base128);
    EXPECT_EQ(base128.value(), c.value);
    if (c.uint255_size > 0) EXPECT_EQ(r.read_255_uint16(), c.value);
    EXPECT_TRUE(r.at_end());
  }
}

TEST(ByteWriter, ACursorWritesNothingThatDoesNotFit) {
  uint8_t region[4] = {9, 9, 9, 9};
  WriteCursor cursor(region);
  EXPECT_TRUE(cursor.put_u16(0x0102));
  // Two bytes are left here. A refused put must not move the cursor, or the two-byte
  // put_uint_base128 below would no longer fit.
  EXPECT_FALSE(cursor.put_255_uint16(1000));  // three bytes
  EXPECT_FALSE(cursor.put_u32(0));
  EXPECT_TRUE(cursor.put_uint_base128(200));
  EXPECT_FALSE(cursor.put_u8(0));
  // 200 is 1 * 128 + 72, so base128 gives 0x81 (the 1 with the continuation bit) and then 0x48.
  EXPECT_EQ(std::vector<uint8_t>(region, region + 4), (std::vector<uint8_t>{1, 2, 0x81, 0x48}));
}

TEST(RecordWriters, HeaderDirectoryAndCollectionReadBack) {
  Woff2Header h;
  h.flavor = kCollectionFlavor;
  h.length = 123456;
  h.numTables = 3;
  h.totalSfntSize = 777777;
  h.totalCompressedSize = 4444;
  h.majorVersion = 1;
  h.minorVersion = 2;
  const TableDirectoryEntry entries[] = {
      {kGlyfTag, 5000, 3000, true, 0},
      {kLocaTag, 802, 0, true, 0},
      {make_tag("Zzzz"), 200000, 200000, false, 0},
  };
  CollectionDirectory fonts;
  fonts.version = 0x00020000;
  const uint16_t a[] = {0, 1, 2}, b[] = {2};
  ASSERT_TRUE(fonts.add_font(kTrueTypeFlavor, a));
  ASSERT_TRUE(fonts.add_font(kCffFlavor, b));

  Bytes out;
  // The cursor writes into room that already exists, so the header's bytes are made first. It is
  // finished before the appender grows the buffer, as growth may move the bytes the cursor points
  // to.
  ASSERT_TRUE(out.resize(kWoff2HeaderSize));
  WriteCursor cursor({out.data(), out.size()});
  ASSERT_TRUE(write_woff2_header(cursor, h));
  ByteAppender appender(out);
  size_t sizes = 0;
  for (const TableDirectoryEntry& e : entries) {
    ASSERT_TRUE(write_table_directory_entry(appender, e));
    sizes += table_directory_entry_size(e);
  }
  EXPECT_EQ(out.size(), kWoff2HeaderSize + sizes);
  // glyf and loca by their indices, the unknown tag in full.
  EXPECT_EQ(out[kWoff2HeaderSize], 10);
  // The glyf entry takes 5 bytes: one for the flags and two each for 5000 and 3000. The loca entry
  // takes 4, as 802 needs two and its stream length 0 needs one, which puts the third entry at 9.
  EXPECT_EQ(out[kWoff2HeaderSize + 5], 11);
  EXPECT_EQ(out[kWoff2HeaderSize + 9], 63);
  ASSERT_TRUE(write_collection_directory(appender, fonts));

  ByteReader r({out.data(), out.size()});
  Result<Woff2Header, Failure> read = read_woff2_header(r);
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value().flavor, h.flavor);
  EXPECT_EQ(read.value().length, h.length);
  EXPECT_EQ(read.value().numTables, h.numTables);
  EXPECT_EQ(read.value().totalSfntSize, h.totalSfntSize);
  EXPECT_EQ(read.value().totalCompressedSize, h.totalCompressedSize);
  EXPECT_EQ(read.value().minorVersion, 2);
  // The reader carries on from where the header ended, so the three reads must keep the order of
  // the writes. The 3 is numTables, which the directory does not store itself.
  Result<TableDirectory, Failure> directory = read_table_directory(r, 3);
  ASSERT_TRUE(directory);
  for (size_t i = 0; i < 3; ++i) {
    const TableDirectoryEntry& e = directory.value().entries[i];
    EXPECT_EQ(e.tag, entries[i].tag);
    EXPECT_EQ(e.origLength, entries[i].origLength);
    EXPECT_EQ(e.streamLength, entries[i].streamLength);
    EXPECT_EQ(e.transformed, entries[i].transformed);
  }
  Result<CollectionDirectory, Failure> collection = read_collection_directory(r, 3);
  ASSERT_TRUE(collection);
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(collection.value().version, 0x00020000u);
  ASSERT_EQ(collection.value().fonts.size(), 2u);
  EXPECT_EQ(collection.value().fonts[1].flavor, kCffFlavor);
  const auto indices = collection.value().indices_of(collection.value().fonts[0]);
  EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.end()), (std::vector<uint16_t>{0, 1, 2}));
}

}  // namespace
}  // namespace woff2
