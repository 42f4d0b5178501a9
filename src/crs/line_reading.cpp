#include "crs/line_reading.h"

#include <algorithm>
#include <functional>
#include <string>

#include "platform/ascii_text.h"
#include "platform/stream.h"

namespace kestrin::crs {

void RaiseLoadFailure(TCRSFile& file, const std::exception& error, int64_t recordStart, std::string_view unit) {
  const std::string where = " (line " + std::to_string(file.LineNumberAt(recordStart)) + ")";
  if (dynamic_cast<const platform::EReadError*>(&error) != nullptr)
    throw ECRSFileFormat("Invalid CRS File Format - \"" + file.FileName() + "\": the text ends inside a " +
                         std::string(unit) + where);
  throw ECRSException(error.what() + where);
}

void ScanMIRLabels(TCRSFile& file, int64_t& labelStart, const TLabelHandler& onLabel) {
  if (file.GetSize() >= 3 && file.ReadString(3) != "\xEF\xBB\xBF") file.Back(3);
  std::string pending;
  while (file.GetPosition() < file.GetSize()) {
    const char c = file.ReadChar();
    if (c == '\r' || c == '\n') continue;
    if (pending.empty()) labelStart = file.GetPosition() - 1;
    pending += platform::UpperAscii(c);
    if (onLabel(pending)) {
      pending.clear();
      continue;
    }
    // An unknown label: its line is skipped.
    if (pending.size() >= 3) {
      file.SkipLine();
      pending.clear();
    }
  }
}

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The start of the line after the one that holds at; kNone at the end of the text.
std::size_t NextLineStart(std::string_view text, std::size_t at) {
  const std::size_t end = text.find_first_of("\r\n", at);
  if (end == kNone) return kNone;
  const std::size_t next = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  return next < text.size() ? next : kNone;
}

// The records of a MIR text: where each ends, and the warning of one cut short.
class TMIRRecordEnds {
 public:
  TMIRRecordEnds(TCRSFile& file, TRecordLabelLength recordLabel)
      : file_(file), text_(file.BookingText()), recordLabel_(recordLabel) {}

  // The first line after the one that holds at that opens a record; -1 for
  // none. A search runs on from where the one before stopped when it can,
  // so a text of many records is searched once.
  int64_t SectionEnd(int64_t at) {
    const auto from = static_cast<std::size_t>(at);
    if (searchFrom_ == kNone || from < searchFrom_ || (found_ != kNone && from >= found_)) {
      searchFrom_ = from;
      found_ = NextLineStart(text_, from);
      while (found_ != kNone && !Opens(found_)) found_ = NextLineStart(text_, found_);
    }
    return found_ == kNone ? -1 : static_cast<int64_t>(found_);
  }

  // The header's end: a line from its third to its sixth that opens a
  // record (a shortened header); -1 for none. Its second line begins with an
  // agency account, which may look like a label.
  int64_t HeaderEnd(int64_t at) {
    std::size_t line = NextLineStart(text_, static_cast<std::size_t>(at));
    for (int n = 3; n <= 6 && line != kNone; ++n) {
      line = NextLineStart(text_, line);
      if (line != kNone && Opens(line)) return static_cast<int64_t>(line);
    }
    return -1;
  }

  // Loads a record through load within its end (and line by line when
  // asked); warns when the record met its end.
  bool Load(const std::string& label, int64_t start, int64_t end, bool lineBound, const std::function<bool()>& load) {
    file_.SetRecordEnd(end, TCRSFile::TAtRecordEnd::Stop);
    file_.SetLineBound(lineBound);
    bool taken = false;
    try {
      taken = load();
    } catch (...) {
      file_.SetRecordEnd(-1);
      file_.SetLineBound(false);
      throw;
    }
    const bool cut = file_.RecordEndReached();
    file_.SetRecordEnd(-1);
    file_.SetLineBound(false);
    if (taken && cut) {
      const auto next = static_cast<std::size_t>(end);
      std::string opener(text_.substr(next, recordLabel_(text_.substr(next, 3))));
      for (char& c : opener) c = platform::UpperAscii(c);
      const bool an = std::string_view("AEFHILMNORSX").find(opener.front()) != kNone;
      file_.Warn(label + " record at line " + std::to_string(file_.LineNumberAt(start)) + " is cut short at line " +
                 std::to_string(file_.LineNumberAt(end)) + ", which opens " + (an ? "an " : "a ") + opener + " record");
    }
    return taken;
  }

 private:
  bool Opens(std::size_t line) const { return recordLabel_(text_.substr(line, 3)) > 0; }

  TCRSFile& file_;
  std::string_view text_;
  TRecordLabelLength recordLabel_;
  std::size_t searchFrom_ = kNone;
  std::size_t found_ = kNone;
};

}  // namespace

void LoadMIRText(TCRSFile& file, TCRSBasicSection& header, const TLabelHandler& loadSection,
                 std::string_view failureLog, TRecordLabelLength recordLabel) {
  int64_t labelStart = 0;
  TMIRRecordEnds records(file, recordLabel);
  try {
    ScanMIRLabels(file, labelStart, [&](const std::string& label) {
      if (label == "T5") {
        return records.Load(label, labelStart, records.HeaderEnd(labelStart), true, [&] {
          header.Load();
          return true;
        });
      }
      if (label.size() != 3) return false;
      return records.Load(label, labelStart, records.SectionEnd(labelStart), false, [&] { return loadSection(label); });
    });
  } catch (const std::exception& e) {
    file.LogFmt(kCRSLoadLogLevel, failureLog, {e.what()});
    RaiseLoadFailure(file, e, labelStart, "section");
  }
}

}  // namespace kestrin::crs
