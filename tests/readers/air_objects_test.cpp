#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "readers/air_objects.h"
#include "readers/air_test_support.h"
#include "readers/reader_golden.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using air_test::Head;
using air_test::Item;
using air_test::kDates;
using air_test::Load;
using air_test::LoadFailure;
using platform::EncodeDate;

TEST(AMDText, SplitFieldsKeepsEmptyItemsButNoEmptyLastOne) {
  const struct {
    std::string text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {"a;b;", {"a", "b"}},
      {"a;;b", {"a", "", "b"}},
      {";a", {"", "a"}},
      {";", {""}},
      {"\"x;y\";z", {"\"x;y\"", "z"}},  // a separator between double quotes does not count
  };
  for (const auto& c : cases) EXPECT_EQ(SplitAMDFields(c.text, ';'), c.items) << c.text;
}

TEST(AMDText, NumberListsTakeNumbersAndRisingRanges) {
  const struct {
    std::string text;
    std::vector<int> numbers;
  } cases[] = {
      {"1,3-5,7-6,X", {1, 3, 4, 5}},  // a falling range and a word are ignored
      {"2", {2}},
      {"-1,4-4, 6 - 7", {4, 6, 7}},
      {"1-2-3,", {}},
      {"1-2000000000,7,5-5", {7, 5}},  // a range this wide is no list of segments or passengers
      {"", {}},
  };
  for (const auto& c : cases) {
    common::TIntList list;
    list.Add(99);  // cleared first
    ParseNumberList(list, c.text);
    std::vector<int> got;
    for (int i = 0; i < list.Count(); ++i) got.push_back(list.Items(i));
    EXPECT_EQ(got, c.numbers) << c.text;
  }
}

TEST(AMDFileTest, TheOptionRMWithAnEmptyTransmissionHoldsOnlyTheBlockHeader) {
  auto loaded = Load(testing::ReadFixture("air/rm_only.crlf"));
  EXPECT_EQ(loaded->file->AMDHeader().OptionNumber(), "RM");
  EXPECT_EQ(loaded->file->GetPNRLocator(), "");
  EXPECT_DOUBLE_EQ(loaded->file->GetPNRCreationDateTime(), 0);
}

TEST(AMDFileTest, LinesThatOpenNoRecordAreSkipped) {
  const std::string text = Head() + kDates +
                           "\r\n"            // blank
                           "RM\r\n"          // three characters with its line end
                           "FMB 10\r\n"      // FMB is no commission
                           "FMX10\r\n"       // any other FM is
                           "P-FPX CASH\r\n"  // P-FP needs its slash
                           "P-FP/CASH\r\n"   // and then is a form of payment from the sixth character
                           "ZZ-UNKNOWN\r\n"  // no such prefix
                           "H-001;002OJFK;NEW YORK;LHR;LONDON;YY    OPEN Y Y 30DEC0000 0000 30DEC;OK02;\r\n"
                           "RMA";  // a last line of three characters is never read
  auto loaded = Load(text);
  ASSERT_EQ(loaded->file->FareCommissions().Count(), 1);
  EXPECT_EQ(Item<TAMDFareCommission>(loaded->file->FareCommissions(), 0).FareCommission(), "X10");
  ASSERT_EQ(loaded->file->FPs().Count(), 1);
  EXPECT_EQ(Item<TAMDFormOfPayment>(loaded->file->FPs(), 0).Unformatted(), "CASH");
  EXPECT_EQ(loaded->file->TicketedSegments().Count(), 0);
  EXPECT_EQ(loaded->file->RMRemarks().Count(), 0);
}

// Content detection passes over line breaks and form feeds before "AIR"; the
// reader does too, so such a file reads as it does without them (a version
// read from byte 0 would be 0 and drop every field that depends on it).
TEST(AMDFileTest, LineBreaksBeforeTheBlockHeaderAreNoPartOfTheBooking) {
  RegisterAMDReader();
  const std::string fixture = testing::ReadFixture("air/leading_line_break.crlf");
  ASSERT_EQ(fixture.substr(0, 2), "\r\n");
  const std::string bare = fixture.substr(2);
  const auto expected = Load(bare);
  ASSERT_EQ(expected->file->AMDHeader().VersionNumber(), 206);
  const std::string twpnr = expected->file->AsXML();
  for (const char* lead : {"\r\n", "\n", "\r", "\f", "\r\n\r\n\f\n", "\xEF\xBB\xBF\r\n", "\r\n\xEF\xBB\xBF\r\n"}) {
    SCOPED_TRACE(testing::Replace(testing::Replace(lead, "\r", "CR "), "\n", "LF "));
    const auto loaded = Load(lead + bare);
    const TAMDFile& file = *loaded->file;
    EXPECT_EQ(file.AMDHeader().MessageTag(), "BLK");
    EXPECT_EQ(file.AMDHeader().VersionNumber(), 206);
    ASSERT_EQ(file.TicketedSegments().Count(), 1);
    EXPECT_EQ(Item<TAMDTicketedAir>(file.TicketedSegments(), 0).MealCode(), "M");
    EXPECT_EQ(loaded->file->AsXML(), twpnr);
    EXPECT_EQ(loaded->log, expected->log);  // nothing was passed over that a warning should name
  }
  // As the booking-file processor loads it: typed from its content.
  std::unique_ptr<crs::TCRSFile> detected = testing::LoadBooking(fixture);
  EXPECT_EQ(detected->GetCRSType(), crs::crsAMD);
  EXPECT_EQ(detected->AsXML(), twpnr);
  // A text of nothing but line breaks has no block header to read.
  EXPECT_NE(LoadFailure("\r\n\r\n\f"), "");
}

