// How long a call may take, and how many connections calls keep: an answer
// whose bytes trickle ends within about the request time-out (plain, and
// over TLS where the trickle lies inside one record) while a slow but steady
// answer still comes whole, and so does the answer to a request the server
// reads slowly; a call can be cut short from another thread and is then not
// sent again, and a stop cuts a call that reads at once and gives one that
// writes a grace for its answer; a caller making one call at a time keeps
// two request connections at most; a 40 MB answer leaves the messaging
// channel up, a message that cannot be sent ends it, a stop is no loss of
// it, and a disconnect sends what it holds first.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/df_kbm_cli.h"
#include "client/messaging_transport.h"
#include "client/pooled_client.h"
#include "client/wire_protocol.h"
#include "fake_app_server.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/stream.h"
#include "support/sanitizers.h"
#include "support/throttling_proxy.h"
#include "test_support.h"

namespace kestrin::client {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Slowed;
using testing::TFakeAppServer;
using testing::TFault;
using testing::TThrottlingProxy;
using testing::WaitUntil;

// A plain loopback transport to port, connecting within 5 s.
TTransportSettings PlainTransport(int port) {
  TTransportSettings s;
  s.port = port;
  s.connectTimeoutMs = 5000;
  return s;
}

// A relay on the loopback to a target port. What the client sends goes on at
// once; what the target sends goes on at once until Trickle, then one byte
// every intervalMs, as a line that has all but stopped (inside a TLS record
// as much as between them).
class TricklingRelay {
 public:
  explicit TricklingRelay(int targetPort) : target_(targetPort) {
    acceptor_ = std::thread([this] {
      for (;;) {
        std::unique_ptr<platform::TTcpSocket> client;
        try {
          client = listener_.Accept(platform::kInfiniteTimeout);
        } catch (const std::exception&) {
          return;
        }
        if (!client) continue;
        std::shared_ptr<platform::TTcpSocket> from(std::move(client));
        std::shared_ptr<platform::TTcpSocket> to;
        try {
          to = platform::TTcpSocket::Connect("127.0.0.1", target_, 5000);
        } catch (const std::exception&) {
          continue;
        }
        std::lock_guard<std::mutex> guard(lock_);
        open_.push_back(from);
        open_.push_back(to);
        threads_.emplace_back([this, from, to] { Pump(*from, *to, false); });
        threads_.emplace_back([this, from, to] { Pump(*to, *from, true); });
      }
    });
  }
  ~TricklingRelay() {
    stop_.SetEvent();
    listener_.Shutdown();
    acceptor_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto& socket : open_) socket->Shutdown();
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }
  int Port() const { return listener_.Port(); }
  void Trickle(int intervalMs) { interval_ = intervalMs; }

 private:
  void Pump(platform::TTcpSocket& from, platform::TTcpSocket& to, bool answers) {
    char buffer[16384];
    try {
      for (;;) {
        const std::size_t n = from.ReadSome(buffer, sizeof buffer, platform::kInfiniteTimeout);
        for (std::size_t i = 0; i < n;) {
          const int interval = answers ? interval_.load() : 0;
          const std::size_t piece = interval > 0 ? 1 : n - i;
          to.WriteAll(buffer + i, piece, 5000);
          i += piece;
          if (interval > 0 && stop_.WaitFor(interval)) throw std::runtime_error("relay stopping");
        }
      }
    } catch (const std::exception&) {}
    from.Shutdown();
    to.Shutdown();
  }

