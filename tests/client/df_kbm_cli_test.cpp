// The program's link against the fake application server over loopback.
#include "client/df_kbm_cli.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_app_server.h"
#include "kestrin_version.h"
#include "platform/crash_reporter.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "support/sanitizers.h"
#include "test_support.h"

namespace kestrin::client {
namespace {

using testing::kCallTimeoutMs;
using testing::Slowed;
using testing::TFakeAppServer;
using testing::TFault;
using testing::WaitUntil;

// The link with short time-outs and a record of what reached OnTWMessage.
class LinkFixture : public ::testing::Test {
 protected:
  // The handlers are installed before any connect, because messages and log lines arrive on the
  // link's own threads. lock_ guards received_ and errors_ against the test body reading them at
  // the same time.
  void SetUp() override {
    // The handler takes the message by moving it out of the reference it is given, so received_
    // becomes its owner.
    link_.OnTWMessage = [this](TdmBaseKbmCli&, std::unique_ptr<common::TTWMessageEx>& m) {
      std::lock_guard<std::mutex> guard(lock_);
      received_.push_back(std::move(m));
    };
    // Only Error-level log lines are kept, which lets tests count exact failures.
    link_.OnLog = [this](TLinkLogLevel level, const std::string& text) {
      std::lock_guard<std::mutex> guard(lock_);
      if (level == TLinkLogLevel::Error) errors_.push_back(text);
    };
    link_.SetRequestTimeouts(kCallTimeoutMs, kCallTimeoutMs);
    // A short discovery time-out keeps any address that takes the discovery form from stalling a
    // test.
    link_.SetDiscoveryTimeout(200);
  }
  // Disconnecting here stops the link's threads before the fixture's handlers and fields go away.
  void TearDown() override { link_.Disconnect(); }

  // Copies the subjects under the lock, so callers get a stable snapshot while messages may still
  // be arriving.
  std::vector<std::string> ReceivedSubjects() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> out;
    for (const auto& m : received_) out.push_back(m->Subject());
    return out;
  }
  std::vector<std::string> PublishedSubjects(const TFakeAppServer& server) {
    std::vector<std::string> out;
    for (const auto& m : server.Published()) out.push_back(m.subject);
    return out;
  }
  bool HasPublished(const TFakeAppServer& server, const std::string& subject) {
    auto all = PublishedSubjects(server);
    return std::find(all.begin(), all.end(), subject) != all.end();
  }

