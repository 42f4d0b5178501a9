/*
 * Encodes a forward-only capture data set into the captured-table format and decodes such bytes
 * back into an in-memory TDataTable. One table maps each field type to its name and value kind.
 * Both directions first turn every field definition into a value kind and then use that kind,
 * column by column, to write or read each value. Each row is a null bitmap (one bit per field, set
 * for null) followed by the non-null values in field order. The encoder keeps a place for the row
 * count and fills it at the end, and the decoder checks sizes and counts before reserving memory.
 */
#include "feedrecords/dataset_table.h"

#include <array>

#include "encoding/hv_stream_int.h"

namespace kestrin::common {

namespace {

using platform::Currency;

// The table format's leading bytes and its version.
constexpr std::string_view kMagic = "KTBL";
// The decoder accepts only this exact version word and refuses any other before reading a field.
constexpr uint16_t kFormatVersion = 1;
// Smallest field definition: empty name, type, size, precision, scale, required.
constexpr int64_t kMinFieldDefSize = 2 + 1 + 4 + 4 + 4 + 1;

// The kind decides which variant alternative a value of this type must hold and which stream form
// carries it.
struct TFieldTypeRow {
  TTableFieldType type;
  const char* name;
  TTableValueKind kind;
};

// One line per field type: its name and how its values are held.
constexpr std::array kFieldTypes = {
    TFieldTypeRow{TTableFieldType::String, "String", TTableValueKind::Text},
    TFieldTypeRow{TTableFieldType::SmallInt, "SmallInt", TTableValueKind::Integer},
    TFieldTypeRow{TTableFieldType::Integer, "Integer", TTableValueKind::Integer},
    TFieldTypeRow{TTableFieldType::Word, "Word", TTableValueKind::Integer},
    TFieldTypeRow{TTableFieldType::Boolean, "Boolean", TTableValueKind::Boolean},
    TFieldTypeRow{TTableFieldType::Float, "Float", TTableValueKind::Float},
    TFieldTypeRow{TTableFieldType::Currency, "Currency", TTableValueKind::Money},
    TFieldTypeRow{TTableFieldType::BCD, "BCD", TTableValueKind::Decimal},
    TFieldTypeRow{TTableFieldType::Date, "Date", TTableValueKind::DateTime},
    TFieldTypeRow{TTableFieldType::Time, "Time", TTableValueKind::DateTime},
    TFieldTypeRow{TTableFieldType::DateTime, "DateTime", TTableValueKind::DateTime},
    TFieldTypeRow{TTableFieldType::Bytes, "Bytes", TTableValueKind::Bytes},
    TFieldTypeRow{TTableFieldType::VarBytes, "VarBytes", TTableValueKind::Bytes},
    TFieldTypeRow{TTableFieldType::AutoInc, "AutoInc", TTableValueKind::Integer},
    TFieldTypeRow{TTableFieldType::Blob, "Blob", TTableValueKind::Bytes},
    TFieldTypeRow{TTableFieldType::Memo, "Memo", TTableValueKind::Text},
    TFieldTypeRow{TTableFieldType::FixedChar, "FixedChar", TTableValueKind::Text},
    TFieldTypeRow{TTableFieldType::WideString, "WideString", TTableValueKind::Text},
    TFieldTypeRow{TTableFieldType::LargeInt, "LargeInt", TTableValueKind::Integer},
    TFieldTypeRow{TTableFieldType::Guid, "Guid", TTableValueKind::Text},
    TFieldTypeRow{TTableFieldType::TimeStamp, "TimeStamp", TTableValueKind::DateTime},
    TFieldTypeRow{TTableFieldType::FMTBcd, "FMTBcd", TTableValueKind::Decimal},
};

// Linear search over the 22 rows; answers nullptr for a type byte with no row, such as 0 or 23
// read from a stream.
const TFieldTypeRow* FindType(TTableFieldType type) {
  for (const auto& row : kFieldTypes) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// Raises instead of answering null, so an unknown type stops both the encoder and the decoder as
// soon as its kind is asked for.
const TFieldTypeRow& TypeRow(TTableFieldType type) {
  const auto* row = FindType(type);
  if (row == nullptr) {
    throw EDataTableError("Unknown field type " + std::to_string(static_cast<int>(type)) + " in a captured table");
  }
  return *row;
}

// TypeRow cannot raise here, because the field's kind was already looked up when the encoder built
// its kinds.
[[noreturn]] void Mismatch(const TTableFieldDef& field) {
  throw EDataTableError("Field " + field.Name + ": value does not match its type " + TypeRow(field.DataType).name);
}

// No conversion is tried: an Integer field holding the double 3.0 raises EDataTableError through
// Mismatch instead of being written as 3.
template <class T>
const T& ValueAs(const TTableValue& value, const TTableFieldDef& field) {
  const T* held = std::get_if<T>(&value);
  if (held == nullptr) Mismatch(field);
  return *held;
}

// Null values never reach this function; the caller records them only in the bitmap. Text, Bytes
// and Decimal values all travel as strings.
void WriteValue(ThvStreamInt& w, const TTableFieldDef& field, TTableValueKind kind, const TTableValue& value) {
  switch (kind) {
    case TTableValueKind::Text:
    case TTableValueKind::Bytes:
    case TTableValueKind::Decimal: w.WriteString(ValueAs<std::string>(value, field)); break;
    case TTableValueKind::Integer: w.WriteVarInt(ValueAs<int64_t>(value, field)); break;
    case TTableValueKind::Boolean: w.WriteBoolean(ValueAs<bool>(value, field)); break;
    case TTableValueKind::Float:
    case TTableValueKind::DateTime: w.WriteDouble(ValueAs<double>(value, field)); break;
    case TTableValueKind::Money: w.WriteCurrency(ValueAs<Currency>(value, field)); break;
  }
}

// Must mirror WriteValue kind by kind; if one side changes alone, every value after the first
// differing one is read from the wrong bytes.
TTableValue ReadValue(ThvStreamInt& r, TTableValueKind kind) {
  switch (kind) {
    case TTableValueKind::Text:
    case TTableValueKind::Bytes:
    case TTableValueKind::Decimal: return r.ReadString();
    case TTableValueKind::Integer: return r.ReadVarInt();
    case TTableValueKind::Boolean: return r.ReadBoolean();
    case TTableValueKind::Float:
    case TTableValueKind::DateTime: return r.ReadDouble();
    case TTableValueKind::Money: return r.ReadCurrency();
  }
  // Reached only for a kind outside the enum, and gives a null value.
  return {};
}

// One bit per field, rounded up to whole bytes: 9 fields take 2 bytes, 0 fields take none.
std::size_t BitmapBytes(std::size_t fields) { return (fields + 7) / 8; }

}  // namespace

TTableValueKind ValueKindOf(TTableFieldType type) { return TypeRow(type).kind; }

// Unlike ValueKindOf it never raises: an unknown type 30 is named "type 30".
std::string FieldTypeName(TTableFieldType type) {
  const auto* row = FindType(type);
  return row != nullptr ? row->name : "type " + std::to_string(static_cast<int>(type));
}

// Copies the row and moves the cursor; once past the last row it keeps answering false until
// Rewind.
bool TDataTable::ReadRecord(TTableRow& row) {
  if (cursor_ >= Rows.size()) return false;
  row = Rows[cursor_++];
  return true;
}

// The field limit and every field's kind are checked before anything is written, so too many
// fields or an unknown type leave dest untouched.
int32_t WriteDataTable(TCaptureDataSet& source, platform::TStream& dest) {
  const auto& fields = source.FieldDefs();
  if (fields.size() > static_cast<std::size_t>(kMaxTableFields))
    throw EDataTableError(std::string(kTooManyFieldsMessage));
  std::vector<TTableValueKind> kinds;
  kinds.reserve(fields.size());
  for (const auto& field : fields) kinds.push_back(ValueKindOf(field.DataType));

  ThvStreamInt w(dest);
  const int64_t startAt = dest.Position();
  w.Stream().WriteText(kMagic);
  w.WriteWord(kFormatVersion);
  w.WriteInteger(static_cast<int32_t>(fields.size()));
  for (const auto& field : fields) {
    w.WriteString(field.Name);
    w.WriteByte(static_cast<uint8_t>(field.DataType));
    w.WriteInteger(field.Size);
    w.WriteInteger(field.Precision);
    w.WriteInteger(field.Scale);
    w.WriteBoolean(field.Required);
  }

  // The row count is known only at the end: a place is kept and filled then,
  // so the rows never have to be held in memory.
  int64_t countAt = dest.Position();
  // Placeholder for the row count, overwritten once all rows are written.
  w.WriteInteger(0);
  int32_t rows = 0;
  TTableRow row;
  // One buffer serves every row; it is cleared at the start of each.
  std::string bitmap(BitmapBytes(fields.size()), '\0');
  while (source.ReadRecord(row)) {
    // Each row must carry exactly one value per field, null included.
    if (row.size() != fields.size()) {
      throw EDataTableError("A captured row has " + std::to_string(row.size()) + " values for " +
                            std::to_string(fields.size()) + " fields");
    }
    std::fill(bitmap.begin(), bitmap.end(), '\0');
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Field i sets bit i % 8 of byte i / 8: field 10 sets bit 2 of byte 1.
      if (std::holds_alternative<std::monostate>(row[i]))
        bitmap[i / 8] = static_cast<char>(bitmap[i / 8] | (1 << (i % 8)));
    }
    // The bitmap has no length prefix; the reader derives its size from the field count.
    w.Stream().WriteText(bitmap);
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (!std::holds_alternative<std::monostate>(row[i])) WriteValue(w, fields[i], kinds[i], row[i]);
    }
    // Checked after each row: the table never holds more than one row
    // beyond the limit, and the row count (32 bits) never wraps.
    if (dest.Position() - startAt > kMaxCapturedTableSize) throw ECapturedTableTooLarge(rows);
    ++rows;
  }
  // With no fields a row would encode as zero bytes; the decoder refuses such a table as well.
  if (rows > 0 && fields.empty()) throw EDataTableError("A captured table without fields cannot hold rows");
  int64_t endAt = dest.Position();
  // The count is patched in place and the position restored, so dest ends just after the last row.
  dest.SetPosition(countAt);
  w.WriteInteger(rows);
  dest.SetPosition(endAt);
  return rows;
}

