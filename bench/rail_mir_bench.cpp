// The rail MIR reader over 10 MB of bookings, beside `cat` of the same bytes
// to /dev/null. The bookings are the test fixture repeated: once loaded one
// booking at a time (as the pipeline reads one file per booking) and once as
// a single concatenated text (every section of every copy in one file).
// Each is loaded and its TWPNR written; times are the best of the runs.
//
//   rail_mir_bench [megabytes] [runs]     (default 10 5)
#include <string>

#include "bench_support.h"
#include "platform/stream.h"
#include "readers/rail_mir_objects.h"

int main(int argc, char** argv) {
  using namespace kestrin;
  return bench::RunConcatenatedReaderBench(argc, argv, {"rail_mir/booking.mir"}, "kestrin-rail-mir-bench.mir",
                                           [](const std::string& text) {
                                             platform::TMemoryStream stream(text);
                                             readers::TNVMIRRailFile file;
                                             file.LoadFromStream(stream);
                                             return file.AsXML().size();
                                           });
}
