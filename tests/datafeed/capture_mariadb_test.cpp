// Captures from a real MariaDB server started by scripts/run-tests.sh on a
// socket of its own (KESTRIN_TEST_MARIADB_SOCKET).
#include <gtest/gtest.h>

#include <cstdlib>

#include "datafeed/capture_processor.h"
#include "datafeed/capture_test_support.h"
#include "platform/date_time.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using capture_test::AddSqlRequests;
using capture_test::CaptureFixture;
using capture_test::CaptureLogLines;
using capture_test::Column;
using capture_test::IsNear;
using capture_test::MariaDbSocket;
using capture_test::NonNullColumns;
using capture_test::RunJob;
using capture_test::RunMariaDbSql;
using capture_test::UseTestMariaDb;
using common::TTableFieldDef;
using common::TTableFieldType;
using common::TTableValue;
using common::TTWDatafeederCapture;
using Lines = std::vector<std::string>;

// Each test gets its own CaptureFixture and a processor built on that fixture's feeder, so queues
// and the posting link are never shared between tests.
class CaptureMariaDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // FAIL() returns from SetUp, so the skip is reached only when KESTRIN_TEST_REQUIRE_ENGINES is
    // unset; with it set, a missing server fails the test instead of hiding it.
    if (MariaDbSocket().empty()) {
      if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "the MariaDB server was not started";
      GTEST_SKIP() << "no MariaDB server: run through scripts/run-tests.sh to start one";
    }
  }

  // The job is pointed at the test server by UseTestMariaDb and gets one SQL request per (tag,
  // SQL) pair, in order; it is only built here and runs later through RunJob.
  std::unique_ptr<TTWDatafeederCapture> NewJob(const std::vector<std::pair<std::string, std::string>>& requests) {
    auto job = std::make_unique<TTWDatafeederCapture>();
    UseTestMariaDb(*job);
    AddSqlRequests(*job, requests);
    return job;
  }

  CaptureFixture fixture_;
  // Members are built in declaration order, so fixture_ must stay above processor_, whose
  // constructor reads fixture_.Feeder().
  TCaptureProcessor processor_{fixture_.Feeder()};
};

// Row 1 fills one column of each type, and row 2 sets only id, so every non-key column must also
// come back as NULL.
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
  // The request's SQL is a list of lines. The ORDER BY makes the fully filled row index 0. The
  // cast to a reference throws std::bad_cast if item 0 is not an SQL request.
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

  // Only id passes the trailing true, and it is the only NOT NULL primary key column. Sizes come
  // through as given: name 40, nothing 5, and amount 12 and 3 for DECIMAL(12,3).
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
  // DECIMAL comes back as text, so all digits and all three decimal places are exact instead of
  // being rounded through a double.
  EXPECT_EQ(row[3], TTableValue(std::string("-123456789.125")));
  EXPECT_EQ(row[4], TTableValue(0.5));
  EXPECT_EQ(row[5], TTableValue(std::string("Zoë Ørsted")));
  // Dates and times are floating values, so they are compared with IsNear rather than exact
  // equality.
  EXPECT_TRUE(IsNear(row[6], platform::EncodeDate(2026, 2, 28)));
  EXPECT_TRUE(IsNear(row[7], platform::EncodeTime(23, 59, 58, 0)));
  EXPECT_TRUE(IsNear(row[8], platform::EncodeDateTime(2026, 2, 28, 6, 30, 1, 250)));
  EXPECT_EQ(row[9], TTableValue(true));
  // All 100000 characters of the MEDIUMTEXT arrive in one Memo value, with nothing cut off.
  EXPECT_EQ(row[10], TTableValue(std::string(100000, 'x')));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(row[11]));
  EXPECT_EQ(table.Rows[1][0], TTableValue(int64_t{2}));
  // NonNullColumns lists the indexes that are not NULL, so {0} means only id was set in row 2.
  EXPECT_EQ(NonNullColumns(table.Rows[1]), std::vector<std::size_t>{0});
}

// In each case the first request succeeds and the second fails, so exactly one dataset with both
// kept rows survives.
TEST_F(CaptureMariaDbTest, FailingAndWritingRequestsEndTheJobAfterTheEarlierDatasets) {
  RunMariaDbSql("DROP TABLE IF EXISTS kept; CREATE TABLE kept (n INT); INSERT INTO kept VALUES (1), (2);\n");
  struct Case {
    const char* sql;
    const char* error;
  } cases[] = {
      {"SELECT * FROM no_such_table", "Table 'capture.no_such_table' doesn't exist"},
      {"INSERT INTO kept VALUES (3)", "Cannot execute statement in a READ ONLY transaction"},
  };
  for (const auto& c : cases) {
    auto job = RunJob(fixture_, processor_, NewJob({{"FIRST", "SELECT n FROM kept"}, {"SECOND", c.sql}}));
    ASSERT_TRUE(job);
    ASSERT_EQ(job->Datasets->Count(), 1) << c.sql;
    EXPECT_EQ(job->Datasets->Items(0).RecordCount, 2);
    Lines lines = CaptureLogLines(job->Log);
    ASSERT_GE(lines.size(), 2u);
    // Disconnecting is logged before the error, so the error is always the last line.
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"Disconnected from data source", std::string("Error during capture: ") + c.error}));
  }
  // A further job shows that the processor still runs work after failed jobs, and that the refused
  // INSERT left the count at 2.
  auto job = RunJob(fixture_, processor_, NewJob({{"AFTER", "SELECT COUNT(*) FROM kept"}}));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->Datasets->Items(0).ReadTable().Rows[0][0], TTableValue(int64_t{2}));
}

TEST_F(CaptureMariaDbTest, AWrongPasswordIsAConnectionFailureWithoutIt) {
  auto request = NewJob({{"X", "SELECT 1"}});
  request->Password = "not-the-Sesame-pw";
  auto job = RunJob(fixture_, processor_, std::move(request));
  ASSERT_TRUE(job);
  Lines lines = CaptureLogLines(job->Log);
  ASSERT_EQ(lines.size(), 3u);
  // The second line names the connector. The third carries the server's refusal, while the
  // password itself appears on no line.
  EXPECT_EQ(lines[1], "Unable to connect to DBExpress:My SQL Direct");
  EXPECT_TRUE(lines[2].starts_with("Unable to connect to data source [Access denied for user 'capture'")) << lines[2];
  for (const auto& line : lines) EXPECT_EQ(line.find("Sesame"), std::string::npos);
}

}  // namespace
}  // namespace kestrin::datafeed
