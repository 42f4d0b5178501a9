// TLS, SOCKS and discovery of the link, on both channels, against the fake
// application server over loopback.
#include <gtest/gtest.h>

#include <chrono>

#include "client/df_kbm_cli.h"
#include "fake_app_server.h"
#include "support/sanitizers.h"
#include "test_support.h"

namespace kestrin::client {
namespace {

using testing::MakeTestPki;
using testing::TFakeAppServer;
using testing::TTestPki;

// Each test gets a fresh owned link with short request and discovery time-outs and only the test
// CA trusted; TearDown disconnects, so a case that fails midway leaves nothing connected for the
// next test.
class SecureLinkTest : public ::testing::Test {
 protected:
  static const TTestPki& Pki() {
    static const TTestPki pki = MakeTestPki({"localhost"}, {"127.0.0.1"});
    return pki;
  }
  // Same names as Pki but a separate MakeTestPki call; the tests expect its server certificate to
  // be refused, as it does not chain to the CA set in SetUp.
  static const TTestPki& OtherCa() {
    static const TTestPki pki = MakeTestPki({"localhost"}, {"127.0.0.1"});
    return pki;
  }
  static const TTestPki& WrongName() {
    static const TTestPki pki = MakeTestPki({"otherhost.example"}, {});
    return pki;
  }
  void SetUp() override {
    link_.SetRequestTimeouts(testing::kCallTimeoutMs, testing::kCallTimeoutMs);
    // A responder (a thread of the test) answers discovery.
    link_.SetDiscoveryTimeout(testing::kCallTimeoutMs);
    link_.SetCACertificate(Pki().caPem);
  }
  void TearDown() override { link_.Disconnect(); }
  // Both channels start from Pki's server certificate; the cases below change one channel's
  // settings at a time.
  static TFakeAppServer::Options TlsOptions() {
    TFakeAppServer::Options o;
    o.tls = true;
    o.certPem = Pki().serverCertPem;
    o.keyPem = Pki().serverKeyPem;
    return o;
  }

  TOwnedLink<TdmDFKbmCli> link_;
};

TEST_F(SecureLinkTest, TlsLinkVerifiesTheServerOnBothChannels) {
  TFakeAppServer server(TlsOptions());
  link_.ConnectToAddress("127.0.0.1:" + std::to_string(server.Port()), nullptr);
  EXPECT_TRUE(link_.Connected());
  EXPECT_EQ(link_.ConnectionKind(), 2);
  EXPECT_TRUE(link_.SSLEstablished());
  EXPECT_TRUE(link_.CertificateAccepted());
  EXPECT_EQ(link_.ServerCertificate(), Pki().serverCertPem);
  EXPECT_TRUE(server.HasMessagingClient(link_.GetClientID()));
  // The first call the server recorded came in over TLS, not only the handshake.
  EXPECT_TRUE(server.Calls().at(0).tls);
}

TEST_F(SecureLinkTest, BadServersAreRefusedOnEitherChannel) {
  struct Case {
    const char* name;
    std::function<void(TFakeAppServer::Options&)> setUp;
  } cases[] = {
      {"request: other CA",
       [](auto& o) {
         // The request channel gets the untrusted certificate while messaging keeps the trusted
         // one, so the refusal can only come from the request channel.
         o.certPem = OtherCa().serverCertPem;
         o.keyPem = OtherCa().serverKeyPem;
         o.messagingCertPem = Pki().serverCertPem;
         o.messagingKeyPem = Pki().serverKeyPem;
       }},
      {"request: wrong host name",
       [](auto& o) {
         o.certPem = WrongName().serverCertPem;
         o.keyPem = WrongName().serverKeyPem;
         o.messagingCertPem = Pki().serverCertPem;
         o.messagingKeyPem = Pki().serverKeyPem;
       }},
      {"request: TLS 1.0 only",
       [](auto& o) {
         // The request channel is pinned to TLS 1.0 while messaging may go up to 1.3, so only the
         // request side offers the version the link refuses.
         o.minVersion = o.maxVersion = platform::TTlsVersion::Tls1_0;
         o.messagingMaxVersion = platform::TTlsVersion::Tls1_3;
       }},
      {"messaging: other CA",
       [](auto& o) {
         o.messagingCertPem = OtherCa().serverCertPem;
         o.messagingKeyPem = OtherCa().serverKeyPem;
       }},
      {"messaging: wrong host name",
       [](auto& o) {
         o.messagingCertPem = WrongName().serverCertPem;
         o.messagingKeyPem = WrongName().serverKeyPem;
       }},
      {"messaging: TLS 1.0 only", [](auto& o) { o.messagingMaxVersion = platform::TTlsVersion::Tls1_0; }},
  };
  // A new server per case, and Disconnect after each, so a channel one case left open cannot hide
  // a failure in the next.
  for (const auto& c : cases) {
    auto options = TlsOptions();
    c.setUp(options);
    TFakeAppServer server(options);
    EXPECT_THROW(link_.ConnectToAddress("app1:127.0.0.1:" + std::to_string(server.Port()), nullptr),
                 platform::ETlsError)
        << c.name;
    EXPECT_FALSE(link_.Connected()) << c.name;
    // Checks that no messaging channel stays up, whichever channel's handshake was refused.
    EXPECT_FALSE(link_.Messaging().Active()) << c.name;
    link_.Disconnect();
  }
}

TEST_F(SecureLinkTest, SocksProxyCarriesBothChannels) {
  struct Case {
    uint8_t version;
    bool auth;
    int recorded;
  } cases[] = {{1, false, 4}, {2, false, 40}, {3, false, 5}, {3, true, 5}};
  for (const auto& c : cases) {
    TFakeAppServer server;
    testing::TFakeSocksProxy::Options po;
    // The first field false keeps the proxy accepting (true makes it refuse, as below); it demands
    // the credentials the link is given.
    if (c.auth) po = {false, "feeder", "pa55"};
    testing::TFakeSocksProxy proxy(po);
    ThvIndySocksInfo socks;
    socks.Version = c.version;
    socks.Host = "127.0.0.1";
    socks.Port = proxy.Port();
    if (c.auth) {
      socks.Username = "feeder";
      socks.Password = "pa55";
      socks.Authentication = 1;
    }
    link_.ConnectToAddress("app0:127.0.0.1:" + std::to_string(server.Port()), &socks);
    EXPECT_TRUE(link_.Connected());
    ASSERT_NE(link_.SocksInfo(), nullptr);
    // The link keeps the SOCKS settings it was given, password included.
    EXPECT_EQ(link_.SocksInfo()->Password, socks.Password);
    std::vector<int> ports;
    for (const auto& r : proxy.Records()) {
      EXPECT_EQ(r.version, c.recorded);
      ports.push_back(r.port);
    }
    // The proxy's record order is not fixed, so ports are sorted: the two channels go to the
    // server's port and the one after it.
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<int>{server.Port(), server.Port() + 1})) << int(c.version);
    link_.Disconnect();
  }
}

