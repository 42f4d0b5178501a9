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
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "platform/stream.h"
#include "readers/iur_file.h"

using kestrin::bench::Clock;
using kestrin::bench::SecondsSince;

int main(int argc, char** argv) {
  const std::string fixture = argc > 1 ? argv[1] : KESTRIN_FIXTURES_DIR "/iur/all_records.crlf";
  const double megabytes = argc > 2 ? std::atof(argv[2]) : 10;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  std::string booking;
  try {
    booking = kestrin::bench::ReadAll(fixture);
  } catch (const std::runtime_error&) {
    // reported below as a booking without bytes
  }
  if (booking.empty()) {
    std::fprintf(stderr, "cannot read %s\n", fixture.c_str());
    return 1;
  }
  const auto target = static_cast<std::size_t>(megabytes * 1000 * 1000);
  const kestrin::bench::TRepeatedText all(booking, kestrin::bench::CopiesToReach(target, booking.size()),
                                          "kestrin-iur-bench.iur");
  const std::string& path = all.Path();
  const auto bookings = static_cast<int>(all.Copies());

  const double bestCat = kestrin::bench::CatSeconds(path, runs);
  double bestOne = 1e9, bestLoad = 1e9, bestWrite = 1e9;
  std::size_t oneSize = 0, twpnrSize = 0;
  int records = 0;
  for (int run = 0; run < runs; ++run) {
    // One booking at a time, as the pipeline reads one file per booking.
    auto start = Clock::now();
    std::size_t written = 0;
    for (int i = 0; i < bookings; ++i) {
      kestrin::platform::TMemoryStream stream(booking);
      kestrin::readers::TIURFile iur;
      iur.LoadFromStream(stream);
      written += iur.AsXML().size();
    }
    bestOne = std::min(bestOne, SecondsSince(start));
    oneSize = written;

    // The whole file as one text.
    start = Clock::now();
    const std::string text = kestrin::bench::ReadAll(path);
    kestrin::platform::TMemoryStream stream(text);
    kestrin::readers::TIURFile iur;
    iur.LoadFromStream(stream);
    bestLoad = std::min(bestLoad, SecondsSince(start));

    start = Clock::now();
    const std::string twpnr = iur.AsXML();
    bestWrite = std::min(bestWrite, SecondsSince(start));
    twpnrSize = twpnr.size();
    records = iur.LM1PaxInvoice().Count() + iur.LM2PaxTicket().Count() + iur.LM3ItinData().Count() +
              iur.LM4Entitlement().Count() + iur.LM5Acc().Count() + iur.LM6FareCalc().Count() +
              iur.LM7ItinRem().Count() + iur.LM8InvRem().Count() + iur.LM9IntRem().Count() + iur.LMA().Count() +
              iur.LMBMiscCharge().Count() + iur.LMCPrePaid().Count() + iur.LMDTour().Count() + iur.LMESegRem().Count() +
              iur.LMFPaxEmail().Count() + iur.LMGEMD().Count() + iur.LMX().Count();
  }
  std::printf("input: %zu bytes, %d bookings\n", all.Text().size(), bookings);
  std::printf("cat                                 %.3f s\n", bestCat);
  std::printf("load and write, one booking a time  %.3f s  %.1f x cat  (TWPNR %zu bytes)\n", bestOne, bestOne / bestCat,
              oneSize);
  std::printf(
      "load and write, one text            %.3f s  %.1f x cat  (load %.3f s, write %.3f s, TWPNR %zu bytes, "
      "%d records)\n",
      bestLoad + bestWrite, (bestLoad + bestWrite) / bestCat, bestLoad, bestWrite, twpnrSize, records);
  return 0;
}
