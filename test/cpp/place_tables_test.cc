/*
 * Checks how place_tables copies or rebuilds the tables of a decompressed stream behind a header
 * region, and the records it returns for them. place() builds a directory and a matching stream
 * from a list of tables, runs the call and keeps the output even when it fails; expect_record then
 * compares one record and its bytes with what was expected. Tables start on four-byte boundaries,
 * so most expected offsets come from rounding up the end of the table before. Records stay in
 * directory order, also when the data is placed in another order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failures.h"
#include "support/core_vectors.h"
#include "support/test_bytes.h"
#include "woff2/table_directory/place_tables.h"

namespace woff2_test {
namespace {

using woff2::FontKind;
using woff2::TableRecord;

struct Table {
  std::string tag;
  ByteVec data;
  bool transformed = false;
};

// `records` is filled only on success, `error` and `kind` only on failure. `output` is filled in
// both cases.
struct Placed {
  bool ok = false;
  std::vector<TableRecord> records;
  ByteVec output;
  std::string error;
  woff2::ErrorKind kind = woff2::ErrorKind::Invalid;
};

struct Options {
  FontKind kind = FontKind::Single;
  // Bytes already in the output before the first table, and so the offset of that table. They
  // count towards max_output.
  size_t header = 12;
  uint64_t max_output = 0xFFFFFFFF;
  std::optional<size_t> stream_size;  // cuts the stream short
};

// Lays the tables back to back in a stream, as the directory describes them.
Placed place(const std::vector<Table>& tables, const Options& o = {}) {
  woff2::TableDirectory directory;
  ByteVec stream;
  for (const Table& t : tables) {
    const uint32_t n = static_cast<uint32_t>(t.data.size());
    // Both lengths of the entry are the stored length, for a transformed table too, so a rebuilt
    // `glyf` can come out with a length other than the one the directory gives.
    EXPECT_TRUE(directory.entries.push_back({tag_of(t.tag), n, n, t.transformed}));
    put_bytes(stream, t.data);
  }
  // Taken before the cut, so with stream_size set the directory still describes the full stream
  // and the tables at its end reach past the data.
  directory.totalStreamLength = stream.size();
  if (o.stream_size) stream.resize(*o.stream_size);
  // `head` has its adjustment cleared on the way, and that must happen in the output and not in
  // the input. The copy shows that the stream stays as it was.
  const ByteVec before = stream;

  woff2::Bytes output;
  EXPECT_TRUE(output.resize(o.header, 0));
  auto r = woff2::place_tables(directory, stream, output, o.max_output, o.kind);
  EXPECT_EQ(stream, before) << "the stream was changed";
  Placed p;
  // Copied before the result is looked at, so a test can see how far a failed call got.
  p.output.assign(output.begin(), output.end());
  if (!r.ok()) {
    p.error = woff2::text_of(r.error());
    p.kind = woff2::kind_of(r.error());
    return p;
  }
  p.ok = true;
  p.records = std_vector(r.value());
  return p;
}

// The record has to lie within the output; the range isn't checked here.
ByteVec at(const Placed& p, const TableRecord& r) {
  return ByteVec(p.output.begin() + r.offset, p.output.begin() + r.offset + r.length);
}

// `data` is what the output should hold, not what was stored: for `head` the caller passes the
// bytes with the adjustment cleared, and the checksum is compared with the sum of those.
void expect_record(const Placed& p, const TableRecord& r, const std::string& tag,
                   uint32_t offset, const ByteVec& data) {
  SCOPED_TRACE(tag);
  EXPECT_EQ(tag_name(r.tag), tag);
  EXPECT_EQ(r.offset, offset);
  EXPECT_EQ(r.length, data.size());
  EXPECT_EQ(r.checksum, plain_checksum(data));
  EXPECT_EQ(at(p, r), data);
}

TEST(PlaceTables, EmptyDirectoryLeavesTheOutputAlone) {
  const Placed p = place({}, {.header = 28});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_TRUE(p.records.empty());
  EXPECT_EQ(p.output, ByteVec(28, 0));
}

TEST(PlaceTables, AlignsAndPadsEveryTable) {
  const ByteVec name = {1, 2, 3, 4, 5};
  const ByteVec post = {9, 9, 9, 9, 9, 9, 9, 9};
  const ByteVec os2 = {7, 7, 7};
  // The header is 12 + 16 * 4 = 76 bytes. `name` ends at 81 and is filled to 84, `post` ends at 92
  // and needs no fill, and `OS/2` ends at 95 and gets one zero, so the last table is padded as
  // well.
  const Placed p = place({{"name", name}, {"cmap", {}}, {"post", post}, {"OS/2", os2}},
                         {.header = 76});
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.records.size(), 4u);
  expect_record(p, p.records[0], "name", 76, name);
  expect_record(p, p.records[1], "cmap", 84, {});  // nothing appended, not even fill
  expect_record(p, p.records[2], "post", 84, post);
  expect_record(p, p.records[3], "OS/2", 92, os2);
  EXPECT_EQ(p.output, concat({ByteVec(76, 0), name, {0, 0, 0}, post, os2, {0}}));
}

TEST(PlaceTables, ClearsHeadChecksumAdjustment) {
  // A nonzero adjustment, so that clearing it makes a difference to both the bytes and the
  // checksum.
  const ByteVec head = minimal_head(0x12345678);
  ByteVec cleared = head;
  set_u32(cleared, 8, 0);
  // The transformed flag of head changes nothing.
  for (bool transformed : {false, true}) {
    const Placed p = place({{"head", head, transformed}});
    ASSERT_TRUE(p.ok) << p.error;
    expect_record(p, p.records[0], "head", 12, cleared);
    EXPECT_EQ(p.output.size(), 12u + 56);
  }

  // The shortest `head` that is accepted: the four cleared bytes are its last ones.
  const ByteVec twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Placed p = place({{"head", twelve}});
  ASSERT_TRUE(p.ok) << p.error;
  expect_record(p, p.records[0], "head", 12, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0});

  // An empty `head` is an error too, whereas other tables, such as `cmap` above, may be empty.
  EXPECT_EQ(place({{"head", ByteVec(11, 1)}}).error, "Truncated `head` table");
  EXPECT_EQ(place({{"head", {}}}).error, "Truncated `head` table");
}

TEST(PlaceTables, CopiesUntransformedGlyfAndLocaTogether) {
  const ByteVec glyf = {1, 1, 1, 1, 1, 1};
  const ByteVec loca = {0, 0, 0, 3};
  const ByteVec head = minimal_head();
  // loca listed first: its turn appends nothing and glyf brings it along.
  const Placed p = place({{"loca", loca}, {"head", head}, {"glyf", glyf}});
  // `head` goes to 12 and fills up to 68, `glyf` ends at 74 and is filled to 76, and `loca`
  // follows there. Its record is still the first, as in the directory.
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.records.size(), 3u);
  ByteVec cleared = head;
  set_u32(cleared, 8, 0);
  expect_record(p, p.records[1], "head", 12, cleared);
  expect_record(p, p.records[2], "glyf", 68, glyf);
  expect_record(p, p.records[0], "loca", 76, loca);
  EXPECT_EQ(p.output.size(), 80u);
}

TEST(PlaceTables, RebuildsATransformedPair) {
  TransformedGlyf t = one_glyph();
  const ByteVec rebuilt_glyf = one_glyph_rebuilt();
  // The stored loca bytes are never looked at.
  const Placed p = place({{"name", {5}}, {"glyf", t.bytes(), true},
                          {"loca", {0xEE, 0xEE, 0xEE}, true}});
  ASSERT_TRUE(p.ok) << p.error;
  // `name` takes 12 to 16 with its fill. The short `loca` format stores offsets halved, so its
  // entries 0 and 0x0A describe one glyph from byte 0 to byte 20; `glyf` thus ends at 36, where
  // `loca` starts.
  expect_record(p, p.records[1], "glyf", 16, rebuilt_glyf);
  expect_record(p, p.records[2], "loca", 36, {0x00, 0x00, 0x00, 0x0A});
  EXPECT_EQ(p.output.size(), 40u);

  // With one flag byte less the glyph can't be rebuilt, and the error from the rebuild is what
  // place_tables returns.
  t.flags.pop_back();
  const Placed broken = place({{"glyf", t.bytes(), true}, {"loca", {}, true}});
  EXPECT_EQ(broken.error, "Stream truncated");
  EXPECT_EQ(broken.kind, woff2::ErrorKind::Invalid);
}

TEST(PlaceTables, GlyfAndLocaMustPairUp) {
  const ByteVec g = {1, 2, 3, 4};
  // `name` is copied first and ends at 15, filled to 16; the error comes when `glyf` finds no
  // `loca`.
  const Placed missing = place({{"name", {1, 2, 3}}, {"glyf", g}});
  EXPECT_EQ(missing.error, "missing loca table in the font");
  EXPECT_EQ(missing.output.size(), 16u) << "earlier tables are already placed";

  // Both tables of a pair have to be transformed or both plain, whichever of the two differs.
  const char kMismatch[] = "glyf table and loca table have different transformations";
  EXPECT_EQ(place({{"glyf", g, true}, {"loca", {}, false}}).error, kMismatch);
  EXPECT_EQ(place({{"glyf", g, false}, {"loca", {}, true}}).error, kMismatch);

  // A `loca` without `glyf`, or a surplus table of either kind, gets this message, while a lone
  // `glyf` gets the one about the missing `loca`.
  const char kUnpaired[] = "Unpaired glyf and loca tables";
  EXPECT_EQ(place({{"loca", g}}).error, kUnpaired);
  EXPECT_EQ(place({{"glyf", g}, {"loca", g}, {"glyf", g}}).error, kUnpaired);
  EXPECT_EQ(place({{"glyf", g}, {"loca", g}, {"loca", g}}).error, kUnpaired);
}

TEST(PlaceTables, CollectionPairsEachGlyfWithTheLocaAfterIt) {
  // Each table has its own byte value, so a `loca` taken from the wrong pair would show. The
  // 2-byte `loca_a` at 16 is filled up to 20, where the second `glyf` starts.
  const ByteVec glyf_a = {0xA1, 0xA1, 0xA1, 0xA1}, loca_a = {0xA2, 0xA2};
  const ByteVec glyf_b = {0xB1, 0xB1, 0xB1, 0xB1}, loca_b = {0xB2, 0xB2};
  const std::vector<Table> tables = {
      {"glyf", glyf_a}, {"loca", loca_a}, {"glyf", glyf_b}, {"loca", loca_b}};
  const Placed p = place(tables, {.kind = FontKind::Collection});
  ASSERT_TRUE(p.ok) << p.error;
  expect_record(p, p.records[0], "glyf", 12, glyf_a);
  expect_record(p, p.records[1], "loca", 16, loca_a);
  expect_record(p, p.records[2], "glyf", 20, glyf_b);
  expect_record(p, p.records[3], "loca", 24, loca_b);
  // A single font cannot hold two pairs.
  EXPECT_EQ(place(tables).error, "Unpaired glyf and loca tables");
}

TEST(PlaceTables, RefusesOnlyATransformedHmtx) {
  const ByteVec hmtx = {0, 1, 2, 3, 4, 5};
  const Placed plain = place({{"hmtx", hmtx}});
  ASSERT_TRUE(plain.ok) << plain.error;
  expect_record(plain, plain.records[0], "hmtx", 12, hmtx);

  const Placed refused = place({{"name", {1}}, {"hmtx", hmtx, true}, {"head", minimal_head()}});
  // The kind is Unsupported and not Invalid: a transformed `hmtx` is a valid WOFF2 feature that
  // this decoder doesn't handle.
  EXPECT_EQ(refused.kind, woff2::ErrorKind::Unsupported);
  EXPECT_EQ(refused.error, "Unsupported feature: transformed hmtx table");

  // Any other transformed table is copied as stored.
  const Placed other = place({{"name", {1, 2, 3}, true}, {"gvar", hmtx, true}});
  ASSERT_TRUE(other.ok) << other.error;
  expect_record(other, other.records[0], "name", 12, {1, 2, 3});
  expect_record(other, other.records[1], "gvar", 16, hmtx);
}

TEST(PlaceTables, RefusesTablesBeyondTheStream) {
  const char kOut[] = "Table data out of bounds";
  EXPECT_EQ(place({{"name", ByteVec(8, 1)}}, {.stream_size = 7}).error, kOut);
  EXPECT_EQ(place({{"head", minimal_head()}}, {.stream_size = 53}).error, kOut);
  // The 40 zero bytes aren't a usable glyph table either, but the expected error is the one about
  // bounds: the range is checked before the content.
  EXPECT_EQ(place({{"glyf", ByteVec(40, 0), true}, {"loca", {}, true}}, {.stream_size = 39})
                .error,
            kOut);
  // `glyf` fits in the first four bytes, but `loca` would end at 8 in a stream of 7, so both
  // tables of a pair have to be in range.
  EXPECT_EQ(place({{"glyf", ByteVec(4, 0)}, {"loca", ByteVec(4, 0)}}, {.stream_size = 7}).error,
            kOut);
  // The empty `post` starts at 8, exactly at the end of the stream, and that is allowed.
  EXPECT_TRUE(place({{"name", ByteVec(8, 1)}, {"post", {}}}, {.stream_size = 8}).ok);
}

TEST(PlaceTables, StopsAtTheOutputLimit) {
  // The limit is inclusive and counts header and fill: 12 + 5 = 17 bytes are padded to 20, so 20
  // is enough and 19 is not. `head` likewise ends at 68 with its fill and fails at 67.
  const Placed fits = place({{"name", ByteVec(5, 1)}}, {.max_output = 20});
  EXPECT_TRUE(fits.ok) << fits.error;
  EXPECT_EQ(place({{"name", ByteVec(5, 1)}}, {.max_output = 19}).error, "Decoded font too large");
  EXPECT_EQ(place({{"head", minimal_head()}}, {.max_output = 67}).error,
            "Decoded font too large");
}

}  // namespace
}  // namespace woff2_test
