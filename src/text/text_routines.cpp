/*
 * Provides the string helpers shared by the booking-record parsers: each takes std::string_view
 * input and returns or fills std::string. Trimming, case changes and number parsing call the
 * platform layer, while splitting, joining, padding and 1-based range copies are done here with
 * find and substr. Passenger names pass from SplitPassengerName through SplitFirst and SplitTitle,
 * and SplitTitle tries TitleTable entries in order with EndsWithTitle. The numeric tests share
 * UnsignedPart and IsNumberChar, so they agree on what counts as a number character.
 */
#include "text/text_routines.h"

#include <algorithm>

#include "platform/ascii_text.h"
#include "platform/format.h"

namespace kestrin::common {

using platform::TrimView;

namespace {

// The cast to unsigned char keeps bytes of 0x80 and above, which are negative as signed char, from
// being taken for blanks.
inline bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }
inline bool IsNumberChar(char c) { return IsDigit(c) || c == '.'; }

// The trimmed text without one leading minus sign.
std::string_view UnsignedPart(std::string_view text) {
  std::string_view s = TrimView(text);
  // Only one minus is dropped, so "--5" keeps "-5" and fails the digit test.
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  return s;
}

}  // namespace

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::string TrimLeft(std::string_view s) {
  while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
  return std::string(s);
}

std::string TrimRight(std::string_view s) {
  while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string UpperCase(std::string_view s) { return platform::UpperCaseAscii(s); }

std::string LowerCase(std::string_view s) { return platform::LowerCaseAscii(s); }

bool GetKeyValue(std::string_view line, std::string_view key, bool removeSpaces, std::string& value) {
  value.clear();
  if (!platform::StartsText(key, line)) return false;
  value = Trim(line.substr(key.size()));
  if (removeSpaces) value = RemoveSpaces(value);
  return true;
}

void SplitByString(TStringList& strings, std::string_view text, std::string_view separator) {
  strings.clear();
  if (text.empty()) return;
  // An empty separator would be found at from on every pass without moving on, so the whole text
  // becomes the one item instead.
  if (separator.empty()) {
    strings.emplace_back(text);
    return;
  }
  std::size_t from = 0;
  // A trailing separator moves from to the size and ends the loop without an empty piece: "A,,B,"
  // with "," gives "A", "", "B".
  while (from < text.size()) {
    std::size_t at = text.find(separator, from);
    if (at == std::string_view::npos) {
      strings.emplace_back(text.substr(from));
      return;
    }
    strings.emplace_back(text.substr(from, at - from));
    from = at + separator.size();
  }
}

void SplitChar(std::string_view text, char separator, TStringList& strings, bool trimItems) {
  strings.clear();
  std::size_t from = 0;
  while (true) {
    std::size_t at = text.find(separator, from);
    // npos makes substr run to the end for the last piece, so "A,,B," gives "A", "", "B", "".
    std::string_view piece = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    strings.push_back(trimItems ? Trim(piece) : std::string(piece));
    if (at == std::string_view::npos) return;
    from = at + 1;
  }
}

bool SplitFirst(std::string& head, std::string& rest, std::string_view separator) {
  std::size_t at = separator.empty() ? std::string::npos : rest.find(separator);
  if (at == std::string::npos) {
    // rest is cleared after the move because a moved-from string has an unspecified value.
    head = std::move(rest);
    rest.clear();
    return false;
  }
  // head is cut before rest is erased. "SMITH/JOHN" gives "SMITH", "JOHN" and true; "SMITH/" gives
  // an empty rest and false.
  head = rest.substr(0, at);
  rest.erase(0, at + separator.size());
  return !rest.empty();
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string InsertDecimalSeparator(std::string_view text, int decimals) {
  if (decimals <= 0) return std::string(text);
  std::string out(text);
  // "5" with two decimals is 0.05, not 0.5: pad to the digits the point needs.
  if (out.size() < static_cast<std::size_t>(decimals))
    out.insert(0, static_cast<std::size_t>(decimals) - out.size(), '0');
  // Traced: "12345" with 2 decimals gives "123", the separator, then "45". "5" with 2 is padded to
  // "05", and the separator goes in front of it.
  out.insert(out.size() - static_cast<std::size_t>(decimals), 1, platform::InvariantFormat().DecimalSeparator);
  return out;
}

std::string PadLeft(std::string_view text, char padChar, int width) {
  if (width <= 0) return {};
  const auto w = static_cast<std::size_t>(width);
  // "12345" at width 3 gives "345", and "7" padded with '0' to width 3 gives "007".
  if (text.size() >= w) return std::string(text.substr(text.size() - w));
  return std::string(w - text.size(), padChar) + std::string(text);
}

std::string RightStr(std::string_view text, int n) {
  if (n <= 0) return {};
  if (static_cast<std::size_t>(n) >= text.size()) return std::string(text);
  return std::string(text.substr(text.size() - static_cast<std::size_t>(n)));
}

std::string LeftStr(std::string_view text, int n) { return CopyRange(text, 1, n); }

std::string CopyRange(std::string_view text, int from, int to) {
  const int len = static_cast<int>(text.size());
  // Only -1 means the end; any other negative to falls below from and gives empty.
  // CopyRange("ABCDE", 0, 10) reads from as 1 and gives the whole "ABCDE".
  if (to == -1) to = len;
  if (from < 1) from = 1;
  if (to < from || from > len) return {};
  if (to > len) to = len;
  return std::string(text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1)));
}

