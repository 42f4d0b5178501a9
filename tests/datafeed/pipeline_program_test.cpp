// The real kestrin program against the fake application server, meeting the
// faults an unattended pipeline meets: a location sync that fails part-way,
// an after-load action that cannot be done, a folder that is away for a
// while, a held booking that cannot be checked, file-extraction answers
// larger than a frame, and a location cache that cannot be written. In each
// case the service goes on, and no booking is sent twice, sent without its
// location's rules, or lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "client/wire_protocol.h"
#include "encoding/compression.h"
#include "fake_app_server.h"
#include "feedrecords/data_feed_shared.h"
#include "feedrecords/location_files.h"
#include "platform/md5.h"
#include "platform/stream.h"
#include "support/program_process.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using kestrin::testing::ReadFile;
using kestrin::testing::ReadFixture;
using kestrin::testing::ReadLogs;
using kestrin::testing::TempDir;
using kestrin::testing::TFakeAppServer;
using kestrin::testing::TFakeLocation;
using kestrin::testing::TFault;
using kestrin::testing::WaitUntil;
using kestrin::testing::WriteFile;

const std::string kProgram = std::string(KESTRIN_BINARY_DIR) + "/src/app/kestrin";

// How often text occurs in log.
int Occurrences(const std::string& log, const std::string& text) {
  int count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

// Whether the file at path holds text: a booking moved on is copied there
// (the file made first, then written) before its source goes.
bool Holds(const std::string& path, const std::string& text) {
  return std::filesystem::exists(path) && ReadFile(path) == text;
}

// The lines of log that hold text, in order.
std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = log.find(text); at != std::string::npos;) {
    const std::size_t start = log.rfind('\n', at);
    const std::size_t end = log.find('\n', at);
    lines.push_back(log.substr(start == std::string::npos ? 0 : start + 1,
                               end == std::string::npos ? std::string::npos : end - (start + 1)));
    if (end == std::string::npos) break;
    at = log.find(text, end);
  }
  return lines;
}

// Whether a line of the log was written as a debug line.
bool IsDebugLine(const std::string& line) { return line.find(", Debug     , ") != std::string::npos; }

// One program folder with the program run in it against a server.
class PipelineProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }

  // A location of company 12 for feeder 34 over the folder "in" of the
  // program folder, of type 5 (BSI/PROTAS).
  TFakeLocation Location(int16_t action, const std::string& destination = "") const {
    TFakeLocation l;
    l.CompanyID = 12;
    l.LocationID = 1;
    l.DataFeederID = 34;
    l.Name = "Vouchers";
    l.TypeID = 5;
    l.SourcePath = In();
    if (!destination.empty()) l.DestinationPath = destination;
    l.AfterLoadAction = action;
    return l;
  }
  std::string In() const { return dir_ / "in"; }

  // Starts kestrin against server: a trawl every second, submitted a
  // second after its listing, reconnecting a second after a lost connection;
  // environment adds to (or replaces) what it is started with.
  void Start(const TFakeAppServer& server, bool debug, std::map<std::string, std::string> environment = {}) {
    std::filesystem::create_directories(In());
    WriteFile(dir_ / "kestrin.ini", std::string("[Log]\r\nPath=$(APP_PATH)/Logs\r\nDebugLogging=") +
                                        (debug ? "1" : "0") +
                                        "\r\n\r\n[Connection]\r\nHost=app0:127.0.0.1:" + std::to_string(server.Port()) +
                                        "\r\nCompanyID=12\r\nDataFeedID=34\r\nConnectionAttempts=-1\r\n"
                                        "RetryInterval=1\r\n");
    environment.insert({{"KESTRIN_PROGRAM_FOLDER", dir_.Path()},
                        {"KESTRIN_RUN_INTERVAL", "1"},
                        {"KESTRIN_READY_DELAY", "1"},
                        {"KESTRIN_LOST_CONNECTION_RETRY", "1"}});
    program_ = std::make_unique<kestrin::testing::ProgramProcess>(
        kestrin::testing::SpawnProgram({kProgram}, environment, dir_.Path()));
    ASSERT_TRUE(program_->Started());
  }
  std::string Log() const { return ReadLogs(dir_ / "Logs"); }
  std::string Diagnosis() const { return Log() + ReadFile(dir_ / "stderr.txt"); }
  bool LogHolds(const std::string& text, std::chrono::seconds deadline = std::chrono::seconds(30)) const {
    return WaitUntil([&] { return Log().find(text) != std::string::npos; }, deadline);
  }
  // Stops the program: it must still run, and end with status 0.
  void Stop() {
    program_->Signal(SIGTERM);
    const int status = program_->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Diagnosis();
  }

  TempDir dir_;  // the program folder
  std::unique_ptr<kestrin::testing::ProgramProcess> program_;
};

// A sync that fails after the locations were added (the server faults on a
// call, or goes away in the middle of one) is tried again; the booking goes
// out only once the location's patterns and rules have come, so with its
// rule applied, and only once.
TEST_F(PipelineProgramTest, ASyncThatFailsPartWayIsTriedAgainAndNoBookingLeavesWithoutItsRules) {
  struct Case {
    const char* Call;
    TFault Fault;
  };
  for (const Case& c :
       {Case{"GetEnabledLocations", TFault::DropMidCall}, Case{"GetLocationPatterns", TFault::ErrorReply},
        Case{"GetLocationRules", TFault::DropMidCall}, Case{"GetLocationRules", TFault::ErrorReply}}) {
    SCOPED_TRACE(c.Call);
    TempDir done;
    TFakeLocation location = Location(1, done.Path());
    location.Selective = true;
    location.Patterns = {"AB?D"};
    location.Rules = {"//Surname"};
    TFakeAppServer server;
    server.SetLocations({location});
    // A reading call whose connection closes unanswered is sent once more:
    // the drop lasts until both tries met it, so that the call fails.
    const bool dropped = c.Fault == TFault::DropMidCall;
    if (dropped) {
      server.SetFault("DATAFEED", c.Call, c.Fault);
    } else {
      server.InjectFault("DATAFEED", c.Call, c.Fault);
    }
    const std::string booking = ReadFixture("bsi/wrapped.xml");
    WriteFile(In() + "/wrapped.xml", booking);
    ASSERT_NO_FATAL_FAILURE(Start(server, true));
    if (dropped) {
      ASSERT_TRUE(WaitUntil([&] { return server.CallsOf("DATAFEED", c.Call).size() >= 2; }, std::chrono::seconds(60)))
          << Diagnosis();
      server.SetFault("DATAFEED", c.Call, std::nullopt);
    }

    // Received, and moved on (while offline the file is moved once it is
    // held in the cache, and the held copy is sent later).
    ASSERT_TRUE(WaitUntil([&] { return !server.Received().empty() && !std::filesystem::exists(In() + "/wrapped.xml"); },
                          std::chrono::seconds(90)))
        << Diagnosis();
    EXPECT_GE(server.CallsOf("DATAFEED", c.Call).size(), dropped ? 3u : 2u) << "the failed call was made again";
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].Data.find("<Surname/>"), std::string::npos) << received[0].Data;
    EXPECT_EQ(received[0].Data.find("LLER</Surname>"), std::string::npos) << "the rule empties the surname";
    // Asked about as a booking of a selective location: its patterns had come.
    for (const auto& call : server.CallsOf("DATAFEED", "QueryWantedFilesExtended")) {
      platform::TMemoryStream in(call.stream);
      common::TDFWantedFilesEx files;
      files.LoadFromTStream(in);
      for (int i = 0; i < files.Count(); ++i) {
        EXPECT_TRUE(files[i].Selective) << files[i].Name;
        EXPECT_EQ(files[i].SelectiveFeedInfo.CustomerNumber, "C2");
      }
    }
    // Copied once the server's answer has come, a moment after the server has it.
    ASSERT_TRUE(WaitUntil([&] { return Holds(done / "wrapped.xml", booking); }, std::chrono::seconds(30)))
        << Diagnosis();
    EXPECT_EQ(ReadFile(done / "wrapped.xml"), booking);
    ASSERT_NO_FATAL_FAILURE(Stop());
    std::filesystem::remove_all(dir_.Path());
  }
}

