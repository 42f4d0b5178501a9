// Captures from Firebird databases opened by the client library's embedded
// engine, on database files the tests create. The engine's lock folder is
// FIREBIRD_LOCK (scripts/capture-engines.sh sets one; otherwise the tests
// make their own).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "capture/capture_processor.h"
#include "capture/capture_test_support.h"
#include "platform/date_time.h"
#include "platform/db_driver.h"
#include "platform/db_firebird_api.h"
#include "platform/db_statement.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

// The embedded engine holds more locks at once than ThreadSanitizer's
// lock-order detector can follow (the sanitizer stops on its own internal
// check), and it leaves the ICU tables it loads allocated at exit. When one
// attachment reads the monitoring tables, the engine's own thread copies the
// other attachment's state under the engine's lock manager, which the
// sanitizer cannot see, so it reports a race between two copies made inside
// the engine. This program alone turns that detector off, passes over races
// whose stack runs through the engine, and over those allocations; every
// other data race is still reported.
#if defined(KESTRIN_TEST_TSAN)
extern "C" const char* __tsan_default_options() { return "detect_deadlocks=0"; }
extern "C" const char* __tsan_default_suppressions() { return "race:libEngine*.so\n"; }
#endif
#if defined(KESTRIN_TEST_ASAN)
extern "C" const char* __lsan_default_suppressions() { return "leak:libicuuc.so\n"; }
// The engine's libraries are loaded at run time and keep thread-local data
// in blocks glibc allocates. The sanitizer's runtime guesses a block's
// bounds from a header older glibc versions wrote before it: for a block
// that starts 16 bytes into a page it reads garbage there, and the leak
// check at exit crashes on it (where a block lands depends on the heap, so
// any change of the program may bring it about). Without the interception
// the blocks are still scanned, through each thread's table of them.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace kestrin::datafeed {
namespace {

namespace fb = platform::firebird;
using capture_test::AddSqlRequests;
using capture_test::CaptureFixture;
using capture_test::CaptureLogLines;
using capture_test::Column;
using capture_test::FailedAtItsSecondRequest;
using capture_test::IsNear;
using capture_test::NonNullColumns;
using capture_test::RunJob;
using common::TTableFieldDef;
using common::TTableFieldType;
using common::TTableValue;
using common::TTWDatafeederCapture;
using kestrin::testing::TempDir;
using Lines = std::vector<std::string>;

// Creates a database file and runs statements on it, each committed, through
// the same client library in read-write transactions.
class FirebirdAdmin {
 public:
  explicit FirebirdAdmin(const std::string& path) : api_(fb::TApi::Get()) {
    fb::TStatusVector status{};
    std::string create = "CREATE DATABASE '" + path + "' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8";
    fb::THandle transaction = 0;
    api_.Immediate(status, &database_, &transaction, static_cast<uint16_t>(create.size()), create.data(), fb::kDialect,
                   nullptr);
    api_.Check(status);
    api_.DetachDatabase(status, &database_);
    api_.Check(status);
    std::string dpb = {fb::kDpbVersion1, fb::kDpbUserName, 6};
    dpb += "SYSDBA";
    dpb += {fb::kDpbLcCtype, 4};
    dpb += "UTF8";
    api_.AttachDatabase(status, static_cast<int16_t>(path.size()), path.data(), &database_,
                        static_cast<int16_t>(dpb.size()), dpb.data());
    api_.Check(status);
  }
  ~FirebirdAdmin() {
    fb::TStatusVector status{};
    api_.DetachDatabase(status, &database_);
  }
  FirebirdAdmin(const FirebirdAdmin&) = delete;
  FirebirdAdmin& operator=(const FirebirdAdmin&) = delete;

