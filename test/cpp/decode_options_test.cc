// The limits and Brotli's allocator, set small through DecodeOptions, so
// that the ceiling and out-of-memory paths run in milliseconds.

#include <gtest/gtest.h>

#include <cstdlib>

#include "decode/decode_woff2.h"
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

}  // namespace
}  // namespace woff2_test
