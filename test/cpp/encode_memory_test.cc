// One encode stays within the memory model: at its peak it holds, above what
// was held before it and Brotli's own allocations apart, at most the input +
// the transformed stream + the output + 1 MiB, and its result holds no more
// than its length and 64 KiB. Shown for the largest real fonts and for
// inputs whose directories name a table, or an offset table, many times
// over.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode/decode_woff2.h"
#include "decode/inspect_woff2.h"
#include "encode/encode_woff2.h"
#include "support/allocation_counter.h"
#include "support/test_bytes.h"

namespace woff2_test {
namespace {

constexpr uint64_t kModelSlack = uint64_t{1} << 20;

// The stream a written file holds, as its directory gives it.
uint64_t stream_of(const woff2::Bytes& file) {
  auto read = woff2::inspect_woff2({file.data(), file.size()});
  EXPECT_TRUE(read.ok());
  uint64_t total = 0;
  if (read.ok()) {
    for (const auto& e : read.value().tables.entries) total += e.streamLength;
  }
  return total;
}

// Encodes `input` at the defaults and checks the model and the result's
// capacity; gives the result's size, 0 when refused.
size_t expect_within_model(const ByteVec& input) {
  woff2::EncodeReach reach;
  size_t peak = 0;
  auto encoded = [&] {
    AllocationScope scope;
    auto result = woff2::encode_woff2(input, {}, reach);
    peak = scope.peak();
    return result;
  }();
  EXPECT_TRUE(encoded.ok()) << woff2::text_of(encoded.error());
  if (!encoded.ok()) return 0;
  const woff2::Bytes& out = encoded.value();
  const uint64_t stream = std::max(stream_of(out), reach.stream);
  EXPECT_LE(peak, input.size() + stream + out.size() + kModelSlack)
      << "input " << input.size() << ", stream " << stream << ", output " << out.size();
  EXPECT_LE(out.capacity(), out.size() + 65536);
  EXPECT_TRUE(woff2::decode_woff2({out.data(), out.size()}).ok());
  return out.size();
}

// Records of `count` tables at `offset`, of `length` bytes each, their tags
// counting up from 'AAAA' so that they sort as written.
void put_records(ByteVec& out, size_t count, uint32_t offset, uint32_t length) {
  for (size_t i = 0; i < count; ++i) {
    put_u32(out, tag_of("AAAA") + static_cast<uint32_t>(i));
    put_u32(out, 0);
    put_u32(out, offset);
    put_u32(out, length);
  }
}

// A CFF font of a head and `count` - 1 other tables, all of them the same
// `length` bytes after the records.
ByteVec many_tables(size_t count, uint32_t length) {
  const uint32_t data_at = static_cast<uint32_t>(12 + 16 * count);
  ByteVec font;
  put_tag(font, "OTTO");
  put_u16(font, static_cast<uint16_t>(count));
  put_u16(font, 0);
  put_u16(font, 0);
  put_u16(font, 0);
  put_records(font, count - 1, data_at, length);
  put_tag(font, "head");
  put_u32(font, 0);
  put_u32(font, data_at);
  put_u32(font, 54);
  const ByteVec head = minimal_head();
  put_bytes(font, head);
  font.resize(std::max<size_t>(font.size(), data_at + length), 0);
  return font;
}

// A collection of `fonts` fonts that all name one offset table of `count`
// tables of four bytes, a head among them.
ByteVec fonts_of_one_offset_table(size_t fonts, size_t count) {
  const uint32_t table_at = static_cast<uint32_t>(12 + 4 * fonts);
  const uint32_t data_at = static_cast<uint32_t>(table_at + 12 + 16 * count);
  ByteVec ttc;
  put_tag(ttc, "ttcf");
  put_u32(ttc, 0x00010000);
  put_u32(ttc, static_cast<uint32_t>(fonts));
  for (size_t f = 0; f < fonts; ++f) put_u32(ttc, table_at);
  put_tag(ttc, "OTTO");
  put_u16(ttc, static_cast<uint16_t>(count));
  put_u16(ttc, 0);
  put_u16(ttc, 0);
  put_u16(ttc, 0);
  for (size_t i = 0; i + 1 < count; ++i) {
    put_u32(ttc, tag_of("AAAA") + static_cast<uint32_t>(i));
    put_u32(ttc, 0);
    put_u32(ttc, data_at + 56 + 4 * static_cast<uint32_t>(i));
    put_u32(ttc, 4);
  }
  put_tag(ttc, "head");
  put_u32(ttc, 0);
  put_u32(ttc, data_at);
  put_u32(ttc, 54);
  const ByteVec head = minimal_head();
  put_bytes(ttc, head);
  ttc.resize(data_at + 56 + 4 * count, 0x5A);
  return ttc;
}

TEST(EncodeMemory, HostileDirectoriesStayWithinTheModel) {
  struct Case {
    const char* name;
    ByteVec input;
  };
  const Case cases[] = {
      {"65,534 empty tables", many_tables(65534, 0)},
      {"65,534 tables of the same four bytes", many_tables(65534, 4)},
      {"65,535 fonts of one offset table of 64 tables", fonts_of_one_offset_table(65535, 64)},
      {"2,000 fonts of one offset table of 4,000 tables", fonts_of_one_offset_table(2000, 4000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_within_model(c.input);
  }
}

// The largest font of each kind among the dev dependencies, as the decoder
// gives it back.
TEST(EncodeMemory, LargestRealFontsStayWithinTheModel) {
  size_t fonts = 0;
  for (const char* file : {"@fontsource/noto-sans-sc/files/noto-sans-sc-chinese-simplified-800-normal.woff2",
                           "@tabler/icons-webfont/dist/fonts/tabler-icons.woff2",
                           "source-code-pro/WOFF2/VF/SourceCodeVF-Upright.otf.woff2"}) {
    SCOPED_TRACE(file);
    const std::optional<ByteVec> woff2 = read_node_module_file(file);
    if (!woff2) continue;
    auto sfnt = woff2::decode_woff2(*woff2);
    ASSERT_TRUE(sfnt.ok()) << sfnt.error().text();
    expect_within_model(ByteVec(sfnt.value().begin(), sfnt.value().end()));
    ++fonts;
  }
  if (fonts == 0) GTEST_SKIP() << "dev dependency fonts not installed";
}

// Brotli's memory that runs out at its `fails_at`-th allocation.
struct FailingBrotliHeap {
  size_t fails_at = 0;
  size_t allocations = 0;
  size_t held = 0;
};

void* failing_alloc(void* opaque, size_t size) {
  auto& heap = *static_cast<FailingBrotliHeap*>(opaque);
  if (heap.allocations++ == heap.fails_at) return nullptr;
  ++heap.held;
  return std::malloc(size);
}

void failing_free(void* opaque, void* address) {
  if (address == nullptr) return;
  --static_cast<FailingBrotliHeap*>(opaque)->held;
  std::free(address);
}

// Each of Brotli's allocations in turn fails: the encode gives OutOfMemory
// (where Brotli's library would end the process), and nothing of the
// abandoned encoder stays allocated.
TEST(EncodeMemory, EveryFailedBrotliAllocationGivesOutOfMemory) {
  const ByteVec input = many_tables(8, 4096);
  for (size_t fails_at = 0;; ++fails_at) {
    SCOPED_TRACE(fails_at);
    FailingBrotliHeap heap;
    heap.fails_at = fails_at;
    woff2::EncodeOptions options;
    options.brotli = {failing_alloc, failing_free, &heap};
    auto encoded = woff2::encode_woff2(input, options);
    EXPECT_EQ(heap.held, 0u);
    if (encoded.ok()) {
      EXPECT_GT(fails_at, 0u);
      EXPECT_TRUE(woff2::decode_woff2({encoded.value().data(), encoded.value().size()}).ok());
      break;
    }
    ASSERT_EQ(encoded.error(), woff2::Failure::OutOfMemory);
    ASSERT_LT(fails_at, 10000u);
  }
}

}  // namespace
}  // namespace woff2_test