// A destination that cannot be created: the booking is submitted once and
// stays in its folder; its move alone is tried at every trawl, each attempt
// logged once: the first at the default level, the same failure again as a
// debug line. Once the destination can be made, the move is done.
TEST_F(PipelineProgramTest, AFailedMoveIsTriedAgainAloneAndTheBookingIsSubmittedOnce) {
  const std::string blocker = dir_ / "blocker";
  WriteFile(blocker, "a file where the destination's parent should be");
  const std::string destination = blocker + "/done";
  TFakeAppServer server;
  server.SetLocations({Location(1, destination)});
  const std::string booking = ReadFixture("bsi/wrapped.xml");
  WriteFile(In() + "/wrapped.xml", booking);
  ASSERT_NO_FATAL_FAILURE(Start(server, true));

  const std::string failure = "After-load action 1 of \"" + In() +
                              "/wrapped.xml\" failed, tried again at the next trawl: Source=" + In() +
                              "/wrapped.xml, Target=" + destination + "/wrapped.xml, Error=Not a directory (20)";
  const std::string listing = "Processing Location \"" + In() + "/*.*\"";
  ASSERT_TRUE(WaitUntil([&] { return Occurrences(Log(), failure) >= 5; }, std::chrono::seconds(60))) << Diagnosis();
  EXPECT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(server.SubmitBatches(), std::vector<int>{1});
  EXPECT_EQ(server.CallsOf("DATAFEED", "QueryWantedFilesExtended").size(), 1u) << "never asked about again";
  EXPECT_EQ(ReadFile(In() + "/wrapped.xml"), booking);

  // Once per attempt: after the first failure, every listing is followed by
  // exactly one failure line before the next listing.
  const std::string log = Log();
  std::size_t at = log.find(failure);
  int intervals = 0;
  for (std::size_t next = log.find(listing, at); next != std::string::npos; next = log.find(listing, at)) {
    const std::size_t following = log.find(listing, next + listing.size());
    if (following == std::string::npos) break;  // the last attempt may still be under way
    EXPECT_EQ(Occurrences(log.substr(next, following - next), failure), 1) << log.substr(next, following - next);
    ++intervals;
    at = following;
  }
  EXPECT_GE(intervals, 3);
  // The first at the default level, the same failure again at debug level.
  const std::vector<std::string> lines = LinesWith(log, failure);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_FALSE(IsDebugLine(lines[0])) << lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(IsDebugLine(lines[i])) << lines[i];

  // The destination can be made now: the booking moves, and is not sent again.
  std::filesystem::remove(blocker);
  std::filesystem::create_directories(destination);
  ASSERT_TRUE(WaitUntil([&] { return !std::filesystem::exists(In() + "/wrapped.xml"); }, std::chrono::seconds(30)))
      << Diagnosis();
  EXPECT_EQ(ReadFile(destination + "/wrapped.xml"), booking);
  EXPECT_EQ(server.Received().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// A booking whose move fails while its folder is away for a while (a network
// share that blinks) and comes back unchanged: the listings that fail meanwhile
// do not make it a new booking, so the server receives it once; only its move
// is tried again.
TEST_F(PipelineProgramTest, ABookingWhoseMoveIsPendingIsNotSentAgainAfterItsFolderWasAway) {
  const std::string blocker = dir_ / "blocker";
  WriteFile(blocker, "a file where the destination's parent should be");
  const std::string destination = blocker + "/done";
  TFakeAppServer server;
  server.SetLocations({Location(1, destination)});
  const std::string booking = ReadFixture("bsi/wrapped.xml");
  WriteFile(In() + "/wrapped.xml", booking);
  ASSERT_NO_FATAL_FAILURE(Start(server, true));
  const std::string failure = "After-load action 1 of \"" + In() + "/wrapped.xml\" failed";
  ASSERT_TRUE(LogHolds(failure)) << Diagnosis();
  ASSERT_EQ(server.Received().size(), 1u);

  // The folder is away for a few listings, then back as it was.
  const std::string away = dir_ / "away";
  std::filesystem::rename(In(), away);
  const std::string readError = "Source directory read error: No such file or directory (2) " + In() + "/*.*";
  ASSERT_TRUE(WaitUntil([&] { return Occurrences(Log(), readError) >= 2; }, std::chrono::seconds(30))) << Diagnosis();
  const std::size_t back = Log().size();
  std::filesystem::rename(away, In());

  // Listed again at least twice: the move is tried again, the booking is not.
  ASSERT_TRUE(WaitUntil([&] { return Occurrences(Log().substr(back), failure) >= 2; }, std::chrono::seconds(60)))
      << Diagnosis();
  EXPECT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(server.CallsOf("DATAFEED", "QueryWantedFilesExtended").size(), 1u) << "never asked about again";
  EXPECT_EQ(ReadFile(In() + "/wrapped.xml"), booking);
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// The same while the folder lists empty for a while without an error, as a
// share that drops does: here the watched folder is a symbolic link switched
// to an empty folder and back. The server receives the booking once; its
// move is done once the destination allows it.
TEST_F(PipelineProgramTest, ABookingWhoseMoveIsPendingIsNotSentAgainAfterItsFolderListedEmpty) {
  const std::string share = dir_ / "share";
  const std::string empty = dir_ / "empty";
  std::filesystem::create_directories(share);
  std::filesystem::create_directories(empty);
  // Points the watched folder at target in one step.
  const auto pointAt = [&](const std::string& target) {
    const std::string link = dir_ / "in.link";
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(target, link);
    std::filesystem::rename(link, In());
  };
  pointAt(share);
  const std::string blocker = dir_ / "blocker";
  WriteFile(blocker, "a file where the destination's parent should be");
  const std::string destination = blocker + "/done";
  TFakeAppServer server;
  server.SetLocations({Location(1, destination)});
  const std::string booking = ReadFixture("bsi/wrapped.xml");
  WriteFile(share + "/wrapped.xml", booking);
  ASSERT_NO_FATAL_FAILURE(Start(server, true));
  const std::string failure = "After-load action 1 of \"" + In() + "/wrapped.xml\" failed";
  ASSERT_TRUE(LogHolds(failure)) << Diagnosis();
  ASSERT_EQ(server.Received().size(), 1u);

  const std::size_t away = Log().size();
  pointAt(empty);
  ASSERT_TRUE(WaitUntil([&] { return Occurrences(Log().substr(away), "0 files found in Source directory") >= 2; },
                        std::chrono::seconds(30)))
      << Diagnosis();
  const std::size_t back = Log().size();
  pointAt(share);
  ASSERT_TRUE(WaitUntil([&] { return Occurrences(Log().substr(back), failure) >= 2; }, std::chrono::seconds(60)))
      << Diagnosis();
  EXPECT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(server.CallsOf("DATAFEED", "QueryWantedFilesExtended").size(), 1u) << "never asked about again";

  std::filesystem::remove(blocker);
  std::filesystem::create_directories(destination);
  ASSERT_TRUE(WaitUntil([&] { return !std::filesystem::exists(share + "/wrapped.xml"); }, std::chrono::seconds(30)))
      << Diagnosis();
  EXPECT_EQ(ReadFile(destination + "/wrapped.xml"), booking);
  EXPECT_EQ(server.Received().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// The server refuses every batch that holds one particular booking. The
// batch is not sent again as it was: it goes in halves, the other bookings
// reach the server and move on. The refused booking stays where it is, is
// offered again at the next listings and, refused on its own three times
// while the server took other bookings of its location meanwhile, is set
// aside: logged once at the default level with the server's message,
// reported as an error file, and not offered again until it changes. (A
// refusal with no other booking taken tells nothing of the booking: the
// server may refuse everything, so the booking dropped at each turn here
// gives the evidence.)
TEST_F(PipelineProgramTest, ABookingTheServerRefusesIsSetAsideAndTheOthersGoOn) {
  TempDir done;
  TFakeAppServer server;
  server.SetLocations({Location(1, done.Path())});
  server.SetRefusedNames({"refused.xml"});
  const std::string booking = ReadFixture("bsi/wrapped.xml");
  for (const char* name : {"refused.xml", "first.xml", "second.xml"}) WriteFile(In() + "/" + name, booking);
  ASSERT_NO_FATAL_FAILURE(Start(server, false));

  const std::string aside = "The server refused \"" + In() + "/refused.xml\" 3 times in a row: ";
  std::vector<std::string> sent = {"first.xml", "second.xml"};
  const auto received = [&](const std::string& name) {
    const auto files = server.Received();
    return std::any_of(files.begin(), files.end(), [&](const auto& file) { return file.Name == name; });
  };
  ASSERT_TRUE(WaitUntil([&] { return received("first.xml") && received("second.xml"); }, std::chrono::seconds(60)))
      << Diagnosis();
  // The refused booking waits longer after each refusal: more bookings may
  // pass before its third.
  for (int n = 1; n <= 20 && Log().find(aside) == std::string::npos; ++n) {
    const std::string name = "later" + std::to_string(n) + ".xml";
    WriteFile(In() + "/" + name, booking);
    sent.push_back(name);
    ASSERT_TRUE(WaitUntil([&] { return received(name) && !std::filesystem::exists(In() + "/" + name); },
                          std::chrono::seconds(60)))
        << Diagnosis();
  }
  ASSERT_TRUE(LogHolds(aside, std::chrono::seconds(60))) << Diagnosis();
  const std::size_t refusals = server.RefusedBatches().size();
  for (const auto& batch : server.RefusedBatches())
    EXPECT_NE(std::find(batch.begin(), batch.end(), "refused.xml"), batch.end());

  WriteFile(In() + "/last.xml", booking);
  sent.emplace_back("last.xml");
  ASSERT_TRUE(WaitUntil([&] { return received("last.xml") && !std::filesystem::exists(In() + "/last.xml"); },
                        std::chrono::seconds(60)))
      << Diagnosis();
  std::vector<std::string> names;
  for (const auto& file : server.Received()) names.push_back(file.Name);
  std::sort(names.begin(), names.end());
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(names, sent) << "each other booking once";
  EXPECT_EQ(server.RefusedBatches().size(), refusals) << "not offered again while it is unchanged";
  EXPECT_EQ(ReadFile(In() + "/refused.xml"), booking) << "left where it is";
  EXPECT_EQ(ReadFile(done / "first.xml"), booking);
  const std::string log = Log();
  EXPECT_EQ(Occurrences(log, aside), 1) << log;
  EXPECT_NE(log.find(aside + "Booking refused: refused.xml"), std::string::npos) << log;
  ASSERT_TRUE(WaitUntil([&] { return !server.ReceivedErrorFiles().empty(); }, std::chrono::seconds(30))) << Diagnosis();
  const auto errors = server.ReceivedErrorFiles();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Name, "refused.xml");
  EXPECT_EQ(errors[0].Folder, In() + "/");
  EXPECT_NE(errors[0].Message.find("Booking refused: refused.xml"), std::string::npos) << errors[0].Message;

  // Changed, it is a new booking and is offered again.
  WriteFile(In() + "/refused.xml", booking + "\n");
  ASSERT_TRUE(WaitUntil([&] { return server.RefusedBatches().size() > refusals; }, std::chrono::seconds(60)))
      << Diagnosis();
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// A server that refuses every submission answers all the same: the service
// stays online, no booking is set aside, and the booking is asked about less
// and less often (its wait doubles from one run interval up to ten). Once
// the server takes submissions again, the booking reaches it, once.
TEST_F(PipelineProgramTest, AServerThatRefusesEverySubmissionKeepsTheServiceOnlineAndNoBookingIsSetAside) {
  TempDir done;
  TFakeAppServer server;
  server.SetLocations({Location(1, done.Path())});
  server.SetFault("DATAFEED", "SubmitFiles", TFault::ErrorReply);
  const std::string booking = ReadFixture("bsi/wrapped.xml");
  WriteFile(In() + "/wrapped.xml", booking);
  ASSERT_NO_FATAL_FAILURE(Start(server, false));
  ASSERT_TRUE(WaitUntil([&] { return !server.CallsOf("DATAFEED", "SubmitFiles").empty(); }, std::chrono::seconds(60)))
      << Diagnosis();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(
      WaitUntil([&] { return server.CallsOf("DATAFEED", "SubmitFiles").size() >= 4; }, std::chrono::seconds(90)))
      << Diagnosis();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  // The waits of 1, 2 and 4 s lie between the first call and the fourth.
  EXPECT_GE(seconds.count(), 6) << "asked about at every run";
  server.SetFault("DATAFEED", "SubmitFiles", std::nullopt);
  ASSERT_TRUE(WaitUntil([&] { return !server.Received().empty(); }, std::chrono::seconds(60))) << Diagnosis();
  EXPECT_EQ(server.Received().size(), 1u);
  // Copied once the server's answer has come, a moment after the server has it.
  ASSERT_TRUE(WaitUntil([&] { return Holds(done / "wrapped.xml", booking); }, std::chrono::seconds(30))) << Diagnosis();
  EXPECT_EQ(ReadFile(done / "wrapped.xml"), booking);
  const std::string log = Log();
  EXPECT_NE(log.find("Location \"Vouchers\": the server refused its request: Injected server error"), std::string::npos)
      << log;
  EXPECT_EQ(Occurrences(log, "Offline mode"), 0) << log;
  EXPECT_EQ(log.find("set aside"), std::string::npos) << log;
  EXPECT_TRUE(server.ReceivedErrorFiles().empty());
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// The calls of functions in each stretch of calls that begins with a call
// of first, in order (the calls before the first such call are left out).
std::vector<int> CallsAfterEach(const std::vector<kestrin::testing::TRecordedCall>& calls,
                                const std::vector<std::string>& functions, const std::string& first) {
  std::vector<int> counts;
  for (const auto& call : calls) {
    if (call.request.function == first) {
      counts.push_back(0);
    } else if (!counts.empty() &&
               std::find(functions.begin(), functions.end(), call.request.function) != functions.end()) {
      ++counts.back();
    }
  }
  return counts;
}

// The server's store is down for a while: it refuses every "SubmitFiles"
// that carries a booking (and would take an empty one). That tells nothing
// against any booking: none is set aside, each turn that offers the
// bookings costs a few calls (not one per booking), the service stays
// online, and once the server stores again the bookings held back go out,
// without a restart.
TEST_F(PipelineProgramTest, AnOutageOfTheServersStoreSetsNoBookingAsideAndTheBookingsGoOutAfterIt) {
  TempDir done;
  TFakeAppServer server;
  server.SetLocations({Location(1, done.Path())});
  server.SetRefuseBookings(true);
  const std::string booking = ReadFixture("bsi/wrapped.xml");
  const std::vector<std::string> bookings = {"a.xml", "b.xml", "c.xml"};
  for (const std::string& name : bookings) WriteFile(In() + "/" + name, booking);
  ASSERT_NO_FATAL_FAILURE(Start(server, false));
  // As many refusals as set every booking aside before: three turns of one
  // call for the batch and one for each booking.
  ASSERT_TRUE(WaitUntil([&] { return server.RefusedBatches().size() >= 12; }, std::chrono::seconds(120)))
      << Diagnosis();
  const auto outage = server.Calls();
  server.SetRefuseBookings(false);

  ASSERT_TRUE(WaitUntil(
      [&] {
        return server.Received().size() >= bookings.size() &&
               std::none_of(bookings.begin(), bookings.end(),
                            [&](const std::string& name) { return std::filesystem::exists(In() + "/" + name); });
      },
      std::chrono::seconds(60)))
      << Diagnosis();
  std::vector<std::string> names;
  for (const auto& file : server.Received()) names.push_back(file.Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, bookings);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::all_of(bookings.begin(), bookings.end(),
                           [&](const std::string& name) { return Holds(done / name, booking); });
      },
      std::chrono::seconds(30)))
      << Diagnosis();
  for (const std::string& name : bookings) EXPECT_EQ(ReadFile(done / name), booking);
  const std::string log = Log();
  EXPECT_EQ(log.find("set aside"), std::string::npos) << log;
  EXPECT_EQ(Occurrences(log, "Offline mode"), 0) << log;
  EXPECT_TRUE(server.ReceivedErrorFiles().empty());
  // Each turn asks about the bookings once and sends them in at most three
  // calls.
  const std::vector<int> calls = CallsAfterEach(outage, {"SubmitFiles"}, "QueryWantedFilesExtended");
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_LE(calls[i], 3) << "turn " << i;
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// The server faults the wanted-file query whenever it names one booking.
// The others go on at once; the one named is found, left where it is, and
// set aside on the evidence (other bookings of its location taken between
// its refusals); the refusal is logged once at the high level, then as
// debug lines (hourly at the high level while it lasts).
TEST_F(PipelineProgramTest, AQueryFaultAboutOneBookingHoldsBackNoOtherAndSetsItAsideOnTheEvidence) {
  TempDir done;
  TFakeAppServer server;
  server.SetLocations({Location(1, done.Path())});
  server.SetRefusedWantedNames({"bad.xml"});
  const std::string booking = ReadFixture("bsi/wrapped.xml");
  std::vector<std::string> good = {"good1.xml", "good2.xml"};
  for (const std::string& name : {std::string("bad.xml"), good[0], good[1]}) WriteFile(In() + "/" + name, booking);
  ASSERT_NO_FATAL_FAILURE(Start(server, true));
  const auto received = [&](const std::string& name) {
    const auto files = server.Received();
    return std::any_of(files.begin(), files.end(), [&](const auto& file) { return file.Name == name; });
  };
  ASSERT_TRUE(WaitUntil([&] { return received(good[0]) && received(good[1]); }, std::chrono::seconds(60)))
      << Diagnosis();

  const std::string aside = "The server refused \"" + In() + "/bad.xml\" 3 times in a row: Query refused: bad.xml";
  for (int n = 3; n <= 20 && Log().find(aside) == std::string::npos; ++n) {
    const std::string name = "good" + std::to_string(n) + ".xml";
    WriteFile(In() + "/" + name, booking);
    good.push_back(name);
    ASSERT_TRUE(WaitUntil([&] { return received(name); }, std::chrono::seconds(60))) << Diagnosis();
  }
  ASSERT_TRUE(LogHolds(aside)) << Diagnosis();
  ASSERT_TRUE(WaitUntil([&] { return !server.ReceivedErrorFiles().empty(); }, std::chrono::seconds(30))) << Diagnosis();

  std::vector<std::string> names;
  for (const auto& file : server.Received()) names.push_back(file.Name);
  std::sort(names.begin(), names.end());
  std::sort(good.begin(), good.end());
  EXPECT_EQ(names, good) << "each other booking once, the one refused never";
  EXPECT_EQ(ReadFile(In() + "/bad.xml"), booking) << "left where it is";
  for (const auto& query : server.RefusedQueries())
    EXPECT_NE(std::find(query.begin(), query.end(), "bad.xml"), query.end());
  const auto errors = server.ReceivedErrorFiles();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Name, "bad.xml");
  EXPECT_NE(errors[0].Message.find("Query refused: bad.xml"), std::string::npos) << errors[0].Message;
  const std::string log = Log();
  EXPECT_EQ(Occurrences(log, aside), 1) << log;
  const std::vector<std::string> lines =
      LinesWith(log, "Location \"Vouchers\": the server refused its request: Query refused: bad.xml");
  ASSERT_GE(lines.size(), 2u) << log;
  EXPECT_FALSE(IsDebugLine(lines[0])) << lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(IsDebugLine(lines[i])) << lines[i];
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// A server that refuses everything while another location has nothing to
// send answers all the same: the service stays online, each turn that
// offers the bookings costs a few calls, not one per booking, and the turns
// come further and further apart. Once the server takes them, the bookings
// go out.
TEST_F(PipelineProgramTest, AServerThatRefusesEverythingCostsAFewCallsAtLongerAndLongerIntervals) {
  struct Case {
    std::vector<std::string> Refused;
    std::size_t QueriesPerTurn;  // the whole list, then its halves
  };
  const Case cases[] = {{{"SubmitFiles"}, 1}, {{"QueryWantedFilesExtended", "SubmitFiles"}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Refused.front());
    TempDir done;
    const std::string idle = dir_ / "idle";
    std::filesystem::create_directories(idle);
    TFakeLocation quiet = Location(0);
    quiet.LocationID = 2;
    quiet.Name = "Quiet";
    quiet.SourcePath = idle;
    TFakeAppServer server;
    server.SetLocations({Location(1, done.Path()), quiet});
    for (const std::string& function : c.Refused) server.SetFault("DATAFEED", function, TFault::ErrorReply);
    const std::string booking = ReadFixture("bsi/wrapped.xml");
    const std::vector<std::string> bookings = {"a.xml", "b.xml", "c.xml", "d.xml"};
    for (const std::string& name : bookings) WriteFile(In() + "/" + name, booking);
    ASSERT_NO_FATAL_FAILURE(Start(server, false));
    // The turns that offer the bookings: each begins with the query.
    const auto turns = [&] { return server.CallsOf("DATAFEED", "QueryWantedFilesExtended").size() / c.QueriesPerTurn; };
    ASSERT_TRUE(WaitUntil([&] { return turns() > 0; }, std::chrono::seconds(60))) << Diagnosis();
    const auto start = std::chrono::steady_clock::now();
    const std::size_t first = turns();
    // Four more turns: the waits before them (1, 2, 4 and 8 s) take 15 s;
    // at every run they would take a few seconds.
    ASSERT_TRUE(WaitUntil([&] { return turns() >= first + 4; }, std::chrono::seconds(120))) << Diagnosis();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(seconds.count(), 12) << turns() << " turns";
    if (c.QueriesPerTurn == 1) {
      // Each turn asks once, then sends the four bookings in three calls.
      const std::vector<int> calls = CallsAfterEach(server.Calls(), {"SubmitFiles"}, "QueryWantedFilesExtended");
      for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_LE(calls[i], 3) << "turn " << i;
    } else {
      EXPECT_TRUE(server.CallsOf("DATAFEED", "SubmitFiles").empty()) << "nothing the server was not asked about";
    }
    EXPECT_EQ(Occurrences(Log(), "Offline mode"), 0) << Diagnosis();

    for (const std::string& function : c.Refused) server.SetFault("DATAFEED", function, std::nullopt);
    ASSERT_TRUE(WaitUntil([&] { return server.Received().size() >= bookings.size(); }, std::chrono::seconds(60)))
        << Diagnosis();
    EXPECT_EQ(server.Received().size(), bookings.size());
    EXPECT_EQ(Log().find("set aside"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(Stop());
    std::filesystem::remove_all(dir_.Path());
  }
}

// Location A holds a booking the server refuses for ever; location B gets a
// booking now and then, with steps between in which B has nothing. A refusal
// is an answer of a sound link: the service stays online (the wait after a
// lost connection is its full 300 s here, so that going offline would hold
// B's bookings back for minutes), each of B's bookings arrives within
// seconds, and A's booking is asked about less and less often: its wait
// doubles from one run interval (1 s here) up to ten. Nothing of A's is
// taken, so nothing counts against its booking: it is never set aside.
TEST_F(PipelineProgramTest, ABookingRefusedForEverHoldsBackNoOtherLocationAndTheServiceStaysOnline) {
  TempDir doneA;
  TempDir doneB;
  const std::string inB = dir_ / "inB";
  std::filesystem::create_directories(inB);
  TFakeLocation b = Location(1, doneB.Path());
  b.LocationID = 2;
  b.Name = "Others";
  b.SourcePath = inB;
  TFakeAppServer server;
  server.SetLocations({Location(1, doneA.Path()), b});
  server.SetRefusedNames({"refused.xml"});
  const std::string booking = ReadFixture("bsi/wrapped.xml");
  std::filesystem::create_directories(In());
  WriteFile(In() + "/refused.xml", booking);
  ASSERT_NO_FATAL_FAILURE(Start(server, false, {{"KESTRIN_LOST_CONNECTION_RETRY", "300"}}));
  ASSERT_TRUE(WaitUntil([&] { return !server.RefusedBatches().empty(); }, std::chrono::seconds(60))) << Diagnosis();
  const auto start = std::chrono::steady_clock::now();
  const std::size_t first = server.RefusedBatches().size();
  const auto received = [&](const std::string& name) {
    const auto files = server.Received();
    return std::any_of(files.begin(), files.end(), [&](const auto& file) { return file.Name == name; });
  };
  for (int n = 1; n <= 4; ++n) {
    // B has had nothing since A's booking was last refused: that step was
    // A's refusal alone.
    const std::size_t refusals = server.RefusedBatches().size();
    ASSERT_TRUE(WaitUntil([&] { return server.RefusedBatches().size() > refusals; }, std::chrono::seconds(60)))
        << Diagnosis();
    const std::string name = "b" + std::to_string(n) + ".xml";
    WriteFile(inB + "/" + name, booking);
    ASSERT_TRUE(WaitUntil([&] { return received(name); }, std::chrono::seconds(30))) << name << Diagnosis();
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  const auto calls = static_cast<int64_t>(server.RefusedBatches().size() - first);
  // Asked about after 1, 2, 4, 8, then every 10 s (each with a run and a
  // step after it): at every run it would be every 2 s or so.
  EXPECT_LE(calls, 5 + seconds.count() / 10) << seconds.count() << " s";
  for (const auto& batch : server.RefusedBatches()) EXPECT_EQ(batch, std::vector<std::string>{"refused.xml"});
  const std::string log = Log();
  EXPECT_EQ(Occurrences(log, "Offline mode"), 0) << log;
  EXPECT_EQ(log.find("set aside"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(In() + "/refused.xml"), booking) << "left where it is";
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// A booking rewritten between the server's wanted-file query and its
// submission (its export was still writing it): the server's answer was
// about other bytes, so it is not sent then; it is asked about again as it
// is now, and the submission the server receives declares the size and
// digest of the bytes it carries.
TEST_F(PipelineProgramTest, ABookingChangedAfterTheQueryIsAskedAboutAgainAndDeclaresWhatItCarries) {
  TempDir done;
  TFakeLocation location = Location(1, done.Path());
  location.TypeID = 8;  // sent as it is
  TFakeAppServer server;
  server.SetLocations({location});
  const std::string path = In() + "/export.dat";
  const std::string whole = "first part of the booking\nand the rest of it, written a moment later\n";
  std::atomic<bool> rewritten{false};
  server.SetBeforeAnswer("DATAFEED", "QueryWantedFilesExtended", [&] {
    if (rewritten.exchange(true)) return;
    WriteFile(dir_ / "export.tmp", whole);
    std::filesystem::rename(dir_ / "export.tmp", path);
  });
  std::filesystem::create_directories(In());
  WriteFile(path, "first part of the booking\n");
  ASSERT_NO_FATAL_FAILURE(Start(server, false));
  ASSERT_TRUE(WaitUntil([&] { return !server.Received().empty(); }, std::chrono::seconds(60))) << Diagnosis();
  ASSERT_TRUE(WaitUntil([&] { return Holds(done / "export.dat", whole); }, std::chrono::seconds(30))) << Diagnosis();
  const auto files = server.Received();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Data, whole);
  EXPECT_EQ(files[0].Size, static_cast<int32_t>(files[0].Data.size()));
  platform::TMemoryStream data(files[0].Data);
  EXPECT_EQ(files[0].MD5, platform::StreamMD5Hex(data));
  EXPECT_GE(server.CallsOf("DATAFEED", "QueryWantedFilesExtended").size(), 2u) << "asked about again";
  EXPECT_NE(Log().find("File \"" + path + "\" is not submitted: it changed since it was listed"), std::string::npos)
      << Diagnosis();
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// Error files found while the server was away are reported once it is back.
// The server refuses the first report, takes the first half of it, and the
// connection is lost under the second half: the files it took are not
// reported again, the others are, once each.
TEST_F(PipelineProgramTest, HeldErrorFilesTheServerTookAreNotReportedAgainAfterALostConnection) {
  TFakeAppServer server;
  server.SetLocations({Location(0)});
  // A first run with the server there leaves the location's record in the cache.
  ASSERT_NO_FATAL_FAILURE(Start(server, false));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir_ / "DFCache/12_1.dfl"); }, std::chrono::seconds(30)))
      << Diagnosis();
  ASSERT_NO_FATAL_FAILURE(Stop());

  std::mutex lock;
  std::vector<std::string> reported;
  int reports = 0;
  server.SetHandler("DATAFEED", "SubmitErrorFiles", [&](const client::TWireRequest& r) {
    common::TDFErrorFiles files;
    platform::TMemoryStream in(r.stream);
    files.LoadFromTStream(in);
    std::lock_guard guard(lock);
    ++reports;
    if (reports == 1) throw std::runtime_error("Report store unavailable");
    if (reports == 3) {
      server.DropAllConnections();
      throw std::runtime_error("dropped");
    }
    for (int i = 0; i < files.Count(); ++i) reported.push_back(files[i].Name);
    return client::TWireReply{};
  });
  server.SetRefuseConnections(true);
  const std::vector<std::string> junk = {"j1.xml", "j2.xml", "j3.xml", "j4.xml"};
  for (const std::string& name : junk) WriteFile(In() + "/" + name, "no booking of any kind");
  ASSERT_NO_FATAL_FAILURE(Start(server, false));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string log = Log();
        return std::all_of(junk.begin(), junk.end(), [&](const std::string& name) {
          return log.find("\"" + In() + "/" + name + "\"") != std::string::npos;
        });
      },
      std::chrono::seconds(60)))
      << Diagnosis();

  server.SetRefuseConnections(false);
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard guard(lock);
        return reported.size() >= junk.size();
      },
      std::chrono::seconds(60)))
      << Diagnosis();
  // Offline while the server was away, and again once the connection was lost.
  EXPECT_GE(Occurrences(Log(), "Offline mode"), 2) << Diagnosis();
  std::vector<std::string> names;
  {
    std::lock_guard guard(lock);
    names = reported;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, junk) << "each reported once";
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// A held booking the server refused and set aside is offered again after the
// server resets the location's history, as any booking set aside is.
TEST_F(PipelineProgramTest, ASetAsideHeldBookingIsOfferedAgainAfterAHistoryReset) {
  TempDir done;
  TFakeAppServer server;
  server.SetLocations({Location(1, done.Path())});
  // A first run with the server there leaves the location's record in the cache.
  ASSERT_NO_FATAL_FAILURE(Start(server, false));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir_ / "DFCache/12_1.dfl"); }, std::chrono::seconds(30)))
      << Diagnosis();
  ASSERT_NO_FATAL_FAILURE(Stop());

  // A booking held while the server was away.
  const std::string booking = ReadFixture("bsi/wrapped.xml");
  WriteFile(dir_ / "DFCache/12_1/held.xml", booking);
  server.SetRefusedNames({"held.xml"});
  ASSERT_NO_FATAL_FAILURE(Start(server, false));
  const std::string aside = "The server refused \"" + (dir_ / "DFCache/12_1/held.xml") + "\" 3 times in a row: ";
  const auto received = [&](const std::string& name) {
    const auto files = server.Received();
    return std::any_of(files.begin(), files.end(), [&](const auto& file) { return file.Name == name; });
  };
  for (int n = 1; n <= 20 && Log().find(aside) == std::string::npos; ++n) {
    const std::string name = "good" + std::to_string(n) + ".xml";
    WriteFile(In() + "/" + name, booking);
    ASSERT_TRUE(WaitUntil([&] { return received(name); }, std::chrono::seconds(60))) << Diagnosis();
  }
  ASSERT_TRUE(LogHolds(aside)) << Diagnosis();
  // Listed a few times more, so that nothing of the refusals is left to do.
  const std::size_t after = Log().size();
  ASSERT_TRUE(WaitUntil([&] { return Occurrences(Log().substr(after), "files found in Source directory") >= 4; },
                        std::chrono::seconds(30)))
      << Diagnosis();
  EXPECT_FALSE(received("held.xml"));

  server.SetRefusedNames({});
  ASSERT_TRUE(WaitUntil([&] { return !server.MessagingClientIds().empty(); }, std::chrono::seconds(30))) << Diagnosis();
  ASSERT_GT(server.SendRequest(server.MessagingClientIds().back(), "DF_LOCATION_HISTORY_RESET",
                               {client::TWireValue::Integer(12), client::TWireValue::Integer(1)}),
            0);
  ASSERT_TRUE(WaitUntil([&] { return received("held.xml"); }, std::chrono::seconds(60))) << Diagnosis();
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(dir_ / "DFCache/12_1/held.xml"); }))
      << "dropped from the cache once sent";
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// A held booking the server refuses (alone: nothing else of its location is
// taken, so it is never set aside) waits in the cache folder; the server
// resets the location's history while it waits, then takes everything: the
// held booking is offered again, stored once and dropped from the cache.
// The server sends the reset twice, back to back: a turn of the location
// takes one, so one of them is taken at a turn that lists the location's own
// folder, whichever kind of turn comes first.
TEST_F(PipelineProgramTest, AHeldBookingRefusedAndWaitingWhenTheHistoryIsResetIsStoredOnce) {
  TempDir done;
  TFakeAppServer server;
  server.SetLocations({Location(1, done.Path())});
  // A first run with the server there leaves the location's record in the cache.
  ASSERT_NO_FATAL_FAILURE(Start(server, false));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir_ / "DFCache/12_1.dfl"); }, std::chrono::seconds(30)))
      << Diagnosis();
  ASSERT_NO_FATAL_FAILURE(Stop());

  const std::string booking = ReadFixture("bsi/wrapped.xml");
  const std::string held = dir_ / "DFCache/12_1/held.xml";
  WriteFile(held, booking);
  server.SetRefusedNames({"held.xml"});
  ASSERT_NO_FATAL_FAILURE(Start(server, false));
  ASSERT_TRUE(WaitUntil([&] { return server.RefusedBatches().size() >= 2; }, std::chrono::seconds(60))) << Diagnosis();
  ASSERT_TRUE(WaitUntil([&] { return !server.MessagingClientIds().empty(); }, std::chrono::seconds(30))) << Diagnosis();
  const std::string client = server.MessagingClientIds().back();
  const std::size_t before = Log().size();
  for (int reset = 0; reset < 2; ++reset) {
    ASSERT_GT(server.SendRequest(client, "DF_LOCATION_HISTORY_RESET",
                                 {client::TWireValue::Integer(12), client::TWireValue::Integer(1)}),
              0);
  }
  // Both taken by the location's turns (the turn under way when they came,
  // and the two after it), the booking still refused meanwhile.
  ASSERT_TRUE(
      WaitUntil([&] { return Occurrences(Log().substr(before), "CRS Request [DF_LOCATION_HISTORY_RESET]") == 2; },
                std::chrono::seconds(30)))
      << Diagnosis();
  const std::size_t requested = Log().size();
  ASSERT_TRUE(WaitUntil([&] { return Occurrences(Log().substr(requested), "files found in Source directory") >= 3; },
                        std::chrono::seconds(30)))
      << Diagnosis();
  EXPECT_TRUE(server.Received().empty());

  server.SetRefusedNames({});
  const auto stored = [&] {
    const auto files = server.Received();
    return std::count_if(files.begin(), files.end(), [](const auto& file) { return file.Name == "held.xml"; });
  };
  ASSERT_TRUE(WaitUntil([&] { return stored() > 0; }, std::chrono::seconds(60))) << Diagnosis();
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(held); })) << "dropped from the cache once stored";
  // Listed twice more: it is never sent again.
  const std::size_t after = Log().size();
  ASSERT_TRUE(WaitUntil([&] { return Occurrences(Log().substr(after), "files found in Source directory") >= 2; },
                        std::chrono::seconds(30)))
      << Diagnosis();
  EXPECT_EQ(stored(), 1);
  EXPECT_EQ(Log().find("set aside"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// Held bookings whose wanted-file answer does not match the files asked
// about (one entry short) are offered again at the cache's next listing, as
// the log says, and reach the server.
TEST_F(PipelineProgramTest, HeldBookingsAreOfferedAgainAfterAnAnswerThatDoesNotMatch) {
  TempDir done;
  TFakeAppServer server;
  server.SetLocations({Location(1, done.Path())});
  // A first run with the server there leaves the location's record in the cache.
  ASSERT_NO_FATAL_FAILURE(Start(server, false));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir_ / "DFCache/12_1.dfl"); }, std::chrono::seconds(30)))
      << Diagnosis();
  ASSERT_NO_FATAL_FAILURE(Stop());

  server.SetRefuseConnections(true);
  const std::string booking = ReadFixture("bsi/wrapped.xml");
  WriteFile(In() + "/one.xml", booking);
  WriteFile(In() + "/two.xml", booking);
  ASSERT_NO_FATAL_FAILURE(Start(server, false));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::filesystem::exists(dir_ / "DFCache/12_1/one.xml") &&
               std::filesystem::exists(dir_ / "DFCache/12_1/two.xml") && std::filesystem::exists(done / "two.xml");
      },
      std::chrono::seconds(60)))
      << Diagnosis();

  server.ShortenWantedAnswers(1);
  server.SetRefuseConnections(false);
  ASSERT_TRUE(LogHolds("QueryWantedFilesExtended answered 1 files for the 2 files asked about")) << Diagnosis();
  ASSERT_TRUE(WaitUntil([&] { return server.Received().size() >= 2; }, std::chrono::seconds(30))) << Diagnosis();
  std::vector<std::string> names;
  for (const auto& file : server.Received()) names.push_back(file.Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one.xml", "two.xml"}));
  EXPECT_TRUE(
      WaitUntil([&] { return !std::filesystem::exists(dir_ / "DFCache/12_1/one.xml"); }, std::chrono::seconds(60)))
      << Diagnosis();
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// The server asks for the listing of a location whose booking it has
// received but whose move is still to be done: the booking is listed as
// handled (state 3), not as new.
TEST_F(PipelineProgramTest, ABookingWhoseMoveIsPendingIsListedAsHandled) {
  const std::string blocker = dir_ / "blocker";
  WriteFile(blocker, "a file where the destination's parent should be");
  TFakeAppServer server;
  server.SetLocations({Location(1, blocker + "/done")});
  WriteFile(In() + "/wrapped.xml", ReadFixture("bsi/wrapped.xml"));
  ASSERT_NO_FATAL_FAILURE(Start(server, false));
  ASSERT_TRUE(LogHolds("After-load action 1 of \"" + In() + "/wrapped.xml\" failed")) << Diagnosis();
  ASSERT_EQ(server.Received().size(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return !server.MessagingClientIds().empty(); }, std::chrono::seconds(30))) << Diagnosis();

  using client::TWireValue;
  ASSERT_GT(server.SendRequest(server.MessagingClientIds().front(), "DF_LOCATION_LIST_REQUEST",
                               {TWireValue::String("pending"), TWireValue::Integer(12), TWireValue::Integer(1),
                                TWireValue::Integer(0)}),
            0);
  ASSERT_TRUE(
      WaitUntil([&] { return !server.PublishedNamed("DF_LOCATION_LIST_RESULT").empty(); }, std::chrono::seconds(30)))
      << Diagnosis();
  const client::TWirePublish answer = server.PublishedNamed("DF_LOCATION_LIST_RESULT").front();
  platform::TMemoryStream packed(answer.stream);
  platform::TMemoryStream plain;
  common::DecompressStream(packed, plain);
  plain.SetPosition(0);
  common::TLocationFilesEx listing;
  listing.LoadFromTStream(plain);
  ASSERT_EQ(listing.Count(), 1);
  EXPECT_EQ(listing.ItemsEx(0).Name, "wrapped.xml");
  EXPECT_EQ(listing.ItemsEx(0).State, 3);
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// The server is away when the service starts: the location comes from the
// cache, and an Evolvi booking without a transaction is held in "DFCache".
// The server comes back with the location selective, and the held booking's
// check fails. It stays held and untouched, is tried again at the cache's
// later listings (logged once at the default level, then as debug lines),
// and the location's folder is still listed: a booking with an account
// dropped there is offered and sent.
TEST_F(PipelineProgramTest, AHeldBookingWhoseCheckFailsNeverStopsItsLocation) {
  TFakeLocation location = Location(3);
  location.Name = "Rail";
  location.TypeID = 4;
  TFakeAppServer server;
  server.SetLocations({location});
  // A first run with the server there leaves the location's record in the cache.
  ASSERT_NO_FATAL_FAILURE(Start(server, true));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir_ / "DFCache/12_1.dfl"); }, std::chrono::seconds(30)))
      << Diagnosis();
  ASSERT_NO_FATAL_FAILURE(Stop());

  server.SetRefuseConnections(true);
  const std::string unreadable = ReadFixture("selective/evolvi_no_transaction.xml");
  WriteFile(In() + "/held.xml", unreadable);
  ASSERT_NO_FATAL_FAILURE(Start(server, true));
  ASSERT_TRUE(LogHolds("Loaded 1 cached locations")) << Diagnosis();
  const std::string held = dir_ / "DFCache/12_1/held.xml";
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(held) && !std::filesystem::exists(In() + "/held.xml"); },
                        std::chrono::seconds(60)))
      << Diagnosis();

  location.Selective = true;
  server.SetLocations({location});
  server.SetRefuseConnections(false);
  const std::string failure = "Fatal Error Processing Location \"Rail\": The Evolvi booking has no transaction";
  ASSERT_TRUE(LogHolds(failure, std::chrono::seconds(60))) << Diagnosis();
  WriteFile(In() + "/account.xml", ReadFixture("evolvi/generation1.xml"));
  ASSERT_TRUE(WaitUntil([&] { return !server.Received().empty() && !std::filesystem::exists(In() + "/account.xml"); },
                        std::chrono::seconds(60)))
      << Diagnosis();
  ASSERT_TRUE(WaitUntil([&] { return Occurrences(Log(), failure) >= 3; }, std::chrono::seconds(60))) << Diagnosis();

  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Name, "account.xml");
  EXPECT_EQ(ReadFile(held), unreadable);
  const std::vector<std::string> lines = LinesWith(Log(), failure);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_FALSE(IsDebugLine(lines[0])) << lines[0];
  EXPECT_NE(lines[0].find(held), std::string::npos) << "names the held file: " << lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(IsDebugLine(lines[i])) << lines[i];
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// Files asked back in one request whose contents together, or alone, are
// larger than one frame: each answer fits a frame and reaches the server;
// the files that fit come back whole (state 1), the one that fits no answer
// with state 2. The service's frame is lowered to 1 MiB for this, so that
// files of a few hundred kB show the cut (the 64 MiB of the protocol would
// take files of tens of MB, too slow to compress under the sanitizers); the
// cut is the same for any frame size.
TEST_F(PipelineProgramTest, FileExtractionAnswersEachFitAFrame) {
  constexpr uint32_t kFrameLimit = 1u << 20;
  TFakeAppServer server;
  ASSERT_NO_FATAL_FAILURE(Start(server, false, {{"KESTRIN_MESSAGE_FRAME_LIMIT", std::to_string(kFrameLimit)}}));
  ASSERT_TRUE(LogHolds("DataFeeder Identity OK")) << Diagnosis();
  ASSERT_TRUE(WaitUntil([&] { return !server.MessagingClientIds().empty(); })) << Diagnosis();

  // Bytes bzip2 cannot make smaller.
  std::mt19937_64 random(34);
  auto noise = [&](std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      const uint64_t value = random();
      std::memcpy(&bytes[i], &value, 8);
    }
    return bytes;
  };
  const std::string files = dir_ / "files";
  std::map<std::string, std::string> contents;            // by path
  for (const char* name : {"first.bin", "second.bin"}) {  // each fits a frame, the two together do not
    contents[files + "/" + name] = noise(std::size_t{600} * 1000);
    WriteFile(files + "/" + name, contents[files + "/" + name]);
  }
  contents[files + "/small.txt"] = "a small file after the large ones";
  WriteFile(files + "/small.txt", contents[files + "/small.txt"]);
  const std::string huge = files + "/huge.bin";  // 2 MB, sparse: nothing is written
  WriteFile(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), std::int64_t{2} * 1000 * 1000), 0);

  common::TDFSimpleFilesEx request;
  int32_t reference = 0;
  for (const std::string& path : {files + "/first.bin", files + "/second.bin", huge, files + "/small.txt"}) {
    auto& file = request.Add();
    file.Name = path;
    file.Reference = ++reference;
  }
  platform::TMemoryStream plain;
  request.SaveToTStream(plain);
  plain.SetPosition(0);
  platform::TMemoryStream packed;
  common::CompressStream(plain, packed);
  ASSERT_GT(server.SendRequest(server.MessagingClientIds().front(), "DF_FILE_EXTRACT_REQUEST",
                               {client::TWireValue::String("big")}, packed.Bytes()),
            0);

  // Every file is answered once, in request order.
  std::vector<client::TWirePublish> answers;
  std::vector<std::unique_ptr<common::TDFSimpleFilesEx>> batches;
  int answered = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        answers = server.PublishedNamed("DF_FILE_EXTRACT_RESULT");
        while (batches.size() < answers.size()) {
          platform::TMemoryStream in(answers[batches.size()].stream);
          platform::TMemoryStream out;
          common::DecompressStream(in, out);
          out.SetPosition(0);
          batches.push_back(std::make_unique<common::TDFSimpleFilesEx>());
          batches.back()->LoadFromTStream(out);
          answered += batches.back()->Count();
        }
        return answered >= 4;
      },
      std::chrono::seconds(180)))
      << answered << " files answered\n"
      << Diagnosis();
  EXPECT_EQ(answered, 4);
  EXPECT_GE(answers.size(), 2u) << "the two 600 kB files cannot share one answer";
  std::vector<int32_t> order;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_LE(client::EncodePublish(answers[i]).size(), kFrameLimit);
    for (int j = 0; j < batches[i]->Count(); ++j) {
      const common::TDFSimpleFileEx& file = (*batches[i])[j];
      SCOPED_TRACE(file.Name);
      order.push_back(file.Reference);
      if (file.Name == huge) {
        EXPECT_EQ(file.State, 2);
        EXPECT_EQ(file.FileData.Size(), 0);
      } else {
        EXPECT_EQ(file.State, 1);
        EXPECT_TRUE(file.FileData.Bytes() == contents[file.Name]) << file.FileData.Size() << " bytes";
      }
    }
  }
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Log().find("not sent"), std::string::npos) << Log();
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// "DFCache" is a plain file, so no location cache can be written there: the
// failure is logged at the high level and the service goes on. While the
// server is away the bookings cannot be held there either: they stay where
// they are, untouched by their after-load action (here: delete), and go out
// once the server is back.
TEST_F(PipelineProgramTest, AnUnwritableCacheIsLoggedAndNoBookingIsTouchedByIt) {
  WriteFile(dir_ / "DFCache", "not a folder");
  TFakeAppServer server;
  server.SetLocations({Location(3)});
  ASSERT_NO_FATAL_FAILURE(Start(server, false));
  ASSERT_TRUE(LogHolds("The location cache \"" + (dir_ / "DFCache") + "\" cannot be written: ")) << Diagnosis();

  const std::string booking = ReadFixture("bsi/wrapped.xml");
  WriteFile(In() + "/online.xml", booking);
  ASSERT_TRUE(WaitUntil([&] { return !std::filesystem::exists(In() + "/online.xml"); }, std::chrono::seconds(30)))
      << Diagnosis();
  ASSERT_EQ(server.Received().size(), 1u);

  server.SetRefuseConnections(true);
  server.DropAllConnections();
  ASSERT_TRUE(LogHolds("Offline mode")) << Diagnosis();
  WriteFile(In() + "/offline.xml", booking);
  ASSERT_TRUE(LogHolds("Location \"Vouchers\" cannot hold its files in \"" + (dir_ / "DFCache/12_1/") + "\": "))
      << Diagnosis();
  EXPECT_EQ(ReadFile(In() + "/offline.xml"), booking) << "not deleted while it is held nowhere";

  server.SetRefuseConnections(false);
  ASSERT_TRUE(WaitUntil([&] { return !std::filesystem::exists(In() + "/offline.xml"); }, std::chrono::seconds(60)))
      << Diagnosis();
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].Name, "offline.xml");
  EXPECT_EQ(Log().find("Fatal exception"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// The processes whose parent is pid.
std::vector<int> ChildrenOf(int pid) {
  std::vector<int> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");  // the process may be gone already
    std::string stat;
    std::getline(in, stat);
    // "pid (command) state ppid ...": the command may hold blanks and parentheses.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid)
      children.push_back(std::stoi(name));
  }
  return children;
}

// Starts the demo script on the built tree with its program folder
// folder/demo, on a free pair of ports; environment adds to what it is
// started with. Answers the script's process id.
int SpawnDemo(const TempDir& folder, std::map<std::string, std::string> environment = {}) {
  int port = 0;
  {
    TFakeAppServer probe;  // a free pair of ports, given back at once
    port = probe.Port();
  }
  const std::string root = std::filesystem::path(KESTRIN_FIXTURES_DIR).parent_path().parent_path();
  environment.insert({{"KESTRIN_DEMO_NO_BUILD", "1"},
                      {"KESTRIN_DEMO_BIN", KESTRIN_BINARY_DIR},
                      {"KESTRIN_DEMO_FOLDER", folder / "demo"},
                      {"KESTRIN_DEMO_PORT", std::to_string(port)}});
  return kestrin::testing::SpawnProgram({"/bin/bash", root + "/scripts/run-demo.sh"}, environment, folder.Path());
}

// The demo script stopped by a signal (not Ctrl-C in its terminal) stops the
// service, which ends in order, and the fake server.
TEST(DemoScript, ASignalToTheScriptStopsTheServiceAndTheServer) {
  std::signal(SIGPIPE, SIG_IGN);
  TempDir folder;
  const int scriptPid = SpawnDemo(folder);
  kestrin::testing::ProgramProcess script(scriptPid);
  ASSERT_TRUE(script.Started());
  std::vector<int> children;
  // Should the test end early, nothing it started runs on: the script is
  // asked to stop, and whatever it left is killed.
  struct TCleanUp {
    kestrin::testing::ProgramProcess& script;
    std::vector<int>& children;
    bool armed = true;
    ~TCleanUp() {
      if (!armed) return;
      script.Signal(SIGTERM);
      script.Wait();
      for (int child : children) ::kill(child, SIGKILL);
    }
  } cleanUp{script, children};
  ASSERT_TRUE(kestrin::testing::LogsHold(folder / "demo/Logs", "DataFeeder Identity OK"))
      << ReadFile(folder / "stdout.txt") << ReadFile(folder / "stderr.txt");
  ASSERT_TRUE(WaitUntil([&] {
    children = ChildrenOf(scriptPid);
    return children.size() == 2;
  })) << children.size();

  cleanUp.armed = false;
  script.Signal(SIGTERM);
  const int status = script.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
  for (int child : children) {
    const bool ended = WaitUntil([&] { return ::kill(child, 0) != 0 && errno == ESRCH; });
    EXPECT_TRUE(ended) << "process " << child << " runs on";
    if (!ended) ::kill(child, SIGKILL);
  }
  kestrin::testing::ExpectStopLines(ReadLogs(folder / "demo/Logs"));
}

// The demo starts the service only once its server listens, so that the
// service's first connection is taken: no refused connection in its log.
TEST(DemoScript, StartsTheServiceOnceItsServerListens) {
  std::signal(SIGPIPE, SIG_IGN);
  TempDir folder;
  // The demo's programs, the server held back until the test lets it start.
  const std::string bin = folder / "bin";
  std::filesystem::create_directories(bin + "/src/app");
  std::filesystem::create_directories(bin + "/tests/support");
  std::filesystem::create_symlink(std::string(KESTRIN_BINARY_DIR) + "/src/app/kestrin", bin + "/src/app/kestrin");
  const std::string go = folder / "go";
  WriteFile(bin + "/tests/support/fake_app_server", "#!/bin/sh\nwhile [ ! -e '" + go +
                                                        "' ]; do sleep 0.05; done\nexec '" + KESTRIN_BINARY_DIR +
                                                        "/tests/support/fake_app_server' \"$@\"\n");
  ::chmod((bin + "/tests/support/fake_app_server").c_str(), 0755);
  kestrin::testing::ProgramProcess script(SpawnDemo(folder, {{"KESTRIN_DEMO_BIN", bin}}));
  ASSERT_TRUE(script.Started());
  struct TStop {
    kestrin::testing::ProgramProcess& script;
    ~TStop() {
      script.Signal(SIGTERM);
      script.Wait();
    }
  } stop{script};
  const std::string demo = folder / "demo";
  // The script has started the server and waits for it, or (as it did) the
  // service is already running against a server that does not listen yet.
  ASSERT_TRUE(WaitUntil([&] {
    return ReadFile(folder / "stdout.txt").find("starting the fake application server") != std::string::npos ||
           std::filesystem::exists(demo + "/Logs");
  })) << ReadFile(folder / "stdout.txt");
  EXPECT_FALSE(std::filesystem::exists(demo + "/Logs")) << "the service started before its server listens";
  WriteFile(go, "");
  ASSERT_TRUE(kestrin::testing::LogsHold(demo + "/Logs", "DataFeeder Identity OK"))
      << ReadFile(folder / "stdout.txt") << ReadFile(folder / "stderr.txt");
  const std::string log = ReadLogs(demo + "/Logs");
  EXPECT_EQ(log.find("Connection error"), std::string::npos) << log;
  EXPECT_NE(log.find("Connecting to app0:127.0.0.1:"), std::string::npos) << log;
}

// The demo's location, as the README tells of it: a booking of each format
// the demo reads goes out without the names, e-mail addresses and phone
// numbers of its passengers and of those who booked or pay, and moves to
// done/; bytes of no format stay in inbox/, logged with their own path.
TEST(DemoScript, SendsBookingsWithoutTheNamesAndLeavesWhatIsNone) {
  std::signal(SIGPIPE, SIG_IGN);
  TempDir folder;
  const std::string demo = folder / "demo";
  kestrin::testing::ProgramProcess script(
      SpawnDemo(folder, {{"KESTRIN_RUN_INTERVAL", "1"}, {"KESTRIN_READY_DELAY", "0"}}));
  ASSERT_TRUE(script.Started());
  struct TStop {
    kestrin::testing::ProgramProcess& script;
    ~TStop() {
      script.Signal(SIGTERM);
      script.Wait();
    }
  } stop{script};
  ASSERT_TRUE(kestrin::testing::LogsHold(demo + "/Logs", "DataFeeder Identity OK"))
      << ReadFile(folder / "stdout.txt") << ReadFile(folder / "stderr.txt");
  // Each booking with texts of its passengers' and bookers' own fields (not
  // of free texts or remarks, which the rules leave as they stand).
  const struct {
    const char* fixture;
    const char* name;
    std::vector<std::string> personal;
  } bookings[] = {
      {"bsi/wrapped.xml", "wrapped.xml", {"Hans"}},
      {"bsi/flat.crlf", "flat.bsi", {"DOE/JANE", "guest@example.com"}},
      {"air/full.crlf", "air.air", {"DOE/JANE", "JOHN@EXAMPLE.COM", "E-PAX*JOHN", ">0789<"}},
      {"mir/full.mir.crlf", "full.mir", {"P1234567", "207 123 4567", "SMITH/JOHN MR"}},
      {"iur/booking.crlf", "iur.txt", {"020 7946 0000", "07700 900000"}},
      {"iur/all_records.crlf", "all.iur", {"JOHN.SMITH@EXAMPLE.COM", "020 7946 0000"}},
      {"evolvi/generation1.xml", "evolvi1.xml", {">Tim<", ">Anna<", "anna@example.invalid", "0100 000000", "A BOOKER"}},
      {"evolvi/generation23.xml", "evolvi23.xml", {">Tim<", ">Anna<", "anna@example.invalid", "0100 000000"}},
      {"evolvi/generation4.xml", "evolvi4.xml", {">Tim<", ">Anna<", "anna@example.invalid", "0100 000000"}},
      {"trainline/full.xml",
       "trainline.xml",
       {"JANE", "JOHN SMITH", "John Smith", "Anna Booker", "A BOOKER", "anna@example.invalid", "john@example.invalid",
        "0100 000000"}},
      {"tbf/booking.xml", "tbf.xml", {"ANNE MRS", "RON</LastName>", "anne.heron@example.invalid", "020 7946 0000"}},
      {"tbf/ticketing.xml", "ticketing.xml", {"HERON/ANNE MRS", "ANNE HERON", "A HERON"}},
  };
  for (const auto& booking : bookings) WriteFile(demo + "/inbox/" + booking.name, ReadFixture(booking.fixture));
  WriteFile(demo + "/inbox/garbage.air", std::string("\x9c\x01\xfe no booking \x17\r\n"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::all_of(std::begin(bookings), std::end(bookings), [&](const auto& booking) {
          return std::filesystem::exists(demo + "/done/" + booking.name);
        });
      },
      kestrin::testing::Slowed(std::chrono::seconds(30))))
      << ReadLogs(demo + "/Logs");
  for (const auto& booking : bookings) {
    SCOPED_TRACE(booking.name);
    const std::string sent = ReadFile(demo + "/received/" + booking.name);
    ASSERT_TRUE(sent.find("<TWPNR") != std::string::npos || sent.find("<GIDS>") != std::string::npos)
        << sent.substr(0, 200);
    for (const std::string& text : booking.personal)
      EXPECT_EQ(sent.find(text), std::string::npos) << text << " went out";
    for (const char* element : {"Surname", "Forename", "Unformatted", "PassengerName", "ReservationName",
                                "GuestFirstName", "GuestLastName"}) {
      // Emptied where it is a name; Unformatted also holds other texts.
      const std::string open = std::string("<") + element + ">";
      for (std::size_t at = sent.find(open); at != std::string::npos; at = sent.find(open, at + 1)) {
        const std::string before = sent.substr(0, at);
        const bool nameBlock = std::string(element) != "Unformatted" || before.ends_with("<PassengerName>") ||
                               before.ends_with("<PaxName>") || before.ends_with("<Name>");
        EXPECT_FALSE(nameBlock) << element << " at " << at << ": " << sent.substr(at, 60);
      }
    }
  }
  EXPECT_TRUE(std::filesystem::exists(demo + "/inbox/garbage.air"));
  const std::string line = "Unable to submit file \"" + demo + "/inbox/garbage.air\":(0) No MIR booking was read";
  EXPECT_TRUE(kestrin::testing::LogsHold(demo + "/Logs", line)) << ReadLogs(demo + "/Logs");
}

}  // namespace
}  // namespace kestrin::datafeed
