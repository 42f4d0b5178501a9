// The engine side of a capture job in a worker process: what the service
// takes from a worker's pipe, and jobs run through the real kestrin program
// as their worker (a stand-in shell where a worker must misbehave).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "capture/capture_test_support.h"
#include "capture/capture_worker.h"
#include "capture/capture_worker_process.h"
#include "capture/capture_worker_protocol.h"
#include "platform/db_driver.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using capture_test::CaptureLogLines;
using capture_test::KestrinWorker;
using capture_test::ProcFile;
using capture_test::Running;
using capture_test::TWorkerRun;
using common::THvLogPriority;
using common::TTWDatafeederCapture;
using kestrin::testing::ReadFile;
using kestrin::testing::Slowed;
using kestrin::testing::TempDir;
using kestrin::testing::WaitUntil;
using kestrin::testing::WriteFile;
using Lines = std::vector<std::string>;

// A stand-in worker: a shell running script.
TCaptureWorkerProgram ShellWorker(const std::string& script) { return {"/bin/sh", {"-c", script}}; }

// A dataset's stream form, as a worker sends it.
std::string DatasetBytes(const std::string& name, int32_t rows, int32_t size = -1) {
  common::TDataTable table;
  table.Fields = {{"N", common::TTableFieldType::Integer}};
  for (int32_t i = 0; i < rows; ++i) table.Rows.push_back({int64_t{i}});
  common::TTWCapturedDataset dataset;
  dataset.Name = name;
  dataset.LoadFromDataSet(&table);
  if (size >= 0) dataset.DataSize = size;
  platform::TMemoryStream bytes;
  dataset.SaveToTStream(bytes);
  return bytes.Bytes();
}

std::string LineFrame(const std::string& text) {
  return WorkerFrame(TWorkerFrame::Line, std::string(1, static_cast<char>(THvLogPriority::lpNormal)) + text);
}

// The lines of a log that was never saved.
Lines LogLines(common::TTWStreamLog& log) {
  platform::TMemoryStream compressed;
  log.SaveCompressed(compressed);
  return CaptureLogLines(compressed);
}

TEST(CaptureWorkerResultsTest, LinesAndDatasetsJoinTheJobInWhateverPiecesTheyCome) {
  const std::string output = LineFrame("Connecting to data source") +
                             WorkerFrame(TWorkerFrame::Dataset, DatasetBytes("FIRST", 3)) +
                             LineFrame("Unable: DSN=x;PWD=Sesame42") + WorkerFrame(TWorkerFrame::Done, {});
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, output.size()}) {
    TTWDatafeederCapture job;
    job.Password = "Sesame42";
    common::TTWStreamLog log;
    log.Activate();
    TWorkerResults results(job, log);
    for (std::size_t at = 0; at < output.size(); at += piece) results.Feed(std::string_view(output).substr(at, piece));
    EXPECT_TRUE(results.Ended()) << piece;
    EXPECT_FALSE(results.Failure()) << piece;
    EXPECT_FALSE(results.MidFrame()) << piece;
    ASSERT_EQ(job.Datasets->Count(), 1) << piece;
    EXPECT_EQ(job.Datasets->Items(0).Name, "FIRST");
    EXPECT_EQ(job.Datasets->Items(0).ReadTable().Rows.size(), 3u);
    // The service hides the secrets again, whatever the worker sent.
    EXPECT_EQ(LogLines(log), (Lines{"Connecting to data source", "Unable: DSN=x;PWD=********"})) << piece;
  }
}

TEST(CaptureWorkerResultsTest, AFailedEndCarriesItsError) {
  TTWDatafeederCapture job;
  common::TTWStreamLog log;
  log.Activate();
  TWorkerResults results(job, log);
  results.Feed(WorkerFrame(TWorkerFrame::Failed, "Table 'sales.x' doesn't exist"));
  EXPECT_TRUE(results.Ended());
  EXPECT_EQ(results.Failure(), std::optional<std::string>("Table 'sales.x' doesn't exist"));
}

