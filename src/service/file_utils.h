#pragma once
// File utilities of the service and the booking-file pipeline: file times,
// the program's version, free numbered file names, and copying or moving one
// file into one or more folders with a numbered name when the name is taken.
// Failures raise platform::EFileSystemError with the reason, as the platform's
// file operations do.
#include <optional>
#include <functional>
#include <string>

#include "platform/date_time.h"
#include "platform/file_system.h"

namespace kestrin::common {

// Asked when the target of a copy already exists: set success to say whether
// that target counts as a successful copy (nothing is copied either way).
using TOnExists = std::function<void(const std::string& source, const std::string& target, bool& success)>;
// Told of a failed copy attempt: "Source=..., Target=..., Error=<message> (<code>)".
using TOnError = std::function<void(const std::string& text)>;

// The date-time value of a file time (UTC milliseconds), in local time when toLocal.
platform::TDateTime FileTimeToDateTime(platform::TFileTime fileTime, bool toLocal);

struct TFileVersion {
  int Major = 0;
  int Minor = 0;
  int Release = 0;
  int Build = 0;
};

// The four-part version of fileName: the build's version when it is the
// running program's file; nullopt for any other file.
std::optional<TFileVersion> GetFileVersion(const std::string& fileName);
// "major.minor.release.build"; "0.0.0.0" for a file without a version.
std::string FileVersionText(const std::string& fileName);
// FileVersionText of the running program.
std::string ProgramVersionText();

// base + infix + N zero-padded to digits + "." + extension for the first
// N = 1 .. 10^digits - 1 that names no existing file; nullopt when all exist.
std::optional<std::string> UniqueFileName(const std::string& base, const std::string& extension, int digits,
                                          const std::string& infix);

// Copies source into each ";"-separated folder of locations (items trimmed),
// trying "<base>_001.<ext>" .. "_999" while the name is taken (base ends at
// the name's first "."); any other failure ends that location's attempts at
// once. A target is created exclusively and never overwritten;
// an existing one is judged by onExists; each failed attempt is told to
// onError, which may be empty. The answer is the name stored in the last
// location, nullopt when the last location could not take the file.
std::optional<std::string> CopyToLocations(const std::string& source, const std::string& locations,
                                           const TOnExists& onExists, const TOnError& onError);
// CopyToLocations, then deletes source, but only when every location received
// the file: the name stored in the last location, nullopt (source kept) when a
// location did not take it. Raises platform::EFileSystemError when source
// cannot be deleted.
std::optional<std::string> MoveToLocations(const std::string& source, const std::string& locations,
                                           const TOnExists& onExists, const TOnError& onError);

}  // namespace kestrin::common
