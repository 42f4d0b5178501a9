// Capturing 800,000 rows of six columns from MariaDB, beside the server's
// command-line client printing the same SELECT to /dev/null. Three ways for
// the capture: the driver's rows alone, the rows written as the captured
// table, and a whole capture job (table and its compressed transfer form).
// Times are the best of the runs.
//
//   capture_bench [socket] [runs]     (default $KESTRIN_TEST_MARIADB_SOCKET, 3)
//
// The MariaDB server is the one scripts/capture-engines.sh starts (user
// "capture", password "capture-pw", database "capture"); the table
// "bench_rows" is made on the first run and kept.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datafeed/capture_data_source.h"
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

}  // namespace

int main(int argc, char** argv) {
  const char* fromEnv = std::getenv("KESTRIN_TEST_MARIADB_SOCKET");
  const std::string socket = argc > 1 ? argv[1] : fromEnv != nullptr ? fromEnv : "";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  if (socket.empty()) {
    std::fprintf(stderr, "usage: capture_bench SOCKET [runs] (or set KESTRIN_TEST_MARIADB_SOCKET)\n");
    return 2;
  }
  if (!MakeTable(socket)) return 1;

  double client = 1e9;
  double rows = 1e9;
  double table = 1e9;
  double job = 1e9;
  std::size_t tableBytes = 0;
  std::size_t compressedBytes = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    std::string command = Client(socket) + " --batch -e '" + kSelect + "' > /dev/null";
    if (std::system(command.c_str()) != 0) return 1;
    client = std::min(client, Seconds(start));

    start = Clock::now();
    {
      auto connection = platform::OpenMariaDb(Params(socket));
      auto cursor = connection->Query(kSelect);
      std::vector<platform::TDbValue> row;
      int count = 0;
      while (cursor->Next(row)) ++count;
      if (count != kRows) return 1;
    }
    rows = std::min(rows, Seconds(start));

    start = Clock::now();
    {
      auto connection = platform::OpenMariaDb(Params(socket));
      auto cursor = connection->Query(kSelect);
      datafeed::TCaptureCancel cancel;
      datafeed::TCursorDataSet source(*cursor, cancel);
      platform::TMemoryStream out;
      if (common::WriteDataTable(source, out) != kRows) return 1;
      tableBytes = static_cast<std::size_t>(out.Size());
    }
    table = std::min(table, Seconds(start));

    start = Clock::now();
    {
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
      if (capture.Datasets->Count() != 1 || capture.Datasets->Items(0).RecordCount != kRows) return 1;
      compressedBytes = static_cast<std::size_t>(capture.Datasets->Items(0).Data.Size());
    }
    job = std::min(job, Seconds(start));
  }

  std::printf("%d rows of six columns, best of %d runs\n", kRows, runs);
  std::printf("%-44s %8.3f s  ratio 1\n", "mariadb --batch -e SELECT > /dev/null", client);
  std::printf("%-44s %8.3f s  ratio %.2f\n", "driver rows only", rows, rows / client);
  std::printf("%-44s %8.3f s  ratio %.2f  (%.1f MB)\n", "rows into the captured table", table, table / client,
              static_cast<double>(tableBytes) / 1e6);
  std::printf("%-44s %8.3f s  ratio %.2f  (%.1f MB compressed)\n", "whole capture job (table + compression)", job,
              job / client, static_cast<double>(compressedBytes) / 1e6);
  return 0;
}
