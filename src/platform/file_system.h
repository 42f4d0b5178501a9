#pragma once
// File times, folder listings, exclusive copies and deletion over the Linux
// file system. File times are Unix milliseconds (UTC), truncated to whole
// milliseconds; sizes are 64-bit.
//
// A file operation that fails raises EFileSystemError, whose message names the
// operation, the path and the system's reason. Questions ("does it exist",
// "what are its times") are answered, not raised: a missing file is an answer.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system_error.h"

struct statx_timestamp;

namespace kestrin::platform {

// A file operation that failed; Code is the system error number.
class EFileSystemError : public std::runtime_error {
 public:
  EFileSystemError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// Milliseconds since 1970-01-01 00:00 UTC.
using TFileTime = int64_t;

// A time statx gave, in whole milliseconds, truncated.
TFileTime StatxFileTime(const struct statx_timestamp& t);

struct TFileInfo {
  int64_t Size = 0;
  // The birth time where the file system keeps one, else the modification
  // time (never the status-change time).
  TFileTime CreationTime = 0;
  TFileTime LastWriteTime = 0;
  bool IsDirectory = false;
};

// One regular file of a folder listing.
struct TFileEntry {
  std::string Name;  // without folder
  TFileInfo Info;
};

// The size and times of path (symbolic links followed); nullopt when there is
// no such file; raises EFileSystemError when it exists but cannot be read.
std::optional<TFileInfo> GetFileInfo(const std::string& path);
// The regular files of folder (not folders, not symbolic links), in no set
// order; raises EFileSystemError when the folder cannot be read.
std::vector<TFileEntry> ListFiles(const std::string& folder);

// True when path names an existing file of any kind (a dangling link counts).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Copies source to a new file target: the target is created exclusively (an
// existing file is never overwritten), filled, flushed to disk and given the
// source's modification time. Raises EFileSystemError on failure, with Code
// EEXIST when the target exists (also when it appeared meanwhile); a failed
// copy removes the target it created.
void CopyFileExclusive(const std::string& source, const std::string& target);
// Deletes a file; raises EFileSystemError when it cannot (ENOENT when there is none).
void DeleteFile(const std::string& path);

// The running program's file (from /proc/self/exe), never cut however long;
// raises EFileSystemError when it cannot be read.
std::string RunningProgramFile();

}  // namespace kestrin::platform
