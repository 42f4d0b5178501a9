#pragma once
// Opening a booking file for reading only once no other program writes it.
// Where the file system grants a read lease, the lease answers whether any
// program holds the file open for writing; where it does not, a file whose
// size or modification time differs from its listing counts as still being
// written. Either way a file being written fails to open, as a file whose
// writer denies others access would.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/stream.h"

namespace kestrin::platform {

// The file is open for writing elsewhere, or changed since it was listed or
// while it was read; Info is the file as it was seen last.
class EFileBeingWritten : public EFOpenError {
 public:
  EFileBeingWritten(const std::string& message, const TFileInfo& info) : EFOpenError(message), info_(info) {}
  const TFileInfo& Info() const { return info_; }

 private:
  TFileInfo info_;
};

// Whether a read lease tells that nobody writes the file.
enum class TLeaseUse : uint8_t {
  WhereAllowed,  // a lease where the file system grants one, else the listing's values
  Never,         // the listing's values only
};

// A file taken for reading: its content and its size and times when taken.
struct TUnwrittenFile {
  // Positioned at 0; the content in memory for files up to kMaxInMemoryRead,
  // else the open file itself.
  std::unique_ptr<TStream> Stream;
  TFileInfo Info;
};

// Largest file read into memory whole.
inline constexpr int64_t kMaxInMemoryRead = int64_t{64} * 1024 * 1024;

// Opens path (never through a symbolic link, never a FIFO or device) when no
// program has it open for writing; listed, when given, is the file as it was
// listed. Raises EFOpenError with the path and the reason when the file cannot
// be opened or is not a regular file, and EFileBeingWritten when it is open for
// writing elsewhere or changes while it is read.
TUnwrittenFile OpenUnwrittenFile(const std::string& path, const TFileInfo* listed,
                                 TLeaseUse leases = TLeaseUse::WhereAllowed);

}  // namespace kestrin::platform
