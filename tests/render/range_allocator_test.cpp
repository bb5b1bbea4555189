#include "render/range_allocator.h"

#include <gtest/gtest.h>

namespace morl {
namespace {

TEST(RangeAllocatorTest, FirstFitMergesReleasedNeighboursAndGrowsAtTheEnd) {
  RangeAllocator ranges(100);
  EXPECT_EQ(ranges.allocate(0), std::nullopt);
  EXPECT_EQ(ranges.allocate(30), 0u);
  EXPECT_EQ(ranges.allocate(30), 30u);
  EXPECT_EQ(ranges.allocate(30), 60u);
  EXPECT_EQ(ranges.allocate(11), std::nullopt);
  EXPECT_EQ(ranges.largestFree(), 10u);

  // A hole in the middle is used first by what fits in it.
  ranges.release(30, 30);
  EXPECT_EQ(ranges.used(), 60u);
  EXPECT_EQ(ranges.allocate(20), 30u);
  EXPECT_EQ(ranges.allocate(15), std::nullopt);
  EXPECT_EQ(ranges.allocate(10), 50u);

  // Releasing the neighbours of a free range joins them into one.
  ranges.release(0, 30);
  ranges.release(50, 10);
  ranges.release(30, 20);
  EXPECT_EQ(ranges.largestFree(), 60u);
  EXPECT_EQ(ranges.allocate(60), 0u);

  // Growing joins the new space to the free end.
  ranges.grow(200);
  EXPECT_EQ(ranges.largestFree(), 110u);
  EXPECT_EQ(ranges.allocate(110), 90u);
  EXPECT_EQ(ranges.used(), 200u);
  ranges.grow(150);  // never shrinks
  EXPECT_EQ(ranges.capacity(), 200u);
}

}  // namespace
}  // namespace morl