TEST(AMDFileTest, AHashAtTheEleventhCharacterIsTheSeparatorThroughout) {
  auto loaded = Load(testing::ReadFixture("air/v205_hash.lf"));
  EXPECT_EQ(loaded->file->Separator(), '#');
  EXPECT_EQ(loaded->file->AIRHeader().OrderNumber(), "ORD7");
  EXPECT_EQ(loaded->file->TicketedSegments().Count(), 1);
}

// "C-7906/ 1984LXSU" lacks the "-" after the sine: the read up to "-" ends at
// the line end instead of taking the "D-" and "G-" lines into the sine.
TEST(AMDFileTest, AServicingCarrierLineWithoutItsDashLeavesTheNextRecords) {
  const auto loaded = Load(testing::ReadFixture("air/servicing_carrier_no_dash.crlf"));
  const TAMDFile& file = *loaded->file;
  const TAMDServicingCarrier& carrier = file.ServicingCarrier();
  EXPECT_EQ(carrier.ServicingCarrierCode(), "7906");
  EXPECT_EQ(carrier.OrignalBookingAgentSine(), "1984LXSU");
  EXPECT_EQ(carrier.TicketingAgentSine(), "");
  EXPECT_EQ(carrier.PricingCode(), ' ');
  EXPECT_EQ(carrier.FareCalculationIndicator(), ' ');
  EXPECT_EQ(file.GetPNRLocator(), "XYZ789");
  EXPECT_DOUBLE_EQ(file.GetPNRCreationDateTime(), EncodeDate(2023, 12, 20));
  EXPECT_DOUBLE_EQ(file.PNRDate().AIRCreationDate().AsDate(), EncodeDate(2023, 12, 22));
  EXPECT_EQ(file.SalesIndicator().ISOCountryCode(), "GB");
  ASSERT_EQ(file.TicketedSegments().Count(), 1);
  EXPECT_DOUBLE_EQ(Item<TAMDTicketedAir>(file.TicketedSegments(), 0).DepartureDate().AsDate(),
                   EncodeDate(2023, 12, 28));
  EXPECT_EQ(file.Names().Count(), 1);
  EXPECT_EQ(loaded->warnings, std::vector<std::string>{"\"C-\" record at line 6: no \"-\" before the end of its line; "
                                                       "the record is read up to there"});
}

