#pragma once
// A simple value of one of a few kinds, as message parameters and server
// call arguments carry them: null, Boolean, 32- or 64-bit integer, double,
// currency, date-time or string.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

#include "platform/currency.h"
#include "platform/date_time.h"

namespace kestrin::platform {

// A date-time held in a variant (kept apart from a plain double).
struct TVarDateTime {
  TDateTime value = 0;
  friend bool operator==(TVarDateTime a, TVarDateTime b) { return a.value == b.value; }
};

// The kinds in the order of the alternatives of TVariant.
enum class TVarType : uint8_t { Null = 0, Boolean, Integer, Int64, Double, Currency, DateTime, String };

using TVariant = std::variant<std::monostate, bool, int32_t, int64_t, double, Currency, TVarDateTime, std::string>;

// A value that cannot be converted to the kind asked for.
class EVariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline TVarType VarType(const TVariant& v) { return static_cast<TVarType>(v.index()); }
inline bool VarIsNull(const TVariant& v) { return v.index() == 0; }

// Text of the value in the invariant format: "" for null, "True"/"False",
// decimal numbers with ".", date-times as "dd/mm/yyyy hh:nn:ss".
std::string VarToStr(const TVariant& v);
// The value as an integer: numbers (doubles rounded), Booleans as 0/1 (True
// is -1 as the classic variant has it), numeric strings. Raises EVariantError.
int64_t VarToInt(const TVariant& v);
// The value as a double; raises EVariantError for null or non-numeric text.
double VarToFloat(const TVariant& v);
// Booleans, non-zero numbers, and the strings "True"/"False" (any case) or
// numbers; raises EVariantError otherwise.
bool VarToBool(const TVariant& v);

}  // namespace kestrin::platform
