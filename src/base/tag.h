#pragma once

#include <cstdint>

namespace woff2 {

// A four-byte tag held as the big-endian number its bytes form, so that
// comparing two tags as numbers compares their bytes in file order.
using Tag = uint32_t;

constexpr Tag make_tag(const char (&s)[5]) {
  return (Tag{static_cast<uint8_t>(s[0])} << 24) |
         (Tag{static_cast<uint8_t>(s[1])} << 16) |
         (Tag{static_cast<uint8_t>(s[2])} << 8) | Tag{static_cast<uint8_t>(s[3])};
}

inline constexpr Tag kGlyfTag = make_tag("glyf");
inline constexpr Tag kLocaTag = make_tag("loca");
inline constexpr Tag kHeadTag = make_tag("head");
inline constexpr Tag kHmtxTag = make_tag("hmtx");

inline constexpr uint32_t kTrueTypeFlavor = 0x00010000;
inline constexpr uint32_t kCffFlavor = make_tag("OTTO");
inline constexpr uint32_t kCollectionFlavor = make_tag("ttcf");

}  // namespace woff2
