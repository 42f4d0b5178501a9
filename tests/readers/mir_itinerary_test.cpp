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
using mir_test::LoadWarned;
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
  auto file = Load(Header() + "A09011 LINE ONE\r\nLINE TWO\r\n\r\nA09021 ONLY\r\nA10" + std::string(90, '1') +
                   "\r\n\r\n" + Fop() + "\r\n");
  ASSERT_EQ(file->FareConstructionItems().Count(), 2);
  EXPECT_EQ(file->FareConstructionItems().Items(0).FirstLine(), "LINE ONE");
  EXPECT_EQ(file->FareConstructionItems().Items(0).SecondLine(), "LINE TWO");
  EXPECT_EQ(file->FareConstructionItems().Items(1).FirstLine(), "ONLY");
  EXPECT_EQ(file->FareConstructionItems().Items(1).SecondLine(), "");
  EXPECT_EQ(file->FareConstructionItems().Items(1).VATAmount(), "");
  EXPECT_EQ(file->TicketExchangeItems().Count(), 1);
}

// The column after the fare type is a blank on some records and the first
// character of the fare construction on others.
TEST(MIRFile, FareConstructionKeepsTheCharacterAfterTheFareTypeUnlessBlank) {
  const struct {
    const char* name;
    std::string body;
    int count;
    std::string firstLine, secondLine;
  } cases[] = {
      {"a blank is passed over", "A09011 LON BA NYC\r\nROE1.0\r\n\r\n", 1, "LON BA NYC", "ROE1.0"},
      {"a letter begins the text", "A09011IEV PS PAR\r\nROE1.0\r\n\r\n", 1, "IEV PS PAR", "ROE1.0"},
      {"a digit begins the text", "A090112OCT IEV PS PAR\r\n\r\n", 1, "2OCT IEV PS PAR", ""},
      {"and so does a letter alone on its line", "A09011I\r\nROE1.0\r\n\r\n", 1, "I", "ROE1.0"},
      {"with a line feed alone as line end", "A09011IEV PS PAR\nROE1.0\n\n", 1, "IEV PS PAR", "ROE1.0"},
      {"two blanks keep the second", "A09011  LON\r\n\r\n", 1, " LON", ""},
      {"a line end after the fare type ends the section", "A09011\r\nA09021IEV\r\n\r\n", 2, "", ""},
      {"a text at the end of the booking", "A09011IEV PS PAR", 1, "IEV PS PAR", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = Load(Header() + c.body);
    ASSERT_EQ(file->FareConstructionItems().Count(), c.count);
    EXPECT_EQ(file->FareConstructionItems().First().FirstLine(), c.firstLine);
    EXPECT_EQ(file->FareConstructionItems().First().SecondLine(), c.secondLine);
  }
  // The fixture: the first construction's text starts right after the fare
  // type, the second one's after a blank.
  auto file = Load(testing::ReadFixture("mir/fare_construction_first_character.mir.crlf"));
  ASSERT_EQ(file->FareConstructionItems().Count(), 2);
  EXPECT_EQ(file->FareConstructionItems().Items(0).FirstLine(), "IEV PS PAR 250.00 NUC250.00END ROE1.000000");
  EXPECT_EQ(file->FareConstructionItems().Items(0).SecondLine(), "XT 12.00UA 5.00YK");
  EXPECT_EQ(file->FareConstructionItems().Items(1).FirstLine(), "PAR PS IEV 250.00 NUC250.00END");
}

// An A08 line's fixed part up to column 43, then its items.
std::string FareBasis(const std::string& items, const std::string& itinerary = "01") {
  return "A0801" + itinerary + "YLOWFARE" + "  450.00" + "15APR26" + "15APR27" + "TD    " + items;
}

// The endorsement is found wherever an item begins on the line, also after
// items this reader does not keep.
TEST(MIRFile, FareBasisFindsTheEndorsementWhereverAnItemBegins) {
  const struct {
    const char* name;
    std::string items;
    std::string endorsement;
  } cases[] = {
      {"first item", "E:" + Pad("NONREF", 60), "NONREF"},
      {"after another item", "BG:20K E:" + Pad("NONREF", 60), "NONREF"},
      {"after two others", "BG:20K FC:ABC E:" + Pad("NONREF", 60), "NONREF"},
      {"after a blank", " E:" + Pad("NONREF", 60), "NONREF"},
      {"a second E: joins the parts", "BG:20K E:" + Pad("NONREF E:VALID BA ONLY", 60), "NONREF / VALID BA ONLY"},
      {"right after an endorsement", "E:" + Pad("FIRST", 60) + "E:" + Pad("SECOND", 60), "SECOND"},
      {"E: ending another key is none", "FARE:" + Pad("NONREF", 60), ""},
      {"nor inside an item", "BG:20KE:" + Pad("NONREF", 60), ""},
      {"nor in lower case", "BG:20K e:" + Pad("NONREF", 60), ""},
      {"no items", "", ""},
      {"an E at the line end", "BG:20K E", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    auto file = LoadWarned(Header() + FareBasis(c.items) + "\r\n" + Pax("A/B") + "\r\n", warnings);
    ASSERT_EQ(file->FareBasisItems().Count(), 1);
    EXPECT_EQ(file->FareBasisItems().First().Endorsement(), c.endorsement);
    EXPECT_EQ(file->FareBasisItems().First().FareBasisCode(), "YLOWFARE");
    EXPECT_EQ(file->Passengers().Count(), 1);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
  }
}

// An endorsement shorter than its 60 columns never takes the record on the
// next line: it ends with its line. That line is the last of its record,
// which a file may have lost the blanks of on the way: it reads as if they
// were there, without a warning. Where the 60 columns reach a record past a
// line that opens none, the endorsement ends with its own line and the load
// warns, and of the line passed over too.
TEST(MIRFile, FareBasisEndorsementEndsBeforeARecord) {
  const struct {
    const char* name;
    std::string next;
    int passengers, fareBases;
  } cases[] = {
      {"a passenger", Pax("A/B") + "\r\n", 1, 1},
      {"a fare basis in lower case", "a" + FareBasis("", "02").substr(1) + "\r\n", 0, 2},
      {"a second booking's header", Header(), 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    auto file = LoadWarned(Header() + FareBasis("BG:20K E:NONREF E:BA ONLY") + "\r\n" + c.next, warnings);
    ASSERT_EQ(file->FareBasisItems().Count(), c.fareBases);
    EXPECT_EQ(file->FareBasisItems().First().Endorsement(), "NONREF / BA ONLY");
    EXPECT_EQ(file->Passengers().Count(), c.passengers);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
  }
  {
    std::vector<std::string> warnings;
    auto file = LoadWarned(Header() + FareBasis("E:NONREF") + "\r\nVALID\r\n" + Pax("A/B") + "\r\n", warnings);
    ASSERT_EQ(file->FareBasisItems().Count(), 1);
    EXPECT_EQ(file->FareBasisItems().First().Endorsement(), "NONREF");
    EXPECT_EQ(file->Passengers().Count(), 1);
    EXPECT_EQ(warnings, (std::vector<std::string>{"A08 record on line 7: the endorsement ends with its line, before "
                                                  "the record on line 9",
                                                  "Text at line 8 (\"VAL\") opens no record: it is passed over with "
                                                  "the rest of its line"}));
  }
  // A line that opens no record is read on as the endorsement's remainder.
  std::vector<std::string> warnings;
  auto file = LoadWarned(Header() + FareBasis("E:NONREF") + "\r\n" + Pad("VALID BA ONLY", 60) + "\r\n", warnings);
  ASSERT_EQ(file->FareBasisItems().Count(), 1);
  EXPECT_TRUE(file->FareBasisItems().First().Endorsement().starts_with("NONREF\r\nVALID BA ONLY"));
  EXPECT_TRUE(warnings.empty());

  // The fixture: an endorsement after a baggage item, padded to its width,
  // and a short one on the last line of its record, before a fare
  // construction.
  file = LoadWarned(testing::ReadFixture("mir/fare_basis_endorsement_after_item.mir.crlf"), warnings);
  ASSERT_EQ(file->FareBasisItems().Count(), 2);
  EXPECT_EQ(file->FareBasisItems().Items(0).Endorsement(), "NONREF / VALID BA ONLY");
  EXPECT_EQ(file->FareBasisItems().Items(1).Endorsement(), "NON END");
  ASSERT_EQ(file->FareConstructionItems().Count(), 1);
  EXPECT_EQ(file->FareConstructionItems().First().FirstLine(), "LON BA NYC 450.00 NUC450.00END");
  EXPECT_TRUE(warnings.empty()) << warnings.front();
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

// The fixture's lines end with LF; the text is read with its line ends as
// CR LF, as every other MIR text, so the field holds the same whatever its
// line ends.
TEST(MIRFile, FormOfPaymentFreeTextRunsAcrossTheLineEnd) {
  auto file = Load(testing::ReadFixture("mir/apollo.mir"));
  ASSERT_EQ(file->FormOfPaymentItems().Count(), 1);
  EXPECT_EQ(file->FormOfPaymentItems().First().FreeText(), "SHORT\r\nCONTINUED ON THE NEXT LINE AND BEY");
  EXPECT_EQ(file->FormOfPaymentItems().First().FreeText().size(), 41u);
}

}  // namespace
}  // namespace kestrin::readers
