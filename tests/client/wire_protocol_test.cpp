/*
 * Tests the client's wire format at three layers. Single values go through ThvStreamInt into a
 * TMemoryStream and are read back from it. Whole messages use EncodeX/DecodeX pairs, with
 * FrameKindOf telling frame kinds apart. Length-prefixed frames use WriteFrame/ReadFrame over a
 * TConnection. Each layer is checked for round trips, exact layout, hostile or oversized input and
 * frame-size limits. TScriptedConnection feeds bytes three at a time to show that ReadFrame loops
 * and does not allocate what a header merely announces.
 */
#include "client/wire_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "client/link_errors.h"
#include "client/pooled_client.h"
#include "encoding/hv_stream_int.h"
#include "platform/socket.h"
#include "test_support.h"

namespace kestrin::client {
namespace {

using testing::Hex;
using testing::ToHex;

TEST(WireValueTest, EveryKindRoundTrips) {
  // Every kind appears once, including an array nested inside an array.
  const TWireValues values = {
      TWireValue(),
      TWireValue::Boolean(true),
      TWireValue::Integer(-5),
      TWireValue::Int64(int64_t{1} << 40),
      TWireValue::Double(2.5),
      TWireValue::FromCurrency(platform::Currency::FromRaw(123456)),
      TWireValue::DateTime(46000.25),
      TWireValue::String("text"),
      TWireValue::Array({TWireValue::String("a"), TWireValue::Array({TWireValue::Integer(1)})}),
  };
  platform::TMemoryStream ms;
  common::ThvStreamInt w(ms);
  WriteWireValues(w, values);
  ms.SetPosition(0);
  // The reader is made after rewinding. Remaining() being 0 shows the reader used exactly the
  // bytes the writer produced.
  common::ThvStreamInt r(ms);
  EXPECT_EQ(ReadWireValues(r), values);
  EXPECT_EQ(ms.Remaining(), 0);
}

TEST(WireValueTest, IntegerAndStringLayout) {
  platform::TMemoryStream ms;
  common::ThvStreamInt w(ms);
  WriteWireValue(w, TWireValue::Integer(1));
  WriteWireValue(w, TWireValue::String("ab"));
  // The exact bytes pin the tag and length layout, so any change to the encoding breaks this test.
  EXPECT_EQ(ToHex(ms.Bytes()), "02 01 00 00 00 07 02 02 61 62");
}

TEST(WireValueTest, ConversionsAsAVariantDoesThem) {
  EXPECT_EQ(TWireValue::String("42").ToInt(), 42);
  // A true Boolean becomes -1, as a variant converts it.
  EXPECT_EQ(TWireValue::Boolean(true).ToInt(), -1);
  EXPECT_TRUE(TWireValue::String("true").ToBool());
  EXPECT_FALSE(TWireValue::Integer(0).ToBool());
  EXPECT_EQ(TWireValue::Integer(7).ToString(), "7");
  EXPECT_EQ(TWireValue::Double(1.5).ToString(), "1.5");
  // An empty value has no integer form and throws instead of giving 0.
  EXPECT_THROW(TWireValue().ToInt(), EWireValueError);
  EXPECT_THROW(TWireValue::String("x").ToBool(), EWireValueError);
  EXPECT_THROW(TWireValue::String("x").ToDateTime(), EWireValueError);
}

TEST(WireValueTest, HostileInputIsRefused) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unknown kind", Hex("09")},
      {"array count beyond the input", Hex("08 FF FF FF 7F")},
      {"string cut short", Hex("07 02 0A 41")},
      {"arrays nested too deep", Hex("08 01 00 00 00 08 01 00 00 00 08 01 00 00 00 08 01 00 00 00 08 01 00 00 00 "
                                     "08 01 00 00 00 08 01 00 00 00 08 01 00 00 00 08 01 00 00 00 00")},
  };
  // Each hostile input must throw rather than allocate, recurse without bound or read past the
  // end.
  for (const auto& c : cases) {
    platform::TMemoryStream ms(c.bytes);
    common::ThvStreamInt r(ms);
    EXPECT_ANY_THROW(ReadWireValue(r)) << c.name;
  }
}