TEST(CaptureWorkerResultsTest, OutputThatBreaksTheRulesIsRefused) {
  // A dataset whose bytes fill what a posted job holds on their own.
  common::TTWCapturedDataset huge;
  huge.Name = "HUGE";
  huge.Data.Bytes().assign(static_cast<std::size_t>(common::kMaxCapturePostSize - (int64_t{1} << 20)), 'x');
  platform::TMemoryStream hugeBytes;
  huge.SaveToTStream(hugeBytes);
  struct Case {
    const char* what;
    std::string output;
  } cases[] = {
      {"a kind no worker sends", WorkerFrame(static_cast<TWorkerFrame>('Z'), {})},
      {"a job frame", WorkerFrame(TWorkerFrame::Job, "x")},
      // Refused at its header: nothing of its 4 GiB is waited for.
      {"a length past what a posted job holds", WorkerFrameHeader(TWorkerFrame::Line, 0xFFFFFFFFu)},
      {"a line without its priority", WorkerFrame(TWorkerFrame::Line, {})},
      {"a priority that does not exist", WorkerFrame(TWorkerFrame::Line, "\x09text")},
      {"a dataset that does not read as one", WorkerFrame(TWorkerFrame::Dataset, "\x01")},
      {"bytes after a dataset", WorkerFrame(TWorkerFrame::Dataset, DatasetBytes("A", 1) + "!")},
      {"a table larger than a captured table may be",
       WorkerFrame(TWorkerFrame::Dataset,
                   DatasetBytes("A", 1, static_cast<int32_t>(common::kMaxCapturedTableSize) + 1))},
      {"datasets past what the job carries", WorkerFrame(TWorkerFrame::Dataset, hugeBytes.Bytes())},
      {"an end with a body", WorkerFrame(TWorkerFrame::Done, "x")},
  };
  for (const auto& c : cases) {
    TTWDatafeederCapture job;
    common::TTWStreamLog log;
    log.Activate();
    TWorkerResults results(job, log);
    EXPECT_THROW(results.Feed(c.output), ECaptureWorkerError) << c.what;
    EXPECT_EQ(job.Datasets->Count(), 0) << c.what;
  }
}

TEST(CaptureWorkerResultsTest, NothingAfterTheEndIsRead) {
  // A process the worker started may still hold its pipe and write.
  struct Case {
    const char* what;
    std::string after;
  } cases[] = {
      {"a line", LineFrame("late")},
      {"a dataset", WorkerFrame(TWorkerFrame::Dataset, DatasetBytes("LATE", 1))},
      {"another end", WorkerFrame(TWorkerFrame::Failed, "late")},
      {"a kind no worker sends", WorkerFrame(static_cast<TWorkerFrame>('Z'), {})},
      {"a length past what a posted job holds", WorkerFrameHeader(TWorkerFrame::Line, 0xFFFFFFFFu)},
      {"bytes of no frame", "garbage"},
  };
  for (const auto& c : cases) {
    for (const bool failed : {false, true}) {
      const std::string end =
          failed ? WorkerFrame(TWorkerFrame::Failed, "Query failed") : WorkerFrame(TWorkerFrame::Done, {});
      for (const bool together : {true, false}) {
        TTWDatafeederCapture job;
        common::TTWStreamLog log;
        log.Activate();
        TWorkerResults results(job, log);
        const std::string what = std::string(c.what) + (failed ? " after Failed" : " after Done") +
                                 (together ? ", in one piece" : ", later");
        if (together) {
          EXPECT_NO_THROW(results.Feed(LineFrame("first") + end + c.after)) << what;
        } else {
          EXPECT_NO_THROW(results.Feed(LineFrame("first") + end)) << what;
          EXPECT_NO_THROW(results.Feed(c.after)) << what;
        }
        EXPECT_TRUE(results.Ended()) << what;
        EXPECT_EQ(results.Failure(), failed ? std::optional<std::string>("Query failed") : std::nullopt) << what;
        EXPECT_EQ(job.Datasets->Count(), 0) << what;
        EXPECT_EQ(LogLines(log), Lines{"first"}) << what;
      }
    }
  }
}

