/*
 * Exercises the general string helpers: trimming and case, key lookup, splitting, slicing and
 * padding, number recognition and conversion, passenger names and titles, prefixes and signs. Many
 * tests first fill an output argument with a sentinel such as "stale", "old", "kept" or "x". This
 * way each expectation also shows whether the helper clears, overwrites or leaves the output
 * alone. Currency is compared by raw value with four decimals, so 12.345 is raw 123450.
 */
#include "text/text_routines.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrin::common {
namespace {

using platform::Currency;

// Any byte from blank down, such as tab, CR, LF or \x01, is trimmed, but bytes above 127 like \xA0
// stay. UpperCase changes only ASCII letters, leaving \xE9 as it is.
TEST(TextRoutines, TrimRemovesBlanksAndControlCharacters) {
  EXPECT_EQ(Trim(" \t\r\nAB C\x01 "), "AB C");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\xA0X\xA0"), "\xA0X\xA0");  // high bytes are text, not blanks
  EXPECT_EQ(TrimLeft("  A "), "A ");
  EXPECT_EQ(TrimRight("  A "), "  A");
  EXPECT_EQ(UpperCase("abc-\xE9z"), "ABC-\xE9Z");
}

// The key is matched ignoring case. The value after it is trimmed, and with the flag set its inner
// blanks are removed too, so "AB 12" becomes "AB12". A miss returns false and empties the value.
TEST(TextRoutines, GetKeyValue) {
  std::string value = "old";
  EXPECT_TRUE(GetKeyValue("pnr= AB 12 ", "PNR=", false, value));
  EXPECT_EQ(value, "AB 12");
  EXPECT_TRUE(GetKeyValue("PNR= AB 12 ", "pnr=", true, value));
  EXPECT_EQ(value, "AB12");
  EXPECT_FALSE(GetKeyValue("PN", "PNR=", false, value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(GetKeyValue("XNR=1", "PNR=", false, value));
}

TEST(TextRoutines, SplittingTables) {
  struct Case {
    const char* text;
    std::vector<std::string> byString;  // separator ","
    std::vector<std::string> byChar;    // separator ',', untrimmed
  };
  // SplitByString drops one trailing empty field and yields no items for empty text, while
  // SplitChar keeps both: "a,b," gives two items against three, and "" gives none against one
  // empty item. Both replace the earlier "stale" content.
  const Case cases[] = {
      {"a,b,", {"a", "b"}, {"a", "b", ""}},
      {"a,,b", {"a", "", "b"}, {"a", "", "b"}},
      {",a", {"", "a"}, {"", "a"}},
      {"", {}, {""}},
      {"abc", {"abc"}, {"abc"}},
  };
  for (const Case& c : cases) {
    TStringList list{"stale"};
    SplitByString(list, c.text, ",");
    EXPECT_EQ(list, c.byString) << c.text;
    list = {"stale"};
    SplitChar(c.text, ',', list, false);
    EXPECT_EQ(list, c.byChar) << c.text;
  }
  TStringList list;
  // A multi-character separator behaves the same way: the doubled "<>" keeps an empty middle item
  // and the trailing one is dropped. SplitChar with its flag set trims each item.
  SplitByString(list, "A<>B<><>C<>", "<>");
  EXPECT_EQ(list, (TStringList{"A", "B", "", "C"}));
  SplitChar(" a , b ,", ',', list, true);
  EXPECT_EQ(list, (TStringList{"a", "b", ""}));
}

// SplitFirst returns true only when text remains after the separator. For "SMITH/" or "SMITH" it
// returns false, yet still sets head and empties rest.
TEST(TextRoutines, SplitFirst) {
  std::string head, rest = "SMITH/JOHN/MR";
  EXPECT_TRUE(SplitFirst(head, rest, "/"));
  EXPECT_EQ(head, "SMITH");
  EXPECT_EQ(rest, "JOHN/MR");
  rest = "SMITH/";
  EXPECT_FALSE(SplitFirst(head, rest, "/"));
  EXPECT_EQ(head, "SMITH");
  EXPECT_EQ(rest, "");
  rest = "SMITH";
  EXPECT_FALSE(SplitFirst(head, rest, "/"));
  EXPECT_EQ(head, "SMITH");
  EXPECT_EQ(rest, "");
}

// Only &, ", < and > are escaped, not the apostrophe. An existing entity is escaped again.
TEST(TextRoutines, XmlEscapeTouchesOnlyTheFourCharacters) {
  EXPECT_EQ(XmlEscape(R"(a"b&c<d>e'f)"), "a&quot;b&amp;c&lt;d&gt;e'f");
  EXPECT_EQ(XmlEscape("&amp;"), "&amp;amp;");
}

// The count is taken from the right, and text that is too short is padded with zeros after the
// point. So "5" with 2 gives ".05", which is raw 500, or 0.05. A count of 0 or below returns the
// text unchanged.
TEST(TextRoutines, InsertDecimalSeparator) {
  EXPECT_EQ(InsertDecimalSeparator("12345", 2), "123.45");
  EXPECT_EQ(InsertDecimalSeparator("12345", 0), "12345");
  EXPECT_EQ(InsertDecimalSeparator("12345", -1), "12345");
  EXPECT_EQ(InsertDecimalSeparator("45", 2), ".45");
  EXPECT_EQ(InsertDecimalSeparator("5", 2), ".05");  // 0.05, not 0.5
  EXPECT_EQ(StrToCurrOrZero(InsertDecimalSeparator("5", 2)), Currency::FromRaw(500));
}

// PadLeft keeps only the rightmost characters of longer text, so "1234567" gives "34567".
// CopyRange is 1-based and inclusive, -1 means to the end, and a start beyond the end or an end
// before the start gives "".
TEST(TextRoutines, SlicesAndPadding) {
  EXPECT_EQ(PadLeft("12", '0', 5), "00012");
  EXPECT_EQ(PadLeft("12345", '0', 5), "12345");
  EXPECT_EQ(PadLeft("1234567", '0', 5), "34567");
  EXPECT_EQ(RightStr("ABCD", 2), "CD");
  EXPECT_EQ(RightStr("ABCD", 4), "ABCD");
  EXPECT_EQ(RightStr("ABCD", 9), "ABCD");
  EXPECT_EQ(LeftStr("ABCD", 2), "AB");
  EXPECT_EQ(LeftStr("ABCD", 0), "");
  EXPECT_EQ(CopyRange("ABCDEF", 2, 4), "BCD");
  EXPECT_EQ(CopyRange("ABCDEF", 2, -1), "BCDEF");
  EXPECT_EQ(CopyRange("ABCDEF", 4, 3), "");
  EXPECT_EQ(CopyRange("ABCDEF", 7, 9), "");
  EXPECT_EQ(CopyRange("ABCDEF", 5, 99), "EF");
  EXPECT_EQ(CopyRange("ABCDEF", 3, 3), "C");
}

TEST(TextRoutines, NumberTexts) {
  struct Case {
    const char* text;
    int kind;
  };
  // Kind 0 is an integer with an optional leading minus and surrounding blanks. Kind 1 has one
  // point, even "." alone. Kind 2 is anything else, including a leading "+". NumericChars keeps
  // the minus and the point only when its flag is true, and StrToCurrOrZero rejects a comma.
  const Case cases[] = {
      {"123", 0}, {" -123 ", 0}, {"12.5", 1}, {"-.5", 1}, {".", 1},   {"1.2.3", 2},
      {"--1", 2}, {"", 2},       {"-", 2},    {"1-2", 2}, {"12A", 2}, {"+1", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberKind(c.text), c.kind) << "'" << c.text << "'";
  EXPECT_EQ(NonNumericChars(" GBP-12.50 "), "GBP");
  EXPECT_EQ(NumericChars(" GBP-12.50 ", false), "1250");
  EXPECT_EQ(NumericChars(" GBP-12.50 ", true), "-12.50");
  EXPECT_EQ(StrToIntOrZero(" 42 "), 42);
  EXPECT_EQ(StrToIntOrZero("4X"), 0);
  EXPECT_EQ(StrToIntOrZero(""), 0);
  EXPECT_EQ(StrToCurrOrZero(" 12.345 "), Currency::FromRaw(123450));
  EXPECT_EQ(StrToCurrOrZero("12,34"), Currency{});
  EXPECT_EQ(StrToCurrOrZero(""), Currency{});
}

TEST(TextRoutines, PassengerNames) {
  struct Case {
    const char* text;
    const char* surname;
    const char* firstNames;
    const char* title;
  };
  // Names are trimmed and upper-cased, then split at "/". A title at the end of the first names is
  // found with or without a blank before it, so "ADAMS" gives "ADA" and "MS". Outputs with nothing
  // to hold are emptied.
  const Case cases[] = {
      {"SMITH/JOHN MR", "SMITH", "JOHN", "MR"},
      {"SMITH", "SMITH", "", ""},
      {"JONES/ADAMS", "JONES", "ADA", "MS"},  // titles need no separator
      {"SMITH/JANE MRS", "SMITH", "JANE", "MRS"},
      {"SMITH/JANE MISS", "SMITH", "JANE", "MISS"},
      {"SMITH/jane mrs", "SMITH", "JANE", "MRS"},
      {"SMITH/JANE", "SMITH", "JANE", ""},
      {"SMITH/", "SMITH", "", ""},
      {"  SMITH/JOHN DR  ", "SMITH", "JOHN", "DR"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    std::string surname = "x", firstNames = "x", title = "x";
    SplitPassengerName(c.text, surname, firstNames, title);
    EXPECT_EQ(surname, c.surname) << c.text;
    EXPECT_EQ(firstNames, c.firstNames) << c.text;
    EXPECT_EQ(title, c.title) << c.text;
  }
  // The title table has 22 entries.
  EXPECT_EQ(TitleTable().size(), 22u);
  std::string name, title;
  EXPECT_FALSE(SplitTitle(" jane ", name, title));
  EXPECT_EQ(name, " jane ");  // no title: the text stays as given
  EXPECT_EQ(title, "");
}

// StripPrefix compares the first n characters of both strings and fails when either is shorter
// than n; rest changes only on success. StripPrefixText is case-sensitive and rejects an empty
// prefix.
TEST(TextRoutines, Prefixes) {
  std::string rest = "kept";
  EXPECT_TRUE(StripPrefix("ABX", "ABCD", 2, rest));
  EXPECT_EQ(rest, "CD");
  rest = "kept";
  EXPECT_FALSE(StripPrefix("A", "ABCD", 2, rest));  // prefix too short
  EXPECT_FALSE(StripPrefix("ABCD", "A", 2, rest));  // text too short
  EXPECT_FALSE(StripPrefix("AX", "ABCD", 2, rest));
  EXPECT_EQ(rest, "kept");
  EXPECT_TRUE(StripPrefixText("TK", "TKOK", rest));
  EXPECT_EQ(rest, "OK");
  rest = "kept";
  EXPECT_FALSE(StripPrefixText("", "TKOK", rest));
  EXPECT_FALSE(StripPrefixText("tk", "TKOK", rest));
  EXPECT_EQ(rest, "kept");
}

// Positions are 1-based, -1 means none, and a point counts as numeric. SplitAlphaNumeric takes the
// first run of letters and the first run of digits in either order, and stops at the blank in "PC2
// BAGS".
TEST(TextRoutines, AlphaNumericSplit) {
  EXPECT_EQ(FirstNumberPos("AB12"), 3);
  EXPECT_EQ(FirstNumberPos("AB.1"), 3);
  EXPECT_EQ(FirstNumberPos("AB"), -1);
  EXPECT_EQ(FirstNonNumberPos("12.5KG"), 5);
  EXPECT_EQ(FirstNonNumberPos("12.5"), -1);
  std::string alpha = "x", numeric = "x";
  SplitAlphaNumeric("20KG", alpha, numeric);
  EXPECT_EQ(alpha, "KG");
  EXPECT_EQ(numeric, "20");
  SplitAlphaNumeric("PC2 BAGS", alpha, numeric);
  EXPECT_EQ(alpha, "PC");
  EXPECT_EQ(numeric, "2");
  SplitAlphaNumeric("", alpha, numeric);
  EXPECT_EQ(alpha, "");
  EXPECT_EQ(numeric, "");
}

TEST(TextRoutines, JoinAndSpaces) {
  std::string text = "old";
  // Empty items are dropped and the rest are joined with ", ". With trimming on, items are trimmed
  // first, so blank-only ones vanish. Without it, " B " keeps its blanks.
  JoinNonEmpty(TStringList{"A", "", " B ", "  "}, true, text);
  EXPECT_EQ(text, "A, B");
  JoinNonEmpty({"A", "", " B "}, false, text);
  EXPECT_EQ(text, "A,  B ");
  JoinNonEmpty(TStringList{}, true, text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(RemoveSpaces(" A B  C "), "ABC");
}

TEST(TextRoutines, TextAfterCases) {
  struct Case {
    const char* text;
    const char* marker;
    const char* terminators;
    bool trimIt;
    const char* expected;
  };
  // The value is the text between the marker and the first following terminator. It is empty when
  // there is no marker or no terminator after it.
  const Case cases[] = {
      {"SI-NOSMOKE", "SI-", "/-", false, ""},  // no terminator follows
      {"SI-NOSMOKE-X", "SI-", "/-", false, "NOSMOKE"},
      {"SI--X", "SI-", "/-", false, ""},  // terminator at once
      {"XX SI- A /", "SI-", "/", true, "A"},
      {"XX SI- A /", "SI-", "/", false, " A "},
      {"NOMARK", "SI-", "/", false, ""},
  };
  for (const Case& c : cases) {
    std::string value = "stale";
    TextAfter(c.text, c.marker, c.terminators, value, c.trimIt);
    EXPECT_EQ(value, c.expected) << c.text;
  }
}

// Only a leading '-' negates; any other first character, or empty text, keeps the amount.
TEST(TextRoutines, Signs) {
  const Currency amount = Currency::FromRaw(12500);
  EXPECT_EQ(ApplySignChar('-', amount), Currency::FromRaw(-12500));
  EXPECT_EQ(ApplySignChar('+', amount), amount);
  EXPECT_EQ(ApplySign("-X", amount), Currency::FromRaw(-12500));
  EXPECT_EQ(ApplySign("", amount), amount);
  EXPECT_EQ(ApplySign("C", amount), amount);
}

}  // namespace
}  // namespace kestrin::common
