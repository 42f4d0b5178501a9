// The transport below the link: TCP time-outs and shutdown from another
// thread, TLS checks, SOCKS through the test proxy, UDP.
#include <gtest/gtest.h>

#include <thread>

#include "client/link_transport.h"
#include "fake_app_server.h"
#include "platform/socket.h"
#include "platform/socks.h"
#include "platform/tls.h"
#include "platform/udp_socket.h"
#include "test_support.h"

namespace kestrin::platform {
namespace {

// Port 0 lets the system pick a free port. The listener is gone before the caller connects, so the
// port it returns has nothing listening on it.
int ClosedPort() {
  TTcpListener l("127.0.0.1", 0);
  return l.Port();  // closed again when l goes
}

TEST(TcpSocketTest, RefusedConnectionIsAConnectError) {
  // A refused connection must fail at once as EConnectError, well inside the 2000 ms limit, and
  // not as a time-out.
  EXPECT_THROW(TTcpSocket::Connect("127.0.0.1", ClosedPort(), 2000), EConnectError);
}

// `server` stays in scope on purpose: the peer never closes, so the later EConnectionClosed can
// only come from Shutdown.
TEST(TcpSocketTest, ReadTimesOutAndShutdownWakesAWaitingRead) {
  TTcpListener listener("127.0.0.1", 0);
  auto client = TTcpSocket::Connect("127.0.0.1", listener.Port(), 5000);
  auto server = listener.Accept(5000);
  char c;
  // The peer sends nothing, so a 20 ms read must end in ESocketTimeout and not block.
  EXPECT_THROW(client->ReadSome(&c, 1, 20), ESocketTimeout);

  // Shutdown may run before or after the read below starts waiting. Either order must make the
  // read with no time-out throw.
  std::thread stopper([&] { client->Shutdown(); });
  EXPECT_THROW(client->ReadSome(&c, 1, kInfiniteTimeout), EConnectionClosed);
  stopper.join();
}

TEST(TcpSocketTest, PeerCloseIsConnectionClosed) {
  TTcpListener listener("127.0.0.1", 0);
  auto client = TTcpSocket::Connect("127.0.0.1", listener.Port(), 5000);
  // reset() destroys the accepted socket at once, so the client sees the peer close well before
  // its 5000 ms limit.
  listener.Accept(5000).reset();
  char c;
  EXPECT_THROW(client->ReadSome(&c, 1, 5000), EConnectionClosed);
}

TEST(TcpListenerTest, ShutdownWakesAccept) {
  TTcpListener listener("127.0.0.1", 0);
  // Shutdown from another thread must end an Accept that has no time-out. The join keeps the
  // thread from outliving the listener it points to.
  std::thread stopper([&] { listener.Shutdown(); });
  EXPECT_THROW(listener.Accept(kInfiniteTimeout), EConnectionClosed);
  stopper.join();
}

// A UDP socket connected to one peer must drop datagrams from anyone else. The stranger writes to
// the client's address before the real answer does.
TEST(UdpSocketTest, ConnectedSocketTakesOnlyItsPeersAnswer) {
  auto server = TUdpSocket::Bind("127.0.0.1", 0);
  auto stranger = TUdpSocket::Bind("127.0.0.1", 0);
  auto client = TUdpSocket::ConnectTo("127.0.0.1", server->Port());
  client->Send("ping");
  auto got = server->Receive(5000);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "ping");
  stranger->SendTo("intruder", got->host, got->port);
  server->SendTo("pong", got->host, got->port);
  auto answer = client->Receive(5000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->bytes, "pong");
  // An empty 20 ms receive shows the "intruder" datagram was dropped, not just left queued behind
  // "pong".
  EXPECT_FALSE(client->Receive(20));
}

// The listener opens on an ephemeral port when the fixture is built. Serve starts one echo
// connection, and TearDown waits for it to end. The thread swallows exceptions, so in the refused
// cases a failed handshake or an Accept time-out ends it quietly, and the client-side check
// decides the test.
class TlsTest : public ::testing::Test {
 protected:
  // A TLS echo server on loopback with the given certificate and versions.
  void Serve(const testing::TTestPki& pki, TTlsVersion minV = TTlsVersion::Tls1_2,
             TTlsVersion maxV = TTlsVersion::Tls1_3) {
    // ctx_ must exist before the thread starts, because the thread uses *ctx_. TearDown's join
    // keeps it alive until the thread is done.
    ctx_ = std::make_unique<TTlsServerContext>(pki.serverCertPem, pki.serverKeyPem, minV, maxV);
    thread_ = std::thread([this] {
      try {
        auto s = listener_.Accept(5000);
        if (!s) return;
        auto tls = TTlsConnection::Accept(std::move(s), *ctx_, 5000);
        char buf[5];
        // Reading exactly five bytes means the thread answers only after the client's whole
        // "hello" has arrived.
        tls->ReadExact(buf, 5, 5000);
        tls->WriteAll(buf, 5, 5000);
      } catch (const std::exception&) {}
    });
  }
  // Joining here ends the server thread before listener_ and ctx_ are destroyed.
  void TearDown() override {
    if (thread_.joinable()) thread_.join();
  }
  // The connection goes through the client's OpenTransport with TLS on. It trusts only caPem and
  // checks the certificate against `host`.
  std::unique_ptr<TConnection> Connect(const std::string& host, const std::string& caPem) {
    client::TTransportSettings s;
    s.host = host;
    s.port = listener_.Port();
    s.tls = true;
    s.caPem = caPem;
    s.connectTimeoutMs = 5000;
    return client::OpenTransport(s);
  }

