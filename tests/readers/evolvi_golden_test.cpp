#include <gtest/gtest.h>

#include "readers/evolvi_objects.h"
#include "readers/rail_test_support.h"

namespace kestrin::readers {
namespace {

using platform::EncodeDateTime;

struct Generation {
  const char* fixture;
  const char* golden;
  crs::TCRSType type;
  const char* locator;           // of the loaded file
  const char* extractedLocator;  // of the extractor
};

const Generation kGenerations[] = {
    {"evolvi/generation1.xml", "evolvi/generation1.twpnr.crlf", crs::crsEvolvi, "ISS-0001", "ISS-0001"},
    {"evolvi/generation4.xml", "evolvi/generation4.twpnr.crlf", crs::crsEvolvi4, "ORD-4001", "ORD-4001"},
    {"evolvi/generation23.xml", "evolvi/generation23.twpnr.crlf", crs::crsEvolvi23, "ORD-23001", "ORD-23001"},
};

TEST(EvolviGolden, EachGenerationWritesItsGoldenTWPNRAndSurvivesEveryTruncation) {
  RegisterEvolviReader();
  for (const auto& g : kGenerations) {
    testing::ExpectReaderMatchesGolden(g.fixture, g.golden);
    EXPECT_EQ(testing::LoadBooking(testing::ReadFixture(g.fixture))->GetCRSType(), g.type) << g.fixture;
  }
}

TEST(EvolviGolden, LineEndsAndByteOrderMarkGiveTheSameBooking) {
  RegisterEvolviReader();
  for (const auto& g : kGenerations) {
    const std::string golden = testing::ReadFixture(g.golden);
    for (const auto& [form, bytes] : testing::LineEndVariants(testing::ReadFixture(g.fixture))) {
      auto file = testing::LoadBooking(bytes);
      EXPECT_EQ(file->GetCRSType(), g.type) << g.fixture << " " << form;
      EXPECT_EQ(file->AsXML(), golden) << g.fixture << " " << form;
    }
  }
}

TEST(EvolviGolden, LocatorAndDatesOfEachGeneration) {
  RegisterEvolviReader();
  // "2024-05-01T14:30:00+01:00": 13:30 UTC for the file, local time for the extractor.
  const platform::TDateTime utc = EncodeDateTime(2024, 5, 1, 13, 30, 0, 0);
  for (const auto& g : kGenerations) {
    SCOPED_TRACE(g.fixture);
    const std::string bytes = testing::ReadFixture(g.fixture);
    auto file = testing::LoadBooking(bytes);
    EXPECT_EQ(file->GetPNRLocator(), g.locator);
    EXPECT_DOUBLE_EQ(file->GetPNRCreationDateTime(), utc);
    auto extractor = testing::ExtractFrom(g.type, bytes);
    EXPECT_EQ(extractor->PNRLocator(), g.extractedLocator);
    EXPECT_DOUBLE_EQ(extractor->PNRCreationDateTime(), testing::UtcToLocal(utc));
    EXPECT_DOUBLE_EQ(extractor->FileModifiedDateTime(), extractor->PNRCreationDateTime());
  }
}

TEST(EvolviGolden, RowsOfAllThreeGenerationsAreFilled) {
  RegisterEvolviReader();
  EXPECT_EQ(crs::TCrsFileFactoryEx::FileClassName(crs::crsEvolvi), TEvolviFile::StaticClassInfo().Name());
  EXPECT_EQ(crs::TCrsFileFactoryEx::FileClassName(crs::crsEvolvi4), TEvolvi4File::StaticClassInfo().Name());
  EXPECT_EQ(crs::TCrsFileFactoryEx::FileClassName(crs::crsEvolvi23), TEvolvi23File::StaticClassInfo().Name());
  EXPECT_NE(dynamic_cast<TEvolviPNRAttributeExtractor*>(crs::TCrsFileFactory::CreateExtractor(crs::crsEvolvi).get()),
            nullptr);
  for (crs::TCRSType type : {crs::crsEvolvi4, crs::crsEvolvi23})
    EXPECT_NE(dynamic_cast<TEvolvi4PNRAttributeExtractor*>(crs::TCrsFileFactory::CreateExtractor(type).get()), nullptr);
}

}  // namespace
}  // namespace kestrin::readers
