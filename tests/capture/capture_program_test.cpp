// Capture jobs end to end: the real kestrin program is told of a job by the
// fake application server, fetches it, reads a table of the MariaDB server
// that scripts/run-tests.sh starts (KESTRIN_TEST_MARIADB_SOCKET) or a CSV
// file, and posts the datasets and its capture log back; posts the server
// refuses or cuts off, results past the limit, and stops during a capture.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "capture/capture_test_support.h"
#include "fake_app_server.h"
#include "feedrecords/tw_import_classes.h"
#include "logging/stream_log.h"
#include "platform/date_time.h"
#include "platform/db_driver.h"
#include "platform/db_statement.h"
#include "support/program_process.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using capture_test::AddSqlRequests;
using capture_test::CaptureLogLines;
using capture_test::FailedAtItsSecondRequest;
using capture_test::MariaDbSocket;
using capture_test::RunMariaDbSql;
using capture_test::RunningStatements;
using capture_test::TestMariaDbParams;
using capture_test::TSilencingProxy;
using capture_test::UseTestMariaDb;
using common::TTableValue;
using kestrin::testing::ReadFixture;
using kestrin::testing::ReadLogs;
using kestrin::testing::Slowed;
using kestrin::testing::TempDir;
using kestrin::testing::TFakeAppServer;
using kestrin::testing::TFakeCaptureJob;
using kestrin::testing::TFakeLocation;
using kestrin::testing::WaitUntil;
using kestrin::testing::WriteFile;
using Lines = std::vector<std::string>;

// Path of the built program under test; KESTRIN_BINARY_DIR is the build folder, given at compile
// time, so every test here runs the binary that the same build produced.
const std::string kProgram = std::string(KESTRIN_BINARY_DIR) + "/src/app/kestrin";

// Runs the whole path once: it seeds a table, serves one serialized job, starts the program, wakes
// it with a capture message, then decodes the first post and checks its log lines, field types and
// row values in request order.
TEST(CaptureProgramTest, TheServersJobIsCapturedFromMariaDbAndPostedBack) {
  // An empty socket path means no MariaDB server was started. KESTRIN_TEST_REQUIRE_ENGINES turns
  // the skip into a failure, so a run that must have the engines cannot pass by skipping.
  if (MariaDbSocket().empty()) {
    if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "the MariaDB server was not started";
    GTEST_SKIP() << "no MariaDB server: run through scripts/run-tests.sh to start one";
  }
  // Ignoring SIGPIPE makes a write to a socket the program has already closed fail with an error,
  // where the default action would end the whole test process.
  std::signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  // RunMariaDbSql asserts on its own, and the wrapper stops the test here if it did. The DROP
  // comes first so a table left by an earlier run cannot make the CREATE fail. Row 2's NULL and
  // the DECIMAL column are the cases checked at 150 to 155.
  ASSERT_NO_FATAL_FAILURE(
      RunMariaDbSql("DROP TABLE IF EXISTS program_trips;\n"
                    "CREATE TABLE program_trips (id INT NOT NULL, traveller VARCHAR(30), fare DECIMAL(9,2));\n"
                    "INSERT INTO program_trips VALUES (1, 'Åsa Nyström', 812.50), (2, NULL, 99.00);\n"));

  // The job the server hands out for company 12, definition 7.
  common::TTWDatafeederCapture job;
  // The request order is the order expected later in both the capture log and answer.Datasets:
  // TRIPS at index 0, COUNTED at index 1.
  UseTestMariaDb(job);
  AddSqlRequests(job, {{"TRIPS", "SELECT * FROM program_trips ORDER BY id"},
                       {"COUNTED", "SELECT COUNT(*) AS n FROM program_trips"}});
  platform::TMemoryStream jobBytes;
  // The job is serialized once, so every GetAwaitingCapture reply hands out these same bytes,
  // whatever arguments it was asked with.
  job.SaveToTStream(jobBytes);

  // Handlers run on the server's own threads while the test thread reads asked and posted, so each
  // access on either side takes this mutex.
  kestrin::testing::TFakeAppServer server;
  std::mutex mutex;
  std::vector<std::pair<int64_t, int64_t>> asked;
  std::vector<std::string> posted;
  // Records the first two arguments, which 135 expects to be company 12 and definition 7. The
  // reply's third member carries the job bytes.
  server.SetHandler("DATAFEED", "GetAwaitingCapture", [&](const client::TWireRequest& r) {
    std::lock_guard lock(mutex);
    asked.emplace_back(r.args.at(0).ToInt(), r.args.at(1).ToInt());
    return client::TWireReply{"", client::TWireValue(), jobBytes.Bytes()};
  });
  // r.stream is the serialized result the program posted. An empty reply answers the post as
  // accepted.
  server.SetHandler("DATAFEED", "PostCaptureResults", [&](const client::TWireRequest& r) {
    std::lock_guard lock(mutex);
    posted.push_back(r.stream);
    return client::TWireReply{};
  });
  // The ini uses CRLF line endings. Logs go under the program folder through $(APP_PATH), and Host
  // points at the fake server's port on the loopback address.
  WriteFile(dir / "kestrin.ini",
            "[Log]\r\nPath=$(APP_PATH)/Logs\r\nDebugLogging=1\r\n\r\n[Connection]\r\nHost=app0:127.0.0.1:" +
                std::to_string(server.Port()) +
                "\r\nCompanyID=12\r\nDataFeedID=34\r\nConnectionAttempts=-1\r\nRetryInterval=30\r\n");
  // KESTRIN_PROGRAM_FOLDER and the working directory are both the temporary folder, so the program
  // finds this ini and writes its Logs there.
  pid_t pid = kestrin::testing::SpawnProgram({kProgram}, {{"KESTRIN_PROGRAM_FOLDER", dir.Path()}}, dir.Path());
  ASSERT_GT(pid, 0);
  // The Reaper kills and reaps the program when an ASSERT returns early. 162 sets its pid to -1
  // after a clean exit, so its destructor then does nothing.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{pid};

  // The log line "DataFeeder Identity OK" marks a finished log-on. Every wait appends the logs to
  // its failure message so a timeout shows what the program did.
  ASSERT_TRUE(WaitUntil([&] { return ReadLogs(dir / "Logs").find("DataFeeder Identity OK") != std::string::npos; },
                        std::chrono::seconds(30)))
      << ReadLogs(dir / "Logs");
  // The capture message goes to the newest messaging client. It is published again until Publish
  // answers more than 0, because a publish sent before the program subscribes reaches no one.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::vector<std::string> ids = server.MessagingClientIds();
        return !ids.empty() && server.Publish("MSG.DEFAULT.Admin." + ids.back() + ".DF_CAPTURE_REQUEST",
                                              {client::TWireValue::Integer(12), client::TWireValue::Integer(7)}) > 0;
      },
      std::chrono::seconds(30)))
      << ReadLogs(dir / "Logs");
  // Sixty seconds covers fetching the job, both queries and the post. The wait ends as soon as any
  // post is recorded.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard lock(mutex);
        return !posted.empty();
      },
      std::chrono::seconds(60)))
      << ReadLogs(dir / "Logs");

  // The bytes are copied out under the lock and decoded after it is released, so the handler
  // threads are not held while decoding.
  std::string bytes;
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked.front(), (std::pair<int64_t, int64_t>{12, 7}));
    bytes = posted.front();
  }
  // The posted bytes are read back as the same job type. CaptureLogLines expands the job's Log
  // into one string per line.
  platform::TMemoryStream stream(bytes);
  common::TTWDatafeederCapture answer;
  answer.LoadFromTStream(stream);
  EXPECT_EQ(CaptureLogLines(answer.Log),
            (Lines{"Connecting to data source", "Processing request tag TRIPS",
                   "Query for request tag TRIPS returned 2 rows", "Processing request tag COUNTED",
                   "Query for request tag COUNTED returned 1 rows", "Disconnected from data source"}));
  ASSERT_EQ(answer.Datasets->Count(), 2);
  EXPECT_EQ(answer.Datasets->Items(0).Name, "TRIPS");
  common::TDataTable trips = answer.Datasets->Items(0).ReadTable();
  ASSERT_EQ(trips.Fields.size(), 3u);
  EXPECT_EQ(trips.Fields[1].Name, "traveller");
  // The DECIMAL(9,2) column comes back typed FMTBcd, and its values are text with both decimals
  // kept ("812.50", "99.00") rather than floats.
  EXPECT_EQ(trips.Fields[2].DataType, common::TTableFieldType::FMTBcd);
  ASSERT_EQ(trips.Rows.size(), 2u);
  EXPECT_EQ(trips.Rows[0], (common::TTableRow{TTableValue(int64_t{1}), TTableValue(std::string("Åsa Nyström")),
                                              TTableValue(std::string("812.50"))}));
  // SQL NULL arrives as std::monostate in the row's value variant.
  EXPECT_EQ(trips.Rows[1], (common::TTableRow{TTableValue(int64_t{2}), TTableValue(std::monostate{}),
                                              TTableValue(std::string("99.00"))}));
  EXPECT_EQ(answer.Datasets->Items(1).Name, "COUNTED");
  // COUNT(*) comes back as a 64-bit integer: 2 for the two rows inserted at 71.
  EXPECT_EQ(answer.Datasets->Items(1).ReadTable().Rows.at(0).at(0), TTableValue(int64_t{2}));

  ::kill(pid, SIGTERM);
  // waitpid with WNOHANG is polled inside WaitUntil, so a program that does not exit fails after
  // 30 s instead of blocking the test.
  int status = -1;
  ASSERT_TRUE(WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30)));
  reaper.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The job's password stays out of the service log.
  EXPECT_EQ(ReadLogs(dir / "Logs").find("capture-pw"), std::string::npos);
}

