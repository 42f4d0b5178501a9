/*
 * Checks the MIR reader against stored TWPNR goldens. Each fixture is loaded as crsMIR and its
 * TWPNR is compared with its golden file. That TWPNR is then loaded back to check that its type
 * and text stay the same. Every prefix of both the fixture and its TWPNR goes through
 * ExpectEveryPrefixLoadsOrFailsClearly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "readers/mir_objects.h"
#include "readers/reader_golden.h"

namespace kestrin::readers {
namespace {

struct GoldenCase {
  const char* fixture;
  const char* golden;
};

constexpr GoldenCase kGoldenCases[] = {
    {"mir/gcs.mir.crlf", "mir/gcs.twpnr.crlf"},
    {"mir/apollo.mir", "mir/apollo.twpnr.crlf"},
    {"mir/full.mir.crlf", "mir/full.twpnr.crlf"},
};

// The check of reader_golden.h for the MIR reader: Apollo files report their
// own type, which has no reader row, so every load names the MIR reader.
void ExpectMIRMatchesGolden(const GoldenCase& c) {
  SCOPED_TRACE(c.fixture);
  const std::string bytes = testing::ReadFixture(c.fixture);
  std::unique_ptr<crs::TCRSFile> file = testing::LoadBooking(bytes, crs::crsMIR);
  const std::string written = file->AsXML();
  // With KESTRIN_WRITE_GOLDEN set, the golden is rewritten from this output before it is read
  // back, so the comparison below then matches by construction.
  if (std::getenv("KESTRIN_WRITE_GOLDEN") != nullptr)
    std::ofstream(testing::FixturePath(c.golden), std::ios::binary) << written;
  EXPECT_EQ(written, testing::ReadFixture(c.golden)) << "the TWPNR differs from " << c.golden;

  // The TWPNR is read with the MIR reader too, so writing must give back text that reader loads to
  // the same type and TWPNR.
  std::unique_ptr<crs::TCRSFile> reloaded = testing::LoadBooking(written, crs::crsMIR);
  EXPECT_EQ(reloaded->GetCRSType(), file->GetCRSType());
  EXPECT_EQ(reloaded->AsXML(), written) << "the TWPNR changes when loaded back and written again";

  testing::ExpectEveryPrefixLoadsOrFailsClearly(bytes, crs::crsMIR);
  testing::ExpectEveryPrefixLoadsOrFailsClearly(written, crs::crsMIR);
}

TEST(MIRGolden, FixturesWriteTheirGoldenTWPNRAndSurviveEveryTruncation) {
  RegisterMIRReader();
  for (const GoldenCase& c : kGoldenCases) ExpectMIRMatchesGolden(c);
}

}  // namespace
}  // namespace kestrin::readers
