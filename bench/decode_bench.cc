// Measures decode_woff2 against its floor: the same font's Brotli stream
// decompressed alone, in one call, into a buffer sized in advance. Both run
// in the same loop, alternating which goes first, and are compared by the
// median of their ratio pair by pair. A second loop times the decoder's
// stages on their own so the summary can say where the time beyond the
// floor goes.
//
// Usage: woff2_bench [benchmark flags] [--budget_ms=N] [--json=FILE]
//                    [--peak_memory] [--summary_only] [--decode_loop=N]
//                    [--decode_only] [--faults] [--peak_only] [--serve=IN,OUT]
//                    [FONT_OR_DIR...]
// Without fonts it runs the dev-dependency corpus under node_modules.
// --summary_only leaves out Google Benchmark's own table; --decode_loop=N
// only decodes every font N times, for a profiler; --decode_only times the
// decode alone for the budget and prints each font's median in nanoseconds;
// --faults prints the minor page faults of one decode and of the floor (into
// a buffer of its own allocated for the call), medians over repeated calls,
// beside the pages the output and the stream fill; --peak_only measures
// the peak memory of one decode and of the floor and prints only that;
// --serve reads lines "FONT_INDEX COUNT" from the named pipe IN and answers
// each on OUT with the times of COUNT decodes of that font, for a caller
// that interleaves them with its own measurements.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "decode/decode_woff2.h"
#include "base/limits.h"
#include "glyf_decoder/glyf_decoder.h"
#include "glyf_decoder/point_kernel_select.h"
#include "ttf_header/table_checksum.h"
#include "woff2/brotli_stream.h"
#include "base/byte_reader.h"
#include "woff2/collection_directory/collection_directory.h"
#include "woff2/table_directory/table_directory.h"
#include "base/tag.h"
#include "woff2/woff2_header.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kTrueTypeFlavor = 0x00010000;
constexpr uint32_t kCffFlavor = woff2::make_tag("OTTO");

const char* const kDefaultCorpus[] = {
    "node_modules/katex/dist/fonts",
    "node_modules/source-code-pro/WOFF2",
    "node_modules/@tabler/icons-webfont/dist/fonts",
    "node_modules/remixicon/fonts",
    "node_modules/@phosphor-icons/web/src",
    "node_modules/@fontsource/dejavu-sans/files",
    // CJK subsets whose rebuilt glyf outgrows what the directory's lengths
    // suggest, and one whole CJK font of 2.6 MB out.
    "node_modules/@fontsource/noto-sans-sc/files/noto-sans-sc-45-100-normal.woff2",
    "node_modules/@fontsource/noto-sans-sc/files/noto-sans-sc-46-400-normal.woff2",
    "node_modules/@fontsource/noto-sans-sc/files/noto-sans-sc-60-500-normal.woff2",
    "node_modules/@fontsource/noto-sans-sc/files/noto-sans-sc-63-400-normal.woff2",
    "node_modules/@fontsource/noto-sans-sc/files/noto-sans-sc-64-400-normal.woff2",
    "node_modules/@fontsource/noto-sans-sc/files/noto-sans-sc-chinese-simplified-400-normal.woff2",
};

struct Font {
  std::string name;
  std::string path;
  std::vector<uint8_t> bytes;
  uint32_t flavor = 0;
  woff2::TableDirectory directory;
  std::optional<woff2::CollectionDirectory> collection;
  size_t stream_start = 0;    // first byte of the Brotli stream in `bytes`
  size_t stream_size = 0;     // decompressed length
  size_t output_size = 0;     // decoded font length
  size_t glyf_offset = 0;     // transformed glyf in the decompressed stream
  size_t glyf_length = 0;     // 0 when there is none to rebuild
};

// Per-font medians, in nanoseconds. The stages are measured beside their
// own run of the floor and the decode (stage_floor, stage_decode).
struct Figures {
  double floor = 0, decode = 0, ratio = 0, stage_floor = 0, stage_decode = 0, glyf = 0,
         checksum = 0;
  // Round by round against that round's floor, in % of it: the glyf and loca
  // rebuild, the checksums of the output, and the rest; and glyf's share of
  // the decode.
  double beyond[3] = {0, 0, 0};
  double glyf_share = 0;
};

