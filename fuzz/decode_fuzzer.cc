// The whole decoder on arbitrary bytes. Each input is decoded twice: both
// results must agree, a failure must carry a text of the failure table,
// and a decoded font must be sound (records inside the file, sorted, aligned,
// padded and checksummed, and no two tables overlapping). inspect_woff2 must
// fail exactly where decoding fails in the directories, and pass otherwise.
//
// The first decode is also held to the memory model.
//
// Half of the mutations go through the Brotli stream: the table data is
// decompressed, mutated and compressed again, so that mutations reach table
// placement and the glyf rebuild instead of only breaking the stream.

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/decode_woff2.h"
#include "decode/inspect_woff2.h"
#include "base/failures.h"
#include "base/limits.h"
#include "fuzz_checks.h"
#include "memory_model.h"
#include "base/byte_reader.h"
#include "woff2/collection_directory/collection_directory.h"
#include "woff2/table_directory/table_directory.h"
#include "base/tag.h"
#include "woff2/woff2_header.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

using woff2_fuzz::be16;
using woff2_fuzz::be32;

constexpr uint32_t kHeadTag = 0x68656164;

uint32_t checksum(std::span<const uint8_t> bytes, bool clear_adjustment) {
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) {
      const bool cleared = clear_adjustment && i == 8;
      const uint8_t b = i + k < bytes.size() && !cleared ? bytes[i + k] : 0;
      word = (word << 8) | b;
    }
    sum += word;
  }
  return sum;
}

struct Range {
  uint64_t offset, length;
};

// One offset table at `at`: its records must be sorted, aligned, inside the
// file, zero padded and carry the checksum of their bytes.
void check_offset_table(std::span<const uint8_t> file, size_t at, bool collection,
                        std::vector<Range>& ranges) {
  FUZZ_CHECK(at + 12 <= file.size());
  const uint16_t n = be16(file, at + 4);
  FUZZ_CHECK(at + 12 + 16 * size_t{n} <= file.size());
  uint32_t previous = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t r = at + 12 + 16 * i;
    const uint32_t tag = be32(file, r);
    const uint64_t offset = be32(file, r + 8), length = be32(file, r + 12);
    FUZZ_CHECK(i == 0 || previous <= tag);
    previous = tag;
    FUZZ_CHECK(offset % 4 == 0);
    const uint64_t padded = (length + 3) & ~uint64_t{3};
    FUZZ_CHECK(offset + padded <= file.size());
    for (uint64_t p = offset + length; p < offset + padded; ++p) FUZZ_CHECK(file[p] == 0);
    const std::span<const uint8_t> table = file.subspan(offset, length);
    const bool head = tag == kHeadTag && length >= 12;
    if (head && collection) FUZZ_CHECK(be32(table, 8) == 0);
    FUZZ_CHECK(be32(file, r + 4) == checksum(table, head));
    ranges.push_back({offset, length});
  }
}

// Distinct tables may not overlap each other or the headers.
void check_no_overlap(std::vector<Range> ranges, uint64_t header_end) {
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
  });
  uint64_t end = header_end;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const Range& r = ranges[i];
    if (i > 0 && r.offset == ranges[i - 1].offset && r.length == ranges[i - 1].length) continue;
    FUZZ_CHECK(r.offset >= end);
    end = r.offset + ((r.length + 3) & ~uint64_t{3});
  }
}

void check_font(std::span<const uint8_t> file) {
  FUZZ_CHECK(file.size() % 4 == 0);
  std::vector<Range> ranges;
  FUZZ_CHECK(file.size() >= 12);
  if (be32(file, 0) == woff2::kCollectionFlavor) {
    const uint32_t fonts = be32(file, 8);
    FUZZ_CHECK(12 + uint64_t{4} * fonts <= file.size());
    uint64_t header_end = 12 + uint64_t{4} * fonts;
    for (uint32_t f = 0; f < fonts; ++f) {
      const uint32_t at = be32(file, 12 + 4 * size_t{f});
      FUZZ_CHECK(at == header_end);
      check_offset_table(file, at, true, ranges);
      header_end += 12 + 16 * uint64_t{be16(file, at + 4)};
    }
    check_no_overlap(ranges, header_end);
  } else {
    check_offset_table(file, 0, false, ranges);
    check_no_overlap(ranges, 12 + 16 * uint64_t{be16(file, 4)});
    FUZZ_CHECK(checksum(file, false) == 0xB1B0AFBA);
  }
}