  void Run(const std::string& sql) {
    static constexpr char kWriteTpb[] = {fb::kTpbVersion3, 9 /* write */, 2 /* concurrency */, fb::kTpbWait};
    fb::TTransactionBlock block{&database_, sizeof kWriteTpb, kWriteTpb};
    fb::TStatusVector status{};
    fb::THandle transaction = 0;
    api_.StartTransaction(status, &transaction, 1, &block);
    api_.Check(status);
    api_.Immediate(status, &database_, &transaction, static_cast<uint16_t>(sql.size()), sql.data(), fb::kDialect,
                   nullptr);
    if (status[1] != 0) {
      std::string message = api_.Message(status);
      api_.Rollback(status, &transaction);
      throw platform::EDbError(message + " in " + sql);
    }
    api_.Commit(status, &transaction);
    api_.Check(status);
  }

 private:
  const fb::TApi& api_;
  fb::THandle database_ = 0;
};

// The embedded engine's lock folder, for this test program when the test
// script gave none.
void UseLockFolder() {
  static TempDir* folder = nullptr;
  if (std::getenv("FIREBIRD_LOCK") != nullptr || folder != nullptr) return;
  folder = new TempDir;  // lives as long as the program: the engine keeps its files
  // Set before any test thread starts and before the library is loaded.
  ::setenv("FIREBIRD_LOCK", folder->Path().c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
}

// The capture worker (the kestrin program) runs the embedded engine under
// the same sanitizer as this program: it takes the settings this program
// gives itself above, through the environment it inherits.
void PassEngineSettingsToWorkers() {
#if defined(KESTRIN_TEST_TSAN)
  static TempDir* folder = nullptr;
  if (folder != nullptr) return;
  folder = new TempDir;  // lives as long as the program: the workers read it
  kestrin::testing::WriteFile(*folder / "engine.supp", "race:libEngine*.so\n");
  const char* given = std::getenv("TSAN_OPTIONS");
  const std::string options =
      std::string(given != nullptr ? given : "") + ":detect_deadlocks=0:suppressions=" + (*folder / "engine.supp");
  // Set before any test thread starts.
  ::setenv("TSAN_OPTIONS", options.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
#endif
}

class CaptureFirebirdTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseLockFolder();
    PassEngineSettingsToWorkers();
  }

  void SetUp() override {
    try {
      fb::TApi::Get();
    } catch (const platform::EDbError& e) {
      if (std::getenv("KESTRIN_TEST_REQUIRE_ENGINES") != nullptr) FAIL() << e.what();
      GTEST_SKIP() << e.what() << ": install libfbclient2 and firebird3.0-server-core";
    }
    admin_ = std::make_unique<FirebirdAdmin>(Database());
  }

  std::string Database() const { return dir_ / "capture.fdb"; }

  std::unique_ptr<TTWDatafeederCapture> NewJob(const std::vector<std::pair<std::string, std::string>>& requests) {
    auto job = std::make_unique<TTWDatafeederCapture>();
    job->SetConnectorType(common::kConnectorInterbase);
    job->ConnectionString = Database();
    job->UserName = "SYSDBA";
    job->Password = "Sesame-fb";
    AddSqlRequests(*job, requests);
    return job;
  }

  TempDir dir_;
  std::unique_ptr<FirebirdAdmin> admin_;
  CaptureFixture fixture_;
  TCaptureProcessor processor_{fixture_.Feeder().CaptureHost()};
};

// A text of about 100,000 characters (twelve runs of 8,000 letters, as a
// single text value of the engine holds at most 8,191 of them in UTF-8), and
// the SQL expression giving it as a text blob.
std::string LongNote() {
  std::string note = "Grüße ";
  for (char c = 'a'; c < 'm'; ++c) note += std::string(8000, c);
  return note;
}
std::string LongNoteSql() {
  std::string sql = "CAST('Grüße ' AS BLOB SUB_TYPE TEXT)";
  for (char c = 'a'; c < 'm'; ++c) sql += std::string(" || LPAD('', 8000, '") + c + "')";
  return sql;
}

TEST_F(CaptureFirebirdTest, TableOfEveryTypeIsCaptured) {
  admin_->Run(
      "CREATE TABLE every_type (id INTEGER NOT NULL PRIMARY KEY, small SMALLINT, big BIGINT,"
      " amount DECIMAL(12,3), cents NUMERIC(4,2), ratio DOUBLE PRECISION, single_ FLOAT, name VARCHAR(40),"
      " code CHAR(4), born DATE, at_time TIME, stamp TIMESTAMP, old_day DATE, flag BOOLEAN, note BLOB SUB_TYPE TEXT,"
      " bytes BLOB SUB_TYPE BINARY, raw CHAR(3) CHARACTER SET OCTETS, nothing VARCHAR(5))");
  admin_->Run(
      "INSERT INTO every_type VALUES (1, -32768, 9007199254740993, -123456789.125, -0.05, 0.5, 0.25,"
      " 'Zoë Ørsted', 'Ñu', '2026-02-28', '23:59:58.1234', '2026-02-28 06:30:01.250', '1899-12-29', TRUE,"
      " " +
      LongNoteSql() + ", x'00FF10', x'414243', NULL)");
  admin_->Run("INSERT INTO every_type (id, flag) VALUES (2, FALSE)");
  admin_->Run("INSERT INTO every_type (id) VALUES (3)");

  auto job = RunJob(fixture_, processor_, NewJob({{"EVERY", "SELECT * FROM every_type ORDER BY id"}}));
  ASSERT_TRUE(job);
  EXPECT_EQ(CaptureLogLines(job->Log),
            (Lines{"Connecting to data source", "Processing request tag EVERY",
                   "Query for request tag EVERY returned 3 rows", "Disconnected from data source"}));
  ASSERT_EQ(job->Datasets->Count(), 1);
  common::TDataTable table = job->Datasets->Items(0).ReadTable();

  EXPECT_EQ(table.Fields, (std::vector<TTableFieldDef>{
                              Column("ID", TTableFieldType::Integer, 0, 0, 0, true),
                              Column("SMALL", TTableFieldType::Integer),
                              Column("BIG", TTableFieldType::LargeInt),
                              Column("AMOUNT", TTableFieldType::FMTBcd, 0, 18, 3),
                              Column("CENTS", TTableFieldType::FMTBcd, 0, 4, 2),
                              Column("RATIO", TTableFieldType::Float),
                              Column("SINGLE_", TTableFieldType::Float),
                              Column("NAME", TTableFieldType::WideString, 40),
                              Column("CODE", TTableFieldType::WideString, 4),
                              Column("BORN", TTableFieldType::Date),
                              Column("AT_TIME", TTableFieldType::Time),
                              Column("STAMP", TTableFieldType::DateTime),
                              Column("OLD_DAY", TTableFieldType::Date),
                              Column("FLAG", TTableFieldType::Boolean),
                              Column("NOTE", TTableFieldType::Memo),
                              Column("BYTES", TTableFieldType::Blob),
                              Column("RAW", TTableFieldType::Blob),
                              Column("NOTHING", TTableFieldType::WideString, 5),
                          }));
  ASSERT_EQ(table.Rows.size(), 3u);
  const auto& row = table.Rows[0];
  EXPECT_EQ(row[0], TTableValue(int64_t{1}));
  EXPECT_EQ(row[1], TTableValue(int64_t{-32768}));
  EXPECT_EQ(row[2], TTableValue(int64_t{9007199254740993}));
  EXPECT_EQ(row[3], TTableValue(std::string("-123456789.125")));
  EXPECT_EQ(row[4], TTableValue(std::string("-0.05")));
  EXPECT_EQ(row[5], TTableValue(0.5));
  EXPECT_EQ(row[6], TTableValue(0.25));
  EXPECT_EQ(row[7], TTableValue(std::string("Zoë Ørsted")));
  EXPECT_EQ(row[8], TTableValue(std::string("Ñu  ")));  // a CHAR keeps its four characters
  EXPECT_TRUE(IsNear(row[9], platform::EncodeDate(2026, 2, 28)));
  EXPECT_TRUE(IsNear(row[10], platform::EncodeTime(23, 59, 58, 123)));
  EXPECT_TRUE(IsNear(row[11], platform::EncodeDateTime(2026, 2, 28, 6, 30, 1, 250)));
  EXPECT_TRUE(IsNear(row[12], platform::EncodeDate(1899, 12, 29)));
  EXPECT_EQ(row[13], TTableValue(true));
  EXPECT_EQ(row[14], TTableValue(LongNote()));
  EXPECT_EQ(row[15], TTableValue(std::string("\x00\xFF\x10", 3)));
  EXPECT_EQ(row[16], TTableValue(std::string("ABC")));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(row[17]));
  EXPECT_EQ(table.Rows[1][13], TTableValue(false));
  EXPECT_EQ(NonNullColumns(table.Rows[2]), std::vector<std::size_t>{0});
}

