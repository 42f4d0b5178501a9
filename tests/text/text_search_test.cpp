/*
 * Checks the 1-based search, comparison and field helpers. Positions count from 1 and 0 means not
 * found. A negative start on CompareAt or FindMaskedText switches to case-insensitive matching
 * from its absolute value. NextToken walks a string through a position the caller passes back in.
 * The field functions without an explicit delimiter read one stored per thread, so tests that
 * change it set ',' again at their end for later tests.
 */
#include "text/text_search.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestrin::common {
namespace {

TEST(TextSearch, CompareAtCases) {
  struct Case {
    const char* s1;
    const char* s2;
    int start1, count, start2, expected;
  };
  // The result is -1, 0 or 1 for the order of the two parts, and -2 when a start is 0 or lies
  // beyond its string, as with -4 on "ABC". A count of 0 compares to the end. The shorter of two
  // matching parts is smaller, so "AB", taken from position 3 of "XXAB", is below "ABC".
  const Case cases[] = {
      {"ABCDE", "ABCD", 1, 5, 1, 1},                                  // the second part is only four long
      {"ABCDE", "ABCD", 1, 4, 1, 0}, {"abcd", "ABCD", -1, 4, -1, 0},  // negative start ignores case
      {"abcd", "ABCD", 1, 4, -1, 0},                                  // one negative start is enough
      {"abcd", "ABCD", 1, 4, 1, 1},                                   // case-sensitive: "a" sorts after "A"
      {"ABCD", "ABCE", 1, 0, 1, -1},                                  // count 0: to the end
      {"XXABC", "ABC", 3, 0, 1, 0},  {"XXAB", "ABC", 3, 0, 1, -1},    // a shorter matching part is smaller
      {"ABC", "ABC", 0, 3, 1, -2},                                    // start 0
      {"ABC", "ABC", 4, 3, 1, -2},                                    // start beyond the end
      {"ABC", "ABC", 1, 3, -4, -2},  {"", "", 1, 1, 1, 0},           {"", "A", 1, 1, 1, -1},
      {"A", "", 1, 1, 1, 1},         {"\xE9", "a", 1, 1, 1, 1},  // bytes compare unsigned
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareAt(c.s1, c.s2, c.start1, c.count, c.start2), c.expected)
        << c.s1 << " / " << c.s2 << " " << c.start1 << "," << c.count << "," << c.start2;
}

// FindText returns the first match at or after start and is case-sensitive. It gives 0 for a start
// outside 1..length or for empty text or pattern. In FindMaskedText "?" matches any character, and
// -1 searches from 1 ignoring case.
TEST(TextSearch, FindTextAndMaskedText) {
  EXPECT_EQ(FindText("ABCABC", "BC", 1), 2);
  EXPECT_EQ(FindText("ABCABC", "BC", 3), 5);
  EXPECT_EQ(FindText("ABCABC", "BC", 6), 0);
  EXPECT_EQ(FindText("ABCABC", "bc", 1), 0);
  EXPECT_EQ(FindText("ABC", "C", 3), 3);
  EXPECT_EQ(FindText("ABC", "A", 0), 0);
  EXPECT_EQ(FindText("ABC", "A", 4), 0);
  EXPECT_EQ(FindText("", "A", 1), 0);
  EXPECT_EQ(FindText("ABC", "", 1), 0);

  EXPECT_EQ(FindMaskedText("XX12AB34", "??AB", 1), 3);
  EXPECT_EQ(FindMaskedText("XX12AB34", "?ab", 1), 0);
  EXPECT_EQ(FindMaskedText("XX12AB34", "?ab", -1), 4);  // negative start ignores case
  EXPECT_EQ(FindMaskedText("XX12AB34", "?ab", -5), 0);
  EXPECT_EQ(FindMaskedText("ABAB", "A?", 2), 3);
  EXPECT_EQ(FindMaskedText("AB", "ABC", 1), 0);
  EXPECT_EQ(FindMaskedText("AB", "A", 0), 0);
}

// FindChar counts start itself. FindNthChar counts occurrences, and 0 gives 0. FindCharBack
// searches backward from start inclusive, and 0 or a start past the end means from the last
// character.
TEST(TextSearch, FindCharVariants) {
  EXPECT_EQ(FindChar("A/B/C", '/', 1), 2);
  EXPECT_EQ(FindChar("A/B/C", '/', 2), 2);
  EXPECT_EQ(FindChar("A/B/C", '/', 3), 4);
  EXPECT_EQ(FindChar("A/B/C", '/', 5), 0);
  EXPECT_EQ(FindChar("A/B/C", '/', 0), 0);
  EXPECT_EQ(FindChar("A/B/C", '/', 6), 0);
  EXPECT_EQ(FindChar("", '/', 1), 0);

  EXPECT_EQ(FindNthChar("A/B/C", '/', 1), 2);
  EXPECT_EQ(FindNthChar("A/B/C", '/', 2), 4);
  EXPECT_EQ(FindNthChar("A/B/C", '/', 3), 0);
  EXPECT_EQ(FindNthChar("A/B/C", '/', 0), 0);
  EXPECT_EQ(FindNthChar("//", '/', 2), 2);

  EXPECT_EQ(FindCharBack("A/B/C", '/', 0), 4);
  EXPECT_EQ(FindCharBack("A/B/C", '/', 3), 2);
  EXPECT_EQ(FindCharBack("A/B/C", '/', 4), 4);
  EXPECT_EQ(FindCharBack("A/B/C", '/', 1), 0);
  EXPECT_EQ(FindCharBack("A/B/C", '/', 99), 4);
  EXPECT_EQ(FindCharBack("", '/', 0), 0);
}

// Counts beyond the length are clamped. CopyFrom gives "" for a start below 1 or past the end.
// StripLeadingChar can leave nothing.
TEST(TextSearch, SlicesAtTheBounds) {
  EXPECT_EQ(LeftChars("ABCD", 2), "AB");
  EXPECT_EQ(LeftChars("ABCD", 9), "ABCD");
  EXPECT_EQ(LeftChars("ABCD", 0), "");
  EXPECT_EQ(LeftChars("ABCD", -1), "");
  EXPECT_EQ(RightChars("ABCD", 2), "CD");
  EXPECT_EQ(RightChars("ABCD", 9), "ABCD");
  EXPECT_EQ(RightChars("ABCD", 0), "");
  EXPECT_EQ(CopyFrom("ABCD", 1), "ABCD");
  EXPECT_EQ(CopyFrom("ABCD", 4), "D");
  EXPECT_EQ(CopyFrom("ABCD", 5), "");
  EXPECT_EQ(CopyFrom("ABCD", 0), "");
  EXPECT_EQ(CopyFrom("ABCD", -3), "");
  EXPECT_EQ(StripLeadingChar("000120", '0'), "120");
  EXPECT_EQ(StripLeadingChar("0000", '0'), "");
  EXPECT_EQ(StripLeadingChar("", '0'), "");
  EXPECT_EQ(StripLeadingChar("120", '0'), "120");
}

// IsNumberText accepts blanks, a sign and an exponent. Both "only" tests are false on empty text,
// and letters mean ASCII letters only.
TEST(TextSearch, CharacterClassTests) {
  EXPECT_TRUE(IsNumberText(" -12.5E+3"));
  EXPECT_TRUE(IsNumberText("1e5"));
  EXPECT_FALSE(IsNumberText("12,5"));  // machine data: "." is the only separator
  EXPECT_FALSE(IsNumberText("12A"));
  EXPECT_FALSE(IsNumberText(""));
  EXPECT_TRUE(IsDigitsOrBlanks(" 12 3"));
  EXPECT_TRUE(IsDigitsOrBlanks("   "));
  EXPECT_FALSE(IsDigitsOrBlanks("12.3"));
  EXPECT_FALSE(IsDigitsOrBlanks(""));
  EXPECT_TRUE(IsLettersOrBlanks("Smith John"));
  EXPECT_FALSE(IsLettersOrBlanks("O'Neil"));
  EXPECT_FALSE(IsLettersOrBlanks("\xC4"));
  EXPECT_FALSE(IsLettersOrBlanks(""));
}

TEST(TextSearch, MatchMaskCases) {
  struct Case {
    const char* s;
    const char* mask;
    bool ignoreCase;
    bool expected;
  };
  // In the mask, "@" takes a letter, "#" a digit, "$" either, "?" any character and "~" takes "-"
  // but not a blank or a digit. "*" takes any run and backtracks on a later mismatch. The mask
  // needs to match only a prefix of s, and empty s or an empty mask fails.
  const Case cases[] = {
      {"ABC123", "ABC", false, true},  // only the beginning of S needs to match
      {"ABC123", "@@@###", false, true}, {"AB1", "$$$", false, true},   {"A-B", "@~@", false, true},
      {"A B", "@~@", false, false},  // a blank is not "~"
      {"A1B", "@~@", false, false},      {"ABC", "A?C", false, true},   {"abc", "ABC", false, false},
      {"abc", "ABC", true, true},        {"AB", "ABC", false, false},  // S used up, "C" left
      {"AB", "AB*", false, true},                                      // only "*" left
      {"XXYYZ", "*Z", false, true},                                    // "*" backtracks
      {"XXYYZ", "X*Y*Z", false, true},   {"XXYYQ", "*Z", false, false}, {"AXBXC", "A*C", false, true},
      {"AXB", "#", false, false},  // mismatch without an earlier "*"
      {"", "*", false, false},           {"A", "", false, false},       {"TKT123", "TKT#", false, true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchMask(c.s, c.mask, c.ignoreCase), c.expected) << c.s << " ~ " << c.mask;
}

// The loop includes the token from the call that sets pos to 0, so the last token is always kept.
std::vector<std::string> AllTokens(std::string_view s, std::string_view delims, int start = 1) {
  std::vector<std::string> out;
  int pos = start;
  std::string token;
  do {
    NextToken(s, delims, pos, token);
    out.push_back(token);
  } while (pos != 0);
  return out;
}

TEST(TextSearch, NextTokenWalksAndHonoursQuotes) {
  EXPECT_EQ(AllTokens("A,B;C", ",;"), (std::vector<std::string>{"A", "B", "C"}));
  // A quoted part stays one token with its quotes, and adjacent delimiters yield an empty token.
  EXPECT_EQ(AllTokens("A,\"B,C\",D", ","), (std::vector<std::string>{"A", "\"B,C\"", "D"}));
  EXPECT_EQ(AllTokens("A,,B", ","), (std::vector<std::string>{"A", "", "B"}));
  // A trailing delimiter leaves the position past the end; the next call gives an empty token.
  EXPECT_EQ(AllTokens("A,", ","), (std::vector<std::string>{"A", ""}));
  EXPECT_EQ(AllTokens("ABC", ","), (std::vector<std::string>{"ABC"}));

  // A position of 0 yields an empty token and stays 0, and so do empty delimiters.
  int pos = 0;
  std::string token = "x";
  NextToken("ABC", ",", pos, token);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(token, "");
  pos = 1;
  token = "x";
  NextToken("ABC", "", pos, token);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(token, "");
  // Starting at 3 reads "B" and leaves pos at 5, the start of the next token.
  pos = 3;
  NextToken("A,B,C", ",", pos, token);
  EXPECT_EQ(token, "B");
  EXPECT_EQ(pos, 5);
}

TEST(TextSearch, FieldOperations) {
  // FieldCount is delimiters plus one, or 0 for empty text. FieldStart gives where field n begins,
  // 0 when out of range, and one past the end for an empty last field. FieldAt takes a character
  // position and returns the field holding it, or "" on a delimiter or outside.
  SetFieldDelimiter(',');
  EXPECT_EQ(FieldCount(""), 0);
  EXPECT_EQ(FieldCount("A"), 1);
  EXPECT_EQ(FieldCount("A,,B,"), 4);
  EXPECT_EQ(FieldStart("AB,CD,EF", 1), 1);
  EXPECT_EQ(FieldStart("AB,CD,EF", 2), 4);
  EXPECT_EQ(FieldStart("AB,CD,EF", 3), 7);
  EXPECT_EQ(FieldStart("AB,CD,EF", 4), 0);
  EXPECT_EQ(FieldStart("AB,CD,EF", 0), 0);
  EXPECT_EQ(FieldStart("", 1), 0);
  EXPECT_EQ(FieldStart("AB,", 2), 4);  // an empty last field starts after the text
  EXPECT_EQ(FieldAt("AB,CD,EF", 1), "AB");
  EXPECT_EQ(FieldAt("AB,CD,EF", 4), "CD");
  EXPECT_EQ(FieldAt("AB,CD,EF", 5), "CD");
  EXPECT_EQ(FieldAt("AB,CD,EF", 3), "");  // on a delimiter
  EXPECT_EQ(FieldAt("AB,CD,EF", 8), "EF");
  EXPECT_EQ(FieldAt("AB,CD,EF", 9), "");
  EXPECT_EQ(FieldAt("AB,CD,EF", 0), "");

  // '\0' is refused and the delimiter is kept.
  EXPECT_FALSE(SetFieldDelimiter('\0'));
  EXPECT_EQ(FieldDelimiter(), ',');
  EXPECT_TRUE(SetFieldDelimiter('/'));
  EXPECT_EQ(FieldCount("A/B,C"), 2);
  EXPECT_EQ(FieldAt("A/B,C", 3), "B,C");
  // The explicit form ignores the thread's delimiter.
  EXPECT_EQ(FieldCount("A/B,C", ','), 2);
  EXPECT_EQ(FieldAt("A/B,C", 5, ','), "C");
  SetFieldDelimiter(',');
}

TEST(TextSearch, FieldDelimiterBelongsToTheThread) {
  SetFieldDelimiter('|');
  char seenByOther = 0;
  int countOnOther = 0;
  // The new thread sees ',' instead of '|', and its change to ';' leaves this thread's '|' intact.
  // The join makes the captured results safe to read.
  std::thread other([&] {
    seenByOther = FieldDelimiter();  // a new thread starts with ","
    SetFieldDelimiter(';');
    countOnOther = FieldCount("A;B;C");
  });
  other.join();
  EXPECT_EQ(seenByOther, ',');
  EXPECT_EQ(countOnOther, 3);
  EXPECT_EQ(FieldDelimiter(), '|');
  EXPECT_EQ(FieldCount("A|B"), 2);
  SetFieldDelimiter(',');
}

}  // namespace
}  // namespace kestrin::common
