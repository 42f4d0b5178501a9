// IUR reader: about 10 MB of bookings loaded and written as TWPNR, one
// booking at a time and as one concatenated text, beside `cat` of the same
// bytes. Prints the best of several runs.
//
//   iur_bench [fixture] [megabytes] [runs]
//       (default the test fixture iur/all_records.crlf, a record of every
//       kind, itinerary records included; 10, 5)
//
// The bookings are the fixture repeated. The reader reads the header and the
// control record of the first booking; the header lines of the later ones are
// lines of an identifier it does not list and are skipped with their control
// records' lines, and every other record of every booking is read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/stream.h"
#include "readers/iur_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::string fixture = argc > 1 ? argv[1] : KESTRIN_FIXTURES_DIR "/iur/all_records.crlf";
  const double megabytes = argc > 2 ? std::atof(argv[2]) : 10;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  std::ifstream in(fixture, std::ios::binary);
  const std::string booking((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (booking.empty()) {
    std::fprintf(stderr, "cannot read %s\n", fixture.c_str());
    return 1;
  }
  std::string bytes;
  const auto target = static_cast<std::size_t>(megabytes * 1000 * 1000);
  bytes.reserve(target + booking.size());
  int bookings = 0;
  while (bytes.size() < target) {
    bytes += booking;
    ++bookings;
  }
  const std::string path = "/tmp/kestrin-iur-bench.iur";
  std::ofstream(path, std::ios::binary) << bytes;

  double bestCat = 1e9, bestOne = 1e9, bestLoad = 1e9, bestWrite = 1e9;
  std::size_t oneSize = 0, twpnrSize = 0;
  int records = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    if (std::system(("cat " + path + " > /dev/null").c_str()) != 0) return 1;
    bestCat = std::min(bestCat, Seconds(start));

    // One booking at a time, as the pipeline reads one file per booking.
    start = Clock::now();
    std::size_t written = 0;
    for (int i = 0; i < bookings; ++i) {
      kestrin::platform::TMemoryStream stream(booking);
      kestrin::readers::TIURFile iur;
      iur.LoadFromStream(stream);
      written += iur.AsXML().size();
    }
    bestOne = std::min(bestOne, Seconds(start));
    oneSize = written;

    // The whole file as one text.
    start = Clock::now();
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    kestrin::platform::TMemoryStream stream(text);
    kestrin::readers::TIURFile iur;
    iur.LoadFromStream(stream);
    bestLoad = std::min(bestLoad, Seconds(start));

    start = Clock::now();
    const std::string twpnr = iur.AsXML();
    bestWrite = std::min(bestWrite, Seconds(start));
    twpnrSize = twpnr.size();
    records = iur.LM1PaxInvoice().Count() + iur.LM2PaxTicket().Count() + iur.LM3ItinData().Count() +
              iur.LM4Entitlement().Count() + iur.LM5Acc().Count() + iur.LM6FareCalc().Count() +
              iur.LM7ItinRem().Count() + iur.LM8InvRem().Count() + iur.LM9IntRem().Count() + iur.LMA().Count() +
              iur.LMBMiscCharge().Count() + iur.LMCPrePaid().Count() + iur.LMDTour().Count() + iur.LMESegRem().Count() +
              iur.LMFPaxEmail().Count() + iur.LMGEMD().Count() + iur.LMX().Count();
  }
  std::remove(path.c_str());
  std::printf("input: %zu bytes, %d bookings\n", bytes.size(), bookings);
  std::printf("cat                                 %.3f s\n", bestCat);
  std::printf("load and write, one booking a time  %.3f s  %.1f x cat  (TWPNR %zu bytes)\n", bestOne, bestOne / bestCat,
              oneSize);
  std::printf(
      "load and write, one text            %.3f s  %.1f x cat  (load %.3f s, write %.3f s, TWPNR %zu bytes, "
      "%d records)\n",
      bestLoad + bestWrite, (bestLoad + bestWrite) / bestCat, bestLoad, bestWrite, twpnrSize, records);
  return 0;
}
