#include "threads/stop_event_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/event.h"
#include "support/test_support.h"

namespace kestrin::common {
namespace {

using testing::WaitUntil;

// Waits on its stop event together with a work event, counting the work.
class TWorkerThread : public ThvStopEventThread {
 public:
  ~TWorkerThread() override { StopAndJoin(); }
  platform::TEvent work{platform::ResetMode::Auto};
  std::atomic<int> handled{0};

 protected:
  void Execute() override {
    for (;;) {
      const int which = platform::WaitForAny({&StopEvent(), &work}, platform::kInfinite);
      if (which == 0 || Terminated()) return;
      ++handled;
    }
  }
};

class TCountingPulse : public ThvPulseThread {
 public:
  explicit TCountingPulse(int64_t intervalMs) : intervalMs_(intervalMs) {}
  ~TCountingPulse() override { StopAndJoin(); }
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

TEST(StopEventThreadTest, WaitsOnStopAndWorkEventsAndStopsPromptly) {
  TWorkerThread thread;
  EXPECT_TRUE(thread.WaitFor(0)) << "a thread never started counts as ended";
  thread.Start();
  EXPECT_THROW(thread.Start(), std::logic_error);
  thread.work.SetEvent();
  ASSERT_TRUE(WaitUntil([&] { return thread.handled.load() == 1; }));
  thread.work.SetEvent();
  ASSERT_TRUE(WaitUntil([&] { return thread.handled.load() == 2; }));
  EXPECT_FALSE(thread.Finished());

  thread.Stop();
  EXPECT_TRUE(thread.Terminated());
  EXPECT_TRUE(thread.WaitFor(5000));
  EXPECT_TRUE(thread.Finished());
  EXPECT_TRUE(thread.StopEvent().IsSet()) << "the stop event stays signalled";
  EXPECT_EQ(thread.FatalException(), nullptr);
  thread.Join();
  thread.Join();
}

TEST(StopEventThreadTest, StopBeforeStartEndsAtOnce) {
  TWorkerThread thread;
  thread.Stop();
  thread.Start();
  EXPECT_TRUE(thread.WaitFor(5000));
}

TEST(StopEventThreadTest, AnExceptionEndsTheThreadAndIsKept) {
  TFailingThread thread;
  thread.Start();
  ASSERT_TRUE(thread.WaitFor(5000));
  ASSERT_NE(thread.FatalException(), nullptr);
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

TEST(PulseThreadTest, PulsesAtItsIntervalUntilStopped) {
  TCountingPulse thread(5);
  thread.Start();
  ASSERT_TRUE(WaitUntil([&] { return thread.pulses.load() >= 3; }));
  thread.Stop();
  ASSERT_TRUE(thread.WaitFor(5000));
  const int pulses = thread.pulses.load();
  EXPECT_GE(pulses, 3);
  EXPECT_EQ(thread.pulses.load(), pulses) << "no pulse after the stop";
}

TEST(PulseThreadTest, LongIntervalEndsAtOnceWhenStopped) {
  TCountingPulse thread(600000);
  thread.Start();
  thread.Stop();
  EXPECT_TRUE(thread.WaitFor(5000));
  EXPECT_EQ(thread.pulses.load(), 0);
}

TEST(PulseThreadTest, DestroyingARunningThreadStopsIt) {
  auto thread = std::make_unique<TCountingPulse>(600000);
  thread->Start();
  thread.reset();  // must not hang
  SUCCEED();
}

}  // namespace
}  // namespace kestrin::common
