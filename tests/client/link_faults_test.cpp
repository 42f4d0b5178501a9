// The link under faults: every wait ends when the link is interrupted (a
// stop), idle request connections that the server closed are not reused, a
// call that only reads is sent once more when the server closed its reused
// connection as it went out (and a call that writes is not), a lost
// messaging channel is reported, a failed messaging hello logs off, and only
// subscribed subjects are acted on.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "client/df_kbm_cli.h"
#include "client/link_transport.h"
#include "fake_app_server.h"
#include "feedrecords/data_feed_shared.h"
#include "feedrecords/tw_import_classes.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "platform/udp_socket.h"
#include "support/sanitizers.h"
#include "test_support.h"

namespace kestrin::client {
namespace {

using platform::EInterrupted;
using platform::TInterruptSignal;
using testing::kCallTimeoutMs;
using testing::Slowed;
using testing::TFakeAppServer;
using testing::TFault;
using testing::WaitUntil;
using Clock = std::chrono::steady_clock;

// A name resolver that answers only when released (or never).
class HangingResolver {
 public:
  platform::TNameResolver Resolver() {
    auto state = state_;
    return [state](const std::string&, int) -> std::vector<platform::TSocketAddress> {
      state->calls++;
      state->released.wait();
      throw platform::EConnectError("released");
    };
  }
  int Calls() const { return state_->calls; }
  ~HangingResolver() { state_->release.set_value(); }

 private:
  struct State {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A loopback port whose accept queue is full: a further connect waits for
// an answer that never comes.
class FullBacklog {
 public:
  FullBacklog() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 0) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("Cannot listen on the loopback for the full-backlog server");
    }
    port_ = ntohs(a.sin_port);
    // Fill the queue; connects that complete at once are kept open.
    for (int i = 0; i < 4; ++i) {
      try {
        fillers_.push_back(platform::TTcpSocket::Connect("127.0.0.1", port_, 200));
      } catch (const platform::EConnectError&) {
        full_ = true;
        break;
      }
    }
  }
  ~FullBacklog() { ::close(fd_); }
  int Port() const { return port_; }
  // True when a connect to the port does hang on this machine.
  bool Full() const { return full_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool full_ = false;
  std::vector<std::unique_ptr<platform::TTcpSocket>> fillers_;
};

// Runs wait on a thread, raises the interrupt once it has begun, and
// answers how long wait took after that; it must end with EInterrupted.
std::chrono::milliseconds TimeToInterrupt(TInterruptSignal& interrupt, const std::function<void()>& wait) {
  std::promise<std::exception_ptr> outcome;
  std::thread waiter([&] {
    try {
      wait();
      outcome.set_value(nullptr);
    } catch (...) {
      outcome.set_value(std::current_exception());
    }
  });
  auto future = outcome.get_future();
  // The wait is under way when it has not ended by itself within a while.
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  auto raised = Clock::now();
  interrupt.Raise();
  bool ended = future.wait_for(Slowed(std::chrono::seconds(10))) == std::future_status::ready;
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - raised);
  waiter.join();
  EXPECT_TRUE(ended);
  std::exception_ptr failure = future.get();
  EXPECT_TRUE(failure != nullptr) << "the wait ended without failing";
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const EInterrupted&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "ended with " << e.what() << " instead of the interrupt";
    }
  }
  return took;
}

