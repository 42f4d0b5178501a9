/*
 * Tests for the capture processor and its helpers: splitting a connection text into host and
 * database, hiding secrets in log text, loading a client library, and running jobs end to end.
 * Jobs are pushed onto the pending queue, and each Feed step can start a worker that runs one job
 * through a module and puts the result on the finished queue. A later Feed posts finished jobs
 * through the fixture's link. The gate classes swap in a module that blocks in Connect until the
 * expected number of workers arrive or the capture is cancelled, so tests can observe workers
 * running at once and what Stop does to them.
 */
#include "datafeed/capture_processor.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "datafeed/capture_test_support.h"
#include "platform/db_driver.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using capture_test::CaptureFixture;
using capture_test::CaptureLogLines;
using capture_test::RunJob;
using common::TTWDatafeederCapture;
using kestrin::testing::TempDir;
using kestrin::testing::WaitUntil;
using kestrin::testing::WriteFile;
using Lines = std::vector<std::string>;

// Company 12 is fixed and the definition id defaults to 7; tests use these ids to match posted
// jobs and log lines.
std::unique_ptr<TTWDatafeederCapture> NewJob(uint8_t connector, int32_t definitionID = 7) {
  auto job = std::make_unique<TTWDatafeederCapture>();
  job->CompanyID = 12;
  job->DefinitionID = definitionID;
  job->SetConnectorType(connector);
  return job;
}

// Requests->Add returns the base request type; the reference cast throws std::bad_cast if the
// job's connector does not add file requests. Definitions read NAME:type with an optional size,
// comma-separated.
void AddFile(TTWDatafeederCapture& job, const std::string& name, const std::string& path,
             const std::string& definition) {
  auto& request = dynamic_cast<common::TTWFileCaptureRequest&>(job.Requests->Add());
  request.Name = name;
  request.FileName = path;
  request.FieldDefinition = definition;
}

// Only the first colon splits, so the Windows path keeps its drive colon. With no colon the host
// is LOCALHOST, and a leading colon gives an empty host.
TEST(CaptureTextsTest, HostOfAndDatabaseOf) {
  struct Case {
    const char* text;
    const char* host;
    const char* database;
  } cases[] = {
      {"dbserver:sales", "dbserver", "sales"},
      {"sales", "LOCALHOST", "sales"},
      {":sales", "", "sales"},
      {"dbserver:C:\\data\\sales.fdb", "dbserver", "C:\\data\\sales.fdb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostOf(c.text), c.host) << c.text;
    EXPECT_EQ(DatabaseOf(c.text), c.database) << c.text;
  }
}

// Both the job password and the braced PWD value from the connection string are replaced by eight
// asterisks whatever their length: "Sesame42" has 8 characters and "a;b" only 3, yet each becomes
// ********.
TEST(CaptureTextsTest, SecretsAreHidden) {
  TTWDatafeederCapture job;
  job.Password = "Sesame42";
  job.ConnectionString = "Provider=MSDASQL;DSN=x;PWD={a;b}";
  EXPECT_EQ(HideSecrets(job, "login Sesame42 and a;b refused"), "login ******** and ******** refused");
}

// Load must throw EDbError rather than return; the message must name the library that could not be
// found.
TEST(CaptureDriverTest, AMissingClientLibraryIsNamed) {
  try {
    platform::TDbLibrary::Load("libkestrin-no-such-client.so.9");
    FAIL() << "loaded";
  } catch (const platform::EDbError& e) {
    EXPECT_NE(std::string(e.what()).find("Unable to load client library libkestrin-no-such-client.so.9"),
              std::string::npos)
        << e.what();
  }
}

class CaptureProcessorTest : public ::testing::Test {
 protected:
  CaptureFixture fixture_;
  // processor_ reads fixture_.Feeder() while it is built, so fixture_ must be declared first.
  TCaptureProcessor processor_{fixture_.Feeder()};
};

// The job fails before connecting, so the log holds only the error, and the ids still come back so
// the result can be matched to its job.
TEST_F(CaptureProcessorTest, UnsupportedConnectorAnswersWithTheCaptureError) {
  auto job = RunJob(fixture_, processor_, NewJob(common::kConnectorZeos6));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->CompanyID, 12);
  EXPECT_EQ(job->DefinitionID, 7);
  EXPECT_EQ(job->Datasets->Count(), 0);
  EXPECT_EQ(CaptureLogLines(job->Log), Lines{"Error during capture: Unknown or unsupported connector type 2 (Zeos 6)"});
}

