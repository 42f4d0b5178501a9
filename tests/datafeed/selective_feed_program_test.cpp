// The real kestrin program feeding selective locations of every format that
// has an adapter: only the bookings with a customer number or a remark line
// that matches one of the location's patterns are offered to the server; the
// others take the after-load action at once and enter the history. A booking
// whose check fails is neither offered nor acted on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "encoding/hv_stream_int.h"
#include "fake_app_server.h"
#include "feedrecords/data_feed_shared.h"
#include "platform/stream.h"
#include "support/program_process.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using kestrin::testing::ReadFile;
using kestrin::testing::ReadFixture;
using kestrin::testing::ReadLogs;
using kestrin::testing::TempDir;
using kestrin::testing::TFakeAppServer;
using kestrin::testing::TFakeLocation;
using kestrin::testing::WaitUntil;
using kestrin::testing::WriteFile;

const std::string kProgram = std::string(KESTRIN_BINARY_DIR) + "/src/app/kestrin";

// One booking of a location: the fixture it is a copy of and whether the
// selective check offers it, with the facts the check sends along; or that
// the check fails on it.
struct TBooking {
  const char* Fixture;
  bool Offered;
  std::string CustomerNumber;
  std::vector<std::string> MatchedLines;
  bool CheckFails = false;
};

struct TSelectiveLocation {
  int16_t Type;
  std::vector<std::string> Patterns;
  std::vector<TBooking> Bookings;
};

class SelectiveFeedProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Starts kestrin against server with short trawl and ready intervals.
  void Start(const TFakeAppServer& server) {
    WriteFile(dir_ / "kestrin.ini",
              "[Log]\r\nPath=$(APP_PATH)/Logs\r\nSize=1024\r\nNewEveryDay=1\r\nDebugLogging=1\r\n\r\n"
              "[Connection]\r\nHost=app0:127.0.0.1:" +
                  std::to_string(server.Port()) +
                  "\r\nCompanyID=12\r\nDataFeedID=34\r\nConnectionAttempts=-1\r\nRetryInterval=30\r\n");
    pid_ = kestrin::testing::SpawnProgram(
        {kProgram},
        {{"KESTRIN_PROGRAM_FOLDER", dir_.Path()}, {"KESTRIN_RUN_INTERVAL", "1"}, {"KESTRIN_READY_DELAY", "1"}},
        dir_.Path());
    ASSERT_GT(pid_, 0);
  }

  TempDir dir_;  // the program folder
  int pid_ = -1;
};

