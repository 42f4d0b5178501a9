#include "text/text_stream_wrapper.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include "text/text_routines.h"
#include "platform/format.h"

namespace kestrin::common {

using platform::EReadError;
using platform::TMemoryStream;
using platform::TStream;

namespace {

// One operation's view of the stream: scans whole runs of bytes instead of
// one virtual call per byte, and puts the stream's position back where the
// operation stopped. A memory stream is read in place; any other stream is
// read in growing chunks. Nothing is cached between operations, so the
// stream may be used directly in between.
class Cursor {
 public:
  explicit Cursor(TStream& stream) : stream_(stream), pos_(stream.Position()) {
    if (typeid(stream) == typeid(TMemoryStream)) {
      memory_ = &static_cast<TMemoryStream&>(stream).Bytes();
      size_ = static_cast<int64_t>(memory_->size());
    } else {
      size_ = stream.Size();
    }
  }

  int64_t Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  bool AtEnd() const { return pos_ >= size_; }

  // The bytes that follow the position without another read; empty only at the end.
  std::string_view Peek() {
    if (pos_ >= size_) return {};
    if (memory_) return std::string_view(*memory_).substr(static_cast<std::size_t>(pos_));
    if (pos_ < chunkStart_ || pos_ >= chunkStart_ + static_cast<int64_t>(chunk_.size())) Fill();
    return std::string_view(chunk_).substr(static_cast<std::size_t>(pos_ - chunkStart_));
  }

  void Advance(std::size_t n) { pos_ += static_cast<int64_t>(n); }

  // Leaves the stream's position where this operation stopped.
  void Commit() { stream_.SetPosition(pos_); }

  // Out of bytes: what remained counts as consumed, then the read error.
  [[noreturn]] void Fail() {
    pos_ = std::max(pos_, size_);
    Commit();
    throw EReadError();
  }

 private:
  void Fill() {
    const auto want = static_cast<std::size_t>(std::min<int64_t>(nextChunk_, size_ - pos_));
    chunk_.resize(want);
    stream_.SetPosition(pos_);
    const std::size_t got = stream_.Read(chunk_.data(), want);
    chunk_.resize(got);
    chunkStart_ = pos_;
    if (got == 0) size_ = pos_;  // the stream ended before its reported size
    nextChunk_ = std::min<int64_t>(nextChunk_ * 4, int64_t{64} * 1024);
  }