TEST(InterruptTest, EndsEveryWaitOfAConnectAtOnceAndLaterOnesBeforeTheyBegin) {
  platform::TTcpListener silent("127.0.0.1", 0);  // accepts (in the kernel) and never answers
  FullBacklog full;
  HangingResolver resolver;
  auto pki = testing::MakeTestPki({"localhost"}, {"127.0.0.1"});
  struct Case {
    const char* name;
    std::function<void(const platform::TConnectControl&)> wait;
    bool available = true;
  };
  const Case cases[] = {
      {"name lookup",
       [&](const platform::TConnectControl& c) {
         platform::TConnectControl withResolver = c;
         withResolver.resolver = resolver.Resolver();
         platform::TTcpSocket::Connect("server.invalid", 1, 60000, withResolver);
       }},
      {"TCP connect",
       [&](const platform::TConnectControl& c) { platform::TTcpSocket::Connect("127.0.0.1", full.Port(), 60000, c); },
       full.Full()},
      {"reply of a server that never answers",
       [&](const platform::TConnectControl& c) {
         auto s = platform::TTcpSocket::Connect("127.0.0.1", silent.Port(), 60000, c);
         char byte;
         s->ReadSome(&byte, 1, 60000);
       }},
      {"TLS handshake",
       [&](const platform::TConnectControl& c) {
         TTransportSettings s;
         s.port = silent.Port();
         s.tls = true;
         s.caPem = pki.caPem;
         s.connectTimeoutMs = 60000;
         s.control = c;
         OpenTransport(s);
       }},
      {"SOCKS handshake",
       [&](const platform::TConnectControl& c) {
         platform::TSocksSettings proxy;
         proxy.version = platform::TSocksVersion::Socks5;
         proxy.host = "127.0.0.1";
         proxy.port = silent.Port();
         platform::SocksConnect(proxy, "server", 1, 60000, c);
       }},
      {"discovery answer",
       [&](const platform::TConnectControl& c) {
         auto quiet = platform::TUdpSocket::Bind("127.0.0.1", 0);
         auto udp = platform::TUdpSocket::ConnectTo("127.0.0.1", quiet->Port(), 60000, c);
         udp->Send("TWSERVER3");
         udp->Receive(60000);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.available) continue;  // this machine answers a full accept queue at once
    auto interrupt = std::make_shared<TInterruptSignal>();
    platform::TConnectControl control{interrupt, {}};
    // Each wait would otherwise run into its time-out of 60 s.
    EXPECT_LT(TimeToInterrupt(*interrupt, [&] { c.wait(control); }), Slowed(std::chrono::seconds(5)));
    // Raised, it fails the next wait before it begins; cleared, waits are normal again.
    EXPECT_THROW(c.wait(control), EInterrupted);
    interrupt->Clear();
    EXPECT_FALSE(interrupt->Raised());
  }
  EXPECT_GE(resolver.Calls(), 1);
}

TEST(InterruptTest, NameLookupIsBoundedByTheConnectTimeOut) {
  HangingResolver resolver;
  platform::TConnectControl control{nullptr, resolver.Resolver()};
  auto start = Clock::now();
  EXPECT_THROW(platform::TTcpSocket::Connect("server.invalid", 1, 100, control), platform::EConnectTimeout);
  EXPECT_LT(Clock::now() - start, Slowed(std::chrono::seconds(5)));
}

TEST(ConnectionUsableTest, AnIdleConnectionIsUsableUntilThePeerClosesItOrSendsUnasked) {
  platform::TTcpListener listener("127.0.0.1", 0);
  for (const char* what : {"closed", "unasked bytes"}) {
    SCOPED_TRACE(what);
    auto client = platform::TTcpSocket::Connect("127.0.0.1", listener.Port(), 5000);
    auto server = listener.Accept(5000);
    ASSERT_TRUE(server);
    EXPECT_TRUE(client->Usable());
    if (std::string(what) == "closed") {
      server.reset();
    } else {
      server->WriteAll("x", 1, 5000);
    }
    EXPECT_TRUE(WaitUntil([&] { return !client->Usable(); }));
  }
}

TEST(ConnectionUsableTest, ATlsConnectionStaysUsableAfterTheServersSessionTickets) {
  auto pki = testing::MakeTestPki({"localhost"}, {"127.0.0.1"});
  platform::TTcpListener listener("127.0.0.1", 0);
  platform::TTlsServerContext context(pki.serverCertPem, pki.serverKeyPem);
  std::unique_ptr<platform::TConnection> server;
  std::thread accept([&] { server = platform::TTlsConnection::Accept(listener.Accept(5000), context, 5000); });
  TTransportSettings s;
  s.port = listener.Port();
  s.tls = true;
  s.caPem = pki.caPem;
  s.connectTimeoutMs = 5000;
  auto client = OpenTransport(s);
  accept.join();
  ASSERT_TRUE(server);
  // The server's TLS 1.3 tickets follow its handshake: records without data
  // that are waiting on the socket now.
  EXPECT_TRUE(client->Usable());
  EXPECT_TRUE(client->Usable());
  server->Shutdown();
  EXPECT_TRUE(WaitUntil([&] { return !client->Usable(); }));
}

class LinkFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_.SetRequestTimeouts(kCallTimeoutMs, kCallTimeoutMs);
    link_.OnTWMessage = [this](TdmBaseKbmCli&, std::unique_ptr<common::TTWMessageEx>& m) {
      std::lock_guard<std::mutex> guard(lock_);
      received_.push_back(m->Subject());
    };
    link_.OnConnectionLost = [this] { ++lost_; };
  }
  void TearDown() override { link_.Disconnect(); }
  std::string Address(const TFakeAppServer& server) { return "app0:127.0.0.1:" + std::to_string(server.Port()); }
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
  }

  TOwnedLink<TdmDFKbmCli> link_;
  std::mutex lock_;
  std::vector<std::string> received_;
  std::atomic<int> lost_{0};
};