TEST_F(SelectiveFeedProgramTest, OffersOnlyMatchingBookingsAndRecordsTheOthers) {
  const std::vector<std::string> wildcard{"AB?D"};
  const std::vector<TSelectiveLocation> table = {
      // AIR has no customer number: only its RM lines can match.
      {2,
       wildcard,
       {{"selective/air_xxabcd.crlf", true, "", {"ORDER XXABCD"}},
        {"air/full.crlf", false, "", {}},
        {"air/rm_only.crlf", false, "", {}}}},
      // Patterns are case-sensitive.
      {2, {"abcd"}, {{"selective/air_upper_abcd.crlf", false, "", {}}}},
      {1,
       wildcard,
       {{"iur/booking.crlf", true, "C123456", {}},
        {"iur/void.crlf", true, "C654321", {}},
        // A customer number of blanks is one.
        {"selective/iur_blank_customer.crlf", true, "       ", {}},
        {"selective/iur_remarks.crlf", true, "       ", {"XXABCD INVOICE"}}}},
      {4,
       wildcard,
       {{"evolvi/generation1.xml", true, "EXT-AC1", {}},
        {"selective/evolvi_no_account.xml", false, "", {}},
        {"selective/evolvi_no_transaction.xml", false, "", {}, true}}},
      {11, wildcard, {{"selective/evolvi4_padded_account.xml", true, "EXT-AC4", {}}}},
      {13,
       wildcard,
       {{"trainline/full.xml", true, "ACC77", {}},
        {"selective/trainline_corporate.xml", true, "CORP9", {}},
        {"selective/trainline_no_account.xml", false, "", {}}}},
      {5,
       wildcard,
       {{"bsi/flat.crlf", true, "C10077", {}},
        {"selective/bsi_blank_customer.xml", true, " ", {}},
        {"selective/bsi_no_customer.xml", false, "", {}}}},
      // MIR has no customer number either: only its A14 ticket remarks.
      {0, wildcard, {{"mir/gcs.mir.crlf", false, "", {}}, {"selective/mir_remarks.crlf", true, "", {"CLIENT XXABCD"}}}},
  };

  // One folder per location, each booking under a name of its own; every
  // location copies what it handled into its done folder.
  std::vector<TFakeLocation> locations;
  std::map<std::string, const TBooking*> bookings;                       // by file name
  std::map<std::string, std::pair<std::string, std::string>> foldersOf;  // file name to its in and done folders
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    TFakeLocation l;
    l.CompanyID = 12;
    l.LocationID = static_cast<int32_t>(i + 1);
    l.DataFeederID = 34;
    l.Name = "Selective " + id;
    l.TypeID = table[i].Type;
    l.SourcePath = dir_ / ("in" + id);
    l.DestinationPath = dir_ / ("done" + id);
    l.AfterLoadAction = 2;
    l.Selective = true;
    l.Patterns = table[i].Patterns;
    for (const TBooking& b : table[i].Bookings) {
      const std::string name = "l" + id + "_" + std::filesystem::path(b.Fixture).filename().string();
      WriteFile(l.SourcePath + "/" + name, ReadFixture(b.Fixture));
      bookings[name] = &b;
      foldersOf[name] = {l.SourcePath, *l.DestinationPath};
    }
    std::filesystem::create_directories(*l.DestinationPath);
    locations.push_back(l);
  }
  TFakeAppServer server;
  server.SetLocations(locations);
  ASSERT_NO_FATAL_FAILURE(Start(server));

  std::set<std::string> offered, recorded, failing;
  for (const auto& [name, booking] : bookings) {
    (booking->CheckFails ? failing : booking->Offered ? offered : recorded).insert(name);
  }
  const std::string logs = dir_ / "Logs";
  auto receivedNames = [&] {
    std::set<std::string> names;
    for (const auto& f : server.Received()) names.insert(f.Name);
    return names;
  };
  // The offered bookings reach the server; the others are copied on and,
  // being in the history, skipped by the next trawls.
  // A booking whose check fails is logged at each listing (at least twice
  // here: then as a debug line), and is never recorded.
  auto settled = [&] {
    if (receivedNames().size() < offered.size()) return false;
    const std::string log = ReadLogs(logs);
    const std::string fatal = "Fatal Error Processing Location \"Selective 4\": The Evolvi booking has no transaction";
    const std::size_t first = log.find(fatal);
    if (first == std::string::npos || log.find(fatal, first + 1) == std::string::npos) return false;
    return std::all_of(recorded.begin(), recorded.end(), [&](const std::string& name) {
      return log.find("File \"" + name + "\" seen before") != std::string::npos;
    });
  };
  ASSERT_TRUE(WaitUntil(settled, std::chrono::seconds(90))) << ReadLogs(logs) << ReadFile(dir_ / "stderr.txt");
  EXPECT_EQ(receivedNames(), offered);
  for (const auto& f : server.Received()) EXPECT_EQ(f.Data.rfind("<TWPNR", 0), 0u) << f.Name;

  // What the check read travels with each wanted-file entry; the bookings
  // it did not offer are never asked about.
  std::set<std::string> asked;
  for (const auto& call : server.CallsOf("DATAFEED", "QueryWantedFilesExtended")) {
    platform::TMemoryStream in(call.stream);
    common::TDFWantedFilesEx files;
    files.LoadFromTStream(in);
    for (int i = 0; i < files.Count(); ++i) {
      const common::TDFWantedFileEx& file = files[i];
      SCOPED_TRACE(file.Name);
      asked.insert(file.Name);
      ASSERT_EQ(bookings.count(file.Name), 1u);
      EXPECT_TRUE(file.Selective);
      EXPECT_EQ(file.SelectiveFeedInfo.CustomerNumber, bookings[file.Name]->CustomerNumber);
      EXPECT_EQ(file.SelectiveFeedInfo.MatchedLines, bookings[file.Name]->MatchedLines);
    }
  }
  EXPECT_EQ(asked, offered);
  // Every booking took the after-load action (a copy) and stayed, but for
  // the one whose check failed: it was not touched.
  const std::string log = ReadLogs(logs);
  for (const auto& [name, booking] : bookings) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::filesystem::exists(foldersOf[name].first + "/" + name));
    if (booking->CheckFails) {
      EXPECT_FALSE(std::filesystem::exists(foldersOf[name].second + "/" + name));
      EXPECT_EQ(log.find("\"" + name + "\" seen before"), std::string::npos);
    } else {
      EXPECT_EQ(ReadFile(foldersOf[name].second + "/" + name), ReadFixture(booking->Fixture));
    }
  }
  ::kill(pid_, SIGTERM);
  int status = -1;
  ASSERT_TRUE(WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(30)));
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// With the after-load action "delete", a booking whose check fails would be
// lost without the server ever seeing it: it stays, while the location's
// other bookings are sent (or not offered) and deleted.
TEST_F(SelectiveFeedProgramTest, BookingWhoseCheckFailsIsNeverDeleted) {
  TFakeLocation l;
  l.CompanyID = 12;
  l.LocationID = 1;
  l.DataFeederID = 34;
  l.Name = "Evolvi deleting";
  l.TypeID = 4;
  l.SourcePath = dir_ / "in";
  l.AfterLoadAction = 3;
  l.Selective = true;
  WriteFile(l.SourcePath + "/a_no_transaction.xml", ReadFixture("selective/evolvi_no_transaction.xml"));
  WriteFile(l.SourcePath + "/b_customer.xml", ReadFixture("evolvi/generation1.xml"));
  WriteFile(l.SourcePath + "/c_no_account.xml", ReadFixture("selective/evolvi_no_account.xml"));
  TFakeAppServer server;
  server.SetLocations({l});
  ASSERT_NO_FATAL_FAILURE(Start(server));

  const std::string logs = dir_ / "Logs";
  const std::string fatal =
      "Fatal Error Processing Location \"Evolvi deleting\": The Evolvi booking has no transaction";
  auto settled = [&] {
    const std::string log = ReadLogs(logs);
    const std::size_t first = log.find(fatal);
    return first != std::string::npos && log.find(fatal, first + 1) != std::string::npos &&
           !std::filesystem::exists(l.SourcePath + "/b_customer.xml") &&
           !std::filesystem::exists(l.SourcePath + "/c_no_account.xml");
  };
  ASSERT_TRUE(WaitUntil(settled, std::chrono::seconds(60))) << ReadLogs(logs) << ReadFile(dir_ / "stderr.txt");
  EXPECT_EQ(ReadFile(l.SourcePath + "/a_no_transaction.xml"), ReadFixture("selective/evolvi_no_transaction.xml"));
  ASSERT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(server.Received()[0].Name, "b_customer.xml");
  for (const auto& call : server.CallsOf("DATAFEED", "QueryWantedFilesExtended")) {
    EXPECT_EQ(call.stream.find("a_no_transaction.xml"), std::string::npos) << "never offered";
  }
}

TEST(FakeLocationsFile, SelectiveAndPatternFieldsStandBesideTheRules) {
  const auto locations = kestrin::testing::ParseFakeLocations(
      "12|1|Plain|2|/srv/air|||0|//Surname\n"
      "12|2|Customers only|2|/srv/air|||0|selective\n"
      "12|3|Patterns|2|/srv/air|||0|pattern=AB?D|//Surname|pattern=|pattern=x=y\n");
  ASSERT_EQ(locations.size(), 3u);
  EXPECT_FALSE(locations[0].Selective);
  EXPECT_EQ(locations[0].Rules, (std::vector<std::string>{"//Surname"}));
  EXPECT_TRUE(locations[1].Selective);
  EXPECT_TRUE(locations[1].Patterns.empty());
  EXPECT_TRUE(locations[1].Rules.empty());
  EXPECT_TRUE(locations[2].Selective);
  EXPECT_EQ(locations[2].Patterns, (std::vector<std::string>{"AB?D", "", "x=y"}));
  EXPECT_EQ(locations[2].Rules, (std::vector<std::string>{"//Surname"}));
}

}  // namespace
}  // namespace kestrin::datafeed
