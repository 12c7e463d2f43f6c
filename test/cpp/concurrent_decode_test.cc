// Decodes from 8 threads at once: every thread must get exactly the result
// a single-threaded decode gives, for real fonts and for broken copies.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "decode/decode_woff2.h"
#include "support/test_bytes.h"

namespace woff2_test {
namespace {

struct Outcome {
  bool ok = false;
  ByteVec bytes;  // the font, or the error text
};

Outcome decode(const ByteVec& input) {
  auto result = woff2::decode_woff2(input);
  if (!result) {
    const std::string text = result.error().text();
    return {false, ByteVec(text.begin(), text.end())};
  }
  return {true, ByteVec(result.value().begin(), result.value().end())};
}

std::vector<ByteVec> inputs() {
  std::vector<ByteVec> all;
  for (const char* dir : {"katex/dist/fonts", "source-code-pro/WOFF2/VF"}) {
    for (const std::string& name : list_node_module_dir(dir, ".woff2")) {
      std::optional<ByteVec> font = read_node_module_file(std::string(dir) + "/" + name);
      if (!font) continue;
      all.push_back(*font);
      ByteVec cut = *font;  // ends inside the Brotli stream
      cut.resize(cut.size() * 2 / 3);
      all.push_back(cut);
      ByteVec flipped = *font;  // a corrupt byte in the stream
      flipped[flipped.size() / 2] ^= 0x5A;
      all.push_back(flipped);
    }
  }
  return all;
}

TEST(ConcurrentDecode, EightThreadsGetTheSingleThreadedResults) {
  const std::vector<ByteVec> all = inputs();
  ASSERT_GE(all.size(), 30u) << "the dev-dependency fonts are missing";
  std::vector<Outcome> expected;
  size_t decoded = 0;
  for (const ByteVec& input : all) {
    expected.push_back(decode(input));
    decoded += expected.back().ok;
  }
  ASSERT_GT(decoded, all.size() / 3);

  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<size_t> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Start together so that the decodes overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < 4; ++round) {
        for (size_t k = 0; k < all.size(); ++k) {
          const size_t i = (k * 7 + t * 5) % all.size();  // a different order per thread
          const Outcome got = decode(all[i]);
          if (got.ok != expected[i].ok || got.bytes != expected[i].bytes) mismatches.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace
}  // namespace woff2_test
