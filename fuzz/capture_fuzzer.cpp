// The texts of a capture job that the service reads itself: CSV files with
// their field definitions, the OLE DB connection strings it translates, the
// InterBase connection string with its code page, the password mask over
// any message, and what a capture's worker process sends back. What the CSV
// reader accepts must make a captured table that reads back unchanged; what
// the service takes from a worker stays within what a posted job holds, and
// nothing after the worker's end is read.
#include <sys/mman.h>
#include <unistd.h>

#include "capture/capture_csv.h"
#include "capture/capture_data_source.h"
#include "capture/capture_worker_protocol.h"
#include "feedrecords/dataset_table.h"
#include "fuzz_support.h"
#include "platform/stream.h"

using namespace kestrin;

namespace {

enum class TKind : uint8_t { Csv, AdoString, InterBaseString, Secrets, WorkerOutput, Count };

// The CSV body as a file of its own: an in-memory file, read by its path.
void Csv(fuzz::TFuzzInput& input) {
  const std::string definition = input.Text();
  const std::string body = input.Rest();
  std::vector<common::TTableFieldDef> fields;
  try {
    fields = datafeed::ParseCsvFieldDefinition(definition);
  } catch (const std::runtime_error&) {
    return;
  }
  int fd = ::memfd_create("capture.csv", MFD_CLOEXEC);
  if (fd < 0) fuzz::Fail("no in-memory file");
  if (!body.empty() && ::write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) {
    ::close(fd);
    fuzz::Fail("the in-memory file took not all bytes");
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  common::TDataTable table;
  table.Fields = fields;
  try {
    auto file = datafeed::TCsvFile::Open(path);
    if (file) {
      datafeed::TCsvDataSet dataSet(std::move(*file), fields);
      common::TTableRow row;
      while (dataSet.ReadRecord(row)) table.Rows.push_back(row);
    }
  } catch (const std::runtime_error&) {
    ::close(fd);
    return;
  }
  ::close(fd);
  platform::TMemoryStream written;
  try {
    common::WriteDataTable(table, written);
  } catch (const common::EDataTableError& e) {
    fuzz::Fail(std::string("a CSV the reader takes makes no table: ") + e.what());
  }
  written.SetPosition(0);
  common::TDataTable reread;
  try {
    reread = common::ReadDataTable(written);
  } catch (const std::runtime_error& e) {
    fuzz::Fail(std::string("a CSV's table does not read back: ") + e.what());
  }
  if (!(reread == table)) fuzz::Fail("a CSV's table changes on reload");
}

// A worker's output, in pieces of the sizes the input gives (a pipe hands
// bytes over in any pieces).
void WorkerOutput(fuzz::TFuzzInput& input) {
  common::TTWDatafeederCapture job;
  job.Password = "Sesame42";
  common::TTWStreamLog log;
  log.Activate();
  datafeed::TWorkerResults results(job, log);
  const std::size_t piece = std::size_t{1} + input.Byte();
  const std::string output = input.Rest();
  try {
    for (std::size_t at = 0; at < output.size(); at += piece) results.Feed(std::string_view(output).substr(at, piece));
  } catch (const datafeed::ECaptureWorkerError&) {}
  if (datafeed::CaptureStreamSize(job) + datafeed::kCaptureLogReserve > common::kMaxCapturePostSize)
    fuzz::Fail("the service took more datasets than a posted job holds");
  // After the end nothing more is read: the same bytes again change nothing.
  if (results.Ended()) {
    const int datasets = job.Datasets->Count();
    const std::optional<std::string> failure = results.Failure();
    try {
      results.Feed(output);
    } catch (const datafeed::ECaptureWorkerError&) {
      fuzz::Fail("bytes after the worker's end were read");
    }
    if (job.Datasets->Count() != datasets || results.Failure() != failure)
      fuzz::Fail("bytes after the worker's end changed the job");
  }
}

}  // namespace

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) {
  auto tagged = [](TKind kind, const std::string& bytes) { return std::string(1, static_cast<char>(kind)) + bytes; };
  const std::string definition = "ID:integer,NAME:text:30,WHEN:datetime,PAID:currency,OK:bool,AT:time,R:float";
  seeds.Add("csv", tagged(TKind::Csv, std::string(1, static_cast<char>(definition.size())) + definition +
                                          "ID,NAME,WHEN,PAID,OK,AT,R\r\n1,\"Smith, \"\"Bo\"\"\",1899-12-29 06:00,-12.5,"
                                          "yes,23:59:58.250,2.5e3\r\n2,,,,,,\n\"\",\n"));
  seeds.Add("ado", tagged(TKind::AdoString,
                          "Provider=MSDASQL.1;Persist Security Info=False;User ID=u;Extended "
                          "Properties=\"DRIVER=SQLite3;Database=/srv/a.db;PWD={x;y}\""));
  seeds.Add("ado-sql",
            tagged(TKind::AdoString, "Provider=SQLOLEDB.1;Data Source=db;Initial Catalog=x;Password='a''b'"));
  seeds.Add("interbase", tagged(TKind::InterBaseString, "dbhost:C:\\data\\sales.fdb; CodePage = WIN1250"));
  {
    common::TDataTable table;
    table.Fields = {{"N", common::TTableFieldType::Integer}};
    table.Rows = {{int64_t{1}}, {int64_t{2}}};
    common::TTWCapturedDataset dataset;
    dataset.Name = "TRIPS";
    dataset.LoadFromDataSet(&table);
    platform::TMemoryStream bytes;
    dataset.SaveToTStream(bytes);
    using datafeed::TWorkerFrame;
    seeds.Add("worker", tagged(TKind::WorkerOutput, std::string(1, 7) +
                                                        datafeed::WorkerFrame(TWorkerFrame::Line, "\x01Connecting") +
                                                        datafeed::WorkerFrame(TWorkerFrame::Dataset, bytes.Bytes()) +
                                                        datafeed::WorkerFrame(TWorkerFrame::Line, "\x01PWD=Sesame42") +
                                                        datafeed::WorkerFrame(TWorkerFrame::Failed, "Query failed")));
  }
  seeds.Add("secrets",
            tagged(TKind::Secrets, std::string(1, 8) + "Sesame42" + std::string(1, 16) + "Provider=x;PWD={a" +
                                       "Unable: DSN=x;PWD=Sesame42;User Password='q''r'"));
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::TFuzzInput input(data + 1, size - 1);
  switch (static_cast<TKind>(data[0] % static_cast<uint8_t>(TKind::Count))) {
    case TKind::Csv: Csv(input); break;
    case TKind::AdoString:
      fuzz::Refusable([&] { datafeed::TdmDFCapture_ADO::TranslateConnectionString(input.Rest()); });
      break;
    case TKind::InterBaseString: {
      const std::string text = input.Rest();
      datafeed::TInterBaseConnection connection = datafeed::ParseInterBaseConnection(text);
      if (connection.Database.size() > text.size()) fuzz::Fail("a database name longer than its text");
      break;
    }
    case TKind::Secrets: {
      common::TTWDatafeederCapture job;
      job.Password = input.Text();
      job.ConnectionString = input.Text();
      datafeed::HideSecrets(job, input.Rest());
      break;
    }
    case TKind::WorkerOutput: WorkerOutput(input); break;
    case TKind::Count: break;
  }
  return 0;
}
