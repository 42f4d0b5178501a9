/*
 * Tests for TIURPNRAttributeExtractor, which reads the locator, creation date, modified date and
 * void flag either from fixed offsets in an IUR booking or from the elements of a TWPNR form. The
 * reference date must be set before Extract runs, because dates written without a year are placed
 * against it. Extract does this, defaulting to the fixture's file date, and a clock supplies the
 * date when none is set. Further tests check agreement with the loaded file, locator trimming,
 * minimum file lengths, the stream round trip and the factory.
 */
#include <gtest/gtest.h>

#include <string>

#include "crs/file_factory.h"
#include "encoding/hv_stream_int.h"
#include "platform/stream.h"
#include "readers/iur_file.h"
#include "readers/iur_test_support.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using platform::EncodeDate;
using platform::EncodeDateTime;
using platform::TDateTime;
using platform::TMemoryStream;

// The reference date is set before extraction, since yearless dates are resolved against it while
// the stream is read.
TIURPNRAttributeExtractor Extract(const std::string& bytes, TDateTime reference = iur_test::FixtureFileDate()) {
  TIURPNRAttributeExtractor extractor;
  extractor.SetReferenceDate(reference);
  TMemoryStream stream(bytes);
  extractor.Extract(stream);
  return extractor;
}

// The booking fixture's creation date sits at file offset 116.
std::string WithCreationDate(const std::string& date) {
  // Overwrites the five-character day-month field with text such as "25DEC". Text of any other
  // length would shift every later offset.
  return testing::ReadFixture("iur/booking.crlf").replace(116, 5, date);
}

TEST(IURExtractor, FixturesGiveLocatorAndDates) {
  const std::string booking = testing::ReadFixture("iur/booking.crlf");
  // The reader and the extractor agree, in every line-end form and after a
  // byte-order mark or blank lines.
  for (const std::string& bytes :
       {booking, iur_test::WithLineEnds(booking, "\n"), "\xEF\xBB\xBF" + booking, "\r\n\r\n" + booking}) {
    // The variants are the original CRLF file, LF only, a UTF-8 byte-order mark in front, and two
    // blank lines in front. The extractor must skip the leading bytes and match the loaded file.
    auto extractor = Extract(bytes);
    EXPECT_EQ(extractor.PNRLocator(), "ABC123");
    EXPECT_EQ(extractor.PNRLocator(), iur_test::LoadIUR(booking)->GetPNRLocator());
    EXPECT_DOUBLE_EQ(extractor.PNRCreationDateTime(), EncodeDateTime(2024, 3, 10, 9, 30, 0, 0));
    EXPECT_DOUBLE_EQ(extractor.FileModifiedDateTime(), EncodeDateTime(2024, 3, 12, 10, 15, 0, 0));
    EXPECT_FALSE(extractor.Voided());
  }
  // A void file still gives its locator, but both dates read 0.
  auto voided = Extract(testing::ReadFixture("iur/void.crlf"));
  EXPECT_EQ(voided.PNRLocator(), "VOI123");
  EXPECT_EQ(voided.PNRCreationDateTime(), 0);
  EXPECT_EQ(voided.FileModifiedDateTime(), 0);
  EXPECT_TRUE(voided.Voided());
}

TEST(IURExtractor, TheLocatorIsTheWholeFieldTrimmed) {
  // Taken as the last six of eight characters, a locator written from the
  // left of its field would lose its first two characters.
  const std::string bytes = testing::ReadFixture("iur/booking.crlf").replace(53, 8, "AB12    ");
  // The reader and the extractor both trim trailing padding: "AB12    " gives AB12. Leading
  // padding is trimmed too: "  XYZ789" gives XYZ789.
  EXPECT_EQ(Extract(bytes).PNRLocator(), "AB12");
  EXPECT_EQ(iur_test::LoadIUR(bytes)->GetPNRLocator(), "AB12");
  const std::string right = testing::ReadFixture("iur/booking.crlf").replace(53, 8, "  XYZ789");
  EXPECT_EQ(Extract(right).PNRLocator(), "XYZ789");
}

TEST(IURExtractor, DatesWithoutAYearArePlacedAgainstTheReferenceDate) {
  struct Case {
    TDateTime reference;
    const char* date;
    TDateTime expected;
  } cases[] = {
      {EncodeDate(2024, 3, 10), "25DEC", EncodeDate(2023, 12, 25)},  // more than 31 days after: a year back
      {EncodeDate(2024, 3, 10), "05APR", EncodeDate(2024, 4, 5)},
      {EncodeDate(2024, 1, 10), "05FEB", EncodeDate(2024, 2, 5)},  // within 31 days
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    auto extractor = Extract(WithCreationDate(c.date), c.reference);
    // Only the date field is replaced, so the fixture's 09:30 stays. The 1899-12-30 value is day
    // zero and adds just that time.
    EXPECT_DOUBLE_EQ(extractor.PNRCreationDateTime(), c.expected + EncodeDateTime(1899, 12, 30, 9, 30, 0, 0));
  }
}