TEST_F(CaptureFirebirdTest, FailingAndWritingRequestsEndTheJobAfterTheEarlierDatasets) {
  admin_->Run("CREATE TABLE kept (n INTEGER)");
  admin_->Run("INSERT INTO kept VALUES (1)");
  admin_->Run("INSERT INTO kept VALUES (2)");
  const std::string notAQuery(platform::kNotAQueryMessage);
  struct Case {
    const char* sql;
    std::string error;  // the start of the message
  } cases[] = {
      {"SELECT * FROM no_such_table", "Dynamic SQL Error"},
      // A statement that gives no rows is refused before it runs.
      {"INSERT INTO kept VALUES (3)", notAQuery},
      {"UPDATE kept SET n = n + 1", notAQuery},
      {"DELETE FROM kept", notAQuery},
      {"DROP TABLE kept", notAQuery},
      {"CREATE TABLE made (n INTEGER)", notAQuery},
      // One that gives rows as it writes meets the read-only transaction.
      {"UPDATE kept SET n = 5 WHERE n = 1 RETURNING n", "attempted update during read-only transaction"},
  };
  for (const auto& c : cases) {
    auto job = RunJob(fixture_, processor_, NewJob({{"FIRST", "SELECT n FROM kept"}, {"SECOND", c.sql}}));
    ASSERT_TRUE(job);
    ASSERT_EQ(job->Datasets->Count(), 1) << c.sql;
    EXPECT_EQ(job->Datasets->Items(0).RecordCount, 2);
    Lines lines = CaptureLogLines(job->Log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Disconnected from data source");
    EXPECT_TRUE(lines.back().starts_with("Error during capture: " + c.error)) << lines.back();
  }
  auto job = RunJob(fixture_, processor_,
                    NewJob({{"AFTER", "SELECT SUM(n) FROM kept"},
                            {"TABLES", "SELECT COUNT(*) FROM rdb$relations WHERE rdb$relation_name = 'MADE'"}}));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 2);
  EXPECT_EQ(job->Datasets->Items(0).ReadTable().Rows[0][0], TTableValue(int64_t{3}));
  EXPECT_EQ(job->Datasets->Items(1).ReadTable().Rows[0][0], TTableValue(int64_t{0}));
}

