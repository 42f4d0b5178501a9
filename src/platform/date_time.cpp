/*
 * Implements the day-count date-time. Dates are turned into days from 1970 and back with Hinnant's
 * civil-calendar formulas, shifted by 25569 days to the 1899-12-30 epoch. Decoding goes through
 * ToMs, which rounds the value to whole milliseconds once, so the date and time parts agree: a
 * time within half a millisecond of midnight decodes as 00:00 of the next day. FormatDateTime
 * walks a picture from left to right and expands the named formats of the invariant settings
 * recursively. SystemClock reads the system and steady clocks.
 */
#include "platform/date_time.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/ascii_text.h"
#include "platform/format.h"

namespace kestrin::platform {

namespace {

// Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March so the leap day falls last; for 1970-01-01, y becomes 1969, era 4, yoe
  // 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  // Rounds toward minus infinity for negative years, so yoe stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

DateParts CivilFromDays(int64_t z) {
  z += 719468;
  // Rounds toward minus infinity for negative day counts, keeping doe in 0..146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next year of the March-based count.
  return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

constexpr int64_t kDaysTo1970 = 25569;  // 1899-12-30 .. 1970-01-01

// Whole milliseconds since the epoch of the value, the time part counted away
// from zero for dates before it (the classic representation).
int64_t ToMs(TDateTime value) {
  // Values far outside any calendar (or not numbers at all) are pinned to a
  // range whose millisecond count still fits in 64 bits.
  constexpr double kLimitDays = 1e9;
  if (!std::isfinite(value)) value = 0;
  // 1e9 days are 8.64e16 milliseconds, well inside the 64-bit range.
  value = std::clamp(value, -kLimitDays, kLimitDays);
  double day = std::trunc(value);
  double frac = std::fabs(value - day);
  // For 1.5, day 1 and frac 0.5 give 86400000 + 43200000 = 129600000. The fraction is rounded to
  // the nearest millisecond, so a fraction of 0.9999999999 adds a full day.
  return static_cast<int64_t>(day) * 86400000LL + static_cast<int64_t>(std::llround(frac * kMSecsPerDay));
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1..12 has 0 days, so IsValidDate refuses every day of it.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int msec) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && msec >= 0 && msec < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (!IsValidDate(year, month, day)) return false;
  out =
      static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kDaysTo1970);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
  if (!IsValidTime(hour, minute, second, msec)) return false;
  // 12:30:00.000 is 45000000 ms, 0.5208333 of a day.
  out = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime out = 0;
  if (!TryEncodeDate(year, month, day, out)) throw EConvertError("Invalid argument to date encode");
  return out;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime out = 0;
  if (!TryEncodeTime(hour, minute, second, msec, out)) throw EConvertError("Invalid argument to time encode");
  return out;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  TDateTime date = EncodeDate(year, month, day);
  TDateTime time = EncodeTime(hour, minute, second, msec);
  return ComposeDateTime(date, time);
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

DateParts DecodeDate(TDateTime value) {
  int64_t ms = ToMs(value);
  int64_t days = ms >= 0 ? ms / 86400000LL : -((-ms) / 86400000LL);
  return CivilFromDays(days - kDaysTo1970);
}

TimeParts DecodeTime(TDateTime value) {
  int64_t ms = ToMs(value);
  // For 1.75 the count is 151200000; its remainder within a day is 64800000, which splits into
  // 18:00:00.000.
  int64_t inDay = (ms >= 0 ? ms : -ms) % 86400000LL;
  TimeParts t;
  t.msec = static_cast<int>(inDay % 1000);
  inDay /= 1000;
  t.second = static_cast<int>(inDay % 60);
  inDay /= 60;
  t.minute = static_cast<int>(inDay % 60);
  t.hour = static_cast<int>(inDay / 60);
  return t;
}

int DayOfWeek(TDateTime value) {
  // The day count as DecodeDate sees it, so values outside the calendar are
  // pinned the same way.
  int64_t days = ToMs(value) / 86400000LL;
  // Day 0 gives (0 - 1) % 7 = -1, which is moved to 6 and answers 7 (Saturday); day 1 gives 0 and
  // answers 1 (Sunday).
  int64_t r = (days - 1) % 7;  // 1899-12-30 was a Saturday
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

TDateTime DateOf(TDateTime value) { return std::trunc(value); }
TDateTime TimeOf(TDateTime value) { return std::fabs(value - std::trunc(value)); }

TDateTime IncMonth(TDateTime value, int months) {
  DateParts d = DecodeDate(value);
  // Counted in 64 bits: a month count near the 32-bit limits must not wrap.
  const int64_t total = int64_t{d.year} * 12 + (d.month - 1) + months;
  // A total below 12 means a year before 1, and one from 120000 up means a year after 9999, the
  // range EncodeDate accepts.
  if (total < 12 || total >= int64_t{10000} * 12) throw EConvertError("Invalid argument to date encode");
  const int year = static_cast<int>(total / 12);
  const int month = static_cast<int>(total % 12) + 1;
  // The day is cut to the new month's length: 31 January 2024 plus one month gives total 24289,
  // year 2024, month 2 and day 29.
  int day = std::min(d.day, DaysInMonth(year, month));
  TDateTime date = EncodeDate(year, month, day);
  // Before 1899-12-30 the time part counts away from zero, as in EncodeDateTime.
  return ComposeDateTime(date, TimeOf(value));
}

TDateTime UnixMsToDateTime(int64_t unixMs) {
  return static_cast<double>(kDaysTo1970) + static_cast<double>(unixMs) / kMSecsPerDay;
}

// Goes through ToMs, so the value is rounded to the millisecond and pinned as the decoders pin it.
int64_t DateTimeToUnixMs(TDateTime value) { return ToMs(value) - kDaysTo1970 * 86400000LL; }

TDateTime UnixMsToLocalDateTime(int64_t unixMs) {
  time_t secs = static_cast<time_t>(unixMs / 1000);
  struct tm local {};
  // tm_gmtoff is the local zone's offset east of UTC in seconds at that instant, daylight saving
  // included, so adding it gives local wall-clock time.
  localtime_r(&secs, &local);
  return UnixMsToDateTime(unixMs + static_cast<int64_t>(local.tm_gmtoff) * 1000);
}

namespace {
int64_t SystemUnixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

TDateTime SystemClock::Now() const { return UnixMsToLocalDateTime(SystemUnixMs()); }
TDateTime SystemClock::UtcNow() const { return UnixMsToDateTime(SystemUnixMs()); }
int64_t SystemClock::TickMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
const SystemClock& SystemClock::Instance() {
  // Made once, on the first call; C++ makes that initialization thread-safe.
  static const SystemClock clock;
  return clock;
}

namespace {

std::string Pad(int value, int width) { return ZeroPad(value, width); }

bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view word) {
  return pos <= text.size() && StartsText(word, text.substr(pos));
}

// depth counts the nested named formats (ddddd, dddddd, t, tt, c); past two levels they expand to
// nothing, so a setting that names itself cannot recurse without end.
void FormatInto(std::string& out, std::string_view pic, TDateTime value, int depth) {
  const FormatSettings& fs = InvariantFormat();
  DateParts d = DecodeDate(value);
  TimeParts t = DecodeTime(value);
  bool afterHour = false;
  std::size_t i = 0;
  // Counts how many of the same letter, in either case, follow from i; | 0x20 lowers an ASCII
  // letter.
  auto run = [&](char c) {
    std::size_t n = 0;
    while (i + n < pic.size() && (pic[i + n] | 0x20) == c) ++n;
    return n;
  };
  while (i < pic.size()) {
    char c = pic[i];
    char lc = LowerAscii(c);
    if (c == '"' || c == '\'') {
      // A quoted run is copied without its quotes; an unclosed quote runs to the end of the
      // picture.
      std::size_t end = pic.find(c, i + 1);
      if (end == std::string_view::npos) end = pic.size();
      out.append(pic.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    // The whole words are matched before the single letters, so the m of am/pm is not read as a
    // month.
    if (StartsWithNoCase(pic, i, "am/pm")) {
      out += t.hour < 12 ? "am" : "pm";
      i += 5;
      continue;
    }
    if (StartsWithNoCase(pic, i, "a/p")) {
      out += t.hour < 12 ? "a" : "p";
      i += 3;
      continue;
    }
    if (StartsWithNoCase(pic, i, "ampm")) {
      out += t.hour < 12 ? fs.TimeAMString : fs.TimePMString;
      i += 4;
      continue;
    }
    switch (lc) {
      case 'y': {
        std::size_t n = run('y');
        // One or two y give the last two digits (2024 gives 24); three or more give four.
        out += n <= 2 ? Pad(d.year % 100, 2) : Pad(d.year, 4);
        i += n;
        break;
      }
      case 'm': {
        std::size_t n = run('m');
        // afterHour stays set across separators, so in hh:mm the mm is minutes; every m run clears
        // it, and a run of three or more m is always a month name.
        if (afterHour && n <= 2) {
          out += n == 1 ? std::to_string(t.minute) : Pad(t.minute, 2);
        } else if (n == 1) {
          out += std::to_string(d.month);
        } else if (n == 2) {
          out += Pad(d.month, 2);
        } else if (n == 3) {
          out += fs.ShortMonthNames[static_cast<std::size_t>(d.month - 1)];
        } else {
          out += fs.LongMonthNames[static_cast<std::size_t>(d.month - 1)];
        }
        afterHour = false;
        i += n;
        break;
      }
      case 'd': {
        // Five d give the short date format and six or more the long one.
        std::size_t n = run('d');
        // DayOfWeek answers 1..7, so dow indexes the day-name arrays with Sunday at 0.
        int dow = DayOfWeek(value) - 1;
        if (n == 1) out += std::to_string(d.day);
        else if (n == 2) out += Pad(d.day, 2);
        else if (n == 3) out += fs.ShortDayNames[static_cast<std::size_t>(dow)];
        else if (n == 4) out += fs.LongDayNames[static_cast<std::size_t>(dow)];
        else if (depth < 2) FormatInto(out, n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, value, depth + 1);
        i += n;
        break;
      }
      case 'h': {
        std::size_t n = run('h');
        out += n == 1 ? std::to_string(t.hour) : Pad(t.hour, 2);
        afterHour = true;
        i += n;
        break;
      }
      case 'n': {
        std::size_t n = run('n');
        out += n == 1 ? std::to_string(t.minute) : Pad(t.minute, 2);
        i += n;
        break;
      }
      case 's': {
        std::size_t n = run('s');
        out += n == 1 ? std::to_string(t.second) : Pad(t.second, 2);
        i += n;
        break;
      }
      case 'z': {
        std::size_t n = run('z');
        out += n >= 3 ? Pad(t.msec, 3) : std::to_string(t.msec);
        i += n;
        break;
      }
      case 't': {
        std::size_t n = run('t');
        // One t gives the short time format, two or more the long one.
        if (depth < 2) FormatInto(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, depth + 1);
        i += n;
        break;
      }
      case 'c': {
        ++i;
        if (depth < 2) {
          FormatInto(out, fs.ShortDateFormat, value, depth + 1);
          // c always gives the short date, and the long time only when the value has a time part.
          if (TimeOf(value) != 0) {
            out += ' ';
            FormatInto(out, fs.LongTimeFormat, value, depth + 1);
          }
        }
        break;
      }
      case '/':
        // / and : give the invariant settings' separators, not the literal characters.
        out += fs.DateSeparator;
        ++i;
        break;
      case ':':
        out += fs.TimeSeparator;
        ++i;
        break;
      default:
        out += c;
        ++i;
        break;
    }
  }
}

}  // namespace

std::string FormatDateTime(std::string_view picture, TDateTime value) {
  std::string out;
  // An empty picture formats as c.
  FormatInto(out, picture.empty() ? std::string_view("c") : picture, value, 0);
  return out;
}

}  // namespace kestrin::platform
