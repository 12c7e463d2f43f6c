#pragma once

// Where decompressed bytes go. The decompressor asks for room, writes the
// stream's next bytes at its start and says how many it wrote, so that each
// byte is written once, straight to where its reader wants it.

#include <cstddef>
#include <cstdint>

namespace woff2 {

class StreamSink {
 public:
  // Room for the stream's next bytes, `size` set to at least 1; or null when
  // the next `size` bytes (or all the rest, for SIZE_MAX) are not wanted; or
  // null with `size` 0 when memory ran out, which stops the stream.
  virtual uint8_t* room(size_t& size) = 0;
  // The stream's next `n` bytes have come: written at the start of the last
  // room, or passed over when it was null.
  virtual void filled(size_t n) = 0;

 protected:
  ~StreamSink() = default;
};

}  // namespace woff2
