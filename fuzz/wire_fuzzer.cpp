// Wire frames and values as the server sends them: frames read from a
// connection that delivers them in pieces, every frame kind decoded, and
// every conversion of every value a reply or message may carry.
#include <algorithm>
#include <cstring>

#include "client/wire_protocol.h"
#include "client/wire_value.h"
#include "fuzz_support.h"
#include "platform/socket.h"

using namespace kestrin;
using namespace kestrin::client;

namespace {

// Hands out the script in pieces whose sizes the input chooses; then closed.
class TPieceConnection : public platform::TConnection {
 public:
  // bytes is the script handed out by ReadSome; pieces chooses how many bytes each read may
  // return.
  TPieceConnection(std::string bytes, std::string pieces) : bytes_(std::move(bytes)), pieces_(std::move(pieces)) {}
  std::size_t ReadSome(void* buffer, std::size_t n, int) override {
    // A read asking for more than kMaxFrameSize fails the run, so a frame length header above that
    // limit must be refused before any buffer of that size is asked for.
    if (n > kMaxFrameSize) fuzz::Fail("a read asked for more than a frame");
    // Once every script byte has been handed out, each further read throws EConnectionClosed.
    if (pos_ >= bytes_.size()) throw platform::EConnectionClosed("closed");
    // Each piece is the next pieces byte plus one, taken in turn and wrapping around, so 1 to 256
    // bytes; with no pieces it is 4096. For example, pieces "\x02\x00" lets reads return 3, 1, 3,
    // 1 … bytes, each also capped by n and by what is left.
    std::size_t piece = pieces_.empty() ? 4096 : static_cast<unsigned char>(pieces_[next_++ % pieces_.size()]) + 1;
    std::size_t k = std::min({n, bytes_.size() - pos_, piece});
    std::memcpy(buffer, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  // Writes are dropped, so a frame reader that answers the server never blocks or fails here.
  void WriteAll(const void*, std::size_t, int) override {}
  void Shutdown() override {}
  std::string PeerText() const override { return "fuzz"; }

 private:
  std::string bytes_;
  std::string pieces_;
  // Index of the next script byte to hand out.
  std::size_t pos_ = 0;
  // Counts reads so far; taken modulo pieces_.size() to pick the next piece size.
  std::size_t next_ = 0;
};

// Tries every conversion on v, each in its own fuzz::Refusable call, then goes into its items.
void Convert(const TWireValue& v, int depth) {
  fuzz::Refusable([&] { v.ToInt(); });
  fuzz::Refusable([&] { v.ToBool(); });
  fuzz::Refusable([&] { v.ToDouble(); });
  fuzz::Refusable([&] { v.ToCurrency(); });
  fuzz::Refusable([&] { v.ToDateTime(); });
  fuzz::Refusable([&] { v.ToString(); });
  // Recursion stops at depth 2: a top value, its items and their items are converted, and nothing
  // deeper.
  if (depth < 2)
    for (const auto& item : v.Items()) Convert(item, depth + 1);
}

// Each top-level value starts at depth 0.
void ConvertAll(const TWireValues& values) {
  for (const auto& v : values) Convert(v, 0);
}

// Decodes by kind; what decodes is encoded again and must decode equal.
void DecodePayload(const std::string& payload) {
  fuzz::Refusable([&] {
    switch (FrameKindOf(payload)) {
      case TFrameKind::Request: {
        TWireRequest r = DecodeRequest(payload);
        ConvertAll(r.args);
        const std::string once = EncodeRequest(r);
        // The second encoding is compared with the first, not with payload, because the input may
        // spell the same request in bytes that encoding never writes.
        if (EncodeRequest(DecodeRequest(once)) != once) fuzz::Fail("request changes on re-encoding");
        break;
      }
      case TFrameKind::Reply: {
        TWireReply r = DecodeReply(payload);
        Convert(r.result, 0);
        const std::string once = EncodeReply(r);
        if (EncodeReply(DecodeReply(once)) != once) fuzz::Fail("reply changes on re-encoding");
        break;
      }
      // Faults, hellos and subscriptions are only decoded; they get no re-encoding check.
      case TFrameKind::Fault: DecodeFault(payload); break;
      case TFrameKind::Hello: DecodeHello(payload); break;
      case TFrameKind::Subscribe: DecodeSubscribe(payload); break;
      case TFrameKind::Publish: {
        TWirePublish p = DecodePublish(payload);
        ConvertAll(p.args);
        const std::string once = EncodePublish(p);
        if (EncodePublish(DecodePublish(once)) != once) fuzz::Fail("message changes on re-encoding");
        break;
      }
      // Any other kind is ignored.
      default: break;
    }
  });
}

// Prefixes the payload with its size as 4 little-endian bytes; a 300-byte payload gets the head 2C
// 01 00 00.
std::string Framed(const std::string& payload) {
  auto n = static_cast<uint32_t>(payload.size());
  std::string head = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                      static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
  return head + payload;
}

}  // namespace

namespace kestrin::fuzz {
// Each seed starts with the mode byte that LLVMFuzzerTestOneInput takes modulo 3: 0 reads a value
// list, 1 decodes one payload, 2 reads frames through TPieceConnection.
void WriteSeeds(TSeeds& seeds) {
  TWireValues values = {TWireValue(),
                        TWireValue::Boolean(true),
                        TWireValue::Integer(-7),
                        TWireValue::Int64(1LL << 40),
                        TWireValue::Double(-1.05e299),
                        TWireValue::FromCurrency(platform::Currency::FromRaw(INT64_MAX)),
                        TWireValue::DateTime(46000.5),
                        TWireValue::String("Authenticate"),
                        TWireValue::Array({TWireValue::Integer(1), TWireValue::String("x")})};
  platform::TMemoryStream ms;
  common::ThvStreamInt w(ms);
  WriteWireValues(w, values);
  seeds.Add("values", std::string(1, '\0') + ms.Bytes());

  // The reply carries all the seed values at once, as one array.
  std::string reply = EncodeReply({"CLIENT-1", TWireValue::Array(values), "stream bytes"});
  std::string request = EncodeRequest(
      {"CLIENT-1", "5", "user", "", "DATAFEED", "1.0", "SubmitFiles", {TWireValue::Integer(3)}, "payload"});
  std::string publish = EncodePublish({"MSG.DEFAULT.SVR.CLIENT-1.DF_FILE_EXTRACT_REQUEST", "SVR", values, "data"});
  seeds.Add("reply", std::string(1, '\1') + reply);
  seeds.Add("request", std::string(1, '\1') + request);
  seeds.Add("publish", std::string(1, '\1') + publish);
  seeds.Add("fault", std::string(1, '\1') + EncodeFault({"EGeneralException", "Access denied"}));
  seeds.Add("hello", std::string(1, '\1') + EncodeHello({"CLIENT-1", "NODE", "DEFAULT"}));
  seeds.Add("subscribe", std::string(1, '\1') + EncodeSubscribe({"MSG.DEFAULT.*.CLIENT-1", "MSG.DEFAULT.*.ALL"}));
  std::string pieces = "\x00\x02\x07\x40";
  // The stream holds the welcome, the reply and the publish message, each behind its length
  // header.
  seeds.Add("frames-in-pieces", std::string(1, '\2') + std::string(1, static_cast<char>(pieces.size())) + pieces +
                                    Framed(EncodeWelcome()) + Framed(reply) + Framed(publish));
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput in(data, size);
  // The first byte chooses among the three modes modulo 3; the rest of the input feeds the chosen
  // mode.
  switch (in.Byte() % 3) {
    case 0: {
      platform::TMemoryStream ms(in.Rest());
      common::ThvStreamInt r(ms);
      fuzz::Refusable([&] { ConvertAll(ReadWireValues(r)); });
      break;
    }
    case 1: DecodePayload(in.Rest()); break;
    case 2: {
      std::string pieces = in.Text(16);
      TPieceConnection conn(in.Rest(), pieces);
      // At most 64 frames per input, so a script of many tiny frames still ends quickly.
      for (int frames = 0; frames < 64; ++frames) {
        std::string payload;
        try {
          payload = ReadFrame(conn, 1000, 1000);
        } catch (const std::runtime_error&) {
          break;
        }
        DecodePayload(payload);
      }
      break;
    }
  }
  return 0;
}
