// Captures through unixODBC: SQLite through its ODBC driver (an ADO job whose
// provider is MSDASQL, and a dbExpress ODBC job naming a data source), and the
// SQL Server paths as far as the FreeTDS driver goes without a server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "capture/capture_processor.h"
#include "capture/capture_test_support.h"
#include "capture/mark_library.h"
#include "platform/date_time.h"
#include "platform/db_driver.h"
#include "platform/db_statement.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using capture_test::CaptureFixture;
using capture_test::CaptureLogLines;
using capture_test::CopyMarkLibrary;
using capture_test::IsNear;
using capture_test::NonNullColumns;
using capture_test::RunJob;
using capture_test::TWorkerRun;
using common::TTableFieldDef;
using common::TTableFieldType;
using common::TTableValue;
using common::TTWDatafeederCapture;
using kestrin::testing::TempDir;
using kestrin::testing::WriteFile;
using Lines = std::vector<std::string>;

// Asks unixODBC's odbcinst whether a driver is registered under the name SQLite3; only a zero exit
// status counts, so a missing odbcinst tool also reads as no driver.
bool HaveOdbc() { return std::system("odbcinst -q -d -n SQLite3 > /dev/null 2>&1") == 0; }

// The ADO tests below share this fixture: each builds a SQLite file in its own temporary directory
// and runs the job in process through processor_.
class CaptureOdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveOdbc()) {
      // With KESTRIN_TEST_REQUIRE_ENGINES set to any value, a missing driver fails the test
      // instead of skipping it, so a machine that must test the engines cannot pass by silently
      // skipping them.
      if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "the SQLite3 ODBC driver is not registered";
      GTEST_SKIP() << "no SQLite3 ODBC driver: install unixodbc and libsqliteodbc";
    }
  }
  // A SQLite database made by the command-line tool.
  std::string MakeDatabase(const std::string& sql) {
    // The script goes to a file and reaches sqlite3 through a shell redirect, so multi-line SQL
    // needs no quoting on the command line.
    WriteFile(dir_ / "setup.sql", sql);
    std::string command = "sqlite3 '" + dir_ / "data.db" + "' < '" + dir_ / "setup.sql" + "'";
    // EXPECT rather than ASSERT: a failed setup is reported but the test goes on, and its later
    // connection or query then fails too.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return dir_ / "data.db";
  }
  // Builds a job on the ADO connector with a single SQL request tagged "Q"; that tag is what the
  // log lines "Processing request tag Q" and "Query for request tag Q returned ..." name.
  std::unique_ptr<TTWDatafeederCapture> AdoJob(const std::string& connection, const std::string& sql) {
    auto job = std::make_unique<TTWDatafeederCapture>();
    job->SetConnectorType(common::kConnectorADO);
    job->ConnectionString = connection;
    // The reference form of dynamic_cast throws std::bad_cast if Add() returns an item that is not
    // a SQL request, rather than yielding null.
    auto& request = dynamic_cast<common::TTWSQLCaptureRequest&>(job->Requests->Add());
    request.Name = "Q";
    request.SQL = {sql};
    return job;
  }

  TempDir dir_;
  CaptureFixture fixture_;
  // Initialised from fixture_, so fixture_ must stay declared above processor_; members are built
  // in declaration order, not in the order of this initialiser.
  TCaptureProcessor processor_{fixture_.Feeder().CaptureHost()};
};

