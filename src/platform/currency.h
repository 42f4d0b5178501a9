#pragma once
// Fixed-point money: a signed 64-bit count of ten-thousandths.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::platform {

struct Currency {
  int64_t raw = 0;  // the amount multiplied by 10000

  static constexpr Currency FromRaw(int64_t raw) { return Currency{raw}; }
  // Rounds half away from zero to four decimals.
  static Currency FromDouble(double value);
  double ToDouble() const { return static_cast<double>(raw) / 10000.0; }

  friend constexpr bool operator==(Currency a, Currency b) { return a.raw == b.raw; }
  friend constexpr auto operator<=>(Currency a, Currency b) { return a.raw <=> b.raw; }
  friend constexpr Currency operator+(Currency a, Currency b) { return {a.raw + b.raw}; }
  friend constexpr Currency operator-(Currency a, Currency b) { return {a.raw - b.raw}; }
};

// Plain decimal text of the amount with the fewest decimals needed ("12.5", "-3", "0.0001").
std::string CurrToStr(Currency value);
// Decimal text with "." and up to four decimals (more are rounded); nullopt if not a number.
std::optional<Currency> TryStrToCurr(std::string_view text);

}  // namespace kestrin::platform
