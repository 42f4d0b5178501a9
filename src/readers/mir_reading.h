#pragma once
// Reading steps the MIR reader's source files share. Included by those files
// only: other readers keep steps of the same names for their own records.
#include <cstddef>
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

// The characters the section may still read: up to its record end (the
// line of the next record) or the end of the text.
inline int64_t Remaining(crs::TCRSFile& file) { return file.ReadEnd() - file.GetPosition(); }

// A section label in any letter case: "A00" to "A30".
inline bool IsSectionLabel(std::string_view text) {
  if (text.size() != 3 || platform::UpperAscii(text[0]) != 'A') return false;
  if (text[1] < '0' || text[1] > '9' || text[2] < '0' || text[2] > '9') return false;
  return (text[1] - '0') * 10 + (text[2] - '0') <= 30;
}

// The length of the label that opens a record at the start of text: 3 for a
// section label, 2 for the "T5" header label (any letter case), else 0.
inline std::size_t RecordLabelLength(std::string_view text) {
  if (IsSectionLabel(text.substr(0, 3))) return 3;
  return text.size() >= 2 && platform::SameText(text.substr(0, 2), "T5") ? 2 : 0;
}

// The next three characters form a section label (the position stays). A
// look ahead: the record end does not hide the record it is the start of.
inline bool SectionLabelFollows(crs::TCRSFile& file) { return IsSectionLabel(file.PeekText(3)); }

// The next characters open a record: a section label or the "T5" header
// label, in any letter case (the position stays).
inline bool RecordFollows(crs::TCRSFile& file) { return RecordLabelLength(file.PeekText(3)) > 0; }

}  // namespace kestrin::readers::mir_reading
