// The trawl of a watched location against the plainest tools that do the
// same work:
//   - a folder of 100,000 files that are all in the location's history
//     already (a listing, a sort and a history lookup per file), beside
//     `find FOLDER -type f -printf '%s %T@\n'` over the same folder;
//   - a first trawl of 10,000 BSI/PROTAS bookings of 10 KB (format
//     detection, PNR extraction and MD5 of each), beside `md5sum` of the same
//     files.
// Both sides run with the files in the page cache. The ratios are printed
// after the runs; docs/performance.md records the figures.
//
//   trawl_bench [--files=N] [--typed=N] [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_location.h"
#include "bench_support.h"
#include "datafeed/queued_location.h"
#include "platform/folder_scan.h"
#include "readers/bsi_objects.h"
#include "service/file_utils.h"

namespace {

using kestrin::bench::BenchLocation;
using kestrin::bench::Clock;
using kestrin::bench::RunShell;
using kestrin::bench::SecondsSince;
using kestrin::bench::TBenchFolder;
using kestrin::bench::WriteFile;
using kestrin::datafeed::ECollectionSizeError;

int gSeenFiles = 100000;
int gTypedFiles = 10000;
constexpr std::size_t kTypedFileSize = std::size_t{10} * 1024;

// A BSI/PROTAS booking of exactly kTypedFileSize bytes with its own number.
std::string TypedBooking(int i) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Booking>\r\n  <BSI>\r\n    <Bookno>B" + std::to_string(i) +
      "</Bookno>\r\n    <Seqno>1</Seqno>\r\n  </BSI>\r\n  <PROTAS>\r\n    <CU->C10077</CU->\r\n  </PROTAS>\r\n";
  const std::string close = "</Booking>\r\n";
  std::string remark = "  <!-- ";
  text += remark;
  text.append(kTypedFileSize - text.size() - close.size() - 5, 'x');
  text += " -->\r\n";
  text.resize(kTypedFileSize - close.size(), ' ');
  return text + close;
}

std::map<std::string, double> gSecondsPerRun;

void Record(benchmark::State& state, const std::string& name, double seconds) {
  state.SetIterationTime(seconds);
  auto& best = gSecondsPerRun[name];
  if (best == 0 || seconds < best) best = seconds;
}

TBenchFolder& SeenFolder() {
  static TBenchFolder folder("trawl-seen");
  static bool filled = false;
  if (!filled) {
    for (int i = 0; i < gSeenFiles; ++i) WriteFile(folder.Path() + "/PNR" + std::to_string(100000 + i) + ".MIR", "x");
    filled = true;
  }
  return folder;
}

TBenchFolder& TypedFolder() {
  static TBenchFolder folder("trawl-typed");
  static bool filled = false;
  if (!filled) {
    for (int i = 0; i < gTypedFiles; ++i)
      WriteFile(folder.Path() + "/BSI" + std::to_string(100000 + i) + ".xml", TypedBooking(i));
    filled = true;
  }
  return folder;
}

void BM_AllSeenTrawl(benchmark::State& state) {
  const std::string folder = SeenFolder().Path();
  auto location = BenchLocation(8, folder);
  // The history holds every file, as after the files were handled once.
  kestrin::platform::ScanFolderFiles(folder, "*.*", [&](kestrin::platform::TFileEntry& entry) {
    location->SeenFiles().Add(entry.Name, kestrin::common::FileTimeToDateTime(entry.Info.CreationTime, false),
                              kestrin::common::FileTimeToDateTime(entry.Info.LastWriteTime, false), entry.Info.Size);
    return true;
  });
  for (auto _ : state) {
    const auto start = Clock::now();
    location->Trawl({});
    Record(state, "all-seen trawl", SecondsSince(start));
    if (location->WantedFiles().Count() != 0) state.SkipWithError("a file was not seen before");
  }
  state.counters["files"] = gSeenFiles;
}

void BM_FindListing(benchmark::State& state) {
  const std::string folder = SeenFolder().Path();
  for (auto _ : state) {
    const auto start = Clock::now();
    RunShell("find '" + folder + "' -type f -printf '%s %T@\\n'");
    Record(state, "find", SecondsSince(start));
  }
  state.counters["files"] = gSeenFiles;
}

void BM_FirstTrawl(benchmark::State& state) {
  kestrin::readers::RegisterBSIReader();
  const std::string folder = TypedFolder().Path();
  for (auto _ : state) {
    auto location = BenchLocation(5, folder);
    int wanted = 0;
    const auto start = Clock::now();
    for (;;) {
      try {
        location->Trawl({});
      } catch (const ECollectionSizeError&) {
        // A full batch: the next run goes on with the files left.
      }
      wanted += location->WantedFiles().Count();
      const bool done = location->PendingFiles().Count() == 0;
      location->ClearBatches();
      if (done) break;
    }
    Record(state, "first trawl", SecondsSince(start));
    if (wanted != gTypedFiles) state.SkipWithError("not every booking was wanted");
  }
  state.counters["files"] = gTypedFiles;
}

void BM_Md5sum(benchmark::State& state) {
  const std::string folder = TypedFolder().Path();
  for (auto _ : state) {
    const auto start = Clock::now();
    RunShell("cd '" + folder + "' && md5sum -- *");
    Record(state, "md5sum", SecondsSince(start));
  }
  state.counters["files"] = gTypedFiles;
}

BENCHMARK(BM_AllSeenTrawl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FindListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstTrawl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Md5sum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0) gSeenFiles = std::atoi(argv[i] + 8);
    else if (std::strncmp(argv[i], "--typed=", 8) == 0) gTypedFiles = std::atoi(argv[i] + 8);
    else args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto ratio = [](const char* name, const char* a, const char* b) {
    if (gSecondsPerRun.contains(a) && gSecondsPerRun.contains(b)) {
      std::printf("%s: %.3f s vs %.3f s, ratio %.2f (best runs)\n", name, gSecondsPerRun[a], gSecondsPerRun[b],
                  gSecondsPerRun[a] / gSecondsPerRun[b]);
    }
  };
  ratio("all-seen trawl vs find", "all-seen trawl", "find");
  ratio("first trawl vs md5sum", "first trawl", "md5sum");
  return 0;
}
