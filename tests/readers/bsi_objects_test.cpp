/*
 * Tests TBSIProtasFile, the reader of BSI bookings: detection by content, reading each section of
 * flat and wrapped bookings, the defaults of absent or empty sections, load failures, and the
 * TWPNR it writes. The written TWPNR must equal the golden fixtures and reload to the same text.
 * SetUp registers the reader before each test. Load goes through the factory with crsNone, so the
 * type comes from the content.
 */
#include "readers/bsi_objects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crs/file_factory.h"
#include "platform/stream.h"
#include "platform/xml_document.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using platform::Currency;
using platform::EncodeDate;
using platform::EncodeDateTime;
using platform::TMemoryStream;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class BSIReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterBSIReader(); }

  // Created by the factory from content, as the pipeline does.
  static std::unique_ptr<TBSIProtasFile> Load(const std::string& bytes) {
    TMemoryStream stream(bytes);
    auto file = crs::TCrsFileFactoryEx::CreateFile(stream, crs::crsNone);
    auto* bsi = dynamic_cast<TBSIProtasFile*>(file.get());
    EXPECT_NE(bsi, nullptr);
    if (bsi == nullptr) return nullptr;
    return std::unique_ptr<TBSIProtasFile>(static_cast<TBSIProtasFile*>(file.release()));
  }

  // Runs the type determiner over the bytes; both fixture forms must be taken as crsBSIProtas.
  static crs::TCRSType Detect(const std::string& bytes) {
    TMemoryStream stream(bytes);
    return crs::TCRSFileTypeDeterminer().Determine(stream, true);
  }
};

TEST_F(BSIReaderTest, FixturesAreDetected) {
  EXPECT_EQ(Detect(testing::ReadFixture("bsi/flat.crlf")), crs::crsBSIProtas);
  EXPECT_EQ(Detect(testing::ReadFixture("bsi/wrapped.xml")), crs::crsBSIProtas);
}

TEST_F(BSIReaderTest, ReadsEveryPartOfAFlatBooking) {
  auto file = Load(testing::ReadFixture("bsi/flat.crlf"));
  EXPECT_EQ(file->GetCRSType(), crs::crsBSIProtas);
  EXPECT_EQ(file->GetPNRLocator(), "BSI4711");
  // The file's creation date stays 0, unlike the extractor's, which comes from the clock.
  EXPECT_EQ(file->GetPNRCreationDateTime(), 0);
  EXPECT_TRUE(file->BSI().HasValue());
  EXPECT_EQ(file->BSI().SeqNo(), 3);

  const auto& protas = file->PROTAS();
  EXPECT_EQ(protas.OfficeNumber(), "0042");
  EXPECT_EQ(protas.SalesmanNumber(), "JS");
  EXPECT_EQ(protas.CustomerNumber(), "C10077");
  EXPECT_EQ(protas.Reference(), "PRJ-9 / Sales & Marketing / / Cost centre 12 / extra");
  // References takes the first, second and fourth slash-separated parts of the reference as PR, RE
  // and CO; the empty third part and the fifth part give no item.
  EXPECT_THAT(protas.References(), ElementsAre("PR=PRJ-9", "RE=Sales & Marketing", "CO=Cost centre 12"));
  EXPECT_EQ(protas.Refund(), "N");
  EXPECT_EQ(protas.OA(), "O1");

  ASSERT_EQ(file->Names().Count(), 2);
  EXPECT_EQ(file->Names().Items(0).Name().Surname(), "SMITH");
  EXPECT_EQ(file->Names().Items(0).Name().Forename(), "JOHN");
  EXPECT_EQ(file->Names().Items(0).Name().Title(), "MR");
  EXPECT_EQ(file->Names().Items(1).Name().Surname(), "DOE");

  const auto& hotel = file->Hotel();
  EXPECT_EQ(hotel.BSIHotelCode(), "H123");
  EXPECT_EQ(hotel.HotelName(), "H\xF4tel du Lac");
  EXPECT_EQ(hotel.Address3(), "");
  EXPECT_EQ(hotel.Address6(), "France");
  EXPECT_EQ(hotel.ChainName(), "Independent");

  EXPECT_EQ(file->Ordl().TypeNo(), 2);
  EXPECT_EQ(file->Dest().CityCode(), "NCY");

  const auto& voucher = file->Voucher();
  EXPECT_EQ(voucher.ResNo(), "R-5566");
  EXPECT_DOUBLE_EQ(voucher.ArrivalDate().GetAsDateTime(), EncodeDateTime(2024, 3, 15, 14, 30, 0, 0));
  EXPECT_DOUBLE_EQ(voucher.DepartureDate().GetAsDateTime(), EncodeDate(2024, 3, 18));
  // Currency values are compared by their raw form, so no rounding of a double enters the
  // comparison.
  EXPECT_EQ(voucher.CommissionAmount(), Currency::FromRaw(365000));
  EXPECT_EQ(voucher.Rate(), Currency::FromRaw(1216667));
}

