// The glyf/loca rebuild alone, on arbitrary transformed glyf tables. A
// rebuild that succeeds must give a loca of numGlyphs + 1 entries that starts
// at 0, never decreases, stays 4-byte aligned and ends at the glyf length;
// rebuilding again must give the same bytes. The first rebuild is held to
// the memory model: beyond the glyf and loca it writes, 1 MiB.

#include <cstring>

#include "base/limits.h"
#include "fuzz_checks.h"
#include "memory_model.h"
#include "glyf_decoder/glyf_decoder.h"

namespace {

// Bytes already in the output buffer: glyph offsets count from after them.
constexpr uint8_t kPrefix[] = {0xAA, 0xBB, 0xCC, 0xDD};

struct Rebuilt {
  bool ok;
  woff2::Failure error;
  woff2::Bytes glyf, loca;
};

Rebuilt rebuild(std::span<const uint8_t> input, bool check_memory) {
  Rebuilt r{};
  FUZZ_CHECK(r.glyf.assign(std::begin(kPrefix), std::end(kPrefix)));
  woff2_test::AllocationScope scope;
  auto result = woff2::reconstruct_glyf_loca(input, r.glyf, r.loca,
                                             woff2::expansion_limit(input.size()));
  // The glyf as far as it got, and the loca (sized before any glyph).
  if (check_memory) woff2_fuzz::check_peak(scope, r.glyf.size() + r.loca.size());
  r.ok = result.ok();
  if (!r.ok) r.error = result.error();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  const Rebuilt first = rebuild(input, true);
  const Rebuilt second = rebuild(input, false);
  FUZZ_CHECK(first.ok == second.ok);
  if (!first.ok) {
    FUZZ_CHECK(first.error == second.error);
    return 0;
  }
  FUZZ_CHECK(first.glyf == second.glyf && first.loca == second.loca);
  FUZZ_CHECK(std::memcmp(first.glyf.data(), kPrefix, sizeof kPrefix) == 0);

  const uint64_t glyf_length = first.glyf.size() - sizeof kPrefix;
  const uint32_t num_glyphs = woff2_fuzz::be16(input, 4);
  const bool short_format = woff2_fuzz::be16(input, 6) == 0;
  FUZZ_CHECK(first.loca.size() == (short_format ? 2u : 4u) * (num_glyphs + 1));
  FUZZ_CHECK(glyf_length % 4 == 0);
  uint64_t previous = 0, count = 0;
  woff2_fuzz::for_each_loca_offset(first.loca, short_format, [&](uint64_t offset) {
    FUZZ_CHECK(count > 0 || offset == 0);
    FUZZ_CHECK(offset >= previous && offset % 4 == 0 && offset <= glyf_length);
    previous = offset;
    ++count;
  });
  FUZZ_CHECK(previous == glyf_length);
  return 0;
}
