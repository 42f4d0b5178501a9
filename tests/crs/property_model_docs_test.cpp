// The worked examples of docs/property-model.md, compiled from the page itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "crs/crs_fields.h"
#include "crs/crs_file.h"
#include "crs/crs_xml.h"
#include "crs/layout_loaders.h"
#include "crs/twpnr.h"
#include "platform/stream.h"
#include "platform/xml_document.h"

namespace kestrin::crs {
namespace {

#include "property_model_examples.inc"

// A text booking of car records, one per line.
class TExampleCarFile : public TCRSFile {
  // Declaring Cars as an object property puts the list and its items into TWPNR, so the reload
  // below can rebuild them.
  KESTRIN_PERSISTENT(TExampleCarFile, TCRSFile) { p.Object("Cars", &TExampleCarFile::cars_); }

 public:
  using TCRSFile::TCRSFile;
  TCRSType GetCRSType() const override { return crsAMD; }
  std::string GetPNRLocator() const override { return "CAR"; }
  TDateTime GetPNRCreationDateTime() const override { return 0; }
  TCRSTypedSectionList<TExampleCarSection> cars_;

 protected:
  // Each text line becomes one CAR section. SkipLine then steps past the line end, and the loop
  // stops at the end of the stream.
  void LoadData() override {
    while (GetPosition() < GetSize()) {
      LoadSection(std::make_unique<TExampleCarSection>(*this, "CAR"), cars_, "");
      SkipLine();
    }
  }
};

TEST(PropertyModelDocs, FixedWidthExampleLoadsWritesAndReadsBack) {
  TExampleCarFile file;
  // In the first record, "ZILON 007    123.45Y" splits into Vendor ZI, City LON, Days 7, Rate
  // 123.45 and Confirmed Y, as the expected XML below shows.
  platform::TMemoryStream stream("ZILON 007    123.45Y\nAVPAR 12         x N\n");
  file.LoadFromStream(stream);
  ASSERT_EQ(file.cars_.Count(), 2);
  const std::string first = PropertiesToXML(file.cars_.Items(0));
  EXPECT_NE(first.find("<Vendor>ZI</Vendor>\r\n<City>LON</City>\r\n<Days>7</Days>\r\n<Rate>123.45</Rate>\r\n"
                       "<Confirmed>True</Confirmed>"),
            std::string::npos)
      << first;
  // An unreadable amount is 0 in a fixed-width record; "N" is false.
  const std::string second = PropertiesToXML(file.cars_.Items(1));
  EXPECT_NE(second.find("<Days>12</Days>\r\n<Rate>0</Rate>\r\n<Confirmed>False</Confirmed>"), std::string::npos)
      << second;

  // The list's item class is registered by the declaration: the reload needs no code.
  const std::string twpnr = file.AsXML();
  TExampleCarFile reloaded;
  platform::TMemoryStream again(twpnr);
  reloaded.LoadFromStream(again);
  // Comparing the whole text shows that every property of both records, and the list itself,
  // survives the reload unchanged.
  EXPECT_EQ(reloaded.AsXML(), twpnr);
}

class TExampleStayFile : public TCRSXMLFile {
  KESTRIN_PERSISTENT(TExampleStayFile, TCRSXMLFile) { p.Object("Stay", &TExampleStayFile::stay_); }

 public:
  // The section is built with a reference to its owning file before any load.
  TExampleStayFile() : stay_(*this) {}
  TCRSType GetCRSType() const override { return crsBSIProtas; }
  std::string GetPNRLocator() const override { return "STAY"; }
  TDateTime GetPNRCreationDateTime() const override { return 0; }
  TExampleStaySection stay_;

 protected:
  // LoadFromRoot gets the children of the document root; the STAY node is found by name and handed
  // to the section.
  void LoadFromRoot(const TXmlNodeList& childNodes) override { stay_.AssignNode(FindXmlNode(childNodes, "STAY")); }
};

// The first case gives every element, and its &amp; is read as & and escaped again on writing. The
// second case omits CHAIN, gives a non-numeric ROOMS and an empty RATE, and expects an empty
// ChainCode, Rooms 1 and Rate 0.
TEST(PropertyModelDocs, XmlExampleReadsItsElementsAndFallbacks) {
  struct Case {
    std::string stay;
    std::string expected;  // in the section's TWPNR
  } cases[] = {
      {"<NAME>Lac &amp; Parc</NAME><CHAIN>IC</CHAIN><ROOMS>2</ROOMS><RATE>99.5</RATE>"
       "<CHECKIN>2024-05-01T14:00:00</CHECKIN>",
       "<HotelName>Lac &amp; Parc</HotelName>\r\n<ChainCode>IC</ChainCode>\r\n<Rooms>2</Rooms>\r\n<Rate>99.5</Rate>"},
      {"<NAME>X</NAME><ROOMS>many</ROOMS><RATE></RATE>",
       "<ChainCode></ChainCode>\r\n<Rooms>1</Rooms>\r\n<Rate>0</Rate>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stay);
    TExampleStayFile file;
    // The Booking root is only a wrapper, since LoadFromRoot looks among its children for STAY.
    platform::TMemoryStream stream("<Booking><STAY>" + c.stay + "</STAY></Booking>");
    file.LoadFromStream(stream);
    const std::string written = PropertiesToXML(file.stay_);
    EXPECT_NE(written.find(c.expected), std::string::npos) << written;
  }
}

}  // namespace
}  // namespace kestrin::crs
