// The fare quotes of a TBF booking and its non-host content: the fixture's
// quotes read whole, the record's raw and scaled amounts, amounts kept as
// sent, and which elements are quotes, tax breakdowns and city codes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/xml_document.h"
#include "readers/reader_golden.h"
#include "support/test_support.h"
#include "tbf/tbf_file.h"
#include "tbf_listing.h"

namespace kestrin::tbf {
namespace {

using platform::Currency;

// Registers the TBF reader before each load, so no test depends on another having registered it
// first. The load goes through the shared booking loader and asks for a TTBFFile.
std::unique_ptr<TTBFFile> Load(const std::string& bytes) {
  RegisterTBFReader();
  return testing::LoadBookingAs<TTBFFile>(bytes, "a TBF document");
}

// A booking whose "BookingFareData" holds rest after its booking data.
std::string Booking(const std::string& rest) {
  // Unlike the Booking helper of the file tests, rest goes after "BookingData" and straight inside
  // "BookingFareData". That is where "FareData" and "NonHostContent" are looked for.
  return "<?xml version=\"1.0\"?>\n<GIDS><BookingFareData><BookingData><GeneralInformation>"
         "<PNRRecordLocator>ABC123</PNRRecordLocator></GeneralInformation></BookingData>" +
         rest + "</BookingFareData></GIDS>";
}

// Wraps the given quotes in one "FareData" element, so each test can build quotes without
// repeating the booking around them.
std::string Quotes(const std::string& quotes) { return Booking("<FareData>" + quotes + "</FareData>"); }

TEST(TBFFareQuote, FixtureQuotesReadWhole) {
  std::unique_ptr<TTBFFile> file = Load(testing::ReadFixture("tbf/booking.xml"));
  ASSERT_TRUE(file);
  // The XML is taken before any property is read and compared afterwards, to show that listing
  // every property leaves the document as it was.
  const std::string before = file->AsXML();
  const TTBFBookingFareData& root = file->BookingRoot();
  std::string listing;
  ListTBFProperties(root, "BookingFareData", listing);
  // The booking data has its own tests; here the fare data and the non-host
  // content, every property of every class.
  std::string fares;
  // The listing has one line per property, each ending in a newline. Lines whose path starts with
  // "BookingFareData.BookingData" are dropped, because rfind with position 0 tests only for a
  // prefix. Every other line is kept in order and compared with the golden text.
  std::size_t at = 0;
  while (at < listing.size()) {
    const std::size_t end = listing.find('\n', at) + 1;
    const std::string line = listing.substr(at, end - at);
    if (line.rfind("BookingFareData.BookingData", 0) != 0) fares += line;
    at = end;
  }
  EXPECT_EQ(fares, testing::ReadFixture("tbf/booking.fares.txt")) << fares;
  EXPECT_EQ(file->AsXML(), before);
}

TEST(TBFFareQuote, RecordAmounts) {
  struct Case {
    const char* record;
    double totalRaw, total, baseFare, equiv, tax;
  };
  // Worked case: a total of 12345 with two places reads as 123.45. A base fare of 10000 with its
  // own two places reads as 100. In the signed case, three places give -2500 → -2.5, 74500 → 74.5
  // and 10125 → 10.125, while the base fare's own single place gives 700 → 70. Text that is not a
  // number ("12x") reads as 0, and a count that is not a number leaves 1.5 unscaled. 15 with five
  // places is 0.00015, which must compare equal to Currency::FromDouble(0.0002).
  const Case cases[] = {
      {"<TotalFare>12345</TotalFare><DecimalPlaces>2</DecimalPlaces><BaseFare>10000</BaseFare>"
       "<BaseFareDecimalPlaces>2</BaseFareDecimalPlaces>",
       12345, 123.45, 100, 0, 0},
      // No count of its own: the base fare passes through, whatever
      // "DecimalPlaces" holds.
      {"<TotalFare>12345</TotalFare><DecimalPlaces>2</DecimalPlaces><BaseFare>10000</BaseFare>", 12345, 123.45, 10000,
       0, 0},
      {"<TotalFare>12x</TotalFare><DecimalPlaces>2</DecimalPlaces>", 0, 0, 0, 0, 0},
      {"<TotalFare>1.5</TotalFare><DecimalPlaces>x</DecimalPlaces>", 1.5, 1.5, 0, 0, 0},
      // The total, the equivalent fare and the tax share one count.
      {"<TotalFare>-2500</TotalFare><DecimalPlaces>3</DecimalPlaces><EquivFareAmount>74500</EquivFareAmount>"
       "<TotalTaxAmount>10125</TotalTaxAmount><BaseFare>700</BaseFare><BaseFareDecimalPlaces>1</BaseFareDecimalPlaces>",
       -2500, -2.5, 70, 74.5, 10.125},
      {"<TotalFare>15</TotalFare><DecimalPlaces>5</DecimalPlaces>", 15, 0.0002, 0, 0, 0},
      {"", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::unique_ptr<TTBFFile> file =
        Load(Quotes(std::string("<FareQuote><FareQuoteRecord>") + c.record + "</FareQuoteRecord></FareQuote>"));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->BookingRoot().FareData().Count(), 1);
    const TTBFFareQuoteRecordType& record = file->BookingRoot().FareData()[0].FareQuoteRecord();
    // The record counts as present even in the empty case, because an empty "FareQuoteRecord"
    // element is still there.
    EXPECT_TRUE(record.HasValue());
    // The raw total is the number as sent, and TotalFare() is that number divided by ten to the
    // power of "DecimalPlaces".
    EXPECT_EQ(record.TotalFareRaw(), Currency::FromDouble(c.totalRaw));
    EXPECT_EQ(record.TotalFare(), Currency::FromDouble(c.total));
    EXPECT_EQ(record.BaseFareAmount(), Currency::FromDouble(c.baseFare));
    EXPECT_EQ(record.EquivFareAmount(), Currency::FromDouble(c.equiv));
    EXPECT_EQ(record.TotalTaxAmount(), Currency::FromDouble(c.tax));
  }
}

TEST(TBFFareQuote, QuoteWithoutRecordReadsEmpty) {
  std::unique_ptr<TTBFFile> file =
      Load(Quotes("<FareQuote><farequoterecord><TotalFare>1</TotalFare></farequoterecord>"
                  "<PassengerFareQuoteRecord><TotalFare>846.20</TotalFare></PassengerFareQuoteRecord></FareQuote>"));
  ASSERT_TRUE(file);
  // Only one "FareQuote" is sent, so index 0 is the quote under test.
  const TTBFFareQuote& quote = file->BookingRoot().FareData()[0];
  // The record is found by its exact name only.
  EXPECT_FALSE(quote.FareQuoteRecord->HasValue());
  EXPECT_EQ(quote.FareQuoteRecord->TotalFareRaw(), Currency{});
  EXPECT_EQ(quote.FareQuoteRecord->TotalFare(), Currency{});
  // An unbound record reads as zero amounts, zero places and an empty currency code, and it does
  // not throw.
  EXPECT_EQ(quote.FareQuoteRecord->DecimalPlaces(), 0);
  EXPECT_EQ(quote.FareQuoteRecord->CurrencyCode(), "");
  // A passenger's total is the text as sent.
  EXPECT_EQ(quote.PassengerFareQuoteRecord()[0].TotalFare(), "846.20");
}

TEST(TBFFareQuote, WhatIsAQuote) {
  struct Case {
    const char* fareData;  // inside "BookingFareData"
    int quotes;
  };
  const Case cases[] = {
      {"<FareData><FareQuote/><farequote/><FAREQUOTE/></FareData>", 3},
      // Quotes belong to "FareData" only.
      {"<FareQuote/>", 0},
      {"<FareData/><FareQuote/>", 0},
      {"<FareData><Other><FareQuote/></Other><FareQuotes/></FareData>", 0},
      // "FareData" itself is found by its exact name only; the first counts.
      {"<faredata><FareQuote/></faredata>", 0},
      {"<FareData><FareQuote/></FareData><FareData><FareQuote/><FareQuote/></FareData>", 1},
      {"<BookingData><FareData><FareQuote/></FareData></BookingData>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fareData);
    const std::string bytes =
        "<?xml version=\"1.0\"?>\n<GIDS><BookingFareData>" + std::string(c.fareData) + "</BookingFareData></GIDS>";
    std::unique_ptr<TTBFFile> file = Load(bytes);
    ASSERT_TRUE(file);
    // Counting the quotes must not change the document either.
    const std::string before = file->AsXML();
    EXPECT_EQ(file->BookingRoot().FareData().Count(), c.quotes);
    EXPECT_EQ(file->AsXML(), before);
  }
}

TEST(TBFFareQuote, EachListTakesOnlyItsOwnChildren) {
  std::unique_ptr<TTBFFile> file =
      Load(Quotes("<FareQuote>"
                  "<TaxBreakdown><TaxLocationCode>OUT</TaxLocationCode></TaxBreakdown>"
                  "<SegmentInformation><CityBoardCode>OUT</CityBoardCode></SegmentInformation>"
                  "<CityCodes><CityCode>OUT</CityCode></CityCodes>"
                  "<TaxRecord><TaxCode>GB</TaxCode><TaxAmount>725</TaxAmount>"
                  "<TaxBreakdown><TaxLocationCode>LHR</TaxLocationCode></TaxBreakdown>"
                  "<taxbreakdown><TaxLocationCode>LGW</TaxLocationCode></taxbreakdown></TaxRecord>"
                  "<TaxRecord><TaxCode>UB</TaxCode><TaxAmount>7.25</TaxAmount></TaxRecord>"
                  "<LinearFare><SegmentInformation><CityBoardCode>LHR</CityBoardCode></SegmentInformation>"
                  "</LinearFare>"
                  "</FareQuote>"
                  "<FareQuote><TaxRecord><TaxCode>YQ</TaxCode></TaxRecord></FareQuote>"));
  ASSERT_TRUE(file);
  const auto& quotes = file->BookingRoot().FareData();
  ASSERT_EQ(quotes.Count(), 2);
  // Two tax records are expected: "TaxBreakdown", "SegmentInformation" and "CityCodes" sit
  // directly under the quote, so they are not taken as tax records.
  const auto& taxes = quotes[0].TaxRecord();
  ASSERT_EQ(taxes.Count(), 2);
  EXPECT_EQ(taxes[0].TaxAmount(), Currency::FromDouble(725));  // not scaled
  EXPECT_EQ(taxes[1].TaxAmount(), Currency::FromDouble(7.25));
  // Both breakdowns are found inside the first tax record, including the lower-case
  // "taxbreakdown". The "OUT" breakdown that sits directly under the quote is not among them.
  ASSERT_EQ(taxes[0].TaxBreakdown().Count(), 2);
  EXPECT_EQ(taxes[0].TaxBreakdown()[0].TaxLocationCode(), "LHR");
  EXPECT_EQ(taxes[0].TaxBreakdown()[1].TaxLocationCode(), "LGW");
  EXPECT_EQ(taxes[1].TaxBreakdown().Count(), 0);
  // The segment list belongs to "LinearFare" only, so the "OUT" segment directly under the quote
  // is left out.
  ASSERT_EQ(quotes[0].LinearFare()[0].SegmentInformationList().Count(), 1);
  EXPECT_EQ(quotes[0].LinearFare()[0].SegmentInformationList()[0].CityBoardCode(), "LHR");
  // The stray "CityCodes" under the quote does not create a "PlusUp".
  EXPECT_EQ(quotes[0].PlusUp().Count(), 0);
  // The second quote keeps its own tax record, so lists are not shared between quotes.
  ASSERT_EQ(quotes[1].TaxRecord().Count(), 1);
  EXPECT_EQ(quotes[1].TaxRecord()[0].TaxCode(), "YQ");
}

TEST(TBFFareQuote, PlusUpCityCodes) {
  struct Case {
    const char* plusUp;
    std::vector<std::string> cities;
  };
  // An empty "CityCodes" and a plus-up with none both give an empty list. Only the first
  // "CityCodes" is read, so "NYC" is dropped. An empty "CityCode" still gives an entry, as an
  // empty string.
  const Case cases[] = {
      {"<CityCodes><CityCode>LON</CityCode><CityCode>PAR</CityCode></CityCodes>", {"LON", "PAR"}},
      {"<PlusUpAmount>25</PlusUpAmount>", {}},
      {"<CityCodes/>", {}},
      // Only texts inside "CityCodes"; items in any letter case.
      {"<CityCode>OUT</CityCode><CityCodes><citycode>LON</citycode><Other>X</Other><CITYCODE>PAR</CITYCODE>"
       "</CityCodes>",
       {"LON", "PAR"}},
      {"<CityCodes><CityCode>LON</CityCode></CityCodes><CityCodes><CityCode>NYC</CityCode></CityCodes>", {"LON"}},
      {"<CityCodes><CityCode/><CityCode>PAR</CityCode></CityCodes>", {"", "PAR"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plusUp);
    std::unique_ptr<TTBFFile> file = Load(
        Quotes(std::string("<FareQuote><PlusUp><AmountCode>DMC</AmountCode>") + c.plusUp + "</PlusUp></FareQuote>"));
    ASSERT_TRUE(file);
    const std::string before = file->AsXML();
    // "AmountCode" is checked in every case, to show that the city codes are read beside the
    // plus-up's other fields.
    const TTBFPlusUpType& plusUp = file->BookingRoot().FareData()[0].PlusUp()[0];
    EXPECT_EQ(plusUp.AmountCode(), "DMC");
    EXPECT_EQ(plusUp.CityCodes(), c.cities);
    EXPECT_EQ(file->AsXML(), before);
  }
}

TEST(TBFFareQuote, NonHostContent) {
  struct Case {
    const char* rest;
    bool bound;
    const char* data;
  };
  // An empty "NonHostContent" is still bound, with empty data. A "NonHostContent" inside
  // "FareData" is not bound, because only a direct child of "BookingFareData" counts.
  const Case cases[] = {
      {"<NonHostContent><NonHostData>RAIL</NonHostData></NonHostContent>", true, "RAIL"},
      {"<NonHostContent/>", true, ""},
      {"", false, ""},
      {"<FareData><NonHostContent><NonHostData>X</NonHostData></NonHostContent></FareData>", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    std::unique_ptr<TTBFFile> file = Load(Booking(c.rest));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->BookingRoot().NonHostContent->HasValue(), c.bound);
    EXPECT_EQ(file->BookingRoot().NonHostContent->NonHostData(), c.data);
  }
}

TEST(TBFFareQuote, ReadsFollowTheDocument) {
  std::unique_ptr<TTBFFile> file =
      Load(Quotes("<FareQuote><FareQuoteRecord><TotalFare>100</TotalFare><DecimalPlaces>2</DecimalPlaces>"
                  "</FareQuoteRecord></FareQuote>"));
  ASSERT_TRUE(file);
  const TTBFFareQuoteRecordType& record = file->BookingRoot().FareData()[0].FareQuoteRecord();
  // 100 with two decimal places gives 1.
  EXPECT_EQ(record.TotalFare(), Currency::FromDouble(1));
  // Set is called through a const reference and still writes into the loaded document. The read
  // that follows returns the new value.
  record.CurrencyCode.Set("EUR");
  EXPECT_EQ(record.CurrencyCode(), "EUR");
  // The record sent here has no "AutomaticManualIndicator", so setting it adds the element, as the
  // XML check below shows.
  record.AutomaticManualIndicator.Set("M");
  EXPECT_NE(file->AsXML().find("<AutomaticManualIndicator>M</AutomaticManualIndicator>"), std::string::npos);
  // A value that holds elements has no single text.
  std::unique_ptr<TTBFFile> nested =
      Load(Quotes("<FareQuote><FareQuoteRecord><CurrencyCode><A/></CurrencyCode></FareQuoteRecord></FareQuote>"));
  ASSERT_TRUE(nested);
  // Reading the text of an element that holds child elements throws an EXmlError rather than
  // returning empty text.
  EXPECT_THROW(nested->BookingRoot().FareData()[0].FareQuoteRecord->CurrencyCode(), platform::EXmlError);
}

}  // namespace
}  // namespace kestrin::tbf