  TStream& stream_;
  const std::string* memory_ = nullptr;
  int64_t pos_ = 0;
  int64_t size_ = 0;
  std::string chunk_;
  int64_t chunkStart_ = 0;
  int64_t nextChunk_ = 256;
};

using CharSet = std::array<bool, 256>;

CharSet MakeSet(std::string_view chars) {
  CharSet set{};
  for (char c : chars) set[static_cast<unsigned char>(c)] = true;
  return set;
}

std::size_t FindInSet(std::string_view v, const CharSet& set) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (set[static_cast<unsigned char>(v[i])]) return i;
  return std::string_view::npos;
}

// After a CR delimiter: an LF that follows belongs to it.
void TakeLFAfterCR(Cursor& cursor) {
  std::string_view next = cursor.Peek();
  if (!next.empty() && next.front() == '\n') cursor.Advance(1);
}

// Reads up to the end of the line; appends the characters to line when given.
void ReadLineInto(TStream& stream, std::string* line) {
  Cursor cursor(stream);
  while (!cursor.AtEnd()) {
    std::string_view v = cursor.Peek();
    const std::size_t at = v.find_first_of("\r\n");
    if (at == std::string_view::npos) {
      if (line) line->append(v);
      cursor.Advance(v.size());
      continue;
    }
    if (line) line->append(v.substr(0, at));
    cursor.Advance(at + 1);
    if (v[at] == '\r') TakeLFAfterCR(cursor);
    break;
  }
  cursor.Commit();
}

std::string ReadExactly(TStream& stream, int64_t count) {
  if (count <= 0) return {};
  Cursor cursor(stream);
  // Checked before anything is allocated: a hostile width cannot claim memory.
  if (cursor.Remaining() < count) cursor.Fail();
  std::string out;
  out.reserve(static_cast<std::size_t>(count));
  while (static_cast<int64_t>(out.size()) < count) {
    std::string_view v = cursor.Peek();
    if (v.empty()) cursor.Fail();
    v = v.substr(0, static_cast<std::size_t>(count - static_cast<int64_t>(out.size())));
    out.append(v);
    cursor.Advance(v.size());
  }
  cursor.Commit();
  return out;
}

// Reads through the first delimiter; answers whether it was found. text gets
// what preceded it, or everything read when the stream ended first.
bool ReadUntilFound(TStream& stream, std::string_view delimiter, std::string& text) {
  text.clear();
  if (delimiter.empty()) return false;
  const std::size_t len = delimiter.size();
  Cursor cursor(stream);
  while (!cursor.AtEnd()) {
    std::string_view v = cursor.Peek();
    std::size_t end = std::string_view::npos;  // where the delimiter ends within v
    // A delimiter that began in an earlier chunk.
    for (std::size_t k = std::min(len - 1, text.size()); k >= 1 && end == std::string_view::npos; --k) {
      if (v.size() >= len - k && text.compare(text.size() - k, k, delimiter.substr(0, k)) == 0 &&
          v.substr(0, len - k) == delimiter.substr(k))
        end = len - k;
    }
    if (end == std::string_view::npos) {
      const std::size_t at = v.find(delimiter);
      if (at != std::string_view::npos) end = at + len;
    }
    if (end != std::string_view::npos) {
      text.append(v.substr(0, end));
      text.resize(text.size() - len);
      cursor.Advance(end);
      cursor.Commit();
      return true;
    }
    text.append(v);
    cursor.Advance(v.size());
  }
  cursor.Commit();
  return false;
}

}  // namespace

void TTextStreamWrapper::Back(int64_t n) { stream_.Seek(-n, platform::SeekOrigin::Current); }

void TTextStreamWrapper::Skip(int64_t n) { stream_.Seek(n, platform::SeekOrigin::Current); }

char TTextStreamWrapper::ReadChar() {
  Cursor cursor(stream_);
  std::string_view v = cursor.Peek();
  if (v.empty()) cursor.Fail();
  cursor.Advance(1);
  cursor.Commit();
  return v.front();
}

std::string TTextStreamWrapper::ReadString(int width) { return ReadExactly(stream_, width); }

int TTextStreamWrapper::ReadInteger(int width) {
  const std::string text = Trim(ReadString(width));
  return text.empty() ? 0 : platform::StrToIntDef(text, 0);
}

platform::Currency TTextStreamWrapper::ReadCurrency(int width) {
  const std::string text = Trim(ReadString(width));
  if (text.empty()) return {};
  return platform::TryStrToCurr(text).value_or(platform::Currency{});
}

bool TTextStreamWrapper::ReadBoolean(int width) {
  const std::string text = UpperCase(Trim(ReadString(width)));
  return text == "Y" || text == "YES" || text == "1";
}

std::string TTextStreamWrapper::ReadTokenIn(std::string_view delimiters, char* delimiter) {
  const CharSet set = MakeSet(delimiters);
  Cursor cursor(stream_);
  std::string token;
  for (;;) {
    std::string_view v = cursor.Peek();
    if (v.empty()) cursor.Fail();  // no delimiter before the end
    const std::size_t at = FindInSet(v, set);
    if (at == std::string_view::npos) {
      token.append(v);
      cursor.Advance(v.size());
      continue;
    }
    token.append(v.substr(0, at));
    const char found = v[at];
    cursor.Advance(at + 1);
    if (found == '\r') TakeLFAfterCR(cursor);
    cursor.Commit();
    if (delimiter) *delimiter = found;
    return token;
  }
}

std::string TTextStreamWrapper::ReadToken() { return ReadTokenIn(kDefaultTokenDelimiters, nullptr); }

std::string TTextStreamWrapper::ReadTokenDelim(char& delimiter) {
  return ReadTokenIn(kDefaultTokenDelimiters, &delimiter);
}

