// Capturing 800,000 rows of six columns from MariaDB, three ways: the
// driver's rows alone, the rows written as the captured table, and a whole
// capture job (table and its compressed transfer form).
//
//   capture_bench [socket]
//       makes the table if needed and runs each step once in this process
//   capture_bench --step=rows|table|job [socket]
//       runs one step once and ends: the whole-process side measured beside
//       the server's command-line client printing the same SELECT to
//       /dev/null (`mariadb --batch -e 'SELECT ...'`), each a process of its
//       own, by bench/process_pairs.py
//
// The socket defaults to $KESTRIN_TEST_MARIADB_SOCKET.
// The MariaDB server is the one scripts/capture-engines.sh starts (user
// "capture", password "capture-pw", database "capture"); the table
// "bench_rows" is made on the first run and kept.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/capture_data_source.h"
#include "feedrecords/dataset_table.h"
#include "logging/stream_log.h"
#include "platform/db_driver.h"
#include "platform/stream.h"

namespace {

using namespace kestrin;
using Clock = std::chrono::steady_clock;

// As many rows as a captured table holds with room to spare (45 of its 48 MiB).
constexpr int kRows = 800000;
const char* const kSelect = "SELECT id, name, amount, ratio, day, stamp FROM bench_rows";

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string Client(const std::string& socket) {
  return "mariadb --no-defaults --socket='" + socket + "' -u capture -pcapture-pw capture";
}

// False when the table cannot be made.
bool MakeTable(const std::string& socket) {
  std::string count = Client(socket) + " --batch --skip-column-names -e 'SELECT COUNT(*) FROM bench_rows' 2>/dev/null";
  FILE* pipe = ::popen(count.c_str(), "r");
  char line[64] = {};
  bool made = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr && std::atoi(line) == kRows;
  if (pipe != nullptr) ::pclose(pipe);
  if (made) return true;
  std::printf("making bench_rows (%d rows)\n", kRows);
  std::string sql =
      "DROP TABLE IF EXISTS bench_rows; "
      "CREATE TABLE bench_rows (id INT NOT NULL PRIMARY KEY, name VARCHAR(40), amount DECIMAL(12,2), ratio DOUBLE, "
      "day DATE, stamp DATETIME); "
      "INSERT INTO bench_rows SELECT seq, CONCAT('Traveller ', seq), seq / 100, seq / 7, "
      "DATE '2026-01-01' + INTERVAL (seq % 365) DAY, TIMESTAMP '2026-01-01 00:00:00' + INTERVAL seq SECOND "
      "FROM seq_1_to_" +
      std::to_string(kRows) + ";";
  std::string command = Client(socket) + " -e \"" + sql + "\"";
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "cannot make the table\n");
  return false;
}

platform::TMariaDbParams Params(const std::string& socket) {
  platform::TMariaDbParams params;
  params.Socket = socket;
  params.Database = "capture";
  params.User = "capture";
  params.Password = "capture-pw";
  return params;
}

// One step once; answers its time in seconds and fills the sizes it made,
// or a negative time when it failed.
double RunStep(const std::string& step, const std::string& socket, std::size_t& bytes) {
  const auto start = Clock::now();
  if (step == "rows") {
    auto connection = platform::OpenMariaDb(Params(socket));
    auto cursor = connection->Query(kSelect);
    std::vector<platform::TDbValue> row;
    int count = 0;
    while (cursor->Next(row)) ++count;
    if (count != kRows) return -1;
  } else if (step == "table") {
    auto connection = platform::OpenMariaDb(Params(socket));
    auto cursor = connection->Query(kSelect);
    datafeed::TCaptureCancel cancel;
    datafeed::TCursorDataSet source(*cursor, cancel);
    platform::TMemoryStream out;
    if (common::WriteDataTable(source, out) != kRows) return -1;
    bytes = static_cast<std::size_t>(out.Size());
  } else if (step == "job") {
    common::TTWDatafeederCapture capture;
    capture.SetConnectorType(common::kConnectorDBExpress);
    capture.ConnectorSubType = common::kSubTypeMySQLDirect;
    capture.ConnectionString = socket + ":capture";
    capture.UserName = "capture";
    capture.Password = "capture-pw";
    auto& request = dynamic_cast<common::TTWSQLCaptureRequest&>(capture.Requests->Add());
    request.Name = "ROWS";
    request.SQL = {kSelect};
    common::TTWStreamLog log;
    log.Activate();
    datafeed::TCaptureCancel cancel;
    datafeed::TdmDFCapture_DBExpress module(log, &capture, cancel);
    module.Execute();
    if (capture.Datasets->Count() != 1 || capture.Datasets->Items(0).RecordCount != kRows) return -1;
    bytes = static_cast<std::size_t>(capture.Datasets->Items(0).Data.Size());
  } else {
    return -1;
  }
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::string step;
  std::string socket;
  if (const char* fromEnv = std::getenv("KESTRIN_TEST_MARIADB_SOCKET")) socket = fromEnv;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--step=", 0) == 0) step = arg.substr(7);
    else socket = arg;
  }
  if (socket.empty()) {
    std::fprintf(stderr, "usage: capture_bench [--step=rows|table|job] SOCKET (or set KESTRIN_TEST_MARIADB_SOCKET)\n");
    return 2;
  }
  if (!step.empty()) {
    std::size_t bytes = 0;
    const double seconds = RunStep(step, socket, bytes);
    if (seconds < 0) {
      std::fprintf(stderr, "capture_bench: step %s failed\n", step.c_str());
      return 1;
    }
    std::printf("%s %.4f s in the process, %.1f MB\n", step.c_str(), seconds, static_cast<double>(bytes) / 1e6);
    return 0;
  }
  if (!MakeTable(socket)) return 1;
  std::printf("%d rows of six columns; each step once in this process\n", kRows);
  std::printf("client command for bench/process_pairs.py:\n  %s --batch -e '%s'\n", Client(socket).c_str(), kSelect);
  for (const char* name : {"rows", "table", "job"}) {
    std::size_t bytes = 0;
    const double seconds = RunStep(name, socket, bytes);
    if (seconds < 0) return 1;
    std::printf("%-6s %8.3f s  (%.1f MB)\n", name, seconds, static_cast<double>(bytes) / 1e6);
  }
  return 0;
}
