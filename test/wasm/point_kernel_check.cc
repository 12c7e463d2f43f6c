// The WebAssembly point kernels against the generic one, as a WASI command
// (no test framework exists for wasm32 here): random runs of every triplet,
// data cut at every byte near its end, chained runs, the glyphs of the fonts
// named on the command line. Each run's data, and in a second pass its flags,
// end where linear memory ends, so that a read past them traps; guard bytes
// around every output catch a write past what the kernel may write.
// test/wasm/run-point-kernel-check.js runs it under node:wasi.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "glyf_decoder/point_kernel.h"
#include "glyf_decoder/point_kernel_select.h"
#include "glyf_decoder/triplet_table.h"
#include "support/simple_glyphs.h"

namespace {

using woff2::PointKernel;
using woff2::PointRun;
using woff2::PointRunSizes;
using woff2::PointState;

// Room at the end of linear memory that nothing else uses: the heap is
// grown beforehand so that no allocation grows memory past it afterwards.
// Kept small: Node 20's node:wasi was seen to crash when an instance whose
// memory had grown past about 20 MiB returned.
constexpr size_t kHeapReserve = size_t{16} << 20;
constexpr size_t kGuardPages = 8;
uint8_t* g_room_end = nullptr;
size_t g_memory_pages = 0;

void reserve_room() {
  // Through a volatile pointer, which the compiler cannot drop as unused.
  void* volatile heap = std::malloc(kHeapReserve);
  std::free(heap);
  const size_t first = __builtin_wasm_memory_grow(0, kGuardPages);
  if (first == static_cast<size_t>(-1)) {
    std::fprintf(stderr, "point kernel check: memory cannot grow\n");
    std::exit(2);
  }
  g_memory_pages = first + kGuardPages;
  g_room_end = reinterpret_cast<uint8_t*>((first + kGuardPages) * 65536);
}

// `bytes` copied to end where memory ends.
const uint8_t* at_memory_end(const std::vector<uint8_t>& bytes, size_t offset) {
  if (offset + bytes.size() > kGuardPages * 65536) std::abort();
  uint8_t* at = g_room_end - offset - bytes.size();
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  return at;
}

constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xA5;

// An output buffer of `size` bytes with guard bytes on both sides.
struct Guarded {
  std::vector<uint8_t> bytes;
  explicit Guarded(size_t size) : bytes(size + 2 * kGuard, kGuardByte) {}
  uint8_t* data() { return bytes.data() + kGuard; }
  bool intact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (bytes[i] != kGuardByte || bytes[bytes.size() - 1 - i] != kGuardByte) return false;
    }
    return true;
  }
};

struct Decoded {
  bool ok = true;
  size_t failed_run = 0;
  std::string fault;  // a contract the kernel broke, beyond its result
  std::vector<uint8_t> flags, x, y;
  size_t data_used = 0;
  PointState state;

  bool operator==(const Decoded& o) const {
    if (ok != o.ok || fault != o.fault) return false;
    if (!ok) return failed_run == o.failed_run;
    return flags == o.flags && x == o.x && y == o.y && data_used == o.data_used &&
           state.x == o.state.x && state.y == o.state.y && state.x_min == o.state.x_min &&
           state.y_min == o.state.y_min && state.x_max == o.state.x_max &&
           state.y_max == o.state.y_max;
  }
};

std::string describe(const Decoded& d) {
  char text[200];
  std::snprintf(text, sizeof text, "%s%s%s, %zu flags, %zu x, %zu y, %zu data bytes, box %d %d %d %d",
                d.ok ? "ok" : "failed in run ", d.ok ? "" : std::to_string(d.failed_run).c_str(),
                d.fault.empty() ? "" : (" (" + d.fault + ")").c_str(), d.flags.size(), d.x.size(),
                d.y.size(), d.data_used, d.state.x_min, d.state.y_min, d.state.x_max,
                d.state.y_max);
  return text;
}

