/*
 * Tests TEvent and WaitForAny: a manual-reset event stays set for every wait until reset, an
 * auto-reset event lets one wait through and clears, and WaitForAny answers the index of a
 * signalled event, or -1 on timeout, clearing an auto-reset event it answers. Other tests set
 * events from another thread while a wait blocks.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/test_support.h"

namespace kestrin::platform {
namespace {

TEST(Event, ManualResetStaysSetUntilReset) {
  TEvent e(ResetMode::Manual);
  // A zero timeout polls without blocking.
  EXPECT_FALSE(e.WaitFor(0));
  e.SetEvent();
  EXPECT_TRUE(e.WaitFor(0));
  EXPECT_TRUE(e.WaitFor(0));
  EXPECT_TRUE(e.IsSet());
  e.ResetEvent();
  EXPECT_FALSE(e.WaitFor(1));
}

TEST(Event, AutoResetReleasesOneWait) {
  TEvent e(ResetMode::Auto, true);
  EXPECT_TRUE(e.WaitFor(0));
  EXPECT_FALSE(e.WaitFor(0));
}

TEST(Event, WakesAWaiterOnAnotherThread) {
  TEvent e;
  std::atomic<bool> woke{false};
  std::thread t([&] { woke = e.WaitFor(kInfinite); });
  e.SetEvent();
  t.join();
  EXPECT_TRUE(woke);
}

TEST(Event, ManualResetReleasesEveryWaiter) {
  TEvent e;
  std::atomic<int> woke{0};
  std::vector<std::thread> threads;
  // A finite timeout makes a lost wake-up fail the count instead of hanging the test.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { woke += e.WaitFor(10000) ? 1 : 0; });
  e.SetEvent();
  for (auto& t : threads) t.join();
  EXPECT_EQ(woke, 4);
}

TEST(Event, WaitForAnyAnswersTheSignalledIndex) {
  TEvent stop, message(ResetMode::Auto);
  EXPECT_EQ(WaitForAny({&stop, &message}, 0), -1);
  message.SetEvent();
  EXPECT_EQ(WaitForAny({&stop, &message}, 0), 1);
  EXPECT_FALSE(message.IsSet());  // the wait took the auto-reset event
  stop.SetEvent();
  message.SetEvent();
  // With both set the lower index is answered, and only that event is taken, so message stays set.
  EXPECT_EQ(WaitForAny({&stop, &message}, 0), 0);  // the first signalled wins
  EXPECT_TRUE(message.IsSet());
}

TEST(Event, WaitForAnyWakesWhenSetFromAnotherThread) {
  TEvent a, b;
  std::atomic<int> got{-2};
  std::thread t([&] { got = WaitForAny({&a, &b}, kInfinite); });
  b.SetEvent();
  t.join();
  EXPECT_EQ(got, 1);
  // Many rounds: a wake-up that arrives between the check and the wait is not lost.
  TEvent c(ResetMode::Auto), d(ResetMode::Auto);
  for (int i = 0; i < 200; ++i) {
    // Odd rounds set c (index 0) and even rounds set d (index 1), and the setter may run before or
    // after the wait begins.
    std::thread setter([&] { (i % 2 ? c : d).SetEvent(); });
    EXPECT_EQ(WaitForAny({&c, &d}, 10000), i % 2 ? 0 : 1);
    setter.join();
  }
}

}  // namespace
}  // namespace kestrin::platform
