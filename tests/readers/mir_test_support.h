#pragma once
// What the MIR reader's tests share: the fixture's header lines, a passenger
// line, blank-padded columns, and loading a booking text with its log lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "readers/mir_objects.h"
#include "support/test_support.h"

namespace kestrin::readers::mir_test {

inline std::string Pad(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// The six header lines of the MIR fixture, with the transmitting system ts.
inline std::string Header(const std::string& ts = "1G") {
  std::string header = testing::FirstLines(testing::ReadFixture("mir/gcs.mir.crlf"), 6);
  header.replace(2, 2, ts);
  return header;
}

// A passenger's first line (79 columns and a rest).
inline std::string Pax(const std::string& name, const std::string& invoice = "") {
  return "A02" + Pad(name, 33) + "TXN00000001" + "6" + "1234567890" + "01" + Pad(invoice, 9) + "P00001" + "01" + "00" +
         "XX";
}

inline std::unique_ptr<TMIRFile> Load(const std::string& text, std::vector<std::string>* log = nullptr) {
  auto file = std::make_unique<TMIRFile>([log](int, const std::string& line) {
    if (log != nullptr) log->push_back(line);
  });
  platform::TMemoryStream stream(text);
  file->LoadFromStream(stream);
  return file;
}

// Loads text and keeps the warnings about the booking (the log lines at the
// warning level) in warnings.
inline std::unique_ptr<TMIRFile> LoadWarned(const std::string& text, std::vector<std::string>& warnings) {
  auto file = std::make_unique<TMIRFile>([&warnings](int level, const std::string& line) {
    if (level == crs::kCRSWarningLogLevel) warnings.push_back(line);
  });
  platform::TMemoryStream stream(text);
  file->LoadFromStream(stream);
  return file;
}

// The load fails; answers the log lines.
inline std::vector<std::string> LoadFails(const std::string& text) {
  std::vector<std::string> log;
  EXPECT_ANY_THROW(Load(text, &log)) << text;
  return log;
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace kestrin::readers::mir_test
