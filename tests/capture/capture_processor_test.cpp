/*
 * Tests the capture processor and the text helpers it relies on: splitting host and database,
 * masking passwords in log texts, parsing InterBase and ADO connection texts, and naming a client
 * library that fails to load. Most tests hand a job to RunJob with the shared CaptureFixture and
 * compare the answered job's datasets and log lines. Posting tests queue finished jobs and drive
 * Feed against the fixture's link to check retries, refusals and drops. Worker tests replace the
 * capture module through CreateModule with scripted data sources that block on a mutex and
 * condition variable shared with the test thread, so the test can hold a worker in Connect and
 * watch how Stop cancels it, waits and leaves it.
 */
#include "capture/capture_processor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <set>
#include <sstream>

#include "capture/capture_test_support.h"
#include "platform/db_driver.h"
#include "platform/thread.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using capture_test::CaptureFixture;
using capture_test::CaptureLogLines;
using capture_test::RunJob;
using common::TTWDatafeederCapture;
using kestrin::testing::Slowed;
using kestrin::testing::TempDir;
using kestrin::testing::WaitUntil;
using kestrin::testing::WriteFile;
using Lines = std::vector<std::string>;

// Company 12 and the definition id are what the service log quotes as "[Company - 12, Def Id -
// n]"; the default id 7 is what the plain job tests expect back.
std::unique_ptr<TTWDatafeederCapture> NewJob(uint8_t connector, int32_t definitionID = 7) {
  auto job = std::make_unique<TTWDatafeederCapture>();
  job->CompanyID = 12;
  job->DefinitionID = definitionID;
  job->SetConnectorType(connector);
  return job;
}

// The dynamic_cast to a reference throws std::bad_cast unless Requests->Add() made a file request.
// The definition lists fields as NAME:type, with an optional length after a second colon,
// separated by commas.
void AddFile(TTWDatafeederCapture& job, const std::string& name, const std::string& path,
             const std::string& definition) {
  auto& request = dynamic_cast<common::TTWFileCaptureRequest&>(job.Requests->Add());
  request.Name = name;
  request.FileName = path;
  request.FieldDefinition = definition;
}

// A text without a colon gets the host LOCALHOST. A leading colon gives an empty host. Only the
// first colon splits, so a drive letter such as C: stays in the database path.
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

TEST(CaptureTextsTest, SecretsAreHidden) {
  // The password values of connection strings are masked wherever a text
  // quotes one, and nothing else: a short password garbles no fixed text.
  struct Case {
    const char* password;
    const char* connection;
    const char* text;
    const char* hidden;
  } cases[] = {
      {"e", "", "Connecting to data source", "Connecting to data source"},
      {"e", "", "Unable to connect: Driver=FreeTDS;UID=sa;PWD=e;Server=db",
       "Unable to connect: Driver=FreeTDS;UID=sa;PWD=********;Server=db"},
      {"Sesame42", "", "password = Sesame42 and more", "password = ******** and more"},
      {"", "Provider=MSDASQL;DSN=x;PWD={a;b}", "DSN=x;PWD={a;b};UID=u failed", "DSN=x;PWD=********;UID=u failed"},
      {"", "Provider=MSDASQL;Extended Properties=\"DRIVER=x;PWD=in side\"",
       "bad: Extended Properties=\"DRIVER=x;PWD=in side\"", "bad: Extended Properties=\"DRIVER=x;PWD=********\""},
      {"", "", "User Password='a''b' refused; Pwd=unknown", "User Password=******** refused; Pwd=********"},
  };
  // A fresh job per case, so no case's Password or ConnectionString reaches the next.
  for (const auto& c : cases) {
    TTWDatafeederCapture job;
    job.Password = c.password;
    job.ConnectionString = c.connection;
    // By the cases, the job's own Password is masked wherever it appears, and so is any value
    // after a PWD or Password key in the text. A braced value such as {a;b}, or a value with a
    // doubled quote such as 'a''b', is masked whole. Inside a quoted Extended Properties value,
    // the mask stops at the closing quote, which is kept.
    EXPECT_EQ(HideSecrets(job, c.text), c.hidden) << c.text;
  }
}

