// Captures from a real MariaDB server started by scripts/run-tests.sh on a
// socket of its own (KESTRIN_TEST_MARIADB_SOCKET).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "capture/capture_processor.h"
#include "capture/capture_test_support.h"
#include "capture/mark_library.h"
#include "platform/date_time.h"
#include "platform/db_driver.h"
#include "platform/db_statement.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using capture_test::AddSqlRequests;
using capture_test::CaptureFixture;
using capture_test::CaptureLogLines;
using capture_test::Column;
using capture_test::CopyMarkLibrary;
using capture_test::FailedAtItsSecondRequest;
using capture_test::IsNear;
using capture_test::MariaDbSocket;
using capture_test::NonNullColumns;
using capture_test::OtherMariaDbSocket;
using capture_test::RunJob;
using capture_test::RunMariaDbSql;
using capture_test::RunningStatements;
using capture_test::TestMariaDbParams;
using capture_test::TSilencingProxy;
using capture_test::UseTestMariaDb;
using common::TTableFieldDef;
using common::TTableFieldType;
using common::TTableValue;
using common::TTWDatafeederCapture;
using kestrin::testing::TempDir;
using kestrin::testing::WaitUntil;
using Lines = std::vector<std::string>;

class CaptureMariaDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (MariaDbSocket().empty()) {
      if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "the MariaDB server was not started";
      GTEST_SKIP() << "no MariaDB server: run through scripts/run-tests.sh to start one";
    }
  }

  std::unique_ptr<TTWDatafeederCapture> NewJob(const std::vector<std::pair<std::string, std::string>>& requests) {
    auto job = std::make_unique<TTWDatafeederCapture>();
    UseTestMariaDb(*job);
    AddSqlRequests(*job, requests);
    return job;
  }

  CaptureFixture fixture_;
  TCaptureProcessor processor_{fixture_.Feeder().CaptureHost()};
};

TEST_F(CaptureMariaDbTest, TableOfEveryTypeIsCaptured) {
  RunMariaDbSql(
      "DROP TABLE IF EXISTS every_type;\n"
      "CREATE TABLE every_type (id INT NOT NULL PRIMARY KEY, small SMALLINT, big BIGINT, amount DECIMAL(12,3),\n"
      "  ratio DOUBLE, name VARCHAR(40), born DATE, at_time TIME, stamp DATETIME(3), flag BOOLEAN, note MEDIUMTEXT,\n"
      "  nothing VARCHAR(5));\n"
      "INSERT INTO every_type VALUES (1, -32768, 9007199254740993, -123456789.125, 0.5, 'Zoë Ørsted',\n"
      "  '2026-02-28', '23:59:58', '2026-02-28 06:30:01.250', TRUE, REPEAT('x', 100000), NULL);\n"
      "INSERT INTO every_type (id) VALUES (2);\n");
  auto request = NewJob({{"EVERY", "SELECT * FROM every_type"}});
  dynamic_cast<common::TTWSQLCaptureRequest&>(request->Requests->Items(0)).SQL = {"SELECT *", "FROM every_type",
                                                                                  "ORDER BY id"};
  auto job = RunJob(fixture_, processor_, std::move(request));
  ASSERT_TRUE(job);
  EXPECT_EQ(CaptureLogLines(job->Log),
            (Lines{"Connecting to data source", "Processing request tag EVERY",
                   "Query for request tag EVERY returned 2 rows", "Disconnected from data source"}));
  ASSERT_EQ(job->Datasets->Count(), 1);
  EXPECT_EQ(job->Datasets->Items(0).Name, "EVERY");
  common::TDataTable table = job->Datasets->Items(0).ReadTable();

  EXPECT_EQ(table.Fields, (std::vector<TTableFieldDef>{
                              Column("id", TTableFieldType::Integer, 0, 0, 0, true),
                              Column("small", TTableFieldType::Integer),
                              Column("big", TTableFieldType::LargeInt),
                              Column("amount", TTableFieldType::FMTBcd, 0, 12, 3),
                              Column("ratio", TTableFieldType::Float),
                              Column("name", TTableFieldType::WideString, 40),
                              Column("born", TTableFieldType::Date),
                              Column("at_time", TTableFieldType::Time),
                              Column("stamp", TTableFieldType::DateTime),
                              Column("flag", TTableFieldType::Boolean),
                              Column("note", TTableFieldType::Memo),
                              Column("nothing", TTableFieldType::WideString, 5),
                          }));
  ASSERT_EQ(table.Rows.size(), 2u);
  const auto& row = table.Rows[0];
  EXPECT_EQ(row[0], TTableValue(int64_t{1}));
  EXPECT_EQ(row[1], TTableValue(int64_t{-32768}));
  EXPECT_EQ(row[2], TTableValue(int64_t{9007199254740993}));
  EXPECT_EQ(row[3], TTableValue(std::string("-123456789.125")));
  EXPECT_EQ(row[4], TTableValue(0.5));
  EXPECT_EQ(row[5], TTableValue(std::string("Zoë Ørsted")));
  EXPECT_TRUE(IsNear(row[6], platform::EncodeDate(2026, 2, 28)));
  EXPECT_TRUE(IsNear(row[7], platform::EncodeTime(23, 59, 58, 0)));
  EXPECT_TRUE(IsNear(row[8], platform::EncodeDateTime(2026, 2, 28, 6, 30, 1, 250)));
  EXPECT_EQ(row[9], TTableValue(true));
  EXPECT_EQ(row[10], TTableValue(std::string(100000, 'x')));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(row[11]));
  EXPECT_EQ(table.Rows[1][0], TTableValue(int64_t{2}));
  EXPECT_EQ(NonNullColumns(table.Rows[1]), std::vector<std::size_t>{0});
}