// Every read "up to" a terminator stays on its line: a record whose line
// lacks the terminator keeps what it read up to the line end, the fields
// after it stay empty, a warning names it and its line, and the next line is
// a record of its own. A well-formed line warns of nothing.
TEST(AMDFileTest, ReadsUpToATerminatorEndAtTheLineEnd) {
  std::string car = testing::FirstLines(
      testing::ReadFixture("air/full.crlf").substr(testing::ReadFixture("air/full.crlf").find("U-011 ;012CCR")), 1);
  car.resize(car.size() - 2);  // without its line end
  const struct {
    std::string line;
    std::string warning;  // "" for none
    std::function<void(const TAMDFile&)> check;
  } cases[] = {
      {"C-7906/ 1234AASU-5678AASU-B-X", "",
       [](const TAMDFile& f) { EXPECT_EQ(f.ServicingCarrier().FareCalculationIndicator(), 'X'); }},
      {"C-7906/ 1234AASU-5678AASU", "\"C-\" record at line 6: no \"-\" before the end of its line",
       [](const TAMDFile& f) {
         EXPECT_EQ(f.ServicingCarrier().TicketingAgentSine(), "5678AASU");
         EXPECT_EQ(f.ServicingCarrier().PricingCode(), ' ');
       }},
      {"C-7906/ 1234AASU-5678AASU-B", "\"C-\" record at line 6: no \"-\" before the end of its line",
       [](const TAMDFile& f) {
         EXPECT_EQ(f.ServicingCarrier().PricingCode(), 'B');
         EXPECT_EQ(f.ServicingCarrier().FareCalculationIndicator(), ' ');
       }},
      {"T-K1251234567890", "\"T-\" record at line 6: no \"-\" before the end of its line",
       [](const TAMDFile& f) {
         ASSERT_EQ(f.TicketNumbers().Count(), 1);
         EXPECT_EQ(Item<TAMDTicket>(f.TicketNumbers(), 0).NumericAirlineCode(), "1251234567890");
         EXPECT_EQ(Item<TAMDTicket>(f.TicketNumbers(), 0).TicketNumber(), "");
       }},
      {"U-005X;006HTL BWHK01;HK1;28DEC;02JAN;LON;LONDON;FREE",
       "\"U-\" record at line 6: no \" \" before the end of its line",
       [](const TAMDFile& f) {
         ASSERT_EQ(f.UnticketedSegments().Count(), 1);
         const auto& hotel = Item<TAMDManualHotel>(f.UnticketedSegments(), 0);
         EXPECT_EQ(hotel.SupplierCode(), "BWHK01;HK1;28DEC;02JAN;LON;LONDON;FREE");
         EXPECT_DOUBLE_EQ(hotel.InDate().AsDate(), 0);
       }},
      {"U-005X;006HTL BW HK01;HK1;28DEC;02JAN;LON;LONDON;FREE",
       "\"U-\" record at line 6: no \" \" before the end of its line",
       [](const TAMDFile& f) {
         ASSERT_EQ(f.UnticketedSegments().Count(), 1);
         EXPECT_EQ(Item<TAMDManualHotel>(f.UnticketedSegments(), 0).PNRStatusNumRooms(),
                   "HK1;28DEC;02JAN;LON;LONDON;FREE");
       }},
      {"U-009 ;010CAR ZI HK01;HK1;28DEC;30DEC;CDG;PARIS;ECAR",
       "\"U-\" record at line 6: no \" \" before the end of its line",
       [](const TAMDFile& f) { ASSERT_EQ(f.UnticketedSegments().Count(), 1); }},
      {"U-007 ;008HHL RT HK01;HK1 28DEC;30DEC;PAR;PARIS;2A1KRAC;C;EURGBP;150.00;P1;P2;P3",
       "\"U-\" record at line 6: fewer than 10 \";\" before the end of its line",
       [](const TAMDFile& f) {
         ASSERT_EQ(f.UnticketedSegments().Count(), 1);
         const auto& hotel = Item<TAMDAutomatedHotel>(f.UnticketedSegments(), 0);
         EXPECT_EQ(hotel.PricingText(), "P1;P2;P3");
         EXPECT_EQ(hotel.PropertyID(), "");
       }},
      {testing::Replace(car, "COV-", "   "), "\"U-\" record at line 6: no \"COV-\" before the end of its line",
       [](const TAMDFile& f) {
         ASSERT_EQ(f.UnticketedSegments().Count(), 1);
         const auto& rental = Item<TAMDAutomatedCar>(f.UnticketedSegments(), 0);
         EXPECT_EQ(rental.SurchargeInfo().Unformatted().substr(0, 16), "AIRPORT FEE 20.0");
         EXPECT_EQ(rental.CoverageInfo().Unformatted(), "");
         EXPECT_EQ(rental.CarGroup(), "");
       }},
      {testing::Replace(car, "VEH-", "   "), "\"U-\" record at line 6: no \"VEH-\" before the end of its line",
       [](const TAMDFile& f) {
         ASSERT_EQ(f.UnticketedSegments().Count(), 1);
         EXPECT_EQ(Item<TAMDAutomatedCar>(f.UnticketedSegments(), 0).CoverageInfo().Unformatted().substr(0, 8),
                   "CDW 1000");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto loaded = Load(Head() + kDates + c.line + "\r\nRM*NEXT RECORD\r\nI-001;01SMITH/JOHN MR\r\n");
    c.check(*loaded->file);
    ASSERT_EQ(loaded->file->RMRemarks().Count(), 1);
    EXPECT_EQ(Item<TAMDRMRemark>(loaded->file->RMRemarks(), 0).RemarkText(), "NEXT RECORD");
    EXPECT_EQ(loaded->file->Names().Count(), 1);
    if (c.warning.empty()) {
      EXPECT_TRUE(loaded->warnings.empty());
    } else {
      ASSERT_EQ(loaded->warnings.size(), 1u);
      EXPECT_EQ(loaded->warnings[0], c.warning + "; the record is read up to there");
    }
    // The last line of a text, without a line end, stops at the text's end.
    const auto last = Load(Head() + kDates + c.line);
    EXPECT_EQ(last->warnings.size(), c.warning.empty() ? 0u : 1u);
  }
}

TEST(AMDFileTest, FailuresAreLoggedAndCardNumbersNeverAre) {
  auto loaded = Load(testing::ReadFixture("air/full.crlf"));
  EXPECT_FALSE(loaded->log.empty());
  for (const std::string& line : loaded->log) {
    EXPECT_EQ(line.find("4111111111111111"), std::string::npos) << line;
    EXPECT_EQ(line.find("371449635398431"), std::string::npos) << line;
  }
  std::vector<std::string> log;
  auto file = std::make_unique<TAMDFile>([&](int level, const std::string& line) {
    EXPECT_EQ(level, 4);
    log.push_back(line);
  });
  platform::TMemoryStream stream(Head() + kDates + "SSR DOCS-BA  HK1/X\r\n");
  EXPECT_THROW(file->LoadFromStream(stream), crs::ECRSException);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "SSR object load failed");
  EXPECT_EQ(log.back(), "An unexpected error halted the loading process: Invalid SSR");
}

TEST(AMDExtractorTest, LocatorAndDates) {
  const struct {
    std::string text;
    std::string error, locator;
    double created, file;
    bool cut = false;  // the "D-" line lacks a separator: the load warns of it at its line
  } cases[] = {
      {Head() + kDates, "", "ABC123", EncodeDate(2023, 12, 20), EncodeDate(2023, 12, 22)},
      {Head(), "", "ABC123", 0, 0},  // no "D-" line: dates 0
      // As the reader reads it: the first field is the creation date, the
      // rest of the line after the second separator the file's date.
      {Head() + "D-231220;231221\r\n", "", "ABC123", EncodeDate(2023, 12, 20), 0, true},
      {Head() + "D- 231220 ;;231222;X\r\n", "", "ABC123", EncodeDate(2023, 12, 20), 0},
      {Head() + "D-231220\r\n", "", "ABC123", EncodeDate(2023, 12, 20), 0, true},
      {kDates + "RM NOTHING\r\n", "Unable to determine PNR", "", 0, 0},  // no "AMD" line
  };
  for (const auto& c : cases) {
    TAMDPNRAttributeExtractor extractor;
    platform::TMemoryStream stream(c.text);
    if (!c.error.empty()) {
      try {
        extractor.Extract(stream);
        ADD_FAILURE() << "no failure";
      } catch (const crs::EAttributeExtractorMissingDataError& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
      continue;
    }
    extractor.Extract(stream);
    EXPECT_EQ(extractor.PNRLocator(), c.locator);
    EXPECT_DOUBLE_EQ(extractor.PNRCreationDateTime(), c.created);
    EXPECT_DOUBLE_EQ(extractor.FileModifiedDateTime(), c.file);
    // The reader splits the same line the same way: the two never disagree.
    // A "D-" line cut short is read up to its line end, with a warning.
    auto loaded = Load(c.text);
    if (c.cut) {
      ASSERT_EQ(loaded->warnings.size(), 1u) << c.text;
      EXPECT_NE(loaded->warnings[0].find("\"D-\" record at line 5"), std::string::npos) << loaded->warnings[0];
    }
    EXPECT_EQ(loaded->file->GetPNRLocator(), c.locator) << c.text;
    EXPECT_DOUBLE_EQ(loaded->file->GetPNRCreationDateTime(), c.created) << c.text;
    EXPECT_DOUBLE_EQ(loaded->file->PNRDate().AIRCreationDate().AsDate(), c.file) << c.text;
  }
}

// Each fixture with one line repeated, cut short or with a byte changed
// loads, or fails with an error that names the line.
TEST(AMDDamageTest, DamagedFixturesLoadOrFailNamingTheLine) {
  RegisterAMDReader();
  for (const char* fixture : {"air/full.crlf", "air/v205_hash.lf"}) {
    SCOPED_TRACE(fixture);
    const std::string bytes = testing::ReadFixture(fixture);
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] == '\n') starts.push_back(i + 1);
    std::vector<std::string> variants;
    for (std::size_t n = 0; n + 1 < starts.size(); ++n) {
      const std::string line = bytes.substr(starts[n], starts[n + 1] - starts[n]);
      const std::string body = line.substr(0, line.find_first_of("\r\n"));
      variants.push_back(bytes.substr(0, starts[n + 1]) + line + bytes.substr(starts[n + 1]));  // repeated
      variants.push_back(bytes.substr(0, starts[n]) + body.substr(0, body.size() / 2) + line.substr(body.size()) +
                         bytes.substr(starts[n + 1]));  // cut short
      for (char c : {'#', ';', 'Z', '\0', '9'}) {
        std::string changed = bytes;
        changed[starts[n] + body.size() / 2] = c;
        variants.push_back(changed);
      }
    }
    for (const std::string& variant : variants) {
      try {
        testing::LoadBooking(variant, crs::crsAMD)->AsXML();
      } catch (const std::logic_error& e) {
        ADD_FAILURE() << "programming error: " << e.what();
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("(line "), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace kestrin::readers
