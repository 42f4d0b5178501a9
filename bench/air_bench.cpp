// The AIR reader over 10 MB of concatenated bookings, beside a plain memchr
// line scan of the same bytes in this process. Each repetition is one pair of
// a step and the scan:
//
//   air_bench [megabytes] [Google Benchmark options]     (default 10 MB, 15 pairs)
//
// - AIR/each_booking_load: the text cut at every block header, each booking
//   loaded by the reader, nothing written;
// - AIR/each_booking: the text cut at every block header, each booking loaded
//   by the reader and written as TWPNR (as the service handles files);
// - AIR/one_text_load: the whole text loaded as one AIR text (every record of
//   every booking in one booking file), nothing written;
// - AIR/one_text: the same load and its TWPNR written.
#include <cstdio>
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

// Loads one AIR text; answers 1.
std::size_t Load(std::string_view text) {
  platform::TMemoryStream stream{std::string(text)};
  readers::TAMDFile file;
  file.LoadFromStream(stream);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = bench::TakeMegabytes(argc, argv, 10);
  // The booking with every record kind (";" separated, so that the whole
  // text is one AIR text too).
  const std::string booking = bench::ReadFixture("air/full.crlf");
  const bench::TRepeatedText bookings(booking,
                                      bench::CopiesToReach(static_cast<std::size_t>(megabytes * 1e6), booking.size()));
  const std::string& all = bookings.Text();
  std::printf("AIR: %zu copies of %zu bytes, %.1f MB\n", bookings.Copies(), booking.size(), bench::MB(all.size()));
  std::fflush(stdout);

  const bench::TStep scan = [&all] { return bench::ScanLines(all); };
  bench::RegisterPair({"AIR/each_booking_load", "scan", scan,
                       [&all] { return bench::SumOverPieces(all, "AIR-BLK", Load); }, static_cast<double>(all.size()),
                       "MB", ""});
  bench::RegisterPair({"AIR/each_booking", "scan", scan,
                       [&all] { return bench::SumOverPieces(all, "AIR-BLK", LoadAndWrite); },
                       static_cast<double>(all.size()), "MB", "TWPNR_MB"});
  bench::RegisterPair(
      {"AIR/one_text_load", "scan", scan, [&all] { return Load(all); }, static_cast<double>(all.size()), "MB", ""});
  bench::RegisterPair({"AIR/one_text", "scan", scan, [&all] { return LoadAndWrite(all); },
                       static_cast<double>(all.size()), "MB", "TWPNR_MB"});
  return bench::RunBenchmarks(argc, argv, 15);
}