// Without a codepage part the code page is WIN1252. A "; codepage = X" suffix is cut off with its
// spaces trimmed. A semicolon that is followed by no codepage key stays part of the path.
TEST(CaptureTextsTest, InterBaseConnectionNamesItsCodePage) {
  struct Case {
    const char* text;
    const char* database;
    const char* codePage;
  } cases[] = {
      {"/srv/sales.fdb", "/srv/sales.fdb", "WIN1252"},
      {"dbhost:C:\\data\\sales.fdb; codepage = WIN1250", "dbhost:C:\\data\\sales.fdb", "WIN1250"},
      {"/srv/odd;name.fdb", "/srv/odd;name.fdb", "WIN1252"},
  };
  for (const auto& c : cases) {
    TInterBaseConnection connection = ParseInterBaseConnection(c.text);
    EXPECT_EQ(connection.Database, c.database) << c.text;
    EXPECT_EQ(connection.CodePage, c.codePage) << c.text;
  }
}

// By the expected text, Provider and Persist Security Info are dropped and User ID becomes UID.
// The quoted Extended Properties are unwrapped and appended. The bare trailing y, which has no
// key, is not passed on.
TEST(CaptureTextsTest, AdoDataLinkPassesItsExtendedProperties) {
  EXPECT_EQ(TdmDFCapture_ADO::TranslateConnectionString(
                "Provider=MSDASQL.1;Persist Security Info=False;User ID=u;"
                "Extended Properties=\"DRIVER=SQLite3;Database=/srv/a b.db;PWD=x;y\""),
            "UID=u;DRIVER=SQLite3;Database=/srv/a b.db;PWD=x");
}

// FAIL is reached only if Load returns. The check is that the EDbError message names the library
// it tried.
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

// fixture_ is declared before processor_, so it is built first and its feeder's capture host
// exists when processor_ takes it.
class CaptureProcessorTest : public ::testing::Test {
 protected:
  CaptureFixture fixture_;
  TCaptureProcessor processor_{fixture_.Feeder().CaptureHost()};
};

// Zeos 6 is answered at once. The company and definition ids survive, there are no datasets, and
// the log has only the error line quoting connector type 2.
TEST_F(CaptureProcessorTest, UnsupportedConnectorAnswersWithTheCaptureError) {
  auto job = RunJob(fixture_, processor_, NewJob(common::kConnectorZeos6));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->CompanyID, 12);
  EXPECT_EQ(job->DefinitionID, 7);
  EXPECT_EQ(job->Datasets->Count(), 0);
  EXPECT_EQ(CaptureLogLines(job->Log), Lines{"Error during capture: Unknown or unsupported connector type 2 (Zeos 6)"});
}

// The default DBExpress subtype gets as far as the connect line and then fails with its connector
// settings named.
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
  // The connection string and the job carry different passwords, Sesame43 and Sesame42, so masking
  // is checked for both sources.
  ado->ConnectionString = "Provider=Unheard.Of;Data Source=x;Password=Sesame43";
  ado->Password = "Sesame42";
  auto job = RunJob(fixture_, processor_, std::move(ado));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->Datasets->Count(), 0);
  EXPECT_EQ(CaptureLogLines(job->Log), (Lines{"Connecting to data source",
                                              "Unable to connect to data source [Unsupported ADO provider "
                                              "\"Unheard.Of\"]"}));

  auto mysql = NewJob(common::kConnectorDBExpress);
  mysql->ConnectorSubType = common::kSubTypeMySQLDirect;
  // A socket path in an empty temp dir, in the host:database form, so the connect fails because
  // nothing listens there.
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
  // The prefix Sesame4 covers both passwords of this test in one check.
  for (const auto& line : lines) EXPECT_EQ(line.find("Sesame4"), std::string::npos) << line;
}

// A missing file is logged and skipped, and the job goes on to the next request. The datasets keep
// the request names in order. Here the quoted "Smith, Bo" stays one value, and the CRLF file with
// a blank last line yields a single row.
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
  // The date field is compared with the value platform::EncodeDate gives for 2026-03-04.
  EXPECT_EQ(three.Rows[0][0], common::TTableValue(platform::EncodeDate(2026, 3, 4)));
  EXPECT_EQ(CaptureLogLines(job->Log),
            (Lines{"Connecting to data source", "Loading file \"" + dir / "one.csv" + "\" for request tag ONE",
                   "Successfully added file", "Loading file \"" + dir / "two.csv" + "\" for request tag TWO",
                   "Failed to find file: " + dir / "two.csv",
                   "Loading file \"" + dir / "three.csv" + "\" for request tag THREE", "Successfully added file",
                   "Disconnected from data source"}));
}

