// The MariaDB/MySQL client, loaded from libmariadb.so.3 at run time. The
// header gives the structures only; every call goes through the loaded
// library. Rows are streamed from the server (mysql_use_result), never held.
#include <mariadb/mysql.h>

#include <charconv>
#include <cstring>
#include <limits>

#include "platform/date_time.h"
#include "platform/db_driver.h"

namespace kestrin::platform {

namespace {

constexpr const char* kLibrary = "libmariadb.so.3";
constexpr unsigned kBinaryCharset = 63;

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
  decltype(&mysql_errno) Errno;

  static const TMariaDbApi& Get() {
    static const TMariaDbApi api = [] {
      TDbLibrary& lib = TDbLibrary::Load(kLibrary);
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
      a.Errno = reinterpret_cast<decltype(a.Errno)>(lib.Symbol("mysql_errno"));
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

// "YYYY-MM-DD"; false for the zero date and anything else not a date.
bool ParseDate(std::string_view text, TDateTime& value) {
  int y = 0, m = 0, d = 0;
  return text.size() == 10 && Digits(text.substr(0, 4), y) && Digits(text.substr(5, 2), m) &&
         Digits(text.substr(8, 2), d) && TryEncodeDate(y, m, d, value);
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

class TMariaDbCursor : public IDbCursor {
 public:
  TMariaDbCursor(const TMariaDbApi& api, MYSQL* mysql, MYSQL_RES* result) : api_(api), mysql_(mysql), result_(result) {
    unsigned count = api.NumFields(result);
    MYSQL_FIELD* fields = api.FetchFields(result);
    for (unsigned i = 0; i < count; ++i) columns_.push_back(ColumnOf(fields[i]));
  }
  ~TMariaDbCursor() override { api_.FreeResult(result_); }
  TMariaDbCursor(const TMariaDbCursor&) = delete;
  TMariaDbCursor& operator=(const TMariaDbCursor&) = delete;

  const std::vector<TDbColumn>& Columns() const override { return columns_; }

  bool Next(std::vector<TDbValue>& row) override {
    MYSQL_ROW data = api_.FetchRow(result_);
    if (data == nullptr) {
      if (api_.Errno(mysql_) != 0) throw EDbError(api_.Error(mysql_));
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
      case MYSQL_TYPE_BIT: column.Type = field.length == 1 ? TDbColumnType::Boolean : TDbColumnType::LargeInt; break;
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
    switch (column.Type) {
      case TDbColumnType::Boolean:
      case TDbColumnType::Integer:
      case TDbColumnType::LargeInt: {
        if (text.size() <= 8 && !text.empty() && column.Type != TDbColumnType::Integer &&
            (text.front() < '0' || text.front() > '9') && text.front() != '-') {
          // BIT values arrive as raw big-endian bytes.
          uint64_t bits = 0;
          for (unsigned char c : text) bits = (bits << 8) | c;
          if (column.Type == TDbColumnType::Boolean) return bits != 0;
          return static_cast<int64_t>(bits);
        }
        if (column.Type == TDbColumnType::Boolean && text.size() == 1 && (text[0] == 0 || text[0] == 1)) {
          return text[0] == 1;
        }
        int64_t value = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || ptr != text.data() + text.size()) throw bad();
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
        if (text.starts_with("0000-00-00")) return std::monostate{};
        if (!ParseDate(text, value)) throw bad();
        return value;
      }
      case TDbColumnType::Time: {
        TDateTime value = 0;
        if (!ParseTime(text, value)) throw bad();
        return value;
      }
      case TDbColumnType::DateTime: {
        TDateTime date = 0;
        TDateTime time = 0;
        if (text.starts_with("0000-00-00")) return std::monostate{};
        if (text.size() < 19 || !ParseDate(text.substr(0, 10), date) || !ParseTime(text.substr(11), time)) {
          throw bad();
        }
        return date + time;
      }
      default: return std::string(text);
    }
  }

  const TMariaDbApi& api_;
  MYSQL* mysql_;
  MYSQL_RES* result_;
  std::vector<TDbColumn> columns_;
};

class TMariaDbConnection : public IDbConnection {
 public:
  TMariaDbConnection(const TMariaDbApi& api, MYSQL* mysql) : api_(api), mysql_(mysql) {}
  ~TMariaDbConnection() override { api_.Close(mysql_); }
  TMariaDbConnection(const TMariaDbConnection&) = delete;
  TMariaDbConnection& operator=(const TMariaDbConnection&) = delete;

  std::unique_ptr<IDbCursor> Query(const std::string& sql) override {
    // Each request reads in a transaction of its own that cannot write.
    Run("ROLLBACK");
    Run("START TRANSACTION READ ONLY");
    Run(sql);
    MYSQL_RES* result = api_.UseResult(mysql_);
    if (result == nullptr) {
      if (api_.Errno(mysql_) != 0) throw EDbError(api_.Error(mysql_));
      throw EDbError("The statement returned no result set");
    }
    return std::make_unique<TMariaDbCursor>(api_, mysql_, result);
  }

 private:
  void Run(const std::string& sql) {
    if (api_.RealQuery(mysql_, sql.data(), sql.size()) != 0) throw EDbError(api_.Error(mysql_));
  }

  const TMariaDbApi& api_;
  MYSQL* mysql_;
};

}  // namespace

std::unique_ptr<IDbConnection> OpenMariaDb(const TMariaDbParams& params) {
  const TMariaDbApi& api = TMariaDbApi::Get();
  MYSQL* mysql = api.Init(nullptr);
  if (mysql == nullptr) throw EDbError("Out of memory for the MariaDB client");
  api.Options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned timeout = 30;
  api.Options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  const char* host = params.Host.empty() ? nullptr : params.Host.c_str();
  const char* socket = params.Socket.empty() ? nullptr : params.Socket.c_str();
  if (api.RealConnect(mysql, host, params.User.c_str(), params.Password.c_str(),
                      params.Database.empty() ? nullptr : params.Database.c_str(), params.Port, socket, 0) == nullptr) {
    std::string message = api.Error(mysql);
    api.Close(mysql);
    throw EDbError(message);
  }
  return std::make_unique<TMariaDbConnection>(api, mysql);
}

}  // namespace kestrin::platform
