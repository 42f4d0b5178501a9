#include "crs/file_factory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kestrin::crs {
namespace {

class ClockedExtractor : public TCRSPNRAttributeExtractor {
 public:
  explicit ClockedExtractor(const platform::Clock& clock) : clock(clock) {}
  void ExtractFromStream(platform::TStream&) override { SetPNRCreationDateTime(clock.Now()); }
  const platform::Clock& clock;
};

TEST(FileFactoryExtractors, TypesWithoutExtractorGiveNone) {
  for (TCRSType type : {crsNone, crsMetaIUR, crsApollo, crsBackOffice}) {
    EXPECT_EQ(TCrsFileFactory::ExtractorClassName(type), "") << int(type);
    EXPECT_EQ(TCrsFileFactory::CreateExtractor(type), nullptr) << int(type);
  }
  EXPECT_EQ(TCrsFileFactory::CreateExtractor(static_cast<TCRSType>(200)), nullptr);
}

TEST(FileFactoryExtractors, AnUnregisteredExtractorIsAClearError) {
  EXPECT_EQ(TCrsFileFactory::ExtractorClassName(crsNVMIR), "TMIRPNRAttributeExtractor");
  try {
    TCrsFileFactory::CreateExtractor(crsNVMIR);
    ADD_FAILURE();
  } catch (const ECRSInvalidTypeConversion& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("CRS File type 7"));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("TMIRPNRAttributeExtractor is not available"));
  }
}

TEST(FileFactoryExtractors, ARegisteredClassFillsEveryRowThatNamesIt) {
  TCrsFileFactory::RegisterExtractorClass("TEvolvi4PNRAttributeExtractor", [](const platform::Clock& clock) {
    return std::unique_ptr<TCRSPNRAttributeExtractor>(new ClockedExtractor(clock));
  });
  testing::FakeClock clock;
  for (TCRSType type : {crsEvolvi4, crsEvolvi23}) {
    auto extractor = TCrsFileFactory::CreateExtractor(type, clock);
    ASSERT_NE(extractor, nullptr);
    platform::TMemoryStream stream("not TWPNR");
    extractor->Extract(stream);
    EXPECT_EQ(extractor->PNRCreationDateTime(), clock.Now());
  }
  EXPECT_THROW(TCrsFileFactory::CreateExtractor(crsEvolvi), ECRSInvalidTypeConversion);
  EXPECT_THROW(TCrsFileFactory::RegisterExtractorClass("TNoSuchExtractor", nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace kestrin::crs
