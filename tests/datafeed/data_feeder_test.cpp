/*
 * Tests for the data feeder's thread: each test scripts a fake server link, drives a fake clock,
 * then checks the log lines, counters and callbacks the feeder produces. SetUp fills in the
 * settings and timings, the test may set hooks on the link, and StartFeeder builds, initialises
 * and starts the feeder. Time-dependent behaviour such as retries, reconnect intervals and the
 * re-key is triggered by advancing the shared TestClock, never by sleeping. TestFeeder's factory
 * overrides swap in recording processors, so feed, start and stop steps can be counted. TearDown
 * stops the feeder before the crash-report handler is unregistered.
 */
#include "datafeed/data_feeder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/crash_reporter.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using common::THvLogPriority;
using common::THvLogType;
using kestrin::testing::WaitUntil;
using platform::TDateTime;

// Failures as the link raises them, one class per row of the failure table.
struct EFakeConnectError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EFakeSocketError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EFakeSocksError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EFakeMiddlewareError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EFakeClosedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A clock that moves 1 ms at every reading (so "later than now" comes true
// on the next pass) and jumps when told; its wall clock can also be stepped
// alone, as a clock adjustment or a change of daylight saving does.
class TestClock : public platform::Clock {
 public:
  // Every reading also counts toward Reads, which LetPassesRun uses as a proxy for loop passes.
  TDateTime Now() const override {
    std::lock_guard lock(mutex_);
    Tick();
    return wall_;
  }
  // Forwards to Now, so a UTC reading also ticks and is counted.
  TDateTime UtcNow() const override { return Now(); }
  int64_t TickMs() const override {
    std::lock_guard lock(mutex_);
    Tick();
    return tickMs_;
  }
  // TDateTime counts days, so seconds are divided by 86400. For example, 11 s adds about 0.000127
  // to wall_ and 11000 to tickMs_, which moves both clocks past a 10 s retry.
  void AdvanceSeconds(double seconds) {
    std::lock_guard lock(mutex_);
    wall_ += seconds / 86400.0;
    tickMs_ += static_cast<int64_t>(seconds * 1000);
  }
  // Leaves tickMs_ alone, so a test can tell intervals timed on TickMs from those timed on the
  // wall clock.
  void StepWallClock(double seconds) {
    std::lock_guard lock(mutex_);
    wall_ += seconds / 86400.0;
  }
  int64_t Reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  // Called with mutex_ held by both readers. These members are mutable because a const reading
  // still advances the fake time.
  void Tick() const {
    ++reads_;
    wall_ += 1.0 / platform::kMSecsPerDay;
    ++tickMs_;
  }
  mutable std::mutex mutex_;
  // Fixed starting values make every run read the same times.
  mutable TDateTime wall_ = platform::EncodeDateTime(2026, 3, 1, 9, 0, 0, 0);
  mutable int64_t tickMs_ = 123456789;
  mutable int64_t reads_ = 0;
};

// The server link as the feeder sees it.
class FakeLink : public IDataFeedLink {
 public:
  // Runs before connected_ is set, so a throw leaves Connected() false while Connects has already
  // been counted.
  std::function<void()> OnConnect;  // raises to fail the attempt
  std::atomic<bool> Identity{true};
  // Returned by ConnectionKind; the tests use 2 for the link that gets the thirty-minute re-key
  // and 1 for one that never does.
  std::atomic<int> Kind{1};
  std::atomic<bool> BlockIdentity{false};  // CheckValidIdentity waits for Interrupt
  std::atomic<int> Connects{0};
  std::atomic<int> Disconnects{0};
  std::atomic<int> Interrupts{0};
  std::atomic<int> Resumes{0};
  std::atomic<bool> Lost{false};
  std::function<void(int32_t, int32_t)> OnGetAwaitingCapture;

  bool Connected() override { return connected_; }
  void ConnectToServer(const TDataFeedSocksInfo*) override {
    ++Connects;
    if (OnConnect) OnConnect();
    connected_ = true;
  }
  void Disconnect() override {
    ++Disconnects;
    connected_ = false;
  }
  int ConnectionKind() override { return Kind; }
  std::string DisplayHost() override { return "appserver.test"; }
  int DisplayPort() override { return 3000; }
  // When BlockIdentity is set this never returns Identity: WaitForInterrupt always ends in a
  // throw.
  bool CheckValidIdentity(int32_t, int32_t) override {
    if (BlockIdentity) WaitForInterrupt();
    return Identity;
  }
  void GetAwaitingCapture(int32_t companyID, int32_t definitionID, common::TStreamable&) override {
    if (OnGetAwaitingCapture) OnGetAwaitingCapture(companyID, definitionID);
  }
  TDateTime MasterServerDateTime() override { return 46000; }
  void SetOnTWMessage(TMessageHandler handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  // Notifying under mutex_ means a waiter cannot check its predicate and then miss the wakeup.
  void Interrupt() override {
    std::lock_guard lock(mutex_);
    ++Interrupts;
    interrupted_.notify_all();
  }
  void Resume() override { ++Resumes; }
  // A call under way until the feeder interrupts the link, then its failure.
  void WaitForInterrupt() {
    std::unique_lock lock(mutex_);
    // Bounded: a feeder that never interrupts fails the test, not the run.
    interrupted_.wait_for(lock, std::chrono::seconds(30), [&] { return Interrupts > 0; });
    // Thrown after either an interrupt or the 30 s timeout, so the blocked call always fails
    // rather than returning.
    throw EFakeSocketError("Interrupted");
  }
  void CheckConnection() override {
    // exchange clears the flag, so one loss is reported only once, and only while connected.
    if (connected_ && Lost.exchange(false)) throw EFakeSocketError("Messaging connection lost");
  }
  void SetOnConnectionLost(std::function<void()> handler) override {
    std::lock_guard lock(mutex_);
    lostHandler_ = std::move(handler);
  }
  // Loses the messaging channel as the link's receive thread does.
  void LoseMessaging() {
    // Set before the handler runs, so a feeder woken by the handler finds the failure on its next
    // CheckConnection. The handler runs with mutex_ held.
    Lost = true;
    std::lock_guard lock(mutex_);
    if (lostHandler_) lostHandler_();
  }
  // Any exception outside the five fake classes, such as std::runtime_error, maps to Other.
  TLinkFailure ClassifyFailure(const std::exception& e) override {
    if (dynamic_cast<const EFakeConnectError*>(&e)) return TLinkFailure::Connect;
    if (dynamic_cast<const EFakeSocketError*>(&e)) return TLinkFailure::Socket;
    if (dynamic_cast<const EFakeSocksError*>(&e)) return TLinkFailure::Socks;
    if (dynamic_cast<const EFakeMiddlewareError*>(&e)) return TLinkFailure::Middleware;
    if (dynamic_cast<const EFakeClosedError*>(&e)) return TLinkFailure::ClosedGracefully;
    return TLinkFailure::Other;
  }
  // Delivers a server message as the link's receive thread does.
  bool Deliver(const std::string& name, std::vector<platform::TVariant> args = {}, const std::string& sender = "CL7") {
    auto message = std::make_unique<common::TTWMessageEx>();
    // Deliver("RECONNECT") gives the subject "MSG.CLUSTER.CL7.DF.RECONNECT"; the sender part is
    // what the feeder names as the client in its log.
    message->SetSubject("MSG.CLUSTER." + sender + ".DF." + name);
    message->SetData(std::move(args), nullptr);
    std::lock_guard lock(mutex_);
    // False means the feeder has not subscribed yet, which lets a test assert that the message
    // actually went in.
    if (!handler_) return false;
    handler_(std::move(message));
    return true;
  }
  // Tests wait on this before Deliver, and the stop test checks it turns false once the feeder
  // unsubscribes.
  bool HasHandler() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(handler_);
  }

 private:
  // Atomic because the feeder thread writes it while test assertions may read it.
  std::atomic<bool> connected_{false};
  std::mutex mutex_;
  std::condition_variable_any interrupted_;
  TMessageHandler handler_;
  std::function<void()> lostHandler_;
};

struct LogLine {
  std::string text;
  THvLogType type;
  THvLogPriority priority;
};

class RecordingLog {
 public:
  void Add(const std::string& text, THvLogType type, THvLogPriority priority) {
    std::lock_guard lock(mutex_);
    lines_.push_back({text, type, priority});
  }
  int Count(const std::string& text) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](auto& l) { return l.text == text; }));
  }
  int CountPrefix(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](auto& l) { return l.text.rfind(prefix, 0) == 0; }));
  }
  // count lets a test wait for a later repeat of a line, for example the second "DataFeeder
  // Identity OK" after a reconnect.
  bool WaitFor(const std::string& text, int count = 1) {
    return WaitUntil([&] { return Count(text) >= count; });
  }
  // The first line with text, for its type and priority.
  LogLine Find(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (auto& l : lines_)
      if (l.text == text) return l;
    // The placeholder text names the missing line, so a failed type or priority check shows what
    // was absent instead of reading past the end.
    return {"<missing: " + text + ">", THvLogType::ltGeneral, THvLogPriority::lpLow};
  }
  // Copies under the lock, so the caller can inspect the lines while the feeder keeps logging.
  std::vector<std::string> Texts() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (auto& l : lines_) texts.push_back(l.text);
    return texts;
  }

 private:
  std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// A booking-file processor that counts its steps and raises when told.
