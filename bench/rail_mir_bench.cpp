// The rail MIR reader over 10 MB of bookings, beside a plain memchr line scan
// of the same bytes in this process. The bookings are the test fixture
// repeated: loaded one booking at a time (as the pipeline reads one file per
// booking), alone and with its TWPNR written, and as a single concatenated
// text (every section of every copy in one file), alone and with its TWPNR
// written; each repetition is one pair of the step and the scan.
//
//   rail_mir_bench [megabytes] [Google Benchmark options]     (default 10 MB, 15 pairs)
#include <string>

#include "bench_support.h"
#include "platform/stream.h"
#include "readers/rail_mir_objects.h"

int main(int argc, char** argv) {
  using namespace kestrin;
  return bench::RunConcatenatedReaderBench(argc, argv, "RailMIR", {"rail_mir/booking.mir"},
                                           [](const std::string& text, bool write) {
                                             platform::TMemoryStream stream(text);
                                             readers::TNVMIRRailFile file;
                                             file.LoadFromStream(stream);
                                             return write ? file.AsXML().size() : std::size_t{1};
                                           });
}
