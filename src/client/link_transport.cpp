/*
 * Opens one connection: TCP, made directly or through SOCKS when a SOCKS version other than None
 * is set, then wrapped in TLS when settings.tls is on.
 */
#include "client/link_transport.h"

namespace kestrin::client {

std::unique_ptr<platform::TConnection> OpenTransport(const TTransportSettings& settings,
                                                     const std::function<void(const TTlsSessionInfo&)>& onTls) {
  std::unique_ptr<platform::TTcpSocket> socket;
  if (settings.socks && settings.socks->version != platform::TSocksVersion::None) {
    socket = platform::SocksConnect(*settings.socks, settings.host, settings.port, settings.connectTimeoutMs,
                                    settings.control);
  } else {
    socket = platform::TTcpSocket::Connect(settings.host, settings.port, settings.connectTimeoutMs, settings.control);
  }
  if (!settings.tls) return socket;
  platform::TTlsClientOptions options;
  options.caPem = settings.caPem;
  options.hostName = settings.host;
  // Ownership of the socket moves into the TLS connection, and the handshake is bounded by the
  // same connect time-out.
  auto tls = platform::TTlsConnection::Connect(std::move(socket), options, settings.connectTimeoutMs);
  if (onTls) onTls({tls->PeerCertificatePem(), tls->ProtocolText()});
  return tls;
}

}  // namespace kestrin::client
