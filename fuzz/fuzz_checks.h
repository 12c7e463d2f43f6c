#pragma once

// Checks shared by the fuzz targets: a violated property aborts, which
// libFuzzer reports as a finding together with the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace woff2_fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(cond) \
  ((cond) ? (void)0 : ::woff2_fuzz::fail(#cond, __FILE__, __LINE__))

inline uint16_t be16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
inline uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) |
         (uint32_t{b[at + 2]} << 8) | uint32_t{b[at + 3]};
}

// Glyph offsets of a loca table: 16-bit halves or 32-bit offsets.
template <typename F>
void for_each_loca_offset(std::span<const uint8_t> loca, bool short_format, F f) {
  const size_t step = short_format ? 2 : 4;
  for (size_t i = 0; i + step <= loca.size(); i += step) {
    f(short_format ? uint64_t{be16(loca, i)} * 2 : uint64_t{be32(loca, i)});
  }
}

}  // namespace woff2_fuzz