TEST_F(SecureLinkTest, TlsThroughSocks5AndARefusingProxy) {
  TFakeAppServer server(TlsOptions());
  testing::TFakeSocksProxy proxy;
  ThvIndySocksInfo socks;
  socks.Host = "127.0.0.1";
  socks.Port = proxy.Port();
  link_.ConnectToAddress("127.0.0.1:" + std::to_string(server.Port()), &socks);
  EXPECT_TRUE(link_.SSLEstablished());
  link_.Disconnect();

  // With the refusing flag set, the connect throws ESocksError and the link stays disconnected.
  testing::TFakeSocksProxy refusing(testing::TFakeSocksProxy::Options{true, "", ""});
  socks.Port = refusing.Port();
  EXPECT_THROW(link_.ConnectToAddress("127.0.0.1:" + std::to_string(server.Port()), &socks), platform::ESocksError);
  EXPECT_FALSE(link_.Connected());
}

TEST_F(SecureLinkTest, DiscoveryAnswerChoosesTheKind) {
  TFakeAppServer tlsServer(TlsOptions());
  TFakeAppServer plainServer;
  struct Case {
    uint16_t kind;
    int port;
    bool tls;
  } cases[] = {{2, tlsServer.Port(), true}, {1, plainServer.Port(), false}};
  for (const auto& c : cases) {
    testing::TFakeDiscoveryResponder responder(
        EncodeDiscoveryResponse({true, "server", "elsewhere.example", c.port, c.kind}));
    link_.ConnectToAddress("app:127.0.0.1:" + std::to_string(responder.Port()), nullptr);
    EXPECT_TRUE(link_.Connected());
    EXPECT_EQ(link_.ConnectionKind(), c.kind);
    EXPECT_EQ(link_.SSLEstablished(), c.tls);
    // Exactly one discovery request per connect, with that text.
    EXPECT_EQ(responder.Requests(), (std::vector<std::string>{"TWSERVER3"}));
    link_.Disconnect();
  }
}

TEST_F(SecureLinkTest, DiscoveryFailures) {
  {
    // Only a wait for a silent responder runs into its time-out: it is short.
    link_.SetDiscoveryTimeout(200);
    testing::TFakeDiscoveryResponder silent(std::nullopt);
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(link_.ConnectToAddress("app:127.0.0.1:" + std::to_string(silent.Port()), nullptr), EDiscoveryTimeout);
    // The throw comes no sooner than the 200 ms the link was told to wait.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    link_.SetDiscoveryTimeout(testing::kCallTimeoutMs);
  }
  {
    // An answer whose first field is false makes the connect throw EDiscoveryUnavailable with this
    // exact message.
    testing::TFakeDiscoveryResponder unavailable(EncodeDiscoveryResponse({false, "", "", 0, 1}));
    try {
      link_.ConnectToAddress("app:127.0.0.1:" + std::to_string(unavailable.Port()), nullptr);
      FAIL();
    } catch (const EDiscoveryUnavailable& e) {
      EXPECT_STREQ(e.what(), "Application server unavailable");
    }
  }
  // Both a kind other than the 1 and 2 accepted above, and a two-byte reply too short to be an
  // answer, end in EDiscoveryNoServer.
  for (const std::string& answer : {EncodeDiscoveryResponse({true, "s", "h", 1234, 3}), std::string("\x01\x02", 2)}) {
    testing::TFakeDiscoveryResponder odd(answer);
    EXPECT_THROW(link_.ConnectToAddress("app:127.0.0.1:" + std::to_string(odd.Port()), nullptr), EDiscoveryNoServer);
  }
  // No failure of discovery leaves the link connected.
  EXPECT_FALSE(link_.Connected());
}

}  // namespace
}  // namespace kestrin::client