// Where the Brotli stream starts, when the header and directories parse.
std::optional<size_t> stream_start(std::span<const uint8_t> data) {
  woff2::ByteReader reader(data);
  auto header = woff2::read_woff2_header(reader);
  if (!header) return std::nullopt;
  auto directory = woff2::read_table_directory(reader, header.value().numTables);
  if (!directory) return std::nullopt;
  if (header.value().flavor == woff2::kCollectionFlavor &&
      !woff2::read_collection_directory(reader, header.value().numTables)) {
    return std::nullopt;
  }
  return reader.position();
}

bool decompress(std::span<const uint8_t> in, std::vector<uint8_t>& out, size_t max) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return false;
  size_t available_in = in.size();
  const uint8_t* next_in = in.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && out.size() < max) {
    uint8_t chunk[4096];
    uint8_t* next_out = chunk;
    size_t available_out = sizeof chunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
  }
  BrotliDecoderDestroyInstance(state);
  return result == BROTLI_DECODER_RESULT_SUCCESS;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  std::minstd_rand rng(seed);
  const std::optional<size_t> start = stream_start({data, size});
  std::vector<uint8_t> tables;
  if (rng() % 2 == 0 || !start || !decompress({data + *start, size - *start}, tables, 1 << 22)) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  const size_t used = tables.size();
  tables.resize(used + used / 8 + 64);
  tables.resize(LLVMFuzzerMutate(tables.data(), used, tables.size()));

  std::vector<uint8_t> compressed(BrotliEncoderMaxCompressedSize(tables.size()) + 16);
  size_t compressed_size = compressed.size();
  if (!BrotliEncoderCompress(1, 22, BROTLI_MODE_GENERIC, tables.size(), tables.data(),
                             &compressed_size, compressed.data()) ||
      *start + compressed_size > max_size) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  std::memcpy(data + *start, compressed.data(), compressed_size);
  return *start + compressed_size;
}

namespace {

// The bytes of the decompressed stream that the decoder keeps: those up to
// the furthest table, within the size ceiling; 0 when the directories do
// not parse.
uint64_t stream_share(std::span<const uint8_t> data) {
  woff2::ByteReader reader(data);
  auto header = woff2::read_woff2_header(reader);
  if (!header) return 0;
  auto directory = woff2::read_table_directory(reader, header.value().numTables);
  if (!directory) return 0;
  if (header.value().flavor == woff2::kCollectionFlavor &&
      !woff2::read_collection_directory(reader, header.value().numTables)) {
    return 0;
  }
  const uint64_t limit = woff2::expansion_limit(data.size());
  std::vector<uint8_t> stream;
  decompress(data.subspan(reader.position()), stream, limit + 1);
  return std::min({uint64_t{stream.size()}, directory.value().used_stream_length(), limit});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  const uint64_t kept = stream_share(input);
  uint64_t output_reached;
  woff2_test::AllocationScope scope;
  auto first = woff2::decode_woff2(input, output_reached);
  woff2_fuzz::check_peak(scope, size + kept + output_reached);
  auto second = woff2::decode_woff2(input);
  FUZZ_CHECK(first.ok() == second.ok());
  auto inspected = woff2::inspect_woff2(input);
  if (!inspected.ok()) {
    FUZZ_CHECK(!first.ok() && first.error().text() == inspected.error().text());
  }
  if (!first.ok()) {
    const std::string text = first.error().text();
    FUZZ_CHECK(text == second.error().text());
    FUZZ_CHECK(std::any_of(std::begin(woff2::kFailureTable), std::end(woff2::kFailureTable),
                           [&](const woff2::FailureEntry& e) { return e.text == text; }));
    return 0;
  }
  FUZZ_CHECK(first.value() == second.value());
  // The output was reserved once for all it holds: it never had to grow.
  FUZZ_CHECK(first.value().growths() == 0);
  check_font(first.value());
  return 0;
}