TEST_F(CaptureMariaDbTest, FailingAndWritingRequestsEndTheJobAfterTheEarlierDatasets) {
  RunMariaDbSql(
      "DROP TABLE IF EXISTS kept; DROP TABLE IF EXISTS made; CREATE TABLE kept (n INT);\n"
      "INSERT INTO kept VALUES (1), (2);\n");
  const std::string notAQuery(platform::kNotAQueryMessage);
  struct Case {
    const char* sql;
    std::string error;
  } cases[] = {
      {"SELECT * FROM no_such_table", "Table 'capture.no_such_table' doesn't exist"},
      // A statement that gives no rows is refused before it runs; DDL would
      // otherwise commit on its own, whatever the transaction.
      {"INSERT INTO kept VALUES (3)", notAQuery},
      {"DELETE FROM kept", notAQuery},
      {"DROP TABLE kept", notAQuery},
      {"CREATE TABLE made (n INT)", notAQuery},
      {"CREATE TABLE made AS SELECT * FROM kept", notAQuery},
      {"SELECT n INTO @first FROM kept LIMIT 1", notAQuery},
      {"LOCK TABLES kept WRITE", notAQuery},
      // The server describes no result of a write that returns rows until it
      // runs, so that is refused too (were it run, the read-only
      // transaction would refuse the write).
      {"DELETE FROM kept RETURNING n", notAQuery},
  };
  for (const auto& c : cases) {
    auto job = RunJob(fixture_, processor_, NewJob({{"FIRST", "SELECT n FROM kept"}, {"SECOND", c.sql}}));
    ASSERT_TRUE(FailedAtItsSecondRequest(job, c.error)) << c.sql;
    EXPECT_EQ(job->Datasets->Items(0).RecordCount, 2);
  }
  auto job = RunJob(fixture_, processor_,
                    NewJob({{"AFTER", "SELECT COUNT(*) FROM kept"},
                            {"TABLES",
                             "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                             "'capture' AND table_name = 'made'"}}));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 2);
  EXPECT_EQ(job->Datasets->Items(0).ReadTable().Rows[0][0], TTableValue(int64_t{2}));
  EXPECT_EQ(job->Datasets->Items(1).ReadTable().Rows[0][0], TTableValue(int64_t{0}));
}

TEST_F(CaptureMariaDbTest, TableMaintenanceAndHiddenStatementsNeverRun) {
  // Each of these commits on its own, which ends any transaction. A MyISAM
  // table shows a check, a repair or an optimisation in its CHECK_TIME;
  // ANALYZE ... PERSISTENT writes the statistics tables.
  RunMariaDbSql(
      "DROP TABLE IF EXISTS maintained;\n"
      "CREATE TABLE maintained (n INT, KEY (n)) ENGINE=MyISAM;\n"
      "INSERT INTO maintained VALUES (1), (2);\n");
  const std::string notAQuery(platform::kNotAQueryMessage);
  struct Case {
    const char* sql;
    std::string error;
  } cases[] = {
      {"OPTIMIZE TABLE maintained", notAQuery},
      {"ANALYZE TABLE maintained PERSISTENT FOR ALL", notAQuery},
      {"REPAIR TABLE maintained", notAQuery},
      {"CHECK TABLE maintained", notAQuery},
      {"/* statistics */ ANALYZE TABLE maintained PERSISTENT FOR COLUMNS (n) INDEXES ()", notAQuery},
      {"/*!50000 OPTIMIZE TABLE maintained */", std::string(platform::kExecutableCommentMessage)},
      {"SELECT 1; ANALYZE TABLE maintained PERSISTENT FOR ALL", std::string(platform::kSeveralStatementsMessage)},
  };
  for (const auto& c : cases) {
    auto job = RunJob(fixture_, processor_, NewJob({{"FIRST", "SELECT n FROM maintained"}, {"SECOND", c.sql}}));
    ASSERT_TRUE(FailedAtItsSecondRequest(job, c.error)) << c.sql;
  }
  auto job = RunJob(fixture_, processor_,
                    NewJob({{"AFTER",
                             "SELECT (SELECT COUNT(*) FROM maintained),"
                             " (SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'capture'"
                             "  AND table_name = 'maintained' AND check_time IS NULL),"
                             " (SELECT COUNT(*) FROM mysql.table_stats WHERE db_name = 'capture'"
                             "  AND table_name = 'maintained'),"
                             " (SELECT COUNT(*) FROM mysql.column_stats WHERE db_name = 'capture'"
                             "  AND table_name = 'maintained')"}}));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1) << ::testing::PrintToString(CaptureLogLines(job->Log));
  // Both rows; never checked, repaired or optimised; no statistics.
  EXPECT_EQ(job->Datasets->Items(0).ReadTable().Rows.at(0),
            (common::TTableRow{int64_t{2}, int64_t{1}, int64_t{0}, int64_t{0}}));
}

TEST_F(CaptureMariaDbTest, AQueryRunsWhateverWordItBeginsWith) {
  RunMariaDbSql("DROP TABLE IF EXISTS words; CREATE TABLE words (n INT); INSERT INTO words VALUES (1), (2);\n");
  auto job = RunJob(fixture_, processor_,
                    NewJob({{"SELECT", "-- the usual\nSELECT n FROM words"},
                            {"WITH", "WITH w AS (SELECT n FROM words) SELECT * FROM w"},
                            {"VALUES", "VALUES (1), (2), (3)"},
                            {"SHOW", "SHOW TABLES LIKE 'words'"},
                            {"DESCRIBE", "DESCRIBE words"},
                            {"DESC", "desc words"},
                            {"EXPLAIN", "EXPLAIN SELECT n FROM words"},
                            {"UNION", "(SELECT n FROM words) UNION ALL (SELECT 3);"}}));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 8) << ::testing::PrintToString(CaptureLogLines(job->Log));
  const int32_t rows[] = {2, 2, 3, 1, 1, 1, 1, 3};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(job->Datasets->Items(i).RecordCount, rows[i]) << job->Datasets->Items(i).Name;
}

TEST_F(CaptureMariaDbTest, ACallOfAReadingProcedureGivesItsFirstResultSet) {
  RunMariaDbSql(
      "DROP TABLE IF EXISTS called; CREATE TABLE called (n INT);\n"
      "INSERT INTO called VALUES (1), (2), (3);\n"
      "DROP PROCEDURE IF EXISTS reading; DROP PROCEDURE IF EXISTS two_sets;\n"
      "DROP PROCEDURE IF EXISTS writing; DROP PROCEDURE IF EXISTS reading_then_writing;\n"
      "DROP PROCEDURE IF EXISTS quiet;\n"
      "CREATE PROCEDURE reading(above INT) SELECT n FROM called WHERE n > above ORDER BY n;\n"
      "DELIMITER //\n"
      "CREATE PROCEDURE two_sets() BEGIN SELECT MAX(n) AS most FROM called; SELECT n FROM called; END//\n"
      "CREATE PROCEDURE writing() BEGIN INSERT INTO called VALUES (9); SELECT n FROM called; END//\n"
      "CREATE PROCEDURE reading_then_writing() BEGIN SELECT n FROM called; DELETE FROM called; END//\n"
      "DELIMITER ;\n"
      "CREATE PROCEDURE quiet() SET @quiet = 1;\n");
  auto job = RunJob(fixture_, processor_,
                    NewJob({{"READ", "CALL reading(1)"},
                            {"FIRST_SET", "/* the first */ call two_sets()"},
                            {"AFTER", "SELECT COUNT(*) FROM called"}}));
  ASSERT_TRUE(job);
  EXPECT_EQ(CaptureLogLines(job->Log),
            (Lines{"Connecting to data source", "Processing request tag READ",
                   "Query for request tag READ returned 2 rows", "Processing request tag FIRST_SET",
                   "Query for request tag FIRST_SET returned 1 rows", "Processing request tag AFTER",
                   "Query for request tag AFTER returned 1 rows", "Disconnected from data source"}));
  ASSERT_EQ(job->Datasets->Count(), 3);
  common::TDataTable read = job->Datasets->Items(0).ReadTable();
  ASSERT_EQ(read.Fields.size(), 1u);
  EXPECT_EQ(read.Fields[0].Name, "n");
  EXPECT_EQ(read.Rows, (std::vector<common::TTableRow>{{int64_t{2}}, {int64_t{3}}}));
  common::TDataTable first = job->Datasets->Items(1).ReadTable();
  EXPECT_EQ(first.Fields.at(0).Name, "most");
  EXPECT_EQ(first.Rows, (std::vector<common::TTableRow>{{int64_t{3}}}));
  EXPECT_EQ(job->Datasets->Items(2).ReadTable().Rows.at(0).at(0), TTableValue(int64_t{3}));

  // A procedure that writes meets the read-only transaction, before or after
  // its rows; one without rows gives nothing to capture.
  const std::string readOnly = "Cannot execute statement in a READ ONLY transaction";
  struct Case {
    const char* sql;
    std::string error;
  } cases[] = {
      {"CALL writing()", readOnly},
      {"CALL reading_then_writing()", readOnly},
      {"CALL quiet()", std::string(platform::kNotAQueryMessage)},
  };
  for (const auto& c : cases) {
    auto failed = RunJob(fixture_, processor_, NewJob({{"FIRST", "SELECT 1 AS n"}, {"SECOND", c.sql}}));
    ASSERT_TRUE(FailedAtItsSecondRequest(failed, c.error)) << c.sql;
  }
  auto after = RunJob(fixture_, processor_, NewJob({{"AFTER", "SELECT COUNT(*), SUM(n) FROM called"}}));
  ASSERT_TRUE(after);
  ASSERT_EQ(after->Datasets->Count(), 1);
  EXPECT_EQ(after->Datasets->Items(0).ReadTable().Rows.at(0), (common::TTableRow{int64_t{3}, std::string("6")}));
}

// A MariaDB capture that notes when a table of it passed its limit.
class TLimitTimedModule : public TdmDFCapture_DBExpress {
 public:
  TLimitTimedModule(common::TTWStreamLog& log, TTWDatafeederCapture* job, TCaptureCancel& cancel,
                    std::atomic<std::chrono::steady_clock::rep>& limitAt)
      : TdmDFCapture_DBExpress(log, job, cancel), limitAt_(limitAt) {}
  void AddDataset(const common::TTWCaptureRequest& request, common::TCaptureDataSet& dataSet) override {
    try {
      TdmDFCapture_DBExpress::AddDataset(request, dataSet);
    } catch (const common::ECaptureError&) {
      limitAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
      throw;
    }
  }

 private:
  std::atomic<std::chrono::steady_clock::rep>& limitAt_;
};

TEST_F(CaptureMariaDbTest, ATableStoppedAtItsLimitEndsItsQueryAtOnce) {
  // Six million rows of 1 KiB (6 GiB) streamed by the server; 48 MiB of them
  // fill the captured table. Reading the rest takes the server minutes on a
  // busy machine.
  std::atomic<std::chrono::steady_clock::rep> limitAt{0};
  class TimedProcessor : public TCaptureProcessor {
   public:
    TimedProcessor(TDataFeeder& feeder, std::atomic<std::chrono::steady_clock::rep>& limitAt)
        : TCaptureProcessor(feeder.CaptureHost()), limitAt_(limitAt) {}
    std::unique_ptr<TdmDFCapture> CreateModule(TTWDatafeederCapture& job, common::TTWStreamLog& log,
                                               TCaptureCancel& cancel) override {
      return std::make_unique<TLimitTimedModule>(log, &job, cancel, limitAt_);
    }

   private:
    std::atomic<std::chrono::steady_clock::rep>& limitAt_;
  } processor(fixture_.Feeder(), limitAt);
  const std::string query = "SELECT seq, REPEAT('x', 1024) AS filler FROM seq_1_to_6000000";
  auto job = RunJob(fixture_, processor, NewJob({{"BIG", query}}), std::chrono::seconds(300));
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(job);
  Lines lines = CaptureLogLines(job->Log);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with(
      "Error during capture: Query for request tag BIG exceeds the 48 MiB limit of a captured table after"))
      << lines.back();
  ASSERT_NE(limitAt.load(), 0);
  const auto limit = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(limitAt.load()));
  // Reading the rest took 24 s on an idle machine: the server streams it
  // whatever this build's speed.
  EXPECT_LT(answered - limit, std::chrono::seconds(15));
  // The server ended the query it could send no more of.
  auto watcher = platform::OpenMariaDb(TestMariaDbParams(MariaDbSocket()));
  EXPECT_TRUE(
      WaitUntil([&] { return RunningStatements(*watcher, "SELECT seq, REPEAT(") == 0; }, std::chrono::seconds(30)));
}

