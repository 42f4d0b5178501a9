/*
 * Runs capture jobs against their data sources and turns each request's result into a dataset of
 * the job. Execute connects, hands each request to the back end's CaptureRequest and disconnects,
 * even when a request raises. Each back end feeds a row source (a driver cursor or the CSV reader)
 * to AddDataset, which compresses it, checks it against the table limit and the post limit, and
 * only then appends it to the job. The SQL back ends share one connection and one request loop,
 * and differ only in how OpenConnection builds the connection from the job. Every log line passes
 * through HideSecrets, and the shared cancel object is polled while rows are read; for SQL back
 * ends it is also hooked to the open connection.
 */
#include "capture/capture_data_source.h"

#include <algorithm>
#include <utility>

#include "capture/capture_csv.h"
#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "platform/format.h"

namespace kestrin::datafeed {

using common::TTableFieldDef;
using common::TTableFieldType;
using platform::TDbColumnType;

// ---- texts ----

std::string HostOf(std::string_view text) {
  // Only the first colon splits, so "srv:C:\db\a.fdb" gives host "srv" here and database
  // "C:\db\a.fdb" in DatabaseOf.
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return "LOCALHOST";
  return std::string(text.substr(0, colon));
}

std::string DatabaseOf(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::string(text);
  return std::string(text.substr(colon + 1));
}

namespace {

// Fixed length: a masked value shows eight asterisks whatever its own length.
constexpr std::string_view kMask = "********";

// The key=value pairs of a connection string (keys trimmed, values as
// written; a value in braces or quotes keeps its separators).
std::vector<std::pair<std::string, std::string>> SplitConnectionString(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t at = 0;
  // For example, Provider=MSDASQL;Extended Properties="DRIVER=x;DBQ=y" yields ("Provider",
  // "MSDASQL") and ("Extended Properties", "DRIVER=x;DBQ=y").
  while (at < text.size()) {
    auto equals = text.find('=', at);
    // Text after the last '=' that holds no further '=' is ignored.
    if (equals == std::string_view::npos) break;
    std::string key(platform::TrimView(text.substr(at, equals - at)));
    std::size_t start = equals + 1;
    while (start < text.size() && text[start] == ' ') ++start;
    std::string value;
    std::size_t end = start;
    // A quoted value ends at its close character, and a doubled close stands for one, so "{a}}b}"
    // yields a}b.
    if (start < text.size() && (text[start] == '{' || text[start] == '"' || text[start] == '\'')) {
      char close = text[start] == '{' ? '}' : text[start];
      end = start + 1;
      while (end < text.size()) {
        if (text[end] == close) {
          if (end + 1 < text.size() && text[end + 1] == close) {
            value += close;
            end += 2;
            continue;
          }
          break;
        }
        value += text[end++];
      }
      // Anything between the close and the next ';' is dropped; an unclosed quote leaves end at
      // text.size(), so find gives npos and parsing stops after this pair.
      end = text.find(';', end);
    } else {
      end = text.find(';', start);
      value = std::string(platform::TrimView(text.substr(start, end == std::string_view::npos ? end : end - start)));
    }
    // An entry with an empty key, as in ";=x", is dropped.
    if (!key.empty()) pairs.emplace_back(std::move(key), std::move(value));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return pairs;
}

// Pairs are searched in their written order, so the first matching pair wins whatever the order of
// keys; an absent key gives an empty string.
std::string FindKey(const std::vector<std::pair<std::string, std::string>>& pairs,
                    std::initializer_list<std::string_view> keys) {
  for (const auto& [key, value] : pairs) {
    for (auto wanted : keys) {
      if (platform::SameText(key, wanted)) return value;
    }
  }
  return {};
}

bool IsPasswordKey(std::string_view key) {
  return platform::SameText(key, "Password") || platform::SameText(key, "PWD");
}

// An ODBC attribute value, in braces when it holds a separator.
std::string OdbcValue(const std::string& value) {
  // A value without separators or surrounding blanks passes as is; otherwise it is braced with
  // each '}' doubled, so "a;b}" becomes "{a;b}}}" and "Sales " keeps its blank.
  if (value.find_first_of(";{}=") == std::string::npos && platform::TrimView(value) == value) return value;
  std::string quoted = "{";
  for (char c : value) {
    quoted += c;
    if (c == '}') quoted += '}';
  }
  return quoted + "}";
}

// Space counts so that a key of several words, such as "User Password", is scanned back as one
// key.
bool IsKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ' ';
}

// Where the value of a password key that ends just before equals begins,
// or npos when the text before equals is no password key.
std::size_t PasswordValueStart(std::string_view text, std::size_t equals) {
  std::size_t keyStart = equals;
  while (keyStart > 0 && IsKeyCharacter(text[keyStart - 1])) --keyStart;
  std::string_view key = platform::TrimView(text.substr(keyStart, equals - keyStart));
  // "Password" ends the key text ("User Password=", " PWD="): only the
  // last word counts.
  auto space = key.rfind(' ');
  if (space != std::string_view::npos) key = key.substr(space + 1);
  if (!IsPasswordKey(key)) return std::string_view::npos;
  std::size_t start = equals + 1;
  while (start < text.size() && text[start] == ' ') ++start;
  return start;
}

// The end of a password value starting at start.
std::size_t PasswordValueEnd(std::string_view text, std::size_t start, const std::vector<std::string>& secrets) {
  // A braced or quoted value is masked whole, closing character included; doubled closes stay
  // inside it, and an unclosed one runs to the end of the text.
  if (start < text.size() && (text[start] == '{' || text[start] == '"' || text[start] == '\'')) {
    char close = text[start] == '{' ? '}' : text[start];
    std::size_t end = start + 1;
    while (end < text.size()) {
      if (text[end] == close) {
        if (end + 1 < text.size() && text[end + 1] == close) {
          end += 2;
          continue;
        }
        return end + 1;
      }
      ++end;
    }
    return end;
  }
  // An unquoted value that starts with a known secret is masked for the longest such secret, so
  // with the password "ab;c", "PWD=ab;c;x" is masked as far as c and not just to the first ';'.
  std::size_t longest = 0;
  for (const auto& secret : secrets) {
    if (secret.size() > longest && text.substr(start).starts_with(secret)) longest = secret.size();
  }
  if (longest > 0) return start + longest;
  // Otherwise the value ends at the next ';', CR or LF, or at the end of the text.
  std::size_t end = text.find_first_of(";\r\n", start);
  return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

std::string HideSecrets(const common::TTWDatafeederCapture& job, std::string text) {
  // The known secrets are the job's Password and every non-empty Password/PWD value of its
  // connection string, including those nested in Extended Properties.
  std::vector<std::string> secrets;
  if (!job.Password.empty()) secrets.push_back(job.Password);
  for (const auto& [key, value] : SplitConnectionString(job.ConnectionString)) {
    if (IsPasswordKey(key) && !value.empty()) secrets.push_back(value);
    if (platform::SameText(key, "Extended Properties")) {
      for (const auto& [innerKey, innerValue] : SplitConnectionString(value)) {
        if (IsPasswordKey(innerKey) && !innerValue.empty()) secrets.push_back(innerValue);
      }
    }
  }
  // Each '=' of the text is tried in turn as the end of a key.
  for (std::size_t equals = text.find('='); equals != std::string::npos; equals = text.find('=', equals + 1)) {
    std::size_t start = PasswordValueStart(text, equals);
    if (start == std::string::npos) continue;
    std::size_t end = PasswordValueEnd(text, start, secrets);
    // An empty value, with ';' or the end of the text right after '=', leaves the text unchanged.
    if (end <= start) continue;
    text.replace(start, end - start, kMask);
    // Points at the last asterisk, so the loop's equals + 1 resumes just past the mask and never
    // revisits an '=' that was inside the masked value.
    equals = start + kMask.size() - 1;
  }
  return text;
}

namespace {

// Writes nothing and counts what would be written.
class TCountingStream : public platform::TStream {
 public:
  // Reads yield nothing; only writes are measured.
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void*, std::size_t n) override {
    position_ += static_cast<int64_t>(n);
    // Size is the high-water mark, so a writer that seeks back to patch earlier bytes does not
    // count them twice.
    size_ = std::max(size_, position_);
    return n;
  }
  int64_t Seek(int64_t offset, platform::SeekOrigin origin) override {
    int64_t base = origin == platform::SeekOrigin::Beginning ? 0
                   : origin == platform::SeekOrigin::Current ? position_
                                                             : size_;
    // Seeking clamps at 0 and never grows the size; only a later write past the end does.
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
  }
  int64_t Size() const override { return size_; }
  void SetSize(int64_t size) override {
    size_ = size;
    position_ = std::min(position_, size_);
  }

 private:
  int64_t position_ = 0;
  int64_t size_ = 0;
};

}  // namespace

// Serializes the whole job into the counter, so the cost grows with the datasets already in the
// job; AddDataset pays it once per dataset.
int64_t CaptureStreamSize(common::TTWDatafeederCapture& job) {
  TCountingStream counter;
  job.SaveToTStream(counter);
  return counter.Size();
}

TInterBaseConnection ParseInterBaseConnection(std::string_view text) {
  TInterBaseConnection connection{std::string(text), std::string(platform::TSingleByteCodePage::kDefaultName)};
  // Only the part after the last ';' is examined: "srv:/db/a.fdb; CodePage = WIN1251" gives
  // database "srv:/db/a.fdb" and code page "WIN1251". When that part does not name CodePage, the
  // whole untrimmed text stays the database and the default code page is kept.
  auto semicolon = text.rfind(';');
  if (semicolon == std::string_view::npos) return connection;
  std::string_view option = platform::TrimView(text.substr(semicolon + 1));
  auto equals = option.find('=');
  if (equals == std::string_view::npos ||
      !platform::SameText(platform::TrimView(option.substr(0, equals)), "CodePage")) {
    return connection;
  }
  connection.Database = std::string(platform::TrimView(text.substr(0, semicolon)));
  connection.CodePage = std::string(platform::TrimView(option.substr(equals + 1)));
  return connection;
}

// ---- base module ----

TdmDFCapture::TdmDFCapture(common::TTWStreamLog& log, common::TTWDatafeederCapture* job, TCaptureCancel& cancel)
    : log_(log), job_(job), cancel_(cancel) {}

void TdmDFCapture::Log(const std::string& text) {
  // Without a job there are no secrets to gather, so the text is logged as it is.
  log_.Log(job_ != nullptr ? HideSecrets(*job_, text) : text, common::THvLogPriority::lpNormal);
}

void TdmDFCapture::CheckCancelled() const {
  if (cancel_.Cancelled()) throw ECaptureCancelled();
}

void TdmDFCapture::AddDataset(const common::TTWCaptureRequest& request, common::TCaptureDataSet& dataSet) {
  auto* fileRequest = dynamic_cast<const common::TTWFileCaptureRequest*>(&request);
  // The description for error messages names the file for file requests and only the request tag
  // for queries.
  const std::string what =
      fileRequest != nullptr ? platform::Format("File \"%s\" for request tag %s", {fileRequest->FileName, request.Name})
                             : platform::Format("Query for request tag %s", {request.Name});
  common::TTWCapturedDataset dataset;
  dataset.Name = request.Name;
  try {
    // The compression of a large table takes seconds: a stop ends it.
    dataset.LoadFromDataSet(&dataSet, [this](uint32_t) { CheckCancelled(); });
  } catch (const common::ECapturedTableTooLarge& e) {
    // The limit is shown in whole MiB, since the shift by 20 truncates, together with the rows
    // written before it was passed.
    throw common::ECaptureError(
        platform::Format("%s exceeds the %d MiB limit of a captured table after %d rows",
                         {what, static_cast<int32_t>(common::kMaxCapturedTableSize >> 20), e.RowsWritten()}));
  }
  // The job travels back whole in one frame; its log keeps a room of its own.
  TCountingStream counter;
  dataset.SaveToTStream(counter);
  // Adds the job's current size, the new dataset's serialized size and the log reserve; a sum
  // exactly equal to the post limit is still accepted.
  if (CaptureStreamSize(*job_) + counter.Size() + kCaptureLogReserve > common::kMaxCapturePostSize) {
    throw common::ECaptureError(
        platform::Format("%s exceeds the %d MiB that the results of one job may take together",
                         {what, static_cast<int32_t>((common::kMaxCapturePostSize - kCaptureLogReserve) >> 20)}));
  }
  // Assign copies the finished dataset into a new collection item; the callback receives that
  // item, not the local dataset.
  auto& added = job_->Datasets->Add();
  added.Assign(dataset);
  if (onDatasetAdded_) onDatasetAdded_(added);
}

void TdmDFCapture::Execute() {
  // A null job does nothing and logs nothing.
  if (job_ == nullptr) return;
  Log("Connecting to data source");
  try {
    Connect();
  } catch (const std::exception& e) {
    // A failed connect is logged and ends the job without raising, unlike a failing request.
    Log(platform::Format("Unable to connect to data source [%s]", {std::string(e.what())}));
    return;
  }
  try {
    if (job_->Requests) {
      for (int i = 0; i < job_->Requests->Count(); ++i) {
        // Cancellation is checked before every request, so a cancelled job stops between requests
        // even where a back end does not poll.
        CheckCancelled();
        CaptureRequest(job_->Requests->Items(i));
      }
    }
  } catch (...) {
    // Any exception, cancellation included, disconnects and logs that before the same exception
    // passes on.
    Disconnect();
    Log("Disconnected from data source");
    throw;
  }
  Disconnect();
  Log("Disconnected from data source");
}

// ---- SQL back ends ----

namespace {

TTableFieldDef FieldDefOf(const platform::TDbColumn& column) {
  TTableFieldDef def;
  def.Name = column.Name;
  def.Required = column.Required;
  // Only Text carries a size and only Decimal a precision and scale; every other type sets just
  // DataType, and Required is copied for all.
  switch (column.Type) {
    case TDbColumnType::Text:
      def.DataType = TTableFieldType::WideString;
      def.Size = column.Size;
      break;
    case TDbColumnType::LongText: def.DataType = TTableFieldType::Memo; break;
    case TDbColumnType::Integer: def.DataType = TTableFieldType::Integer; break;
    case TDbColumnType::LargeInt: def.DataType = TTableFieldType::LargeInt; break;
    case TDbColumnType::Float: def.DataType = TTableFieldType::Float; break;
    case TDbColumnType::Decimal:
      def.DataType = TTableFieldType::FMTBcd;
      def.Precision = column.Precision;
      def.Scale = column.Scale;
      break;
    case TDbColumnType::Boolean: def.DataType = TTableFieldType::Boolean; break;
    case TDbColumnType::Date: def.DataType = TTableFieldType::Date; break;
    case TDbColumnType::Time: def.DataType = TTableFieldType::Time; break;
    case TDbColumnType::DateTime: def.DataType = TTableFieldType::DateTime; break;
    case TDbColumnType::Bytes: def.DataType = TTableFieldType::Blob; break;
  }
  return def;
}

}  // namespace

TCursorDataSet::TCursorDataSet(platform::IDbCursor& cursor, const TCaptureCancel& cancel)
    : cursor_(cursor), cancel_(cancel) {
  // Fields follow the cursor's column order, the same order in which ReadRecord fills row cells by
  // index.
  for (const auto& column : cursor.Columns()) fields_.push_back(FieldDefOf(column));
}

bool TCursorDataSet::ReadRecord(common::TTableRow& row) {
  // The cancel is consulted only when the counter reaches a multiple of 4096, first at record
  // 4096.
  if ((++rows_ & 0xFFF) == 0 && cancel_.Cancelled()) throw ECaptureCancelled();
  // values_ is reused from row to row; each cell is moved out of it according to the alternative
  // it holds.
  if (!cursor_.Next(values_)) return false;
  row.resize(values_.size());
  for (std::size_t i = 0; i < values_.size(); ++i) {
    std::visit([&](auto& value) { row[i] = std::move(value); }, values_[i]);
  }
  return true;
}

// The qualified call runs this class's Disconnect, which clears the cancel hook before the
// connection is released.
TdmDFCaptureSql::~TdmDFCaptureSql() { TdmDFCaptureSql::Disconnect(); }

void TdmDFCaptureSql::Connect() {
  // A reconnect releases any previous connection first, and a cancel already made stops the job
  // before a new connection is opened.
  Disconnect();
  CheckCancelled();
  connection_ = OpenConnection();
  // Server notices go through Log, so their text is masked too.
  connection_->SetNoticeHandler([this](const std::string& line) { Log(line); });
  platform::IDbConnection* connection = connection_.get();
  // The hook holds a raw pointer; Disconnect clears the hook before releasing connection_, so the
  // hook never reaches a released connection.
  Cancel().SetHook([connection] { connection->Cancel(); });
}

void TdmDFCaptureSql::Disconnect() {
  if (!connection_) return;
  Cancel().SetHook({});
  connection_.reset();
}

void TdmDFCaptureSql::CaptureRequest(common::TTWCaptureRequest& request) {
  auto* sqlRequest = dynamic_cast<common::TTWSQLCaptureRequest*>(&request);
  // A request that is not a query raises before anything is logged for it.
  if (sqlRequest == nullptr) throw common::ECaptureError("Request " + request.Name + " is not a query");
  Log(platform::Format("Processing request tag %s", {request.Name}));
  if (!connection_) throw platform::EDbError("Not connected");
  std::string sql;
  // The lines are joined with '\n', without a trailing newline.
  for (const auto& line : sqlRequest->SQL) {
    if (!sql.empty()) sql += '\n';
    sql += line;
  }
  std::unique_ptr<platform::IDbCursor> cursor = connection_->Query(sql);
  TCursorDataSet dataSet(*cursor, Cancel());
  AddDataset(request, dataSet);
  // The cursor is released once its rows are in the dataset, before the count is logged.
  cursor.reset();
  // The count comes from the job's last dataset, the one AddDataset has just appended.
  int32_t rows = Job().Datasets->Items(Job().Datasets->Count() - 1).RecordCount;
  Log(platform::Format("Query for request tag %s returned %d rows", {request.Name, rows}));
}

std::unique_ptr<platform::IDbConnection> TdmDFCapture_IBO::OpenConnection() {
  TInterBaseConnection connection = ParseInterBaseConnection(Job().ConnectionString);
  // A job on a local file that another job's worker has open waits for it,
  // saying so, until that job ends or this one is cancelled.
  platform::TDbWait wait{[this](const std::string& line) { Log(line); }, [this] { CheckCancelled(); }};
  return platform::OpenFirebird(connection.Database, Job().UserName, Job().Password, connection.CodePage, wait);
}

std::vector<std::string> TdmDFCapture_DBExpress::ConnectionParams(const common::TTWDatafeederCapture& job) {
  // For example "srv:sales" gives HostName=srv and DataBase=sales; no colon gives
  // HostName=LOCALHOST.
  return {"HostName=" + HostOf(job.ConnectionString),
          "DataBase=" + DatabaseOf(job.ConnectionString),
          "User_Name=" + job.UserName,
          "Password=" + job.Password,
          "LongStrings=True",
          "EnableBCD=True",
          "FetchAll=True"};
}

void TdmDFCapture_DBExpress::Connect() {
  uint8_t subType = Job().ConnectorSubType;
  std::string typeName = common::GetConnectorTypeName(Job().ConnectorType());
  std::string subTypeName = common::GetConnectorSubTypeName(subType);
  // Only the SQL Server, ODBC and MySQL direct sub-types are served; any other raises before a
  // connection is tried.
  if (subType != common::kSubTypeSQLServer && subType != common::kSubTypeODBC &&
      subType != common::kSubTypeMySQLDirect) {
    throw common::ECaptureError(platform::Format("Unsupported connector settings (%s/%s)", {typeName, subTypeName}));
  }
  try {
    TdmDFCaptureSql::Connect();
  } catch (const std::exception&) {
    // The connector names are logged, then the original exception passes on to Execute, which logs
    // its message and ends the job.
    Log(platform::Format("Unable to connect to %s:%s", {typeName, subTypeName}));
    throw;
  }
}

std::unique_ptr<platform::IDbConnection> TdmDFCapture_DBExpress::OpenConnection() {
  const auto& job = Job();
  std::string host = HostOf(job.ConnectionString);
  std::string database = DatabaseOf(job.ConnectionString);
  switch (job.ConnectorSubType) {
    case common::kSubTypeMySQLDirect: {
      platform::TMariaDbParams params;
      // A host written as a path is the server's Unix socket.
      if (!host.empty() && host.front() == '/') {
        params.Socket = host;
      } else if (!platform::SameText(host, "LOCALHOST")) {
        params.Host = host;
      }
      params.Database = database;
      params.User = job.UserName;
      params.Password = job.Password;
      return platform::OpenMariaDb(params);
    }
    case common::kSubTypeODBC:
      // For ODBC the database part is the DSN name; each value is braced by OdbcValue where
      // needed.
      return platform::OpenOdbc("DSN=" + OdbcValue(database) + ";UID=" + OdbcValue(job.UserName) +
                                ";PWD=" + OdbcValue(job.Password));
    default:
      // Connect lets only the SQL Server sub-type reach this branch.
      return platform::OpenOdbc("Driver=FreeTDS;Server=" + OdbcValue(host) + ";Database=" + OdbcValue(database) +
                                ";UID=" + OdbcValue(job.UserName) + ";PWD=" + OdbcValue(job.Password));
  }
}

std::string TdmDFCapture_ADO::TranslateConnectionString(std::string_view oleDb) {
  // For example "Provider=MSDASQL;Data Source=Sales;User ID=u;Password=p" becomes
  // "DSN=Sales;UID=u;PWD=p".
  auto pairs = SplitConnectionString(oleDb);
  std::string provider = FindKey(pairs, {"Provider"});
  if (platform::StartsText("MSDASQL", provider)) {
    std::string odbc;
    auto add = [&](std::string_view key, const std::string& value) {
      if (!odbc.empty()) odbc += ';';
      odbc += std::string(key) + "=" + OdbcValue(value);
    };
    for (const auto& [key, value] : pairs) {
      // Provider and Persist Security Info are dropped; keys without a mapping pass on as written.
      if (platform::SameText(key, "Provider") || platform::SameText(key, "Persist Security Info")) continue;
      if (platform::SameText(key, "Extended Properties")) {
        // The data-link form keeps the ODBC string itself here
        // ("Extended Properties=\"DRIVER=...;DBQ=...\""): its pairs pass on.
        for (const auto& [innerKey, innerValue] : SplitConnectionString(value)) add(innerKey, innerValue);
      } else if (platform::SameText(key, "Data Source")) {
        add("DSN", value);
      } else if (platform::SameText(key, "User ID")) {
        add("UID", value);
      } else if (platform::SameText(key, "Password")) {
        add("PWD", value);
      } else if (platform::SameText(key, "Initial Catalog")) {
        add("Database", value);
      } else {
        add(key, value);
      }
    }
    return odbc;
  }
  if (platform::SameText(provider, "SQLOLEDB") || platform::StartsText("SQLOLEDB.", provider) ||
      platform::StartsText("SQLNCLI", provider) || platform::StartsText("MSOLEDBSQL", provider)) {
    // Each value comes from the first matching pair in written order; an absent key gives an empty
    // value, which OdbcValue passes unbraced.
    return "Driver=FreeTDS;Server=" + OdbcValue(FindKey(pairs, {"Data Source", "Server", "Address", "Addr"})) +
           ";Database=" + OdbcValue(FindKey(pairs, {"Initial Catalog", "Database"})) +
           ";UID=" + OdbcValue(FindKey(pairs, {"User ID", "UID"})) +
           ";PWD=" + OdbcValue(FindKey(pairs, {"Password", "PWD"}));
  }
  // Any other provider, an empty one included, raises and names it.
  throw common::ECaptureError("Unsupported ADO provider \"" + provider + "\"");
}

std::unique_ptr<platform::IDbConnection> TdmDFCapture_ADO::OpenConnection() {
  return platform::OpenOdbc(TranslateConnectionString(Job().ConnectionString));
}

// Returns the error rather than raising it, so callers throw it where they need.
common::ECaptureError UnsupportedConnector(const common::TTWDatafeederCapture& job) {
  return common::ECaptureError(
      platform::Format("Unknown or unsupported connector type %d (%s)",
                       {static_cast<int32_t>(job.ConnectorType()), common::GetConnectorTypeName(job.ConnectorType())}));
}

std::unique_ptr<TdmDFCapture> CreateEngineDataSource(common::TTWDatafeederCapture& job, common::TTWStreamLog& log,
                                                     TCaptureCancel& cancel) {
  switch (job.ConnectorType()) {
    case common::kConnectorInterbase: return std::make_unique<TdmDFCapture_IBO>(log, &job, cancel);
    case common::kConnectorDBExpress: return std::make_unique<TdmDFCapture_DBExpress>(log, &job, cancel);
    case common::kConnectorADO: return std::make_unique<TdmDFCapture_ADO>(log, &job, cancel);
    // Only the InterBase, dbExpress and ADO connectors get a module here.
    default: throw UnsupportedConnector(job);
  }
}

// ---- CSV files ----

void TdmDFCapture_Fs::CaptureRequest(common::TTWCaptureRequest& request) {
  auto* fileRequest = dynamic_cast<common::TTWFileCaptureRequest*>(&request);
  if (fileRequest == nullptr) throw common::ECaptureError("Request " + request.Name + " is not a file");
  Log(platform::Format("Loading file \"%s\" for request tag %s", {fileRequest->FileName, request.Name}));
  try {
    // Without a path map, each file name is used as a local path.
    const std::string path = paths_ ? paths_(fileRequest->FileName) : fileRequest->FileName;
    std::optional<TCsvFile> file = TCsvFile::Open(path);
    // A missing file is logged and skipped: no dataset is added and the remaining requests go on.
    if (!file) {
      Log(platform::Format("Failed to find file: %s", {fileRequest->FileName}));
      return;
    }
    // A file of zero bytes is skipped the same way, before any field definition is parsed.
    if (file->Size() == 0) {
      Log(platform::Format("Empty file: %s", {fileRequest->FileName}));
      return;
    }
    // The field definition is parsed only for an existing, non-empty file, so a bad definition
    // raises only then.
    TCsvDataSet dataSet(std::move(*file), ParseCsvFieldDefinition(fileRequest->FieldDefinition), &Cancel());
    AddDataset(request, dataSet);
    Log("Successfully added file");
  } catch (const std::exception& e) {
    // An exception derived from std::exception is logged with its message and passed on to
    // Execute, which disconnects and raises it again.
    Log(platform::Format("Failed to load file: %s", {std::string(e.what())}));
    throw;
  }
}

}  // namespace kestrin::datafeed
