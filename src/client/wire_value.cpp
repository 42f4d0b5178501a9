/*
 * Builds, converts, compares and serializes tagged wire values. Each factory sets the kind and one
 * payload field, leaving the others at their defaults, which operator== relies on because it
 * compares every field. Writing sends the kind byte, then the payload read back through the
 * conversion method of that kind. Reading goes through ReadValue and ReadValues, which recurse
 * into each other, count array nesting and refuse unknown kind bytes. Conversions follow variant
 * rules: Boolean true is -1, and a currency's raw integer is in ten-thousandths.
 */
#include "client/wire_value.h"

#include <cctype>

#include "platform/ascii_text.h"
#include "platform/format.h"

namespace kestrin::client {

namespace {
// Arrays may nest 8 levels: the top value is read at depth 0 and each array's items one deeper, so
// an array met at depth 8 (a ninth level) is refused.
constexpr int kMaxDepth = 8;

// Declared ahead because ReadValues and ReadValue call each other.
TWireValue ReadValue(common::ThvStreamInt& reader, int depth);

TWireValues ReadValues(common::ThvStreamInt& reader, int depth) {
  int32_t count = reader.ReadInteger();
  reader.CheckCount(count, 1);
  TWireValues out;
  // The guard keeps a negative count from being converted to a huge size_t for reserve; with such
  // a count the loop reads nothing.
  if (count > 0) out.reserve(static_cast<std::size_t>(count));
  // Items keep the caller's depth; only the Array case adds one.
  for (int32_t i = 0; i < count; ++i) out.push_back(ReadValue(reader, depth));
  return out;
}

TWireValue ReadValue(common::ThvStreamInt& reader, int depth) {
  auto kind = reader.ReadByte();
  // Any byte is cast to Kind; a byte that matches no enumerator, such as 9, takes no case and
  // reaches the throw below.
  switch (static_cast<TWireValue::Kind>(kind)) {
    case TWireValue::Kind::Null: return {};
    case TWireValue::Kind::Boolean: return TWireValue::Boolean(reader.ReadBoolean());
    case TWireValue::Kind::Integer: return TWireValue::Integer(reader.ReadInteger());
    case TWireValue::Kind::Int64: return TWireValue::Int64(reader.ReadInt64());
    case TWireValue::Kind::Double: return TWireValue::Double(reader.ReadDouble());
    case TWireValue::Kind::Currency: return TWireValue::FromCurrency(reader.ReadCurrency());
    case TWireValue::Kind::DateTime: return TWireValue::DateTime(reader.ReadDateTime());
    case TWireValue::Kind::String: return TWireValue::String(reader.ReadString());
    case TWireValue::Kind::Array:
      // Checked before recursing, so a deep input stops at the limit instead of growing the call
      // stack.
      if (depth >= kMaxDepth) throw common::EhvStreamError("Wire value nested too deep");
      return TWireValue::Array(ReadValues(reader, depth + 1));
  }
  throw common::EhvStreamError("Invalid wire value kind " + std::to_string(kind));
}
}  // namespace

// A fresh default value is Null with every field zeroed, so two values built from the same input
// compare equal.
TWireValue TWireValue::Boolean(bool v) {
  TWireValue r;
  r.kind_ = Kind::Boolean;
  r.bool_ = v;
  return r;
}
TWireValue TWireValue::Integer(int32_t v) {
  TWireValue r;
  r.kind_ = Kind::Integer;
  r.int_ = v;
  return r;
}
TWireValue TWireValue::Int64(int64_t v) {
  TWireValue r;
  r.kind_ = Kind::Int64;
  r.int_ = v;
  return r;
}
TWireValue TWireValue::Double(double v) {
  TWireValue r;
  r.kind_ = Kind::Double;
  r.double_ = v;
  return r;
}
TWireValue TWireValue::FromCurrency(platform::Currency v) {
  TWireValue r;
  r.kind_ = Kind::Currency;
  r.int_ = v.raw;
  return r;
}
TWireValue TWireValue::DateTime(platform::TDateTime v) {
  TWireValue r;
  r.kind_ = Kind::DateTime;
  r.double_ = v;
  return r;
}
TWireValue TWireValue::String(std::string v) {
  TWireValue r;
  r.kind_ = Kind::String;
  r.string_ = std::move(v);
  return r;
}
TWireValue TWireValue::Array(std::vector<TWireValue> items) {
  TWireValue r;
  r.kind_ = Kind::Array;
  r.items_ = std::move(items);
  return r;
}

int64_t TWireValue::ToInt() const {
  switch (kind_) {
    case Kind::Boolean: return bool_ ? -1 : 0;
    case Kind::Integer:
    case Kind::Int64: return int_;
    case Kind::Currency: {
      // Rounded half away from zero on the remainder, so that amounts next to
      // the 64-bit limits do not overflow.
      int64_t whole = int_ / 10000;
      // Division truncates toward zero and the remainder keeps the sign: raw 25000 gives 2 rest
      // 5000, so 3; raw -25000 gives -3; raw 14999 stays 1.
      int64_t rest = int_ % 10000;
      if (rest >= 5000) ++whole;
      if (rest <= -5000) --whole;
      return whole;
    }
    case Kind::Double:
    case Kind::DateTime: {
      // Adding half and then truncating in the cast rounds half away from zero: 2.5 to 3, -2.5 to
      // -3, 2.4 to 2.
      double rounded = double_ >= 0 ? double_ + 0.5 : double_ - 0.5;
      // NaN fails both comparisons; 2^63 itself is already out of range.
      if (rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0) return static_cast<int64_t>(rounded);
      break;
    }
    case Kind::String: {
      if (auto v = platform::TryStrToInt64(string_)) return *v;
      break;
    }
    default: break;
  }
  throw EWireValueError("Could not convert variant to an integer");
}

bool TWireValue::ToBool() const {
  switch (kind_) {
    case Kind::Boolean: return bool_;
    case Kind::Integer:
    case Kind::Int64:
    case Kind::Currency: return int_ != 0;
    case Kind::Double:
    case Kind::DateTime: return double_ != 0;
    case Kind::String: {
      if (platform::SameText(string_, "True")) return true;
      if (platform::SameText(string_, "False")) return false;
      // After "True" and "False", any integer text counts, nonzero being true.
      if (auto v = platform::TryStrToInt64(string_)) return *v != 0;
      break;
    }
    default: break;
  }
  throw EWireValueError("Could not convert variant to a Boolean");
}

platform::Currency TWireValue::ToCurrency() const {
  if (kind_ == Kind::Currency) return platform::Currency::FromRaw(int_);
  return platform::Currency::FromDouble(ToDouble());
}

double TWireValue::ToDouble() const {
  switch (kind_) {
    case Kind::Boolean: return bool_ ? -1 : 0;
    case Kind::Integer:
    case Kind::Int64: return static_cast<double>(int_);
    case Kind::Currency: return static_cast<double>(int_) / 10000.0;
    case Kind::Double:
    case Kind::DateTime: return double_;
    case Kind::String: {
      if (auto v = platform::TryStrToFloat(string_)) return *v;
      break;
    }
    default: break;
  }
  throw EWireValueError("Could not convert variant to a number");
}

platform::TDateTime TWireValue::ToDateTime() const {
  if (kind_ == Kind::String || kind_ == Kind::Null || kind_ == Kind::Array) {
    throw EWireValueError("Could not convert variant to a date-time");
  }
  return ToDouble();
}

std::string TWireValue::ToString() const {
  switch (kind_) {
    case Kind::Null: return "";
    case Kind::Boolean: return bool_ ? "True" : "False";
    case Kind::Integer:
    case Kind::Int64: return std::to_string(int_);
    case Kind::Currency: return platform::CurrToStr(platform::Currency::FromRaw(int_));
    case Kind::Double: return platform::FloatToStr(double_);
    case Kind::DateTime: return platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", double_);
    case Kind::String: return string_;
    case Kind::Array: break;
  }
  throw EWireValueError("Could not convert variant array to a string");
}

bool operator==(const TWireValue& a, const TWireValue& b) {
  // The vectors compare item by item through this operator, so arrays compare recursively.
  return a.kind_ == b.kind_ && a.bool_ == b.bool_ && a.int_ == b.int_ && a.double_ == b.double_ &&
         a.string_ == b.string_ && a.items_ == b.items_;
}

void WriteWireValue(common::ThvStreamInt& writer, const TWireValue& value) {
  writer.WriteByte(static_cast<uint8_t>(value.GetKind()));
  // Each conversion below returns the stored field of its own kind, so none of them raises here.
  switch (value.GetKind()) {
    case TWireValue::Kind::Null: break;
    case TWireValue::Kind::Boolean: writer.WriteBoolean(value.ToBool()); break;
    // The Integer factory takes an int32_t, so the stored value always fits this cast.
    case TWireValue::Kind::Integer: writer.WriteInteger(static_cast<int32_t>(value.ToInt())); break;
    case TWireValue::Kind::Int64: writer.WriteInt64(value.ToInt()); break;
    case TWireValue::Kind::Double: writer.WriteDouble(value.ToDouble()); break;
    case TWireValue::Kind::Currency: writer.WriteCurrency(value.ToCurrency()); break;
    case TWireValue::Kind::DateTime: writer.WriteDateTime(value.ToDateTime()); break;
    case TWireValue::Kind::String: writer.WriteString(value.ToString()); break;
    case TWireValue::Kind::Array: WriteWireValues(writer, value.Items()); break;
  }
}

// The top value starts at depth 0.
TWireValue ReadWireValue(common::ThvStreamInt& reader) { return ReadValue(reader, 0); }

void WriteWireValues(common::ThvStreamInt& writer, const TWireValues& values) {
  // The count is the same 4-byte integer ReadValues reads back.
  writer.WriteInteger(static_cast<int32_t>(values.size()));
  for (const auto& v : values) WriteWireValue(writer, v);
}

TWireValues ReadWireValues(common::ThvStreamInt& reader) { return ReadValues(reader, 0); }

}  // namespace kestrin::client
