#pragma once
// Helpers the Evolvi and Trainline reader tests share: a booking loaded from
// text, line-end variants of a fixture and an extractor run over bytes.
#include <memory>
#include <string>

#include "crs/file_factory.h"
#include "platform/date_time.h"
#include "platform/stream.h"
#include "readers/reader_golden.h"

namespace kestrin::testing {

// The bytes with every LF replaced by lineEnd.
inline std::string WithLineEnds(const std::string& bytes, const std::string& lineEnd) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    if (c == '\n') out += lineEnd;
    else out += c;
  }
  return out;
}

// The LF fixture, its CR LF and CR-only forms and the LF form after a UTF-8
// byte-order mark: every form must give the same booking.
inline std::vector<std::pair<std::string, std::string>> LineEndVariants(const std::string& bytes) {
  return {{"LF", bytes},
          {"CR LF", WithLineEnds(bytes, "\r\n")},
          {"CR", WithLineEnds(bytes, "\r")},
          {"byte-order mark", "\xEF\xBB\xBF" + bytes}};
}

// The extractor of type run over bytes as the pipeline runs it.
inline std::unique_ptr<crs::TCRSPNRAttributeExtractor> ExtractFrom(crs::TCRSType type, const std::string& bytes) {
  auto extractor = crs::TCrsFileFactory::CreateExtractor(type);
  platform::TMemoryStream stream(bytes);
  extractor->Extract(stream);
  return extractor;
}

// A UTC date-time as this machine's local time.
inline platform::TDateTime UtcToLocal(platform::TDateTime utc) {
  return platform::UnixMsToLocalDateTime(platform::DateTimeToUnixMs(utc));
}

}  // namespace kestrin::testing
