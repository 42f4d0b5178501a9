/*
 * Converts a TVariant into text, an integer, a double or a Boolean. Each function switches on
 * VarType, which reads the alternative's index as a TVarType. VarToInt and VarToBool hand the
 * kinds they do not handle themselves to VarToFloat, so its rules (true as -1, strings parsed as
 * floats) carry into them. Every failure goes through CannotConvert.
 */
#include "platform/variant.h"

#include <cmath>

#include "platform/ascii_text.h"
#include "platform/format.h"

namespace kestrin::platform {

namespace {

// The source kind is named by its alternative index, not its name: a string that is not a number
// gives "(7)", null gives "(0)".
[[noreturn]] void CannotConvert(const TVariant& v, const char* to) {
  throw EVariantError("Could not convert variant of type (" + std::to_string(v.index()) + ") into type (" + to + ")");
}

}  // namespace

std::string VarToStr(const TVariant& v) {
  switch (VarType(v)) {
    case TVarType::Null: return {};
    case TVarType::Boolean: return std::get<bool>(v) ? "True" : "False";
    case TVarType::Integer: return IntToStr(std::get<int32_t>(v));
    case TVarType::Int64: return IntToStr(std::get<int64_t>(v));
    case TVarType::Double: return FloatToStr(std::get<double>(v));
    case TVarType::Currency: return CurrToStr(std::get<Currency>(v));
    case TVarType::DateTime: return FormatDateTime("dd/mm/yyyy hh:nn:ss", std::get<TVarDateTime>(v).value);
    case TVarType::String: return std::get<std::string>(v);
  }
  // Reached only when the index matches none of the listed kinds; the result is then empty text.
  return {};
}

double VarToFloat(const TVariant& v) {
  switch (VarType(v)) {
    // True becomes -1.0. Through the fallbacks below, VarToInt also gives -1 for true.
    case TVarType::Boolean: return std::get<bool>(v) ? -1.0 : 0.0;
    case TVarType::Integer: return std::get<int32_t>(v);
    case TVarType::Int64: return static_cast<double>(std::get<int64_t>(v));
    case TVarType::Double: return std::get<double>(v);
    case TVarType::Currency: return std::get<Currency>(v).ToDouble();
    case TVarType::DateTime: return std::get<TVarDateTime>(v).value;
    case TVarType::String:
      if (auto f = TryStrToFloat(std::get<std::string>(v))) return *f;
      break;
    case TVarType::Null: break;
  }
  CannotConvert(v, "Double");
}

int64_t VarToInt(const TVariant& v) {
  switch (VarType(v)) {
    case TVarType::Integer: return std::get<int32_t>(v);
    case TVarType::Int64: return std::get<int64_t>(v);
    case TVarType::String:
      // A string that is not an integer, such as "2.5", falls through and is tried as a float,
      // which rounds it to 3.
      if (auto i = TryStrToInt64(std::get<std::string>(v))) return *i;
      [[fallthrough]];
    default: {
      // Null is refused here before VarToFloat runs, so the error names Int64 rather than Double.
      if (VarIsNull(v)) CannotConvert(v, "Int64");
      double f = VarToFloat(v);
      // Written as a negated comparison so that NaN, which compares false, is refused as well. The
      // bound stays below the int64_t limit of about 9.22e18, so llround cannot overflow.
      if (!(std::fabs(f) < 9.2e18)) CannotConvert(v, "Int64");
      return static_cast<int64_t>(std::llround(f));
    }
  }
}

bool VarToBool(const TVariant& v) {
  if (VarType(v) == TVarType::Boolean) return std::get<bool>(v);
  if (VarType(v) == TVarType::String) {
    const auto& s = std::get<std::string>(v);
    if (SameText(s, "true")) return true;
    if (SameText(s, "false")) return false;
  }
  if (VarIsNull(v)) CannotConvert(v, "Boolean");
  // Any other string must parse as a number: "0" gives false and "2.5" gives true. Text such as
  // "yes" raises from VarToFloat.
  return VarToFloat(v) != 0;
}

}  // namespace kestrin::platform
