/*
 * Runs a capture job against its data source and stores each request's result as a dataset on the
 * job. TdmDFCapture::Execute connects, calls CaptureRequest for each request in order with a
 * cancel check before each, and disconnects on success and on failure alike. The SQL back ends
 * keep one connection per job, opened through a subclass's OpenConnection, and hook TCaptureCancel
 * to it so that a cancel from another thread interrupts a running query. The CSV back end reads
 * files instead. Log lines from a module with a job pass through HideSecrets, which masks the
 * job's passwords.
 */
#include "datafeed/capture_data_source.h"

#include <utility>

#include "datafeed/capture_csv.h"
#include "platform/ascii_text.h"
#include "platform/format.h"

namespace kestrin::datafeed {

using common::TTableFieldDef;
using common::TTableFieldType;
using platform::TDbColumnType;

// ---- cancel ----

void TCaptureCancel::Cancel() {
  // The flag is set before the hook runs, so code that checks Cancelled after the hook interrupts
  // it sees the cancel.
  cancelled_.store(true);
  // The hook runs under hookMutex_, so SetHook (and so Disconnect) waits for a running hook to
  // return before replacing it. The connection the hook points at therefore cannot be destroyed
  // while the hook is using it.
  std::lock_guard lock(hookMutex_);
  if (hook_) hook_();
}

bool TCaptureCancel::Cancelled() const { return cancelled_.load(); }

void TCaptureCancel::SetHook(std::function<void()> hook) {
  std::lock_guard lock(hookMutex_);
  hook_ = std::move(hook);
}

// ---- texts ----

std::string HostOf(std::string_view text) {
  // Splits at the first colon: "db:/data/x.fdb" gives host "db". Text with no colon names the
  // local host.
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return "LOCALHOST";
  return std::string(text.substr(0, colon));
}

std::string DatabaseOf(std::string_view text) {
  auto colon = text.find(':');
  // With no colon the whole text is the database; "db:/data/x.fdb" gives "/data/x.fdb".
  if (colon == std::string_view::npos) return std::string(text);
  return std::string(text.substr(colon + 1));
}

namespace {

void ReplaceAll(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  // The search resumes just past the 8-character mask, so a secret found inside the mask is not
  // matched again. Secret "ab" turns "xabyab" into "x********y********".
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 8)) {
    text.replace(at, secret.size(), "********");
  }
}

// The key=value pairs of a connection string (keys trimmed, values as
// written; a value in braces or quotes keeps its separators).
std::vector<std::pair<std::string, std::string>> SplitConnectionString(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t at = 0;
  // Each pass reads one key=value pair and moves to just past its ';'. When no further '=' is
  // found, the scan ends and any trailing text is ignored.
  while (at < text.size()) {
    auto equals = text.find('=', at);
    if (equals == std::string_view::npos) break;
    std::string key(platform::TrimView(text.substr(at, equals - at)));
    std::size_t start = equals + 1;
    while (start < text.size() && text[start] == ' ') ++start;
    std::string value;
    std::size_t end = start;
    // A quoted value ends at its closing character, and a doubled closing character stands for
    // one: Password={a}}b} gives a}b. Anything between the close and the next ';' is dropped.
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
      end = text.find(';', end);
    } else {
      end = text.find(';', start);
      // An unquoted value runs to the next ';' (or to the end) and is trimmed.
      value = std::string(platform::TrimView(text.substr(start, end == std::string_view::npos ? end : end - start)));
    }
    // A pair with an empty key, as from "=x", is dropped. Duplicate keys are all kept, in order.
    if (!key.empty()) pairs.emplace_back(std::move(key), std::move(value));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return pairs;
}

// Returns the value of the earliest pair whose key matches any of keys. So for "Server=a;Data
// Source=b", looking up Data Source or Server gives "a". Returns an empty string when nothing
// matches.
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
  // A plain value goes unquoted. One holding ';', '{', '}' or '=', or that trimming would change,
  // is put in braces with each '}' doubled: "a;b}" becomes "{a;b}}}".
  if (value.find_first_of(";{}=") == std::string::npos && platform::TrimView(value) == value) return value;
  std::string quoted = "{";
  for (char c : value) {
    quoted += c;
    if (c == '}') quoted += '}';
  }
  return quoted + "}";
}

}  // namespace

// Masks both the job's Password and every Password or PWD value in its connection string.
// Exception texts logged here and in ProcessNext therefore do not show either.
std::string HideSecrets(const common::TTWDatafeederCapture& job, std::string text) {
  ReplaceAll(text, job.Password);
  for (const auto& [key, value] : SplitConnectionString(job.ConnectionString)) {
    if (IsPasswordKey(key)) ReplaceAll(text, value);
  }
  return text;
}

