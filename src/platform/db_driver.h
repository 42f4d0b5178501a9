#pragma once
// A small interface over the database client libraries the capture back ends
// use. Each client library is loaded by its file name at run time, so the
// service runs without any of them installed; a missing library is a
// connection failure whose message names it.
#include <cstdint>
#include <functional>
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
  // Lines for the log of whoever uses the connection: what it did to end a
  // query aside, and what it could not do. handler is called on the thread
  // that uses the connection, during its calls and as it closes.
  virtual void SetNoticeHandler(const std::function<void(const std::string&)>& handler) { (void)handler; }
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
// with a socket connects through the socket. A query is ended aside with
// "KILL QUERY" only on a second connection that has shown it reached the
// query's server: the query's connection holds a lock of a random name
// (GET_LOCK), which the second one finds held by the query's thread
// (IS_USED_LOCK); otherwise nothing is sent and the query's connection is
// shut down, which the notice handler is told.
struct TMariaDbParams {
  std::string Host;
  unsigned Port = 0;
  std::string Socket;
  std::string Database;
  std::string User;
  std::string Password;
};
// Raises EDbError unless params.Host is a host name, an address or empty:
// the client reads a host that holds ';' as a text of its options (among
// them a plugin folder and an authentication plugin, which it loads), and
// one that holds "://" as the name of a connection plugin it loads.
std::unique_ptr<IDbConnection> OpenMariaDb(const TMariaDbParams& params);
// The check OpenMariaDb makes of a host.
void CheckMariaDbHost(std::string_view host);

// An ODBC connection (libodbc.so.2) from a connection string, with
// autocommit off; raises EDbError when the driver cannot turn it off, and
// before anything is loaded when the string fails CheckOdbcConnectionString
// against the drivers and data sources registered on this machine.
std::unique_ptr<IDbConnection> OpenOdbc(const std::string& connectionString);

// Where the driver manager finds the library of an ODBC driver: by the name
// of a registered driver (odbcinst.ini) and by the name of a data source
// (odbc.ini); an empty text when there is none.
struct TOdbcRegistry {
  std::function<std::string(const std::string& name)> DriverLibrary;
  std::function<std::string(const std::string& name)> DataSourceLibrary;
};
// This machine's, read as unixODBC reads it (its own reader,
// libodbcinst.so.2): a driver's Driver64, else its Driver; a data source of
// the user's, else of the system's, whose Driver is a library's path or a
// registered driver's name.
TOdbcRegistry MachineOdbcRegistry();

// Answers the text the driver manager is to be given for an ODBC connection
// string: text, after the keys the service always gives the drivers it
// names (SQLite's NoCreat=1, so that a database that does not exist is not
// made). Raises EDbError naming what the string must not hold:
// - a Driver value, as the driver manager reads it, that registry does not
//   know: the driver manager loads an unknown name as a library file; a DSN
//   value that names no data source registry knows;
// - a key not known to be harmless for the kind of driver the string names
//   (kAllowedOdbcKeys in db_odbc.cpp; the kind by the file name of the
//   driver's library, through a Driver or a DSN), in any letter case,
//   wherever a driver may read it as a key: a driver that knows no braces
//   (SQLite's) reads keys inside a value in braces, and a driver may split
//   the string at every ';' first;
// - a NUL, after which the driver manager and a driver read different texts.
std::string CheckOdbcConnectionString(std::string_view text, const TOdbcRegistry& registry);

// What opening a connection does while it waits for what another process
// holds: Notice is told once why it waits, and Check is called between the
// looks (it raises to give the wait up, for a cancel). Either may be empty.
struct TDbWait {
  std::function<void(const std::string&)> Notice;
  std::function<void()> Check;
};

// A Firebird database (libfbclient.so.2): "host:path" or a local path. Text
// of columns in CHARACTER SET NONE is converted to UTF-8 from noneCodePage (a
// single-byte code page, platform/code_page.h); raises ECodePageError for
// one that is not known. The embedded engine opens a local database file
// for one process at a time: while another process's connection made here
// has the file open, this one waits for it (wait), and the connections of
// one process share the file.
std::unique_ptr<IDbConnection> OpenFirebird(const std::string& database, const std::string& user,
                                            const std::string& password, const std::string& noneCodePage = "WIN1252",
                                            const TDbWait& wait = {});

}  // namespace kestrin::platform
