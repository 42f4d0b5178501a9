// The MIR reader over 10 MB of bookings, beside `cat` of the same bytes to
// /dev/null. The bookings are the two test bookings repeated in turn (the
// smaller one and the one holding every section, A00 to A30): once loaded one
// booking at a time (as the pipeline reads one file per booking) and once as
// a single concatenated text (every section of every copy in one file).
// Each is loaded and its TWPNR written; times are the best of the runs.
//
//   mir_bench [megabytes] [runs]     (default 10 5)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crs/file_factory.h"
#include "platform/stream.h"
#include "readers/mir_objects.h"

namespace {

using namespace kestrin;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads text as a MIR file and answers the size of its TWPNR.
std::size_t LoadAndWrite(const std::string& text) {
  platform::TMemoryStream stream(text);
  std::unique_ptr<crs::TCRSFile> file = crs::TCrsFileFactoryEx::CreateFile(stream, crs::crsMIR);
  return file->AsXML().size();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  readers::RegisterMIRReader();
  const std::vector<std::string> bookings = {ReadFile(std::string(KESTRIN_FIXTURES_DIR) + "/mir/gcs.mir.crlf"),
                                             ReadFile(std::string(KESTRIN_FIXTURES_DIR) + "/mir/full.mir.crlf")};
  std::size_t pairSize = 0;
  for (const std::string& booking : bookings) {
    if (booking.empty()) {
      std::fprintf(stderr, "cannot read the MIR test bookings\n");
      return 1;
    }
    pairSize += booking.size();
  }
  const std::size_t copies = megabytes * 1000 * 1000 / pairSize;
  std::string all;
  all.reserve(copies * pairSize);
  for (std::size_t i = 0; i < copies; ++i)
    for (const std::string& booking : bookings) all += booking;
  const std::string path = (std::filesystem::temp_directory_path() / "kestrin-mir-bench.mir").string();
  std::ofstream(path, std::ios::binary) << all;

  double each = 1e9, whole = 1e9, cat = 1e9;
  std::size_t twpnrEach = 0, twpnrWhole = 0;
  for (int run = 0; run < runs; ++run) {
    Clock::time_point start = Clock::now();
    twpnrEach = 0;
    for (std::size_t i = 0; i < copies; ++i)
      for (const std::string& booking : bookings) twpnrEach += LoadAndWrite(booking);
    each = std::min(each, Seconds(start));

    start = Clock::now();
    twpnrWhole = LoadAndWrite(all);
    whole = std::min(whole, Seconds(start));

    start = Clock::now();
    const std::string command = "cat '" + path + "' > /dev/null";
    if (std::system(command.c_str()) != 0) return 1;
    cat = std::min(cat, Seconds(start));
  }
  std::filesystem::remove(path);
  std::printf("bookings: %zu copies of %zu + %zu bytes, %.1f MB\n", copies, bookings[0].size(), bookings[1].size(),
              static_cast<double>(all.size()) / 1e6);
  std::printf("one booking at a time: %.3f s (TWPNR %.1f MB), %.1f x cat\n", each, static_cast<double>(twpnrEach) / 1e6,
              each / cat);
  std::printf("one concatenated text: %.3f s (TWPNR %.1f MB), %.1f x cat\n", whole,
              static_cast<double>(twpnrWhole) / 1e6, whole / cat);
  std::printf("cat: %.4f s\n", cat);
  return 0;
}