TEST_F(CaptureOdbcTest, AdoThroughMsdasqlReachesSqlite) {
  std::string db = MakeDatabase(
      "CREATE TABLE every_type (id INTEGER NOT NULL, big BIGINT, amount NUMERIC(12,3), ratio DOUBLE,\n"
      "  name VARCHAR(40), born DATE, at_time TIME, stamp TIMESTAMP, flag BIT, note TEXT, empty VARCHAR(5));\n"
      "INSERT INTO every_type VALUES (1, 9007199254740993, '-123456789.125', 0.5, 'Zoë Ørsted', '2026-02-28',\n"
      "  '23:59:58', '2026-02-28 06:30:01', 1, replace(hex(zeroblob(50000)), '0', 'x'), NULL);\n"
      "INSERT INTO every_type (id) VALUES (2);\n");
  // The first connection string names the driver directly after MSDASQL.1; the log must show
  // exactly one connect, one request, a row count of 2 and a disconnect, with no error line.
  auto job = RunJob(fixture_, processor_,
                    AdoJob("Provider=MSDASQL.1;Persist Security Info=False;Driver=SQLite3;Database=" + db,
                           "SELECT * FROM every_type ORDER BY id"));
  ASSERT_TRUE(job);
  EXPECT_EQ(CaptureLogLines(job->Log),
            (Lines{"Connecting to data source", "Processing request tag Q", "Query for request tag Q returned 2 rows",
                   "Disconnected from data source"}));
  ASSERT_EQ(job->Datasets->Count(), 1);
  common::TDataTable table = job->Datasets->Items(0).ReadTable();
  std::vector<TTableFieldType> types;
  for (const auto& f : table.Fields) types.push_back(f.DataType);
  // SQLite keeps no exact decimals: its driver reports NUMERIC as a double.
  EXPECT_EQ(types,
            (std::vector<TTableFieldType>{TTableFieldType::Integer, TTableFieldType::LargeInt, TTableFieldType::Float,
                                          TTableFieldType::Float, TTableFieldType::WideString, TTableFieldType::Date,
                                          TTableFieldType::Time, TTableFieldType::DateTime, TTableFieldType::Boolean,
                                          TTableFieldType::Memo, TTableFieldType::WideString}));
  // Size comes from the declared VARCHAR(40); the later VARCHAR(5) column is also WideString, but
  // only this one's width is checked.
  EXPECT_EQ(table.Fields[4].Size, 40);
  ASSERT_EQ(table.Rows.size(), 2u);
  const auto& row = table.Rows[0];
  EXPECT_EQ(row[0], TTableValue(int64_t{1}));
  // 9007199254740993 is 2^53+1, which no double holds exactly, so this equality shows BIGINT came
  // through as a 64-bit integer and not through a floating-point value.
  EXPECT_EQ(row[1], TTableValue(int64_t{9007199254740993}));
  // The value was inserted as text; SQLite stores it as a number, and the driver reports that
  // number as a double, matching the Float type above.
  EXPECT_EQ(row[2], TTableValue(-123456789.125));
  EXPECT_EQ(row[3], TTableValue(0.5));
  EXPECT_EQ(row[4], TTableValue(std::string("Zoë Ørsted")));
  EXPECT_TRUE(IsNear(row[5], platform::EncodeDate(2026, 2, 28)));
  EXPECT_TRUE(IsNear(row[6], platform::EncodeTime(23, 59, 58, 0)));
  EXPECT_TRUE(IsNear(row[7], platform::EncodeDateTime(2026, 2, 28, 6, 30, 1, 0)));
  EXPECT_EQ(row[8], TTableValue(true));
  // zeroblob(50000) hexes to 100000 '0' characters and replace turns each into 'x', so a
  // 100000-character Memo checks that a long text column is read whole.
  EXPECT_EQ(row[9], TTableValue(std::string(100000, 'x')));
  // The NULL in column 10 arrives as std::monostate, the empty alternative of TTableValue.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(row[10]));
  // Row 2 set only id, so every other column must be NULL and NonNullColumns returns just index 0.
  EXPECT_EQ(NonNullColumns(table.Rows[1]), std::vector<std::size_t>{0});
}

TEST_F(CaptureOdbcTest, RequestsLeaveTheDataAsItWas) {
  // SQLite's driver takes no read-only mode: only a statement the driver
  // describes with result columns runs (it describes none for a write that
  // returns rows), and each request is rolled back.
  std::string db = MakeDatabase("CREATE TABLE w (n INTEGER); INSERT INTO w VALUES (1), (2);\n");
  const std::string connection = "Provider=MSDASQL;Driver=SQLite3;Database=" + db;
  const std::string notAQuery(platform::kNotAQueryMessage);
  // Each statement changes the database in its own way: deleting rows, dropping or creating a
  // table, inserting, and a DELETE that returns rows. Each must stop with the not-a-query error as
  // its last log line.
  for (const char* sql : {"DELETE FROM w", "DROP TABLE w", "CREATE TABLE made (n INTEGER)", "INSERT INTO w VALUES (3)",
                          "DELETE FROM w RETURNING n"}) {
    auto job = RunJob(fixture_, processor_, AdoJob(connection, sql));
    ASSERT_TRUE(job);
    Lines lines = CaptureLogLines(job->Log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Error during capture: " + notAQuery) << sql;
  }
  // Afterwards the two counts prove nothing took effect: w still has its 2 rows and sqlite_master
  // holds no table named made.
  auto job = RunJob(
      fixture_, processor_,
      AdoJob(connection, "SELECT (SELECT COUNT(*) FROM w), (SELECT COUNT(*) FROM sqlite_master WHERE name = 'made')"));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1) << ::testing::PrintToString(CaptureLogLines(job->Log));
  EXPECT_EQ(job->Datasets->Items(0).ReadTable().Rows.at(0), (common::TTableRow{int64_t{2}, int64_t{0}}));
}

