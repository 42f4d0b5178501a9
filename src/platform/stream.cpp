/*
 * Implements the byte streams: TStream's exact-length, copy and read-to-end helpers are built on
 * the virtual Read, Write, Seek and Size, which TMemoryStream (a string plus a cursor) and
 * TFileStream (a POSIX file descriptor) supply. ReadBuffer and WriteBuffer loop over partial
 * transfers and raise on a transfer of 0 bytes, so a primitive reports end of data or failure just
 * by returning 0. The whole-file helpers open a TFileStream and go through ReadRest or
 * WriteBuffer.
 */
#include "platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace kestrin::platform {

// A short read is fine; only a Read returning 0 before n bytes arrive raises, which also covers
// TFileStream turning a system error into 0.
void TStream::ReadBuffer(void* buffer, std::size_t n) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    std::size_t got = Read(out + done, n - done);
    if (got == 0) throw EReadError();
    done += got;
  }
}

void TStream::WriteBuffer(const void* buffer, std::size_t n) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    std::size_t put = Write(in + done, n - done);
    if (put == 0) throw EWriteError();
    done += put;
  }
}

// With count 0, source is rewound and count becomes its size, so an empty source copies nothing
// and returns 0. A nonzero count starts at source's current position and raises EReadError if
// fewer bytes remain.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  char buffer[64 * 1024];
  int64_t left = count;
  while (left > 0) {
    // Chunks are at most 64 KiB; e.g. count 150000 moves 65536, 65536, then 18928 bytes.
    auto chunk = static_cast<std::size_t>(std::min<int64_t>(left, sizeof buffer));
    source.ReadBuffer(buffer, chunk);
    WriteBuffer(buffer, chunk);
    left -= static_cast<int64_t>(chunk);
  }
  return count;
}

std::string TStream::ReadRest() {
  int64_t left = Remaining();
  std::string out;
  // A position at or past the end gives an empty string.
  if (left <= 0) return out;
  out.resize(static_cast<std::size_t>(left));
  ReadBuffer(out.data(), out.size());
  return out;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t n) {
  // Seek may leave the position past the end; reading there returns 0.
  if (pos_ >= data_.size()) return 0;
  std::size_t got = std::min(n, data_.size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, got);
  pos_ += got;
  return got;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t n) {
  if (n == 0) return 0;
  // resize fills any gap between the old end and pos_ with zero bytes before the copy.
  if (pos_ + n > data_.size()) data_.resize(pos_ + n);
  std::memcpy(data_.data() + pos_, buffer, n);
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::Beginning ? 0
                 : origin == SeekOrigin::Current ? static_cast<int64_t>(pos_)
                                                 : static_cast<int64_t>(data_.size());
  int64_t target = base + offset;
  // Only the lower bound is clamped: End with offset 10 on 5 bytes gives position 15, where Read
  // returns 0 and Write zero-fills up to it.
  if (target < 0) target = 0;
  pos_ = static_cast<std::size_t>(target);
  return target;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<std::size_t>(std::max<int64_t>(size, 0)));
  if (pos_ > data_.size()) pos_ = data_.size();
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  data_ = ReadFileBytes(path);
  pos_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) const { WriteFileBytes(path, data_); }

void TMemoryStream::LoadFromStream(TStream& source) {
  // Rewinding first loads the whole of source, not just its rest.
  source.SetPosition(0);
  data_ = source.ReadRest();
  pos_ = 0;
}

namespace {
std::string OpenFailure(const std::string& path, int err) {
  return "Cannot open file \"" + path + "\". " + SystemErrorMessage(err);
}
}  // namespace

TFileStream::TFileStream(const std::string& path, FileMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileMode::OpenRead: flags |= O_RDONLY; break;
    case FileMode::OpenReadWrite: flags |= O_RDWR; break;
    case FileMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    // O_EXCL fails on any existing name and O_NOFOLLOW fails with ELOOP on a symbolic link, so
    // both cases map to EFileExists below.
    case FileMode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
  }
  fd_ = ::open(path.c_str(), flags, 0644);
  if (fd_ < 0) {
    // errno is saved before other calls can change it.
    const int error = errno;
    if (mode == FileMode::CreateNew && (error == EEXIST || error == ELOOP)) {
      throw EFileExists(OpenFailure(path, error));
    }
    throw EFOpenError(OpenFailure(path, error));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t TFileStream::Read(void* buffer, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buffer, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    // EINTR retries; any other error returns 0, which ReadBuffer reports as EReadError.
    if (errno != EINTR) return 0;
  }
}

std::size_t TFileStream::Write(const void* buffer, std::size_t n) {
  for (;;) {
    ssize_t put = ::write(fd_, buffer, n);
    if (put >= 0) return static_cast<std::size_t>(put);
    if (errno != EINTR) return 0;
  }
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekOrigin::Beginning ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(fd_, offset, whence);
  if (pos < 0) throw EStreamError("Seek failed: " + SystemErrorMessage(errno));
  return pos;
}

int64_t TFileStream::Size() const {
  struct stat st {};
  // An fstat failure gives size 0 rather than an exception.
  if (::fstat(fd_, &st) != 0) return 0;
  return st.st_size;
}

void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(fd_, size) != 0) throw EWriteError();
  // Shrinking below the position moves it to the new end.
  if (Position() > size) SetPosition(size);
}

std::string ReadFileBytes(const std::string& path) {
  TFileStream file(path, FileMode::OpenRead);
  return file.ReadRest();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  TFileStream file(path, FileMode::Create);
  file.WriteBuffer(bytes.data(), bytes.size());
}

}  // namespace kestrin::platform