struct PeakMemory {
  long growth = -1;  // bytes of resident memory one decode added at its peak
  long bound = 0;
  long floor = -1;   // the same for the floor, into a buffer of its own
};

std::vector<Font> g_fonts;
std::vector<Figures> g_figures;
std::vector<PeakMemory> g_peaks;

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* kind_name(uint32_t flavor) {
  if (flavor == kTrueTypeFlavor) return "TrueType";
  if (flavor == kCffFlavor) return "CFF";
  return "collection";
}

// Reads the directories the way the decoder does and records where the
// Brotli stream starts and what it decodes to.
std::optional<Font> load_font(const fs::path& path) {
  Font font;
  font.path = path.string();
  font.name = path.parent_path().filename().string() + "/" + path.filename().string();
  font.bytes = read_file(font.path);
  woff2::ByteReader reader(font.bytes);
  auto header = woff2::read_woff2_header(reader);
  if (!header) return std::nullopt;
  font.flavor = header.value().flavor;
  auto directory = woff2::read_table_directory(reader, header.value().numTables);
  if (!directory) return std::nullopt;
  font.directory = std::move(directory.value());
  if (font.flavor == woff2::kCollectionFlavor) {
    auto collection = woff2::read_collection_directory(reader, header.value().numTables);
    if (!collection) return std::nullopt;
    font.collection = std::move(collection.value());
  }
  font.stream_start = reader.position();

  auto stream = woff2::decompress_stream(reader, font.directory, uint64_t{1} << 32);
  if (!stream) return std::nullopt;
  size_t decoded = 0;
  std::vector<uint8_t> all(stream.value().size() + (1 << 20));
  decoded = all.size();
  if (BrotliDecoderDecompress(font.bytes.size() - font.stream_start,
                              font.bytes.data() + font.stream_start, &decoded,
                              all.data()) != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::nullopt;
  }
  font.stream_size = decoded;
  uint64_t at = 0;
  for (const woff2::TableDirectoryEntry& e : font.directory.entries) {
    if (e.tag == woff2::kGlyfTag && e.transformed && font.glyf_length == 0) {
      font.glyf_offset = static_cast<size_t>(at);
      font.glyf_length = e.streamLength;
    }
    at += e.streamLength;
  }
  auto out = woff2::decode_woff2(font.bytes);
  if (!out) return std::nullopt;
  font.output_size = out.value().size();
  return font;
}

std::vector<Font> load_corpus(const std::vector<std::string>& args) {
  std::vector<fs::path> files;
  std::vector<std::string> roots = args;
  if (roots.empty()) {
    for (const char* dir : kDefaultCorpus) roots.push_back(std::string(WOFF2_SOURCE_DIR) + "/" + dir);
  }
  for (const std::string& root : roots) {
    if (fs::is_directory(root)) {
      std::vector<fs::path> found;
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file() && e.path().extension() == ".woff2") found.push_back(e.path());
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(root)) {
      files.push_back(root);
    } else {
      std::fprintf(stderr, "woff2_bench: no such font or directory: %s\n", root.c_str());
    }
  }
  std::vector<Font> fonts;
  for (const fs::path& file : files) {
    std::optional<Font> font = load_font(file);
    if (font) {
      fonts.push_back(std::move(*font));
    } else {
      std::fprintf(stderr, "woff2_bench: skipped, does not decode: %s\n", file.c_str());
    }
  }
  return fonts;
}

