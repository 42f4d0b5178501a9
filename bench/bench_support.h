#pragma once
// What the benchmarks that measure against shell tools share: scratch files
// and folders, the booking texts repeated to a size, timing of the best run
// and the shell commands they are measured beside.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::bench {

using Clock = std::chrono::steady_clock;

// Bytes in mebibytes, for the figures printed.
inline double MiB(std::size_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// Seconds from start until now.
double SecondsSince(Clock::time_point start);

// The shortest time in seconds of runs calls of step.
template <class F>
double Best(int runs, F step) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    step();
    best = std::min(best, SecondsSince(start));
  }
  return best;
}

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

// Runs a shell command with its output discarded; raises
// std::runtime_error when it fails.
void RunShell(const std::string& command);
// The best time of runs of `cat path > /dev/null`.
double CatSeconds(const std::string& path, int runs);

// Cuts text before every occurrence of marker after its first byte and
// answers the sum of step over the pieces.
template <class F>
std::size_t SumOverPieces(const std::string& text, std::string_view marker, F step) {
  std::size_t total = 0;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t next = text.find(marker, from + 1);
    if (next == std::string::npos) next = text.size();
    total += step(std::string_view(text).substr(from, next - from));
    from = next;
  }
  return total;
}

// A file under the system's temporary folder holding the bytes given,
// removed when this goes.
class TScratchFile {
 public:
  TScratchFile(const std::string& name, const std::string& bytes);
  ~TScratchFile();
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A text repeated a number of times, also held in a scratch file so that
// shell tools read the same bytes.
class TRepeatedText {
 public:
  TRepeatedText(std::string unit, std::size_t copies, const std::string& scratchName);
  const std::string& Unit() const { return unit_; }
  std::size_t Copies() const { return copies_; }
  const std::string& Text() const { return text_; }
  const std::string& Path() const { return file_.Path(); }

 private:
  std::string unit_;
  std::size_t copies_;
  std::string text_;
  TScratchFile file_;
};

// The benchmark of a line-based reader: the fixtures, one after the other,
// repeated to about megabytes (argv[1], default 10) are loaded and written as
// TWPNR one booking at a time and as one concatenated text, beside `cat` of
// the same bytes; the best of runs (argv[2], default 5) of each is printed.
// loadAndWrite answers the size of the TWPNR of a text. Answers the exit
// status.
int RunConcatenatedReaderBench(int argc, char** argv, const std::vector<std::string>& fixtures,
                               const std::string& scratchName,
                               const std::function<std::size_t(const std::string&)>& loadAndWrite);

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
