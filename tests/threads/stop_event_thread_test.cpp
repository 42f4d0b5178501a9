/*
 * Checks ThvStopEventThread and ThvPulseThread through small descendants, run inside TOwnedThread
 * or created by StartOwnedThread. A worker blocks on its stop event together with a work event, a
 * pulse thread calls Pulse after each interval, and a failing thread throws from Execute. The
 * tests follow start, Stop, WaitFor and Join, and check the state each one leaves behind.
 */
#include "threads/stop_event_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/event.h"
#include "support/test_support.h"

namespace kestrin::common {
namespace {

using testing::WaitUntil;

// Waits on its stop event together with a work event, counting the work.
class TWorkerThread : public ThvStopEventThread {
 public:
  platform::TEvent work{platform::ResetMode::Auto};
  std::atomic<int> handled{0};

 protected:
  void Execute() override {
    for (;;) {
      const int which = platform::WaitForAny({&StopEvent(), &work}, platform::kInfinite);
      // WaitForAny returns the index in its list, so 0 is the stop event. Terminated also ends the
      // loop when work and stop are signalled together.
      if (which == 0 || Terminated()) return;
      ++handled;
    }
  }
};

class TCountingPulse : public ThvPulseThread {
 public:
  explicit TCountingPulse(int64_t intervalMs) : intervalMs_(intervalMs) {}
  std::atomic<int> pulses{0};

 protected:
  int64_t GetInterval() override { return intervalMs_; }
  void Pulse() override { ++pulses; }

 private:
  int64_t intervalMs_;
};

class TFailingThread : public ThvStopEventThread {
 protected:
  void Execute() override { throw std::runtime_error("boom"); }
};

// Pulses as fast as it can into members of its own; it has no destructor of
// its own, so only the owned form keeps the thread off its destroyed members.
class TRecordingPulse : public ThvPulseThread {
 public:
  std::atomic<int> pulses{0};

 protected:
  int64_t GetInterval() override { return 0; }
  void Pulse() override {
    seen_.emplace_back(64, 'x');
    if (seen_.size() > 100) seen_.clear();
    ++pulses;
  }

 private:
  std::vector<std::string> seen_;
};

TEST(StopEventThreadTest, WaitsOnStopAndWorkEventsAndStopsPromptly) {
  TOwnedThread<TWorkerThread> thread;
  EXPECT_TRUE(thread.WaitFor(0)) << "a thread never started counts as ended";
  thread.StartOwned();
  EXPECT_THROW(thread.StartOwned(), std::logic_error);
  thread.work.SetEvent();
  // The test waits for each SetEvent to be counted, because an auto-reset event set twice before
  // the thread wakes releases only one wait.
  ASSERT_TRUE(WaitUntil([&] { return thread.handled.load() == 1; }));
  thread.work.SetEvent();
  ASSERT_TRUE(WaitUntil([&] { return thread.handled.load() == 2; }));
  EXPECT_FALSE(thread.Finished());

  thread.Stop();
  EXPECT_TRUE(thread.Terminated());
  EXPECT_TRUE(thread.StopToken().stop_requested());
  EXPECT_TRUE(thread.WaitFor(5000));
  EXPECT_TRUE(thread.Finished());
  EXPECT_TRUE(thread.StopEvent().IsSet()) << "the stop event stays signalled";
  EXPECT_EQ(thread.FatalException(), nullptr);
  thread.Join();
  thread.Join();
}

TEST(StopEventThreadTest, StopBeforeStartEndsAtOnce) {
  TOwnedThread<TWorkerThread> thread;
  thread.Stop();
  thread.StartOwned();
  // Stop before StartOwned leaves the stop event set, so Execute returns on its first wait.
  EXPECT_TRUE(thread.WaitFor(5000));
}

TEST(StopEventThreadTest, AnExceptionEndsTheThreadAndIsKept) {
  auto thread = StartOwnedThread<TFailingThread>();
  ASSERT_TRUE(thread->WaitFor(5000));
  ASSERT_NE(thread->FatalException(), nullptr);
  EXPECT_THROW(std::rethrow_exception(thread->FatalException()), std::runtime_error);
}

TEST(StopEventThreadTest, DestroyingTheOwnedFormJoinsBeforeTheDescendantsMembersGo) {
  for (int round = 0; round < 20; ++round) {
    auto thread = StartOwnedThread<TRecordingPulse>();
    // Waiting for 1 to 3 pulses, depending on the round, varies the moment at which the reset
    // lands.
    ASSERT_TRUE(WaitUntil([&] { return thread->pulses.load() >= 1 + round % 3; }));
    thread.reset();  // stops and joins first, then the members go
  }
}

TEST(PulseThreadTest, PulsesAtItsIntervalUntilStopped) {
  auto thread = StartOwnedThread<TCountingPulse>(5);
  ASSERT_TRUE(WaitUntil([&] { return thread->pulses.load() >= 3; }));
  thread->Stop();
  ASSERT_TRUE(thread->WaitFor(5000));
  const int pulses = thread->pulses.load();
  EXPECT_GE(pulses, 3);
  // WaitFor has returned true, so the thread has ended and a second read of the count must match
  // the first.
  EXPECT_EQ(thread->pulses.load(), pulses) << "no pulse after the stop";
}

TEST(PulseThreadTest, LongIntervalEndsAtOnceWhenStopped) {
  auto thread = StartOwnedThread<TCountingPulse>(600000);
  thread->Stop();
  EXPECT_TRUE(thread->WaitFor(5000));
  // No pulse ran, so the first Pulse comes only after a full interval, and Stop cuts the 600000 ms
  // wait short.
  EXPECT_EQ(thread->pulses.load(), 0);
}

TEST(PulseThreadTest, DestroyingARunningThreadStopsIt) {
  auto thread = StartOwnedThread<TCountingPulse>(600000);
  thread.reset();  // must not hang
  SUCCEED();
}

}  // namespace
}  // namespace kestrin::common
