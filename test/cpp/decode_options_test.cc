// The limits, the memory budget and Brotli's allocator, set small through
// DecodeOptions, so that the ceiling and out-of-memory paths run in
// milliseconds.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "decode/decode_woff2.h"
#include "support/allocation_counter.h"
#include "support/test_bytes.h"

namespace woff2_test {
namespace {

// A font whose tables decompress to 4100 bytes, past one 4096-byte chunk.
ByteVec font_of_4100_bytes() {
  Woff2Recipe recipe;
  recipe.tables = {{"head", minimal_head()}, {"name", ByteVec(4100 - 56, 'n')}};
  return build_woff2(recipe);
}

std::string text_of(const woff2::Result<woff2::Bytes, woff2::DecodeError>& r) {
  return r.ok() ? "" : r.error().text();
}

TEST(DecodeOptions, TheExpansionCeilingFollowsFloorAndFactor) {
  const ByteVec input = font_of_4100_bytes();
  woff2::DecodeOptions options;
  options.expansion_factor = 0;
  options.expansion_floor = 4099;
  EXPECT_EQ(text_of(woff2::decode_woff2(input, options)), "Decoded font too large");
  // The decoded font (12 + 32 header bytes more) meets its own ceiling.
  options.expansion_floor = 4100;
  EXPECT_EQ(text_of(woff2::decode_woff2(input, options)), "Decoded font too large");
  options.expansion_floor = 4100 + 44;
  EXPECT_TRUE(woff2::decode_woff2(input, options).ok());
  // The factor counts too, and the defaults decode it.
  options.expansion_floor = 0;
  options.expansion_factor = (4100 + 44) / input.size() + 1;
  EXPECT_TRUE(woff2::decode_woff2(input, options).ok());
  EXPECT_EQ(woff2::decode_woff2(input, woff2::DecodeOptions{}).value(),
            woff2::decode_woff2(input).value());
}

// Brotli's allocations fail once `left` bytes are spent.
struct Budget {
  size_t left;
  size_t calls = 0;
};
void* budget_alloc(void* opaque, size_t size) {
  auto* budget = static_cast<Budget*>(opaque);
  ++budget->calls;
  if (size > budget->left) return nullptr;
  budget->left -= size;
  return std::malloc(size);
}
void budget_free(void* /*opaque*/, void* address) { std::free(address); }

TEST(DecodeOptions, BrotliRunningOutOfMemoryIsOutOfMemory) {
  const ByteVec input = font_of_4100_bytes();
  for (size_t left : {size_t{0}, size_t{1000}, size_t{20000}}) {
    Budget budget{left};
    woff2::DecodeOptions options;
    options.brotli = {budget_alloc, budget_free, &budget};
    const auto r = woff2::decode_woff2(input, options);
    EXPECT_EQ(text_of(r), "Out of memory") << left;
    EXPECT_EQ(r.error().kind(), woff2::ErrorKind::OutOfMemory);
    EXPECT_GT(budget.calls, 0u);
  }
  Budget plenty{size_t{1} << 30};
  woff2::DecodeOptions options;
  options.brotli = {budget_alloc, budget_free, &plenty};
  EXPECT_TRUE(woff2::decode_woff2(input, options).ok());
}

constexpr uint64_t kMiB = uint64_t{1} << 20;

woff2::DecodeOptions ceiling_of(uint64_t bytes) {
  woff2::DecodeOptions options;
  options.expansion_floor = bytes;
  options.expansion_factor = 0;
  return options;
}

// Brotli-compresses `first`, flushes, then compresses `second`; gives the
// stream and, in `flushed`, how long it is up to the flush, where all of
// `first` can be decoded.
ByteVec compress_in_two(const ByteVec& first, const ByteVec& second, size_t& flushed) {
  BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, 5);
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LGWIN, 16);
  ByteVec out;
  const auto run = [&](const ByteVec& data, BrotliEncoderOperation op) {
    size_t available_in = data.size();
    const uint8_t* next_in = data.data();
    do {
      uint8_t chunk[65536];
      size_t available_out = sizeof chunk;
      uint8_t* next_out = chunk;
      ASSERT_TRUE(BrotliEncoderCompressStream(encoder, op, &available_in, &next_in,
                                              &available_out, &next_out, nullptr));
      out.insert(out.end(), chunk, next_out);
    } while (available_in > 0 || BrotliEncoderHasMoreOutput(encoder));
  };
  run(first, BROTLI_OPERATION_FLUSH);
  flushed = out.size();
  run(second, BROTLI_OPERATION_FINISH);
  EXPECT_TRUE(BrotliEncoderIsFinished(encoder));
  BrotliEncoderDestroyInstance(encoder);
  return out;
}

