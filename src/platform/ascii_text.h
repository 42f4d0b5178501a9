#pragma once
// Locale-free routines over single-byte text: ASCII letter case, blanks and
// zero-padded numbers. Bytes above 127 are never changed or folded, so the
// answers never depend on a locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin::platform {

// c in lower case when it is an ASCII capital, else c unchanged.
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// c in upper case when it is an ASCII small letter, else c unchanged.
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// text with every ASCII small letter made a capital.
std::string UpperCaseAscii(std::string_view text);
// text with every ASCII capital made a small letter.
std::string LowerCaseAscii(std::string_view text);

// True when a and b are equal ignoring ASCII letter case.
bool SameText(std::string_view a, std::string_view b);
// True when text begins with prefix ignoring ASCII letter case.
bool StartsText(std::string_view prefix, std::string_view text);
// True when a sorts before b ignoring ASCII letter case (bytes compared unsigned).
bool LessText(std::string_view a, std::string_view b);

// s without the blanks and control characters (every byte up to ' ') at either end.
std::string_view TrimView(std::string_view s);
// s without any of the characters of blanks at either end.
std::string_view TrimView(std::string_view s, std::string_view blanks);

// text with blanks appended up to width characters (a longer text is never cut).
std::string PadRight(std::string text, std::size_t width);

// The decimal digits of value with leading zeros up to digits digits, after
// the sign of a negative value ("-007"); a longer number is never cut.
std::string ZeroPad(int64_t value, int digits);

}  // namespace kestrin::platform
