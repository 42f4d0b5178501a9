#include "platform/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/file_mask.h"

namespace kestrin::platform {

void ScanFolderFiles(const std::string& folder, std::string_view mask, const TFolderScanEvent& onFile) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) {
    const int code = errno;
    throw EFileSystemError("Cannot list folder " + folder + ": " + SystemErrorMessage(code), code);
  }
  const int dirFd = ::dirfd(dir.get());
  TFileEntry entry;
  for (;;) {
    errno = 0;
    // readdir is safe here: no other thread reads this directory stream.
    const dirent* d = ::readdir(dir.get());  // NOLINT(concurrency-mt-unsafe)
    if (d == nullptr) {
      if (errno != 0) {
        const int code = errno;
        throw EFileSystemError("Cannot list folder " + folder + ": " + SystemErrorMessage(code), code);
      }
      return;
    }
    // The entry type spares a status call for what is certainly not a file.
    if (d->d_type != DT_REG && d->d_type != DT_UNKNOWN) continue;
    const std::string_view name = d->d_name;
    if (name == "." || name == ".." || !MatchFileMask(name, mask)) continue;
    struct statx sx {};
    // Links are not followed: a link in a watched folder must not make the
    // service read a file elsewhere.
    if (::statx(dirFd, d->d_name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0) {
      continue;  // removed while listing
    }
    if (!S_ISREG(sx.stx_mode)) continue;
    entry.Name.assign(name);
    entry.Info.Size = static_cast<int64_t>(sx.stx_size);
    entry.Info.LastWriteTime = StatxFileTime(sx.stx_mtime);
    entry.Info.CreationTime = (sx.stx_mask & STATX_BTIME) != 0 ? StatxFileTime(sx.stx_btime) : entry.Info.LastWriteTime;
    entry.Info.IsDirectory = false;
    if (!onFile(entry)) return;
  }
}

}  // namespace kestrin::platform