// Drive C: is mapped to the temp dir, so C:\Exports\a.csv is read as dir/Exports/a.csv. Unlike a
// missing file, an unmapped drive D: also ends the capture: "Error during capture" follows the
// disconnect, and the mapped dataset is kept.
TEST_F(CaptureProcessorTest, CsvFilesNamedTheWindowsWayAreReadThroughPaths) {
  TempDir dir;
  WriteFile(dir / "Exports/a.csv", "N\n7\n");
  auto paths = std::make_shared<TServerPathMap>();
  paths->Add("C:", dir.Path());
  // The map is set on the fixture feeder's CRS processor, and the capture's results show that it
  // reads through that map.
  fixture_.Feeder().CRSProcessor().SetServerPaths(paths);
  auto request = NewJob(common::kConnectorFileSystem);
  AddFile(*request, "MAPPED", "C:\\Exports\\a.csv", "N:integer");
  AddFile(*request, "UNMAPPED", "D:\\Exports\\a.csv", "N:integer");
  auto job = RunJob(fixture_, processor_, std::move(request));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1);
  EXPECT_EQ(job->Datasets->Items(0).ReadTable().Rows, std::vector<common::TTableRow>{{int64_t{7}}});
  const std::string unmapped =
      "No folder is mapped for the drive D: of \"D:\\Exports\\a.csv\": add it to the [Paths] section of kestrin.ini";
  EXPECT_EQ(CaptureLogLines(job->Log),
            (Lines{"Connecting to data source", "Loading file \"C:\\Exports\\a.csv\" for request tag MAPPED",
                   "Successfully added file", "Loading file \"D:\\Exports\\a.csv\" for request tag UNMAPPED",
                   "Failed to load file: " + unmapped, "Disconnected from data source",
                   "Error during capture: " + unmapped}));
}

// Opening a FIFO for reading blocks until a writer comes. The test expects the capture to end with
// "Not a regular file" rather than wait.
TEST_F(CaptureProcessorTest, AFifoNamedAsACsvFileFailsItsRequestAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
  auto request = NewJob(common::kConnectorFileSystem);
  AddFile(*request, "PIPE", dir / "pipe.csv", "N:integer");
  auto job = RunJob(fixture_, processor_, std::move(request));
  ASSERT_TRUE(job);
  Lines lines = CaptureLogLines(job->Log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Error during capture: Not a regular file: " + dir / "pipe.csv");
}

// GOOD is kept. EMPTY is logged as an empty file and gives no dataset, but the job goes on. BAD
// fails and ends the capture, so NEVER is never run.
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
  // Index 4 follows Connecting, Loading GOOD, Successfully added and Loading EMPTY.
  EXPECT_EQ(lines[4], "Empty file: " + dir / "empty.csv");
  EXPECT_EQ(
      Lines(lines.end() - 3, lines.end()),
      (Lines{"Failed to load file: " + error, "Disconnected from data source", "Error during capture: " + error}));
}

// Two finished jobs (definitions 1 and 2) waiting to be posted.
class CapturePostTest : public CaptureProcessorTest {
 protected:
  // Zeos 6 jobs fail at once, so ProcessNext on the test thread turns each into a finished job
  // without starting a worker. That leaves definitions 1 and 2 queued for posting. The cancel is
  // never set.
  void SetUp() override {
    TCaptureCancel cancel;
    for (int32_t id : {1, 2}) {
      processor_.LockPendingQueue().Push(NewJob(common::kConnectorZeos6, id));
      processor_.ProcessNext(cancel);
    }
    ASSERT_EQ(processor_.LockFinishedQueue().Count(), 2u);
  }
  // Matches on the start of a line, so a test can leave out a line's variable tail.
  bool Logged(const std::string& start) {
    Lines log = fixture_.ServiceLog();
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(start); });
  }
  // Definition ids in the order the fixture's link received them.
  std::vector<int32_t> PostedIds() {
    std::vector<int32_t> ids;
    for (int i = 0; i < fixture_.Link().Posted(); ++i) ids.push_back(fixture_.Link().Job(i)->DefinitionID);
    return ids;
  }
};

