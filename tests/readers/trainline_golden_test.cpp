/*
 * Checks the rail booking reader end to end against stored fixtures. Each XML fixture must load
 * into a booking whose XML form equals its golden text, and it must do so whatever its line ends
 * or byte order mark. The extractor must report the locator and dates that the same documents
 * hold. Every test first calls RegisterTrainlineReader, so the factory can map crsTrainline to its
 * file class and extractor.
 */
#include <gtest/gtest.h>

#include "readers/rail_test_support.h"
#include "readers/trainline_objects.h"

namespace kestrin::readers {
namespace {

using platform::EncodeDateTime;

TEST(TrainlineGolden, FixturesWriteTheirGoldenTWPNRAndSurviveEveryTruncation) {
  RegisterTrainlineReader();
  const struct {
    const char* fixture;
    const char* golden;
  } cases[] = {
      {"trainline/full.xml", "trainline/full.twpnr.crlf"},
      {"trainline/no_transaction.xml", "trainline/no_transaction.twpnr.crlf"},
  };
  for (const auto& c : cases) testing::ExpectReaderMatchesGolden(c.fixture, c.golden);
}

TEST(TrainlineGolden, LineEndsAndByteOrderMarkGiveTheSameBooking) {
  RegisterTrainlineReader();
  for (const char* name : {"trainline/full.xml", "trainline/no_transaction.xml"}) {
    const std::string golden =
        testing::ReadFixture(std::string(name).replace(std::string(name).size() - 3, 3, "twpnr.crlf"));
    for (const auto& [form, bytes] : testing::LineEndVariants(testing::ReadFixture(name))) {
      auto file = testing::LoadBooking(bytes);
      // Each variant must still be recognised as this reader's format before its XML is compared.
      EXPECT_EQ(file->GetCRSType(), crs::crsTrainline) << name << " " << form;
      EXPECT_EQ(file->AsXML(), golden) << name << " " << form;
    }
  }
}

TEST(TrainlineGolden, ExtractorGivesLocatorAndDatesOfEachFixture) {
  RegisterTrainlineReader();
  // The locator as written (leading zeros kept), the date in local time.
  auto full = testing::ExtractFrom(crs::crsTrainline, testing::ReadFixture("trainline/full.xml"));
  EXPECT_EQ(full->PNRLocator(), "000123");
  EXPECT_DOUBLE_EQ(full->PNRCreationDateTime(), testing::UtcToLocal(EncodeDateTime(2024, 3, 15, 9, 0, 0, 0)));
  // The full fixture gives the modified time the same value as the creation time.
  EXPECT_DOUBLE_EQ(full->FileModifiedDateTime(), full->PNRCreationDateTime());
  EXPECT_FALSE(full->Voided());

  auto none = testing::ExtractFrom(crs::crsTrainline, testing::ReadFixture("trainline/no_transaction.xml"));
  // Without a Transaction element, the extractor gives an empty locator and zero dates rather than
  // failing.
  EXPECT_EQ(none->PNRLocator(), "");
  EXPECT_EQ(none->PNRCreationDateTime(), 0);
  EXPECT_EQ(none->FileModifiedDateTime(), 0);
}

TEST(TrainlineGolden, RegistrationFollowsFromTheDeclarations) {
  RegisterTrainlineReader();
  // The factory's registered class name must equal the class's declared name, and each section
  // class listed below must be findable in a file's registry.
  EXPECT_EQ(crs::TCrsFileFactoryEx::FileClassName(crs::crsTrainline), TTrainlineFile::StaticClassInfo().Name());
  EXPECT_NE(crs::TCrsFileFactory::CreateExtractor(crs::crsTrainline), nullptr);
  TTrainlineFile file;
  for (const char* name : {"TTrainlineTrip", "TTrainlineJourney", "TTrainlineLeg", "TTrainlineReservation",
                           "TTrainlinePassengerDetail", "TTrainlineCustomField", "TTrainlineTravelPolicy"})
    EXPECT_NE(file.SectionRegistry().Find(name), nullptr) << name;
}

}  // namespace
}  // namespace kestrin::readers
