/*
 * Golden tests for the Evolvi reader across its three generations. Each row of kGenerations is
 * loaded through the shared test support and checked in three ways: its TWPNR output must match
 * the golden file byte for byte, it must get its CRS type, and both the loaded file and the
 * attribute extractor must report its locator and creation date. Every test calls
 * RegisterEvolviReader first, so the factory knows the Evolvi types before any load. The last test
 * builds documents that detection assigns to a type whose reader finds nothing, and expects
 * ECRSNoBooking, while the generation's own reader still reads the same bytes.
 */
#include <gtest/gtest.h>

#include "readers/evolvi_objects.h"
#include "readers/rail_test_support.h"

namespace kestrin::readers {
namespace {

using platform::EncodeDateTime;

// One fixture with its expected results. The two locators are separate fields so that the file and
// the extractor can be checked on their own, even though every row here gives them the same value.
struct Generation {
  const char* fixture;
  const char* golden;
  crs::TCRSType type;
  const char* locator;           // of the loaded file
  const char* extractedLocator;  // of the extractor
};

// The first generation is identified by its issue reference and the later two by their order
// reference, which matches the per-generation locator rules tested in evolvi_objects_test.
const Generation kGenerations[] = {
    {"evolvi/generation1.xml", "evolvi/generation1.twpnr.crlf", crs::crsEvolvi, "ISS-0001", "ISS-0001"},
    {"evolvi/generation4.xml", "evolvi/generation4.twpnr.crlf", crs::crsEvolvi4, "ORD-4001", "ORD-4001"},
    {"evolvi/generation23.xml", "evolvi/generation23.twpnr.crlf", crs::crsEvolvi23, "ORD-23001", "ORD-23001"},
};

// ExpectReaderMatchesGolden does the golden comparison. The type check then shows that loading
// without a type picks this generation's own type, not just some reader whose output happens to
// match.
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
    // LineEndVariants yields pairs of a form name and its bytes. Every form must give the same
    // type and exactly the golden XML, so neither the line-end style nor a byte-order mark may
    // reach the output.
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
    // The file stores the instant in UTC, so the +01:00 offset must already have been taken off.
    EXPECT_DOUBLE_EQ(file->GetPNRCreationDateTime(), utc);
    auto extractor = testing::ExtractFrom(g.type, bytes);
    EXPECT_EQ(extractor->PNRLocator(), g.extractedLocator);
    // The extractor gives the same instant in local time, so the two sides differ by the test
    // machine's offset, not by the document.
    EXPECT_DOUBLE_EQ(extractor->PNRCreationDateTime(), testing::UtcToLocal(utc));
    // The extractor has no separate modified date here and reports the creation date for it.
    EXPECT_DOUBLE_EQ(extractor->FileModifiedDateTime(), extractor->PNRCreationDateTime());
  }
}

TEST(EvolviGolden, RowsOfAllThreeGenerationsAreFilled) {
  RegisterEvolviReader();
  // Each generation must be registered with its own file class, compared by the class-info name.
  EXPECT_EQ(crs::TCrsFileFactoryEx::FileClassName(crs::crsEvolvi), TEvolviFile::StaticClassInfo().Name());
  EXPECT_EQ(crs::TCrsFileFactoryEx::FileClassName(crs::crsEvolvi4), TEvolvi4File::StaticClassInfo().Name());
  EXPECT_EQ(crs::TCrsFileFactoryEx::FileClassName(crs::crsEvolvi23), TEvolvi23File::StaticClassInfo().Name());
  EXPECT_NE(dynamic_cast<TEvolviPNRAttributeExtractor*>(crs::TCrsFileFactory::CreateExtractor(crs::crsEvolvi).get()),
            nullptr);
  // Generations 4 and 23 share one extractor class, while the first generation has its own.
  for (crs::TCRSType type : {crs::crsEvolvi4, crs::crsEvolvi23})
    EXPECT_NE(dynamic_cast<TEvolvi4PNRAttributeExtractor*>(crs::TCrsFileFactory::CreateExtractor(type).get()), nullptr);
}

}  // namespace
}  // namespace kestrin::readers

