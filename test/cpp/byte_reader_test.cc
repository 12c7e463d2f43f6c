#include <gtest/gtest.h>

#include <vector>

#include "woff2/byte_reader.h"

namespace woff2 {
namespace {

struct Base128Case {
  std::vector<uint8_t> bytes;
  bool ok;
  uint32_t value;
  NumberError error;
};

TEST(ByteReader, UIntBase128) {
  const std::vector<Base128Case> cases = {
      {{0x00}, true, 0, {}},
      {{0x7F}, true, 127, {}},
      {{0x81, 0x00}, true, 128, {}},
      {{0x81, 0x80, 0x00}, true, 16384, {}},
      {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, true, 0xFFFFFFFF, {}},
      {{0x80}, false, 0, NumberError::LeadingZero},
      {{0x80, 0x01}, false, 0, NumberError::LeadingZero},
      {{0x90, 0x80, 0x80, 0x80, 0x00}, false, 0, NumberError::Overflow},
      {{0x8F, 0xFF, 0xFF, 0xFF, 0xFF}, false, 0, NumberError::TooLong},
      {{0x90, 0x80, 0x80, 0x80}, false, 0, NumberError::OutOfBytes},
      {{0x81}, false, 0, NumberError::OutOfBytes},
      {{}, false, 0, NumberError::OutOfBytes},
  };
  for (const Base128Case& c : cases) {
    ByteReader reader(c.bytes);
    Result<uint32_t, NumberError> r = reader.read_uint_base128();
    ASSERT_EQ(r.ok(), c.ok) << testing::PrintToString(c.bytes);
    if (c.ok) {
      EXPECT_EQ(r.value(), c.value) << testing::PrintToString(c.bytes);
      EXPECT_EQ(reader.remaining(), 0u);
    } else {
      EXPECT_EQ(r.error(), c.error) << testing::PrintToString(c.bytes);
    }
  }
}

}  // namespace
}  // namespace woff2
