// The MariaDB/MySQL client, loaded from libmariadb.so.3 at run time. The
// header gives the structures only; every call goes through the loaded
// library. Rows are streamed from the server (mysql_use_result), never held.
// A running query that is cancelled, or whose rows are left before their
// end, is ended by "KILL QUERY" sent on a second connection once that has
// shown it reached the query's server, and by shutting its socket down.
#include <fcntl.h>
#include <mariadb/mysql.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/date_time.h"
#include "platform/db_driver.h"
#include "platform/db_statement.h"
#include "platform/thread.h"

namespace kestrin::platform {

namespace {

constexpr const char* kMariaDbLibrary = "libmariadb.so.3";
constexpr unsigned kBinaryCharset = 63;
constexpr unsigned kUnsupportedInPrepare = 1295;  // ER_UNSUPPORTED_PS
// The connection that asks the server to end a query gives up after this,
// and a cancelled query still running this long after has its socket shut
// down: a host that fell silent never answers either.
constexpr unsigned kCancelTimeoutSec = 2;
constexpr auto kCancelGrace = std::chrono::seconds(1);
// The longest a connection waits for a second connection to decide; each of
// its steps (connect, the check, the KILL) has its own time-out well within.
constexpr auto kDecisionWait = std::chrono::seconds(30);

// The entry points the back end uses.
struct TMariaDbApi {
  decltype(&mysql_init) Init;
  decltype(&mysql_options) Options;
  decltype(&mysql_real_connect) RealConnect;
  decltype(&mysql_error) Error;
  decltype(&mysql_close) Close;
  decltype(&mysql_real_query) RealQuery;
  decltype(&mysql_use_result) UseResult;
  decltype(&mysql_num_fields) NumFields;
  decltype(&mysql_fetch_fields) FetchFields;
  decltype(&mysql_fetch_row) FetchRow;
  decltype(&mysql_fetch_lengths) FetchLengths;
  decltype(&mysql_free_result) FreeResult;
  decltype(&mysql_more_results) MoreResults;
  decltype(&mysql_next_result) NextResult;
  decltype(&mysql_get_socket) GetSocket;
  decltype(&mysql_errno) Errno;
  decltype(&mysql_thread_id) ThreadId;
  decltype(&mysql_stmt_init) StmtInit;
  decltype(&mysql_stmt_prepare) StmtPrepare;
  decltype(&mysql_stmt_field_count) StmtFieldCount;
  decltype(&mysql_stmt_errno) StmtErrno;
  decltype(&mysql_stmt_error) StmtError;
  decltype(&mysql_stmt_close) StmtClose;

  static const TMariaDbApi& Get() {
    static const TMariaDbApi api = [] {
      TDbLibrary& lib = TDbLibrary::Load(kMariaDbLibrary);
      TMariaDbApi a{};
      a.Init = reinterpret_cast<decltype(a.Init)>(lib.Symbol("mysql_init"));
      a.Options = reinterpret_cast<decltype(a.Options)>(lib.Symbol("mysql_options"));
      a.RealConnect = reinterpret_cast<decltype(a.RealConnect)>(lib.Symbol("mysql_real_connect"));
      a.Error = reinterpret_cast<decltype(a.Error)>(lib.Symbol("mysql_error"));
      a.Close = reinterpret_cast<decltype(a.Close)>(lib.Symbol("mysql_close"));
      a.RealQuery = reinterpret_cast<decltype(a.RealQuery)>(lib.Symbol("mysql_real_query"));
      a.UseResult = reinterpret_cast<decltype(a.UseResult)>(lib.Symbol("mysql_use_result"));
      a.NumFields = reinterpret_cast<decltype(a.NumFields)>(lib.Symbol("mysql_num_fields"));
      a.FetchFields = reinterpret_cast<decltype(a.FetchFields)>(lib.Symbol("mysql_fetch_fields"));
      a.FetchRow = reinterpret_cast<decltype(a.FetchRow)>(lib.Symbol("mysql_fetch_row"));
      a.FetchLengths = reinterpret_cast<decltype(a.FetchLengths)>(lib.Symbol("mysql_fetch_lengths"));
      a.FreeResult = reinterpret_cast<decltype(a.FreeResult)>(lib.Symbol("mysql_free_result"));
      a.MoreResults = reinterpret_cast<decltype(a.MoreResults)>(lib.Symbol("mysql_more_results"));
      a.NextResult = reinterpret_cast<decltype(a.NextResult)>(lib.Symbol("mysql_next_result"));
      a.GetSocket = reinterpret_cast<decltype(a.GetSocket)>(lib.Symbol("mysql_get_socket"));
      a.Errno = reinterpret_cast<decltype(a.Errno)>(lib.Symbol("mysql_errno"));
      a.ThreadId = reinterpret_cast<decltype(a.ThreadId)>(lib.Symbol("mysql_thread_id"));
      a.StmtInit = reinterpret_cast<decltype(a.StmtInit)>(lib.Symbol("mysql_stmt_init"));
      a.StmtPrepare = reinterpret_cast<decltype(a.StmtPrepare)>(lib.Symbol("mysql_stmt_prepare"));
      a.StmtFieldCount = reinterpret_cast<decltype(a.StmtFieldCount)>(lib.Symbol("mysql_stmt_field_count"));
      a.StmtErrno = reinterpret_cast<decltype(a.StmtErrno)>(lib.Symbol("mysql_stmt_errno"));
      a.StmtError = reinterpret_cast<decltype(a.StmtError)>(lib.Symbol("mysql_stmt_error"));
      a.StmtClose = reinterpret_cast<decltype(a.StmtClose)>(lib.Symbol("mysql_stmt_close"));
      return a;
    }();
    return api;
  }
};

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

using TNoticeHandler = std::function<void(const std::string&)>;

class TQueryState;
void EndQueryAside(const TMariaDbApi& api, TMariaDbParams params, unsigned long threadId, std::string lockName,
                   std::shared_ptr<TQueryState> state, uint64_t query);

// The start of every notice of a query ended without "KILL QUERY".
constexpr std::string_view kKillNotSent = "KILL QUERY not sent: ";
constexpr std::string_view kClosedInstead = "; the query's connection was closed instead";

// What a connection shares with the threads that cancel its query. Shutting
// the socket down ends every read and write on it at once, whatever the
// server or its host does; the connection is then made again for the next
// query. The socket is a duplicate of the client library's own, which the
// library closes on a failed read: the duplicate never names another file.
class TQueryState : public std::enable_shared_from_this<TQueryState> {
 public:
  // The socket of the connection that threadId names on the server params
  // reaches, which holds the lock lockName (empty: none).
  TQueryState(int socket, const TMariaDbApi& api, TMariaDbParams params, unsigned long threadId, std::string lockName)
      : api_(api), params_(std::move(params)), threadId_(threadId), lockName_(std::move(lockName)), socket_(socket) {}
  ~TQueryState() { Close(); }
  TQueryState(const TQueryState&) = delete;
  TQueryState& operator=(const TQueryState&) = delete;

