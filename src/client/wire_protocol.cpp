/*
 * Frames that carry a request, reply, fault, hello, welcome, subscribe or publish message, and
 * their encoding on the wire. A frame is a four-byte little-endian length, then a payload whose
 * first byte is its TFrameKind, followed by fields written by ThvStreamInt. The Encode functions
 * build payloads and the Decode functions take them apart, checking the kind byte and that no byte
 * is left over. WriteFrame and ReadFrame move one whole frame over a TConnection. The pooled
 * client uses EncodeRequest and WriteFrame for each call, then ReadFrame, FrameKindOf and
 * DecodeReply or DecodeFault for its answer.
 */
#include "client/wire_protocol.h"

#include <algorithm>
#include <functional>

#include "encoding/hv_stream_int.h"
#include "platform/stream.h"

namespace kestrin::client {

namespace {

// The first piece of a frame's payload that is read before growing.
constexpr std::size_t kFirstFrameChunk = std::size_t{64} * 1024;

// The kind byte goes first, so every payload built here has at least one byte, as WriteFrame
// requires.
std::string Encode(TFrameKind kind, const std::function<void(common::ThvStreamInt&)>& body) {
  platform::TMemoryStream ms;
  common::ThvStreamInt w(ms);
  w.WriteByte(static_cast<uint8_t>(kind));
  body(w);
  return ms.Bytes();
}

// The payload must start with the expected kind byte and be read to its end. Any other
// std::exception from reading, such as a short payload, is rethrown as EWireError, so a caller
// catches one error type for bad input.
template <class T>
T Decode(const std::string& payload, TFrameKind kind, const std::function<T(common::ThvStreamInt&)>& body) {
  platform::TMemoryStream ms(payload);
  common::ThvStreamInt r(ms);
  try {
    if (r.ReadByte() != static_cast<uint8_t>(kind)) throw EWireError("Unexpected frame kind");
    T value = body(r);
    if (ms.Remaining() != 0) throw EWireError("Frame has trailing bytes");
    return value;
  } catch (const EWireError&) {
    throw;
  } catch (const std::exception& e) {
    throw EWireError(std::string("Malformed frame: ") + e.what());
  }
}

// A block is read through a memory stream and answered as raw bytes, the form that TWireRequest,
// TWireReply and TWirePublish keep.
std::string ReadBlock(common::ThvStreamInt& r) {
  platform::TMemoryStream dest;
  r.ReadStream(dest);
  return dest.Bytes();
}

void WriteBlock(common::ThvStreamInt& w, const std::string& bytes) {
  platform::TMemoryStream src(bytes);
  w.WriteStream(&src);
}

}  // namespace

void WriteFrame(platform::TConnection& conn, const std::string& payload, int timeoutMs) {
  // An empty payload is refused because it would carry no kind byte; ReadFrame refuses a zero
  // length in the same way.
  if (payload.empty() || payload.size() > kMaxFrameSize) throw EWireError("Frame size out of range");
  auto n = static_cast<uint32_t>(payload.size());
  // The length goes low byte first: a payload of 300 bytes (0x12C) gets the header bytes 0x2C,
  // 0x01, 0x00, 0x00.
  std::string frame = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
  frame += payload;
  conn.WriteAll(frame.data(), frame.size(), timeoutMs);
}

std::string ReadFrame(platform::TConnection& conn, int firstByteTimeoutMs, int timeoutMs) {
  unsigned char head[4];
  // Only the header's first read waits firstByteTimeoutMs, the time the server may take to begin
  // its answer; the rest of the frame waits timeoutMs for each read.
  std::size_t got = conn.ReadSome(head, 4, firstByteTimeoutMs);
  if (got < 4) conn.ReadExact(head + got, 4 - got, timeoutMs);
  // The last byte is widened before the shift so that the shift by 24 stays within unsigned range.
  uint32_t n = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
  if (n == 0 || n > kMaxFrameSize) throw EWireError("Invalid frame length " + std::to_string(n));
  // The buffer grows with what has arrived (at most doubling), so a header
  // alone cannot make us hold the largest frame.
  std::string payload;
  std::size_t have = 0;
  while (have < n) {
    // Each step reads either what is left or as much as has already arrived, whichever is smaller,
    // and never less than the first chunk. For a 200 KiB frame the steps are 64 KiB, then 64 KiB,
    // then the remaining 72 KiB.
    const std::size_t step = std::min<std::size_t>(n - have, std::max<std::size_t>(have, kFirstFrameChunk));
    payload.resize(have + step);
    conn.ReadExact(payload.data() + have, step, timeoutMs);
    have += step;
  }
  return payload;
}

TFrameKind FrameKindOf(const std::string& payload) {
  // Any first byte is accepted here; whether it names the expected kind is checked only by the
  // Decode that follows.
  if (payload.empty()) throw EWireError("Empty frame");
  return static_cast<TFrameKind>(static_cast<uint8_t>(payload[0]));
}

std::string EncodeRequest(const TWireRequest& r, uint32_t frameLimit) {
  std::string payload = Encode(TFrameKind::Request, [&](common::ThvStreamInt& w) {
    w.WriteString(r.clientId);
    w.WriteString(r.location);
    w.WriteString(r.userName);
    w.WriteString(r.password);
    w.WriteString(r.service);
    w.WriteString(r.version);
    w.WriteString(r.function);
    WriteWireValues(w, r.args);
    WriteBlock(w, r.stream);
  });
  // A limit above kMaxFrameSize is brought down to it. The check runs on the fully encoded
  // payload, so the size in the error is the real size the request would have on the wire.
  const std::size_t limit = std::min(frameLimit, kMaxFrameSize);
  if (payload.size() > limit) {
    throw ERequestTooLarge("Request " + r.service + "." + r.function + " not sent: it is " +
                           std::to_string(payload.size()) + " bytes, more than the " + std::to_string(limit) +
                           " bytes a frame carries");
  }
  return payload;
}

TWireRequest DecodeRequest(const std::string& payload) {
  return Decode<TWireRequest>(payload, TFrameKind::Request, [](common::ThvStreamInt& rd) {
    TWireRequest r;
    r.clientId = rd.ReadString();
    r.location = rd.ReadString();
    r.userName = rd.ReadString();
    r.password = rd.ReadString();
    r.service = rd.ReadString();
    r.version = rd.ReadString();
    r.function = rd.ReadString();
    r.args = ReadWireValues(rd);
    r.stream = ReadBlock(rd);
    return r;
  });
}

std::string EncodeReply(const TWireReply& r) {
  return Encode(TFrameKind::Reply, [&](common::ThvStreamInt& w) {
    w.WriteString(r.clientId);
    WriteWireValue(w, r.result);
    WriteBlock(w, r.stream);
  });
}

TWireReply DecodeReply(const std::string& payload) {
  return Decode<TWireReply>(payload, TFrameKind::Reply, [](common::ThvStreamInt& rd) {
    TWireReply r;
    r.clientId = rd.ReadString();
    r.result = ReadWireValue(rd);
    r.stream = ReadBlock(rd);
    return r;
  });
}

std::string EncodeFault(const TWireFault& f) {
  return Encode(TFrameKind::Fault, [&](common::ThvStreamInt& w) {
    w.WriteString(f.exceptionClass);
    w.WriteString(f.message);
  });
}

TWireFault DecodeFault(const std::string& payload) {
  return Decode<TWireFault>(payload, TFrameKind::Fault, [](common::ThvStreamInt& rd) {
    TWireFault f;
    f.exceptionClass = rd.ReadString();
    f.message = rd.ReadString();
    return f;
  });
}

std::string EncodeHello(const TWireHello& h) {
  return Encode(TFrameKind::Hello, [&](common::ThvStreamInt& w) {
    w.WriteString(h.clientId);
    w.WriteString(h.nodeId);
    w.WriteString(h.clusterId);
  });
}

TWireHello DecodeHello(const std::string& payload) {
  return Decode<TWireHello>(payload, TFrameKind::Hello, [](common::ThvStreamInt& rd) {
    TWireHello h;
    h.clientId = rd.ReadString();
    h.nodeId = rd.ReadString();
    h.clusterId = rd.ReadString();
    return h;
  });
}

// A welcome has no fields, so its payload is the kind byte alone.
std::string EncodeWelcome() { return std::string(1, static_cast<char>(TFrameKind::Welcome)); }

std::string EncodeSubscribe(const std::vector<std::string>& subjects) {
  return Encode(TFrameKind::Subscribe, [&](common::ThvStreamInt& w) {
    // The count goes before the strings, and DecodeSubscribe reads it back to know how many
    // strings follow.
    w.WriteInteger(static_cast<int32_t>(subjects.size()));
    for (const auto& s : subjects) w.WriteString(s);
  });
}

std::vector<std::string> DecodeSubscribe(const std::string& payload) {
  return Decode<std::vector<std::string>>(payload, TFrameKind::Subscribe, [](common::ThvStreamInt& rd) {
    int32_t count = rd.ReadInteger();
    rd.CheckCount(count, 2);
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; ++i) out.push_back(rd.ReadString());
    return out;
  });
}

std::string EncodePublish(const TWirePublish& p) {
  return Encode(TFrameKind::Publish, [&](common::ThvStreamInt& w) {
    w.WriteString(p.subject);
    w.WriteString(p.nodeId);
    WriteWireValues(w, p.args);
    WriteBlock(w, p.stream);
  });
}

TWirePublish DecodePublish(const std::string& payload) {
  return Decode<TWirePublish>(payload, TFrameKind::Publish, [](common::ThvStreamInt& rd) {
    TWirePublish p;
    p.subject = rd.ReadString();
    p.nodeId = rd.ReadString();
    p.args = ReadWireValues(rd);
    p.stream = ReadBlock(rd);
    return p;
  });
}

}  // namespace kestrin::client
