// Decodes a real font with little address space left, so that allocations
// really fail, each in turn: in the decoder's buffers, the Brotli decoder
// and the containers alike. Each decode must give the font or an
// OutOfMemory error, and the process must go on decoding. Run under
// `ulimit -v`; a sanitizer would hide the limit. The budget and allocator
// options test the same paths with small numbers (decode_options_test).

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "decode/decode_woff2.h"
#include "support/test_bytes.h"

namespace {

using woff2_test::ByteVec;

constexpr size_t kMiB = size_t{1} << 20;
int failures = 0;

void expect(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

size_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Takes up address space so that only `headroom` bytes remain below the
// limit, for as long as it lives.
class Ballast {
 public:
  explicit Ballast(size_t headroom) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const size_t used = address_space_in_use();
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur < used + headroom) return;
    size_ = limit.rlim_cur - used - headroom;
    void* p = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) size_ = 0; else data_ = p;
  }
  ~Ballast() { if (data_ != nullptr) munmap(data_, size_); }
  bool ok() const { return data_ != nullptr; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

enum class Got { Font, OutOfMemory, OtherError };

Got decode(const ByteVec& input, ByteVec* font = nullptr) {
  auto result = woff2::decode_woff2(input);
  if (result) {
    if (font != nullptr) font->assign(result.value().begin(), result.value().end());
    return Got::Font;
  }
  const bool oom = result.error().kind() == woff2::ErrorKind::OutOfMemory &&
                   result.error().text() == "Out of memory";
  return oom ? Got::OutOfMemory : Got::OtherError;
}

Got decode_with_headroom(const ByteVec& input, size_t headroom, ByteVec* font = nullptr) {
  // Free heap memory goes back first, so that the headroom is all there is.
  malloc_trim(0);
  Ballast ballast(headroom);
  if (!ballast.ok()) {
    expect(false, "address space could be filled (is `ulimit -v` set?)");
    return Got::OtherError;
  }
  return decode(input, font);
}

}  // namespace

int main() {
  // Fixed thresholds: freed blocks go back to the system at once, so the
  // headroom each decode gets is the headroom it was given.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);

  // A real font with headroom from nothing upwards: every allocation on the
  // way fails in turn, and each decode gives the font or Out of memory.
  std::optional<ByteVec> real =
      woff2_test::read_node_module_file("katex/dist/fonts/KaTeX_Main-Regular.woff2");
  expect(real.has_value(), "KaTeX_Main-Regular.woff2 is installed");
  if (real) {
    ByteVec reference;
    expect(decode(*real, &reference) == Got::Font, "real font decodes");
    int fonts = 0, ooms = 0, others = 0;
    for (size_t headroom = 0; headroom <= 2 * kMiB; headroom += 8 * 1024) {
      ByteVec font;
      switch (decode_with_headroom(*real, headroom, &font)) {
        case Got::Font: fonts += font == reference; others += font != reference; break;
        case Got::OutOfMemory: ++ooms; break;
        case Got::OtherError: ++others; break;
      }
    }
    std::printf("headroom sweep: %d fonts, %d Out of memory, %d other\n", fonts, ooms, others);
    expect(others == 0 && ooms > 0 && fonts > 0,
           "every decode in the sweep gives the same font or Out of memory");
    ByteVec again;
    expect(decode(*real, &again) == Got::Font && again == reference,
           "after all failures the real font still decodes to the same bytes");
  }
  return failures == 0 ? 0 : 1;
}