double ns_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void run_font(benchmark::State& state, size_t index) {
  const Font& font = g_fonts[index];
  const uint8_t* compressed = font.bytes.data() + font.stream_start;
  const size_t compressed_size = font.bytes.size() - font.stream_start;
  std::vector<uint8_t> floor_buffer(font.stream_size);
  woff2::ByteReader stream_reader(
      std::span<const uint8_t>(font.bytes).subspan(font.stream_start));
  auto stream =
      woff2::decompress_stream(stream_reader, font.directory, uint64_t{1} << 32);
  const woff2::Bytes& decompressed = stream.value();
  const std::span<const uint8_t> glyf_in(decompressed.data() + font.glyf_offset,
                                         font.glyf_length);
  std::vector<uint8_t> whole_output(font.output_size);
  {
    auto out = woff2::decode_woff2(font.bytes);
    std::copy(out.value().begin(), out.value().end(), whole_output.begin());
  }
  std::vector<double> floor_ns, decode_ns;
  const auto time_decode = [&](std::vector<double>& times) {
    const auto t0 = Clock::now();
    auto result = woff2::decode_woff2(font.bytes);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(result.value().data());
    times.push_back(ns_between(t0, t1));
    return times.back();
  };
  const auto time_floor = [&](std::vector<double>& times) {
    size_t size = floor_buffer.size();
    const auto t0 = Clock::now();
    BrotliDecoderDecompress(compressed_size, compressed, &size, floor_buffer.data());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(floor_buffer.data());
    times.push_back(ns_between(t0, t1));
  };

  // The decode and its floor, alternating which goes first. The ratio is
  // taken pair by pair, so that a slow spell of the machine, which hits both
  // halves of a pair alike, cancels out.
  bool decode_first = false;
  std::vector<double> pair_ratios;
  for (auto _ : state) {
    decode_first = !decode_first;
    double decode_time;
    if (decode_first) {
      decode_time = time_decode(decode_ns);
      time_floor(floor_ns);
    } else {
      time_floor(floor_ns);
      decode_time = time_decode(decode_ns);
    }
    pair_ratios.push_back(decode_time / floor_ns.back());
    state.SetIterationTime(decode_time * 1e-9);
  }

  // The stages on their own, in a loop of their own so that they do not
  // disturb the caches of the loop above; the decode and the floor run here
  // too, as the base the stages are compared with. The rebuild writes into a
  // buffer reserved once, as the decode writes into its warm output, and the
  // checksums are those of the whole output, summed as the decoder sums
  // them (with the point kernel's instruction set); the rest is what the decode
  // costs beyond the floor besides them: tables landing in place, the
  // headers, the allocations.
  std::vector<double> stage_floor_ns, stage_decode_ns, glyf_ns, checksum_ns;
  woff2::Bytes glyf;
  woff2::Bytes loca;
  if (!glyf.reserve(font.output_size)) {
    state.SkipWithError("out of memory");
    return;
  }
  const auto stage_rounds = std::max<benchmark::IterationCount>(31, state.iterations() / 2);
  for (benchmark::IterationCount round = 0; round < stage_rounds; ++round) {
    time_floor(stage_floor_ns);
    time_decode(stage_decode_ns);
    if (font.glyf_length > 0) {
      glyf.clear();
      const auto t0 = Clock::now();
      auto done = woff2::reconstruct_glyf_loca(glyf_in, glyf, loca, woff2::kMaxSfntSize);
      const auto t1 = Clock::now();
      benchmark::DoNotOptimize(done.ok());
      glyf_ns.push_back(ns_between(t0, t1));
    }
    const auto t0 = Clock::now();
    uint32_t sum = woff2::table_checksum(whole_output, woff2::active_point_kernel().sum_words);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(sum);
    checksum_ns.push_back(ns_between(t0, t1));
  }

  Figures f;
  f.floor = median(floor_ns);
  f.decode = median(decode_ns);
  f.ratio = median(pair_ratios);
  f.stage_floor = median(stage_floor_ns);
  f.stage_decode = median(stage_decode_ns);
  f.glyf = median(glyf_ns);
  f.checksum = median(checksum_ns);
  std::vector<double> beyond[3], shares;
  for (size_t r = 0; r < stage_floor_ns.size(); ++r) {
    const double floor = stage_floor_ns[r];
    const double glyf = glyf_ns.empty() ? 0 : glyf_ns[r];
    beyond[0].push_back(100 * glyf / floor);
    beyond[1].push_back(100 * checksum_ns[r] / floor);
    beyond[2].push_back(100 * (stage_decode_ns[r] - floor - glyf - checksum_ns[r]) / floor);
    shares.push_back(glyf / stage_decode_ns[r]);
  }
  for (int k = 0; k < 3; ++k) f.beyond[k] = median(beyond[k]);
  f.glyf_share = median(shares);
  g_figures[index] = f;
  state.counters["floor_us"] = f.floor / 1000;
  state.counters["decode_us"] = f.decode / 1000;
  state.counters["ratio"] = f.ratio;
  state.counters["glyf_share"] = f.glyf_share;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * font.output_size));
}

