/*
 * Tests the captured-table format through ReadDataTable and WriteDataTable. The bytes are the KTBL
 * signature, a version word, a 32-bit field count and the field definitions, then a 32-bit row
 * count and the rows. Each row is a null bitmap with one bit per field, followed by the values of
 * the non-null fields; integers are written as tagged variable integers. Format violations raise
 * EDataTableError, input that runs out raises EReadError, and the writer stops with
 * ECapturedTableTooLarge at the size limit the reader also enforces.
 */
#include "feedrecords/dataset_table.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/wire_bytes.h"

namespace kestrin::common {
namespace {

using platform::EReadError;
using platform::TMemoryStream;
using testing::ToHex;
using testing::WireBytes;

// Field definition bytes: name, type byte, size, precision, scale, required.
WireBytes& Field(WireBytes& b, const std::string& name, TTableFieldType type, int32_t size = 0, bool required = false) {
  return b.Str(name).Byte(static_cast<uint8_t>(type)).Int(size).Int(0).Int(0).Bool(required);
}

// Two fields (ID integer, NAME string) and two rows, the second with NAME null.
std::string TwoRowTable() {
  WireBytes b;
  b.Raw("KTBL").Word(1).Int(2);
  Field(b, "ID", TTableFieldType::Integer, 0, true);
  Field(b, "NAME", TTableFieldType::String, 30);
  b.Int(2);
  b.Byte(0x00).Byte(2).Byte(7).Str("Smith");  // bitmap, ID 7 as tag 2, NAME
  // Bit i of the bitmap marks field i null, so 0x02 (bit 1) nulls NAME and only ID's value
  // follows.
  b.Byte(0x02).Byte(3).Word(300);             // NAME null; ID 300 as tag 3
  return b;
}

TEST(DatasetTable, HandBuiltTableDecodes) {
  TMemoryStream stream(TwoRowTable());
  TDataTable t = ReadDataTable(stream);
  ASSERT_EQ(t.Fields.size(), 2u);
  EXPECT_EQ(t.Fields[0], (TTableFieldDef{"ID", TTableFieldType::Integer, 0, 0, 0, true}));
  EXPECT_EQ(t.Fields[1], (TTableFieldDef{"NAME", TTableFieldType::String, 30, 0, 0, false}));
  ASSERT_EQ(t.Rows.size(), 2u);
  EXPECT_EQ(t.Rows[0], (TTableRow{int64_t{7}, std::string("Smith")}));
  EXPECT_EQ(t.Rows[1], (TTableRow{int64_t{300}, std::monostate{}}));
  EXPECT_EQ(stream.Remaining(), 0);
}

TEST(DatasetTable, EncoderWritesTheDocumentedBytes) {
  TDataTable t;
  t.Fields = {{"ID", TTableFieldType::Integer, 0, 0, 0, true}, {"NAME", TTableFieldType::String, 30, 0, 0, false}};
  t.Rows = {{int64_t{7}, std::string("Smith")}, {int64_t{300}, std::monostate{}}};
  TMemoryStream out;
  // WriteDataTable returns the number of rows it wrote.
  EXPECT_EQ(WriteDataTable(t, out), 2);
  EXPECT_EQ(ToHex(out.Bytes()), ToHex(TwoRowTable()));
}

TEST(DatasetTable, NullBitmapSpansBytesBeyondEightFields) {
  TDataTable t;
  for (int i = 0; i < 10; ++i) t.Fields.push_back({"F" + std::to_string(i), TTableFieldType::Boolean});
  // Cells left unset stay null; only fields 3 and 9 get values.
  TTableRow row(10);
  row[3] = true;
  row[9] = false;
  t.Rows = {row};
  TMemoryStream out;
  // Ten fields need two bitmap bytes: F7 sets bits 0 to 7 except 3, and 01 sets bit 8, leaving bit
  // 9 clear. The values true as 01 and false as 00 follow in field order.
  WriteDataTable(t, out);
  // The row: bitmap F7 01 (every field null but 3 and 9), then the two values.
  EXPECT_EQ(ToHex(out.Bytes().substr(out.Bytes().size() - 4)), "F7 01 01 00");
  out.SetPosition(0);
  EXPECT_EQ(ReadDataTable(out).Rows, t.Rows);
}

TEST(DatasetTable, BadInputIsRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    bool readError;  // EReadError rather than EDataTableError
  };
  std::string good = TwoRowTable();
  WireBytes unknownType;
  unknownType.Raw("KTBL").Word(1).Int(1).Str("X").Byte(99).Int(0).Int(0).Int(0).Bool(false).Int(0);
  WireBytes hugeRows;
  hugeRows.Raw("KTBL").Word(1).Int(1);
  // A valid field, then a row count of 2147483647 with a single byte left.
  Field(hugeRows, "X", TTableFieldType::Integer).Int(0x7FFFFFFF).Byte(0);
  WireBytes hugeFields;
  // 400 fields passes the field-count check, but only one name follows, so the reader runs out of
  // bytes.
  hugeFields.Raw("KTBL").Word(1).Int(400).Str("X");
  WireBytes rowsWithoutFields;
  rowsWithoutFields.Raw("KTBL").Word(1).Int(0).Int(5);
  // The readError flag separates format violations from input that ends early.
  const Case cases[] = {
      {"another format", "PK\x03\x04" + good.substr(4), false},
      {"a later version", good.substr(0, 4) + std::string("\x02\x00", 2) + good.substr(6), false},
      {"an unknown type byte", unknownType, false},
      {"more fields than allowed", WireBytes().Raw("KTBL").Word(1).Int(513), false},
      {"rows without fields", rowsWithoutFields, false},
      {"a row count beyond the bytes", hugeRows, true},
      {"a field count beyond the bytes", hugeFields, true},
      {"a table cut short", good.substr(0, good.size() - 1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream stream(c.bytes);
    if (c.readError) {
      EXPECT_THROW(ReadDataTable(stream), EReadError);
    } else {
      EXPECT_THROW(ReadDataTable(stream), EDataTableError);
    }
  }
}

TEST(DatasetTable, RowsThatDoNotMatchTheirFieldsAreRefused) {
  TDataTable wrongKind;
  wrongKind.Fields = {{"N", TTableFieldType::Integer}};
  // A string in an integer field and a row wider than its fields are both refused by the writer.
  wrongKind.Rows = {{std::string("12")}};
  TDataTable wrongWidth;
  wrongWidth.Fields = {{"N", TTableFieldType::Integer}};
  wrongWidth.Rows = {{int64_t{1}, int64_t{2}}};
  for (TDataTable* t : {&wrongKind, &wrongWidth}) {
    TMemoryStream out;
    EXPECT_THROW(WriteDataTable(*t, out), EDataTableError);
  }
}

// One text field; rows of one text each, the last of its own length.
class TSizedRows : public TCaptureDataSet {
 public:
  TSizedRows(int rows, std::size_t length, std::size_t lastLength)
      : rows_(rows), value_(length, 'v'), last_(lastLength, 'w') {}
  bool Active() const override { return true; }
  const std::vector<TTableFieldDef>& FieldDefs() const override { return fields_; }
  // Serves rows on demand: each call hands out value_ until the last row, which gets last_, then
  // returns false. With 3 rows it yields value_, value_, last_.
  bool ReadRecord(TTableRow& row) override {
    if (rows_ <= 0) return false;
    row = {--rows_ == 0 ? last_ : value_};
    return true;
  }

 private:
  int rows_;
  std::string value_;
  std::string last_;
  std::vector<TTableFieldDef> fields_{{"V", TTableFieldType::Memo}};
};

TEST(DatasetTable, EncoderAndDecoderAgreeOnTheSizeLimit) {
  // Rows of exactly 1 MiB (a bitmap byte, a 5-byte length, the text) up to
  // the limit, the last one short of a whole MiB by the header.
  TSizedRows none(0, 0, 0);
  // Writing an empty data set measures the header, from the signature through the zero row count.
  TMemoryStream header;
  WriteDataTable(none, header);
  // One bitmap byte plus a length in the four-byte varint form (tag and 4 bytes), since each text
  // is far longer than 32767.
  const int64_t rowOverhead = 1 + 5;
  const auto length = static_cast<std::size_t>((int64_t{1} << 20) - rowOverhead);
  // Splits the limit into whole MiB; the size assertion below confirms the table lands exactly on
  // the limit.
  const int rows = static_cast<int>(kMaxCapturedTableSize >> 20);
  // Shortening the last row by the header size makes the header plus the rows total exactly the
  // limit.
  const auto lastLength = static_cast<std::size_t>((int64_t{1} << 20) - header.Size() - rowOverhead);

  TSizedRows exact(rows, length, lastLength);
  TMemoryStream written;
  EXPECT_EQ(WriteDataTable(exact, written), rows);
  ASSERT_EQ(written.Size(), kMaxCapturedTableSize);
  written.SetPosition(0);
  EXPECT_EQ(ReadDataTable(written).Rows.size(), static_cast<std::size_t>(rows));

  // One byte more: the encoder stops, and the decoder refuses such bytes.
  TSizedRows over(rows, length, lastLength + 1);
  TMemoryStream refused;
  try {
    WriteDataTable(over, refused);
    ADD_FAILURE() << "a table past the limit was written";
  } catch (const ECapturedTableTooLarge& e) {
    // The row that would cross the limit is not written, so rows minus one are reported.
    EXPECT_EQ(e.RowsWritten(), rows - 1);
  }
  written.SetPosition(written.Size());
  // The extra byte takes a table already at the limit one byte past it.
  written.WriteText(std::string(1, '\0'));
  written.SetPosition(0);
  EXPECT_THROW(ReadDataTable(written), EDataTableError);
}

}  // namespace
}  // namespace kestrin::common
