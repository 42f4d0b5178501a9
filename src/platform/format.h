#pragma once
// The one invariant format for machine data: "." as decimal separator, "/"
// and ":" as date and time separators, English month and day names. The C and
// C++ locales are never consulted.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/variant.h"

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

// The classic printf-style Format over the invariant format. Each specifier is
// "%" [index ":"] ["-"] [width] ["." precision] type, width and precision may
// be "*" (taken from the next argument). Types: d (integer; precision is the
// minimum number of digits), u (unsigned), x (upper-case hexadecimal), f
// (fixed, 2 decimals by default), n (fixed with thousand separators), m (as n,
// amounts without a currency sign), e ("d.dddE+ddd" with precision significant
// digits, 15 by default), g (shortest of fixed and scientific, 15 significant
// digits), s (any value as its text; precision cuts it), and "%%". Rounding is
// half away from zero. Raises EConvertError "Format '<fmt>' invalid or
// incompatible with argument" for a bad specifier or a non-number given to a
// number type, and "No argument for format '<fmt>'" when arguments run out.
std::string FormatArgs(std::string_view format, std::span<const TVariant> args);

inline std::string Format(std::string_view format, std::initializer_list<TVariant> args) {
  return FormatArgs(format, std::span<const TVariant>(args.begin(), args.size()));
}

// A value of any simple C++ type as a format argument.
template <typename T>
TVariant ToFormatArg(const T& value) {
  if constexpr (std::is_same_v<T, TVariant>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return value;
  } else if constexpr (std::is_same_v<T, char>) {
    return std::string(1, value);
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    if constexpr (std::is_enum_v<T>) {
      return static_cast<int64_t>(value);
    } else if constexpr (std::is_signed_v<T> && sizeof(T) <= 4) {
      return static_cast<int32_t>(value);
    } else {
      return static_cast<int64_t>(value);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(value);
  } else if constexpr (std::is_same_v<T, Currency> || std::is_same_v<T, TVarDateTime>) {
    return value;
  } else {
    return std::string(std::string_view(value));
  }
}

// Format with the arguments given one by one: Format("%s:%d", host, port).
template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  const TVariant values[] = {TVariant(), ToFormatArg(args)...};
  return FormatArgs(format, std::span<const TVariant>(values + 1, sizeof...(Args)));
}

}  // namespace kestrin::platform
