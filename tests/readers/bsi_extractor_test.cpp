/*
 * Tests the BSI date decoder and the extractor that takes a booking's reference and dates from a
 * BSI document without loading it as a file. Each extractor test builds a
 * TBSIPNRAttributeExtractor over a fixed clock and a memory stream. Wherever a BSI element is
 * found, both dates are expected to equal the clock's time; where none is found, they stay 0. The
 * last test registers the reader twice, then asks the factory for the extractor of the BSI type.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crs/file_factory.h"
#include "platform/stream.h"
#include "platform/xml_document.h"
#include "readers/bsi_objects.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using platform::EncodeDate;
using platform::EncodeDateTime;
using platform::TMemoryStream;

// Seconds are dropped, so "08:07:59" gives 08:07:00, and an hour without minutes adds no time. A
// date not in year-month-day form adds 0 while a time after it still counts: "15/03/2024 10:15"
// gives 10:15 on day 0, 1899-12-30. Empty or blank input gives 0.
TEST(BSIDateTime, DecodesDateAndOptionalTime) {
  struct Case {
    const char* raw;
    platform::TDateTime expected;
  } cases[] = {
      {"2024-03-15 14:30", EncodeDateTime(2024, 3, 15, 14, 30, 0, 0)},
      {"2024-03-15", EncodeDate(2024, 3, 15)},
      {"  2024-3-5   08:07:59 ", EncodeDateTime(2024, 3, 5, 8, 7, 0, 0)},
      {"2024--03-15 1:2", platform::EncodeTime(1, 2, 0, 0)},
      {"2024-03-15 14", EncodeDate(2024, 3, 15)},
      {"15/03/2024", 0},
      {"15/03/2024 10:15", EncodeDateTime(1899, 12, 30, 10, 15, 0, 0)},
      {"2024-03", 0},
      {"", 0},
      {"   ", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(DecodeBSIDateTime(c.raw), c.expected) << c.raw;
}

// A field in the right shape but out of range, or holding a non-digit, raises EConvertError
// instead of decoding to 0.
TEST(BSIDateTime, ImpossibleValuesRaise) {
  for (const char* raw :
       {"2024-13-01", "2024-02-30", "2024-0X-01", "2024-03-15 25:00", "2024-03-15 aa:10", "2024-03-15 10:7x"}) {
    EXPECT_THROW(DecodeBSIDateTime(raw), platform::EConvertError) << raw;
  }
}

class BSIExtractorTest : public ::testing::Test {
 protected:
  // A fixed time, so the dates the extractor sets can be compared with clock.Now().
  testing::FakeClock clock{EncodeDateTime(2026, 5, 4, 3, 2, 1, 0)};

  // Each call reads into a new extractor and returns it by value.
  TBSIPNRAttributeExtractor Extract(const std::string& bytes) {
    TBSIPNRAttributeExtractor extractor(clock);
    TMemoryStream stream(bytes);
    extractor.Extract(stream);
    return extractor;
  }
};

TEST_F(BSIExtractorTest, FindsTheBookingReferenceInEveryWrapping) {
  const std::string cases[] = {
      "<Booking><BSI><Bookno>LOC1</Bookno></BSI></Booking>",
      "<Bookings><Booking><BSI><Bookno>LOC1</Bookno></BSI></Booking></Bookings>",
      "<Root><Bookings><Booking><BSI><Bookno>LOC1</Bookno></BSI></Booking></Bookings></Root>",
      "<Root><Bookings><BSI><Bookno>LOC1</Bookno></BSI></Bookings></Root>",
  };
  for (const auto& bytes : cases) {
    auto extractor = Extract(bytes);
    EXPECT_EQ(extractor.PNRLocator(), "LOC1") << bytes;
    EXPECT_EQ(extractor.PNRCreationDateTime(), clock.Now());
    EXPECT_EQ(extractor.FileModifiedDateTime(), clock.Now());
  }
}

TEST_F(BSIExtractorTest, FixturesGiveTheirLocators) {
  EXPECT_EQ(Extract(testing::ReadFixture("bsi/flat.crlf")).PNRLocator(), "BSI4711");
  EXPECT_EQ(Extract(testing::ReadFixture("bsi/wrapped.xml")).PNRLocator(), "BSI0815");
}

// In the TWPNR form the locator is still found, but neither date is taken from the clock.
TEST_F(BSIExtractorTest, ATWPNRFormIsReadThroughItsElements) {
  auto extractor = Extract(testing::ReadFixture("bsi/flat.twpnr.crlf"));
  EXPECT_EQ(extractor.PNRLocator(), "BSI4711");
  EXPECT_EQ(extractor.PNRCreationDateTime(), 0);
  EXPECT_EQ(extractor.FileModifiedDateTime(), 0);
}

// The dates come from the clock once a BSI element is there, even with no Bookno in it.
TEST_F(BSIExtractorTest, WithoutBSINothingIsSetAndWithoutBooknoOnlyTheDates) {
  auto none = Extract("<Booking><PROTAS/></Booking>");
  EXPECT_EQ(none.PNRLocator(), "");
  EXPECT_EQ(none.PNRCreationDateTime(), 0);
  EXPECT_EQ(none.FileModifiedDateTime(), 0);

  auto noBookNo = Extract("<Booking><BSI><Seqno>1</Seqno></BSI></Booking>");
  EXPECT_EQ(noBookNo.PNRLocator(), "");
  EXPECT_EQ(noBookNo.PNRCreationDateTime(), clock.Now());
  EXPECT_EQ(noBookNo.FileModifiedDateTime(), clock.Now());
}

// The parse failure reaches the caller as EXmlParseError, and its message names the line.
TEST_F(BSIExtractorTest, MalformedDocumentFailsWithAClearError) {
  try {
    Extract(testing::ReadFixture("bsi/malformed.xml"));
    ADD_FAILURE() << "malformed document extracted";
  } catch (const platform::EXmlParseError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("XML parse error at line"));
  }
}

// The second registration must leave the factory giving this type's extractor.
TEST_F(BSIExtractorTest, IsTheExtractorOfItsTypeOnceRegistered) {
  RegisterBSIReader();
  RegisterBSIReader();
  auto extractor = crs::TCrsFileFactory::CreateExtractor(crs::crsBSIProtas, clock);
  ASSERT_NE(dynamic_cast<TBSIPNRAttributeExtractor*>(extractor.get()), nullptr);
  TMemoryStream stream(testing::ReadFixture("bsi/flat.crlf"));
  extractor->Extract(stream);
  EXPECT_EQ(extractor->PNRLocator(), "BSI4711");
  EXPECT_EQ(extractor->FileModifiedDateTime(), clock.Now());
}

}  // namespace
}  // namespace kestrin::readers