// The service's stop: the feeder thread is awaited this long (its
// StopTimeoutMs), so a capture must end well within it.
constexpr auto kServiceStopTime = std::chrono::milliseconds(15000);

// Lets the fixture tests decide whether to skip before any setup that needs the database.
bool HaveMariaDb() { return !MariaDbSocket().empty(); }

// The real program against the fake server, with one watched location of
// AIR bookings (folder "in") and capture jobs of company 12.
class CaptureProgramFixture : public ::testing::Test {
 protected:
  // One watched AIR location of company 12 gives the program a folder to feed from.
  // ExpectBookingsFed drops files there to show the feeder still works after each capture case.
  // The folder exists before the server hands the location out.
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    TFakeLocation location;
    location.CompanyID = 12;
    location.LocationID = 1;
    location.DataFeederID = 34;
    location.Name = "AIR";
    location.TypeID = 2;
    location.SourcePath = dir_ / "in";
    std::filesystem::create_directories(location.SourcePath);
    server_.SetLocations({location});
    WriteFile(dir_ / "kestrin.ini",
              "[Log]\r\nPath=$(APP_PATH)/Logs\r\nDebugLogging=1\r\n\r\n[Connection]\r\nHost=app0:127.0.0.1:" +
                  std::to_string(server_.Port()) +
                  "\r\nCompanyID=12\r\nDataFeedID=34\r\nConnectionAttempts=-1\r\nRetryInterval=30\r\n");
  }
  // Kills and reaps a program that is still running. Stop and the kill cases set pid_ to -1 once
  // they have reaped it, so it is not signalled twice.
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The job for definition, with its requests.
  static common::TTWDatafeederCapture Job(int32_t definition, uint8_t connector) {
    // Sets only the company, the definition and the connector. Requests come from AddFile or
    // AddSqlRequests, and the connection from UseTestMariaDb or ConnectionString.
    common::TTWDatafeederCapture job;
    job.CompanyID = 12;
    job.DefinitionID = definition;
    job.SetConnectorType(connector);
    return job;
  }
  // Serializes the job as it stands at this call, so it must come after every request and
  // connection setting; later changes to job never reach the served bytes.
  static TFakeCaptureJob Served(common::TTWDatafeederCapture& job) {
    platform::TMemoryStream bytes;
    job.SaveToTStream(bytes);
    return {job.CompanyID, job.DefinitionID, bytes.Bytes()};
  }
  static void AddFile(common::TTWDatafeederCapture& job, const std::string& name, const std::string& path,
                      const std::string& definition) {
    // The reference dynamic_cast throws std::bad_cast when the added request is not a file
    // request. Every caller here builds the job with kConnectorFileSystem.
    auto& request = dynamic_cast<common::TTWFileCaptureRequest&>(job.Requests->Add());
    request.Name = name;
    request.FileName = path;
    request.FieldDefinition = definition;
  }

  // Starts the program (with env_ besides its own settings) and waits
  // until it is connected.
  void Start() {
    // std::map::insert keeps keys that are already present, so an entry in env_ of the same name
    // wins over these three defaults.
    std::map<std::string, std::string> env = env_;
    env.insert({{"KESTRIN_PROGRAM_FOLDER", dir_.Path()}, {"KESTRIN_RUN_INTERVAL", "1"}, {"KESTRIN_READY_DELAY", "1"}});
    pid_ = kestrin::testing::SpawnProgram({kProgram}, env, dir_.Path());
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(
        WaitUntil([&] { return Logs().find("DataFeeder Identity OK") != std::string::npos; }, std::chrono::seconds(30)))
        << Logs();
  }
  // Tells the program of the capture job for definition.
  void Capture(int32_t definition) {
    // Same publish loop as the first test: retried until some subscriber hears the capture request
    // for company 12 and this definition.
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::vector<std::string> ids = server_.MessagingClientIds();
          return !ids.empty() &&
                 server_.Publish("MSG.DEFAULT.Admin." + ids.back() + ".DF_CAPTURE_REQUEST",
                                 {client::TWireValue::Integer(12), client::TWireValue::Integer(definition)}) > 0;
        },
        std::chrono::seconds(30)))
        << Logs();
  }
  // Rereads the whole Logs folder on each call, so a search always sees the program's latest
  // output.
  std::string Logs() { return ReadLogs(dir_ / "Logs"); }
  bool LogsHold(const std::string& text, std::chrono::seconds deadline = std::chrono::seconds(60)) {
    return WaitUntil([&] { return Logs().find(text) != std::string::npos; }, deadline);
  }
  // A booking dropped into the watched folder reaches the server.
  void ExpectBookingsFed(const std::string& name) {
    // The file name is unique per test, so an earlier file cannot satisfy the wait. A match in
    // Received() shows the feeding loop still runs.
    WriteFile(dir_ / ("in/" + name), ReadFixture("air/full.crlf"));
    EXPECT_TRUE(WaitUntil(
        [&] {
          for (const auto& file : server_.Received())
            if (file.Name == name) return true;
          return false;
        },
        std::chrono::seconds(60)))
        << Logs();
  }
  // The posted jobs, read back.
  std::vector<std::unique_ptr<common::TTWDatafeederCapture>> Posted() {
    // Decodes every post anew on each call, so Posted().size() counts the posts so far, and
    // front() and back() follow the order of PostedCaptures.
    std::vector<std::unique_ptr<common::TTWDatafeederCapture>> jobs;
    for (const auto& bytes : server_.PostedCaptures()) {
      platform::TMemoryStream stream(bytes);
      auto job = std::make_unique<common::TTWDatafeederCapture>();
      job->LoadFromTStream(stream);
      jobs.push_back(std::move(job));
    }
    return jobs;
  }
  // True when the program has path open.
  bool HasOpen(const std::string& path) {
    std::error_code error;
    // Each entry of /proc/PID/fd is a symlink to an open file. The error_code overloads turn a
    // vanished process into an empty loop or an empty path instead of an exception. The compare is
    // on exact path text, so path must be given in the same absolute form.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
      if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
    }
    return false;
  }
  // Sends SIGTERM and answers how long the program took to end (it must
  // end, with status 0, within 60 s).
  std::chrono::milliseconds Stop() {
    // Timing starts before the signal. If the program does not end, the result is about 60 s and
    // pid_ is kept, so TearDown still kills it.
    auto started = std::chrono::steady_clock::now();
    ::kill(pid_, SIGTERM);
    int status = -1;
    bool ended = WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(60));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_TRUE(ended) << Logs();
    if (ended) {
      pid_ = -1;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    return took;
  }

  // The program folder holds kestrin.ini, Logs, the watched "in" folder and each test's data
  // files.
  TempDir dir_;  // the program folder
  TFakeAppServer server_;
  std::map<std::string, std::string> env_;  // more of the program's environment
  pid_t pid_ = -1;
};