  TOwnedLink<TdmDFKbmCli> link_;
  std::mutex lock_;
  std::vector<std::unique_ptr<common::TTWMessageEx>> received_;
  std::vector<std::string> errors_;
};

// Prefixes ignore letter case. "app0" takes the plain form on 19760, while no prefix or "app1"
// takes TLS on 19770. "app" takes discovery on 19760 with no SOCKS settings or a SOCKS version of
// 0, but TLS on 19770 with the default SOCKS settings. An explicit port replaces the default, and
// a trailing colon with nothing after it means the default port. A lone "app:" is read as the host
// "app".
TEST(ServerAddressTest, AddressFormsResolveToFormHostAndPort) {
  ThvIndySocksInfo socks5;  // Version 3
  ThvIndySocksInfo noSocks;
  noSocks.Version = 0;
  struct Case {
    std::string address;
    const ThvIndySocksInfo* socks;
    TLinkForm form;
    std::string host;
    int port;
  } cases[] = {
      {"app0:server", nullptr, TLinkForm::Plain, "server", 19760},
      {"APP0:server", nullptr, TLinkForm::Plain, "server", 19760},
      {"server", nullptr, TLinkForm::Tls, "server", 19770},
      {"app1:server", nullptr, TLinkForm::Tls, "server", 19770},
      {"server:1234", nullptr, TLinkForm::Tls, "server", 1234},
      {"app:server", &socks5, TLinkForm::Tls, "server", 19770},
      {"app:server", &noSocks, TLinkForm::Discovery, "server", 19760},
      {"App:server:4000", nullptr, TLinkForm::Discovery, "server", 4000},
      {"app:", nullptr, TLinkForm::Tls, "app", 19770},
      {"server:", nullptr, TLinkForm::Tls, "server", 19770},
      {"app0:server:", nullptr, TLinkForm::Plain, "server", 19760},
  };
  for (const auto& c : cases) {
    TServerAddress a = ResolveServerAddress(c.address, c.socks);
    EXPECT_EQ(a.form, c.form) << c.address;
    EXPECT_EQ(a.host, c.host) << c.address;
    EXPECT_EQ(a.port, c.port) << c.address;
  }
}

// An empty host, with or without a port, fails with exactly "Invalid IP". Port text that is not
// all digits is refused, and so are 0 and 65535.
TEST(ServerAddressTest, BadAddressesRaiseClearErrors) {
  for (const std::string address : {"", ":19760", "app0::1234"}) {
    try {
      ResolveServerAddress(address, nullptr);
      FAIL() << address;
    } catch (const ELinkError& e) {
      EXPECT_STREQ(e.what(), "Invalid IP") << address;
    }
  }
  for (const std::string address : {"server:abc", "server:0", "server:65535", "server:-5", "server:12x"}) {
    EXPECT_THROW(ResolveServerAddress(address, nullptr), ELinkError) << address;
  }
}

// DisplayServerAddress never throws, since it only feeds log lines. A number that can be parsed is
// kept even when out of range (99999). Port text that is not a number stays part of the host
// ("server:abc"), as does a number too long to parse. Text with no host is shown whole with port
// 0.
TEST(ServerAddressTest, LogLinesShowAnUnusableAddressAsWritten) {
  struct Case {
    std::string address;
    std::string host;
    int port;
  } cases[] = {
      {"app0:127.0.0.1:99999", "127.0.0.1", 99999},  // out of range, as written
      {"server:0", "server", 0},
      {"server:1234567890", "server:1234567890", 0},  // too long for a number
      {"app0:server:abc", "server:abc", 0},
      {"app0:server:7", "server", 7},
      {"server", "server", 19770},
      {":1234", ":1234", 0},  // no host: the whole text
      {"", "", 0},
  };
  for (const auto& c : cases) {
    TServerAddress a = DisplayServerAddress(c.address, nullptr);
    EXPECT_EQ(a.host, c.host) << c.address;
    EXPECT_EQ(a.port, c.port) << c.address;
  }
}

// A peer that speaks no TLS: it answers every connection with a line of
// text and closes it.
class PlainPeer {
 public:
  // Port 0 lets the system choose a free port. The thread accepts with a 10 s wait and ends when
  // Accept returns nothing or throws after Shutdown.
  PlainPeer() : listener_("127.0.0.1", 0) {
    thread_ = std::thread([this] {
      try {
        while (auto connection = listener_.Accept(10000)) {
          const std::string line = "HELLO\r\n";
          connection->WriteAll(line.data(), line.size(), 1000);
          connection->Shutdown();
        }
      } catch (const std::exception&) {}  // shut down
    });
  }
  // Shutting the listener down first unblocks a pending Accept, so the join cannot hang.
  ~PlainPeer() {
    listener_.Shutdown();
    thread_.join();
  }
  int Port() const { return listener_.Port(); }

