// The shortest-form number writers against their readers: every value the
// input gives is written by the appender and by the fixed-region cursor,
// which must agree, take the fewest bytes the encoding allows, and read back
// to the value. Any bytes that read as a number must write back to at most
// as many bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/write_cursor.h"
#include "fuzz_checks.h"

namespace {

size_t fewest_base128(uint32_t v) {
  size_t n = 1;
  for (; v >= 0x80; v >>= 7) ++n;
  return n;
}

void check_value(uint32_t v) {
  const uint16_t v16 = static_cast<uint16_t>(v);
  woff2::Bytes appended;
  woff2::ByteAppender a(appended);
  FUZZ_CHECK(a.put_uint_base128(v) && a.put_255_uint16(v16) && a.put_u16(v16) && a.put_u32(v));
  uint8_t region[16];
  woff2::WriteCursor cursor(region);
  FUZZ_CHECK(cursor.put_uint_base128(v) && cursor.put_255_uint16(v16) && cursor.put_u16(v16) &&
             cursor.put_u32(v));
  FUZZ_CHECK(cursor.position() == appended.size());
  FUZZ_CHECK(std::memcmp(region, appended.data(), appended.size()) == 0);
  FUZZ_CHECK(woff2::size_uint_base128(v) == fewest_base128(v));
  FUZZ_CHECK(woff2::size_255_uint16(v16) == (v16 < 253 ? 1u : v16 < 762 ? 2u : 3u));
  FUZZ_CHECK(appended.size() == fewest_base128(v) + woff2::size_255_uint16(v16) + 6);

  woff2::ByteReader r({appended.data(), appended.size()});
  woff2::Result<uint32_t, woff2::NumberError> base128 = r.read_uint_base128();
  FUZZ_CHECK(base128 && base128.value() == v);
  FUZZ_CHECK(r.read_255_uint16() == v16);
  FUZZ_CHECK(r.read_u16() == v16);
  FUZZ_CHECK(r.read_u32() == v);
  FUZZ_CHECK(r.at_end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t v;
    std::memcpy(&v, data + i, 4);
    // Small values are the interesting ones for both encodings.
    check_value(v);
    check_value(v >> (v & 31));
  }
  // Bytes that read as numbers write back in no more bytes.
  woff2::ByteReader r({data, size});
  while (!r.at_end()) {
    const size_t before = r.position();
    if (size % 2 == 0) {
      const std::optional<uint16_t> v = r.read_255_uint16();
      if (!v) break;
      FUZZ_CHECK(woff2::size_255_uint16(*v) <= r.position() - before);
    } else {
      woff2::Result<uint32_t, woff2::NumberError> v = r.read_uint_base128();
      if (!v) break;
      FUZZ_CHECK(woff2::size_uint_base128(v.value()) == r.position() - before);
    }
  }
  return 0;
}
