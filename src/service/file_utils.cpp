#include "service/file_utils.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "kestrin_version.h"

namespace kestrin::common {

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitLocations(const std::string& locations) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const auto end = locations.find(';', start);
    items.push_back(Trim(locations.substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

std::string ZeroPad(int64_t n, int digits) {
  std::string text = std::to_string(n);
  if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return text;
}

struct TCopyRun {
  bool lastSucceeded = false;
  bool allSucceeded = true;
};

// The routine behind CopyToLocations and MoveToLocations.
TCopyRun CopyEach(const std::string& source, const std::string& locations, std::string& newName,
                  const TOnExists& onExists, const TOnError& onError) {
  newName.clear();
  const std::string fileName = std::filesystem::path(source).filename().string();
  const auto dot = fileName.find('.');
  const std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
  std::string name = fileName;

  auto attempt = [&](const std::string& folder) {
    const std::string target = folder + name;
    int code = 0;
    if (folder.empty()) {
      code = ENOENT;  // an empty location item names no folder
    } else {
      const auto result = platform::CopyFileExclusive(source, target);
      code = result.Code;
      if (code == EEXIST) {
        // Already there, or appeared meanwhile: never overwritten; onExists judges it.
        bool success = false;
        if (onExists) onExists(source, target, success);
        if (success) return true;
      } else if (result.Ok()) {
        return true;
      }
    }
    if (onError) {
      onError("Source=" + source + ", Target=" + target + ", Error=" + platform::SystemErrorMessage(code) + " (" +
              std::to_string(code) + ")");
    }
    return false;
  };

  TCopyRun run;
  for (const std::string& item : SplitLocations(locations)) {
    const std::string folder = item.empty() || item.back() == '/' ? item : item + "/";
    bool ok = attempt(folder);
    for (int i = 1; !ok && i <= 999; ++i) {
      name = base + "_" + ZeroPad(i, 3) + (extension.empty() ? std::string() : "." + extension);
      ok = attempt(folder);
    }
    run.lastSucceeded = ok;
    if (!ok) run.allSucceeded = false;
  }
  if (run.lastSucceeded) newName = name;
  return run;
}

}  // namespace

platform::TDateTime FileTimeToDateTime(platform::TFileTime fileTime, bool toLocal) {
  return toLocal ? platform::UnixMsToLocalDateTime(fileTime) : platform::UnixMsToDateTime(fileTime);
}

bool GetFileVersion(const std::string& fileName, int& major, int& minor, int& release, int& build) {
  major = minor = release = build = 0;
  std::error_code ec;
  const std::string program = platform::RunningProgramFile();
  if (program.empty() || !std::filesystem::equivalent(fileName, program, ec) || ec) return false;
  major = KESTRIN_VERSION_MAJOR + 0;
  minor = KESTRIN_VERSION_MINOR + 0;
  release = KESTRIN_VERSION_RELEASE + 0;
  build = KESTRIN_VERSION_BUILD + 0;
  return true;
}

std::string FileVersionText(const std::string& fileName) {
  int major, minor, release, build;
  GetFileVersion(fileName, major, minor, release, build);
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release) + "." +
         std::to_string(build);
}

std::string ProgramVersionText() { return FileVersionText(platform::RunningProgramFile()); }

std::string UniqueFileName(const std::string& base, const std::string& extension, int digits,
                           const std::string& infix) {
  if (digits <= 0) return {};
  if (digits > 18) digits = 18;
  int64_t limit = 1;
  for (int i = 0; i < digits; ++i) limit *= 10;
  for (int64_t n = 1; n < limit; ++n) {
    std::string candidate = base + infix + ZeroPad(n, digits) + "." + extension;
    if (!platform::FileExists(candidate)) return candidate;
  }
  return {};
}

bool CopyToLocations(const std::string& source, const std::string& locations, std::string& newName,
                     const TOnExists& onExists, const TOnError& onError) {
  return CopyEach(source, locations, newName, onExists, onError).lastSucceeded;
}

bool MoveToLocations(const std::string& source, const std::string& locations, std::string& newName,
                     const TOnExists& onExists, const TOnError& onError) {
  newName.clear();
  const TCopyRun run = CopyEach(source, locations, newName, onExists, onError);
  if (!run.lastSucceeded || !run.allSucceeded) return false;
  return platform::DeleteFileError(source) == 0;
}

}  // namespace kestrin::common