TEST_F(CaptureMariaDbTest, AnEarlyEndEndsTheQueryOnTheServer) {
  // A first row whose date the server keeps under ALLOW_INVALID_DATES, far
  // larger than the server's network buffer so that it is sent at once,
  // then a scan of hours that returns nothing: the server writes nothing
  // more, so it would never notice a socket shut down. The row fails its
  // conversion and ends the request early.
  RunMariaDbSql(
      "DROP TABLE IF EXISTS early_end;\n"
      "SET SESSION sql_mode = 'ALLOW_INVALID_DATES';\n"
      "CREATE TABLE early_end (id INT NOT NULL PRIMARY KEY, d DATE);\n"
      "INSERT INTO early_end VALUES (1, '2024-02-31'), (2, '2024-03-01');\n");
  auto watcher = platform::OpenMariaDb(TestMariaDbParams(MariaDbSocket()));
  auto job = RunJob(fixture_, processor_,
                    NewJob({{"FIRST", "SELECT 1 AS n"},
                            {"EARLY",
                             "SELECT d, REPEAT('x', 1000000) AS filler, IF(id = 1, 0,"
                             " (SELECT COUNT(*) FROM seq_1_to_1000000000000 s WHERE s.seq + 0 = e.id - 3)) AS n"
                             " FROM early_end e"}}));
  ASSERT_TRUE(FailedAtItsSecondRequest(job, "Unexpected value \"2024-02-31\" in column d"));
  EXPECT_TRUE(
      WaitUntil([&] { return RunningStatements(*watcher, "SELECT d, REPEAT(") == 0; }, std::chrono::seconds(20)));
}