// Decodes `flags` in runs of the given lengths (cut to what is left) and a
// last run of the rest, carrying the state. With `flags_at_end` each run's
// flags end where memory does, else its data.
Decoded decode_runs(const PointKernel& kernel, const std::vector<uint8_t>& flags,
                    const std::vector<uint8_t>& data, bool box, uint8_t extra,
                    const std::vector<size_t>& lengths, bool flags_at_end) {
  Decoded d;
  size_t at = 0;
  for (size_t r = 0; r <= lengths.size(); ++r) {
    const size_t count =
        r < lengths.size() ? std::min(lengths[r], flags.size() - at) : flags.size() - at;
    const std::vector<uint8_t> in(flags.begin() + at, flags.begin() + at + count);
    const std::vector<uint8_t> rest(data.begin() + d.data_used, data.end());
    // The other input lies far enough from the end not to mask a read.
    const uint8_t* in_at = at_memory_end(in, flags_at_end ? 0 : (size_t{1} << 18));
    const uint8_t* data_at = at_memory_end(rest, flags_at_end ? (size_t{1} << 18) : 0);
    Guarded out(count), x(2 * count), y(2 * count);
    const PointRun run{in_at, count, data_at, rest.size(), extra, box, out.data(), x.data(), y.data()};
    PointRunSizes sizes{};
    const bool ok = kernel.decode(run, d.state, sizes);
    if (!out.intact() || !x.intact() || !y.intact()) {
      d.fault = "wrote outside its outputs";
      return d;
    }
    if (!ok) {
      d.ok = false;
      d.failed_run = r;
      return d;
    }
    if (sizes.x_size > 2 * count || sizes.y_size > 2 * count || sizes.data_used > rest.size()) {
      d.fault = "sizes out of bounds";
      return d;
    }
    d.flags.insert(d.flags.end(), out.data(), out.data() + count);
    d.x.insert(d.x.end(), x.data(), x.data() + sizes.x_size);
    d.y.insert(d.y.end(), y.data(), y.data() + sizes.y_size);
    d.data_used += sizes.data_used;
    at += count;
  }
  return d;
}

size_t point_data_bytes(const std::vector<uint8_t>& flags) {
  size_t n = 0;
  for (uint8_t f : flags) n += woff2::kTriplets[f & 0x7F].data_bytes;
  return n;
}

struct Checker {
  PointKernel generic;
  std::vector<PointKernel> kernels;
  size_t cases = 0, failures = 0;

  // Every kernel against the generic one, in both placements.
  void check(const std::string& label, const std::vector<uint8_t>& flags,
             const std::vector<uint8_t>& data, bool box, uint8_t extra,
             const std::vector<size_t>& lengths, int expect_ok = -1) {
    for (bool flags_at_end : {false, true}) {
      ++cases;
      const Decoded expected = decode_runs(generic, flags, data, box, extra, lengths, flags_at_end);
      if (expect_ok >= 0 && expected.ok != (expect_ok != 0)) {
        report(label, "generic", expected, expected);
      }
      for (const PointKernel& k : kernels) {
        const Decoded got = decode_runs(k, flags, data, box, extra, lengths, flags_at_end);
        if (!(got == expected)) report(label, k.name, got, expected);
      }
    }
  }

  void report(const std::string& label, const char* kernel, const Decoded& got,
              const Decoded& expected) {
    if (++failures <= 20) {
      std::printf("MISMATCH %s, kernel %s:\n  got      %s\n  expected %s\n", label.c_str(), kernel,
                  describe(got).c_str(), describe(expected).c_str());
    }
  }
};

// Data bytes that favour the deltas at the edges of each encoding: zero,
// 255 and 256 either way, and the 16-bit extremes.
uint8_t edgy_byte(std::mt19937& rng) {
  static constexpr uint8_t kEdges[] = {0x00, 0x01, 0xFF, 0xFE, 0x80, 0x7F, 0x10, 0xF0};
  const uint32_t r = rng();
  return (r & 3) == 0 ? kEdges[(r >> 2) % 8] : static_cast<uint8_t>(r >> 8);
}