// Two jobs read the same CSV. Job 7 meets an ErrorReply fault on its post; job 8 is captured after
// the fault is cleared.
TEST_F(CaptureProgramFixture, AServerThatRefusesEveryPostLeavesTheFeederOnlineAndFeeding) {
  WriteFile(dir_ / "a.csv", "N\n1\n");
  auto refused = Job(7, common::kConnectorFileSystem);
  AddFile(refused, "A", dir_ / "a.csv", "N:integer");
  auto accepted = Job(8, common::kConnectorFileSystem);
  AddFile(accepted, "A", dir_ / "a.csv", "N:integer");
  server_.SetCaptureJobs({Served(refused), Served(accepted)});
  server_.SetFault("DATAFEED", "PostCaptureResults", kestrin::testing::TFault::ErrorReply);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Capture(7));
  // The server answered: the job is dropped at its first refusal.
  ASSERT_TRUE(
      LogsHold("Capture job dropped, the server refused its results [Company - 12, Def Id - 7]: "
               "Injected server error"))
      << Logs();
  // The booking round runs before the call count at 318 is checked, which gives any second try of
  // the refused post time to show up.
  ExpectBookingsFed("after-refusal.air");
  EXPECT_EQ(server_.CallsOf("DATAFEED", "PostCaptureResults").size(), 1u);
  // The next job goes once the server takes it.
  server_.SetFault("DATAFEED", "PostCaptureResults", std::nullopt);
  ASSERT_NO_FATAL_FAILURE(Capture(8));
  // The refused post is not among PostedCaptures, so a single decoded post here is job 8's.
  ASSERT_TRUE(WaitUntil([&] { return Posted().size() == 1; }, std::chrono::seconds(60))) << Logs();
  EXPECT_EQ(Posted().front()->DefinitionID, 8);
  EXPECT_EQ(Logs().find("Offline mode"), std::string::npos) << Logs();
  // The stop must still fit inside the service's own wait for its feeder thread.
  EXPECT_LT(Stop(), kServiceStopTime);
}

// Every post is cut off mid-call. The job must be dropped after exactly kCapturePostTries calls,
// and the feeder must not fall back to offline mode.
TEST_F(CaptureProgramFixture, PostsCutOffEveryTimeDropTheJobAfterItsTriesAndTheFeederStaysOnline) {
  WriteFile(dir_ / "a.csv", "N\n1\n");
  auto job = Job(7, common::kConnectorFileSystem);
  AddFile(job, "A", dir_ / "a.csv", "N:integer");
  server_.SetCaptureJobs({Served(job)});
  server_.SetFault("DATAFEED", "PostCaptureResults", kestrin::testing::TFault::DropMidCall);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Capture(7));
  ASSERT_TRUE(LogsHold("Capture job dropped after " + std::to_string(kCapturePostTries) +
                       " failed posts [Company - 12, Def Id - 7]"))
      << Logs();
  EXPECT_EQ(server_.CallsOf("DATAFEED", "PostCaptureResults").size(), static_cast<std::size_t>(kCapturePostTries));
  // The first retry line names try 1. The total count it continues with is left out of the match.
  EXPECT_NE(Logs().find("Capture results not posted [Company - 12, Def Id - 7] (try 1 of"), std::string::npos);
  ExpectBookingsFed("after-drops.air");
  EXPECT_EQ(Logs().find("Offline mode"), std::string::npos) << Logs();
  EXPECT_LT(Stop(), kServiceStopTime);
}

// 60 rows of 1,048,000 bytes against a 48 MiB limit (50,331,648 bytes): 48 rows make 50,304,000
// bytes and fit, while 49 make 51,352,000 and pass it. The job is still answered, carrying only
// FIRST's dataset.
TEST_F(CaptureProgramFixture, AResultPastTheLimitGetsItsFailureLineAndTheJobIsAnswered) {
  if (!HaveMariaDb()) {
    if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "the MariaDB server was not started";
    GTEST_SKIP() << "no MariaDB server: run through scripts/run-tests.sh to start one";
  }
  auto job = Job(7, common::kConnectorDBExpress);
  UseTestMariaDb(job);
  job.CompanyID = 12;
  job.DefinitionID = 7;
  // Sixty rows of a little less than 1 MiB: 48 fit the captured table.
  AddSqlRequests(job, {{"FIRST", "SELECT 1 AS n"},
                       {"BIG",
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)"
                        " SELECT i, REPEAT('x', 1048000) AS filler FROM n"}});
  server_.SetCaptureJobs({Served(job)});
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Capture(7));
  // 120 s, since close to 50 MB stream from the server before the limit stops BIG.
  ASSERT_TRUE(WaitUntil([&] { return Posted().size() == 1; }, std::chrono::seconds(120))) << Logs();
  auto answer = std::move(Posted().front());
  ASSERT_EQ(answer->Datasets->Count(), 1);
  EXPECT_EQ(answer->Datasets->Items(0).Name, "FIRST");
  Lines lines = CaptureLogLines(answer->Log);
  ASSERT_GE(lines.size(), 2u);
  // The disconnect is logged before the error line, so the error is always the last line of the
  // log.
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
            (Lines{"Disconnected from data source",
                   "Error during capture: Query for request tag BIG exceeds the 48 MiB limit of a captured table after "
                   "48 rows"}));
  EXPECT_EQ(Logs().find("Offline mode"), std::string::npos) << Logs();
  EXPECT_LT(Stop(), kServiceStopTime);
}

// The stop must end a query that would sleep for 600 s. The query has to be ended on the server by
// the time the service exits, and the unfinished job is dropped rather than posted.
TEST_F(CaptureProgramFixture, AStopDuringALongMariaDbQueryEndsInTime) {
  if (!HaveMariaDb()) {
    if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "the MariaDB server was not started";
    GTEST_SKIP() << "no MariaDB server: run through scripts/run-tests.sh to start one";
  }
  auto job = Job(7, common::kConnectorDBExpress);
  UseTestMariaDb(job);
  job.CompanyID = 12;
  job.DefinitionID = 7;
  AddSqlRequests(job, {{"SLOW", "SELECT SLEEP(600) AS slept"}, {"AFTER", "SELECT 1 AS n"}});
  server_.SetCaptureJobs({Served(job)});
  // The watcher connects straight to the test server, apart from the program, and counts the
  // statements that are still running with that SQL text.
  auto watcher = platform::OpenMariaDb(TestMariaDbParams(MariaDbSocket()));
  auto sleeping = [&] { return RunningStatements(*watcher, "SELECT SLEEP(600)") > 0; };
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Capture(7));
  // Stopping only once the sleep is seen running makes sure the stop lands mid-query.
  ASSERT_TRUE(WaitUntil(sleeping, std::chrono::seconds(60))) << Logs();
  EXPECT_LT(Stop(), kServiceStopTime);
  // The server ended the query, and the job was dropped, not posted.
  EXPECT_FALSE(sleeping());
  EXPECT_NE(Logs().find("Capture job dropped at stop, not posted [Company - 12, Def Id - 7]"), std::string::npos)
      << Logs();
  EXPECT_TRUE(server_.PostedCaptures().empty());
}