class RecordingCRSProcessor : public TCRSProcessor {
 public:
  using TCRSProcessor::TCRSProcessor;
  std::atomic<int> Feeds{0};
  std::atomic<int> Starts{0};
  std::atomic<int> Stops{0};
  std::function<void()> OnFeed;  // may raise
  // Guarded by RequestsMutex, which tests lock themselves before reading.
  std::vector<std::string> Requests;
  std::mutex RequestsMutex;

  void Feed() override {
    // Counted before the hook runs, so a feed whose hook throws still counts.
    ++Feeds;
    if (OnFeed) OnFeed();
  }
  void Start() override { ++Starts; }
  void Stop() override { ++Stops; }
  void QueueRequest(std::unique_ptr<common::TTWMessageEx> request) override {
    std::lock_guard lock(RequestsMutex);
    // Only the name is kept; the message itself is destroyed when the call returns.
    Requests.push_back(request->MessageName());
  }
};

class RecordingCaptureProcessor : public TCaptureProcessor {
 public:
  using TCaptureProcessor::TCaptureProcessor;
  std::atomic<int> Feeds{0};
  void Feed() override { ++Feeds; }
  void Start() override {}
};

class TestFeeder : public TDataFeeder {
 public:
  using TDataFeeder::TDataFeeder;
  // The cast is valid because CreateCRSProcessor below only ever makes RecordingCRSProcessor; the
  // same holds for Capture().
  RecordingCRSProcessor& Crs() { return static_cast<RecordingCRSProcessor&>(CRSProcessor()); }
  RecordingCaptureProcessor& Capture() { return static_cast<RecordingCaptureProcessor&>(CaptureProcessor()); }