  int target_;
  platform::TTcpListener listener_{"127.0.0.1", 0};
  std::atomic<int> interval_{0};
  platform::TEvent stop_{platform::ResetMode::Manual, false};
  std::mutex lock_;
  std::vector<std::shared_ptr<platform::TTcpSocket>> open_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

enum class TLine { Plain, Tls };

// A fake server, plain or TLS, whose DummyRequest answers with a response
// stream of answerBytes.
struct Served {
  Served(TLine line, std::size_t answerBytes) : pki(testing::MakeTestPki({"localhost"}, {"127.0.0.1"})) {
    TFakeAppServer::Options options;
    options.tls = line == TLine::Tls;
    options.certPem = pki.serverCertPem;
    options.keyPem = pki.serverKeyPem;
    server = std::make_unique<TFakeAppServer>(options);
    const std::string stream(answerBytes, 'x');
    server->SetHandler("NOAUTH", "DummyRequest", [stream](const TWireRequest&) {
      return TWireReply{"", TWireValue(), stream};
    });
  }
  // Transport settings to reach the server at port (the server's or a relay's).
  TTransportSettings Transport(TLine line, int port) const {
    TTransportSettings s;
    s.port = port;
    s.tls = line == TLine::Tls;
    s.caPem = pki.caPem;
    s.connectTimeoutMs = 5000;
    return s;
  }
  testing::TTestPki pki;
  std::unique_ptr<TFakeAppServer> server;
};

class CallPaceTest : public ::testing::TestWithParam<TLine> {};

INSTANTIATE_TEST_SUITE_P(PlainAndTls, CallPaceTest, ::testing::Values(TLine::Plain, TLine::Tls),
                         [](const auto& info) { return info.param == TLine::Plain ? "Plain" : "Tls"; });

// An answer of 3000 bytes that comes one byte every 100 ms (300 s in all)
// ends the call at about its request time-out of 1 s, with a time-out; the
// call only reads, yet it is not sent again (part of the answer came, or the
// server may still be at it).
TEST_P(CallPaceTest, AnAnswerWhoseBytesTrickleEndsAtAboutTheRequestTimeOut) {
  Served served(GetParam(), 3000);
  TricklingRelay relay(served.server->Port());
  TPooledClient pool;
  pool.SetTransport(served.Transport(GetParam(), relay.Port()));
  pool.SetRequestTimeout(1000);
  pool.SetActive(true);  // the handshake crosses at full speed
  relay.Trickle(100);
  const auto start = Clock::now();
  EXPECT_THROW(pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::IfUnanswered), ERequestTimeout);
  EXPECT_LT(Clock::now() - start, Slowed(std::chrono::seconds(20)));
  // A busy machine may run the server late: the call may have ended before
  // the server had read it.
  EXPECT_TRUE(WaitUntil([&] { return !served.server->CallsOf("NOAUTH", "DummyRequest").empty(); }));
  EXPECT_EQ(served.server->CallsOf("NOAUTH", "DummyRequest").size(), 1u);
  pool.SetActive(false);
}

// A slow but steady answer of 2 MB at 200 kB/s takes ten times the request
// time-out of 1 s, and comes whole: its bytes pay for their time. A sanitizer
// build's server, which may take seconds on a busy machine to make the answer
// before its first byte leaves, has a time-out five times as long, a line five
// times slower and an answer five times smaller: still twice the time-out.
TEST_P(CallPaceTest, ASlowButSteadyAnswerComesWholeLongAfterTheRequestTimeOut) {
  constexpr std::size_t kAnswerBytes = 2'000'000 / testing::kSlowdown;
  const auto timeout = Slowed(std::chrono::seconds(1));
  Served served(GetParam(), kAnswerBytes);
  TThrottlingProxy line(served.server->Port(), 200'000 / testing::kSlowdown);
  TPooledClient pool;
  pool.SetTransport(served.Transport(GetParam(), line.Port()));
  pool.SetRequestTimeout(static_cast<int>(timeout.count()));
  pool.SetActive(true);
  const auto start = Clock::now();
  EXPECT_NO_THROW(pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::IfUnanswered));
  EXPECT_GT(Clock::now() - start, timeout);  // the line was that slow
  EXPECT_EQ(pool.ResponseStream().Size(), static_cast<int64_t>(kAnswerBytes));
  pool.SetActive(false);
}

