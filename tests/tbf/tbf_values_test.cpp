// The value parsers and conversions of TBF documents.
#include <gtest/gtest.h>

#include <string>

#include "platform/date_time.h"
#include "tbf/tbf_file.h"

namespace kestrin::tbf {
namespace {

using platform::Currency;
using platform::EncodeDateTime;
using platform::TDateTime;

struct DateCase {
  const char* text;
  TDateTime expected;
};

TEST(TBFValues, ParseTBFDateTimeForms) {
  const DateCase cases[] = {
      {"", 0},
      {"20240315", EncodeDateTime(2024, 3, 15, 0, 0, 0, 0)},
      {"20240315143005", EncodeDateTime(2024, 3, 15, 14, 30, 5, 0)},
      // Hour and minute without seconds.
      {"202403151430", EncodeDateTime(2024, 3, 15, 14, 30, 0, 0)},
      // Other lengths of 8 or more: midnight, the rest ignored.
      {"20240315X", EncodeDateTime(2024, 3, 15, 0, 0, 0, 0)},
      {"2024031514", EncodeDateTime(2024, 3, 15, 0, 0, 0, 0)},
      {"202403151430059", EncodeDateTime(2024, 3, 15, 0, 0, 0, 0)},
      // Twelve characters give a time only when the last four are digits.
      {"20240315ABCD", EncodeDateTime(2024, 3, 15, 0, 0, 0, 0)},
      {"2024031514:3", EncodeDateTime(2024, 3, 15, 0, 0, 0, 0)},
      {"20240315 930", EncodeDateTime(2024, 3, 15, 0, 0, 0, 0)},
      {"20240315-130", EncodeDateTime(2024, 3, 15, 0, 0, 0, 0)},
  };
  for (const DateCase& c : cases) EXPECT_DOUBLE_EQ(TTBFFile::ParseTBFDateTime(c.text), c.expected) << c.text;
}

TEST(TBFValues, ParseTBFDateTimeFailures) {
  try {
    TTBFFile::ParseTBFDateTime("2024031");
    FAIL() << "seven digits parsed";
  } catch (const ETBFError& e) {
    EXPECT_STREQ(e.what(), "2024031 is not a valid date");
  }
  EXPECT_THROW(TTBFFile::ParseTBFDateTime("1"), ETBFError);
  // Month 13, day 30 of February, a letter in the year, a bad hour.
  for (const char* text : {"20241315", "20240230", "2O240315", "20240315250000", "20240315146000"})
    EXPECT_THROW(TTBFFile::ParseTBFDateTime(text), platform::EConvertError) << text;
}

TEST(TBFValues, ParseTBFTimeForms) {
  const DateCase cases[] = {
      {"0930", platform::EncodeTime(9, 30, 0, 0)},
      {"09:30", platform::EncodeTime(9, 30, 0, 0)},
      {"093015", platform::EncodeTime(9, 30, 15, 0)},
      {"09:3015", platform::EncodeTime(9, 30, 15, 0)},
      {"09:30:15", platform::EncodeTime(9, 30, 15, 0)},
      {"2359", platform::EncodeTime(23, 59, 0, 0)},
      {"0000", 0},
  };
  for (const DateCase& c : cases) EXPECT_DOUBLE_EQ(TTBFFile::ParseTBFTime(c.text), c.expected) << c.text;
}

TEST(TBFValues, ParseTBFTimeFailures) {
  for (const char* text : {"930", "", "09:"}) {
    try {
      TTBFFile::ParseTBFTime(text);
      ADD_FAILURE() << "parsed " << text;
    } catch (const ETBFError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(text) + " is not a valid time");
    }
  }
  for (const char* text : {"2400", "0960", "09x0", "093075"})
    EXPECT_THROW(TTBFFile::ParseTBFTime(text), platform::EConvertError) << text;
}

TEST(TBFValues, ParseTBFDayMonthYear) {
  const TDateTime march15 = platform::EncodeDate(2024, 3, 15);
  const DateCase cases[] = {
      {"15MAR2024", march15},
      {"15mar2024", march15},
      {"15Mar2024", march15},
      {"01DEC1999", platform::EncodeDate(1999, 12, 1)},
      {"29FEB2024", platform::EncodeDate(2024, 2, 29)},
      // Not one of the twelve months: no date (never January, never a month
      // found across two abbreviations).
      {"15XYZ2024", 0},
      {"15NFE2024", 0},
      {"15ANF2024", 0},
      // Any other length.
      {"5MAR2024", 0},
      {"", 0},
      {"2024-03-15", 0},
      {"015MAR2024", 0},
  };
  for (const DateCase& c : cases) EXPECT_DOUBLE_EQ(TTBFFile::ParseTBFDayMonthYear(c.text), c.expected) << c.text;
  // A day or year that is no number, or an impossible date of a real month.
  for (const char* text : {"XXMAR2024", "15MAR20X4", "31FEB2024", "29FEB2023", "00MAR2024", "32JAN2024"})
    EXPECT_THROW(TTBFFile::ParseTBFDayMonthYear(text), platform::EConvertError) << text;
}

TEST(TBFValues, ScaleTBFAmount) {
  struct Case {
    int64_t amountRaw;
    int32_t decimals;
    int64_t expectedRaw;
  } const cases[] = {
      {123450000, 2, 1234500},  // 12345 with 2: 123.45
      {0, 2, 0},
      {150000, 5, 2},  // 15 with 5: 0.00015 -> 0.0002 (half to even)
      {50000, 5, 0},   // 5 with 5: 0.00005 -> 0 (half to even)
      {250000, 5, 2},  // 0.00025 -> 0.0002
      {350000, 5, 4},  // 0.00035 -> 0.0004
      {-150000, 5, -2},
      {-50000, 5, 0},
      {160000, 5, 2},             // 0.00016 -> 0.0002
      {140000, 5, 1},             // 0.00014 -> 0.0001
      {123450000, 0, 123450000},  // a count of 0 passes the amount through
      {123450000, 30, 0},
      {INT64_MAX, 19, 0},
      {INT64_MIN, 19, 0},
      {10000, -2, 1000000},  // a negative count multiplies
  };
  for (const Case& c : cases)
    EXPECT_EQ(TTBFFile::ScaleTBFAmount(Currency::FromRaw(c.amountRaw), c.decimals).raw, c.expectedRaw)
        << c.amountRaw << " / 10^" << c.decimals;
  EXPECT_THROW(TTBFFile::ScaleTBFAmount(Currency::FromRaw(INT64_MAX / 5), -1), platform::EConvertError);
}

TEST(TBFValues, NodeValueConversions) {
  struct Case {
    const char* text;
    int32_t integer;
    int64_t currencyRaw;
  } const cases[] = {
      {"", 0, 0},
      {"   ", 0, 0},
      {"12", 12, 120000},
      {"-7", -7, -70000},
      {"12a", 0, 0},
      {"1.5", 0, 15000},
      {"2147483647", 2147483647, 21474836470000},
      {"2147483648", 0, 21474836480000},
      {"12.34567", 0, 123457},
      {"abc", 0, 0},
  };
  for (const Case& c : cases) {
    const TTBFNodeValue value{std::string(c.text)};
    EXPECT_EQ(value.AsInteger(), c.integer) << c.text;
    EXPECT_EQ(value.AsCurrency().raw, c.currencyRaw) << c.text;
    EXPECT_EQ(value.AsString(), c.text);
  }
}

}  // namespace
}  // namespace kestrin::tbf
