/*
 * Converts between text and numbers and expands format strings. Integer and float parsing go
 * through std::from_chars after trimming blanks, with the Try forms answering nullopt and the
 * others raising EConvertError or returning a fallback. FloatToStr and the %e, %g, %f, %n and %m
 * conversions work on decimal digit strings: ToDecimalDigits expands a double, RoundDigits rounds
 * it half away from zero, and FixedText, ScientificText and GeneralText lay the digits out with
 * InvariantFormat's separators. FormatRun walks a format string once, taking TVariant arguments in
 * order or from an explicit index; Currency keeps four implied decimals in an int64.
 */
#include "platform/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/currency.h"
#include "platform/ascii_text.h"
#include "platform/date_time.h"

namespace kestrin::platform {

const FormatSettings& InvariantFormat() {
  // A function-local static: constructed once on first use, thread-safely, and returned by
  // reference to every caller.
  static const FormatSettings settings;
  return settings;
}

namespace {
// Numbers may stand between spaces and tabs, nothing else.
constexpr std::string_view kBlanks = " \t";
}  // namespace

std::optional<int64_t> TryStrToInt64(std::string_view text) {
  std::string_view s = TrimView(text, kBlanks);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // Both "$" and "0x" mark hexadecimal, and from_chars takes no prefix itself, so it is stripped
  // here. "0x" needs a digit after it, so "0x" alone is read in base 10 and then rejected.
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  // Parsing into an unsigned value makes from_chars reject a second sign, and any trailing
  // character is caught by the end-pointer check.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  if (negative) {
    // The negative range is one larger: "-9223372036854775808" gives magnitude 2^63, and 0 -
    // magnitude wraps to the bit pattern of INT64_MIN.
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return std::nullopt;
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::optional<int32_t> TryStrToInt(std::string_view text) {
  auto v = TryStrToInt64(text);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(*v);
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) { return TryStrToInt(text).value_or(fallback); }
int64_t StrToInt64Def(std::string_view text, int64_t fallback) { return TryStrToInt64(text).value_or(fallback); }

int32_t StrToInt(std::string_view text) {
  auto v = TryStrToInt(text);
  if (!v) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return *v;
}

int64_t StrToInt64(std::string_view text) {
  auto v = TryStrToInt64(text);
  if (!v) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return *v;
}

std::optional<double> TryStrToFloat(std::string_view text) {
  std::string_view s = TrimView(text, kBlanks);
  if (s.empty()) return std::nullopt;
  // from_chars accepts a leading "-" but not "+", so a plus is dropped here.
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  // Texts such as "inf" or "nan" parse but are rejected here; an overflowing exponent has already
  // failed with out_of_range.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

double StrToFloatDef(std::string_view text, double fallback) { return TryStrToFloat(text).value_or(fallback); }

double StrToFloat(std::string_view text) {
  auto v = TryStrToFloat(text);
  if (!v) throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return *v;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  // Round to 15 significant digits, then drop trailing zeros.
  char buf[64];
  // Precision 14 after the point gives 15 significant digits; for example, 1234.5 becomes
  // 1.23450000000000e+03.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string sci(buf, res.ptr);  // [-]d.ddddddddddddddde[+-]xx
  std::size_t ePos = sci.find('e');
  int exponent = std::atoi(sci.c_str() + ePos + 1);
  bool negative = sci[0] == '-';
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < ePos; ++i)
    if (sci[i] != '.') digits += sci[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  // Example: digits 12345 with exponent 3 take the fixed branch below as 1234.5; 1e15 gives 1E15,
  // and 1e-6 gives 1E-6.
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
  }
  if (exponent < 0) {
    out += "0.";
    // 0.001 has exponent -3, so two zeros stand between the point and its digit 1.
    const int leadingZeros = -exponent - 1;
    out.append(static_cast<std::size_t>(leadingZeros), '0');
    out += digits;
    return out;
  }
  const int intDigitCount = exponent + 1;
  auto intDigits = static_cast<std::size_t>(intDigitCount);
  if (digits.size() <= intDigits) {
    out += digits;
    // Trailing zeros were dropped, so 100 (digits 1, exponent 2) gets its two zeros back.
    out.append(intDigits - digits.size(), '0');
  } else {
    out.append(digits, 0, intDigits);
    out += '.';
    out.append(digits, intDigits);
  }
  return out;
}

std::string FloatToStrFixed(double value, int decimals) {
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // A value whose fixed text would not fit in 512 characters, such as 1e308 with many decimals,
  // falls back to the general form.
  if (res.ec != std::errc()) return FloatToStr(value);
  return std::string(buf, res.ptr);
}

namespace {

// A finite double as decimal digits: value = 0.digits x 10^exponent.
struct DecimalDigits {
  bool negative = false;
  std::string digits;  // no leading zeros; empty for zero
  int exponent = 0;
};

DecimalDigits ToDecimalDigits(double value) {
  DecimalDigits d;
  d.negative = std::signbit(value) && value != 0;
  if (value == 0) return d;
  // 40 digits beyond the 17 that identify a double: the rounding below then
  // works on the exact expansion but for astronomically rare runs of nines.
  char buf[128];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 56);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t ePos = sci.find('e');
  for (std::size_t i = 0; i < ePos; ++i)
    if (sci[i] != '.') d.digits += sci[i];
  // Scientific d.ddd x 10^e equals 0.dddd x 10^(e+1): 1234.5 gives digits 12345 and exponent 4.
  d.exponent = std::atoi(std::string(sci.substr(ePos + 1)).c_str()) + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Keeps the first `keep` digits, rounding half away from zero.
void RoundDigits(DecimalDigits& d, int keep) {
  // A negative keep means the value rounds away entirely; 0.001 at one decimal (exponent -2, so
  // keep -1) becomes zero.
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  if (static_cast<std::size_t>(keep) >= d.digits.size()) return;
  bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  // Carrying past all nines: 9.996 kept to 3 digits turns 999 into 000, prepends 1 and raises the
  // exponent, giving 10.
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') d.digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++d.digits[static_cast<std::size_t>(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

char DigitAt(const DecimalDigits& d, int index) {
  // Positions before or after the stored digits read as zeros: with 0.00123 (digits 123, exponent
  // -2), index -1 is '0' and index 0 is '1'.
  return index >= 0 && static_cast<std::size_t>(index) < d.digits.size() ? d.digits[static_cast<std::size_t>(index)]
                                                                         : '0';
}

std::string FixedText(double value, int decimals, bool thousands) {
  DecimalDigits d = ToDecimalDigits(value);
  // The digits kept are the integer ones plus the decimals: 0.00123 at 4 decimals keeps -2 + 4 = 2
  // digits, 12, and prints 0, the separator, then 0012.
  RoundDigits(d, d.exponent + decimals);
  std::string intPart;
  for (int i = 0; i < d.exponent; ++i) intPart += DigitAt(d, i);
  if (intPart.empty()) intPart = "0";
  if (thousands) {
    // Separators go in from the right every three digits, so 1234567 gets them before positions 4
    // and 1.
    for (int pos = static_cast<int>(intPart.size()) - 3; pos > 0; pos -= 3)
      intPart.insert(static_cast<std::size_t>(pos), 1, InvariantFormat().ThousandSeparator);
  }
  // A value that rounded to zero prints without a minus sign.
  std::string out = d.negative && !d.digits.empty() ? "-" : "";
  out += intPart;
  if (decimals > 0) {
    out += InvariantFormat().DecimalSeparator;
    for (int i = 0; i < decimals; ++i) out += DigitAt(d, d.exponent + i);
  }
  return out;
}

std::string ExponentText(int exponent, bool plusSign, int minDigits) {
  // ZeroPad is given the exponent's magnitude; the sign is added separately, with a plus only when
  // plusSign asks for it.
  const std::string digits = ZeroPad(exponent < 0 ? -exponent : exponent, minDigits);
  return std::string("E") + (exponent < 0 ? "-" : (plusSign ? "+" : "")) + digits;
}

// "d.dddE+ddd" with `significant` digits in all.
std::string ScientificText(double value, int significant) {
  DecimalDigits d = ToDecimalDigits(value);
  // Rounding may add a digit in front (9.99 kept to 2 digits becomes 10), which is why the
  // exponent is read only after rounding.
  RoundDigits(d, significant);
  std::string out = d.negative && !d.digits.empty() ? "-" : "";
  out += DigitAt(d, 0);
  if (significant > 1) {
    out += InvariantFormat().DecimalSeparator;
    for (int i = 1; i < significant; ++i) out += DigitAt(d, i);
  }
  // The first digit stands before the separator, so the printed exponent is one less than
  // d.exponent; zero prints exponent 0.
  return out + ExponentText(d.digits.empty() ? 0 : d.exponent - 1, true, 3);
}

// The shortest text with up to `significant` digits: fixed unless the value
// has more integer digits than that or is below 0.00001.
std::string GeneralText(double value, int significant) {
  DecimalDigits d = ToDecimalDigits(value);
  RoundDigits(d, significant);
  if (d.digits.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  const char dot = InvariantFormat().DecimalSeparator;
  // Example with 15 digits: 0.00001 has exponent -4 and is printed fixed, while 0.000001 has -5
  // and is printed with an exponent.
  if (d.exponent > significant || d.exponent < -4) {
    out += d.digits[0];
    if (d.digits.size() > 1) out += dot + d.digits.substr(1);
    return out + ExponentText(d.exponent - 1, false, 3);
  }
  if (d.exponent <= 0) {
    out += "0";
    out += dot;
    out.append(static_cast<std::size_t>(-d.exponent), '0');
    return out + d.digits;
  }
  // When the exponent exceeds the digit count, DigitAt zeros fill the integer part, so 1200
  // (digits 12, exponent 4) prints four digits.
  for (int i = 0; i < d.exponent; ++i) out += DigitAt(d, i);
  if (d.digits.size() > static_cast<std::size_t>(d.exponent))
    out += dot + d.digits.substr(static_cast<std::size_t>(d.exponent));
  return out;
}

class FormatRun {
 public:
  FormatRun(std::string_view format, std::span<const TVariant> args) : format_(format), args_(args) {}

  // Literal text is copied up to each "%", and "%%" yields one percent sign; anything else is a
  // specifier, consumed by Specifier, which advances i past it.
  std::string Run() {
    std::string out;
    std::size_t i = 0;
    while (i < format_.size()) {
      std::size_t pct = format_.find('%', i);
      if (pct == std::string_view::npos) {
        out.append(format_.substr(i));
        break;
      }
      out.append(format_.substr(i, pct - i));
      i = pct + 1;
      if (i < format_.size() && format_[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      out += Specifier(i);
    }
    return out;
  }

 private:
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '" + std::string(format_) + "' invalid or incompatible with argument");
  }

  const TVariant& NextArg() {
    if (next_ >= args_.size()) throw EConvertError("No argument for format '" + std::string(format_) + "'");
    return args_[next_++];
  }

  // The largest width or precision honoured.
  static constexpr int kMaxNumber = 1 << 20;

  // Digits, or "*" for the next argument; -1 when neither is there.
  int Number(std::size_t& i) {
    if (i < format_.size() && format_[i] == '*') {
      ++i;
      const TVariant& arg = NextArg();
      // The same cap as a written number, so an argument cannot ask for a
      // string of gigabytes.
      if (auto v = IntegerOf(arg)) return static_cast<int>(std::clamp<int64_t>(*v, -1, kMaxNumber));
      Invalid();
    }
    if (i >= format_.size() || format_[i] < '0' || format_[i] > '9') return -1;
    int value = 0;
    while (i < format_.size() && format_[i] >= '0' && format_[i] <= '9') {
      // Capped at every step so a long run of digits cannot overflow int: value is at most 2^20
      // before the next multiply.
      value = std::min(value * 10 + (format_[i] - '0'), kMaxNumber);
      ++i;
    }
    return value;
  }

  static std::optional<int64_t> IntegerOf(const TVariant& arg) {
    if (VarType(arg) == TVarType::Integer) return std::get<int32_t>(arg);
    if (VarType(arg) == TVarType::Int64) return std::get<int64_t>(arg);
    return std::nullopt;
  }

  std::optional<double> FloatOf(const TVariant& arg) const {
    switch (VarType(arg)) {
      case TVarType::Double: return std::get<double>(arg);
      case TVarType::Currency: return std::get<Currency>(arg).ToDouble();
      case TVarType::DateTime: return std::get<TVarDateTime>(arg).value;
      case TVarType::Integer: return std::get<int32_t>(arg);
      case TVarType::Int64: return static_cast<double>(std::get<int64_t>(arg));
      default: return std::nullopt;
    }
  }

  std::string Specifier(std::size_t& i) {
    // The grammar is [index:][-][width][.precision]type; the first number counts as an index only
    // when a colon follows it, as in %1:s.
    int width = Number(i);
    if (i < format_.size() && format_[i] == ':') {  // argument index
      if (width < 0) Invalid();
      next_ = static_cast<std::size_t>(width);
      ++i;
      width = -1;
    }
    bool left = false;
    // The minus for left alignment is looked for only before a width, as in %-5d.
    if (width < 0 && i < format_.size() && format_[i] == '-') {
      left = true;
      ++i;
    }
    if (width < 0) width = Number(i);
    int precision = -1;
    if (i < format_.size() && format_[i] == '.') {
      ++i;
      // A "." with no digits after it means precision 0.
      precision = std::max(Number(i), 0);
    }
    if (i >= format_.size()) Invalid();
    char type = format_[i++];
    // Type letters are case-insensitive, so %D works as %d.
    type = LowerAscii(type);
    std::string text = Convert(type, precision);
    if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
      std::string pad(static_cast<std::size_t>(width) - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    return text;
  }

  std::string Convert(char type, int precision) {
    const TVariant& arg = NextArg();
    switch (type) {
      case 'd':
      case 'u':
      case 'x': {
        auto value = IntegerOf(arg);
        if (!value) Invalid();
        std::string digits;
        bool negative = false;
        if (type == 'd') {
          negative = *value < 0;
          // Negated as unsigned so INT64_MIN keeps its full magnitude.
          uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(*value) : static_cast<uint64_t>(*value);
          digits = std::to_string(magnitude);
        } else {
          // A negative 32-bit value shows its 32-bit two's complement.
          uint64_t bits = VarType(arg) == TVarType::Integer ? static_cast<uint32_t>(std::get<int32_t>(arg))
                                                            : static_cast<uint64_t>(*value);
          char buf[32];
          // -1 as Integer prints 4294967295 under %u and FFFFFFFF under %x; as Int64 it uses all
          // 64 bits.
          auto res = std::to_chars(buf, buf + sizeof buf, bits, type == 'x' ? 16 : 10);
          digits.assign(buf, res.ptr);
          if (type == 'x')
            for (char& c : digits) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
        }
        // Precision pads the digits only, so %.5d of -42 gives -00042.
        if (precision > 0 && digits.size() < static_cast<std::size_t>(precision))
          digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
        return negative ? "-" + digits : digits;
      }
      case 'f':
      case 'n':
      case 'm':
      case 'e':
      case 'g': {
        auto value = FloatOf(arg);
        if (!value) Invalid();
        if (std::isnan(*value)) return "NAN";
        if (std::isinf(*value)) return *value > 0 ? "INF" : "-INF";
        // Scientific and general forms count significant digits: 15 by default, held to 1..18, and
        // a bare "." asks for 1.
        if (type == 'e') return ScientificText(*value, precision < 0 ? 15 : std::clamp(precision, 1, 18));
        if (type == 'g') return GeneralText(*value, precision < 0 ? 15 : std::clamp(precision, 1, 18));
        // Fixed forms count decimals: 2 by default and at most 18. %n and %m add thousand
        // separators; %f does not.
        return FixedText(*value, precision < 0 ? 2 : std::min(precision, 18), type != 'f');
      }
      case 's': {
        std::string text = VarToStr(arg);
        // Precision truncates the converted text to that many bytes.
        if (precision >= 0 && text.size() > static_cast<std::size_t>(precision))
          text.resize(static_cast<std::size_t>(precision));
        return text;
      }
      default: Invalid();
    }
  }

  std::string_view format_;
  std::span<const TVariant> args_;
  std::size_t next_ = 0;
};

}  // namespace

std::string FormatArgs(std::string_view format, std::span<const TVariant> args) {
  return FormatRun(format, args).Run();
}

Currency Currency::FromDouble(double value) { return Currency{static_cast<int64_t>(std::llround(value * 10000.0))}; }

std::string CurrToStr(Currency value) {
  // Unsigned negation keeps INT64_MIN intact. Raw -5 prints -0.0005, and raw 12345000 prints
  // 1234.5.
  uint64_t magnitude = value.raw < 0 ? 0 - static_cast<uint64_t>(value.raw) : static_cast<uint64_t>(value.raw);
  std::string out = value.raw < 0 ? "-" : "";
  out += std::to_string(magnitude / 10000);
  uint64_t frac = magnitude % 10000;
  if (frac != 0) {
    std::string f = ZeroPad(static_cast<int64_t>(frac), 4);
    while (f.back() == '0') f.pop_back();
    out += '.';
    out += f;
  }
  return out;
}

std::optional<Currency> TryStrToCurr(std::string_view text) {
  auto v = TryStrToFloat(text);
  // 922337203685477 x 10000 is still below the int64 maximum, so FromDouble's result stays in
  // range.
  if (!v || std::fabs(*v) > 922337203685477.0) return std::nullopt;
  return Currency::FromDouble(*v);
}

}  // namespace kestrin::platform
