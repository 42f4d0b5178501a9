#pragma once
// Reading steps the MIR reader's source files share. Included by those files
// only: other readers keep steps of the same names for their own records.
#include <cstdint>
#include <string>
#include <string_view>

#include "crs/crs_file.h"
#include "platform/ascii_text.h"
#include "platform/format.h"

namespace kestrin::readers::mir_reading {

inline std::string Trimmed(std::string_view text) { return std::string(platform::TrimView(text)); }

inline int IntegerOr0(std::string_view text) { return platform::TryStrToInt(platform::TrimView(text)).value_or(0); }

// A Boolean text for the layout: true or false.
inline std::string Flag(bool value) { return value ? "Y" : "N"; }

inline int64_t Remaining(crs::TCRSFile& file) { return file.GetSize() - file.GetPosition(); }

// A section label in any letter case: "A00" to "A30".
inline bool IsSectionLabel(std::string_view text) {
  if (text.size() != 3 || platform::UpperAscii(text[0]) != 'A') return false;
  if (text[1] < '0' || text[1] > '9' || text[2] < '0' || text[2] > '9') return false;
  return (text[1] - '0') * 10 + (text[2] - '0') <= 30;
}

// The next three characters form a section label (the position stays).
inline bool SectionLabelFollows(crs::TCRSFile& file) {
  if (Remaining(file) < 3) return false;
  const std::string next = file.ReadString(3);
  file.Back(3);
  return IsSectionLabel(next);
}

// The next characters open a record: a section label or the "T5" header
// label, in any letter case (the position stays).
inline bool RecordFollows(crs::TCRSFile& file) {
  if (SectionLabelFollows(file)) return true;
  if (Remaining(file) < 2) return false;
  const std::string next = file.ReadString(2);
  file.Back(2);
  return platform::SameText(next, "T5");
}

}  // namespace kestrin::readers::mir_reading
