/*
 * Checks the capture job classes against byte sequences built by hand and against their own
 * writer. A job is a version word, two IDs, connector type and subtype words and three strings,
 * then a request list whose item class follows the connector type, then an optional dataset list
 * and, from version 2, a log stream. It also covers connector names, defaults, refusal of
 * out-of-range connector words and of counts the input cannot hold. Captured datasets compress a
 * table on load and must expand back to it only within their recorded size.
 */
#include "feedrecords/tw_import_classes.h"

#include <gtest/gtest.h>

#include "encoding/compression.h"
#include "support/stream_bytes.h"
#include "support/test_support.h"
#include "support/wire_bytes.h"

namespace kestrin::common {
namespace {

using platform::EReadError;
using platform::TMemoryStream;
using testing::LoadTStreamBytes;
using testing::SaveTStreamBytes;
using testing::ToHex;
using testing::WireBytes;

// Runs text through CompressStream so Data and Log hold compressed bytes like those a real capture
// carries; the tests compare these byte for byte and never expand them.
std::string Compressed(const std::string& text) {
  TMemoryStream in(text);
  TMemoryStream out;
  CompressStream(in, out);
  return out.Bytes();
}

// The job's fields up to the request list, hand-built in stream order.
WireBytes JobHead(uint16_t version, uint16_t connector) {
  // Subtype word 3 reads back as kSubTypeSQLServer, and a version of 1 makes the reader stop after
  // the dataset list, with no log.
  WireBytes b;
  b.Word(version).Int(101).Int(202).Word(connector).Word(3).Str("dbhost:travel").Str("feeder").Str("pw");
  return b;
}

TEST(CaptureClasses, HandBuiltSqlJobDecodes) {
  WireBytes b = JobHead(2, kConnectorDBExpress);
  // Request list: a present flag, a list version word and an item count, then each SQL item as its
  // own version word, name, line count and lines.
  b.Bool(true).Word(1).Int(1).Word(1).Str("BOOKINGS").Int(2).Str("SELECT *").Str("FROM T");
  // The dataset list has the same shape, and each item carries a record count and a size that
  // loading stores as given; the three data bytes are only the start of a bzip2 header, and
  // loading does not expand or check them. A stream here is byte 2, then a byte holding the
  // length, then the bytes.
  b.Bool(true).Word(1).Int(1).Word(1).Str("BOOKINGS").Int(5).Int(64).Byte(2).Byte(3).Raw("BZh");
  b.Byte(2).Byte(4).Raw("LOG!");

  TTWDatafeederCapture job;
  LoadTStreamBytes(job, b);
  EXPECT_EQ(job.CompanyID, 101);
  EXPECT_EQ(job.DefinitionID, 202);
  EXPECT_EQ(job.ConnectorType(), kConnectorDBExpress);
  EXPECT_EQ(job.ConnectorSubType, kSubTypeSQLServer);
  EXPECT_EQ(job.ConnectionString, "dbhost:travel");
  EXPECT_EQ(job.UserName, "feeder");
  EXPECT_EQ(job.Password, "pw");
  ASSERT_TRUE(job.Requests);
  ASSERT_EQ(job.Requests->Count(), 1);
  // The connector type read earlier decides which request class the list holds, so the item must
  // cast to the SQL request class.
  auto* sql = dynamic_cast<TTWSQLCaptureRequest*>(&job.Requests->Items(0));
  ASSERT_NE(sql, nullptr);
  EXPECT_EQ(sql->Name, "BOOKINGS");
  EXPECT_EQ(sql->SQL, (std::vector<std::string>{"SELECT *", "FROM T"}));
  ASSERT_TRUE(job.Datasets);
  ASSERT_EQ(job.Datasets->Count(), 1);
  const auto& ds = job.Datasets->Items(0);
  EXPECT_EQ(ds.Name, "BOOKINGS");
  EXPECT_EQ(ds.RecordCount, 5);
  EXPECT_EQ(ds.DataSize, 64);
  EXPECT_EQ(ds.Data.Bytes(), "BZh");
  EXPECT_EQ(job.Log.Bytes(), "LOG!");
}

TEST(CaptureClasses, FileJobReadsBackWithAFileRequest) {
  WireBytes b = JobHead(2, kConnectorFileSystem);
  b.Bool(true).Word(1).Int(1).Word(1).Str("CSV1").Str("/data/x.csv").Str("A,B");
  // The dataset flag is false and the log is empty, so the job ends right after its request list.
  b.Bool(false).Byte(2).Byte(0);
  TTWDatafeederCapture job;
  LoadTStreamBytes(job, b);
  EXPECT_EQ(job.Datasets->Count(), 0);  // no list on the wire: the empty one is kept
  // A file-system connector makes the loader build the file request list rather than the SQL one.
  ASSERT_TRUE(dynamic_cast<TTWFileCaptureRequestList*>(job.Requests.get()));
  auto& request = dynamic_cast<TTWFileCaptureRequest&>(job.Requests->Items(0));
  EXPECT_EQ(request.Name, "CSV1");
  EXPECT_EQ(request.FileName, "/data/x.csv");
  EXPECT_EQ(request.FieldDefinition, "A,B");

  // And the same through our own writer.
  TTWDatafeederCapture written;
  // Setting the connector type first swaps in a file request list, so Add returns a file request;
  // its empty FieldDefinition still round-trips.
  written.SetConnectorType(kConnectorFileSystem);
  auto& r = dynamic_cast<TTWFileCaptureRequest&>(written.Requests->Add());
  r.Name = "CSV1";
  r.FileName = "/data/x.csv";
  TTWDatafeederCapture read;
  LoadTStreamBytes(read, SaveTStreamBytes(written));
  ASSERT_EQ(read.Requests->Count(), 1);
  EXPECT_EQ(dynamic_cast<TTWFileCaptureRequest&>(read.Requests->Items(0)).FileName, "/data/x.csv");
}

TEST(CaptureClasses, VersionOneJobHasNoLog) {
  WireBytes b = JobHead(1, kConnectorADO);
  // Two lists that are present but empty; a version 1 job has nothing after them.
  b.Bool(true).Word(1).Int(0).Bool(true).Word(1).Int(0);
  TTWDatafeederCapture job;
  // Stale log content must not survive a load whose input has no log.
  job.Log.WriteText("stale");
  TMemoryStream stream(b);
  job.LoadFromTStream(stream);
  // Nothing left unread shows the reader took no log bytes from a version 1 stream.
  EXPECT_EQ(stream.Remaining(), 0);
  EXPECT_EQ(job.Log.Size(), 0);
}

TEST(CaptureClasses, JobRoundTripsAndWritesVersionTwo) {
  TTWDatafeederCapture job;
  job.CompanyID = -7;
  job.DefinitionID = 1 << 20;
  job.SetConnectorType(kConnectorADO);
  job.ConnectorSubType = kSubTypeMySQLDirect;
  job.ConnectionString = "Provider=SQLOLEDB;Data Source=db";
  auto& sql = dynamic_cast<TTWSQLCaptureRequest&>(job.Requests->Add());
  sql.SQL = {"SELECT 1"};
  auto& ds = job.Datasets->Add();
  ds.RecordCount = 1;
  ds.Data.WriteText(Compressed("table"));
  job.Log.WriteText(Compressed("log lines"));

  std::string bytes = SaveTStreamBytes(job);
  // The writer leads with version word 2, little-endian.
  EXPECT_EQ(ToHex(bytes.substr(0, 2)), "02 00");
  TTWDatafeederCapture read;
  LoadTStreamBytes(read, bytes);
  // Reading and writing again reproduces every byte, so no field is dropped or reset on the way
  // through.
  EXPECT_EQ(SaveTStreamBytes(read), bytes);
  // The SQL request was never named, so it keeps its constructor default both in the job and after
  // the round trip.
  EXPECT_EQ(read.Requests->Items(0).Name, "DEFAULT");

  TTWDatafeederCapture copy;
  // Assign copies the lists and both streams, so the copy writes the same bytes as the original.
  copy.Assign(job);
  EXPECT_EQ(SaveTStreamBytes(copy), bytes);
}

TEST(CaptureClasses, JobWithoutListsWritesFalseFlags) {
  TTWDatafeederCapture job;
  // With both lists gone, the writer emits false flags in their place.
  job.Requests.reset();
  job.Datasets.reset();
  std::string bytes = SaveTStreamBytes(job);
  // ... password, no requests, no datasets, empty log.
  EXPECT_EQ(ToHex(bytes.substr(bytes.size() - 4)), "00 00 02 00");
  TTWDatafeederCapture read;
  // Loading false flags still leaves non-null lists behind.
  LoadTStreamBytes(read, bytes);
  EXPECT_EQ(read.Requests->Count(), 0);  // the setter made a fresh list
  EXPECT_EQ(read.Datasets->Count(), 0);
}

TEST(CaptureClasses, SettingTheConnectorTypeAlwaysReplacesTheRequests) {
  TTWDatafeederCapture job;
  EXPECT_TRUE(dynamic_cast<TTWSQLCaptureRequestList*>(job.Requests.get()));
  // The default connector already holds SQL requests, yet setting another SQL connector still
  // empties the list: the setter replaces it every time instead of keeping a list of the matching
  // kind.
  job.Requests->Add();
  job.SetConnectorType(kConnectorDBExpress);
  EXPECT_EQ(job.Requests->Count(), 0);
  job.SetConnectorType(kConnectorFileSystem);
  EXPECT_TRUE(dynamic_cast<TTWFileCaptureRequestList*>(job.Requests.get()));
}

TEST(CaptureClasses, ConnectorWordBeyondAByteIsRefused) {
  for (bool subType : {false, true}) {
    WireBytes b;
    // Either the type word (260) or the subtype word (259) exceeds 255, and the input ends after
    // the two words. The load must fail with ECaptureError naming the value before it tries to
    // read the connection string, since an EReadError would escape this catch.
    b.Word(2).Int(0).Int(0).Word(subType ? 1 : 260).Word(subType ? 259 : 0);
    TTWDatafeederCapture job;
    try {
      LoadTStreamBytes(job, b);
      FAIL() << "an out-of-range connector word was read";
    } catch (const ECaptureError& e) {
      EXPECT_NE(std::string(e.what()).find(subType ? "259" : "260"), std::string::npos);
    }
  }
}

TEST(CaptureClasses, ConnectorNames) {
  struct Row {
    uint8_t index;
    const char* type;
    const char* subType;
  };
  // Types 0 to 4 and subtypes 0 to 5 have names; any higher index returns the out-of-bounds text
  // instead of throwing.
  const Row rows[] = {
      {0, "Interbase", "Default"},
      {1, "DBExpress", "ODBC"},
      {2, "Zeos 6", "ADO"},
      {3, "ADO", "SQL Server"},
      {4, "FileSystem", "ODBC"},
      {5, "GetConnectorTypeName: out of bounds", "My SQL Direct"},
      {6, "GetConnectorTypeName: out of bounds", "GetConnectorSubTypeName: out of bounds"},
      {255, "GetConnectorTypeName: out of bounds", "GetConnectorSubTypeName: out of bounds"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(GetConnectorTypeName(row.index), row.type) << int(row.index);
    EXPECT_EQ(GetConnectorSubTypeName(row.index), row.subType) << int(row.index);
  }
}

TEST(CaptureClasses, DefaultsAndHandBuiltRequestBytes) {
  TTWSQLCaptureRequest sql;
  EXPECT_EQ(sql.Name, "DEFAULT");
  TTWFileCaptureRequest file;
  EXPECT_EQ(file.Name, "");
  TTWCapturedDataset dataset;
  EXPECT_EQ(dataset.Name, "DEFAULT");
  // A dataset writes version word 1, name, record count, data size and an empty stream.
  EXPECT_EQ(ToHex(SaveTStreamBytes(dataset)), ToHex(WireBytes().Word(1).Str("DEFAULT").Int(0).Int(0).Byte(2).Byte(0)));

  sql.SQL = {"A"};
  // A SQL request writes version word 1, name, line count and each line.
  EXPECT_EQ(ToHex(SaveTStreamBytes(sql)), ToHex(WireBytes().Word(1).Str("DEFAULT").Int(1).Str("A")));
  file.FileName = "f";
  // A file request writes version word 1, then name, file name and field definition as three
  // strings, the empty name included.
  EXPECT_EQ(ToHex(SaveTStreamBytes(file)), ToHex(WireBytes().Word(1).Str("").Str("f").Str("")));

  TTWSQLCaptureRequestList list;
  // A list version other than 1 is written and read back as it is.
  list.Version = 3;
  list.Add();
  TTWSQLCaptureRequestList read;
  LoadTStreamBytes(read, SaveTStreamBytes(list));
  EXPECT_EQ(read.Version, 3);
  EXPECT_EQ(read.Count(), 1);
}

TEST(CaptureClasses, HugeCountsFailBeforeAllocating) {
  WireBytes requests;
  // The count claims vastly more items than the single empty one that follows, and the load must
  // fail with EReadError.
  requests.Word(1).Int(0x7FFFFFFF).Word(1).Str("");
  TTWSQLCaptureRequestList list;
  EXPECT_THROW(LoadTStreamBytes(list, requests), EReadError);

  WireBytes lines;
  // The same holds for the line count of a SQL request.
  lines.Word(1).Str("n").Int(0x40000000);
  TTWSQLCaptureRequest sql;
  EXPECT_THROW(LoadTStreamBytes(sql, lines), EReadError);

  WireBytes datasets;
  // The same holds for a dataset count with no items at all behind it.
  datasets.Word(1).Int(1000000);
  TTWCapturedDatasetList dlist;
  EXPECT_THROW(LoadTStreamBytes(dlist, datasets), EReadError);

  WireBytes cut = JobHead(2, 0);
  // A job cut off inside a list fails with EReadError rather than being accepted partly loaded.
  cut.Bool(true).Word(1);  // ends inside the request list
  TTWDatafeederCapture job;
  EXPECT_THROW(LoadTStreamBytes(job, cut), EReadError);
}

// A data set of one column of every type, one row of values and one of nulls.
TDataTable EveryTypeTable() {
  TDataTable t;
  // Each field starts out not required; only the first is marked required afterwards.
  auto add = [&](const char* name, TTableFieldType type, int32_t size = 0, int32_t precision = 0, int32_t scale = 0) {
    t.Fields.push_back({name, type, size, precision, scale, false});
  };
  add("S", TTableFieldType::String, 20);
  add("SI", TTableFieldType::SmallInt);
  add("I", TTableFieldType::Integer);
  add("W", TTableFieldType::Word);
  add("B", TTableFieldType::Boolean);
  add("F", TTableFieldType::Float);
  add("C", TTableFieldType::Currency);
  add("BCD", TTableFieldType::BCD, 0, 18, 4);
  add("D", TTableFieldType::Date);
  add("T", TTableFieldType::Time);
  add("DT", TTableFieldType::DateTime);
  add("BY", TTableFieldType::Bytes, 4);
  add("VB", TTableFieldType::VarBytes, 10);
  add("AI", TTableFieldType::AutoInc);
  add("BL", TTableFieldType::Blob);
  add("M", TTableFieldType::Memo);
  add("FC", TTableFieldType::FixedChar, 3);
  add("WS", TTableFieldType::WideString, 10);
  add("LI", TTableFieldType::LargeInt);
  add("G", TTableFieldType::Guid, 38);
  add("TS", TTableFieldType::TimeStamp);
  add("FB", TTableFieldType::FMTBcd, 0, 32, 8);
  t.Fields[0].Required = true;
  // Values at the edges of each type: the smallest 16-, 32- and 64-bit integers, the largest word,
  // non-ASCII UTF-8, CR LF inside a memo, and a 70000-byte blob that pushes DataSize past 70000.
  t.Rows.push_back({std::string("text"),
                    int64_t{-32768},
                    int64_t{-2147483647 - 1},
                    int64_t{65535},
                    true,
                    3.25,
                    platform::Currency::FromRaw(-123456789),
                    std::string("-12.3456"),
                    46000.0,
                    0.75,
                    46000.75,
                    std::string("\x00\x01\x02\xFF", 4),
                    std::string("var"),
                    int64_t{1},
                    std::string(70000, 'b'),
                    std::string("memo\r\nline"),
                    std::string("ABC"),
                    std::string("\xC3\xA9t\xC3\xA9"),
                    int64_t{-9223372036854775807LL - 1},
                    std::string("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"),
                    46001.5,
                    std::string("123456789012345678901234.12345678")});
  // Building the row from a count fills every cell with std::monostate, the null value.
  t.Rows.emplace_back(t.Fields.size());  // all nulls
  t.Rows.back()[0] = std::string("");    // an empty string is not a null
  return t;
}

TEST(CaptureClasses, CapturedDatasetWithEveryTypeRoundTripsThroughTableAndCompression) {
  TDataTable source = EveryTypeTable();
  TTWCapturedDataset dataset;
  dataset.Name = "ALLTYPES";
  // Loading records the row count and the size of the table's uncompressed form, and stores the
  // compressed form, which begins with the bzip2 header.
  dataset.LoadFromDataSet(&source);
  EXPECT_EQ(dataset.RecordCount, 2);
  EXPECT_GT(dataset.DataSize, 70000);
  EXPECT_EQ(dataset.Data.Bytes().substr(0, 3), "BZh");

  TTWCapturedDatasetList list;
  // Assign copies name, counts and data, so the list writes exactly what LoadFromDataSet made.
  list.Add().Assign(dataset);
  TTWCapturedDatasetList read;
  LoadTStreamBytes(read, SaveTStreamBytes(list));
  ASSERT_EQ(read.Count(), 1);
  EXPECT_EQ(read.Items(0).Name, "ALLTYPES");
  EXPECT_EQ(read.Items(0).DataSize, dataset.DataSize);
  // ReadTable expands Data and rebuilds fields and rows, which must match the source exactly,
  // nulls and required flags included.
  TDataTable table = read.Items(0).ReadTable();
  EXPECT_EQ(table.Fields, source.Fields);
  ASSERT_EQ(table.Rows.size(), 2u);
  EXPECT_EQ(table.Rows, source.Rows);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(table.Rows[1][1]));
}

TEST(CaptureClasses, ClosedOrMissingDataSetLeavesCountsAndEmptiesData) {
  TTWCapturedDataset dataset;
  dataset.RecordCount = 4;
  dataset.DataSize = 99;
  dataset.Data.WriteText("old");
  TDataTable closed = EveryTypeTable();
  closed.Open = false;
  // A closed table empties Data but keeps the old record count and size; a null pointer likewise
  // leaves the counts as they were.
  dataset.LoadFromDataSet(&closed);
  EXPECT_EQ(dataset.Data.Size(), 0);
  EXPECT_EQ(dataset.RecordCount, 4);
  EXPECT_EQ(dataset.DataSize, 99);
  dataset.LoadFromDataSet(nullptr);
  EXPECT_EQ(dataset.RecordCount, 4);
}

// A dataset expands to no more than the size recorded with it, and never
// beyond kMaxCapturedTableSize: a 785-byte bzip2 stream of 1 GiB is refused
// early whatever size it claims, and a size the encoder never writes is
// refused before anything expands.
TEST(CaptureClasses, CapturedTableExpandsOnlyToItsRecordedSize) {
  TTWCapturedDataset bomb;
  bomb.Data.WriteText(testing::ReadFixture("bzip2/zeros-1gib.bz2"));
  bomb.DataSize = static_cast<int32_t>(kMaxCapturedTableSize);
  try {
    bomb.ReadTable();
    ADD_FAILURE() << "1 GiB expanded";
  } catch (const EBZip2Error& e) {
    EXPECT_NE(std::string(e.what()).find(std::to_string(kMaxCapturedTableSize)), std::string::npos) << e.what();
  }
  // A negative size, one past the limit, or the largest int32 is refused with EDataTableError
  // before any expansion begins.
  for (int32_t size : {int32_t{-1}, static_cast<int32_t>(kMaxCapturedTableSize + 1), INT32_MAX}) {
    bomb.DataSize = size;
    EXPECT_THROW(bomb.ReadTable(), EDataTableError) << size;
  }

  TDataTable source = EveryTypeTable();
  TTWCapturedDataset dataset;
  dataset.LoadFromDataSet(&source);
  EXPECT_EQ(dataset.ReadTable().Rows, source.Rows);
  // One byte less than the true expanded size makes expansion fail, so the recorded size is an
  // exact cap.
  dataset.DataSize -= 1;
  EXPECT_THROW(dataset.ReadTable(), EBZip2Error);
}

TEST(CaptureClasses, ResultSetWiderThanTheTableIsRefused) {
  TDataTable wide;
  // One field beyond kMaxTableFields is enough to refuse the capture with the exact
  // kTooManyFieldsMessage.
  for (int i = 0; i < kMaxTableFields + 1; ++i)
    wide.Fields.push_back({"F" + std::to_string(i), TTableFieldType::Integer});
  TTWCapturedDataset dataset;
  try {
    dataset.LoadFromDataSet(&wide);
    FAIL() << "513 fields were captured";
  } catch (const EDataTableError& e) {
    EXPECT_EQ(std::string(e.what()), kTooManyFieldsMessage);
  }
}

}  // namespace
}  // namespace kestrin::common
