/*
 * Checks ByteReader against hand-encoded bytes: both variable-length integer forms, then the
 * fixed-width reads. The table-driven tests give every case a fresh reader, so a failed read
 * cannot affect the next case. The run and fixed-width tests instead make one reader serve many
 * values, so there each result depends on the position the earlier reads left.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/byte_reader.h"

namespace woff2 {
namespace {

struct Base128Case {
  std::vector<uint8_t> bytes;
  bool ok;
  uint32_t value;
  // Compared only when ok is false; successful cases leave it as {}.
  NumberError error;
};

TEST(ByteReader, UIntBase128) {
  // Each byte gives seven bits, high bits first, and its top bit says another follows: 0x81 0x00
  // is 1 * 128 + 0 = 128. In the five-byte maximum the lead 0x8F supplies the top four bits; 0x90
  // would need bit 32, yet is Overflow only once a fifth byte is there, and OutOfBytes without it.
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
    // Must stop the test on a mismatch, since the branches below take value() or error() according
    // to c.ok.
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

namespace woff2 {
namespace {

struct Uint255Case {
  std::vector<uint8_t> bytes;
  std::optional<uint16_t> value;
  // Position after the read, checked on failure too: a lead byte whose operands are cut short
  // still counts as 1.
  size_t consumed;
};

TEST(ByteReader, Read255UInt16) {
  // Lead 253 takes a big-endian 16-bit value, 254 adds 506 to the next byte and 255 adds 253. The
  // forms overlap, so 254 0 and 255 253 both give 506.
  const std::vector<Uint255Case> cases = {
      {{0}, 0, 1},
      {{252}, 252, 1},
      {{253, 0x12, 0x34}, 0x1234, 3},
      {{253, 0x00, 0x05}, 5, 3},  // long form of a small value
      {{254, 0}, 506, 2},
      {{254, 255}, 761, 2},
      {{255, 0}, 253, 2},
      {{255, 255}, 508, 2},
      {{255, 253}, 506, 2},
      {{}, std::nullopt, 0},
      {{253}, std::nullopt, 1},
      {{253, 0x12}, std::nullopt, 1},
      {{254}, std::nullopt, 1},
      {{255}, std::nullopt, 1},
  };
  for (const Uint255Case& c : cases) {
    ByteReader reader(c.bytes);
    EXPECT_EQ(reader.read_255_uint16(), c.value) << testing::PrintToString(c.bytes);
    EXPECT_EQ(reader.position(), c.consumed) << testing::PrintToString(c.bytes);
  }
}

// Numbers of every form in a row, read as one run: with room to spare for
// the longest form of each (read under one check) and with none (read one by
// one), then cut inside the last number.
TEST(ByteReader, Read255UInt16sInARow) {
  const std::vector<uint8_t> bytes = {0, 252, 253, 0x12, 0x34, 254, 255, 255, 0, 253, 0x00, 0x05};
  const std::vector<uint16_t> values = {0, 252, 0x1234, 761, 253, 5};
  // Six numbers of at most 3 bytes need 18: the 12 bytes alone fall short, 24 with slack suffice.
  for (const size_t slack : {size_t{0}, size_t{12}}) {
    std::vector<uint8_t> padded = bytes;
    padded.resize(bytes.size() + slack, 0xFF);
    ByteReader reader(padded);
    std::vector<uint16_t> read;
    ASSERT_TRUE(reader.read_255_uint16s(values.size(), [&](uint16_t v) { read.push_back(v); }));
    EXPECT_EQ(read, values) << "slack " << slack;
    EXPECT_EQ(reader.position(), bytes.size()) << "slack " << slack;
  }
  // Drops the final 0x05, leaving 253 with one of its two operand bytes.
  const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
  ByteReader reader(cut);
  EXPECT_FALSE(reader.read_255_uint16s(values.size(), [](uint16_t) {}));
}

TEST(ByteReader, FixedWidthReadsAreBigEndianAndStopAtTheEnd) {
  const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  ByteReader reader(bytes);
  EXPECT_EQ(reader.read_u16(), 0x0102);
  EXPECT_EQ(reader.read_u32(), 0x03040506u);
  // One byte is left, so the wider reads fail without consuming it, and read_u8 below still gets
  // 0x07.
  EXPECT_EQ(reader.read_u32(), std::nullopt);
  EXPECT_EQ(reader.read_u16(), std::nullopt);
  uint8_t dest[2] = {0xAA, 0xAA};
  EXPECT_FALSE(reader.read_bytes(2, dest));
  EXPECT_EQ(dest[0], 0xAA);
  EXPECT_EQ(reader.position(), 6u);
  EXPECT_EQ(reader.read_u8(), 0x07);
  EXPECT_EQ(reader.read_u8(), std::nullopt);
  EXPECT_EQ(reader.position(), 7u);
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_TRUE(reader.read_bytes(0, dest));

  ByteReader empty(std::span<const uint8_t>{});
  EXPECT_EQ(empty.read_u8(), std::nullopt);
  EXPECT_EQ(empty.position(), 0u);
}

}  // namespace
}  // namespace woff2