// Numbers a reply may carry that do not fit a 64-bit integer are refused
// instead of converting with undefined behaviour; amounts next to the limits
// round without overflowing.
TEST(WireValueTest, ToIntOfValuesAtOrBeyondThe64BitRange) {
  auto read = [](const std::string& bytes) {
    platform::TMemoryStream ms(bytes);
    common::ThvStreamInt r(ms);
    return ReadWireValue(r);
  };
  const char* refused[] = {
      "04 fe ba 3a f6 2b 23 04 fe",  // Double -1.05e299
      "04 00 00 00 00 00 00 f8 7f",  // Double NaN
      "04 00 00 00 00 00 00 f0 7f",  // Double +infinity
      "04 00 00 00 00 00 00 e0 43",  // Double 2^63
      "06 fe ba 3a f6 2b 23 04 7e",  // DateTime 1.05e299
  };
  for (const char* hex : refused) EXPECT_THROW(read(Hex(hex)).ToInt(), EWireValueError) << hex;
  // At four decimal places the largest raw amount is 922337203685477.5807. It rounds up to the
  // expected value without overflowing.
  EXPECT_EQ(read(Hex("05 ff ff ff ff ff ff ff 7f")).ToInt(), 922337203685478);   // largest amount
  EXPECT_EQ(read(Hex("05 00 00 00 00 00 00 00 80")).ToInt(), -922337203685478);  // smallest amount
  // Raw 14999 is 1.4999, which gives 1. Raw -15000 is -1.5, which gives -2, so halves round away
  // from zero, as 2.5 giving 3 shows below.
  EXPECT_EQ(TWireValue::FromCurrency(platform::Currency::FromRaw(14999)).ToInt(), 1);
  EXPECT_EQ(TWireValue::FromCurrency(platform::Currency::FromRaw(-15000)).ToInt(), -2);
  // This double is exactly representable and lies just inside the 64-bit range, so it converts,
  // while 2^63 above is refused.
  EXPECT_EQ(TWireValue::Double(-9223372036854774784.0).ToInt(), -9223372036854774784);
  EXPECT_EQ(TWireValue::Double(2.5).ToInt(), 3);
  // Text of such values stays possible.
  EXPECT_FALSE(read(Hex("06 fe ba 3a f6 2b 23 04 7e")).ToString().empty());
  EXPECT_FALSE(read(Hex("06 00 00 00 00 00 00 f8 7f")).ToString().empty());
}

TEST(WireFrameTest, MessagesRoundTrip) {
  // The fields are positional. The test checks only those it later compares.
  TWireRequest req{"ID", "5", "user", "", "DATAFEED", "1.0", "SubmitFiles", {TWireValue::Integer(3)}, "payload"};
  TWireRequest back = DecodeRequest(EncodeRequest(req));
  EXPECT_EQ(back.clientId, "ID");
  EXPECT_EQ(back.location, "5");
  EXPECT_EQ(back.function, "SubmitFiles");
  EXPECT_EQ(back.args, req.args);
  EXPECT_EQ(back.stream, "payload");

  // The stream has an embedded NUL, which shows the reply stream is carried as binary.
  TWireReply reply = DecodeReply(EncodeReply({"ID", TWireValue::Boolean(true), std::string("\0\1", 2)}));
  EXPECT_EQ(reply.result, TWireValue::Boolean(true));
  EXPECT_EQ(reply.stream, std::string("\0\1", 2));

  TWirePublish pub = DecodePublish(EncodePublish({"MSG.DEFAULT.SVR.ALL.X", "SVR", {TWireValue::String("a")}, ""}));
  EXPECT_EQ(pub.subject, "MSG.DEFAULT.SVR.ALL.X");
  EXPECT_EQ(pub.args.size(), 1u);
  EXPECT_EQ(DecodeSubscribe(EncodeSubscribe({"A.B", "C"})), (std::vector<std::string>{"A.B", "C"}));
  EXPECT_EQ(FrameKindOf(EncodeWelcome()), TFrameKind::Welcome);
}

TEST(WireFrameTest, WrongKindOrTrailingBytesAreWireErrors) {
  // A fault frame decoded as a reply is a kind mismatch. One extra byte after a complete fault is
  // also an error.
  EXPECT_THROW(DecodeReply(EncodeFault({"E", "m"})), EWireError);
  EXPECT_THROW(DecodeFault(EncodeFault({"E", "m"}) + "x"), EWireError);
  EXPECT_THROW(DecodeRequest(std::string("\x01\x02", 2)), EWireError);
  EXPECT_THROW(FrameKindOf(""), EWireError);
}

