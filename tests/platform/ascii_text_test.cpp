/*
 * Tests the ASCII-only text helpers. Comparison, case change, prefix tests and ordering fold only
 * A to Z and a to z, and leave every other byte alone, Latin-1 letters included. Trimming cuts
 * blanks and control characters, or a given set of characters. The padding helpers widen a value
 * to a width but never shorten it.
 */
#include "platform/ascii_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrin::platform {
namespace {

TEST(AsciiText, SameTextFoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  const Case cases[] = {
      {"", "", true},
      {"TWPNR", "twpnr", true},
      {"Amadeus", "aMADEUS", true},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"a[", "A{", false},                // '[' and '{' are 32 apart but are not letters
      {"@", "`", false},                  // neither are '@' and '`'
      {"\xC9t\xE9", "\xE9T\xC9", false},  // Latin-1 letters are never folded
      {"\xC9", "\xC9", true},
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " ~ " << c.b;
    // Both orders are checked, so the comparison must give the same answer either way round.
    EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " ~ " << c.a;
  }
}

TEST(AsciiText, CaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCaseAscii("tcp://H\xE9te-[x]_{y}@`"), "TCP://H\xE9TE-[X]_{Y}@`");
  EXPECT_EQ(LowerCaseAscii("TCP://H\xC9TE-[X]_{Y}@`"), "tcp://h\xC9te-[x]_{y}@`");
}

TEST(AsciiText, StartsTextAndLessTextIgnoreCase) {
  EXPECT_TRUE(StartsText("tcp://", "TCP://host:1"));
  EXPECT_TRUE(StartsText("", "x"));
  EXPECT_FALSE(StartsText("tcp://", "tcp:"));
  EXPECT_FALSE(StartsText("udp", "tcp://"));

  std::vector<std::string> names{"beta", "ALPHA", "Gamma", "alpha2", "\xE9t\xE9", "Zulu"};
  // LessText orders as if both texts shared one case, so ALPHA sorts before alpha2 and beta before
  // Gamma.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return LessText(a, b); });
  // Bytes above 127 sort after every ASCII letter, as unsigned bytes do.
  EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "alpha2", "beta", "Gamma", "Zulu", "\xE9t\xE9"}));
  // Texts equal ignoring case are not less than each other either way, so a sort treats them as
  // equivalent.
  EXPECT_FALSE(LessText("abc", "ABC"));
  EXPECT_FALSE(LessText("ABC", "abc"));
}

TEST(AsciiText, TrimViewCutsBlanksAndControlCharacters) {
  EXPECT_EQ(TrimView(" \t\r\n key = value \x01\x1f"), "key = value");
  EXPECT_EQ(TrimView("   "), "");
  EXPECT_EQ(TrimView(""), "");
  EXPECT_EQ(TrimView("\xA0x\xA0"), "\xA0x\xA0");  // a Latin-1 no-break space is text
  // With an explicit set, only those characters are cut. Here only the front is trimmed, because
  // the text ends in a newline, which is outside the set.
  EXPECT_EQ(TrimView(" \t12\t \n", " \t"), "12\t \n");
  EXPECT_EQ(TrimView(" \t ", " \t"), "");
}

TEST(AsciiText, PadRightWidensButNeverCuts) {
  EXPECT_EQ(PadRight("Info", 8), "Info    ");
  // A text as long as the width, or longer, is returned whole.
  EXPECT_EQ(PadRight("Critical", 8), "Critical");
  EXPECT_EQ(PadRight("Exception", 8), "Exception");
  EXPECT_EQ(PadRight("", 2), "  ");
}

TEST(AsciiText, ZeroPadWidensButNeverCuts) {
  EXPECT_EQ(ZeroPad(7, 3), "007");
  EXPECT_EQ(ZeroPad(1234, 3), "1234");
  EXPECT_EQ(ZeroPad(0, 4), "0000");
  EXPECT_EQ(ZeroPad(5, 0), "5");
  // The sign goes before the zeros and does not count toward the width.
  EXPECT_EQ(ZeroPad(-7, 3), "-007");
  // INT64_MIN, whose magnitude does not fit in an int64, still comes out in full.
  EXPECT_EQ(ZeroPad(INT64_MIN, 2), "-9223372036854775808");
}

}  // namespace
}  // namespace kestrin::platform
