// The TBF reader over 10 MB of concatenated documents, beside `cat` of the
// same bytes. Prints the best of several runs of each step and its ratio to
// `cat`:
//
//   tbf_bench [megabytes] [runs]     (default 10 5)
//
// - cat: `cat FILE > /dev/null`, the bytes read and nothing done with them;
// - load and submit: the file read, cut before every XML declaration, each
//   document loaded, its roots bound, its PNR facts read and its XML written
//   for submission (as the service handles files);
// - every property: the same, and every property of every bound element read.
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 10;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string pair = bench::ReadFixture("tbf/booking.xml") + bench::ReadFixture("tbf/ticketing.xml");
  const std::size_t target = static_cast<std::size_t>(megabytes) * 1024 * 1024;
  const bench::TRepeatedText documents(pair, bench::CopiesToReach(target, pair.size()), "kestrin-tbf-bench.xml");
  const std::string& path = documents.Path();

  const double cat = bench::CatSeconds(path, runs);
  std::size_t written = 0;
  const double submit = bench::Best(runs, [&] {
    written = bench::SumOverPieces(bench::ReadAll(path), "<?xml",
                                   [](std::string_view doc) { return LoadAndSubmit(doc, false); });
  });
  const double every = bench::Best(runs, [&] {
    bench::SumOverPieces(bench::ReadAll(path), "<?xml", [](std::string_view doc) { return LoadAndSubmit(doc, true); });
  });

  std::printf("%zu documents, %.1f MB of TBF XML; submitted XML %.1f MB\n", documents.Copies() * 2,
              bench::MiB(documents.Text().size()), bench::MiB(written));
  std::printf("%-16s %10s %8s\n", "step", "seconds", "x cat");
  std::printf("%-16s %10.4f %8.1f\n", "cat", cat, 1.0);
  std::printf("%-16s %10.4f %8.1f\n", "load and submit", submit, submit / cat);
  std::printf("%-16s %10.4f %8.1f\n", "every property", every, every / cat);
  return 0;
}
