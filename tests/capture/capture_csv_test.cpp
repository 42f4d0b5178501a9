/*
 * Tests the CSV capture. ParseCsvFieldDefinition turns a comma-separated list of NAME:type[:width]
 * entries into field definitions, and TCsvDataSet reads a file from TCsvFile::Open into typed rows
 * against those definitions. ReadAll writes bytes to a temporary file and collects every record.
 * The tests cover each type's parsing, nulls, quoting, errors that name their line, which paths
 * Open accepts, cancelling between records, and date-times before 1899-12-30.
 */
#include "capture/capture_csv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "capture/capture_data_source.h"
#include "feedrecords/tw_import_classes.h"
#include "platform/date_time.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using common::TTableFieldType;
using common::TTableRow;
using common::TTableValue;
using kestrin::testing::TempDir;
using kestrin::testing::WriteFile;

// The optional from Open is dereferenced, so the file must exist. Each row is copied into the
// result, and reading stops when ReadRecord returns false.
std::vector<TTableRow> ReadAll(const std::string& bytes, const std::string& definition) {
  TempDir dir;
  WriteFile(dir / "data.csv", bytes);
  auto file = TCsvFile::Open(dir / "data.csv");
  TCsvDataSet dataSet(std::move(*file), ParseCsvFieldDefinition(definition));
  std::vector<TTableRow> rows;
  TTableRow row;
  while (dataSet.ReadRecord(row)) rows.push_back(row);
  return rows;
}

// Only text takes a width: text without one gets 255 and every other type gets 0. "string" parses
// as text, and a space before a name is dropped, so " CODE" gives CODE.
TEST(CsvFieldDefinitionTest, EveryTypeAndWidth) {
  auto fields = ParseCsvFieldDefinition(
      "NAME:text:40, CODE:string,N:integer,BIG:largeint,F:float,D:date,T:time,DT:datetime,B:boolean,C:currency");
  std::vector<std::pair<TTableFieldType, int32_t>> got;
  for (const auto& f : fields) got.emplace_back(f.DataType, f.Size);
  EXPECT_EQ(got, (std::vector<std::pair<TTableFieldType, int32_t>>{{TTableFieldType::WideString, 40},
                                                                   {TTableFieldType::WideString, 255},
                                                                   {TTableFieldType::Integer, 0},
                                                                   {TTableFieldType::LargeInt, 0},
                                                                   {TTableFieldType::Float, 0},
                                                                   {TTableFieldType::Date, 0},
                                                                   {TTableFieldType::Time, 0},
                                                                   {TTableFieldType::DateTime, 0},
                                                                   {TTableFieldType::Boolean, 0},
                                                                   {TTableFieldType::Currency, 0}}));
  EXPECT_EQ(fields[1].Name, "CODE");
}

TEST(CsvFieldDefinitionTest, RejectsWhatItDoesNotUnderstand) {
  // These cover an empty definition, a missing type, an unknown type, an empty name, a width on a
  // non-text type, a zero or non-numeric width, names that differ only in case, and a part too
  // many.
  for (const char* bad :
       {"", "NAME", "NAME:blob", ":text", "N:integer:4", "S:text:0", "S:text:x", "A:text,a:integer", "A:text:1:2"}) {
    EXPECT_THROW(ParseCsvFieldDefinition(bad), common::ECaptureError) << bad;
  }
}

TEST(CsvDataSetTest, ValuesOfEveryType) {
  // The first line is a header and is never parsed. Records may end with CRLF or LF, and a quoted
  // value may hold doubled quotes, a comma and a newline.
  auto rows = ReadAll(
      "header line, not looked at\r\n"
      "Zoë,-12,9000000000,2.5e3,2026-02-28,23:59:58,2026-02-28 06:30,yes,-12.3456\r\n"
      ",,,,,,,,\r\n"
      "\"\",1\r\n"
      "\"a \"\"quoted\"\",\nvalue\",0,0,0,2024-02-29,00:00:00.250,2024-02-29T00:00:01,0,7\n",
      "S:text,N:integer,L:largeint,F:float,D:date,T:time,DT:datetime,B:boolean,C:currency");
  ASSERT_EQ(rows.size(), 4u);
  // The worked values: "2.5e3" becomes 2500.0, "yes" becomes true, a date and a time joined by a
  // space make a datetime, and currency "-12.3456" is stored in ten-thousandths as raw -123456.
  EXPECT_EQ(rows[0],
            (TTableRow{std::string("Zoë"), int64_t{-12}, int64_t{9000000000}, 2500.0, platform::EncodeDate(2026, 2, 28),
                       platform::EncodeTime(23, 59, 58, 0), platform::EncodeDateTime(2026, 2, 28, 6, 30, 0, 0), true,
                       platform::Currency::FromRaw(-123456)}));
  // Empty values are null; a quoted empty text is an empty text; missing
  // values at the end are null.
  for (const auto& value : rows[1]) EXPECT_TRUE(std::holds_alternative<std::monostate>(value));
  EXPECT_EQ(rows[2][0], TTableValue(std::string()));
  EXPECT_EQ(rows[2][1], TTableValue(int64_t{1}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[2][8]));
  // The doubled quotes collapse to one each, and the embedded newline stays inside the value
  // instead of ending the record.
  EXPECT_EQ(rows[3][0], TTableValue(std::string("a \"quoted\",\nvalue")));
  // A "T" between date and time is accepted for a datetime, ".250" seconds becomes 250 ms, "0"
  // becomes false, and currency "7" is raw 70000.
  EXPECT_EQ(rows[3][5], TTableValue(platform::EncodeTime(0, 0, 0, 250)));
  EXPECT_EQ(rows[3][7], TTableValue(false));
  EXPECT_EQ(rows[3][8], TTableValue(platform::Currency::FromRaw(70000)));
}