TDataTable ReadDataTable(platform::TStream& source) {
  // The whole remainder of source counts against the limit, bytes after the table included.
  if (source.Remaining() > kMaxCapturedTableSize) {
    throw EDataTableError("A captured table cannot be larger than " + std::to_string(kMaxCapturedTableSize) + " bytes");
  }
  ThvStreamInt r(source);
  std::string magic(kMagic.size(), '\0');
  source.ReadBuffer(magic.data(), magic.size());
  if (magic != kMagic) throw EDataTableError("Not a captured table");
  uint16_t version = r.ReadWord();
  if (version != kFormatVersion) {
    throw EDataTableError("Captured table format version " + std::to_string(version) + " is not supported");
  }

  TDataTable table;
  int32_t fieldCount = r.ReadInteger();
  // Range check first, so a negative count never reaches CheckCount or reserve.
  if (fieldCount < 0 || fieldCount > kMaxTableFields) {
    throw EDataTableError("A captured table cannot have " + std::to_string(fieldCount) + " fields");
  }
  // Each definition takes at least 16 bytes, so 512 fields need at least 8192 bytes left.
  r.CheckCount(fieldCount, kMinFieldDefSize);
  table.Fields.reserve(static_cast<std::size_t>(fieldCount));
  std::vector<TTableValueKind> kinds;
  for (int32_t i = 0; i < fieldCount; ++i) {
    TTableFieldDef field;
    field.Name = r.ReadString();
    // The type byte is cast unchecked; ValueKindOf on the next line raises for an unknown one
    // before the rest of the definition is read.
    field.DataType = static_cast<TTableFieldType>(r.ReadByte());
    kinds.push_back(ValueKindOf(field.DataType));
    field.Size = r.ReadInteger();
    field.Precision = r.ReadInteger();
    field.Scale = r.ReadInteger();
    field.Required = r.ReadBoolean();
    table.Fields.push_back(std::move(field));
  }

  int32_t rowCount = r.ReadInteger();
  if (rowCount < 0) throw EDataTableError("A captured table cannot have " + std::to_string(rowCount) + " rows");
  // Mirrors the encoder's refusal of rows in a table without fields.
  if (rowCount > 0 && fieldCount == 0) throw EDataTableError("A captured table without fields cannot hold rows");
  std::size_t bitmapSize = BitmapBytes(table.Fields.size());
  // Every row takes at least its null bitmap and one byte per value.
  r.CheckCount(rowCount, static_cast<int64_t>(bitmapSize));
  table.Rows.reserve(static_cast<std::size_t>(rowCount));
  std::string bitmap(bitmapSize, '\0');
  for (int32_t n = 0; n < rowCount; ++n) {
    source.ReadBuffer(bitmap.data(), bitmap.size());
    // A new row starts with every value null, so fields marked null in the bitmap stay null.
    TTableRow row(table.Fields.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
      // The same bit layout as the encoder: bit i % 8 of byte i / 8.
      bool isNull = (static_cast<uint8_t>(bitmap[i / 8]) >> (i % 8)) & 1;
      if (!isNull) row[i] = ReadValue(r, kinds[i]);
    }
    table.Rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace kestrin::common
