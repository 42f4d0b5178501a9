#pragma once
// The tagged value that server-call arguments, results and message parameters
// travel as: a kind byte, then the value in the binary stream encoding.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoding/hv_stream_int.h"
#include "platform/currency.h"
#include "platform/date_time.h"

namespace kestrin::client {

// A value that cannot be converted to the kind asked for.
class EWireValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TWireValue {
 public:
  // Kind bytes on the wire; any other byte is refused.
  enum class Kind : uint8_t { Null = 0, Boolean, Integer, Int64, Double, Currency, DateTime, String, Array };

  TWireValue() = default;
  static TWireValue Boolean(bool v);
  static TWireValue Integer(int32_t v);
  static TWireValue Int64(int64_t v);
  static TWireValue Double(double v);
  static TWireValue FromCurrency(platform::Currency v);
  static TWireValue DateTime(platform::TDateTime v);
  static TWireValue String(std::string v);
  static TWireValue Array(std::vector<TWireValue> items);

  Kind GetKind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  const std::vector<TWireValue>& Items() const { return items_; }

  // Conversions as a variant does them; each raises EWireValueError when the
  // value has no such form (null to integer, non-numeric text...).
  int64_t ToInt() const;
  bool ToBool() const;
  double ToDouble() const;
  platform::Currency ToCurrency() const;
  platform::TDateTime ToDateTime() const;
  // Text of the value in the invariant format ("" for null).
  std::string ToString() const;

  friend bool operator==(const TWireValue& a, const TWireValue& b);

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  int64_t int_ = 0;    // Integer, Int64, Currency (raw)
  double double_ = 0;  // Double, DateTime
  std::string string_;
  std::vector<TWireValue> items_;
};

using TWireValues = std::vector<TWireValue>;

// Writes kind and value; an array as a 4-byte count and its items.
void WriteWireValue(common::ThvStreamInt& writer, const TWireValue& value);
// Reads one value; raises EhvStreamError for an unknown kind byte or arrays
// nested deeper than 8 levels, EReadError when the input is cut short.
TWireValue ReadWireValue(common::ThvStreamInt& reader);
// A list of values: a 4-byte count, then each value.
void WriteWireValues(common::ThvStreamInt& writer, const TWireValues& values);
TWireValues ReadWireValues(common::ThvStreamInt& reader);

}  // namespace kestrin::client
