#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "readers/air_objects.h"
#include "readers/reader_golden.h"

namespace kestrin::readers {
namespace {

struct TGoldenCase {
  const char* fixture;
  const char* golden;
  const char* locator;  // what the extractor takes
};

// Every kind of record: version 206 with ";" and CR LF; version 205 with
// "#" and LF; a block that holds nothing but its header; version 204 with
// texts whose blanks are kept (times, country code, file date, the hotel's
// currency code).
constexpr TGoldenCase kGoldenCases[] = {
    {"air/full.crlf", "air/full.twpnr.crlf", "ABC123"},
    {"air/v205_hash.lf", "air/v205_hash.twpnr.crlf", "ABC123"},
    {"air/rm_only.crlf", "air/rm_only.twpnr.crlf", "RMONLY"},
    {"air/v204_raw_texts.crlf", "air/v204_raw_texts.twpnr.crlf", "RAW204"},
};

TEST(AMDGolden, FixturesWriteTheirGoldenTWPNRAndReadItBack) {
  RegisterAMDReader();
  for (const auto& c : kGoldenCases) {
    SCOPED_TRACE(c.fixture);
    const std::string expected = testing::ReadFixture(c.golden);
    std::unique_ptr<crs::TCRSFile> file = testing::LoadBooking(testing::ReadFixture(c.fixture));
    ASSERT_EQ(file->GetCRSType(), crs::crsAMD);
    const std::string written = file->AsXML();
    if (std::getenv("KESTRIN_WRITE_GOLDEN") != nullptr)
      std::ofstream(testing::FixturePath(c.golden), std::ios::binary) << written;
    EXPECT_TRUE(written == expected) << "the TWPNR differs from " << c.golden;
    std::unique_ptr<crs::TCRSFile> reloaded = testing::LoadBooking(written);
    EXPECT_EQ(reloaded->GetCRSType(), crs::crsAMD);
    EXPECT_TRUE(reloaded->AsXML() == written) << "the TWPNR changes when loaded back and written again";
  }
}

TEST(AMDGolden, EveryPrefixOfAFixtureLoadsOrFailsClearly) {
  RegisterAMDReader();
  for (const auto& c : kGoldenCases) {
    SCOPED_TRACE(c.fixture);
    testing::ExpectEveryPrefixLoadsOrFailsClearly(testing::ReadFixture(c.fixture), crs::crsAMD);
  }
}

// The text with every line end replaced by lineEnd.
std::string WithLineEnds(const std::string& text, const std::string& lineEnd) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += lineEnd;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(AMDGolden, LineEndsLeadingLineBreaksAndAByteOrderMarkGiveTheSameBooking) {
  RegisterAMDReader();
  for (const auto& c : kGoldenCases) {
    SCOPED_TRACE(c.fixture);
    const std::string bytes = testing::ReadFixture(c.fixture);
    const std::string expected = testing::ReadFixture(c.golden);
    for (const std::string& variant :
         {WithLineEnds(bytes, "\n"), WithLineEnds(bytes, "\r"), WithLineEnds(bytes, "\r\n"), "\xEF\xBB\xBF" + bytes,
          "\xEF\xBB\xBF" + WithLineEnds(bytes, "\r"), "\r\n" + bytes, "\n\f\r" + bytes, "\r\n\xEF\xBB\xBF" + bytes}) {
      // A file that begins with a byte-order mark is read as AIR when its
      // location says so: the content alone does not begin with "AIR".
      EXPECT_EQ(testing::LoadBooking(variant, crs::crsAMD)->AsXML(), expected);
    }
  }
}

TEST(AMDGolden, TheExtractorTakesEachFixturesLocatorAndDates) {
  RegisterAMDReader();
  for (const auto& c : kGoldenCases) {
    SCOPED_TRACE(c.fixture);
    std::unique_ptr<crs::TCRSPNRAttributeExtractor> extractor = crs::TCrsFileFactory::CreateExtractor(crs::crsAMD);
    ASSERT_NE(extractor, nullptr);
    const std::string bytes = testing::ReadFixture(c.fixture);
    // Line breaks and a byte-order mark before the block header change
    // nothing, not even the separator the "#" file is split at.
    for (const char* lead : {"", "\r\n", "\f\n\xEF\xBB\xBF\r\n"}) {
      platform::TMemoryStream stream(lead + bytes);
      extractor->Extract(stream);
      EXPECT_EQ(extractor->PNRLocator(), c.locator);
      // Every fixture's "D-" line holds 20 December 2023 and, last, 22 December
      // 2023; the "#" file's too, split at its own separator as the reader does.
      EXPECT_DOUBLE_EQ(extractor->PNRCreationDateTime(), platform::EncodeDate(2023, 12, 20));
      EXPECT_DOUBLE_EQ(extractor->FileModifiedDateTime(), platform::EncodeDate(2023, 12, 22));
    }
  }
}

TEST(AMDGolden, TheReaderFillsItsRowsOfTheFactoryAndTheExtractorTable) {
  RegisterAMDReader();
  RegisterAMDReader();  // safe to call again
  EXPECT_EQ(crs::TCrsFileFactoryEx::FileClassName(crs::crsAMD), TAMDFile::StaticClassInfo().Name());
  EXPECT_NE(crs::TCrsFileFactoryEx::GetFileClass(crs::crsAMD), nullptr);
  EXPECT_NE(crs::TCrsFileFactory::CreateExtractor(crs::crsAMD), nullptr);
  // Every record class a TWPNR document of this reader can name is known to the file.
  TAMDFile file;
  for (const char* name : {"TAMDTicketedAir", "TAMDUnticketedAir", "TAMDManualHotel", "TAMDAutomatedHotel",
                           "TAMDManualCar", "TAMDAutomatedCar", "TAMDName", "TAMDGroupName", "TAMDSSR", "TAMDTMC",
                           "TAMDNettFare", "TAMDSellingTaxData", "TAMDFormOfPayment", "TAMDRIFRemark"})
    EXPECT_NE(file.SectionRegistry().Find(name), nullptr) << name;
}

}  // namespace
}  // namespace kestrin::readers
