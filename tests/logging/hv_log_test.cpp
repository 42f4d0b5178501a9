/*
 * Pins the log message's binary form byte for byte and its round trip, the length checks on a
 * stored string, the type and priority names, and the text line form.
 */
#include "logging/hv_log.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kestrin::common {
namespace {

using platform::TMemoryStream;
using testing::Hex;
using testing::ToHex;

THvTWLogMessage Message(THvLogType type, double time, std::string text, THvLogPriority priority) {
  THvTWLogMessage m;
  m.LogType = type;
  m.Time = time;
  m.Text = std::move(text);
  m.Priority = priority;
  return m;
}

TEST(HvLogMessageTest, BinaryFormsAreExact) {
  struct Case {
    const char* what;
    THvTWLogMessage message;
    const char* hex;
  };
  // The layout, as the spaced groups show: one byte of type, eight bytes of time, a four-byte
  // length followed by the text bytes, and one byte of priority.
  const Case cases[] = {
      {"database warning", Message(THvLogType::ltDatabase, 1.5, "ab", THvLogPriority::lpWarning),
       "01  00 00 00 00 00 00 F8 3F  02 00 00 00 61 62  03"},
      {"empty text", Message(THvLogType::ltDebug, 0.0, "", THvLogPriority::lpError),
       "03  00 00 00 00 00 00 00 00  00 00 00 00  04"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream stream;
    c.message.SaveToStream(stream);
    EXPECT_EQ(ToHex(stream.Bytes()), ToHex(Hex(c.hex)));
    stream.SetPosition(0);
    THvTWLogMessage back;
    back.LoadFromStream(stream);
    EXPECT_EQ(back.LogType, c.message.LogType);
    EXPECT_EQ(back.Time, c.message.Time);
    EXPECT_EQ(back.Text, c.message.Text);
    EXPECT_EQ(back.Priority, c.message.Priority);
  }
}

TEST(HvLogMessageTest, StringLengthsAreCheckedBeforeReading) {
  TMemoryStream negative(Hex("FE FF FF FF 61"));
  // A negative length reads as an empty string instead of failing.
  EXPECT_EQ(THvLogMessage::ReadString(negative), "");
  TMemoryStream hostile(Hex("FF FF FF 7F 61 62"));
  // A length far beyond the bytes present is refused with EReadError.
  EXPECT_THROW(THvLogMessage::ReadString(hostile), platform::EReadError);
  TMemoryStream cut(Hex("01 00 00"));
  // So is a length field that is cut short.
  EXPECT_THROW(THvLogMessage::ReadString(cut), platform::EReadError);
}

TEST(HvLogMessageTest, NamesAndTextLine) {
  EXPECT_EQ(LogTypeName(THvLogType::ltKbm), "kbm");
  // Values without a name map to Unknown rather than throwing.
  EXPECT_EQ(LogTypeName(static_cast<THvLogType>(4)), "Unknown");
  EXPECT_EQ(LogPriorityName(THvLogPriority::lpLow), "Low");
  EXPECT_EQ(LogPriorityName(static_cast<THvLogPriority>(0x83)), "Warning") << "bit 7 is ignored";
  EXPECT_EQ(LogPriorityName(static_cast<THvLogPriority>(5)), "Unknown");

  const auto m = Message(THvLogType::ltGeneral, platform::EncodeDateTime(2026, 3, 4, 5, 6, 7, 89), "Disk low",
                         THvLogPriority::lpWarning);
  TMemoryStream stream;
  m.WriteText(stream);
  // The line is the date with dashes, then the time with a colon before three-digit milliseconds,
  // then the padded type and priority names, then the text and CR LF.
  EXPECT_EQ(stream.Bytes(), "2026-03-04 05:06:07:089, General   , Warning , Disk low\r\n");
}

}  // namespace
}  // namespace kestrin::common