int NumberKind(std::string_view text) {
  // The integer test runs first because every integer text also passes IsDecimalText.
  if (IsIntegerText(text)) return 0;
  if (IsDecimalText(text)) return 1;
  return 2;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsIntegerText(std::string_view text) {
  std::string_view s = UnsignedPart(text);
  return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit);
}

bool IsDecimalText(std::string_view text) {
  std::string_view s = UnsignedPart(text);
  return !s.empty() && std::all_of(s.begin(), s.end(), IsNumberChar) && std::count(s.begin(), s.end(), '.') <= 1;
}

std::string NonNumericChars(std::string_view text) {
  std::string out;
  for (char c : TrimView(text))
    if (!IsNumberChar(c) && c != '-') out += c;
  return out;
}

std::string NumericChars(std::string_view text, bool keepSignAndPoint) {
  std::string out;
  for (char c : TrimView(text))
    if (IsDigit(c) || (keepSignAndPoint && (c == '.' || c == '-'))) out += c;
  return out;
}

int StrToIntOrZero(std::string_view text) { return platform::StrToIntDef(TrimView(text), 0); }

platform::Currency StrToCurrOrZero(std::string_view text) {
  std::string_view s = TrimView(text);
  if (s.empty()) return {};
  return platform::TryStrToCurr(s).value_or(platform::Currency{});
}

const std::vector<std::string>& TitleTable() {
  // The table is built once, on the first call. Its order matters because SplitTitle keeps the
  // first title the text ends with.
  static const std::vector<std::string> titles{
      "MR",       "MRS", "MISS", "MS",   "DR",   "SIR",     "REV",      "LORD", "LADY", "TRON",  "COUNT",
      "COUNTESS", "SR",  "FR",   "DAME", "DUKE", "DUCHESS", "VISCOUNT", "MSTR", "PROF", "BARON", "BARONESS"};
  return titles;
}

bool EndsWithTitle(std::string_view title, std::string& text) {
  if (text.size() < title.size() || text.compare(text.size() - title.size(), title.size(), title) != 0) return false;
  // No blank is needed before the title, so "JOHNMR" and "JOHN MR" both leave "JOHN".
  text = Trim(std::string_view(text).substr(0, text.size() - title.size()));
  return true;
}

bool SplitTitle(std::string_view text, std::string& name, std::string& title) {
  const std::string upper = Trim(UpperCase(text));
  // On a match, name is the upper-cased and trimmed part. Without one, name keeps the original
  // text, neither trimmed nor upper-cased.
  for (const std::string& candidate : TitleTable()) {
    std::string rest = upper;
    if (EndsWithTitle(candidate, rest)) {
      name = std::move(rest);
      title = candidate;
      return true;
    }
  }
  name = std::string(text);
  title.clear();
  return false;
}

