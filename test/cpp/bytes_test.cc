// Growth that cannot be had fails as a value and leaves the buffer as it
// was, so that the decode can report Out of memory and go on.

#include <gtest/gtest.h>

#include <cstdint>

#include "base/bytes.h"
#include "base/memory_budget.h"
#include "base/trivial_vector.h"

namespace woff2_test {
namespace {

TEST(Bytes, GrowthPastTheBudgetFailsAndKeepsTheBytes) {
  woff2::MemoryBudget budget(100);
  woff2::Bytes bytes(&budget);
  ASSERT_TRUE(bytes.assign(60, 7));
  size_t room = 1;
  EXPECT_FALSE(bytes.reserve(101));
  EXPECT_FALSE(bytes.resize(101, 0));
  EXPECT_EQ(bytes.spare(4096, room), nullptr);
  EXPECT_EQ(room, 0u);
  ASSERT_EQ(bytes.size(), 60u);
  for (uint8_t b : bytes) EXPECT_EQ(b, 7);
  // The failures took nothing from the budget: all of it can still be had.
  ASSERT_TRUE(bytes.reserve(100));
  EXPECT_TRUE(bytes.resize(100, 0));
}

// Reserved pages are taken into use ahead of the bytes in large steps, but
// not past where the buffer is likely to end until the bytes get there, and
// in smaller steps beyond; nothing moves, and the budget counts only the
// room taken.
TEST(Bytes, ReservedPagesAreTakenNoFurtherThanTheLikelyEnd) {
  constexpr size_t kKiB = 1024;
  woff2::MemoryBudget budget(4096 * kKiB);
  woff2::Bytes bytes(&budget);
  if (!bytes.reserve_pages(4096 * kKiB, 300 * kKiB)) GTEST_SKIP() << "no mapped pages here";
  ASSERT_TRUE(bytes.resize(10, 1));
  const uint8_t* const start = bytes.data();
  EXPECT_EQ(bytes.capacity(), 256 * kKiB);
  ASSERT_TRUE(bytes.resize(270 * kKiB, 2));
  EXPECT_EQ(bytes.capacity(), 300 * kKiB);  // a whole number of pages already
  ASSERT_TRUE(bytes.resize(301 * kKiB, 3));
  EXPECT_EQ(bytes.capacity(), 364 * kKiB);
  EXPECT_EQ(bytes.data(), start);
  EXPECT_EQ(bytes.growths(), 0u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[270 * kKiB - 1], 2);
  // What is left of the budget is what was not taken into use.
  EXPECT_TRUE(budget.take(4096 * kKiB - 364 * kKiB));
  EXPECT_FALSE(budget.take(1));
}

TEST(TrivialVector, SizesPastTheAddressSpaceFailWithoutAllocating) {
  woff2::TrivialVector<uint64_t> values;
  ASSERT_TRUE(values.resize(3, 9));
  EXPECT_FALSE(values.resize(SIZE_MAX / 4));
  EXPECT_FALSE(values.reserve(SIZE_MAX / 8 + 1));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[2], 9u);
  EXPECT_TRUE(values.push_back(1));
  EXPECT_EQ(values.back(), 1u);
}

}  // namespace
}  // namespace woff2_test
