#pragma once
// The table format of a captured result set: field definitions (name, type,
// size, precision, scale) and rows with nulls, written on the binary encoding
// (layout in docs/captured-dataset-format.md). The encoder reads rows from any
// forward-only data set and never holds them all; the decoder checks every
// count against the bytes that remain before allocating.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/currency.h"
#include "platform/stream.h"

namespace kestrin::common {

// A table that cannot be written or read: too many fields, a value that does
// not match its field's type, or bytes that are not a table of this format.
class EDataTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most fields a captured table holds.
inline constexpr int kMaxTableFields = 512;
// The largest captured table, in bytes before compression: the encoder stops
// at it and the decoder refuses anything larger. A job carries its tables in
// one frame of at most 64 MiB; bzip2 grows bytes that do not compress by
// about 1 %, so a table of this size still fits compressed, with room for
// the job's other fields.
inline constexpr int64_t kMaxCapturedTableSize = int64_t{48} << 20;

// A result set that does not fit kMaxCapturedTableSize: raised by the
// encoder once the rows written pass the limit.
class ECapturedTableTooLarge : public EDataTableError {
 public:
  explicit ECapturedTableTooLarge(int32_t rowsWritten)
      : EDataTableError("A captured table is limited to " + std::to_string(kMaxCapturedTableSize >> 20) + " MiB (" +
                        std::to_string(kMaxCapturedTableSize) + " bytes)"),
        rowsWritten_(rowsWritten) {}
  // The rows that fitted before the limit was passed.
  int32_t RowsWritten() const { return rowsWritten_; }

 private:
  int32_t rowsWritten_;
};
// Raised (as EDataTableError) for a result set wider than kMaxTableFields.
inline constexpr std::string_view kTooManyFieldsMessage = "Too many fielddefs. Please raise KBM_MAX_FIELDS value.";

// Column types a data source can deliver; the numbers are the type byte of the
// table format and never change.
enum class TTableFieldType : uint8_t {
  String = 1,
  SmallInt = 2,
  Integer = 3,
  Word = 4,
  Boolean = 5,
  Float = 6,
  Currency = 7,
  BCD = 8,
  Date = 9,
  Time = 10,
  DateTime = 11,
  Bytes = 12,
  VarBytes = 13,
  AutoInc = 14,
  Blob = 15,
  Memo = 16,
  FixedChar = 17,
  WideString = 18,
  LargeInt = 19,
  Guid = 20,
  TimeStamp = 21,
  FMTBcd = 22,
};

// How a value of a field type is held in memory and on the stream.
enum class TTableValueKind : uint8_t {
  Text,      // std::string; String on the stream
  Bytes,     // std::string of raw bytes; Stream on the stream
  Integer,   // int64_t; variable integer
  Boolean,   // bool; one byte
  Float,     // double; Double
  Money,     // platform::Currency; Currency
  DateTime,  // double (a TDateTime); DateTime
  Decimal,   // std::string of invariant decimal text ("-12.345"); String
};

// The value kind of a field type; raises EDataTableError for a type byte
// outside the table.
TTableValueKind ValueKindOf(TTableFieldType type);
// The type's name ("String", "LargeInt", ...), for messages.
std::string FieldTypeName(TTableFieldType type);

// One field definition of a captured table.
struct TTableFieldDef {
  std::string Name;
  TTableFieldType DataType = TTableFieldType::String;
  int32_t Size = 0;       // characters or bytes for text and byte fields
  int32_t Precision = 0;  // digits of a decimal field
  int32_t Scale = 0;      // decimals of a decimal field
  bool Required = false;
  bool operator==(const TTableFieldDef&) const = default;
};

// One value: monostate is null; otherwise the alternative of the field's kind
// (Text, Bytes and Decimal: string; Integer: int64_t; Boolean: bool; Float and
// DateTime: double; Money: Currency).
using TTableValue = std::variant<std::monostate, bool, int64_t, double, platform::Currency, std::string>;
using TTableRow = std::vector<TTableValue>;

// A forward-only source of rows with fixed field definitions: what a capture
// data source hands over.
class TCaptureDataSet {
 public:
  virtual ~TCaptureDataSet() = default;
  // False when the data set is closed; a closed data set is not captured.
  virtual bool Active() const = 0;
  virtual const std::vector<TTableFieldDef>& FieldDefs() const = 0;
  // Fills row with the next record (one value per field) and answers true,
  // or answers false at the end.
  virtual bool ReadRecord(TTableRow& row) = 0;
};

// A whole table in memory: what the decoder gives back, and a data set that a
// test or a file source can fill by hand.
class TDataTable : public TCaptureDataSet {
 public:
  std::vector<TTableFieldDef> Fields;
  std::vector<TTableRow> Rows;
  bool Open = true;

  bool Active() const override { return Open; }
  const std::vector<TTableFieldDef>& FieldDefs() const override { return Fields; }
  // Reads the rows from the first to the last, once; Rewind starts again.
  bool ReadRecord(TTableRow& row) override;
  void Rewind() { cursor_ = 0; }

  bool operator==(const TDataTable& other) const { return Fields == other.Fields && Rows == other.Rows; }

 private:
  std::size_t cursor_ = 0;
};

// Writes the fields and every remaining record of source at dest's position
// and answers the number of rows written. Raises EDataTableError (with
// kTooManyFieldsMessage) for more than kMaxTableFields fields, and for a row
// whose width or value kinds do not match the fields; ECapturedTableTooLarge
// as soon as the table passes kMaxCapturedTableSize bytes.
int32_t WriteDataTable(TCaptureDataSet& source, platform::TStream& dest);

// Reads a table written by WriteDataTable from source's position to its end.
// Raises EDataTableError for bytes of another format or more than
// kMaxCapturedTableSize of them, and EReadError when they end early or a
// count does not fit in what remains.
TDataTable ReadDataTable(platform::TStream& source);

}  // namespace kestrin::common