void SplitPassengerName(std::string_view text, std::string& surname, std::string& firstNames, std::string& title) {
  surname.clear();
  firstNames.clear();
  title.clear();
  std::string rest = Trim(text);
  if (rest.empty()) return;
  // "SMITH/JOHN MR" gives SMITH, JOHN and MR. With no slash, or nothing after it, only the surname
  // is set.
  if (SplitFirst(surname, rest, "/")) SplitTitle(rest, firstNames, title);
}

bool StripPrefix(std::string_view prefix, std::string_view text, int len, std::string& rest) {
  if (len < 0) return false;
  const auto n = static_cast<std::size_t>(len);
  // Both texts are cut to len before the comparison. With prefix "ABC", text "ABX" and len 2, they
  // match and rest is "X"; len 0 always matches and rest is the whole text.
  if (text.size() < n || prefix.size() < n || text.substr(0, n) != prefix.substr(0, n)) return false;
  rest = std::string(text.substr(n));
  return true;
}

bool StripPrefixText(std::string_view prefix, std::string_view text, std::string& rest) {
  if (prefix.empty()) return false;
  return StripPrefix(prefix, text, static_cast<int>(prefix.size()), rest);
}

int FirstNumberPos(std::string_view text) {
  auto it = std::find_if(text.begin(), text.end(), IsNumberChar);
  return it == text.end() ? -1 : static_cast<int>(it - text.begin()) + 1;
}

int FirstNonNumberPos(std::string_view text) {
  auto it = std::find_if_not(text.begin(), text.end(), IsNumberChar);
  return it == text.end() ? -1 : static_cast<int>(it - text.begin()) + 1;
}

void SplitAlphaNumeric(std::string_view text, std::string& alpha, std::string& numeric) {
  alpha.clear();
  numeric.clear();
  if (int p = FirstNonNumberPos(text); p > 0) {
    // The alpha run stops at a digit or blank but not at a point: "X.5" gives alpha "X." and
    // numeric ".5", while "BA123" gives "BA" and "123".
    for (std::size_t i = static_cast<std::size_t>(p - 1); i < text.size() && !IsDigit(text[i]) && text[i] != ' '; ++i)
      alpha += text[i];
  }
  if (int p = FirstNumberPos(text); p > 0) {
    for (std::size_t i = static_cast<std::size_t>(p - 1); i < text.size() && IsNumberChar(text[i]); ++i)
      numeric += text[i];
  }
}

namespace {

template <typename Range>
void JoinItems(const Range& strings, bool trimItems, std::string& text) {
  text.clear();
  for (const auto& item : strings) {
    std::string value = trimItems ? Trim(item) : std::string(item);
    // Blank items are dropped only when trimmed: {"A", " ", "B"} gives "A, B" with trimItems and
    // "A,  , B" without.
    if (value.empty()) continue;
    if (!text.empty()) text += ", ";
    text += value;
  }
}

}  // namespace

void JoinNonEmpty(const TStringList& strings, bool trimItems, std::string& text) {
  JoinItems(strings, trimItems, text);
}

void JoinNonEmpty(std::initializer_list<std::string_view> strings, bool trimItems, std::string& text) {
  JoinItems(strings, trimItems, text);
}

std::string RemoveSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

void TextAfter(std::string_view text, std::string_view marker, std::string_view terminators, std::string& value,
               bool trimIt) {
  value.clear();
  if (marker.empty()) return;
  std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return;
  std::string_view rest = text.substr(at + marker.size());
  std::size_t end = rest.find_first_of(terminators);
  // Example: marker "FARE:" and terminator "/" take "120" from "FARE:120/EUR". A terminator right
  // after the marker, or none at all, gives empty.
  if (end == std::string_view::npos || end == 0) return;
  value = trimIt ? Trim(rest.substr(0, end)) : std::string(rest.substr(0, end));
}

platform::Currency ApplySignChar(char sign, platform::Currency amount) {
  return sign == '-' ? platform::Currency::FromRaw(-amount.raw) : amount;
}

platform::Currency ApplySign(std::string_view signText, platform::Currency amount) {
  // Only the first character counts, so both "-5" and "-" negate.
  return signText.empty() ? amount : ApplySignChar(signText.front(), amount);
}

}  // namespace kestrin::common
