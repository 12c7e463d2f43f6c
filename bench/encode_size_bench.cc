// The encoder's sizes against the WOFF2 files of the dev packages: for each
// way to write a file (an order of the tables and Brotli's settings) the
// ratio encode(decode(w)).length / w.length per package, its median and
// worst, and the share of fonts smaller than shipped; then the best of all
// ways per font.
//   woff2_encode_size_bench [FILTER]  (ways whose name contains FILTER)

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dev_fonts.h"
#include "encode/encode_woff2.h"

namespace {

using woff2::EncodeCandidate;
using woff2::StreamOrder;

using Font = woff2_bench::DevFont;

// One row group of the report. The name is also what FILTER is matched against, and for the
// maximum effort it selects the setting as well.
struct Way {
  std::string name;
  // Handed to the encoder as it is; the two effort ways leave it empty and differ only in the
  // effort option.
  std::vector<EncodeCandidate> candidates;
};

// Fields not set here keep the defaults of EncodeCandidate; callers change those on the returned
// copy.
EncodeCandidate way(StreamOrder order, bool font_mode = true, int block_bits = 0,
                    int window_bits = 0) {
  EncodeCandidate c;
  c.order = order;
  c.brotli.font_mode = font_mode;
  c.brotli.block_bits = block_bits;
  c.brotli.window_bits = window_bits;
  return c;
}

// Takes a copy, so sorting leaves the caller's list in font order. Needs at least one value; an
// even count averages the middle two, so 0.90, 0.94, 0.96 and 1.10 give 0.95.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The two lists run in parallel: sizes[i] is the encoded size of fonts[i]. A ratio of 9500 / 10000
// = 0.95 means 5% smaller than shipped.
void report(const std::string& name, const std::vector<Font>& fonts, const std::vector<size_t>& sizes) {
  std::map<std::string, std::vector<double>> by_package;
  std::vector<double> all;
  for (size_t i = 0; i < fonts.size(); ++i) {
    const double r = double(sizes[i]) / double(fonts[i].shipped);
    by_package[fonts[i].package].push_back(r);
    all.push_back(r);
  }
  // The parenthesis sorts before letters and @, so the map prints this total first.
  by_package["(all)"] = all;
  std::printf("== %s\n", name.c_str());
  for (const auto& [package, ratios] : by_package) {
    // Strictly below 1: a font of equal size does not count as smaller.
    const size_t smaller = std::count_if(ratios.begin(), ratios.end(), [](double r) { return r < 1; });
    std::printf("  %-24s %3zu fonts  median %.4f  worst %.4f  smaller %3.0f%%\n", package.c_str(),
                ratios.size(), median(ratios), *std::max_element(ratios.begin(), ratios.end()),
                100.0 * double(smaller) / double(ratios.size()));
  }
  // Shows each way as soon as it is done, even when the output goes to a pipe.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // An empty filter is found in every name, so all ways run.
  const std::string filter = argc > 1 ? argv[1] : "";
  // WOFF2_EVERY=K: every K-th font only, for quick looks.
  std::vector<Font> fonts = woff2_bench::decoded_dev_fonts();
  std::vector<Way> ways;
  // The split ways below pick entries 1 and 5 by position, so reordering this list changes what
  // they measure.
  const std::pair<const char*, StreamOrder> orders[] = {
      {"input", StreamOrder::Input},         {"offset", StreamOrder::Offset},
      {"tag", StreamOrder::Tag},             {"glyf-first", StreamOrder::GlyfFirst},
      {"glyf-last", StreamOrder::GlyfLast},  {"size", StreamOrder::Size},
      {"size-down", StreamOrder::SizeDown}};
  for (const auto& [name, order] : orders) ways.push_back({std::string("order ") + name, {way(order)}});
  for (const auto& [name, order] : orders) {
    ways.push_back({std::string("generic mode, order ") + name, {way(order, false)}});
  }
  for (int lgblock : {16, 17, 18, 19, 20, 21, 22, 24}) {
    ways.push_back({"lgblock " + std::to_string(lgblock), {way(StreamOrder::Input, true, lgblock)}});
  }
  ways.push_back({"window 24", {way(StreamOrder::Input, true, 0, 24)}});
  for (int quality : {9, 10}) {
    for (bool font_mode : {true, false}) {
      EncodeCandidate c = way(StreamOrder::Size, font_mode);
      c.brotli.quality = quality;
      ways.push_back({"quality " + std::to_string(quality) + (font_mode ? "" : " generic") + ", order size", {c}});
    }
  }
  for (int delta : {-3, -2, -1, 1, 2}) {
    EncodeCandidate c = way(StreamOrder::Input);
    c.brotli.window_delta = delta;
    ways.push_back({"window delta " + std::to_string(delta), {c}});
  }
  {
    EncodeCandidate c = way(StreamOrder::Input);
    c.brotli.literal_context = false;
    ways.push_back({"literal context off", {c}});
  }
  // Font mode is off throughout, so the row to compare with is "generic mode, order input".
  for (auto [npostfix, ndirect] : {std::pair{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1, 12}, {0, 16}, {2, 24}, {1, 24}, {2, 48}}) {
    EncodeCandidate c = way(StreamOrder::Input, false);
    c.brotli.npostfix = npostfix;
    c.brotli.ndirect = ndirect;
    ways.push_back({"generic distance " + std::to_string(npostfix) + "/" + std::to_string(ndirect), {c}});
  }
  // Two orders, four minimum sizes and both settings of split_after_glyf make 16 ways.
  for (const auto& [name, order] : {orders[1], orders[5]}) {
    for (uint32_t split_min : {0u, 256u, 1024u, 4096u}) {
      for (bool after : {false, true}) {
        EncodeCandidate c = way(order);
        c.split_glyf = true;
        c.split_after_glyf = after;
        c.split_min = split_min;
        ways.push_back({"split " + std::to_string(split_min) + (after ? " and after glyf" : "") +
                            ", order " + name, {c}});
      }
    }
  }
  ways.push_back({"effort default", {}});
  ways.push_back({"effort max", {}});
  std::vector<std::vector<size_t>> results;
  for (const Way& w : ways) {
    if (w.name.find(filter) == std::string::npos) continue;
    std::vector<size_t> sizes(fonts.size());
    std::vector<std::thread> threads;
    // hardware_concurrency may return 0 when the count is unknown; one worker is the least that
    // still covers the fonts.
    const size_t workers = std::max(1u, std::thread::hardware_concurrency());
    for (size_t t = 0; t < workers; ++t) {
      // Each worker strides through the fonts: with 8 workers, number 3 takes 3, 11, 19 and so on.
      // No index is shared, so sizes needs no lock as long as it is never resized here. The worker
      // number t is captured by value because the loop goes on changing it.
      threads.emplace_back([&, t] {
        for (size_t i = t; i < fonts.size(); i += workers) {
          woff2::EncodeOptions options;
          options.candidates = w.candidates;
          // Matched by name, so renaming that way means changing this line too.
          if (w.name == "effort max") options.effort = woff2::EncodeEffort::Max;
          auto encoded = woff2::encode_woff2(fonts[i].sfnt, options);
          // A failed encode becomes the largest size, which loses every minimum below and stands
          // out as a huge worst ratio in the report.
          sizes[i] = encoded ? encoded.value().size() : SIZE_MAX;
        }
      });
    }
    // The workers hold references to sizes, so all must finish before it is read.
    for (std::thread& t : threads) t.join();
    report(w.name, fonts, sizes);
    if (std::getenv("WOFF2_PER_FONT") != nullptr) {
      for (size_t i = 0; i < fonts.size(); ++i) {
        std::printf("    %-64s %8zu sfnt %9zu  %.4f\n", fonts[i].name.c_str(), fonts[i].shipped,
                    fonts[i].sfnt.size(), double(sizes[i]) / double(fonts[i].shipped));
      }
    }
    results.push_back(sizes);
  }
  // With a single way the best would only repeat its table.
  if (results.size() > 1) {
    std::vector<size_t> best(fonts.size(), SIZE_MAX);
    for (const auto& r : results) {
      for (size_t i = 0; i < fonts.size(); ++i) best[i] = std::min(best[i], r[i]);
    }
    report("best of the ways above, per font", fonts, best);
  }
  return 0;
}