 private:
  platform::TTcpListener listener_;
  std::thread thread_;
};

// A plain-text peer makes the TLS handshake fail with ETlsError, whose text starts with "TLS
// handshake with ". Only the unprefixed address, where TLS was the default rather than a choice,
// carries the hint to write "app0:". The explicit "app1:" address gets no hint.
TEST_F(LinkFixture, AFailedHandshakeOfAnAddressWithoutPrefixNamesThePlainForm) {
  PlainPeer peer;
  const std::string address = "127.0.0.1:" + std::to_string(peer.Port());
  const std::string hint = "\"app0:" + address + "\" connects plainly";
  for (const std::string& written : {address, "app1:" + address}) {
    try {
      link_.ConnectToAddress(written, nullptr);
      FAIL() << written;
    } catch (const platform::ETlsError& e) {
      const bool hinted = std::string(e.what()).find(hint) != std::string::npos;
      EXPECT_EQ(hinted, written == address) << written << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("TLS handshake with ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(link_.Connected());
  }
}

TEST_F(LinkFixture, DefaultPortsAreTheOnesConnectedTo) {
  // The resolver tells where each connect would go and refuses it, so that
  // nothing that listens on the machine's default ports takes part.
  struct Asked {
    std::mutex lock;
    std::vector<std::pair<std::string, int>> where;
  };
  // Held by shared_ptr because the link keeps a copy of the resolver. The record stays alive for
  // as long as the resolver does.
  auto asked = std::make_shared<Asked>();
  link_.SetNameResolver([asked](const std::string& host, int port) -> std::vector<platform::TSocketAddress> {
    {
      std::lock_guard<std::mutex> guard(asked->lock);
      asked->where.emplace_back(host, port);
    }
    throw platform::EConnectError("refused by the test's resolver");
  });
  struct Case {
    std::string address;
    uint16_t kind;
    int port;
  } cases[] = {{"app0:127.0.0.1", 1, 19760}, {"127.0.0.1", 2, 19770}};
  // Each address must ask for exactly one host and port: 19760 for "app0:" (kind 1) and 19770 for
  // no prefix (kind 2). ConnectionKind is set even though the connect then fails.
  for (const auto& c : cases) {
    {
      std::lock_guard<std::mutex> guard(asked->lock);
      asked->where.clear();
    }
    EXPECT_THROW(link_.ConnectToAddress(c.address, nullptr), platform::EConnectError) << c.address;
    EXPECT_EQ(link_.ConnectionKind(), c.kind);
    EXPECT_FALSE(link_.Connected());
    std::lock_guard<std::mutex> guard(asked->lock);
    EXPECT_EQ(asked->where, (std::vector<std::pair<std::string, int>>{{"127.0.0.1", c.port}})) << c.address;
  }
}

// One connect yields one 32-character client id, which the server also lists. It also yields one
// Authenticate call whose only argument is the version text, with location "5" and version "1.0".
// The link then subscribes to the server-wide heartbeat plus eight subjects addressed to its own
// id, and first publishes an argument-free REGISTER.
TEST_F(LinkFixture, ConnectAuthenticatesRegistersAndSubscribes) {
  TFakeAppServer server;
  link_.ConnectToAddress("app0:127.0.0.1:" + std::to_string(server.Port()), nullptr);
  ASSERT_TRUE(link_.Connected());
  EXPECT_EQ(link_.ConnectionKind(), 1);

  auto ids = server.ClientIds();
  ASSERT_EQ(ids.size(), 1u);
  const std::string id = link_.GetClientID();
  EXPECT_EQ(id, ids[0]);
  EXPECT_EQ(id.size(), 32u);

  auto auth = server.CallsOf("AUTH", "Authenticate");
  ASSERT_EQ(auth.size(), 1u);
  ASSERT_EQ(auth[0].args.size(), 1u);
  EXPECT_EQ(auth[0].args[0], TWireValue::String(link_.GetVersionText()));
  EXPECT_EQ(link_.GetVersionText(),
            std::to_string(KESTRIN_VERSION_MAJOR) + "." + std::to_string(KESTRIN_VERSION_MINOR) + "." +
                std::to_string(KESTRIN_VERSION_RELEASE) + "." + std::to_string(KESTRIN_VERSION_BUILD));
  EXPECT_EQ(auth[0].location, "5");
  EXPECT_EQ(auth[0].version, "1.0");

  // Subscriptions and publishing happen on the messaging channel after ConnectToAddress returns,
  // hence the waits.
  ASSERT_TRUE(WaitUntil([&] { return server.SubscriptionsOf(id).size() == 9; }));
  const std::vector<std::string> expected = {
      "MSG.DEFAULT.SVR.ALL.HEARTBEAT",
      "MSG.DEFAULT.*." + id + ".SHUTDOWN",
      "MSG.DEFAULT.*." + id + ".RECONNECT",
      "MSG.DEFAULT.*." + id + ".DF_CAPTURE_REQUEST",
      "MSG.DEFAULT.*." + id + ".DF_LOCATION_LIST_REQUEST",
      "MSG.DEFAULT.*." + id + ".DF_DIR_LIST_REQUEST",
      "MSG.DEFAULT.*." + id + ".DF_LOG_LIST_REQUEST",
      "MSG.DEFAULT.*." + id + ".DF_FILE_EXTRACT_REQUEST",
      "MSG.DEFAULT.*." + id + ".DF_LOCATION_HISTORY_RESET",
  };
  EXPECT_EQ(server.SubscriptionsOf(id), expected);
  ASSERT_TRUE(WaitUntil([&] { return !server.Published().empty(); }));
  EXPECT_EQ(server.Published()[0].subject, "MSG.DEFAULT." + id + ".SVR.REGISTER");
  EXPECT_TRUE(server.Published()[0].args.empty());

  // A later call presents the client id.
  link_.DataFeedSvc().GetCRSLocationSelectiveState(1, 2);
  EXPECT_EQ(server.CallsOf("DATAFEED", "GetCRSLocationSelectiveState").at(0).clientId, id);
}

// The upper-case server heartbeat is answered by the link itself with HEARTBEAT_ECHO and never
// reaches OnTWMessage. Only the lower-case one and RECONNECT arrive there, which is why the count
// is 2. IsMessage matches the last subject segment regardless of case, and the integer argument
// and the data stream arrive intact.
TEST_F(LinkFixture, HeartbeatIsEchoedAndOtherMessagesReachTheHandler) {
  TFakeAppServer server;
  link_.ConnectToAddress("app0:127.0.0.1:" + std::to_string(server.Port()), nullptr);
  const std::string id = link_.GetClientID();
  ASSERT_TRUE(WaitUntil([&] { return server.SubscriptionsOf(id).size() == 9; }));

  EXPECT_EQ(server.Publish("MSG.DEFAULT.SVR.ALL.HEARTBEAT"), 1);
  ASSERT_TRUE(WaitUntil([&] { return HasPublished(server, "MSG.DEFAULT." + id + ".SVR.HEARTBEAT_ECHO"); }));

  // Same word in lower case: passed on; then a request with its parameters.
  EXPECT_EQ(server.Publish("MSG.DEFAULT.SVR.ALL.heartbeat"), 1);
  EXPECT_EQ(server.Publish("MSG.DEFAULT.SVR." + id + ".RECONNECT", {TWireValue::Integer(60)}, "data"), 1);
  ASSERT_TRUE(WaitUntil([&] { return ReceivedSubjects().size() == 2; }));
  EXPECT_EQ(ReceivedSubjects(),
            (std::vector<std::string>{"MSG.DEFAULT.SVR.ALL.heartbeat", "MSG.DEFAULT.SVR." + id + ".RECONNECT"}));
  std::lock_guard<std::mutex> guard(lock_);
  EXPECT_TRUE(received_[1]->IsMessage("reconnect"));
  ASSERT_EQ(received_[1]->ArgCount(), 1);
  EXPECT_EQ(platform::VarToInt(received_[1]->GetArg(0)), 60);
  EXPECT_EQ(received_[1]->Data().Bytes(), "data");
}

// A handler that throws is reported once to the registered exception action handler and logged
// once as an error with the exact text shown. Reception continues, so the SHUTDOWN published after
// it is still delivered.
TEST_F(LinkFixture, AFailingHandlerIsReportedAndReceptionGoesOn) {
  std::vector<std::string> reports;
  // Setting handled to true marks the report as dealt with.
  int handler = platform::RegisterExceptionActionHandler([&](int, const std::string& report, bool& handled) {
    std::lock_guard<std::mutex> guard(lock_);
    reports.push_back(report);
    handled = true;
  });
  link_.OnTWMessage = [this](TdmBaseKbmCli&, std::unique_ptr<common::TTWMessageEx>& m) {
    if (m->IsMessage("DF_LOG_LIST_REQUEST")) throw std::runtime_error("handler failed");
    std::lock_guard<std::mutex> guard(lock_);
    received_.push_back(std::move(m));
  };
  TFakeAppServer server;
  link_.ConnectToAddress("app0:127.0.0.1:" + std::to_string(server.Port()), nullptr);
  const std::string id = link_.GetClientID();
  ASSERT_TRUE(WaitUntil([&] { return server.SubscriptionsOf(id).size() == 9; }));
  EXPECT_EQ(server.Publish("MSG.DEFAULT.SVR." + id + ".DF_LOG_LIST_REQUEST"), 1);
  EXPECT_EQ(server.Publish("MSG.DEFAULT.SVR." + id + ".SHUTDOWN"), 1);
  EXPECT_TRUE(WaitUntil([&] { return ReceivedSubjects().size() == 1; }));
  // Reception is stopped before the exception handler is unregistered and before the local reports
  // vector it writes to goes out of scope.
  link_.Disconnect();
  platform::UnregisterExceptionActionHandler(handler);
  std::lock_guard<std::mutex> guard(lock_);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("handler failed"), std::string::npos) << reports[0];
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Message reception failed: handler failed");
  EXPECT_EQ(received_.at(0)->Subject(), "MSG.DEFAULT.SVR." + id + ".SHUTDOWN");
}

// A handler that calls Disconnect runs on the receive thread, so that thread cannot be joined
// there. Each following ConnectToAddress must deal with the leftover thread, and three rounds show
// that connecting again keeps working.
TEST_F(LinkFixture, AHandlerThatDisconnectsTheLinkIsJoinedByTheNextConnect) {
  std::atomic<int> disconnects{0};
  link_.OnTWMessage = [this, &disconnects](TdmBaseKbmCli&, std::unique_ptr<common::TTWMessageEx>& m) {
    if (!m->IsMessage("SHUTDOWN")) return;
    link_.Disconnect();  // on the receive thread: it cannot wait for itself
    ++disconnects;
  };
  TFakeAppServer server;
  const std::string address = "app0:127.0.0.1:" + std::to_string(server.Port());
  for (int round = 1; round <= 3; ++round) {
    link_.ConnectToAddress(address, nullptr);
    const std::string id = link_.GetClientID();
    ASSERT_TRUE(WaitUntil([&] { return server.SubscriptionsOf(id).size() == 9; }));
    EXPECT_EQ(server.Publish("MSG.DEFAULT.SVR." + id + ".SHUTDOWN"), 1);
    ASSERT_TRUE(WaitUntil([&] { return disconnects.load() == round; }));
    EXPECT_FALSE(link_.Connected());
  }
  link_.Disconnect();
}

// PostMessage publishes under "MSG.DEFAULT.<own id>.<target>.<name>". The payload arrives whole
// even though its position was left at the end. After Disconnect, SendMessage does not throw; it
// logs one error naming the message.
TEST_F(LinkFixture, PostMessageQueuesAndAnInactiveChannelIsLoggedNotRaised) {
  TFakeAppServer server;
  link_.ConnectToAddress("app0:127.0.0.1:" + std::to_string(server.Port()), nullptr);
  const std::string id = link_.GetClientID();
  platform::TMemoryStream payload(std::string("listing"));
  payload.SetPosition(7);
  link_.PostMessage("CLIENT42", "DF_DIR_LIST_RESPONSE", {platform::TVariant(std::string("C:\\x"))}, &payload);
  const std::string subject = "MSG.DEFAULT." + id + ".CLIENT42.DF_DIR_LIST_RESPONSE";
  ASSERT_TRUE(WaitUntil([&] { return HasPublished(server, subject); }));
  for (const auto& m : server.Published()) {
    if (m.subject != subject) continue;
    EXPECT_EQ(m.stream, "listing");
    EXPECT_EQ(m.args, (TWireValues{TWireValue::String("C:\\x")}));
  }
  link_.Disconnect();
  link_.SendMessage("LATE");
  std::lock_guard<std::mutex> guard(lock_);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("LATE"), std::string::npos);
}

// What a message's stream may take is what its frame leaves; a lowered
// frame leaves that much less, and a frame of no size or above the
// protocol's is not taken.
TEST(MessageCapacityTest, TheStreamTakesWhatTheFrameLeaves) {
  TOwnedLink<TdmDFKbmCli> link;
  const std::vector<platform::TVariant> args{platform::TVariant(std::string("text"))};
  const auto capacity = [&] { return link.MessageDataCapacity("CLIENT42", "DF_FILE_EXTRACT_RESULT", args); };
  const int64_t full = capacity();
  EXPECT_GT(full, int64_t{kMaxFrameSize} - 200);
  link.SetMessageFrameLimit(1u << 20);
  EXPECT_EQ(capacity(), full - (int64_t{kMaxFrameSize} - (int64_t{1} << 20)));
  link.SetMessageFrameLimit(0);
  link.SetMessageFrameLimit(kMaxFrameSize + 1);
  EXPECT_EQ(capacity(), full - (int64_t{kMaxFrameSize} - (int64_t{1} << 20)));
  link.SetMessageFrameLimit(kMaxFrameSize);
  EXPECT_EQ(capacity(), full);
}

// Disconnecting a link that never connected raises nothing. A second connect fails with that exact
// message and leaves the first connection and its id untouched. Disconnect sends UnAuthenticate
// once, the server forgets the id, and the link's id becomes empty.
TEST_F(LinkFixture, ConnectTwiceAndDisconnectRules) {
  link_.Disconnect();  // never connected: nothing raised
  EXPECT_EQ(link_.GetClientID(), "");

  TFakeAppServer server;
  const std::string address = "app0:127.0.0.1:" + std::to_string(server.Port());
  link_.ConnectToAddress(address, nullptr);
  const std::string id = link_.GetClientID();
  try {
    link_.ConnectToAddress(address, nullptr);
    FAIL() << "connected twice";
  } catch (const ELinkError& e) {
    EXPECT_STREQ(e.what(), "Client connect error: Connection pool already active");
  }
  EXPECT_TRUE(link_.Connected());
  EXPECT_EQ(link_.GetClientID(), id);

  link_.Disconnect();
  EXPECT_FALSE(link_.Connected());
  EXPECT_EQ(link_.GetClientID(), "");
  EXPECT_EQ(server.CallsOf("AUTH", "UnAuthenticate").size(), 1u);
  EXPECT_TRUE(server.ClientIds().empty());
}

// A non-zero auth result fails with "Auth Error" and leaves nothing open, so the next connect,
// with the result back at 0, succeeds.
TEST_F(LinkFixture, FailedAuthenticationClosesThePool) {
  TFakeAppServer server;
  server.SetAuthResult(3);
  const std::string address = "app0:127.0.0.1:" + std::to_string(server.Port());
  try {
    link_.ConnectToAddress(address, nullptr);
    FAIL() << "connected";
  } catch (const ELinkError& e) {
    EXPECT_STREQ(e.what(), "Auth Error");
  }
  EXPECT_FALSE(link_.Connected());
  server.SetAuthResult(0);
  link_.ConnectToAddress(address, nullptr);
  EXPECT_TRUE(link_.Connected());
}

// Each injected fault surfaces as its own exception class. A server error keeps the server's class
// name and message, a garbage frame gives EWireError, a late answer gives ERequestTimeout, and a
// connection dropped mid-call gives EConnectionClosed. The call right after the time-out succeeds
// on the same pool, and after the drop a disconnect and reconnect restore service.
TEST_F(LinkFixture, CallFailuresSurfaceAsTheirOwnClassesAndTheLinkRecovers) {
  TFakeAppServer server;
  const std::string address = "app0:127.0.0.1:" + std::to_string(server.Port());
  // The delayed answer comes long after the time-out.
  const auto timeout = Slowed(std::chrono::seconds(1));
  // The second time-out is the slowed 1 s. The delay injected below is three times that, so the
  // answer is certain to come too late.
  link_.SetRequestTimeouts(kCallTimeoutMs, static_cast<int>(timeout.count()));
  link_.ConnectToAddress(address, nullptr);
  auto& svc = link_.DataFeedSvc();

  server.InjectFault("DATAFEED", "GetCRSLocationSelectiveState", TFault::ErrorReply);
  try {
    svc.GetCRSLocationSelectiveState(1, 1);
    FAIL();
  } catch (const EMiddlewareFault& e) {
    EXPECT_EQ(e.ExceptionClass(), "EServerError");
    EXPECT_STREQ(e.what(), "Injected server error");
  }
  server.InjectFault("DATAFEED", "GetCRSLocationSelectiveState", TFault::GarbageFrame);
  EXPECT_THROW(svc.GetCRSLocationSelectiveState(1, 1), EWireError);
  server.InjectFault("DATAFEED", "GetCRSLocationSelectiveState", TFault::Delay,
                     static_cast<int>((timeout * 3).count()));
  EXPECT_THROW(svc.GetCRSLocationSelectiveState(1, 1), ERequestTimeout);
  EXPECT_FALSE(svc.GetCRSLocationSelectiveState(1, 1));  // the pool goes on

  server.InjectFault("DATAFEED", "GetCRSLocationSelectiveState", TFault::DropMidCall);
  EXPECT_THROW(svc.GetCRSLocationSelectiveState(1, 1), platform::EConnectionClosed);
  link_.Disconnect();
  link_.ConnectToAddress(address, nullptr);
  EXPECT_FALSE(svc.GetCRSLocationSelectiveState(1, 1));
}

// The server is destroyed at the end of the block, so nothing listens on its port any longer and
// the connect is refused.
TEST_F(LinkFixture, RefusedServerIsAConnectError) {
  int port;
  {
    TFakeAppServer server;
    port = server.Port();
  }
  EXPECT_THROW(link_.ConnectToAddress("app0:127.0.0.1:" + std::to_string(port), nullptr), platform::EConnectError);
  EXPECT_FALSE(link_.Connected());
}

// One above the request port is taken as the fake server's messaging port. A node id that never
// authenticated is refused when the channel is activated, and the channel stays inactive.
TEST_F(LinkFixture, MessagingChannelDemandsAnAuthenticatedClientId) {
  TFakeAppServer server;
  TTransportSettings s;
  s.port = server.Port() + 1;
  s.connectTimeoutMs = 5000;
  TMessagingTransport messaging;
  messaging.SetTransport(s);
  messaging.SetNodeID("0123456789ABCDEF0123456789ABCDEF");
  EXPECT_THROW(messaging.SetActive(true), EMiddlewareError);
  EXPECT_FALSE(messaging.Active());
}

// The handler holds every call until release. Exactly ten calls get inside, over ten connections,
// while two wait. After release all twelve finish, still over ten connections, so the two waiting
// calls reused connections rather than opening new ones.
TEST(PooledClientTest, AtMostTenConnectionsOneCallEach) {
  TFakeAppServer server;
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  bool release = false;
  server.SetHandler("NOAUTH", "DummyRequest", [&](const TWireRequest&) {
    std::unique_lock<std::mutex> g(m);
    ++inside;
    cv.notify_all();
    // The 30 s cap keeps the server's threads from blocking forever if the test fails before it
    // sets release.
    cv.wait_for(g, std::chrono::seconds(30), [&] { return release; });  // bounded if the test fails early
    return TWireReply{};
  });
  // Twelve calls at once on one pool: ten connections, two calls wait, then
  // go out on connections the others left (calls that only read reuse them).
  TPooledClient pool;
  TTransportSettings s;
  s.port = server.Port();
  s.connectTimeoutMs = 5000;
  pool.SetTransport(s);
  pool.SetActive(true);
  std::vector<std::thread> callers;
  std::atomic<int> done{0};
  for (int i = 0; i < 12; ++i) {
    callers.emplace_back([&] {
      try {
        pool.Request("NOAUTH", "1.0", "DummyRequest", {}, TResend::IfUnanswered);
      } catch (const std::exception&) {}
      ++done;
    });
  }
  {
    std::unique_lock<std::mutex> g(m);
    // The wait ends as soon as the tenth call is inside, or fails after the slowed 10 s.
    ASSERT_TRUE(cv.wait_for(g, Slowed(std::chrono::seconds(10)), [&] { return inside == 10; }));
  }
  EXPECT_EQ(server.RequestConnections(), 10);
  {
    std::lock_guard<std::mutex> g(m);
    release = true;
    cv.notify_all();
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(done.load(), 12);
  EXPECT_EQ(server.RequestConnections(), 10);
}

}  // namespace
}  // namespace kestrin::client
