// A slow line between the link and the server: a frame that takes several
// times the time-out to cross still crosses, both ways, plain and over TLS,
// for the time-out is how long no byte moves, not how long the frame takes;
// so does a write whose system takes no byte for longer than the time-out
// while its queue drains; a peer that takes nothing still times a write out,
// and a stop still ends a slow write at once. What a write leaves with the
// system counts as unsent until the peer has taken it, an abort drops it so
// that the peer never gets it, and a cut set from another thread ends a wait
// already under way.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "client/wire_protocol.h"
#include "fake_app_server.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "support/sanitizers.h"
#include "support/throttling_proxy.h"

namespace kestrin::client {
namespace {

using Clock = std::chrono::steady_clock;
using testing::kSlowdown;
using testing::Slowed;
using testing::TThrottlingProxy;

// The time-out of every read and write, and a line that needs twice that
// for one frame. A sanitizer build, whose threads a busy machine may run
// seconds late, has a time-out five times as long and a line five times
// slower.
const int kTimeoutMs = static_cast<int>(Slowed(std::chrono::seconds(2)).count());
constexpr int64_t kBytesPerSecond = 1'000'000 / kSlowdown;
constexpr std::size_t kFrameBytes = 4'000'000;

enum class TLine { Plain, Tls };

// What the kernel holds for the client is kept small by default (it would
// take a whole test frame otherwise), so that its write waits for the line as
// a write of a large frame does on a real slow line.
constexpr int kSmallSendBuffer = 128 * 1024;
void SetSendBuffer(platform::TTcpSocket& socket, int size) {
  ::setsockopt(socket.Handle(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

// And what the kernel takes in for the server, when the server reads nothing.
void KeepReceiveBufferSmall(platform::TTcpSocket& socket) {
  int size = 128 * 1024;
  ::setsockopt(socket.Handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// A server on the loopback with one connection from a client, over the
// line given (through a proxy carrying bytesPerSecond, or direct when none),
// the client's system holding sendBuffer bytes of what it writes.
class Line {
 public:
  Line(TLine kind, bool throttled, std::shared_ptr<platform::TInterruptSignal> interrupt = nullptr,
       int64_t bytesPerSecond = kBytesPerSecond, int sendBuffer = kSmallSendBuffer)
      : kind_(kind), pki_(testing::MakeTestPki({"localhost"}, {"127.0.0.1"})) {
    testing::UseLineSegments(listener_.Handle());
    if (throttled) proxy_ = std::make_unique<TThrottlingProxy>(listener_.Port(), bytesPerSecond);
    const int port = proxy_ ? proxy_->Port() : listener_.Port();
    std::promise<std::unique_ptr<platform::TConnection>> accepted;
    std::thread acceptor([&] {
      try {
        auto socket = listener_.Accept(10000);
        if (!socket) throw std::runtime_error("no connection to accept");
        if (!throttled) KeepReceiveBufferSmall(*socket);
        if (kind_ == TLine::Tls) {
          platform::TTlsServerContext context(pki_.serverCertPem, pki_.serverKeyPem);
          accepted.set_value(platform::TTlsConnection::Accept(std::move(socket), context, 10000));
        } else {
          accepted.set_value(std::move(socket));
        }
      } catch (...) {
        accepted.set_exception(std::current_exception());
      }
    });
    auto socket = platform::TTcpSocket::Connect("127.0.0.1", port, 10000, {std::move(interrupt), {}});
    SetSendBuffer(*socket, sendBuffer);
    if (kind_ == TLine::Tls) {
      platform::TTlsClientOptions options;
      options.caPem = pki_.caPem;
      options.hostName = "127.0.0.1";
      client_ = platform::TTlsConnection::Connect(std::move(socket), options, 10000);
    } else {
      client_ = std::move(socket);
    }
    auto future = accepted.get_future();
    acceptor.join();
    server_ = future.get();
  }
  platform::TConnection& Client() { return *client_; }
  platform::TConnection& Server() { return *server_; }

 private:
  TLine kind_;
  testing::TTestPki pki_;
  platform::TTcpListener listener_{"127.0.0.1", 0};
  std::unique_ptr<TThrottlingProxy> proxy_;
  std::unique_ptr<platform::TConnection> client_;
  std::unique_ptr<platform::TConnection> server_;
};

std::string Payload(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  return bytes;
}

class SlowLineTest : public ::testing::TestWithParam<TLine> {};

INSTANTIATE_TEST_SUITE_P(PlainAndTls, SlowLineTest, ::testing::Values(TLine::Plain, TLine::Tls),
                         [](const auto& info) { return info.param == TLine::Plain ? "Plain" : "Tls"; });

TEST_P(SlowLineTest, AFrameSlowerThanTheTimeOutCrossesBothWaysWhileBytesKeepMoving) {
  Line line(GetParam(), true);
  const std::string payload = Payload(kFrameBytes);
  std::promise<std::string> echoed;
  std::thread server([&] {
    try {
      std::string frame = ReadFrame(line.Server(), 30000, kTimeoutMs);
      WriteFrame(line.Server(), frame, kTimeoutMs);
      echoed.set_value(std::move(frame));
    } catch (...) {
      echoed.set_exception(std::current_exception());
    }
  });
  auto start = Clock::now();
  std::string answer;
  EXPECT_NO_THROW({
    WriteFrame(line.Client(), payload, kTimeoutMs);
    // The write alone took longer than the time-out: the line is that slow.
    EXPECT_GT(Clock::now() - start, std::chrono::milliseconds(kTimeoutMs));
    answer = ReadFrame(line.Client(), 30000, kTimeoutMs);
  });
  server.join();
  auto future = echoed.get_future();
  EXPECT_NO_THROW(EXPECT_EQ(future.get().size(), payload.size()));
  EXPECT_TRUE(answer == payload);
}

// The client's system holds a megabyte of what it writes, and tells that the
// socket takes bytes again only once about a third of that has left: on a
// line of 100 kB/s some 3 s, twice the write's time-out of 1.5 s, while bytes
// leave all along (a sanitizer build: a line five times slower, a time-out
// five times as long). The write goes on while they leave, and the frame
// crosses whole.
TEST_P(SlowLineTest, AWriteGoesOnWhileItsBytesLeaveThoughTheSystemTakesNoneForLongerThanTheTimeOut) {
  const int kWriteTimeoutMs = static_cast<int>(Slowed(std::chrono::milliseconds(1500)).count());
  Line line(GetParam(), true, nullptr, 100'000 / kSlowdown, 512 * 1024);
  const std::string payload = Payload(1'200'000);
  auto received = std::async(std::launch::async, [&] { return ReadFrame(line.Server(), 60000, 30000); });
  EXPECT_NO_THROW(WriteFrame(line.Client(), payload, kWriteTimeoutMs));
  ASSERT_EQ(received.wait_for(Slowed(std::chrono::seconds(60))), std::future_status::ready);
  std::string frame;
  EXPECT_NO_THROW(frame = received.get());
  EXPECT_EQ(frame.size(), payload.size());
  EXPECT_TRUE(frame == payload);
}

TEST_P(SlowLineTest, AWriteThePeerTakesNothingOfTimesOut) {
  Line line(GetParam(), false);
  const std::string payload = Payload(std::size_t{8} << 20);
  auto start = Clock::now();
  EXPECT_THROW(line.Client().WriteAll(payload.data(), payload.size(), 500), platform::ESocketTimeout);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST_P(SlowLineTest, AStopEndsASlowWriteAtOnce) {
  auto interrupt = std::make_shared<platform::TInterruptSignal>();
  Line line(GetParam(), true, interrupt);
  const std::string payload = Payload(kFrameBytes);
  std::thread reader([&] {
    try {
      ReadFrame(line.Server(), 30000, 30000);
    } catch (...) {}
  });
  auto future = std::async(std::launch::async, [&] { WriteFrame(line.Client(), payload, 30000); });
  // The write is under way, and far from done.
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  auto raised = Clock::now();
  interrupt->Raise();
  ASSERT_EQ(future.wait_for(Slowed(std::chrono::seconds(10))), std::future_status::ready);
  EXPECT_LT(Clock::now() - raised, Slowed(std::chrono::seconds(5)));
  EXPECT_THROW(future.get(), platform::EInterrupted);
  line.Server().Shutdown();
  reader.join();
}

// A client and a server connection on the loopback, plain or TLS: the
// server's system takes in only a small window ahead of its reads, and the
// client's holds up to a megabyte of what it writes, as on a slow line whose
// sender's system has taken a whole request.
class QueuedLine {
 public:
  explicit QueuedLine(TLine kind) : pki_(testing::MakeTestPki({"localhost"}, {"127.0.0.1"})) {
    int window = 16 * 1024;
    ::setsockopt(listener_.Handle(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    testing::UseLineSegments(listener_.Handle());
    std::promise<std::unique_ptr<platform::TConnection>> accepted;
    std::thread acceptor([&] {
      try {
        auto socket = listener_.Accept(10000);
        if (!socket) throw std::runtime_error("no connection to accept");
        if (kind == TLine::Tls) {
          platform::TTlsServerContext context(pki_.serverCertPem, pki_.serverKeyPem);
          accepted.set_value(platform::TTlsConnection::Accept(std::move(socket), context, 10000));
        } else {
          accepted.set_value(std::move(socket));
        }
      } catch (...) {
        accepted.set_exception(std::current_exception());
      }
    });
    auto socket = platform::TTcpSocket::Connect("127.0.0.1", listener_.Port(), 10000);
    int sendBuffer = 1024 * 1024;
    ::setsockopt(socket->Handle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    if (kind == TLine::Tls) {
      platform::TTlsClientOptions options;
      options.caPem = pki_.caPem;
      options.hostName = "127.0.0.1";
      client_ = platform::TTlsConnection::Connect(std::move(socket), options, 10000);
    } else {
      client_ = std::move(socket);
    }
    auto future = accepted.get_future();
    acceptor.join();
    server_ = future.get();
  }
  platform::TConnection& Client() { return *client_; }
  platform::TConnection& Server() { return *server_; }
  // Closes the server's end with what it has not read: the peer resets.
  void ResetServer() { server_.reset(); }

 private:
  testing::TTestPki pki_;
  platform::TTcpListener listener_{"127.0.0.1", 0};
  std::unique_ptr<platform::TConnection> client_;
  std::unique_ptr<platform::TConnection> server_;
};

class SendQueueTest : public ::testing::TestWithParam<TLine> {};

INSTANTIATE_TEST_SUITE_P(PlainAndTls, SendQueueTest, ::testing::Values(TLine::Plain, TLine::Tls),
                         [](const auto& info) { return info.param == TLine::Plain ? "Plain" : "Tls"; });

constexpr std::size_t kQueuedBytes = std::size_t{256} * 1024;

// The write ends with most of its bytes still in the client's system; they
// count as unsent, a wait for them ends at its time-out while the peer takes
// nothing, and once the peer has read them all none is left.
TEST_P(SendQueueTest, BytesAWriteLeftWithTheSystemAreUnsentUntilThePeerTakesThem) {
  QueuedLine line(GetParam());
  const std::string payload = Payload(kQueuedBytes);
  line.Client().WriteAll(payload.data(), payload.size(), 5000);
  EXPECT_GT(line.Client().UnsentBytes(), kQueuedBytes / 2);
  const auto start = Clock::now();
  EXPECT_THROW(line.Client().WaitUnsentBelow(1, 300), platform::ESocketTimeout);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  auto reader = std::async(std::launch::async, [&] {
    std::string got(payload.size(), '\0');
    line.Server().ReadExact(got.data(), got.size(), 10000);
    return got;
  });
  EXPECT_EQ(line.Client().WaitUnsentBelow(1, 10000), 0u);
  EXPECT_EQ(line.Client().UnsentBytes(), 0u);
  EXPECT_TRUE(reader.get() == payload);
}

// A peer that closes with bytes unread resets the connection: a wait for
// the unsent bytes ends at once as a closed connection, not at its time-out.
TEST_P(SendQueueTest, AResetEndsAWaitForUnsentBytes) {
  QueuedLine line(GetParam());
  const std::string payload = Payload(kQueuedBytes);
  line.Client().WriteAll(payload.data(), payload.size(), 5000);
  line.ResetServer();
  const auto start = Clock::now();
  EXPECT_THROW(line.Client().WaitUnsentBelow(1, 60000), platform::EConnectionClosed);
  EXPECT_LT(Clock::now() - start, Slowed(std::chrono::seconds(10)));
}

// An abort drops the bytes the client's system still holds, and resets the
// connection: the peer reads what had come and then the end, never the rest
// (a request given up must not reach the server later); the client's own
// calls end at once.
TEST_P(SendQueueTest, AnAbortDropsWhatHasNotLeftAndResetsThePeer) {
  QueuedLine line(GetParam());
  const std::string payload = Payload(kQueuedBytes);
  line.Client().WriteAll(payload.data(), payload.size(), 5000);
  ASSERT_GT(line.Client().UnsentBytes(), kQueuedBytes / 2);
  line.Client().Abort();
  std::size_t got = 0;
  char buffer[65536];
  EXPECT_THROW(
      {
        for (;;) got += line.Server().ReadSome(buffer, sizeof buffer, 10000);
      },
      platform::EConnectionClosed);
  EXPECT_LT(got, kQueuedBytes / 2);
  EXPECT_THROW(line.Client().ReadSome(buffer, 1, 10000), platform::EConnectionClosed);
  EXPECT_THROW(line.Client().WriteAll(payload.data(), payload.size(), 10000), platform::EConnectionClosed);
}

// A connection one thread aborts (the messaging channel's sender, as a
// message fails) ends the read of another thread as a closed connection,
// also one that begins only once the abort is done and learns of it by no
// lock of its own; the abort is ordered with the read (ThreadSanitizer
// checks it).
TEST_P(SendQueueTest, AnAbortFromAnotherThreadEndsAReadOfTheConnection) {
  QueuedLine line(GetParam());
  std::atomic<bool> aborted{false};
  auto read = std::async(std::launch::async, [&] {
    while (!aborted.load(std::memory_order_relaxed)) std::this_thread::yield();
    char byte = 0;
    line.Client().ReadSome(&byte, 1, platform::kInfiniteTimeout);
  });
  line.Client().Abort();
  aborted.store(true, std::memory_order_relaxed);
  ASSERT_EQ(read.wait_for(Slowed(std::chrono::seconds(10))), std::future_status::ready);
  EXPECT_THROW(read.get(), platform::EConnectionClosed);
}

// A cut set from another thread ends a read already waiting (without limit
// of its own) at the cut, and every later wait at once.
TEST_P(SendQueueTest, ACutFromAnotherThreadEndsAWaitUnderWay) {
  QueuedLine line(GetParam());
  auto read = std::async(std::launch::async, [&] {
    char byte = 0;
    line.Client().ReadSome(&byte, 1, platform::kInfiniteTimeout);
  });
  // The read waits (nothing is sent to it) when the cut comes.
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  const auto cut = Clock::now() + std::chrono::milliseconds(300);
  line.Client().CutShortAt(cut);
  ASSERT_EQ(read.wait_for(Slowed(std::chrono::seconds(10))), std::future_status::ready);
  EXPECT_GE(Clock::now(), cut);
  EXPECT_THROW(read.get(), platform::ESocketTimeout);
  char byte = 0;
  EXPECT_THROW(line.Client().ReadSome(&byte, 1, 60000), platform::ESocketTimeout);
}

}  // namespace
}  // namespace kestrin::client
