#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crs/file_factory.h"
#include "platform/stream.h"
#include "readers/mir_objects.h"
#include "readers/reader_golden.h"
#include "support/test_support.h"
#include "text/text_dates.h"

namespace kestrin::readers {
namespace {

using platform::Currency;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Pad(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

// The six header lines of the MIR fixture, with the transmitting system ts.
std::string Header(const std::string& ts = "1G") {
  const std::string fixture = testing::ReadFixture("mir/gcs.mir.crlf");
  std::size_t end = 0;
  for (int line = 0; line < 6; ++line) end = fixture.find("\r\n", end) + 2;
  std::string header = fixture.substr(0, end);
  header.replace(2, 2, ts);
  return header;
}

// A passenger's first line (79 columns and a rest).
std::string Pax(const std::string& name, const std::string& invoice = "") {
  return "A02" + Pad(name, 33) + "TXN00000001" + "6" + "1234567890" + "01" + Pad(invoice, 9) + "P00001" + "01" + "00" +
         "XX";
}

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

std::unique_ptr<TMIRFile> Load(const std::string& text, std::vector<std::string>* log = nullptr) {
  auto file = std::make_unique<TMIRFile>([log](int, const std::string& line) {
    if (log != nullptr) log->push_back(line);
  });
  platform::TMemoryStream stream(text);
  file->LoadFromStream(stream);
  return file;
}

// The load fails; answers the log lines.
std::vector<std::string> LoadFails(const std::string& text) {
  std::vector<std::string> log;
  EXPECT_ANY_THROW(Load(text, &log)) << text;
  return log;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(MIRFile, LabelsAreReadInAnyCaseAcrossLineEndsAndUnknownOnesSkipLine) {
  const std::string text = Replace(Header(), "T5", "t5") + "a00first remark\r\n" + "A06 a whole line skipped A00\r\n" +
                           "A27 A01 skipped too\r\n" + "A0\r\n1ACME LTD\r\n" + "  A00 not at a line start\r\n";
  auto file = Load(text);
  EXPECT_EQ(file->MIRHeader().RecordLocator(), "ABC123");
  ASSERT_EQ(file->CustomerRemarks().Count(), 1);
  EXPECT_EQ(file->CustomerRemarks().First().CustomerRemark(), "first remark");
  ASSERT_EQ(file->CorporateNames().Count(), 1);
  EXPECT_EQ(file->CorporateNames().First().CorporateName(), "ACME LTD");
  // Sections carry no label; only the header does.
  EXPECT_EQ(file->CustomerRemarks().First().SectionLabel(), "");
  EXPECT_EQ(file->MIRHeader().SectionLabel(), "T5");
  EXPECT_EQ(file->MIRHeader().BasicId(), "T5");
}

TEST(MIRFile, TheTransmittingSystemChoosesTheVariantAndTheExchangeLayout) {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ts);
    auto file = Load(Header(c.ts) + exchange);
    EXPECT_EQ(file->GetCRSType(), c.type);
    ASSERT_EQ(file->TicketExchangeItems().Count(), 1);
    EXPECT_EQ(file->TicketExchangeItems().First().ClassName(), c.exchangeClass);
  }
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

TEST(MIRFile, InvoiceNumberIsTheFirstNonBlankOne) {
  auto file = Load(Header() + Pax("A/B") + "\r\n\r\n" + Pax("C/D", " 12345 ") + "\r\n\r\n");
  EXPECT_EQ(file->InvoiceNumber(), "12345");
  EXPECT_TRUE(file->Invoiced());
  EXPECT_FALSE(Load(Header())->Invoiced());
}

TEST(MIRFile, HeaderAmounts) {
  auto file = Load(Header());
  EXPECT_EQ(file->MIRHeader().PartyFare(), Currency::FromRaw(4500000));
  EXPECT_EQ(file->MIRHeader().CurrencyDecimals(), 2);
  EXPECT_EQ(file->MIRHeader().FirstTaxAmount(), Currency::FromRaw(250000));
  EXPECT_EQ(file->MIRHeader().CommissionRate(), Currency::FromRaw(90000));
  // Blanks in the party fare fail the header and the file.
  std::string header = Header();
  const std::size_t line3 = header.find("\r\nGBP") + 5;
  header.replace(line3, 12, std::string(12, ' '));
  const auto log = LoadFails(header);
  EXPECT_TRUE(Contains(log, "An unexpected error halted the loading process: "));
}

TEST(MIRDateTime, ShortTextsLeaveTheValue) {
  TMIRDateTime date;
  date.SetDateStr("10MAR26");
  date.SetDateStr("12MAR2");
  EXPECT_EQ(date.DateStr(), "10MAR26");
  date.SetDateStr("12MAR26XX");
  EXPECT_EQ(date.DateStr(), "12MAR26");
  date.SetTimeStr("123");
  EXPECT_EQ(date.TimeStr(), "");
  date.SetTimeStr("1030PM");
  EXPECT_EQ(date.TimeStr(), "1030P");
  EXPECT_DOUBLE_EQ(date.AsDateTime(), common::ParseDateTimeText("12MAR26", "1030P"));
  EXPECT_EQ(TMIRDateTime().AsDateTime(), 0);
  // Characters a TWPNR document cannot carry are not kept, so what is stored
  // is what TWPNR writes and loads back.
  date.SetTimeStr(std::string("1\0\0\0\0", 5));
  EXPECT_EQ(date.TimeStr(), "1030P");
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
  } cases[] = {
      {"mir/gcs.mir.crlf", crs::crsMIR, "ABC123", false, ""},
      {"mir/apollo.mir", crs::crsMIR, "APO456", true, "9876543210"},
      {"mir/gcs.mir.crlf", crs::crsNVMIR, "ABC123", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto extractor = crs::TCrsFileFactory::CreateExtractor(c.type);
    ASSERT_NE(extractor, nullptr);
    platform::TMemoryStream stream(testing::ReadFixture(c.fixture));
    extractor->Extract(stream);
    EXPECT_EQ(extractor->PNRLocator(), c.locator);
    EXPECT_DOUBLE_EQ(extractor->PNRCreationDateTime(), common::ParseDateText("10MAR26"));
    EXPECT_DOUBLE_EQ(extractor->FileModifiedDateTime(), common::ParseDateTimeText("12MAR26", "1030A"));
    EXPECT_EQ(extractor->Voided(), c.voided);
    EXPECT_EQ(extractor->VoidTicketNumber(), c.voidTicket);
  }
  // A file without header data leaves the results cleared.
  auto extractor = crs::TCrsFileFactory::CreateExtractor(crs::crsMIR);
  platform::TMemoryStream stream("A00 no header here\r\n");
  extractor->Extract(stream);
  EXPECT_EQ(extractor->PNRLocator(), "");
  EXPECT_EQ(extractor->PNRCreationDateTime(), 0);
  EXPECT_EQ(extractor->FileModifiedDateTime(), 0);
}

TEST(MIRFile, PhoneAddressAndAssociatedRemarkSections) {
  const auto file = Load(Header() + "A12LONB 0207 123 4567\r\n" + "A13B 1 HIGH STREET  \r\n" + "a1502 SEAT 12A\r\n" +
                         "A1X not a number\r\n");
  ASSERT_EQ(file->PhoneItems().Count(), 1);
  EXPECT_EQ(file->PhoneItems().First().CityCode(), "LON");
  EXPECT_EQ(file->PhoneItems().First().LocationType(), "B");
  EXPECT_EQ(file->PhoneItems().First().PhoneData(), "0207 123 4567");
  ASSERT_EQ(file->AddressItems().Count(), 1);
  EXPECT_EQ(file->AddressItems().First().AddressType(), "B ");
  EXPECT_EQ(file->AddressItems().First().AddressData(), "1 HIGH STREET  ");
  ASSERT_EQ(file->AssociatedRemarks().Count(), 1);
  EXPECT_EQ(file->AssociatedRemarks().First().SegmentNumber(), 2);
  EXPECT_EQ(file->AssociatedRemarks().First().Remarks(), " SEAT 12A");
}

TEST(MIRFile, NetRemitAndSeatDataSections) {
  const auto file = Load(Header() + "A21GBP      150.00AGREEMENT-1         VALUE-9                   140.00EU\r\n" +
                         "A220102 010AHKY             Y rest\r\n" + "A220201 000CHK               \r\n");
  ASSERT_EQ(file->NetRemitItems().Count(), 1);
  EXPECT_EQ(file->NetRemitItems().First().CurrencyCode(), "GBP");
  EXPECT_EQ(file->NetRemitItems().First().Amount(), Currency::FromRaw(1500000));
  EXPECT_EQ(file->NetRemitItems().First().SellingFare(), Currency::FromRaw(1400000));
  EXPECT_EQ(file->NetRemitItems().First().RegionCode(), "EU");
  ASSERT_EQ(file->SeatDataItems().Count(), 2);
  const TMIRSeatData& first = file->SeatDataItems().First();
  EXPECT_EQ(first.ItineraryNumber(), 1);
  EXPECT_EQ(first.PassengerNumber(), 2);
  EXPECT_EQ(first.SeatNumber(), "1A");
  EXPECT_TRUE(first.SeatAisle());
  EXPECT_TRUE(first.SeatWindow());
  EXPECT_EQ(file->SeatDataItems().Last().SeatNumber(), "C");
  EXPECT_FALSE(file->SeatDataItems().Last().SeatWindow());
}

TEST(MIRFile, LineEndsAndAByteOrderMarkGiveTheSameBooking) {
  RegisterMIRReader();
  const std::string crlf = testing::ReadFixture("mir/gcs.mir.crlf");
  const std::string golden = testing::ReadFixture("mir/gcs.twpnr.crlf");
  for (const std::string& text : {Replace(crlf, "\r\n", "\n"), Replace(crlf, "\r\n", "\r"), "\xEF\xBB\xBF" + crlf,
                                  "\xEF\xBB\xBF" + Replace(crlf, "\r\n", "\n")}) {
    EXPECT_EQ(testing::LoadBooking(text, crs::crsMIR)->AsXML(), golden);
  }
}

TEST(MIRFile, DamagedFixturesLoadOrFailClearly) {
  RegisterMIRReader();
  for (const char* name : {"mir/gcs.mir.crlf", "mir/apollo.mir"}) {
    SCOPED_TRACE(name);
    const std::string text = testing::ReadFixture(name);
    std::vector<std::string> damaged;
    // Each line repeated, and each line cut short by half.
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      end = end == std::string::npos ? text.size() : end + 1;
      const std::string line = text.substr(start, end - start);
      damaged.push_back(text.substr(0, end) + line + text.substr(end));
      damaged.push_back(text.substr(0, start + line.size() / 2) + text.substr(end - 1));
      start = end;
    }
    // A byte changed at 60 places, to a digit, a letter, a line end and a NUL.
    for (std::size_t i = 0; i < 60; ++i) {
      const std::size_t at = i * text.size() / 60;
      for (char c : {'9', 'Z', '\r', '\0'}) {
        std::string changed = text;
        changed[at] = c;
        damaged.push_back(changed);
      }
    }
    for (const std::string& bytes : damaged) {
      try {
        testing::LoadBooking(bytes, crs::crsMIR)->AsXML();
      } catch (const std::logic_error& e) {
        ADD_FAILURE() << "programming error: " << e.what();
      } catch (const std::exception& e) {
        EXPECT_STRNE(e.what(), "");
      }
    }
  }
}

}  // namespace
}  // namespace kestrin::readers
