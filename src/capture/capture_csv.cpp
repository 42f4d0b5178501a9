/*
 * Reads a comma-separated file into typed table rows. ParseCsvFieldDefinition turns a text such as
 * "Id:int, Name:text:40" into field definitions. TCsvFile::Open accepts only a regular file and
 * wraps its descriptor in a read buffer. TCsvDataSet then gives one row per ReadRecord call,
 * dropping the first record as a header and converting each value by its field's type. A set
 * cancel ends the read between records, and bad definitions, values or records throw
 * ECaptureError.
 */
#include "capture/capture_csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "feedrecords/tw_import_classes.h"
#include "platform/ascii_text.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "platform/system_error.h"

namespace kestrin::datafeed {

using common::ECaptureError;
using common::TTableFieldDef;
using common::TTableFieldType;

namespace {

// One accepted type name; HasWidth marks the text types, the only ones that take a third width
// part.
struct TCsvType {
  std::string_view Name;
  TTableFieldType Type;
  bool HasWidth;
};

// The type names of the field-definition syntax.
constexpr TCsvType kCsvTypes[] = {
    {"text", TTableFieldType::WideString, true},    {"string", TTableFieldType::WideString, true},
    {"integer", TTableFieldType::Integer, false},   {"int", TTableFieldType::Integer, false},
    {"largeint", TTableFieldType::LargeInt, false}, {"float", TTableFieldType::Float, false},
    {"date", TTableFieldType::Date, false},         {"time", TTableFieldType::Time, false},
    {"datetime", TTableFieldType::DateTime, false}, {"boolean", TTableFieldType::Boolean, false},
    {"bool", TTableFieldType::Boolean, false},      {"currency", TTableFieldType::Currency, false},
};

constexpr int32_t kDefaultTextWidth = 255;

// Keeps empty parts: "a,,b" gives three parts and "a," gives "a" and an empty one, so a trailing
// separator shows up as an empty entry.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    auto end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// Succeeds only when the whole text is a number; a leading minus is accepted, but a plus sign,
// blanks or trailing characters are not.
bool ParseInt(std::string_view text, int64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool ParseDigits(std::string_view text, int& value) {
  if (text.empty() || text.size() > 4) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  if (!ParseInt(text, v)) return false;
  value = static_cast<int>(v);
  return true;
}

// YYYY-MM-DD
bool ParseDate(std::string_view text, platform::TDateTime& value) {
  // Needs exactly three parts with a four-digit year; TryEncodeDate then checks that the date
  // exists.
  auto parts = Split(text, '-');
  int y = 0, m = 0, d = 0;
  return parts.size() == 3 && parts[0].size() == 4 && ParseDigits(parts[0], y) && ParseDigits(parts[1], m) &&
         ParseDigits(parts[2], d) && platform::TryEncodeDate(y, m, d, value);
}

// HH:MM[:SS[.mmm]]
bool ParseTime(std::string_view text, platform::TDateTime& value) {
  auto parts = Split(text, ':');
  if (parts.size() < 2 || parts.size() > 3) return false;
  int h = 0, mi = 0, s = 0, ms = 0;
  if (!ParseDigits(parts[0], h) || !ParseDigits(parts[1], mi)) return false;
  if (parts.size() == 3) {
    // Seconds may carry a fraction of exactly three digits, read as milliseconds: "08:30:15.250"
    // gives 8, 30, 15 and 250.
    auto dot = parts[2].find('.');
    if (!ParseDigits(parts[2].substr(0, dot), s)) return false;
    if (dot != std::string_view::npos) {
      auto fraction = parts[2].substr(dot + 1);
      if (fraction.size() != 3 || !ParseDigits(fraction, ms)) return false;
    }
  }
  return platform::TryEncodeTime(h, mi, s, ms, value);
}

bool ParseBoolean(std::string_view text, bool& value) {
  for (auto yes : {"true", "yes", "t", "y", "1"}) {
    if (platform::SameText(text, yes)) return value = true, true;
  }
  for (auto no : {"false", "no", "f", "n", "0"}) {
    if (platform::SameText(text, no)) return value = false, true;
  }
  return false;
}

// [-]digits[.up to four digits]
bool ParseCurrency(std::string_view text, platform::Currency& value) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  auto dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() || fraction.size() > 4 || (dot != std::string_view::npos && fraction.empty())) return false;
  for (char c : text) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  int64_t units = 0;
  if (whole.size() > 14 || !ParseInt(whole, units)) return false;
  // The raw value counts ten-thousandths: "-12.5" gives 120000 plus 5 × 1000, so 125000, negated
  // to -125000; at most 14 whole digits keep units × 10000 within int64.
  int64_t raw = units * 10000;
  int64_t scale = 1000;
  for (char c : fraction) {
    raw += (c - '0') * scale;
    scale /= 10;
  }
  value = platform::Currency::FromRaw(negative ? -raw : raw);
  return true;
}

// Converts one field's text by its declared type and clears ok when it does not parse, so
// ReadRecord throws; other types pass through untrimmed.
common::TTableValue Convert(const TTableFieldDef& field, const std::string& text, bool& ok) {
  ok = true;
  switch (field.DataType) {
    case TTableFieldType::Integer:
    case TTableFieldType::LargeInt: {
      int64_t v = 0;
      ok = ParseInt(platform::TrimView(text), v);
      // Parsed as 64-bit first, so an Integer value beyond the 32-bit range is refused instead of
      // wrapping.
      if (ok && field.DataType == TTableFieldType::Integer) ok = v >= INT32_MIN && v <= INT32_MAX;
      return v;
    }
    case TTableFieldType::Float: {
      auto trimmed = platform::TrimView(text);
      double v = 0;
      const char* end = trimmed.data() + trimmed.size();
      auto [ptr, ec] = std::from_chars(trimmed.data(), end, v);
      ok = ec == std::errc() && ptr == end;
      return v;
    }
    case TTableFieldType::Date: {
      platform::TDateTime v = 0;
      ok = ParseDate(platform::TrimView(text), v);
      return v;
    }
    case TTableFieldType::Time: {
      platform::TDateTime v = 0;
      ok = ParseTime(platform::TrimView(text), v);
      return v;
    }
    case TTableFieldType::DateTime: {
      auto trimmed = platform::TrimView(text);
      // A date alone is accepted; otherwise a space or a T separates it from a time, as in
      // "YYYY-MM-DD HH:MM".
      auto gap = trimmed.find_first_of(" T");
      platform::TDateTime date = 0;
      platform::TDateTime time = 0;
      ok = ParseDate(trimmed.substr(0, gap), date) &&
           (gap == std::string_view::npos || ParseTime(trimmed.substr(gap + 1), time));
      return platform::ComposeDateTime(date, time);
    }
    case TTableFieldType::Boolean: {
      bool v = false;
      ok = ParseBoolean(platform::TrimView(text), v);
      return v;
    }
    case TTableFieldType::Currency: {
      platform::Currency v{};
      ok = ParseCurrency(platform::TrimView(text), v);
      return v;
    }
    default: return text;
  }
}

}  // namespace

