#pragma once

// The walk over a composite glyph's component records, which both
// directions make: the decoder to copy them out of the composite stream,
// the encoder to copy them into it.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/byte_reader.h"
#include "glyf_format/glyf_constants.h"

namespace woff2::glyf_format {

// The bytes of one component record's arguments and transform, after its
// flags and glyph index. The transform's size is looked up from its three
// flags (the first set of scale, x and y scale, two by two counting), so
// that records of mixed kinds cost no mispredicted branches.
constexpr size_t component_tail_size(uint16_t flags) {
  static_assert(kHaveScale == 1 << 3 && kHaveXYScale == 1 << 6 && kHaveTwoByTwo == 1 << 7);
  // Index bit 0: scale, bit 1: x and y scale, bit 2: two by two.
  constexpr uint8_t kTransformSize[8] = {0, 2, 4, 2, 8, 2, 4, 2};
  const unsigned transform = (flags >> 3 & 1) | (flags >> 5 & 6);
  return ((flags & kArgsAreWords) ? 4 : 2) + size_t{kTransformSize[transform]};
}

enum class ComponentWalk { Done, Truncated, Stopped };

// Moves `records` past a composite glyph's component records, the last
// being the first without MORE_COMPONENTS, calling `walked(bytes)` with the
// bytes walked so far after each record; a false from it stops the walk.
// Sets `have_instructions` when a record asks for instructions. Truncated
// when a record runs past the reader's end.
template <typename Walked>
inline ComponentWalk walk_components(ByteReader& records, bool& have_instructions,
                                     Walked&& walked) {
  const size_t start = records.position();
  uint16_t flags;
  do {
    const std::optional<uint16_t> stored = records.read_u16();
    if (!stored) return ComponentWalk::Truncated;
    flags = *stored;
    if (records.take(2 + component_tail_size(flags)) == nullptr) return ComponentWalk::Truncated;
    if (flags & kHaveInstructions) have_instructions = true;
    if (!walked(records.position() - start)) return ComponentWalk::Stopped;
  } while (flags & kMoreComponents);
  return ComponentWalk::Done;
}

}  // namespace woff2::glyf_format
