// The data-feed wire classes, capture jobs and the captured-dataset table
// format: what the server's replies and control messages carry. Each class
// that accepts the bytes must write a form that reads back unchanged.
#include "feedrecords/data_feed_shared.h"
#include "feedrecords/dataset_table.h"
#include "feedrecords/tw_import_classes.h"
#include "fuzz_support.h"
#include "round_trip.h"

using namespace kestrin;
using namespace kestrin::common;

namespace {

// The classes in the order of the first input byte.
enum class TKind : uint8_t {
  // Dispatch uses the first input byte mod Count, so this order decides which class each seed and
  // stored input reaches. Reordering or inserting a kind sends existing inputs to other classes.
  SelectiveFeedInfo,
  WantedFiles,
  WantedFilesEx,
  FileSubmissions,
  ErrorFiles,
  SimpleFiles,
  SimpleFilesEx,
  LocationPatterns,
  LocationRules,
  SQLRequests,
  FileRequests,
  CapturedDatasets,
  Capture,
  Table,
  Count
};

// The table format has no object of its own: read, write, read again.
void Table(const std::string& bytes) {
  // Bytes that the reader refuses end the run quietly. Only a table that was both read and written
  // must then read back, and its second write must give the same bytes.
  TDataTable table;
  try {
    platform::TMemoryStream in(bytes);
    table = ReadDataTable(in);
  } catch (const std::runtime_error&) {
    return;
  }
  platform::TMemoryStream written;
  try {
    WriteDataTable(table, written);
  } catch (const EDataTableError&) {
    return;  // a table the reader takes but the writer refuses is reported by the writer
  }
  // The stream is rewound so that ReadDataTable starts at the first written byte and not at the
  // end left by the write.
  written.SetPosition(0);
  platform::TMemoryStream again;
  try {
    TDataTable reread = ReadDataTable(written);
    WriteDataTable(reread, again);
  } catch (const std::runtime_error& e) {
    fuzz::Fail(std::string("a written table does not read back: ") + e.what());
  }
  // The check compares the writer's output with itself and not with the input bytes, because an
  // accepted input may be laid out differently from what the writer emits.
  if (again.Bytes() != written.Bytes()) fuzz::Fail("a table changes on reload");
}

// The kind byte is prepended so that LLVMFuzzerTestOneInput routes the seed to the class it was
// saved from.
std::string Tagged(TKind kind, const std::string& bytes) { return std::string(1, static_cast<char>(kind)) + bytes; }

}  // namespace

