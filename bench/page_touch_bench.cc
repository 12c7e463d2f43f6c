// What writing a buffer costs by where its memory comes from: pages already
// written, fresh 4 KiB pages faulted in one by one, fresh pages populated in
// one call before writing, and 2 MiB-aligned regions advised as huge pages,
// with and without the unused tail unmapped after writing. Sizes span the
// outputs of the benchmark corpus and beyond.
//
// Usage: woff2_page_touch_bench [ROUNDS]   (Linux only)

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kHugePage = size_t{2} << 20;

long minor_faults() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

uint8_t* map(size_t n) {
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    std::perror("mmap");
    std::exit(1);
  }
  return static_cast<uint8_t*>(p);
}

// Whole huge pages holding `n` bytes, aligned to one and advised as huge.
uint8_t* map_huge(size_t n, size_t& mapped) {
  mapped = (n + kHugePage - 1) & ~(kHugePage - 1);
  uint8_t* p = map(mapped + kHugePage);
  auto* aligned = reinterpret_cast<uint8_t*>(
      (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~uintptr_t{kHugePage - 1});
  if (aligned > p) munmap(p, static_cast<size_t>(aligned - p));
  munmap(aligned + mapped, static_cast<size_t>(p + kHugePage - aligned));
  madvise(aligned, mapped, MADV_HUGEPAGE);
  return aligned;
}

enum Way { kWarm, kFresh, kPopulated, kHuge, kHugeTrimmed, kWays };
const char* const kWayNames[kWays] = {"written before", "fresh 4 KiB pages", "fresh, populated first",
                                      "huge pages", "huge pages, tail unmapped"};

void write_once(Way way, uint8_t* warm, size_t n, int value) {
  switch (way) {
    case kWarm:
      std::memset(warm, value, n);
      return;
    case kFresh:
    case kPopulated: {
      uint8_t* p = map(n);
#ifdef MADV_POPULATE_WRITE
      if (way == kPopulated) madvise(p, n, MADV_POPULATE_WRITE);
#endif
      std::memset(p, value, n);
      munmap(p, n);
      return;
    }
    default: {
      size_t mapped;
      uint8_t* p = map_huge(n, mapped);
      std::memset(p, value, n);
      if (way == kHugeTrimmed) {
        const size_t keep = (n + kPage - 1) & ~(kPage - 1);
        munmap(p + keep, mapped - keep);
        mapped = keep;
      }
      munmap(p, mapped);
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 60;
  for (size_t kib : {64, 256, 600, 1800, 4096, 7168}) {
    const size_t n = kib << 10;
    std::vector<uint8_t> warm(n, 1);
    std::vector<double> times[kWays];
    long faults[kWays] = {};
    for (int round = 0; round < rounds; ++round) {
      // Each way in turn goes first, since one reuses the physical pages,
      // still in the cache, that the way before it freed.
      for (int i = 0; i < kWays; ++i) {
        const int w = (i + round) % kWays;
        const long f0 = minor_faults();
        const auto t0 = std::chrono::steady_clock::now();
        write_once(static_cast<Way>(w), warm.data(), n, round);
        const auto t1 = std::chrono::steady_clock::now();
        faults[w] += minor_faults() - f0;
        times[w].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
    }
    std::printf("%zu KiB\n", kib);
    for (int w = 0; w < kWays; ++w) {
      std::sort(times[w].begin(), times[w].end());
      const double median = times[w][times[w].size() / 2];
      std::printf("  %-26s %9.1f us  %7.1f faults  %6.3f us per 4 KiB\n", kWayNames[w], median,
                  static_cast<double>(faults[w]) / rounds, median / (n / double(kPage)));
    }
  }
}