// Here the failure comes from inside Connect, so "Connecting" is logged first and the reason is
// shown in brackets.
TEST_F(CaptureProcessorTest, DBExpressDefaultSubTypeFailsToConnect) {
  auto request = NewJob(common::kConnectorDBExpress);
  request->ConnectorSubType = common::kSubTypeDefault;
  auto job = RunJob(fixture_, processor_, std::move(request));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->Datasets->Count(), 0);
  EXPECT_EQ(CaptureLogLines(job->Log),
            (Lines{"Connecting to data source",
                   "Unable to connect to data source [Unsupported connector settings (DBExpress/Default)]"}));
}

TEST_F(CaptureProcessorTest, ConnectionFailureAnswersWithItsLogAndNoSecrets) {
  // Each fails inside Connect: a provider without a translation, and a
  // MariaDB socket where no server listens.
  TempDir dir;
  auto ado = NewJob(common::kConnectorADO);
  ado->ConnectionString = "Provider=Unheard.Of;Data Source=x;Password=Sesame43";
  // Both the job password and the one inside the connection string must stay out of the log.
  ado->Password = "Sesame42";
  auto job = RunJob(fixture_, processor_, std::move(ado));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->Datasets->Count(), 0);
  EXPECT_EQ(CaptureLogLines(job->Log), (Lines{"Connecting to data source",
                                              "Unable to connect to data source [Unsupported ADO provider "
                                              "\"Unheard.Of\"]"}));

  auto mysql = NewJob(common::kConnectorDBExpress);
  mysql->ConnectorSubType = common::kSubTypeMySQLDirect;
  // The part before the colon is the host, and here it is a socket path where no server listens,
  // so the connect attempt fails.
  mysql->ConnectionString = dir / "nobody.sock" + ":sales";
  mysql->UserName = "capture";
  mysql->Password = "Sesame42";
  job = RunJob(fixture_, processor_, std::move(mysql));
  ASSERT_TRUE(job);
  Lines lines = CaptureLogLines(job->Log);
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "Connecting to data source");
  EXPECT_EQ(lines[1], "Unable to connect to DBExpress:My SQL Direct");
  EXPECT_TRUE(lines[2].starts_with("Unable to connect to data source [")) << lines[2];
  // "Sesame4" matches both passwords, 42 and 43, with one search.
  for (const auto& line : lines) EXPECT_EQ(line.find("Sesame4"), std::string::npos) << line;
}

// The missing two.csv is logged and skipped while THREE still loads. The quoted "Smith, Bo" stays
// one field, and CRLF line ends plus a blank final line give only one row.
TEST_F(CaptureProcessorTest, CsvJobSkipsAMissingFile) {
  TempDir dir;
  WriteFile(dir / "one.csv", "ID,NAME\n1,Anna\n2,\"Smith, Bo\"\n");
  WriteFile(dir / "three.csv", "WHEN\r\n2026-03-04\r\n\r\n");
  auto request = NewJob(common::kConnectorFileSystem);
  AddFile(*request, "ONE", dir / "one.csv", "ID:integer,NAME:text:30");
  AddFile(*request, "TWO", dir / "two.csv", "ID:integer");
  AddFile(*request, "THREE", dir / "three.csv", "WHEN:date");
  auto job = RunJob(fixture_, processor_, std::move(request));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 2);
  EXPECT_EQ(job->Datasets->Items(0).Name, "ONE");
  EXPECT_EQ(job->Datasets->Items(1).Name, "THREE");
  common::TDataTable one = job->Datasets->Items(0).ReadTable();
  ASSERT_EQ(one.Rows.size(), 2u);
  EXPECT_EQ(one.Rows[1], (common::TTableRow{int64_t{2}, std::string("Smith, Bo")}));
  common::TDataTable three = job->Datasets->Items(1).ReadTable();
  ASSERT_EQ(three.Rows.size(), 1u);
  EXPECT_EQ(three.Rows[0][0], common::TTableValue(platform::EncodeDate(2026, 3, 4)));
  EXPECT_EQ(CaptureLogLines(job->Log),
            (Lines{"Connecting to data source", "Loading file \"" + dir / "one.csv" + "\" for request tag ONE",
                   "Successfully added file", "Loading file \"" + dir / "two.csv" + "\" for request tag TWO",
                   "Failed to find file: " + dir / "two.csv",
                   "Loading file \"" + dir / "three.csv" + "\" for request tag THREE", "Successfully added file",
                   "Disconnected from data source"}));
}

