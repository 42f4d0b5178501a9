/*
 * Pins down the date and time text helpers: the two-digit year pivot, month abbreviations,
 * day-month parsing, time parsing with suffixes, and DateNear, which picks a year for a month and
 * day relative to a reference date. Expected values are built with the platform Encode functions.
 * An expected 0 marks input that is rejected without throwing, while EXPECT_THROW marks input that
 * raises EConvertError. The last test checks that the combined helpers agree with the separate
 * pieces.
 */
#include "text/text_dates.h"

#include <gtest/gtest.h>

namespace kestrin::common {
namespace {

using platform::EncodeDate;
using platform::EncodeDateTime;
using platform::EncodeTime;

// Years 0 to 50 become 2000 to 2050, and 51 to 99 become 1951 to 1999. Values outside 0..99, such
// as 100 or -1, give 2000, and so does text that is not a number, including empty text.
TEST(TextDates, ExpandYearPivot) {
  EXPECT_EQ(ExpandYear(0), 2000);
  EXPECT_EQ(ExpandYear(50), 2050);
  EXPECT_EQ(ExpandYear(51), 1951);
  EXPECT_EQ(ExpandYear(99), 1999);
  EXPECT_EQ(ExpandYear(100), 2000);
  EXPECT_EQ(ExpandYear(-1), 2000);
  EXPECT_EQ(ExpandYearText("24"), "2024");
  EXPECT_EQ(ExpandYearText("75"), "1975");
  EXPECT_EQ(ExpandYearText("word"), "2000");
  EXPECT_EQ(ExpandYearText(""), "2000");
}

TEST(TextDates, DateNearCases) {
  struct Case {
    int month, day, direction;
    TDateTime reference;
    TDateTime expected;
  };
  // With kNearPast or kNearFuture, the year moves so the date lands on that side of the reference,
  // but a small slack keeps the reference year. From 1 June 2024, 1 July (30 days ahead) stays in
  // 2024 and 1 May (31 back) stays as well, while 3 July and 30 April (32 days) move a year. Any
  // other direction keeps the year. For 29 February the search skips to the next leap year,
  // passing over 2100. An impossible month or day gives 0.
  const Case cases[] = {
      {12, 25, kNearPast, EncodeDate(2024, 1, 10), EncodeDate(2023, 12, 25)},
      {1, 10, kNearFuture, EncodeDate(2023, 12, 20), EncodeDate(2024, 1, 10)},
      {3, 1, kNearPast, EncodeDate(2024, 6, 1), EncodeDate(2024, 3, 1)},
      {7, 1, kNearPast, EncodeDate(2024, 6, 1), EncodeDate(2024, 7, 1)},    // 30 days ahead is within the slack
      {7, 3, kNearPast, EncodeDate(2024, 6, 1), EncodeDate(2023, 7, 3)},    // 32 days ahead
      {5, 1, kNearFuture, EncodeDate(2024, 6, 1), EncodeDate(2024, 5, 1)},  // 31 days back is within the slack
      {4, 30, kNearFuture, EncodeDate(2024, 6, 1), EncodeDate(2025, 4, 30)},
      {12, 25, 2, EncodeDate(2024, 1, 10), EncodeDate(2024, 12, 25)},  // other directions keep the year
      {12, 25, kNearPast, EncodeDateTime(2024, 11, 24, 23, 0, 0, 0), EncodeDate(2024, 12, 25)},
      // 29 February finds the nearest leap year in the direction.
      {2, 29, kNearPast, EncodeDate(2023, 6, 1), EncodeDate(2020, 2, 29)},
      {2, 29, kNearFuture, EncodeDate(2023, 6, 1), EncodeDate(2024, 2, 29)},
      {2, 29, kNearPast, EncodeDate(2024, 1, 10), EncodeDate(2020, 2, 29)},  // 2024's is too far ahead
      {2, 29, kNearFuture, EncodeDate(2024, 4, 15), EncodeDate(2028, 2, 29)},
      {2, 29, kNearFuture, EncodeDate(2024, 3, 15), EncodeDate(2024, 2, 29)},
      {2, 29, kNearFuture, EncodeDate(2097, 6, 1), EncodeDate(2104, 2, 29)},  // 2100 is no leap year
      {2, 29, 2, EncodeDate(2023, 6, 1), 0},
      {2, 30, kNearPast, EncodeDate(2024, 6, 1), 0},
      {0, 10, kNearPast, EncodeDate(2024, 6, 1), 0},
      {13, 1, kNearFuture, EncodeDate(2024, 6, 1), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DateNear(c.month, c.day, c.direction, c.reference), c.expected)
        << c.month << "/" << c.day << " dir " << c.direction << " ref " << c.reference;
}

TEST(TextDates, Months) {
  EXPECT_EQ(MonthNumber("JAN"), 1);
  EXPECT_EQ(MonthNumber("DEC"), 12);
  EXPECT_EQ(MonthNumber("Jan"), 0);
  EXPECT_EQ(MonthNumber("JANUARY"), 0);
  EXPECT_EQ(MonthNumberText("SEP"), "09");
  EXPECT_EQ(MonthNumberText("XYZ"), "00");
  // Both outputs start at -1, so the checks show that ParseDayMonth overwrites them, writing 0 for
  // empty text.
  int month = -1, day = -1;
  ParseDayMonth("05MAR", month, day);
  EXPECT_EQ(day, 5);
  EXPECT_EQ(month, 3);
  ParseDayMonth(" 5MAR", month, day);
  EXPECT_EQ(day, 5);
  ParseDayMonth("", month, day);
  EXPECT_EQ(day, 0);
  EXPECT_EQ(month, 0);
  // A day that is not a number throws instead of giving 0, and DayMonthNear lets the exception
  // pass through.
  EXPECT_THROW(ParseDayMonth("XXMAR", month, day), platform::EConvertError);
  EXPECT_THROW(DayMonthNear("XXMAR", kNearPast, EncodeDate(2024, 6, 1)), platform::EConvertError);
}

TEST(TextDates, ParseDateTextCases) {
  struct Case {
    const char* text;
    TDateTime expected;
  };
  // Surrounding blanks are dropped, and both two- and four-digit years are accepted, with two
  // digits following the ExpandYear pivot. An impossible date, a lower-case month, a non-numeric
  // part or a missing year each give 0 rather than throwing.
  const Case cases[] = {
      {"12JAN24", EncodeDate(2024, 1, 12)},
      {"12JAN1999", EncodeDate(1999, 1, 12)},
      {" 12JAN51 ", EncodeDate(1951, 1, 12)},
      {"12JAN50", EncodeDate(2050, 1, 12)},
      {"29FEB24", EncodeDate(2024, 2, 29)},
      {"29FEB23", 0},
      {"12XYZ24", 0},
      {"12jan24", 0},
      {"XXJAN24", 0},
      {"12JANXX", 0},
      {"12JAN", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDateText(c.text), c.expected) << c.text;
}

TEST(TextDates, ParseTimeCases) {
  struct Case {
    const char* text;
    TDateTime expected;
  };
  // ParseTime needs exactly four digits hhmm, plus an optional fifth character. "P" turns 0130
  // into 13:30, while "A" and "M" give hour 0 in 1230A and 0930M.
  const Case parseTime[] = {
      {"0930", EncodeTime(9, 30, 0, 0)},
      {"0930p", EncodeTime(9, 30, 0, 0)},  // lower-case suffix changes nothing
      {"0130P", EncodeTime(13, 30, 0, 0)},
      {"1230A", EncodeTime(0, 30, 0, 0)},
      {"0930M", EncodeTime(0, 30, 0, 0)},
      {"0930PX", EncodeTime(9, 30, 0, 0)},  // only a fifth and last character is a suffix
      {"2400", 0},
      {"930", 0},
      {"AB30", 0},
      {"", 0},
  };
  for (const Case& c : parseTime) EXPECT_EQ(ParseTime(c.text), c.expected) << c.text;

  // ParseTimeText is looser. It trims and upper-cases first, accepts three digits as hmm, keeps
  // 1230P at 12:30, and maps 1200M to midnight. An hour or minute out of range, letters, or fewer
  // than three digits give 0.
  const Case parseTimeText[] = {
      {"0930", EncodeTime(9, 30, 0, 0)},
      {"930A", EncodeTime(9, 30, 0, 0)},
      {"1230A", EncodeTime(0, 30, 0, 0)},
      {"1230P", EncodeTime(12, 30, 0, 0)},
      {"0100P", EncodeTime(13, 0, 0, 0)},
      {"100p", EncodeTime(13, 0, 0, 0)},  // upper-cased first
      {" 0930 ", EncodeTime(9, 30, 0, 0)},
      {"1159N", EncodeTime(11, 59, 0, 0)},
      {"1200M", EncodeTime(0, 0, 0, 0)},
      {"OPEN", 0},
      {"open", 0},
      {"", 0},
      {"2530", 0},
      {"0960", 0},
      {"30A", 0},
      {"XX30P", 0},
  };
  for (const Case& c : parseTimeText) EXPECT_EQ(ParseTimeText(c.text), c.expected) << c.text;
}

TEST(TextDates, Combinations) {
  EXPECT_EQ(ParseDateTimeText("12JAN24", "0930"), EncodeDateTime(2024, 1, 12, 9, 30, 0, 0));
  EXPECT_EQ(DayMonthNear("25DEC", kNearPast, EncodeDate(2024, 1, 10)), EncodeDate(2023, 12, 25));
  EXPECT_EQ(DateTimeNear("10JAN", "130P", kNearFuture, EncodeDate(2023, 12, 20)),
            EncodeDateTime(2024, 1, 10, 13, 30, 0, 0));
  EXPECT_EQ(DayMonthNear("29FEB", kNearPast, EncodeDate(2023, 3, 1)), EncodeDate(2020, 2, 29));
}

}  // namespace
}  // namespace kestrin::common
