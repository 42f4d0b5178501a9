// The trawl of a watched location beside the plainest pass that does the
// same work, both in this process, one pair per repetition:
//   - Trawl/all_seen: a folder of 100,000 files that are all in the
//     location's history already (a listing, a sort and a history lookup per
//     file), beside a listing of the same folder with one fstatat per entry
//     (what `find FOLDER -type f -printf '%s %T@\n'` does);
//   - Trawl/first: a first trawl of 10,000 BSI/PROTAS bookings of 10 KB
//     (format detection, PNR extraction and MD5 of each), beside every file
//     opened, read and its MD5 computed (what `md5sum` does).
// Both sides run with the files in the page cache. docs/performance.md
// records the figures.
//
//   trawl_bench [--files=N] [--typed=N] [Google Benchmark options]   (default 5 pairs)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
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

void FillSeenFolder(const std::string& folder) {
  for (int i = 0; i < gSeenFiles; ++i) WriteFile(folder + "/PNR" + std::to_string(100000 + i) + ".MIR", "x");
}

void FillTypedFolder(const std::string& folder) {
  for (int i = 0; i < gTypedFiles; ++i)
    WriteFile(folder + "/BSI" + std::to_string(100000 + i) + ".xml", TypedBooking(i));
}

// A first trawl of folder by a fresh location, in batches until every file
// was taken; answers the files wanted.
std::size_t FirstTrawl(const std::string& folder) {
  auto location = BenchLocation(5, folder);
  std::size_t wanted = 0;
  for (;;) {
    try {
      location->Trawl({});
    } catch (const ECollectionSizeError&) {
      // A full batch: the next pass goes on with the files left.
    }
    wanted += static_cast<std::size_t>(location->WantedFiles().Count());
    const bool done = location->PendingFiles().Count() == 0;
    location->ClearBatches();
    if (done) break;
  }
  if (wanted != static_cast<std::size_t>(gTypedFiles)) throw std::runtime_error("not every booking was wanted");
  return wanted;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0) gSeenFiles = std::atoi(argv[i] + 8);
    else if (std::strncmp(argv[i], "--typed=", 8) == 0) gTypedFiles = std::atoi(argv[i] + 8);
    else args.push_back(argv[i]);
  }
  kestrin::readers::RegisterBSIReader();
  const TBenchFolder seen("trawl-seen");
  const TBenchFolder typed("trawl-typed");
  FillSeenFolder(seen.Path());
  FillTypedFolder(typed.Path());

  // The history holds every file, as after the files were handled once.
  auto location = BenchLocation(8, seen.Path());
  kestrin::platform::ScanFolderFiles(seen.Path(), "*.*", [&](kestrin::platform::TFileEntry& entry) {
    location->Files().Recorded(
        kestrin::datafeed::TFileKey{kestrin::datafeed::TFileFolder::Source, entry.Name, entry.Info.Size,
                                    kestrin::common::FileTimeToDateTime(entry.Info.CreationTime, false),
                                    kestrin::common::FileTimeToDateTime(entry.Info.LastWriteTime, false)});
    return true;
  });
  std::printf("all seen: %d files of 1 byte; first trawl: %d bookings of %zu bytes\n", gSeenFiles, gTypedFiles,
              kTypedFileSize);
  std::fflush(stdout);

  const std::string seenPath = seen.Path();
  const std::string typedPath = typed.Path();
  kestrin::bench::RegisterPair({"Trawl/all_seen", "list",
                                [&seenPath] { return kestrin::bench::ListWithStat(seenPath); },
                                [&location] {
                                  location->Trawl({});
                                  if (location->WantedFiles().Count() != 0)
                                    throw std::runtime_error("a file was not seen before");
                                  return static_cast<std::size_t>(gSeenFiles);
                                },
                                static_cast<double>(gSeenFiles), "files", ""});
  kestrin::bench::RegisterPair({"Trawl/first", "md5", [&typedPath] { return kestrin::bench::Md5EveryFile(typedPath); },
                                [&typedPath] { return FirstTrawl(typedPath); }, static_cast<double>(gTypedFiles),
                                "files", ""});
  return kestrin::bench::RunBenchmarks(static_cast<int>(args.size()), args.data(), 5);
}