// The statement text here differs from the one in the previous test, so the watcher counts only
// this test's query.
TEST_F(CaptureProgramFixture, AStopWithTheDatabaseHostSilentMidQueryEndsInTime) {
  if (!HaveMariaDb()) {
    if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "the MariaDB server was not started";
    GTEST_SKIP() << "no MariaDB server: run through scripts/run-tests.sh to start one";
  }
  // The service reaches the server through a proxy that falls silent once
  // the query runs: neither the query's answer nor a cancel gets through.
  auto proxy = std::make_unique<TSilencingProxy>(dir_ / "db.sock", MariaDbSocket());
  auto job = Job(7, common::kConnectorDBExpress);
  UseTestMariaDb(job);
  job.CompanyID = 12;
  job.DefinitionID = 7;
  // The connection has the socket:database form also seen in the jobs file test, with the proxy's
  // socket in place of the server's.
  job.ConnectionString = proxy->Path() + ":capture";
  AddSqlRequests(job, {{"SILENT", "SELECT SLEEP(902) AS silent"}});
  server_.SetCaptureJobs({Served(job)});
  auto watcher = platform::OpenMariaDb(TestMariaDbParams(MariaDbSocket()));
  auto sleeping = [&] { return RunningStatements(*watcher, "SELECT SLEEP(902)") > 0; };
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Capture(7));
  ASSERT_TRUE(WaitUntil(sleeping, std::chrono::seconds(60))) << Logs();
  // The proxy is silenced only after the query is seen running, so the silence falls mid-query.
  proxy->Silence();
  // 20 s for the service; a sanitizer build takes longer to end, within
  // the 60 s that Stop allows (the fault ended it after minutes).
  EXPECT_LT(Stop(), std::min<std::chrono::milliseconds>(Slowed(std::chrono::seconds(20)), std::chrono::seconds(60)));
  // The worker ended within the stop's bound: its query's socket was shut
  // down when no cancel got through.
  EXPECT_NE(Logs().find("Capture job dropped at stop, not posted [Company - 12, Def Id - 7]"), std::string::npos)
      << Logs();
  // No "still running" line means the worker did not outlive the stop.
  EXPECT_EQ(Logs().find("Capture worker still running"), std::string::npos) << Logs();
  EXPECT_TRUE(server_.PostedCaptures().empty());
  // The proxy's close ends the server's side, and with it the query.
  proxy.reset();
  EXPECT_TRUE(WaitUntil([&] { return !sleeping(); }, std::chrono::seconds(30)));
}

// The capture worker process of the service pid: its child that runs as
// "kestrin-capture"; -1 while there is none.
pid_t CaptureWorkerOf(pid_t service) {
  // /proc/PID/comm holds the process name plus a newline. "kestrin-capture" is 15 characters,
  // within the kernel's 15-character name limit, so it is not cut short.
  for (pid_t child : capture_test::ChildrenOf(service)) {
    if (capture_test::ProcFile("/proc/" + std::to_string(child) + "/comm") == "kestrin-capture\n") return child;
  }
  return -1;
}

// The folder of the temporary files of the capture worker pid, as its
// environment names it; "" when it names none.
std::string WorkerTempFolder(pid_t worker) {
  // /proc/PID/environ holds NUL-separated NAME=value entries. For example, with "A=1\0TMPV=/x\0"
  // and name "TMPV=", the entry at 0 does not match, the next starts at 4, and "/x" is returned. A
  // last entry with no trailing NUL ends at the string's size through std::min.
  const std::string environment = capture_test::ProcFile("/proc/" + std::to_string(worker) + "/environ");
  const std::string name = std::string(kWorkerTempVariable) + "=";
  for (std::size_t at = 0; at < environment.size();) {
    const std::size_t end = std::min(environment.find('\0', at), environment.size());
    if (environment.compare(at, name.size(), name) == 0)
      return environment.substr(at + name.size(), end - at - name.size());
    at = end + 1;
  }
  return {};
}

// Kills the service with SIGKILL mid-query. The capture worker must then end the query on the
// server itself and remove its temporary folder.
TEST_F(CaptureProgramFixture, AServiceKilledMidQueryLeavesNoQueryOnTheServer) {
  if (!HaveMariaDb()) {
    if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "the MariaDB server was not started";
    GTEST_SKIP() << "no MariaDB server: run through scripts/run-tests.sh to start one";
  }
  auto job = Job(7, common::kConnectorDBExpress);
  UseTestMariaDb(job);
  job.CompanyID = 12;
  job.DefinitionID = 7;
  // A scan of hours that returns nothing: the server notices a closed
  // connection only when it next writes (a SLEEP looks every few seconds),
  // so only the worker can end it.
  AddSqlRequests(job,
                 {{"SCAN", "SELECT COUNT(*) AS killed_service FROM seq_1_to_1000000000000 s WHERE s.seq + 0 = 0"}});
  server_.SetCaptureJobs({Served(job)});
  auto watcher = platform::OpenMariaDb(TestMariaDbParams(MariaDbSocket()));
  auto scanning = [&] { return RunningStatements(*watcher, "SELECT COUNT(*) AS killed_service") > 0; };
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Capture(7));
  ASSERT_TRUE(WaitUntil(scanning, std::chrono::seconds(60))) << Logs();
  // The worker and its temporary folder are found while the service still runs; after the kill,
  // the worker's /proc entries are read only to check whether it is running.
  const pid_t worker = CaptureWorkerOf(pid_);
  ASSERT_GT(worker, 0);
  const std::string temp = WorkerTempFolder(worker);
  ASSERT_TRUE(std::filesystem::is_directory(temp)) << temp;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  EXPECT_TRUE(WaitUntil([&] { return !scanning(); }, std::chrono::seconds(30)));
  // The first client prints one KILL QUERY statement for each matching processlist row, and the
  // pipe runs them in the second client. Its result is ignored.
  if (scanning()) {
    // Not left to run for hours on the test server.
    const std::string client = "mariadb --no-defaults --socket='" + MariaDbSocket() + "' -u capture -pcapture-pw -N";
    [[maybe_unused]] const int killed =
        std::system((client +
                     " -e \"SELECT CONCAT('KILL QUERY ', id, ';') FROM information_schema.processlist"
                     " WHERE info LIKE 'SELECT COUNT(*) AS killed_service%'\" | " +
                     client)
                        .c_str());
  }
  // The worker must exit within 30 s, and its temporary folder must be gone after it.
  EXPECT_TRUE(WaitUntil([&] { return !capture_test::Running(worker); }, std::chrono::seconds(30)));
  // No one else is left to remove the folder of its temporary files.
  EXPECT_FALSE(std::filesystem::exists(temp));
}

