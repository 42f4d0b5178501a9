// The Evolvi and Trainline readers over 10 MB of concatenated bookings,
// beside `cat` of the same bytes. Prints the best of several runs of each
// step and its ratio to `cat`:
//
//   rail_xml_bench [megabytes] [runs]     (default 10 5)
//
// For each format (the third-generation Evolvi test booking and the full
// Trainline test booking):
// - cat: `cat FILE > /dev/null`, the bytes read and nothing done with them;
// - each booking: the file read, cut at every XML declaration, each booking
//   loaded by the reader and written as TWPNR (as the service handles files);
// - one document: the booking's transaction element repeated inside one
//   document element to the same size, loaded once and written as TWPNR.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crs/file_factory.h"
#include "platform/stream.h"
#include "readers/evolvi_objects.h"
#include "readers/trainline_objects.h"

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

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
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

// Loads one booking as type and answers the size of its TWPNR.
std::size_t LoadAndWrite(std::string_view text, crs::TCRSType type) {
  platform::TMemoryStream stream{std::string(text)};
  return crs::TCrsFileFactoryEx::CreateFile(stream, type)->AsXML().size();
}

struct Format {
  const char* name;
  const char* fixture;
  crs::TCRSType type;
  const char* repeated;  // the element repeated in the one-document form
};

void Measure(const Format& format, std::size_t target, int runs) {
  const std::string booking = ReadAll(std::string(KESTRIN_FIXTURES_DIR) + "/" + format.fixture);
  std::string all;
  std::size_t count = 0;
  for (; all.size() < target; ++count) all += booking;

  // One document: the fixture with its repeated element copied to the size.
  const std::string open = std::string("<") + format.repeated + " ";
  const std::string close = std::string("</") + format.repeated + ">";
  const std::size_t from = booking.find(open);
  const std::size_t to = booking.find(close, from) + close.size();
  const std::string element = booking.substr(from, to - from);
  std::string body;
  while (body.size() + booking.size() < target) body += element;
  const std::string document = booking.substr(0, from) + body + booking.substr(to);

  const std::string path = std::string("/tmp/kestrin-rail-bench-") + format.name + ".xml";
  const std::string documentPath = path + ".one";
  WriteAll(path, all);
  WriteAll(documentPath, document);

  const double cat = Best(runs, [&] {
    const std::string command = "cat " + path + " > /dev/null";
    if (std::system(command.c_str()) != 0)  // NOLINT(concurrency-mt-unsafe,cert-env33-c)
      throw std::runtime_error("cat failed");
  });
  std::size_t written = 0;
  const double each = Best(runs, [&] {
    const std::string text = ReadAll(path);
    written = 0;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t next = text.find("<?xml", at + 1);
      if (next == std::string::npos) next = text.size();
      written += LoadAndWrite(std::string_view(text).substr(at, next - at), format.type);
      at = next;
    }
  });
  std::size_t writtenWhole = 0;
  const double whole = Best(runs, [&] { writtenWhole = LoadAndWrite(ReadAll(documentPath), format.type); });
  std::remove(path.c_str());
  std::remove(documentPath.c_str());

  std::printf("%s: %zu bookings, %.1f MB; TWPNR %.1f MB (each booking), %.1f MB (one document of %.1f MB)\n",
              format.name, count, all.size() / 1048576.0, written / 1048576.0, writtenWhole / 1048576.0,
              document.size() / 1048576.0);
  std::printf("%-14s %10s %8s\n", "step", "seconds", "x cat");
  std::printf("%-14s %10.4f %8.1f\n", "cat", cat, 1.0);
  std::printf("%-14s %10.4f %8.1f\n", "each booking", each, each / cat);
  std::printf("%-14s %10.4f %8.1f\n", "one document", whole, whole / cat);
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 10;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  readers::RegisterEvolviReader();
  readers::RegisterTrainlineReader();
  const std::size_t target = static_cast<std::size_t>(megabytes) * 1024 * 1024;
  Measure({"evolvi", "evolvi/generation23.xml", crs::crsEvolvi23, "ImmediateDetail"}, target, runs);
  Measure({"trainline", "trainline/full.xml", crs::crsTrainline, "Trip"}, target, runs);
  return 0;
}