  TTcpListener listener_{"127.0.0.1", 0};
  std::unique_ptr<TTlsServerContext> ctx_;
  std::thread thread_;
};

TEST_F(TlsTest, TrustedServerWithMatchingNameConnects) {
  auto pki = testing::MakeTestPki({"localhost"}, {"127.0.0.1"});
  Serve(pki);
  auto conn = Connect("127.0.0.1", pki.caPem);
  conn->WriteAll("hello", 5, 5000);
  char buf[5];
  conn->ReadExact(buf, 5, 5000);
  EXPECT_EQ(std::string(buf, 5), "hello");
}

TEST_F(TlsTest, CertificateOfAnotherCAIsRefused) {
  auto pki = testing::MakeTestPki({"localhost"}, {"127.0.0.1"});
  // Two separately made PKIs: the server presents a certificate from `pki` while the client trusts
  // only `other`'s CA.
  auto other = testing::MakeTestPki({"localhost"}, {"127.0.0.1"});
  Serve(pki);
  try {
    Connect("127.0.0.1", other.caPem);
    FAIL() << "connected";
  } catch (const ETlsError& e) {
    EXPECT_NE(std::string(e.what()).find("certificate verify failed"), std::string::npos) << e.what();
  }
}

TEST_F(TlsTest, WrongHostNameIsRefused) {
  auto pki = testing::MakeTestPki({"otherhost.example"}, {});
  Serve(pki);
  EXPECT_THROW(Connect("127.0.0.1", pki.caPem), ETlsError);
}

TEST_F(TlsTest, ServerOfferingOnlyTls10IsRefused) {
  auto pki = testing::MakeTestPki({"localhost"}, {"127.0.0.1"});
  // The server is held to TLS 1.0 both ways, so the handshake cannot agree on a version the client
  // accepts.
  Serve(pki, TTlsVersion::Tls1_0, TTlsVersion::Tls1_0);
  EXPECT_THROW(Connect("127.0.0.1", pki.caPem), ETlsError);
}

TEST_F(TlsTest, NoCACertificateRefusesEveryServer) {
  auto pki = testing::MakeTestPki({"localhost"}, {"127.0.0.1"});
  Serve(pki);
  // Text with no certificate leaves the client nothing to trust, so even the correct server fails.
  EXPECT_THROW(Connect("127.0.0.1", "# placeholder without a certificate\n"), ETlsError);
}

TEST(SocksTest, EveryVersionReachesTheTarget) {
  // `recorded` is the version the fake proxy logs for each request, with 40 standing for SOCKS4A.
  struct Case {
    TSocksVersion version;
    bool auth;
    int recorded;
  } cases[] = {{TSocksVersion::Socks4, false, 4},
               {TSocksVersion::Socks4A, false, 40},
               {TSocksVersion::Socks5, false, 5},
               {TSocksVersion::Socks5, true, 5}};
  for (const auto& c : cases) {
    TTcpListener target("127.0.0.1", 0);
    testing::TFakeSocksProxy::Options po;
    if (c.auth) {
      po.userName = "proxyuser";
      po.password = "s3cret";
    }
    // Each case builds its own target and proxy, so Records() holds exactly this case's one
    // request.
    testing::TFakeSocksProxy proxy(po);
    TSocksSettings s{c.version, "127.0.0.1", proxy.Port(), c.auth ? "proxyuser" : "", c.auth ? "s3cret" : "", c.auth};
    auto conn = SocksConnect(s, "127.0.0.1", target.Port(), 5000);
    // SocksConnect has returned, so the proxy's onward connection is already waiting at the
    // target.
    auto server = target.Accept(5000);
    ASSERT_TRUE(server);
    conn->WriteAll("x", 1, 5000);
    char b;
    server->ReadExact(&b, 1, 5000);
    EXPECT_EQ(b, 'x');
    auto records = proxy.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].version, c.recorded);
    EXPECT_EQ(records[0].port, target.Port());
  }
}

TEST(SocksTest, RefusalAndBadPasswordAreSocksErrorsWithoutThePassword) {
  TTcpListener target("127.0.0.1", 0);
  testing::TFakeSocksProxy refusing(testing::TFakeSocksProxy::Options{true, "", ""});
  for (auto v : {TSocksVersion::Socks4, TSocksVersion::Socks4A, TSocksVersion::Socks5}) {
    TSocksSettings s{v, "127.0.0.1", refusing.Port(), "", "", false};
    // The refusing proxy must turn every protocol version's rejection into ESocksError.
    EXPECT_THROW(SocksConnect(s, "127.0.0.1", target.Port(), 5000), ESocksError);
  }
  testing::TFakeSocksProxy strict(testing::TFakeSocksProxy::Options{false, "u", "right"});
  TSocksSettings bad{TSocksVersion::Socks5, "127.0.0.1", strict.Port(), "u", "wrong-secret", true};
  try {
    SocksConnect(bad, "127.0.0.1", target.Port(), 5000);
    FAIL() << "connected";
  } catch (const ESocksError& e) {
    // The error text must not echo the password that was tried.
    EXPECT_EQ(std::string(e.what()).find("wrong-secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrin::platform
