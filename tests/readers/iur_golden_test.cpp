#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <set>
#include <stdexcept>
#include <string>

#include "readers/iur_file.h"
#include "readers/iur_test_support.h"
#include "readers/reader_golden.h"

namespace kestrin::readers {
namespace {

using iur_test::LoadIUR;
using iur_test::WithLineEnds;

const struct {
  const char* fixture;
  const char* golden;
} kFixtures[] = {
    {"iur/booking.crlf", "iur/booking.twpnr.crlf"},         {"iur/void.crlf", "iur/void.twpnr.crlf"},
    {"iur/remarks.crlf", "iur/remarks.twpnr.crlf"},         {"iur/itinerary.crlf", "iur/itinerary.twpnr.crlf"},
    {"iur/all_records.crlf", "iur/all_records.twpnr.crlf"}, {"iur/freetext.crlf", "iur/freetext.twpnr.crlf"},
};

TEST(IURGolden, FixturesWriteTheirGoldenTWPNRAndSurviveEveryTruncation) {
  RegisterIURReader();
  for (const auto& c : kFixtures)
    testing::ExpectReaderMatchesGolden(c.fixture, c.golden, crs::crsNone, iur_test::SetFixtureDate);
}

TEST(IURGolden, LineEndsByteOrderMarkAndLeadingBlankLinesGiveTheSameBooking) {
  RegisterIURReader();
  for (const auto& c : kFixtures) {
    const std::string crlf = testing::ReadFixture(c.fixture);
    const std::string golden = testing::ReadFixture(c.golden);
    // Detected as IUR, as the pipeline types the file; leading blank lines
    // are looked past only in a file longer than the detection window, so
    // those forms are typed.
    const struct {
      const char* name;
      std::string bytes;
      crs::TCRSType type;
    } forms[] = {
        {"LF", WithLineEnds(crlf, "\n"), crs::crsNone},
        {"CR", WithLineEnds(crlf, "\r"), crs::crsNone},
        {"byte-order mark", "\xEF\xBB\xBF" + crlf, crs::crsNone},
        {"byte-order mark and LF", "\xEF\xBB\xBF" + WithLineEnds(crlf, "\n"), crs::crsNone},
        {"byte-order mark and a blank line", "\xEF\xBB\xBF\r\n" + crlf, crs::crsNone},
        {"byte-order mark, blank LF lines and a form feed", "\xEF\xBB\xBF\n\n\f" + WithLineEnds(crlf, "\n"),
         crs::crsNone},
        {"leading blank lines", "\r\n\r\n" + crlf, crs::crsIUR},
        {"leading LF blank lines", "\n\n" + WithLineEnds(crlf, "\n"), crs::crsIUR},
    };
    for (const auto& form : forms) {
      SCOPED_TRACE(std::string(c.fixture) + " " + form.name);
      std::unique_ptr<crs::TCRSFile> file = testing::LoadBooking(form.bytes, form.type, iur_test::SetFixtureDate);
      EXPECT_EQ(file->AsXML(), golden);
    }
  }
}

TEST(IURGolden, RegistrationFollowsFromTheDeclarations) {
  RegisterIURReader();
  RegisterIURReader();
  EXPECT_EQ(crs::TCrsFileFactoryEx::FileClassName(crs::crsIUR), TIURFile::StaticClassInfo().Name());
  EXPECT_NE(dynamic_cast<TIURPNRAttributeExtractor*>(crs::TCrsFileFactory::CreateExtractor(crs::crsIUR).get()),
            nullptr);
  TIURFile file;
  // Every record class this reader writes is found again when its TWPNR is read.
  for (const char* name : {"TIURM0ControlData",   "TIURM0ControlVoidData",
                           "TIURM1PaxInv",        "TIURM2PaxTicket",
                           "TIURM4Entitlement",   "TIURM5Type1",
                           "TIURM5Type2",         "TIURM5Type3",
                           "TIURM5Type4",         "TIURM5Type5",
                           "TIURM5Type61",        "TIURM5Type61Ext",
                           "TIURM5Type62",        "TIURM5Type7",
                           "TIURM5Type8",         "TIURM5TypeEMD",
                           "TIURM6FareCalc",      "TIURM5TktExtended",
                           "TIURValueField",      "TIURM3ItinDataAIR",
                           "TIURM3ItinDataHHL",   "TIURM3ItinDataHHX",
                           "TIURM3ItinDataTUR",   "TIURM3ItinDataOther",
                           "TIURPreReservedSeat", "TIURSpecialMealRequest",
                           "TIURCOGInfo"})
    EXPECT_NE(file.SectionRegistry().Find(name), nullptr) << name;
}

// A damaged booking loads, or fails with an error that names the line of the
// record that failed; never a programming error or a crash.
void ExpectLoadsOrFailsClearly(const std::string& bytes, const std::string& what) {
  try {
    std::unique_ptr<TIURFile> file = LoadIUR(bytes);
    const std::string twpnr = file->AsXML();
    // What loaded is written and read back unchanged.
    std::unique_ptr<TIURFile> again = LoadIUR(twpnr);
    EXPECT_EQ(again->AsXML(), twpnr) << what;
  } catch (const std::logic_error& e) {
    ADD_FAILURE() << what << ": programming error: " << e.what();
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("(line ")) << what;
  }
}

TEST(IURGolden, RepeatedShortenedAndChangedRecordsLoadOrFailClearly) {
  for (const auto& c : kFixtures) {
    const std::string bytes = testing::ReadFixture(c.fixture);
    std::vector<std::size_t> lineStarts{0};
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
      if (bytes[i] == '\n') lineStarts.push_back(i + 1);
    lineStarts.push_back(bytes.size());
    for (std::size_t l = 0; l + 1 < lineStarts.size(); ++l) {
      const std::size_t from = lineStarts[l], to = lineStarts[l + 1];
      const std::string line = bytes.substr(from, to - from);
      // The line twice.
      ExpectLoadsOrFailsClearly(bytes.substr(0, to) + line + bytes.substr(to), "line " + std::to_string(l) + " twice");
      // The line cut short by a third, its line end kept.
      const std::size_t keep = (line.size() - 2) * 2 / 3;
      ExpectLoadsOrFailsClearly(bytes.substr(0, from + keep) + "\r\n" + bytes.substr(to),
                                "line " + std::to_string(l) + " cut short");
    }
    // Single bytes changed at spread offsets into a delimiter, a digit, a letter or a line end.
    for (std::size_t i = 0; i < 60; ++i) {
      const std::size_t at = bytes.size() * i / 60;
      for (char replacement : {'/', '9', 'X', '\n', '#', ' '}) {
        std::string changed = bytes;
        changed[at] = replacement;
        ExpectLoadsOrFailsClearly(changed, "byte " + std::to_string(at) + " changed");
      }
    }
  }
}

TEST(IURGolden, ControlCharactersInDecodedTextsReadBackUnchanged) {
  // TWPNR leaves control characters out of its texts: what was decoded from
  // a text holding one is read back as written, not decoded again.
  const std::string bytes = testing::ReadFixture("iur/booking.crlf");
  const struct {
    const char* from;
    const char* to;
  } cases[] = {
      {"CCVI4111111111111111/1/RT",
       "CCVI411111\x01"
       "1111111111/1/RT"},                                   // M5 card number
      {"/25.00GB/", "/25.00\x01/"},                          // M5 tax code
      {"LON BA NYC 500.00 BA", "LON BA\x01 NYC 500.00 BA"},  // M6 print lines
      {"SMITH/JOHN MR ", "SMITH/JO\x02HN MR"},               // M1 name
      {"CCVI4111111111111111/01/25",
       "CCVI41111\x01"
       "11111111111/01/25"},  // M2 card number
  };
  for (const auto& c : cases) {
    std::string damaged = bytes;
    const std::size_t at = damaged.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    damaged.replace(at, std::string(c.from).size(), c.to);
    std::unique_ptr<TIURFile> file = LoadIUR(damaged);
    const std::string twpnr = file->AsXML();
    EXPECT_EQ(LoadIUR(twpnr)->AsXML(), twpnr) << c.from;
  }
}

TEST(IURGolden, EveryPrefixOfTheLineEndFormsLoadsOrFailsClearly) {
  RegisterIURReader();
  for (const auto& c : kFixtures) {
    const std::string crlf = testing::ReadFixture(c.fixture);
    for (const char* eol : {"\n", "\r"})
      testing::ExpectEveryPrefixLoadsOrFailsClearly(WithLineEnds(crlf, eol), crs::crsIUR, iur_test::SetFixtureDate);
  }
}

}  // namespace
}  // namespace kestrin::readers
