/*
 * Checks a font's offset table against the bytes it describes, and unpacks glyph and loca data
 * into plain values for comparison. The table check reports through test expectations. parse_glyph
 * reads through a Reader whose position only moves forward, so the order of its reads is the order
 * of the format.
 */
#include "support/sfnt_checks.h"

#include <gtest/gtest.h>

#include <bit>


namespace woff2_test {

void expect_well_formed_offset_table(std::span<const uint8_t> file, size_t at) {
  const ParsedSfnt s = parse_sfnt(file, at);
  const uint32_t n = s.numTables;
  // With no tables there is no highest bit, and the selector would wrap below zero.
  if (n > 0) {
    const uint32_t selector = std::bit_width(n) - 1;
    EXPECT_EQ(s.entrySelector, selector);
    EXPECT_EQ(s.searchRange, 16u << selector);
    EXPECT_EQ(s.rangeShift, 16 * n - (16u << selector));
  }
  for (size_t i = 0; i < s.records.size(); ++i) {
    const ParsedRecord& r = s.records[i];
    SCOPED_TRACE(r.tag);
    // Equal tags are allowed next to each other.
    if (i > 0) EXPECT_LE(tag_of(s.records[i - 1].tag), tag_of(r.tag)) << "records unsorted";
    EXPECT_EQ(r.offset % 4, 0u);
    // Offsets count from the start of the file, not from `at`.
    EXPECT_GE(r.offset, at + 12 + 16 * n) << "table overlaps its offset table";
    // Ends the check before the reads below could leave the file. The sum is taken in 64 bits, so
    // a large offset cannot wrap it.
    ASSERT_LE(uint64_t{r.offset} + ((r.length + 3) & ~3u), file.size());
    // A table at 0x100 with length 10 ends at 266, so bytes 266 and 267 must be zero.
    for (uint32_t p = r.offset + r.length; p % 4 != 0; ++p) {
      EXPECT_EQ(file[p], 0) << "padding byte at " << p;
    }
    ByteVec data(file.begin() + r.offset, file.begin() + r.offset + r.length);
    // The head checksum is defined with its adjustment field, bytes 8 to 11, set to zero. `data`
    // is a copy, so the file is not changed.
    if (r.tag == "head" && data.size() >= 12) set_u32(data, 8, 0);
    EXPECT_EQ(r.checksum, plain_checksum(data));
  }
}

namespace {

constexpr uint8_t kOnCurve = 0x01, kXShort = 0x02, kYShort = 0x04, kRepeat = 0x08,
                  kXSame = 0x10, kYSame = 0x20, kOverlap = 0x40;

// Bounds-checked reading; the first overrun fails the test and reads zeros.
struct Reader {
  std::span<const uint8_t> d;
  size_t pos = 0;
  bool ok = true;
  bool need(size_t n) {
    // The subtraction cannot wrap: pos moves only after need has agreed, so it stays within the
    // data.
    if (ok && d.size() - pos >= n) return true;
    if (ok) ADD_FAILURE() << "glyph description runs past its data at " << pos;
    ok = false;
    return false;
  }
  uint8_t u8() { return need(1) ? d[pos++] : 0; }
  uint16_t u16() {
    if (!need(2)) return 0;
    pos += 2;
    return get_u16(d, pos - 2);
  }
  ByteVec take(size_t n) {
    if (!need(n)) return {};
    pos += n;
    return ByteVec(d.begin() + pos - n, d.begin() + pos);
  }
};

}  // namespace

Glyph parse_glyph(std::span<const uint8_t> data) {
  Glyph g;
  if (data.empty()) return g;
  Reader r{data};
  g.num_contours = static_cast<int16_t>(r.u16());
  g.x_min = static_cast<int16_t>(r.u16());
  g.y_min = static_cast<int16_t>(r.u16());
  g.x_max = static_cast<int16_t>(r.u16());
  g.y_max = static_cast<int16_t>(r.u16());
  if (g.num_contours >= 0) {
    for (int c = 0; c < g.num_contours; ++c) g.end_points.push_back(r.u16());
    g.instructions = r.take(r.u16());
    // The last end point is the index of the last point, hence the + 1.
    const size_t n = g.end_points.empty() ? 0 : size_t{g.end_points.back()} + 1;
    std::vector<uint8_t> flags;
    while (flags.size() < n && r.ok) {
      const uint8_t f = r.u8();
      flags.push_back(f);
      if (f & kRepeat) {
        g.uses_repeat = true;
        // The count is of further copies: a flag with count 3 stands for four points.
        for (int k = r.u8(); k > 0; --k) flags.push_back(f);
      }
    }
    // A repeat may run past the last point, and the surplus is cut.
    flags.resize(n);
    g.overlap_all = n > 0;
    // All x coordinates come first, then all y; each axis has its own flags.
    const auto read_axis = [&](uint8_t is_short, uint8_t same) {
      int32_t v = 0;
      std::vector<int32_t> values;
      for (uint8_t f : flags) {
        if (f & is_short) {
          // For a short delta the second bit is the sign, set for plus. Without the short bit it
          // means "unchanged" and takes no bytes; with neither bit set, a signed 16-bit delta
          // follows. Deltas add up to absolute coordinates.
          v += (f & same) ? r.u8() : -r.u8();
        } else if (!(f & same)) {
          v += static_cast<int16_t>(r.u16());
        }
        values.push_back(v);
      }
      return values;
    };
    // Both calls advance the same reader, so x has to be read before y.
    const std::vector<int32_t> xs = read_axis(kXShort, kXSame);
    const std::vector<int32_t> ys = read_axis(kYShort, kYSame);
    for (size_t i = 0; i < n; ++i) {
      g.points.push_back({static_cast<int16_t>(xs[i]), static_cast<int16_t>(ys[i]),
                          (flags[i] & kOnCurve) != 0});
      g.overlap_any |= (flags[i] & kOverlap) != 0;
      g.overlap_all &= (flags[i] & kOverlap) != 0;
    }
  } else {
    bool instructions = false;
    uint16_t f;
    do {
      const size_t start = r.pos;
      f = r.u16();
      // Glyph index plus arguments, then the optional scale. Flags 0x09 give 2 + 4 + 2 = 8 bytes
      // after the flag word.
      size_t size = 2 + ((f & 1) ? 4 : 2);
      if (f & 0x08) {
        size += 2;
      } else if (f & 0x40) {
        size += 4;
      } else if (f & 0x80) {
        size += 8;
      }
      r.take(size);
      g.components.insert(g.components.end(), data.begin() + start, data.begin() + r.pos);
      instructions |= (f & 0x100) != 0;
    } while ((f & 0x20) && r.ok);
    // Instructions come once, after the last component, if any component announced them.
    if (instructions) g.instructions = r.take(r.u16());
  }
  // Bytes consumed, which can be fewer than were passed in.
  g.size = r.pos;
  return g;
}

std::vector<uint32_t> loca_offsets(std::span<const uint8_t> loca, int format) {
  std::vector<uint32_t> offsets;
  if (format == 0) {
    // The short format stores half the offset, so an entry of 16 means 32. An incomplete entry at
    // the end is ignored.
    for (size_t p = 0; p + 2 <= loca.size(); p += 2) offsets.push_back(2u * get_u16(loca, p));
  } else {
    for (size_t p = 0; p + 4 <= loca.size(); p += 4) offsets.push_back(get_u32(loca, p));
  }
  return offsets;
}

}  // namespace woff2_test