TEST_F(CaptureFirebirdTest, RequestsThatWouldMoveAGeneratorNeverRun) {
  // A generator moves outside every transaction: what a request did to it
  // would stay.
  admin_->Run("CREATE TABLE kept (n INTEGER)");
  admin_->Run("INSERT INTO kept VALUES (1)");
  admin_->Run("CREATE SEQUENCE g");
  admin_->Run("ALTER SEQUENCE g RESTART WITH 2");
  const std::string moves(platform::kMovesGeneratorMessage);
  struct Case {
    std::string sql;
    std::string error;
  } cases[] = {
      {"SELECT GEN_ID(g, -1000) FROM RDB$DATABASE", moves},
      {"SELECT NEXT VALUE FOR g FROM RDB$DATABASE", moves},
      {"select gen_id ( g , /* one */ 1 ) from rdb$database", moves},
      {"SELECT q'{it's}' AS t, Gen_Id(g, 7) FROM RDB$DATABASE", moves},
      {"SELECT n FROM kept WHERE n < NEXT\n  VALUE -- for\n FOR g", moves},
      {"EXECUTE BLOCK RETURNS (v BIGINT) AS BEGIN EXECUTE STATEMENT 'SELECT GEN_ID(g, 5) FROM RDB$DATABASE' INTO v;"
       " SUSPEND; END",
       "The statement runs SQL made at run time (EXECUTE STATEMENT), which cannot be checked, and was not run"},
      {"EXECUTE BLOCK RETURNS (v BIGINT) AS BEGIN v = GEN_ID(g, 3); SUSPEND; END", moves},
  };
  auto value = [&] {
    auto job = RunJob(fixture_, processor_, NewJob({{"VALUE", "SELECT GEN_ID(g, 0) FROM RDB$DATABASE"}}));
    EXPECT_TRUE(job && job->Datasets->Count() == 1);
    return job && job->Datasets->Count() == 1 ? job->Datasets->Items(0).ReadTable().Rows.at(0).at(0)
                                              : TTableValue(std::monostate{});
  };
  // A zero increment reads the generator.
  const TTableValue before = value();
  EXPECT_NE(before, TTableValue(std::monostate{}));
  for (const auto& c : cases) {
    auto job = RunJob(fixture_, processor_, NewJob({{"FIRST", "SELECT n FROM kept"}, {"SECOND", c.sql}}));
    ASSERT_TRUE(FailedAtItsSecondRequest(job, c.error)) << c.sql;
  }
  EXPECT_EQ(value(), before);
}

