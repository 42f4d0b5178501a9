/*
 * Implements 1-based searching, comparison, masked matching, character-class tests and
 * delimited-field extraction over single-byte text. Positions in and out are 1-based, and 0 means
 * "not found". Several routines use a negative start both as the position and as a flag to ignore
 * letter case. The field routines build on FindNthChar and FindChar. Their overloads without a
 * delimiter read a per-thread delimiter, so a parser must call SetFieldDelimiter on its own thread
 * before using them.
 */
#include "text/text_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/format.h"

namespace kestrin::common {

namespace {

// Folds only ASCII a-z ('a' 97 - 32 = 65 'A'); every other byte, including those above 127, is
// compared unchanged.
inline unsigned char UpCase(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }
inline bool IsDigitChar(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsLetterChar(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Being thread_local, each thread starts with ',' and sees only its own SetFieldDelimiter calls.
thread_local char tFieldDelimiter = ',';

}  // namespace

int CompareAt(std::string_view s1, std::string_view s2, int start1, int count, int start2) {
  if (s1.empty()) return s2.empty() ? 0 : -1;
  if (s2.empty()) return 1;
  // The sign of either start turns on case folding: CompareAt("abc", "ABD", -1, 0, 1) compares 'C'
  // with 'D' at the third character and gives -1.
  const bool ignoreCase = start1 < 0 || start2 < 0;
  const long p1 = std::labs(start1);
  const long p2 = std::labs(start2);
  // Range checks come before substr, so substr can never throw out_of_range.
  if (p1 == 0 || p1 > static_cast<long>(s1.size()) || p2 == 0 || p2 > static_cast<long>(s2.size())) return -2;
  std::string_view a = s1.substr(static_cast<std::size_t>(p1 - 1));
  std::string_view b = s2.substr(static_cast<std::size_t>(p2 - 1));
  // A count of 0 or below keeps both parts to their ends; a count past the remaining length is
  // clipped by substr.
  if (count > 0) {
    a = a.substr(0, static_cast<std::size_t>(count));
    b = b.substr(0, static_cast<std::size_t>(count));
  }
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ignoreCase) {
      ca = UpCase(ca);
      cb = UpCase(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // All compared characters were equal, so the shorter part is smaller: "ab" against "abc" gives
  // -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int FindText(std::string_view s, std::string_view sub, int start) {
  if (sub.empty() || start < 1 || start > static_cast<int>(s.size())) return 0;
  std::size_t at = s.find(sub, static_cast<std::size_t>(start - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int FindMaskedText(std::string_view s, std::string_view sub, int start) {
  const bool ignoreCase = start < 0;
  const int from = std::abs(start);
  // A sub longer than s is rejected here, which keeps the unsigned subtraction below from
  // wrapping.
  if (sub.empty() || from < 1 || from > static_cast<int>(s.size()) || sub.size() > s.size()) return 0;
  // The last index where sub still fits: for s "abcd" and sub "c?", last is 2, the match is at i
  // 2, and the answer is 3.
  const std::size_t last = s.size() - sub.size();
  for (std::size_t i = static_cast<std::size_t>(from - 1); i <= last; ++i) {
    std::size_t j = 0;
    for (; j < sub.size(); ++j) {
      unsigned char m = static_cast<unsigned char>(sub[j]);
      if (m == '?') continue;
      unsigned char c = static_cast<unsigned char>(s[i + j]);
      if (ignoreCase ? UpCase(m) != UpCase(c) : m != c) break;
    }
    if (j == sub.size()) return static_cast<int>(i) + 1;
  }
  return 0;
}

int FindChar(std::string_view s, char ch, int start) {
  if (start < 1 || start > static_cast<int>(s.size())) return 0;
  const void* hit =
      std::memchr(s.data() + start - 1, static_cast<unsigned char>(ch), s.size() - static_cast<std::size_t>(start - 1));
  return hit ? static_cast<int>(static_cast<const char*>(hit) - s.data()) + 1 : 0;
}

int FindNthChar(std::string_view s, char ch, int n) {
  if (n < 1) return 0;
  int pos = 0;
  for (int i = 0; i < n; ++i) {
    // Each search resumes one past the previous hit, so adjacent characters each count: in "a,,b"
    // the second ',' is at 3.
    pos = FindChar(s, ch, pos + 1);
    if (pos == 0) return 0;
  }
  return pos;
}

int FindCharBack(std::string_view s, char ch, int limit) {
  if (s.empty()) return 0;
  // The limit is inclusive, so the prefix of length limit covers positions 1 through limit.
  std::size_t end = (limit <= 0 || limit > static_cast<int>(s.size())) ? s.size() : static_cast<std::size_t>(limit);
  std::size_t at = s.substr(0, end).rfind(ch);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string LeftChars(std::string_view s, int n) {
  if (n <= 0) return {};
  return std::string(s.substr(0, static_cast<std::size_t>(n)));
}

std::string RightChars(std::string_view s, int n) {
  if (n <= 0) return {};
  if (static_cast<std::size_t>(n) >= s.size()) return std::string(s);
  return std::string(s.substr(s.size() - static_cast<std::size_t>(n)));
}

std::string CopyFrom(std::string_view s, int from) {
  if (from <= 0 || from > static_cast<int>(s.size())) return {};
  return std::string(s.substr(static_cast<std::size_t>(from - 1)));
}

std::string StripLeadingChar(std::string_view s, char ch) {
  std::size_t at = s.find_first_not_of(ch);
  return at == std::string_view::npos ? std::string() : std::string(s.substr(at));
}

bool IsNumberText(std::string_view s) {
  if (s.empty()) return false;
  // Each character is tested on its own; their order and number are not checked.
  const char decimal = platform::InvariantFormat().DecimalSeparator;
  return std::all_of(s.begin(), s.end(), [decimal](char c) {
    return c == ' ' || c == '+' || c == '-' || c == 'E' || c == 'e' || c == decimal ||
           IsDigitChar(static_cast<unsigned char>(c));
  });
}

bool IsDigitsOrBlanks(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || IsDigitChar(static_cast<unsigned char>(c)); });
}

bool IsLettersOrBlanks(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return c == ' ' || IsLetterChar(static_cast<unsigned char>(c)); });
}

namespace {

bool MaskCharMatches(unsigned char m, unsigned char c, bool ignoreCase) {
  switch (m) {
    case '?': return true;
    case '#': return IsDigitChar(c);
    case '@': return IsLetterChar(c);
    case '$': return IsLetterChar(c) || IsDigitChar(c);
    // Matches punctuation, control bytes and every byte above 127, because the letter and digit
    // tests are ASCII-only.
    case '~': return !IsLetterChar(c) && !IsDigitChar(c) && c != ' ';
    default: return ignoreCase ? UpCase(m) == UpCase(c) : m == c;
  }
}

}  // namespace

bool MatchMask(std::string_view s, std::string_view mask, bool ignoreCase) {
  if (s.empty() || mask.empty()) return false;
  std::size_t si = 0, mi = 0;
  std::size_t starMask = std::string_view::npos;  // mask index of the last "*" seen
  std::size_t starText = 0;                       // where that "*" currently stops in s
  // Once the mask is used up the match succeeds, even with text left over. For "AB12" and "*#2",
  // the star grows over "A" and "B" until '#' meets '1'.
  while (mi < mask.size()) {
    if (mask[mi] == '*') {
      starMask = mi++;
      starText = si;
      continue;
    }
    // Text is used up while mask characters remain; a trailing "*" never reaches this point
    // because it consumes nothing.
    if (si >= s.size()) return false;
    if (MaskCharMatches(static_cast<unsigned char>(mask[mi]), static_cast<unsigned char>(s[si]), ignoreCase)) {
      ++si;
      ++mi;
      continue;
    }
    if (starMask == std::string_view::npos) return false;
    // Let the last "*" take one more character and try again from there.
    si = ++starText;
    // Only the most recent "*" is retried; earlier stars keep the spans they already took.
    mi = starMask + 1;
  }
  return true;
}

void NextToken(std::string_view s, std::string_view delimiters, int& pos, std::string& token) {
  if (pos < 1 || pos > static_cast<int>(s.size()) || delimiters.empty()) {
    token.clear();
    pos = 0;
    return;
  }
  bool quoted = false;
  for (std::size_t i = static_cast<std::size_t>(pos - 1); i < s.size(); ++i) {
    const char c = s[i];
    // Quotes only toggle the state and stay in the token. For s a,"b,c",d and pos 1, the tokens
    // are a, "b,c" and d, and pos goes 3, 9, 0.
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && delimiters.find(c) != std::string_view::npos) {
      token.assign(s.substr(static_cast<std::size_t>(pos - 1), i - static_cast<std::size_t>(pos - 1)));
      // Adding 2 skips the delimiter and converts the 0-based i to a 1-based position.
      pos = static_cast<int>(i) + 2;
      return;
    }
  }
  token.assign(s.substr(static_cast<std::size_t>(pos - 1)));
  pos = 0;
}

char FieldDelimiter() { return tFieldDelimiter; }

bool SetFieldDelimiter(char ch) {
  if (ch == '\0') return false;
  tFieldDelimiter = ch;
  return true;
}

std::string FieldAt(std::string_view s, int pos, char delimiter) {
  if (pos < 1 || pos > static_cast<int>(s.size())) return {};
  const std::size_t at = static_cast<std::size_t>(pos - 1);
  // The character at pos is not a delimiter, so rfind starting there finds the delimiter before
  // the field.
  if (s[at] == delimiter) return {};
  // In "ab,cd,ef" with pos 5, the previous ',' is at index 2 and the next at 5, which gives "cd".
  std::size_t begin = s.rfind(delimiter, at);
  begin = begin == std::string_view::npos ? 0 : begin + 1;
  std::size_t end = s.find(delimiter, at);
  if (end == std::string_view::npos) end = s.size();
  return std::string(s.substr(begin, end - begin));
}

std::string FieldAt(std::string_view s, int pos) { return FieldAt(s, pos, tFieldDelimiter); }

int FieldStart(std::string_view s, int n, char delimiter) {
  if (n < 1 || s.empty()) return 0;
  if (n == 1) return 1;
  // Field n begins just after the (n-1)-th delimiter: in "a,b,c", field 3 starts at 5. After a
  // trailing delimiter, the answer is one past the end.
  const int at = FindNthChar(s, delimiter, n - 1);
  return at == 0 ? 0 : at + 1;
}

int FieldStart(std::string_view s, int n) { return FieldStart(s, n, tFieldDelimiter); }

int FieldCount(std::string_view s, char delimiter) {
  if (s.empty()) return 0;
  // Empty fields count as well: "a,,b" gives 3, and "," alone gives 2.
  return static_cast<int>(std::count(s.begin(), s.end(), delimiter)) + 1;
}

int FieldCount(std::string_view s) { return FieldCount(s, tFieldDelimiter); }

}  // namespace kestrin::common