// An empty file is logged and skipped. A bad value ends the job, so NEVER is not processed. GOOD's
// dataset is kept, while the empty file and the failed one add none.
TEST_F(CaptureProcessorTest, FailingRequestKeepsTheEarlierDatasets) {
  TempDir dir;
  WriteFile(dir / "good.csv", "N\n1\n");
  WriteFile(dir / "empty.csv", "");
  WriteFile(dir / "bad.csv", "N\n1\nlots\n");
  auto request = NewJob(common::kConnectorFileSystem);
  AddFile(*request, "GOOD", dir / "good.csv", "N:integer");
  AddFile(*request, "EMPTY", dir / "empty.csv", "N:integer");
  AddFile(*request, "BAD", dir / "bad.csv", "N:integer");
  AddFile(*request, "NEVER", dir / "good.csv", "N:integer");
  auto job = RunJob(fixture_, processor_, std::move(request));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1);
  EXPECT_EQ(job->Datasets->Items(0).Name, "GOOD");
  Lines lines = CaptureLogLines(job->Log);
  const std::string error = "Invalid Integer value \"lots\" for field N at line 3";
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[4], "Empty file: " + dir / "empty.csv");
  EXPECT_EQ(
      Lines(lines.end() - 3, lines.end()),
      (Lines{"Failed to load file: " + error, "Disconnected from data source", "Error during capture: " + error}));
}

// Both jobs fail fast on the unsupported connector and wait in the finished queue. With FailPosts
// = 1 the next Feed throws and both jobs stay queued, and the Feed after that posts both.
TEST_F(CaptureProcessorTest, AFailedPostKeepsTheJobForTheNextStep) {
  TempDir dir;
  processor_.LockPendingQueue().Push(NewJob(common::kConnectorZeos6, 1));
  processor_.LockPendingQueue().Push(NewJob(common::kConnectorZeos6, 2));
  processor_.Feed();
  processor_.Feed();
  ASSERT_TRUE(WaitUntil([&] { return processor_.LockFinishedQueue().Count() == 2; }));
  fixture_.Link().FailPosts = 1;
  EXPECT_THROW(processor_.Feed(), std::runtime_error);
  EXPECT_EQ(processor_.LockFinishedQueue().Count(), 2u);
  processor_.Feed();
  ASSERT_EQ(fixture_.Link().Posted(), 2);
  // The posting order is not fixed, so the ids are compared as a set.
  std::set<int32_t> ids{fixture_.Link().Job(0)->DefinitionID, fixture_.Link().Job(1)->DefinitionID};
  EXPECT_EQ(ids, (std::set<int32_t>{1, 2}));
}

// A data source that holds its workers until every one of them runs, or
// until the capture is cancelled.
class TGate {
 public:
  explicit TGate(int expected) : expected_(expected) {}
  // True when all arrived, false when cancelled or out of time.
  bool Arrive(TCaptureCancel& cancel) {
    // Each arrival notifies all waiters so they recheck the predicate. The wait gives up after 30
    // seconds. opened_ lets Wake release every waiter, and the result is true only if the
    // predicate held and the capture was not cancelled.
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return arrived_ >= expected_ || cancel.Cancelled() || opened_;
    }) && !cancel.Cancelled();
  }
  // Read under the mutex so tests can poll the count while workers write it.
  int Arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }
  // Sets opened_ under the mutex before notifying, so a waiter cannot miss the wakeup.
  void Wake() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int expected_;
  int arrived_ = 0;
  bool opened_ = false;
};

