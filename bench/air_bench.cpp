// The AIR reader over 10 MB of concatenated bookings, beside `cat` of the
// same bytes. Prints the best of several runs of each step and its ratio to
// `cat`:
//
//   air_bench [megabytes] [runs]     (default 10 5)
//
// - cat: `cat FILE > /dev/null`, the bytes read and nothing done with them;
// - each booking: the file read, cut at every block header, each booking
//   loaded by the reader and written as TWPNR (as the service handles files);
// - one stream: the whole file loaded as one AIR text (every record of every
//   booking in one booking file) and written as TWPNR.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/stream.h"
#include "readers/air_objects.h"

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

// Loads one AIR text and answers the size of its TWPNR.
std::size_t LoadAndWrite(std::string_view text) {
  platform::TMemoryStream stream{std::string(text)};
  readers::TAMDFile file;
  file.LoadFromStream(stream);
  return file.AsXML().size();
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 10;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  // The booking with every record kind (";" separated, so that the whole
  // stream is one AIR text too).
  const std::string booking = ReadAll(std::string(KESTRIN_FIXTURES_DIR) + "/air/full.crlf");
  std::string all;
  const std::size_t target = static_cast<std::size_t>(megabytes) * 1024 * 1024;
  std::size_t count = 0;
  for (; all.size() < target; ++count) all += booking;
  const std::string path = "/tmp/kestrin-air-bench.air";
  std::ofstream(path, std::ios::binary) << all;

  const double cat = Best(runs, [&] {
    const std::string command = "cat " + path + " > /dev/null";
    if (std::system(command.c_str()) != 0)  // NOLINT(concurrency-mt-unsafe,cert-env33-c)
      throw std::runtime_error("cat failed");
  });
  std::size_t written = 0;
  const double each = Best(runs, [&] {
    const std::string text = ReadAll(path);
    written = 0;
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t next = text.find("AIR-BLK", from + 1);
      if (next == std::string::npos) next = text.size();
      written += LoadAndWrite(std::string_view(text).substr(from, next - from));
      from = next;
    }
  });
  std::size_t writtenWhole = 0;
  const double whole = Best(runs, [&] { writtenWhole = LoadAndWrite(ReadAll(path)); });
  std::remove(path.c_str());

  std::printf("%zu bookings, %.1f MB of AIR text; TWPNR %.1f MB (each booking), %.1f MB (one stream)\n", count,
              all.size() / 1048576.0, written / 1048576.0, writtenWhole / 1048576.0);
  std::printf("%-14s %10s %8s\n", "step", "seconds", "x cat");
  std::printf("%-14s %10.4f %8.1f\n", "cat", cat, 1.0);
  std::printf("%-14s %10.4f %8.1f\n", "each booking", each, each / cat);
  std::printf("%-14s %10.4f %8.1f\n", "one stream", whole, whole / cat);
  return 0;
}
