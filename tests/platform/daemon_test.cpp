#include "platform/daemon.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

namespace kestrin::platform {
namespace {

// Each case runs in a process of its own (one test per run), so the stop
// signals blocked by Start stay with it.
TEST(DaemonControlTest, ASignalPostsTheStopAndFinishEndsTheIdleThreadAtOnce) {
  struct Case {
    int signal;
    bool systemGoingDown;
    TServiceControl expected;
  };
  for (const Case& c : {Case{SIGTERM, false, TServiceControl::Stop}, Case{SIGTERM, true, TServiceControl::Shutdown},
                        Case{SIGINT, true, TServiceControl::Stop}}) {
    SCOPED_TRACE(c.signal);
    TDaemonControl control;
    control.IsSystemShutdown = [&c] { return c.systemGoingDown; };
    control.Start();
    EXPECT_EQ(control.Posted(), TServiceControl::None);
    ASSERT_EQ(::kill(::getpid(), c.signal), 0);
    EXPECT_EQ(control.Wait(), c.expected);
    control.Post(c.expected == TServiceControl::Stop ? TServiceControl::Shutdown : TServiceControl::Stop);
    EXPECT_EQ(control.Posted(), c.expected) << "the first control posted wins";

    // A thread that waited out a time-out or a poll would take seconds; how
    // fast Finish is, bench/sigterm_exit.py measures with the whole stop.
    const auto before = std::chrono::steady_clock::now();
    control.Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2))
        << "the signal thread sleeps on its descriptors and wakes for Finish at once";
    control.Finish();
  }
}

}  // namespace
}  // namespace kestrin::platform
