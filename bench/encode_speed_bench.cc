// The encoder's time against its floor, Brotli alone compressing the same
// stream at the same settings (the stream read back out of the encoder's own
// file), interleaved font by font at quality 11 and 5, compared by the
// median of the pairs' ratios; the glyf transform alone in ns per point;
// and one encode's peak memory against input + stream + output + Brotli's
// own + 1 MiB, for the largest dev font and a hostile one.
//   woff2_encode_speed_bench [--budget_ms=N] [--memory_only]

#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "dev_fonts.h"
#include "encode/compress_stream.h"
#include "encode/encode_woff2.h"
#include "glyf_encoder/transform_glyf.h"
#include "support/allocation_counter.h"
#include "woff2/table_directory/table_directory.h"
#include "woff2/woff2_header.h"

namespace {

using Clock = std::chrono::steady_clock;

using Font = woff2_bench::DevFont;

// The table data of a WOFF2 file: its Brotli stream decompressed.
std::vector<uint8_t> stream_of(const woff2::Bytes& w) {
  // Reading the header and directory in this order matters, because the directory starts where the
  // header ends. Neither result is checked, so this must be given files the encoder has just
  // produced.
  woff2::ByteReader r({w.data(), w.size()});
  auto h = woff2::read_woff2_header(r);
  auto d = woff2::read_table_directory(r, h.value().numTables);
  const size_t at = r.position() + (h.value().flavor == woff2::kCollectionFlavor ? 0 : 0);
  std::vector<uint8_t> out(d.value().totalStreamLength);
  // An in-out argument: it goes in as the room in the buffer and comes back as the number of bytes
  // written.
  size_t size = out.size();
  // The stream is located from the end of the file, as its last totalCompressedSize bytes, which
  // holds as long as nothing follows it.
  BrotliDecoderDecompress(h.value().totalCompressedSize, w.data() + w.size() - h.value().totalCompressedSize,
                          &size, out.data());
  (void)at;
  return out;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes its argument by value, so sorting leaves the caller's order alone. With an even count it
// gives the upper of the two middle values: for four samples, the third smallest. An empty list
// gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One table's bytes from an sfnt by tag.
std::span<const uint8_t> table(const std::vector<uint8_t>& f, const char* tag) {
  // An sfnt holds its table count at byte 4, and its 16-byte records start at byte 12. Offsets and
  // lengths are used without bounds checks, so the font must be well formed.
  const uint16_t n = woff2::load_be16(f.data() + 4);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* r = f.data() + 12 + 16 * i;
    if (std::memcmp(r, tag, 4) == 0) {
      return {f.data() + woff2::load_be32(r + 8), woff2::load_be32(r + 12)};
    }
  }
  // An absent table comes back as an empty span, which the glyf timing uses to pass over fonts
  // without glyf outlines.
  return {};
}

void peak(const char* what, const std::vector<uint8_t>& input) {
  // Declared outside the scope so that the result outlives the measurement; it starts as a failure
  // because it needs some value before the encode assigns it.
  woff2::Result<woff2::Bytes, woff2::Failure> result = woff2::Failure::OutOfMemory;
  size_t held = 0, brotli = 0;
  {
    woff2_test::AllocationScope scope;
    result = woff2::encode_woff2(input);
    // Both peaks are read while the scope is alive and before stream_of allocates its own buffer,
    // so that the decompression is not measured.
    held = scope.peak();
    brotli = scope.brotli_peak();
  }
  if (!result) {
    std::printf("  %-44s input %9zu  refused (%s), peak %zu + Brotli %zu\n", what, input.size(),
                std::string(woff2::text_of(result.error())).c_str(), held, brotli);
    return;
  }
  const size_t out = result.value().size();
  const size_t stream = stream_of(result.value()).size();
  // The verdict sets the encoder's own peak against this sum; Brotli's peak is printed beside it
  // but not added in.
  const size_t model = stream + out + (1 << 20);
  std::printf("  %-44s input %9zu  stream %9zu  output %8zu  peak %9zu + Brotli %9zu  "
              "model (besides input and Brotli) %9zu  %s; capacity %zu\n",
              what, input.size(), stream, out, held, brotli, model,
              held <= model ? "within" : "ABOVE", result.value().capacity());
}

}  // namespace

