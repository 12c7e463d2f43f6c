#include <gtest/gtest.h>

#include <random>
#include <span>
#include <vector>

#include "encode/compress_stream.h"
#include "support/test_bytes.h"

namespace woff2_test {
namespace {

ByteVec compressed(std::span<const std::span<const uint8_t>> pieces,
                   std::span<const size_t> flush_before) {
  woff2::Bytes out;
  woff2::BrotliSettings settings;
  settings.quality = 9;
  EXPECT_TRUE(woff2::compress_stream(pieces, settings, {}, out, flush_before).ok());
  return ByteVec(out.begin(), out.end());
}

// Meta-blocks end before the pieces asked for, an empty one among them; the
// stream still decodes to the pieces joined, and the ends change it.
TEST(CompressStream, EndsMetaBlocksWhereAskedAndDecodesToThePiecesJoined) {
  std::mt19937 rng(7);
  ByteVec a(6000), b(40, 'b'), empty, c(9000);
  for (uint8_t& x : a) x = static_cast<uint8_t>(rng() % 16);
  for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint8_t>(i * 7);
  const std::span<const uint8_t> pieces[] = {a, b, empty, c};
  ByteVec joined;
  for (const auto& p : pieces) joined.insert(joined.end(), p.begin(), p.end());

  const ByteVec plain = compressed(pieces, {});
  EXPECT_EQ(brotli_decompress(plain), joined);
  const std::vector<std::vector<size_t>> ends = {{1}, {3}, {1, 2, 3}, {2}};
  for (const std::vector<size_t>& at : ends) {
    const ByteVec split = compressed(pieces, at);
    EXPECT_EQ(brotli_decompress(split), joined) << at.size();
    EXPECT_NE(split, plain) << at.size();
  }
}

}  // namespace
}  // namespace woff2_test