// Resident memory figures of this process, in bytes.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line[n] == ':') return std::stol(line.substr(n + 1));
  }
  return -1;
}

// How far resident memory rises above what the process held just before
// `call`, in bytes; -1 when that cannot be read.
template <typename Call>
long peak_growth(Call&& call) {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5" << std::flush;  // resets the peak to the current size
  if (!clear) return -1;
  const long before = status_kb("VmRSS");
  const bool done = call();
  const long peak = status_kb("VmHWM");
  return done && before >= 0 && peak >= 0 ? (peak - before) * 1024 : -1;
}

// One peak measured in a fresh process of this program (--peak_of=WHAT), so
// that no memory another decode freed is reused: "decode" decodes the file,
// "floor" decompresses its stream alone into a buffer allocated for it.
long fresh_peak(const Font& font, const char* what) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    const std::string mode = std::string("--peak_of=") + what;
    const std::string start = std::to_string(font.stream_start);
    const std::string size = std::to_string(font.stream_size);
    execl("/proc/self/exe", "woff2_bench", mode.c_str(), font.path.c_str(), start.c_str(),
          size.c_str(), static_cast<char*>(nullptr));
    _exit(1);
  }
  close(pipe_fds[1]);
  char answer[32] = {};
  long growth = -1;
  if (pid > 0 && read(pipe_fds[0], answer, sizeof answer - 1) > 0) growth = std::atol(answer);
  close(pipe_fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return growth;
}

// The child's side of fresh_peak: prints the growth.
int run_peak_of(const std::string& what, const char* path, size_t stream_start,
                size_t stream_size) {
  std::vector<uint8_t> input = read_file(path);
  long growth = -1;
  if (what == "decode") {
    growth = peak_growth([&] { return woff2::decode_woff2(input).ok(); });
  } else if (what == "floor" && stream_start <= input.size()) {
    growth = peak_growth([&] {
      std::unique_ptr<uint8_t[]> buffer(new uint8_t[stream_size]);
      size_t size = stream_size;
      return BrotliDecoderDecompress(input.size() - stream_start, input.data() + stream_start,
                                     &size, buffer.get()) == BROTLI_DECODER_RESULT_SUCCESS;
    });
  }
  std::printf("%ld\n", growth);
  return growth < 0;
}

// Decodes each font once in a fresh process, and decompresses its stream
// alone in another (the floor), and reports how far each one's resident
// memory rose.
PeakMemory measure_peak(const Font& font) {
  PeakMemory result;
  result.bound = static_cast<long>(font.bytes.size() + font.stream_size + font.output_size) +
                 (4L << 20) + (1L << 20);
  result.growth = fresh_peak(font, "decode");
  result.floor = fresh_peak(font, "floor");
  return result;
}

long minor_faults() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The median minor faults of `rounds` calls of `call`, after a few that warm
// the allocator up.
template <typename Call>
double median_faults(int rounds, Call&& call) {
  for (int k = 0; k < 5; ++k) call();
  std::vector<double> faults;
  for (int k = 0; k < rounds; ++k) {
    const long f0 = minor_faults();
    call();
    faults.push_back(static_cast<double>(minor_faults() - f0));
  }
  return median(faults);
}