namespace kestrin::readers {
namespace {

// Moves the document element's attributes up against the XML declaration,
// so that the schema version stands inside the detection window.
std::string WithRootInTheWindow(const std::string& document, const std::string& rootTag) {
  // Everything up to and including the first '>' after "<EvolviBooking" is dropped, together with
  // any original declaration. For example, "<?xml ...?>\n<EvolviBooking OrderRef=...>" becomes the
  // short declaration, then rootTag, then the rest of the body.
  const std::size_t begin = document.find("<EvolviBooking");
  const std::size_t end = document.find('>', begin);
  return "<?xml version=\"1.0\"?>" + rootTag + document.substr(end + 1);
}

TEST(EvolviGolden, ADocumentTypedByTheWindowThatReadsNothingOfItsFormatIsNoBooking) {
  RegisterEvolviReader();
  RegisterTrainlineReader();
  const std::string handOff = testing::ReadFixture("trainline/full.xml");
  // The offset is just past the first newline, so the padding comment below goes directly after
  // the declaration line.
  const std::size_t afterDeclaration = handOff.find('\n') + 1;
  // type crsNone means the case is loaded by detection. typed is the type detection must return,
  // or the type given by the caller. reason is text that the ECRSNoBooking message must contain.
  // In the first case, a 150-character comment pushes the hand-off's root past the detection
  // window, so detection falls back to crsEvolvi.
  const struct {
    const char* name;
    std::string bytes;
    crs::TCRSType type;   // crsNone: as detected
    crs::TCRSType typed;  // what detection or the caller makes of it
    const char* reason;
  } cases[] = {
      {"a hand-off opening after the window",
       handOff.substr(0, afterDeclaration) + "<!--" + std::string(150, 'x') + "-->\n" +
           handOff.substr(afterDeclaration),
       crs::crsNone, crs::crsEvolvi, "none of the format's records or elements"},
      {"a third-generation order whose schema version is in the window",
       WithRootInTheWindow(testing::ReadFixture("evolvi/generation23.xml"),
                           "<EvolviBooking SchemaVersion=\"23.0\" OrderRef=\"ORD-23001\">"),
       crs::crsNone, crs::crsEvolvi, "schema version 23, of a later generation"},
      {"a second-generation order whose schema version is in the window",
       WithRootInTheWindow(testing::ReadFixture("evolvi/generation4.xml"),
                           "<EvolviBooking SchemaVersion=\"4\" OrderRef=\"ORD-4001\">"),
       crs::crsNone, crs::crsEvolvi, "schema version 4, of a later generation"},
      {"an Evolvi booking read as a hand-off", testing::ReadFixture("evolvi/generation1.xml"), crs::crsTrainline,
       crs::crsTrainline, "none of the format's records or elements"},
      {"a hand-off read as an Evolvi booking", handOff, crs::crsEvolvi, crs::crsEvolvi,
       "none of the format's records or elements"},
      {"an empty hand-off", "<?xml version=\"1.0\"?><TransactionHandOff/>", crs::crsNone, crs::crsTrainline,
       "none of the format's records or elements"},
      {"an empty third-generation order", "<EvolviBooking SchemaVersion=\"23\"></EvolviBooking>", crs::crsEvolvi23,
       crs::crsEvolvi23, "none of the format's records or elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Detection is checked only for cases loaded by detection. A case with an explicit type skips
    // detection on load.
    if (c.type == crs::crsNone) {
      platform::TMemoryStream stream(c.bytes);
      EXPECT_EQ(crs::TCRSFileTypeDeterminer::DetermineCRSType(stream, true), c.typed);
    }
    // Every case must throw ECRSNoBooking. Reaching ADD_FAILURE means the document loaded, and any
    // other exception type escapes and fails the test.
    try {
      testing::LoadBooking(c.bytes, c.type);
      ADD_FAILURE() << "loaded";
    } catch (const crs::ECRSNoBooking& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // Each generation's own reader still reads these orders.
  EXPECT_EQ(testing::LoadBooking(cases[1].bytes, crs::crsEvolvi23)->GetPNRLocator(), "ORD-23001");
  // These lines index the table by position, so reordering the cases breaks them. The same bytes
  // that detection typed as crsEvolvi give their order reference under the generation's own type.
  EXPECT_EQ(testing::LoadBooking(cases[2].bytes, crs::crsEvolvi4)->GetPNRLocator(), "ORD-4001");
}

}  // namespace
}  // namespace kestrin::readers
