#pragma once
// A small interface over the database client libraries the capture back ends
// use. Each client library is loaded by its file name at run time, so the
// service runs without any of them installed; a missing library is a
// connection failure whose message names it.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrin::platform {

// A failure of a database client: loading, connecting, or a statement.
class EDbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why a statement that gives no rows fails its request: requests only read,
// so a statement is looked at before it runs and only a query is run.
inline constexpr std::string_view kNotAQueryMessage = "The statement returns no result set and was not run";

// The column kinds the drivers report.
enum class TDbColumnType : uint8_t {
  Text,      // character data up to Size characters
  LongText,  // character data without a useful size
  Integer,   // up to 32 bits
  LargeInt,  // 64 bits
  Float,
  Decimal,  // exact digits (Precision, Scale), value as invariant decimal text
  Boolean,
  Date,      // value a TDateTime
  Time,      // value a TDateTime
  DateTime,  // value a TDateTime
  Bytes,     // binary data
};

struct TDbColumn {
  std::string Name;
  TDbColumnType Type = TDbColumnType::Text;
  int32_t Size = 0;
  int32_t Precision = 0;
  int32_t Scale = 0;
  bool Required = false;
};

// null; Boolean; Integer/LargeInt; Float/Date/Time/DateTime; text, decimal
// text and bytes.
using TDbValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

// The rows of one query, read forward once.
class IDbCursor {
 public:
  virtual ~IDbCursor() = default;
  virtual const std::vector<TDbColumn>& Columns() const = 0;
  // Fills row (one value per column) and answers true, or false at the end.
  virtual bool Next(std::vector<TDbValue>& row) = 0;
};

class IDbConnection {
 public:
  virtual ~IDbConnection() = default;
  // Refuses sql with EDbError before anything of it runs when its words
  // (platform/db_statement.h) or its prepared statement show it is not one
  // query (kNotAQueryMessage when it gives no result set), then runs it where
  // nothing it does is kept (a read-only transaction, or one rolled back when
  // the cursor goes) and gives its rows; a procedure's first result set. The
  // cursor must go before the next query; one that goes before its last row
  // ends its query, on the server too, without reading the rest.
  virtual std::unique_ptr<IDbCursor> Query(const std::string& sql) = 0;
  // Asks a running query to stop; may be called from another thread, and
  // again when the first call met no running query. MariaDB's returns at
  // once; the others are the driver's own call, which may wait for it.
  virtual void Cancel() {}
};

// A client library loaded by file name, kept until the process ends.
class TDbLibrary {
 public:
  // Raises EDbError "Unable to load client library <name>: <reason>".
  static TDbLibrary& Load(const std::string& fileName);
  // The entry point; raises EDbError naming the library and the symbol.
  void* Symbol(const char* name) const;
  const std::string& FileName() const { return fileName_; }

  TDbLibrary(std::string fileName, void* handle) : fileName_(std::move(fileName)), handle_(handle) {}

 private:
  std::string fileName_;
  void* handle_;
};

// The MariaDB/MySQL client (libmariadb.so.3). An empty host or "LOCALHOST"
// with a socket connects through the socket.
struct TMariaDbParams {
  std::string Host;
  unsigned Port = 0;
  std::string Socket;
  std::string Database;
  std::string User;
  std::string Password;
};
std::unique_ptr<IDbConnection> OpenMariaDb(const TMariaDbParams& params);

// An ODBC connection (libodbc.so.2) from a connection string, with
// autocommit off; raises EDbError when the driver cannot turn it off.
std::unique_ptr<IDbConnection> OpenOdbc(const std::string& connectionString);

// A Firebird database (libfbclient.so.2): "host:path" or a local path. Text
// of columns in CHARACTER SET NONE is converted to UTF-8 from noneCodePage (a
// single-byte code page, platform/code_page.h); raises ECodePageError for
// one that is not known.
std::unique_ptr<IDbConnection> OpenFirebird(const std::string& database, const std::string& user,
                                            const std::string& password, const std::string& noneCodePage = "WIN1252");

}  // namespace kestrin::platform