// A module whose Connect waits at the shared gate and whose CaptureRequest does nothing, so its
// jobs produce no datasets.
class TGateModule : public TdmDFCapture {
 public:
  TGateModule(common::TTWStreamLog& log, TTWDatafeederCapture* job, TCaptureCancel& cancel, TGate& gate)
      : TdmDFCapture(log, job, cancel), gate_(gate) {}
  void Connect() override {
    // Cancel wakes the gate through the hook, as a driver's cancel call does.
    Cancel().SetHook([this] { gate_.Wake(); });
    // A timeout or cancel becomes a connect failure that the processor handles like a real one.
    if (!gate_.Arrive(Cancel())) throw std::runtime_error("not all workers ran together");
  }
  // Clearing the hook stops a later cancel from reaching a gate this job no longer waits on.
  void Disconnect() override { Cancel().SetHook({}); }
  void CaptureRequest(common::TTWCaptureRequest&) override {}

 private:
  TGate& gate_;
};

// Every job the processor runs gets a TGateModule sharing the same gate.
class GateProcessor : public TCaptureProcessor {
 public:
  GateProcessor(TDataFeeder& feeder, TGate& gate) : TCaptureProcessor(feeder), gate_(gate) {}
  std::unique_ptr<TdmDFCapture> CreateModule(TTWDatafeederCapture& job, common::TTWStreamLog& log,
                                             TCaptureCancel& cancel) override {
    return std::make_unique<TGateModule>(log, &job, cancel, gate_);
  }

 private:
  TGate& gate_;
};

// With a gate of 3, no worker can get past Connect before the third arrives, so the test passes
// only if three workers run at the same time.
TEST(CaptureProcessorWorkersTest, ThreeJobsStartOneWorkerPerStepAndRunAtOnce) {
  CaptureFixture fixture;
  TGate gate(3);
  GateProcessor processor(fixture.Feeder(), gate);
  for (int id = 1; id <= 3; ++id) processor.LockPendingQueue().Push(NewJob(common::kConnectorADO, id));
  for (int step = 1; step <= 3; ++step) {
    processor.Feed();
    // One more worker per step, and it takes one job.
    ASSERT_TRUE(WaitUntil([&] { return gate.Arrived() == step; }));
    EXPECT_EQ(processor.LockPendingQueue().Count(), static_cast<std::size_t>(3 - step));
  }
  // Posting happens only inside Feed, so Feed is called again on each poll until all three jobs
  // are posted.
  ASSERT_TRUE(WaitUntil([&] {
    processor.Feed();
    return fixture.Link().Posted() == 3;
  }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CaptureLogLines(fixture.Link().Job(i)->Log),
              (Lines{"Connecting to data source", "Disconnected from data source"}));
  }
  EXPECT_TRUE(WaitUntil([&] { return processor.RunningWorkers() == 0; }));
}

// A gate of 99 never fills, so worker 1 waits in Connect until Stop cancels it through the hook.
TEST(CaptureProcessorWorkersTest, StopCancelsRunningCapturesAndDropsQueuedJobs) {
  CaptureFixture fixture;
  TGate gate(99);
  GateProcessor processor(fixture.Feeder(), gate);
  processor.LockPendingQueue().Push(NewJob(common::kConnectorADO, 1));
  processor.LockPendingQueue().Push(NewJob(common::kConnectorADO, 2));
  processor.Feed();
  ASSERT_TRUE(WaitUntil([&] { return gate.Arrived() == 1; }));
  // Stop returns with no worker running. The finished job 1 is dropped unposted and job 2 is
  // dropped unrun, each with a service-log line.
  processor.Stop();
  EXPECT_EQ(processor.RunningWorkers(), 0);
  // The cancelled job finished and was dropped with the one never run.
  EXPECT_EQ(processor.LockPendingQueue().Count(), 0u);
  EXPECT_EQ(processor.LockFinishedQueue().Count(), 0u);
  Lines log = fixture.ServiceLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Capture job dropped at stop, not run [Company - 12, Def Id - 2]"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Capture job dropped at stop, not posted [Company - 12, Def Id - 1]"),
            log.end());
  // No step starts a worker after the stop.
  processor.LockPendingQueue().Push(NewJob(common::kConnectorADO, 3));
  // After Stop, a pushed job stays unrun and no worker starts.
  processor.Feed();
  EXPECT_EQ(processor.RunningWorkers(), 0);
}

}  // namespace
}  // namespace kestrin::datafeed
