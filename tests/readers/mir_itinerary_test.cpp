#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "readers/mir_itinerary.h"
#include "readers/mir_objects.h"
#include "readers/mir_test_support.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using mir_test::Contains;
using mir_test::Header;
using mir_test::Load;
using mir_test::LoadFails;
using mir_test::Pad;
using mir_test::Pax;
using platform::Currency;

// An air segment's fixed part up to column 103; nextDay is column 46.
std::string Segment(char nextDay = '2') {
  return "A04" + std::string("01") + "BA" + "125" + Pad("BRITISH AIR", 12) + "0117" + "Y " + "HK" + "15APR" + "0930 " +
         "1230 " + std::string(1, nextDay) + "LHR" + Pad("LONDON", 13) + "JFK" + Pad("NEW YORK", 13) + "I" + "Y" +
         "M   " + "O" + "0" + "20K" + "777 " + "T5 " + "03456" + "1" + "1";
}

// A form of payment's fixed part.
std::string Fop() {
  return "A11CC" + std::string("      100.00") + "N" + "VI" + Pad("4111", 20) + "1228" + " " + "Y" + "AP1234" + "OPT";
}

TEST(MIRFile, PassengerOptionalLine) {
  const std::string nr = "NR:" + Pad("SMITH REMARK", 33);
  const struct {
    const char* name;
    std::string body;
    int passengers;
    std::string remarks;
    int segments;
  } cases[] = {
      {"lower-case label starts the next passenger", Pax("A/B") + "\r\na02" + Pax("C/D").substr(3) + "\r\n", 2, "", 0},
      {"NR: fills the remarks", Pax("A/B") + "\r\n" + nr + "\r\n", 1, nr.substr(3), 0},
      {"XYZNR: recognises nothing", Pax("A/B") + "\r\nXYZ" + nr + "\r\n", 1, "", 0},
      {"an empty optional line keeps the defaults", Pax("A/B") + "\r\n\r\n" + Segment() + "\r\n", 1, "", 1},
      // Mended: a section label on the optional line is never swallowed.
      {"a label line is not an optional line", Pax("A/B") + "\r\n" + Segment() + "\r\n", 1, "", 1},
      // Mended: fewer than three characters after the passenger end it.
      {"a passenger at the end of the text", Pax("A/B") + "\r\n", 1, "", 0},
      {"and without its line end", Pax("A/B"), 1, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = Load(Header() + c.body);
    ASSERT_EQ(file->Passengers().Count(), c.passengers);
    EXPECT_EQ(file->Passengers().First().NameFieldRemarks(), c.remarks);
    EXPECT_EQ(file->Passengers().First().PaxName().Surname(), "A");
    EXPECT_EQ(file->AirSegments().Count(), c.segments);
  }
  // A control character in the name is no part of it: the name decodes
  // the same from the TWPNR, which cannot carry it.
  auto named = Load(Header() + Pax(std::string("JONES/TOM M\x1aR")) + "\r\n");
  EXPECT_EQ(named->Passengers().First().PaxName().Title(), "MR");
  EXPECT_EQ(named->Passengers().First().PaxName().Forename(), "TOM");
  // Every key of the optional line, and a date that does not convert.
  auto file = Load(Header() + Pax("A/B") + "\r\n" + "T:" + Pad("DR", 13) + "A:045G:FS:YC:GBP:" + Pad("P1", 33) +
                   "D:31FEB30SC:07STOCK000009\r\n");
  const TMIRPassenger& pax = file->Passengers().First();
  EXPECT_EQ(pax.Title(), Pad("DR", 13));
  EXPECT_EQ(pax.Age(), 45);
  EXPECT_EQ(pax.Gender(), "F");
  EXPECT_TRUE(pax.PrefersSmoking());
  EXPECT_EQ(pax.CountryCode(), "GB");
  EXPECT_EQ(pax.PassportNumber(), Pad("P1", 33));
  EXPECT_EQ(pax.PassportExpires(), 0);
  EXPECT_EQ(pax.DocumentsIssued(), 7);
  EXPECT_EQ(pax.StockControlNumber(), "STOCK000009");
}

TEST(MIRFile, AirSegmentDayIndicatorsAndKeyedItems) {
  const struct {
    const char* name;
    char nextDay;
    std::string items;
    int nextDayArrival, interNextDay;
    std::string group;
    bool ticketed;
    int journey;
  } cases[] = {
      {"blank day indicators", ' ', "COG:BOS" + Pad("BOSTON", 13) + " 1100 ", 0, -2, "", false, 0},
      {"day after", '3', "COG:BOS" + Pad("BOSTON", 13) + "41100 ", 1, 2, "", false, 0},
      {"day before", '1', "", -1, 0, "", false, 0},
      {"items one after another", '2', "CGR:ABC123TK:YJT:02.35", 0, 0, "ABC123", true, 155},
      {"a leading blank hides every item", '2', " CGR:ABC123TK:Y", 0, 0, "", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = Load(Header() + Segment(c.nextDay) + c.items + "\r\n");
    ASSERT_EQ(file->AirSegments().Count(), 1);
    const TMIRAirSegment& segment = file->AirSegments().First();
    EXPECT_EQ(segment.NextDayArrival(), c.nextDayArrival);
    EXPECT_EQ(segment.InterNextDayArrival(), c.interNextDay);
    EXPECT_EQ(segment.GroupRecordLocator(), c.group);
    EXPECT_EQ(segment.Ticketed(), c.ticketed);
    EXPECT_EQ(segment.SegmentJourneyTime(), c.journey);
  }
  // A journey time that is no number fails the section and the file.
  const auto log = LoadFails(Header() + Segment() + "JT:AB.CD\r\n");
  try {
    Load(Header() + Segment() + "\r\n" + Segment() + "JT:AB.CD\r\n");
    ADD_FAILURE() << "no failure";
  } catch (const crs::ECRSException& e) {
    EXPECT_STREQ(e.what(), "'AB' is not a valid integer value (line 8)");
  }
  try {
    Load(Header() + Segment().substr(0, 50));
    ADD_FAILURE() << "no failure";
  } catch (const crs::ECRSFileFormat& e) {
    EXPECT_STREQ(e.what(), "Invalid CRS File Format - \"\": the text ends inside a section (line 7)");
  }
  EXPECT_TRUE(Contains(log, "A04 Air Segment object load failed"));
  EXPECT_TRUE(Contains(log, "An unexpected error halted the loading process: "));
}

std::string Fare(const std::string& after) {
  return "A07" + std::string("01") + "GBP" + "      450.00" + "GBP" + "      487.50" + "USD" + "      600.00" + after;
}

TEST(MIRFile, FareValueNetRemitTaxesAndIndividualTaxes) {
  auto file = Load(Header() + Fare("NR:  400.00GBPT1:   10.00GBT2:    2.50UBT3:    1.25XT") + "\r\n" +
                   "IT:   20.00YQ    5.00YR\r\n" + Pax("A/B") + "\r\n");
  ASSERT_EQ(file->FareValues().Count(), 1);
  const TMIRFareValue& fare = file->FareValues().First();
  EXPECT_TRUE(fare.NetRemit());
  EXPECT_EQ(fare.NetRemitAmount(), Currency::FromRaw(4000000));
  EXPECT_EQ(fare.TaxCurrency(), "GBP");
  EXPECT_EQ(fare.Tax1ID(), "GB");
  EXPECT_EQ(fare.TaxTotal(), Currency::FromRaw(137500));
  ASSERT_EQ(fare.IndividualTaxes().Count(), 2);
  EXPECT_EQ(fare.IndividualTaxes().Items(0).TaxNumber(), 1);
  EXPECT_EQ(fare.IndividualTaxes().Items(1).TaxNumber(), 2);
  EXPECT_EQ(fare.IndividualTaxes().Items(1).TaxID(), "YR");
  EXPECT_EQ(file->Passengers().Count(), 1);

  const struct {
    const char* name;
    std::string after;
    bool netRemit;
    std::string taxCurrency;
  } cases[] = {
      {"line ends after the amounts", "", false, ""},
      {"no net remit, taxes", "GBPT1:   10.00GB", false, "GBP"},
      {"net remit, then the line ends", "NR:  400.00", true, ""},
      // Mended: a line end right after the tax currency ends the tax line;
      // the passenger on the next line is not read as taxes.
      {"tax currency alone", "GBP", false, "GBP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = Load(Header() + Fare(c.after) + "\r\n" + Pax("A/B") + "\r\n");
    ASSERT_EQ(f->FareValues().Count(), 1);
    EXPECT_EQ(f->FareValues().First().NetRemit(), c.netRemit);
    EXPECT_EQ(f->FareValues().First().TaxCurrency(), c.taxCurrency);
    EXPECT_EQ(f->Passengers().Count(), 1);
  }
}

TEST(MIRFile, FareConstructionEndsAtAnEmptyLineOrTheNextFareLabel) {
  auto file = Load(Header() + "A09011XLINE ONE\r\nLINE TWO\r\n\r\nA09021XONLY\r\nA10" + std::string(90, '1') +
                   "\r\n\r\n" + Fop() + "\r\n");
  ASSERT_EQ(file->FareConstructionItems().Count(), 2);
  EXPECT_EQ(file->FareConstructionItems().Items(0).FirstLine(), "LINE ONE");
  EXPECT_EQ(file->FareConstructionItems().Items(0).SecondLine(), "LINE TWO");
  EXPECT_EQ(file->FareConstructionItems().Items(1).FirstLine(), "ONLY");
  EXPECT_EQ(file->FareConstructionItems().Items(1).SecondLine(), "");
  EXPECT_EQ(file->FareConstructionItems().Items(1).VATAmount(), "");
  EXPECT_EQ(file->TicketExchangeItems().Count(), 1);
}

std::string Coupon(const std::string& amount) {
  return "GBP" + amount + "XXXXXX" + "   25.00" + "GB" + "XXX" + "   12.50" + "UB" + "XXX" + std::string(10, ' ') +
         "XXX" + std::string(10, ' ') + "XXX" + std::string(10, ' ') + "      487.50" + "      -10.00";
}

TEST(MIRFile, CouponExchangeLines) {
  const std::string exchange = "A10" + std::string("01") + "10MAR26" + "12345678" + "LON " + "    45.00" + "INV000002" +
                               Pad("CASH", 19) + "    10.00" + "     1.00" + "EXCH\r\n";
  ASSERT_EQ(Coupon("      450.00").size(), 107u);
  // 106 characters: an item with every field empty.
  auto file = Load(Header() + exchange + Coupon("      450.00").substr(1) + "\r\n\r\n");
  const auto& gcs = static_cast<const TMIRTicketExchangeGCS&>(file->TicketExchangeItems().First());
  ASSERT_EQ(gcs.CouponExchanges().Count(), 1);
  EXPECT_EQ(gcs.CouponExchanges().Items(0).ExchangeTicketCurrency(), "");
  EXPECT_EQ(gcs.CouponExchanges().Items(0).Taxes().Count(), 0);
  // 107 characters with a blank exchange amount fails the section.
  const auto log = LoadFails(Header() + exchange + Coupon(std::string(12, ' ')) + "\r\n\r\n");
  EXPECT_TRUE(Contains(log, "A10 Ticket Exchange (GCS) object load failed"));
  // Mended: the next section label ends the coupon lines.
  file = Load(Header() + exchange + Coupon("      450.00") + "\r\n" + Fop() + "\r\n");
  EXPECT_EQ(static_cast<const TMIRTicketExchangeGCS&>(file->TicketExchangeItems().First()).CouponExchanges().Count(),
            1);
  EXPECT_EQ(file->FormOfPaymentItems().Count(), 1);
}

TEST(MIRFile, ApolloTaxEntries) {
  TMIRFile file;
  const struct {
    const char* text;
    int count;
  } cases[] = {
      {"T1:   12.50XTT0:    5.00YQ", 1},
      {"TX:   12.50XT", 0},
      {"T1:   12.50XTT2:    5.00Y", 1},  // a short last entry is left
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TMIRTicketExchangeAPO exchange(file, "");
    exchange.DecodeTaxes(c.text);
    ASSERT_EQ(exchange.Taxes().Count(), c.count);
    if (c.count == 0) continue;
    EXPECT_EQ(exchange.Taxes().Items(0).TaxNumber(), 1);
    EXPECT_EQ(exchange.Taxes().Items(0).TaxAmount(), Currency::FromRaw(125000));
    EXPECT_EQ(exchange.Taxes().Items(0).TaxID(), "XT");
  }
  TMIRTicketExchangeAPO exchange(file, "");
  EXPECT_THROW(exchange.DecodeTaxes("T1:  12,5.0 XT"), platform::EConvertError);
}

TEST(MIRFile, FormOfPaymentFreeTextRunsAcrossTheLineEnd) {
  auto file = Load(testing::ReadFixture("mir/apollo.mir"));
  ASSERT_EQ(file->FormOfPaymentItems().Count(), 1);
  EXPECT_EQ(file->FormOfPaymentItems().First().FreeText(), "SHORT\nCONTINUED ON THE NEXT LINE AND BEYO");
  EXPECT_EQ(file->FormOfPaymentItems().First().FreeText().size(), 41u);
}

}  // namespace
}  // namespace kestrin::readers