// Every case must end with no dataset and a final error line, so none of these statements reached
// the driver.
TEST_F(CaptureOdbcTest, BatchesAndStatementsThatAreNotQueriesNeverRun) {
  std::string db = MakeDatabase("CREATE TABLE w (n INTEGER); INSERT INTO w VALUES (1), (2);\n");
  const std::string connection = "Provider=MSDASQL;Driver=SQLite3;Database=" + db;
  const std::string several(platform::kSeveralStatementsMessage);
  const std::string notAQuery(platform::kNotAQueryMessage);
  struct Case {
    const char* sql;
    std::string error;
  } cases[] = {
      {"SELECT 1; DELETE FROM w", several},
      {"SELECT COUNT(*) FROM w; DELETE FROM w; COMMIT", several},
      {"SELECT 1 /* ; */; -- then\nDELETE FROM w", several},
      {"SELECT 1 DELETE FROM w", "The request holds a statement that is not a query (DELETE) and was not run"},
      {"WITH c AS (SELECT 1) DELETE FROM w",
       "The request holds a statement that is not a query (DELETE) and was not run"},
      {"PRAGMA user_version = 5", notAQuery},
      {"REPLACE INTO w VALUES (3)", notAQuery},
      {"VACUUM", notAQuery},
  };
  for (const auto& c : cases) {
    auto job = RunJob(fixture_, processor_, AdoJob(connection, c.sql));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->Datasets->Count(), 0) << c.sql;
    Lines lines = CaptureLogLines(job->Log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Error during capture: " + c.error) << c.sql;
  }
  auto job =
      RunJob(fixture_, processor_,
             AdoJob(connection, "SELECT (SELECT COUNT(*) FROM w), (SELECT user_version FROM pragma_user_version);"));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1) << ::testing::PrintToString(CaptureLogLines(job->Log));
  EXPECT_EQ(job->Datasets->Items(0).ReadTable().Rows.at(0), (common::TTableRow{int64_t{2}, int64_t{0}}));
}

TEST_F(CaptureOdbcTest, VariablesNeverReachTheDriver) {
  // SQLite reads "$x(')" as one variable, the rest as a DELETE.
  std::string db = MakeDatabase("CREATE TABLE t (i INTEGER); INSERT INTO t VALUES (1);\n");
  const std::string connection = "Provider=MSDASQL;Driver=SQLite3;Database=" + db;
  // Both placeholder forms, $x and :x, are refused with the parameter message before anything
  // runs, so neither reading of the text can reach SQLite.
  for (const char* sql : {"WITH a AS (SELECT $x(')) DELETE FROM t WHERE i=1 RETURNING * --')",
                          "WITH a AS (SELECT :x(')) DELETE FROM t WHERE i=1 RETURNING * --')"}) {
    auto job = RunJob(fixture_, processor_, AdoJob(connection, sql));
    ASSERT_TRUE(job);
    Lines lines = CaptureLogLines(job->Log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Error during capture: " + std::string(platform::kParameterMessage)) << sql;
  }
  // A count still at 1 shows the DELETE in either string never ran.
  auto job = RunJob(fixture_, processor_, AdoJob(connection, "SELECT COUNT(*) FROM t"));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1) << ::testing::PrintToString(CaptureLogLines(job->Log));
  EXPECT_EQ(job->Datasets->Items(0).ReadTable().Rows.at(0), (common::TTableRow{int64_t{1}}));
}

