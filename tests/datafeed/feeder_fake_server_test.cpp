// The data feeder over the real server link, against the fake application
// server, with its intervals scaled down.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <mutex>
#include <vector>

#include "client/df_kbm_cli.h"
#include "datafeed/data_feeder.h"
#include "datafeed/kbm_data_feed_link.h"
#include "fake_app_server.h"
#include "platform/crash_reporter.h"
#include "support/feeder_fixture.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using kestrin::testing::TFakeAppServer;
using kestrin::testing::WaitUntil;

// A booking-file step that counts its runs and, when told, asks the
// server's time as the real one does.
class ServerTimeProcessor : public TCRSProcessor {
 public:
  ServerTimeProcessor(TDataFeeder& feeder, bool askServerTime) : TCRSProcessor(feeder), askServerTime_(askServerTime) {}
  std::atomic<int> Feeds{0};
  void Feed() override {
    ++Feeds;
    if (askServerTime_) Feeder().ServerTime();
  }
  void Start() override {}

 private:
  bool askServerTime_;
};

class ServerFeeder : public TDataFeeder {
 public:
  using TDataFeeder::TDataFeeder;
  bool askServerTime = false;
  ServerTimeProcessor* Crs() { return dynamic_cast<ServerTimeProcessor*>(&CRSProcessor()); }

 protected:
  std::unique_ptr<TCRSProcessor> CreateCRSProcessor() override {
    return std::make_unique<ServerTimeProcessor>(*this, askServerTime);
  }
};

class FeederFakeServerTest : public kestrin::testing::FakeServerFeederTest<ServerFeeder> {
 protected:
  void StartServer(const TFakeAppServer::Options& options = {}) { server_ = std::make_unique<TFakeAppServer>(options); }

  void StartFeeder(const std::string& host, bool askServerTime = false) {
    settings_.Connection().SetHost(host);
    settings_.Connection().SetCompanyID(12);
    settings_.Connection().SetDataFeedID(34);
    link_ = std::make_unique<client::TOwnedLink<client::TdmDFKbmCli>>();
    if (!caPem_.empty()) link_->SetCACertificate(caPem_);
    if (resolver_) link_->SetNameResolver(resolver_);
    adapter_ = std::make_unique<TKbmDataFeedLink>(*link_, settings_);
    feeder_ = std::make_unique<ServerFeeder>(settings_, *adapter_, LogToLines(), timings_);
    feeder_->askServerTime = askServerTime;
    feeder_->Init();
    feeder_->OnShutdownRequest = [this](TDataFeeder&) { ++shutdownRequests_; };
    feeder_->Start();
  }
  // Publishes a message to the feeder's client id.
  bool Publish(const std::string& name, const client::TWireValues& args = {}) {
    auto ids = server_->ClientIds();
    if (ids.empty()) return false;
    return WaitUntil([&] { return server_->Publish("MSG.DEFAULT.Admin." + ids.back() + "." + name, args) > 0; });
  }

  // A stop waits 30 s for the thread: a busy machine's room before "terminate
  // timeout"; the link is interrupted after 200 ms.
  TDataFeederTimings timings_{10, 20, 1, int64_t{30} * 60 * 1000, 30000, 200};
  std::string caPem_;
  platform::TNameResolver resolver_;
  std::atomic<int> shutdownRequests_{0};
};

// The connection lines show the address without its port text and the port
// the link will use, whatever form the address has.
TEST(KbmDataFeedLinkTest, ShowsTheAddressWithoutItsPortAndThePortItResolvesTo) {
  struct Case {
    const char* address;
    const char* host;
    int port;
    uint16_t socksVersion = 0;
  };
  const Case cases[] = {
      {"app:server", "app:server", 19770, 3},  // through a proxy: TLS, not discovery
      {"app0:server:7", "app0:server", 7, 1},
      {"app0:server", "app0:server", 19760},
      {"APP0:server:1234", "APP0:server", 1234},
      {"server", "server", 19770},
      {"server:", "server", 19770},
      {"app1:server:5", "app1:server", 5},
      {"app:server", "app:server", 19760},
      {"app:", "app", 19770},
      {"", "", 0},
      {":1234", ":1234", 0},
  };
  for (const auto& c : cases) {
    common::TDataFeedSettings settings;
    settings.Connection().SetHost(c.address);
    settings.SOCKS().SetVersion(c.socksVersion);
    client::TOwnedLink<client::TdmDFKbmCli> link;
    TKbmDataFeedLink adapter(link, settings);
    EXPECT_EQ(adapter.DisplayHost(), c.host) << c.address;
    EXPECT_EQ(adapter.DisplayPort(), c.port) << c.address;
  }
}

