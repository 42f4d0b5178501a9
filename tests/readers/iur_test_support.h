#pragma once
// What the IUR reader's tests share: the file date the fixtures are read
// against, and loading a booking text through the reader factory.
#include <memory>
#include <string>
#include <vector>

#include "crs/file_factory.h"
#include "platform/date_time.h"
#include "platform/stream.h"
#include "readers/iur_file.h"
#include "readers/reader_golden.h"

namespace kestrin::readers::iur_test {

// The fixtures' file date: 12 March 2024 14:30, a leap year.
inline platform::TDateTime FixtureFileDate() { return platform::EncodeDateTime(2024, 3, 12, 14, 30, 0, 0); }

// Sets the fixtures' file date on a file before its load.
inline void SetFixtureDate(crs::TCRSFile& file) { file.SetFileModifiedDateTime(FixtureFileDate()); }

// The IUR reader loaded from bytes (typed crsIUR, dated as the fixtures),
// its log lines kept in log when given.
inline std::unique_ptr<TIURFile> LoadIUR(const std::string& bytes, std::vector<std::string>* log = nullptr,
                                         platform::TDateTime fileDate = FixtureFileDate()) {
  RegisterIURReader();
  auto file = std::make_unique<TIURFile>([log](int, const std::string& text) {
    if (log != nullptr) log->push_back(text);
  });
  file->SetFileModifiedDateTime(fileDate);
  platform::TMemoryStream stream(bytes);
  file->LoadFromStream(stream);
  return file;
}

// text with every CR LF replaced by eol.
inline std::string WithLineEnds(const std::string& text, const std::string& eol) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += eol;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace kestrin::readers::iur_test