// A request that would pass the frame it must fit is refused before it is
// sent, naming its size and the frame; the pool's frame (lowered for tests,
// never above the protocol's) holds for its calls before any connection.
TEST(WireFrameTest, ARequestLargerThanItsFrameIsRefusedNamingItsSizeAndTheFrame) {
  TWireRequest request{"ID", "5", "user", "", "DATAFEED", "1.0", "SubmitFiles", {}, std::string(1000, 'x')};
  // The size is measured with no limit first, so the limit checks are exact.
  const std::size_t size = EncodeRequest(request).size();
  // The limit is inclusive: a request exactly as large as its frame is still encoded.
  EXPECT_EQ(EncodeRequest(request, static_cast<uint32_t>(size)).size(), size) << "at its frame";
  try {
    EncodeRequest(request, static_cast<uint32_t>(size) - 1);
    ADD_FAILURE() << "encoded past its frame";
  } catch (const ERequestTooLarge& e) {
    EXPECT_EQ(std::string(e.what()), "Request DATAFEED.SubmitFiles not sent: it is " + std::to_string(size) +
                                         " bytes, more than the " + std::to_string(size - 1) +
                                         " bytes a frame carries");
  }

  TPooledClient pool;
  EXPECT_EQ(pool.RequestFrameLimit(), kMaxFrameSize);
  pool.SetRequestFrameLimit(uint32_t{1} << 20);
  // A limit of 0 and one above kMaxFrameSize are ignored, so the 1 MiB set above stays.
  pool.SetRequestFrameLimit(0);
  pool.SetRequestFrameLimit(kMaxFrameSize + 1);
  EXPECT_EQ(pool.RequestFrameLimit(), uint32_t{1} << 20);
  // A 1 MiB stream plus the request's headers is over 1 MiB. The pool must refuse it before it
  // needs any server.
  pool.RequestStream().WriteText(std::string(std::size_t{1} << 20, 'x'));
  EXPECT_THROW(pool.Request("DATAFEED", "1.0", "SubmitFiles", {}), ERequestTooLarge);
}

// Frames across a real connection: the size cap is checked before anything
// is allocated.
TEST(WireFrameTest, FramesCrossAConnectionAndTheSizeCapHolds) {
  platform::TTcpListener listener("127.0.0.1", 0);
  auto client = platform::TTcpSocket::Connect("127.0.0.1", listener.Port(), 5000);
  auto server = listener.Accept(5000);
  ASSERT_TRUE(server);

  WriteFrame(*client, "hello", 5000);
  EXPECT_EQ(ReadFrame(*server, 5000, 5000), "hello");

  std::string tooLong = Hex("01 00 00 05");  // 0x05000001 bytes: above the cap
  client->WriteAll(tooLong.data(), tooLong.size(), 5000);
  // The length is refused from the header alone, before any body bytes are read.
  EXPECT_THROW(ReadFrame(*server, 5000, 5000), EWireError);

  std::string empty = Hex("00 00 00 00");
  client->WriteAll(empty.data(), empty.size(), 5000);
  // A zero-length frame is refused on reading and also on writing.
  EXPECT_THROW(ReadFrame(*server, 5000, 5000), EWireError);
  EXPECT_THROW(WriteFrame(*client, "", 5000), EWireError);
}

// A connection that hands out a script of bytes a few at a time and records
// the largest read it was asked for.
class TScriptedConnection : public platform::TConnection {
 public:
  explicit TScriptedConnection(std::string bytes) : bytes_(std::move(bytes)) {}
  // The time-out is ignored. Every request is recorded in largestAsk, and at most three bytes come
  // back, so callers must loop. Once the script is used up, it throws EConnectionClosed as a
  // closed peer would.
  std::size_t ReadSome(void* buffer, std::size_t n, int) override {
    largestAsk = std::max(largestAsk, n);
    if (pos_ >= bytes_.size()) throw platform::EConnectionClosed("closed");
    std::size_t k = std::min({n, bytes_.size() - pos_, std::size_t{3}});
    std::memcpy(buffer, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  void WriteAll(const void*, std::size_t, int) override {}
  void Shutdown() override {}
  std::string PeerText() const override { return "script"; }
  bool Usable() override { return true; }
  std::size_t largestAsk = 0;

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

TEST(WireFrameTest, AnnouncedLengthIsNotAllocatedBeforeTheBytesArrive) {
  TScriptedConnection conn(Hex("00 00 00 04") + "only a few bytes");  // announces 64 MiB
  EXPECT_THROW(ReadFrame(conn, 1000, 1000), platform::EConnectionClosed);
  // The 64 KiB bound shows ReadFrame grows its buffer as bytes arrive instead of reserving the
  // announced length.
  EXPECT_LE(conn.largestAsk, 64u * 1024u);

  // A frame larger than the first piece still arrives whole.
  std::string payload(200000, 'x');
  // The a-to-z pattern makes a chunk out of place or lost among the many three-byte reads show up
  // in the comparison.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  TScriptedConnection whole(Hex("40 0d 03 00") + payload);
  EXPECT_EQ(ReadFrame(whole, 1000, 1000), payload);
}

}  // namespace
}  // namespace kestrin::client