TEST(CaptureWorkerProtocolTest, AFrameOf4GiBOrMoreIsRefusedNotCut) {
  EXPECT_EQ(WorkerFrameHeader(TWorkerFrame::Dataset, 0xFFFFFFFFu), std::string("D\xFF\xFF\xFF\xFF", 5));
  for (const uint64_t length : {uint64_t{1} << 32, (uint64_t{1} << 32) + 5, ~uint64_t{0}}) {
    try {
      const std::string header = WorkerFrameHeader(TWorkerFrame::Dataset, length);
      ADD_FAILURE() << length << " made the header " << ::testing::PrintToString(header);
    } catch (const ECaptureWorkerError& e) {
      EXPECT_EQ(std::string(e.what()),
                "A message of " + std::to_string(length) + " bytes is more than the 4 GiB a frame can carry");
    }
  }
}

TEST(CaptureWorkerProtocolTest, FramesSentFromSeveralThreadsArriveWhole) {
  // Bodies larger than a pipe holds: each goes in several writes, between
  // which another thread's frame must not come.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  constexpr int kThreads = 4;
  constexpr int kFramesEach = 64;
  constexpr std::size_t kBody = std::size_t{200} * 1024;
  int frames = 0;
  std::string broken;
  std::thread reader([&] {
    TWorkerFrameReader frameReader(int64_t{1} << 40);
    std::vector<char> buffer(65536);
    try {
      for (ssize_t n; (n = ::read(fds[0], buffer.data(), buffer.size())) > 0;) {
        frameReader.Feed({buffer.data(), static_cast<std::size_t>(n)}, [&](TWorkerFrame kind, std::string& body) {
          const bool whole = kind == TWorkerFrame::Dataset && body.size() == kBody && body[0] >= 'a' &&
                             body[0] < 'a' + kThreads && body.find_first_not_of(body[0]) == std::string::npos;
          if (!whole && broken.empty()) broken = "frame " + std::to_string(frames) + " is not whole";
          ++frames;
          return true;
        });
      }
    } catch (const ECaptureWorkerError& e) {
      if (broken.empty()) broken = e.what();
    }
  });
  {
    TWorkerFrameWriter writer(fds[1]);
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
      senders.emplace_back([&writer, t] {
        const std::string body(kBody, static_cast<char>('a' + t));
        for (int i = 0; i < kFramesEach; ++i) EXPECT_TRUE(writer.Send(TWorkerFrame::Dataset, body));
      });
    }
    for (auto& sender : senders) sender.join();
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(broken, "");
  EXPECT_EQ(frames, kThreads * kFramesEach);
}

TEST(CaptureWorkerProtocolTest, AWriterWhoseReaderIsGoneFailsAndSendsNoMore) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  std::signal(SIGPIPE, SIG_IGN);
  TWorkerFrameWriter writer(fds[1]);
  EXPECT_FALSE(writer.Send(TWorkerFrame::Done, {}));
  EXPECT_FALSE(writer.Send(TWorkerFrame::Done, {}));
  ::close(fds[1]);
}

TEST(CaptureWorkerEndTest, AWorkersEndIsToldByItsSignalOrStatus) {
  EXPECT_EQ(DescribeWorkerEnd(SIGSEGV), "ended on signal SIGSEGV (Segmentation fault)");
  EXPECT_EQ(DescribeWorkerEnd(SIGABRT), "ended on signal SIGABRT (Aborted)");
  EXPECT_EQ(DescribeWorkerEnd(3 << 8), "ended with exit status 3");
}

std::unique_ptr<TTWDatafeederCapture> AdoJob(const std::string& connection,
                                             const std::vector<std::pair<std::string, std::string>>& requests) {
  auto job = std::make_unique<TTWDatafeederCapture>();
  job->SetConnectorType(common::kConnectorADO);
  job->ConnectionString = connection;
  job->Password = "Sesame42";
  capture_test::AddSqlRequests(*job, requests);
  return job;
}

