#include "crs/line_reading.h"

#include <algorithm>
#include <functional>
#include <string>

#include "crs/line_ends.h"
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

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// What holds nothing on a line of its own: blanks, a tab, a form feed, NUL
// and the end-of-file mark of old editors.
constexpr std::string_view kBlanks{" \t\f\v\0\x1A", 6};

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// An upper-cased label of the shape of a section's: "A" and two digits.
bool IsSectionShaped(std::string_view label) {
  return label.size() == 3 && label[0] == 'A' && IsAsciiDigit(label[1]) && IsAsciiDigit(label[2]);
}

// The label of the record that the line at `at` opens, upper-cased.
std::string OpenedLabel(std::string_view text, std::size_t at, TRecordLabelLength recordLabel) {
  std::string label(text.substr(at, recordLabel(text.substr(at, 3))));
  for (char& c : label) c = platform::UpperAscii(c);
  return label;
}

}  // namespace

std::string QuotedText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out + "\"";
}

namespace {

// The text the label scanner has read so far: the label it may become, and
// where it began.
class TPendingLabel {
 public:
  TPendingLabel(TCRSFile& file, std::string_view text, TRecordLabelLength recordLabel)
      : file_(file), text_(text), recordLabel_(recordLabel) {}

  bool Empty() const { return label_.empty(); }
  const std::string& Label() const { return label_; }

  void Add(std::size_t at, char c) {
    if (label_.empty()) start_ = at;
    label_ += platform::UpperAscii(c);
    raw_ += c;
  }
  void Clear() {
    label_.clear();
    raw_.clear();
  }

  // Passes the text over, before the record that the line at `at` opens.
  void PassOverBefore(std::size_t at) {
    const std::string record = OpenedLabel(text_, at, recordLabel_);
    PassOver("up to the " + record + " record at line " + std::to_string(file_.LineNumberAt(static_cast<int64_t>(at))));
  }
  // Passes the text over with the rest of the line that holds `last`.
  void PassOverLineOf(std::size_t last) {
    // A section label the reader does not read ("A" and two digits, A06
    // or A99 say) is a section it passes over, no stray text.
    if (IsSectionShaped(label_)) {
      Clear();
      return;
    }
    const int from = file_.LineNumberAt(static_cast<int64_t>(start_));
    const int to = file_.LineNumberAt(static_cast<int64_t>(last));
    PassOver(from == to ? std::string("with the rest of its line") : "up to the end of line " + std::to_string(to));
  }
  void PassOverAtTheEnd() { PassOver("up to the end of the text"); }

 private:
  // Warns of the text (blanks alone pass silently) and clears it.
  void PassOver(const std::string& upTo) {
    if (!platform::TrimView(raw_, kBlanks).empty())
      file_.Warn("Text at line " + std::to_string(file_.LineNumberAt(static_cast<int64_t>(start_))) + " (" +
                 QuotedText(raw_) + ") opens no record: it is passed over " + upTo);
    Clear();
  }

  TCRSFile& file_;
  std::string_view text_;
  TRecordLabelLength recordLabel_;
  std::string label_;  // upper-cased
  std::string raw_;    // as the text holds it
  std::size_t start_ = 0;
};

}  // namespace

void ScanMIRLabels(TCRSFile& file, int64_t& labelStart, const TLabelHandler& onLabel, TRecordLabelLength recordLabel) {
  const std::string_view text = file.BookingText();
  auto pos = static_cast<std::size_t>(std::max<int64_t>(file.GetPosition(), 0));
  if (text.substr(pos, kUtf8Bom.size()) == kUtf8Bom) pos += kUtf8Bom.size();
  TPendingLabel pending(file, text, recordLabel);
  TLineEndFinder lineEnds(text, file.BookingTextHasCRLFLineEnds());
  while (pos < text.size()) {
    const char c = text[pos];
    if (IsLineEndChar(c)) {
      ++pos;
      continue;
    }
    // A label runs on across a line end, but never into a line that opens
    // a record: the text before it is stray, and the record is read.
    if (!pending.Empty() && IsLineEndChar(text[pos - 1]) && recordLabel(text.substr(pos, 3)) > 0)
      pending.PassOverBefore(pos);
    if (pending.Empty()) labelStart = static_cast<int64_t>(pos);
    pending.Add(pos, c);
    ++pos;
    file.SetPosition(static_cast<int64_t>(pos));
    if (onLabel(pending.Label())) {
      pending.Clear();
      pos = static_cast<std::size_t>(file.GetPosition());
      continue;
    }
    // An unknown label: the rest of its line is skipped.
    if (pending.Label().size() >= 3) {
      pending.PassOverLineOf(pos - 1);
      pos = lineEnds.NextLineStart(pos);
    }
  }
  if (!pending.Empty()) pending.PassOverAtTheEnd();
  file.SetPosition(static_cast<int64_t>(text.size()));
}