// ---- base module ----

TdmDFCapture::TdmDFCapture(common::TTWStreamLog& log, common::TTWDatafeederCapture* job, TCaptureCancel& cancel)
    : log_(log), job_(job), cancel_(cancel) {}

void TdmDFCapture::Log(const std::string& text) {
  // With no job there is nothing to mask, and the text is logged as it is.
  log_.Log(job_ != nullptr ? HideSecrets(*job_, text) : text, common::THvLogPriority::lpNormal);
}

void TdmDFCapture::CheckCancelled() const {
  if (cancel_.Cancelled()) throw ECaptureCancelled();
}

void TdmDFCapture::AddDataset(const common::TTWCaptureRequest& request, common::TCaptureDataSet& dataSet) {
  common::TTWCapturedDataset dataset;
  dataset.Name = request.Name;
  dataset.LoadFromDataSet(&dataSet);
  job_->Datasets->Add().Assign(dataset);
}

void TdmDFCapture::Execute() {
  // A module made without a job does nothing.
  if (job_ == nullptr) return;
  Log("Connecting to data source");
  try {
    Connect();
  } catch (const std::exception& e) {
    Log(platform::Format("Unable to connect to data source [%s]", {std::string(e.what())}));
    return;
  }
  try {
    if (job_->Requests) {
      // Requests run in order. One that raises ends the whole job, but the datasets of earlier
      // requests stay on it.
      for (int i = 0; i < job_->Requests->Count(); ++i) {
        CheckCancelled();
        CaptureRequest(job_->Requests->Items(i));
      }
    }
  } catch (...) {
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
  // The field definitions are fixed once, from the cursor's columns, when the dataset is made.
  for (const auto& column : cursor.Columns()) fields_.push_back(FieldDefOf(column));
}

bool TCursorDataSet::ReadRecord(common::TTableRow& row) {
  // Polls the cancel flag only once every 4096 rows, first at row 4096. A query that is still
  // running is interrupted through the connection's cancel hook instead.
  if ((++rows_ & 0xFFF) == 0 && cancel_.Cancelled()) throw ECaptureCancelled();
  if (!cursor_.Next(values_)) return false;
  row.resize(values_.size());
  for (std::size_t i = 0; i < values_.size(); ++i) {
    // Each column value is moved out of values_ into the row, whichever variant alternative it
    // holds.
    std::visit([&](auto& value) { row[i] = std::move(value); }, values_[i]);
  }
  return true;
}

// Calls this class's own Disconnect, so the hook is cleared and the connection closed when the
// module is destroyed.
TdmDFCaptureSql::~TdmDFCaptureSql() { TdmDFCaptureSql::Disconnect(); }

void TdmDFCaptureSql::Connect() {
  // A repeated Connect first drops the earlier connection and its hook.
  Disconnect();
  CheckCancelled();
  connection_ = OpenConnection();
  platform::IDbConnection* connection = connection_.get();
  // The hook keeps a plain pointer to the connection. The pointer stays valid because Disconnect
  // clears the hook before it releases the connection.
  Cancel().SetHook([connection] { connection->Cancel(); });
}

void TdmDFCaptureSql::Disconnect() {
  if (!connection_) return;
  Cancel().SetHook({});
  connection_.reset();
}

void TdmDFCaptureSql::CaptureRequest(common::TTWCaptureRequest& request) {
  auto* sqlRequest = dynamic_cast<common::TTWSQLCaptureRequest*>(&request);
  // Only SQL requests can run on a SQL back end; any other request ends the job.
  if (sqlRequest == nullptr) throw common::ECaptureError("Request " + request.Name + " is not a query");
  Log(platform::Format("Processing request tag %s", {request.Name}));
  if (!connection_) throw platform::EDbError("Not connected");
  std::string sql;
  // The request's SQL lines are joined with newlines into one statement text.
  for (const auto& line : sqlRequest->SQL) {
    if (!sql.empty()) sql += '\n';
    sql += line;
  }
  std::unique_ptr<platform::IDbCursor> cursor = connection_->Query(sql);
  TCursorDataSet dataSet(*cursor, Cancel());
  AddDataset(request, dataSet);
  // The cursor is released as soon as its rows are stored, before the row count is read back.
  cursor.reset();
  // AddDataset appends, so the last dataset is the one just stored, and its RecordCount is the row
  // count for the log.
  int32_t rows = Job().Datasets->Items(Job().Datasets->Count() - 1).RecordCount;
  Log(platform::Format("Query for request tag %s returned %d rows", {request.Name, rows}));
}

std::unique_ptr<platform::IDbConnection> TdmDFCapture_IBO::OpenConnection() {
  return platform::OpenFirebird(Job().ConnectionString, Job().UserName, Job().Password);
}

std::vector<std::string> TdmDFCapture_DBExpress::ConnectionParams(const common::TTWDatafeederCapture& job) {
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
  // Only the SQL Server, ODBC and MySQL-direct subtypes pass this check. OpenConnection's default
  // branch therefore serves SQL Server.
  if (subType != common::kSubTypeSQLServer && subType != common::kSubTypeODBC &&
      subType != common::kSubTypeMySQLDirect) {
    throw common::ECaptureError(platform::Format("Unsupported connector settings (%s/%s)", {typeName, subTypeName}));
  }
  try {
    TdmDFCaptureSql::Connect();
  } catch (const std::exception&) {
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
      // For ODBC, the database part of the connection string is the DSN.
      return platform::OpenOdbc("DSN=" + OdbcValue(database) + ";UID=" + OdbcValue(job.UserName) +
                                ";PWD=" + OdbcValue(job.Password));
    default:
      // Each value goes through OdbcValue, so a ';' in a password stays inside its value.
      return platform::OpenOdbc("Driver=FreeTDS;Server=" + OdbcValue(host) + ";Database=" + OdbcValue(database) +
                                ";UID=" + OdbcValue(job.UserName) + ";PWD=" + OdbcValue(job.Password));
  }
}

std::string TdmDFCapture_ADO::TranslateConnectionString(std::string_view oleDb) {
  auto pairs = SplitConnectionString(oleDb);
  std::string provider = FindKey(pairs, {"Provider"});
  // For an MSDASQL provider, the pairs are renamed to ODBC keys and Provider and Persist Security
  // Info are dropped. Any other key passes through as written.
  if (platform::StartsText("MSDASQL", provider)) {
    std::string odbc;
    auto add = [&](std::string_view key, const std::string& value) {
      if (!odbc.empty()) odbc += ';';
      odbc += std::string(key) + "=" + OdbcValue(value);
    };
    for (const auto& [key, value] : pairs) {
      if (platform::SameText(key, "Provider") || platform::SameText(key, "Persist Security Info")) continue;
      if (platform::SameText(key, "Data Source")) {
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
  // SQL Server providers are rewritten for FreeTDS. Each setting comes from the earliest pair
  // under any of its alternative keys, and a missing one gives an empty value.
  if (platform::SameText(provider, "SQLOLEDB") || platform::StartsText("SQLOLEDB.", provider) ||
      platform::StartsText("SQLNCLI", provider) || platform::StartsText("MSOLEDBSQL", provider)) {
    return "Driver=FreeTDS;Server=" + OdbcValue(FindKey(pairs, {"Data Source", "Server", "Address", "Addr"})) +
           ";Database=" + OdbcValue(FindKey(pairs, {"Initial Catalog", "Database"})) +
           ";UID=" + OdbcValue(FindKey(pairs, {"User ID", "UID"})) +
           ";PWD=" + OdbcValue(FindKey(pairs, {"Password", "PWD"}));
  }
  // Any other provider, an empty one included, is refused.
  throw common::ECaptureError("Unsupported ADO provider \"" + provider + "\"");
}

std::unique_ptr<platform::IDbConnection> TdmDFCapture_ADO::OpenConnection() {
  return platform::OpenOdbc(TranslateConnectionString(Job().ConnectionString));
}

// ---- CSV files ----

void TdmDFCapture_Fs::CaptureRequest(common::TTWCaptureRequest& request) {
  auto* fileRequest = dynamic_cast<common::TTWFileCaptureRequest*>(&request);
  if (fileRequest == nullptr) throw common::ECaptureError("Request " + request.Name + " is not a file");
  Log(platform::Format("Loading file \"%s\" for request tag %s", {fileRequest->FileName, request.Name}));
  try {
    std::optional<TCsvFile> file = TCsvFile::Open(fileRequest->FileName);
    // A missing or empty file is logged and skipped with no dataset, and the job goes on to its
    // next request.
    if (!file) {
      Log(platform::Format("Failed to find file: %s", {fileRequest->FileName}));
      return;
    }
    if (file->Size() == 0) {
      Log(platform::Format("Empty file: %s", {fileRequest->FileName}));
      return;
    }
    TCsvDataSet dataSet(std::move(*file), ParseCsvFieldDefinition(fileRequest->FieldDefinition));
    AddDataset(request, dataSet);
    Log("Successfully added file");
  } catch (const std::exception& e) {
    Log(platform::Format("Failed to load file: %s", {std::string(e.what())}));
    throw;
  }
}

}  // namespace kestrin::datafeed