// The crash driver writes the pid of the process it starts to KESTRIN_TEST_SPAWNED_PID. "spawn,
// hold" keeps the statement open until it is cancelled, so the stop and kill cases catch it
// mid-job.
TEST_F(CaptureProgramFixture, AProcessThatAJobStartedEndsWithItsJobTheStopOrTheService) {
  // A driver registered by name whose statement starts a process, as a
  // driver may, and holds the statement until it is cancelled.
  WriteFile(dir_ / "odbc/odbcinst.ini", std::string("[KestrinCrash]\nDriver=") + CRASHING_ODBC_DRIVER + "\n");
  // unixODBC reads odbcinst.ini from the folder ODBCSYSINI names, which registers KestrinCrash by
  // name.
  env_["ODBCSYSINI"] = dir_ / "odbc";
  const std::string spawnedFile = dir_ / "spawned.pid";
  env_["KESTRIN_TEST_SPAWNED_PID"] = spawnedFile;
  enum class TEnd { Job, Stop, Kill };
  struct Case {
    const char* how;
    const char* sql;
    TEnd end;
  } cases[] = {
      {"the job's end", "SELECT 'spawn' AS n", TEnd::Job},
      {"a stop", "SELECT 'spawn, hold' AS n", TEnd::Stop},
      {"a kill of the service", "SELECT 'spawn, hold' AS n", TEnd::Kill},
  };
  // Jobs 7, 8 and 9 are served up front, one per case. Each case then starts the program again,
  // since the case before ended it.
  std::vector<TFakeCaptureJob> served;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto job = Job(static_cast<int32_t>(7 + i), common::kConnectorADO);
    job.ConnectionString = "Provider=MSDASQL;Driver=KestrinCrash";
    AddSqlRequests(job, {{"SPAWN", cases[i].sql}});
    served.push_back(Served(job));
  }
  server_.SetCaptureJobs(served);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Removing the pid file and the logs makes the waits below see this run only, not the case
    // before.
    std::filesystem::remove(spawnedFile);
    std::filesystem::remove_all(dir_ / "Logs");
    ASSERT_NO_FATAL_FAILURE(Start()) << c.how;
    ASSERT_NO_FATAL_FAILURE(Capture(static_cast<int32_t>(7 + i))) << c.how;
    pid_t spawned = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::ifstream file(spawnedFile);
          // The read fails on a missing or partly written file, so the wait repeats until a
          // positive pid is there.
          return file >> spawned && spawned > 0;
        },
        std::chrono::seconds(60)))
        << c.how << "\n"
        << Logs();
    switch (c.end) {
      case TEnd::Job:
        // In the job case the post comes first, and only then must the started process be gone.
        ASSERT_TRUE(WaitUntil([&] { return Posted().size() == 1; }, std::chrono::seconds(60))) << Logs();
        EXPECT_TRUE(WaitUntil([&] { return !capture_test::Running(spawned); })) << c.how;
        EXPECT_LT(Stop(), kServiceStopTime);
        break;
      case TEnd::Stop:
        EXPECT_LT(Stop(), kServiceStopTime);
        EXPECT_TRUE(WaitUntil([&] { return !capture_test::Running(spawned); })) << c.how;
        break;
      case TEnd::Kill:
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        EXPECT_TRUE(WaitUntil([&] { return !capture_test::Running(spawned); }, std::chrono::seconds(30))) << c.how;
        break;
    }
    // Kills any process left over so it cannot outlive the test or confuse the next case.
    if (capture_test::Running(spawned)) ::kill(spawned, SIGKILL);
  }
}

// A header and 4000 blocks of 4096 lines give 16,384,000 records of eight empty fields,
// 131,072,000 bytes in all.
TEST_F(CaptureProgramFixture, AStopDuringALongCsvFileEndsInTime) {
  // Millions of records of empty values: minutes to read, a small table.
  const std::string path = dir_ / "long.csv";
  {
    std::ofstream out(path, std::ios::binary);
    out << "A,B,C,D,E,F,G,H\n";
    const std::string block = [] {
      std::string text;
      for (int i = 0; i < 4096; ++i) text += ",,,,,,,\n";
      return text;
    }();
    for (int i = 0; i < 4000; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  auto job = Job(7, common::kConnectorFileSystem);
  AddFile(job, "LONG", path, "A:text,B:text,C:text,D:text,E:text,F:text,G:text,H:text");
  server_.SetCaptureJobs({Served(job)});
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Capture(7));
  // The file seen open in the service's /proc fd list marks that the read has begun, so the stop
  // lands mid-file.
  ASSERT_TRUE(WaitUntil([&] { return HasOpen(path); }, std::chrono::seconds(60))) << Logs();
  EXPECT_LT(Stop(), kServiceStopTime);
  EXPECT_NE(Logs().find("Capture job dropped at stop, not posted [Company - 12, Def Id - 7]"), std::string::npos)
      << Logs();
  EXPECT_TRUE(server_.PostedCaptures().empty());
}

TEST_F(CaptureProgramFixture, LoadExtensionThroughSqliteIsRefusedAndTheServiceRunsOn) {
  // odbcinst -q -d -n asks unixODBC whether a driver named SQLite3 is registered; command -v finds
  // the sqlite3 shell.
  if (std::system("odbcinst -q -d -n SQLite3 > /dev/null 2>&1") != 0 ||
      std::system("command -v sqlite3 > /dev/null 2>&1") != 0) {
    if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "SQLite3 or its ODBC driver is missing";
    GTEST_SKIP() << "install sqlite3, unixodbc and libsqliteodbc";
  }
  WriteFile(dir_ / "trips.sql", "CREATE TABLE trips (n INTEGER); INSERT INTO trips VALUES (1);\n");
  // The sqlite3 shell builds the database from the script. The paths are single-quoted for the
  // shell.
  ASSERT_EQ(std::system(("sqlite3 '" + dir_ / "trips.db" + "' < '" + dir_ / "trips.sql" + "'").c_str()), 0);
  // The SQLite driver leaves extension loading on: run, each of these calls
  // libc's abort in the service. SQLite takes a function's name in quotes.
  const std::vector<std::string> spellings = {
      "SELECT load_extension('libc.so.6', 'abort') AS x",
      "SELECT \"load_extension\"('libc.so.6', 'abort') AS x",
      "SELECT [load_extension]('libc.so.6', 'abort') AS x",
      "SELECT `load_extension`('libc.so.6', 'abort') AS x",
  };
  std::vector<TFakeCaptureJob> served;
  // Four jobs, 7 to 10, each with a plain TRIPS request before its LOAD request, so each must fail
  // at its second request.
  for (std::size_t i = 0; i < spellings.size(); ++i) {
    auto job = Job(static_cast<int32_t>(7 + i), common::kConnectorADO);
    job.ConnectionString = "Provider=MSDASQL;Driver=SQLite3;Database=" + dir_ / "trips.db";
    AddSqlRequests(job, {{"TRIPS", "SELECT n FROM trips"}, {"LOAD", spellings[i]}});
    served.push_back(Served(job));
  }
  server_.SetCaptureJobs(served);
  ASSERT_NO_FATAL_FAILURE(Start());
  for (std::size_t i = 0; i < spellings.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(Capture(static_cast<int32_t>(7 + i)));
    // Waiting for i + 1 posts makes the jobs run one at a time, so back() is always the job just
    // captured.
    ASSERT_TRUE(WaitUntil([&] { return Posted().size() == i + 1; }, std::chrono::seconds(60))) << spellings[i] << "\n"
                                                                                               << Logs();
    EXPECT_TRUE(FailedAtItsSecondRequest(Posted().back(), std::string(platform::kLoadExtensionMessage)))
        << spellings[i];
  }
  // The service runs on.
  ExpectBookingsFed("after-load-extension.air");
  EXPECT_LT(Stop(), kServiceStopTime);
}

// True when SQLite and its ODBC driver are there; a missing one fails the
// test when the engines are required.
bool SqliteOdbcReady() {
  // ADD_FAILURE is non-fatal, so the calling test can still skip after it records the missing
  // engine.
  if (std::system("odbcinst -q -d -n SQLite3 > /dev/null 2>&1") == 0 &&
      std::system("command -v sqlite3 > /dev/null 2>&1") == 0)
    return true;
  if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) ADD_FAILURE() << "SQLite3 or its ODBC driver is missing";
  return false;
}

// A file of /proc, which tells no size.
std::string ProcFile(const std::string& path) {
  // Reading through istreambuf iterators runs to end of file, which matters because /proc files
  // report a size of 0. A file that cannot be opened yields "".
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// True when address lies in a mapping of process pid.
bool MappedIn(pid_t pid, uint64_t address) {
  // Each maps line begins "from-to" in hex, followed by a space. The range is half-open: for
  // "7f00-7f10 r-xp", 0x7f0f lies inside and 0x7f10 does not. Lines lacking a dash or a space are
  // skipped.
  std::istringstream maps(ProcFile("/proc/" + std::to_string(pid) + "/maps"));
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    if (dash == std::string::npos || space == std::string::npos) continue;
    const uint64_t from = std::stoull(line.substr(0, dash), nullptr, 16);
    const uint64_t to = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
    if (address >= from && address < to) return true;
  }
  return false;
}