// A request of 900 kB that the server reads at 100 kB/s: when the write ends,
// most of it still waits in this machine's send queue, for more than the
// request time-out of 3 s. The answer's time-out begins once the request's
// bytes have left, so the call is answered, plain and over TLS. Once they
// have left, the server reads the last of them and decodes 900 kB within the
// time-out, which takes a sanitizer build seconds on a busy machine: there
// the time-out is five times as long and the line five times slower.
TEST_P(CallPaceTest, ARequestTheServerReadsSlowlyIsAnsweredThoughItsBytesTakeLongerThanTheRequestTimeOut) {
  constexpr int64_t kBytesPerSecond = 100'000 / testing::kSlowdown;
  constexpr std::size_t kRequestBytes = 900'000;
  const auto timeout = Slowed(std::chrono::seconds(3));
  Served served(GetParam(), 0);
  served.server->SetSlowRequests(kBytesPerSecond);
  TPooledClient pool;
  pool.SetTransport(served.Transport(GetParam(), served.server->Port()));
  pool.SetRequestTimeout(static_cast<int>(timeout.count()));
  pool.SetActive(true);
  pool.RequestStream().WriteText(std::string(kRequestBytes, 'r'));
  const auto start = Clock::now();
  EXPECT_NO_THROW(pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::Never));
  // The line was that slow: the request alone took twice the time-out.
  EXPECT_GT(Clock::now() - start, 2 * timeout);
  const auto calls = served.server->CallsOf("NOAUTH", "DummyRequest");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].stream.size(), kRequestBytes);
  pool.SetActive(false);
}

// A request of 1.8 MB that the server reads slowly but steadily, at 45 kB/s,
// more than the client's system takes in at once. The system tells that the
// socket takes bytes again only once about a third of what it holds has left
// (and holds ever more as the call goes on), which at that rate comes to take
// several times the 3 s a request may move no byte, while bytes leave all
// along: the request counts as moving while they leave, so the call is
// answered and the server has it once, plain and over TLS. The answer's own
// time-out is not what is shown: it is long, as the server reads the last
// bytes of the request at its slow pace and then decodes 1.8 MB, which takes
// a sanitizer build seconds on a busy machine.
TEST_P(CallPaceTest, ARequestLargerThanTheSendBufferTheServerReadsSlowlyButSteadilyIsAnsweredOnce) {
  constexpr int64_t kBytesPerSecond = 45'000;
  constexpr std::size_t kRequestBytes = 1'800'000;
  Served served(GetParam(), 0);
  served.server->SetSlowRequests(kBytesPerSecond);
  TPooledClient pool;
  TTransportSettings transport = served.Transport(GetParam(), served.server->Port());
  transport.connectTimeoutMs = 3000;
  pool.SetTransport(transport);
  pool.SetRequestTimeout(static_cast<int>(Slowed(std::chrono::seconds(20)).count()));
  pool.SetActive(true);
  pool.RequestStream().WriteText(std::string(kRequestBytes, 'r'));
  EXPECT_NO_THROW(pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::Never));
  const auto calls = served.server->CallsOf("NOAUTH", "DummyRequest");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].stream.size(), kRequestBytes);
  pool.SetActive(false);
}