TEST(CsvDataSetTest, BadRecordsFailWithTheirLine) {
  struct Case {
    const char* bytes;
    const char* definition;
    const char* message;
  } cases[] = {
      {"H\n1\n2147483648\n", "N:integer", "Invalid Integer value \"2147483648\" for field N at line 3"},
      {"H\n2026-02-30\n", "D:date", "Invalid Date value \"2026-02-30\" for field D at line 2"},
      {"H\n1.5\n", "N:integer", "Invalid Integer value \"1.5\" for field N at line 2"},
      {"H\n12.34567\n", "C:currency", "Invalid Currency value \"12.34567\" for field C at line 2"},
      {"H\nmaybe\n", "B:boolean", "Invalid Boolean value \"maybe\" for field B at line 2"},
      {"H\n1,2\n", "N:integer", "Record at line 2 has 2 values for 1 fields"},
      {"H\n\"open\n", "S:text", "Unclosed quote in record at line 2"},
  };
  for (const auto& c : cases) {
    try {
      ReadAll(c.bytes, c.definition);
      // This line is reached only when no ECaptureError was thrown.
      ADD_FAILURE() << c.bytes;
    } catch (const common::ECaptureError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A missing path gives an empty optional, while a folder throws runtime_error.
TEST(CsvDataSetTest, MissingFileIsNoFile) {
  TempDir dir;
  EXPECT_FALSE(TCsvFile::Open(dir / "absent.csv").has_value());
  EXPECT_THROW(TCsvFile::Open(dir.Path()), std::runtime_error);
}

TEST(CsvDataSetTest, OnlyARegularFileIsOpened) {
  // A FIFO would hold the open until a writer came; a device never ends.
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
  // The open runs on its own thread, so an open that blocks on the FIFO cannot hang the test
  // beyond the 30-second wait.
  auto opened = std::async(std::launch::async, [&] {
    try {
      TCsvFile::Open(dir / "pipe.csv");
      return std::string("opened");
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
  });
  if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Let the open go before failing, so the thread can end.
    int writer = ::open((dir / "pipe.csv").c_str(), O_WRONLY | O_NONBLOCK);
    ADD_FAILURE() << "the open of a FIFO waited for a writer";
    opened.wait();
    if (writer >= 0) ::close(writer);
    return;
  }
  // Open must refuse the FIFO before it blocks, and the message names the path.
  EXPECT_EQ(opened.get(), "Not a regular file: " + dir / "pipe.csv");
  try {
    // /dev/zero is a character device, not a regular file, so it is refused the same way.
    TCsvFile::Open("/dev/zero");
    ADD_FAILURE() << "/dev/zero opened";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Not a regular file: /dev/zero");
  }
}

// The cancel takes effect at the next ReadRecord, which throws even though records 2 and 3 remain;
// the record read before the cancel stands.
TEST(CsvDataSetTest, ACancelledCaptureStopsBetweenRecords) {
  TempDir dir;
  WriteFile(dir / "data.csv", "N\n1\n2\n3\n");
  TCaptureCancel cancel;
  TCsvDataSet dataSet(std::move(*TCsvFile::Open(dir / "data.csv")), ParseCsvFieldDefinition("N:integer"), &cancel);
  TTableRow row;
  ASSERT_TRUE(dataSet.ReadRecord(row));
  cancel.Cancel();
  EXPECT_THROW(dataSet.ReadRecord(row), ECaptureCancelled);
}

TEST(CsvDataSetTest, ADateTimeBefore1899TakesItsTimeAwayFromZero) {
  // 1899-12-30 is day 0, so 06:00 that day is 0 + 0.25. For 1899-12-29, day -1, the quarter day
  // goes away from zero: -1 - 0.25 = -1.25.
  auto rows = ReadAll("AT\n1899-12-29 06:00\n1899-12-30 06:00\n", "AT:datetime");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], TTableValue(-1.25));
  EXPECT_EQ(rows[1][0], TTableValue(0.25));
}

}  // namespace
}  // namespace kestrin::datafeed