// One failed post ends that step and leaves both jobs queued. The next step posts both, so a step
// can post more than one job while posts work. A set is used because the test does not fix their
// order.
TEST_F(CapturePostTest, AFailedPostKeepsTheJobForTheNextStep) {
  fixture_.Link().FailPosts = 1;
  // The failure ends the step, and only the step: nothing is raised into
  // the feeder, whose connection stays as it is.
  EXPECT_NO_THROW(processor_.Feed());
  EXPECT_EQ(processor_.LockFinishedQueue().Count(), 2u);
  processor_.Feed();
  ASSERT_EQ(fixture_.Link().Posted(), 2);
  std::set<int32_t> ids{fixture_.Link().Job(0)->DefinitionID, fixture_.Link().Job(1)->DefinitionID};
  EXPECT_EQ(ids, (std::set<int32_t>{1, 2}));
}

// A refusal is not retried: job 1 is dropped with the refusal's reason and job 2 is posted in the
// same step. That makes two posts tried and leaves nothing queued.
TEST_F(CapturePostTest, AJobTheServerRefusesIsDroppedAndTheNextIsPosted) {
  fixture_.Link().ServerRefuses = true;
  fixture_.Link().FailPosts = 1;
  processor_.Feed();
  EXPECT_TRUE(
      Logged("Capture job dropped, the server refused its results [Company - 12, Def Id - 1]: "
             "refused by the server"));
  EXPECT_EQ(PostedIds(), std::vector<int32_t>{2});
  EXPECT_EQ(processor_.LockFinishedQueue().Count(), 0u);
  EXPECT_EQ(fixture_.Link().PostsTried, 2);
}

// Each step before the last try fails job 1 once and logs "try n of kCapturePostTries". Job 2
// waits behind it. At step kCapturePostTries job 1 is dropped, and job 2 then starts its own
// count: one failed post, then a posted one.
TEST_F(CapturePostTest, AJobWhosePostsKeepFailingIsDroppedAtItsLastTry) {
  fixture_.Link().FailPosts = 99;
  for (int step = 1; step < kCapturePostTries; ++step) {
    processor_.Feed();
    EXPECT_TRUE(Logged("Capture results not posted [Company - 12, Def Id - 1] (try " + std::to_string(step) + " of " +
                       std::to_string(kCapturePostTries) + "): connection lost"));
    EXPECT_EQ(processor_.LockFinishedQueue().Count(), 2u);
  }
  EXPECT_EQ(fixture_.Link().PostsTried, kCapturePostTries - 1);  // one post a step: the job behind it waits
  processor_.Feed();
  EXPECT_TRUE(Logged("Capture job dropped after " + std::to_string(kCapturePostTries) +
                     " failed posts [Company - 12, Def Id - 1]: connection lost"));
  EXPECT_EQ(processor_.LockFinishedQueue().Count(), 1u);
  // The next job counts its own tries, and goes once the posts work.
  fixture_.Link().FailPosts = 1;
  processor_.Feed();
  processor_.Feed();
  EXPECT_EQ(PostedIds(), std::vector<int32_t>{2});
}

// With the feeder's stop event set, each failing post counts as interrupted, not as a try. So
// kCapturePostTries + 1 steps, more than would drop a job, drop nothing and log no try. Only Stop
// drops the queued jobs, with its own line.
TEST_F(CapturePostTest, APostTheStopInterruptsIsNoTryAndTheStopDropsTheJob) {
  fixture_.Link().FailPosts = 99;
  fixture_.Feeder().StopEvent().SetEvent();
  for (int step = 0; step < kCapturePostTries + 1; ++step) processor_.Feed();
  EXPECT_EQ(processor_.LockFinishedQueue().Count(), 2u);
  EXPECT_FALSE(Logged("Capture job dropped after"));
  EXPECT_FALSE(Logged("Capture results not posted"));
  processor_.Stop();
  EXPECT_TRUE(Logged("Capture job dropped at stop, not posted [Company - 12, Def Id - 1]"));
}

// A data source whose SQL requests read "ROWS n SIZE s": n rows of one text
// of s bytes each.
class TGeneratedRows : public common::TCaptureDataSet {
 public:
  // Yields rows copies of one text of size 'x' bytes in the single Memo field V.
  TGeneratedRows(int64_t rows, std::size_t size) : rows_(rows), value_(size, 'x') {}
  bool Active() const override { return true; }
  const std::vector<common::TTableFieldDef>& FieldDefs() const override { return fields_; }
  bool ReadRecord(common::TTableRow& row) override {
    // The post-decrement returns exactly rows records. Later calls only push rows_ further below
    // zero and keep answering false.
    if (rows_-- <= 0) return false;
    row = {value_};
    return true;
  }

