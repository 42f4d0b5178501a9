/*
 * Encodes and decodes values at the position of one stream, which the object either owns through
 * owned_ or only points to. Each fixed-width value is split into or built from little-endian bytes
 * by StoreLE and LoadLE and moves through ReadRaw or WriteRaw in one block, so short input fails
 * inside the stream's ReadBuffer. Strings and embedded streams are a tagged variable integer
 * length followed by raw bytes, and CheckCount bounds each length by the bytes left before a
 * buffer is sized.
 */
#include "encoding/hv_stream_int.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kestrin::common {

using platform::EReadError;
using platform::TMemoryStream;
using platform::TStream;

namespace {

// Variable-integer tags: the width of the signed value that follows.
constexpr uint8_t kTagInt8 = 2;
constexpr uint8_t kTagInt16 = 3;
constexpr uint8_t kTagInt32 = 4;
constexpr uint8_t kTagInt64 = 19;

// Writes the lowest byte first whatever the host byte order; shifting an unsigned copy fills with
// zeros even for a negative value. For 0x1234 as uint16_t, out receives 0x34 then 0x12.
template <class T>
void StoreLE(T value, unsigned char* out) {
  using U = std::make_unsigned_t<T>;
  U bits = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[i] = static_cast<unsigned char>(bits & 0xFFu);
    bits = static_cast<U>(bits >> 8);
  }
}

// Builds the value from the last byte down, shifting left each time, so bytes 0x34, 0x12 give
// 0x1234; converting back to T restores the sign of a negative value.
template <class T>
T LoadLE(const unsigned char* in) {
  using U = std::make_unsigned_t<T>;
  U bits = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) bits = static_cast<U>((bits << 8) | in[i]);
  return static_cast<T>(bits);
}

}  // namespace

// stream_ can take owned_.get() in the initializer list only because owned_ is declared before
// stream_; swapping the two fields would leave stream_ null.
ThvStreamInt::ThvStreamInt() : owned_(std::make_unique<TMemoryStream>()), stream_(owned_.get()) {}

ThvStreamInt::ThvStreamInt(TStream& stream) : stream_(&stream) {}

ThvStreamInt::ThvStreamInt(TStream* stream, bool createIfNil) : stream_(stream) {
  if (stream_ == nullptr) {
    if (!createIfNil) throw std::invalid_argument("ThvStreamInt: no stream given");
    owned_ = std::make_unique<TMemoryStream>();
    stream_ = owned_.get();
  }
}

ThvStreamInt::ThvStreamInt(std::unique_ptr<TStream> stream) : owned_(std::move(stream)), stream_(owned_.get()) {
  if (stream_ == nullptr) {
    owned_ = std::make_unique<TMemoryStream>();
    stream_ = owned_.get();
  }
}

ThvStreamInt::~ThvStreamInt() = default;

void ThvStreamInt::ReadRaw(void* buffer, std::size_t n) { stream_->ReadBuffer(buffer, n); }
void ThvStreamInt::WriteRaw(const void* buffer, std::size_t n) { stream_->WriteBuffer(buffer, n); }

bool ThvStreamInt::ReadBoolean() { return ReadByte() != 0; }
char ThvStreamInt::ReadChar() { return static_cast<char>(ReadByte()); }
char ThvStreamInt::ReadAnsiChar() { return static_cast<char>(ReadByte()); }

uint8_t ThvStreamInt::ReadByte() {
  unsigned char b;
  ReadRaw(&b, 1);
  return b;
}

uint16_t ThvStreamInt::ReadWord() {
  unsigned char b[2];
  ReadRaw(b, 2);
  return LoadLE<uint16_t>(b);
}

int32_t ThvStreamInt::ReadInteger() {
  unsigned char b[4];
  ReadRaw(b, 4);
  return LoadLE<int32_t>(b);
}

int64_t ThvStreamInt::ReadInt64() {
  unsigned char b[8];
  ReadRaw(b, 8);
  return LoadLE<int64_t>(b);
}

platform::Currency ThvStreamInt::ReadCurrency() { return platform::Currency::FromRaw(ReadInt64()); }

// The eight bytes are the double's bit pattern, so NaN and infinities round-trip through
// WriteDouble as well.
double ThvStreamInt::ReadDouble() { return std::bit_cast<double>(static_cast<uint64_t>(ReadInt64())); }

platform::TDateTime ThvStreamInt::ReadDateTime() { return ReadDouble(); }