TEST_F(LinkFaultTest, AnIdleRequestConnectionTheServerClosedIsNotReused) {
  TFakeAppServer server;
  link_.ConnectToAddress(Address(server), nullptr);
  link_.NoAuthSvc().DummyRequest();
  EXPECT_EQ(server.RequestConnections(), 1);
  server.DropAllConnections();
  EXPECT_TRUE(WaitUntil([&] { return lost_ == 1; }));  // its FIN has arrived
  link_.NoAuthSvc().DummyRequest();
  EXPECT_EQ(server.RequestConnections(), 2);
}

// A server that closes each request connection once it has answered a call,
// just as the next call arrives: every call after the log-on that goes out on
// the connection the log-on left meets a connection the server is closing. A
// reading call is sent again; a writing call goes out on a connection that has
// carried no call, so it crosses no close and is never sent twice.
TEST_F(LinkFaultTest, AReadingCallIsSentOnceMoreWhenTheServerClosesItsConnectionAndAWritingCallIsNot) {
  TFakeAppServer::Options options;
  options.closeAfterReply = true;
  TFakeAppServer server(options);
  common::TTWDatafeederCapture job;
  job.CompanyID = 12;
  job.DefinitionID = 7;
  platform::TMemoryStream jobBytes;
  job.SaveToTStream(jobBytes);
  server.SetCaptureJobs({{12, 7, jobBytes.Bytes()}});
  // The calls the link told of sending again (the log outlives this test's locals).
  auto resentCalls = std::make_shared<std::vector<std::string>>();
  std::vector<std::string>& resent = *resentCalls;
  link_.OnLog = [this, resentCalls](TLinkLogLevel, const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (text.rfind("Request ", 0) == 0 && text.find(" sent again on a new connection: ") != std::string::npos)
      resentCalls->push_back(text.substr(8, text.find(' ', 8) - 8));
  };
  enum class TEffect { ReadsOnly, Writes };
  struct Case {
    const char* service;
    const char* function;
    TEffect effect;
    std::function<void()> call;
  };
  auto& svc = link_.DataFeedSvc();
  const Case cases[] = {
      {"NOAUTH", "MasterServerDateTime", TEffect::ReadsOnly, [&] { link_.NoAuthSvc().MasterServerDateTime(); }},
      {"DATAFEED", "GetEnabledLocations", TEffect::ReadsOnly,
       [&] {
         workitems::TWorkItemList items;
         svc.GetEnabledLocations(12, 34, items);
       }},
      {"DATAFEED", "GetLocationPatterns", TEffect::ReadsOnly,
       [&] {
         common::TDFLocationPatterns patterns;
         svc.GetLocationPatterns(12, 1, patterns);
       }},
      {"DATAFEED", "GetLocationRules", TEffect::ReadsOnly,
       [&] {
         common::TDFLocationRules rules;
         svc.GetLocationRules(12, 1, rules);
       }},
      {"DATAFEED", "QueryWantedFilesExtended", TEffect::ReadsOnly,
       [&] {
         common::TDFWantedFilesEx files;
         svc.QueryWantedFilesExtended(files);
       }},
      {"DATAFEED", "GetAwaitingCapture", TEffect::ReadsOnly,
       [&] {
         common::TTWDatafeederCapture capture;
         svc.GetAwaitingCapture(12, 7, capture);
         EXPECT_EQ(capture.DefinitionID, 7);
       }},
      {"DATAFEED", "SubmitFiles", TEffect::Writes,
       [&] {
         common::TDFFileSubmissions files;
         svc.SubmitFiles(files);
       }},
      {"DATAFEED", "SubmitErrorFiles", TEffect::Writes,
       [&] {
         common::TDFErrorFiles files;
         svc.SubmitErrorFiles(files);
       }},
      {"DATAFEED", "PostCaptureResults", TEffect::Writes, [&] { svc.PostCaptureResults(job); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // The log-on is answered on the connection it opened, which the pool keeps.
    link_.ConnectToAddress(Address(server), nullptr);
    const int connections = server.RequestConnections();
    {
      std::lock_guard<std::mutex> guard(lock_);
      resent.clear();
    }
    if (c.effect == TEffect::ReadsOnly) {
      EXPECT_NO_THROW(c.call());
      // Answered once, on one new connection.
      EXPECT_EQ(server.CallsOf(c.service, c.function).size(), 1u);
      EXPECT_EQ(server.RequestConnections(), connections + 1);
      std::lock_guard<std::mutex> guard(lock_);
      EXPECT_EQ(resent, std::vector<std::string>{std::string(c.service) + "." + c.function});
    } else {
      EXPECT_NO_THROW(c.call());
      // Sent once, on a connection opened for it.
      EXPECT_EQ(server.CallsOf(c.service, c.function).size(), 1u);
      EXPECT_EQ(server.RequestConnections(), connections + 1);
      std::lock_guard<std::mutex> guard(lock_);
      EXPECT_TRUE(resent.empty());
    }
    // The log-off reads nothing either: it reaches the server on a new connection.
    const std::size_t logOffs = server.CallsOf("AUTH", "UnAuthenticate").size();
    link_.Disconnect();
    EXPECT_EQ(server.CallsOf("AUTH", "UnAuthenticate").size(), logOffs + 1);
  }
}

// A reading call is sent once more only when its reused connection ended
// before any byte of the answer came: not a second time, not after part of
// an answer, not after a time-out (the server may still be at work). A
// writing call whose connection ends so is never sent again.
TEST_F(LinkFaultTest, AReadingCallIsSentAgainOnlyOnceAndOnlyWhenNothingOfItsAnswerCame) {
  struct Case {
    const char* name;
    TFault fault;
    std::size_t calls;  // how often the server read the call
    std::function<void()> expectFailure;
  };
  TFakeAppServer server;
  // The delayed answer comes long after the time-out.
  const auto timeout = Slowed(std::chrono::seconds(3));
  link_.SetRequestTimeouts(kCallTimeoutMs, static_cast<int>(timeout.count()));
  auto call = [&] {
    workitems::TWorkItemList items;
    link_.DataFeedSvc().GetEnabledLocations(12, 34, items);
  };
  const Case cases[] = {
      {"closed unanswered, also on the new connection", TFault::DropMidCall, 2,
       [&] { EXPECT_THROW(call(), platform::EConnectionClosed); }},
      {"part of the answer came", TFault::CutReply, 1, [&] { EXPECT_THROW(call(), platform::EConnectionClosed); }},
      {"no answer within the time-out", TFault::Delay, 1, [&] { EXPECT_THROW(call(), ERequestTimeout); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link_.ConnectToAddress(Address(server), nullptr);
    const std::size_t before = server.CallsOf("DATAFEED", "GetEnabledLocations").size();
    server.SetFault("DATAFEED", "GetEnabledLocations", c.fault, static_cast<int>((timeout * 3).count()));
    c.expectFailure();
    EXPECT_EQ(server.CallsOf("DATAFEED", "GetEnabledLocations").size(), before + c.calls);
    server.SetFault("DATAFEED", "GetEnabledLocations", std::nullopt);
    link_.Disconnect();
  }
  link_.ConnectToAddress(Address(server), nullptr);
  server.SetFault("DATAFEED", "SubmitFiles", TFault::DropMidCall);
  common::TDFFileSubmissions files;
  EXPECT_THROW(link_.DataFeedSvc().SubmitFiles(files), platform::EConnectionClosed);
  EXPECT_EQ(server.CallsOf("DATAFEED", "SubmitFiles").size(), 1u);
}

TEST_F(LinkFaultTest, ALostMessagingChannelIsReportedUntilTheNextConnect) {
  TFakeAppServer server;
  link_.ConnectToAddress(Address(server), nullptr);
  EXPECT_NO_THROW(link_.CheckMessaging());
  server.DropMessagingConnections();
  ASSERT_TRUE(WaitUntil([&] { return lost_ == 1; }));
  EXPECT_THROW(link_.CheckMessaging(), EMessagingLost);
  link_.Disconnect();
  EXPECT_NO_THROW(link_.CheckMessaging());  // not connected: nothing to report
  link_.ConnectToAddress(Address(server), nullptr);
  EXPECT_NO_THROW(link_.CheckMessaging());
  // A plain disconnect is no loss.
  link_.Disconnect();
  EXPECT_EQ(lost_, 1);
}

TEST_F(LinkFaultTest, ARefusedMessagingHelloLogsOffBeforeTheNextAttempt) {
  TFakeAppServer server;
  server.SetRefuseMessaging(true);
  EXPECT_THROW(link_.ConnectToAddress(Address(server), nullptr), EMiddlewareError);
  EXPECT_FALSE(link_.Connected());
  EXPECT_EQ(server.CallsOf("AUTH", "Authenticate").size(), 1u);
  ASSERT_EQ(server.CallsOf("AUTH", "UnAuthenticate").size(), 1u);
  EXPECT_EQ(server.CallsOf("AUTH", "UnAuthenticate")[0].clientId, link_.GetClientID());
  EXPECT_TRUE(server.ClientIds().empty());  // the session was closed
  // A failed log-on opened nothing: nothing to log off.
  server.SetAuthResult(1);
  EXPECT_THROW(link_.ConnectToAddress(Address(server), nullptr), ELinkError);
  EXPECT_EQ(server.CallsOf("AUTH", "UnAuthenticate").size(), 1u);
}

TEST_F(LinkFaultTest, OnlySubjectsForThisClientOrItsBroadcastsAreActedOn) {
  TFakeAppServer server;
  link_.ConnectToAddress(Address(server), nullptr);
  const std::string id = link_.GetClientID();
  ASSERT_TRUE(WaitUntil([&] { return server.SubscriptionsOf(id).size() == 9; }));
  const std::string other = "0123456789ABCDEF0123456789ABCDEF";
  for (const std::string& subject :
       {"MSG.DEFAULT.Admin." + other + ".SHUTDOWN", "MSG.DEFAULT.Admin." + id + ".NOT_SUBSCRIBED",
        "MSG.OTHER.Admin." + id + ".SHUTDOWN", "MSG.DEFAULT.Admin." + id + ".SHUTDOWN.EXTRA",
        std::string("MSG.DEFAULT.SVR.ALL.RECONNECT"), "MSG.DEFAULT.Admin." + id + ".shutdown"}) {
    ASSERT_EQ(server.SendToClient(id, subject), 1) << subject;
  }
  ASSERT_TRUE(WaitUntil([&] { return !Received().empty(); }));
  // The subscribed one (sent last, names ignore letter case) alone arrives.
  EXPECT_EQ(Received(), (std::vector<std::string>{"MSG.DEFAULT.Admin." + id + ".shutdown"}));
}

TEST_F(LinkFaultTest, InterruptEndsAConnectToASilentServerAndResumeAllowsTheNext) {
  // Time-outs far beyond the wait for the interrupted connect to end.
  link_.SetRequestTimeouts(60000, 60000);
  platform::TTcpListener silent("127.0.0.1", 0);
  HangingResolver resolver;
  struct Case {
    std::string address;
    bool hangingLookup;
  };
  const Case cases[] = {{"app0:127.0.0.1:" + std::to_string(silent.Port()), false},
                        {"app1:127.0.0.1:" + std::to_string(silent.Port()), false},
                        {"app0:server.invalid:1", true},
                        {"app:server.invalid:1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    link_.SetNameResolver(c.hangingLookup ? resolver.Resolver() : platform::TNameResolver{});
    std::promise<std::exception_ptr> outcome;
    std::thread connector([&] {
      try {
        link_.ConnectToAddress(c.address, nullptr);
        outcome.set_value(nullptr);
      } catch (...) {
        outcome.set_value(std::current_exception());
      }
    });
    auto future = outcome.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    link_.Interrupt();
    EXPECT_EQ(future.wait_for(Slowed(std::chrono::seconds(10))), std::future_status::ready);
    connector.join();
    EXPECT_TRUE(future.get() != nullptr);
    EXPECT_FALSE(link_.Connected());
    EXPECT_FALSE(link_.Messaging().Active());
    link_.Resume();
  }
  link_.SetNameResolver({});
  TFakeAppServer server;
  link_.ConnectToAddress(Address(server), nullptr);
  EXPECT_TRUE(link_.Connected());
}

TEST(PooledClientTest, ADeactivationDuringTheFirstConnectWins) {
  platform::TTcpListener server("127.0.0.1", 0);
  // The lookup answers loopback once the test has deactivated the pool.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> looking{false};
  TPooledClient pool;
  TTransportSettings s;
  s.host = "server.test";
  s.port = server.Port();
  s.connectTimeoutMs = 10000;
  s.control.resolver = [&](const std::string&, int port) {
    looking = true;
    released.wait();
    return platform::SystemResolve("127.0.0.1", port);
  };
  pool.SetTransport(s);
  std::promise<std::exception_ptr> outcome;
  std::thread connector([&] {
    try {
      pool.SetActive(true);
      outcome.set_value(nullptr);
    } catch (...) {
      outcome.set_value(std::current_exception());
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return looking.load(); }));
  pool.SetActive(false);
  release.set_value();
  connector.join();
  EXPECT_TRUE(outcome.get_future().get() != nullptr);
  EXPECT_FALSE(pool.Active());
}

}  // namespace
}  // namespace kestrin::client