 protected:
  std::unique_ptr<TCRSProcessor> CreateCRSProcessor() override {
    // The CRS processor gets the feeder itself as its host, while the capture processor gets
    // CaptureHost().
    return std::make_unique<RecordingCRSProcessor>(*this);
  }
  std::unique_ptr<TCaptureProcessor> CreateCaptureProcessor() override {
    return std::make_unique<RecordingCaptureProcessor>(CaptureHost());
  }
};

class DataFeederTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.Connection().SetHost("appserver.test");
    settings_.Connection().SetCompanyID(12);
    settings_.Connection().SetDataFeedID(34);
    // -1 means no limit on attempts; the unlimited test expects the log to read "attempt 20 of
    // -1".
    settings_.Connection().SetConnectionAttempts(-1);
    // Ten seconds is the "Reconnect in 10s" the tests look for; the SOCKS failure row also uses
    // it.
    settings_.Connection().SetRetryInterval(10);
    // Short waits keep loop passes fast, so conditions are met well inside WaitUntil's bound.
    timings_.OuterWaitMs = 2;
    timings_.ConnectedWaitMs = 5;
    // A stop ends once the interrupt has ended its call; the wait beyond
    // leaves a busy machine room before "terminate timeout" is logged.
    timings_.StopTimeoutMs = 30000;
    timings_.InterruptAfterMs = 100;
    // Collects crash reports and marks them handled. Reports() then separates an unhandled thread
    // exception (at least one report) from a server refusal (none).
    reportHandler_ = platform::RegisterExceptionActionHandler([this](int, const std::string& report, bool& handled) {
      std::lock_guard lock(reportsMutex_);
      reports_.push_back(report);
      handled = true;
    });
  }
  void TearDown() override {
    // Stops the thread before anything it uses goes away and before the report handler is
    // unregistered.
    if (feeder_) feeder_->Stop();
    feeder_.reset();
    platform::UnregisterExceptionActionHandler(reportHandler_);
  }

  // prepare runs before the thread starts (processor hooks are set there).
  TestFeeder& StartFeeder(const std::function<void(TestFeeder&)>& prepare = {}) {
    // The log callback writes into log_, so every line the feeder emits can be checked by the
    // tests.
    feeder_ = std::make_unique<TestFeeder>(
        settings_, link_, [this](const std::string& t, THvLogType ty, THvLogPriority p) { log_.Add(t, ty, p); },
        timings_, clock_);
    feeder_->Init();
    // Only counts the request; the feeder itself keeps running, which several tests rely on.
    feeder_->OnShutdownRequest = [this](TDataFeeder&) { ++shutdownRequests_; };
    if (prepare) prepare(*feeder_);
    feeder_->Start();
    return *feeder_;
  }
  // Waits until the loop has made at least passes more clock readings: a
  // condition, not a fixed sleep, for "nothing happened meanwhile".
  void LetPassesRun(int passes = 30) {
    // Reads keeps rising while the loop runs, so a target relative to now waits for passes still
    // to come.
    int64_t target = clock_.Reads() + passes;
    ASSERT_TRUE(WaitUntil([&] { return clock_.Reads() >= target; }));
  }
  int Reports() {
    std::lock_guard lock(reportsMutex_);
    return static_cast<int>(reports_.size());
  }

  common::TDataFeedSettings settings_;
  FakeLink link_;
  RecordingLog log_;
  TestClock clock_;
  TDataFeederTimings timings_;
  std::unique_ptr<TestFeeder> feeder_;
  std::atomic<int> shutdownRequests_{0};
  int reportHandler_ = 0;
  std::mutex reportsMutex_;
  std::vector<std::string> reports_;
};

