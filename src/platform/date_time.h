#pragma once
// The date-time value: days since 30 December 1899, the time of day as the
// fraction. Calendar arithmetic, formatting with the classic picture letters,
// and the clocks that code asks for "now".
#include <array>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrin::platform {

using TDateTime = double;

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr double kMSecsPerDay = 86400000.0;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int msec);

// Raise EConvertError on an impossible date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
// Non-throwing forms.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
// A date (whole days) and a time of day (a fraction) as one value: the whole
// part is the day and the fraction the time of day taken away from zero, so
// 1899-12-29 06:00 is -1.25 (not -0.75).
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

struct DateParts {
  int year = 0, month = 0, day = 0;
};
struct TimeParts {
  int hour = 0, minute = 0, second = 0, msec = 0;
};
DateParts DecodeDate(TDateTime value);
// The time of day, rounded to the millisecond.
TimeParts DecodeTime(TDateTime value);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
TDateTime IncMonth(TDateTime value, int months);

// Formats with the picture letters d dd ddd dddd ddddd dddddd m mm mmm mmmm yy
// yyyy h hh n nn s ss z zzz am/pm a/p ampm c t tt, "/" and ":" (the invariant
// separators) and quoted literals; "m" right after an hour means minutes.
std::string FormatDateTime(std::string_view picture, TDateTime value);

// Conversions between the date-time value and Unix time (seconds and
// milliseconds since 1970-01-01 UTC). The value carries no time zone: callers
// say whether they want local or UTC.
TDateTime UnixMsToDateTime(int64_t unixMs);
int64_t DateTimeToUnixMs(TDateTime value);
TDateTime UnixMsToLocalDateTime(int64_t unixMs);

// What code asks for the current time and for elapsed intervals. Production
// uses SystemClock; tests inject a clock they move by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall-clock time.
  virtual TDateTime Now() const = 0;
  // UTC wall-clock time.
  virtual TDateTime UtcNow() const = 0;
  // Monotonic milliseconds for intervals; only differences mean anything.
  virtual int64_t TickMs() const = 0;
};

class SystemClock : public Clock {
 public:
  TDateTime Now() const override;
  TDateTime UtcNow() const override;
  int64_t TickMs() const override;
  // The process-wide instance.
  static const SystemClock& Instance();
};

}  // namespace kestrin::platform
