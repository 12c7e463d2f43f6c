// The encoder on arbitrary bytes, seeded with real sfnt fonts and small
// collections. A refused input must carry a text of the failure table; an
// accepted one must decode, and give back every table of every font: DSIG
// left out, head equal but for checkSumAdjustment, bit 11 and a widened loca
// format, glyf and loca equal glyph for glyph (their transformed forms
// agree, since the transform is a function of the glyphs alone), or equal
// bytes where the pair was stored untransformed, and every other table
// byte for byte.
//
// Each encode is also held to the memory model: at its peak it holds, above
// what was held before it and Brotli's own allocations apart, at most the
// input + the transformed stream + the output + 1 MiB. For an accepted
// input the stream and the output are read from the file written (the
// stream as the encoder reports it where a pair it stored as it is was
// first transformed in part); for a refused one they are what the encoder
// reports it had made.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "base/failures.h"
#include "decode/decode_woff2.h"
#include "encode/encode_woff2.h"
#include "decode/inspect_woff2.h"
#include "fuzz_checks.h"
#include "glyf_encoder/transform_glyf.h"
#include "memory_model.h"

namespace {

using woff2_fuzz::be16;
using woff2_fuzz::be32;

constexpr uint32_t kTtcf = 0x74746366;
constexpr uint32_t kDsig = 0x44534947, kHead = 0x68656164, kGlyf = 0x676C7966,
                   kLoca = 0x6C6F6361, kMaxp = 0x6D617870;

struct Table {
  uint32_t tag;
  std::span<const uint8_t> bytes;
};

// The tables of each font of a file the encoder accepted (or the decoder
// wrote): every record lies within the file.
std::vector<std::vector<Table>> fonts_of(std::span<const uint8_t> file) {
  std::vector<size_t> starts;
  if (be32(file, 0) == kTtcf) {
    for (uint32_t f = 0; f < be32(file, 8); ++f) starts.push_back(be32(file, 12 + 4 * f));
  } else {
    starts.push_back(0);
  }
  std::vector<std::vector<Table>> fonts;
  for (size_t at : starts) {
    std::vector<Table> tables;
    for (size_t i = 0; i < be16(file, at + 4); ++i) {
      const size_t r = at + 12 + 16 * i;
      tables.push_back({be32(file, r), file.subspan(be32(file, r + 8), be32(file, r + 12))});
    }
    fonts.push_back(std::move(tables));
  }
  return fonts;
}

std::optional<Table> find(const std::vector<Table>& tables, uint32_t tag, size_t nth = 0) {
  for (const Table& t : tables) {
    if (t.tag == tag && nth-- == 0) return t;
  }
  return std::nullopt;
}

bool same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The transformed glyf of a font's pair, its loca format field cleared.
std::optional<woff2::Bytes> transformed(const std::vector<Table>& font) {
  const std::optional<Table> glyf = find(font, kGlyf), loca = find(font, kLoca),
                             head = find(font, kHead), maxp = find(font, kMaxp);
  const woff2::GlyfSource source{glyf->bytes, loca->bytes, be16(maxp->bytes, 4),
                                 be16(head->bytes, 50) != 0};
  woff2::Bytes out;
  if (!woff2::transform_glyf(source, false, out)) return std::nullopt;
  woff2::set_transformed_loca_format({out.data(), out.size()}, false);
  return out;
}

// The bytes of the stream a written file holds, as its directory gives
// them: a transformed table's transformLength, any other's origLength.
uint64_t stream_length(const woff2::Bytes& file) {
  const auto read = woff2::inspect_woff2({file.data(), file.size()});
  FUZZ_CHECK(read.ok());
  uint64_t total = 0;
  for (const woff2::TableDirectoryEntry& e : read.value().tables.entries) total += e.streamLength;
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  woff2::EncodeOptions options;
  options.quality = 1;  // the stream's bytes matter here, not its size
  // One input in four through every way 'max' tries (other orders, meta-blocks
  // ended between the glyf's parts).
  if (size % 4 == 0) options.effort = woff2::EncodeEffort::Max;
  woff2::EncodeReach reach;
  size_t peak = 0;
  woff2::Result<woff2::Bytes, woff2::Failure> encoded = [&] {
    woff2_test::AllocationScope scope;
    auto result = woff2::encode_woff2(input, options, reach);
    peak = scope.peak();
    return result;
  }();
  // 'max' holds the smallest file so far while it writes the next.
  const uint64_t held_file = options.effort == woff2::EncodeEffort::Max ? reach.output : 0;
  if (!encoded) {
    woff2_fuzz::check_peak(peak, size + reach.stream + reach.output + held_file);
    const std::string_view text = woff2::text_of(encoded.error());
    FUZZ_CHECK(!text.empty());
    return 0;
  }
  // A pair stored as it is may first have been transformed in part.
  const uint64_t stream = std::max(stream_length(encoded.value()), reach.stream);
  woff2_fuzz::check_peak(peak, size + stream + encoded.value().size() + held_file);
  woff2::Result<woff2::Bytes, woff2::DecodeError> decoded =
      woff2::decode_woff2({encoded.value().data(), encoded.value().size()});
  if (!decoded) std::fprintf(stderr, "decode: %s\n", decoded.error().text().c_str());
  FUZZ_CHECK(decoded);
  const std::span<const uint8_t> out(decoded.value().data(), decoded.value().size());

  const std::vector<std::vector<Table>> before = fonts_of(input), after = fonts_of(out);
  FUZZ_CHECK(before.size() == after.size());
  for (size_t f = 0; f < before.size(); ++f) {
    size_t kept = 0;
    bool glyf_pair = false;
    for (size_t i = 0; i < before[f].size(); ++i) {
      const Table& t = before[f][i];
      if (t.tag == kDsig) continue;
      ++kept;
      // Tables of one tag come back in the order the font lists them.
      size_t nth = 0;
      for (size_t j = 0; j < i; ++j) nth += before[f][j].tag == t.tag;
      const std::optional<Table> back = find(after[f], t.tag, nth);
      FUZZ_CHECK(back.has_value());
      if (t.tag == kGlyf || t.tag == kLoca) {
        glyf_pair = true;
      } else if (t.tag == kHead) {
        FUZZ_CHECK(back->bytes.size() == t.bytes.size());
        for (size_t k = 0; k < t.bytes.size(); ++k) {
          if (k >= 8 && k < 12) continue;
          uint8_t expected = t.bytes[k];
          if (k == 16) expected |= 0x08;
          if (k == 51 && back->bytes[k] == 1 && be16(t.bytes, 50) == 0) expected = 1;
          FUZZ_CHECK(back->bytes[k] == expected);
        }
      } else {
        FUZZ_CHECK(same(back->bytes, t.bytes));
      }
    }
    FUZZ_CHECK(kept == after[f].size());
    if (!glyf_pair) continue;
    const std::optional<woff2::Bytes> a = transformed(before[f]);
    const std::optional<woff2::Bytes> b = transformed(after[f]);
    if (a) {
      FUZZ_CHECK(b && *a == *b);
    } else {
      FUZZ_CHECK(same(find(before[f], kGlyf)->bytes, find(after[f], kGlyf)->bytes));
      FUZZ_CHECK(same(find(before[f], kLoca)->bytes, find(after[f], kLoca)->bytes));
    }
  }
  return 0;
}
