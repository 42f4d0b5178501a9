#pragma once
// The server link with its address forms and the UDP discovery of the
// server: "app:host[:port]" discovers, "app0:host[:port]" connects plainly,
// "app1:host[:port]" or a bare "host[:port]" over TLS.
#include <cstdint>
#include <string>

#include "client/base_kbm_cli.h"

namespace kestrin::client {

// Default ports: discovery and plain links, and TLS links.
inline constexpr int kPlainDefaultPort = 19760;
inline constexpr int kTlsDefaultPort = 19770;

// The discovery answer.
struct TDiscoveryResponse {
  bool Available = false;
  std::string Name;  // not used by the link
  std::string Host;  // not used by the link: it connects to the host it asked
  int32_t Port = 0;
  uint16_t Kind = 1;  // 1 plain, 2 TLS
};

// Decodes a discovery datagram: Available (1 byte); when true also Name and
// Host (strings), Port (4 bytes) and Kind (2 bytes). Raises
// EDiscoveryNoServer when the datagram does not decode whole.
TDiscoveryResponse DecodeDiscoveryResponse(const std::string& datagram);
// The datagram a server sends (for test servers and tools).
std::string EncodeDiscoveryResponse(const TDiscoveryResponse& response);

// How an address resolved: discovery, plain or TLS, host and port.
enum class TLinkForm { Discovery, Plain, Tls };
struct TServerAddress {
  TLinkForm form = TLinkForm::Tls;
  std::string prefix;  // the form prefix as written ("app0:"...), empty when none
  std::string host;
  int port = 0;
};
// Resolves an address form: prefixes "app:", "app0:", "app1:" (any case,
// counted only when something follows), a SOCKS record with a version
// turning discovery into TLS, "host[:port]" with the kind's default port.
// Raises ELinkError "Invalid IP" for an empty address or host, ELinkError
// for a port that is not a whole number from 1 to 65534.
TServerAddress ResolveServerAddress(const std::string& address, const ThvIndySocksInfo* socksInfo);
// The address as ResolveServerAddress splits it, for log lines; never
// raises. A port written as digits is shown as written, also out of range;
// any other port text stays with the host, and the port is then 0. An
// address without host is the host as a whole, with port 0.
TServerAddress DisplayServerAddress(const std::string& address, const ThvIndySocksInfo* socksInfo);

class TdmBaseClientKbmCli : public TdmBaseKbmCli {
 public:
  TdmBaseClientKbmCli() = default;
  ~TdmBaseClientKbmCli() override = default;

  // Resolves the address form and connects (discovery, plain or TLS).
  // Raises ELinkError "Invalid IP" for an empty address or host, ELinkError
  // for a port that is not a whole number from 1 to 65534, and the failures
  // of DiscoverServer and Connect; a failed TLS handshake of an address
  // without prefix says that "app0:" connects plainly.
  void ConnectToAddress(const std::string& address, const ThvIndySocksInfo* socksInfo);
  // Asks host:port over UDP which server and kind to use, then connects to
  // host on the answer's port. Raises EDiscoveryTimeout when nothing arrives
  // within the discovery wait, EDiscoveryUnavailable, EDiscoveryNoServer.
  void DiscoverServer(const std::string& host, int port);
  // "%s%d" of word and 3: the discovery request text.
  static std::string DiscoveryRequest(const std::string& word);
  // The program's version "%d.%d.%d.%d".
  virtual std::string GetVersionText();

  // How long DiscoverServer waits for its answer (7500 ms).
  void SetDiscoveryTimeout(int ms) { discoveryTimeoutMs_ = ms; }

 protected:
  // Frees the service clients made on demand; descendants free their own.
  virtual void FreeServiceClients() {}

 private:
  int discoveryTimeoutMs_ = 7500;
};

}  // namespace kestrin::client
