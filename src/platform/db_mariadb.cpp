// The MariaDB/MySQL client, loaded from libmariadb.so.3 at run time. The
// header gives the structures only; every call goes through the loaded
// library. Rows are streamed from the server (mysql_use_result), never held.
// A running query that is cancelled, or whose rows are left before their
// end, is ended on its server from aside (db_mariadb_cancel.h).
#include <fcntl.h>
#include <mariadb/mysql.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/date_time.h"
#include "platform/db_driver.h"
#include "platform/db_mariadb_api.h"
#include "platform/db_mariadb_cancel.h"
#include "platform/db_statement.h"

namespace kestrin::platform {

namespace mariadb {

TMysqlHandle Connect(const TMariaDbApi& api, const TMariaDbParams& params, unsigned timeoutSec, bool ioTimeouts) {
  MYSQL* mysql = api.Init(nullptr);
  if (mysql == nullptr) throw EDbError("Out of memory for the MariaDB client");
  TMysqlHandle handle(mysql, TMysqlCloser{&api});
  api.Options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  api.Options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeoutSec);
  // The client would send any file the service can read to a server that
  // asks for it in answer to any query; no request loads data.
  unsigned localInfile = 0;
  api.Options(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  if (ioTimeouts) {
    api.Options(mysql, MYSQL_OPT_READ_TIMEOUT, &timeoutSec);
    api.Options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &timeoutSec);
  }
  const char* host = params.Host.empty() ? nullptr : params.Host.c_str();
  const char* socket = params.Socket.empty() ? nullptr : params.Socket.c_str();
  // A CALL's rows come as one of several results; a text of several
  // statements is never run (no CLIENT_MULTI_STATEMENTS).
  if (api.RealConnect(mysql, host, params.User.c_str(), params.Password.c_str(),
                      params.Database.empty() ? nullptr : params.Database.c_str(), params.Port, socket,
                      CLIENT_MULTI_RESULTS) == nullptr) {
    throw EDbError(api.Error(mysql));
  }
  return handle;
}

std::optional<std::string> QueryValue(const TMariaDbApi& api, MYSQL* mysql, const std::string& sql) {
  if (api.RealQuery(mysql, sql.data(), sql.size()) != 0) throw EDbError(api.Error(mysql));
  MYSQL_RES* result = api.UseResult(mysql);
  if (result == nullptr) {
    if (api.Errno(mysql) != 0) throw EDbError(api.Error(mysql));
    return std::nullopt;
  }
  std::optional<std::string> value;
  MYSQL_ROW row = api.FetchRow(result);
  if (row != nullptr && api.NumFields(result) > 0 && row[0] != nullptr) {
    value = std::string(row[0], api.FetchLengths(result)[0]);
  }
  api.FreeResult(result);
  return value;
}

}  // namespace mariadb

namespace {

using mariadb::TMariaDbApi;
using mariadb::TMysqlHandle;
using mariadb::TNoticeHandler;
using mariadb::TQueryState;
using mariadb::TRunningQuery;

constexpr unsigned kBinaryCharset = 63;
constexpr unsigned kUnsupportedInPrepare = 1295;  // ER_UNSUPPORTED_PS

bool Digits(std::string_view text, int& value) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

enum class TDateText { Date, Zero, Bad };

// "YYYY-MM-DD". A date with a zero year, month or day ("0000-00-00",
// "2024-00-00", "2024-05-00"), which the server keeps where its SQL mode
// allows, is Zero: it names no day.
TDateText ParseDate(std::string_view text, TDateTime& value) {
  int y = 0, m = 0, d = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text.substr(0, 4), y) ||
      !Digits(text.substr(5, 2), m) || !Digits(text.substr(8, 2), d)) {
    return TDateText::Bad;
  }
  if (y == 0 || m == 0 || d == 0) return TDateText::Zero;
  return TryEncodeDate(y, m, d, value) ? TDateText::Date : TDateText::Bad;
}

