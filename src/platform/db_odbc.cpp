// ODBC connections through unixODBC, loaded from libodbc.so.2 at run time.
// The headers give the types and constants only; every call goes through the
// loaded library. Values are fetched as text or as their C structures and
// long values in pieces, so no column size bounds what is read. Drivers may
// ignore the read-only access mode (SQLite's does), so each request's words
// are read and its prepared statement looked at before it runs, autocommit
// is off and every request is rolled back when its cursor goes. A
// connection string is looked at before anything is loaded: it names a
// driver only as one registered on the machine, and no key that makes the
// driver manager or a driver load a library or write a file.
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <string>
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

// Keys a connection string must not hold, in any letter case, and why: each
// makes the driver manager or a driver of those the service may reach load
// a library, write or read a file the string names, or run without the
// rollback every request relies on.
struct TRefusedKey {
  std::string_view Key;
  std::string_view Why;
};
constexpr TRefusedKey kRefusedOdbcKeys[] = {
    // unixODBC
    {"FILEDSN", "which makes the driver manager read a data source, and the driver it loads, from a file"},
    {"SAVEFILE", "which makes the driver manager write a file"},
    {"DMEnvAttr", "which sets attributes of the driver manager (a trace file, a translation library)"},
    {"DMConnAttr", "which sets attributes of the driver manager (a trace file, a translation library)"},
    {"DMStmtAttr", "which sets attributes of the driver manager (a trace file, a translation library)"},
    // SQLite's driver
    {"LoadExt", "which loads a library into the service"},
    {"TraceFile", "which makes the driver write a file"},
    {"NoTXN", "which turns the driver's transactions off, and with them the rollback of every request"},
    // FreeTDS
    {"DumpFile", "which makes the driver write a file"},
    {"DumpFileAppend", "which makes the driver write a file"},
    // The MariaDB and MySQL drivers, on their client library
    {"PLUGIN_DIR", "which names the folder the client loads its plugins from"},
    {"DEFAULT_AUTH", "which names an authentication plugin the client loads"},
    {"INITSTMT", "which runs a statement that no check sees"},
};

bool IsKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Every Driver value of text as unixODBC reads it: pairs after blanks and
// ';', the key up to '=' as written (blanks before '=' belong to it), the
// value from just after '=' to ';', or in braces, where "}}" is one '}'.
std::vector<std::string> DriverValues(std::string_view text) {
  std::vector<std::string> values;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  std::size_t at = 0;
  while (true) {
    while (at < text.size() && (space(text[at]) || text[at] == ';')) ++at;
    const std::size_t equals = text.find('=', at);
    if (at >= text.size() || equals == std::string_view::npos) break;
    const std::string_view key = text.substr(at, equals - at);
    at = equals + 1;
    std::string value;
    if (at < text.size() && text[at] == '{') {
      ++at;
      while (at < text.size() && (text[at] != '}' || (at + 1 < text.size() && text[at + 1] == '}'))) {
        value += text[at];
        at += text[at] == '}' ? 2 : 1;
      }
      if (at < text.size()) ++at;
    } else {
      const std::size_t end = std::min(text.find(';', at), text.size());
      value = std::string(text.substr(at, end - at));
      at = end;
    }
    if (SameText(key, "DRIVER")) values.push_back(std::move(value));
  }
  return values;
}

// True when odbcinst.ini has a driver of that name, looked up as the driver
// manager looks it up.
bool IsRegisteredDriver(const std::string& name) {
  using TGetProfileString = decltype(&SQLGetPrivateProfileString);
  static const auto get =
      reinterpret_cast<TGetProfileString>(TDbLibrary::Load(kOdbcInstLibrary).Symbol("SQLGetPrivateProfileString"));
  char library[1024] = {};
  get(name.c_str(), "Driver", "", library, sizeof library, "ODBCINST.INI");
  return library[0] != '\0';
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

void CheckOdbcConnectionString(std::string_view text, const std::function<bool(const std::string&)>& isRegistered) {
  if (text.find('\0') != std::string_view::npos) {
    throw EDbError("The connection string holds a NUL character and was not used");
  }
  for (std::size_t at = 0; at < text.size();) {
    if (!IsKeyCharacter(text[at])) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < text.size() && IsKeyCharacter(text[at])) ++at;
    const std::string_view key = text.substr(start, at - start);
    // A driver may take blanks or quotes around a key for its own.
    const std::size_t next = text.find_first_not_of(" \t\"'", at);
    if (next == std::string_view::npos || text[next] != '=') continue;
    for (const auto& refused : kRefusedOdbcKeys) {
      if (SameText(key, refused.Key)) {
        throw EDbError("The connection string holds the key " + std::string(key) + ", " + std::string(refused.Why) +
                       ", and was not used");
      }
    }
  }
  for (const std::string& driver : DriverValues(text)) {
    if (!isRegistered(driver)) {
      throw EDbError("The connection string names the ODBC driver \"" + driver +
                     "\", which is not registered on this machine (odbcinst.ini), and was not used");
    }
  }
}

std::unique_ptr<IDbConnection> OpenOdbc(const std::string& connectionString) {
  // Nothing is loaded for a string that would load more than a registered driver.
  CheckOdbcConnectionString(connectionString, IsRegisteredDriver);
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
  std::string text = connectionString;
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
