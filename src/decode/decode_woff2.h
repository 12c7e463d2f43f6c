#pragma once

// The pipeline: header, directories, stream, placement, headers, in that
// order, each stage's first failure ending the decode. Takes any bytes;
// refuses what any stage refuses, and nothing else.

#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/limits.h"
#include "decode/decode_error.h"
#include "base/result.h"

namespace woff2 {

// Decodes one WOFF2 file into an sfnt font or, for a collection, a TTC file.
// The input is borrowed for the call; the same bytes always give the same
// result. Calls share nothing and may run on any thread.
Result<Bytes, DecodeError> decode_woff2(std::span<const uint8_t> input);

// The same under other limits, or with an allocator for Brotli.
Result<Bytes, DecodeError> decode_woff2(std::span<const uint8_t> input,
                                        const DecodeOptions& options);
Result<Bytes, DecodeError> decode_woff2(std::span<const uint8_t> input,
                                        const DecodeOptions& options, uint64_t& output_reached);

// The same, also giving how long the output grew, whether the decode
// succeeded or not: the output's share of the memory model, for checking a
// decode's peak memory against it.
Result<Bytes, DecodeError> decode_woff2(std::span<const uint8_t> input,
                                        uint64_t& output_reached);

}  // namespace woff2