// "[-]H..H:MM:SS[.ffffff]" as days (a TIME may exceed a day or be negative).
bool ParseTime(std::string_view text, TDateTime& value) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  auto colon = text.find(':');
  if (colon == std::string_view::npos || text.size() < colon + 6) return false;
  int h = 0, m = 0, s = 0, ms = 0;
  if (!Digits(text.substr(0, colon), h) || !Digits(text.substr(colon + 1, 2), m) ||
      !Digits(text.substr(colon + 4, 2), s)) {
    return false;
  }
  if (text.size() > colon + 7) {
    std::string fraction(text.substr(colon + 7));
    fraction.resize(3, '0');
    if (!Digits(fraction, ms)) return false;
  }
  double days = ((h * 3600.0 + m * 60.0 + s) * 1000.0 + ms) / kMSecsPerDay;
  value = negative ? -days : days;
  return true;
}

// Reads what a CALL gives after the result captured: statuses are read, a
// further result set is not (the procedure is ended on the server and the
// socket shut down instead, as for any result left unread); an error of the
// procedure raises.
void SkipResults(const TMariaDbApi& api, MYSQL* mysql, TQueryState& state, const TNoticeHandler& notices) {
  while (api.MoreResults(mysql)) {
    int status = api.NextResult(mysql);
    if (status > 0) throw EDbError(api.Error(mysql));
    if (status < 0) return;
    MYSQL_RES* more = api.UseResult(mysql);
    if (more != nullptr) {
      state.EndNow(notices);
      api.FreeResult(more);
      return;
    }
  }
}

class TMariaDbCursor : public IDbCursor {
 public:
  TMariaDbCursor(const TMariaDbApi& api, MYSQL* mysql, MYSQL_RES* result, TRunningQuery running, bool call,
                 TNoticeHandler notices)
      : api_(api),
        mysql_(mysql),
        result_(result),
        running_(std::move(running)),
        call_(call),
        notices_(std::move(notices)) {
    unsigned count = api.NumFields(result);
    MYSQL_FIELD* fields = api.FetchFields(result);
    for (unsigned i = 0; i < count; ++i) {
      columns_.push_back(ColumnOf(fields[i]));
      bits_.push_back(fields[i].type == MYSQL_TYPE_BIT);
    }
  }
  ~TMariaDbCursor() override {
    if (result_ == nullptr) return;
    // A cursor that ends early (a limit, a cancel, a failure) ends its query
    // on the server, as a cancel does, and shuts the socket down: freeing a
    // result the server still sends would read all of it first.
    if (!ended_) running_.State().EndNow(notices_);
    api_.FreeResult(result_);
  }
  TMariaDbCursor(const TMariaDbCursor&) = delete;
  TMariaDbCursor& operator=(const TMariaDbCursor&) = delete;

  const std::vector<TDbColumn>& Columns() const override { return columns_; }

