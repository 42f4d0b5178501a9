/*
 * Turns a hand-written capture-jobs text into serialized capture jobs, and turns posted capture
 * results back into readable text. ParseFakeCaptureJobs reads every line into TJobLines records,
 * checking order and ranges as it goes. Only once the whole text has been read does it pass each
 * record to Build, which fills a TTWDatafeederCapture and keeps its SaveToTStream bytes.
 * DescribeCaptureResults goes the other way: it loads a job, prints each dataset's fields and
 * first rows through FieldText and ValueText, and prints the compressed log through
 * CaptureLogTexts. A dataset or log that cannot be read becomes a line of output instead of an
 * exception.
 */
#include "fake_capture_jobs.h"

#include <charconv>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <variant>

#include "encoding/compression.h"
#include "feedrecords/dataset_table.h"
#include "feedrecords/tw_import_classes.h"
#include "logging/stream_log.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "platform/format.h"

namespace kestrin::testing {

namespace {

using common::TTableFieldType;

// The first word of text and the rest after the blanks that follow it.
std::pair<std::string, std::string> SplitWord(const std::string& text) {
  // For example "  job 12 7" gives {"job", "12 7"}, "job  " gives {"job", ""}, and a line of
  // blanks gives two empty strings. Blanks inside the rest are kept, so connection strings and SQL
  // keep their spaces.
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  std::size_t end = text.find_first_of(" \t", start);
  if (end == std::string::npos) return {text.substr(start), ""};
  std::size_t rest = text.find_first_not_of(" \t", end);
  return {text.substr(start, end - start), rest == std::string::npos ? "" : text.substr(rest)};
}

// One job as the file states it, gathered before anything is built, so that each setting line only
// edits the last job. Connector starts at -1 to mark it unset, and the parser rejects requests,
// and at the end the whole job, while it is still below 0.
struct TJobLines {
  int32_t CompanyID = 0;
  int32_t DefinitionID = 0;
  int Connector = -1;
  int SubType = 0;
  std::string Connection;
  std::string User;
  std::string Password;
  // One request line. File decides which fields apply: Sql, with one entry per line (the request
  // line first, then each continuation line), or Definition and Path.
  struct TRequest {
    bool File = false;
    std::string Name;
    std::vector<std::string> Sql;
    std::string Definition;
    std::string Path;
  };
  std::vector<TRequest> Requests;
};

TFakeCaptureJob Build(const TJobLines& lines) {
  common::TTWDatafeederCapture job;
  job.CompanyID = lines.CompanyID;
  job.DefinitionID = lines.DefinitionID;
  job.SetConnectorType(static_cast<uint8_t>(lines.Connector));  // replaces the request list: first
  job.ConnectorSubType = static_cast<uint8_t>(lines.SubType);
  job.ConnectionString = lines.Connection;
  job.UserName = lines.User;
  job.Password = lines.Password;
  // Requests are added only after the connector is set, in line with the rule in the comment
  // above.
  for (const auto& r : lines.Requests) {
    common::TTWCaptureRequest& request = job.Requests->Add();
    request.Name = r.Name;
    // Each request gets the fields of whichever kind Add made: the SQL lines for an SQL request,
    // the path and field definition for a file request. A request of neither kind keeps only its
    // name.
    if (auto* sql = dynamic_cast<common::TTWSQLCaptureRequest*>(&request)) sql->SQL = r.Sql;
    if (auto* file = dynamic_cast<common::TTWFileCaptureRequest*>(&request)) {
      file->FileName = r.Path;
      file->FieldDefinition = r.Definition;
    }
  }
  platform::TMemoryStream bytes;
  job.SaveToTStream(bytes);
  return {lines.CompanyID, lines.DefinitionID, bytes.Bytes()};
}

// Upper-case hex of at most the first 32 bytes, after "0x". A longer value ends with its full
// length, so 40 bytes print 64 digits and then "... (40 bytes)".
std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string text = "0x";
  for (std::size_t i = 0; i < bytes.size() && i < 32; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    // The high nibble comes first and then the low one, so the byte 0xA7 prints "A7".
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  if (bytes.size() > 32) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

std::string ValueText(const common::TTableFieldDef& field, const common::TTableValue& value) {
  // A null is checked first because it holds no value for the type-specific cases below.
  if (std::holds_alternative<std::monostate>(value)) return "(null)";
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* c = std::get_if<platform::Currency>(&value)) return platform::CurrToStr(*c);
  // Dates and times are held as doubles, so the field's declared type picks the format. Other
  // doubles use %.17g, which prints enough digits to give back the same double: 0.1 prints
  // "0.10000000000000001".
  if (const auto* d = std::get_if<double>(&value)) {
    switch (field.DataType) {
      case TTableFieldType::Date: return platform::FormatDateTime("yyyy-mm-dd", *d);
      case TTableFieldType::Time: return platform::FormatDateTime("hh:nn:ss.zzz", *d);
      case TTableFieldType::DateTime:
      case TTableFieldType::TimeStamp: return platform::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", *d);
      default: {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", *d);
        return text;
      }
    }
  }
  // The string alternative is the only one left here. Bytes fields carry raw bytes in it, so they
  // print as hex while other text prints as it is.
  const std::string& text = std::get<std::string>(value);
  if (common::ValueKindOf(field.DataType) == common::TTableValueKind::Bytes) return Hex(text);
  return text;
}

// Size and precision/scale are each added only when above 0, and both can appear. A field with
// Size 20 and Required set prints its name, its type name, "(20)" and " required".
std::string FieldText(const common::TTableFieldDef& field) {
  std::string text = field.Name + " " + common::FieldTypeName(field.DataType);
  if (field.Size > 0) text += platform::Format("(%d)", field.Size);
  if (field.Precision > 0 || field.Scale > 0) text += platform::Format("(%d,%d)", field.Precision, field.Scale);
  if (field.Required) text += " required";
  return text;
}

}  // namespace

std::string FakeCaptureJobsHelp() {
  return "A capture-jobs file holds the jobs the server hands out when told \"capture COMPANY DEF\", one\n"
         "line a setting; blank lines and lines beginning with \"#\" are skipped:\n"
         "  job COMPANY DEF         starts a job for the company and capture definition numbers\n"
         "  connector N             0 Firebird, 1 dbExpress, 3 ADO (an OLE DB string), 4 CSV files\n"
         "  subtype N               the dbExpress driver: 3 SQL Server, 4 ODBC data source, 5 MySQL/MariaDB\n"
         "  connection TEXT         the connection string (\"host:database\", a Firebird database, an\n"
         "                          OLE DB string)\n"
         "  user TEXT, password TEXT\n"
         "  request NAME SQL        an SQL request named NAME; a line beginning with blanks continues it\n"
         "  file NAME FIELDS PATH   a CSV file request: its field definition (no blanks), then its path\n"
         "for example\n"
         "  job 12 7\n"
         "  connector 3\n"
         "  connection Provider=MSDASQL;Driver=SQLite3;Database=/tmp/trips.db\n"
         "  request TRIPS SELECT * FROM trips\n"
         "    ORDER BY id\n";
}

std::vector<TFakeCaptureJob> ParseFakeCaptureJobs(const std::string& text) {
  std::vector<TJobLines> jobs;
  std::istringstream in(text);
  std::string line;
  // Every line is counted, including skipped ones, so an error names the line's number in the
  // file.
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Drops the carriage return of a CRLF line so it does not end up in keywords, numbers or
    // settings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    // This check runs before the continuation rule, so an indented "#" line is skipped as a
    // comment and does not become SQL.
    if (first == std::string::npos || line[first] == '#') continue;
    // Builds the error without throwing it; callers throw what it returns, with the line number
    // already in the message.
    auto bad = [&](const std::string& why) {
      return std::runtime_error("capture jobs line " + std::to_string(number) + ": " + why);
    };
    // The whole word must parse: "12x" fails because the parse stops before the end, "+5" fails
    // because from_chars takes no plus sign, and an empty word fails as well. Values outside [low,
    // high] are rejected the same way.
    auto whole = [&](const std::string& word, int64_t low, int64_t high) {
      int64_t value = 0;
      const char* end = word.data() + word.size();
      auto [at, error] = std::from_chars(word.data(), end, value);
      if (word.empty() || error != std::errc() || at != end || value < low || value > high)
        throw bad("\"" + word + "\" is not a whole number from " + std::to_string(low) + " to " + std::to_string(high));
      return value;
    };
    // Only a line that starts with blanks gets here. It must follow an SQL request of the current
    // job, not a file request.
    if (first > 0) {
      // A continuation line: one more line of the request above.
      if (jobs.empty() || jobs.back().Requests.empty() || jobs.back().Requests.back().File)
        throw bad("a line beginning with blanks continues an SQL request, and there is none above");
      // The leading blanks are dropped but the rest of the line is kept, so the SQL can be
      // indented freely.
      jobs.back().Requests.back().Sql.push_back(line.substr(first));
      continue;
    }
    auto [keyword, rest] = SplitWord(line);
    if (keyword == "job") {
      auto [company, definition] = SplitWord(rest);
      TJobLines job;
      job.CompanyID = static_cast<int32_t>(whole(company, INT32_MIN, INT32_MAX));
      // Only the first word after the company number is read, so any words after DEF are ignored.
      // "job 12 7" gives company 12 and definition 7.
      job.DefinitionID = static_cast<int32_t>(whole(SplitWord(definition).first, INT32_MIN, INT32_MAX));
      jobs.push_back(std::move(job));
      continue;
    }
    // Any other setting edits the last job, so one has to exist.
    if (jobs.empty()) throw bad("\"job COMPANY DEF\" must come first");
    TJobLines& job = jobs.back();
    if (keyword == "connector") {
      // Request lines are checked against the connector, so changing it afterwards would leave
      // requests of the wrong kind.
      if (!job.Requests.empty()) throw bad("the connector must come before the requests");
      // Capped at 255 because Build stores it in a uint8_t; the same holds for subtype.
      job.Connector = static_cast<int>(whole(rest, 0, 255));
    } else if (keyword == "subtype") {
      job.SubType = static_cast<int>(whole(rest, 0, 255));
    } else if (keyword == "connection") {
      job.Connection = rest;
    } else if (keyword == "user") {
      job.User = rest;
    } else if (keyword == "password") {
      job.Password = rest;
    } else if (keyword == "request" || keyword == "file") {
      if (job.Connector < 0) throw bad("the connector must come before the requests");
      bool file = keyword == "file";
      // A file request is accepted exactly when the connector is the file-system one, and an SQL
      // request exactly when it is not.
      if (file != (job.Connector == common::kConnectorFileSystem))
        throw bad(file ? "file requests belong to connector 4" : "connector 4 takes file requests");
      auto [name, body] = SplitWord(rest);
      if (name.empty()) throw bad(keyword + " needs a name");
      TJobLines::TRequest request;
      request.File = file;
      request.Name = name;
      if (file) {
        // The field definition is one word, while the path is all the rest. So "file T a,b /tmp/x
        // y.csv" gives name T, fields "a,b" and path "/tmp/x y.csv".
        auto [fields, path] = SplitWord(body);
        if (path.empty()) throw bad("file needs a name, a field definition and a path");
        request.Definition = fields;
        request.Path = path;
      } else {
        if (body.empty()) throw bad("request needs a name and its SQL");
        request.Sql.push_back(body);
      }
      job.Requests.push_back(std::move(request));
    } else {
      throw bad("unknown setting \"" + keyword + "\"");
    }
  }
  // Jobs are built only after every line has passed. A job without a connector is therefore
  // reported here, by its two numbers rather than by a line.
  std::vector<TFakeCaptureJob> built;
  for (const auto& job : jobs) {
    if (job.Connector < 0)
      throw std::runtime_error("capture job " + std::to_string(job.CompanyID) + " " + std::to_string(job.DefinitionID) +
                               " names no connector");
    built.push_back(Build(job));
  }
  return built;
}

