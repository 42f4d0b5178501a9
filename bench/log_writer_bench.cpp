// The file log's cost per line against the plainest way to write the same
// lines: 1,000,000 lines through THvFileLog (callers queue, the writer thread
// formats and writes each batch in one call), beside a loop that formats each
// line the same way and hands it to a buffered fwrite. Both write one file in
// a fresh folder; the log's time runs until Deactivate has written the last
// line. Each is measured in a process of its own (a process's peak resident
// size only grows, so a benchmark run after another would report the other's
// peak): bench/process_pairs.py runs them in interleaved pairs with
// --benchmark_filter. docs/performance.md records the figures.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "logging/hv_file_log.h"

namespace {

using kestrin::common::THvFileLog;
using kestrin::common::THvLogPriority;
using kestrin::common::THvLogType;
using kestrin::common::THvTWLogMessage;

constexpr int kLines = 1000000;

// A folder of its own under the system's temporary folder, removed afterwards.
class TBenchFolder {
 public:
  TBenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-log-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + pattern);
    path_ = pattern;
  }
  ~TBenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string LineText(int i) { return "Connecting to app1:master.tarnwick.example:3000 - attempt " + std::to_string(i); }

double MaxResidentMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_FileLog(benchmark::State& state) {
  for (auto _ : state) {
    TBenchFolder folder;
    THvFileLog log;
    log.Writer().Prefix = "D";
    log.Writer().SetPath(folder.Path());
    log.Writer().MaxSizeKB = 0;
    log.Writer().TextMode = true;
    log.Activate();
    for (int i = 0; i < kLines; ++i) log.Log(LineText(i), THvLogType::ltKbm, THvLogPriority::lpNormal);
    log.Deactivate();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["max_rss_MiB"] = MaxResidentMiB();
}
BENCHMARK(BM_FileLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_BufferedFwrite(benchmark::State& state) {
  const auto& clock = kestrin::platform::SystemClock::Instance();
  for (auto _ : state) {
    TBenchFolder folder;
    std::FILE* file = std::fopen((folder.Path() + "/lines.log").c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot create the file");
    THvTWLogMessage message;
    message.LogType = THvLogType::ltKbm;
    message.Priority = THvLogPriority::lpNormal;
    for (int i = 0; i < kLines; ++i) {
      message.Time = clock.Now();
      message.Text = LineText(i);
      const std::string line = message.AsText() + "\r\n";
      std::fwrite(line.data(), 1, line.size(), file);
    }
    std::fclose(file);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["max_rss_MiB"] = MaxResidentMiB();
}
BENCHMARK(BM_BufferedFwrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