TEST(CaptureWorkerProcessTest, AWorkerThatCannotStartFailsItsJob) {
  TWorkerRun run(AdoJob("Provider=MSDASQL;DSN=x", {{"Q", "SELECT 1"}}), {"/nonexistent/kestrin", {}});
  ASSERT_TRUE(run.Finish());
  EXPECT_EQ(run.Error(), "The capture process could not be started: /nonexistent/kestrin: No such file or directory");
}

TEST(CaptureWorkerProcessTest, AWorkerThatEndsOrSaysWhatItMustNotFailsItsJobWithALine) {
  struct Case {
    std::string script;
    std::string error;
  } cases[] = {
      {"kill -SEGV $$", "The capture process ended on signal SIGSEGV (Segmentation fault) before the capture was done"},
      {"exit 3", "The capture process ended with exit status 3 before the capture was done"},
      // Ended before its job was even read.
      {"exec 3<&-; kill -KILL $$", "The capture process ended on signal SIGKILL (Killed) before the capture was done"},
      {"printf 'Z\\000\\000\\000\\000' >&4; exec sleep 600",
       "The capture process sent a message of an unknown kind (90)"},
      {"printf 'L\\377\\377\\377\\377' >&4; exec sleep 600",
       "The capture process sent more than the 63 MiB a posted job holds"},
  };
  for (const auto& c : cases) {
    TWorkerRun run(AdoJob("Provider=MSDASQL;DSN=x", {{"Q", "SELECT 1"}}), ShellWorker(c.script));
    // A worker that must be ended is ended at once, not after a grace.
    ASSERT_TRUE(run.Finish(Slowed(std::chrono::seconds(10)))) << c.script;
    EXPECT_EQ(run.Error(), c.error) << c.script;
  }
}

TEST(CaptureWorkerProcessTest, BytesAfterTheWorkersEndLeaveItsJobAsItEnded) {
  // What comes after the end, from the worker or from a process of its that
  // still holds the pipe, is not read.
  struct Case {
    std::string script;
    std::string error;
  } cases[] = {
      {"printf 'K\\000\\000\\000\\000' >&4; printf 'L\\377\\377\\377\\377 and more' >&4", ""},
      {"printf 'F\\006\\000\\000\\000failedZ\\000\\000\\000\\000' >&4", "failed"},
      {"printf 'K\\000\\000\\000\\000' >&4; (exec 3<&-; while printf 'late' >&4; do :; done) &", ""},
  };
  for (const auto& c : cases) {
    TWorkerRun run(AdoJob("Provider=MSDASQL;DSN=x", {{"Q", "SELECT 1"}}), ShellWorker(c.script));
    ASSERT_TRUE(run.Finish(Slowed(std::chrono::seconds(30)))) << c.script;
    EXPECT_EQ(run.Error(), c.error) << c.script;
  }
}

TEST(CaptureWorkerProcessTest, ACancelWhileTheJobIsSentClosesTheJobPipe) {
  // A job larger than the pipe holds, to a worker that reads it only once
  // told to: the cancel comes while the job is being sent. The worker then
  // reads to the end of its pipe, which comes only when the pipe is closed,
  // and says so.
  TempDir dir;
  auto job = AdoJob("Provider=MSDASQL;DSN=x", {{"Q", "SELECT 1"}});
  dynamic_cast<common::TTWSQLCaptureRequest&>(job->Requests->Items(0)).SQL.emplace_back(4 << 20, '-');
  TWorkerRun run(std::move(job), ShellWorker("while [ ! -e '" + dir / "go" +
                                             "' ]; do sleep 0.02; done; cat <&3 > /dev/null; "
                                             "echo > '" +
                                             dir / "read-to-the-end" + "'"));
  run.Cancel();
  WriteFile(dir / "go", "");
  ASSERT_TRUE(run.Finish(Slowed(std::chrono::seconds(30))));
  EXPECT_EQ(run.Error(), "Capture cancelled by the service stop");
  EXPECT_TRUE(std::filesystem::exists(dir / "read-to-the-end"));
}

// The processes this one started that still run.
std::vector<pid_t> Children() { return capture_test::ChildrenOf(::getpid()); }