void random_runs(Checker& c) {
  std::mt19937 rng(13);
  for (size_t count = 0; count <= 300; ++count) {
    // Every triplet from a random start, or random triplets; the off-curve
    // bit at random.
    std::vector<uint8_t> flags(count);
    const uint32_t start = rng();
    const bool cycle = count % 2 == 0;
    for (size_t i = 0; i < count; ++i) {
      flags[i] = static_cast<uint8_t>((cycle ? start + i : rng()) & 0x7F) |
                 static_cast<uint8_t>(rng() & 0x80);
    }
    const size_t needed = point_data_bytes(flags);
    std::vector<uint8_t> data(needed + 80);
    for (uint8_t& b : data) b = edgy_byte(rng);

    // The data cut at every byte near its end, and followed by more bytes.
    std::vector<size_t> sizes;
    const size_t near = count % 5 == 0 ? 70 : 6;
    for (size_t d = 0; d <= std::min(needed, near); ++d) sizes.push_back(needed - d);
    for (size_t more : {1, 31, 32, 63, 64, 65, 80}) sizes.push_back(needed + more);

    for (size_t size : sizes) {
      const std::vector<uint8_t> cut(data.begin(), data.begin() + size);
      for (bool box : {false, true}) {
        const uint8_t extra = (rng() & 1) ? 0x40 : 0;
        std::vector<size_t> lengths;
        for (size_t runs = rng() % 4; runs > 0; --runs) lengths.push_back(rng() % 40);
        const std::string label = "random run of " + std::to_string(count) + " points, data of " +
                                  std::to_string(size) + (box ? ", box" : "");
        c.check(label, flags, cut, box, extra, lengths, size >= needed);
        c.check(label + ", one run", flags, cut, box, extra, {}, size >= needed);
      }
    }
  }
}

// Runs of one triplet with data of all zeros or all ones (deltas of 0, the
// one-byte edge, the 16-bit extremes), and a box that starts from a state
// near the wrap.
void uniform_runs(Checker& c) {
  for (int f = 0; f < 256; ++f) {
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x7F}, uint8_t{0x80}}) {
      for (size_t count : {1, 7, 8, 9, 16, 33}) {
        const std::vector<uint8_t> flags(count, static_cast<uint8_t>(f));
        const std::vector<uint8_t> data(point_data_bytes(flags), fill);
        c.check("flag " + std::to_string(f) + " x" + std::to_string(count) + ", fill " +
                    std::to_string(fill),
                flags, data, true, 0, {}, 1);
      }
    }
  }
}

std::vector<uint8_t> read_file(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path, "rb");
  if (!f) return bytes;
  static uint8_t buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  std::fclose(f);
  return bytes;
}

size_t real_glyphs(Checker& c, int argc, char** argv) {
  size_t glyphs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::vector<uint8_t> file = read_file(argv[i]);
    if (file.empty()) {
      std::printf("MISSING %s\n", argv[i]);
      ++c.failures;
      continue;
    }
    for (const std::vector<uint8_t>& table : woff2_test::transformed_glyf_tables(file)) {
      size_t n = 0;
      for (const woff2_test::SimpleGlyph& g : woff2_test::simple_glyphs(table)) {
        ++glyphs;
        const std::vector<uint8_t> flags(g.flags.begin(), g.flags.end());
        const std::vector<uint8_t> data(g.data.begin(), g.data.end());
        const uint8_t extra = g.overlap ? 0x40 : 0;
        const std::string label = std::string(argv[i]) + ", glyph " + std::to_string(n++);
        c.check(label, flags, data, !g.box_stored, extra, {}, 1);
        const std::vector<size_t> contours(g.contour_points.begin(), g.contour_points.end());
        c.check(label + " by contour", flags, data, true, extra, contours, 1);
      }
    }
  }
  return glyphs;
}

}  // namespace

int main(int argc, char** argv) {
  reserve_room();
  Checker c;
  c.generic = woff2::select_point_kernel(woff2::CpuFeatures{});
  const PointKernel chosen = woff2::select_point_kernel(woff2::detect_cpu_features());
  if (std::string(c.generic.name) != "generic" || std::string(chosen.name) == "generic") {
    std::printf("no SIMD kernel to check: %s and %s\n", c.generic.name, chosen.name);
    return 1;
  }
  c.kernels.push_back(chosen);
  random_runs(c);
  uniform_runs(c);
  const size_t glyphs = real_glyphs(c, argc, argv);
  if (__builtin_wasm_memory_size(0) != g_memory_pages) {
    std::printf("memory grew past the guard room (%zu pages, not %zu); raise kHeapReserve\n",
                __builtin_wasm_memory_size(0), g_memory_pages);
    return 1;
  }
  std::printf("point kernel check: %s against generic, %zu cases, %zu glyphs of %d fonts, %zu mismatches\n",
              chosen.name, c.cases, glyphs, argc - 1, c.failures);
  return c.failures == 0 ? 0 : 1;
}
