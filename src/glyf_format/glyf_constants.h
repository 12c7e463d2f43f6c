#pragma once

// Constants of the TrueType glyf, loca and head tables that both directions
// need: simple-glyph point flags, composite component flags, and the offsets
// of head's fields. Constants only.

#include <cstddef>
#include <cstdint>

namespace woff2::glyf_format {

// Point flags of a simple glyph.
inline constexpr uint8_t kOnCurve = 0x01;
inline constexpr uint8_t kXShort = 0x02;
inline constexpr uint8_t kYShort = 0x04;
inline constexpr uint8_t kRepeat = 0x08;
inline constexpr uint8_t kXSameOrPositive = 0x10;
inline constexpr uint8_t kYSameOrPositive = 0x20;
inline constexpr uint8_t kOverlapSimple = 0x40;
// Reserved, to be zero; the transformed glyf has no room for it.
inline constexpr uint8_t kReservedPointFlag = 0x80;

// Component flags of a composite glyph.
inline constexpr uint16_t kArgsAreWords = 1 << 0;
inline constexpr uint16_t kArgsAreXYValues = 1 << 1;
inline constexpr uint16_t kHaveScale = 1 << 3;
inline constexpr uint16_t kMoreComponents = 1 << 5;
inline constexpr uint16_t kHaveXYScale = 1 << 6;
inline constexpr uint16_t kHaveTwoByTwo = 1 << 7;
inline constexpr uint16_t kHaveInstructions = 1 << 8;
inline constexpr uint16_t kOverlapCompound = 1 << 10;

// A glyph's header: numberOfContours and the box xMin, yMin, xMax, yMax.
inline constexpr size_t kGlyphHeaderSize = 10;
// numberOfContours of a composite glyph.
inline constexpr int16_t kCompositeContours = -1;

// A short loca holds offsets halved: the glyf it addresses ends by 0x1FFFE.
inline constexpr uint64_t kShortLocaLimit = 0x1FFFF;

// Fields of head.
inline constexpr size_t kHeadCheckSumAdjustmentAt = 8;
inline constexpr size_t kHeadFlagsAt = 16;
inline constexpr size_t kHeadIndexToLocFormatAt = 50;
inline constexpr size_t kHeadMinSize = 54;
// head.flags bit 11: the font went through a lossless transform (such as
// this one).
inline constexpr uint16_t kHeadFlagLosslessTransform = 1 << 11;

// maxp.numGlyphs.
inline constexpr size_t kMaxpNumGlyphsAt = 4;

}  // namespace woff2::glyf_format
