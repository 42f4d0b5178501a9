#pragma once
// The one binary encoding of every stored or transmitted object: fixed-width
// little-endian values, and strings and embedded streams as a tagged variable
// integer length followed by the raw bytes.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/currency.h"
#include "platform/date_time.h"
#include "platform/stream.h"

namespace kestrin::common {

// Raised for a variable-integer tag that is not one of 2, 3, 4 or 19.
class EhvStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and writes values at the current position of a stream. Short input
// raises platform::EReadError ("Stream read error"); every length or count is
// checked against the bytes that remain before anything is allocated.
class ThvStreamInt {
 public:
  // Owns a new, empty memory stream.
  ThvStreamInt();
  // Works on stream without owning it.
  explicit ThvStreamInt(platform::TStream& stream);
  // With a null stream and createIfNil, owns a new memory stream; a null
  // stream without createIfNil raises std::invalid_argument.
  ThvStreamInt(platform::TStream* stream, bool createIfNil);
  // Takes ownership of stream.
  explicit ThvStreamInt(std::unique_ptr<platform::TStream> stream);
  virtual ~ThvStreamInt();
  ThvStreamInt(const ThvStreamInt&) = delete;
  ThvStreamInt& operator=(const ThvStreamInt&) = delete;

  // The stream read and written.
  platform::TStream& Stream() { return *stream_; }
  // True when the stream is freed with this object.
  bool OwnsStream() const { return owned_ != nullptr; }

  // Fixed-width readers; each raises EReadError when the stream ends early.
  virtual bool ReadBoolean();
  virtual char ReadChar();
  virtual char ReadAnsiChar();
  virtual platform::Currency ReadCurrency();
  virtual double ReadDouble();
  virtual platform::TDateTime ReadDateTime();
  virtual int64_t ReadInt64();
  virtual int32_t ReadInteger();
  virtual uint8_t ReadByte();
  virtual uint16_t ReadWord();
  // Empties dest, then copies a length-prefixed block into it (dest's
  // position ends after the bytes); raises EReadError when it is cut short.
  virtual void ReadStream(platform::TStream& dest);
  // A length-prefixed string; raises EReadError when it is cut short.
  virtual std::string ReadString();

  virtual void WriteBoolean(bool value);
  virtual void WriteChar(char value);
  virtual void WriteAnsiChar(char value);
  virtual void WriteCurrency(platform::Currency value);
  virtual void WriteDouble(double value);
  virtual void WriteDateTime(platform::TDateTime value);
  virtual void WriteInt64(int64_t value);
  virtual void WriteInteger(int32_t value);
  virtual void WriteByte(uint8_t value);
  virtual void WriteWord(uint16_t value);
  // Writes the size of source (0 for none), then the whole of source from its
  // first byte; source's position ends at its end.
  virtual void WriteStream(platform::TStream* source);
  void WriteStream(platform::TStream& source) { WriteStream(&source); }
  virtual void WriteString(std::string_view value);

  // A tagged variable integer, sign-extended to 64 bits; raises EhvStreamError
  // "ReadVariableInt: invalid type" for an unknown tag (left after the tag).
  int64_t ReadVarInt();
  // Writes value with the smallest tag whose signed range holds it.
  void WriteVarInt(int64_t value);
  // Exactly n bytes read in one block; n above the stream's size is first
  // reduced to it, n <= 0 gives "", and fewer remaining bytes raise EReadError.
  std::string ReadChars(int64_t n);

  // Raises EReadError unless count items of at least minItemSize bytes each
  // can still follow in the stream; call before allocating for a count.
  void CheckCount(int64_t count, int64_t minItemSize = 1);

 private:
  void ReadRaw(void* buffer, std::size_t n);
  void WriteRaw(const void* buffer, std::size_t n);

  std::unique_ptr<platform::TStream> owned_;
  platform::TStream* stream_ = nullptr;
};

}  // namespace kestrin::common