 private:
  int64_t rows_;
  std::string value_;
  std::vector<common::TTableFieldDef> fields_{{"V", common::TTableFieldType::Memo}};
};

class TGeneratedModule : public TdmDFCapture {
 public:
  using TdmDFCapture::TdmDFCapture;
  void Connect() override {}
  void Disconnect() override {}
  // Reads "ROWS n SIZE s" from the first SQL line; the two words are read and ignored. If a number
  // does not parse, the stream leaves it at zero. SQL.at(0) throws std::out_of_range on a request
  // with no SQL.
  void CaptureRequest(common::TTWCaptureRequest& request) override {
    std::istringstream in(dynamic_cast<common::TTWSQLCaptureRequest&>(request).SQL.at(0));
    std::string rowsWord, sizeWord;
    int64_t rows = 0;
    std::size_t size = 0;
    in >> rowsWord >> rows >> sizeWord >> size;
    TGeneratedRows dataSet(rows, size);
    AddDataset(request, dataSet);
  }
};

class GeneratedProcessor : public TCaptureProcessor {
 public:
  using TCaptureProcessor::TCaptureProcessor;
  // Every job runs on the generated module whatever its connector, so the ADO jobs below never
  // open a driver.
  std::unique_ptr<TdmDFCapture> CreateModule(TTWDatafeederCapture& job, common::TTWStreamLog& log,
                                             TCaptureCancel& cancel) override {
    return std::make_unique<TGeneratedModule>(log, &job, cancel);
  }
};

// 1047576 is 1000 bytes below 1048576. SMALL is kept, BIG fails after 48 rows, NEVER is not run,
// and the failure ends the job. By the expected log, SQL requests add no per-request lines.
TEST(CaptureLimitsTest, AResultPastTheTableLimitFailsItsRequestAndTheJobIsAnswered) {
  CaptureFixture fixture;
  GeneratedProcessor processor(fixture.Feeder().CaptureHost());
  auto request = NewJob(common::kConnectorADO);
  // 48 rows of a little less than 1 MiB fit the 48 MiB; the 49th does not.
  capture_test::AddSqlRequests(
      *request, {{"SMALL", "ROWS 2 SIZE 10"}, {"BIG", "ROWS 60 SIZE 1047576"}, {"NEVER", "ROWS 1 SIZE 1"}});
  auto job = RunJob(fixture, processor, std::move(request));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1);
  EXPECT_EQ(job->Datasets->Items(0).Name, "SMALL");
  EXPECT_EQ(CaptureLogLines(job->Log),
            (Lines{"Connecting to data source", "Disconnected from data source",
                   "Error during capture: Query for request tag BIG exceeds the 48 MiB limit of a captured table "
                   "after 48 rows"}));
}

TEST(CaptureLimitsTest, ResultsThatTheJobCannotCarryFailTheirRequest) {
  CaptureFixture fixture;
  GeneratedProcessor processor(fixture.Feeder().CaptureHost());
  auto request = NewJob(common::kConnectorADO);
  capture_test::AddSqlRequests(*request, {{"FIRST", "ROWS 1 SIZE 10"}, {"SECOND", "ROWS 1 SIZE 10"}});
  // The job's own request text takes what a posted job holds but the
  // log's room and the first dataset, to the byte.
  TGeneratedRows rows(1, 10);
  common::TTWCapturedDataset first;
  first.Name = "FIRST";
  first.LoadFromDataSet(&rows);
  platform::TMemoryStream firstBytes;
  first.SaveToTStream(firstBytes);
  const int64_t lineOverhead = 5;  // a long String's length
  // padding = kMaxCapturePostSize − kCaptureLogReserve − size of the job's request stream − size
  // of FIRST's saved dataset − 5. Once FIRST is captured the job has no room left, so SECOND,
  // though just as small, exceeds the total.
  const int64_t padding =
      common::kMaxCapturePostSize - kCaptureLogReserve - CaptureStreamSize(*request) - firstBytes.Size() - lineOverhead;
  // Items(1) is SECOND. The padding is a second SQL line, which TGeneratedModule never reads, so
  // it adds size and changes no result.
  dynamic_cast<common::TTWSQLCaptureRequest&>(request->Requests->Items(1))
      .SQL.emplace_back(static_cast<std::size_t>(padding), '-');
  auto job = RunJob(fixture, processor, std::move(request));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1);
  EXPECT_EQ(job->Datasets->Items(0).Name, "FIRST");
  Lines lines = CaptureLogLines(job->Log);
  ASSERT_FALSE(lines.empty());
  // Only FIRST is kept, and the capture ends with the job-total error for SECOND.
  EXPECT_EQ(lines.back(),
            "Error during capture: Query for request tag SECOND exceeds the 62 MiB that the results of one job may "
            "take together");
  // What is posted fits the frame.
  platform::TMemoryStream posted;
  // The whole answered job, log included, is saved and checked against the post frame.
  job->SaveToTStream(posted);
  EXPECT_LE(posted.Size(), common::kMaxCapturePostSize);
}