TEST_F(DataFeederTest, ThirdFailedAttemptStopsTheServiceWhenThreeAreAllowed) {
  settings_.Connection().SetConnectionAttempts(3);
  link_.OnConnect = [] { throw EFakeConnectError("Connection refused"); };
  StartFeeder();
  // Attempts 1 and 2 each log a retry; advancing 11 s passes the 10 s interval. The third failure
  // reaches the limit instead.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(WaitUntil([&] { return link_.Connects >= attempt; }));
    if (attempt < 3) {
      ASSERT_TRUE(log_.WaitFor("Reconnect in 10s", attempt));
      clock_.AdvanceSeconds(11);
    }
  }
  ASSERT_TRUE(log_.WaitFor("Reached maximum of 3 connection attempts: shutting down"));
  // The service is asked to stop; until it does, the feeder goes on trying.
  EXPECT_TRUE(WaitUntil([&] { return shutdownRequests_ >= 1; }));
  EXPECT_EQ(log_.Count("Connecting to appserver.test:3000 - attempt 1 of 3"), 1);
  EXPECT_EQ(log_.Count("Connecting to appserver.test:3000 - attempt 3 of 3"), 1);
  // At least three, because attempts continue after the shutdown request.
  EXPECT_GE(log_.Count("Connection error appserver.test:3000 - Connection refused (EFakeConnectError)"), 3);
  EXPECT_EQ(log_.Count("Reconnect in 10s"), 2);
  EXPECT_EQ(log_.Find("Connection error appserver.test:3000 - Connection refused (EFakeConnectError)").type,
            THvLogType::ltKbm);
  EXPECT_EQ(log_.Find("Reconnect in 10s").type, THvLogType::ltDebug);
  EXPECT_EQ(log_.Count("Offline mode"), 1);
  // Offline, the booking-file step keeps running and capture does not.
  EXPECT_TRUE(WaitUntil([&] { return feeder_->Crs().Feeds > 3; }));
  EXPECT_EQ(feeder_->Capture().Feeds, 0);
}

TEST_F(DataFeederTest, ZeroAttemptsStopsAtTheFirstFailure) {
  // With zero allowed, the first failure already hits the limit, so no retry is scheduled.
  settings_.Connection().SetConnectionAttempts(0);
  link_.OnConnect = [] { throw EFakeConnectError("refused"); };
  StartFeeder();
  ASSERT_TRUE(log_.WaitFor("Reached maximum of 0 connection attempts: shutting down"));
  EXPECT_EQ(log_.Count("Reconnect in 10s"), 0);
}

TEST_F(DataFeederTest, UnlimitedAttemptsGoQuietAfterTwentyAndSpeakAgainOnSuccess) {
  // A zero interval lets attempts follow one another without moving the clock.
  settings_.Connection().SetRetryInterval(0);
  // Shared with the hook: the feeder thread goes on connecting until TearDown.
  auto fail = std::make_shared<std::atomic<bool>>(true);
  link_.OnConnect = [fail] {
    if (*fail) throw EFakeConnectError("unreachable");
  };
  StartFeeder();
  // 25 attempts go past the 20 after which attempts and failures stop being logged.
  ASSERT_TRUE(WaitUntil([&] { return link_.Connects >= 25; }));
  const std::string tooMany = "Too many failed connections: connection attempts and failures will no longer be logged";
  EXPECT_EQ(log_.Count(tooMany), 1);
  EXPECT_EQ(log_.CountPrefix("Connecting to appserver.test:3000 - attempt "), 20);
  EXPECT_EQ(log_.Count("Connecting to appserver.test:3000 - attempt 20 of -1"), 1);
  EXPECT_EQ(log_.CountPrefix("Connection error "), 20);
  EXPECT_EQ(shutdownRequests_, 0);
  *fail = false;
  ASSERT_TRUE(log_.WaitFor("Connection to server successful"));
  ASSERT_TRUE(log_.WaitFor("DataFeeder Identity OK"));
  EXPECT_EQ(log_.Count("Online mode"), 1);
  // Still 20 after success: the successful attempt itself was not logged either.
  EXPECT_EQ(log_.CountPrefix("Connecting to "), 20);
  // Logging is back on: a later failure is logged again.
  *fail = true;
  // The reconnect fails because fail is set again. Its "attempt 1" line shows the count restarted
  // after the success.
  ASSERT_TRUE(link_.Deliver("RECONNECT"));
  ASSERT_TRUE(log_.WaitFor("Connecting to appserver.test:3000 - attempt 1 of -1", 2));
  EXPECT_TRUE(WaitUntil([&] { return log_.CountPrefix("Connection error ") > 20; }));
}