TEST_F(FeederFakeServerTest, ConnectsChecksIdentityAndObeysShutdownInAnyCase) {
  StartServer();
  settings_.Connection().SetConnectionAttempts(-1);
  StartFeeder(PlainHost());
  ASSERT_TRUE(lines_.WaitFor("DataFeeder Identity OK")) << lines_.All();
  EXPECT_EQ(lines_.Count("Connecting to app0:127.0.0.1:" + std::to_string(server_->Port()) + " - attempt 1 of -1"), 1)
      << lines_.All();
  auto identity = server_->CallsOf("DATAFEED", "CheckValidIdentity");
  ASSERT_EQ(identity.size(), 1u);
  ASSERT_TRUE(Publish("Shutdown"));
  ASSERT_TRUE(lines_.WaitFor("Commanded Shutdown: Client \"Admin\" commanded shutdown")) << lines_.All();
  EXPECT_TRUE(WaitUntil([&] { return shutdownRequests_ == 1; }));
}

TEST_F(FeederFakeServerTest, UnreachableServerStopsTheServiceAfterTheThirdAttempt) {
  StartServer();
  server_->SetRefuseConnections(true);
  settings_.Connection().SetConnectionAttempts(3);
  settings_.Connection().SetRetryInterval(0);
  StartFeeder(PlainHost());
  ASSERT_TRUE(lines_.WaitFor("Reached maximum of 3 connection attempts: shutting down")) << lines_.All();
  // At least three: nothing here stops the feeder after its shutdown request.
  EXPECT_GE(lines_.CountPrefix("Connection error app0:127.0.0.1:" + std::to_string(server_->Port()) + " - "), 3)
      << lines_.All();
  EXPECT_EQ(lines_.Count("Reconnect in 0s"), 2);
  EXPECT_TRUE(WaitUntil([&] { return shutdownRequests_ >= 1; }));
}

TEST_F(FeederFakeServerTest, RejectedIdentityIsFatal) {
  StartServer();
  server_->SetHandler("DATAFEED", "CheckValidIdentity", [](const client::TWireRequest&) {
    client::TWireReply reply;
    reply.result = client::TWireValue::Boolean(false);
    return reply;
  });
  StartFeeder(PlainHost());
  ASSERT_TRUE(lines_.WaitFor("Fatal exception: Invalid DataFeeder identity (CID=12, DID=34) (Exception)"))
      << lines_.All();
  // The test's shutdown request stops nothing, so the feeder may connect and
  // be refused again before the count is read.
  EXPECT_TRUE(WaitUntil([&] { return shutdownRequests_ >= 1; }));
}

