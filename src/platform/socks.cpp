/*
 * Opens a TCP connection to host:port, directly or through a SOCKS 4, 4A or 5 proxy. SocksConnect
 * connects to the proxy, runs the version's handshake on that socket and returns it, so later
 * bytes go to and from host. Each handshake step writes a request with Send and reads a fixed-size
 * reply with Receive; a close, time-out or refusal from the proxy ends in ESocksError, while
 * EInterrupted passes through.
 */
#include "platform/socks.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

namespace kestrin::platform {

namespace {

void Send(TTcpSocket& s, const std::string& bytes, int timeoutMs) { s.WriteAll(bytes.data(), bytes.size(), timeoutMs); }

// ReadExact applies timeoutMs to each wait for more bytes, so a slow proxy can hold a reply longer
// than timeoutMs.
std::string Receive(TTcpSocket& s, std::size_t n, int timeoutMs) {
  std::string out(n, '\0');
  try {
    s.ReadExact(out.data(), n, timeoutMs);
  } catch (const EConnectionClosed&) {
    throw ESocksError("SOCKS proxy closed the connection");
  }
  return out;
}

// Network order, high byte first: 1080 gives 0x04, 0x38.
std::string PortBytes(int port) { return {static_cast<char>((port >> 8) & 0xFF), static_cast<char>(port & 0xFF)}; }

// The IPv4 address of host, resolved here (SOCKS 4 carries only addresses).
std::string ResolveIPv4(const std::string& host, int timeoutMs, const TConnectControl& control) {
  in_addr addr{};
  // An IPv4 literal is already in network order and needs no lookup.
  if (inet_pton(AF_INET, host.c_str(), &addr) == 1) return std::string(reinterpret_cast<char*>(&addr), 4);
  std::vector<TSocketAddress> addresses;
  try {
    // Port 0, as only the address is kept; EInterrupted is no EConnectError and still propagates.
    addresses = ResolveHost(host, 0, timeoutMs, control);
  } catch (const EConnectError&) {
    addresses.clear();
  }
  for (const TSocketAddress& a : addresses) {
    // The first IPv4 address is used; IPv6 ones are skipped, as SOCKS 4 has no field for them.
    if (a.family != AF_INET) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(&a.address);
    return std::string(reinterpret_cast<const char*>(&sin->sin_addr), 4);
  }
  throw ESocksError("SOCKS 4 cannot resolve " + host + " to an IPv4 address");
}

void Socks4(TTcpSocket& s, const TSocksSettings& proxy, const std::string& host, int port, int timeoutMs,
            const TConnectControl& control) {
  bool fourA = proxy.version == TSocksVersion::Socks4A;
  // Version 4, command 1 (connect), then port, address, and user name ending in a zero byte.
  std::string req = {4, 1};
  req += PortBytes(port);
  req += fourA ? std::string("\0\0\0\1", 4) : ResolveIPv4(host, timeoutMs, control);
  req += proxy.userName;
  req.push_back('\0');
  if (fourA) {
    req += host;
    req.push_back('\0');
  }
  Send(s, req, timeoutMs);
  // The reply is always 8 bytes: a zero byte, the status (90 is granted), then port and address,
  // unused here.
  std::string reply = Receive(s, 8, timeoutMs);
  if (reply[0] != 0) throw ESocksError("SOCKS 4 proxy sent an invalid reply");
  auto code = static_cast<uint8_t>(reply[1]);
  if (code != 90) throw ESocksError("SOCKS 4 proxy refused the connection (code " + std::to_string(code) + ")");
}

std::string Socks5ReplyText(uint8_t code) {
  static const char* const kTexts[] = {
      "succeeded",           "general failure",       "connection not allowed by ruleset",
      "network unreachable", "host unreachable",      "connection refused",
      "TTL expired",         "command not supported", "address type not supported"};
  // Codes 0 to 8 index the table, e.g. 5 gives "connection refused"; others show their number.
  return code < 9 ? kTexts[code] : "code " + std::to_string(code);
}

void Socks5(TTcpSocket& s, const TSocksSettings& proxy, const std::string& host, int port, int timeoutMs) {
  // Offers method 0 (none) alone, or 0 and 2 (user name and password) when authentication is set.
  std::string greet = proxy.useAuthentication ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
  Send(s, greet, timeoutMs);
  std::string choice = Receive(s, 2, timeoutMs);
  if (choice[0] != 5) throw ESocksError("SOCKS 5 proxy sent an invalid reply");
  auto method = static_cast<uint8_t>(choice[1]);
  if (method == 2 && proxy.useAuthentication) {
    if (proxy.userName.size() > 255 || proxy.password.size() > 255) {
      throw ESocksError("SOCKS 5 user name or password longer than 255 bytes");
    }
    // Sub-negotiation version 1 with length-prefixed fields, hence the 255-byte limit.
    std::string auth = {1, static_cast<char>(proxy.userName.size())};
    auth += proxy.userName;
    auth.push_back(static_cast<char>(proxy.password.size()));
    auth += proxy.password;
    Send(s, auth, timeoutMs);
    std::string status = Receive(s, 2, timeoutMs);
    if (status[1] != 0) throw ESocksError("SOCKS 5 proxy refused the user name or password");
  } else if (method != 0) {
    throw ESocksError("SOCKS 5 proxy accepts none of the offered authentication methods");
  }
  std::string req = {5, 1, 0};
  unsigned char addr[16];
  // Type 1 for an IPv4 literal, 4 for IPv6, else 3: a length-prefixed name the proxy resolves.
  if (inet_pton(AF_INET, host.c_str(), addr) == 1) {
    req.push_back(1);
    req.append(reinterpret_cast<char*>(addr), 4);
  } else if (inet_pton(AF_INET6, host.c_str(), addr) == 1) {
    req.push_back(4);
    req.append(reinterpret_cast<char*>(addr), 16);
  } else {
    if (host.size() > 255) throw ESocksError("SOCKS 5 host name longer than 255 bytes");
    req.push_back(3);
    req.push_back(static_cast<char>(host.size()));
    req += host;
  }
  req += PortBytes(port);
  Send(s, req, timeoutMs);
  // Version, status, reserved byte, address type; then address and port follow, e.g. 4 + 4 + 2 =
  // 10 bytes for type 1.
  std::string head = Receive(s, 4, timeoutMs);
  if (head[0] != 5) throw ESocksError("SOCKS 5 proxy sent an invalid reply");
  auto code = static_cast<uint8_t>(head[1]);
  if (code != 0) throw ESocksError("SOCKS 5 proxy refused the connection: " + Socks5ReplyText(code));
  std::size_t addrLen = 0;
  switch (head[3]) {
    case 1: addrLen = 4; break;
    case 4: addrLen = 16; break;
    case 3: addrLen = static_cast<uint8_t>(Receive(s, 1, timeoutMs)[0]); break;
    default: throw ESocksError("SOCKS 5 proxy sent an invalid address type");
  }
  // The bound address and port are read only to clear them, so the target's bytes come next.
  Receive(s, addrLen + 2, timeoutMs);
}

}  // namespace

std::unique_ptr<TTcpSocket> SocksConnect(const TSocksSettings& proxy, const std::string& host, int port, int timeoutMs,
                                         const TConnectControl& control) {
  if (proxy.version == TSocksVersion::None) return TTcpSocket::Connect(host, port, timeoutMs, control);
  std::unique_ptr<TTcpSocket> s;
  try {
    s = TTcpSocket::Connect(proxy.host, proxy.port, timeoutMs, control);
  } catch (const EConnectTimeout&) {
    throw;
  } catch (const EConnectError& e) {
    throw ESocksError(std::string("SOCKS proxy not reachable: ") + e.what());
  }
  try {
    if (proxy.version == TSocksVersion::Socks5) {
      Socks5(*s, proxy, host, port, timeoutMs);
    } else {
      Socks4(*s, proxy, host, port, timeoutMs, control);
    }
  } catch (const ESocketTimeout&) {
    throw ESocksError("SOCKS proxy did not answer in time");
  }
  return s;
}

}  // namespace kestrin::platform
