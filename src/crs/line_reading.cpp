#include "crs/line_reading.h"

#include <algorithm>

#include "platform/ascii_text.h"
#include "platform/stream.h"

namespace kestrin::crs {

int LineOfPosition(TCRSFile& file, int64_t position) {
  file.SetPosition(0);
  const std::string text = file.ReadString(static_cast<int>(std::min(position, file.GetSize())));
  int line = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  return line;
}

void RaiseLoadFailure(TCRSFile& file, const std::exception& error, int64_t recordStart, std::string_view unit) {
  const std::string where = " (line " + std::to_string(LineOfPosition(file, recordStart)) + ")";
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

void LoadMIRText(TCRSFile& file, TCRSBasicSection& header, const TLabelHandler& loadSection,
                 std::string_view failureLog) {
  int64_t labelStart = 0;
  try {
    ScanMIRLabels(file, labelStart, [&](const std::string& label) {
      if (label == "T5") {
        header.Load();
        return true;
      }
      return label.size() == 3 && loadSection(label);
    });
  } catch (const std::exception& e) {
    file.LogFmt(kCRSLoadLogLevel, failureLog, {e.what()});
    RaiseLoadFailure(file, e, labelStart, "section");
  }
}

}  // namespace kestrin::crs
