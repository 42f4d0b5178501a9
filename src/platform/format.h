#pragma once
// The one invariant format for machine data: "." as decimal separator, "/"
// and ":" as date and time separators, English month and day names. The C and
// C++ locales are never consulted.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::platform {

struct FormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongDateFormat = "dd mmmm yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

// The process-wide invariant settings (never changed at run time).
const FormatSettings& InvariantFormat();

// Decimal integer text, optional sign, surrounding blanks allowed; "$" prefix
// for hexadecimal as the classic conversion does. Nullopt when not a number
// or out of range.
std::optional<int64_t> TryStrToInt64(std::string_view text);
std::optional<int32_t> TryStrToInt(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t fallback);
int64_t StrToInt64Def(std::string_view text, int64_t fallback);
// Raises EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);

// Floating-point text with "." as separator and an optional exponent;
// surrounding blanks allowed. Nullopt when not a number.
std::optional<double> TryStrToFloat(std::string_view text);
double StrToFloatDef(std::string_view text, double fallback);
// Raises EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text);

std::string IntToStr(int64_t value);
// The shortest general form with up to 15 significant digits: fixed notation
// unless the exponent is below -5 or at or above 15, then "d.dddE[-]x"
// (exponent without "+" and without leading zeros).
std::string FloatToStr(double value);
// Fixed notation with exactly `decimals` digits after ".".
std::string FloatToStrFixed(double value, int decimals);

}  // namespace kestrin::platform