TEST(IURExtractor, WithoutAReferenceDateTheClockGivesIt) {
  // With no reference date set, the extractor reads the clock. On 10 January 2024, "05FEB" is 26
  // days later and stays in 2024.
  testing::FakeClock clock(EncodeDateTime(2024, 1, 10, 8, 0, 0, 0));
  TIURPNRAttributeExtractor extractor(clock);
  EXPECT_DOUBLE_EQ(extractor.GetReferenceDate(), clock.Now());
  TMemoryStream stream(WithCreationDate("05FEB"));
  extractor.Extract(stream);
  EXPECT_DOUBLE_EQ(extractor.PNRCreationDateTime(), EncodeDateTime(2024, 2, 5, 9, 30, 0, 0));
}

// A booking needs at least 230 bytes and a void file at least 50, and one byte less throws
// EReadError. An empty file, or one with only blank lines, also throws.
TEST(IURExtractor, AFileShorterThanItsOffsetsFailsTheExtraction) {
  const std::string booking = testing::ReadFixture("iur/booking.crlf");
  const std::string voided = testing::ReadFixture("iur/void.crlf");
  EXPECT_THROW(Extract(booking.substr(0, 229)), platform::EReadError);
  EXPECT_NO_THROW(Extract(booking.substr(0, 230)));
  EXPECT_THROW(Extract(voided.substr(0, 49)), platform::EReadError);
  EXPECT_EQ(Extract(voided.substr(0, 50)).PNRLocator(), "VOI123");
  EXPECT_THROW(Extract(""), platform::EReadError);
  EXPECT_THROW(Extract("\r\n\r\n"), platform::EReadError);
}

TEST(IURExtractor, ATWPNRFormIsReadThroughItsElements) {
  auto extractor = Extract(testing::ReadFixture("iur/booking.twpnr.crlf"));
  EXPECT_EQ(extractor.PNRLocator(), "ABC123");
  // TWPNR writes 15 significant digits.
  EXPECT_NEAR(extractor.PNRCreationDateTime(), EncodeDateTime(2024, 3, 10, 9, 30, 0, 0), 1e-9);
  // Without the root's locator, the control record's.
  auto fromCtrl =
      Extract("<TWPNR version=\"2\" type=\"crsIUR\"><CtrlData><PNRLocator>QWE123</PNRLocator></CtrlData></TWPNR>");
  EXPECT_EQ(fromCtrl.PNRLocator(), "QWE123");
  // With neither the root's locator nor the control record's, the locator is empty.
  EXPECT_EQ(Extract("<TWPNR version=\"2\" type=\"crsIUR\"><IURHeader/></TWPNR>").PNRLocator(), "");
}

// The round trip must carry the reference date along with the extracted values. The position is
// reset to 0 before reading back.
TEST(IURExtractor, StreamFormKeepsTheReferenceDate) {
  TIURPNRAttributeExtractor extractor = Extract(testing::ReadFixture("iur/booking.crlf"), EncodeDate(2024, 3, 12));
  common::ThvStreamInt writer;
  extractor.SaveToStream(writer);
  writer.Stream().SetPosition(0);
  TIURPNRAttributeExtractor copy;
  copy.LoadFromStream(writer);
  EXPECT_EQ(copy.PNRLocator(), "ABC123");
  EXPECT_DOUBLE_EQ(copy.ReferenceDate(), EncodeDate(2024, 3, 12));
  EXPECT_DOUBLE_EQ(copy.FileModifiedDateTime(), extractor.FileModifiedDateTime());
}

// The factory passes its clock on, so the created extractor's reference date is that clock's time.
TEST(IURExtractor, IsTheExtractorOfItsType) {
  RegisterIURReader();
  testing::FakeClock clock;
  auto extractor = crs::TCrsFileFactory::CreateExtractor(crs::crsIUR, clock);
  auto* iur = dynamic_cast<TIURPNRAttributeExtractor*>(extractor.get());
  ASSERT_NE(iur, nullptr);
  EXPECT_DOUBLE_EQ(iur->GetReferenceDate(), clock.Now());
}

}  // namespace
}  // namespace kestrin::readers
