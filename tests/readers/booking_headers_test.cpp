// The header lines of AIR and IUR bookings: a blank line or a stray line end
// inside the AIR header is no line of it, for the reader and the extractor
// alike; a text without the header of its format is no booking of it, and
// its load and extraction fail with the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crs/crs_file.h"
#include "platform/stream.h"
#include "readers/air_objects.h"
#include "readers/air_test_support.h"
#include "readers/iur_file.h"
#include "readers/iur_test_support.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The text with the first from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The locator, creation and file dates the AIR extractor takes from text.
struct TExtracted {
  std::string locator;
  double created = 0, modified = 0;
};

TExtracted ExtractAIR(const std::string& text) {
  TAMDPNRAttributeExtractor extractor;
  platform::TMemoryStream stream(text);
  extractor.Extract(stream);
  return {extractor.PNRLocator(), extractor.PNRCreationDateTime(), extractor.FileModifiedDateTime()};
}

TEST(AIRHeaderLines, ABlankLineOrAStrayLineEndInsideTheHeaderIsNoLineOfIt) {
  const testing::FakeClock clock;
  const std::string fixture = testing::ReadFixture("air/full.crlf");
  const std::string blockLine = "1A1234567;001001\r\n";
  const std::string amdLine = "AMD 1500000042;1/1;\r\n";
  const std::string thirdLine = "1A0012AB;1ABO1234;LON;A\r\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a blank line after the block header", Replaced(fixture, blockLine, blockLine + "\r\n")},
      {"a blank line after the AMD line", Replaced(fixture, amdLine, amdLine + "\r\n")},
      {"a blank line after the third line", Replaced(fixture, thirdLine, thirdLine + "\r\n")},
      {"a line of blanks after the AMD line", Replaced(fixture, amdLine, amdLine + "   \r\n")},
      {"blank lines after every header line",
       Replaced(Replaced(Replaced(fixture, blockLine, blockLine + "\r\n\r\n"), amdLine, amdLine + "\r\n"), thirdLine,
                thirdLine + "\n\r\n")},
      {"a stray CR at the start of the third line", Replaced(fixture, amdLine, amdLine + "\r")},
      {"a stray LF at the start of the third line", Replaced(fixture, amdLine, amdLine + "\n")},
      {"a stray CR before the AMD line's line end", Replaced(fixture, amdLine, "AMD 1500000042;1/1;\r\r\n")},
      {"a stray CR before every line end of the header",
       Replaced(Replaced(Replaced(fixture, blockLine, "1A1234567;001001\r\r\n"), amdLine, "AMD 1500000042;1/1;\r\r\n"),
                thirdLine, "1A0012AB;1ABO1234;LON;A\r\r\n")},
  };
  const auto whole = air_test::Load(fixture, &clock);
  const std::string expected = whole->file->AsXML();
  ASSERT_EQ(whole->file->GetPNRLocator(), "ABC123");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = air_test::Load(c.text, &clock);
    EXPECT_EQ(loaded->file->GetPNRLocator(), "ABC123");
    EXPECT_EQ(loaded->file->AsXML(), expected);
    EXPECT_THAT(loaded->warnings, IsEmpty());
    const TExtracted extracted = ExtractAIR(c.text);
    EXPECT_EQ(extracted.locator, "ABC123");
    EXPECT_DOUBLE_EQ(extracted.created, platform::EncodeDate(2023, 12, 20));
    EXPECT_DOUBLE_EQ(extracted.modified, platform::EncodeDate(2023, 12, 22));
  }
}

// The reason a text's load fails with, as ECRSNoBooking; "" for another
// failure or none.
template <class Load>
std::string NoBookingReason(const Load& load) {
  try {
    load();
  } catch (const crs::ECRSNoBooking& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "another failure: " << e.what();
  }
  return {};
}