TEST_F(CaptureMariaDbTest, ADashDashCommentBeforeAControlCharacterHidesNoExecutableComment) {
  // MariaDB takes "--" before DEL for a comment: the quote after it opens no
  // string, and the executable comment on the next line runs.
  const std::string hidden = "SELECT 1 AS a --\x7F'\n/*!, 2 AS b */ -- '";
  auto job = RunJob(fixture_, processor_, NewJob({{"FIRST", "SELECT 1 AS n"}, {"SECOND", hidden}}));
  EXPECT_TRUE(FailedAtItsSecondRequest(job, std::string(platform::kControlCharacterMessage)));
}

TEST_F(CaptureMariaDbTest, ACancelReturnsAtOnceAndEndsARequestWhoseHostFellSilent) {
  // The host falls silent while the query runs, or before the request's
  // first statement (the transaction's reset) is answered. The "KILL QUERY"
  // cannot pass it either: the cancel waits for that aside, then ends the
  // request where it waits, on its own socket.
  auto watcher = platform::OpenMariaDb(TestMariaDbParams(MariaDbSocket()));
  for (bool midQuery : {true, false}) {
    TempDir dir;
    auto proxy = std::make_unique<TSilencingProxy>(dir / "db.sock", MariaDbSocket());
    auto connection = platform::OpenMariaDb(TestMariaDbParams(proxy->Path()));
    if (!midQuery) proxy->Silence();
    std::atomic<bool> done{false};
    std::thread worker([&] {
      try {
        auto cursor = connection->Query("SELECT SLEEP(901) AS silent");
        std::vector<platform::TDbValue> row;
        while (cursor->Next(row)) {}
      } catch (const platform::EDbError&) {}
      done = true;
    });
    if (midQuery) {
      ASSERT_TRUE(WaitUntil([&] { return done || RunningStatements(*watcher, "SELECT SLEEP(901)") > 0; },
                            std::chrono::seconds(60)));
      proxy->Silence();
    }
    // As a capture is cancelled: the connection's cancel called on a thread
    // of the cancel's own, again while the request runs.
    TCaptureCancel cancel;
    cancel.SetHook([&] { connection->Cancel(); });
    const auto cancelled = std::chrono::steady_clock::now();
    cancel.Cancel();
    // A cancel that waited for the "KILL QUERY" would take its 5 s connect.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(3));
    const bool ended = WaitUntil([&] { return done.load(); }, std::chrono::seconds(30));
    const auto took = std::chrono::steady_clock::now() - cancelled;
    cancel.SetHook({});
    // The proxy's close ends the connections on both sides: the server's
    // sleep too, in a few seconds.
    proxy.reset();
    worker.join();
    EXPECT_TRUE(ended) << (midQuery ? "mid-query" : "before the query");
    EXPECT_LT(took, std::chrono::seconds(10)) << (midQuery ? "mid-query" : "before the query");
  }
  EXPECT_TRUE(
      WaitUntil([&] { return RunningStatements(*watcher, "SELECT SLEEP(901)") == 0; }, std::chrono::seconds(30)));
}