TEST_F(DataFeederTest, ReconnectWithIntervalWaitsThatLong) {
  StartFeeder();
  ASSERT_TRUE(log_.WaitFor("DataFeeder Identity OK"));
  ASSERT_TRUE(WaitUntil([&] { return link_.HasHandler(); }));
  // The int32 argument is the wait in seconds; the sender becomes the client named in the log.
  ASSERT_TRUE(link_.Deliver("RECONNECT", {int32_t{120}}, "CLIENTX"));
  ASSERT_TRUE(log_.WaitFor("Reconnect: Client \"CLIENTX\" commanded reconnect (interval=120)"));
  EXPECT_EQ(log_.Find("Reconnect: Client \"CLIENTX\" commanded reconnect (interval=120)").type, THvLogType::ltKbm);
  ASSERT_TRUE(log_.WaitFor("Disconnected from server"));
  EXPECT_EQ(link_.Disconnects, 1);
  // Offline stays false: neither processor step runs while waiting.
  EXPECT_FALSE(feeder_->Offline());
  int feeds = feeder_->Crs().Feeds;
  // 110 s is short of 120, so after further passes there is no second connect and no feed step.
  clock_.AdvanceSeconds(110);
  LetPassesRun();
  EXPECT_EQ(link_.Connects, 1);
  EXPECT_EQ(feeder_->Crs().Feeds, feeds);
  // 110 + 11 = 121 s passes the 120 s interval, so the reconnect follows.
  clock_.AdvanceSeconds(11);
  EXPECT_TRUE(WaitUntil([&] { return link_.Connects == 2; }));
  EXPECT_TRUE(log_.WaitFor("DataFeeder Identity OK", 2));
}

TEST_F(DataFeederTest, ReconnectWithoutOrWithBadArgumentReconnectsAtOnce) {
  struct Case {
    std::vector<platform::TVariant> args;
  };
  // No argument, a non-numeric string, and a number beyond the 32-bit range all log interval=0 and
  // reconnect at once.
  const Case cases[] = {{{}}, {{std::string("soon")}}, {{std::string("99999999999")}}};
  StartFeeder();
  ASSERT_TRUE(log_.WaitFor("DataFeeder Identity OK"));
  // Starts at 1 for the first connection made by StartFeeder.
  int connects = 1;
  for (const auto& c : cases) {
    ASSERT_TRUE(link_.Deliver("RECONNECT", c.args));
    ++connects;
    ASSERT_TRUE(WaitUntil([&] { return link_.Connects == connects; })) << connects;
  }
  EXPECT_EQ(log_.Count("Reconnect: Client \"CL7\" commanded reconnect (interval=0)"), 3);
}

TEST_F(DataFeederTest, ShutdownInAnyLetterCaseStopsTheService) {
  StartFeeder();
  ASSERT_TRUE(log_.WaitFor("DataFeeder Identity OK"));
  // A message behind the SHUTDOWN stays queued, and its event stays set.
  {
    // Pushing straight into the queue, not through Deliver, places both messages before the feeder
    // sees either. The subject is in lower case to test letter case.
    auto queue = feeder_->Messages().Lock();
    auto shutdown = std::make_unique<common::TTWMessageEx>();
    shutdown->SetSubject("MSG.CLUSTER.Admin.DF.shutdown");
    queue.Push(std::move(shutdown));
    auto after = std::make_unique<common::TTWMessageEx>();
    after->SetSubject("MSG.CLUSTER.Admin.DF.DF_DIR_LIST_REQUEST");
    queue.Push(std::move(after));
    feeder_->MessageEvent().SetEvent();
  }
  ASSERT_TRUE(log_.WaitFor("Commanded Shutdown: Client \"Admin\" commanded shutdown"));
  EXPECT_EQ(log_.Find("Commanded Shutdown: Client \"Admin\" commanded shutdown").type, THvLogType::ltKbm);
  EXPECT_TRUE(WaitUntil([&] { return shutdownRequests_ >= 1; }));
  EXPECT_FALSE(feeder_->Offline());
}

TEST_F(DataFeederTest, RejectedIdentityIsFatal) {
  // The feeder treats the refusal as fatal: it logs at high priority and asks for shutdown, but no
  // crash report is raised.
  link_.Identity = false;
  StartFeeder();
  const std::string line = "Fatal exception: Invalid DataFeeder identity (CID=12, DID=34) (Exception)";
  ASSERT_TRUE(log_.WaitFor(line));
  EXPECT_EQ(log_.Find(line).priority, THvLogPriority::lpHigh);
  EXPECT_TRUE(WaitUntil([&] { return shutdownRequests_ >= 1; }));
  EXPECT_EQ(Reports(), 0) << "a refused identity is the server's answer, not a crash";
}

