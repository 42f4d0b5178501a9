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
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "crs/file_factory.h"
#include "platform/stream.h"
#include "readers/evolvi_objects.h"
#include "readers/trainline_objects.h"

namespace {

using namespace kestrin;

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
  const std::string booking = bench::ReadFixture(format.fixture);
  const std::string scratchName = std::string("kestrin-rail-bench-") + format.name + ".xml";
  const bench::TRepeatedText bookings(booking, bench::CopiesToReach(target, booking.size()), scratchName);
  const std::string& path = bookings.Path();

  // One document: the fixture with its repeated element copied to the size.
  const std::string open = std::string("<") + format.repeated + " ";
  const std::string close = std::string("</") + format.repeated + ">";
  const std::size_t from = booking.find(open);
  const std::size_t to = booking.find(close, from) + close.size();
  const std::string element = booking.substr(from, to - from);
  std::string body;
  while (body.size() + booking.size() < target) body += element;
  const std::string document = booking.substr(0, from) + body + booking.substr(to);
  const bench::TScratchFile documentFile(scratchName + ".one", document);

  const double cat = bench::CatSeconds(path, runs);
  std::size_t written = 0;
  const double each = bench::Best(runs, [&] {
    written = bench::SumOverPieces(bench::ReadAll(path), "<?xml",
                                   [&](std::string_view text) { return LoadAndWrite(text, format.type); });
  });
  std::size_t writtenWhole = 0;
  const double whole =
      bench::Best(runs, [&] { writtenWhole = LoadAndWrite(bench::ReadAll(documentFile.Path()), format.type); });

  std::printf("%s: %zu bookings, %.1f MB; TWPNR %.1f MB (each booking), %.1f MB (one document of %.1f MB)\n",
              format.name, bookings.Copies(), bench::MiB(bookings.Text().size()), bench::MiB(written),
              bench::MiB(writtenWhole), bench::MiB(document.size()));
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
