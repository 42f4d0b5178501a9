/*
 * Unit tests for the Evolvi object model. Load wraps a body in an EvolviBooking root, creates the
 * file for a chosen generation through TCrsFileFactoryEx, can collect the log lines, and exposes
 * the result as TEvolviFileBase. Most checks go through Current, the immediate detail picked by
 * the file's index. They cover how that index behaves, how segments are grouped in each
 * generation, the agency lookup, defaults for missing values, which malformed values fail,
 * emission totals, passengers and custom fields. The attribute extractor and damaged fixtures are
 * tested separately.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/xml_document.h"
#include "readers/evolvi_objects.h"
#include "readers/rail_damage_support.h"
#include "readers/rail_test_support.h"

namespace kestrin::readers {
namespace {

using platform::Currency;
using platform::EncodeDateTime;

// The parse result is dereferenced without a check, so this may only be called with valid currency
// text, which every call here passes.
Currency Curr(const char* text) { return *platform::TryStrToCurr(text); }

// A document of the given generation's type, with the log collected.
struct Loaded {
  // Owns the created file. Any exception thrown while the file is created passes straight out of
  // Load to the test.
  std::unique_ptr<crs::TCRSFile> owner;
  // A non-owning view of owner, valid only while owner lives. It is null if the created class does
  // not derive from TEvolviFileBase.
  TEvolviFileBase* file = nullptr;
};

// rootAttributes is appended directly after the tag name, so it must start with a space. For
// example, " OrderRef=\"ABC123\"" gives <EvolviBooking OrderRef="ABC123">.
Loaded Load(crs::TCRSType type, const std::string& body, const std::string& rootAttributes = "",
            std::vector<std::string>* log = nullptr) {
  RegisterEvolviReader();
  platform::TMemoryStream stream("<EvolviBooking" + rootAttributes + ">" + body + "</EvolviBooking>");
  crs::TCRSLogEvent onLog;
  // The level argument is ignored and only the text is kept. Without a log vector, onLog stays
  // empty.
  if (log != nullptr) onLog = [log](int, const std::string& text) { log->push_back(text); };
  Loaded loaded;
  loaded.owner = crs::TCrsFileFactoryEx::CreateFile(stream, type, onLog);
  loaded.file = dynamic_cast<TEvolviFileBase*>(loaded.owner.get());
  return loaded;
}

// GetImmediateDetail is dereferenced without a check, so this suits only loads where a transaction
// is selected.
const TEvolviImmediateDetailBase& Current(const Loaded& loaded) { return *loaded.file->GetImmediateDetail(); }

TEST(EvolviReader, CurrentTransactionFollowsTheIndex) {
  // The two spellings differ only in letter case, and both count as transactions.
  auto loaded = Load(crs::crsEvolvi, R"(<ImmediateDetail IssueRef="FIRST" PersonalCCUsed="false"/>)"
                                     R"(<immediatedetail IssueRef="SECOND" PersonalCCUsed="true"/>)");
  TEvolviFileBase& file = *loaded.file;
  EXPECT_EQ(file.ImmediateDetailList().Count(), 2);
  // The index starts at the first transaction. In the first generation the locator is that
  // transaction's IssueRef.
  EXPECT_EQ(file.ImmediateDetailIndex(), 0);
  EXPECT_EQ(file.GetPNRLocator(), "FIRST");
  file.SetImmediateDetailIndex(1);
  EXPECT_EQ(file.GetPNRLocator(), "SECOND");
  EXPECT_TRUE(Current(loaded).PersonalCCUsed());
  // An index equal to the count falls back to -1, and then there is no current transaction.
  file.SetImmediateDetailIndex(2);
  EXPECT_EQ(file.ImmediateDetailIndex(), -1);
  EXPECT_EQ(file.GetImmediateDetail(), nullptr);
  file.SetImmediateDetailIndex(-3);  // below the count: kept, though it names no transaction
  EXPECT_EQ(file.ImmediateDetailIndex(), -3);
  EXPECT_EQ(file.GetPNRLocator(), "");
}

// Without any ImmediateDetail, the index is -1 and the date is 0. The first generation takes its
// locator from the transaction and so answers empty, while later generations take OrderRef from
// the root. Writing the XML must still work.
TEST(EvolviReader, DocumentWithoutTransactionAnswersEmptyLocatorAndNoDate) {
  const struct {
    crs::TCRSType type;
    const char* schemaVersion;
  } generations[] = {{crs::crsEvolvi, "3"}, {crs::crsEvolvi4, "4"}, {crs::crsEvolvi23, "23"}};
  for (const auto& [type, schemaVersion] : generations) {
    auto loaded =
        Load(type, R"(<Agency Ref="A"/>)", std::string(" SchemaVersion=\"") + schemaVersion + "\" OrderRef=\"ABC123\"");
    EXPECT_EQ(loaded.file->ImmediateDetailIndex(), -1) << type;
    EXPECT_EQ(loaded.file->GetImmediateDetail(), nullptr);
    EXPECT_EQ(loaded.file->GetPNRCreationDateTime(), 0);
    EXPECT_EQ(loaded.file->GetPNRLocator(), type == crs::crsEvolvi ? "" : "ABC123");
    EXPECT_NO_THROW(loaded.file->AsXML());
  }
}

// The file reads both a missing and an empty TransactionDate as 0 and still loads. The extractor
// also gets 0, for both its creation and its modified date.
TEST(EvolviReader, AnEmptyOrAbsentTransactionDateReadsZeroAndTheBookingStillLoads) {
  const char* cases[] = {
      R"(<ImmediateDetail IssueRef="ISS1" PersonalCCUsed="false"/>)",
      R"(<ImmediateDetail IssueRef="ISS1" PersonalCCUsed="false" TransactionDate=""/>)",
  };
  for (crs::TCRSType type : {crs::crsEvolvi, crs::crsEvolvi4, crs::crsEvolvi23}) {
    for (const char* body : cases) {
      SCOPED_TRACE(body);
      auto loaded = Load(type, body, R"( OrderRef="ABC123")");
      ASSERT_NE(loaded.file->GetImmediateDetail(), nullptr) << type;
      EXPECT_EQ(loaded.file->GetPNRCreationDateTime(), 0);
      EXPECT_EQ(loaded.file->GetPNRLocator(), type == crs::crsEvolvi ? "ISS1" : "ABC123");
      EXPECT_NO_THROW(loaded.file->AsXML());
      // The extractor is given its own document: a root with only OrderRef, around the same body.
      auto extractor =
          testing::ExtractFrom(type, std::string(R"(<EvolviBooking OrderRef="ABC123">)") + body + "</EvolviBooking>");
      EXPECT_EQ(extractor->PNRCreationDateTime(), 0);
      EXPECT_EQ(extractor->FileModifiedDateTime(), 0);
    }
  }
}

// For generations 1 and 4, each Segment element, in any letter case, becomes its own collection
// with an empty type, and the SegmentCollection element is not counted, so there are three.
// Generation 23 reads only SegmentCollection: loose segments are dropped, the Type attribute
// becomes SegmentType, and its segments are TEvolvi23Segment.
TEST(EvolviReader, SegmentsOfEachGeneration) {
  const std::string segments =
      R"(<ImmediateDetail PersonalCCUsed="false"><Segment Ref="S1"/><SEGMENT Ref="S2"/><segment Ref="S3"/>)"
      R"(<SegmentCollection Type="Split"><Segment Ref="C1"/><Segment Ref="C2" SplitType="Second"/></SegmentCollection>)"
      R"(</ImmediateDetail>)";
  for (crs::TCRSType type : {crs::crsEvolvi, crs::crsEvolvi4}) {
    auto loaded = Load(type, segments);
    const auto& detail = Current(loaded);
    ASSERT_EQ(detail.SegmentCollections().Count(), 3) << type;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(detail.SegmentCollection(i).Segments().Count(), 1);
      EXPECT_EQ(detail.SegmentCollection(i).Segment(0).Ref(), "S" + std::to_string(i + 1));
      EXPECT_EQ(detail.SegmentCollection(i).SegmentType(), "");
    }
  }
  auto loaded = Load(crs::crsEvolvi23, segments);
  const auto& detail = Current(loaded);
  ASSERT_EQ(detail.SegmentCollections().Count(), 1);
  const auto& collection = detail.SegmentCollection(0);
  EXPECT_EQ(collection.SegmentType(), "Split");
  ASSERT_EQ(collection.Segments().Count(), 2);
  EXPECT_EQ(collection.Segment(1).Ref(), "C2");
  EXPECT_EQ(collection.Segment(1).ClassName(), "TEvolvi23Segment");
}

// Only an element named exactly "Agency" is taken. A lowercase one does not count.
TEST(EvolviReader, AgencyIsFoundByExactName) {
  // With a transaction present, the document loads, but the agency has no value.
  EXPECT_FALSE(Load(crs::crsEvolvi, R"(<agency Ref="LOWER"/><ImmediateDetail PersonalCCUsed="false"/>)")
                   .file->Agency()
                   .HasValue());
  // Not found, the agency leaves nothing read: no booking.
  EXPECT_THROW(Load(crs::crsEvolvi, R"(<agency Ref="LOWER"/>)"), crs::ECRSNoBooking);
  // When both spellings are present, the exact one is taken, even though it comes second.
  auto loaded = Load(crs::crsEvolvi, R"(<agency Ref="LOWER"/><Agency Ref="RIGHT"/>)");
  EXPECT_EQ(loaded.file->Agency().Ref(), "RIGHT");
}

// Missing values fall back to defaults: PersonalCCUsed and Immediate become false, a missing Year
// becomes 0 and a missing VATAmount becomes 0. A Sale without a Fare gives a Fare whose HasValue
// is false and whose TotalAmount is 0. Each flag and amount filled in this way is logged.
TEST(EvolviReader, OptionalFlagsAmountsAndCardDatesReadAsDefaultsAndAreLogged) {
  std::vector<std::string> log;
  auto loaded = Load(crs::crsEvolvi,
                     R"(<ImmediateDetail IssueRef="X"><Account Ref="A"/><CreditCard Number="1111" CVV="123">)"
                     R"(<ExpiryDate Month="12"/></CreditCard><Segment><Ticket><Sale><Fare TotalAmount="10"/>)"
                     R"(</Sale></Ticket><Ticket><Sale/></Ticket></Segment></ImmediateDetail>)",
                     "", &log);
  const auto& detail = Current(loaded);
  EXPECT_FALSE(detail.PersonalCCUsed());
  EXPECT_FALSE(detail.Account().Immediate());
  EXPECT_EQ(detail.CreditCard().ExpiryDate().Month(), 12);
  EXPECT_EQ(detail.CreditCard().ExpiryDate().Year(), 0);
  const auto& tickets = detail.SegmentCollection(0).Segment(0).Tickets();
  EXPECT_EQ(tickets.Items(0).Sale().Fare().TotalAmount(), Curr("10"));
  EXPECT_EQ(tickets.Items(0).Sale().Fare().VATAmount(), Curr("0"));
  EXPECT_FALSE(tickets.Items(1).Sale().Fare().HasValue());
  EXPECT_EQ(tickets.Items(1).Sale().Fare().TotalAmount(), Curr("0"));
  bool loggedFlag = false, loggedAmount = false;
  // A phrase counts as logged if any collected line contains it.
  for (const auto& line : log) {
    loggedFlag |= line.find("flag of TEvolviImmediateDetail") != std::string::npos;
    loggedAmount |= line.find("amount of TEvolviFare") != std::string::npos;
  }
  EXPECT_TRUE(loggedFlag);
  EXPECT_TRUE(loggedAmount);
  // The card's security code is never taken from the booking.
  EXPECT_EQ(detail.CreditCard().CVV(), "");
  // The CVV must also not appear as element text in the written XML.
  EXPECT_EQ(loaded.owner->AsXML().find("123</"), std::string::npos);
}

// Present but malformed values throw EConvertError rather than falling back to defaults. The cases
// are non-boolean flags, "ten" as an amount, "1,5" with a comma, a month of "x", the year 70000, a
// slash-separated date and "tomorrow" as a departure. An unclosed element fails one stage earlier,
// in the XML parser.
TEST(EvolviReader, MalformedFlagsAmountsCardDatesAndDatesFailTheLoad) {
  const char* cases[] = {
      R"(<ImmediateDetail PersonalCCUsed="maybe"/>)",
      R"(<ImmediateDetail><Account Immediate="yes please"/></ImmediateDetail>)",
      R"(<ImmediateDetail><Segment><Ticket><Sale><Fare TotalAmount="ten" VATAmount="0"/></Sale></Ticket></Segment></ImmediateDetail>)",
      R"(<ImmediateDetail><Segment><Ticket><FareException NormalFare="1" OfferedFare="1,5"/></Ticket></Segment></ImmediateDetail>)",
      R"(<ImmediateDetail><CreditCard><ExpiryDate Month="x" Year="2027"/></CreditCard></ImmediateDetail>)",
      R"(<ImmediateDetail><CreditCard><ExpiryDate Month="1" Year="70000"/></CreditCard></ImmediateDetail>)",
      R"(<ImmediateDetail TransactionDate="01/05/2024"/>)",
      R"(<ImmediateDetail><Segment><Leg Departure="tomorrow"/></Segment></ImmediateDetail>)",
  };
  for (const char* c : cases) EXPECT_THROW(Load(crs::crsEvolvi, c), platform::EConvertError) << c;
  EXPECT_THROW(Load(crs::crsEvolvi, "<ImmediateDetail>"), platform::EXmlParseError);
}

// Unlike amounts, these decimals fall back to 0 when unreadable. Examples are Distance "far",
// Emissions "lots" and SchemaVersion "twenty-three", and the XML is still written.
TEST(EvolviReader, DecimalsWithDefaultsNeverFail) {
  auto loaded =
      Load(crs::crsEvolvi23,
           R"(<ImmediateDetail><SegmentCollection Distance="far" JourneyTime="1.5"><Segment Distance="12.25"/>)"
           R"(<CarbonEmissionDetails><CarbonEmissions TransportType="Rail" Emissions="lots"/></CarbonEmissionDetails>)"
           R"(</SegmentCollection></ImmediateDetail>)",
           R"( SchemaVersion="twenty-three")");
  EXPECT_EQ(loaded.file->SchemaVersion(), Curr("0"));
  EXPECT_NO_THROW(loaded.owner->AsXML());
  // A readable schema version keeps its fraction: 3.5 stays 3.5.
  EXPECT_EQ(Load(crs::crsEvolvi, R"(<Agency Ref="A"/>)", R"( SchemaVersion="3.5")").file->SchemaVersion(), Curr("3.5"));
  EXPECT_EQ(Load(crs::crsEvolvi4, R"(<Agency Ref="A"/>)", R"( SchemaVersion="4.5")").file->SchemaVersion(),
            Curr("4.5"));
}

// Each total takes the first item of its transport type, not a sum. For Aeroplane that gives 20,
// not 30 or 50. Types with no matching item read 0.
TEST(EvolviReader, EmissionTotalsTakeTheFirstItemOfTheirType) {
  auto loaded = Load(crs::crsEvolvi, R"(<ImmediateDetail><Segment><CarbonEmissionDetails>)"
                                     R"(<CarbonEmissions TransportType="Rail" Emissions="1.5"/>)"
                                     R"(<CarbonEmissions TransportType="Aeroplane" Emissions="20"/>)"
                                     R"(<CarbonEmissions TransportType="Aeroplane" Emissions="30"/>)"
                                     R"(<CarbonEmissions TransportType="bus/coach" Emissions="4"/>)"
                                     R"(</CarbonEmissionDetails></Segment></ImmediateDetail>)");
  const auto& emissions = Current(loaded).SegmentCollection(0).Segment(0).Emissions();
  EXPECT_EQ(emissions.Air(), Curr("20"));
  EXPECT_EQ(emissions.Rail(), Curr("1.5"));
  EXPECT_EQ(emissions.Bus(), Curr("0"));  // the type is compared exactly
  EXPECT_EQ(emissions.CarDiesel(), Curr("0"));
}

// Passenger is matched in any letter case, so PASSENGER counts and <Other/> is skipped, giving 2.
// The custom field on the detail keeps its escaped XML, "&amp;", while Value gives the unescaped
// "Rail & Road".
TEST(EvolviReader, PassengersAndCustomFields) {
  auto loaded = Load(crs::crsEvolvi,
                     R"(<ImmediateDetail><PassengerGroup LeadRef="P1"><Passenger Ref="P1"><Person FirstName="John"/>)"
                     R"(<CustomField Code="EMP" Label="Employee" Value="E1"/></Passenger><PASSENGER Ref="P2"/><Other/>)"
                     R"(</PassengerGroup><CustomField Code="PRJ" Value="Rail &amp; Road"/></ImmediateDetail>)");
  const auto& detail = Current(loaded);
  const auto& passengers = detail.PassengerGroup().Passengers();
  ASSERT_EQ(passengers.Count(), 2);
  EXPECT_EQ(passengers.Items(0).Person().FirstName(), "John");
  EXPECT_EQ(passengers.Items(0).CustomFields().Items(0).Value(), "E1");
  ASSERT_EQ(detail.CustomFields().Count(), 1);
  EXPECT_EQ(detail.CustomFields().Items(0).XML(), R"(<CustomField Code="PRJ" Value="Rail &amp; Road"/>)");
  EXPECT_EQ(detail.CustomFields().Items(0).Value(), "Rail & Road");
}

// The first generation takes its locator from the transaction's IssueRef and answers empty without
// one. Generations 4 and 23 take OrderRef even without a transaction, and then report both dates
// as 0. An unclosed root makes the extractor throw EXmlParseError.
TEST(EvolviExtractor, LocatorAndDatesPerGeneration) {
  RegisterEvolviReader();
  const std::string withTransaction =
      R"(<EvolviBooking OrderRef="ABC123"><ImmediateDetail IssueRef="ISS1" TransactionDate="2024-05-01T14:30:00+01:00"/></EvolviBooking>)";
  const std::string withoutTransaction = R"(<EvolviBooking OrderRef="ABC123"/>)";
  // The date "14:30+01:00" is 13:30 UTC, and the extractor reports it in local time.
  const platform::TDateTime local = testing::UtcToLocal(EncodeDateTime(2024, 5, 1, 13, 30, 0, 0));

  auto first = testing::ExtractFrom(crs::crsEvolvi, withTransaction);
  EXPECT_EQ(first->PNRLocator(), "ISS1");
  EXPECT_DOUBLE_EQ(first->PNRCreationDateTime(), local);
  EXPECT_DOUBLE_EQ(first->FileModifiedDateTime(), local);
  auto firstEmpty = testing::ExtractFrom(crs::crsEvolvi, withoutTransaction);
  EXPECT_EQ(firstEmpty->PNRLocator(), "");

  for (crs::TCRSType type : {crs::crsEvolvi4, crs::crsEvolvi23}) {
    auto later = testing::ExtractFrom(type, withTransaction);
    EXPECT_EQ(later->PNRLocator(), "ABC123");
    EXPECT_DOUBLE_EQ(later->PNRCreationDateTime(), local);
    auto empty = testing::ExtractFrom(type, withoutTransaction);
    EXPECT_EQ(empty->PNRLocator(), "ABC123");
    EXPECT_EQ(empty->PNRCreationDateTime(), 0);
    EXPECT_EQ(empty->FileModifiedDateTime(), 0);
  }
  EXPECT_THROW(testing::ExtractFrom(crs::crsEvolvi4, "<EvolviBooking"), platform::EXmlParseError);
}

TEST(EvolviReader, DamagedFixturesLoadOrFailWithAClearError) {
  RegisterEvolviReader();
  // The spec names the Ticket element and its TotalAmount attribute, keeps 1, and changes it using
  // each listed byte: a NUL, '<', a quote, a digit and 0xFF.
  const testing::TXmlDamage damage{
      .element = "Ticket", .attribute = "TotalAmount", .keep = 1, .changes = {'\0', '<', '"', '9', '\xFF'}};
  for (const char* name : {"evolvi/generation1.xml", "evolvi/generation4.xml", "evolvi/generation23.xml"}) {
    SCOPED_TRACE(name);
    // crsNone means each damaged copy is loaded by detection. Each copy must either load or fail
    // in the way the support function accepts.
    testing::ExpectDamagedXmlLoadsOrFailsNamingTheLine(testing::ReadFixture(name), damage, crs::crsNone);
  }
}

}  // namespace
}  // namespace kestrin::readers