// A data source that holds its workers until every one of them runs, or
// until the capture is cancelled.
class TGate {
 public:
  explicit TGate(int expected) : expected_(expected) {}
  // True when all arrived, false when cancelled or out of time.
  bool Arrive(TCaptureCancel& cancel) {
    std::unique_lock lock(mutex_);
    ++arrived_;
    // Each arrival wakes the waiting workers, so the last one to arrive releases them all.
    changed_.notify_all();
    // wait_for gives the predicate's value when the 30 s run out. opened_ is set only by Wake. The
    // final !Cancelled() makes a release through cancel answer false even when every worker has
    // arrived.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return arrived_ >= expected_ || cancel.Cancelled() || opened_;
    }) && !cancel.Cancelled();
  }
  // Read under the lock so the test thread can poll while workers arrive.
  int Arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }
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

class TGateModule : public TdmDFCapture {
 public:
  TGateModule(common::TTWStreamLog& log, TTWDatafeederCapture* job, TCaptureCancel& cancel, TGate& gate)
      : TdmDFCapture(log, job, cancel), gate_(gate) {}
  void Connect() override {
    // Cancel wakes the gate through the hook, as a driver's cancel call does.
    Cancel().SetHook([this] { gate_.Wake(); });
    // Throwing fails Connect, so a worker that waited alone would not end with the log lines the
    // three-job test expects.
    if (!gate_.Arrive(Cancel())) throw std::runtime_error("not all workers ran together");
  }
  // The hook captures this, so it is cleared when the module disconnects.
  void Disconnect() override { Cancel().SetHook({}); }
  void CaptureRequest(common::TTWCaptureRequest&) override {}

 private:
  TGate& gate_;
};

class GateProcessor : public TCaptureProcessor {
 public:
  GateProcessor(TDataFeeder& feeder, TGate& gate) : TCaptureProcessor(feeder.CaptureHost()), gate_(gate) {}
  std::unique_ptr<TdmDFCapture> CreateModule(TTWDatafeederCapture& job, common::TTWStreamLog& log,
                                             TCaptureCancel& cancel) override {
    return std::make_unique<TGateModule>(log, &job, cancel, gate_);
  }
  TGate& Gate() { return gate_; }

 private:
  TGate& gate_;
};

// Each Feed starts one worker, which takes one queued job. The gate of 3 holds every worker in
// Connect until the third arrives, so all three can pass only if they run at the same time.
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
  // Feed is repeated because posting happens in steps, and workers finish at their own pace.
  ASSERT_TRUE(WaitUntil([&] {
    processor.Feed();
    return fixture.Link().Posted() == 3;
  }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CaptureLogLines(fixture.Link().Job(i)->Log),
              (Lines{"Connecting to data source", "Disconnected from data source"}));
  }
  // Workers end on their own once their jobs are finished.
  EXPECT_TRUE(WaitUntil([&] { return processor.RunningWorkers() == 0; }));
}

// A gate whose hook lets the first cancel pass unseen, as a driver's cancel
// that arrives before its call has started.
class TLateGateModule : public TdmDFCapture {
 public:
  TLateGateModule(common::TTWStreamLog& log, TTWDatafeederCapture* job, TCaptureCancel& cancel, TGate& gate)
      : TdmDFCapture(log, job, cancel), gate_(gate) {}
  // The first cancel only counts, and the second wakes the gate. The result of Arrive is ignored,
  // so Connect returns either way.
  void Connect() override {
    Cancel().SetHook([this] {
      if (++cancels_ >= 2) gate_.Wake();
    });
    gate_.Arrive(Cancel());
  }
  void Disconnect() override { Cancel().SetHook({}); }
  void CaptureRequest(common::TTWCaptureRequest&) override {}

 private:
  TGate& gate_;
  int cancels_ = 0;  // under the hook's lock
};

