#pragma once

// Rebuilds glyf and loca from a transformed glyf table. Accepts glyphs of
// any size and unused bitmap bits; refuses a cut header or stream, a
// composite glyph without a box, unread stream bytes, a glyf the loca
// format cannot address and a glyf past its size limit.

#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/result.h"
#include "base/failures.h"

namespace woff2 {

// Rebuilds the TrueType glyf and loca tables from a transformed glyf table.
// The glyf table is appended to `glyf_out` (which may already hold other
// data, a multiple of 4 bytes long; glyph offsets count from where it
// starts, and each glyph is zero padded to a multiple of 4) and the loca table
// replaces the contents of `loca_out`. The rebuilt glyf may take at most
// `max_glyf_size` bytes. On failure both outputs hold unspecified bytes.
Result<Done, Failure> reconstruct_glyf_loca(std::span<const uint8_t> transformed,
                                              Bytes& glyf_out, Bytes& loca_out,
                                              uint64_t max_glyf_size);

// The most bytes reconstruct_glyf_loca can write for `transformed`, glyf
// and loca together, from its header's stream sizes alone; 0 when there is
// no header to read (the rebuild then fails).
uint64_t rebuilt_size_bound(std::span<const uint8_t> transformed);

}  // namespace woff2
