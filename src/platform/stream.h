#pragma once
// Byte streams: the one abstraction every stored or transmitted object is read
// from and written to. Position and size are 64-bit.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::platform {

// Failures of stream access; messages are the ones callers and logs expect.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
// FileMode::CreateNew found the name taken (by a file, folder or link).
class EFileExists : public EFOpenError {
 public:
  using EFOpenError::EFOpenError;
};

enum class SeekOrigin { Beginning, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to n bytes; returns how many were read (0 at the end).
  virtual std::size_t Read(void* buffer, std::size_t n) = 0;
  // Writes up to n bytes; returns how many were written.
  virtual std::size_t Write(const void* buffer, std::size_t n) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Size() const = 0;
  // Grows or truncates the stream; the position is kept within the new size.
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(int64_t pos) { Seek(pos, SeekOrigin::Beginning); }
  // Bytes between the position and the end.
  int64_t Remaining() { return Size() - Position(); }

  // Reads exactly n bytes or raises EReadError ("Stream read error").
  void ReadBuffer(void* buffer, std::size_t n);
  // Writes exactly n bytes or raises EWriteError ("Stream write error").
  void WriteBuffer(const void* buffer, std::size_t n);
  void WriteText(std::string_view text) { WriteBuffer(text.data(), text.size()); }
  // Copies count bytes from source's position; count 0 copies the whole of
  // source from its first byte. Returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
  // The bytes from the position to the end, read in one block.
  std::string ReadRest();
};

// A growable stream held in memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : data_(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t n) override;
  std::size_t Write(const void* buffer, std::size_t n) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  void Clear() {
    data_.clear();
    pos_ = 0;
  }
  const std::string& Bytes() const { return data_; }
  std::string& Bytes() { return data_; }
  // Loads the whole file (position 0) or raises EFOpenError.
  void LoadFromFile(const std::string& path);
  // Writes the whole stream to a file, replacing it; raises EFOpenError/EWriteError.
  void SaveToFile(const std::string& path) const;
  void LoadFromStream(TStream& source);

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

// Create empties an existing file; CreateNew makes a new file and raises
// EFileExists when the name is taken, never following a symbolic link.
enum class FileMode { OpenRead, OpenReadWrite, Create, CreateNew };

// A stream over an open file descriptor.
class TFileStream : public TStream {
 public:
  // Opens path or raises EFOpenError with the file name and the system's reason.
  TFileStream(const std::string& path, FileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::size_t Read(void* buffer, std::size_t n) override;
  std::size_t Write(const void* buffer, std::size_t n) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() const override;
  void SetSize(int64_t size) override;
  int Handle() const { return fd_; }

 private:
  int fd_ = -1;
};

// Whole-file helpers; raise EFOpenError / EReadError / EWriteError.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace kestrin::platform
