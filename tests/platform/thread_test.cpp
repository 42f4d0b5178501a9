/*
 * Tests TThread. It runs a body once and exposes a stop event and a std::stop_token, both reached
 * by Stop. It keeps an exception that escapes the body, and its destructor stops and joins the
 * thread unless it was detached. Detached threads can be awaited together through WaitForDetached.
 * Each thread also gets its own alternate signal stack. TEvent serves as the handshake between the
 * test and the bodies.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>

#include "support/test_support.h"

namespace kestrin::platform {
namespace {

using testing::WaitUntil;

TEST(ThreadTest, StopReachesTheStopEventAndTheStopToken) {
  TThread thread("worker");
  EXPECT_TRUE(thread.WaitFor(0)) << "a thread never started counts as ended";
  std::atomic<bool> sawToken{false};
  thread.Start([&] {
    EXPECT_TRUE(thread.IsCurrent());
    thread.StopEvent().WaitFor(kInfinite);
    sawToken = thread.StopToken().stop_requested();
  });
  // A second Start on an object that has already started raises std::logic_error.
  EXPECT_THROW(thread.Start([] {}), std::logic_error);
  EXPECT_FALSE(thread.IsCurrent());
  // The body is blocked on the stop event, so it has not ended yet.
  EXPECT_FALSE(thread.WaitFor(0));
  thread.Stop();
  EXPECT_TRUE(thread.StopRequested());
  ASSERT_TRUE(thread.WaitFor(5000));
  EXPECT_TRUE(thread.Finished());
  EXPECT_TRUE(sawToken);
  thread.Join();
  // Join may be called again after the thread has ended.
  thread.Join();
}

TEST(ThreadTest, StopBeforeStartIsKept) {
  TThread thread;
  // A Stop before Start is remembered, so the body finds the stop event already set, and its wait
  // returns.
  thread.Stop();
  thread.Start([&] { thread.StopEvent().WaitFor(kInfinite); });
  EXPECT_TRUE(thread.WaitFor(5000));
}

TEST(ThreadTest, AnExceptionEndsTheBodyAndIsKept) {
  TThread thread;
  thread.Start([] { throw std::runtime_error("boom"); });
  ASSERT_TRUE(thread.WaitFor(5000));
  // The exception ends the body, and it is kept, not rethrown.
  ASSERT_NE(thread.FatalException(), nullptr);
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

TEST(ThreadTest, DestructionStopsAWaitOnTheTokenAndJoins) {
  std::atomic<bool> ended{false};
  {
    TThread thread;
    thread.Start([&] {
      std::mutex mutex;
      std::condition_variable_any cv;
      std::unique_lock lock(mutex);
      // The predicate is never true, so only a stop request through the token wakes this wait. The
      // destructor must request a stop before it joins, or it would hang here.
      cv.wait(lock, thread.StopToken(), [] { return false; });
      ended = true;
    });
  }
  EXPECT_TRUE(ended) << "the destructor waited for the body";
}

TEST(ThreadTest, ABodyThatDestroysItsOwnThreadObjectEndsSafely) {
  auto thread = std::make_unique<TThread>("self");
  TEvent started;
  // Shared with the thread, which is still signalling it when the wait ends.
  auto done = std::make_shared<TEvent>();
  thread->Start([&thread, &started, done] {
    started.WaitFor(kInfinite);
    thread.reset();  // cannot join itself: the thread ends on its own
    done->SetEvent();
  });
  started.SetEvent();
  ASSERT_TRUE(done->WaitFor(10000));
  // The body reset the pointer from inside the thread itself.
  EXPECT_EQ(thread, nullptr);
}

TEST(ThreadTest, ADetachedThreadIsNotWaitedForAndEndsOnItsOwn) {
  auto release = std::make_shared<TEvent>();
  auto ended = std::make_shared<TEvent>();
  {
    TThread thread("detached");
    thread.Start([release, ended] {
      release->WaitFor(kInfinite);
      ended->SetEvent();
    });
    thread.Detach();
    EXPECT_FALSE(thread.WaitFor(0));
    thread.Join();  // returns at once: the thread is no longer this object's
  }                 // nor does the destructor wait for it
  // The body is still waiting for release after the object has gone.
  EXPECT_FALSE(ended->IsSet());
  release->SetEvent();
  EXPECT_TRUE(ended->WaitFor(10000));
}

TEST(ThreadTest, AProcessMayWaitForItsDetachedThreadsToEnd) {
  auto release = std::make_shared<TEvent>();
  {
    TThread thread("aside");
    thread.Start([release] { release->WaitFor(kInfinite); });
    thread.Detach();
  }
  // 50 ms is not enough while the body is still blocked. After release, the detached thread ends
  // within 10 s.
  EXPECT_FALSE(TThread::WaitForDetached(50));
  release->SetEvent();
  EXPECT_TRUE(TThread::WaitForDetached(10000));
}

TEST(ThreadTest, EveryThreadRunsWithItsOwnAlternateSignalStack) {
  stack_t before{};
  ASSERT_EQ(::sigaltstack(nullptr, &before), 0);
  stack_t seen[2]{};
  TThread first;
  TThread second;
  std::atomic<int> ready{0};
  TEvent release;
  auto body = [&](int index) {
    return [&, index] {
      ::sigaltstack(nullptr, &seen[index]);
      ++ready;
      release.WaitFor(kInfinite);
    };
  };
  first.Start(body(0));
  second.Start(body(1));
  ASSERT_TRUE(WaitUntil([&] { return ready.load() == 2; }));
  release.SetEvent();
  first.Join();
  second.Join();
  for (const stack_t& s : seen) {
    EXPECT_EQ(s.ss_flags & SS_DISABLE, 0);
    // The stack is enabled, its size is TAltSignalStack::Size(), and the two threads' addresses
    // differ.
    EXPECT_EQ(s.ss_size, TAltSignalStack::Size());
  }
  EXPECT_NE(seen[0].ss_sp, seen[1].ss_sp);
  stack_t after{};
  ASSERT_EQ(::sigaltstack(nullptr, &after), 0);
  EXPECT_EQ(after.ss_sp, before.ss_sp) << "the calling thread's stack is untouched";
}

}  // namespace
}  // namespace kestrin::platform