// The engine side of each job runs in a process of its own: whatever a
// request or an engine library does there ends that job alone.
TEST_F(CaptureProgramFixture, AFaultInAnEngineLibraryFailsItsJobAloneAndTheServiceFeedsOn) {
  // A driver registered by name, as an agency's are, whose statements abort
  // or write through a null pointer as they run.
  WriteFile(dir_ / "odbc/odbcinst.ini", std::string("[KestrinCrash]\nDriver=") + CRASHING_ODBC_DRIVER + "\n");
  // Registers the crash driver for the worker the same way as in the spawned-process test.
  env_["ODBCSYSINI"] = dir_ / "odbc";
  struct Case {
    const char* sql;
    const char* signal;
  } cases[] = {
      {"SELECT 'abort' AS n", "SIGABRT (Aborted)"},
      {"SELECT 'null' AS n", "SIGSEGV (Segmentation fault)"},
  };
  std::vector<TFakeCaptureJob> served;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto job = Job(static_cast<int32_t>(7 + i), common::kConnectorADO);
    job.ConnectionString = "Provider=MSDASQL;Driver=KestrinCrash";
    // FIRST runs cleanly before the failing statement, which is why each post holds exactly one
    // dataset.
    AddSqlRequests(job, {{"FIRST", "SELECT 1 AS n"}, {"FAULT", cases[i].sql}});
    served.push_back(Served(job));
  }
  server_.SetCaptureJobs(served);
  ASSERT_NO_FATAL_FAILURE(Start());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_NO_FATAL_FAILURE(Capture(static_cast<int32_t>(7 + i)));
    ASSERT_TRUE(WaitUntil([&] { return Posted().size() == i + 1; }, std::chrono::seconds(60))) << Logs();
    auto posted = std::move(Posted().back());
    // The dataset of the first request came before the fault.
    EXPECT_EQ(posted->Datasets->Count(), 1) << cases[i].sql;
    const Lines lines = CaptureLogLines(posted->Log);
    ASSERT_FALSE(lines.empty());
    // The last log line names the signal that ended the worker, in the text given for each case.
    EXPECT_EQ(lines.back(), std::string("Error during capture: The capture process ended on signal ") +
                                cases[i].signal + " before the capture was done");
  }
  // The service itself loaded neither the driver nor the driver manager.
  const std::string maps = ProcFile("/proc/" + std::to_string(pid_) + "/maps");
  EXPECT_EQ(maps.find("crashing_odbc"), std::string::npos);
  EXPECT_EQ(maps.find("libodbc"), std::string::npos);
  ExpectBookingsFed("after-faults.air");
  EXPECT_LT(Stop(), kServiceStopTime);
}

// Job 7 swaps the "simple" tokenizer and then runs a MATCH; job 8 reads the tokenizer's pointer.
// Each must either fail in its worker or leak nothing that lies in the service's mappings.
TEST_F(CaptureProgramFixture, Fts3TokenizerRequestsFailTheirJobAloneAndPostNoAddressOfTheService) {
  if (!SqliteOdbcReady()) GTEST_SKIP() << "install sqlite3, unixodbc and libsqliteodbc";
  WriteFile(dir_ / "notes.sql", "CREATE VIRTUAL TABLE notes USING fts3(body); INSERT INTO notes VALUES ('fare');\n");
  ASSERT_EQ(std::system(("sqlite3 '" + dir_ / "notes.db" + "' < '" + dir_ / "notes.sql" + "'").c_str()), 0);
  const std::string connection = "Provider=MSDASQL;Driver=SQLite3;Database=" + dir_ / "notes.db";
  // The tokenizer "simple" swapped for a pointer of the request's own, then
  // used; and the tokenizer's address read out.
  auto swapped = Job(7, common::kConnectorADO);
  swapped.ConnectionString = connection;
  AddSqlRequests(swapped, {{"SWAP", "SELECT fts3_tokenizer('simple', x'4141414141414141') AS t"},
                           {"MATCH", "SELECT body FROM notes WHERE notes MATCH 'fare'"}});
  auto address = Job(8, common::kConnectorADO);
  address.ConnectionString = connection;
  AddSqlRequests(address, {{"ADDRESS", "SELECT hex(fts3_tokenizer('simple')) AS p"}});
  server_.SetCaptureJobs({Served(swapped), Served(address)});
  ASSERT_NO_FATAL_FAILURE(Start());

  ASSERT_NO_FATAL_FAILURE(Capture(7));
  // Any error as the last line is accepted, whether the request was refused or the worker died.
  ASSERT_TRUE(WaitUntil([&] { return Posted().size() == 1; }, std::chrono::seconds(60))) << Logs();
  Lines lines = CaptureLogLines(Posted().front()->Log);
  ASSERT_FALSE(lines.empty());
  // Refused before it ran, or its fault ended the worker: the job failed.
  EXPECT_TRUE(lines.back().starts_with("Error during capture: ")) << lines.back();

  ASSERT_NO_FATAL_FAILURE(Capture(8));
  ASSERT_TRUE(WaitUntil([&] { return Posted().size() == 2; }, std::chrono::seconds(60))) << Logs();
  auto posted = std::move(Posted().back());
  // Both outcomes pass: a failed job, or a pointer that is checked against the service.
  if (posted->Datasets->Count() == 0) {
    lines = CaptureLogLines(posted->Log);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("Error during capture: ")) << lines.back();
  } else {
    // An address of the worker that ran the job, a process of its own laid
    // out anew: nothing of the service is found there.
    const common::TDataTable table = posted->Datasets->Items(0).ReadTable();
    ASSERT_EQ(table.Rows.size(), 1u);
    const std::string hex = std::get<std::string>(table.Rows[0][0]);
    // 16 hex digits make 8 bytes, and the first pair is the lowest byte. For example,
    // "0102030405060708" becomes 0x0807060504030201, since the loop shifts in pairs from the last
    // one back to the first.
    ASSERT_EQ(hex.size(), 16u) << hex;
    uint64_t pointer = 0;
    for (int byte = 7; byte >= 0; --byte)
      pointer = (pointer << 8) | std::stoull(hex.substr(static_cast<std::size_t>(byte) * 2, 2), nullptr, 16);
    EXPECT_FALSE(MappedIn(pid_, pointer)) << hex;
  }
  // SQLite never ran in the service.
  EXPECT_EQ(ProcFile("/proc/" + std::to_string(pid_) + "/maps").find("sqlite"), std::string::npos);
  ExpectBookingsFed("after-fts3.air");
  EXPECT_LT(Stop(), kServiceStopTime);
}

// Three blobs of 900,000,000 bytes ask for about 2.7 GB in one row. The job must fail on the
// worker's memory bound, with TRIPS's dataset still posted.
TEST_F(CaptureProgramFixture, ARequestForGigabytesFailsItsJobOnTheMemoryBoundAndTheServiceStaysSmall) {
  if (!SqliteOdbcReady()) GTEST_SKIP() << "install sqlite3, unixodbc and libsqliteodbc";
  WriteFile(dir_ / "trips.sql", "CREATE TABLE trips (n INTEGER); INSERT INTO trips VALUES (1);\n");
  ASSERT_EQ(std::system(("sqlite3 '" + dir_ / "trips.db" + "' < '" + dir_ / "trips.sql" + "'").c_str()), 0);
  auto job = Job(7, common::kConnectorADO);
  job.ConnectionString = "Provider=MSDASQL;Driver=SQLite3;Database=" + dir_ / "trips.db";
  AddSqlRequests(job,
                 {{"TRIPS", "SELECT n FROM trips"},
                  {"HUGE", "SELECT zeroblob(900000000) AS a, zeroblob(900000000) AS b, zeroblob(900000000) AS c"}});
  server_.SetCaptureJobs({Served(job)});
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Capture(7));
  ASSERT_TRUE(WaitUntil([&] { return Posted().size() == 1; }, std::chrono::seconds(120))) << Logs();
  auto posted = std::move(Posted().front());
  EXPECT_EQ(posted->Datasets->Count(), 1);
  const Lines lines = CaptureLogLines(posted->Log);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("Error during capture: Memory exhausted: ")) << lines.back();
  // The gigabytes were the worker's: the service's own peak stayed small.
  const std::string status = ProcFile("/proc/" + std::to_string(pid_) + "/status");
  const std::size_t peak = status.find("VmHWM:");
  ASSERT_NE(peak, std::string::npos);
  // A status line reads like "VmHWM:   123456 kB". Six characters skip "VmHWM:", stoll skips the
  // blanks and stops at " kB", and the value is in KiB.
  const int64_t peakKiB = std::stoll(status.substr(peak + 6));
  // 256 MiB is 262,144 KiB, scaled by kSlowdown for slower builds.
  EXPECT_LT(peakKiB, int64_t{256} * 1024 * kestrin::testing::kSlowdown);
  ExpectBookingsFed("after-gigabytes.air");
  EXPECT_LT(Stop(), kServiceStopTime);
}