namespace kestrin::fuzz {
// Each seed holds a filled object of one kind, saved and tagged, so that every kind starts from
// bytes its reader accepts.
void WriteSeeds(TSeeds& seeds) {
  TDFSelectiveFeedInfo info;
  info.CustomerNumber = "C123";
  info.BookingAgency = "LON1";
  info.MatchedLines = {"RM *CUST C123", "RM *DEPT 7"};
  seeds.Add("selective", Tagged(TKind::SelectiveFeedInfo, Saved(info)));

  TDFWantedFilesEx wanted;
  auto& w = wanted.Add();
  w.Name = "A.AIR";
  w.PNRLocator = "ABC123";
  w.CreationTime = 46000.5;
  w.Selective = true;
  // The extended wanted-file entry carries a copy of the selective info built above, so the seed
  // nests one streamed class inside another.
  w.SelectiveFeedInfo.Assign(info);
  seeds.Add("wanted-ex", Tagged(TKind::WantedFilesEx, Saved(wanted)));
  TDFWantedFiles plainWanted;
  plainWanted.Add().Name = "B.MIR";
  seeds.Add("wanted", Tagged(TKind::WantedFiles, Saved(plainWanted)));

  TDFFileSubmissions submissions;
  auto& s = submissions.Add();
  s.Name = "C.PNR";
  s.MD5 = "0123456789abcdef0123456789abcdef";
  s.FileData.WriteText("booking file bytes");
  seeds.Add("submissions", Tagged(TKind::FileSubmissions, Saved(submissions)));

  TDFErrorFiles errors;
  errors.Add().Folder = "/feed/in/";
  seeds.Add("errors", Tagged(TKind::ErrorFiles, Saved(errors)));

  TDFSimpleFilesEx simple;
  auto& f = simple.Add();
  f.Name = "C:\\feed\\A.AIR";
  f.FileData.WriteText("AIR-BLK207");
  f.Reference = 9;
  f.State = 1;
  seeds.Add("simple-ex", Tagged(TKind::SimpleFilesEx, Saved(simple)));
  TDFSimpleFiles simplePlain;
  simplePlain.Add().Name = "x";
  seeds.Add("simple", Tagged(TKind::SimpleFiles, Saved(simplePlain)));

  TDFLocationPatterns patterns;
  patterns.Add().Pattern = "*.AIR";
  seeds.Add("patterns", Tagged(TKind::LocationPatterns, Saved(patterns)));
  TDFLocationRules rules;
  auto& r = rules.Add();
  r.RulePath = "//PNR/Remark";
  r.RuleAction = 2;
  r.RuleValue = "X";
  seeds.Add("rules", Tagged(TKind::LocationRules, Saved(rules)));

  TTWDatafeederCapture job;
  job.CompanyID = 1;
  job.ConnectionString = "Server=db;Database=x";
  // Requests->Add returns a reference to the base item type; the reference dynamic_cast throws
  // std::bad_cast if the item is not a SQL request.
  dynamic_cast<TTWSQLCaptureRequest&>(job.Requests->Add()).SQL = {"SELECT *", "FROM T"};
  TDataTable table;
  // The seed table has one field each of string, large integer, currency, datetime, FMTBcd and
  // blob type, so the dataset and table seeds cover all of these.
  table.Fields = {{"NAME", TTableFieldType::String, 20, 0, 0, true},
                  {"COUNT", TTableFieldType::LargeInt},
                  {"AMOUNT", TTableFieldType::Currency},
                  {"WHEN", TTableFieldType::DateTime},
                  {"PRICE", TTableFieldType::FMTBcd, 0, 18, 4},
                  {"DATA", TTableFieldType::Blob}};
  table.Rows.push_back({std::string("one"), int64_t{-5}, platform::Currency::FromRaw(15000), 46000.25,
                        std::string("-12.3456"), std::string("\0\1\2", 3)});
  // A second row, built from the field count alone, sits beside the filled one.
  table.Rows.push_back(TTableRow(table.Fields.size()));
  job.Datasets->Add().LoadFromDataSet(&table);
  seeds.Add("capture", Tagged(TKind::Capture, Saved(job)));
  // The dataset and SQL request seeds reuse the job's own lists, so they hold the same data as the
  // capture seed.
  seeds.Add("datasets", Tagged(TKind::CapturedDatasets, Saved(*job.Datasets)));
  seeds.Add("sql-requests", Tagged(TKind::SQLRequests, Saved(*job.Requests)));
  TTWFileCaptureRequestList files;
  auto& fr = dynamic_cast<TTWFileCaptureRequest&>(files.Add());
  fr.FileName = "/data/x.csv";
  fr.FieldDefinition = "A,B";
  seeds.Add("file-requests", Tagged(TKind::FileRequests, Saved(files)));

  // The table is rewound after LoadFromDataSet used it and before WriteDataTable writes it as the
  // raw table seed.
  table.Rewind();
  platform::TMemoryStream tableBytes;
  WriteDataTable(table, tableBytes);
  seeds.Add("table", Tagged(TKind::Table, tableBytes.Bytes()));
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Empty input returns at once. Otherwise byte 0 mod 14 picks the kind and the rest is the
  // payload: for example, 20 % 14 = 6 selects SimpleFilesEx.
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (static_cast<TKind>(data[0] % static_cast<uint8_t>(TKind::Count))) {
    case TKind::SelectiveFeedInfo: fuzz::LoadsAndRoundTrips<TDFSelectiveFeedInfo>(bytes, "selective info"); break;
    case TKind::WantedFiles: fuzz::LoadsAndRoundTrips<TDFWantedFiles>(bytes, "wanted files"); break;
    case TKind::WantedFilesEx: fuzz::LoadsAndRoundTrips<TDFWantedFilesEx>(bytes, "wanted files ex"); break;
    case TKind::FileSubmissions: fuzz::LoadsAndRoundTrips<TDFFileSubmissions>(bytes, "submissions"); break;
    case TKind::ErrorFiles: fuzz::LoadsAndRoundTrips<TDFErrorFiles>(bytes, "error files"); break;
    case TKind::SimpleFiles: fuzz::LoadsAndRoundTrips<TDFSimpleFiles>(bytes, "simple files"); break;
    case TKind::SimpleFilesEx: fuzz::LoadsAndRoundTrips<TDFSimpleFilesEx>(bytes, "simple files ex"); break;
    case TKind::LocationPatterns: fuzz::LoadsAndRoundTrips<TDFLocationPatterns>(bytes, "patterns"); break;
    case TKind::LocationRules: fuzz::LoadsAndRoundTrips<TDFLocationRules>(bytes, "rules"); break;
    case TKind::SQLRequests: fuzz::LoadsAndRoundTrips<TTWSQLCaptureRequestList>(bytes, "SQL requests"); break;
    case TKind::FileRequests: fuzz::LoadsAndRoundTrips<TTWFileCaptureRequestList>(bytes, "file requests"); break;
    case TKind::CapturedDatasets: fuzz::LoadsAndRoundTrips<TTWCapturedDatasetList>(bytes, "datasets"); break;
    case TKind::Capture: fuzz::LoadsAndRoundTrips<TTWDatafeederCapture>(bytes, "capture job"); break;
    case TKind::Table: Table(bytes); break;
    // The modulo never yields Count, so this case only completes the switch.
    case TKind::Count: break;
  }
  return 0;
}