TEST_F(BSIReaderTest, ReadsABookingWrappedInABookingElement) {
  auto file = Load(testing::ReadFixture("bsi/wrapped.xml"));
  EXPECT_EQ(file->GetPNRLocator(), "BSI0815");
  EXPECT_EQ(file->BSI().SeqNo(), 1);  // 'X' is no number
  EXPECT_THAT(file->PROTAS().References(), ElementsAre("PR=A", "RE=B", "CO=D"));
  ASSERT_EQ(file->Names().Count(), 1);
  EXPECT_EQ(file->Names().Items(0).Name().Surname(), "M\xFCLLER");
  EXPECT_EQ(file->Hotel().HotelName(), "Grand <Hotel> \"Z\xFCrich\"");
  EXPECT_DOUBLE_EQ(file->Voucher().ArrivalDate().GetAsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_DOUBLE_EQ(file->Voucher().DepartureDate().GetAsDateTime(), EncodeDateTime(2024, 3, 1, 9, 5, 0, 0));
  // An absent commission percent reads as a zero Currency, while the voucher still counts as
  // having a value.
  EXPECT_EQ(file->Voucher().CommissionPercent(), Currency{});
  EXPECT_TRUE(file->Voucher().HasValue());
}

// The same body read flat or inside a Bookings element must write the same TWPNR.
TEST_F(BSIReaderTest, FlatAndWrappedFormsReadTheSame) {
  const std::string body =
      "<BSI><Bookno>B1</Bookno></BSI><Names><N>a/b</N></Names><ORDL><TYPENO>1</TYPENO></ORDL>"
      "<VOUCHER><ARRDATE>2024-01-02</ARRDATE></VOUCHER>";
  auto flat = Load("<Booking>" + body + "</Booking>");
  auto wrapped = Load("<Bookings><Booking>" + body + "</Booking></Bookings>");
  EXPECT_EQ(flat->AsXML(), wrapped->AsXML());
  EXPECT_EQ(flat->GetPNRLocator(), "B1");
}

// A BSI element with content but no Seqno, or a Seqno that is no number, gives 1.
TEST_F(BSIReaderTest, SeqNoDefaultsToOne) {
  EXPECT_EQ(Load("<Booking><BSI><Bookno>B</Bookno></BSI></Booking>")->BSI().SeqNo(), 1);
  EXPECT_EQ(Load("<Booking><BSI><Bookno>B</Bookno><Seqno>X</Seqno></BSI></Booking>")->BSI().SeqNo(), 1);
  EXPECT_EQ(Load("<Booking><BSI><Bookno>B</Bookno><Seqno>3</Seqno></BSI></Booking>")->BSI().SeqNo(), 3);
}

// An empty element still counts as present (HasValue is true), but an empty BSI gives SeqNo 0, not
// the default of 1. Sections that are absent, such as Hotel, report no value.
TEST_F(BSIReaderTest, AbsentOrEmptySectionsKeepTheirDefaults) {
  auto file = Load("<Booking><BSI/><ORDL/></Booking>");
  EXPECT_TRUE(file->BSI().HasValue());
  EXPECT_EQ(file->BSI().SeqNo(), 0);
  EXPECT_TRUE(file->Ordl().HasValue());
  EXPECT_FALSE(file->Hotel().HasValue());
  EXPECT_EQ(file->Names().Count(), 0);
  EXPECT_EQ(file->GetPNRLocator(), "");
}

TEST_F(BSIReaderTest, ABookingsWrapperIsNotLookedInto) {
  // Nothing of the booking is read through the wrapper: the load fails.
  EXPECT_THROW(Load("<Root><Bookings><Booking><BSI><Bookno>B1</Bookno></BSI></Booking></Bookings></Root>"),
               crs::ECRSNoBooking);
}

// Each failure has its own source (XML parsing, integer conversion, date encoding or a non-text
// element), so the messages are matched as substrings. The catch takes any std::exception.
TEST_F(BSIReaderTest, MalformedContentFailsTheLoad) {
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {testing::ReadFixture("bsi/malformed.xml"), "XML parse error at line"},
      {"<Booking><ORDL><TYPENO>two</TYPENO></ORDL></Booking>", "'two' is not a valid integer value"},
      {"<Booking><ORDL><TYPENAME>x</TYPENAME></ORDL></Booking>", "'' is not a valid integer value"},
      {"<Booking><VOUCHER><ARRDATE>2024-13-01</ARRDATE></VOUCHER></Booking>", "Invalid argument to date encode"},
      {"<Booking><BSI><Bookno><b/></Bookno></BSI></Booking>", "Element does not contain a single text node"},
  };
  for (const auto& c : cases) {
    try {
      Load(c.bytes);
      ADD_FAILURE() << c.bytes;
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.bytes;
    }
  }
}