// The names of a process's open descriptors.
std::set<std::string> OpenDescriptors(pid_t pid) {
  std::set<std::string> fds;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    fds.insert(entry.path().filename());
  return fds;
}

TEST(CaptureWorkerProcessTest, AWorkerHasItsPipesAloneAndIsKilledWhenItIgnoresTheCancel) {
  TempDir dir;
  // A descriptor of this process that a careless start would pass on.
  const int leaked = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(leaked, 0);
  TWorkerRun run(AdoJob("Provider=MSDASQL;DSN=x;PWD=Sesame42", {{"Q", "SELECT 1"}}), ShellWorker("exec sleep 600"));
  pid_t worker = -1;
  // Its name changes as its exec starts, its command line a moment later:
  // it is the worker once both say sleep.
  ASSERT_TRUE(WaitUntil([&] {
    for (pid_t child : Children()) {
      const std::string proc = "/proc/" + std::to_string(child);
      if (ProcFile(proc + "/comm") == "sleep\n" && ProcFile(proc + "/cmdline").find("sleep") != std::string::npos)
        worker = child;
    }
    return worker > 0;
  }));
  ::close(leaked);
  // What it opens as it starts (sleep reads the locale's files) it closes
  // again; a descriptor of the service would stay.
  const std::set<std::string> pipesAlone{"0", "1", "2", "3", "4"};
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors(worker) == pipesAlone; }))
      << ::testing::PrintToString(OpenDescriptors(worker));
  // The job, password and all, comes on its pipe, never on the command line
  // or in the environment.
  const std::string seen = ProcFile("/proc/" + std::to_string(worker) + "/cmdline") +
                           ProcFile("/proc/" + std::to_string(worker) + "/environ");
  EXPECT_NE(seen.find("sleep"), std::string::npos);
  EXPECT_EQ(seen.find("Sesame42"), std::string::npos);

  const auto cancelled = std::chrono::steady_clock::now();
  run.Cancel();
  ASSERT_TRUE(run.Finish(Slowed(std::chrono::seconds(20))));
  const auto took = std::chrono::steady_clock::now() - cancelled;
  EXPECT_EQ(run.Error(), "Capture cancelled by the service stop");
  EXPECT_GE(took, std::chrono::milliseconds(kCaptureWorkerGraceMs));
  EXPECT_LT(took, std::chrono::milliseconds(kCaptureWorkerGraceMs) + Slowed(std::chrono::seconds(5)));
  EXPECT_NE(::kill(worker, 0), 0);
}

bool HaveSqliteOdbc() {
  if (std::system("odbcinst -q -d -n SQLite3 > /dev/null 2>&1") == 0 &&
      std::system("command -v sqlite3 > /dev/null 2>&1") == 0)
    return true;
  if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) ADD_FAILURE() << "SQLite3 or its ODBC driver is missing";
  return false;
}

// A SQLite database made by the command-line tool, and the ADO connection
// string that reaches it through the SQLite ODBC driver.
std::string SqliteDatabase(const TempDir& dir, const std::string& sql) {
  WriteFile(dir / "setup.sql", sql);
  EXPECT_EQ(std::system(("sqlite3 '" + dir / "data.db" + "' < '" + dir / "setup.sql" + "'").c_str()), 0);
  return "Provider=MSDASQL;Driver=SQLite3;Database=" + dir / "data.db";
}

