// ODBC connections through unixODBC, loaded from libodbc.so.2 at run time.
// The headers give the types and constants only; every call goes through the
// loaded library. Values are fetched as text or as their C structures and
// long values in pieces, so no column size bounds what is read. Drivers may
// ignore the read-only access mode (SQLite's does), so each request's words
// are read and its prepared statement looked at before it runs, autocommit
// is off and every request is rolled back when its cursor goes. A
// connection string is looked at before anything is loaded: it names a
// driver only as one registered on the machine, and holds only keys known to
// be harmless for the kind of driver it names (kAllowedOdbcKeys).
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/date_time.h"
#include "platform/db_driver.h"
#include "platform/db_statement.h"

namespace kestrin::platform {

namespace {

constexpr const char* kOdbcLibrary = "libodbc.so.2";
// The driver manager's reader of odbcinst.ini, which it asks itself.
constexpr const char* kOdbcInstLibrary = "libodbcinst.so.2";

// The kinds of ODBC driver whose connection keys the service knows, one bit
// each, so that a key can name the kinds that take it. A driver's kind is
// told by the file name of its library as the machine registers it.
enum TOdbcFamily : uint8_t {
  kUnknownDriver = 1U << 0U,
  kSqliteDriver = 1U << 1U,
  kFreeTdsDriver = 1U << 2U,
  kMariaDbDriver = 1U << 3U,
  kMySqlDriver = 1U << 4U,
  kPostgreSqlDriver = 1U << 5U,
};
constexpr uint8_t kEveryDriver = 0x3F;

struct TOdbcFamilyInfo {
  uint8_t Family;
  std::string_view LibraryPrefix;  // how the file name of its library starts
  std::string_view Name;           // for refusal lines
  bool ReadsBraces;                // reads a value in braces as the driver manager does
  std::string_view Always;         // keys put in front of every text for it (a driver takes the first)
};
constexpr TOdbcFamilyInfo kOdbcFamilies[] = {
    // SQLite's driver would make a database file that does not exist.
    {kSqliteDriver, "libsqlite3odbc", "SQLite", false, "NoCreat=1;"},
    {kFreeTdsDriver, "libtdsodbc", "FreeTDS", true, ""},
    {kMariaDbDriver, "libmaodbc", "MariaDB", true, ""},
    {kMySqlDriver, "libmyodbc", "MySQL", true, ""},
    {kPostgreSqlDriver, "psqlodbc", "PostgreSQL", true, ""},
};

// The keys a connection string may hold, in any letter case, and the kinds
// of driver that take each harmlessly: none loads a library, reads or writes
// a file it names, runs a statement, or changes the database or what the
// session may do. Every other key is refused, also the driver manager's own
// FILEDSN, SAVEFILE and DMEnvAttr, DMConnAttr, DMStmtAttr (a trace file, a
// translation library).
struct TAllowedOdbcKey {
  std::string_view Key;
  uint8_t Families;
};
constexpr TAllowedOdbcKey kAllowedOdbcKeys[] = {
    // The driver manager's: the driver or data source, and the log-on.
    {"DSN", kEveryDriver},
    {"DRIVER", kEveryDriver},
    {"UID", kEveryDriver},
    {"PWD", kEveryDriver},
    // Where the data is and who reads it.
    {"Database", kSqliteDriver | kFreeTdsDriver | kMariaDbDriver | kMySqlDriver | kPostgreSqlDriver},
    {"Server", kFreeTdsDriver | kMariaDbDriver | kMySqlDriver | kPostgreSqlDriver},
    {"Servername", kFreeTdsDriver | kMariaDbDriver | kPostgreSqlDriver},  // FreeTDS: a server of freetds.conf
    {"Port", kFreeTdsDriver | kMariaDbDriver | kMySqlDriver | kPostgreSqlDriver},
    {"Socket", kMariaDbDriver | kMySqlDriver},
    {"DB", kMariaDbDriver | kMySqlDriver},
    {"User", kMariaDbDriver | kMySqlDriver},
    {"Username", kPostgreSqlDriver},
    {"Password", kMariaDbDriver | kMySqlDriver | kPostgreSqlDriver},
    // Waits.
    {"Timeout", kSqliteDriver | kFreeTdsDriver},  // SQLite: for a lock; FreeTDS: for a query
    {"CONN_TIMEOUT", kMariaDbDriver},
    {"READ_TIMEOUT", kMariaDbDriver},
    {"WRITE_TIMEOUT", kMariaDbDriver},
    // How names and values come back.
    {"StepAPI", kSqliteDriver},
    {"ShortNames", kSqliteDriver},
    {"LongNames", kSqliteDriver},
    {"NoWCHAR", kSqliteDriver},
    {"BigInt", kSqliteDriver},
    {"JDConv", kSqliteDriver},
    {"FKSupport", kSqliteDriver},
    {"CHARSET", kMariaDbDriver | kMySqlDriver},
    {"ClientCharset", kFreeTdsDriver},
    {"client_charset", kFreeTdsDriver},
    {"TextSize", kFreeTdsDriver},
    {"PacketSize", kFreeTdsDriver},
    {"Language", kFreeTdsDriver},
    // The session's protocol and name.
    {"TDS_Version", kFreeTdsDriver},
    {"APP", kFreeTdsDriver},
    {"WSID", kFreeTdsDriver},
    {"ApplicationIntent", kFreeTdsDriver},
    {"MARS_Connection", kFreeTdsDriver},
    {"UseNTLMv2", kFreeTdsDriver},
    {"TCPIP", kMariaDbDriver},
    {"ReadOnly", kPostgreSqlDriver},
    // Encryption, where it names no file.
    {"Encryption", kFreeTdsDriver},
    {"Encrypt", kFreeTdsDriver},
    {"HostNameInCertificate", kFreeTdsDriver},
    {"SSLVERIFY", kMariaDbDriver},
    {"FORCETLS", kMariaDbDriver},
    {"TLSVERSION", kMariaDbDriver},
    {"SSLmode", kPostgreSqlDriver},
};

// Each key is declared once.
consteval bool AllowedKeysAreUnique() {
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < std::size(kAllowedOdbcKeys); ++i) {
    for (std::size_t j = i + 1; j < std::size(kAllowedOdbcKeys); ++j) {
      if (same(kAllowedOdbcKeys[i].Key, kAllowedOdbcKeys[j].Key)) return false;
    }
  }
  return true;
}
static_assert(AllowedKeysAreUnique(), "a key of kAllowedOdbcKeys is declared twice");

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The kind of the driver whose library is library (a path or a file name).
uint8_t FamilyOf(std::string_view library) {
  const std::string_view file =
      library.substr(library.rfind('/') == std::string_view::npos ? 0 : library.rfind('/') + 1);
  for (const auto& family : kOdbcFamilies) {
    if (StartsText(family.LibraryPrefix, file)) return family.Family;
  }
  return kUnknownDriver;
}

// One pair as the driver manager reads it: pairs after blanks and ';', the
// key up to '=' as written (blanks before '=' belong to it), the value from
// just after '=' to ';', or in braces, where "}}" is one '}'.
struct TDmPair {
  std::string_view Key;
  std::size_t KeyAt = 0;
  std::size_t ValueBegin = 0;  // the value's span in the text, braces included
  std::size_t ValueEnd = 0;
  std::string Value;
  bool PlainBraces = false;  // in braces, with no '}' inside, then ';' or the end
};

std::vector<TDmPair> DriverManagerPairs(std::string_view text) {
  std::vector<TDmPair> pairs;
  std::size_t at = 0;
  while (true) {
    while (at < text.size() && (IsSpace(text[at]) || text[at] == ';')) ++at;
    const std::size_t equals = text.find('=', at);
    if (at >= text.size() || equals == std::string_view::npos) break;
    TDmPair pair;
    pair.Key = text.substr(at, equals - at);
    pair.KeyAt = at;
    at = equals + 1;
    pair.ValueBegin = at;
    if (at < text.size() && text[at] == '{') {
      ++at;
      bool inner = false;
      while (at < text.size() && (text[at] != '}' || (at + 1 < text.size() && text[at + 1] == '}'))) {
        inner = inner || text[at] == '}';
        pair.Value += text[at];
        at += text[at] == '}' ? 2 : 1;
      }
      const bool closed = at < text.size();
      if (closed) ++at;
      pair.PlainBraces = closed && !inner && (at == text.size() || text[at] == ';');
    } else {
      const std::size_t end = std::min(text.find(';', at), text.size());
      pair.Value = std::string(text.substr(at, end - at));
      at = end;
    }
    pair.ValueEnd = at;
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

// A key as a driver may read it: without blanks or quotes around it.
std::string_view BareKey(std::string_view key) { return TrimView(key, " \t\n\v\f\r\"'"); }

// The driver manager's reader of odbcinst.ini and odbc.ini, which it asks
// itself; an empty text when the entry is not there.
std::string ProfileString(const std::string& section, const char* key, const char* file) {
  using TGetProfileString = decltype(&SQLGetPrivateProfileString);
  static const auto get =
      reinterpret_cast<TGetProfileString>(TDbLibrary::Load(kOdbcInstLibrary).Symbol("SQLGetPrivateProfileString"));
  if (section.empty()) return {};
  char value[1024] = {};
  get(section.c_str(), key, "", value, sizeof value, file);
  return value;
}

struct TOdbcApi {
  decltype(&SQLAllocHandle) AllocHandle;
  decltype(&SQLFreeHandle) FreeHandle;
  decltype(&SQLSetEnvAttr) SetEnvAttr;
  decltype(&SQLSetConnectAttr) SetConnectAttr;
  decltype(&SQLDriverConnect) DriverConnect;
  decltype(&SQLDisconnect) Disconnect;
  decltype(&SQLPrepare) Prepare;
  decltype(&SQLExecute) Execute;
  decltype(&SQLEndTran) EndTran;
  decltype(&SQLNumResultCols) NumResultCols;
  decltype(&SQLDescribeCol) DescribeCol;
  decltype(&SQLFetch) Fetch;
  decltype(&SQLGetData) GetData;
  decltype(&SQLGetDiagRec) GetDiagRec;
  decltype(&SQLCancel) Cancel;
  decltype(&SQLCloseCursor) CloseCursor;
  decltype(&SQLMoreResults) MoreResults;

  static const TOdbcApi& Get() {
    static const TOdbcApi api = [] {
      TDbLibrary& lib = TDbLibrary::Load(kOdbcLibrary);
      TOdbcApi a{};
      a.AllocHandle = reinterpret_cast<decltype(a.AllocHandle)>(lib.Symbol("SQLAllocHandle"));
      a.FreeHandle = reinterpret_cast<decltype(a.FreeHandle)>(lib.Symbol("SQLFreeHandle"));
      a.SetEnvAttr = reinterpret_cast<decltype(a.SetEnvAttr)>(lib.Symbol("SQLSetEnvAttr"));
      a.SetConnectAttr = reinterpret_cast<decltype(a.SetConnectAttr)>(lib.Symbol("SQLSetConnectAttr"));
      a.DriverConnect = reinterpret_cast<decltype(a.DriverConnect)>(lib.Symbol("SQLDriverConnect"));
      a.Disconnect = reinterpret_cast<decltype(a.Disconnect)>(lib.Symbol("SQLDisconnect"));
      a.Prepare = reinterpret_cast<decltype(a.Prepare)>(lib.Symbol("SQLPrepare"));
      a.Execute = reinterpret_cast<decltype(a.Execute)>(lib.Symbol("SQLExecute"));
      a.EndTran = reinterpret_cast<decltype(a.EndTran)>(lib.Symbol("SQLEndTran"));
      a.NumResultCols = reinterpret_cast<decltype(a.NumResultCols)>(lib.Symbol("SQLNumResultCols"));
      a.DescribeCol = reinterpret_cast<decltype(a.DescribeCol)>(lib.Symbol("SQLDescribeCol"));
      a.Fetch = reinterpret_cast<decltype(a.Fetch)>(lib.Symbol("SQLFetch"));
      a.GetData = reinterpret_cast<decltype(a.GetData)>(lib.Symbol("SQLGetData"));
      a.GetDiagRec = reinterpret_cast<decltype(a.GetDiagRec)>(lib.Symbol("SQLGetDiagRec"));
      a.Cancel = reinterpret_cast<decltype(a.Cancel)>(lib.Symbol("SQLCancel"));
      a.CloseCursor = reinterpret_cast<decltype(a.CloseCursor)>(lib.Symbol("SQLCloseCursor"));
      a.MoreResults = reinterpret_cast<decltype(a.MoreResults)>(lib.Symbol("SQLMoreResults"));
      return a;
    }();
    return api;
  }
};

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The driver's first diagnostic message for handle, or what failed.
std::string Diagnostic(const TOdbcApi& api, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  SQLCHAR state[6] = {};
  SQLCHAR text[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (handle != nullptr && Ok(api.GetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length))) {
    return reinterpret_cast<const char*>(text);
  }
  return std::string(what) + " failed";
}

class TOdbcCursor : public IDbCursor {
 public:
  // A cursor on statement, which has run with count result columns; dbc is
  // rolled back when the cursor goes.
  TOdbcCursor(const TOdbcApi& api, SQLHDBC dbc, SQLHSTMT statement, SQLSMALLINT count)
      : api_(api), dbc_(dbc), statement_(statement) {
    for (SQLSMALLINT i = 1; i <= count; ++i) {
      SQLCHAR name[256] = {};
      SQLSMALLINT nameLength = 0;
      SQLSMALLINT type = 0;
      SQLULEN size = 0;
      SQLSMALLINT digits = 0;
      SQLSMALLINT nullable = 0;
      if (!Ok(api.DescribeCol(statement, static_cast<SQLUSMALLINT>(i), name, sizeof name, &nameLength, &type, &size,
                              &digits, &nullable))) {
        Fail("SQLDescribeCol");
      }
      columns_.push_back(ColumnOf(reinterpret_cast<const char*>(name), type, size, digits, nullable));
    }
  }
  ~TOdbcCursor() override {
    api_.CloseCursor(statement_);
    api_.EndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  }
  TOdbcCursor(const TOdbcCursor&) = delete;
  TOdbcCursor& operator=(const TOdbcCursor&) = delete;

  const std::vector<TDbColumn>& Columns() const override { return columns_; }

  bool Next(std::vector<TDbValue>& row) override {
    SQLRETURN rc = api_.Fetch(statement_);
    if (rc == SQL_NO_DATA) return false;
    if (!Ok(rc)) Fail("SQLFetch");
    row.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) row[i] = Read(i);
    return true;
  }

 private:
  [[noreturn]] void Fail(const char* what) const {
    throw EDbError(Diagnostic(api_, SQL_HANDLE_STMT, statement_, what));
  }

  static TDbColumn ColumnOf(std::string name, SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits,
                            SQLSMALLINT nullable) {
    TDbColumn column;
    column.Name = std::move(name);
    column.Required = nullable == SQL_NO_NULLS;
    switch (type) {
      case SQL_CHAR:
      case SQL_VARCHAR:
      case SQL_WCHAR:
      case SQL_WVARCHAR:
        column.Type = size > 0 && size <= 65535 ? TDbColumnType::Text : TDbColumnType::LongText;
        if (column.Type == TDbColumnType::Text) column.Size = static_cast<int32_t>(size);
        break;
      case SQL_LONGVARCHAR:
      case SQL_WLONGVARCHAR: column.Type = TDbColumnType::LongText; break;
      case SQL_TINYINT:
      case SQL_SMALLINT:
      case SQL_INTEGER: column.Type = TDbColumnType::Integer; break;
      case SQL_BIGINT: column.Type = TDbColumnType::LargeInt; break;
      case SQL_DECIMAL:
      case SQL_NUMERIC:
        column.Type = TDbColumnType::Decimal;
        column.Precision = static_cast<int32_t>(size);
        column.Scale = digits;
        break;
      case SQL_REAL:
      case SQL_FLOAT:
      case SQL_DOUBLE: column.Type = TDbColumnType::Float; break;
      case SQL_BIT: column.Type = TDbColumnType::Boolean; break;
      case SQL_TYPE_DATE:
      case SQL_DATE: column.Type = TDbColumnType::Date; break;
      case SQL_TYPE_TIME:
      case SQL_TIME: column.Type = TDbColumnType::Time; break;
      case SQL_TYPE_TIMESTAMP:
      case SQL_TIMESTAMP: column.Type = TDbColumnType::DateTime; break;
      case SQL_BINARY:
      case SQL_VARBINARY:
      case SQL_LONGVARBINARY: column.Type = TDbColumnType::Bytes; break;
      default: column.Type = TDbColumnType::LongText; break;
    }
    return column;
  }

  // A value in pieces: character data as UTF-8 text or raw bytes.
  TDbValue ReadLong(std::size_t index, SQLSMALLINT target) {
    std::string value;
    char buffer[8192];
    while (true) {
      SQLLEN indicator = 0;
      SQLRETURN rc =
          api_.GetData(statement_, static_cast<SQLUSMALLINT>(index + 1), target, buffer, sizeof buffer, &indicator);
      if (rc == SQL_NO_DATA) break;
      if (!Ok(rc)) Fail("SQLGetData");
      if (indicator == SQL_NULL_DATA) return std::monostate{};
      std::size_t room = target == SQL_C_CHAR ? sizeof buffer - 1 : sizeof buffer;
      std::size_t got = indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room
                            ? room
                            : static_cast<std::size_t>(indicator);
      value.append(buffer, got);
      if (rc == SQL_SUCCESS) break;
    }
    return value;
  }

  template <class T>
  bool ReadFixed(std::size_t index, SQLSMALLINT target, T& value) {
    SQLLEN indicator = 0;
    if (!Ok(api_.GetData(statement_, static_cast<SQLUSMALLINT>(index + 1), target, &value, sizeof value, &indicator))) {
      Fail("SQLGetData");
    }
    return indicator != SQL_NULL_DATA;
  }

  TDbValue Read(std::size_t index) {
    switch (columns_[index].Type) {
      case TDbColumnType::Integer:
      case TDbColumnType::LargeInt: {
        SQLBIGINT value = 0;
        if (!ReadFixed(index, SQL_C_SBIGINT, value)) return std::monostate{};
        return static_cast<int64_t>(value);
      }
      case TDbColumnType::Boolean: {
        SQLCHAR value = 0;
        if (!ReadFixed(index, SQL_C_BIT, value)) return std::monostate{};
        return value != 0;
      }
      case TDbColumnType::Float: {
        SQLDOUBLE value = 0;
        if (!ReadFixed(index, SQL_C_DOUBLE, value)) return std::monostate{};
        return static_cast<double>(value);
      }
      case TDbColumnType::Date: {
        SQL_DATE_STRUCT value{};
        if (!ReadFixed(index, SQL_C_TYPE_DATE, value)) return std::monostate{};
        TDateTime date = 0;
        if (!TryEncodeDate(value.year, value.month, value.day, date)) throw EDbError("Invalid date");
        return date;
      }
      case TDbColumnType::Time: {
        SQL_TIME_STRUCT value{};
        if (!ReadFixed(index, SQL_C_TYPE_TIME, value)) return std::monostate{};
        return (value.hour * 3600.0 + value.minute * 60.0 + value.second) * 1000.0 / kMSecsPerDay;
      }
      case TDbColumnType::DateTime: {
        SQL_TIMESTAMP_STRUCT value{};
        if (!ReadFixed(index, SQL_C_TYPE_TIMESTAMP, value)) return std::monostate{};
        TDateTime date = 0;
        if (!TryEncodeDate(value.year, value.month, value.day, date)) throw EDbError("Invalid date");
        const SQLUINTEGER wholeMs = value.fraction / 1000000;  // the fraction counts nanoseconds
        double ms = (value.hour * 3600.0 + value.minute * 60.0 + value.second) * 1000.0 + wholeMs;
        return ComposeDateTime(date, ms / kMSecsPerDay);
      }
      case TDbColumnType::Bytes: return ReadLong(index, SQL_C_BINARY);
      default: return ReadLong(index, SQL_C_CHAR);
    }
  }

  const TOdbcApi& api_;
  SQLHDBC dbc_;
  SQLHSTMT statement_;
  std::vector<TDbColumn> columns_;
};

class TOdbcConnection : public IDbConnection {
 public:
  TOdbcConnection(const TOdbcApi& api, SQLHENV env, SQLHDBC dbc) : api_(api), env_(env), dbc_(dbc) {}
  ~TOdbcConnection() override {
    if (statement_ != nullptr) api_.FreeHandle(SQL_HANDLE_STMT, statement_.load());
    api_.EndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    api_.Disconnect(dbc_);
    api_.FreeHandle(SQL_HANDLE_DBC, dbc_);
    api_.FreeHandle(SQL_HANDLE_ENV, env_);
  }
  TOdbcConnection(const TOdbcConnection&) = delete;
  TOdbcConnection& operator=(const TOdbcConnection&) = delete;

  std::unique_ptr<IDbCursor> Query(const std::string& sql) override {
    const TStatementKind kind = CheckReadOnlyRequest(sql, TSqlDialect::Odbc);
    if (statement_ == nullptr) {
      SQLHSTMT statement = nullptr;
      if (!Ok(api_.AllocHandle(SQL_HANDLE_STMT, dbc_, &statement))) {
        throw EDbError(Diagnostic(api_, SQL_HANDLE_DBC, dbc_, "SQLAllocHandle"));
      }
      statement_ = statement;
    }
    SQLHSTMT statement = statement_;
    // Whatever an earlier request left is undone first.
    api_.EndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    std::string text = sql;
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<SQLINTEGER>::max())) {
      throw EDbError("The statement is too long");
    }
    if (!Ok(api_.Prepare(statement, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())))) {
      throw EDbError(Diagnostic(api_, SQL_HANDLE_STMT, statement, "SQLPrepare"));
    }
    // The driver describes a prepared query's result without running it; a
    // procedure's results are known once it has run.
    SQLSMALLINT count = 0;
    if (kind == TStatementKind::Query) {
      if (!Ok(api_.NumResultCols(statement, &count))) {
        throw EDbError(Diagnostic(api_, SQL_HANDLE_STMT, statement, "SQLNumResultCols"));
      }
      if (count <= 0) throw EDbError(std::string(kNotAQueryMessage));
    }
    if (!Ok(api_.Execute(statement))) {
      std::string message = Diagnostic(api_, SQL_HANDLE_STMT, statement, "SQLExecute");
      api_.EndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      throw EDbError(message);
    }
    if (kind == TStatementKind::Call) {
      count = FirstResultSet(statement);
      if (count <= 0) {
        api_.CloseCursor(statement);
        api_.EndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
        throw EDbError(std::string(kNotAQueryMessage));
      }
    }
    return std::make_unique<TOdbcCursor>(api_, dbc_, statement, count);
  }

  void Cancel() override {
    SQLHSTMT statement = statement_;
    if (statement != nullptr) api_.Cancel(statement);
  }

 private:
  // The columns of the first result of a procedure that has rows, past the
  // counts of rows its other statements give; 0 when it has none.
  SQLSMALLINT FirstResultSet(SQLHSTMT statement) {
    while (true) {
      SQLSMALLINT count = 0;
      if (!Ok(api_.NumResultCols(statement, &count))) {
        throw EDbError(Diagnostic(api_, SQL_HANDLE_STMT, statement, "SQLNumResultCols"));
      }
      if (count > 0) return count;
      SQLRETURN rc = api_.MoreResults(statement);
      if (rc == SQL_NO_DATA) return 0;
      if (!Ok(rc)) {
        std::string message = Diagnostic(api_, SQL_HANDLE_STMT, statement, "SQLMoreResults");
        api_.EndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
        throw EDbError(message);
      }
    }
  }

  const TOdbcApi& api_;
  SQLHENV env_;
  SQLHDBC dbc_;
  std::atomic<SQLHSTMT> statement_ = nullptr;  // read by Cancel from another thread
};

}  // namespace

