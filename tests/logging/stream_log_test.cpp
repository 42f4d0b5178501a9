/*
 * Checks the byte form of the stream log. A log drops messages until it is activated, writes its
 * header once, and numbers each message from a counter. SaveCompressed hands the bytes over in
 * compressed form and deactivates the log. Expected bytes are built from the three hex constants,
 * and a fake clock pins every message time to the value kTime holds.
 */
#include "logging/stream_log.h"

#include <gtest/gtest.h>

#include "encoding/compression.h"
#include "support/test_support.h"

namespace kestrin::common {
namespace {

using platform::TMemoryStream;
using testing::FakeClock;
using testing::Hex;
using testing::ToHex;

const std::string kHeader = "0C 00 00 00 54 54 57 53 74 72 65 61 6D 4C 6F 67 01 00";      // "TTWStreamLog", 1
const std::string kMsgName = "0F 00 00 00 54 54 57 53 74 72 65 61 6D 4C 6F 67 4D 73 67";  // "TTWStreamLogMsg"
const std::string kTime = "00 00 00 00 00 00 F8 3F";                                      // 1.5

// Inflates compressed bytes back into plain log bytes, so the tests can compare them with the same
// hex constants.
std::string Decompress(const std::string& bytes) {
  TMemoryStream source(bytes), dest;
  DecompressStream(source, dest);
  return dest.Bytes();
}

TEST(StreamLogTest, FixedByteForms) {
  struct Case {
    const char* what;
    std::function<void(TTWStreamLog&)> act;
    std::string hex;
  };
  // Each case runs on a fresh log after the loop's common setup, so its hex holds only the header
  // plus whatever its act writes.
  const Case cases[] = {
      {"header only", [](TTWStreamLog&) {}, kHeader},
      {"activating twice writes the header once", [](TTWStreamLog& log) { log.Activate(); }, kHeader},
      {"one warning", [](TTWStreamLog& log) { log.Log("hi", THvLogPriority::lpWarning); },
       kHeader + kMsgName + " 01 00  01 00 00 00 " + kTime + " 03  02 00 00 00 68 69"},
      {"numbers count up; a preset number is kept and does not advance the counter",
       [](TTWStreamLog& log) {
         log.Log("", THvLogPriority::lpLow);
         // NewMessage gives a message the caller can fill before handing it back. Setting Number
         // here checks that Log keeps a preset number rather than assigning one.
         auto preset = log.NewMessage();
         static_cast<TTWStreamLogMsg&>(*preset).Number = 77;
         log.Log(std::move(preset));
         // This message is numbered straight after the first one, which shows that the preset 77
         // took no value from the counter.
         log.Log("", THvLogPriority::lpError);
       },
       kHeader + kMsgName + " 01 00 01 00 00 00 " + kTime + " 00 00 00 00 00" +  //
           kMsgName + " 01 00 4D 00 00 00 " + kTime + " 00 00 00 00 00" +        //
           kMsgName + " 01 00 02 00 00 00 " + kTime + " 04 00 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock(1.5);
    TTWStreamLog log(clock);
    // Logged before Activate, so no case's expected bytes include it: an inactive log drops what
    // it is given.
    log.Log("dropped while inactive", THvLogPriority::lpHigh);
    log.Activate();
    c.act(log);
    // Comparing hex text rather than raw bytes gives a readable difference on failure.
    EXPECT_EQ(ToHex(log.Stream().Bytes()), ToHex(Hex(c.hex)));
  }
}

TEST(StreamLogTest, SaveCompressedHandsOverTheLogAndEmptiesIt) {
  FakeClock clock(1.5);
  TTWStreamLog log(clock);
  log.Activate();
  TMemoryStream headerOnly;
  // A log that holds only its header still hands over a valid compressed stream.
  log.SaveCompressed(headerOnly);
  EXPECT_EQ(ToHex(Decompress(headerOnly.Bytes())), ToHex(Hex(kHeader)));
  // The stream must begin with the bzip2 signature followed by the block-size digit.
  EXPECT_EQ(headerOnly.Bytes().substr(0, 4), "BZh5") << "block size 5";
  // After the handover the log is inactive and empty, so the following Log call is dropped.
  EXPECT_FALSE(log.Active());
  EXPECT_EQ(log.Stream().Size(), 0);

  log.Log("dropped", THvLogPriority::lpNormal);
  EXPECT_EQ(log.Stream().Size(), 0);
  // A second handover without reactivating first throws instead of writing an empty log.
  EXPECT_THROW(log.SaveCompressed(headerOnly), ELogError) << "Log already deactive";

  // Reactivating writes a fresh header, so every saved log starts with kHeader.
  log.Activate();
  log.Log("again", THvLogPriority::lpNormal);
  TMemoryStream dest;
  log.SaveCompressed(dest);
  EXPECT_EQ(ToHex(Decompress(dest.Bytes())),
            ToHex(Hex(kHeader + kMsgName + " 01 00 01 00 00 00 " + kTime + " 01 05 00 00 00") + "again"));

  log.Activate();
  log.Log("third", THvLogPriority::lpNormal);
  TMemoryStream third;
  log.SaveCompressed(third);
  EXPECT_EQ(ToHex(Decompress(third.Bytes())),
            ToHex(Hex(kHeader + kMsgName + " 01 00 02 00 00 00 " + kTime + " 01 05 00 00 00") + "third"))
      << "numbering goes on after a reactivation";
}

TEST(StreamLogTest, LogFmtLogsTheFormattedText) {
  // A real calendar time is used here because the message time gets parsed back; only the number,
  // text and priority are checked.
  FakeClock clock(platform::EncodeDateTime(2026, 3, 4, 5, 6, 7, 0));
  TTWStreamLog log(clock);
  log.Activate();
  // Arguments are substituted in order: the two %d take 12 and 7, and %s takes the string.
  log.LogFmt("Capture request failed [Company - %d, Def Id - %d] %s", {12, 7, std::string("timeout")},
             THvLogPriority::lpError);
  TMemoryStream stream;
  // The log bytes are copied into a separate stream so that it can be positioned and read without
  // touching the log's own stream.
  stream.WriteBuffer(log.Stream().Bytes().data(), log.Stream().Size());
  stream.SetPosition(18 + 4 + 15);  // header, then the message's class name
  TTWStreamLogMsg m(clock);
  // LoadFromStream reads the fields that follow the class name, which is why the position skips
  // past it.
  m.LoadFromStream(stream);
  EXPECT_EQ(m.Number, 1);
  EXPECT_EQ(m.Text, "Capture request failed [Company - 12, Def Id - 7] timeout");
  EXPECT_EQ(m.Priority, THvLogPriority::lpError);
}

TEST(StreamLogTest, MessageRoundTripAndText) {
  FakeClock clock(platform::EncodeDateTime(2026, 3, 4, 5, 6, 7, 0));
  TTWStreamLogMsg m(clock);
  m.Number = 12;
  m.Text = "text";
  m.Priority = THvLogPriority::lpWarning;
  // AsText pads the number and priority to fixed columns and prints the time day first: 04/03/2026
  // is 4 March.
  EXPECT_EQ(m.AsText(), "12         04/03/2026 05:06:07       Warning  text");
  TMemoryStream stream;
  m.SaveToStream(stream);
  // The read starts where the write stopped, so the stream is rewound first.
  stream.SetPosition(0);
  TTWStreamLogMsg back(clock);
  back.LoadFromStream(stream);
  EXPECT_EQ(back.Number, 12);
  // The time survives the round trip exactly, not just to the second.
  EXPECT_EQ(back.Time, m.Time);
  EXPECT_EQ(back.Text, "text");
  EXPECT_EQ(back.Priority, THvLogPriority::lpWarning);
}

}  // namespace
}  // namespace kestrin::common