namespace {

// The records of a MIR text: where each ends, and the warning of one cut short.
class TMIRRecordEnds {
 public:
  TMIRRecordEnds(TCRSFile& file, TRecordLabelLength recordLabel)
      : file_(file),
        text_(file.BookingText()),
        lineEnds_(text_, file.BookingTextHasCRLFLineEnds()),
        recordLabel_(recordLabel) {}

  // The first line after the one that holds at that opens a record; -1 for
  // none. A search runs on from where the one before stopped when it can,
  // so a text of many records is searched once.
  int64_t SectionEnd(int64_t at) {
    const auto from = static_cast<std::size_t>(at);
    if (!searched_ || from < searchFrom_ || from >= found_) {
      searched_ = true;
      searchFrom_ = from;
      found_ = lineEnds_.NextLineStart(from);
      while (found_ < text_.size() && !Opens(found_)) found_ = lineEnds_.NextLineStart(found_);
    }
    return found_ < text_.size() ? static_cast<int64_t>(found_) : -1;
  }

  // The header's end: a line from its third to its sixth that opens a
  // record (a shortened header); -1 for none. Its second line begins with an
  // agency account, which may look like a label.
  int64_t HeaderEnd(int64_t at) {
    std::size_t line = lineEnds_.NextLineStart(static_cast<std::size_t>(at));
    for (int n = 3; n <= 6 && line < text_.size(); ++n) {
      line = lineEnds_.NextLineStart(line);
      if (line < text_.size() && Opens(line)) return static_cast<int64_t>(line);
    }
    return -1;
  }

  // Loads a record through load within its end (and line by line when
  // asked); warns when the record met its end.
  template <class Load>
  bool LoadRecord(const std::string& label, int64_t start, int64_t end, bool lineBound, const Load& load) {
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
      const std::string opener = OpenedLabel(text_, static_cast<std::size_t>(end), recordLabel_);
      const bool an = std::string_view("AEFHILMNORSX").find(opener.front()) != std::string_view::npos;
      file_.Warn(label + " record at line " + std::to_string(file_.LineNumberAt(start)) + " is cut short at line " +
                 std::to_string(file_.LineNumberAt(end)) + ", which opens " + (an ? "an " : "a ") + opener + " record");
    }
    return taken;
  }

 private:
  bool Opens(std::size_t line) const { return recordLabel_(text_.substr(line, 3)) > 0; }

  TCRSFile& file_;
  std::string_view text_;
  TLineEndFinder lineEnds_;
  TRecordLabelLength recordLabel_;
  bool searched_ = false;
  std::size_t searchFrom_ = 0;
  std::size_t found_ = 0;
};

}  // namespace

void LoadMIRText(TCRSFile& file, TCRSBasicSection& header, const TLabelHandler& loadSection,
                 std::string_view failureLog, TRecordLabelLength recordLabel) {
  int64_t labelStart = 0;
  TMIRRecordEnds records(file, recordLabel);
  try {
    ScanMIRLabels(
        file, labelStart,
        [&](const std::string& label) {
          if (label == "T5") {
            return records.LoadRecord(label, labelStart, records.HeaderEnd(labelStart), true, [&] {
              header.Load();
              return true;
            });
          }
          if (label.size() != 3) return false;
          return records.LoadRecord(label, labelStart, records.SectionEnd(labelStart), false,
                                    [&] { return loadSection(label); });
        },
        recordLabel);
  } catch (const std::exception& e) {
    file.LogFmt(kCRSLoadLogLevel, failureLog, {e.what()});
    RaiseLoadFailure(file, e, labelStart, "section");
  }
}

}  // namespace kestrin::crs
