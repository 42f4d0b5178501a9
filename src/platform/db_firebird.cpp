// Firebird databases through the client library, loaded from
// libfbclient.so.2 at run time. A database named by a local path is opened by
// the library's embedded engine, "host:path" through the server on host.
// Every request reads in a read-only read-committed transaction that is
// rolled back before the next request and at disconnect; a statement that
// gives no rows, or would move a generator, is refused before it runs. The
// attachment's character set is UTF8, so the engine converts every text to
// UTF-8 except that of columns in CHARACTER SET NONE, whose bytes are
// converted from a single-byte code page. The embedded engine opens a
// database file for one process at a time, so the connections made here
// take turns at a local file across processes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/db_driver.h"
#include "platform/db_firebird_api.h"
#include "platform/db_statement.h"

namespace kestrin::platform {

namespace firebird {

namespace {
constexpr const char* kFirebirdLibrary = "libfbclient.so.2";

template <typename T>
T Resolve(const TDbLibrary& library, const char* name) {
  return reinterpret_cast<T>(library.Symbol(name));
}
}  // namespace

const TApi& TApi::Get() {
  static std::mutex mutex;
  static const TApi* api = nullptr;
  std::lock_guard lock(mutex);
  if (api != nullptr) return *api;
  // Loading is retried on every connection until it succeeds.
  TDbLibrary& lib = TDbLibrary::Load(kFirebirdLibrary);
  static TApi loaded{};
  loaded.AttachDatabase = Resolve<Attach>(lib, "isc_attach_database");
  loaded.DetachDatabase = Resolve<Detach>(lib, "isc_detach_database");
  loaded.StartTransaction = Resolve<StartMultiple>(lib, "isc_start_multiple");
  loaded.Commit = Resolve<EndTransaction>(lib, "isc_commit_transaction");
  loaded.Rollback = Resolve<EndTransaction>(lib, "isc_rollback_transaction");
  loaded.Allocate = Resolve<AllocateStatement>(lib, "isc_dsql_allocate_statement");
  loaded.PrepareStatement = Resolve<Prepare>(lib, "isc_dsql_prepare");
  loaded.DescribeStatement = Resolve<Describe>(lib, "isc_dsql_describe");
  loaded.ExecuteStatement = Resolve<Execute>(lib, "isc_dsql_execute");
  loaded.ExecuteStatement2 = Resolve<Execute2>(lib, "isc_dsql_execute2");
  loaded.Immediate = Resolve<ExecuteImmediate>(lib, "isc_dsql_execute_immediate");
  loaded.FetchRow = Resolve<Fetch>(lib, "isc_dsql_fetch");
  loaded.Free = Resolve<FreeStatement>(lib, "isc_dsql_free_statement");
  loaded.StatementInfo = Resolve<SqlInfo>(lib, "isc_dsql_sql_info");
  loaded.OpenBlob2 = Resolve<OpenBlob>(lib, "isc_open_blob2");
  loaded.Segment = Resolve<GetSegment>(lib, "isc_get_segment");
  loaded.CloseBlobHandle = Resolve<CloseBlob>(lib, "isc_close_blob");
  loaded.InterpretStatus = Resolve<Interpret>(lib, "fb_interpret");
  loaded.Cancel = Resolve<CancelOperation>(lib, "fb_cancel_operation");
  api = &loaded;
  return *api;
}

std::string TApi::Message(const TStatusVector& status) const {
  std::string message;
  const TStatus* cursor = status;
  char buffer[1024];
  while (InterpretStatus(buffer, sizeof buffer, &cursor) > 0) {
    if (!message.empty()) message += "; ";
    message += buffer;
  }
  return message.empty() ? "Firebird error " + std::to_string(status[1]) : message;
}

void TApi::Check(const TStatusVector& status) const {
  if (status[0] == 1 && status[1] != 0) throw EDbError(Message(status));
}

}  // namespace firebird

namespace {

using namespace firebird;

// Days from the Firebird day zero (1858-11-17) to 1899-12-30.
constexpr int32_t kDateOffset = 15018;
constexpr uint32_t kTimeUnitsPerMs = 10;  // a time counts ten-thousandths of a second

TDateTime DateValue(int32_t days) { return static_cast<TDateTime>(days - kDateOffset); }
TDateTime TimeValue(uint32_t units) {
  const uint32_t ms = units / kTimeUnitsPerMs;  // whole milliseconds
  return static_cast<TDateTime>(ms) / static_cast<TDateTime>(kMSecsPerDay);
}
TDateTime DateTimeValue(int32_t days, uint32_t units) { return ComposeDateTime(DateValue(days), TimeValue(units)); }

// An integer with scale decimals (scale < 0) as invariant decimal text.
std::string ScaledText(int64_t value, int scale) {
  bool negative = value < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  auto decimals = static_cast<std::size_t>(-scale);
  if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  digits.insert(digits.size() - decimals, 1, '.');
  return negative ? "-" + digits : digits;
}

// The number of UTF-8 characters in text.
std::size_t Utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

template <typename T>
T Load(const char* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// The description of a statement's columns with the buffers the rows are
// fetched into.
class TRowBuffer {
 public:
  explicit TRowBuffer(int16_t columns) { Resize(columns); }
  void Resize(int16_t columns) {
    columns = std::max<int16_t>(columns, 1);
    std::size_t bytes = sizeof(TSqlDa) + sizeof(TSqlVar) * static_cast<std::size_t>(columns - 1);
    storage_.assign((bytes + sizeof(TSqlVar) - 1) / sizeof(TSqlVar) + 1, TSqlVar{});
    da_ = reinterpret_cast<TSqlDa*>(storage_.data());
    da_->Version = static_cast<int16_t>(kSqlDaVersion);
    da_->Sqln = columns;
  }
  TSqlDa* Da() { return da_; }
  // Gives every column a data buffer and a null indicator.
  void Bind() {
    std::size_t size = 0;
    for (int i = 0; i < da_->Sqld; ++i) size += Align(Length(da_->SqlVar[i])) + sizeof(int64_t);
    data_.assign(size / sizeof(int64_t) + 1, 0);
    char* at = reinterpret_cast<char*>(data_.data());
    for (int i = 0; i < da_->Sqld; ++i) {
      TSqlVar& var = da_->SqlVar[i];
      var.SqlData = at;
      at += Align(Length(var));
      var.SqlInd = reinterpret_cast<int16_t*>(at);
      at += sizeof(int64_t);
      var.SqlType = static_cast<int16_t>(var.SqlType | 1);  // always ask for the null indicator
    }
  }

 private:
  static std::size_t Length(const TSqlVar& var) {
    std::size_t length = static_cast<uint16_t>(var.SqlLen);
    if ((var.SqlType & ~1) == kSqlVarying) length += 2;
    return length;
  }
  static std::size_t Align(std::size_t size) { return (size + 7) & ~std::size_t{7}; }

  std::vector<TSqlVar> storage_;  // TSqlVar-aligned room for the description
  std::vector<int64_t> data_;
  TSqlDa* da_ = nullptr;
};

// The character set of a text column or text blob (a blob keeps it in its
// scale).
int16_t CharsetOf(const TSqlVar& var) {
  int16_t type = static_cast<int16_t>(var.SqlType & ~1);
  return static_cast<int16_t>((type == kSqlBlob ? var.SqlScale : var.SqlSubType) & 0xFF);
}

// True for text whose bytes the engine passes as stored: CHARACTER SET NONE.
bool IsUntranslatedText(const TSqlVar& var) {
  int16_t type = static_cast<int16_t>(var.SqlType & ~1);
  bool text = type == kSqlText || type == kSqlVarying || (type == kSqlBlob && var.SqlSubType == 1);
  return text && CharsetOf(var) == kCharsetNone;
}

TDbColumn ColumnOf(const TSqlVar& var) {
  TDbColumn column;
  column.Name.assign(var.AliasName, static_cast<std::size_t>(std::clamp<int16_t>(var.AliasNameLength, 0, 32)));
  column.Required = (var.SqlType & 1) == 0;
  int16_t type = static_cast<int16_t>(var.SqlType & ~1);
  int16_t charset = CharsetOf(var);
  switch (type) {
    case kSqlText:
    case kSqlVarying:
      column.Type = charset == kCharsetOctets ? TDbColumnType::Bytes : TDbColumnType::Text;
      // Bytes and NONE text come as stored, a byte a character; the
      // engine gives every other text in UTF-8, four bytes a character.
      column.Size = charset == kCharsetOctets || charset == kCharsetNone ? var.SqlLen : var.SqlLen / 4;
      break;
    case kSqlShort:
    case kSqlLong:
    case kSqlInt64:
      if (var.SqlScale < 0) {
        // The engine keeps NUMERIC/DECIMAL in the smallest integer holding
        // their digits; the declared precision is not in the description.
        column.Type = TDbColumnType::Decimal;
        column.Precision = type == kSqlShort ? 4 : type == kSqlLong ? 9 : 18;
        column.Scale = -var.SqlScale;
      } else {
        column.Type = type == kSqlInt64 ? TDbColumnType::LargeInt : TDbColumnType::Integer;
      }
      break;
    case kSqlFloat:
    case kSqlDouble:
    case kSqlDFloat: column.Type = TDbColumnType::Float; break;
    case kSqlDate: column.Type = TDbColumnType::Date; break;
    case kSqlTime: column.Type = TDbColumnType::Time; break;
    case kSqlTimestamp: column.Type = TDbColumnType::DateTime; break;
    case kSqlBoolean: column.Type = TDbColumnType::Boolean; break;
    case kSqlBlob: column.Type = var.SqlSubType == 1 ? TDbColumnType::LongText : TDbColumnType::Bytes; break;
    case kSqlNull: column.Type = TDbColumnType::Text; break;
    default:
      throw EDbError("Column " + column.Name + " has the Firebird type " + std::to_string(type) +
                     ", which cannot be captured");
  }
  return column;
}

// The columns of a prepared statement, read before the buffers are bound.
std::vector<TDbColumn> ColumnsOf(TSqlDa* da) {
  std::vector<TDbColumn> columns;
  for (int i = 0; i < da->Sqld; ++i) columns.push_back(ColumnOf(da->SqlVar[i]));
  return columns;
}

class TFirebirdCursor : public IDbCursor {
 public:
  TFirebirdCursor(const TApi& api, THandle* database, THandle* transaction, THandle statement, TRowBuffer buffer,
                  std::vector<TDbColumn> columns, bool singleton, const TSingleByteCodePage& codePage)
      : api_(api),
        database_(database),
        transaction_(transaction),
        statement_(statement),
        buffer_(std::move(buffer)),
        singleton_(singleton),
        codePage_(codePage),
        columns_(std::move(columns)) {
    TSqlDa* da = buffer_.Da();
    for (int i = 0; i < da->Sqld; ++i) untranslated_.push_back(IsUntranslatedText(da->SqlVar[i]));
  }
  ~TFirebirdCursor() override {
    TStatusVector status{};
    api_.Free(status, &statement_, kDsqlDrop);
  }
  TFirebirdCursor(const TFirebirdCursor&) = delete;
  TFirebirdCursor& operator=(const TFirebirdCursor&) = delete;

  const std::vector<TDbColumn>& Columns() const override { return columns_; }

  bool Next(std::vector<TDbValue>& row) override {
    TSqlDa* da = buffer_.Da();
    if (singleton_) {
      // An executed procedure's outputs are its only row, already fetched.
      if (singletonRead_) return false;
      singletonRead_ = true;
    } else {
      TStatusVector status{};
      TStatus result = api_.FetchRow(status, &statement_, kSqlDaVersion, da);
      if (result == kFetchEnd) return false;
      api_.Check(status);
    }
    row.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const TSqlVar& var = da->SqlVar[i];
      if (*var.SqlInd < 0) {
        row[i] = std::monostate{};
        continue;
      }
      row[i] = Convert(var, columns_[i]);
      if (untranslated_[i]) row[i] = codePage_.ToUtf8(std::get<std::string>(row[i]));
    }
    return true;
  }

 private:
  TDbValue Convert(const TSqlVar& var, const TDbColumn& column) {
    const char* data = var.SqlData;
    auto type = static_cast<int16_t>(var.SqlType & ~1);
    switch (type) {
      case kSqlText: {
        std::string text(data, static_cast<uint16_t>(var.SqlLen));
        // A CHAR arrives padded to its room in bytes; keep its characters.
        if (column.Type == TDbColumnType::Text) {
          std::size_t length = Utf8Length(text);
          while (length > static_cast<std::size_t>(column.Size) && !text.empty() && text.back() == ' ') {
            text.pop_back();
            --length;
          }
        }
        return text;
      }
      case kSqlVarying: {
        auto length = std::min<uint16_t>(Load<uint16_t>(data), static_cast<uint16_t>(var.SqlLen));
        return std::string(data + 2, length);
      }
      case kSqlShort: return Integer(Load<int16_t>(data), var.SqlScale);
      case kSqlLong: return Integer(Load<int32_t>(data), var.SqlScale);
      case kSqlInt64: return Integer(Load<int64_t>(data), var.SqlScale);
      case kSqlFloat: return static_cast<double>(Load<float>(data));
      case kSqlDouble:
      case kSqlDFloat: return Load<double>(data);
      case kSqlDate: return DateValue(Load<int32_t>(data));
      case kSqlTime: return TimeValue(Load<uint32_t>(data));
      case kSqlTimestamp: return DateTimeValue(Load<int32_t>(data), Load<uint32_t>(data + 4));
      case kSqlBoolean: return *data != 0;
      case kSqlBlob: return ReadBlob(Load<TQuad>(data));
      default: return std::monostate{};
    }
  }

  static TDbValue Integer(int64_t value, int16_t scale) {
    if (scale < 0) return ScaledText(value, scale);
    return value;
  }

  std::string ReadBlob(TQuad id) {
    TStatusVector status{};
    THandle blob = 0;
    api_.OpenBlob2(status, database_, transaction_, &blob, &id, 0, nullptr);
    api_.Check(status);
    std::string value;
    char segment[32768];
    for (;;) {
      uint16_t length = 0;
      TStatus result = api_.Segment(status, &blob, &length, sizeof segment, segment);
      if (result != 0 && result != kSegment) {
        if (result == kSegmentEof) break;
        std::string message = api_.Message(status);
        TStatusVector closeStatus{};
        api_.CloseBlobHandle(closeStatus, &blob);
        throw EDbError(message);
      }
      value.append(segment, length);
    }
    api_.CloseBlobHandle(status, &blob);
    return value;
  }

  const TApi& api_;
  THandle* database_;
  THandle* transaction_;
  THandle statement_;
  TRowBuffer buffer_;
  bool singleton_;
  bool singletonRead_ = false;
  const TSingleByteCodePage& codePage_;
  std::vector<TDbColumn> columns_;
  std::vector<bool> untranslated_;  // CHARACTER SET NONE text, converted from codePage_
};

// ---- turns at a local database file ----

// The embedded engine of a process opens a database file for that process
// alone: another process's engine fails to open it ("Database already opened
// with engine instance, incompatible with current"). So the connections made
// here take turns at a file across processes: one lock file per database
// file (its device and inode), beside the engine's own lock files, held
// with flock while a connection of this process has the file open. The
// connections of one process share one engine and so the turn; the kernel
// lets the lock go with the process, however it ends.
class TFileTurn {
 public:
  explicit TFileTurn(int fd) : fd_(fd) {}
  ~TFileTurn() { ::close(fd_); }
  TFileTurn(const TFileTurn&) = delete;
  TFileTurn& operator=(const TFileTurn&) = delete;