TEST_F(CaptureOdbcTest, TheDataLinkFormWithExtendedPropertiesConnects) {
  std::string db = MakeDatabase(
      "CREATE TABLE early (at TIMESTAMP);\n"
      "INSERT INTO early VALUES ('1899-12-29 06:00:00');\n");
  // The driver and database sit inside a quoted Extended Properties value, and their semicolon
  // stays part of that value when the string is split.
  auto job = RunJob(fixture_, processor_,
                    AdoJob("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"DRIVER=SQLite3;"
                           "Database=" +
                               db + "\"",
                           "SELECT at FROM early"));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1) << ::testing::PrintToString(CaptureLogLines(job->Log));
  // A date-time before 1899-12-30 takes its time of day away from zero.
  EXPECT_TRUE(IsNear(job->Datasets->Items(0).ReadTable().Rows.at(0).at(0), -1.25));
}

TEST_F(CaptureOdbcTest, SqlServerPathsTranslateAndFailWithoutAServer) {
  // Data Source, Initial Catalog, User ID and Password become Server, Database, UID and PWD for
  // FreeTDS. The unbraced "Password=a;b" splits at the semicolon, so PWD is "a" and the stray "b"
  // is dropped.
  EXPECT_EQ(TdmDFCapture_ADO::TranslateConnectionString(
                "Provider=SQLOLEDB.1;Data Source=db1;Initial Catalog=sales;User ID=sa;Password=a;b"),
            "Driver=FreeTDS;Server=db1;Database=sales;UID=sa;PWD=a");
  // A braced value keeps its semicolon: PWD={x;y} passes through whole.
  EXPECT_EQ(
      TdmDFCapture_ADO::TranslateConnectionString("Provider=MSOLEDBSQL;Server=db1;Database=sales;UID=sa;PWD={x;y}"),
      "Driver=FreeTDS;Server=db1;Database=sales;UID=sa;PWD={x;y}");
  // With MSDASQL, Data Source names an ODBC data source, so it becomes DSN and no Driver key is
  // added.
  EXPECT_EQ(TdmDFCapture_ADO::TranslateConnectionString("Provider=MSDASQL;Data Source=Sales;User ID=u;Password=p"),
            "DSN=Sales;UID=u;PWD=p");
  // 127.0.0.1 port 1 refuses at once.
  auto job = RunJob(
      fixture_, processor_,
      AdoJob("Provider=SQLNCLI11;Data Source=127.0.0.1,1;Initial Catalog=x;User ID=sa;Password=Sesame44", "SELECT 1"));
  ASSERT_TRUE(job);
  Lines lines = CaptureLogLines(job->Log);
  // Exactly two lines, the connect attempt and the failure; no request line follows a failed
  // connect.
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines[1].starts_with("Unable to connect to data source [")) << lines[1];
  // Every log line is searched for the password text, so the connection error must not echo the
  // connection string's secret.
  for (const auto& line : lines) EXPECT_EQ(line.find("Sesame"), std::string::npos) << line;
}

TEST_F(CaptureOdbcTest, AConnectionStringLoadsNoLibraryOfItsOwn) {
  // unixODBC loads a driver named by a path, and SQLite's driver loads the
  // libraries LoadExt names; either would run the library's code in the
  // capture process. The job fails to connect with a line naming what it
  // refused.
  std::string db = MakeDatabase("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1);\n");
  const std::string library = dir_ / "mark.so";
  // CopyMarkLibrary puts a library at dir_/mark.so and returns a path; each case below requires
  // that path still not to exist after the job.
  const std::string mark = CopyMarkLibrary(library);
  const std::string loadExt =
      "The connection string holds the key LoadExt, which is not known to be harmless for the SQLite ODBC driver";
  struct Case {
    std::string connection;
    std::string refusal;
  } cases[] = {
      {"Provider=MSDASQL;Driver=" + library + ";Database=" + db,
       "The connection string names the ODBC driver \"" + library + "\", which is not registered on this machine"},
      {"Provider=MSDASQL;Driver=SQLite3;Database=" + db + ";LoadExt=" + library, loadExt},
      {"Provider=MSDASQL.1;Extended Properties=\"DRIVER=SQLite3;Database=" + db + ";LoadExt=" + library + "\"",
       loadExt},
  };
  for (const auto& c : cases) {
    auto job = RunJob(fixture_, processor_, AdoJob(c.connection, "SELECT n FROM t"));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->Datasets->Count(), 0) << c.connection;
    const Lines lines = CaptureLogLines(job->Log);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    // starts_with because the refusal text is followed by more of the message inside the bracket.
    EXPECT_TRUE(lines[1].starts_with("Unable to connect to data source [" + c.refusal)) << lines[1];
    EXPECT_FALSE(std::filesystem::exists(mark)) << c.connection;
  }
  // The same database through the registered driver alone.
  auto job = RunJob(fixture_, processor_, AdoJob("Provider=MSDASQL;Driver=SQLite3;Database=" + db, "SELECT n FROM t"));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->Datasets->Count(), 1) << ::testing::PrintToString(CaptureLogLines(job->Log));
}