TEST_F(DataFeederTest, TlsLinkReconnectsAfterThirtyMinutesAndPlainLinkNever) {
  // Kind 2 runs first, then kind 1 on a fresh feeder; log_ keeps the first run's lines, hence the
  // count of 2 for kind 1.
  for (int kind : {2, 1}) {
    SCOPED_TRACE(kind);
    link_.Kind = kind;
    // Reset so each kind's checks count only its own connects.
    link_.Connects = 0;
    int rekeys = log_.Count("Reconnect: SSL re-key");
    StartFeeder();
    ASSERT_TRUE(log_.WaitFor("DataFeeder Identity OK", kind == 2 ? 1 : 2));
    // Online passes run the booking-file step once each.
    auto letOnlinePassesRun = [&] {
      int feeds = feeder_->Crs().Feeds;
      ASSERT_TRUE(WaitUntil([&] { return feeder_->Crs().Feeds > feeds + 10; }));
    };
    letOnlinePassesRun();
    EXPECT_EQ(log_.Count("Reconnect: SSL re-key"), rekeys);
    // One second past thirty minutes on the tick clock.
    clock_.AdvanceSeconds(30 * 60 + 1);
    if (kind == 2) {
      ASSERT_TRUE(log_.WaitFor("Reconnect: SSL re-key"));
      EXPECT_TRUE(WaitUntil([&] { return link_.Connects == 2; }));
      EXPECT_FALSE(feeder_->Offline());
    } else {
      letOnlinePassesRun();
      EXPECT_EQ(log_.Count("Reconnect: SSL re-key"), rekeys);
      EXPECT_EQ(link_.Connects, 1);
    }
    // Stopped here because the next StartFeeder replaces feeder_.
    feeder_->Stop();
  }
}

TEST_F(DataFeederTest, EachFailureRowLogsAndSchedulesItsRetry) {
  struct Row {
    std::function<void()> raise;
    std::string line;
    std::string retry;
    THvLogPriority priority;
  };
  const Row rows[] = {
      {[] { throw EFakeSocketError("reset"); }, "Lost server connection: reset (EFakeSocketError)", "Reconnect in 300s",
       THvLogPriority::lpNormal},
      {[] { throw EFakeSocksError("proxy"); }, "SOCKS server connection error: proxy (EFakeSocksError)",
       "Reconnect in 10s", THvLogPriority::lpNormal},
      {[] { throw EFakeMiddlewareError("fault"); }, "kbmMW exception: fault (EFakeMiddlewareError)",
       "Reconnect in 300s", THvLogPriority::lpHigh},
      {[] { throw EFakeClosedError("closed"); }, "closed (EFakeClosedError). Retry in 300 secs", "Reconnect in 300s",
       THvLogPriority::lpNormal},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    link_.Connects = 0;
    int retries = log_.Count(row.retry);
    // Captured by reference in the hook; the feeder is stopped and reset at the end of the
    // iteration, before this local goes away.
    std::atomic<bool> raiseOnce{true};
    StartFeeder([&](TestFeeder& feeder) {
      feeder.Crs().OnFeed = [&] {
        // Raises only on an online pass, so the failure hits a connected feeder once and the
        // offline passes after it run clean.
        if (!feeder.Offline() && raiseOnce.exchange(false)) row.raise();
      };
    });
    ASSERT_TRUE(log_.WaitFor(row.line));
    EXPECT_EQ(log_.Find(row.line).priority, row.priority);
    ASSERT_TRUE(log_.WaitFor(row.retry, retries + 1));
    EXPECT_TRUE(WaitUntil([&] { return feeder_->Offline(); }));
    // Offline, the booking-file step keeps running; no new attempt before the retry time.
    int feeds = feeder_->Crs().Feeds;
    EXPECT_TRUE(WaitUntil([&] { return feeder_->Crs().Feeds > feeds + 5; }));
    EXPECT_EQ(link_.Connects, 1);
    // 301 s passes both the 10 s and the 300 s retries.
    clock_.AdvanceSeconds(301);
    EXPECT_TRUE(WaitUntil([&] { return link_.Connects == 2; }));
    feeder_->Stop();
    feeder_.reset();
  }
  EXPECT_EQ(log_.Count("Offline mode"), 4);
  EXPECT_EQ(log_.Count("Disconnected from server"), 4 + 4);  // each row, then each stop
}

