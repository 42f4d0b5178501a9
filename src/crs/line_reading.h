#pragma once
// Loading steps shared by the readers of line-based booking texts: the
// label scanner and loader of MIR texts and the failure that names the line
// of the record being read.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "crs/crs_file.h"

namespace kestrin::crs {

// Raises a load failure again with the line of the record that began at
// recordStart appended as " (line N)": a read past the end of the text as
// ECRSFileFormat "... the text ends inside a <unit>", any other failure as
// ECRSException with its own message.
[[noreturn]] void RaiseLoadFailure(TCRSFile& file, const std::exception& error, int64_t recordStart,
                                   std::string_view unit);

// Text of a booking quoted for a warning: "..." with control characters and
// bytes beyond ASCII as \xNN, so that the log line stays one line of text.
std::string QuotedText(std::string_view text);

// Called with the label read so far (upper-cased); true when it took the
// label and read its section.
using TLabelHandler = std::function<bool(const std::string& label)>;

// The length of the label that opens a record at the start of a line's
// text, 0 when the line opens none.
using TRecordLabelLength = std::size_t (*)(std::string_view lineText);

// Scans a MIR text from the file's position: a leading UTF-8 byte-order
// mark is passed over; labels start a line, in any letter case, and may run
// across line ends, except into a line that opens a record itself
// (recordLabel tells which do). Each character of a label is offered to
// onLabel; a label of three characters that it does not take has the rest
// of its line skipped. Text that opens no record is passed over with a
// warning naming its line and the record it stops at; a section label
// that the reader does not read ("A" and two digits: A06, A99) and blanks
// (a tab, a form feed, NUL and an end-of-file mark count as blanks) are
// passed over without one. labelStart follows the position where the
// current label began, for the failure a handler raises.
void ScanMIRLabels(TCRSFile& file, int64_t& labelStart, const TLabelHandler& onLabel, TRecordLabelLength recordLabel);

// Loads a MIR text from the file's position with ScanMIRLabels: the label
// "T5" loads header, a label of three characters is offered to loadSection.
// Each record reads up to the next line that opens a record (recordLabel
// tells which do) and stops there, keeping what it read, with a warning
// that names it, its line and the line of the record after it. The header
// reads each of its lines on its own (a short line warns, and the header
// reads on with its next line), and ends at a line from its third to its
// sixth that opens a record.
// A failure is logged at the load level as failureLog (its message in place
// of "%s") and raised again by RaiseLoadFailure with the line of its label.
void LoadMIRText(TCRSFile& file, TCRSBasicSection& header, const TLabelHandler& loadSection,
                 std::string_view failureLog, TRecordLabelLength recordLabel);

}  // namespace kestrin::crs