TEST_F(CaptureProgramFixture, AFifoNamedAsACsvFileFailsAtOnceAndTheStopEndsInTime) {
  const std::string path = dir_ / "pipe.csv";
  // Opening a FIFO for reading blocks until a writer comes. The job must fail on the file's kind
  // at once, and no writer is ever attached.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto job = Job(7, common::kConnectorFileSystem);
  AddFile(job, "PIPE", path, "N:integer");
  server_.SetCaptureJobs({Served(job)});
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Capture(7));
  ASSERT_TRUE(WaitUntil([&] { return Posted().size() == 1; }, std::chrono::seconds(60))) << Logs();
  Lines lines = CaptureLogLines(Posted().front()->Log);
  ASSERT_FALSE(lines.empty());
  // The error line quotes the full path it refused.
  EXPECT_EQ(lines.back(), "Error during capture: Not a regular file: " + path);
  EXPECT_LT(Stop(), kServiceStopTime);
}

// The jobs file: "job COMPANY DEF" opens a job; each following line is a setting for it. A line
// starting with blanks continues the SQL above it as a line of its own. password keeps the rest of
// its line, spaces included; a file line gives name, definition, then the path with its spaces;
// and the trailing CR is dropped.
TEST(FakeCaptureJobsFile, JobsWithTheirRequestsAndContinuedSql) {
  const auto jobs = kestrin::testing::ParseFakeCaptureJobs(
      "# two jobs\n"
      "job 12 7\n"
      "connector 1\n"
      "subtype 5\n"
      "connection /run/mysqld/mysqld.sock:sales\n"
      "user capture\n"
      "password two words\n"
      "request TRIPS SELECT *\n"
      "  FROM trips\n"
      "request TOTAL SELECT COUNT(*) FROM trips\n"
      "\n"
      "job 12 8\n"
      "connector 4\n"
      "file ONE ID:integer,NAME:text:30 C:\\Exports\\one file.csv\r\n");
  ASSERT_EQ(jobs.size(), 2u);
  common::TTWDatafeederCapture sql;
  platform::TMemoryStream sqlBytes(jobs[0].Bytes);
  sql.LoadFromTStream(sqlBytes);
  EXPECT_EQ(jobs[0].CompanyID, 12);
  EXPECT_EQ(jobs[0].DefinitionID, 7);
  // connector 1 reads as kConnectorDBExpress and subtype 5 as kSubTypeMySQLDirect.
  EXPECT_EQ(sql.ConnectorType(), common::kConnectorDBExpress);
  EXPECT_EQ(sql.ConnectorSubType, common::kSubTypeMySQLDirect);
  EXPECT_EQ(sql.ConnectionString, "/run/mysqld/mysqld.sock:sales");
  EXPECT_EQ(sql.Password, "two words");
  ASSERT_EQ(sql.Requests->Count(), 2);
  EXPECT_EQ(sql.Requests->Items(0).Name, "TRIPS");
  // The continued SQL is kept as two lines, without the leading blanks of the second.
  EXPECT_EQ(dynamic_cast<common::TTWSQLCaptureRequest&>(sql.Requests->Items(0)).SQL, (Lines{"SELECT *", "FROM trips"}));
  common::TTWDatafeederCapture file;
  platform::TMemoryStream fileBytes(jobs[1].Bytes);
  file.LoadFromTStream(fileBytes);
  ASSERT_EQ(file.Requests->Count(), 1);
  auto& request = dynamic_cast<common::TTWFileCaptureRequest&>(file.Requests->Items(0));
  EXPECT_EQ(request.FileName, "C:\\Exports\\one file.csv");
  EXPECT_EQ(request.FieldDefinition, "ID:integer,NAME:text:30");
}