TEST_F(DataFeederTest, StopInterruptsAServerCallUnderWay) {
  // The identity check blocks until interrupted, holding the feeder inside a server call.
  link_.BlockIdentity = true;
  StartFeeder();
  ASSERT_TRUE(log_.WaitFor("Connection to server successful"));
  // Stop interrupts the link; the throw that follows must not count as a failure, so no retry is
  // scheduled and the feeder does not go offline.
  feeder_->Stop();
  EXPECT_EQ(link_.Interrupts, 1);
  EXPECT_EQ(log_.Count("Stopping DataFeeder thread"), 1);
  EXPECT_EQ(log_.Count("DataFeeder thread terminate timeout"), 0);
  // The failure is the stop's own doing: nothing of the failure table.
  EXPECT_EQ(log_.Count("Lost server connection: Interrupted (EFakeSocketError)"), 0);
  EXPECT_EQ(log_.CountPrefix("Reconnect in "), 0);
  EXPECT_EQ(log_.Count("Offline mode"), 0);
  EXPECT_EQ(feeder_->Crs().Stops, 1);
  EXPECT_FALSE(link_.HasHandler());
}

TEST_F(DataFeederTest, StopInterruptingACaptureRequestLogsNoFailure) {
  std::atomic<bool> calling{false};
  // Blocks the capture call until the stop interrupts it.
  link_.OnGetAwaitingCapture = [&](int32_t, int32_t) {
    calling = true;
    link_.WaitForInterrupt();
  };
  StartFeeder();
  ASSERT_TRUE(log_.WaitFor("DataFeeder Identity OK"));
  ASSERT_TRUE(WaitUntil([&] { return link_.HasHandler(); }));
  ASSERT_TRUE(link_.Deliver("DF_CAPTURE_REQUEST", {int32_t{5}, int32_t{7}}));
  ASSERT_TRUE(WaitUntil([&] { return calling.load(); }));
  feeder_->Stop();
  EXPECT_EQ(link_.Interrupts, 1);
  EXPECT_EQ(log_.CountPrefix("Capture request failed"), 0);
  EXPECT_EQ(log_.Count("DataFeeder thread terminate timeout"), 0);
}

TEST_F(DataFeederTest, ALostMessagingChannelIsALostConnection) {
  // A long connected wait: only the loss itself can wake the feeder in time.
  timings_.ConnectedWaitMs = 60000;
  StartFeeder();
  ASSERT_TRUE(log_.WaitFor("DataFeeder Identity OK"));
  // Resume is called once, after the connection and identity succeed.
  EXPECT_EQ(link_.Resumes, 1);
  link_.LoseMessaging();
  ASSERT_TRUE(log_.WaitFor("Lost server connection: Messaging connection lost (EFakeSocketError)"));
  ASSERT_TRUE(log_.WaitFor("Reconnect in 300s"));
  EXPECT_TRUE(WaitUntil([&] { return feeder_->Offline(); }));
  EXPECT_EQ(link_.Disconnects, 1);
  // No clock advance, so the 300 s retry must not have started yet.
  LetPassesRun();
  EXPECT_EQ(link_.Connects, 1);
  clock_.AdvanceSeconds(301);
  ASSERT_TRUE(log_.WaitFor("DataFeeder Identity OK", 2));
  EXPECT_TRUE(log_.WaitFor("Online mode"));
  EXPECT_EQ(link_.Connects, 2);
}

// Retries and the TLS re-key follow the monotonic clock: a step of the wall
// clock (an adjustment, daylight saving) neither delays nor hastens them.
TEST_F(DataFeederTest, IntervalsIgnoreStepsOfTheWallClock) {
  // Kind 2 also has the thirty-minute re-key, which is checked against wall-clock steps at the
  // end.
  link_.Kind = 2;
  // Shared with the feeder thread, which may still connect after the test
  // body has ended.
  auto fail = std::make_shared<std::atomic<bool>>(true);
  link_.OnConnect = [fail] {
    if (*fail) throw EFakeConnectError("refused");
  };
  StartFeeder();
  ASSERT_TRUE(log_.WaitFor("Reconnect in 10s"));
  // A backward wall step during the retry wait; the 11 s tick advance alone still triggers the
  // retry.
  clock_.StepWallClock(-3600);
  *fail = false;
  clock_.AdvanceSeconds(11);
  ASSERT_TRUE(log_.WaitFor("DataFeeder Identity OK"));
  // Two hours forward on the wall clock only; the re-key must wait for ticks.
  clock_.StepWallClock(2 * 3600);
  int feeds = feeder_->Crs().Feeds;
  ASSERT_TRUE(WaitUntil([&] { return feeder_->Crs().Feeds > feeds + 10; }));
  EXPECT_EQ(log_.Count("Reconnect: SSL re-key"), 0);
  clock_.AdvanceSeconds(30 * 60 + 1);
  EXPECT_TRUE(log_.WaitFor("Reconnect: SSL re-key"));
}

