#pragma once
// What the AIR reader's tests share: the opening lines of a booking of a
// given version and separator, its "D-" line, loading a text as an AIR file
// (its log kept) or answering the failure it raises, and a record of a list
// as its class.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "crs/crs_file.h"
#include "platform/date_time.h"
#include "platform/stream.h"
#include "readers/air_objects.h"

namespace kestrin::readers::air_test {

// The block header and the AIR header of a booking of version v, with
// separator sep; records follow as further lines.
inline std::string Head(int v = 206, char sep = ';') {
  const std::string s(1, sep);
  std::string owner = v > 205 ? "LONGB2101" + s + "91234568" + s : "";
  return "AIR-BLK" + std::to_string(v) + s + "7A" + s + s + "233" + s + "0000000001" + s + "1A1234567" + s +
         "001001\r\n" + "AMD 1500000042" + s + "1/1" + s + "\r\n" + "1A0012AB" + s + "1ABO1234\r\n" +
         "MUC1A ABC123003" + s + "0202N" + s + "LONGB2100" + s + "91234567" + s + owner + std::string(24, sep) + "\r\n";
}
inline const std::string kDates = "D-231220;231221;231222\r\n";

struct TLoaded {
  std::unique_ptr<TAMDFile> file;
  std::vector<std::string> log;
  std::vector<std::string> warnings;  // the lines logged at the warning level
};

// Loads text as an AIR file; the log lines are kept.
inline std::unique_ptr<TLoaded> Load(const std::string& text, const platform::Clock* clock = nullptr) {
  auto loaded = std::make_unique<TLoaded>();
  TLoaded* self = loaded.get();
  loaded->file = std::make_unique<TAMDFile>(
      [self](int level, const std::string& line) {
        self->log.push_back(line);
        if (level == crs::kCRSWarningLogLevel) self->warnings.push_back(line);
      },
      clock);
  platform::TMemoryStream stream(text);
  loaded->file->LoadFromStream(stream);
  return loaded;
}

// The message of the failure loading text raises; "" when it loads.
inline std::string LoadFailure(const std::string& text) {
  try {
    Load(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// The record at index of list, as its class T.
template <class T>
const T& Item(const crs::TCRSSectionList& list, int index) {
  return dynamic_cast<const T&>(list.Items(index));
}

}  // namespace kestrin::readers::air_test