TEST_F(FeederFakeServerTest, ReconnectMessagesAndADroppedConnection) {
  StartServer();
  // The processors make no server call: the lost messaging channel alone
  // must take the feeder offline.
  StartFeeder(PlainHost());
  ASSERT_TRUE(lines_.WaitFor("DataFeeder Identity OK")) << lines_.All();
  // RECONNECT without arguments, then with one that is not a number.
  ASSERT_TRUE(Publish("RECONNECT"));
  ASSERT_TRUE(lines_.WaitFor("Reconnect: Client \"Admin\" commanded reconnect (interval=0)")) << lines_.All();
  ASSERT_TRUE(lines_.WaitFor("DataFeeder Identity OK", 2)) << lines_.All();
  ASSERT_TRUE(Publish("RECONNECT", {client::TWireValue::String("later")}));
  ASSERT_TRUE(lines_.WaitFor("Reconnect: Client \"Admin\" commanded reconnect (interval=0)", 2)) << lines_.All();
  ASSERT_TRUE(lines_.WaitFor("DataFeeder Identity OK", 3)) << lines_.All();
  // A server that drops every connection: offline, the step keeps running,
  // and the (scaled) retry connects again.
  server_->DropAllConnections();
  ASSERT_TRUE(lines_.WaitForPrefix("Lost server connection: Messaging connection lost: ")) << lines_.All();
  ASSERT_TRUE(lines_.WaitFor("Offline mode")) << lines_.All();
  EXPECT_EQ(lines_.Count("Reconnect in 1s"), 1) << lines_.All();
  int feeds = feeder_->Crs()->Feeds;
  EXPECT_TRUE(WaitUntil([&] { return feeder_->Crs()->Feeds > feeds + 3; }));
  ASSERT_TRUE(lines_.WaitFor("Online mode")) << lines_.All();
  EXPECT_TRUE(lines_.WaitFor("DataFeeder Identity OK", 4)) << lines_.All();
  // Only the messaging channel closed: the same again.
  server_->DropMessagingConnections();
  ASSERT_TRUE(lines_.WaitFor("Offline mode", 2)) << lines_.All();
  ASSERT_TRUE(lines_.WaitFor("Online mode", 2)) << lines_.All();
  EXPECT_TRUE(lines_.WaitFor("DataFeeder Identity OK", 5)) << lines_.All();
  EXPECT_EQ(lines_.CountPrefix("Lost server connection: Messaging connection lost: "), 2) << lines_.All();
  for (const auto& call : server_->Calls()) EXPECT_NE(call.request.service, "NOAUTH") << call.request.function;
  EXPECT_EQ(shutdownRequests_, 0);
}

TEST_F(FeederFakeServerTest, TlsLinkIsConnectedAgainAfterTheRekeyInterval) {
  auto pki = kestrin::testing::MakeTestPki({"localhost"}, {"127.0.0.1"});
  TFakeAppServer::Options options;
  options.tls = true;
  options.certPem = pki.serverCertPem;
  options.keyPem = pki.serverKeyPem;
  StartServer(options);
  caPem_ = pki.caPem;
  timings_.RekeyIntervalMs = 300;
  StartFeeder("app1:localhost:" + std::to_string(server_->Port()));
  ASSERT_TRUE(lines_.WaitFor("Reconnect: SSL re-key")) << lines_.All();
  EXPECT_TRUE(lines_.WaitFor("DataFeeder Identity OK", 2)) << lines_.All();
  EXPECT_EQ(lines_.Count("Offline mode"), 0);
}

TEST_F(FeederFakeServerTest, StopInterruptsACallTheServerDoesNotAnswer) {
  StartServer();
  server_->InjectFault("DATAFEED", "CheckValidIdentity", kestrin::testing::TFault::Delay, 20000);
  StartFeeder(PlainHost());
  ASSERT_TRUE(lines_.WaitFor("Connection to server successful")) << lines_.All();
  // Without the interrupt the stop would wait for the answer, 20 s.
  auto start = std::chrono::steady_clock::now();
  feeder_->Stop();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(lines_.Count("DataFeeder thread terminate timeout"), 0) << lines_.All();
}

TEST_F(FeederFakeServerTest, StopEndsANameLookupThatNeverAnswers) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::atomic<int> lookups{0};
  resolver_ = [released, &lookups](const std::string&, int) -> std::vector<platform::TSocketAddress> {
    ++lookups;
    released.wait();
    throw platform::EConnectError("released");
  };
  StartFeeder("app0:appserver.invalid:19760");
  ASSERT_TRUE(WaitUntil([&] { return lookups == 1; }));
  // Without the interrupt the stop would wait its 30 s.
  auto start = std::chrono::steady_clock::now();
  feeder_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(lines_.Count("DataFeeder thread terminate timeout"), 0) << lines_.All();
  EXPECT_EQ(lines_.CountPrefix("Connection error "), 0) << lines_.All();
  EXPECT_EQ(lines_.CountPrefix("Reconnect in "), 0) << lines_.All();
  release->set_value();
}

}  // namespace
}  // namespace kestrin::datafeed
