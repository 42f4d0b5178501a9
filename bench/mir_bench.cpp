// The MIR reader over 10 MB of bookings, beside a plain memchr line scan of
// the same bytes in this process. The bookings are the two test bookings
// repeated in turn (the smaller one and the one holding every section, A00 to
// A30): loaded one booking at a time (as the pipeline reads one file per
// booking), alone and with its TWPNR written, and as a single concatenated
// text (every section of every copy in one file), alone and with its TWPNR
// written; each repetition is one pair of the step and the scan.
//
//   mir_bench [megabytes] [Google Benchmark options]     (default 10 MB, 15 pairs)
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
      argc, argv, "MIR", {"mir/gcs.mir.crlf", "mir/full.mir.crlf"}, [](const std::string& text, bool write) {
        platform::TMemoryStream stream(text);
        std::unique_ptr<crs::TCRSFile> file = crs::TCrsFileFactoryEx::CreateFile(stream, crs::crsMIR);
        return write ? file->AsXML().size() : std::size_t{1};
      });
}