// A server that takes one connection and reads nothing of it until told.
class DeafServer {
 public:
  DeafServer() {
    // A small window, so that a large request fills it and the client's
    // system holds the rest.
    int small = 64 * 1024;
    ::setsockopt(listener_.Handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    thread_ = std::thread([this] {
      try {
        auto conn = listener_.Accept(10000);
        if (!conn) throw std::runtime_error("no connection to accept");
        conn_ = std::move(conn);
        accepted_.set_value();
      } catch (...) {
        accepted_.set_exception(std::current_exception());
      }
    });
  }
  ~DeafServer() {
    listener_.Shutdown();
    thread_.join();
  }
  int Port() const { return listener_.Port(); }
  // The accepted connection (once: it waits for it).
  platform::TTcpSocket& Connection() {
    accepted_.get_future().get();
    return *conn_;
  }

 private:
  platform::TTcpListener listener_{"127.0.0.1", 0};
  std::unique_ptr<platform::TTcpSocket> conn_;
  std::promise<void> accepted_;
  std::thread thread_;
};

// The bytes that have come to conn and wait to be read.
std::size_t WaitingToBeRead(platform::TTcpSocket& conn) {
  int waiting = 0;
  ::ioctl(conn.Handle(), SIOCINQ, &waiting);
  return static_cast<std::size_t>(std::max(waiting, 0));
}

// Reads conn until it ends (raised: the end) or no byte comes for 5 s;
// answers how many bytes came.
std::size_t ReadToTheEnd(platform::TTcpSocket& conn) {
  std::size_t got = 0;
  char buffer[65536];
  EXPECT_THROW(
      {
        for (;;) got += conn.ReadSome(buffer, sizeof buffer, static_cast<int>(Slowed(std::chrono::seconds(5)).count()));
      },
      platform::EConnectionClosed);
  return got;
}

// A request of 8 MB that the server takes nothing of for the 1 s a request
// may move no byte is given up, and its connection reset: the bytes the
// client's system still held never reach the server, which, reading again,
// finds only what had come before and then the end. A request whose bytes
// went on arriving after the call was given up could be stored by the
// server while the call is made again.
TEST(PooledClientTest, ARequestGivenUpNeverReachesTheServerAfterwards) {
  DeafServer server;
  TPooledClient pool;
  TTransportSettings transport = PlainTransport(server.Port());
  transport.connectTimeoutMs = 1000;
  pool.SetTransport(transport);
  pool.SetRequestTimeout(1000);
  pool.SetActive(true);
  platform::TTcpSocket& conn = server.Connection();
  pool.RequestStream().WriteText(std::string(std::size_t{8} << 20, 'r'));
  EXPECT_THROW(pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::Never), platform::ESocketTimeout);
  const std::size_t came = WaitingToBeRead(conn);
  EXPECT_GT(came, 0u);
  EXPECT_EQ(ReadToTheEnd(conn), came);
  pool.SetActive(false);
}

// A deadline ends a write the peer takes nothing of long before its time-out
// of no byte moving, and a read likewise.
TEST(ConnectionDeadlineTest, EndsAWriteOrAReadWhateverItsOwnTimeOut) {
  platform::TTcpListener listener("127.0.0.1", 0);
  int small = 64 * 1024;
  ::setsockopt(listener.Handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  auto client = platform::TTcpSocket::Connect("127.0.0.1", listener.Port(), 5000);
  auto server = listener.Accept(5000);
  ASSERT_TRUE(server);
  const std::string payload(std::size_t{32} << 20, 'x');
  // The deadline counts from the same instant as the elapsed time.
  const auto start = Clock::now();
  client->SetDeadline(start + std::chrono::milliseconds(500));
  EXPECT_THROW(client->WriteAll(payload.data(), payload.size(), 60000), platform::ESocketTimeout);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_LT(Clock::now() - start, Slowed(std::chrono::seconds(30)));
  std::vector<char> buffer(65536);
  server->SetDeadline(Clock::now() + std::chrono::milliseconds(300));
  platform::TTcpSocket& reader = *server;
  // Drains what came, then waits for more that never comes.
  EXPECT_THROW(
      {
        for (;;) reader.ReadSome(buffer.data(), buffer.size(), 60000);
      },
      platform::ESocketTimeout);
  // No deadline: the read waits for its own time-out.
  server->SetDeadline(std::nullopt);
  EXPECT_THROW(server->ReadSome(buffer.data(), buffer.size(), 200), platform::ESocketTimeout);
}

// A call cut short from another thread (the server commanded a shutdown)
// ends at once with ECallCancelled, and is not sent again although it only
// reads and nothing of its answer came; once calls are resumed, the pool
// serves the next call.
TEST(PooledClientTest, ACallCutShortEndsAtOnceAndIsNotSentAgain) {
  TFakeAppServer server;
  TPooledClient pool;
  pool.SetTransport(PlainTransport(server.Port()));
  pool.SetRequestTimeout(60000);
  pool.SetActive(true);
  pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::IfUnanswered);
  server.SetFault("NOAUTH", "DummyRequest", TFault::Delay, 60000);
  auto call =
      std::async(std::launch::async, [&] { pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::IfUnanswered); });
  ASSERT_TRUE(WaitUntil([&] { return server.CallsOf("NOAUTH", "DummyRequest").size() == 2; }));
  const auto cut = Clock::now();
  pool.StopCalls(std::chrono::seconds(60));
  ASSERT_EQ(call.wait_for(Slowed(std::chrono::seconds(10))), std::future_status::ready);
  EXPECT_LT(Clock::now() - cut, Slowed(std::chrono::seconds(5)));
  EXPECT_THROW(call.get(), ECallCancelled);
  EXPECT_EQ(server.CallsOf("NOAUTH", "DummyRequest").size(), 2u);
  server.SetFault("NOAUTH", "DummyRequest", std::nullopt);
  pool.ResumeCalls();
  EXPECT_NO_THROW(pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::IfUnanswered));
}