// A gate of 99 never fills, so the worker stays in Connect until a second cancel wakes it. Stop
// finishing before kCaptureStopWaitMs shows that Stop sent the cancel again instead of waiting out
// its time. The job is then dropped unposted.
TEST(CaptureProcessorWorkersTest, ACancelThatMetNoRunningCallIsSentAgain) {
  CaptureFixture fixture;
  TGate gate(99);
  class LateProcessor : public GateProcessor {
   public:
    using GateProcessor::GateProcessor;
    std::unique_ptr<TdmDFCapture> CreateModule(TTWDatafeederCapture& job, common::TTWStreamLog& log,
                                               TCaptureCancel& cancel) override {
      return std::make_unique<TLateGateModule>(log, &job, cancel, Gate());
    }
  } processor(fixture.Feeder(), gate);
  processor.LockPendingQueue().Push(NewJob(common::kConnectorADO, 1));
  processor.Feed();
  ASSERT_TRUE(WaitUntil([&] { return gate.Arrived() == 1; }));
  auto started = std::chrono::steady_clock::now();
  processor.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kCaptureStopWaitMs));
  EXPECT_EQ(processor.RunningWorkers(), 0);
  Lines log = fixture.ServiceLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Capture job dropped at stop, not posted [Company - 12, Def Id - 1]"),
            log.end());
}

// A data source that ignores every cancel until the test lets it go.
struct TStuck {
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Entered = false;
  bool Released = false;
  bool Ended = false;
};

class TStuckModule : public TdmDFCapture {
 public:
  TStuckModule(common::TTWStreamLog& log, TTWDatafeederCapture* job, TCaptureCancel& cancel,
               std::shared_ptr<TStuck> stuck)
      : TdmDFCapture(log, job, cancel), stuck_(std::move(stuck)) {}
  // Tells the test that the module object is gone.
  ~TStuckModule() override {
    std::lock_guard lock(stuck_->Mutex);
    stuck_->Ended = true;
    stuck_->Changed.notify_all();
  }
  void Connect() override {
    std::unique_lock lock(stuck_->Mutex);
    stuck_->Entered = true;
    stuck_->Changed.notify_all();
    // Waits for Released only, up to 60 s, and never looks at the cancel.
    stuck_->Changed.wait_for(lock, std::chrono::seconds(60), [&] { return stuck_->Released; });
  }
  void Disconnect() override {}
  void CaptureRequest(common::TTWCaptureRequest&) override {}

 protected:
  std::shared_ptr<TStuck> stuck_;
};

// A processor whose captures run Module on the test's TStuck, and whose stop
// waits 300 ms for its workers.
template <class Module>
class TStuckProcessor : public TCaptureProcessor {
 public:
  TStuckProcessor(TDataFeeder& feeder, std::shared_ptr<TStuck> stuck)
      : TCaptureProcessor(feeder.CaptureHost()), stuck_(std::move(stuck)) {}
  std::unique_ptr<TdmDFCapture> CreateModule(TTWDatafeederCapture& job, common::TTWStreamLog& log,
                                             TCaptureCancel& cancel) override {
    return std::make_unique<Module>(log, &job, cancel, stuck_);
  }

 protected:
  // Shortens the stop's wait for workers to 300 ms, the figure the log lines quote.
  int64_t StopWaitMs() const override { return 300; }

 private:
  std::shared_ptr<TStuck> stuck_;
};

// Stop returns within the slowed 5 s although the worker never ends. It logs the worker as left
// running with the job's ids.
TEST(CaptureProcessorWorkersTest, AWorkerThatIgnoresTheStopIsLeftToEndOnItsOwn) {
  CaptureFixture fixture;
  auto stuck = std::make_shared<TStuck>();
  auto processor = std::make_unique<TStuckProcessor<TStuckModule>>(fixture.Feeder(), stuck);
  processor->LockPendingQueue().Push(NewJob(common::kConnectorADO, 1));
  processor->Feed();
  {
    std::unique_lock lock(stuck->Mutex);
    ASSERT_TRUE(stuck->Changed.wait_for(lock, std::chrono::seconds(30), [&] { return stuck->Entered; }));
  }
  auto started = std::chrono::steady_clock::now();
  processor->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, Slowed(std::chrono::seconds(5)));
  Lines log = fixture.ServiceLog();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Capture worker still running 300 ms after the stop, left to end on its own "
                      "[Company - 12, Def Id - 1]"),
            log.end())
      << ::testing::PrintToString(log);
  // The worker ends after the processor is gone, with nothing of it used.
  processor.reset();
  {
    std::unique_lock lock(stuck->Mutex);
    stuck->Released = true;
    stuck->Changed.notify_all();
    EXPECT_TRUE(stuck->Changed.wait_for(lock, std::chrono::seconds(30), [&] { return stuck->Ended; }));
  }
  // Waits up to 30000 ms for detached threads, so the worker thread is over before the fixture it
  // logs to goes out of scope.
  EXPECT_TRUE(platform::TThread::WaitForDetached(30000));
}