TOdbcRegistry MachineOdbcRegistry() {
  TOdbcRegistry registry;
  registry.DriverLibrary = [](const std::string& name) {
    // A 64-bit driver manager takes Driver64 before Driver.
    std::string library = ProfileString(name, "Driver64", "ODBCINST.INI");
    return library.empty() ? ProfileString(name, "Driver", "ODBCINST.INI") : library;
  };
  registry.DataSourceLibrary = [driverLibrary = registry.DriverLibrary](const std::string& name) {
    // The user's data sources, then the system's; a Driver that is no path
    // names a registered driver.
    std::string driver = ProfileString(name, "Driver", "ODBC.INI");
    return driver.empty() || driver.front() == '/' ? driver : driverLibrary(driver);
  };
  return registry;
}

std::string CheckOdbcConnectionString(std::string_view text, const TOdbcRegistry& registry) {
  if (text.find('\0') != std::string_view::npos) {
    throw EDbError("The connection string holds a NUL character and was not used");
  }
  const std::vector<TDmPair> pairs = DriverManagerPairs(text);
  // The kinds of the drivers the text names, by driver or by data source.
  uint8_t families = 0;
  for (const TDmPair& pair : pairs) {
    if (SameText(pair.Key, "DRIVER")) {
      const std::string library = registry.DriverLibrary(pair.Value);
      // The driver manager loads any other value as a library file.
      if (library.empty()) {
        throw EDbError("The connection string names the ODBC driver \"" + pair.Value +
                       "\", which is not registered on this machine (odbcinst.ini), and was not used");
      }
      families |= FamilyOf(library);
    } else if (SameText(pair.Key, "DSN")) {
      const std::string library = registry.DataSourceLibrary(pair.Value);
      if (library.empty()) {
        throw EDbError("The connection string names the ODBC data source \"" + pair.Value +
                       "\", which is not registered on this machine (odbc.ini), and was not used");
      }
      families |= FamilyOf(library);
    }
  }
  if (families == 0) families = kUnknownDriver;
  bool braces = (families & kUnknownDriver) == 0;
  std::string always;
  std::string names;
  for (const auto& family : kOdbcFamilies) {
    if ((families & family.Family) == 0) continue;
    braces = braces && family.ReadsBraces;
    always += family.Always;
    names += (names.empty() ? "" : " and ") + std::string(family.Name);
  }

  // Every key any reader may take: the driver manager's pairs, and each run
  // between ';' up to its '=' (a driver that knows no braces reads keys
  // inside them; a driver may split at ';' first). A value in plain braces
  // is one value to drivers that read braces.
  std::string plain(text);
  if (braces) {
    for (const TDmPair& pair : pairs) {
      if (!pair.PlainBraces) continue;
      const std::size_t inside = pair.ValueEnd - pair.ValueBegin - 2;  // between the braces
      plain.replace(pair.ValueBegin + 1, inside, inside, 'x');
    }
  }
  struct TKey {
    std::size_t At;
    std::string_view Key;
  };
  std::vector<TKey> keys;
  for (const TDmPair& pair : pairs) keys.push_back({pair.KeyAt, pair.Key});
  for (std::size_t at = 0; at <= plain.size();) {
    const std::size_t end = std::min(plain.find(';', at), plain.size());
    const std::size_t equals = plain.find('=', at);
    if (equals < end) keys.push_back({at, text.substr(at, equals - at)});
    at = end + 1;
  }
  std::sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) { return a.At < b.At; });

  for (const TKey& found : keys) {
    const std::string_view key = BareKey(found.Key);
    // A driver that reads a key with ';' in it takes it for none of its own.
    if (key.empty() || key.find(';') != std::string_view::npos) continue;
    const bool allowed = std::any_of(std::begin(kAllowedOdbcKeys), std::end(kAllowedOdbcKeys), [&](const auto& entry) {
      return SameText(entry.Key, key) && (entry.Families & families) == families;
    });
    if (allowed) continue;
    // A key read inside a password is not quoted: it is part of the password.
    for (const TDmPair& pair : pairs) {
      const std::string_view name = BareKey(pair.Key);
      if ((SameText(name, "PWD") || SameText(name, "Password")) && found.At >= pair.ValueBegin &&
          found.At < pair.ValueEnd) {
        throw EDbError(
            "The connection string's password holds a ';' and then a '=', which an ODBC driver may read as a key, and "
            "was not used");
      }
    }
    const std::string driver =
        (families & kUnknownDriver) != 0
            ? "an ODBC driver of a kind the service does not know (for it only DSN, DRIVER, UID and PWD pass; its "
              "other settings belong in a data source in odbc.ini)"
            : "the " + names + " ODBC driver" + (names.find(" and ") != std::string::npos ? "s" : "");
    throw EDbError("The connection string holds the key " + std::string(key) +
                   ", which is not known to be harmless for " + driver + ", and was not used");
  }
  return always + std::string(text);
}

