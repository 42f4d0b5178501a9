#pragma once
// Loading steps shared by the readers of line-based booking texts: the
// label scanner and loader of MIR texts and the failure that names the line
// of the record being read.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "crs/crs_file.h"

namespace kestrin::crs {

// The 1-based line of a position of the file's text (CR LF, LF and a lone
// CR each end a line). Moves the file's position to the position given.
int LineOfPosition(TCRSFile& file, int64_t position);

// Raises a load failure again with the line of the record that began at
// recordStart appended as " (line N)": a read past the end of the text as
// ECRSFileFormat "... the text ends inside a <unit>", any other failure as
// ECRSException with its own message.
[[noreturn]] void RaiseLoadFailure(TCRSFile& file, const std::exception& error, int64_t recordStart,
                                   std::string_view unit);

// Called with the label read so far (upper-cased); true when it took the
// label and read its section.
using TLabelHandler = std::function<bool(const std::string& label)>;

// Scans a MIR text from the file's position: a leading UTF-8 byte-order
// mark is passed over; labels start a line, in any letter case, and may run
// across line ends; each character of a label is offered to onLabel, and a
// label of three characters that it does not take has its line skipped.
// labelStart follows the position where the current label began, for the
// failure a handler raises.
void ScanMIRLabels(TCRSFile& file, int64_t& labelStart, const TLabelHandler& onLabel);

// Loads a MIR text from the file's position with ScanMIRLabels: the label
// "T5" loads header, a label of three characters is offered to loadSection.
// A failure is logged at the load level as failureLog (its message in place
// of "%s") and raised again by RaiseLoadFailure with the line of its label.
void LoadMIRText(TCRSFile& file, TCRSBasicSection& header, const TLabelHandler& loadSection,
                 std::string_view failureLog);

}  // namespace kestrin::crs
