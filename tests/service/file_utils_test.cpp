/*
 * Tests the service's file helpers. They turn file times into dates, read version numbers, choose
 * an unused numbered name, and copy or move one file to a ";"-separated list of folders. The
 * Recorder collects what the copy and move calls report: each target the exists callback is asked
 * about, answered with a value the test sets, and each error text. Copy and move calls return the
 * name the file was given, or nullopt when they fail.
 */
#include "service/file_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "kestrin_version.h"
#include "support/test_support.h"

namespace kestrin::common {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A Recorder must outlive the callbacks it hands out, since they capture this.
struct Recorder {
  std::vector<std::string> errors;
  std::vector<std::string> asked;
  bool existsAnswer = false;
  TOnExists OnExists() {
    return [this](const std::string&, const std::string& target, bool& success) {
      asked.push_back(target);
      // True makes an existing target count as already received, as the same-content test shows;
      // false makes the copy pick a numbered name and report an error.
      success = existsAnswer;
    };
  }
  TOnError OnError() {
    return [this](const std::string& text) { errors.push_back(text); };
  }
};

TEST(FileUtilsTest, FileTimesAndVersion) {
  // File times count milliseconds from 1970-01-01, so 86400000 + 43200000 is one and a half days,
  // giving 2 January at noon.
  EXPECT_EQ(FileTimeToDateTime(0, false), platform::EncodeDate(1970, 1, 1));
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(86400000 + 43200000, false), platform::EncodeDate(1970, 1, 2) + 0.5);

  TempDir dir;
  WriteFile(dir / "plain", "x");
  EXPECT_FALSE(GetFileVersion(dir / "plain"));
  EXPECT_EQ(FileVersionText(dir / "plain"), "0.0.0.0");
  EXPECT_EQ(FileVersionText(dir / "missing"), "0.0.0.0");

  const std::string expected = std::to_string(KESTRIN_VERSION_MAJOR) + "." + std::to_string(KESTRIN_VERSION_MINOR) +
                               "." + std::to_string(KESTRIN_VERSION_RELEASE) + "." +
                               std::to_string(KESTRIN_VERSION_BUILD + 0);
  // ProgramVersionText joins the four build version numbers with dots.
  EXPECT_EQ(ProgramVersionText(), expected);
}

TEST(FileUtilsTest, UniqueFileNameStartsAtOneAndGivesUpWhenAllExist) {
  TempDir dir;
  const std::string base = dir / "rep";
  // The name gets the separator and a number padded to the given width before the extension,
  // starting at 1: width 3 with "_" gives "rep_001.e".
  EXPECT_EQ(UniqueFileName(base, "e", 3, "_"), base + "_001.e");
  // Writing 001 through 999 uses up every width-3 number, so the next call returns nullopt.
  for (int n = 1; n <= 999; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "_%.3d.e", n);
    WriteFile(base + name, "");
  }
  EXPECT_EQ(UniqueFileName(base, "e", 3, "_"), std::nullopt);
  fs::remove(base + "_001.e");
  EXPECT_EQ(UniqueFileName(base, "e", 3, "_"), base + "_001.e") << "never number 000";
  // Width 5 with no separator pads to "00001".
  EXPECT_EQ(UniqueFileName(base, "e", 5, ""), base + "00001.e");
  // A width of 0 leaves no numbers to try, so no name is given.
  EXPECT_EQ(UniqueFileName(base, "e", 0, ""), std::nullopt);
}

TEST(FileUtilsTest, TakenNameGetsANumberAfterTheFirstDot) {
  TempDir dir;
  WriteFile(dir / "in/REPORT.01.TXT", "new");
  WriteFile(dir / "out/REPORT.01.TXT", "different");
  Recorder r;
  // The target exists and the callback answers no, so a number goes after the first dot:
  // "REPORT.01.TXT" becomes "REPORT_001.01.TXT". The taken name is still reported as an error with
  // its errno text.
  EXPECT_EQ(CopyToLocations(dir / "in/REPORT.01.TXT", dir / "out", r.OnExists(), r.OnError()), "REPORT_001.01.TXT");
  EXPECT_EQ(ReadFile(dir / "out/REPORT_001.01.TXT"), "new");
  EXPECT_EQ(ReadFile(dir / "out/REPORT.01.TXT"), "different") << "never overwritten";
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0], "Source=" + (dir / "in/REPORT.01.TXT") + ", Target=" + (dir / "out/REPORT.01.TXT") +
                             ", Error=File exists (17)");
}