// The mean minor faults of `rounds` calls of `call`, each keeping what it
// made until the last is done, as a caller that holds its results does: the
// allocator cannot hand one call's pages to the next.
template <typename Call>
double kept_faults(int rounds, Call&& call) {
  using Kept = decltype(call());
  std::vector<Kept> kept;
  kept.reserve(rounds);
  const long f0 = minor_faults();
  for (int k = 0; k < rounds; ++k) kept.push_back(call());
  return static_cast<double>(minor_faults() - f0) / rounds;
}

// Faults per call of the decode and of the floor, each font in turn: calls
// that free their results at once, and calls whose results are kept.
void print_faults() {
  std::printf("%-44s %7s %7s %7s %7s %7s | kept: %7s %7s %7s\n", "font", "out pg", "decode",
              "beyond", "strm pg", "floor", "decode", "beyond", "floor");
  std::vector<double> beyond, kept_beyond, floor_beyond;
  for (const Font& font : g_fonts) {
    const auto decode = [&] {
      auto out = woff2::decode_woff2(font.bytes);
      benchmark::DoNotOptimize(out.value().data());
      return std::move(out.value());
    };
    const auto floor = [&] {
      std::unique_ptr<uint8_t[]> buffer(new uint8_t[font.stream_size]);
      size_t size = font.stream_size;
      BrotliDecoderDecompress(font.bytes.size() - font.stream_start,
                              font.bytes.data() + font.stream_start, &size, buffer.get());
      benchmark::DoNotOptimize(buffer.get());
      return buffer;
    };
    const double decode_faults = median_faults(41, decode);
    const double floor_faults = median_faults(41, floor);
    const double kept_decode = kept_faults(20, decode);
    const double kept_floor = kept_faults(20, floor);
    const double out_pages = std::ceil(font.output_size / 4096.0);
    const double stream_pages = std::ceil(font.stream_size / 4096.0);
    beyond.push_back(decode_faults - out_pages);
    kept_beyond.push_back(kept_decode - out_pages);
    floor_beyond.push_back(kept_floor - stream_pages);
    std::printf("%-44s %7.0f %7.0f %7.0f %7.0f %7.0f | kept: %7.0f %7.0f %7.0f\n",
                font.name.c_str(), out_pages, decode_faults, decode_faults - out_pages,
                stream_pages, floor_faults, kept_decode, kept_decode - out_pages, kept_floor);
  }
  std::printf("median faults beyond the output's pages: %.0f; results kept: %.0f "
              "(the floor's beyond its stream's: %.0f)\n",
              median(beyond), median(kept_beyond), median(floor_beyond));
}

// Prints nothing, for --summary_only.
class QuietReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>&) override {}
};

void print_peaks();

void print_summary() {
  std::printf("\nglyf point kernel: %s\n", woff2::active_point_kernel().name);
  std::printf("\n%-44s %-10s %8s %8s %9s %9s %6s %6s  %s\n", "font", "kind", "in KB",
              "out KB", "floor us", "decode us", "ratio", "glyf%",
              "beyond the floor, % of it:  glyf checksums  rest");
  std::vector<double> ratios[3];
  std::vector<double> shares[3];
  std::vector<double> parts[3][3];
  for (size_t i = 0; i < g_fonts.size(); ++i) {
    const Font& font = g_fonts[i];
    const Figures& f = g_figures[i];
    if (f.floor <= 0) continue;
    const int part = font.flavor == kTrueTypeFlavor ? 0 : font.flavor == kCffFlavor ? 1 : 2;
    const double ratio = f.ratio;
    const double share = f.glyf_share;
    ratios[part].push_back(ratio);
    shares[part].push_back(share);
    for (int k = 0; k < 3; ++k) parts[part][k].push_back(f.beyond[k]);
    std::printf("%-44s %-10s %8.1f %8.1f %9.1f %9.1f %6.3f %5.1f%%  %+5.1f %+9.1f %+5.1f\n",
                font.name.c_str(), kind_name(font.flavor), font.bytes.size() / 1024.0,
                font.output_size / 1024.0, f.floor / 1000, f.decode / 1000, ratio,
                100 * share, f.beyond[0], f.beyond[1], f.beyond[2]);
  }
  std::printf("\nMedian decode/floor over the corpus:\n");
  const char* names[3] = {"TrueType", "CFF", "collection"};
  for (int part = 0; part < 3; ++part) {
    if (ratios[part].empty()) continue;
    std::printf("  %-10s %3zu fonts  ratio %.3f  glyf share of the decode %.1f%%\n", names[part],
                ratios[part].size(), median(ratios[part]), 100 * median(shares[part]));
    std::printf("             beyond the floor, %% of it: glyf %+.1f, checksums %+.1f, "
                "the rest %+.1f\n",
                median(parts[part][0]), median(parts[part][1]), median(parts[part][2]));
  }
  print_peaks();
}