TEST_F(CaptureMariaDbTest, BitColumnsAreReadByTheirType) {
  // Each value's raw bytes would once have been guessed at: "5" (53), "12"
  // (0x3132) and "-" (0x2D) look like digits and a sign.
  RunMariaDbSql(
      "DROP TABLE IF EXISTS bits;\n"
      "CREATE TABLE bits (id INT, one BIT(1), eight BIT(8), sixteen BIT(16), wide BIT(64));\n"
      "INSERT INTO bits VALUES (1, b'1', b'00110101', 0x3132, 0xFFFFFFFFFFFFFFFF),\n"
      "  (2, b'0', 0x2D, 0x0000, 0), (3, NULL, b'11111111', b'1000000000000001', 0x7FFFFFFFFFFFFFFF);\n");
  auto job = RunJob(fixture_, processor_, NewJob({{"BITS", "SELECT one, eight, sixteen, wide FROM bits ORDER BY id"}}));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1) << ::testing::PrintToString(CaptureLogLines(job->Log));
  common::TDataTable table = job->Datasets->Items(0).ReadTable();
  EXPECT_EQ(table.Fields, (std::vector<TTableFieldDef>{
                              Column("one", TTableFieldType::Boolean),
                              Column("eight", TTableFieldType::LargeInt),
                              Column("sixteen", TTableFieldType::LargeInt),
                              Column("wide", TTableFieldType::FMTBcd, 0, 20, 0),
                          }));
  const std::vector<common::TTableRow> expected = {
      {true, int64_t{53}, int64_t{12594}, std::string("18446744073709551615")},
      {false, int64_t{45}, int64_t{0}, std::string("0")},
      {std::monostate{}, int64_t{255}, int64_t{32769}, std::string("9223372036854775807")},
  };
  EXPECT_EQ(table.Rows, expected);
}