// A stop (the server's SHUTDOWN, or the service's) comes while a call is
// under way: a call that only reads is cut short at once; a call that
// writes, which the server may have stored, takes its answer when it comes
// within the grace, and is cut short once the grace has passed without one.
// Either way no call begins until the calls are resumed.
TEST(PooledClientTest, AStopCutsAReadAtOnceAndGivesAWriteAGraceForItsAnswer) {
  struct Case {
    const char* name;
    TResend resend;
    bool answered;  // within the grace
    std::chrono::milliseconds grace;
  };
  const Case cases[] = {{"a read", TResend::IfUnanswered, false, std::chrono::seconds(60)},
                        {"a write answered", TResend::Never, true, std::chrono::seconds(60)},
                        {"a write not answered", TResend::Never, false, std::chrono::milliseconds(500)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TEvent release{platform::ResetMode::Manual, false};
    std::atomic<bool> hold{true};
    TFakeAppServer server;
    server.SetHandler("NOAUTH", "DummyRequest", [&](const TWireRequest&) {
      if (hold.load()) release.WaitFor(60000);
      return TWireReply{"", TWireValue::Integer(7), ""};
    });
    TPooledClient pool;
    pool.SetTransport(PlainTransport(server.Port()));
    pool.SetRequestTimeout(120000);
    pool.SetActive(true);
    auto call = std::async(std::launch::async,
                           [&] { return pool.Request("NOAUTH", "1.0", "DummyRequest", {}, c.resend).ToInt(); });
    ASSERT_TRUE(WaitUntil([&] { return server.CallsOf("NOAUTH", "DummyRequest").size() == 1; }));
    const auto stopped = Clock::now();
    EXPECT_EQ(pool.StopCalls(c.grace), c.resend == TResend::Never);
    if (c.answered) release.SetEvent();
    ASSERT_EQ(call.wait_for(Slowed(std::chrono::seconds(20))), std::future_status::ready);
    const auto took = Clock::now() - stopped;
    if (c.answered) {
      EXPECT_EQ(call.get(), 7);
    } else {
      EXPECT_THROW(call.get(), ECallCancelled);
      if (c.resend == TResend::Never) {
        EXPECT_GE(took, c.grace);
        EXPECT_LT(took, c.grace + Slowed(std::chrono::seconds(5)));
      } else {
        EXPECT_LT(took, Slowed(std::chrono::seconds(5)));  // at once, long before the grace
      }
    }
    hold = false;
    release.SetEvent();
    EXPECT_THROW(pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::IfUnanswered), ECallCancelled);
    EXPECT_THROW(pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::Never), ECallCancelled);
    EXPECT_EQ(server.CallsOf("NOAUTH", "DummyRequest").size(), 1u);
    pool.ResumeCalls();
    EXPECT_EQ(pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::Never).ToInt(), 7);
    EXPECT_EQ(pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::IfUnanswered).ToInt(), 7);
    pool.SetActive(false);
  }
}

// A caller that makes one call at a time, calls that read and calls that
// write in turn, holds two request connections at most: each call that
// writes goes out on a connection opened for it, which has carried no call,
// and the calls that read reuse the one connection kept.
TEST(PooledClientTest, OneCallAtATimeKeepsTwoConnectionsAtMost) {
  TFakeAppServer server;
  TPooledClient pool;
  pool.SetTransport(PlainTransport(server.Port()));
  pool.SetActive(true);
  constexpr int kRounds = 6;
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(i);
    pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::IfUnanswered);
    pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::Never);
    EXPECT_LE(pool.OpenConnections(), 2);
    EXPECT_TRUE(WaitUntil([&] { return server.OpenRequestConnections() <= 2; })) << server.OpenRequestConnections();
  }
  // The first connection (opened at the activation) and one for each write.
  EXPECT_EQ(server.RequestConnections(), 1 + kRounds);
}

