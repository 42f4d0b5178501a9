/*
 * Checks TThreadQueue, a first-in first-out queue. Its plain Push and Pop lock on their own, while
 * its Lock and LockQueue views hold the lock for a whole block; with a capacity, Push blocks until
 * a consumer makes room.
 */
#include "threads/thread_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/test_support.h"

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
  // Pop on an empty queue returns an empty element, here a null unique_ptr, instead of waiting.
  EXPECT_EQ(queue.Pop(), nullptr);

  {
    auto locked = queue.Lock();
    locked.Push(std::make_unique<int>(3));
    locked.Push(std::make_unique<int>(4));
    auto all = locked.TakeAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(*all[0], 3);
    EXPECT_TRUE(locked.Empty());
  }
}

TEST(ThreadQueueTest, BoundedQueueHoldsPushersUntilTheConsumerMakesRoom) {
  TThreadQueue<int> queue(2);
  queue.Push(1);
  queue.Push(2);
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (int i = 3; i <= 6; ++i) {
      queue.Push(i);
      ++pushed;
    }
  });
  std::vector<int> got;
  // The consumer drains the queue under one lock per poll, and each of the producer's blocked
  // pushes completes once room appears.
  const bool all = testing::WaitUntil([&] {
    auto locked = queue.Lock();
    EXPECT_LE(locked.Count(), 2u) << "never above its capacity";
    for (int item : locked.TakeAll()) got.push_back(item);
    return got.size() >= 6;
  });
  producer.join();
  ASSERT_TRUE(all);
  EXPECT_EQ(pushed.load(), 4);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6})) << "nothing dropped, order kept";
}

}  // namespace
}  // namespace kestrin::common