std::vector<std::string> CaptureLogTexts(const platform::TMemoryStream& compressed) {
  std::vector<std::string> lines;
  // An empty stream means no log, which gives an empty list rather than a decompression error.
  if (compressed.Size() == 0) return lines;
  platform::TMemoryStream source(compressed.Bytes());
  platform::TMemoryStream log;
  // The decompressed log is capped at 64 MiB (64 << 20 bytes).
  common::DecompressStream(source, log, 0, {}, int64_t{64} << 20);
  log.SetPosition(0);
  // Skips a name stored as a 4-byte length followed by that many bytes. A negative length, or one
  // past the end, raises EReadError instead of seeking outside the log.
  auto skipName = [&] {
    int32_t length = 0;
    log.ReadBuffer(&length, 4);
    if (length < 0 || length > log.Remaining()) throw platform::EReadError();
    log.SetPosition(log.Position() + length);
  };
  // The log opens with a name and a 2-byte version word; after that, each message is preceded by a
  // name of its own.
  skipName();
  log.SetPosition(log.Position() + 2);  // the header's version word
  while (log.Remaining() > 0) {
    skipName();
    common::TTWStreamLogMsg message;
    message.LoadFromStream(log);
    lines.push_back(message.Text);
  }
  return lines;
}

std::string DescribeCaptureResults(const std::string& bytes, int maxRows) {
  common::TTWDatafeederCapture job;
  // If the job cannot be loaded, the answer is that one line with the byte count and the error.
  try {
    platform::TMemoryStream in(bytes);
    job.LoadFromTStream(in);
  } catch (const std::exception& e) {
    return "capture results that cannot be read (" + std::to_string(bytes.size()) + " bytes): " + e.what() + "\n";
  }
  // A job without a dataset list counts as 0 datasets.
  const int datasets = job.Datasets ? job.Datasets->Count() : 0;
  std::string out = "capture results [Company - " + std::to_string(job.CompanyID) + ", Def Id - " +
                    std::to_string(job.DefinitionID) + "]: " + std::to_string(datasets) + " dataset(s)\n";
  for (int i = 0; i < datasets; ++i) {
    const common::TTWCapturedDataset& dataset = job.Datasets->Items(i);
    out += "  dataset " + dataset.Name + ": " + std::to_string(dataset.RecordCount) + " row(s), " +
           std::to_string(dataset.DataSize) + " bytes\n";
    // Each dataset has its own try block, so one unreadable table still lets the others and the
    // log be printed.
    try {
      common::TDataTable table = dataset.ReadTable();
      std::string fields;
      for (const auto& field : table.Fields) fields += (fields.empty() ? "" : " | ") + FieldText(field);
      out += "    fields: " + fields + "\n";
      // With 25 rows and maxRows 20, rows 1 to 20 are printed, followed by "... 5 more row(s)".
      for (std::size_t r = 0; r < table.Rows.size() && r < static_cast<std::size_t>(maxRows); ++r) {
        std::string row;
        for (std::size_t f = 0; f < table.Fields.size(); ++f)
          row += (f == 0 ? "" : " | ") + ValueText(table.Fields[f], table.Rows[r][f]);
        out += "    row " + std::to_string(r + 1) + ": " + row + "\n";
      }
      if (table.Rows.size() > static_cast<std::size_t>(maxRows))
        out += "    ... " + std::to_string(table.Rows.size() - static_cast<std::size_t>(maxRows)) + " more row(s)\n";
    } catch (const std::exception& e) {
      out += "    cannot be read: " + std::string(e.what()) + "\n";
    }
  }
  out += "  capture log:\n";
  try {
    for (const auto& text : CaptureLogTexts(job.Log)) out += "    " + text + "\n";
  } catch (const std::exception& e) {
    out += "    cannot be read: " + std::string(e.what()) + "\n";
  }
  return out;
}

}  // namespace kestrin::testing
