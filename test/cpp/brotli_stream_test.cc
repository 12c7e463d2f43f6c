/*
 * Checks how a Brotli stream is decompressed against a table directory: what is kept, what is
 * ignored and which error text comes back. Each test compresses known bytes, describes the wanted
 * length through a one-table directory and compares the outcome. The helpers flatten the result
 * into plain bytes or an error string, so that both can be compared directly.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/test_bytes.h"
#include "woff2/brotli_stream.h"
#include "base/byte_reader.h"
#include "woff2/table_directory/table_directory.h"

namespace woff2_test {
namespace {

// 2^40 bytes, far above what these tests produce, so the limit plays no part unless a test passes
// its own.
constexpr uint64_t kNoLimit = uint64_t{1} << 40;

// A directory of one plain table of `length` bytes at offset 0.
woff2::TableDirectory one_table(uint32_t length) {
  woff2::TableDirectory d;
  EXPECT_TRUE(d.entries.push_back({tag_of("name"), length, length, 0, false}));
  // Set by hand because no directory is read here; used_stream_length() returns this field and
  // does not add up the entries.
  d.totalStreamLength = length;
  return d;
}

// A fixed seed gives the same bytes on each run.
ByteVec noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  ByteVec out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

struct Outcome {
  bool ok;
  ByteVec bytes;
  std::string error;
};

Outcome decompress(const ByteVec& input, const woff2::TableDirectory& d,
                   uint64_t limit = kNoLimit) {
  woff2::ByteReader reader(input);
  auto r = woff2::decompress_stream(reader, d, limit);
  if (!r.ok()) return {false, {}, std::string(woff2::text_of(r.error()))};
  return {true, ByteVec(r.value().begin(), r.value().end()), ""};
}

TEST(BrotliStream, DecompressesAcrossManyChunks) {
  // Noise does not compress, so both sides of the stream pass 4096 bytes.
  const ByteVec data = noise(20000, 1);
  const ByteVec compressed = brotli_compress(data);
  // Guards the test's premise: the input must span more than three pieces of 4096 bytes.
  ASSERT_GT(compressed.size(), 3 * 4096u);
  const Outcome o = decompress(compressed, one_table(20000));
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.bytes, data);
}

TEST(BrotliStream, IgnoresBytesAfterTheStream) {
  const ByteVec data(9000, 'x');
  ByteVec input = brotli_compress(data);
  const ByteVec trailer = noise(5000, 2);
  put_bytes(input, trailer);
  const Outcome o = decompress(input, one_table(9000));
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.bytes, data);
}

TEST(BrotliStream, PassesOnAShorterStreamWithItsRealLength) {
  const ByteVec data(100, 'y');
  // The directory promises 5000 bytes but the stream holds 100; the result is those 100, without
  // padding or an error.
  const Outcome o = decompress(brotli_compress(data), one_table(5000));
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.bytes, data);
}

TEST(BrotliStream, KeepsNothingPastTheFurthestTable) {
  ByteVec data(300, 'a');
  // The fill changes at byte 100, the table's end, so a single byte kept too many would show as
  // 'b'.
  std::fill(data.begin() + 100, data.end(), 'b');
  const Outcome o = decompress(brotli_compress(data), one_table(100));
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.bytes, ByteVec(100, 'a'));
}

TEST(BrotliStream, EmptyStreamForAnEmptyDirectory) {
  const Outcome o = decompress(brotli_compress({}), woff2::TableDirectory{});
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_TRUE(o.bytes.empty());
}

TEST(BrotliStream, CutOrCorruptStreamsAreUnexpectedEof) {
  const ByteVec data = noise(10000, 3);
  const ByteVec compressed = brotli_compress(data);
  // No input at all is an error even where no table wants bytes, unlike the valid empty stream in
  // the test above.
  EXPECT_EQ(decompress({}, one_table(0)).error, "Unexpected EOF");
  EXPECT_EQ(decompress({}, woff2::TableDirectory{}).error, "Unexpected EOF");
  // Cuts after the first byte, at 4096 bytes, one past it, and one short of the whole stream.
  for (size_t cut : {size_t{1}, size_t{4096}, size_t{4097}, compressed.size() - 1}) {
    const ByteVec prefix(compressed.begin(), compressed.begin() + cut);
    EXPECT_EQ(decompress(prefix, one_table(10000)).error, "Unexpected EOF") << cut;
  }
  // Reserved bits set in the stream header make it invalid Brotli data.
  EXPECT_EQ(decompress({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, one_table(10)).error,
            "Unexpected EOF");
  // Noise is stored raw; flipping bytes in compressed text breaks its codes.
  ByteVec text;
  // 2000 rounds of three bytes give the 6000 that the directory below asks for.
  for (int i = 0; i < 2000; ++i) put_bytes(text, ByteVec{'a', uint8_t('0' + i % 10), ' '});
  ByteVec corrupt = brotli_compress(text);
  for (size_t i = 4; i < corrupt.size(); i += 5) corrupt[i] ^= 0x5A;
  EXPECT_EQ(decompress(corrupt, one_table(6000)).error, "Unexpected EOF");
}

TEST(BrotliStream, StopsAtTheExpansionLimit) {
  const ByteVec data(50000, 0);
  const ByteVec compressed = brotli_compress(data);
  // The limit is inclusive: 50000 bytes fail at 49999 and pass at 50000.
  EXPECT_EQ(decompress(compressed, one_table(50000), 49999).error, "Decoded font too large");
  EXPECT_TRUE(decompress(compressed, one_table(50000), 50000).ok);
  // Bytes that are not kept still count.
  EXPECT_EQ(decompress(compressed, one_table(10), 49999).error, "Decoded font too large");
}

}  // namespace
}  // namespace woff2_test
