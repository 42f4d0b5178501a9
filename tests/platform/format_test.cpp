/*
 * Tests FormatArgs, which fills a printf-like format from a vector of TVariant, and Format, which
 * takes plain C++ values one by one or as a braced list. The first table pins the exact text for
 * each specifier and flag. A bad specifier, an argument of the wrong kind or a missing argument
 * raises EConvertError with the whole format quoted in its message. Widths and precisions are
 * capped at 1 << 20 characters.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrin::platform {
namespace {

// One table row: the format, its arguments in order, and the exact text expected.
struct FormatCase {
  const char* format;
  std::vector<TVariant> args;
  const char* expected;
};

TEST(Format, FormatsEachSpecifierAsTheClassicRoutine) {
  // Worked rules from the rows: "%.3d" of 7 gives 007, since the precision is a minimum digit
  // count. "%02d" gives " 7", so 0 is read as part of the width, not as a zero-padding flag. After
  // "%0:s" the next plain "%s" takes argument 1. "%x" of -1 gives FFFFFFFF, a 32-bit value. "%f"
  // uses two decimals. -2.5 with "%.0f" gives -3, rounding away from zero. The stored double 2.675
  // gives 2.67. Currency raw 125000 prints 12.50.
  const FormatCase cases[] = {
      {"Connecting to %s:%d - attempt %d of %d",
       {std::string("app1.example"), 443, 2, 5},
       "Connecting to app1.example:443 - attempt 2 of 5"},
      {"Log size %dKB is below minimum (%dKB)", {100, 512}, "Log size 100KB is below minimum (512KB)"},
      {"%s_%.3d.TXT", {std::string("REPORT"), 7}, "REPORT_007.TXT"},
      {"%s_%s_%.*d%s",
       {std::string("D"), std::string("2024_01_02"), 4, 3, std::string(".log")},
       "D_2024_01_02_0003.log"},
      {"%.8x-%.4x", {0xABC, 0x1F}, "00000ABC-001F"},
      {"%x|%X", {255, int64_t{0x1234567890}}, "FF|1234567890"},
      {"%x %u", {-1, -1}, "FFFFFFFF 4294967295"},
      {"%.3d|%.2d|%d", {-7, 123, int64_t{9000000000}}, "-007|123|9000000000"},
      {"[%5d][%-5d][%02d]", {42, 42, 7}, "[   42][42   ][ 7]"},
      {"[%*d][%-*s]", {4, 9, 3, std::string("a")}, "[   9][a  ]"},
      {"%-10s|%-8s|%s", {std::string("General"), std::string("Warning"), std::string("x")}, "General   |Warning |x"},
      {"[%.2s][%5s]", {std::string("abcdef"), std::string("ab")}, "[ab][   ab]"},
      {"%1:s %0:s %s", {std::string("a"), std::string("b")}, "b a b"},
      {"%s %s %s", {12, true, 2.5}, "12 True 2.5"},
      {"100%% %d%%", {5}, "100% 5%"},
      {"%f|%.1f|%.0f|%.3f", {1.5, 0.25, -2.5, 2.0}, "1.50|0.3|-3|2.000"},
      {"%.2f|%.2f|%.2f", {2.675, 0.125, -0.001}, "2.67|0.13|0.00"},
      {"%.2f|%f", {999.995, Currency::FromRaw(125000)}, "1000.00|12.50"},
      {"%n|%.0n|%m", {1234567.891, -1234.5, 1234.5}, "1,234,567.89|-1,235|1,234.50"},
      {"%e|%.3e|%.1e", {1234.5, 0.00012345, 0.0}, "1.23450000000000E+003|1.23E-004|0E+000"},
      {"%g|%g|%g|%g|%g", {0.5, 1234.5, 1e20, 0.00001, 0.000001}, "0.5|1234.5|1E020|0.00001|1E-006"},
      {"%.3g|%g", {1234.5, -0.1 - 0.2}, "1.23E003|-0.3"},
      {"no specifiers", {}, "no specifiers"},
  };
  // The format is streamed with each failure so that the failing row can be told apart.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatArgs(c.format, c.args), c.expected) << c.format;
  }
}

TEST(Format, TakesPlainCppValuesOneByOne) {
  EXPECT_EQ(Format("%s:%d", std::string("host"), 8080u), "host:8080");
  // A C string and a char both print through %s, and a size_t prints through %d.
  EXPECT_EQ(Format("%s%s|%d", "ab", 'c', std::size_t{3}), "abc|3");
  // 2.25f with "%.1f" gives 2.3, rounding the exact half away from zero. A 64-bit value keeps all
  // its digits.
  EXPECT_EQ(Format("%.1f %d", 2.25f, int64_t{-9000000000}), "2.3 -9000000000");
  EXPECT_EQ(Format("%s", std::string_view("view")), "view");
  EXPECT_EQ(Format("plain"), "plain");
  EXPECT_EQ(Format("%d-%s", {1, std::string("x")}), "1-x");
}

TEST(Format, RefusesBadSpecifiersAndMissingArguments) {
  // Returns the EConvertError message, or "no error" if the call succeeds.
  auto message = [](const char* format, std::vector<TVariant> args) {
    try {
      FormatArgs(format, args);
    } catch (const EConvertError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message("%d", {std::string("abc")}), "Format '%d' invalid or incompatible with argument");
  EXPECT_EQ(message("%f", {std::string("1.5")}), "Format '%f' invalid or incompatible with argument");
  EXPECT_EQ(message("%x", {1.5}), "Format '%x' invalid or incompatible with argument");
  EXPECT_EQ(message("%q", {1}), "Format '%q' invalid or incompatible with argument");
  // A lone % at the end of the format is invalid.
  EXPECT_EQ(message("abc%", {1}), "Format 'abc%' invalid or incompatible with argument");
  EXPECT_EQ(message("%d %d", {1}), "No argument for format '%d %d'");
  // An explicit index beyond the arguments counts as a missing argument, not as an invalid format.
  EXPECT_EQ(message("%5:d", {1}), "No argument for format '%5:d'");
}

// A width or precision given as "*" is capped as a written one is.
TEST(Format, StarWidthAndPrecisionAreCapped) {
  // kCap is 1048576 characters. INT32_MAX or 1 << 40 as a width must be clamped to it, not padded
  // out in full.
  constexpr std::size_t kCap = 1 << 20;
  EXPECT_EQ(Format("%*d", INT32_MAX, 1).size(), kCap);
  EXPECT_EQ(Format("%.*d", INT32_MAX, 1).size(), kCap);
  EXPECT_EQ(Format("%*d", int64_t{1} << 40, 1).size(), kCap);
  EXPECT_EQ(Format("%*.*s", INT32_MAX, INT32_MAX, "abc").size(), kCap);
  // A negative star width, even one whose magnitude has no positive int64 counterpart, leaves the
  // number unpadded.
  EXPECT_EQ(Format("%*d", INT32_MIN, 1), "1");
  EXPECT_EQ(Format("%*d", INT64_MIN, 1), "1");
  EXPECT_EQ(Format("%*d", 4, 1), "   1");
}

}  // namespace
}  // namespace kestrin::platform