  bool Next(std::vector<TDbValue>& row) override {
    if (result_ == nullptr) return false;
    MYSQL_ROW data = api_.FetchRow(result_);
    if (data == nullptr) {
      // The server ended the rows, with an error or without (a query ended
      // aside: what was done is told first).
      ended_ = true;
      if (api_.Errno(mysql_) != 0) {
        running_.State().Deliver(notices_, false);
        throw EDbError(api_.Error(mysql_));
      }
      api_.FreeResult(result_);
      result_ = nullptr;
      // A CALL is done when its procedure is.
      if (call_) SkipResults(api_, mysql_, running_.State(), notices_);
      return false;
    }
    unsigned long* lengths = api_.FetchLengths(result_);
    row.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (data[i] == nullptr) {
        row[i] = std::monostate{};
        continue;
      }
      row[i] = Convert(i, std::string_view(data[i], lengths[i]));
    }
    return true;
  }

 private:
  static TDbColumn ColumnOf(const MYSQL_FIELD& field) {
    TDbColumn column;
    column.Name = field.name != nullptr ? field.name : "";
    column.Required = (field.flags & NOT_NULL_FLAG) != 0;
    bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
    bool binary = field.charsetnr == kBinaryCharset;
    switch (field.type) {
      case MYSQL_TYPE_TINY: column.Type = field.length == 1 ? TDbColumnType::Boolean : TDbColumnType::Integer; break;
      case MYSQL_TYPE_SHORT:
      case MYSQL_TYPE_INT24:
      case MYSQL_TYPE_YEAR: column.Type = TDbColumnType::Integer; break;
      case MYSQL_TYPE_LONG: column.Type = isUnsigned ? TDbColumnType::LargeInt : TDbColumnType::Integer; break;
      case MYSQL_TYPE_LONGLONG:
        if (isUnsigned) {
          column.Type = TDbColumnType::Decimal;
          column.Precision = 20;
        } else {
          column.Type = TDbColumnType::LargeInt;
        }
        break;
      case MYSQL_TYPE_DECIMAL:
      case MYSQL_TYPE_NEWDECIMAL:
        column.Type = TDbColumnType::Decimal;
        column.Scale = static_cast<int32_t>(field.decimals);
        column.Precision = static_cast<int32_t>(field.length) - (field.decimals > 0 ? 1 : 0) - (isUnsigned ? 0 : 1);
        break;
      case MYSQL_TYPE_FLOAT:
      case MYSQL_TYPE_DOUBLE: column.Type = TDbColumnType::Float; break;
      case MYSQL_TYPE_DATE:
      case MYSQL_TYPE_NEWDATE: column.Type = TDbColumnType::Date; break;
      case MYSQL_TYPE_TIME: column.Type = TDbColumnType::Time; break;
      case MYSQL_TYPE_DATETIME:
      case MYSQL_TYPE_TIMESTAMP: column.Type = TDbColumnType::DateTime; break;
      case MYSQL_TYPE_BIT:
        if (field.length == 1) {
          column.Type = TDbColumnType::Boolean;
        } else if (field.length < 64) {
          column.Type = TDbColumnType::LargeInt;
        } else {
          // BIT(64) reaches 2^64 - 1, beyond a signed 64-bit integer.
          column.Type = TDbColumnType::Decimal;
          column.Precision = 20;
        }
        break;
      case MYSQL_TYPE_TINY_BLOB:
      case MYSQL_TYPE_MEDIUM_BLOB:
      case MYSQL_TYPE_LONG_BLOB:
      case MYSQL_TYPE_BLOB:
      case MYSQL_TYPE_JSON: column.Type = binary ? TDbColumnType::Bytes : TDbColumnType::LongText; break;
      case MYSQL_TYPE_GEOMETRY: column.Type = TDbColumnType::Bytes; break;
      default:
        column.Type = binary ? TDbColumnType::Bytes : TDbColumnType::Text;
        // The length is in bytes of the connection's character set (utf8mb4).
        column.Size = static_cast<int32_t>(binary ? field.length : field.length / 4);
        break;
    }
    return column;
  }

  TDbValue Convert(std::size_t index, std::string_view text) const {
    const TDbColumn& column = columns_[index];
    auto bad = [&]() -> EDbError {
      return EDbError("Unexpected value \"" + std::string(text) + "\" in column " + column.Name);
    };
    if (bits_[index]) {
      // A BIT value is its bits as big-endian bytes, whatever they look like.
      if (text.empty() || text.size() > 8) throw bad();
      uint64_t bits = 0;
      for (unsigned char c : text) bits = (bits << 8) | c;
      if (column.Type == TDbColumnType::Boolean) return bits != 0;
      if (column.Type == TDbColumnType::Decimal) return std::to_string(bits);
      return static_cast<int64_t>(bits);
    }
    switch (column.Type) {
      case TDbColumnType::Boolean:
      case TDbColumnType::Integer:
      case TDbColumnType::LargeInt: {
        int64_t value = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) throw bad();
        if (column.Type == TDbColumnType::Boolean) return value != 0;
        return value;
      }
      case TDbColumnType::Float: {
        double value = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || ptr != text.data() + text.size()) throw bad();
        return value;
      }
      case TDbColumnType::Date: {
        TDateTime value = 0;
        switch (ParseDate(text, value)) {
          case TDateText::Date: return value;
          case TDateText::Zero: return std::monostate{};
          case TDateText::Bad: break;
        }
        throw bad();
      }
      case TDbColumnType::Time: {
        TDateTime value = 0;
        if (!ParseTime(text, value)) throw bad();
        return value;
      }
      case TDbColumnType::DateTime: {
        TDateTime date = 0;
        TDateTime time = 0;
        if (text.size() < 19 || text[10] != ' ') throw bad();
        TDateText kind = ParseDate(text.substr(0, 10), date);
        if (kind == TDateText::Zero) return std::monostate{};
        if (kind == TDateText::Bad || !ParseTime(text.substr(11), time)) throw bad();
        return ComposeDateTime(date, time);
      }
      default: return std::string(text);
    }
  }

  const TMariaDbApi& api_;
  MYSQL* mysql_;
  MYSQL_RES* result_;  // null once its rows ended
  TRunningQuery running_;
  const bool call_;
  const TNoticeHandler notices_;
  bool ended_ = false;  // the server sent the last row
  std::vector<TDbColumn> columns_;
  std::vector<bool> bits_;  // the column is a BIT column: its values come as raw bytes
};

