// Binding element classes to a document: sections, lists, string lists and
// typed reads, all read from the document at the moment of the read.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/stream.h"
#include "tbf/tbf_file.h"

namespace kestrin::tbf {
namespace {

// A small element class family with one property of every kind.
class TTestLegType : public TTBFSection {
  // A list item class: From is a text child, and Codes is the texts of its Code children. kTrip
  // gives these as Code and CODE, and both count.
  KESTRIN_TBF_CLASS(TTestLegType, TTBFSection)
  TTBFText From{this, "From"};
  TTBFStrings Codes{this, "Codes", "Code"};
};

class TTestAddressType : public TTBFSection {
  KESTRIN_TBF_CLASS(TTestAddressType, TTBFSection)
  TTBFText City{this, "City"};
};

class TTestTripType : public TTBFSection {
  KESTRIN_TBF_CLASS(TTestTripType, TTBFSection)
  TTBFText Name{this, "Name"};
  // The property name and the element name differ here: the property is listed as Type_ but reads
  // the Type element, as the Properties checks show.
  TTBFText Type_{this, "Type_", "Type"};
  // Reads and writes the PseudoCityCode attribute of the trip element itself, not a child element.
  TTBFAttribute Pseudo{this, "Pseudo", "PseudoCityCode"};
  TTBFInteger Count{this, "Count"};
  TTBFCurrency Fare{this, "Fare"};
  TTBFDate Booked{this, "Booked"};
  TTBFTime Leaves{this, "Leaves"};
  TTBFDayMonthYear Issued{this, "Issued"};
  // Scales the digits of TotalRaw by the count in Decimals. For example, 12345 with 2 decimals is
  // 123.45, which as currency raw (ten-thousandths, as Fare's 12.50 giving 125000 shows) is
  // 1234500.
  TTBFScaledAmount Total{this, "Total", "TotalRaw", "Decimals"};
  TTBFChild<TTestAddressType> Address{this, "Address"};
  // Items are Leg elements directly under the trip, matched in any letter case, so Leg and LEG
  // both count.
  TTBFList<TTestLegType> Legs{this, "Legs", "Leg"};
  // Items are Leg elements found inside a Held child, so the Leg under Held is counted here and
  // not in Legs.
  TTBFList<TTestLegType> HeldLegs{this, "HeldLegs", "Leg", "Held"};
  // Texts of CityCode elements inside a CityCodes wrapper, matched in any letter case, so citycode
  // counts too.
  TTBFStrings Cities{this, "Cities", "CityCode", "CityCodes"};
  // An owned object rather than a value read from an element; the test fills it itself and reads
  // its parts back.
  TTBFObject<crs::TCRSPaxDetails> PaxName{this, "PaxName"};
};

// A file whose document is parsed from text; the trip is bound to the
// document element's "Trip" child.
class TTestFile : public crs::TCRSXMLFile {
  KESTRIN_PERSISTENT(TTestFile, crs::TCRSXMLFile) {}

 public:
  // The trip section is tied to this file at construction and stays unbound until LoadFromRoot
  // assigns it an element.
  TTestFile() : trip(*this) {}
  crs::TCRSType GetCRSType() const override { return crs::crsTBF; }
  std::string GetPNRLocator() const override { return {}; }
  platform::TDateTime GetPNRCreationDateTime() const override { return 0; }
  // Binds the trip to the document element's first Trip child. A document without one leaves the
  // trip unbound, which UnboundSectionReadsEmpty relies on.
  void LoadFromRoot(const crs::TXmlNodeList&) override { trip.AssignNode(Document().Root().FirstChild("Trip")); }
  void Load(const std::string& xml) {
    platform::TMemoryStream stream(xml);
    LoadFromStream(stream);
  }
  // The serialized document text; tests compare it before and after reads to show that reading
  // adds no elements.
  std::string Saved() const { return Document().Serialize(); }
  TTestTripType trip;