TEST_F(CaptureOdbcTest, Fts3TokenizerNeverReachesTheDriver) {
  // Debian's SQLite takes the two-argument fts3_tokenizer: an address read
  // out, an address called through.
  std::string db = MakeDatabase("CREATE VIRTUAL TABLE docs USING fts4(body); INSERT INTO docs VALUES ('a b');\n");
  const std::string connection = "Provider=MSDASQL;Driver=SQLite3;Database=" + db;
  // Three spellings of the call: reading the address out, passing a blob as the second argument,
  // and the function name as a quoted identifier. All three must be refused with the
  // native-pointer message.
  for (const char* sql : {"SELECT hex(fts3_tokenizer('simple')) AS address",
                          "SELECT fts3_tokenizer('simple', x'4141414141414141') AS address",
                          "SELECT \"fts3_tokenizer\"('simple') AS address"}) {
    auto job = RunJob(fixture_, processor_, AdoJob(connection, sql));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->Datasets->Count(), 0) << sql;
    const Lines lines = CaptureLogLines(job->Log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Error during capture: " + std::string(platform::kNativePointerMessage)) << sql;
  }
  // Full-text search on the same table still works, so only the tokenizer function is refused and
  // not fts4 as a whole.
  auto job = RunJob(fixture_, processor_, AdoJob(connection, "SELECT body FROM docs WHERE docs MATCH 'b'"));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1) << ::testing::PrintToString(CaptureLogLines(job->Log));
  EXPECT_EQ(job->Datasets->Items(0).RecordCount, 1);
}

// Bytes 18 and 19 of a SQLite database file: 1 and 1 in rollback-journal
// mode, 2 and 2 once it is in WAL mode for good.
std::string JournalBytes(const std::string& path) {
  // A file shorter than 20 bytes, or one that does not open, leaves the rest of header as zero
  // bytes, so the result then reads "0,0" and not "1,1".
  std::ifstream file(path, std::ios::binary);
  std::string header(20, '\0');
  file.read(header.data(), static_cast<std::streamsize>(header.size()));
  // The bytes are cast to int so they print as numbers instead of as characters.
  return std::to_string(static_cast<int>(header[18])) + "," + std::to_string(static_cast<int>(header[19]));
}

// Drivers registered under names of the test's own, in an odbcinst.ini of its
// own, each a library whose file name tells a kind of driver: all of them the
// installed SQLite driver. The check takes each for its kind; what passes
// reaches a SQLite database, which takes the keys it knows and leaves the rest.
class CaptureOdbcKindsTest : public CaptureOdbcTest {
 protected:
  void SetUp() override {
    CaptureOdbcTest::SetUp();
    // GTEST_SKIP and FAIL in the base SetUp return only from that function, so this check stops
    // the setup from going on to build links in a skipped or failed test.
    if (IsSkipped() || HasFatalFailure()) return;
    // SQLITE_ODBC_DRIVER is the driver library path fixed when the build was configured; the
    // installed driver may not be at that path.
    const std::string sqlite = SQLITE_ODBC_DRIVER;
    if (!std::filesystem::exists(sqlite)) {
      if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << "no SQLite ODBC driver library found";
      GTEST_SKIP() << "the SQLite ODBC driver's library was not found at configure time";
    }
    std::string ini = "[KestrinSQLite]\nDriver=" + sqlite + "\n";
    for (const auto& [name, file] : kKinds) {
      // Each link carries another driver's file name but points at the SQLite library, so the
      // service picks its key rules by file name while SQLite still serves the connection.
      std::filesystem::create_symlink(sqlite, odbc_ / file);
      ini += "[" + std::string(name) + "]\nDriver=" + odbc_ / file + "\n";
    }
    // The file holds KestrinSQLite, pointing at the real library, plus one entry per kKinds pair,
    // each pointing at its link.
    kestrin::testing::WriteFile(odbc_ / "odbcinst.ini", ini);
  }

