// A capture job end to end: the real kestrin program is told of a job by the
// fake application server, fetches it, reads a table of the MariaDB server
// that scripts/run-tests.sh starts (KESTRIN_TEST_MARIADB_SOCKET) and posts the
// datasets and its capture log back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "datafeed/capture_test_support.h"
#include "fake_app_server.h"
#include "feedrecords/tw_import_classes.h"
#include "support/program_process.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using capture_test::AddSqlRequests;
using capture_test::CaptureLogLines;
using capture_test::MariaDbSocket;
using capture_test::RunMariaDbSql;
using capture_test::UseTestMariaDb;
using common::TTableValue;
using kestrin::testing::ReadLogs;
using kestrin::testing::TempDir;
using kestrin::testing::WaitUntil;
using kestrin::testing::WriteFile;
using Lines = std::vector<std::string>;

// The program binary sits under the build folder at src/app/kestrin.
const std::string kProgram = std::string(KESTRIN_BINARY_DIR) + "/src/app/kestrin";

// Like the MariaDB fixture, the test is skipped with no server unless KESTRIN_TEST_REQUIRE_ENGINES
// turns that into a failure.
TEST(CaptureProgramTest, TheServersJobIsCapturedFromMariaDbAndPostedBack) {
  if (MariaDbSocket().empty()) {
    if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "the MariaDB server was not started";
    GTEST_SKIP() << "no MariaDB server: run through scripts/run-tests.sh to start one";
  }
  // With SIGPIPE ignored, a write to a socket the program has closed returns an error instead of
  // ending the test process.
  std::signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(
      RunMariaDbSql("DROP TABLE IF EXISTS program_trips;\n"
                    "CREATE TABLE program_trips (id INT NOT NULL, traveller VARCHAR(30), fare DECIMAL(9,2));\n"
                    "INSERT INTO program_trips VALUES (1, 'Åsa Nyström', 812.50), (2, NULL, 99.00);\n"));

  // The job the server hands out for company 12, definition 7.
  common::TTWDatafeederCapture job;
  // The job is built and serialised here, and the fake server hands out these bytes whenever the
  // program asks for a capture.
  UseTestMariaDb(job);
  AddSqlRequests(job, {{"TRIPS", "SELECT * FROM program_trips ORDER BY id"},
                       {"COUNTED", "SELECT COUNT(*) AS n FROM program_trips"}});
  platform::TMemoryStream jobBytes;
  job.SaveToTStream(jobBytes);

  kestrin::testing::TFakeAppServer server;
  std::mutex mutex;
  std::vector<std::pair<int64_t, int64_t>> asked;
  std::vector<std::string> posted;
  // Handlers run on server threads, so each one records under the mutex: this one the company and
  // definition ids asked for, the posting handler the posted stream.
  server.SetHandler("DATAFEED", "GetAwaitingCapture", [&](const client::TWireRequest& r) {
    std::lock_guard lock(mutex);
    asked.emplace_back(r.args.at(0).ToInt(), r.args.at(1).ToInt());
    return client::TWireReply{"", client::TWireValue(), jobBytes.Bytes()};
  });
  server.SetHandler("DATAFEED", "PostCaptureResults", [&](const client::TWireRequest& r) {
    std::lock_guard lock(mutex);
    posted.push_back(r.stream);
    return client::TWireReply{};
  });
  // The host entry sends the program to the fake server's port, and the log folder lies under the
  // temporary folder so ReadLogs can poll it.
  WriteFile(dir / "kestrin.ini",
            "[Log]\r\nPath=$(APP_PATH)/Logs\r\nDebugLogging=1\r\n\r\n[Connection]\r\nHost=app0:127.0.0.1:" +
                std::to_string(server.Port()) +
                "\r\nCompanyID=12\r\nDataFeedID=34\r\nConnectionAttempts=-1\r\nRetryInterval=30\r\n");
  // KESTRIN_PROGRAM_FOLDER points the program at the temporary folder, where kestrin.ini is
  // written.
  pid_t pid = kestrin::testing::SpawnProgram({kProgram}, {{"KESTRIN_PROGRAM_FOLDER", dir.Path()}}, dir.Path());
  ASSERT_GT(pid, 0);
  // ASSERT failures return early, and the Reaper then kills and reaps the program; a pid of -1
  // disarms it once the program has been reaped.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{pid};

  // Identity must be confirmed before a capture request is published, or the program may not act
  // on it.
  ASSERT_TRUE(WaitUntil([&] { return ReadLogs(dir / "Logs").find("DataFeeder Identity OK") != std::string::npos; },
                        std::chrono::seconds(30)))
      << ReadLogs(dir / "Logs");
  // The program's messaging client may connect after the identity line, so publishing to the
  // newest client id is retried until it reports a recipient; the arguments are company 12 and
  // definition 7.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::vector<std::string> ids = server.MessagingClientIds();
        return !ids.empty() && server.Publish("MSG.DEFAULT.Admin." + ids.back() + ".DF_CAPTURE_REQUEST",
                                              {client::TWireValue::Integer(12), client::TWireValue::Integer(7)}) > 0;
      },
      std::chrono::seconds(30)))
      << ReadLogs(dir / "Logs");
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard lock(mutex);
        return !posted.empty();
      },
      std::chrono::seconds(60)))
      << ReadLogs(dir / "Logs");

  // The bytes are copied out under the lock because the server threads may still touch posted.
  std::string bytes;
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked.front(), (std::pair<int64_t, int64_t>{12, 7}));
    bytes = posted.front();
  }
  // The posted stream is the same job type, now holding the capture log and datasets.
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
  EXPECT_EQ(trips.Fields[2].DataType, common::TTableFieldType::FMTBcd);
  ASSERT_EQ(trips.Rows.size(), 2u);
  // DECIMAL(9,2) comes back as text with both decimals, e.g. "812.50", and the NULL traveller
  // comes back as monostate.
  EXPECT_EQ(trips.Rows[0], (common::TTableRow{TTableValue(int64_t{1}), TTableValue(std::string("Åsa Nyström")),
                                              TTableValue(std::string("812.50"))}));
  EXPECT_EQ(trips.Rows[1], (common::TTableRow{TTableValue(int64_t{2}), TTableValue(std::monostate{}),
                                              TTableValue(std::string("99.00"))}));
  EXPECT_EQ(answer.Datasets->Items(1).Name, "COUNTED");
  EXPECT_EQ(answer.Datasets->Items(1).ReadTable().Rows.at(0).at(0), TTableValue(int64_t{2}));

  ::kill(pid, SIGTERM);
  int status = -1;
  // SIGTERM must end the program on its own; polling with WNOHANG lets a hang fail the test after
  // 30 seconds instead of blocking.
  ASSERT_TRUE(WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30)));
  // The process is already reaped, so the Reaper must not signal a pid that could now belong to
  // another process.
  reaper.pid = -1;
  // A clean shutdown means a normal exit with status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The job's password stays out of the service log.
  EXPECT_EQ(ReadLogs(dir / "Logs").find("capture-pw"), std::string::npos);
}

}  // namespace
}  // namespace kestrin::datafeed
