/*
 * Tests the date-time value: days since 30 December 1899 as a double, with the time of day as its
 * fraction. Covered are the functions that encode, decode, format, shift by months and convert to
 * Unix milliseconds, plus invariant number formatting and four-decimal currency. Values far
 * outside the calendar, including NaN and infinities, must still give a weekday and a formatted
 * string.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/currency.h"
#include "platform/format.h"

namespace kestrin::platform {
namespace {

TEST(DateTime, EncodesDaysSinceEpochOf1899) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  // Day 0 is 30 December 1899, so 31 December is day 1 and 1 January 1900 is day 2.
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
  EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  // 2023 is not a leap year, so 29 February is refused, and hour 24 is refused the same way.
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(DateTime, DecodesBackIncludingMilliseconds) {
  TDateTime v = EncodeDateTime(2024, 2, 29, 23, 59, 59, 999);
  DateParts d = DecodeDate(v);
  TimeParts t = DecodeTime(v);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 59);
  EXPECT_EQ(t.msec, 999);
  // DayOfWeek counts Sunday as 1, so a Saturday is 7.
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 12)), 7);  // a Saturday
}

TEST(DateTime, FormatsPictures) {
  TDateTime v = EncodeDateTime(2026, 3, 7, 9, 5, 4, 12);
  struct Case {
    const char* picture;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss:zzz", "2026-03-07 09:05:04:012"},
      {"yyyy_mm_dd", "2026_03_07"},
      {"ddmmyyyy", "07032026"},
      {"ddd dd mmm yyyy, hh:nn:ss:zzz", "Sat 07 Mar 2026, 09:05:04:012"},
      {"dddd d mmmm yy", "Saturday 7 March 26"},
      {"hh:mm", "09:05"},
      {"dd/mm/yyyy", "07/03/2026"},
      {"'at' h", "at 9"},
      {"hh am/pm", "09 am"},
  };
  // After an hour field, mm means minutes, so hh:mm gives 09:05. Quoted text is copied as it
  // stands, and am/pm gives the hour with an am or pm marker.
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.picture, v), c.expected) << c.picture;
}

TEST(DateTime, ValuesOutsideTheCalendarDoNotOverflow) {
  // Only that these return without undefined behaviour matters here.
  EXPECT_FALSE(FormatDateTime("yyyy-mm-dd", 1.5e20).empty());
  EXPECT_FALSE(FormatDateTime("yyyy-mm-dd", -1.5e20).empty());
  // NaN formats as day 0, the epoch date.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", std::nan("")), "1899-12-30");
}

TEST(DateTime, DayOfWeekOfValuesOutsideTheCalendarIsAWeekday) {
  for (double v : {1.5e20, -1.5e20, -1.05e299, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    int day = DayOfWeek(v);
    EXPECT_TRUE(day >= 1 && day <= 7) << v;
    EXPECT_FALSE(FormatDateTime("dddd dd/mm/yyyy", v).empty()) << v;
  }
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 12)), 7);  // a Saturday
  // 25 December 1899 is day -5, and it still gets the right weekday before day 0.
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 25)), 2);  // a Monday, before the epoch
}

TEST(DateTime, IncMonthStaysInTheCalendarOrRefuses) {
  const TDateTime jan31 = EncodeDateTime(2000, 1, 31, 6, 0, 0, 0);
  // From 31 January, one month on clamps to the last day of February, 29 in the leap year 2000,
  // and the time of day is kept.
  EXPECT_EQ(IncMonth(jan31, 1), EncodeDateTime(2000, 2, 29, 6, 0, 0, 0));
  EXPECT_EQ(IncMonth(jan31, -1), EncodeDateTime(1999, 12, 31, 6, 0, 0, 0));
  // -1999*12 months reaches year 1 and 7999*12+11 reaches December 9999. One step further either
  // way throws, as do the int extremes.
  EXPECT_EQ(IncMonth(jan31, -1999 * 12), EncodeDateTime(1, 1, 31, 6, 0, 0, 0));
  EXPECT_EQ(IncMonth(jan31, 7999 * 12 + 11), EncodeDateTime(9999, 12, 31, 6, 0, 0, 0));
  for (int months : {-2000 * 12, 8000 * 12, INT32_MAX, INT32_MIN, INT32_MAX - 5, INT32_MIN + 5})
    EXPECT_THROW(IncMonth(jan31, months), EConvertError) << months;
}

TEST(DateTime, UnixConversionRoundTrips) {
  // The Unix epoch, 1 January 1970, is day 25569.
  EXPECT_EQ(UnixMsToDateTime(0), 25569.0);
  EXPECT_EQ(DateTimeToUnixMs(EncodeDateTime(2001, 9, 9, 1, 46, 40, 0)), 1000000000000LL);
}

TEST(Format, NumbersUseTheInvariantForm) {
  EXPECT_EQ(FloatToStr(0.0), "0");
  EXPECT_EQ(FloatToStr(1.5), "1.5");
  EXPECT_EQ(FloatToStr(-0.25), "-0.25");
  EXPECT_EQ(FloatToStr(123456789012345.0), "123456789012345");
  // FloatToStr switches to exponent form from 1E15 upward and below 0.00001, and keeps 15
  // significant digits, as 1/3 shows.
  EXPECT_EQ(FloatToStr(1e15), "1E15");
  EXPECT_EQ(FloatToStr(0.1), "0.1");
  EXPECT_EQ(FloatToStr(0.00001), "0.00001");
  EXPECT_EQ(FloatToStr(1.5e-6), "1.5E-6");
  EXPECT_EQ(FloatToStr(1.0 / 3.0), "0.333333333333333");
  EXPECT_EQ(FloatToStrFixed(2.5, 2), "2.50");
  EXPECT_EQ(TryStrToFloat(" 12.75 ").value(), 12.75);
  // Only a dot is taken as the decimal separator, and an empty text fails.
  EXPECT_FALSE(TryStrToFloat("12,75"));
  EXPECT_FALSE(TryStrToFloat(""));
  EXPECT_EQ(StrToIntDef("  -42", 0), -42);
  // A leading $ marks hex, so $1F is 31. A value outside the 32-bit int range falls back to the
  // default.
  EXPECT_EQ(StrToIntDef("$1F", 0), 31);
  EXPECT_EQ(StrToIntDef("4x", 7), 7);
  EXPECT_EQ(StrToIntDef("2147483648", 7), 7);
  EXPECT_THROW(StrToInt("abc"), EConvertError);
}

TEST(Currency, KeepsFourDecimals) {
  // FromDouble rounds to four decimals, so 12.34567 becomes raw 123457.
  EXPECT_EQ(Currency::FromDouble(12.34567).raw, 123457);
  // CurrToStr drops trailing zeros, so raw 125000 prints as 12.5.
  EXPECT_EQ(CurrToStr(Currency::FromRaw(125000)), "12.5");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(-1)), "-0.0001");
  EXPECT_EQ(TryStrToCurr("99.99")->raw, 999900);
}

}  // namespace
}  // namespace kestrin::platform
