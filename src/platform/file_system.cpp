/*
 * Wraps Linux calls for file status, folder listing, exclusive copying, deletion and the program's
 * own path. StatX turns one statx result into the TFileInfo that GetFileInfo and ListFiles return,
 * using the modification time when no birth time comes back. Failures raise EFileSystemError with
 * errno and SystemErrorMessage text, while absence is answered as nullopt or false.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/fd_io.h"

namespace kestrin::platform {

// Example: tv_sec 5 and tv_nsec 999999999 give 5000 + 999 = 5999 ms.
TFileTime StatxFileTime(const struct statx_timestamp& t) {
  // Whole milliseconds, truncated (tv_nsec is never negative, so this floors).
  int64_t ms = t.tv_sec * 1000;
  return ms + static_cast<int64_t>(t.tv_nsec) / 1000000;
}

namespace {

std::optional<TFileInfo> StatX(int dirFd, const char* path, int flags) {
  struct statx sx {};
  if (::statx(dirFd, path, flags, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0) {
    return std::nullopt;
  }
  TFileInfo info;
  info.Size = static_cast<int64_t>(sx.stx_size);
  info.LastWriteTime = StatxFileTime(sx.stx_mtime);
  info.CreationTime = (sx.stx_mask & STATX_BTIME) != 0 ? StatxFileTime(sx.stx_btime) : info.LastWriteTime;
  info.IsDirectory = S_ISDIR(sx.stx_mode);
  return info;
}

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<TFileInfo> GetFileInfo(const std::string& path) {
  auto info = StatX(AT_FDCWD, path.c_str(), 0);
  // A failed statx leaves its reason in errno; ENOENT and ENOTDIR mean nothing exists at path, so
  // they become nullopt rather than an error.
  if (!info && errno != ENOENT && errno != ENOTDIR) {
    const int code = errno;
    throw EFileSystemError("Cannot read the times of " + path + ": " + SystemErrorMessage(code), code);
  }
  return info;
}

std::vector<TFileEntry> ListFiles(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) {
    const int code = errno;
    throw EFileSystemError("Cannot list folder " + folder + ": " + SystemErrorMessage(code), code);
  }
  std::vector<TFileEntry> entries;
  const int dirFd = ::dirfd(dir.get());
  errno = 0;
  // readdir is safe here: no other thread reads this directory stream.
  while (const dirent* d = ::readdir(dir.get())) {  // NOLINT(concurrency-mt-unsafe)
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct statx sx {};
    // Symbolic links are not followed: a link in a watched folder must not
    // make the service read a file elsewhere.
    if (::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0 || !S_ISREG(sx.stx_mode)) continue;
    // The first statx only checked the type without following links; this one reads size and
    // times, and the entry may vanish between the two calls.
    auto info = StatX(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW);
    if (!info) continue;  // removed while listing
    entries.push_back(TFileEntry{name, *info});
  }
  return entries;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow a final link, so a dangling link exists here; DirectoryExists uses stat
  // and does follow it.
  return ::lstat(path.c_str(), &st) == 0;
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CopyFileExclusive(const std::string& source, const std::string& target) {
  auto raise = [&](int code) {
    throw EFileSystemError("Cannot copy " + source + " to " + target + ": " + SystemErrorMessage(code), code);
  };
  FdCloser in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) raise(errno);
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) raise(errno);
  // A folder or device source is refused with EISDIR before any target is created.
  if (!S_ISREG(st.st_mode)) raise(EISDIR);

  // O_EXCL makes open fail with EEXIST when target exists, even one created since any earlier
  // check; the source's permission bits, masked to 0777, become the new file's mode.
  FdCloser out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777)};
  if (out.fd < 0) raise(errno);

  auto fail = [&](int code) {
    ::close(out.fd);
    // Marked closed so the FdCloser destructor does not close it again while the exception
    // unwinds.
    out.fd = -1;
    ::unlink(target.c_str());  // ours: created exclusively above
    raise(code);
  };

  std::vector<char> buffer(std::size_t{256} * 1024);
  for (;;) {
    const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (got == 0) break;
    if (!WriteAll(out.fd, buffer.data(), static_cast<std::size_t>(got))) fail(errno);
  }
  // Access and modification times both come from the source's stat; fsync then forces the data to
  // disk before the close.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.fd, times) != 0) fail(errno);
  if (::fsync(out.fd) != 0) fail(errno);
  const int fd = out.fd;
  // Released before close, so a failing close is not repeated by FdCloser.
  out.fd = -1;
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(target.c_str());
    raise(code);
  }
}

void DeleteFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    const int code = errno;
    throw EFileSystemError("Cannot delete " + path + ": " + SystemErrorMessage(code), code);
  }
}

std::string RunningProgramFile() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      const int code = errno;
      throw EFileSystemError("Cannot find the program's file (/proc/self/exe): " + SystemErrorMessage(code), code);
    }
    // readlink cuts a long name silently: a name that fills the buffer may be cut.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    // A result of exactly 4096 bytes may be cut, so the buffer grows to 8192 and readlink is asked
    // again.
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace kestrin::platform
