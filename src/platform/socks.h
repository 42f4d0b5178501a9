#pragma once
// Connections through a SOCKS proxy: versions 4, 4A and 5 (no authentication,
// or user name and password). The password is never put into a message.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/socket.h"

namespace kestrin::platform {

// The proxy refused, answered nonsense, or could not be reached.
class ESocksError : public ETransportError {
 public:
  using ETransportError::ETransportError;
};

enum class TSocksVersion : uint8_t { None = 0, Socks4 = 1, Socks4A = 2, Socks5 = 3 };

// Where the proxy is and how to log on to it.
struct TSocksSettings {
  TSocksVersion version = TSocksVersion::None;
  std::string host;
  int port = 1080;
  std::string userName;
  std::string password;
  // SOCKS 5 only: offer user name and password authentication.
  bool useAuthentication = false;
};

// Connects to the proxy and has it open a connection to host:port; the
// whole exchange takes at most timeoutMs per step. Raises ESocksError for
// a refusal or a malformed answer, the socket errors otherwise.
// Every wait (name lookups included) also ends when control's interrupt is
// raised (EInterrupted).
std::unique_ptr<TTcpSocket> SocksConnect(const TSocksSettings& proxy, const std::string& host, int port, int timeoutMs,
                                         const TConnectControl& control = {});

}  // namespace kestrin::platform
