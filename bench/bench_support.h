#pragma once
// What the benchmarks share: scratch folders, the booking texts repeated to
// a size, the plain pass over the same bytes that the readers are measured
// beside, and the Google Benchmark form of a measured pair (a step and its
// yardstick run one after the other in this process, the order alternating,
// reported as min, median and max of each and of their ratio).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::bench {

using Clock = std::chrono::steady_clock;

// Bytes in megabytes (10^6), for the figures printed.
inline double MB(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

// Seconds from start until now.
double SecondsSince(Clock::time_point start);

// The bytes of a file; raises std::runtime_error when it cannot be opened.
std::string ReadAll(const std::string& path);
// The bytes of a test fixture (a path below tests/fixtures).
std::string ReadFixture(const std::string& name);
// Writes bytes as the whole file; raises std::runtime_error on failure.
void WriteFile(const std::string& path, const std::string& bytes);

// How many copies of a text of size bytes reach at least target bytes.
std::size_t CopiesToReach(std::size_t target, std::size_t size);
// copies of text one after the other.
std::string Repeat(const std::string& text, std::size_t copies);

// Cuts text before every occurrence of marker after its first byte and
// answers the sum of step over the pieces.
template <class F>
std::size_t SumOverPieces(std::string_view text, std::string_view marker, F step) {
  std::size_t total = 0;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t next = text.find(marker, from + 1);
    if (next == std::string_view::npos) next = text.size();
    total += step(text.substr(from, next - from));
    from = next;
  }
  return total;
}

// The yardstick of the booking readers: one plain pass over the bytes, every
// line end found with memchr, nothing else done. Answers the number of lines.
std::size_t ScanLines(std::string_view text);

// The yardstick of a trawl of seen files: the folder listed and one
// fstatat per entry, as `find FOLDER -type f -printf '%s %T@'` does. Answers
// the number of regular files.
std::size_t ListWithStat(const std::string& folder);

// The yardstick of the work on new files: every regular file of the folder
// opened, read and its MD5 computed (OpenSSL), as `md5sum` does. Answers the
// number of files.
std::size_t Md5EveryFile(const std::string& folder);

// A text repeated a number of times.
class TRepeatedText {
 public:
  TRepeatedText(std::string unit, std::size_t copies);
  const std::string& Unit() const { return unit_; }
  std::size_t Copies() const { return copies_; }
  const std::string& Text() const { return text_; }

 private:
  std::string unit_;
  std::size_t copies_;
  std::string text_;
};

// One step of a measured pair: answers a size it made (bytes written, lines
// or files seen), so that its work is used.
using TStep = std::function<std::size_t()>;

// A step measured beside its yardstick in this process.
struct TPair {
  std::string name;         // the benchmark's name, e.g. "MIR/each_booking"
  std::string base;         // the yardstick's short name in the counters, e.g. "scan"
  TStep baseStep;           // the yardstick
  TStep step;               // what is measured
  double units = 0;         // what each side passes over: bytes, or items with unit below
  std::string unit = "MB";  // "MB" for bytes (counted in 10^6), else the name of the items
  std::string made;         // counter for what step answers, in 10^6 (e.g. "TWPNR_MB"); empty for none
};

// Registers pair as a Google Benchmark benchmark of one iteration per
// repetition: each repetition runs the yardstick and the step once, one after
// the other (the order swapped every other repetition, so that a change of the
// machine's load falls on both), and reports the step's time as the manual
// time, with counters: UNIT/s of the step, BASE_UNIT/s of the yardstick,
// x_BASE (the step's time over the yardstick's in that pair) and BASE_ms.
// Beside the wall times, the CPU time of the process (every thread) during
// each side: UNIT/s_cpu of the step and x_BASE_cpu, the ratio of the CPU
// times; on a loaded machine the wall time also holds the time other
// processes had the core, the CPU time does not.
// The aggregates are the mean, median, min and max over the repetitions.
benchmark::internal::Benchmark* RegisterPair(TPair pair);

// A step without a yardstick, with the same aggregates and the counters
// MB/s and MB/s_cpu.
benchmark::internal::Benchmark* RegisterTimed(const std::string& name, TStep step, double bytes,
                                              const std::string& made = "");

// Initialises Google Benchmark with argv (adding
// --benchmark_repetitions=repetitions unless given), runs the benchmarks
// registered and answers the exit status.
int RunBenchmarks(int argc, char** argv, int repetitions);

// The benchmark of a line-based reader: the fixtures, one after the other,
// repeated to about megabytes (argv[1] when it is a number, default 10) are
// loaded one booking at a time (NAME/each_booking_load), loaded and written
// as TWPNR one booking at a time (NAME/each_booking), and as one concatenated
// text loaded (NAME/one_text_load) and loaded and written (NAME/one_text),
// each beside ScanLines of the same bytes; the other
// arguments go to Google Benchmark. loadAndWrite(text, write) loads a text
// and, when write is set, writes its TWPNR and answers its size. Answers the
// exit status.
int RunConcatenatedReaderBench(int argc, char** argv, const std::string& name, const std::vector<std::string>& fixtures,
                               const std::function<std::size_t(const std::string&, bool)>& loadAndWrite);

// The megabytes argument of the reader benchmarks: argv[1] when it is a
// number (taken out of argc and argv), else fallback.
double TakeMegabytes(int& argc, char** argv, double fallback);

// A folder of its own under the system's temporary folder, removed with
// what it holds when this goes.
class TBenchFolder {
 public:
  explicit TBenchFolder(const std::string& name);
  ~TBenchFolder();
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kestrin::bench