// A messaging server that welcomes the client, then reads nothing more.
class DeafMessagingServer {
 public:
  DeafMessagingServer() {
    // A small window, so that a large frame fills it and the client's send
    // waits on the server.
    int small = 64 * 1024;
    ::setsockopt(listener_.Handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    thread_ = std::thread([this] {
      try {
        auto conn = listener_.Accept(10000);
        if (!conn) return;
        ReadFrame(*conn, 10000, 10000);  // the hello
        WriteFrame(*conn, EncodeWelcome(), 10000);
        conn_ = std::move(conn);
        welcomed_.set_value();
      } catch (...) {
        welcomed_.set_exception(std::current_exception());
      }
    });
  }
  ~DeafMessagingServer() {
    listener_.Shutdown();
    thread_.join();
  }
  int Port() const { return listener_.Port(); }
  // The welcomed connection (once: it waits for the welcome, and raises what
  // failed before it).
  platform::TTcpSocket& Connection() {
    welcomed_.get_future().get();
    return *conn_;
  }

 private:
  platform::TTcpListener listener_{"127.0.0.1", 0};
  std::unique_ptr<platform::TTcpSocket> conn_;
  std::promise<void> welcomed_;
  std::thread thread_;
};

// A message the server takes no byte of for the time-out has failed part-way
// through its frame: the connection cannot carry another message, so the
// channel ends, reported lost once with the reason, and the connection is
// reset (the server reads the part that had come, then its end, never the
// rest of the message).
TEST(MessagingSendTest, AMessageThatCannotBeSentEndsTheChannel) {
  DeafMessagingServer server;
  TMessagingTransport messaging;
  messaging.SetTransport(PlainTransport(server.Port()));
  messaging.SetNodeID("0123456789ABCDEF0123456789ABCDEF");
  std::mutex lock;
  std::vector<std::string> lost;
  messaging.OnLost = [&](const std::string& reason) {
    std::lock_guard<std::mutex> guard(lock);
    lost.push_back(reason);
  };
  // The hello is answered by a thread of the test, which a busy machine may
  // run late; the message has a short time-out.
  messaging.SetActive(true);
  messaging.SetRequestTimeout(500);
  platform::TTcpSocket& conn = server.Connection();
  EXPECT_TRUE(messaging.Post({"MSG.DEFAULT.X.SVR.BIG", "X", {}, std::string(std::size_t{32} << 20, 'x')}));
  EXPECT_TRUE(messaging.Post({"MSG.DEFAULT.X.SVR.AFTER", "X", {}, ""}));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> guard(lock);
    return !lost.empty();
  }));
  {
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_NE(lost[0].find("Message not sent"), std::string::npos) << lost[0];
  }
  EXPECT_FALSE(messaging.Active());
  EXPECT_FALSE(messaging.Post({"MSG.DEFAULT.X.SVR.LATER", "X", {}, ""}));
  // The server reads the part that came, then the end of the connection.
  const std::size_t came = WaitingToBeRead(conn);
  EXPECT_EQ(ReadToTheEnd(conn), came);
  messaging.SetActive(false);
}