void ThvStreamInt::WriteBoolean(bool value) { WriteByte(value ? 1 : 0); }
void ThvStreamInt::WriteChar(char value) { WriteByte(static_cast<uint8_t>(value)); }
void ThvStreamInt::WriteAnsiChar(char value) { WriteByte(static_cast<uint8_t>(value)); }

void ThvStreamInt::WriteByte(uint8_t value) { WriteRaw(&value, 1); }

void ThvStreamInt::WriteWord(uint16_t value) {
  unsigned char b[2];
  StoreLE(value, b);
  WriteRaw(b, 2);
}

void ThvStreamInt::WriteInteger(int32_t value) {
  unsigned char b[4];
  StoreLE(value, b);
  WriteRaw(b, 4);
}

void ThvStreamInt::WriteInt64(int64_t value) {
  unsigned char b[8];
  StoreLE(value, b);
  WriteRaw(b, 8);
}

void ThvStreamInt::WriteCurrency(platform::Currency value) { WriteInt64(value.raw); }

void ThvStreamInt::WriteDouble(double value) { WriteInt64(static_cast<int64_t>(std::bit_cast<uint64_t>(value))); }

void ThvStreamInt::WriteDateTime(platform::TDateTime value) { WriteDouble(value); }

int64_t ThvStreamInt::ReadVarInt() {
  switch (ReadByte()) {
    // Each narrow value is cast to its signed type before widening, so the single byte 0xFF reads
    // as -1, not 255.
    case kTagInt8: return static_cast<int8_t>(ReadByte());
    case kTagInt16: return static_cast<int16_t>(ReadWord());
    case kTagInt32: return ReadInteger();
    case kTagInt64: return ReadInt64();
    default: throw EhvStreamError("ReadVariableInt: invalid type");
  }
}

void ThvStreamInt::WriteVarInt(int64_t value) {
  // Tag and value go out in one write: this is on the path of every string.
  unsigned char b[9];
  std::size_t n;
  // The first range that holds the value picks the tag: 300 is outside int8 but inside int16, so
  // it goes out as tag 3 then 0x2C 0x01, three bytes in all.
  if (value >= INT8_MIN && value <= INT8_MAX) {
    b[0] = kTagInt8;
    StoreLE(static_cast<int8_t>(value), b + 1);
    n = 2;
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    b[0] = kTagInt16;
    StoreLE(static_cast<int16_t>(value), b + 1);
    n = 3;
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    b[0] = kTagInt32;
    StoreLE(static_cast<int32_t>(value), b + 1);
    n = 5;
  } else {
    b[0] = kTagInt64;
    StoreLE(value, b + 1);
    n = 9;
  }
  WriteRaw(b, n);
}

void ThvStreamInt::CheckCount(int64_t count, int64_t minItemSize) {
  if (count <= 0) return;
  if (minItemSize < 1) minItemSize = 1;
  // Dividing remaining by the item size instead of multiplying count cannot overflow: with 10
  // bytes left and minItemSize 2, up to 5 items pass and a count of 6 raises.
  int64_t remaining = std::max<int64_t>(stream_->Remaining(), 0);
  if (count > remaining / minItemSize) throw EReadError();
}

std::string ThvStreamInt::ReadChars(int64_t n) {
  // n is first capped at the stream's total size; CheckCount then compares it with the bytes after
  // the current position.
  n = std::min(n, stream_->Size());
  if (n <= 0) return {};
  CheckCount(n);
  std::string out(static_cast<std::size_t>(n), '\0');
  ReadRaw(out.data(), out.size());
  return out;
}

std::string ThvStreamInt::ReadString() { return ReadChars(ReadVarInt()); }

void ThvStreamInt::WriteString(std::string_view value) {
  WriteVarInt(static_cast<int64_t>(value.size()));
  if (!value.empty()) WriteRaw(value.data(), value.size());
}

void ThvStreamInt::ReadStream(TStream& dest) {
  // dest is emptied before the length is read, so it is left empty for a zero or negative length
  // and also when reading the length fails.
  dest.SetSize(0);
  dest.SetPosition(0);
  int64_t n = ReadVarInt();
  if (n <= 0) return;
  CheckCount(n);
  dest.CopyFrom(*stream_, n);
}

void ThvStreamInt::WriteStream(TStream* source) {
  int64_t size = source != nullptr ? source->Size() : 0;
  // A null source writes only the length 0, two bytes, which ReadStream reads back as an empty
  // block.
  WriteVarInt(size);
  if (size > 0) stream_->CopyFrom(*source, 0);
}

}  // namespace kestrin::common