TEST(CaptureWorkerProcessTest, AJobRunsInTheKestrinWorkerWithItsLinesAndDatasets) {
  if (!HaveSqliteOdbc()) GTEST_SKIP() << "install sqlite3, unixodbc and libsqliteodbc";
  TempDir dir;
  const std::string connection = SqliteDatabase(
      dir, "CREATE TABLE trips (n INTEGER, who TEXT); INSERT INTO trips VALUES (1, 'Åsa'), (2, NULL);\n");
  TWorkerRun run(AdoJob(connection, {{"TRIPS", "SELECT n, who FROM trips ORDER BY n"},
                                     {"BAD", "SELECT * FROM no_such_table"},
                                     {"NEVER", "SELECT 1 AS n"}}),
                 KestrinWorker());
  ASSERT_TRUE(run.Finish());
  // As the service itself would have run it: the earlier dataset kept, the
  // failing request's error raised after the disconnect.
  EXPECT_NE(run.Error().find("no such table: no_such_table"), std::string::npos) << run.Error();
  ASSERT_EQ(run.Job().Datasets->Count(), 1);
  EXPECT_EQ(run.Job().Datasets->Items(0).Name, "TRIPS");
  EXPECT_EQ(run.Job().Datasets->Items(0).ReadTable().Rows,
            (std::vector<common::TTableRow>{{int64_t{1}, std::string("Åsa")}, {int64_t{2}, std::monostate{}}}));
  EXPECT_EQ(run.Log().All(), (Lines{"Connecting to data source", "Processing request tag TRIPS",
                                    "Query for request tag TRIPS returned 2 rows", "Processing request tag BAD",
                                    "Disconnected from data source"}));
}

TEST(CaptureWorkerProcessTest, AWorkerPastItsMemoryBoundIsEndedWithALine) {
  if (!HaveSqliteOdbc()) GTEST_SKIP() << "install sqlite3, unixodbc and libsqliteodbc";
  TempDir dir;
  const std::string connection = SqliteDatabase(dir, "CREATE TABLE t (n INTEGER);\n");
  // 600 MB asked for against a bound of 256 MiB.
  constexpr int64_t kBound = int64_t{256} << 20;
  TWorkerRun run(AdoJob(connection, {{"BIG", "SELECT zeroblob(300000000) AS a, zeroblob(300000000) AS b"}}),
                 KestrinWorker(), kBound);
  ASSERT_TRUE(run.Finish());
  EXPECT_EQ(run.Error(), "Memory exhausted: the capture process took more than the 256 MiB it may use");
  EXPECT_EQ(run.Job().Datasets->Count(), 0);
}