TEST(FileUtilsTest, TwoTrimmedLocationsBothReceiveTheFile) {
  TempDir dir;
  WriteFile(dir / "in/a.air", "data");
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "two");
  Recorder r;
  EXPECT_EQ(
      CopyToLocations(dir / "in/a.air", "  " + (dir / "one") + " ; " + (dir / "two/") + " ", r.OnExists(), r.OnError()),
      "a.air");
  EXPECT_EQ(ReadFile(dir / "one/a.air"), "data");
  EXPECT_EQ(ReadFile(dir / "two/a.air"), "data");
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(fs::exists(dir / "in/a.air")) << "a copy keeps its source";
}

TEST(FileUtilsTest, SameContentAtTheTargetCountsAsCopied) {
  TempDir dir;
  WriteFile(dir / "in/a.air", "data");
  WriteFile(dir / "out/a.air", "kept as it is");
  Recorder r;
  r.existsAnswer = true;
  EXPECT_EQ(CopyToLocations(dir / "in/a.air", dir / "out", r.OnExists(), r.OnError()), "a.air");
  // The exists callback is asked once, with the full target path.
  EXPECT_EQ(r.asked, std::vector<std::string>{dir / "out/a.air"});
  EXPECT_EQ(ReadFile(dir / "out/a.air"), "kept as it is");
}

TEST(FileUtilsTest, MoveDeletesTheSourceOnlyWhenEveryLocationReceivedIt) {
  struct Case {
    const char* what;
    std::string locations;  // relative to the temp folder, ";"-separated
    bool expected;
    bool sourceKept;
  };
  const Case cases[] = {
      {"all locations", "one;two", true, false},
      {"failing first location, good last one", "missing/deep;two", false, true},
      {"failing last location", "one;missing/deep", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "in/f.txt", "payload");
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    std::string locations;
    std::size_t start = 0;
    // Prefixes each ";"-separated part with the temp folder; when find returns npos, substr takes
    // the rest as the last part.
    for (;;) {
      const auto end = c.locations.find(';', start);
      if (!locations.empty()) locations += ";";
      locations += dir / c.locations.substr(start, end - start);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    Recorder r;
    EXPECT_EQ(MoveToLocations(dir / "in/f.txt", locations, r.OnExists(), r.OnError()).has_value(), c.expected);
    EXPECT_EQ(fs::exists(dir / "in/f.txt"), c.sourceKept);
  }
}

TEST(FileUtilsTest, CopyFailuresAreToldAndASourceThatCannotBeDeletedRaises) {
  TempDir dir;
  WriteFile(dir / "in/f.txt", "payload");
  fs::create_directories(dir / "out");
  Recorder r;
  EXPECT_EQ(CopyToLocations(dir / "in/f.txt", dir / "missing", r.OnExists(), r.OnError()), std::nullopt);
  ASSERT_EQ(r.errors.size(), 1u) << "a missing folder fails each numbered name the same way: none is tried";
  EXPECT_EQ(r.errors[0], "Source=" + (dir / "in/f.txt") + ", Target=" + (dir / "missing/f.txt") +
                             ", Error=No such file or directory (2)");
  // An empty location list copies nowhere and yields nullopt.
  EXPECT_EQ(CopyToLocations(dir / "in/f.txt", "", r.OnExists(), r.OnError()), std::nullopt) << "no folder named";

  // The source goes away while it is moved (here: while the taken target is
  // judged), so it cannot be deleted at the end: that is raised, not hidden.
  WriteFile(dir / "out/f.txt", "payload");
  // Removes the source and accepts the existing target, so the move counts as done but the final
  // delete finds no file.
  const TOnExists vanish = [&](const std::string& source, const std::string&, bool& success) {
    fs::remove(source);
    success = true;
  };
  try {
    MoveToLocations(dir / "in/f.txt", dir / "out", vanish, r.OnError());
    ADD_FAILURE() << "no exception";
  } catch (const platform::EFileSystemError& e) {
    // The exception carries ENOENT and a message built from the path and the system's text for
    // that code.
    EXPECT_EQ(e.Code(), ENOENT);
    EXPECT_EQ(std::string(e.what()),
              "Cannot delete " + (dir / "in/f.txt") + ": " + platform::SystemErrorMessage(ENOENT));
  }
}

}  // namespace
}  // namespace kestrin::common