TEST_F(CaptureFirebirdTest, ANumberRunIntoAWordHidesNoGeneratorCall) {
  // The engine ends a number at its first letter, so each of these calls
  // the generator: one that moved it stays moved (generators are outside
  // transactions), and the agency's next inserts would reuse its keys.
  admin_->Run("CREATE SEQUENCE g");
  admin_->Run("ALTER SEQUENCE g RESTART WITH 2");
  // The refusal quotes the number and the letters run into it.
  struct Case {
    std::string sql;
    std::string quoted;
  } cases[] = {
      {"SELECT FIRST 1GEN_ID(g, 1000) AS v FROM RDB$DATABASE", "1GEN_ID"},
      {"SELECT FIRST 1 SKIP 0NEXT VALUE FOR g AS v FROM RDB$DATABASE", "0NEXT"},
      {"EXECUTE BLOCK RETURNS (v BIGINT) AS BEGIN SELECT FIRST 1GEN_ID(g, 1000000) FROM RDB$DATABASE INTO :v;"
       " SUSPEND; END",
       "1GEN_ID"},
      {"SELECT FIRST 1GEN_ID(g, -1000) AS v FROM RDB$DATABASE", "1GEN_ID"},
  };
  auto value = [&] {
    auto job = RunJob(fixture_, processor_, NewJob({{"VALUE", "SELECT GEN_ID(g, 0) AS v FROM RDB$DATABASE"}}));
    EXPECT_TRUE(job && job->Datasets->Count() == 1);
    return job && job->Datasets->Count() == 1 ? job->Datasets->Items(0).ReadTable().Rows.at(0).at(0)
                                              : TTableValue(std::monostate{});
  };
  const TTableValue before = value();
  EXPECT_NE(before, TTableValue(std::monostate{}));
  for (const auto& c : cases) {
    auto job = RunJob(fixture_, processor_, NewJob({{"FIRST", "SELECT 1 AS n FROM RDB$DATABASE"}, {"SECOND", c.sql}}));
    EXPECT_TRUE(FailedAtItsSecondRequest(job, platform::NumberIntoWordMessage(c.quoted))) << c.sql;
  }
  EXPECT_EQ(value(), before);
}

