// The Evolvi and Trainline readers over 10 MB of bookings, beside a plain
// memchr line scan of the same bytes in this process. Each repetition is one
// pair of a step and the scan:
//
//   rail_xml_bench [megabytes] [Google Benchmark options]     (default 10 MB, 15 pairs)
//
// For each format (the third-generation Evolvi test booking and the full
// Trainline test booking):
// - NAME/each_booking_load: the booking repeated, cut at every XML
//   declaration, each booking loaded by the reader, nothing written;
// - NAME/each_booking: the booking repeated, cut at every XML declaration,
//   each booking loaded by the reader and written as TWPNR (as the service
//   handles files);
// - NAME/one_document: the booking's transaction element repeated inside one
//   document element to the same size, loaded once and written as TWPNR.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "crs/file_factory.h"
#include "platform/stream.h"
#include "readers/evolvi_objects.h"
#include "readers/trainline_objects.h"

namespace {

using namespace kestrin;

// Loads one booking as type and answers the size of its TWPNR (1 when write
// is not set: loaded only).
std::size_t LoadAndWrite(std::string_view text, crs::TCRSType type, bool write = true) {
  platform::TMemoryStream stream{std::string(text)};
  const auto file = crs::TCrsFileFactoryEx::CreateFile(stream, type);
  return write ? file->AsXML().size() : std::size_t{1};
}

struct Format {
  const char* name;
  const char* fixture;
  crs::TCRSType type;
  const char* repeated;  // the element repeated in the one-document form
};

// The texts of one format, kept for the benchmarks' lifetime.
struct Texts {
  std::string bookings;  // the booking repeated
  std::string document;  // one document of about the same size
};

void Register(const Format& format, std::size_t target, Texts& texts) {
  const std::string booking = bench::ReadFixture(format.fixture);
  const std::size_t copies = bench::CopiesToReach(target, booking.size());
  texts.bookings = bench::Repeat(booking, copies);

  // One document: the fixture with its repeated element copied to the size.
  const std::string open = std::string("<") + format.repeated + " ";
  const std::string close = std::string("</") + format.repeated + ">";
  const std::size_t from = booking.find(open);
  const std::size_t to = booking.find(close, from) + close.size();
  const std::string element = booking.substr(from, to - from);
  std::string body;
  while (body.size() + booking.size() < target) body += element;
  texts.document = booking.substr(0, from) + body + booking.substr(to);
  std::printf("%s: %zu copies of %zu bytes, %.1f MB; one document of %.1f MB\n", format.name, copies, booking.size(),
              bench::MB(texts.bookings.size()), bench::MB(texts.document.size()));

  const std::string& bookings = texts.bookings;
  const std::string& document = texts.document;
  const crs::TCRSType type = format.type;
  bench::RegisterPair(
      {std::string(format.name) + "/each_booking_load", "scan", [&bookings] { return bench::ScanLines(bookings); },
       [&bookings, type] {
         return bench::SumOverPieces(bookings, "<?xml",
                                     [type](std::string_view text) { return LoadAndWrite(text, type, false); });
       },
       static_cast<double>(bookings.size()), "MB", ""});
  bench::RegisterPair({std::string(format.name) + "/each_booking", "scan",
                       [&bookings] { return bench::ScanLines(bookings); },
                       [&bookings, type] {
                         return bench::SumOverPieces(
                             bookings, "<?xml", [type](std::string_view text) { return LoadAndWrite(text, type); });
                       },
                       static_cast<double>(bookings.size()), "MB", "TWPNR_MB"});
  bench::RegisterPair({std::string(format.name) + "/one_document", "scan",
                       [&document] { return bench::ScanLines(document); },
                       [&document, type] { return LoadAndWrite(document, type); }, static_cast<double>(document.size()),
                       "MB", "TWPNR_MB"});
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = bench::TakeMegabytes(argc, argv, 10);
  readers::RegisterEvolviReader();
  readers::RegisterTrainlineReader();
  const auto target = static_cast<std::size_t>(megabytes * 1e6);
  static Texts evolvi, trainline;
  Register({"Evolvi", "evolvi/generation23.xml", crs::crsEvolvi23, "ImmediateDetail"}, target, evolvi);
  Register({"Trainline", "trainline/full.xml", crs::crsTrainline, "Trip"}, target, trainline);
  std::fflush(stdout);
  return bench::RunBenchmarks(argc, argv, 15);
}