TEST(AIRHeaderLines, ATextWithoutItsBlockHeaderLineIsNoAIRBooking) {
  const std::string fixture = testing::ReadFixture("air/full.crlf");
  const std::string withoutBlock = fixture.substr(fixture.find("AMD "));
  const struct {
    const char* name;
    std::string text;
    const char* begins;
  } cases[] = {
      {"an AIR file without its first line", withoutBlock, "AMD 1500000"},
      {"a booking as a terminal shows it",
       "RP/LONGB2100/LONGB2100            AA/SU  20DEC23/1030Z   ABC123\r\n"
       "  1.SMITH/JOHN MR\r\n"
       "  2  BA 175 Y 28DEC 4 LHRJFK HK1  1030 1320  28DEC  E  BA/ABC123\r\n" +
           withoutBlock,
       "RP/LONGB210"},
      {"a block header of another kind", "AIR-XYZ206;7A\r\n" + withoutBlock, "AIR-XYZ206;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reason = NoBookingReason([&] { air_test::Load(c.text); });
    EXPECT_THAT(reason, HasSubstr("No AMD booking was read from the file: its first line (line 1) is not its "
                                  "\"AIR-BLK\" header line: it begins \"" +
                                  std::string(c.begins) + "\""));
    const std::string extraction = NoBookingReason([&] { ExtractAIR(c.text); });
    EXPECT_THAT(extraction, HasSubstr("The file holds no AIR booking: its first line (line 1) is not its \"AIR-BLK\" "
                                      "header line"));
  }
  // The block header after line breaks, form feeds and a byte-order mark is
  // still the first line.
  EXPECT_EQ(air_test::Load("\r\n\f\xEF\xBB\xBF" + fixture)->file->GetPNRLocator(), "ABC123");
}

TEST(IURHeaderLines, ATextWhoseFirstLineIsNoIURHeaderIsNoIURBooking) {
  const std::string booking = testing::ReadFixture("iur/booking.crlf");
  const std::string records = booking.substr(11);  // from the control record on
  const struct {
    const char* name;
    std::string text;
    const char* begins;
  } cases[] = {
      {"two lines of plain text", "Dear customer,\r\nyour booking is confirmed.\r\n", "Dear custom"},
      {"a booking as a terminal shows it",
       "RP/LONGB2100/LONGB2100            AA/SU  20DEC23/1030Z   ABC123\r\n  1.SMITH/JOHN MR\r\n", "RP/LONGB210"},
      {"records without their header", records, "M0101BR1C12"},
      {"another origin", "BB12MAR1430" + records, "BB12MAR1430"},
      {"a day that is no number", "AARDVARK123" + records, "AARDVARK123"},
      {"a month that is no word", "AA1203R1430" + records, "AA1203R1430"},
      {"a time that is no number", "AA12MARNOON" + records, "AA12MARNOON"},
      {"a control character", std::string("AA12M\x01R1430") + records, "AA12M?R1430"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reason = NoBookingReason([&] { iur_test::LoadIUR(c.text); });
    EXPECT_THAT(reason, HasSubstr("No IUR booking was read from the file: its first line (line 1) does not begin "
                                  "with an IUR header (\"AA\", then the day, month and time the record was made): "
                                  "it begins \"" +
                                  std::string(c.begins) + "\""));
    TIURPNRAttributeExtractor extractor;
    platform::TMemoryStream stream(c.text + std::string(300, ' '));
    const std::string extraction = NoBookingReason([&] { extractor.Extract(stream); });
    EXPECT_THAT(extraction, HasSubstr("The file holds no IUR booking: its first line (line 1) does not begin with an "
                                      "IUR header"));
  }
  // After blank lines, the line that stands first is named.
  EXPECT_THAT(NoBookingReason([] { iur_test::LoadIUR("\r\n\nDear customer,\r\n"); }), HasSubstr("(line 3)"));
  TIURPNRAttributeExtractor extractor;
  platform::TMemoryStream stream("\r\n\nDear customer,\r\n" + std::string(300, ' '));
  EXPECT_THAT(NoBookingReason([&] { extractor.Extract(stream); }), HasSubstr("(line 3)"));
  // A header whose line ends early is checked as far as it goes (and warned
  // of); blanks may stand for the digits.
  for (const std::string& header : {std::string("AA12\r\n"), std::string("AA 2MAR 930")}) {
    SCOPED_TRACE(header);
    EXPECT_EQ(iur_test::LoadIUR(header + records)->GetPNRLocator(), "ABC123");
  }
}

}  // namespace
}  // namespace kestrin::readers
