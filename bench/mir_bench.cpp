// The MIR reader over 10 MB of bookings, beside `cat` of the same bytes to
// /dev/null. The bookings are the two test bookings repeated in turn (the
// smaller one and the one holding every section, A00 to A30): once loaded one
// booking at a time (as the pipeline reads one file per booking) and once as
// a single concatenated text (every section of every copy in one file).
// Each is loaded and its TWPNR written; times are the best of the runs.
//
//   mir_bench [megabytes] [runs]     (default 10 5)
#include <memory>
#include <string>

#include "bench_support.h"
#include "crs/file_factory.h"
#include "platform/stream.h"
#include "readers/mir_objects.h"

int main(int argc, char** argv) {
  using namespace kestrin;
  readers::RegisterMIRReader();
  return bench::RunConcatenatedReaderBench(
      argc, argv, {"mir/gcs.mir.crlf", "mir/full.mir.crlf"}, "kestrin-mir-bench.mir", [](const std::string& text) {
        platform::TMemoryStream stream(text);
        std::unique_ptr<crs::TCRSFile> file = crs::TCrsFileFactoryEx::CreateFile(stream, crs::crsMIR);
        return file->AsXML().size();
      });
}
