/*
 * Turns a server address the user typed into a connection: an optional prefix picks discovery, a
 * plain link or TLS, and the text after it gives host and port. ResolveServerAddress splits and
 * checks an address for connecting, while DisplayServerAddress splits one without raising, for
 * showing. ConnectToAddress connects directly or through DiscoverServer, which asks the host over
 * UDP for a port and connection kind and reads the answer with DecodeDiscoveryResponse, the
 * reverse of EncodeDiscoveryResponse.
 */
#include "client/base_client_kbm_cli.h"

#include <cctype>

#include "encoding/hv_stream_int.h"
#include "service/file_utils.h"
#include "platform/ascii_text.h"
#include "platform/tls.h"
#include "platform/udp_socket.h"

namespace kestrin::client {

namespace {

int ParsePort(const std::string& text) {
  // At most six characters and all digits, so stoi cannot overflow or take a sign: "8080" gives
  // 8080, while "+80" and "65535" are refused.
  bool ok = !text.empty() && text.size() <= 6;
  for (char c : text) ok = ok && std::isdigit(static_cast<unsigned char>(c));
  int port = ok ? std::stoi(text) : 0;
  if (!ok || port < 1 || port > 65534) {
    throw ELinkStopError("Invalid port '" + text + "': a whole number from 1 to 65534 is needed");
  }
  return port;
}

}  // namespace

TDiscoveryResponse DecodeDiscoveryResponse(const std::string& datagram) {
  platform::TMemoryStream ms(datagram);
  common::ThvStreamInt r(ms);
  TDiscoveryResponse d;
  try {
    // Name, host, port and kind follow only when Available is true; EncodeDiscoveryResponse writes
    // them in this same order.
    d.Available = r.ReadBoolean();
    if (d.Available) {
      d.Name = r.ReadString();
      d.Host = r.ReadString();
      d.Port = r.ReadInteger();
      d.Kind = r.ReadWord();
    }
  } catch (const std::exception&) {
    // Any read that raises is reported as no server found.
    throw EDiscoveryNoServer("Application Server discovery answer not valid");
  }
  return d;
}

std::string EncodeDiscoveryResponse(const TDiscoveryResponse& response) {
  platform::TMemoryStream ms;
  common::ThvStreamInt w(ms);
  w.WriteBoolean(response.Available);
  if (response.Available) {
    w.WriteString(response.Name);
    w.WriteString(response.Host);
    w.WriteInteger(response.Port);
    w.WriteWord(response.Kind);
  }
  return ms.Bytes();
}

std::string TdmBaseClientKbmCli::DiscoveryRequest(const std::string& word) { return word + "3"; }

std::string TdmBaseClientKbmCli::GetVersionText() { return common::ProgramVersionText(); }

namespace {

// The address split into its form, prefix, host and port text; the port is
// the form's default.
TServerAddress SplitServerAddress(const std::string& address, const ThvIndySocksInfo* socksInfo,
                                  std::string& portText) {
  TServerAddress out;
  std::string rest = address;
  static const std::pair<const char*, TLinkForm> kPrefixes[] = {
      {"app:", TLinkForm::Discovery}, {"app0:", TLinkForm::Plain}, {"app1:", TLinkForm::Tls}};
  for (const auto& [prefix, kind] : kPrefixes) {
    std::string p = prefix;
    // The address must be longer than the prefix, so "app:" alone stays whole as the host; "app0:"
    // is not taken for "app:" because their fourth characters differ.
    if (address.size() > p.size() && platform::StartsText(p, address)) {
      out.form = kind;
      out.prefix = address.substr(0, p.size());
      rest = address.substr(p.size());
      break;
    }
  }
  // With a SOCKS version set, a Discovery form is turned into TLS, so no discovery is tried then.
  if (socksInfo != nullptr && socksInfo->Version != 0 && out.form == TLinkForm::Discovery) out.form = TLinkForm::Tls;

  out.host = rest;
  portText.clear();
  // Split at the first colon: "app1:db.local:7000" gives host "db.local" and port text "7000".
  auto colon = rest.find(':');
  if (colon != std::string::npos) {
    out.host = rest.substr(0, colon);
    portText = rest.substr(colon + 1);
  }
  // The default port follows the form, with discovery using the plain one; ResolveServerAddress
  // replaces it when port text was given.
  out.port = out.form == TLinkForm::Tls ? kTlsDefaultPort : kPlainDefaultPort;
  return out;
}

}  // namespace

TServerAddress ResolveServerAddress(const std::string& address, const ThvIndySocksInfo* socksInfo) {
  if (address.empty()) throw ELinkStopError("Invalid IP");
  std::string portText;
  TServerAddress out = SplitServerAddress(address, socksInfo, portText);
  if (!portText.empty()) out.port = ParsePort(portText);
  // An address such as ":5000" leaves no host and is refused as well.
  if (out.host.empty()) throw ELinkStopError("Invalid IP");
  return out;
}

TServerAddress DisplayServerAddress(const std::string& address, const ThvIndySocksInfo* socksInfo) {
  std::string portText;
  TServerAddress out = SplitServerAddress(address, socksInfo, portText);
  // Without a host, the whole address is shown as the host, with its prefix dropped and port 0.
  if (out.host.empty()) {
    out.prefix.clear();
    out.host = address;
    out.port = 0;
    return out;
  }
  if (portText.empty()) return out;
  constexpr std::size_t kMaxDigits = 9;  // fits an int
  bool digits = portText.size() <= kMaxDigits;
  for (char c : portText) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  // Nine digits always fit an int; any other port text goes back onto the host, so "srv:abc" shows
  // host "srv:abc" with port 0. Digits are not range-checked here.
  if (digits) {
    out.port = std::stoi(portText);
  } else {
    out.host += ":" + portText;
    out.port = 0;
  }
  return out;
}

void TdmBaseClientKbmCli::ConnectToAddress(const std::string& address, const ThvIndySocksInfo* socksInfo) {
  TServerAddress target = ResolveServerAddress(address, socksInfo);
  switch (target.form) {
    case TLinkForm::Discovery: DiscoverServer(target.host, target.port); break;
    case TLinkForm::Plain:
      SetConnectionKind(1);
      Connect(target.host, target.port, socksInfo);
      break;
    case TLinkForm::Tls:
      SetConnectionKind(2);
      try {
        Connect(target.host, target.port, socksInfo);
      } catch (const platform::ETlsError& e) {
        // A server that speaks plainly fails the handshake: an address
        // written without its prefix may have meant that one.
        if (!target.prefix.empty()) throw;
        // Only an address without a prefix gets the hint; with an explicit prefix the TLS error
        // goes up unchanged.
        throw platform::ETlsError(std::string(e.what()) + " (an address without prefix is reached over TLS; \"app0:" +
                                  address + "\" connects plainly)");
      }
      break;
  }
}

void TdmBaseClientKbmCli::DiscoverServer(const std::string& host, int port) {
  TDiscoveryResponse answer;
  {
    // Connected to host:port, so that only its answer is taken.
    auto udp = platform::TUdpSocket::ConnectTo(host, port, discoveryTimeoutMs_, Control());
    udp->Send(DiscoveryRequest("TWSERVER"));
    auto datagram = udp->Receive(discoveryTimeoutMs_);
    if (!datagram) throw EDiscoveryTimeout();
    answer = DecodeDiscoveryResponse(datagram->bytes);
  }
  if (!answer.Available) throw EDiscoveryUnavailable();
  // Kinds 1 and 2 are the values that Plain and Tls set in ConnectToAddress; the port gets the
  // same 1 to 65534 range as ParsePort.
  if (answer.Kind != 1 && answer.Kind != 2) {
    throw EDiscoveryNoServer("Application Server discovery answered the unknown connection kind " +
                             std::to_string(answer.Kind));
  }
  if (answer.Port < 1 || answer.Port > 65534) {
    throw EDiscoveryNoServer("Application Server discovery answered the invalid port " + std::to_string(answer.Port));
  }
  SetConnectionKind(answer.Kind);
  Log(TLinkLogLevel::Debug,
      "Discovered server on " + platform::HostPortText(host, answer.Port) + (answer.Kind == 2 ? " (TLS)" : " (plain)"));
  // Connects to the host that was asked rather than the one in the answer, and without the SOCKS
  // settings.
  Connect(host, answer.Port, nullptr);
}

}  // namespace kestrin::client