std::vector<TTableFieldDef> ParseCsvFieldDefinition(std::string_view definition) {
  std::vector<TTableFieldDef> fields;
  if (platform::TrimView(definition).empty()) throw ECaptureError("Empty field definition");
  for (auto entry : Split(definition, ',')) {
    auto parts = Split(platform::TrimView(entry), ':');
    auto fail = [&] { return ECaptureError("Invalid field definition \"" + std::string(entry) + "\""); };
    if (parts.size() < 2 || parts.size() > 3) throw fail();
    TTableFieldDef field;
    field.Name = std::string(platform::TrimView(parts[0]));
    if (field.Name.empty()) throw fail();
    const TCsvType* type = nullptr;
    for (const auto& candidate : kCsvTypes) {
      if (platform::SameText(platform::TrimView(parts[1]), candidate.Name)) type = &candidate;
    }
    // An unknown type name, or a width on a type that takes none, fails the entry.
    if (type == nullptr || (parts.size() == 3 && !type->HasWidth)) throw fail();
    field.DataType = type->Type;
    if (type->HasWidth) {
      field.Size = kDefaultTextWidth;
      if (parts.size() == 3) {
        int64_t width = 0;
        if (!ParseInt(platform::TrimView(parts[2]), width) || width < 1 || width > 65535) throw fail();
        field.Size = static_cast<int32_t>(width);
      }
    }
    // Names are compared in any letter case, so "Id" and "ID" in one definition are refused.
    for (const auto& other : fields) {
      if (platform::SameText(other.Name, field.Name)) throw fail();
    }
    fields.push_back(std::move(field));
  }
  if (fields.size() > static_cast<std::size_t>(common::kMaxTableFields)) {
    throw ECaptureError(std::string(common::kTooManyFieldsMessage));
  }
  return fields;
}

