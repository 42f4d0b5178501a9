#pragma once
// What the IUR reader's tests share: the file date the fixtures are read
// against, loading a booking text through the reader factory, and the checks
// several record families make of a load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

// As LoadIUR, keeping in warnings the lines logged at the warning level (the
// ones the service log receives).
inline std::unique_ptr<TIURFile> LoadIURWarnings(const std::string& bytes, std::vector<std::string>& warnings) {
  RegisterIURReader();
  auto file = std::make_unique<TIURFile>([&warnings](int level, const std::string& text) {
    if (level == crs::kCRSWarningLogLevel) warnings.push_back(text);
  });
  file->SetFileModifiedDateTime(FixtureFileDate());
  platform::TMemoryStream stream(bytes);
  file->LoadFromStream(stream);
  return file;
}

// The bytes of a fixture booking give the extractor and the reader its
// locator "ABC123", and the extractor its creation (10 March 2024 09:30) and
// file (12 March 2024 10:15) dates.
inline void ExpectFixtureBookingAttributes(const std::string& bytes) {
  RegisterIURReader();
  TIURPNRAttributeExtractor extractor;
  extractor.SetReferenceDate(FixtureFileDate());
  platform::TMemoryStream stream(bytes);
  extractor.Extract(stream);
  EXPECT_EQ(extractor.PNRLocator(), "ABC123");
  EXPECT_EQ(extractor.PNRLocator(), LoadIUR(bytes)->GetPNRLocator());
  EXPECT_DOUBLE_EQ(extractor.PNRCreationDateTime(), platform::EncodeDateTime(2024, 3, 10, 9, 30, 0, 0));
  EXPECT_DOUBLE_EQ(extractor.FileModifiedDateTime(), platform::EncodeDateTime(2024, 3, 12, 10, 15, 0, 0));
}

// Loads bytes that end inside a record: the load must fail with a format
// error naming line as the record's line; answers the log lines.
inline std::vector<std::string> LoadCutShort(const std::string& bytes, int line) {
  std::vector<std::string> log;
  try {
    LoadIUR(bytes, &log);
    ADD_FAILURE() << "a record cut short loaded";
  } catch (const crs::ECRSFileFormat& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("ends inside a record (line " + std::to_string(line) + ")"));
  }
  return log;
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
