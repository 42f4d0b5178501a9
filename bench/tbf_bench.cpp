// The TBF reader over 10 MB of concatenated documents, beside a plain memchr
// line scan of the same bytes in this process. Each repetition is one pair of
// a step and the scan:
//
//   tbf_bench [megabytes] [Google Benchmark options]     (default 10 MB, 15 pairs)
//
// - TBF/load: the text cut before every XML declaration, each document
//   loaded, its roots bound and its PNR locator read, nothing written;
// - TBF/load_and_submit: the text cut before every XML declaration, each
//   document loaded, its roots bound, its PNR facts read and its XML written
//   for submission (as the service handles files);
// - TBF/every_property: the same, and every property of every bound element
//   read.
#include <cstdio>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "platform/stream.h"
#include "tbf/tbf_file.h"

namespace {

using namespace kestrin;

std::size_t ReadEveryProperty(const tbf::TTBFSection& section) {
  std::size_t count = 0;
  for (const tbf::TTBFProperty* property : section.Properties()) {
    count += property->ValueText().size();
    for (const tbf::TTBFSection* child : property->Sections()) count += ReadEveryProperty(*child);
  }
  return count;
}

// Loads one document and answers the size of its submitted XML (and of
// every property's text when all is set).
std::size_t LoadAndSubmit(std::string_view text, bool all) {
  platform::TMemoryStream stream{std::string(text)};
  tbf::TTBFFile file;
  file.LoadFromStream(stream);
  std::size_t size = file.AsXML().size() + file.GetPNRLocator().size();
  if (all && file.RootNode() != nullptr) size += ReadEveryProperty(*file.RootNode());
  return size;
}

// Loads one document, binds its roots and reads its PNR locator; nothing
// written.
std::size_t Load(std::string_view text) {
  platform::TMemoryStream stream{std::string(text)};
  tbf::TTBFFile file;
  file.LoadFromStream(stream);
  return file.GetPNRLocator().size() + 1;
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = bench::TakeMegabytes(argc, argv, 10);
  const std::string pair = bench::ReadFixture("tbf/booking.xml") + bench::ReadFixture("tbf/ticketing.xml");
  const bench::TRepeatedText documents(pair,
                                       bench::CopiesToReach(static_cast<std::size_t>(megabytes * 1e6), pair.size()));
  const std::string& all = documents.Text();
  std::printf("TBF: %zu documents, %.1f MB\n", documents.Copies() * 2, bench::MB(all.size()));
  std::fflush(stdout);

  const bench::TStep scan = [&all] { return bench::ScanLines(all); };
  bench::RegisterPair({"TBF/load", "scan", scan, [&all] { return bench::SumOverPieces(all, "<?xml", Load); },
                       static_cast<double>(all.size()), "MB", ""});
  bench::RegisterPair({"TBF/load_and_submit", "scan", scan,
                       [&all] {
                         return bench::SumOverPieces(all, "<?xml",
                                                     [](std::string_view doc) { return LoadAndSubmit(doc, false); });
                       },
                       static_cast<double>(all.size()), "MB", "out_MB"});
  bench::RegisterPair({"TBF/every_property", "scan", scan,
                       [&all] {
                         return bench::SumOverPieces(all, "<?xml",
                                                     [](std::string_view doc) { return LoadAndSubmit(doc, true); });
                       },
                       static_cast<double>(all.size()), "MB", ""});
  return bench::RunBenchmarks(argc, argv, 15);
}