TEST_F(CaptureMariaDbTest, ZeroAndPartlyZeroDatesAreNull) {
  RunMariaDbSql(
      "DROP TABLE IF EXISTS days;\n"
      "SET SESSION sql_mode = '';\n"
      "CREATE TABLE days (id INT, day DATE, at DATETIME);\n"
      "INSERT INTO days VALUES (1, '0000-00-00', '0000-00-00 00:00:00'), (2, '2024-00-00', '2024-00-00 10:00:00'),\n"
      "  (3, '2024-05-00', '2024-05-00 10:00:00'), (4, '0000-05-06', '0000-05-06 10:00:00'),\n"
      "  (5, '2024-05-06', '2024-05-06 10:00:00');\n");
  auto job = RunJob(fixture_, processor_, NewJob({{"DAYS", "SELECT day, at FROM days ORDER BY id"}}));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1) << ::testing::PrintToString(CaptureLogLines(job->Log));
  common::TDataTable table = job->Datasets->Items(0).ReadTable();
  ASSERT_EQ(table.Rows.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(NonNullColumns(table.Rows[i]).empty()) << "row " << i + 1;
  EXPECT_TRUE(IsNear(table.Rows[4][0], platform::EncodeDate(2024, 5, 6)));
  EXPECT_TRUE(IsNear(table.Rows[4][1], platform::EncodeDateTime(2024, 5, 6, 10, 0, 0, 0)));
}

TEST_F(CaptureMariaDbTest, ADateTimeBefore1899TakesItsTimeAwayFromZero) {
  RunMariaDbSql(
      "DROP TABLE IF EXISTS early; CREATE TABLE early (at DATETIME);\n"
      "INSERT INTO early VALUES ('1899-12-29 06:00:00');\n");
  auto job = RunJob(fixture_, processor_, NewJob({{"EARLY", "SELECT at FROM early"}}));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1);
  EXPECT_TRUE(IsNear(job->Datasets->Items(0).ReadTable().Rows.at(0).at(0), -1.25));
}

TEST_F(CaptureMariaDbTest, CancelEndsARunningQuery) {
  const platform::TMariaDbParams params = TestMariaDbParams(MariaDbSocket());
  auto connection = platform::OpenMariaDb(params);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      auto cursor = connection->Query("SELECT SLEEP(600) AS slept");
      std::vector<platform::TDbValue> row;
      while (cursor->Next(row)) {}
    } catch (const platform::EDbError&) {}
    done = true;
  });
  // The cancel is sent once the server shows the query running.
  auto watcher = platform::OpenMariaDb(params);
  bool running = kestrin::testing::WaitUntil(
      [&] { return done || RunningStatements(*watcher, "SELECT SLEEP(600)") > 0; }, std::chrono::seconds(60));
  auto cancelled = std::chrono::steady_clock::now();
  if (running) connection->Cancel();
  bool stopped = kestrin::testing::WaitUntil([&] { return done.load(); }, std::chrono::seconds(60));
  worker.join();
  ASSERT_TRUE(running && stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(10));
  // The connection reads again after a cancel.
  auto cursor = connection->Query("SELECT 7");
  std::vector<platform::TDbValue> row;
  ASSERT_TRUE(cursor->Next(row));
  EXPECT_EQ(row[0], platform::TDbValue(int64_t{7}));
}

