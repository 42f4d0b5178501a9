// Text that opens no record, standing on a line of its own between the
// records of a MIR or rail MIR booking: a stray byte, a stray line, blanks.
// The record after it is read as itself, whatever the line before it, and
// the text is passed over with a warning that names its line and the record
// it stops at (blanks go without one).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "crs/crs_file.h"
#include "platform/stream.h"
#include "readers/mir_objects.h"
#include "readers/rail_mir_objects.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using ::testing::ElementsAreArray;

struct TLoaded {
  std::string twpnr;
  std::vector<std::string> warnings;  // the lines logged at the warning level
};

TLoaded LoadText(const std::string& text, bool rail) {
  TLoaded loaded;
  const crs::TCRSLogEvent onLog = [&loaded](int level, const std::string& line) {
    if (level == crs::kCRSWarningLogLevel) loaded.warnings.push_back(line);
  };
  std::unique_ptr<crs::TCRSFile> file;
  if (rail) file = std::make_unique<TNVMIRRailFile>(onLog);
  else file = std::make_unique<TMIRFile>(onLog);
  platform::TMemoryStream stream(text);
  file->LoadFromStream(stream);
  loaded.twpnr = file->AsXML();
  return loaded;
}

// A TWPNR text without the blanks that end its values.
std::string WithoutTrailingBlanks(const std::string& twpnr) {
  std::string out;
  for (char c : twpnr) {
    if (c == '<')
      while (!out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  return out;
}

struct TStrayCase {
  const char* name;
  const char* fixture;
  // The line before the stray text, as the fixture holds it and as the case
  // holds it (the same when to is empty).
  std::string lineFrom, lineTo;
  // The stray text, with its line end, goes before the fixture's line that
  // begins with before.
  std::string before, stray;
  std::vector<std::string> warnings;
};

const std::string kSecondPassenger =
    "A02SMITH/JANE MRS                   TXN000000016123456789101 12345   P000010100XX";
const std::string kOptionalLine =
    "NR:VIP                              T:MR           A:045G:MS:NC:GBP:P1234567                         "
    "D:01JAN30SC:02STOCK000001";
const std::string kFrequentFlyer = "A03SMITH/JOHN MR        BA12345678";

const TStrayCase kCases[] = {
    {"a stray byte before a passenger",
     "mir/full.mir.crlf",
     "",
     "",
     "A02SMITH/JANE",
     "X\r\n",
     {"Text at line 11 (\"X\") opens no record: it is passed over up to the A02 record at line 12"}},
    {"a stray byte before a passenger, after an optional line cut short",
     "mir/full.mir.crlf",
     kOptionalLine,
     "NR:VIP",
     "A02SMITH/JANE",
     "X\r\n",
     // The name remark reads to the record's end, and keeps its own line.
     {"A02 record at line 9 is cut short at line 12, which opens an A02 record"}},
    {"a stray byte before a frequent flyer, after a passenger's optional line",
     "mir/full.mir.crlf",
     kSecondPassenger,
     kSecondPassenger + "\r\nT:MRS          ",
     "A03",
     "x\r\n",
     {"Text at line 13 (\"x\") opens no record: it is passed over up to the A03 record at line 14"}},
    {"a stray byte before an air segment, after a short frequent flyer line",
     "mir/full.mir.crlf",
     kFrequentFlyer,
     "A03SMITH/JOHN MR",
     "A0401",
     "X\r\n",
     {"A03 record at line 12 is cut short at line 14, which opens an A04 record"}},
    {"a stray byte before an air segment, after a whole one",
     "mir/full.mir.crlf",
     "",
     "",
     "A0402",
     "X\r\n",
     {"Text at line 14 (\"X\") opens no record: it is passed over up to the A04 record at line 15"}},
    {"two stray bytes before an air segment",
     "mir/full.mir.crlf",
     "",
     "",
     "A0402",
     "X\r\nY\r\n",
     {"Text at line 14 (\"XY\") opens no record: it is passed over up to the A04 record at line 16"}},
    {"a stray control character before an air segment",
     "mir/full.mir.crlf",
     "",
     "",
     "A0402",
     "\x1B\r\n",
     {"Text at line 14 (\"\\x1B\") opens no record: it is passed over up to the A04 record at line 15"}},
    {"a stray line before an air segment",
     "mir/full.mir.crlf",
     "",
     "",
     "A0402",
     "NOTE TO SELF\r\n",
     {"Text at line 14 (\"NOT\") opens no record: it is passed over with the rest of its line"}},
    {"a line of blanks before an air segment", "mir/full.mir.crlf", "", "", "A0402", " \t \r\n", {}},
    {"a stray byte before a fare value, after a section the reader passes over",
     "mir/full.mir.crlf",
     "",
     "",
     "A0701",
     "X\r\n",
     {"Text at line 17 (\"X\") opens no record: it is passed over up to the A07 record at line 18"}},
    {"a stray byte before a fare value, after individual taxes cut short",
     "mir/full.mir.crlf",
     "IT:   20.00YQ    5.00YR",
     "IT:   20.00YQ",
     "A0702",
     "X\r\n",
     {"Text at line 19 (\"X\") opens no record: it is passed over up to the A07 record at line 20"}},
    {"a stray byte before a rail ticket",
     "rail_mir/booking.mir",
     "",
     "",
     "TK:002",
     "X\n",
     {"Text at line 16 (\"X\") opens no record: it is passed over up to the TK: record at line 17"}},
    {"a stray byte before a rail leg",
     "rail_mir/booking.mir",
     "",
     "",
     "A16L01",
     "X\n",
     {"Text at line 17 (\"X\") opens no record: it is passed over up to the A16 record at line 18"}},
};

TEST(MIRStrayText, IsPassedOverWithAWarningAndTheRecordAfterItIsRead) {
  for (const TStrayCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool rail = std::string(c.fixture).starts_with("rail_mir/");
    std::string text = testing::ReadFixture(c.fixture);
    if (!c.lineTo.empty()) {
      ASSERT_NE(text.find(c.lineFrom), std::string::npos) << c.lineFrom;
      text = testing::Replace(text, c.lineFrom, c.lineTo);
    }
    const std::string lineEnd = rail ? "\n" : "\r\n";
    const std::size_t at = text.find(lineEnd + c.before);
    ASSERT_NE(at, std::string::npos) << c.before;
    std::string stray = text;
    stray.insert(at + lineEnd.size(), c.stray);

    const TLoaded without = LoadText(text, rail);
    TLoaded with;
    try {
      with = LoadText(stray, rail);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the booking with the stray text does not load: " << e.what();
      continue;
    }
    if (c.lineTo.empty()) {
      EXPECT_EQ(with.twpnr, without.twpnr) << "the stray text changes the booking";
    } else {
      // A short line is read as one that lost its trailing blanks only when
      // it is its record's last line; with the stray text after it, its
      // record is cut short (and warned of), so its fields lack the blanks.
      EXPECT_EQ(WithoutTrailingBlanks(with.twpnr), WithoutTrailingBlanks(without.twpnr))
          << "the stray text changes the booking";
    }
    EXPECT_THAT(with.warnings, ElementsAreArray(c.warnings));
  }
}

TEST(MIRStrayText, AtTheEndOfTheTextIsWarnedOf) {
  // A stray byte after the last record, on a line of its own.
  const std::string fixture = testing::ReadFixture("mir/gcs.mir.crlf");
  const TLoaded without = LoadText(fixture, false);
  const TLoaded with = LoadText(fixture + "X\r\n", false);
  EXPECT_EQ(with.twpnr, without.twpnr);
  const int lastLine = static_cast<int>(std::count(fixture.begin(), fixture.end(), '\n')) + 1;
  EXPECT_THAT(with.warnings,
              ElementsAreArray({"Text at line " + std::to_string(lastLine) +
                                " (\"X\") opens no record: it is passed over up to the end of the text"}));
}

TEST(MIRStrayText, ALabelRunsOnAcrossALineEndOnlyIntoALineThatOpensNoRecord) {
  const std::string header = testing::FirstLines(testing::ReadFixture("mir/gcs.mir.crlf"), 6);
  // "A0" and a line "1ACME LTD" make the label A01; "A0" before a line that
  // opens an A01 record is stray, and the record is read as itself.
  const struct {
    const char* name;
    std::string body;
    std::string corporateName;
    std::vector<std::string> warnings;
  } cases[] = {
      {"a label across a line end", "A0\r\n1ACME LTD\r\n", "ACME LTD", {}},
      {"a label's start before a record",
       "A0\r\nA01ACME LTD\r\n",
       "ACME LTD",
       {"Text at line 7 (\"A0\") opens no record: it is passed over up to the A01 record at line 8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    auto file = std::make_unique<TMIRFile>([&warnings](int level, const std::string& line) {
      if (level == crs::kCRSWarningLogLevel) warnings.push_back(line);
    });
    platform::TMemoryStream stream(header + c.body);
    file->LoadFromStream(stream);
    ASSERT_EQ(file->CorporateNames().Count(), 1);
    EXPECT_EQ(file->CorporateNames().First().CorporateName(), c.corporateName);
    EXPECT_THAT(warnings, ElementsAreArray(c.warnings));
  }
}

// A record whose file has no place for it is passed over whole, with a
// warning naming it and its line.
TEST(MIRStrayText, ARecordWithoutAPlaceIsPassedOverWithAWarning) {
  const std::string mir = testing::ReadFixture("mir/gcs.mir.crlf");
  const std::string rail = testing::ReadFixture("rail_mir/booking.mir");
  const std::string railHeader = testing::FirstLines(rail, 6);
  const struct {
    const char* name;
    std::string text;
    bool rail;
    std::vector<std::string> warnings;
  } cases[] = {
      {"an auxiliary segment of a type the reader does not read",
       testing::FirstLines(mir, 6) + "A16Z0215APR26PR0A01 NO LABEL AMID A LINE\r\nA00REMARK\r\n",
       false,
       {"A16 record at line 7: segment type \"Z\" is none this reader reads; the record is passed over"}},
      {"a rail ticket before any rail segment",
       railHeader + "TK:0011234567890123\nA14REMARK\n",
       true,
       {"TK: record at line 7 comes before any rail segment: it is passed over"}},
      {"a rail reservation before any rail segment",
       railHeader + "AC:0101COACH C\nA14REMARK\n",
       true,
       {"AC: record at line 7 comes before any rail segment: it is passed over"}},
      {"a rail leg before any rail segment",
       railHeader + "A16L01     VT\nA14REMARK\n",
       true,
       {"A16 record at line 7 is a leg before any rail segment: it is passed over"}},
      {"a rail itinerary neither segment nor leg",
       railHeader + "A16X01     VT\nA14REMARK\n",
       true,
       {"A16 record at line 7 has the type \"X\", neither a segment nor a leg: it is passed over"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    std::unique_ptr<crs::TCRSFile> file;
    const crs::TCRSLogEvent onLog = [&warnings](int level, const std::string& line) {
      if (level == crs::kCRSWarningLogLevel) warnings.push_back(line);
    };
    if (c.rail) file = std::make_unique<TNVMIRRailFile>(onLog);
    else file = std::make_unique<TMIRFile>(onLog);
    platform::TMemoryStream stream(c.text);
    file->LoadFromStream(stream);
    EXPECT_THAT(warnings, ElementsAreArray(c.warnings));
    // The record after it is read.
    if (c.rail) {
      const auto& railFile = static_cast<const TNVMIRRailFile&>(*file);
      EXPECT_EQ(railFile.TicketRemarks().Count(), 1);
      EXPECT_EQ(railFile.RailSegments().Count(), 0);
    } else {
      const auto& mirFile = static_cast<const TMIRFile&>(*file);
      EXPECT_EQ(mirFile.CustomerRemarks().Count(), 1);
      EXPECT_EQ(mirFile.CorporateNames().Count(), 0);
      EXPECT_EQ(mirFile.AuxiliarySegments().Count(), 0);
    }
  }
}

}  // namespace
}  // namespace kestrin::readers
