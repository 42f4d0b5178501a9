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
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "platform/stream.h"
#include "readers/air_objects.h"

namespace {

using namespace kestrin;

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
  const std::string booking = bench::ReadFixture("air/full.crlf");
  const std::size_t target = static_cast<std::size_t>(megabytes) * 1024 * 1024;
  const bench::TRepeatedText bookings(booking, bench::CopiesToReach(target, booking.size()), "kestrin-air-bench.air");
  const std::string& path = bookings.Path();

  const double cat = bench::CatSeconds(path, runs);
  std::size_t written = 0;
  const double each =
      bench::Best(runs, [&] { written = bench::SumOverPieces(bench::ReadAll(path), "AIR-BLK", LoadAndWrite); });
  std::size_t writtenWhole = 0;
  const double whole = bench::Best(runs, [&] { writtenWhole = LoadAndWrite(bench::ReadAll(path)); });

  std::printf("%zu bookings, %.1f MB of AIR text; TWPNR %.1f MB (each booking), %.1f MB (one stream)\n",
              bookings.Copies(), bench::MiB(bookings.Text().size()), bench::MiB(written), bench::MiB(writtenWhole));
  std::printf("%-14s %10s %8s\n", "step", "seconds", "x cat");
  std::printf("%-14s %10.4f %8.1f\n", "cat", cat, 1.0);
  std::printf("%-14s %10.4f %8.1f\n", "each booking", each, each / cat);
  std::printf("%-14s %10.4f %8.1f\n", "one stream", whole, whole / cat);
  return 0;
}