TEST_F(CaptureFirebirdTest, NamesThatHoldGenIdAreNames) {
  // Columns of a Spanish schema are read; a call of such a name is the
  // engine's to judge (it knows no such function), not a generator call.
  admin_->Run("CREATE TABLE lugares (origen_id INTEGER, imagen_id INTEGER, margen_id INTEGER)");
  admin_->Run("INSERT INTO lugares VALUES (1, 2, 3)");
  auto job = RunJob(fixture_, processor_,
                    NewJob({{"PLACES", "SELECT ORIGEN_ID, IMAGEN_ID, l.MARGEN_ID FROM lugares l WHERE origen_id > 0"},
                            {"CALLED", "SELECT ORIGEN_ID(1) FROM RDB$DATABASE"}}));
  ASSERT_TRUE(job);
  ASSERT_EQ(job->Datasets->Count(), 1) << ::testing::PrintToString(CaptureLogLines(job->Log));
  EXPECT_EQ(job->Datasets->Items(0).ReadTable().Rows.at(0), (common::TTableRow{int64_t{1}, int64_t{2}, int64_t{3}}));
  const Lines lines = CaptureLogLines(job->Log);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("Error during capture: Dynamic SQL Error")) << lines.back();
}

TEST_F(CaptureFirebirdTest, TextWithoutACharacterSetIsSizedAndConvertedFromItsCodePage) {
  // Bytes 63 61 66 E9 A5: "caf\u00e9\u00a5" in Windows-1252, "caf\u00e9\u0104" in
  // Windows-1250, "caf\u00e9\u013d" in ISO 8859-2. A column of another
  // character set the engine converts itself.
  admin_->Run(
      "CREATE TABLE legacy (code CHAR(10) CHARACTER SET NONE, name VARCHAR(10) CHARACTER SET NONE,"
      " note BLOB SUB_TYPE TEXT CHARACTER SET NONE, latin VARCHAR(10) CHARACTER SET WIN1252, early TIMESTAMP,"
      " latin_note BLOB SUB_TYPE TEXT CHARACTER SET WIN1252)");
  admin_->Run(
      "INSERT INTO legacy VALUES (x'636166E9A5', x'636166E9A5', x'636166E9A5', 'caf\u00e9', '1899-12-29 06:00:00',"
      " 'caf\u00e9')");
  struct Case {
    const char* suffix;
    std::string text;
  } cases[] = {
      {"", "caf\u00e9\u00a5"},
      {";CodePage=WIN1250", "caf\u00e9\u0104"},
      {"; codepage = ISO-8859-2", "caf\u00e9\u013d"},
  };
  for (const auto& c : cases) {
    auto request = NewJob({{"LEGACY", "SELECT * FROM legacy"}});
    request->ConnectionString += c.suffix;
    auto job = RunJob(fixture_, processor_, std::move(request));
    ASSERT_TRUE(job);
    ASSERT_EQ(job->Datasets->Count(), 1) << ::testing::PrintToString(CaptureLogLines(job->Log));
    common::TDataTable table = job->Datasets->Items(0).ReadTable();
    EXPECT_EQ(table.Fields, (std::vector<TTableFieldDef>{
                                Column("CODE", TTableFieldType::WideString, 10),
                                Column("NAME", TTableFieldType::WideString, 10),
                                Column("NOTE", TTableFieldType::Memo),
                                Column("LATIN", TTableFieldType::WideString, 10),
                                Column("EARLY", TTableFieldType::DateTime),
                                Column("LATIN_NOTE", TTableFieldType::Memo),
                            }))
        << c.suffix;
    ASSERT_EQ(table.Rows.size(), 1u);
    const auto& row = table.Rows[0];
    EXPECT_EQ(row[0], TTableValue(c.text + "     ")) << c.suffix;  // a CHAR keeps its ten characters
    EXPECT_EQ(row[1], TTableValue(c.text)) << c.suffix;
    EXPECT_EQ(row[2], TTableValue(c.text)) << c.suffix;
    EXPECT_EQ(row[3], TTableValue(std::string("caf\u00e9"))) << c.suffix;
    // A date-time before 1899-12-30 takes its time of day away from zero.
    EXPECT_TRUE(IsNear(row[4], -1.25));
    EXPECT_EQ(row[5], TTableValue(std::string("caf\u00e9"))) << c.suffix;
  }
  auto request = NewJob({{"LEGACY", "SELECT * FROM legacy"}});
  request->ConnectionString += ";CodePage=NO-SUCH-PAGE";
  auto job = RunJob(fixture_, processor_, std::move(request));
  ASSERT_TRUE(job);
  EXPECT_EQ(
      CaptureLogLines(job->Log),
      (Lines{"Connecting to data source", "Unable to connect to data source [Unknown code page \"NO-SUCH-PAGE\"]"}));
}

