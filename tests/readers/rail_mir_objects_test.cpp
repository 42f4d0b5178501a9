/*
 * Tests the rail MIR reader against one fixture booking. Each test loads the fixture, or text
 * built from its header and chosen lines, into a TNVMIRRailFile through an in-memory stream and
 * checks what the reader builds. Fixture, Header and LineOf read the fixture afresh on each call,
 * so a test can change fields with Replace before loading. Beyond the field values, the tests
 * check how rail dates get their year, that child records without a parent are dropped, and that
 * line ends and a byte-order mark leave the TWPNR unchanged. They also check that the TWPNR
 * matches its golden file and reloads unchanged, that damaged text fails only with a message
 * naming a line or the whole-file refusal, and that the extractor and type detection agree with
 * the reader.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crs/crs_type.h"
#include "crs/file_factory.h"
#include "platform/stream.h"
#include "readers/rail_mir_objects.h"
#include "readers/reader_golden.h"
#include "support/test_support.h"
#include "text/text_dates.h"

namespace kestrin::readers {
namespace {

using platform::Currency;
using testing::Replace;

std::string Fixture() { return testing::ReadFixture("rail_mir/booking.mir"); }

// The six header lines of the fixture.
std::string Header() { return testing::FirstLines(Fixture(), 6); }

// The fixture's line that starts with prefix (with its line end).
std::string LineOf(const std::string& prefix) {
  const std::string fixture = Fixture();
  // Searching for the line end before prefix makes the match open a line rather than fall inside
  // one; the +1 steps past that '\n', and the length below runs through the next '\n' so the line
  // keeps its end.
  const std::size_t at = fixture.find("\n" + prefix) + 1;
  return fixture.substr(at, fixture.find('\n', at) + 1 - at);
}

// No log handler is given, so warnings are not collected here; any exception from LoadFromStream
// reaches the caller, which the damage and cut-header tests rely on.
std::unique_ptr<TNVMIRRailFile> Load(const std::string& text) {
  auto file = std::make_unique<TNVMIRRailFile>();
  platform::TMemoryStream stream(text);
  file->LoadFromStream(stream);
  return file;
}

platform::TDateTime Date(const char* text) { return common::ParseDateText(text); }

TEST(RailMIRFile, ReadsHeaderAndEverySectionOfTheFixture) {
  const auto file = Load(Fixture());
  EXPECT_EQ(file->GetCRSType(), crs::crsNVMIRRail);
  const TNVMIRRailHeader& header = file->NVMIRHeader();
  EXPECT_EQ(header.BasicId(), "T5");
  EXPECT_EQ(header.TransmittingSystem(), "1I");
  EXPECT_EQ(header.RecordLocator(), "ABC123DEF456");
  EXPECT_EQ(file->GetPNRLocator(), "ABC123DEF456");
  EXPECT_EQ(file->InvoiceNumber(), "ABC123DEF456");
  EXPECT_TRUE(file->Invoiced());
  EXPECT_EQ(file->RecordType(), 0);
  EXPECT_EQ(header.PseudoCityCode(), "LON123");
  EXPECT_EQ(header.TotalFare(), Currency::FromRaw(1234500));
  EXPECT_EQ(header.CurrencyCode(), "GBP");
  EXPECT_TRUE(header.FareBasisAll());
  EXPECT_EQ(header.NumPassengers(), 2);
  EXPECT_EQ(header.NumRailSegments(), 2);
  EXPECT_EQ(file->GetPNRCreationDateTime(), Date("10JAN24"));
  // The file's modified date is the header's MIR creation date and time, not a date read from
  // elsewhere.
  EXPECT_EQ(file->FileModifiedDateTime(), header.MIRCreationDateTime().AsDateTime());
  EXPECT_EQ(header.MIRCreationDateTime().DateStr(), "15JAN24");

  ASSERT_EQ(file->Passengers().Count(), 2);
  EXPECT_EQ(file->Passengers().First().PaxName().Unformatted(), "SMITH/JOHN MR");
  EXPECT_EQ(file->Passengers().First().FareItemNumber(), 1);
  ASSERT_EQ(file->FareValues().Count(), 1);
  EXPECT_EQ(file->FareValues().First().FareAmount(), Currency::FromRaw(1234500));
  EXPECT_EQ(file->FareValues().First().FareCurrency(), "GBP");
  ASSERT_EQ(file->FareBasisItems().Count(), 1);
  EXPECT_EQ(file->FareBasisItems().First().TicketTypeCode(), "SOR");
  EXPECT_EQ(file->FareBasisItems().First().FareName(), "SUPER OFF-PEAK RETURN");
  ASSERT_EQ(file->FormOfPaymentItems().Count(), 1);
  EXPECT_EQ(file->FormOfPaymentItems().First().FOPType(), "CC");
  EXPECT_EQ(file->FormOfPaymentItems().First().CreditCardNumber(), "4111XXXXXXXX1111");
  ASSERT_EQ(file->TicketRemarks().Count(), 1);
  EXPECT_EQ(file->TicketRemarks().First().Remark(), "PLEASE COLLECT AT STATION");

  ASSERT_EQ(file->RailSegments().Count(), 2);
  const TNVMIRRailSegment& out = file->RailSegments().First();
  EXPECT_EQ(out.ItineraryType(), "S");
  EXPECT_EQ(out.OperatorCode(), "VT");
  EXPECT_EQ(out.OriginCode(), "LON");
  EXPECT_EQ(out.OriginName(), "LONDON EUSTON");
  EXPECT_EQ(out.DestinationCode(), "MAN");
  EXPECT_EQ(out.DepartureDateTime().TimeStr(), "0930 ");
  ASSERT_EQ(out.Tickets().Count(), 2);
  EXPECT_EQ(out.Tickets().First().SectionLabel(), "TK:");
  EXPECT_EQ(out.Tickets().First().PassengerNumber(), 1);
  EXPECT_EQ(out.Tickets().First().TicketNumber(), "1234567890123");
  EXPECT_EQ(out.Tickets().First().AdultChild(), "A");
  EXPECT_EQ(out.Tickets().First().DiscountType(), "RAILCARD 16-25");
  ASSERT_EQ(out.Legs().Count(), 1);
  const auto& reservations = out.Legs().First().Reservations();
  ASSERT_EQ(reservations.Count(), 2);
  EXPECT_EQ(reservations.First().SectionLabel(), "AC:");
  EXPECT_EQ(reservations.First().Coach(), "COACH C");
  EXPECT_EQ(reservations.First().Accomodation(), "WIN");
  EXPECT_EQ(reservations.First().SeatNumber(), "42A");
  // Without a dash neither is kept.
  EXPECT_EQ(reservations.Last().Accomodation(), "");
  EXPECT_EQ(reservations.Last().SeatNumber(), "");
  // The second segment's first reservation is checked too, so both segments are shown to get their
  // own legs and reservations.
  EXPECT_EQ(file->RailSegments().Last().Legs().First().Reservations().First().SeatNumber(), "17");
}

TEST(RailMIRFile, StationCodesOfFiveCharactersKeepThePlace) {
  const auto file = Load(Fixture());
  const TNVMIRRailLeg& leg = file->RailSegments().First().Legs().First();
  EXPECT_EQ(file->RailSegments().First().OriginCode(), "LON");  // "GBLON"
  EXPECT_EQ(leg.OriginCode(), "LON");                           // "LON"
}

// Rail dates give only day and month; the year is the one nearest on from
// the booking's creation date, not a fixed one.
TEST(RailMIRFile, RailDatesTakeTheYearNearestOnFromTheBookingsCreation) {
  struct Case {
    const char* created;
    const char* travel;
    const char* dateStr;
  };
  // Each case puts created in place of the fixture's creation date and travel in place of the
  // first segment's departure day and month. For example, created 20DEC24 with travel 03JAN gives
  // 03JAN25, the nearest 03JAN on or after the creation date.
  const Case cases[] = {
      {"10JAN24", "15MAR", "15MAR24"},
      {"10JAN24", "05JAN", "05JAN24"},  // a few days before stays in the year
      {"20DEC24", "03JAN", "03JAN25"},  // over the year end
      {"       ", "15MAR", "15MAR24"},  // no creation date: the file's date (15JAN24)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.created);
    const std::string text = Replace(Fixture(), "10JAN24", c.created);
    // The replacement also blanks the arrival date: "15MAR0930 15MAR" becomes the travel date,
    // "0930" and six blanks, which is why the arrival DateStr below is empty.
    const std::string segment = Replace(LineOf("A16S01"), "15MAR0930 15MAR", std::string(c.travel) + "0930      ");
    // Everything before the first A02 is kept, then the single segment line, so the booking has
    // exactly one rail segment.
    const auto file = Load(text.substr(0, text.find("A02")) + segment);
    ASSERT_EQ(file->RailSegments().Count(), 1);
    EXPECT_EQ(file->RailSegments().First().DepartureDateTime().DateStr(), c.dateStr);
    EXPECT_EQ(file->RailSegments().First().ArrivalDateTime().DateStr(), "");
  }
}

TEST(RailMIRFile, LegsTicketsAndReservationsWithoutTheirParentCreateNothing) {
  const std::string leg = LineOf("A16L01");
  // A leg, a ticket and a reservation come before any segment and are dropped. After the segment,
  // a reservation arrives before any leg and is dropped, and the A16X line is neither a segment
  // nor a leg. Only the final leg attaches, with no reservations.
  const std::string text = Header() + leg + LineOf("TK:001") + LineOf("AC:0101COACH C          WIN") +
                           LineOf("A16S01") + LineOf("AC:0101COACH C          WIN") + "A16X other letter\n" + leg;
  const auto file = Load(text);
  ASSERT_EQ(file->RailSegments().Count(), 1);
  const TNVMIRRailSegment& segment = file->RailSegments().First();
  EXPECT_EQ(segment.Tickets().Count(), 0);
  ASSERT_EQ(segment.Legs().Count(), 1);
  EXPECT_EQ(segment.Legs().First().Reservations().Count(), 0);
}

TEST(RailMIRFile, LineEndsAndByteOrderMarkGiveTheSameBooking) {
  const std::string lf = Fixture();
  const std::string expected = Load(lf)->AsXML();
  // The CR LF, CR-only and byte-order-mark forms must each write the same TWPNR as the LF fixture.
  for (const std::string& text : {Replace(lf, "\n", "\r\n"), Replace(lf, "\n", "\r"), "\xEF\xBB\xBF" + lf}) {
    EXPECT_EQ(Load(text)->AsXML(), expected);
  }
}

TEST(RailMIRFile, FixtureWritesItsGoldenTWPNRWhichLoadsBackUnchanged) {
  const std::string written = Load(Fixture())->AsXML();
  // With KESTRIN_WRITE_GOLDEN set, the golden file is rewritten from this run before the
  // comparison, so the comparison then checks only the write itself.
  if (std::getenv("KESTRIN_WRITE_GOLDEN") != nullptr)
    std::ofstream(testing::FixturePath("rail_mir/booking.twpnr.crlf"), std::ios::binary) << written;
  EXPECT_EQ(written, testing::ReadFixture("rail_mir/booking.twpnr.crlf"));
  EXPECT_EQ(Load(written)->AsXML(), written);
}

// Every prefix, a repeated line, a field cut short and a changed byte either
// load or fail with a clear error.
TEST(RailMIRFile, DamagedTextLoadsOrFailsClearly) {
  const std::string fixture = Fixture();
  std::vector<std::string> damaged;
  // PrefixLengths gives every length for a text up to 4096 bytes; for longer text it gives a
  // sample.
  for (std::size_t length : testing::PrefixLengths(fixture)) damaged.push_back(fixture.substr(0, length));
  for (std::size_t at = 0; at < fixture.size(); at += 7) {
    std::string changed = fixture;
    // XOR with 0x5A always changes the byte, since 0x5A is not zero; stepping by 7 spreads the
    // changes over every column position.
    changed[at] = static_cast<char>(changed[at] ^ 0x5A);
    damaged.push_back(changed);
  }
  // A segment and a ticket repeated after the fixture's end.
  damaged.push_back(fixture + LineOf("A16S01") + LineOf("TK:001"));
  // Dropping the blank after the station name shortens a fixed-width field and shifts the columns
  // after it.
  damaged.push_back(Replace(fixture, "LONDON EUSTON ", "LONDON"));
  for (const std::string& text : damaged) {
    try {
      Load(text)->AsXML();
    } catch (const std::logic_error& e) {
      ADD_FAILURE() << "programming error: " << e.what();
    } catch (const std::exception& e) {
      // A text the file refuses as a whole (too short to be a booking) is
      // refused by name; any other failure names the line it met.
      const std::string message = e.what();
      EXPECT_TRUE(message.find("line ") != std::string::npos || message.starts_with("Invalid CRS File Format"))
          << message;
    }
  }
}

TEST(RailMIRFile, TextEndingInsideTheHeaderFailsNamingTheLine) {
  const std::string header = Header();
  try {
    Load(header.substr(0, header.find("ABC123")));
    FAIL() << "a cut header loaded";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("(line 1)"), std::string::npos) << e.what();
  }
}

TEST(RailMIRExtractor, GivesLocatorCreationDateAndFileDate) {
  // The reader is registered first so the factory can create its extractor.
  RegisterNVMIRRailReader();
  const std::string text = Replace(Fixture(), "10JAN24", "01FEB24");
  auto extractor = crs::TCrsFileFactory::CreateExtractor(crs::crsNVMIRRail);
  ASSERT_NE(extractor, nullptr);
  platform::TMemoryStream stream(text);
  extractor->ExtractFromStream(stream);
  EXPECT_EQ(extractor->PNRLocator(), "ABC123DEF456");
  EXPECT_EQ(extractor->PNRCreationDateTime(), Date("01FEB24"));
  // The file date comes from the header's MIR creation date and time, not from the changed
  // creation date.
  EXPECT_EQ(extractor->FileModifiedDateTime(), common::ParseDateTimeText("15JAN24", "1030 "));
  EXPECT_FALSE(extractor->Voided());
  // A fresh stream is used for detection, since the extractor has already read the first one.
  platform::TMemoryStream detected(text);
  EXPECT_EQ(crs::TCRSFileTypeDeterminer::DetermineCRSType(detected, true), crs::crsNVMIRRail);
}

}  // namespace
}  // namespace kestrin::readers
