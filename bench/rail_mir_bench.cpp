// The rail MIR reader over 10 MB of bookings, beside a plain memchr line scan
// of the same bytes in this process. The bookings are the test fixture
// repeated: once loaded one booking at a time (as the pipeline reads one file
// per booking) and once as a single concatenated text (every section of every
// copy in one file). Each is loaded and its TWPNR written; each repetition is
// one pair of the step and the scan.
//
//   rail_mir_bench [megabytes] [Google Benchmark options]     (default 10 MB, 15 pairs)
#include <string>

#include "bench_support.h"
#include "platform/stream.h"
#include "readers/rail_mir_objects.h"

int main(int argc, char** argv) {
  using namespace kestrin;
  return bench::RunConcatenatedReaderBench(argc, argv, "RailMIR", {"rail_mir/booking.mir"},
                                           [](const std::string& text) {
                                             platform::TMemoryStream stream(text);
                                             readers::TNVMIRRailFile file;
                                             file.LoadFromStream(stream);
                                             return file.AsXML().size();
                                           });
}
