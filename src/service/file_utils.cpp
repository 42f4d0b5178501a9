/*
 * Copies one file into several folders without overwriting anything, and also answers version
 * text, free numbered names and file-time conversion. CopyEach drives the copying: SplitLocations
 * yields trimmed folder items, the attempt lambda makes one exclusive copy and reports each
 * failure to onError, and a loop retries numbered names while the target exists. MoveToLocations
 * deletes the source only after CopyEach reports that every location succeeded.
 */
#include "service/file_utils.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "kestrin_version.h"
#include "platform/ascii_text.h"

namespace kestrin::common {

namespace {

// Splits at each ';' and trims spaces and tabs, keeping empty pieces: "a; ;b;" gives "a", "", "b",
// "", and an empty string gives one empty item, which then fails with ENOENT.
std::vector<std::string> SplitLocations(const std::string& locations) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const auto end = locations.find(';', start);
    const std::string_view item =
        std::string_view(locations).substr(start, end == std::string::npos ? end : end - start);
    items.emplace_back(platform::TrimView(item, " \t"));
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

// Result of one CopyEach pass; allSucceeded drops to false at the first failed location and stays
// false.
struct TCopyRun {
  std::optional<std::string> lastName;  // the name stored in the last location
  bool allSucceeded = true;
};

// The routine behind CopyToLocations and MoveToLocations.
TCopyRun CopyEach(const std::string& source, const std::string& locations, const TOnExists& onExists,
                  const TOnError& onError) {
  // Base and extension split at the first dot: "data.tar.gz" gives base "data" and extension
  // "tar.gz", so its numbered name is "data_001.tar.gz"; "README" becomes "README_001".
  const std::string fileName = std::filesystem::path(source).filename().string();
  const auto dot = fileName.find('.');
  const std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
  std::string name = fileName;

  // 0 when the copy is there, else the system's error code.
  auto attempt = [&](const std::string& folder) {
    const std::string target = folder + name;
    int code = 0;
    if (folder.empty()) {
      code = ENOENT;  // an empty location item names no folder
    } else {
      try {
        platform::CopyFileExclusive(source, target);
        return 0;
      } catch (const platform::EFileSystemError& e) {
        code = e.Code();
      }
      if (code == EEXIST) {
        // Already there, or appeared meanwhile: never overwritten; onExists judges it.
        bool success = false;
        // With no onExists, success stays false, so an existing target is reported and then
        // retried under a numbered name.
        if (onExists) onExists(source, target, success);
        if (success) return 0;
      }
    }
    // Each rejected attempt is reported, so one location can produce up to 1000 messages when
    // every numbered name is taken.
    if (onError) {
      onError("Source=" + source + ", Target=" + target + ", Error=" + platform::SystemErrorMessage(code) + " (" +
              std::to_string(code) + ")");
    }
    return code;
  };

  TCopyRun run;
  for (const std::string& item : SplitLocations(locations)) {
    // A trailing '/' is added so that target is folder plus name; an empty item stays empty and is
    // caught inside attempt.
    const std::string folder = item.empty() || item.back() == '/' ? item : item + "/";
    int code = attempt(folder);
    // A numbered name only helps when the name is taken: any other failure
    // (a folder that is missing or cannot be written, a source that cannot
    // be read) would fail the same way for each of them.
    for (int i = 1; code == EEXIST && i <= 999; ++i) {
      name = base + "_" + platform::ZeroPad(i, 3) + (extension.empty() ? std::string() : "." + extension);
      code = attempt(folder);
    }
    const bool ok = code == 0;
    // Overwritten for each location, so a failure at the last location yields nullopt even after
    // earlier successes.
    run.lastName = ok ? std::optional<std::string>(name) : std::nullopt;
    if (!ok) run.allSucceeded = false;
  }
  return run;
}

}  // namespace

platform::TDateTime FileTimeToDateTime(platform::TFileTime fileTime, bool toLocal) {
  return toLocal ? platform::UnixMsToLocalDateTime(fileTime) : platform::UnixMsToDateTime(fileTime);
}

std::optional<TFileVersion> GetFileVersion(const std::string& fileName) {
  std::error_code ec;
  // A missing file sets ec and gives nullopt instead of throwing.
  if (!std::filesystem::equivalent(fileName, platform::RunningProgramFile(), ec) || ec) return std::nullopt;
  return TFileVersion{KESTRIN_VERSION_MAJOR + 0, KESTRIN_VERSION_MINOR + 0, KESTRIN_VERSION_RELEASE + 0,
                      KESTRIN_VERSION_BUILD + 0};
}

std::string FileVersionText(const std::string& fileName) {
  const TFileVersion v = GetFileVersion(fileName).value_or(TFileVersion{});
  return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Release) + "." +
         std::to_string(v.Build);
}

std::string ProgramVersionText() { return FileVersionText(platform::RunningProgramFile()); }

std::optional<std::string> UniqueFileName(const std::string& base, const std::string& extension, int digits,
                                          const std::string& infix) {
  if (digits <= 0) return std::nullopt;
  // Clamped to 18 so that limit, 10^digits, fits in int64_t. With digits 3, base "log", infix "_"
  // and extension "txt", the candidates run from "log_001.txt" to "log_999.txt"; 000 is never
  // tried.
  if (digits > 18) digits = 18;
  int64_t limit = 1;
  for (int i = 0; i < digits; ++i) limit *= 10;
  for (int64_t n = 1; n < limit; ++n) {
    std::string candidate = base + infix + platform::ZeroPad(n, digits) + "." + extension;
    if (!platform::FileExists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> CopyToLocations(const std::string& source, const std::string& locations,
                                           const TOnExists& onExists, const TOnError& onError) {
  return CopyEach(source, locations, onExists, onError).lastName;
}

std::optional<std::string> MoveToLocations(const std::string& source, const std::string& locations,
                                           const TOnExists& onExists, const TOnError& onError) {
  TCopyRun run = CopyEach(source, locations, onExists, onError);
  // The source is kept when any location failed; DeleteFile runs only once every copy exists.
  if (!run.lastName || !run.allSucceeded) return std::nullopt;
  platform::DeleteFile(source);
  return std::move(run.lastName);
}

}  // namespace kestrin::common
