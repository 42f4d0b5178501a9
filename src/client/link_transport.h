#pragma once
// How the link reaches the server on one channel: direct or through a SOCKS
// proxy, plain or TLS, with the connect time-out.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/socket.h"
#include "platform/socks.h"
#include "platform/tls.h"

namespace kestrin::client {

struct TTransportSettings {
  std::string host = "127.0.0.1";
  int port = 0;
  bool tls = false;
  // PEM of the CA certificates a TLS server must chain to.
  std::string caPem;
  std::optional<platform::TSocksSettings> socks;
  int connectTimeoutMs = 60000;
  // What ends every wait of the connection (connect, name lookup, TLS and
  // SOCKS handshakes, reads and writes) and who looks the host up.
  platform::TConnectControl control;
};

// What a TLS handshake established, for the link's bookkeeping.
struct TTlsSessionInfo {
  std::string peerCertificatePem;
  std::string protocol;
};

// Opens one connection as settings say; the TLS host name checked is
// settings.host. onTls is told of each completed TLS handshake. Raises the
// transport errors (EConnectError, ETlsError, ESocksError, EInterrupted...).
std::unique_ptr<platform::TConnection> OpenTransport(const TTransportSettings& settings,
                                                     const std::function<void(const TTlsSessionInfo&)>& onTls = {});

}  // namespace kestrin::client