  // The kestrin worker, reading the test's odbcinst.ini.
  TCaptureWorkerProgram Worker() {
    // Runs the worker through env so that ODBCSYSINI points unixODBC at odbc_, where the
    // odbcinst.ini written in SetUp lives; these tests run the job in a separate worker process,
    // not through processor_.
    return {"/usr/bin/env",
            {"ODBCSYSINI=" + odbc_.Path(), std::string(KESTRIN_BINARY_DIR) + "/src/app/kestrin",
             std::string(kCaptureWorkerSwitch)}};
  }

  // KestrinOther's file name matches no kind the service knows, so it exercises the unknown-kind
  // rule.
  static constexpr std::pair<const char*, const char*> kKinds[] = {
      {"KestrinTDS", "libtdsodbc.so"},       {"KestrinMariaDB", "libmaodbc.so"},  {"KestrinMySQL", "libmyodbc8w.so"},
      {"KestrinPostgreSQL", "psqlodbcw.so"}, {"KestrinOther", "libotherodbc.so"},
  };
  kestrin::testing::TempDir odbc_;
};

TEST_F(CaptureOdbcKindsTest, AConnectionStringHoldsOnlyKeysKnownToBeHarmlessForItsDriver) {
  const std::string db = MakeDatabase("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (7);\n");
  // Builds the full refusal line for a key and a driver kind, in the form the worker logs it.
  auto refused = [](const std::string& key, const std::string& kind) {
    return "The connection string holds the key " + key + ", which is not known to be harmless for the " + kind +
           " ODBC driver, and was not used";
  };
  // For a driver of unknown kind, Database is refused too, since only DSN, DRIVER, UID and PWD
  // pass.
  const std::string unknownKind =
      "The connection string holds the key Database, which is not known to be harmless for an ODBC driver of a kind "
      "the service does not know (for it only DSN, DRIVER, UID and PWD pass; its other settings belong in a data "
      "source in odbc.ini), and was not used";
  struct Case {
    std::string connection;
    // Cases with an empty refusal use only allowed keys; SQLite ignores the keys meant for other
    // drivers and must read the value 7.
    std::string refusal;  // empty: the job reads the table
  } cases[] = {
      // PostgreSQL's driver runs ConnSettings (A6) at connect, before any
      // check and with autocommit on; CommLog and Debug write files; pqopt
      // passes the client's own options.
      {"Driver=KestrinPostgreSQL;Servername=db1;Database=" + db + ";ConnSettings=DELETE FROM t",
       refused("ConnSettings", "PostgreSQL")},
      {"Driver=KestrinPostgreSQL;Servername=db1;Database=" + db + ";A6=DELETE FROM t", refused("A6", "PostgreSQL")},
      {"Driver=KestrinPostgreSQL;Servername=db1;Database=" + db + ";CommLog=1", refused("CommLog", "PostgreSQL")},
      {"Driver=KestrinPostgreSQL;Servername=db1;Database=" + db + ";Debug=1", refused("Debug", "PostgreSQL")},
      {"Driver=KestrinPostgreSQL;Servername=db1;Database=" + db + ";pqopt=x", refused("pqopt", "PostgreSQL")},
      {"Driver=KestrinPostgreSQL;Servername=db1;Port=5432;Database=" + db + ";Username=u;ReadOnly=1;SSLmode=prefer",
       ""},
      // MySQL's driver sends local files to a server that asks for them.
      {"Driver=KestrinMySQL;Server=db1;Database=" + db + ";ENABLE_LOCAL_INFILE=1",
       refused("ENABLE_LOCAL_INFILE", "MySQL")},
      {"Driver=KestrinMySQL;Server=db1;Port=3306;Database=" + db + ";User=u;CHARSET=utf8mb4", ""},
      {"Driver=KestrinMariaDB;Server=db1;Database=" + db + ";INITSTMT=DELETE FROM t", refused("INITSTMT", "MariaDB")},
      {"Driver=KestrinMariaDB;Server=db1;Database=" + db + ";CONN_TIMEOUT=5", ""},
      {"Driver=KestrinTDS;Server=db1;Database=" + db + ";DumpFile=" + dir_ / "dump.log",
       refused("DumpFile", "FreeTDS")},
      {"Driver=KestrinTDS;Server=db1;Database=" + db + ";TDS_Version=7.4;APP=kestrin", ""},
      {"Driver=KestrinSQLite;Database=" + db + ";SyncPragma=OFF", refused("SyncPragma", "SQLite")},
      {"Driver=KestrinSQLite;Database=" + db + ";Timeout=1000;StepAPI=1", ""},
      {"Driver=KestrinOther;Database=" + db, unknownKind},
  };
  for (const auto& c : cases) {
    // Every connection is prefixed with Provider=MSDASQL, so each case goes through the ODBC path
    // with its Driver naming one of the test's registrations.
    TWorkerRun run(AdoJob("Provider=MSDASQL;" + c.connection, "SELECT n FROM t"), Worker());
    ASSERT_TRUE(run.Finish()) << c.connection;
    const Lines lines = run.Log().All();
    if (c.refusal.empty()) {
      ASSERT_EQ(run.Job().Datasets->Count(), 1) << c.connection << ::testing::PrintToString(lines);
      EXPECT_EQ(run.Job().Datasets->Items(0).ReadTable().Rows.at(0), (common::TTableRow{int64_t{7}}));
    } else {
      EXPECT_EQ(run.Job().Datasets->Count(), 0) << c.connection;
      // A refused job logs exactly the connect line and the bracketed refusal, and stops before
      // any request.
      EXPECT_EQ(lines, (Lines{"Connecting to data source", "Unable to connect to data source [" + c.refusal + "]"}))
          << c.connection;
    }
  }
  // The FreeTDS case named dump.log as DumpFile; its absence shows that refused key never reached
  // the driver.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "dump.log"));
}