TEST_F(CaptureFirebirdTest, AMissingDatabaseIsAConnectionFailureWithoutThePassword) {
  auto request = NewJob({{"X", "SELECT 1 FROM rdb$database"}});
  request->ConnectionString = dir_ / "no-such.fdb";
  auto job = RunJob(fixture_, processor_, std::move(request));
  ASSERT_TRUE(job);
  Lines lines = CaptureLogLines(job->Log);
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines[1].starts_with("Unable to connect to data source [")) << lines[1];
  EXPECT_NE(lines[1].find("no-such.fdb"), std::string::npos) << lines[1];
  for (const auto& line : lines) EXPECT_EQ(line.find("Sesame"), std::string::npos) << line;
  EXPECT_EQ(job->Datasets->Count(), 0);
}

TEST_F(CaptureFirebirdTest, CancelStopsARunningQuery) {
  auto connection = platform::OpenFirebird(Database(), "SYSDBA", "");
  std::atomic<bool> done{false};
  std::string error;
  std::thread worker([&] {
    try {
      // Sixteen million rows to count: long enough to be cancelled.
      auto cursor = connection->Query("SELECT COUNT(*) FROM rdb$types a, rdb$types b, rdb$types c");
      std::vector<platform::TDbValue> row;
      cursor->Next(row);
    } catch (const platform::EDbError& e) {
      error = e.what();
    }
    done = true;
  });
  // The engine keeps a cancel that arrives while nothing runs for the next
  // statement, so it is sent once, when the monitoring tables show the query
  // running on the worker's attachment.
  auto watcher = platform::OpenFirebird(Database(), "SYSDBA", "");
  bool running = kestrin::testing::WaitUntil(
      [&] {
        auto cursor = watcher->Query(
            "SELECT COUNT(*) FROM mon$statements WHERE mon$state = 1 AND mon$attachment_id <> CURRENT_CONNECTION");
        std::vector<platform::TDbValue> row;
        return done || (cursor->Next(row) && row[0] != platform::TDbValue(int64_t{0}));
      },
      std::chrono::seconds(60));
  if (running) connection->Cancel();
  bool stopped = kestrin::testing::WaitUntil([&] { return done.load(); }, std::chrono::seconds(60));
  worker.join();
  ASSERT_TRUE(running && stopped);
  EXPECT_NE(error.find("cancelled"), std::string::npos) << error;
  // The connection reads again after a cancel.
  auto cursor = connection->Query("SELECT 7 FROM rdb$database");
  std::vector<platform::TDbValue> row;
  ASSERT_TRUE(cursor->Next(row));
  EXPECT_EQ(row[0], platform::TDbValue(int64_t{7}));
}

TEST_F(CaptureFirebirdTest, ACancelEndsALongQueryInTheWorkerAtOnce) {
  // The worker's embedded engine opens the database for its own process
  // alone: this program lets it go first (the worker would wait for it).
  admin_.reset();
  capture_test::TWorkerRun run(
      NewJob({{"SLOW", "SELECT COUNT(*) AS n FROM rdb$types a, rdb$types b, rdb$types c, rdb$types d"}}),
      capture_test::KestrinWorker());
  ASSERT_TRUE(kestrin::testing::WaitUntil([&] { return run.Done() || run.Log().Holds("Processing request tag SLOW"); },
                                          kestrin::testing::Slowed(std::chrono::seconds(30))));
  ASSERT_FALSE(run.Done()) << run.Error();
  const auto cancelled = std::chrono::steady_clock::now();
  run.Cancel();
  ASSERT_TRUE(run.Finish());
  const auto took = std::chrono::steady_clock::now() - cancelled;
  // The engine's cancel ended the query in the worker, which disconnected
  // and ended its capture itself, well before a kill.
  EXPECT_NE(run.Error().find("cancelled"), std::string::npos) << run.Error();
  const Lines lines = run.Log().All();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Disconnected from data source");
  EXPECT_LT(took, std::chrono::milliseconds(kCaptureWorkerGraceMs));
  // The worker and its engine are gone: the database opens here again.
  EXPECT_NO_THROW(platform::OpenFirebird(Database(), "SYSDBA", ""));
}