// Every parse error names its line, except the check for a missing connector, which runs once the
// job ends and names the job instead.
TEST(FakeCaptureJobsFile, WhatItDoesNotUnderstandNamesItsLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"connector 1\n", "capture jobs line 1: \"job COMPANY DEF\" must come first"},
      {"job 1 2\nrequest A SELECT 1\n", "capture jobs line 2: the connector must come before the requests"},
      {"job 1 2\nconnector 4\nrequest A SELECT 1\n", "capture jobs line 3: connector 4 takes file requests"},
      {"job 1 2\nconnector 1\nfile A N:integer /a.csv\n", "capture jobs line 3: file requests belong to connector 4"},
      {"job 1 2\nconnector 1\n  FROM x\n",
       "capture jobs line 3: a line beginning with blanks continues an SQL request, and there is none above"},
      {"job 1 2\nconnector 300\n", "capture jobs line 2: \"300\" is not a whole number from 0 to 255"},
      {"job 1 2\nconnectr 1\n", "capture jobs line 2: unknown setting \"connectr\""},
      {"job 1 2\n", "capture job 1 2 names no connector"},
  };
  // Each text must throw std::runtime_error with exactly that message; a text that parses is
  // itself a failure.
  for (const auto& c : cases) {
    try {
      kestrin::testing::ParseFakeCaptureJobs(c.text);
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
}

TEST(FakeCaptureJobsFile, PostedResultsAreToldWithFieldsRowsAndTheLog) {
  common::TTWDatafeederCapture job;
  job.CompanyID = 12;
  job.DefinitionID = 7;
  common::TDataTable table;
  // The last member of the ID field, true, is what prints as "required". NAME's 30 prints as
  // WideString(30).
  table.Fields = {{"ID", common::TTableFieldType::Integer, 0, 0, 0, true},
                  {"NAME", common::TTableFieldType::WideString, 30},
                  {"BORN", common::TTableFieldType::Date},
                  {"RAW", common::TTableFieldType::Blob}};
  table.Rows = {{int64_t{1}, std::string("Zoë"), platform::EncodeDate(2026, 2, 28), std::string("\x01\xFF", 2)},
                {int64_t{2}, std::monostate{}, std::monostate{}, std::monostate{}},
                {int64_t{3}, std::string("x"), std::monostate{}, std::monostate{}}};
  auto& dataset = job.Datasets->Add();
  dataset.Name = "PEOPLE";
  dataset.LoadFromDataSet(&table);
  common::TTWStreamLog log;
  // The log is activated before it logs, then saved compressed into job.Log, the form
  // CaptureLogLines and the description both read.
  log.Activate();
  log.Log("Connecting to data source", common::THvLogPriority::lpNormal);
  log.SaveCompressed(job.Log);
  platform::TMemoryStream bytes;
  job.SaveToTStream(bytes);
  // The second argument, 2, limits the rows printed, so the third row appears only as "... 1 more
  // row(s)". The date prints as a date, the blob as hex, and NULL as (null).
  EXPECT_EQ(kestrin::testing::DescribeCaptureResults(bytes.Bytes(), 2),
            "capture results [Company - 12, Def Id - 7]: 1 dataset(s)\n"
            "  dataset PEOPLE: 3 row(s), " +
                std::to_string(dataset.DataSize) +
                " bytes\n"
                "    fields: ID Integer required | NAME WideString(30) | BORN Date | RAW Blob\n"
                "    row 1: 1 | Zoë | 2026-02-28 | 0x01FF\n"
                "    row 2: 2 | (null) | (null) | (null)\n"
                "    ... 1 more row(s)\n"
                "  capture log:\n"
                "    Connecting to data source\n");
}

// Path of the fake server's own program under the build folder.
const std::string kFakeServer = std::string(KESTRIN_BINARY_DIR) + "/tests/support/fake_app_server";

// The fake server program with a pipe to its standard input; its standard
// output goes to a file in the folder.
class FakeServerProgram : public kestrin::testing::ProgramProcess {
 public:
  // O_CLOEXEC closes both pipe ends in the child on exec, apart from the read end handed over
  // through options.input. If pipe2 fails, no pid is set and input_ stays -1.
  FakeServerProgram(const std::string& folder, std::vector<std::string> args) : folder_(folder) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> argText{kFakeServer};
    argText.insert(argText.end(), args.begin(), args.end());
    kestrin::testing::SpawnOptions options;
    options.input = fds[0];
    options.output = "server-out.txt";
    options.errors = "server-err.txt";
    options.defaultSignals = false;
    SetPid(kestrin::testing::SpawnProgram(argText, {}, folder, options));
    ::close(fds[0]);
    input_ = fds[1];
  }
  // Closing the write end on destruction gives the server EOF if it is still reading.
  ~FakeServerProgram() {
    if (input_ >= 0) ::close(input_);
  }
  void Command(const std::string& line) {
    const std::string text = line + "\n";
    // A short or failed write fails the test, so a command never goes out half written.
    ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  std::string Output() { return kestrin::testing::ReadFile(folder_ + "/server-out.txt"); }
  bool OutputHas(const std::string& text, std::chrono::seconds deadline = std::chrono::seconds(30)) {
    return WaitUntil([&] { return Output().find(text) != std::string::npos; }, deadline);
  }
  int Port() {
    int port = 0;
    WaitUntil([&] {
      const std::string out = Output();
      const std::string head = "listening on 127.0.0.1:";
      const std::size_t at = out.find(head);
      if (at == std::string::npos || out.find(' ', at + head.size()) == std::string::npos) return false;
      port = std::atoi(out.c_str() + at + head.size());
      return true;
    });
    return port;
  }

 private:
  std::string folder_;
  int input_ = -1;
};

// The README's recipe: a SQLite database, a jobs file naming it, the server
// program told "capture", and the results it prints.
TEST(FakeServerCaptureProgram, ServesJobsFromItsFileAndPrintsWhatThePostsCarry) {
  if (std::system("odbcinst -q -d -n SQLite3 > /dev/null 2>&1") != 0 ||
      std::system("command -v sqlite3 > /dev/null 2>&1") != 0) {
    if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "SQLite3 or its ODBC driver is missing";
    GTEST_SKIP() << "install sqlite3, unixodbc and libsqliteodbc";
  }
  std::signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  WriteFile(dir / "trips.sql",
            "CREATE TABLE trips (id INTEGER NOT NULL, traveller VARCHAR(30), fare NUMERIC(9,2));\n"
            "INSERT INTO trips VALUES (1, 'Åsa Nyström', 812.5), (2, NULL, 99);\n");
  ASSERT_EQ(std::system(("sqlite3 '" + dir / "trips.db" + "' < '" + dir / "trips.sql" + "'").c_str()), 0);
  WriteFile(dir / "captures.txt",
            "job 12 7\n"
            "connector 3\n"
            "connection Provider=MSDASQL;Driver=SQLite3;Database=" +
                dir / "trips.db" +
                "\n"
                "request TRIPS SELECT * FROM trips\n"
                "  ORDER BY id\n");
  FakeServerProgram server(dir.Path(), {"--captures", dir / "captures.txt"});
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Output();
  // The server reports how many jobs it loaded from the file.
  EXPECT_NE(server.Output().find("serving 1 capture job(s) from " + dir / "captures.txt"), std::string::npos);
  WriteFile(dir / "kestrin.ini",
            "[Log]\r\nPath=$(APP_PATH)/Logs\r\nDebugLogging=1\r\n\r\n[Connection]\r\nHost=app0:127.0.0.1:" +
                std::to_string(port) + "\r\nCompanyID=12\r\nDataFeedID=34\r\n");
  pid_t pid = kestrin::testing::SpawnProgram({kProgram}, {{"KESTRIN_PROGRAM_FOLDER", dir.Path()}}, dir.Path());
  ASSERT_GT(pid, 0);
  // The ProgramProcess wrapper gives Signal and Wait for the program's end below.
  kestrin::testing::ProgramProcess program(pid);
  ASSERT_TRUE(WaitUntil([&] { return ReadLogs(dir / "Logs").find("DataFeeder Identity OK") != std::string::npos; },
                        std::chrono::seconds(30)));
  server.Command("jobs");
  ASSERT_TRUE(server.OutputHas("job 12/7\n")) << server.Output();
  // The service subscribes just after its log-on: ask until it hears.
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Only output written after this command is searched. The loop sends the capture command
        // again while the answer says "not subscribed".
        const std::size_t before = server.Output().size();
        server.Command("capture 12 7");
        std::string answer;
        WaitUntil([&] {
          answer = server.Output().substr(before);
          return answer.find("DF_CAPTURE_REQUEST") != std::string::npos;
        });
        return answer.find("not subscribed") == std::string::npos;
      },
      std::chrono::seconds(30)))
      << server.Output();
  ASSERT_TRUE(server.OutputHas("capture results [Company - 12, Def Id - 7]: 1 dataset(s)", std::chrono::seconds(60)))
      << server.Output();
  // Through SQLite the NUMERIC column prints as Float, with 812.5 and 99, unlike the FMTBcd text
  // that MariaDB returns.
  EXPECT_TRUE(
      server.OutputHas("    fields: id Integer | traveller WideString(30) | fare Float\n"
                       "    row 1: 1 | Åsa Nyström | 812.5\n"
                       "    row 2: 2 | (null) | 99\n"
                       "  capture log:\n"
                       "    Connecting to data source\n"
                       "    Processing request tag TRIPS\n"
                       "    Query for request tag TRIPS returned 2 rows\n"
                       "    Disconnected from data source\n"))
      << server.Output();
  // A job the file does not have, and posts refused.
  server.Command("capture 12 9");
  // The server reports it has no such job, and the program then logs its failed request for
  // definition 9.
  ASSERT_TRUE(server.OutputHas("no job 12/9 in " + dir / "captures.txt")) << server.Output();
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadLogs(dir / "Logs").find("Capture request failed [Company - 12, Def Id - 9] No capture job") !=
               std::string::npos;
      },
      std::chrono::seconds(30)))
      << ReadLogs(dir / "Logs");
  // After "posts fail" the server answers every post with a fault, so the next capture of job 7 is
  // dropped as refused.
  server.Command("posts fail");
  ASSERT_TRUE(server.OutputHas("capture results answered with a fault")) << server.Output();
  server.Command("capture 12 7");
  EXPECT_TRUE(WaitUntil(
      [&] {
        return ReadLogs(dir / "Logs")
                   .find(
                       "Capture job dropped, the server refused its results [Company - 12, Def "
                       "Id - 7]") != std::string::npos;
      },
      std::chrono::seconds(60)))
      << ReadLogs(dir / "Logs");
  // The program is stopped before the server is told to quit, so it does not lose its server while
  // still running.
  program.Signal(SIGTERM);
  EXPECT_GE(program.Wait(), 0);
  server.Command("quit");
  EXPECT_GE(server.Wait(), 0);
}

}  // namespace
}  // namespace kestrin::datafeed