TEST_F(CaptureOdbcKindsTest, TheSqliteDriverNeverChangesTheJournalOrMakesADatabase) {
  // JournalMode=WAL would switch the agency's database to WAL for good, and
  // a Database that does not exist would be made, empty.
  const std::string db = MakeDatabase("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (7);\n");
  // "1,1" is the rollback-journal state recorded right after sqlite3 made the file; every later
  // check compares against it.
  ASSERT_EQ(JournalBytes(db), "1,1");
  const std::string missing = dir_ / "missing.db";
  // The driver as this test registers it, and as the machine does.
  const std::pair<std::string, TCaptureWorkerProgram> drivers[] = {{"KestrinSQLite", Worker()},
                                                                   {"SQLite3", capture_test::KestrinWorker()}};
  for (const auto& [driver, worker] : drivers) {
    TWorkerRun wal(
        AdoJob("Provider=MSDASQL;Driver=" + driver + ";Database=" + db + ";JournalMode=WAL", "SELECT n FROM t"),
        worker);
    ASSERT_TRUE(wal.Finish());
    EXPECT_EQ(wal.Log().All(),
              (Lines{"Connecting to data source",
                     "Unable to connect to data source [The connection string holds the key JournalMode, which is not "
                     "known to be harmless for the SQLite ODBC driver, and was not used]"}));
    // The header bytes are unchanged after the refused JournalMode, so the file was never switched
    // to WAL.
    EXPECT_EQ(JournalBytes(db), "1,1") << driver;

    TWorkerRun made(AdoJob("Provider=MSDASQL;Driver=" + driver + ";Database=" + missing, "SELECT 1 AS n"), worker);
    ASSERT_TRUE(made.Finish());
    const Lines lines = made.Log().All();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[1].starts_with("Unable to connect to data source [")) << lines[1];
    // The failed connect must not have created the missing file, empty or otherwise.
    EXPECT_FALSE(std::filesystem::exists(missing)) << driver;

    // The database that is there reads as before.
    TWorkerRun read(AdoJob("Provider=MSDASQL;Driver=" + driver + ";Database=" + db, "SELECT n FROM t"), worker);
    ASSERT_TRUE(read.Finish());
    // The existing file still opens and reads through the same driver after both refusals.
    EXPECT_EQ(read.Job().Datasets->Count(), 1) << ::testing::PrintToString(read.Log().All());
  }
  // Checked once more after both drivers' runs, including the successful reads.
  EXPECT_EQ(JournalBytes(db), "1,1");
}

}  // namespace
}  // namespace kestrin::datafeed
