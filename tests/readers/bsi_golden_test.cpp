#include <gtest/gtest.h>

#include "readers/bsi_objects.h"
#include "readers/reader_golden.h"

namespace kestrin::readers {
namespace {

TEST(BSIGolden, FixturesWriteTheirGoldenTWPNRAndSurviveEveryTruncation) {
  RegisterBSIReader();
  const struct {
    const char* fixture;
    const char* golden;
  } cases[] = {
      {"bsi/flat.crlf", "bsi/flat.twpnr.crlf"},
      {"bsi/wrapped.xml", "bsi/wrapped.twpnr.crlf"},
  };
  for (const auto& c : cases) testing::ExpectReaderMatchesGolden(c.fixture, c.golden);
}

TEST(BSIGolden, RegistrationFollowsFromTheDeclarations) {
  // The guest names are items of a typed list the file declares: nothing
  // registers them by hand, and a reload finds them.
  TBSIProtasFile file;
  EXPECT_NE(file.SectionRegistry().Find("TBSIProtasName"), nullptr);
  RegisterBSIReader();
  EXPECT_EQ(crs::TCrsFileFactoryEx::FileClassName(crs::crsBSIProtas), TBSIProtasFile::StaticClassInfo().Name());
  EXPECT_NE(crs::TCrsFileFactory::CreateExtractor(crs::crsBSIProtas), nullptr);
}

}  // namespace
}  // namespace kestrin::readers
