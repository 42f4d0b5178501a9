/*
 * Turns booking-record date and time texts into TDateTime values. Fixed-position pieces are cut
 * with Chars, day and month texts go through MonthNumber and the platform integer parsers, and an
 * A, M or P suffix is applied by TimeWithSuffix before encoding. A day and month without a year
 * get their year from DateNear, which starts from a reference date's year. The combined routines
 * add a date part and a time part, and each part is 0 when it fails.
 */
#include "text/text_dates.h"

#include <array>
#include <cstdio>

#include "text/text_routines.h"
#include "platform/format.h"

namespace kestrin::common {

using platform::TryEncodeDate;
using platform::TryEncodeTime;

namespace {

// Characters from..to (1-based, inclusive) that exist.
std::string_view Chars(std::string_view s, std::size_t from, std::size_t to) {
  // A from past the end gives an empty view; substr cuts the length at the end, so Chars("12JAN",
  // 3, 9) is "JAN". from must be at least 1.
  if (from > s.size()) return {};
  return s.substr(from - 1, to - from + 1);
}

// The time of day for an hour and minutes after a suffix: "A" turns 12 into 0,
// "M" makes the hour 0, "P" adds 12 below 12; 0 when impossible.
TDateTime TimeWithSuffix(int hour, int minutes, char suffix) {
  // Examples: 930 with 'P' gives 21:30, 1230 with 'P' stays 12:30, and 1230 with 'A' becomes 0:30.
  // Any other suffix, '\0' included, leaves the hour as given.
  if (suffix == 'A' && hour == 12) hour = 0;
  else if (suffix == 'M') hour = 0;
  else if (suffix == 'P' && hour < 12) hour += 12;
  TDateTime out = 0;
  return TryEncodeTime(hour, minutes, 0, 0, out) ? out : 0;
}

}  // namespace

int ExpandYear(int y) {
  if (y < 0 || y > 99) return 2000;
  return y <= kTwoDigitYearWindow ? 2000 + y : 1900 + y;
}

std::string ExpandYearText(std::string_view text) {
  auto value = platform::TryStrToInt(text);
  return std::to_string(value ? ExpandYear(*value) : 2000);
}

TDateTime DateNear(int month, int day, int direction, TDateTime reference) {
  // Month and day that exist in no year (30 February, month 0).
  if (!platform::IsValidDate(2000, month, day)) return 0;
  const TDateTime refDate = platform::DateOf(reference);
  int year = platform::DecodeDate(reference).year;
  TDateTime date = 0;
  if (TryEncodeDate(year, month, day, date)) {
    // Example: with reference 10 January 2024, 20 December and kNearPast, 20 December 2024 lies
    // 345 days ahead, so the year drops and the loop returns 20 December 2023.
    if (direction == kNearPast && date - refDate > 31) --year;
    else if (direction == kNearFuture && refDate - date > 31) ++year;
    else return date;
  } else if (direction == kNearPast) {
    --year;
  } else if (direction == kNearFuture) {
    ++year;
  } else {
    return 0;
  }
  // Only 29 February can be missing from a year; the nearest leap year in the
  // direction is at most eight years away.
  const int step = direction == kNearPast ? -1 : 1;
  for (int tries = 0; tries < 9; ++tries, year += step) {
    if (TryEncodeDate(year, month, day, date)) return date;
  }
  return 0;
}

int MonthNumber(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (kMonths[i] == text) return static_cast<int>(i) + 1;
  return 0;
}

std::string MonthNumberText(std::string_view text) {
  char buf[8];
  // %.2d gives at least two digits, so "FEB" gives "02".
  std::snprintf(buf, sizeof buf, "%.2d", MonthNumber(text));
  return buf;
}

void ParseDayMonth(std::string_view text, int& month, int& day) {
  month = 0;
  day = 0;
  if (text.empty()) return;
  // Each piece is trimmed, so " 5JAN" gives day 5 and month 1.
  day = platform::StrToInt(Trim(Chars(text, 1, 2)));
  month = MonthNumber(Trim(Chars(text, 3, 5)));
}

TDateTime ParseDateText(std::string_view text) {
  const std::string s = Trim(text);
  if (s.size() < 7) return 0;
  auto day = platform::TryStrToInt(Chars(s, 1, 2));
  const int month = MonthNumber(Chars(s, 3, 5));
  std::optional<int> year;
  // Seven characters mean a two-digit year, so "12JAN24" gives 12 January 2024. Longer texts take
  // up to four year digits from position 6.
  if (s.size() == 7) {
    if (auto yy = platform::TryStrToInt(Chars(s, 6, 7))) year = ExpandYear(*yy);
  } else {
    year = platform::TryStrToInt(Chars(s, 6, 9));
  }
  TDateTime out = 0;
  if (!day || !year || month == 0 || !TryEncodeDate(*year, month, *day, out)) return 0;
  return out;
}

TDateTime ParseTime(std::string_view text) {
  const std::string s = Trim(text);
  // Hour and minutes sit at positions 1-2 and 3-4, so the hour needs two digits: "0930" is 9:30.
  if (s.size() <= 3) return 0;
  auto hour = platform::TryStrToInt(Chars(s, 1, 2));
  auto minutes = platform::TryStrToInt(Chars(s, 3, 4));
  if (!hour || !minutes) return 0;
  // Only a fifth character that closes the text is a suffix; lower case is no suffix.
  return TimeWithSuffix(*hour, *minutes, s.size() == 5 ? s[4] : '\0');
}

TDateTime ParseTimeText(std::string_view text) {
  std::string s = Trim(UpperCase(text));
  if (s.empty() || s == "OPEN") return 0;
  // A short all-digit text has no suffix and is read at fixed positions, so "0930" gives 9:30.
  if (s.size() < 5 && platform::TryStrToInt(s)) {
    auto hour = platform::TryStrToInt(Chars(s, 1, 2));
    auto minutes = platform::TryStrToInt(Chars(s, 3, 4));
    if (!hour || !minutes) return 0;
    return TimeWithSuffix(*hour, *minutes, '\0');
  }
  // Otherwise the last character is the suffix and the two before it are the minutes, which leaves
  // one or two hour digits. "930A" gives 9:30 and "1230P" gives 12:30.
  const char suffix = s.back();
  s.pop_back();
  if (s.size() < 3) return 0;  // [H]HMM needs at least one hour digit
  auto minutes = platform::TryStrToInt(std::string_view(s).substr(s.size() - 2));
  auto hour = platform::TryStrToInt(std::string_view(s).substr(0, s.size() - 2));
  if (!hour || !minutes) return 0;
  return TimeWithSuffix(*hour, *minutes, suffix);
}

TDateTime ParseDateTimeText(std::string_view dateText, std::string_view timeText) {
  // The two parts are parsed on their own and added. A failed date leaves only the time, and a
  // failed time leaves the date at midnight.
  return ParseDateText(dateText) + ParseTime(timeText);
}

TDateTime DayMonthNear(std::string_view text, int direction, TDateTime reference) {
  int month = 0, day = 0;
  ParseDayMonth(text, month, day);
  // An empty text leaves month 0, which DateNear turns into 0.
  return DateNear(month, day, direction, reference);
}

TDateTime DateTimeNear(std::string_view text, std::string_view timeText, int direction, TDateTime reference) {
  return DayMonthNear(text, direction, reference) + ParseTimeText(timeText);
}

}  // namespace kestrin::common
