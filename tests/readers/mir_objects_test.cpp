/*
 * Checks how TMIRFile and the MIR extractor read MIR text: section labels in any case and across
 * line ends, the transmitting system that picks the Apollo or GCS layout, header amounts,
 * TMIRDateTime's handling of short or odd text, and whole fixtures. Most tests build text from
 * mir_test's Header and Pax and read it with Load, LoadFails (which gives the log of a failed
 * load) or LoadWarned (which collects warnings). Fixture tests compare TWPNR XML against goldens
 * and feed damaged copies to LoadBooking. Tests that use the factory or LoadBooking call
 * RegisterMIRReader first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crs/file_factory.h"
#include "platform/stream.h"
#include "readers/mir_objects.h"
#include "readers/mir_test_support.h"
#include "readers/reader_golden.h"
#include "support/test_support.h"
#include "text/text_dates.h"

namespace kestrin::readers {
namespace {

using mir_test::Contains;
using mir_test::Header;
using mir_test::Load;
using mir_test::LoadFails;
using mir_test::Pax;
using platform::Currency;
using testing::Replace;

TEST(MIRFile, LabelsAreReadInAnyCaseAcrossLineEndsAndUnknownOnesSkipLine) {
  // The header label is lowered to t5 and a remark label to a00, so both must be read whatever
  // their case. The A06 and A27 lines are labels whose whole line is skipped, so the A00 and A01
  // inside them open nothing. "A0" split from "1ACME LTD" by a line end still reads as one
  // corporate-name label, and an A00 after leading blanks is no label at all.
  const std::string text = Replace(Header(), "T5", "t5") + "a00first remark\r\n" + "A06 a whole line skipped A00\r\n" +
                           "A27 A01 skipped too\r\n" + "A0\r\n1ACME LTD\r\n" + "  A00 not at a line start\r\n";
  auto file = Load(text);
  EXPECT_EQ(file->MIRHeader().RecordLocator(), "ABC123");
  // One remark only: the a00 line's text; none of the other A00s in the text count.
  ASSERT_EQ(file->CustomerRemarks().Count(), 1);
  EXPECT_EQ(file->CustomerRemarks().First().CustomerRemark(), "first remark");
  ASSERT_EQ(file->CorporateNames().Count(), 1);
  EXPECT_EQ(file->CorporateNames().First().CorporateName(), "ACME LTD");
  // Sections carry no label; only the header does.
  EXPECT_EQ(file->CustomerRemarks().First().SectionLabel(), "");
  // The header keeps its label in upper case although the text wrote t5, and the same value is its
  // basic id.
  EXPECT_EQ(file->MIRHeader().SectionLabel(), "T5");
  EXPECT_EQ(file->MIRHeader().BasicId(), "T5");
}

TEST(MIRFile, TheTransmittingSystemChoosesTheVariantAndTheExchangeLayout) {
  // One exchange body, an A10 line of 100 digits, a currency line, a 60-character line and an
  // empty line, loads as one item under either layout, so only the class differs between cases.
  const std::string exchange = "A10" + std::string(100, '1') + "\r\nUSD\r\n" + std::string(60, '2') + "\r\n\r\n";
  const struct {
    const char* ts;
    crs::TCRSType type;
    const char* exchangeClass;
  } cases[] = {
      {"1V", crs::crsApollo, "TMIRTicketExchangeAPO"},
      {"1v", crs::crsMIR, "TMIRTicketExchangeGCS"},
      {"1G", crs::crsMIR, "TMIRTicketExchangeGCS"},
  };
  // Only an upper-case 1V selects Apollo and its exchange class; 1v is taken like any other
  // system, as 1G is.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ts);
    auto file = Load(Header(c.ts) + exchange);
    EXPECT_EQ(file->GetCRSType(), c.type);
    ASSERT_EQ(file->TicketExchangeItems().Count(), 1);
    EXPECT_EQ(file->TicketExchangeItems().First().ClassName(), c.exchangeClass);
  }
}

TEST(MIRFile, InvoiceNumberIsTheFirstNonBlankOne) {
  // The second passenger's invoice field is padded with blanks; the file's invoice number is that
  // field trimmed, taken from the first passenger whose field is not blank.
  auto file = Load(Header() + Pax("A/B") + "\r\n\r\n" + Pax("C/D", " 12345 ") + "\r\n\r\n");
  EXPECT_EQ(file->InvoiceNumber(), "12345");
  EXPECT_TRUE(file->Invoiced());
  // A header with no passengers gives no invoice.
  EXPECT_FALSE(Load(Header())->Invoiced());
}

TEST(MIRFile, HeaderAmounts) {
  auto file = Load(Header());
  // FromRaw takes ten-thousandths: 4500000 is 450.00, 250000 is 25.00 and 90000 is 9.00.
  EXPECT_EQ(file->MIRHeader().PartyFare(), Currency::FromRaw(4500000));
  EXPECT_EQ(file->MIRHeader().CurrencyDecimals(), 2);
  EXPECT_EQ(file->MIRHeader().FirstTaxAmount(), Currency::FromRaw(250000));
  EXPECT_EQ(file->MIRHeader().CommissionRate(), Currency::FromRaw(90000));
  // Blanks in the party fare fail the header and the file.
  std::string header = Header();
  // The party fare is the 12 characters after the GBP that opens a line; adding 5 steps over CR,
  // LF and GBP.
  const std::size_t line3 = header.find("\r\nGBP") + 5;
  header.replace(line3, 12, std::string(12, ' '));
  const auto log = LoadFails(header);
  EXPECT_TRUE(Contains(log, "An unexpected error halted the loading process: "));
}

TEST(MIRDateTime, ShortTextsLeaveTheValue) {
  TMIRDateTime date;
  date.SetDateStr("10MAR26");
  // A date text shorter than seven characters is ignored, so 12MAR2 leaves 10MAR26; a longer one
  // is cut to its first seven.
  date.SetDateStr("12MAR2");
  EXPECT_EQ(date.DateStr(), "10MAR26");
  date.SetDateStr("12MAR26XX");
  EXPECT_EQ(date.DateStr(), "12MAR26");
  // A time needs five characters: 123 leaves the time empty, and 1030PM is cut to 1030P.
  date.SetTimeStr("123");
  EXPECT_EQ(date.TimeStr(), "");
  date.SetTimeStr("1030PM");
  EXPECT_EQ(date.TimeStr(), "1030P");
  EXPECT_DOUBLE_EQ(date.AsDateTime(), common::ParseDateTimeText("12MAR26", "1030P"));
  // A value never set converts to 0.
  EXPECT_EQ(TMIRDateTime().AsDateTime(), 0);
  // Characters a TWPNR document cannot carry are not kept, so what is stored
  // is what TWPNR writes and loads back.
  date.SetTimeStr(std::string("1\0\0\0\0", 5));
  EXPECT_EQ(date.TimeStr(), "1030P");
  // Eight bytes with a \x01 inside: dropping it leaves seven characters, a full date.
  date.SetDateStr(std::string("01\x01JAN27", 8));
  EXPECT_EQ(date.DateStr(), "01JAN27");
}

TEST(MIRExtractor, GivesTheLocatorAndDatesOfEachFixture) {
  RegisterMIRReader();
  const struct {
    const char* fixture;
    crs::TCRSType type;
    const char* locator;
    bool voided;
    const char* voidTicket;
    const char* refundTicket;
  } cases[] = {
      {"mir/gcs.mir.crlf", crs::crsMIR, "ABC123", false, "", ""},
      {"mir/apollo.mir", crs::crsMIR, "APO456", true, "9876543210", ""},
      {"mir/gcs.mir.crlf", crs::crsNVMIR, "ABC123", false, "", ""},
      {"mir/full.mir.crlf", crs::crsMIR, "ABC123", false, "", "1234567890"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    // The factory makes the extractor for each CRS type; here the Apollo fixture goes through the
    // plain MIR extractor, and the GCS fixture must give the same results under crsNVMIR as under
    // crsMIR.
    auto extractor = crs::TCrsFileFactory::CreateExtractor(c.type);
    ASSERT_NE(extractor, nullptr);
    platform::TMemoryStream stream(testing::ReadFixture(c.fixture));
    extractor->Extract(stream);
    EXPECT_EQ(extractor->PNRLocator(), c.locator);
    // Every fixture shares one creation date and one modification date and time.
    EXPECT_DOUBLE_EQ(extractor->PNRCreationDateTime(), common::ParseDateText("10MAR26"));
    EXPECT_DOUBLE_EQ(extractor->FileModifiedDateTime(), common::ParseDateTimeText("12MAR26", "1030A"));
    // Only the Apollo fixture is voided, and only the full fixture names a refund ticket.
    EXPECT_EQ(extractor->Voided(), c.voided);
    EXPECT_EQ(extractor->VoidTicketNumber(), c.voidTicket);
    EXPECT_EQ(extractor->RefundTicketNumber(), c.refundTicket);
  }
  // A file without header data leaves the results cleared.
  auto extractor = crs::TCrsFileFactory::CreateExtractor(crs::crsMIR);
  // An A00 remark alone gives no header.
  platform::TMemoryStream stream("A00 no header here\r\n");
  extractor->Extract(stream);
  EXPECT_EQ(extractor->PNRLocator(), "");
  EXPECT_EQ(extractor->PNRCreationDateTime(), 0);
  EXPECT_EQ(extractor->FileModifiedDateTime(), 0);
}

TEST(MIRFile, TheFullFixtureFillsEverySectionList) {
  const auto file = Load(testing::ReadFixture("mir/full.mir.crlf"));
  // Each count is paired with its list's name, so a failing check says which list is empty.
  const std::pair<const char*, int> lists[] = {
      {"CustomerRemarks", file->CustomerRemarks().Count()},
      {"CorporateNames", file->CorporateNames().Count()},
      {"Passengers", file->Passengers().Count()},
      {"FrequentFlyers", file->FrequentFlyers().Count()},
      {"AirSegments", file->AirSegments().Count()},
      {"WaitlistedSegments", file->WaitlistedSegments().Count()},
      {"FareValues", file->FareValues().Count()},
      {"FareBasisItems", file->FareBasisItems().Count()},
      {"FareConstructionItems", file->FareConstructionItems().Count()},
      {"TicketExchangeItems", file->TicketExchangeItems().Count()},
      {"FormOfPaymentItems", file->FormOfPaymentItems().Count()},
      {"PhoneItems", file->PhoneItems().Count()},
      {"AddressItems", file->AddressItems().Count()},
      {"TicketRemarks", file->TicketRemarks().Count()},
      {"AssociatedRemarks", file->AssociatedRemarks().Count()},
      {"ThirdPartyRemarks", file->ThirdPartyRemarks().Count()},
      {"AuxiliarySegments", file->AuxiliarySegments().Count()},
      {"NetRemitItems", file->NetRemitItems().Count()},
      {"SeatDataItems", file->SeatDataItems().Count()},
      {"RefundItems", file->RefundItems().Count()},
      {"EMDDataItems", file->EMDDataItems().Count()},
      {"EMDCouponItems", file->EMDCouponItems().Count()},
  };
  for (const auto& [name, count] : lists) EXPECT_GT(count, 0) << name;
  // The EMD coupon after the refund is read too.
  EXPECT_EQ(file->EMDCouponItems().Count(), 2);
  std::vector<std::string> classes;
  for (int i = 0; i < file->AuxiliarySegments().Count(); ++i)
    classes.push_back(file->AuxiliarySegments().Items(i).ClassName());
  // The auxiliary segments keep the fixture's order, each read as its own class.
  EXPECT_EQ(classes, (std::vector<std::string>{"TMIRHotel", "TMIRHotel", "TMIRCar", "TMIRTour", "TMIRTravelPortRail"}));
}

TEST(MIRFile, WellFormedFixturesLoadWithoutWarnings) {
  for (const char* name :
       {"mir/gcs.mir.crlf", "mir/apollo.mir", "mir/full.mir.crlf", "selective/mir_remarks.crlf",
        "mir/fare_construction_first_character.mir.crlf", "mir/refund_coupons_on_second_line.mir.crlf"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> warnings;
    // Only the warnings are checked; the loaded file is dropped.
    mir_test::LoadWarned(testing::ReadFixture(name), warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{});
  }
}

TEST(MIRFile, LineEndsAndAByteOrderMarkGiveTheSameBooking) {
  RegisterMIRReader();
  for (const char* name : {"mir/gcs", "mir/full"}) {
    SCOPED_TRACE(name);
    const std::string crlf = testing::ReadFixture(std::string(name) + ".mir.crlf");
    const std::string golden = testing::ReadFixture(std::string(name) + ".twpnr.crlf");
    // LF alone, CR alone, a UTF-8 byte order mark, and the mark with LF: each must write the same
    // TWPNR XML as the CR LF fixture.
    for (const std::string& text : {Replace(crlf, "\r\n", "\n"), Replace(crlf, "\r\n", "\r"), "\xEF\xBB\xBF" + crlf,
                                    "\xEF\xBB\xBF" + Replace(crlf, "\r\n", "\n")}) {
      EXPECT_EQ(testing::LoadBooking(text, crs::crsMIR)->AsXML(), golden);
    }
  }
}

TEST(MIRFile, DamagedFixturesLoadOrFailClearly) {
  RegisterMIRReader();
  for (const char* name : {"mir/gcs.mir.crlf", "mir/apollo.mir", "mir/full.mir.crlf"}) {
    SCOPED_TRACE(name);
    const std::string text = testing::ReadFixture(name);
    std::vector<std::string> damaged;
    // Each line repeated, and each line cut short by half.
    for (std::size_t start = 0; start < text.size();) {
      // end is one past the line's LF, or the text's end for a last line without one, so line
      // includes its line end.
      std::size_t end = text.find('\n', start);
      end = end == std::string::npos ? text.size() : end + 1;
      const std::string line = text.substr(start, end - start);
      // The line inserted a second time, right after itself.
      damaged.push_back(text.substr(0, end) + line + text.substr(end));
      // The first half of the line kept, then the text from the line's last character, its LF
      // where it has one, so the cut line still ends its line.
      damaged.push_back(text.substr(0, start + line.size() / 2) + text.substr(end - 1));
      start = end;
    }
    // A byte changed at 60 places, to a digit, a letter, a line end and a NUL.
    for (std::size_t i = 0; i < 60; ++i) {
      // Positions spread evenly from 0 up to just below the text's size.
      const std::size_t at = i * text.size() / 60;
      for (char c : {'9', 'Z', '\r', '\0'}) {
        std::string changed = text;
        changed[at] = c;
        damaged.push_back(changed);
      }
    }
    for (const std::string& bytes : damaged) {
      try {
        // Writing the XML is part of the check, not only the load.
        testing::LoadBooking(bytes, crs::crsMIR)->AsXML();
      } catch (const std::logic_error& e) {
        // std::logic_error is caught before std::exception, which would also catch it: a logic
        // error is reported as a programming error, while any other exception passes if its
        // message is not empty.
        ADD_FAILURE() << "programming error: " << e.what();
      } catch (const std::exception& e) {
        EXPECT_STRNE(e.what(), "");
      }
    }
  }
}

}  // namespace
}  // namespace kestrin::readers