namespace {

// A read-only file descriptor as a stream buffer (reading only).
class TFdReadBuffer : public std::streambuf {
 public:
  TFdReadBuffer(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~TFdReadBuffer() override { ::close(fd_); }
  TFdReadBuffer(const TFdReadBuffer&) = delete;
  TFdReadBuffer& operator=(const TFdReadBuffer&) = delete;

 protected:
  // Refills the 64 KiB buffer with one read, retrying reads interrupted by a signal; a read error
  // throws instead of passing for end of file.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t n = 0;
    do {
      n = ::read(fd_, buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw std::runtime_error("Cannot read " + path_ + ": " + platform::SystemErrorMessage(errno));
    if (n == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  std::string path_;
  std::array<char, 65536> buffer_{};
};

}  // namespace

std::optional<TCsvFile> TCsvFile::Open(const std::string& path) {
  // Opened without waiting (a FIFO would wait for a writer), then looked at
  // through the descriptor itself, so what is read is what was looked at.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // A missing file or path component gives nullopt, so the caller can tell absence from failure;
  // any other open error throws.
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw std::runtime_error("Cannot open " + path + ": " + platform::SystemErrorMessage(errno));
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    int error = errno;
    ::close(fd);
    throw std::runtime_error("Cannot open " + path + ": " + platform::SystemErrorMessage(error));
  }
  // Only regular files are read; a directory, FIFO or device is refused with its own message.
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    throw std::runtime_error((S_ISDIR(status.st_mode) ? "Not a file: " : "Not a regular file: ") + path);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Blocking mode is back, so reads wait as on a plain file; the size comes from the same fstat as
  // the check.
  return TCsvFile(path, static_cast<int64_t>(status.st_size), std::make_unique<TFdReadBuffer>(fd, path));
}

TCsvDataSet::TCsvDataSet(TCsvFile file, std::vector<TTableFieldDef> fields, const TCaptureCancel* cancel)
    : file_(std::move(file)), fields_(std::move(fields)), cancel_(cancel) {}

bool TCsvDataSet::ReadValues() {
  std::streambuf& buffer = file_.Buffer();
  while (true) {
    // A long file reads for minutes: a stop ends it between records.
    if (cancel_ != nullptr && cancel_->Cancelled()) throw ECaptureCancelled();
    values_.clear();
    quoted_.clear();
    // A record starts only where a byte remains, so end of file right after a newline ends the
    // data instead of giving an empty record.
    if (buffer.sgetc() == std::char_traits<char>::eof()) return false;
    // recordLine_ keeps the line where the record began, while line_ grows past newlines inside
    // quotes, so errors name the record's first line.
    recordLine_ = ++line_;
    std::string value;
    bool quoted = false;
    bool inQuotes = false;
    std::size_t size = 0;
    while (true) {
      int c = buffer.sbumpc();
      if (c == std::char_traits<char>::eof()) {
        if (inQuotes) throw ECaptureError("Unclosed quote in record at line " + std::to_string(recordLine_));
        break;
      }
      // Every byte counts, quoted line breaks included, so an unclosed quote stops at
      // kMaxCsvRecordSize.
      if (++size > kMaxCsvRecordSize) {
        throw ECaptureError("Record too long at line " + std::to_string(recordLine_));
      }
      char ch = static_cast<char>(c);
      if (inQuotes) {
        if (ch == '"') {
          // Inside quotes a doubled quote is one literal quote; a single one closes the quoted
          // part.
          if (buffer.sgetc() == '"') {
            buffer.sbumpc();
            value += '"';
          } else {
            inQuotes = false;
          }
        } else {
          if (ch == '\n') ++line_;
          value += ch;
        }
        continue;
      }
      // A quote opens quoting only at the start of a value; later characters, quotes included, are
      // plain text, so "ab"c reads as abc.
      if (ch == '"' && value.empty() && !quoted) {
        inQuotes = true;
        quoted = true;
      } else if (ch == ',') {
        values_.push_back(std::move(value));
        quoted_.push_back(quoted);
        value.clear();
        quoted = false;
      } else if (ch == '\n') {
        break;
      } else if (ch == '\r' && buffer.sgetc() == '\n') {
        continue;
      } else {
        value += ch;
      }
    }
    // A line with no characters, not even a comma, is skipped; a line holding only "" is kept as
    // one empty quoted value.
    if (values_.empty() && value.empty() && !quoted) continue;  // a blank line
    values_.push_back(std::move(value));
    quoted_.push_back(quoted);
    return true;
  }
}

bool TCsvDataSet::ReadRecord(common::TTableRow& row) {
  // The first record read is the header and is thrown away; a file with only a header gives no
  // rows.
  if (!headerSkipped_) {
    headerSkipped_ = true;
    if (!ReadValues()) return false;
  }
  if (!ReadValues()) return false;
  // More values than fields throws, fewer is allowed: the missing trailing fields stay null.
  if (values_.size() > fields_.size()) {
    throw ECaptureError("Record at line " + std::to_string(recordLine_) + " has " + std::to_string(values_.size()) +
                        " values for " + std::to_string(fields_.size()) + " fields");
  }
  row.assign(fields_.size(), std::monostate{});
  for (std::size_t i = 0; i < values_.size(); ++i) {
    // An unquoted empty value is null; a quoted empty value stays null too unless the field's
    // value kind is Text, where it becomes an empty string.
    if (values_[i].empty() && !quoted_[i]) continue;
    if (values_[i].empty() && common::ValueKindOf(fields_[i].DataType) != common::TTableValueKind::Text) continue;
    bool ok = true;
    row[i] = Convert(fields_[i], values_[i], ok);
    if (!ok) {
      throw ECaptureError("Invalid " + common::FieldTypeName(fields_[i].DataType) + " value \"" + values_[i] +
                          "\" for field " + fields_[i].Name + " at line " + std::to_string(recordLine_));
    }
  }
  return true;
}

}  // namespace kestrin::datafeed
