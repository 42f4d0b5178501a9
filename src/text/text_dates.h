#pragma once
// Dates and times as booking records write them: 12JAN, 12JAN24, 12JAN2024,
// 0930, 930A, 1230P; two-digit years; a day and month completed with the year
// nearest a reference date. Failures give the date-time 0 unless stated.
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace kestrin::common {

using platform::TDateTime;

// Two-digit years up to this one are 20xx, later ones 19xx.
constexpr int kTwoDigitYearWindow = 50;

// 0..50 -> 2000 + y, 51..99 -> 1900 + y, anything else 2000.
int ExpandYear(int y);
// ExpandYear of the text's integer value, as text; "2000" when not an integer.
std::string ExpandYearText(std::string_view text);

// Directions of DateNear.
constexpr int kNearPast = 0;    // a year back when the date falls more than 31 days after the reference
constexpr int kNearFuture = 1;  // a year on when the date falls more than 31 days before the reference

// The date with that month and day in the reference's year, moved a year back
// (kNearPast) or on (kNearFuture) when it lies more than 31 days on the wrong
// side; any other direction keeps the year. 29 February takes the nearest leap
// year in the direction; an impossible date gives 0.
TDateTime DateNear(int month, int day, int direction, TDateTime reference);

// "JAN".."DEC" (exact, upper case) -> 1..12; anything else 0.
int MonthNumber(std::string_view text);
// MonthNumber as two digits ("00" when not a month).
std::string MonthNumberText(std::string_view text);

// month and day of a DDMMM text (both 0 for an empty text); raises
// platform::EConvertError when the day is not a number.
void ParseDayMonth(std::string_view text, int& month, int& day);

// DDMMMYY or DDMMMYYYY; 0 when shorter than 7 characters or not a valid date.
TDateTime ParseDateText(std::string_view text);
// HHMM with an optional fifth character A, M or P; 0 when not a valid time.
TDateTime ParseTime(std::string_view text);
// HHMM, or [H]HMM followed by a suffix A, M or P; "OPEN", empty or invalid give 0.
TDateTime ParseTimeText(std::string_view text);
// ParseDateText + ParseTime.
TDateTime ParseDateTimeText(std::string_view dateText, std::string_view timeText);
// ParseDayMonth, then DateNear.
TDateTime DayMonthNear(std::string_view text, int direction, TDateTime reference);
// DayMonthNear + ParseTimeText.
TDateTime DateTimeNear(std::string_view text, std::string_view timeText, int direction, TDateTime reference);

}  // namespace kestrin::common