void print_peaks() {
  if (!g_peaks.empty()) {
    std::printf("\nPeak resident growth of one decode (bound: input + stream + output + 4 MiB window + 1 MiB):\n");
    size_t over = 0;
    double worst = 0;
    size_t worst_index = 0;
    for (size_t i = 0; i < g_fonts.size(); ++i) {
      const PeakMemory& p = g_peaks[i];
      if (p.growth < 0 || p.growth > p.bound) ++over;
      const double use = static_cast<double>(p.growth) / p.bound;
      if (use > worst) {
        worst = use;
        worst_index = i;
      }
    }
    std::vector<double> over_floor;
    for (size_t i = 0; i < g_fonts.size(); ++i) {
      if (g_fonts[i].bytes.size() > 100000 && g_peaks[i].floor > 0) {
        over_floor.push_back(static_cast<double>(g_peaks[i].growth) / g_peaks[i].floor);
      }
      if (g_fonts[i].bytes.size() <= 100000 && i != worst_index) continue;
      std::printf("  %-44s growth %7.2f MiB  bound %7.2f MiB  floor %7.2f MiB  %.2fx\n",
                  g_fonts[i].name.c_str(), g_peaks[i].growth / 1048576.0,
                  g_peaks[i].bound / 1048576.0, g_peaks[i].floor / 1048576.0,
                  static_cast<double>(g_peaks[i].growth) / g_peaks[i].floor);
    }
    std::printf("  %zu of %zu fonts over the bound%s\n", over, g_fonts.size(),
                over ? "  ** FAILED **" : "");
    if (!over_floor.empty()) {
      std::printf("  inputs above 100 KB: growth / the floor's, median %.2f, worst %.2f\n",
                  median(over_floor), *std::max_element(over_floor.begin(), over_floor.end()));
    }
  }
}

