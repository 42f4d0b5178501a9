// The whole booking-file pipeline against the fake application server on
// loopback: 10,000 small BSI/PROTAS bookings in one folder are trawled
// (typed, PNR attributes, MD5), asked about, parsed, written as TWPNR XML and
// submitted in batches, then recorded; beside every file of the folder
// opened, read and its MD5 computed (what `md5sum` does), in this process,
// one pair per repetition. The service's own waits between passes are left
// out: the passes run back to back, so this is the work's own rate, not what
// the running service delivers (bench/service_feed.py measures that).
//
// usage: feed_bench [--files=N] [Google Benchmark options]   (default 5 pairs)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_location.h"
#include "bench_support.h"
#include "client/df_kbm_cli.h"
#include "datafeed/kbm_data_feed_link.h"
#include "datafeed/queued_location.h"
#include "fake_app_server.h"
#include "readers/all_readers.h"
#include "settings/app_settings.h"

namespace {

using kestrin::bench::TBenchFolder;
using kestrin::bench::WriteFile;
using kestrin::datafeed::ECollectionSizeError;
using kestrin::datafeed::TQueuedLocation;

int gFiles = 10000;

// A small BSI/PROTAS booking with its own number (about 600 bytes).
std::string Booking(int i) {
  return "<Bookings>\n <Booking>\n  <BSI><Bookno>B" + std::to_string(i) +
         "</Bookno><Seqno>1</Seqno></BSI>\n"
         "  <PROTAS><OF->7</OF-><CU->C2</CU-><REF->A/B//D/E</REF-></PROTAS>\n"
         "  <Names><Guest>Miller/Hans Dr</Guest></Names>\n"
         "  <Hotel><HOTCD>H9</HOTCD><HOTNAME>Grand Hotel</HOTNAME></Hotel>\n"
         "  <ORDL><TYPENO>7</TYPENO><TYPENAME>Room</TYPENAME></ORDL>\n"
         "  <DEST><CITYNAME>Zurich</CITYNAME><CITYCD>ZRH</CITYCD></DEST>\n"
         "  <VOUCHER><ARRDATE>2024-02-29</ARRDATE><DEPDATE>2024-03-01</DEPDATE><CURCD>CHF</CURCD>"
         "<Rate>99.5</Rate></VOUCHER>\n"
         " </Booking>\n</Bookings>\n";
}

// One feed of the folder: trawl passes and submissions back to back until
// every file is recorded. Answers the files the server received.
std::size_t FeedOnce(const std::string& folder, kestrin::datafeed::IDataFeedLink& link) {
  const std::unique_ptr<TQueuedLocation> owned = kestrin::bench::BenchLocation(0, folder, 1);
  TQueuedLocation& location = *owned;
  std::size_t sent = 0;
  for (;;) {
    try {
      location.Trawl({});
    } catch (const ECollectionSizeError&) {
      // a full batch: submitted below, the rest at the next pass
    }
    auto& wanted = location.WantedFiles();
    auto& submissions = location.Submissions();
    auto& errors = location.ErrorFiles();
    if (wanted.Count() == 0 && errors.Count() == 0 && location.PendingFiles().Count() == 0) break;
    if (wanted.Count() > 0) link.QueryWantedFilesExtended(wanted);
    while (wanted.Count() > 0 || submissions.Count() > 0 || errors.Count() > 0) {
      try {
        while (wanted.Count() > 0) {
          std::unique_ptr<kestrin::common::TDFWantedFileEx> entry(
              static_cast<kestrin::common::TDFWantedFileEx*>(wanted.Extract(0).release()));
          location.ProcessWanted(*entry, true, false);
        }
      } catch (const ECollectionSizeError&) {}
      if (submissions.Count() > 0) {
        link.SubmitFiles(submissions);
        sent += static_cast<std::size_t>(submissions.Count());
        for (int i = 0; i < submissions.Count(); ++i)
          location.RecordFile(submissions[i].Name, static_cast<uint32_t>(submissions[i].Size),
                              submissions[i].CreationTime, submissions[i].LastWriteTime, true, false);
        submissions.Clear();
      }
      if (errors.Count() > 0) {
        link.SubmitErrorFiles(errors);
        for (int i = 0; i < errors.Count(); ++i)
          location.RecordFile(errors[i].Name, static_cast<uint32_t>(errors[i].Size), errors[i].CreationTime,
                              errors[i].LastWriteTime, false, false);
        errors.Clear();
      }
    }
    location.ClearBatches();
  }
  return sent;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0) gFiles = std::atoi(argv[i] + 8);
    else args.push_back(argv[i]);
  }
  if (gFiles <= 0) {
    std::fprintf(stderr, "usage: feed_bench [--files=N] [Google Benchmark options]\n");
    return 2;
  }
  try {
    kestrin::readers::RegisterAllReaders();
    const TBenchFolder folder("feed");
    for (int i = 0; i < gFiles; ++i) WriteFile(folder.Path() + "/B" + std::to_string(100000 + i) + ".xml", Booking(i));

    kestrin::testing::TFakeAppServer server;
    kestrin::common::TDataFeedSettings settings;
    settings.Connection().SetHost("app0:127.0.0.1:" + std::to_string(server.Port()));
    settings.Connection().SetCompanyID(1);
    settings.Connection().SetDataFeedID(1);
    kestrin::client::TOwnedLink<kestrin::client::TdmDFKbmCli> client;
    kestrin::datafeed::TKbmDataFeedLink link(client, settings);
    link.ConnectToServer(nullptr);
    std::printf("feed: %d bookings of about 600 bytes to the fake server on loopback\n", gFiles);
    std::fflush(stdout);

    const std::string path = folder.Path();
    kestrin::bench::RegisterPair({"Feed/bookings", "md5", [&path] { return kestrin::bench::Md5EveryFile(path); },
                                  [&path, &link] {
                                    const std::size_t sent = FeedOnce(path + "/", link);
                                    if (sent != static_cast<std::size_t>(gFiles))
                                      throw std::runtime_error("sent " + std::to_string(sent) + " of " +
                                                               std::to_string(gFiles) + " files");
                                    return sent;
                                  },
                                  static_cast<double>(gFiles), "files", ""});
    const int status = kestrin::bench::RunBenchmarks(static_cast<int>(args.size()), args.data(), 5);
    link.Disconnect();
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "feed_bench: %s\n", e.what());
    return 1;
  }
}