TEST_F(CaptureFirebirdTest, TwoJobsOnOneDatabaseFileBothComplete) {
  // The embedded engine opens a database file for its process alone, and
  // each job's worker is a process of its own: a job that finds the file
  // held by another process's capture waits for it, saying so, instead of
  // failing. Here this program holds the file first, so both jobs find it
  // held; once it lets go they run in turn.
  admin_->Run("CREATE TABLE kept (n INTEGER)");
  admin_->Run("INSERT INTO kept VALUES (1)");
  admin_->Run("INSERT INTO kept VALUES (2)");
  admin_.reset();
  auto holder = platform::OpenFirebird(Database(), "SYSDBA", "");
  const std::string waiting = "Waiting for another capture job to close " + Database() +
                              ": the embedded Firebird engine opens a database file for one process at a time";
  capture_test::TWorkerRun first(NewJob({{"KEPT", "SELECT SUM(n) AS s FROM kept"},
                                         {"COUNTED", "SELECT COUNT(*) AS n FROM rdb$types a, rdb$types b"}}),
                                 capture_test::KestrinWorker());
  capture_test::TWorkerRun second(NewJob({{"KEPT", "SELECT SUM(n) AS s FROM kept"}}), capture_test::KestrinWorker());
  for (auto* run : {&first, &second}) {
    ASSERT_TRUE(kestrin::testing::WaitUntil([&] { return run->Done() || run->Log().Holds(waiting); },
                                            kestrin::testing::Slowed(std::chrono::seconds(30))));
    ASSERT_FALSE(run->Done()) << ::testing::PrintToString(run->Log().All()) << run->Error();
  }
  holder.reset();
  ASSERT_TRUE(first.Finish());
  ASSERT_TRUE(second.Finish());
  for (auto* run : {&first, &second}) {
    EXPECT_EQ(run->Error(), "");
    const Lines lines = run->Log().All();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Connecting to data source");
    EXPECT_EQ(lines[1], waiting);
    EXPECT_EQ(lines.back(), "Disconnected from data source");
    ASSERT_GE(run->Job().Datasets->Count(), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(run->Job().Datasets->Items(0).ReadTable().Rows.at(0), (common::TTableRow{int64_t{3}}));
  }
  EXPECT_EQ(first.Job().Datasets->Count(), 2);
  EXPECT_EQ(second.Job().Datasets->Count(), 1);
}

TEST_F(CaptureFirebirdTest, AJobWaitingForTheFileEndsAtACancel) {
  admin_.reset();
  auto holder = platform::OpenFirebird(Database(), "SYSDBA", "");
  capture_test::TWorkerRun run(NewJob({{"ONE", "SELECT 1 AS n FROM rdb$database"}}), capture_test::KestrinWorker());
  ASSERT_TRUE(kestrin::testing::WaitUntil([&] { return run.Done() || run.Log().All().size() >= 2; },
                                          kestrin::testing::Slowed(std::chrono::seconds(30))));
  ASSERT_FALSE(run.Done()) << ::testing::PrintToString(run.Log().All());
  const auto cancelled = std::chrono::steady_clock::now();
  run.Cancel();
  ASSERT_TRUE(run.Finish());
  // The worker ended its wait itself, well before a kill.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::milliseconds(kCaptureWorkerGraceMs));
  EXPECT_EQ(run.Job().Datasets->Count(), 0);
  const Lines lines = run.Log().All();
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[2], "Unable to connect to data source [Capture cancelled by the service stop]");
}

}  // namespace
}  // namespace kestrin::datafeed
