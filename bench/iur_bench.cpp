// The IUR reader over about 10 MB of bookings, beside a plain memchr line
// scan of the same bytes in this process. Each repetition is one pair of a
// step and the scan:
//
//   iur_bench [megabytes] [Google Benchmark options]     (default 10 MB, 15 pairs)
//
// The bookings are the test fixture that holds a record of every kind
// (iur/all_records.crlf, itinerary records included), repeated.
// - IUR/each_booking_load: each booking loaded, one at a time, nothing
//   written;
// - IUR/each_booking: each booking loaded and written as TWPNR, one at a
//   time, as the pipeline reads one file per booking;
// - IUR/one_text_load: the whole text loaded as one booking file (the header
//   lines of the later copies are lines of an identifier the reader does not
//   list and are skipped with their control records' lines; every other
//   record of every copy is read);
// - IUR/one_text: the same load and its TWPNR written.
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "platform/stream.h"
#include "readers/iur_file.h"

namespace {

using namespace kestrin;

// The records the reader kept.
std::size_t Records(readers::TIURFile& iur) {
  return static_cast<std::size_t>(iur.LM1PaxInvoice().Count() + iur.LM2PaxTicket().Count() + iur.LM3ItinData().Count() +
                                  iur.LM4Entitlement().Count() + iur.LM5Acc().Count() + iur.LM6FareCalc().Count() +
                                  iur.LM7ItinRem().Count() + iur.LM8InvRem().Count() + iur.LM9IntRem().Count() +
                                  iur.LMA().Count() + iur.LMBMiscCharge().Count() + iur.LMCPrePaid().Count() +
                                  iur.LMDTour().Count() + iur.LMESegRem().Count() + iur.LMFPaxEmail().Count() +
                                  iur.LMGEMD().Count() + iur.LMX().Count());
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = bench::TakeMegabytes(argc, argv, 10);
  const std::string booking = bench::ReadFixture("iur/all_records.crlf");
  const bench::TRepeatedText bookings(booking,
                                      bench::CopiesToReach(static_cast<std::size_t>(megabytes * 1e6), booking.size()));
  const std::string& all = bookings.Text();
  {
    platform::TMemoryStream stream(all);
    readers::TIURFile iur;
    iur.LoadFromStream(stream);
    std::printf("IUR: %zu copies of %zu bytes, %.1f MB; one text holds %zu records\n", bookings.Copies(),
                booking.size(), bench::MB(all.size()), Records(iur));
    std::fflush(stdout);
  }

  const bench::TStep scan = [&all] { return bench::ScanLines(all); };
  bench::RegisterPair({"IUR/each_booking_load", "scan", scan,
                       [&] {
                         std::size_t records = 0;
                         for (std::size_t i = 0; i < bookings.Copies(); ++i) {
                           platform::TMemoryStream stream(booking);
                           readers::TIURFile iur;
                           iur.LoadFromStream(stream);
                           records += Records(iur);
                         }
                         return records;
                       },
                       static_cast<double>(all.size()), "MB", ""});
  bench::RegisterPair({"IUR/each_booking", "scan", scan,
                       [&] {
                         std::size_t written = 0;
                         for (std::size_t i = 0; i < bookings.Copies(); ++i) {
                           platform::TMemoryStream stream(booking);
                           readers::TIURFile iur;
                           iur.LoadFromStream(stream);
                           written += iur.AsXML().size();
                         }
                         return written;
                       },
                       static_cast<double>(all.size()), "MB", "TWPNR_MB"});
  bench::RegisterPair({"IUR/one_text_load", "scan", scan,
                       [&all] {
                         platform::TMemoryStream stream(all);
                         readers::TIURFile iur;
                         iur.LoadFromStream(stream);
                         return Records(iur);
                       },
                       static_cast<double>(all.size()), "MB", ""});
  bench::RegisterPair({"IUR/one_text", "scan", scan,
                       [&all] {
                         platform::TMemoryStream stream(all);
                         readers::TIURFile iur;
                         iur.LoadFromStream(stream);
                         return iur.AsXML().size();
                       },
                       static_cast<double>(all.size()), "MB", "TWPNR_MB"});
  return bench::RunBenchmarks(argc, argv, 15);
}