// A 40 MB answer, sent while the server's heartbeats keep coming and are
// echoed, leaves the channel up: the message after it goes out on the same
// connection, plain and over TLS. Nothing bounds how long the 40 MB may take
// but the wait's deadline, which only a failure reaches: a channel that ends
// ends the wait at once.
TEST_P(CallPaceTest, ALargeAnswerLeavesTheMessagingChannelUpForTheNext) {
  Served served(GetParam(), 0);
  TOwnedLink<TdmDFKbmCli> link;
  link.SetCACertificate(served.pki.caPem);
  std::mutex lock;
  std::vector<std::string> errors;
  link.OnLog = [&](TLinkLogLevel level, const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    if (level == TLinkLogLevel::Error) errors.push_back(text);
  };
  const std::string prefix = GetParam() == TLine::Tls ? "app1:" : "app0:";
  link.ConnectToAddress(prefix + "127.0.0.1:" + std::to_string(served.server->Port()), nullptr);
  const std::string id = link.GetClientID();
  ASSERT_TRUE(WaitUntil([&] { return served.server->SubscriptionsOf(id).size() == 9; }));
  platform::TEvent stop{platform::ResetMode::Manual, false};
  std::thread heartbeats([&] {
    do {
      served.server->Publish("MSG.DEFAULT.SVR.ALL.HEARTBEAT");
    } while (!stop.WaitFor(50));
  });
  platform::TMemoryStream big(std::string(std::size_t{40} * 1000 * 1000, 'x'));
  link.PostMessage("Admin", "DF_FILE_EXTRACT_RESULT", {}, &big);
  link.PostMessage("Admin", "DF_FILE_EXTRACT_RESULT", {std::string("after")}, nullptr);
  WaitUntil([&] { return served.server->PublishedCount("DF_FILE_EXTRACT_RESULT") == 2 || !link.Messaging().Active(); },
            std::chrono::seconds(200));
  stop.SetEvent();
  heartbeats.join();
  ASSERT_EQ(served.server->PublishedCount("DF_FILE_EXTRACT_RESULT"), 2u);
  EXPECT_EQ(served.server->PublishedNamed("DF_FILE_EXTRACT_RESULT")[0].stream.size(), big.Size());
  EXPECT_FALSE(served.server->PublishedNamed("HEARTBEAT_ECHO").empty());
  EXPECT_TRUE(link.Messaging().Active());
  EXPECT_NO_THROW(link.CheckMessaging());
  link.Disconnect();
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The stop of the link's owner (its interrupt ends every wait) ends the
// messaging channel's reception: no loss is reported and nothing is logged
// as an error.
TEST(MessagingSendTest, AStopIsNoLossOfTheMessagingChannel) {
  TFakeAppServer server;
  TOwnedLink<TdmDFKbmCli> link;
  std::mutex lock;
  std::vector<std::string> errors;
  std::atomic<int> lost{0};
  link.OnLog = [&](TLinkLogLevel level, const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    if (level == TLinkLogLevel::Error || level == TLinkLogLevel::Warning) errors.push_back(text);
  };
  link.OnConnectionLost = [&] { ++lost; };
  link.ConnectToAddress("app0:127.0.0.1:" + std::to_string(server.Port()), nullptr);
  ASSERT_TRUE(link.Messaging().Active());
  link.Interrupt();
  EXPECT_TRUE(WaitUntil([&] { return !link.Messaging().Active(); }));
  link.Resume();
  link.Disconnect();
  EXPECT_EQ(lost.load(), 0);
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// A message queued for the server as the link disconnects (an answer to
// one of its requests, as the service stops) goes out whole before the
// channel closes, within the few seconds a disconnect gives it, though it is
// larger than what the system takes at once and the line needs seconds for
// it. A sanitizer build, which copies the message several times more slowly
// and may take seconds for it on a busy machine, sends a fifth of it through
// a line five times slower: the same two seconds.
TEST(MessagingSendTest, ADisconnectSendsWhatTheChannelHoldsFirst) {
  constexpr std::size_t kMessageBytes = 8'000'000 / testing::kSlowdown;
  TFakeAppServer server;
  TThrottlingProxy line(server.Port(), 4'000'000 / testing::kSlowdown, 2);
  TOwnedLink<TdmDFKbmCli> link;
  link.ConnectToAddress("app0:127.0.0.1:" + std::to_string(line.Port()), nullptr);
  platform::TMemoryStream big(std::string(kMessageBytes, 'x'));
  link.PostMessage("Admin", "DF_FILE_EXTRACT_RESULT", {}, &big);
  link.Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return !server.PublishedNamed("DF_FILE_EXTRACT_RESULT").empty(); }));
  EXPECT_EQ(server.PublishedNamed("DF_FILE_EXTRACT_RESULT")[0].stream.size(), kMessageBytes);
}

}  // namespace
}  // namespace kestrin::client