// head and a 100-byte name, then 2 MiB of zeros that belong to no table, as
// one Brotli stream with a 64 KiB window (so that the decoder hands its
// output on at least every 64 KiB); `name_length` is what the directory
// claims for name. `first_half` is how long the input is up to where the
// stream has given the tables and the first 512 KiB of zeros.
ByteVec zeros_behind_tables(uint32_t name_length, size_t& first_half) {
  Woff2Recipe recipe;
  recipe.tables = {{"head", minimal_head()}, {"name", ByteVec(100, 'n')}};
  recipe.tables[1].orig_length = name_length;
  ByteVec first = concat({recipe.tables[0].data, recipe.tables[1].data});
  first.resize(first.size() + kMiB / 2, 0);
  size_t flushed;
  recipe.compressed = compress_in_two(first, ByteVec(3 * kMiB / 2, 0), flushed);
  const ByteVec input = build_woff2(recipe);
  first_half = input.size() - recipe.compressed->size() + flushed;
  return input;
}

// The stream is decoded only as far as the ceiling: a stream cut after its
// first 512 KiB fails at a 256 KiB ceiling, not at the cut, and only the
// tables' bytes are kept.
TEST(DecodeOptions, AStreamPastTheCeilingStopsThereKeepingOnlyItsTables) {
  constexpr uint64_t kCeiling = kMiB / 4;
  size_t first_half;
  const ByteVec whole = zeros_behind_tables(100, first_half);
  const ByteVec cut(whole.begin(), whole.begin() + first_half);
  AllocationScope scope;
  EXPECT_EQ(text_of(woff2::decode_woff2(whole, ceiling_of(kCeiling))), "Decoded font too large");
  EXPECT_LE(scope.peak(), 65536u);
  EXPECT_LE(scope.brotli_peak(), 4 * 65536u);
  // The observer registered at start-up sees Brotli's memory.
  EXPECT_GT(scope.brotli_peak(), 0u);
  EXPECT_EQ(text_of(woff2::decode_woff2(cut, ceiling_of(kCeiling))), "Decoded font too large");
  // Under a ceiling past the zeros the cut shows, and the whole decodes.
  EXPECT_EQ(text_of(woff2::decode_woff2(cut, ceiling_of(4 * kMiB))), "Unexpected EOF");
  EXPECT_TRUE(woff2::decode_woff2(whole, ceiling_of(4 * kMiB)).ok());
}

// A table that claims nearly 4 GiB holds at most what comes, and never more
// than the ceiling.
TEST(DecodeOptions, ATableClaimingNearly4GiBHoldsNoMoreThanTheCeiling) {
  constexpr uint64_t kCeiling = kMiB / 4;
  size_t first_half;
  const ByteVec input = zeros_behind_tables(0xFFFFFFF0, first_half);
  AllocationScope scope;
  EXPECT_EQ(text_of(woff2::decode_woff2(input, ceiling_of(kCeiling))), "Decoded font too large");
  EXPECT_LE(scope.peak(), kCeiling + 65536);
}

// Success needs a budget of at least the most the decoder's buffers hold at
// once: below it every decode is Out of memory, from it on every decode
// gives the same font. That most is within the memory model. Without
// reservations the buffers grow, by pages past 64 KiB.
TEST(DecodeOptions, TheMemoryBudgetBoundsTheDecodersOwnBuffers) {
  for (const bool reserved : {true, false})
  for (const char* file : {"katex/dist/fonts/KaTeX_Main-Regular.woff2",
                           "source-code-pro/WOFF2/VF/SourceCodeVF-Upright.otf.woff2"}) {
    SCOPED_TRACE(std::string(file) + (reserved ? "" : ", nothing reserved"));
    const std::optional<ByteVec> font = read_node_module_file(file);
    if (!font) GTEST_SKIP() << "dev dependency fonts not installed";
    const woff2::Bytes reference = woff2::decode_woff2(*font).value();
    woff2::DecodeOptions options;
    if (!reserved) options.reserve_factor = options.reserve_slack = 0;
    const auto decode_within = [&](uint64_t budget) {
      options.memory_budget = budget;
      return woff2::decode_woff2(*font, options);
    };
    // The memory model's bound is enough; the least that is, bisected.
    uint64_t fails = 0, decodes = woff2_stream(*font).size() + reference.size() + kMiB;
    ASSERT_TRUE(decode_within(decodes).ok());
    while (decodes - fails > 1) {
      const uint64_t mid = fails + (decodes - fails) / 2;
      (decode_within(mid).ok() ? decodes : fails) = mid;
    }
    // Tables land in place, so a font without glyf needs no more than itself.
    EXPECT_GE(decodes, reference.size());
    for (uint64_t budget = 0; budget < decodes; budget += decodes / 16 + 1) {
      const auto r = decode_within(budget);
      ASSERT_FALSE(r.ok()) << budget;
      EXPECT_EQ(r.error().kind(), woff2::ErrorKind::OutOfMemory) << budget;
      EXPECT_EQ(r.error().text(), "Out of memory");
    }
    for (uint64_t budget = decodes; budget < 2 * decodes; budget += decodes / 4 + 1) {
      const auto r = decode_within(budget);
      ASSERT_TRUE(r.ok()) << budget;
      EXPECT_EQ(r.value(), reference);
    }
  }
}

}  // namespace
}  // namespace woff2_test