  // A query starts; its cancel has not been asked for.
  void Begin() {
    std::lock_guard lock(mutex_);
    running_ = true;
    cancelAsked_ = false;
    ++query_;
  }
  void End() {
    std::lock_guard lock(mutex_);
    running_ = false;
    ended_.notify_all();
  }
  // Ends the running query on the server, once per query: "KILL QUERY" is
  // sent aside, and the socket shut down when that does not end it or the
  // second connection cannot show it reached the query's server. The
  // server notices a socket shut down only at its next write, which a scan
  // that returns nothing, or a wait for a lock, may not make for hours. Any
  // thread may call it; it returns at once.
  void EndOnServer() {
    uint64_t query = 0;
    {
      std::lock_guard lock(mutex_);
      if (!running_ || cancelAsked_) return;
      cancelAsked_ = true;
      query = query_;
      ++deciding_;
    }
    try {
      EndQueryAside(api_, params_, threadId_, lockName_, shared_from_this(), query);
    } catch (const std::exception& e) {
      Decided(std::string(kKillNotSent) + "no thread for it (" + e.what() + ")" + std::string(kClosedInstead));
      ShutDown();
    }
  }
  // A second connection has decided; notice says what it could not do
  // (empty when it sent "KILL QUERY").
  void Decided(std::string notice) {
    std::lock_guard lock(mutex_);
    if (!notice.empty()) notices_.push_back(std::move(notice));
    --deciding_;
    decided_.notify_all();
  }
  // Ends the running query now, from the thread that runs it: the second
  // connection decides first, while the query's connection (and with it
  // the lock that shows its server) still stands, then the socket is shut
  // down; what was done is told to notices.
  void EndNow(const TNoticeHandler& notices) {
    EndOnServer();
    Deliver(notices, true);
    ShutDown();
  }
  // Hands the notices of the second connections that have decided to
  // handler (when set), after waiting for those still deciding when wait
  // is given. Called by the thread that uses the connection.
  void Deliver(const TNoticeHandler& handler, bool wait) {
    std::vector<std::string> notices;
    {
      std::unique_lock lock(mutex_);
      if (wait) decided_.wait_for(lock, kDecisionWait, [&] { return deciding_ == 0; });
      notices.swap(notices_);
    }
    if (!handler) return;
    for (const auto& notice : notices) handler(notice);
  }
  // Shuts the socket down unless query ends within grace.
  void ShutDownUnlessEnded(uint64_t query, std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    if (!ended_.wait_for(lock, grace, [&] { return !running_ || query_ != query; })) ShutDownLocked();
  }
  void ShutDown() {
    std::lock_guard lock(mutex_);
    ShutDownLocked();
  }
  bool Shut() {
    std::lock_guard lock(mutex_);
    return shut_;
  }
  // The connection is closed: a late cancel finds nothing to shut down.
  void Close() {
    std::lock_guard lock(mutex_);
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

 private:
  void ShutDownLocked() {
    if (socket_ >= 0 && !shut_) ::shutdown(socket_, SHUT_RDWR);
    shut_ = true;
  }

  const TMariaDbApi& api_;
  const TMariaDbParams params_;
  const unsigned long threadId_;
  const std::string lockName_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::condition_variable decided_;
  int deciding_ = 0;  // second connections that have not decided yet
  std::vector<std::string> notices_;
  int socket_;
  bool shut_ = false;
  bool running_ = false;
  bool cancelAsked_ = false;
  uint64_t query_ = 0;
};

// A request running on a connection, from its first call to the server
// until its cursor goes.
class TRunningQuery {
 public:
  explicit TRunningQuery(std::shared_ptr<TQueryState> state) : state_(std::move(state)) { state_->Begin(); }
  ~TRunningQuery() {
    if (state_) state_->End();
  }
  TRunningQuery(TRunningQuery&&) = default;
  TRunningQuery(const TRunningQuery&) = delete;
  TRunningQuery& operator=(const TRunningQuery&) = delete;
  TRunningQuery& operator=(TRunningQuery&&) = delete;
  TQueryState& State() { return *state_; }

