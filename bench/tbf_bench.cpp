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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/stream.h"
#include "tbf/tbf_file.h"

namespace {

using namespace kestrin;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <class F>
double Best(int runs, F step) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
  }
  return best;
}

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

template <class F>
std::size_t EachDocument(const std::string& text, F step) {
  std::size_t total = 0;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t next = text.find("<?xml", from + 1);
    if (next == std::string::npos) next = text.size();
    total += step(std::string_view(text).substr(from, next - from));
    from = next;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 10;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string booking = ReadAll(std::string(KESTRIN_FIXTURES_DIR) + "/tbf/booking.xml");
  const std::string ticket = ReadAll(std::string(KESTRIN_FIXTURES_DIR) + "/tbf/ticketing.xml");
  std::string all;
  const std::size_t target = static_cast<std::size_t>(megabytes) * 1024 * 1024;
  std::size_t count = 0;
  for (; all.size() < target; count += 2) all += booking + ticket;
  const std::string path = "/tmp/kestrin-tbf-bench.xml";
  std::ofstream(path, std::ios::binary) << all;

  const double cat = Best(runs, [&] {
    const std::string command = "cat " + path + " > /dev/null";
    if (std::system(command.c_str()) != 0)  // NOLINT(concurrency-mt-unsafe,cert-env33-c)
      throw std::runtime_error("cat failed");
  });
  std::size_t written = 0;
  const double submit = Best(runs, [&] {
    written = EachDocument(ReadAll(path), [](std::string_view doc) { return LoadAndSubmit(doc, false); });
  });
  const double every =
      Best(runs, [&] { EachDocument(ReadAll(path), [](std::string_view doc) { return LoadAndSubmit(doc, true); }); });
  std::remove(path.c_str());

  std::printf("%zu documents, %.1f MB of TBF XML; submitted XML %.1f MB\n", count, all.size() / 1048576.0,
              written / 1048576.0);
  std::printf("%-16s %10s %8s\n", "step", "seconds", "x cat");
  std::printf("%-16s %10.4f %8.1f\n", "cat", cat, 1.0);
  std::printf("%-16s %10.4f %8.1f\n", "load and submit", submit, submit / cat);
  std::printf("%-16s %10.4f %8.1f\n", "every property", every, every / cat);
  return 0;
}
