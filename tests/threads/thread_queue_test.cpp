#include "threads/thread_queue.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrin::common {
namespace {

TEST(ThreadQueueTest, FirstInFirstOutUnderTheLock) {
  TThreadQueue<std::unique_ptr<int>> queue;
  queue.Push(std::make_unique<int>(1));
  {
    auto locked = queue.LockQueue();
    locked.Push(std::make_unique<int>(2));
    EXPECT_EQ(locked.Count(), 2u);
    EXPECT_EQ(*locked.Pop(), 1);
  }
  EXPECT_EQ(*queue.Pop(), 2);
  EXPECT_EQ(queue.Pop(), nullptr);
}

}  // namespace
}  // namespace kestrin::common
