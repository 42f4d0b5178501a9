#pragma once
// Reading single-byte record text from a stream: fixed-width fields, tokens
// ended by a delimiter, lines ended by CR, LF or CR LF, and blocks ended by a
// terminator. Every operation starts at the stream's position and leaves it
// just after what it consumed, so callers may mix these with direct stream use.
// An operation that needs more bytes than remain consumes them and raises
// platform::EReadError ("Stream read error").
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/currency.h"
#include "platform/stream.h"

namespace kestrin::common {

// The delimiters of ReadToken: number sign, hyphen, slash, at sign, CR, LF.
inline constexpr std::string_view kDefaultTokenDelimiters{"#-/@\r\n", 6};

class TTextStreamWrapper {
 public:
  // Reads stream, which the caller keeps alive and frees.
  explicit TTextStreamWrapper(platform::TStream& stream) : stream_(stream) {}

  platform::TStream& Stream() const { return stream_; }

  // Moves the position n bytes back.
  void Back(int64_t n);
  // Moves the position n bytes on.
  void Skip(int64_t n);
  // The next byte.
  char ReadChar();
  // Exactly width characters (empty for width <= 0).
  std::string ReadString(int width);
  // The trimmed field's integer value; 0 when empty or not an integer.
  int ReadInteger(int width);
  // The trimmed field's fixed-point amount; 0 when empty or not a number.
  platform::Currency ReadCurrency(int width);
  // True when the trimmed, upper-cased field is "Y", "YES" or "1".
  bool ReadBoolean(int width);
  // Characters up to the first default delimiter, which is consumed (CR LF as one).
  std::string ReadToken();
  // As ReadToken, also answering the delimiter found.
  std::string ReadTokenDelim(char& delimiter);
  // As ReadToken with the caller's delimiters.
  std::string ReadTokenOf(std::string_view delimiters);
  // Characters up to CR, LF or CR LF (consumed), or to the end of the stream.
  std::string ReadLine();
  // Skips the rest of the line and its line end; never the line after it.
  void SkipLine();
  // Consumes the next byte when it is LF.
  void SkipLF();
  // The routine ReadUntilCount on the wrapped stream.
  std::string ReadUntilCount(std::string_view terminator, int count);

 private:
  std::string ReadTokenIn(std::string_view delimiters, char* delimiter);

  platform::TStream& stream_;
};

// Reads until terminator has been seen count times (overlapping occurrences
// count) and answers what was read without the trailing run of terminators.
// Raises std::invalid_argument for an empty terminator or count < 1.
std::string ReadUntilCount(platform::TStream& stream, std::string_view terminator, int count);
// Reads up to and including delimiter and answers what preceded it; at the end
// of the stream without it, answers all that was read. Empty delimiter: "".
std::string ReadUntil(platform::TStream& stream, std::string_view delimiter);
// As ReadUntil, but "" unless the delimiter was found after at least one character.
std::string ReadUntilStrict(platform::TStream& stream, std::string_view delimiter);
// Exactly count bytes (empty for count <= 0).
std::string ReadChars(platform::TStream& stream, int64_t count);

// True when every line end of text is CR LF: no lone CR, no lone LF, no CR
// before a CR LF.
bool HasOnlyCRLFLineEnds(std::string_view text);
// The text with every line end as CR LF: a CR LF, a lone LF and a lone CR
// each end one line, and so does a run of CRs ended by LF (a CR LF that a
// transfer in text mode gave another CR). Other bytes stay as they are, so
// the lines and their number are those of the text.
std::string WithCRLFLineEnds(std::string_view text);

}  // namespace kestrin::common
