#pragma once

// The encoder's pipeline: reads an sfnt font or a TTC collection, drops
// DSIG, marks every head as transformed, applies the glyf transform to every
// glyf/loca pair and compresses all table data into one Brotli stream behind
// the WOFF2 header and directories. Refuses what the input reader and the
// transform refuse, and a font whose decoded size would pass the decoder's
// ceiling.

#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/failures.h"
#include "base/result.h"
#include "encode/encode_options.h"

namespace woff2 {

// The input is borrowed for the call; calls share nothing and may run on any
// thread. The result is held at its length.
Result<Bytes, Failure> encode_woff2(std::span<const uint8_t> input,
                                    const EncodeOptions& options = {});

// What one encode made, for checks of its memory model, also when it fails:
// the bytes of the stream it built (transformed glyf tables, whole or as far
// as they got, and the changed heads; the other tables are the input's own)
// and of the largest file it wrote.
struct EncodeReach {
  uint64_t stream = 0;
  uint64_t output = 0;
};
Result<Bytes, Failure> encode_woff2(std::span<const uint8_t> input, const EncodeOptions& options,
                                    EncodeReach& reach);

}  // namespace woff2
