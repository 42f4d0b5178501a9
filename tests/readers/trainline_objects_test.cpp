/*
 * Tests how rail booking XML loads into TTrainlineFile objects. The Load helper wraps a
 * Transaction fragment in a TransactionHandOff root, loads it through the reader's factory and
 * casts the result to TTrainlineFile. The tests fix how attributes convert: amounts in minor
 * units, dates, flags and numbers. They also cover which malformed values fail the load and with
 * what message, and how list and child sections match element names. Finally, they show how the
 * file's own locator and date differ from those the extractor reports for the same text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/format.h"
#include "platform/xml_document.h"
#include "readers/rail_damage_support.h"
#include "readers/rail_test_support.h"
#include "readers/trainline_objects.h"

namespace kestrin::readers {
namespace {

using platform::Currency;
using platform::EncodeDateTime;

// Registers the reader on every call, so any test may load first; the static_cast depends on a
// crsTrainline load producing a TTrainlineFile.
std::unique_ptr<TTrainlineFile> Load(const std::string& transaction, const std::string& rootAttributes = "") {
  RegisterTrainlineReader();
  auto file = testing::LoadBooking("<TransactionHandOff" + rootAttributes + ">" + transaction + "</TransactionHandOff>",
                                   crs::crsTrainline);
  return std::unique_ptr<TTrainlineFile>(static_cast<TTrainlineFile*>(file.release()));
}

// The parse result is dereferenced without a check, so only valid currency text may be passed as
// an expected value.
Currency Curr(const char* text) { return *platform::TryStrToCurr(text); }

TEST(TrainlineReader, AmountsAreMinorUnits) {
  const struct {
    const char* attribute;  // the TotalCost attribute, or none
    const char* expected;
  } cases[] = {
      {R"( TotalCost="1250")", "12.5"},  {R"( TotalCost="0")", "0"},       {"", "0"},
      {R"( TotalCost="12.5")", "0.125"}, {R"( TotalCost="-75")", "-0.75"}, {R"( TotalCost=" 99 ")", "0.99"},
      {R"( TotalCost="1")", "0.01"},     {R"( TotalCost="0.5")", "0.005"},
  };
  // TotalCost holds minor units, so the currency value is the attribute divided by 100: "1250"
  // gives 12.5 and "0.5" gives 0.005. An absent attribute reads 0, and the spaces around " 99 "
  // are ignored.
  for (const auto& c : cases) {
    auto file = Load(std::string("<Transaction><TransactionSummary><CostBreakdown") + c.attribute +
                     " TotalDeliveryFees=\"1\"/></TransactionSummary></Transaction>");
    EXPECT_EQ(file->Transaction().TransactionSummary().CostBreakdown().TotalCost(), Curr(c.expected)) << c.attribute;
  }
}

TEST(TrainlineReader, MalformedNumbersFlagsAndDatesFailTheLoad) {
  // Each case puts one bad value into a different kind of field: an id with letters, an id too
  // large for its integer, a day/month/year date, a currency word, a flag word, and a count and a
  // distance written as words.
  const char* cases[] = {
      R"(<Transaction TransactionId="12x"/>)",
      R"(<Transaction TransactionId="99999999999999999999"/>)",
      R"(<Transaction TransactionDate="15/03/2024"/>)",
      R"(<Transaction><TransactionSummary><CostBreakdown TotalCost="ten"/></TransactionSummary></Transaction>)",
      R"(<Transaction><TransactionSummary><PaymentSummary><PaymentCard CardCharged="maybe"/></PaymentSummary></TransactionSummary></Transaction>)",
      R"(<Transaction><TripInformation><Trip><Journey><GroupFare NumberOfGroups="two"/></Journey></Trip></TripInformation></Transaction>)",
      R"(<Transaction><TripInformation><Trip><DistanceInformation Outbound="far"/></Trip></TripInformation></Transaction>)",
  };
  for (const char* c : cases) EXPECT_THROW(Load(c), platform::EConvertError) << c;
  // An unclosed element fails as an XML error, not as a conversion error.
  EXPECT_THROW(Load("<Transaction>"), platform::EXmlParseError);
  // The error names the innermost element that failed and its line.
  try {
    Load("<Transaction>\n<TransactionSummary>\n<CostBreakdown TotalCost=\"ten\"/></TransactionSummary></Transaction>");
    ADD_FAILURE() << "loaded";
  } catch (const platform::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'ten' is not a valid currency value (element CostBreakdown, line 3)");
  }
}

TEST(TrainlineReader, DocumentWithoutTransactionLoads) {
  // Root attributes are read even when no Transaction element exists; the other element is
  // ignored.
  auto file = Load("<Other/>", R"( Schema="2.3" Created="2024-03-16T08:00:00Z")");
  EXPECT_FALSE(file->Transaction().HasValue());
  // The file's locator is "0" here, while the extractor reports an empty locator for a document
  // without a transaction.
  EXPECT_EQ(file->GetPNRLocator(), "0");
  EXPECT_EQ(file->Transaction().TransactionDate().RawStr(), "");
  EXPECT_EQ(file->GetPNRCreationDateTime(), 0);
  EXPECT_EQ(file->Schema(), "2.3");
  EXPECT_DOUBLE_EQ(file->Created().GetAsDateTime(), EncodeDateTime(2024, 3, 16, 8, 0, 0, 0));
}

TEST(TrainlineReader, LocatorDropsLeadingZerosWhileTheExtractorKeepsThem) {
  const std::string transaction = R"(<Transaction TransactionId="000123"/>)";
  // The file reads TransactionId as a number, so "000123" becomes "123"; the extractor gives the
  // attribute text unchanged.
  EXPECT_EQ(Load(transaction)->GetPNRLocator(), "123");
  auto extractor =
      testing::ExtractFrom(crs::crsTrainline, "<TransactionHandOff>" + transaction + "</TransactionHandOff>");
  EXPECT_EQ(extractor->PNRLocator(), "000123");
}

TEST(TrainlineReader, AnEmptyOrAbsentTransactionDateReadsZeroAndTheBookingStillLoads) {
  // An absent date attribute and an empty one must both read as zero without failing the load.
  for (const char* transaction :
       {R"(<Transaction TransactionId="000123"/>)", R"(<Transaction TransactionId="000123" TransactionDate=""/>)"}) {
    SCOPED_TRACE(transaction);
    auto file = Load(transaction);
    EXPECT_TRUE(file->Transaction().HasValue());
    EXPECT_EQ(file->GetPNRCreationDateTime(), 0);
    EXPECT_EQ(file->GetPNRLocator(), "123");
    // Writing the XML back must also cope with the missing or empty date.
    EXPECT_NO_THROW(file->AsXML());
    auto extractor = testing::ExtractFrom(crs::crsTrainline,
                                          std::string("<TransactionHandOff>") + transaction + "</TransactionHandOff>");
    EXPECT_EQ(extractor->PNRLocator(), "000123");
    EXPECT_EQ(extractor->PNRCreationDateTime(), 0);
    EXPECT_EQ(extractor->FileModifiedDateTime(), 0);
  }
}

TEST(TrainlineReader, TransactionDateIsUtcForTheFileAndLocalForTheExtractor) {
  const std::string transaction = R"(<Transaction TransactionId="5" TransactionDate="2024-03-15T10:00:00+01:00"/>)";
  const platform::TDateTime utc = EncodeDateTime(2024, 3, 15, 9, 0, 0, 0);
  // The +01:00 offset is removed for the file, so 10:00 at +01:00 is held as 09:00 UTC; the
  // extractor then converts that value to local time.
  EXPECT_DOUBLE_EQ(Load(transaction)->GetPNRCreationDateTime(), utc);
  auto extractor =
      testing::ExtractFrom(crs::crsTrainline, "<TransactionHandOff>" + transaction + "</TransactionHandOff>");
  EXPECT_DOUBLE_EQ(extractor->PNRCreationDateTime(), testing::UtcToLocal(utc));
  EXPECT_DOUBLE_EQ(extractor->FileModifiedDateTime(), testing::UtcToLocal(utc));
  // A date without a zone is local time as written.
  auto plain = testing::ExtractFrom(
      crs::crsTrainline,
      R"(<TransactionHandOff><Transaction TransactionDate="2024-03-15T10:00:00"/></TransactionHandOff>)");
  EXPECT_DOUBLE_EQ(plain->PNRCreationDateTime(), EncodeDateTime(2024, 3, 15, 10, 0, 0, 0));
}

TEST(TrainlineReader, ExtractorFailsOnDamagedDocumentsAndLeavesAbsentFactsEmpty) {
  RegisterTrainlineReader();
  // Like the file loader, the extractor fails with an XML error on an unterminated element and
  // with a conversion error on an unreadable date.
  EXPECT_THROW(testing::ExtractFrom(crs::crsTrainline, "<TransactionHandOff><Transaction"), platform::EXmlParseError);
  EXPECT_THROW(
      testing::ExtractFrom(crs::crsTrainline,
                           R"(<TransactionHandOff><Transaction TransactionDate="soon"/></TransactionHandOff>)"),
      platform::EConvertError);
  auto noId = testing::ExtractFrom(crs::crsTrainline, "<TransactionHandOff><Transaction/></TransactionHandOff>");
  EXPECT_EQ(noId->PNRLocator(), "");
  EXPECT_EQ(noId->PNRCreationDateTime(), 0);
}

TEST(TrainlineReader, ListsTakeTheirItemsInDocumentOrderInAnyLetterCase) {
  // Only elements named Journey, in any letter case, become journeys, in document order; the Note
  // between them is skipped.
  auto file = Load(R"(<Transaction><TripInformation><Trip>
      <Journey BookingId="A"/><Note/><journey BookingId="B"/><JOURNEY BookingId="C"/>
      <PassengerDetails><LeadPassenger FirstName="JOHN" LastName="SMITH" Title="MR" EmailAddress="j@example.invalid">
        <PassengerJourneyId>1</PassengerJourneyId><PassengerJourneyId>x</PassengerJourneyId>
        <PassengerJourneyId>3</PassengerJourneyId></LeadPassenger>
        <AdditionalPassenger FirstName="JANE"/><additionalpassenger FirstName="JIM"/>
      </PassengerDetails></Trip><Trip/></TripInformation></Transaction>)");
  const auto& trips = file->Transaction().TripInformation();
  ASSERT_EQ(trips.Count(), 2);
  const auto& journeys = trips.Items(0).Journeys();
  ASSERT_EQ(journeys.Count(), 3);
  EXPECT_EQ(journeys.Items(0).BookingId(), "A");
  EXPECT_EQ(journeys.Items(1).BookingId(), "B");
  EXPECT_EQ(journeys.Items(2).BookingId(), "C");

  const auto& lead = trips.Items(0).PassengerDetails().LeadPassenger();
  EXPECT_EQ(lead.PaxName().Forename(), "JOHN");
  EXPECT_EQ(lead.PaxName().Surname(), "SMITH");
  EXPECT_EQ(lead.PaxName().Title(), "MR");
  EXPECT_EQ(lead.PaxName().Email(), "j@example.invalid");
  const auto& ids = lead.PassengerJourneyIds();
  ASSERT_EQ(ids.Count(), 3);
  EXPECT_EQ(ids.Items(0).Value(), 1);
  // The element text "x" reads as 0 here instead of failing, unlike the bad attributes in the
  // malformed-values test.
  EXPECT_EQ(ids.Items(1).Value(), 0);
  EXPECT_EQ(ids.Items(2).Value(), 3);
  EXPECT_EQ(trips.Items(0).PassengerDetails().AdditionalPassengers().Count(), 2);
  // A Trip with no children still counts as an item, with an empty journey list.
  EXPECT_EQ(trips.Items(1).Journeys().Count(), 0);
}

TEST(TrainlineReader, ChildSectionsAreFoundByExactNameAndAbsentOnesStayEmpty) {
  auto file = Load(R"(<Transaction><bookingagent UserName="lower"/>
      <RetailingInformation><CorporateDetails CorporateRefence="REF1"><AccountDetails AccountID="ACC"/></CorporateDetails>
      </RetailingInformation></Transaction>)");
  // Unlike list items, a child section matches only its exact name. So "bookingagent" is not taken
  // as BookingAgent, which reads as absent with empty values.
  EXPECT_FALSE(file->Transaction().BookingAgent().HasValue());
  EXPECT_EQ(file->Transaction().BookingAgent().UserName(), "");
  const auto& corporate = file->Transaction().RetailingInformation().CorporateDetails();
  EXPECT_EQ(corporate.CorporateRefence(), "REF1");
  EXPECT_EQ(corporate.AccountDetails().AccountID(), "ACC");
  EXPECT_FALSE(file->Transaction().Booker().HasValue());
  // A flag under sections that are all absent still reads false, without failing.
  EXPECT_FALSE(file->Transaction().TransactionSummary().PaymentSummary().PaymentCard().CardCharged());
}

TEST(TrainlineReader, CustomFieldKeepsItsWholeElementText) {
  auto file = Load(
      R"(<Transaction><Booker><CustomField Label="Cost &amp; centre" Code="CC" Answer="4711"/></Booker></Transaction>)");
  const auto& field = file->Transaction().Booker().CustomFields().Items(0);
  // XML() returns the element as written, entity still escaped, while FieldLabel gives the decoded
  // text.
  EXPECT_EQ(field.XML(), R"(<CustomField Label="Cost &amp; centre" Code="CC" Answer="4711"/>)");
  EXPECT_EQ(field.FieldLabel(), "Cost & centre");
  EXPECT_EQ(field.Answer(), "4711");
}

TEST(TrainlineReader, DamagedFixturesLoadOrFailWithAClearError) {
  RegisterTrainlineReader();
  // A record repeated, a field cut short and bytes changed at spread offsets.
  testing::ExpectDamagedXmlLoadsOrFailsNamingTheLine(
      testing::ReadFixture("trainline/full.xml"),
      {.element = "Trip", .attribute = "TotalCost", .keep = 2, .changes = {'\0', '<', '"', 'x', '\xFF'}},
      crs::crsTrainline);
}

}  // namespace
}  // namespace kestrin::readers
