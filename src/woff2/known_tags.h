#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/tag.h"

namespace woff2 {

// Tags selected by index 0 to 62 of a table directory entry's flags byte.
inline constexpr std::array<Tag, 63> kKnownTags = {
    make_tag("cmap"), make_tag("head"), make_tag("hhea"), make_tag("hmtx"),
    make_tag("maxp"), make_tag("name"), make_tag("OS/2"), make_tag("post"),
    make_tag("cvt "), make_tag("fpgm"), make_tag("glyf"), make_tag("loca"),
    make_tag("prep"), make_tag("CFF "), make_tag("VORG"), make_tag("EBDT"),
    make_tag("EBLC"), make_tag("gasp"), make_tag("hdmx"), make_tag("kern"),
    make_tag("LTSH"), make_tag("PCLT"), make_tag("VDMX"), make_tag("vhea"),
    make_tag("vmtx"), make_tag("BASE"), make_tag("GDEF"), make_tag("GPOS"),
    make_tag("GSUB"), make_tag("EBSC"), make_tag("JSTF"), make_tag("MATH"),
    make_tag("CBDT"), make_tag("CBLC"), make_tag("COLR"), make_tag("CPAL"),
    make_tag("SVG "), make_tag("sbix"), make_tag("acnt"), make_tag("avar"),
    make_tag("bdat"), make_tag("bloc"), make_tag("bsln"), make_tag("cvar"),
    make_tag("fdsc"), make_tag("feat"), make_tag("fmtx"), make_tag("fvar"),
    make_tag("gvar"), make_tag("hsty"), make_tag("just"), make_tag("lcar"),
    make_tag("mort"), make_tag("morx"), make_tag("opbd"), make_tag("prop"),
    make_tag("trak"), make_tag("Zapf"), make_tag("Silf"), make_tag("Glat"),
    make_tag("Gloc"), make_tag("Feat"), make_tag("Sill"),
};

// The index by which a table directory entry names `tag` (all four bytes
// equal), or 63 when the tag is not among the known ones and follows the
// flags byte.
constexpr uint8_t known_tag_index(Tag tag) {
  for (size_t i = 0; i < kKnownTags.size(); ++i) {
    if (kKnownTags[i] == tag) return static_cast<uint8_t>(i);
  }
  return 63;
}

}  // namespace woff2