 private:
  int fd_;
};

// How often a waiting connection looks at the turn again (and at its cancel).
constexpr auto kTurnPoll = std::chrono::milliseconds(50);
// How long an open that finds the file still held tries again once the turn
// is this process's: the engine of the process whose turn ended lets the
// file go as that process ends.
constexpr auto kTurnHandOver = std::chrono::seconds(3);
// The engine's status code for a file another process's engine holds.
constexpr TStatus kAlreadyOpened = 335545107;

// The engine's lock folder, where the turns' lock files go too.
std::string LockFolder() {
  const char* folder = std::getenv("FIREBIRD_LOCK");  // NOLINT(concurrency-mt-unsafe): read only
  return folder != nullptr && *folder != '\0' ? folder : "/tmp/firebird";
}

// Whether TakeTurn waits while another process has the turn.
enum class TTurnWait : uint8_t { Wait, NoWait };

// This process's turn at database when it names a local file, once no other
// process has it (or null at once with NoWait); null for a server's
// "host:path" or an alias, and where no lock file can be made (the engine
// then decides alone, as it would without turns). The lock folder is left
// for the engine to make: it gives it the owner and rights a server of the
// machine shares it with needs.
std::shared_ptr<TFileTurn> TakeTurn(const std::string& database, const TDbWait& wait, TTurnWait how) {
  struct stat file {};
  if (::stat(database.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return nullptr;
  const std::string folder = LockFolder();
  char name[80];
  std::snprintf(name, sizeof name, "/kestrin-turn-%llx-%llx", static_cast<unsigned long long>(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  const std::string path = folder + name;
  static std::mutex mutex;
  static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<TFileTurn>> turns;  // under mutex
  const auto key = std::make_pair(file.st_dev, file.st_ino);
  bool told = false;
  while (true) {
    {
      std::lock_guard lock(mutex);
      if (auto turn = turns[key].lock()) return turn;
      const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd < 0) return nullptr;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        auto turn = std::make_shared<TFileTurn>(fd);
        std::erase_if(turns, [](const auto& entry) { return entry.second.expired(); });
        turns[key] = turn;
        return turn;
      }
      const int error = errno;
      ::close(fd);
      if (error != EWOULDBLOCK || how == TTurnWait::NoWait) return nullptr;
    }
    if (!told && wait.Notice) {
      wait.Notice("Waiting for another capture job to close " + database +
                  ": the embedded Firebird engine opens a database file for one process at a time");
    }
    told = true;
    if (wait.Check) wait.Check();
    std::this_thread::sleep_for(kTurnPoll);
  }
}

// True when status holds the engine's error code.
bool HoldsCode(const TStatusVector& status, TStatus code) {
  constexpr TStatus kArgEnd = 0;
  constexpr TStatus kArgGds = 1;
  constexpr TStatus kArgCString = 3;
  for (int i = 0; i + 1 < kStatusLength && status[i] != kArgEnd;) {
    if (status[i] == kArgGds && status[i + 1] == code) return true;
    i += status[i] == kArgCString ? 3 : 2;
  }
  return false;
}

class TFirebirdConnection : public IDbConnection {
 public:
  TFirebirdConnection(const TApi& api, THandle database, const TSingleByteCodePage& codePage,
                      std::shared_ptr<TFileTurn> turn)
      : turn_(std::move(turn)), api_(api), database_(database), codePage_(codePage) {}
  ~TFirebirdConnection() override {
    EndTransaction();
    TStatusVector status{};
    api_.DetachDatabase(status, &database_);
  }
  TFirebirdConnection(const TFirebirdConnection&) = delete;
  TFirebirdConnection& operator=(const TFirebirdConnection&) = delete;

  std::unique_ptr<IDbCursor> Query(const std::string& sql) override {
    if (sql.size() > std::numeric_limits<uint16_t>::max()) throw EDbError("The statement is longer than 65535 bytes");
    // Generators move outside transactions: a request that would move one
    // never runs.
    CheckReadOnlyRequest(sql, TSqlDialect::Firebird);
    EndTransaction();
    StartTransaction();
    TStatusVector status{};
    THandle statement = 0;
    api_.Allocate(status, &database_, &statement);
    api_.Check(status);
    try {
      TRowBuffer buffer(32);
      api_.PrepareStatement(status, &transaction_, &statement, static_cast<uint16_t>(sql.size()), sql.data(), kDialect,
                            buffer.Da());
      api_.Check(status);
      if (buffer.Da()->Sqld > buffer.Da()->Sqln) {
        buffer.Resize(buffer.Da()->Sqld);
        api_.DescribeStatement(status, &statement, kSqlDaVersion, buffer.Da());
        api_.Check(status);
      }
      int type = StatementType(statement);
      std::vector<TDbColumn> columns = ColumnsOf(buffer.Da());
      // Only a query, or a procedure that returns its outputs, gives rows;
      // anything else is refused before it runs.
      bool rows =
          buffer.Da()->Sqld > 0 && (type == kStmtSelect || type == kStmtSelectForUpdate || type == kStmtExecProcedure);
      if (!rows) throw EDbError(std::string(kNotAQueryMessage));
      buffer.Bind();
      if (type == kStmtExecProcedure) {
        api_.ExecuteStatement2(status, &transaction_, &statement, kSqlDaVersion, nullptr, buffer.Da());
        api_.Check(status);
        return std::make_unique<TFirebirdCursor>(api_, &database_, &transaction_, statement, std::move(buffer),
                                                 std::move(columns), true, codePage_);
      }
      api_.ExecuteStatement(status, &transaction_, &statement, kSqlDaVersion, nullptr);
      api_.Check(status);
      return std::make_unique<TFirebirdCursor>(api_, &database_, &transaction_, statement, std::move(buffer),
                                               std::move(columns), false, codePage_);
    } catch (...) {
      TStatusVector freeStatus{};
      api_.Free(freeStatus, &statement, kDsqlDrop);
      throw;
    }
  }

  void Cancel() override {
    TStatusVector status{};
    api_.Cancel(status, &database_, kCancelRaise);
  }

 private:
  void StartTransaction() {
    static constexpr char kTpb[] = {kTpbVersion3, kTpbRead, kTpbReadCommitted, kTpbRecVersion, kTpbWait};
    TTransactionBlock block{&database_, sizeof kTpb, kTpb};
    TStatusVector status{};
    api_.StartTransaction(status, &transaction_, 1, &block);
    api_.Check(status);
  }

  void EndTransaction() {
    if (transaction_ == 0) return;
    TStatusVector status{};
    // A cancel that reached the engine while nothing ran is kept for the
    // next call, which it fails: this rollback is tried once more.
    if (api_.Rollback(status, &transaction_) != 0) {
      TStatusVector again{};
      api_.Rollback(again, &transaction_);
    }
    transaction_ = 0;
  }

  int StatementType(THandle& statement) {
    const char items[] = {kInfoSqlStmtType};
    char answer[16] = {};
    TStatusVector status{};
    api_.StatementInfo(status, &statement, sizeof items, items, sizeof answer, answer);
    api_.Check(status);
    if (answer[0] != kInfoSqlStmtType) return 0;
    auto length =
        static_cast<std::size_t>(static_cast<unsigned char>(answer[1]) | (static_cast<unsigned char>(answer[2]) << 8));
    int value = 0;
    for (std::size_t i = 0; i < length && i < 4; ++i) {
      value |= static_cast<unsigned char>(answer[3 + i]) << (8 * i);
    }
    return value;
  }

  std::shared_ptr<TFileTurn> turn_;  // first: goes after the detach
  const TApi& api_;
  THandle database_;
  const TSingleByteCodePage& codePage_;
  THandle transaction_ = 0;
};

// One database parameter block item; the engine's limit is 255 bytes.
void AddItem(std::string& block, char item, const std::string& value, const char* what) {
  if (value.size() > 255) throw EDbError(std::string("The Firebird ") + what + " is longer than 255 bytes");
  block += item;
  block += static_cast<char>(value.size());
  block += value;
}

}  // namespace

std::unique_ptr<IDbConnection> OpenFirebird(const std::string& database, const std::string& user,
                                            const std::string& password, const std::string& noneCodePage,
                                            const TDbWait& wait) {
  const TSingleByteCodePage& codePage = TSingleByteCodePage::Find(noneCodePage);
  const TApi& api = TApi::Get();
  if (database.empty()) throw EDbError("No Firebird database named");
  if (database.size() > static_cast<std::size_t>(std::numeric_limits<int16_t>::max())) {
    throw EDbError("The Firebird database name is too long");
  }
  std::string dpb(1, kDpbVersion1);
  if (!user.empty()) AddItem(dpb, kDpbUserName, user, "user name");
  if (!password.empty()) AddItem(dpb, kDpbPassword, password, "password");
  AddItem(dpb, kDpbLcCtype, "UTF8", "character set");
  std::shared_ptr<TFileTurn> turn = TakeTurn(database, wait, TTurnWait::Wait);
  const auto handOverEnd = std::chrono::steady_clock::now() + kTurnHandOver;
  while (true) {
    TStatusVector status{};
    THandle handle = 0;
    api.AttachDatabase(status, static_cast<int16_t>(database.size()), database.data(), &handle,
                       static_cast<int16_t>(dpb.size()), dpb.data());
    if (turn && HoldsCode(status, kAlreadyOpened) && std::chrono::steady_clock::now() < handOverEnd) {
      if (wait.Check) wait.Check();
      std::this_thread::sleep_for(kTurnPoll);
      continue;
    }
    api.Check(status);
    // Where the engine has only now made its lock folder, the turn is taken
    // with the file open.
    if (!turn) turn = TakeTurn(database, wait, TTurnWait::NoWait);
    return std::make_unique<TFirebirdConnection>(api, handle, codePage, std::move(turn));
  }
}

}  // namespace kestrin::platform