TEST_F(DataFeederTest, MessagesAreDispatchedByName) {
  std::vector<std::pair<int32_t, int32_t>> captures;
  std::mutex capturesMutex;
  // A definition of 99 throws, which drives the failure path; the other values are recorded.
  link_.OnGetAwaitingCapture = [&](int32_t company, int32_t def) {
    if (def == 99) throw std::runtime_error("no such capture");
    std::lock_guard lock(capturesMutex);
    captures.emplace_back(company, def);
  };
  StartFeeder();
  ASSERT_TRUE(log_.WaitFor("DataFeeder Identity OK"));
  ASSERT_TRUE(WaitUntil([&] { return link_.HasHandler(); }));
  link_.Deliver("DF_LOCATION_LIST_REQUEST");
  link_.Deliver("df_file_extract_request");
  // An unknown name is neither queued nor logged as a capture.
  link_.Deliver("SOMETHING_ELSE");
  // The string "7" is accepted as definition 7.
  link_.Deliver("DF_CAPTURE_REQUEST", {int32_t{5}, std::string("7")});
  link_.Deliver("DF_CAPTURE_REQUEST", {int32_t{5}, int32_t{99}});
  // With the definition missing, the request is logged as failed with Def Id 0, and the link is
  // never called.
  link_.Deliver("DF_CAPTURE_REQUEST", {int32_t{5}});
  // Delivered last, so its log line is awaited before the earlier messages are checked.
  link_.Deliver("DF_LOG_LIST_REQUEST");
  ASSERT_TRUE(log_.WaitFor("CRS Request [DF_LOG_LIST_REQUEST]"));
  {
    std::lock_guard lock(feeder_->Crs().RequestsMutex);
    EXPECT_EQ(feeder_->Crs().Requests,
              (std::vector<std::string>{"DF_LOCATION_LIST_REQUEST", "df_file_extract_request", "DF_LOG_LIST_REQUEST"}));
  }
  EXPECT_EQ(log_.Count("Capture request message received [Company - 5, Def Id - 7]"), 1);
  EXPECT_EQ(log_.Count("Capture request failed [Company - 5, Def Id - 99] no such capture"), 1);
  EXPECT_EQ(log_.Find("Capture request failed [Company - 5, Def Id - 99] no such capture").type, THvLogType::ltDebug);
  EXPECT_EQ(log_.CountPrefix("Capture request failed [Company - 5, Def Id - 0]"), 1);
  {
    std::lock_guard lock(capturesMutex);
    EXPECT_EQ(captures, (std::vector<std::pair<int32_t, int32_t>>{{5, 7}}));
  }
  // Only the one successful capture is left pending.
  EXPECT_EQ(feeder_->CaptureProcessor().LockPendingQueue().Count(), 1u);
  EXPECT_EQ(feeder_->Messages().Count(), 0);
  EXPECT_TRUE(WaitUntil([&] { return !feeder_->MessageEvent().IsSet(); }));
  EXPECT_EQ(shutdownRequests_, 0);
  // OnGetAwaitingCapture holds this test's locals: stopped while they live.
  feeder_->Stop();
}

TEST_F(DataFeederTest, OfflineStepFailureEndsTheThreadOnly) {
  link_.OnConnect = [] { throw EFakeConnectError("refused"); };
  // A long retry keeps the feeder offline, so only the offline step runs.
  settings_.Connection().SetRetryInterval(1000);
  // Every offline feed throws; the thread ends and stops the CRS processor, but the service is not
  // asked to shut down.
  StartFeeder([](TestFeeder& feeder) { feeder.Crs().OnFeed = [] { throw std::logic_error("broken step"); }; });
  const std::string line = "DataFeeder thread unhandled exception: broken step (logic_error)";
  ASSERT_TRUE(log_.WaitFor(line));
  EXPECT_EQ(log_.Find(line).priority, THvLogPriority::lpHigh);
  EXPECT_TRUE(WaitUntil([&] { return feeder_->Crs().Stops == 1; }));
  EXPECT_GE(Reports(), 1);
  EXPECT_EQ(shutdownRequests_, 0);
}

TEST_F(DataFeederTest, StartAndStopLogAndServerTimeFollowsOffline) {
  StartFeeder();
  ASSERT_TRUE(log_.WaitFor("DataFeeder Identity OK"));
  EXPECT_EQ(log_.Find("Starting DataFeeder thread").type, THvLogType::ltDebug);
  EXPECT_EQ(log_.Find("Starting DataFeeder thread").priority, THvLogPriority::lpLow);
  // Online, the server time is the link's MasterServerDateTime value.
  EXPECT_EQ(feeder_->ServerTime(), 46000);
  EXPECT_EQ(feeder_->Crs().Starts, 1);
  feeder_->Stop();
  EXPECT_EQ(log_.Count("Disconnected from server"), 1);
  EXPECT_EQ(feeder_->Crs().Stops, 1);
  // Terminated stays false after Stop; the assertion pins that behaviour.
  EXPECT_FALSE(feeder_->Terminated());
}

}  // namespace
}  // namespace kestrin::datafeed