std::string TTextStreamWrapper::ReadTokenOf(std::string_view delimiters) { return ReadTokenIn(delimiters, nullptr); }

std::string TTextStreamWrapper::ReadLine() {
  std::string line;
  ReadLineInto(stream_, &line);
  return line;
}

void TTextStreamWrapper::SkipLine() { ReadLineInto(stream_, nullptr); }

void TTextStreamWrapper::SkipLF() {
  Cursor cursor(stream_);
  std::string_view v = cursor.Peek();
  if (v.empty()) cursor.Fail();
  if (v.front() == '\n') cursor.Advance(1);
  cursor.Commit();
}

std::string TTextStreamWrapper::ReadUntilCount(std::string_view terminator, int count) {
  return common::ReadUntilCount(stream_, terminator, count);
}

std::string ReadUntilCount(TStream& stream, std::string_view terminator, int count) {
  if (terminator.empty()) throw std::invalid_argument("ReadUntilCount needs a terminator");
  if (count < 1) throw std::invalid_argument("ReadUntilCount needs a count of 1 or more");
  const std::size_t len = terminator.size();
  const char last = terminator.back();
  Cursor cursor(stream);
  std::string text;
  int found = 0;
  while (found < count) {
    std::string_view v = cursor.Peek();
    if (v.empty()) cursor.Fail();
    // Only where the terminator's last character arrives can the text end with it.
    const void* hit = std::memchr(v.data(), static_cast<unsigned char>(last), v.size());
    const std::size_t n = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - v.data()) + 1 : v.size();
    text.append(v.substr(0, n));
    cursor.Advance(n);
    if (hit && text.size() >= len && text.compare(text.size() - len, len, terminator) == 0) ++found;
  }
  while (text.size() >= len && text.compare(text.size() - len, len, terminator) == 0) text.resize(text.size() - len);
  cursor.Commit();
  return text;
}

std::string ReadUntil(TStream& stream, std::string_view delimiter) {
  std::string text;
  ReadUntilFound(stream, delimiter, text);
  return text;
}

std::string ReadUntilStrict(TStream& stream, std::string_view delimiter) {
  std::string text;
  if (!ReadUntilFound(stream, delimiter, text)) return {};
  return text;
}

std::string ReadChars(TStream& stream, int64_t count) { return ReadExactly(stream, count); }

bool HasOnlyCRLFLineEnds(std::string_view text) {
  // Every LF follows a CR and every CR is followed by an LF: then each CR
  // and LF pair up as one CR LF. The LFs are looked at first, so a text of
  // LF line ends is told at its first line end. Each search is a memchr.
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
    if (at == 0 || text[at - 1] != '\r') return false;
  for (std::size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1))
    if (at + 1 >= text.size() || text[at + 1] != '\n') return false;
  return true;
}

std::string WithCRLFLineEnds(std::string_view text) {
  if (HasOnlyCRLFLineEnds(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  constexpr std::size_t kNone = std::string_view::npos;
  // The next CR and the next LF from where the text is copied, each found
  // by a memchr and looked for again only once passed.
  std::size_t nextCR = text.find('\r'), nextLF = text.find('\n');
  std::size_t from = 0;
  while (nextCR != kNone || nextLF != kNone) {
    const std::size_t at = std::min(nextCR, nextLF);
    out.append(text, from, at - from);
    std::size_t next = at + 1;
    if (text[at] == '\r') {
      // CRs up to an LF end one line with it; without the LF, the first CR
      // ends its line and the next CR is looked at on its own.
      std::size_t run = at;
      while (run < text.size() && text[run] == '\r') ++run;
      if (run < text.size() && text[run] == '\n') next = run + 1;
    }
    out += "\r\n";
    from = next;
    if (nextCR != kNone && nextCR < from) nextCR = text.find('\r', from);
    if (nextLF != kNone && nextLF < from) nextLF = text.find('\n', from);
  }
  out.append(text, from, kNone);
  return out;
}

}  // namespace kestrin::common
