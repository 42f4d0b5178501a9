#pragma once
// Our wire protocol between the link and the application server (described
// in docs/wire-protocol.md): length-prefixed frames, each a kind byte and
// fields in the binary stream encoding. This unit turns frames into values
// and back; the transport below it only moves bytes.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/link_errors.h"
#include "client/wire_value.h"
#include "platform/socket.h"

namespace kestrin::client {

// The largest frame payload either side accepts (64 MiB).
inline constexpr uint32_t kMaxFrameSize = 64u * 1024u * 1024u;

enum class TFrameKind : uint8_t {
  Request = 1,     // client -> server: one service call
  Reply = 2,       // server -> client: its result and response stream
  Fault = 3,       // server -> client: the call (or the hello) failed
  Hello = 10,      // client -> server, first on the messaging channel
  Welcome = 11,    // server -> client: the hello was accepted
  Subscribe = 12,  // client -> server: the whole list of subjects
  Publish = 13,    // both ways: one message
};

// Writes one frame (4-byte little-endian payload length, then the payload).
// timeoutMs is how long the peer may take no byte of it, however long the
// whole frame takes on a slow line.
void WriteFrame(platform::TConnection& conn, const std::string& payload, int timeoutMs);
// Reads one frame's payload. The first byte is awaited for firstByteTimeoutMs
// (kInfiniteTimeout on an idle channel); after it the read fails only when
// no byte arrives for timeoutMs. Raises EWireError for a length of 0 or
// above kMaxFrameSize.
std::string ReadFrame(platform::TConnection& conn, int firstByteTimeoutMs, int timeoutMs);

struct TWireRequest {
  std::string clientId;  // "" until authenticated
  std::string location;
  std::string userName;
  std::string password;
  std::string service;
  std::string version;
  std::string function;
  TWireValues args;
  std::string stream;  // the request stream's bytes
};

struct TWireReply {
  std::string clientId;  // the id the server knows this client by now
  TWireValue result;
  std::string stream;
};

struct TWireFault {
  std::string exceptionClass;
  std::string message;
};

struct TWireHello {
  std::string clientId;
  std::string nodeId;
  std::string clusterId;
};

struct TWirePublish {
  std::string subject;
  std::string nodeId;  // the publisher's node id (its client id)
  TWireValues args;
  std::string stream;
};

// Frame payloads; each Decode raises EWireError when the payload is not of
// its kind or does not decode whole. EncodeRequest raises ERequestTooLarge
// for a request whose payload would pass frameLimit (at most kMaxFrameSize).
std::string EncodeRequest(const TWireRequest& r, uint32_t frameLimit = kMaxFrameSize);
std::string EncodeReply(const TWireReply& r);
std::string EncodeFault(const TWireFault& f);
std::string EncodeHello(const TWireHello& h);
std::string EncodeWelcome();
std::string EncodeSubscribe(const std::vector<std::string>& subjects);
std::string EncodePublish(const TWirePublish& p);

// The kind of a payload; raises EWireError for an empty one.
TFrameKind FrameKindOf(const std::string& payload);
TWireRequest DecodeRequest(const std::string& payload);
TWireReply DecodeReply(const std::string& payload);
TWireFault DecodeFault(const std::string& payload);
TWireHello DecodeHello(const std::string& payload);
std::vector<std::string> DecodeSubscribe(const std::string& payload);
TWirePublish DecodePublish(const std::string& payload);

}  // namespace kestrin::client