// The voucher's arrival date follows the same rules as DecodeBSIDateTime, including 0 for a date
// not in year-month-day form.
TEST_F(BSIReaderTest, ArrivalDateForms) {
  struct Case {
    const char* raw;
    platform::TDateTime expected;
  } cases[] = {
      {"2024-03-15 14:30", EncodeDateTime(2024, 3, 15, 14, 30, 0, 0)},
      {"2024-03-15", EncodeDate(2024, 3, 15)},
      {"15/03/2024", 0},
  };
  for (const auto& c : cases) {
    auto file = Load(std::string("<Booking><VOUCHER><ARRDATE>") + c.raw + "</ARRDATE></VOUCHER></Booking>");
    EXPECT_DOUBLE_EQ(file->Voucher().ArrivalDate().GetAsDateTime(), c.expected) << c.raw;
  }
}

// The flat fixture ends in .crlf and the wrapped one in .xml; both goldens end in .twpnr.crlf.
TEST_F(BSIReaderTest, WritesTWPNRAndReadsItBackIdentically) {
  for (const char* fixture : {"bsi/flat", "bsi/wrapped"}) {
    const std::string source =
        testing::ReadFixture(std::string(fixture) + (fixture == std::string("bsi/flat") ? ".crlf" : ".xml"));
    auto file = Load(source);
    const std::string twpnr = file->AsXML();
    EXPECT_EQ(twpnr, testing::ReadFixture(std::string(fixture) + ".twpnr.crlf")) << fixture;

    auto reloaded = Load(twpnr);
    EXPECT_EQ(reloaded->AsXML(), twpnr) << fixture;
    EXPECT_EQ(reloaded->GetPNRLocator(), file->GetPNRLocator());
    EXPECT_EQ(reloaded->Names().Count(), file->Names().Count());
  }
}

// Each case must write a TWPNR that reloads to the same bytes: empty sections, an encoding
// declaration with 8-bit text, a reference with empty parts and escaped characters, edge dates and
// amounts, and escaped markup and line breaks.
TEST_F(BSIReaderTest, EveryFormReloadsFromItsTWPNRIdentically) {
  const std::string cases[] = {
      "<Booking><BSI/><PROTAS/><Names/><Hotel/><ORDL/><DEST/><VOUCHER/></Booking>",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one case over two lines
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Booking><BSI><Bookno>M\xDCNCHEN 1</Bookno></BSI>"
      "<Names><N>m\xFCller/j\xF6rg mr</N></Names></Booking>",
      "<Booking><PROTAS><REF-> A / B // D / E </REF-><CU->C&amp;1</CU-></PROTAS></Booking>",
      "<Booking><VOUCHER><ARRDATE>2024-02-29 23:59</ARRDATE><DEPDATE>2024-03-01</DEPDATE>"
      "<COMMPCT>12.5</COMMPCT><COMMAMT>x</COMMAMT><Rate>-0.0001</Rate></VOUCHER></Booking>",
      "<Booking><Hotel><HOTNAME>A &lt;B&gt; \"C\"</HOTNAME><ADR1>line1&#13;&#10;line2</ADR1></Hotel></Booking>",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    auto file = Load(bytes);
    const std::string twpnr = file->AsXML();
    auto reloaded = Load(twpnr);
    EXPECT_EQ(reloaded->AsXML(), twpnr);
  }
  // A booking element with nothing in it is no booking to copy.
  EXPECT_THROW(Load("<Booking/>"), crs::ECRSNoBooking);
}

// Writing the TWPNR must leave the parsed document as a fresh parse of the source would serialize
// it.
TEST_F(BSIReaderTest, ReadingEveryPropertyLeavesTheDocumentUnchanged) {
  const std::string source = testing::ReadFixture("bsi/flat.crlf");
  auto file = Load(source);
  file->AsXML();
  EXPECT_EQ(file->Document().Serialize(), platform::XmlDocument::Parse(source).Serialize());
}

// Asking for a type other than the one that fits the content raises ECRSInvalidTypeConversion
// instead of giving a file.
TEST_F(BSIReaderTest, IsTheReaderOfItsType) {
  EXPECT_EQ(crs::TCrsFileFactoryEx::FileClassName(crs::crsBSIProtas), "TBSIProtasFile");
  TMemoryStream stream("<Booking><BSI><Bookno>Z9</Bookno></BSI></Booking>");
  auto file = crs::TCrsFileFactoryEx::CreateFile(stream, crs::crsBSIProtas);
  EXPECT_EQ(file->GetPNRLocator(), "Z9");
  TMemoryStream other("<Booking/>");
  EXPECT_THROW(crs::TCrsFileFactoryEx::CreateFile(other, crs::crsEvolvi), crs::ECRSInvalidTypeConversion);
}

}  // namespace
}  // namespace kestrin::readers