TEST_F(CaptureMariaDbTest, AWrongPasswordIsAConnectionFailureWithoutIt) {
  auto request = NewJob({{"X", "SELECT 1"}});
  request->Password = "not-the-Sesame-pw";
  auto job = RunJob(fixture_, processor_, std::move(request));
  ASSERT_TRUE(job);
  Lines lines = CaptureLogLines(job->Log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Unable to connect to DBExpress:My SQL Direct");
  EXPECT_TRUE(lines[2].starts_with("Unable to connect to data source [Access denied for user 'capture'")) << lines[2];
  for (const auto& line : lines) EXPECT_EQ(line.find("Sesame"), std::string::npos);
}

TEST_F(CaptureMariaDbTest, TheConnectionTextsHostLoadsNoPlugin) {
  // The client reads a host that holds ';' as a text of its options, among
  // them a plugin folder and an authentication plugin, which it loads into
  // the service.
  TempDir dir;
  const std::string mark = CopyMarkLibrary(dir / "mark.so");
  auto request = NewJob({{"X", "SELECT 1 AS n"}});
  request->ConnectionString =
      "localhost;socket=" + MariaDbSocket() + ";plugin_dir=" + dir.Path() + ";default_auth=mark:capture";
  auto job = RunJob(fixture_, processor_, std::move(request));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->Datasets->Count(), 0);
  EXPECT_EQ(
      CaptureLogLines(job->Log),
      (Lines{
          "Connecting to data source", "Unable to connect to DBExpress:My SQL Direct",
          "Unable to connect to data source [The connection text's host holds options for the MariaDB client "
          "(socket, plugin_dir, default_auth), which may load a library into the capture process, and was not used]"}));
  EXPECT_FALSE(std::filesystem::exists(mark));
}

// Captures that also use the second server, which reads "..." as a name.
class CaptureTwoMariaDbTest : public CaptureMariaDbTest {
 protected:
  void SetUp() override {
    CaptureMariaDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure() || !OtherMariaDbSocket().empty()) return;
    if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "the second MariaDB server was not started";
    GTEST_SKIP() << "no second MariaDB server: run through scripts/run-tests.sh to start one";
  }
};

TEST_F(CaptureTwoMariaDbTest, DoubleQuotesAreReadAsTheServersSqlModeReadsThem) {
  // The second server runs with ANSI_QUOTES: "x\" is a name there, and the
  // executable comment after it would run (its hidden column come back).
  const std::string hidden = "SELECT 1 AS \"x\\\" /*!, 2 AS b */ -- \"";
  auto onAnsi = NewJob({{"FIRST", "SELECT 1 AS n"}, {"HIDDEN", hidden}});
  onAnsi->ConnectionString = OtherMariaDbSocket() + ":capture";
  auto job = RunJob(fixture_, processor_, std::move(onAnsi));
  EXPECT_TRUE(FailedAtItsSecondRequest(job, std::string(platform::kExecutableCommentMessage)));
  // A name in double quotes there.
  auto named = NewJob({{"NAMED", "SELECT 1 AS \"a \"\"b\"\"\""}});
  named->ConnectionString = OtherMariaDbSocket() + ":capture";
  job = RunJob(fixture_, processor_, std::move(named));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1) << ::testing::PrintToString(CaptureLogLines(job->Log));
  EXPECT_EQ(job->Datasets->Items(0).ReadTable().Fields.at(0).Name, "a \"b\"");
  // Without the mode the same quotes hold a text with an escaped quote.
  job = RunJob(fixture_, processor_, NewJob({{"TEXT", "SELECT \"x\\\" /*!, 2 AS b */ -- \" AS t"}}));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1) << ::testing::PrintToString(CaptureLogLines(job->Log));
  const common::TDataTable table = job->Datasets->Items(0).ReadTable();
  ASSERT_EQ(table.Fields.size(), 1u);
  EXPECT_EQ(table.Rows.at(0).at(0), TTableValue(std::string("x\" /*!, 2 AS b */ -- ")));
}

// The first value of the first row of sql on connection, read to its end.
int64_t QueryInt(platform::IDbConnection& connection, const std::string& sql) {
  auto cursor = connection.Query(sql);
  std::vector<platform::TDbValue> row;
  int64_t value = -1;
  while (cursor->Next(row)) {
    if (value < 0 && std::holds_alternative<int64_t>(row.at(0))) value = std::get<int64_t>(row.at(0));
  }
  return value;
}