int main(int argc, char** argv) {
  // Kept in seconds, while the flag is in milliseconds: --budget_ms=300 gives 0.3, the same as the
  // default.
  double budget = 0.3;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--budget_ms=", 12) == 0) budget = std::atof(argv[i] + 12) / 1000;
  }
  bool memory_only = false;
  for (int i = 1; i < argc; ++i) memory_only = memory_only || std::strcmp(argv[i], "--memory_only") == 0;
  // WOFF2_EVERY=K: every K-th font only, for quick looks.
  std::vector<Font> fonts = woff2_bench::decoded_dev_fonts();

  for (int quality : {11, 5}) {
    if (memory_only) break;
    std::printf("== quality %d: encode_woff2 / Brotli alone on the same stream\n", quality);
    std::vector<double> all;
    for (const Font& f : fonts) {
      woff2::EncodeOptions options;
      options.quality = quality;
      auto first = woff2::encode_woff2(f.sfnt, options);
      // A font the encoder refuses adds no ratio, so the closing count covers just the fonts
      // timed.
      if (!first) continue;
      const std::vector<uint8_t> stream = stream_of(first.value());
      woff2::BrotliSettings settings;
      settings.quality = quality;
      std::vector<double> ratios;
      double encode_s = 0, floor_s = 0;
      const auto start = Clock::now();
      // Runs until the font's budget is spent but for at least three rounds, so a slow font still
      // gets a median of three ratios.
      for (int round = 0; seconds(Clock::now() - start) < budget || round < 3; ++round) {
        // Alternate which goes first.
        double times[2];
        for (int k = 0; k < 2; ++k) {
          // Even rounds time the encoder first and odd rounds Brotli first; times is indexed by
          // which, not by k, so the ratio keeps its direction.
          const int which = (round + k) % 2;
          const auto t0 = Clock::now();
          if (which == 0) {
            auto e = woff2::encode_woff2(f.sfnt, options);
            (void)e;
          } else {
            woff2::Bytes out;
            auto c = woff2::compress_stream(stream, settings, {}, out);
            (void)c;
          }
          times[which] = seconds(Clock::now() - t0);
        }
        // The milliseconds printed are those of the last round, while the ratio is the median over
        // all rounds, so dividing the two need not give the printed ratio.
        encode_s = times[0];
        floor_s = times[1];
        ratios.push_back(times[0] / times[1]);
      }
      const double r = median(ratios);
      all.push_back(r);
      std::printf("  %-52s %8.2f ms  floor %8.2f ms  ratio %.3f\n", f.name.c_str(), encode_s * 1e3,
                  floor_s * 1e3, r);
    }
    std::printf("  median ratio %.3f, worst %.3f over %zu fonts\n", median(all),
                *std::max_element(all.begin(), all.end()), all.size());
  }

  std::printf("== the glyf transform alone\n");
  std::vector<double> per_point;
  for (const Font& f : fonts) {
    if (memory_only) break;
    const auto glyf = table(f.sfnt, "glyf");
    if (glyf.empty()) continue;
    const auto loca = table(f.sfnt, "loca");
    // Byte 4 of maxp is numGlyphs, and byte 50 of head is indexToLocFormat, where nonzero means
    // four-byte loca offsets.
    const woff2::GlyfSource source{glyf, loca, woff2::load_be16(table(f.sfnt, "maxp").data() + 4),
                                   woff2::load_be16(table(f.sfnt, "head").data() + 50) != 0};
    woff2::Bytes out;
    if (!woff2::transform_glyf(source, false, out)) continue;
    const uint32_t points = woff2::load_be32(out.data() + 16);  // the flag stream: a byte a point
    std::vector<double> times;
    const auto start = Clock::now();
    // Each font gets a third of the budget here, 0.1 s by default.
    while (seconds(Clock::now() - start) < budget / 3) {
      woff2::Bytes again;
      const auto t0 = Clock::now();
      auto t = woff2::transform_glyf(source, false, again);
      times.push_back(seconds(Clock::now() - t0));
      (void)t;
    }
    const double ns = median(times) * 1e9 / points;
    per_point.push_back(ns);
    std::printf("  %-52s %8u points  %6.2f ns/point\n", f.name.c_str(), points, ns);
  }
  std::printf("  median %.2f ns/point over %zu fonts\n", median(per_point), per_point.size());

  std::printf("== peak memory of one encode\n");
  const Font* largest = &fonts[0];
  for (const Font& f : fonts) {
    if (f.sfnt.size() > largest->sfnt.size()) largest = &f;
  }
  peak(("largest: " + largest->name).c_str(), largest->sfnt);
  // Hostile: one glyph of 65,535 points in 257 flag runs, repeated as
  // many times as numGlyphs allows: a tiny input whose stream is large.
  std::vector<uint8_t> hostile;
  {
    const auto glyf = table(fonts[0].sfnt, "glyf");
    (void)glyf;
    // One contour, an empty box, a last point index of 0xFFFE (hence 65,535 points) and no
    // instructions.
    std::vector<uint8_t> g = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 0, 0};
    for (int run = 0; run < 256; ++run) {
      // Flag 0x39 is on-curve, repeated, with x and y both unchanged, so the points need no
      // coordinate bytes. The next byte counts the extra repeats: 255 runs of 256 points and one
      // of 255 make 65,535.
      g.push_back(0x39);
      g.push_back(run < 255 ? 255 : 254);
    }
    while (g.size() % 4) g.push_back(0);
    const size_t n = 300;
    std::vector<uint8_t> glyf_t, loca_t;
    // Goes one past the last glyph, since loca needs a closing offset: 301 entries for 300 glyphs.
    for (size_t i = 0; i <= n; ++i) {
      const uint32_t o = static_cast<uint32_t>(i * g.size());
      for (int k = 3; k >= 0; --k) loca_t.push_back(static_cast<uint8_t>(o >> (8 * k)));
      if (i < n) glyf_t.insert(glyf_t.end(), g.begin(), g.end());
    }
    std::vector<uint8_t> head_t(54, 0), maxp_t = {0, 0, 0x50, 0, static_cast<uint8_t>(n >> 8),
                                                  static_cast<uint8_t>(n)};
    // Selects long loca offsets, matching the four-byte entries written above.
    head_t[51] = 1;
    const std::vector<std::pair<const char*, std::vector<uint8_t>*>> tables = {
        {"glyf", &glyf_t}, {"head", &head_t}, {"loca", &loca_t}, {"maxp", &maxp_t}};
    hostile = {0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0};
    // Table data starts after the 12-byte header and four records, at 76. The glyph is 526 bytes
    // padded to 528, so glyf takes 158,400 and head lands at 158,476.
    uint32_t at = 12 + 16 * 4;
    for (const auto& [tag, data] : tables) {
      hostile.insert(hostile.end(), tag, tag + 4);
      for (uint32_t v : {0u, at, static_cast<uint32_t>(data->size())}) {
        for (int k = 3; k >= 0; --k) hostile.push_back(static_cast<uint8_t>(v >> (8 * k)));
      }
      // Must round up exactly as the padding loop below does, or the recorded offsets would miss
      // their tables.
      at += static_cast<uint32_t>((data->size() + 3) & ~size_t{3});
    }
    for (const auto& [tag, data] : tables) {
      hostile.insert(hostile.end(), data->begin(), data->end());
      while (hostile.size() % 4) hostile.push_back(0);
    }
  }
  peak("hostile: 300 glyphs of 65,535 points each", hostile);
  return 0;
}