 protected:
  // The tests read documents without a trip as well.
  std::string UnreadBookingReason() const override { return {}; }
};

// One trip that exercises every property: mixed-case list items (LEG, CODE, citycode), a Held
// wrapper, the attribute, and the scaled pair TotalRaw and Decimals.
const char* const kTrip = R"(<?xml version="1.0"?>
<GIDS><Trip PseudoCityCode="1AB2">
  <Name>SMITH</Name><Type>T</Type><Count>3</Count><Fare>12.50</Fare>
  <Booked>20240315</Booked><Leaves>09:30</Leaves><Issued>15MAR2024</Issued>
  <TotalRaw>12345</TotalRaw><Decimals>2</Decimals>
  <Address><City>LONDON</City></Address>
  <Leg><From>LHR</From><Code>A</Code><CODE>B</CODE></Leg>
  <LEG><From>JFK</From></LEG>
  <Held><Leg><From>CDG</From></Leg></Held>
  <CityCodes><CityCode>LON</CityCode><citycode>PAR</citycode></CityCodes>
</Trip></GIDS>)";

TEST(TBFBinding, EveryKindReadsItsElement) {
  TTestFile file;
  file.Load(kTrip);
  const TTestTripType& trip = file.trip;
  EXPECT_TRUE(trip.HasValue());
  EXPECT_EQ(trip.Name(), "SMITH");
  EXPECT_EQ(trip.Type_(), "T");
  EXPECT_EQ(trip.Pseudo(), "1AB2");
  EXPECT_EQ(trip.Count(), 3);
  // Currency raw counts ten-thousandths, so 12.50 gives 125000.
  EXPECT_EQ(trip.Fare().raw, 125000);
  EXPECT_DOUBLE_EQ(trip.Booked(), platform::EncodeDate(2024, 3, 15));
  EXPECT_DOUBLE_EQ(trip.Leaves(), platform::EncodeTime(9, 30, 0, 0));
  EXPECT_DOUBLE_EQ(trip.Issued(), platform::EncodeDate(2024, 3, 15));
  EXPECT_EQ(trip.Total().raw, 1234500);
  EXPECT_EQ(trip.Address().City(), "LONDON");
  // Items in any letter case, in document order; string lists likewise.
  ASSERT_EQ(trip.Legs().Count(), 2);
  EXPECT_EQ(trip.Legs()[0].From(), "LHR");
  EXPECT_EQ(trip.Legs()[1].From(), "JFK");
  EXPECT_EQ(trip.Legs()[0].Codes(), (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(trip.HeldLegs().Count(), 1);
  EXPECT_EQ(trip.HeldLegs()[0].From(), "CDG");
  EXPECT_EQ(trip.Cities(), (std::vector<std::string>{"LON", "PAR"}));
  // The declaration lists every property in order, with its kind.
  ASSERT_EQ(trip.Properties().size(), 14U);
  EXPECT_STREQ(trip.Properties()[1]->Name(), "Type_");
  EXPECT_STREQ(trip.Properties()[1]->Element(), "Type");
  EXPECT_EQ(trip.FindProperty("Total")->Kind(), TTBFKind::ScaledAmount);
  // A list's value text is its item count.
  EXPECT_EQ(trip.FindProperty("Legs")->ValueText(), "2");
  // An owned object belongs to its section, which fills it.
  trip.PaxName->SetUnformatted("SMITH/JOHN MR");
  EXPECT_TRUE(trip.PaxName->Extract());
  EXPECT_EQ(trip.PaxName().Surname(), "SMITH");
}

TEST(TBFBinding, AbsentElementsReadEmptyAndAddNothing) {
  TTestFile file;
  file.Load("<GIDS><Trip><Address/></Trip></GIDS>");
  const std::string before = file.Saved();
  const TTestTripType& trip = file.trip;
  EXPECT_EQ(trip.Name(), "");
  EXPECT_EQ(trip.Pseudo(), "");
  EXPECT_EQ(trip.Count(), 0);
  EXPECT_EQ(trip.Fare().raw, 0);
  EXPECT_EQ(trip.Booked(), 0);
  EXPECT_EQ(trip.Leaves(), 0);  // no time is no time of day
  EXPECT_EQ(trip.Issued(), 0);
  EXPECT_EQ(trip.Total().raw, 0);
  EXPECT_TRUE(trip.Address().HasValue());
  EXPECT_EQ(trip.Address().City(), "");
  EXPECT_EQ(trip.Legs().Count(), 0);
  EXPECT_EQ(trip.HeldLegs().Count(), 0);
  EXPECT_TRUE(trip.Cities().empty());
  // Also asks every property for its value text, then checks that the document is unchanged byte
  // for byte.
  for (const TTBFProperty* property : trip.Properties()) property->ValueText();
  EXPECT_EQ(file.Saved(), before);
}

// With no Trip element the section has nothing to read from or write to: reads give empty values
// and setters throw ETBFError.
TEST(TBFBinding, UnboundSectionReadsEmpty) {
  TTestFile file;
  file.Load("<GIDS><Other/></GIDS>");
  const TTestTripType& trip = file.trip;
  EXPECT_FALSE(trip.HasValue());
  EXPECT_FALSE(trip.Address().HasValue());
  EXPECT_EQ(trip.Name(), "");
  EXPECT_EQ(trip.Address().City(), "");
  EXPECT_EQ(trip.Legs().Count(), 0);
  EXPECT_THROW(trip.Name.Set("X"), ETBFError);
  EXPECT_THROW(trip.Pseudo.Set("X"), ETBFError);
}

// Unlike list items, section and value names must match in letter case, so name and ADDRESS are
// ignored.
TEST(TBFBinding, NamesMatchExactlyForSectionsAndValues) {
  TTestFile file;
  file.Load("<GIDS><Trip><name>x</name><ADDRESS><City>C</City></ADDRESS></Trip></GIDS>");
  EXPECT_EQ(file.trip.Name(), "");
  EXPECT_FALSE(file.trip.Address().HasValue());
}

TEST(TBFBinding, ReadsFollowTheDocumentAndSettersWriteIt) {
  TTestFile file;
  file.Load("<GIDS><Trip><Name>A</Name></Trip></GIDS>");
  TTestTripType& trip = file.trip;
  EXPECT_EQ(trip.Name(), "A");
  // The ampersand is escaped as &amp; when saved, as the final find shows.
  trip.Name.Set("B & C");
  EXPECT_EQ(trip.Name(), "B & C");
  trip.Type_.Set("Q");  // appended when absent
  trip.Count.Set(-12);
  trip.Pseudo.Set("9Z");
  EXPECT_EQ(trip.Type_(), "Q");
  EXPECT_EQ(trip.Count(), -12);
  EXPECT_EQ(trip.Pseudo(), "9Z");
  // Appended elements follow Name in the order they were set, and the attribute is written on the
  // Trip tag itself.
  EXPECT_NE(file.Saved().find("<Trip PseudoCityCode=\"9Z\"><Name>B &amp; C</Name><Type>Q</Type><Count>-12</Count>"),
            std::string::npos)
      << file.Saved();
}

// Each kind checks its own form. Markup inside Name raises an XML error, a four-digit Booked and a
// Leaves without a colon raise ETBFError, and a non-digit year in Issued raises a conversion
// error.
TEST(TBFBinding, MalformedValuesRaise) {
  TTestFile file;
  file.Load(
      "<GIDS><Trip><Name><b>x</b></Name><Booked>2024</Booked><Leaves>930</Leaves>"
      "<Issued>15MAR20X4</Issued></Trip></GIDS>");
  const TTestTripType& trip = file.trip;
  EXPECT_THROW(trip.Name(), platform::EXmlError);
  EXPECT_THROW(trip.Booked(), ETBFError);
  EXPECT_THROW(trip.Leaves(), ETBFError);
  EXPECT_THROW(trip.Issued(), platform::EConvertError);
}

TEST(TBFBinding, RebindingRebuildsListsOnce) {
  TTestFile file;
  file.Load("<GIDS><Trip><Leg/><Leg/><CityCodes><CityCode>A</CityCode></CityCodes></Trip><Trip><Leg/></Trip></GIDS>");
  TTestTripType& trip = file.trip;
  ASSERT_EQ(trip.Legs().Count(), 2);
  // The same element again: nothing changes, no item appears twice.
  trip.AssignNode(trip.Node());
  EXPECT_EQ(trip.Legs().Count(), 2);
  EXPECT_EQ(trip.Cities().size(), 1U);
  // Another element: the items are those of the other element.
  const platform::XmlNode second = file.Document().Root().ChildElements()[1];
  trip.AssignNode(second);
  EXPECT_EQ(trip.Legs().Count(), 1);
  EXPECT_TRUE(trip.Cities().empty());
  // No element: nothing is left bound below.
  trip.AssignNode(platform::XmlNode());
  // Unbinding clears list items and child sections alike.
  EXPECT_EQ(trip.Legs().Count(), 0);
  EXPECT_FALSE(trip.Address().HasValue());
}

// A processing instruction, a comment and bare text that mention Leg are not items; only the empty
// Leg element counts.
TEST(TBFBinding, ItemsAreElementsOnly) {
  TTestFile file;
  file.Load("<GIDS><Trip><?Leg pi?><!--Leg--><Leg/>Leg</Trip></GIDS>");
  EXPECT_EQ(file.trip.Legs().Count(), 1);
}

}  // namespace
}  // namespace kestrin::tbf