TEST_F(CaptureTwoMariaDbTest, AKillQueryThatReachesAnotherServerEndsNothingThere) {
  // A proxy sends the job's connection to the test server and every later
  // one, the "KILL QUERY" connection's too, to the second server, where an
  // unrelated session runs a query under the job's thread id. The job's
  // first row waits for a lock the test holds, then ends the request early
  // (its date does not convert); the rest of its query sleeps.
  RunMariaDbSql(
      "DROP TABLE IF EXISTS elsewhere;\n"
      "SET SESSION sql_mode = 'ALLOW_INVALID_DATES';\n"
      "CREATE TABLE elsewhere (id INT NOT NULL PRIMARY KEY, d DATE);\n"
      "INSERT INTO elsewhere VALUES (1, '2024-02-31'), (2, '2024-03-01');\n");
  const std::string gate = "kestrin-test-gate-" + std::to_string(::getpid());
  auto watcher = platform::OpenMariaDb(TestMariaDbParams(MariaDbSocket()));
  ASSERT_EQ(QueryInt(*watcher, "SELECT GET_LOCK('" + gate + "', 0)"), 1);
  // Both servers hand out thread ids in order: the test server's are moved
  // past the second's here, and the second's to the job's below.
  const platform::TMariaDbParams otherParams = TestMariaDbParams(OtherMariaDbSocket());
  auto otherWatcher = platform::OpenMariaDb(otherParams);
  const int64_t otherId = QueryInt(*otherWatcher, "SELECT CONNECTION_ID()");
  while (QueryInt(*platform::OpenMariaDb(TestMariaDbParams(MariaDbSocket())), "SELECT CONNECTION_ID()") <= otherId) {}
  TempDir dir;
  TSilencingProxy proxy(dir / "db.sock", MariaDbSocket(), OtherMariaDbSocket());
  auto request = NewJob({{"ELSEWHERE", "SELECT d, REPEAT('x', 1000000) AS filler, IF(id = 1, GET_LOCK('" + gate +
                                           "', 600), SLEEP(6002)) AS n FROM elsewhere e ORDER BY id"}});
  request->ConnectionString = proxy.Path() + ":capture";
  const int before = fixture_.Link().Posted();
  processor_.LockPendingQueue().Push(std::move(request));
  processor_.Feed();

  std::unique_ptr<platform::IDbConnection> victim;
  std::atomic<bool> victimDone{false};
  std::thread victimThread;
  // Whatever fails, the job's gate opens and the unrelated query ends.
  struct TCleanUp {
    std::function<void()> run;
    ~TCleanUp() { run(); }
  } cleanUp{[&] {
    QueryInt(*watcher, "SELECT RELEASE_LOCK('" + gate + "')");
    if (victim) victim->Cancel();
    if (victimThread.joinable()) victimThread.join();
  }};

  int64_t jobId = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        jobId = QueryInt(*watcher,
                         "SELECT id FROM information_schema.processlist WHERE id <> CONNECTION_ID() AND info LIKE "
                         "'SELECT d, REPEAT(%'");
        return jobId > 0;
      },
      std::chrono::seconds(60)));
  // Connections are made on the second server until one has the job's
  // thread id, unless another session there took it first.
  int64_t victimId = -1;
  while (victimId < jobId) {
    auto candidate = platform::OpenMariaDb(otherParams);
    victimId = QueryInt(*candidate, "SELECT CONNECTION_ID()");
    if (victimId >= jobId) victim = std::move(candidate);
  }
  if (victimId != jobId)
    std::cerr << "the unrelated session has thread id " << victimId << ", the job " << jobId << "\n";
  victimThread = std::thread([&] {
    try {
      auto cursor = victim->Query("SELECT SLEEP(6003) AS unrelated");
      std::vector<platform::TDbValue> row;
      while (cursor->Next(row)) {}
    } catch (const platform::EDbError&) {}
    victimDone = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return victimDone || RunningStatements(*otherWatcher, "SELECT SLEEP(6003)") > 0; },
                        std::chrono::seconds(60)));

  QueryInt(*watcher, "SELECT RELEASE_LOCK('" + gate + "')");
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (processor_.LockFinishedQueue().Count() > 0) processor_.Feed();
        return fixture_.Link().Posted() > before;
      },
      std::chrono::seconds(60)));
  // Once the second connection has come and gone, its KILL (were one sent)
  // has ended what it named.
  ASSERT_TRUE(WaitUntil([&] { return proxy.LaterConnectionsClosed() > 0; }, std::chrono::seconds(30)));
  EXPECT_FALSE(victimDone);
  EXPECT_EQ(RunningStatements(*otherWatcher, "SELECT SLEEP(6003)"), 1);

  auto job = fixture_.Link().Job(before);
  EXPECT_EQ(job->Datasets->Count(), 0);
  const Lines lines = CaptureLogLines(job->Log);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "KILL QUERY not sent: the second connection did not find the query's connection on the server it "
                      "reached; the query's connection was closed instead"),
            lines.end())
      << ::testing::PrintToString(lines);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "Error during capture: Unexpected value \"2024-02-31\" in column d");
  // The job's connection was closed: its server ends the query.
  EXPECT_TRUE(
      WaitUntil([&] { return RunningStatements(*watcher, "SELECT d, REPEAT(") == 0; }, std::chrono::seconds(30)));
}

}  // namespace
}  // namespace kestrin::datafeed
