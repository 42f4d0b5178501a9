/*
 * Implements the ASCII-only text helpers. Case mapping copies the input and maps each byte through
 * UpperAscii or LowerAscii. The comparisons fold both sides to lower case byte by byte. Trimming
 * only narrows a view and copies nothing, and the padding routines append or insert filler
 * characters.
 */
#include "platform/ascii_text.h"

#include <algorithm>

namespace kestrin::platform {

std::string UpperCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

std::string LowerCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  // The sizes are compared first, so std::equal never reads past the end of b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsText(std::string_view prefix, std::string_view text) {
  // Only the first prefix.size() bytes of text are compared: StartsText("msg", "MSG.a") is true.
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool LessText(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Bytes are compared unsigned, so bytes above 127 sort after ASCII. A string that is a prefix
    // of the other sorts first ("ab" before "abc").
    return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
  });
}

// The result points into the caller's storage and must not outlive it.
std::string_view TrimView(std::string_view s) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimView(std::string_view s, std::string_view blanks) {
  const std::size_t first = s.find_first_not_of(blanks);
  // An empty s, or one made only of blanks, gives an empty view.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string PadRight(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string ZeroPad(int64_t value, int digits) {
  std::string text = std::to_string(value);
  const std::size_t sign = value < 0 ? 1 : 0;
  // For value -7 and digits 3, text is "-7" and sign is 1. Since 1 < 3, two zeros go in at
  // position 1, giving "-007".
  if (digits > 0 && text.size() - sign < static_cast<std::size_t>(digits)) {
    text.insert(sign, static_cast<std::size_t>(digits) - (text.size() - sign), '0');
  }
  return text;
}

}  // namespace kestrin::platform