// Whether the server reads "..." as a name (ANSI_QUOTES in its SQL mode).
TDoubleQuotes DoubleQuotesOf(const TMariaDbApi& api, MYSQL* mysql) {
  try {
    const std::optional<std::string> mode = mariadb::QueryValue(api, mysql, "SELECT @@SESSION.sql_mode");
    if (!mode) return TDoubleQuotes::Unknown;
    std::string_view rest = *mode;
    while (!rest.empty()) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      if (SameText(TrimView(rest.substr(0, comma)), "ANSI_QUOTES")) return TDoubleQuotes::Name;
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return TDoubleQuotes::Text;
  } catch (const EDbError&) {
    return TDoubleQuotes::Unknown;
  }
}

class TMariaDbConnection : public IDbConnection {
 public:
  TMariaDbConnection(const TMariaDbApi& api, TMariaDbParams params) : api_(api), params_(std::move(params)) { Open(); }
  ~TMariaDbConnection() override { Close(); }
  TMariaDbConnection(const TMariaDbConnection&) = delete;
  TMariaDbConnection& operator=(const TMariaDbConnection&) = delete;

  std::unique_ptr<IDbCursor> Query(const std::string& sql) override {
    // A request runs only when its words make it one query (DDL and table
    // maintenance commit on their own, whatever the transaction), in a
    // transaction of its own that cannot write.
    const bool backslashEscapes = !mysql_ || (mysql_->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0;
    const TStatementKind kind = CheckReadOnlyRequest(sql, TSqlDialect::MariaDb, backslashEscapes, doubleQuotes_);
    std::shared_ptr<TQueryState> state = State();
    if (!state || state->Shut()) {
      // A cancel or a result left unread shut the last query's socket down.
      Close();
      Open();
    }
    // From here every call waits for the server, and a cancel ends it.
    TRunningQuery running(State());
    TQueryState& runningState = running.State();
    try {
      Run("ROLLBACK");
      // The server describes no result of a CALL before it runs.
      if (kind == TStatementKind::Query) RefuseIfNotAQuery(sql);
      Run("START TRANSACTION READ ONLY");
      Run(sql);
      MYSQL_RES* result = api_.UseResult(mysql_.get());
      if (result == nullptr) {
        if (api_.Errno(mysql_.get()) != 0) throw EDbError(api_.Error(mysql_.get()));
        // A CALL whose procedure gave no rows.
        SkipResults(api_, mysql_.get(), running.State(), notices_);
        throw EDbError(std::string(kNotAQueryMessage));
      }
      return std::make_unique<TMariaDbCursor>(api_, mysql_.get(), result, std::move(running),
                                              kind == TStatementKind::Call, notices_);
    } catch (const EDbError&) {
      // A query ended aside: what was done is told first.
      runningState.Deliver(notices_, false);
      throw;
    }
  }

  // The client library cannot interrupt its own connection: the server is
  // told on a second one to end whatever this one runs, aside, and the
  // query's socket is shut down when that does not end it (once per query).
  // Any thread may call it; it returns at once.
  void Cancel() override {
    std::shared_ptr<TQueryState> state = State();
    if (state) state->EndOnServer();
  }

  void SetNoticeHandler(const std::function<void(const std::string&)>& handler) override { notices_ = handler; }

 private:
  void Open() {
    TMysqlHandle mysql = mariadb::Connect(api_, params_, 30, false);
    const int socket = ::fcntl(static_cast<int>(api_.GetSocket(mysql.get())), F_DUPFD_CLOEXEC, 0);
    const unsigned long threadId = api_.ThreadId(mysql.get());
    std::string lockName = mariadb::TakeServerLock(api_, mysql.get());
    doubleQuotes_ = DoubleQuotesOf(api_, mysql.get());
    std::lock_guard lock(stateMutex_);
    mysql_ = std::move(mysql);
    state_ = std::make_shared<TQueryState>(socket, api_, params_, threadId, std::move(lockName));
  }

  // Closes the connection once the second connections of its queries have
  // decided, whose notices are then told.
  void Close() {
    std::shared_ptr<TQueryState> state;
    {
      std::lock_guard lock(stateMutex_);
      state = std::move(state_);
    }
    if (state) state->Close();
    mysql_.reset();
    if (state) state->Deliver(notices_, true);
  }

  std::shared_ptr<TQueryState> State() {
    std::lock_guard lock(stateMutex_);
    return state_;
  }

  void Run(const std::string& sql) {
    if (api_.RealQuery(mysql_.get(), sql.data(), sql.size()) != 0) throw EDbError(api_.Error(mysql_.get()));
  }

  // Prepares sql on the server, which tells whether it gives a result set,
  // without running it.
  void RefuseIfNotAQuery(const std::string& sql) {
    MYSQL_STMT* statement = api_.StmtInit(mysql_.get());
    if (statement == nullptr) throw EDbError("Out of memory for the MariaDB client");
    struct TClose {
      const TMariaDbApi& api;
      MYSQL_STMT* statement;
      ~TClose() { api.StmtClose(statement); }
    } close{api_, statement};
    if (api_.StmtPrepare(statement, sql.data(), sql.size()) != 0) {
      // Statements the server cannot prepare (LOCK, some administration
      // commands) are none of them queries.
      if (api_.StmtErrno(statement) == kUnsupportedInPrepare) throw EDbError(std::string(kNotAQueryMessage));
      throw EDbError(api_.StmtError(statement));
    }
    if (api_.StmtFieldCount(statement) == 0) throw EDbError(std::string(kNotAQueryMessage));
  }

  const TMariaDbApi& api_;
  const TMariaDbParams params_;
  TMysqlHandle mysql_;                                   // used by the querying thread only
  TDoubleQuotes doubleQuotes_ = TDoubleQuotes::Unknown;  // the server's reading of "...", as Open found it
  TNoticeHandler notices_;                               // called by the querying thread only
  std::mutex stateMutex_;
  std::shared_ptr<TQueryState> state_;  // under stateMutex_
};

}  // namespace

void CheckMariaDbHost(std::string_view host) {
  if (host.find(';') != std::string_view::npos) {
    std::string keys;
    for (std::string_view rest = host; !rest.empty();) {
      const std::size_t end = std::min(rest.find(';'), rest.size());
      const std::string_view part = rest.substr(0, end);
      const std::size_t equals = part.find('=');
      if (equals != std::string_view::npos)
        keys += (keys.empty() ? "" : ", ") + std::string(TrimView(part.substr(0, equals)));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    throw EDbError("The connection text's host holds options for the MariaDB client (" +
                   (keys.empty() ? std::string(host) : keys) +
                   "), which may load a library into the capture process, and was not used");
  }
  const std::size_t scheme = host.find("://");
  if (scheme != std::string_view::npos) {
    throw EDbError("The connection text's host names a connection plugin of the MariaDB client (" +
                   std::string(host.substr(0, scheme)) +
                   "://), which it loads into the capture process, and was not used");
  }
}

std::unique_ptr<IDbConnection> OpenMariaDb(const TMariaDbParams& params) {
  CheckMariaDbHost(params.Host);
  return std::make_unique<TMariaDbConnection>(TMariaDbApi::Get(), params);
}

}  // namespace kestrin::platform
