/*
 * Opens a file for reading only when no other program appears to be writing it. The open is
 * non-blocking and does not follow links, and statx on the descriptor confirms a regular file.
 * When leases are allowed, taking and at once dropping a read lease detects a writer. Otherwise
 * the current size and write time are compared with the listing. Files up to kMaxInMemoryRead are
 * read into memory, with a one-byte probe past the size, then re-checked. Larger ones are handed
 * out as a read-only stream over the descriptor. The result always carries the file info taken
 * before reading.
 */
#include "platform/unwritten_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <optional>

namespace kestrin::platform {

namespace {

std::string Failure(const std::string& path, const std::string& reason) {
  return "Cannot open file \"" + path + "\". " + reason;
}

// A read-only stream over an open descriptor, which it closes.
class TReadOnlyFdStream : public TStream {
 public:
  // Takes ownership of fd; the destructor closes it.
  explicit TReadOnlyFdStream(int fd) : fd_(fd) {}
  ~TReadOnlyFdStream() override { ::close(fd_); }
  TReadOnlyFdStream(const TReadOnlyFdStream&) = delete;
  TReadOnlyFdStream& operator=(const TReadOnlyFdStream&) = delete;

  // Retries on EINTR; returns 0 at end of file.
  std::size_t Read(void* buffer, std::size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw EReadError();
    }
  }
  // Any write or resize throws EWriteError.
  std::size_t Write(const void* /*buffer*/, std::size_t /*n*/) override { throw EWriteError(); }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    // Any origin other than Beginning or Current maps to SEEK_END.
    const int whence = origin == SeekOrigin::Beginning ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(fd_, offset, whence);
    if (pos < 0) throw EReadError("Stream seek error");
    return pos;
  }
  // Calls fstat each time, so the size reflects any growth since the open.
  int64_t Size() const override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw EReadError();
    return st.st_size;
  }
  void SetSize(int64_t /*size*/) override { throw EWriteError(); }

 private:
  int fd_;
};

// Closes the descriptor on any throw in OpenUnwrittenFile; Release hands it over and sets -1, so
// the destructor skips the close.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  int Release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// A lease that breaks signals its holder (SIGIO by default, which would end
// the process). The lease is only held for an instant, but a writer opening
// the file in that instant must not end the service.
void IgnoreLeaseBreakSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    // Changes SIGIO only while it has the default action, so a handler installed elsewhere is
    // kept.
    if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {  // NOLINT
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;  // NOLINT
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGIO, &ignore, nullptr);
    }
  });
}

// statx on the descriptor itself (empty path with AT_EMPTY_PATH) describes the opened file even if
// the path is replaced. On failure it returns none and leaves errno for the caller. Without a
// birth time, creation time falls back to the last write time.
std::optional<TFileInfo> Status(int fd, bool& regular) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME,
              &sx) != 0) {
    return std::nullopt;
  }
  regular = S_ISREG(sx.stx_mode);
  TFileInfo info;
  info.Size = static_cast<int64_t>(sx.stx_size);
  info.LastWriteTime = StatxFileTime(sx.stx_mtime);
  info.CreationTime = (sx.stx_mask & STATX_BTIME) != 0 ? StatxFileTime(sx.stx_btime) : info.LastWriteTime;
  return info;
}

// Only size and last write time are compared; creation time is not.
bool SameContentState(const TFileInfo& a, const TFileInfo& b) {
  return a.Size == b.Size && a.LastWriteTime == b.LastWriteTime;
}

}  // namespace

TUnwrittenFile OpenUnwrittenFile(const std::string& path, const TFileInfo* listed, TLeaseUse leases) {
  // Non-blocking, so that a FIFO put in the file's place cannot hang the open.
  FdGuard fd{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)};
  if (fd.fd < 0) {
    const int code = errno;
    throw EFOpenError(Failure(path, SystemErrorMessage(code)));
  }
  bool regular = false;
  std::optional<TFileInfo> before = Status(fd.fd, regular);
  if (!before) throw EFOpenError(Failure(path, SystemErrorMessage(errno)));
  if (!regular) throw EFOpenError(Failure(path, "It is not a regular file"));

  bool leased = false;
  if (leases == TLeaseUse::WhereAllowed) {
    IgnoreLeaseBreakSignal();
    // A read lease is refused with EAGAIN while any process holds the file open for writing. Other
    // failures fall through to the listing check.
    if (::fcntl(fd.fd, F_SETLEASE, F_RDLCK) == 0) {
      ::fcntl(fd.fd, F_SETLEASE, F_UNLCK);
      leased = true;
    } else if (errno == EAGAIN) {
      throw EFileBeingWritten(Failure(path, "The file is open for writing by another program"), *before);
    }
  }
  // Without a lease, a change since the listing is the sign of a writer.
  if (!leased && listed != nullptr && !SameContentState(*before, *listed)) {
    throw EFileBeingWritten(Failure(path, "The file is still being written"), *before);
  }
  // Clears O_NONBLOCK so the reads below and the stream block normally.
  const int flags = ::fcntl(fd.fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK);

  TUnwrittenFile result;
  result.Info = *before;
  // For a stream, no after-read check is made.
  if (before->Size > kMaxInMemoryRead) {
    result.Stream = std::make_unique<TReadOnlyFdStream>(fd.Release());
    return result;
  }
  auto memory = std::make_unique<TMemoryStream>();
  std::string& bytes = memory->Bytes();
  // Worked example: a size of 100 fills 100 bytes, grows to 101 and reads 0, so have stays 100. A
  // file that grew leaves have at 101, and the check below throws.
  bytes.resize(static_cast<std::size_t>(before->Size));
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      // Read one byte past the size seen: a file that grew is being written.
      if (bytes.size() >= static_cast<std::size_t>(kMaxInMemoryRead)) break;
      bytes.resize(have + 1);
    }
    const ssize_t got = ::read(fd.fd, bytes.data() + have, bytes.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      throw EFOpenError(Failure(path, SystemErrorMessage(code)));
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  // Drops the unused probe byte.
  bytes.resize(have);
  std::optional<TFileInfo> after = Status(fd.fd, regular);
  if (!after || !SameContentState(*before, *after) || static_cast<int64_t>(have) != before->Size) {
    // Reports the info taken after reading when statx succeeded, otherwise the info from before.
    throw EFileBeingWritten(Failure(path, "The file changed while it was read"), after.value_or(*before));
  }
  result.Stream = std::move(memory);
  return result;
}

}  // namespace kestrin::platform
