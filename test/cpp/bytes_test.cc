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