void write_json(const std::string& path) {
  std::ofstream out(path);
  out << "{\"fonts\":[";
  for (size_t i = 0; i < g_fonts.size(); ++i) {
    const Font& font = g_fonts[i];
    const Figures& f = g_figures[i];
    out << (i ? "," : "") << "\n{\"path\":\"" << fs::absolute(font.path).string()
        << "\",\"kind\":\"" << kind_name(font.flavor) << "\",\"input\":" << font.bytes.size()
        << ",\"output\":" << font.output_size << ",\"stream_start\":" << font.stream_start
        << ",\"floor_ns\":" << f.floor << ",\"decode_ns\":" << f.decode
        << ",\"ratio\":" << f.ratio
        << ",\"stage_floor_ns\":" << f.stage_floor << ",\"stage_decode_ns\":" << f.stage_decode
        << ",\"glyf_ns\":" << f.glyf << ",\"checksum_ns\":" << f.checksum;
    if (!g_peaks.empty()) {
      out << ",\"peak_growth\":" << g_peaks[i].growth << ",\"peak_bound\":" << g_peaks[i].bound;
    }
    out << "}";
  }
  out << "\n]}\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strncmp(argv[1], "--peak_of=", 10) == 0) {
    return run_peak_of(argv[1] + 10, argv[2], std::strtoul(argv[3], nullptr, 10),
                       std::strtoul(argv[4], nullptr, 10));
  }
  benchmark::Initialize(&argc, argv);
  double budget_ms = 400;
  std::string json;
  bool peak_memory = false;
  bool summary_only = false;
  long decode_loop = 0;
  bool decode_only = false;
  bool faults = false;
  bool peak_only = false;
  std::string serve;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--budget_ms=", 0) == 0) {
      budget_ms = std::stod(arg.substr(12));
    } else if (arg.rfind("--json=", 0) == 0) {
      json = arg.substr(7);
    } else if (arg.rfind("--decode_loop=", 0) == 0) {
      decode_loop = std::stol(arg.substr(14));
    } else if (arg.rfind("--serve=", 0) == 0) {
      serve = arg.substr(8);
    } else if (arg == "--peak_only") {
      peak_memory = peak_only = true;
    } else if (arg == "--faults") {
      faults = true;
    } else if (arg == "--decode_only") {
      decode_only = true;
    } else if (arg == "--summary_only") {
      summary_only = true;
    } else if (arg == "--peak_memory") {
      peak_memory = true;
    } else {
      paths.push_back(arg);
    }
  }
  g_fonts = load_corpus(paths);
  if (g_fonts.empty()) {
    std::fprintf(stderr, "woff2_bench: no fonts to measure\n");
    return 1;
  }
  if (decode_loop > 0) {
    for (const Font& font : g_fonts) {
      for (long k = 0; k < decode_loop; ++k) {
        auto out = woff2::decode_woff2(font.bytes);
        benchmark::DoNotOptimize(out.value().data());
      }
    }
    return 0;
  }
  if (!serve.empty()) {
    const size_t comma = serve.find(',');
    std::ifstream in(serve.substr(0, comma));
    std::ofstream out(serve.substr(comma + 1));
    size_t index;
    long count;
    while (in >> index >> count) {
      if (index >= g_fonts.size()) break;
      for (long k = 0; k < count; ++k) {
        const auto t0 = Clock::now();
        auto result = woff2::decode_woff2(g_fonts[index].bytes);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(result.value().data());
        out << (k ? " " : "") << ns_between(t0, t1);
      }
      out << std::endl;
    }
    return 0;
  }
  if (faults) {
    print_faults();
    return 0;
  }
  if (decode_only) {
    for (const Font& font : g_fonts) {
      std::vector<double> times;
      const auto end = Clock::now() + std::chrono::duration<double, std::milli>(budget_ms);
      while (Clock::now() < end || times.size() < 31) {
        const auto t0 = Clock::now();
        auto out = woff2::decode_woff2(font.bytes);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(out.value().data());
        times.push_back(ns_between(t0, t1));
      }
      std::printf("%s %.0f\n", fs::absolute(font.path).c_str(), median(times));
    }
    return 0;
  }
  g_figures.resize(g_fonts.size());
  if (peak_memory) {
    for (const Font& font : g_fonts) g_peaks.push_back(measure_peak(font));
    if (peak_only) {
      print_peaks();
      return 0;
    }
  }

  for (size_t i = 0; i < g_fonts.size(); ++i) {
    // Size the run from a few decodes so every font gets about the budget;
    // one iteration runs the decode, the floor and each stage once.
    std::vector<double> probe;
    for (int k = 0; k < 5; ++k) {
      const auto t0 = Clock::now();
      auto out = woff2::decode_woff2(g_fonts[i].bytes);
      probe.push_back(ns_between(t0, Clock::now()));
    }
    const double per_iteration = 4.5 * median(probe);
    const auto iterations = static_cast<benchmark::IterationCount>(
        std::clamp(budget_ms * 1e6 / per_iteration, 31.0, 20001.0));
    benchmark::RegisterBenchmark(g_fonts[i].name.c_str(),
                                 [i](benchmark::State& s) { run_font(s, i); })
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  if (summary_only) {
    QuietReporter quiet;
    benchmark::RunSpecifiedBenchmarks(&quiet);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  print_summary();
  if (!json.empty()) write_json(json);
  return 0;
}