std::unique_ptr<IDbConnection> OpenOdbc(const std::string& connectionString) {
  // Nothing is loaded for a string that would load more than a registered
  // driver or hold a key not known to be harmless for it.
  std::string text = CheckOdbcConnectionString(connectionString, MachineOdbcRegistry());
  const TOdbcApi& api = TOdbcApi::Get();
  SQLHENV env = nullptr;
  if (!Ok(api.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) throw EDbError("SQLAllocHandle failed");
  api.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = nullptr;
  if (!Ok(api.AllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    api.FreeHandle(SQL_HANDLE_ENV, env);
    throw EDbError("SQLAllocHandle failed");
  }
  // Read-only access as far as the driver honours it; set before connecting.
  api.SetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
  api.SetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0);
  SQLSMALLINT outLength = 0;
  SQLRETURN rc = api.DriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                   static_cast<SQLSMALLINT>(text.size()), nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
  if (!Ok(rc)) {
    std::string message = Diagnostic(api, SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
    api.FreeHandle(SQL_HANDLE_DBC, dbc);
    api.FreeHandle(SQL_HANDLE_ENV, env);
    throw EDbError(message);
  }
  // Without autocommit every request can be rolled back; a driver that
  // cannot turn it off could keep what a request writes.
  if (!Ok(api.SetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
    std::string message = Diagnostic(api, SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr");
    api.Disconnect(dbc);
    api.FreeHandle(SQL_HANDLE_DBC, dbc);
    api.FreeHandle(SQL_HANDLE_ENV, env);
    throw EDbError("The ODBC driver cannot turn autocommit off: " + message);
  }
  return std::make_unique<TOdbcConnection>(api, env, dbc);
}

}  // namespace kestrin::platform