// A data source whose driver's cancel call does not return, as one that
// waits for a database host that fell silent, and whose request runs on
// until the test lets both go.
class TBlockingCancelModule : public TStuckModule {
 public:
  using TStuckModule::TStuckModule;
  void Connect() override {
    // The hook holds its own copy of stuck_ and blocks until Released, so the cancel call made by
    // Stop does not return.
    Cancel().SetHook([stuck = stuck_] {
      std::unique_lock lock(stuck->Mutex);
      stuck->Changed.wait_for(lock, std::chrono::seconds(60), [&] { return stuck->Released; });
    });
    // After the hook is set, Connect blocks just as TStuckModule's does.
    TStuckModule::Connect();
  }
  void Disconnect() override { Cancel().SetHook({}); }
};

// Two jobs and two Feeds give two workers, and both modules share one TStuck. Entered may be set
// by either worker, so the test also waits until the pending queue is empty. Taking at least 300
// ms but under the slowed 5 s shows the two blocking cancels do not add their waits.
TEST(CaptureProcessorWorkersTest, ACancelCallThatNeverReturnsHoldsNoStop) {
  CaptureFixture fixture;
  auto stuck = std::make_shared<TStuck>();
  auto processor = std::make_unique<TStuckProcessor<TBlockingCancelModule>>(fixture.Feeder(), stuck);
  processor->LockPendingQueue().Push(NewJob(common::kConnectorADO, 1));
  processor->LockPendingQueue().Push(NewJob(common::kConnectorADO, 2));
  processor->Feed();
  processor->Feed();
  {
    std::unique_lock lock(stuck->Mutex);
    ASSERT_TRUE(stuck->Changed.wait_for(lock, std::chrono::seconds(30), [&] { return stuck->Entered; }));
  }
  ASSERT_TRUE(WaitUntil([&] { return processor->LockPendingQueue().Count() == 0; }));
  // The stop asks each worker to cancel once and waits its 300 ms for both
  // together; the line comes when they are up.
  auto started = std::chrono::steady_clock::now();
  processor->Stop();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, Slowed(std::chrono::seconds(5)));
  Lines log = fixture.ServiceLog();
  for (int id = 1; id <= 2; ++id) {
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Capture worker still running 300 ms after the stop, left to end on its own [Company - 12, Def "
                        "Id - " +
                            std::to_string(id) + "]"),
              log.end())
        << ::testing::PrintToString(log);
  }
  processor.reset();
  {
    std::unique_lock lock(stuck->Mutex);
    stuck->Released = true;
    stuck->Changed.notify_all();
    EXPECT_TRUE(stuck->Changed.wait_for(lock, std::chrono::seconds(30), [&] { return stuck->Ended; }));
  }
  // Both workers' threads end before the fixture they log to goes.
  EXPECT_TRUE(platform::TThread::WaitForDetached(30000));
}

// A gate of 99 holds job 1 in Connect while job 2 stays queued. Stop's cancel wakes the gate
// through the hook, Arrive answers false and Connect throws, so job 1 finishes and is dropped
// unposted, and job 2 is dropped unrun.
TEST(CaptureProcessorWorkersTest, StopCancelsRunningCapturesAndDropsQueuedJobs) {
  CaptureFixture fixture;
  TGate gate(99);
  GateProcessor processor(fixture.Feeder(), gate);
  processor.LockPendingQueue().Push(NewJob(common::kConnectorADO, 1));
  processor.LockPendingQueue().Push(NewJob(common::kConnectorADO, 2));
  processor.Feed();
  ASSERT_TRUE(WaitUntil([&] { return gate.Arrived() == 1; }));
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
  processor.Feed();
  EXPECT_EQ(processor.RunningWorkers(), 0);
}

}  // namespace
}  // namespace kestrin::datafeed