 private:
  std::shared_ptr<TQueryState> state_;
};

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

// A connected client handle, closed when it goes.
struct TMysqlCloser {
  const TMariaDbApi* api;
  void operator()(MYSQL* mysql) const { api->Close(mysql); }
};
using TMysqlHandle = std::unique_ptr<MYSQL, TMysqlCloser>;

// A new connection for params; raises EDbError with the server's message.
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

// The first value of the first row sql gives; nullopt for NULL or no row.
// Raises EDbError with the server's message.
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

// A lock name no other session guesses.
std::string NewLockName() {
  std::random_device random;
  char name[64];
  std::snprintf(name, sizeof name, "kestrin-capture-%08x%08x%08x%08x", random(), random(), random(), random());
  return name;
}

// A thread id names a thread only on the server that gave it, and behind a
// proxy or a load balancer a second connection may reach another server:
// "KILL QUERY" is sent only when that connection finds the query's lock,
// which is the server's own, held by the query's thread there. Otherwise
// nothing is sent and the query's socket is shut down at once.
void EndQueryAside(const TMariaDbApi& api, TMariaDbParams params, unsigned long threadId, std::string lockName,
                   std::shared_ptr<TQueryState> state, uint64_t query) {
  TThread thread("kestrin-kill");
  thread.Start(
      [&api, params = std::move(params), threadId, lockName = std::move(lockName), state = std::move(state), query] {
        std::string notice;
        if (lockName.empty()) {
          notice = std::string(kKillNotSent) + "the query's connection holds no lock that shows its server";
        } else {
          try {
            TMysqlHandle killer = Connect(api, params, kCancelTimeoutSec, true);
            const std::string id = std::to_string(threadId);
            if (QueryValue(api, killer.get(), "SELECT IS_USED_LOCK('" + lockName + "')") != id) {
              notice = std::string(kKillNotSent) +
                       "the second connection did not find the query's connection on the server it reached";
            } else {
              const std::string kill = "KILL QUERY " + id;
              if (api.RealQuery(killer.get(), kill.data(), kill.size()) != 0) {
                notice = "KILL QUERY failed: " + std::string(api.Error(killer.get()));
              }
            }
          } catch (const EDbError& e) {
            notice = std::string(kKillNotSent) + "the second connection failed (" + e.what() + ")";
          }
        }
        // Told before the shutdown, so that the query's failure finds it.
        if (!notice.empty()) notice += kClosedInstead;
        const bool sent = notice.empty();
        state->Decided(std::move(notice));
        if (sent) {
          state->ShutDownUnlessEnded(query, kCancelGrace);
        } else {
          state->ShutDown();
        }
      });
  thread.Detach();
}

// Whether the server reads "..." as a name (ANSI_QUOTES in its SQL mode).
TDoubleQuotes DoubleQuotesOf(const TMariaDbApi& api, MYSQL* mysql) {
  try {
    const std::optional<std::string> mode = QueryValue(api, mysql, "SELECT @@SESSION.sql_mode");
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

// Takes a lock of a new name for the connection's life; answers the name,
// or an empty one when the server gave none.
std::string TakeLock(const TMariaDbApi& api, MYSQL* mysql) {
  const std::string name = NewLockName();
  try {
    return QueryValue(api, mysql, "SELECT GET_LOCK('" + name + "', 0)") == "1" ? name : std::string();
  } catch (const EDbError&) {
    return {};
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
    TMysqlHandle mysql = Connect(api_, params_, 30, false);
    const int socket = ::fcntl(static_cast<int>(api_.GetSocket(mysql.get())), F_DUPFD_CLOEXEC, 0);
    const unsigned long threadId = api_.ThreadId(mysql.get());
    std::string lockName = TakeLock(api_, mysql.get());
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
