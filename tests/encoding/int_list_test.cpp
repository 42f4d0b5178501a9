/*
 * Checks that TIntList.Add returns indexes from 0 and keeps int32 extremes, and that Items throws
 * out_of_range past the end.
 */
#include "encoding/int_list.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrin::common {
namespace {

TEST(IntListTest, AddsAndReadsWithinBounds) {
  TIntList list;
  EXPECT_EQ(list.Add(-7), 0);
  EXPECT_EQ(list.Add(2147483647), 1);
  EXPECT_EQ(list.Items(0), -7);
  EXPECT_EQ(list.Items(1), 2147483647);
  EXPECT_THROW(list.Items(2), std::out_of_range);
}

}  // namespace
}  // namespace kestrin::common