TEST(CaptureWorkerProcessTest, ACancelEndsALongQueryInTheWorkerAtOnceAndOnTheServer) {
  // The engine's own cancel ends the query in the worker (the worker ends
  // its capture itself, disconnecting), not the kill after the grace; a
  // MariaDB query is gone from the server by then.
  TempDir dir;
  struct Case {
    const char* engine;
    std::function<bool()> available;
    std::function<std::unique_ptr<TTWDatafeederCapture>()> job;
    std::function<bool()> running;  // the query runs on its server
    std::function<bool()> gone;     // and no longer
  } cases[] = {
      {"MariaDB", [] { return !capture_test::MariaDbSocket().empty(); },
       [] {
         auto job = std::make_unique<TTWDatafeederCapture>();
         capture_test::UseTestMariaDb(*job);
         capture_test::AddSqlRequests(*job, {{"SLOW", "SELECT SLEEP(603) AS slept"}});
         return job;
       },
       [] {
         auto watcher = platform::OpenMariaDb(capture_test::TestMariaDbParams(capture_test::MariaDbSocket()));
         return capture_test::RunningStatements(*watcher, "SELECT SLEEP(603)") > 0;
       },
       [] {
         auto watcher = platform::OpenMariaDb(capture_test::TestMariaDbParams(capture_test::MariaDbSocket()));
         return capture_test::RunningStatements(*watcher, "SELECT SLEEP(603)") == 0;
       }},
      {"SQLite", [] { return HaveSqliteOdbc(); },
       [&dir] {
         return AdoJob(
             SqliteDatabase(dir, "CREATE TABLE t (n INTEGER);\n"),
             {{"SLOW", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) AS n FROM c"}});
       },
       [] { return true; }, [] { return true; }},
  };
  for (const auto& c : cases) {
    if (!c.available()) {
      if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) ADD_FAILURE() << c.engine << " is missing";
      continue;
    }
    TWorkerRun run(c.job(), KestrinWorker());
    ASSERT_TRUE(WaitUntil([&] { return run.Done() || (run.Log().Holds("Processing request tag SLOW") && c.running()); },
                          Slowed(std::chrono::seconds(30))))
        << c.engine;
    ASSERT_FALSE(run.Done()) << c.engine << ": " << run.Error();
    const auto cancelled = std::chrono::steady_clock::now();
    run.Cancel();
    ASSERT_TRUE(run.Finish()) << c.engine;
    const auto took = std::chrono::steady_clock::now() - cancelled;
    EXPECT_FALSE(run.Error().empty()) << c.engine;
    const Lines lines = run.Log().All();
    ASSERT_FALSE(lines.empty()) << c.engine;
    EXPECT_EQ(lines.back(), "Disconnected from data source") << c.engine << ": " << run.Error();
    EXPECT_LT(took, std::chrono::milliseconds(kCaptureWorkerGraceMs)) << c.engine;
    EXPECT_TRUE(c.gone()) << c.engine;
  }
}

TEST(CaptureWorkerProcessTest, AQueryEndedEarlyInTheWorkerIsEndedOnTheServerBeforeTheWorkerGoes) {
  // The query's first row fails its conversion, and a scan of hours that
  // returns nothing follows: only the "KILL QUERY" that a thread of the
  // worker sends aside ends it on the server, so the worker waits for it.
  if (capture_test::MariaDbSocket().empty()) {
    if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "the MariaDB server was not started";
    GTEST_SKIP() << "no MariaDB server: run through scripts/run-tests.sh to start one";
  }
  capture_test::RunMariaDbSql(
      "DROP TABLE IF EXISTS worker_early_end;\n"
      "SET SESSION sql_mode = 'ALLOW_INVALID_DATES';\n"
      "CREATE TABLE worker_early_end (id INT NOT NULL PRIMARY KEY, d DATE);\n"
      "INSERT INTO worker_early_end VALUES (1, '2024-02-31'), (2, '2024-03-01');\n");
  auto job = std::make_unique<TTWDatafeederCapture>();
  capture_test::UseTestMariaDb(*job);
  capture_test::AddSqlRequests(*job,
                               {{"EARLY",
                                 "SELECT d, REPEAT('x', 1000000) AS filler, IF(id = 1, 0,"
                                 " (SELECT COUNT(*) FROM seq_1_to_1000000000000 s WHERE s.seq + 0 = e.id - 7)) AS n"
                                 " FROM worker_early_end e"}});
  TWorkerRun run(std::move(job), KestrinWorker());
  ASSERT_TRUE(run.Finish());
  EXPECT_EQ(run.Error(), "Unexpected value \"2024-02-31\" in column d");
  auto watcher = platform::OpenMariaDb(capture_test::TestMariaDbParams(capture_test::MariaDbSocket()));
  EXPECT_TRUE(WaitUntil([&] { return capture_test::RunningStatements(*watcher, "SELECT d, REPEAT(") == 0; }));
}

TEST(CaptureWorkerProcessTest, TemporaryFilesPastTheirBoundEndTheWorkerWithALine) {
  // SQLite keeps the rows of a DISTINCT in a temporary table, which spills
  // to a file it deletes as it opens it: hundreds of MiB against a bound of
  // 16 MiB.
  if (!HaveSqliteOdbc()) GTEST_SKIP() << "install sqlite3, unixodbc and libsqliteodbc";
  TempDir dir;
  const std::string connection = SqliteDatabase(dir, "CREATE TABLE t (n INTEGER);\n");
  constexpr int64_t kBound = int64_t{16} << 20;
  TWorkerRun run(AdoJob(connection, {{"SPILL",
                                      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000)"
                                      " SELECT COUNT(*) AS n FROM (SELECT DISTINCT x, randomblob(1000) AS b FROM c)"}}),
                 KestrinWorker(), kCaptureWorkerMemoryLimit, kBound);
  ASSERT_TRUE(run.Finish());
  EXPECT_EQ(run.Error(),
            "Temporary space exhausted: the capture process's temporary files took more than the 16 MiB they may use");
  EXPECT_EQ(run.Job().Datasets->Count(), 0);
}

}  // namespace
}  // namespace kestrin::datafeed
