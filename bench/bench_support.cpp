/*
 * Implements the shared benchmark helpers: file input and output, repeated texts, the three
 * yardsticks, the registration of paired and single steps, argument handling and scratch folders.
 * RegisterPair and RegisterTimed time each side with Timed and pass through Configure, so each
 * repetition is one iteration whose reported time is the step's wall time alone. Steps must be
 * registered before RunBenchmarks, and what they reference must live until it returns.
 */
#include "bench_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace kestrin::bench {

namespace {

// Both dereference the result unchecked, so they need a non-empty vector of per-repetition values.
double MinOf(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double MaxOf(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

// One iteration per repetition, the step's own time, aggregates only.
benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* b) {
  // With manual time and one iteration, the reported time is what SetIterationTime is given, so
  // the yardstick's run is left out of it.
  return b->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("min", MinOf)
      ->ComputeStatistics("max", MaxOf)
      ->ReportAggregatesOnly(true);
}

// The CPU time of this process (all its threads) in seconds.
double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The wall time and the process's CPU time of one run of a step.
struct TTimes {
  double wall = 0;
  double cpu = 0;
};

// The CPU clock is read outside the wall clock at both ends, so the CPU span encloses the wall
// span; DoNotOptimize keeps the answered size from being dropped, and an exception from step
// passes through.
TTimes Timed(const TStep& step, std::size_t& made) {
  const double cpuStart = ProcessCpuSeconds();
  const Clock::time_point start = Clock::now();
  made = step();
  TTimes times{SecondsSince(start), ProcessCpuSeconds() - cpuStart};
  benchmark::DoNotOptimize(made);
  return times;
}

}  // namespace

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string ReadAll(const std::string& path) {
  // Opening at the end lets tellg give the size, so the string is sized once before reading from
  // the start; an empty file gives an empty string.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string ReadFixture(const std::string& name) { return ReadAll(std::string(KESTRIN_FIXTURES_DIR) + "/" + name); }

void WriteFile(const std::string& path, const std::string& bytes) {
  // O_TRUNC replaces earlier content; one write call must take every byte, and the descriptor is
  // closed before that check so an error does not keep it open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("cannot write " + path);
}

// Rounds up: target 10,000,000 and size 3,000 give 3,334 copies, 10,002,000 bytes; size must not
// be zero.
std::size_t CopiesToReach(std::size_t target, std::size_t size) { return (target + size - 1) / size; }

std::string Repeat(const std::string& text, std::size_t copies) {
  std::string all;
  all.reserve(copies * text.size());
  for (std::size_t i = 0; i < copies; ++i) all += text;
  return all;
}

std::size_t ScanLines(std::string_view text) {
  std::size_t lines = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    // Each pass counts one line, the last one even without a line end, so both a-newline-b and
    // a-newline-b-newline give 2, and an empty text gives 0.
    ++lines;
    if (found == nullptr) break;
    at = static_cast<const char*>(found) + 1;
  }
  return lines;
}

namespace {

// Calls onEntry(dirFd, name) for every entry of folder but "." and "..".
template <class F>
void ListFolder(const std::string& folder, F onEntry) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) throw std::runtime_error("cannot list " + folder);
  // The directory's descriptor lets callers stat or open entries relative to it without building
  // paths.
  const int fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    onEntry(fd, entry->d_name);
  }
  ::closedir(dir);
}

}  // namespace

std::size_t ListWithStat(const std::string& folder) {
  std::size_t files = 0;
  ListFolder(folder, [&files](int fd, const char* name) {
    struct stat info {};
    // Without following links, a symbolic link is not counted even when it points at a file;
    // entries whose stat fails are skipped.
    if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) ++files;
  });
  return files;
}

std::size_t Md5EveryFile(const std::string& folder) {
  // One digest context and one 64 KiB buffer serve every file; DigestInit resets the context for
  // each.
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx) throw std::runtime_error("MD5 is not available");
  std::vector<unsigned char> buffer(65536);
  std::size_t files = 0;
  ListFolder(folder, [&](int dirFd, const char* name) {
    // O_NOFOLLOW makes opening a link fail, so links are skipped; fstat on the open descriptor
    // then leaves out directories and other non-regular entries.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
      ssize_t got = 0;
      while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      EVP_DigestFinal_ex(ctx.get(), digest, &length);
      benchmark::DoNotOptimize(digest);
      ++files;
    }
    ::close(fd);
  });
  return files;
}

TRepeatedText::TRepeatedText(std::string unit, std::size_t copies)
    : unit_(std::move(unit)), copies_(copies), text_(Repeat(unit_, copies)) {}

benchmark::internal::Benchmark* RegisterPair(TPair pair) {
  // Shared pointers let every copy of the lambda share one pair and one repetition counter, living
  // as long as the registration.
  auto p = std::make_shared<const TPair>(std::move(pair));
  auto count = std::make_shared<int>(0);
  return Configure(benchmark::RegisterBenchmark(p->name.c_str(), [p, count](benchmark::State& state) {
    // Byte counts are shown in 10^6 units, item counts as they are: 10,000 files in 2 s give
    // files/s 5,000.
    const double scale = p->unit == "MB" ? 1e6 : 1.0;
    for (auto _ : state) {
      std::size_t made = 0, baseMade = 0;
      TTimes base, step;
      // Even repetitions run the yardstick first, odd ones the step first.
      if ((*count)++ % 2 == 0) {
        base = Timed(p->baseStep, baseMade);
        step = Timed(p->step, made);
      } else {
        step = Timed(p->step, made);
        base = Timed(p->baseStep, baseMade);
      }
      state.SetIterationTime(step.wall);
      // For 10,000,000 bytes in 0.5 s, MB/s is 20; with the yardstick at 0.05 s, x_scan is 10.
      state.counters[p->unit + "/s"] = p->units / scale / step.wall;
      state.counters[p->unit + "/s_cpu"] = p->units / scale / step.cpu;
      state.counters[p->base + "_" + p->unit + "/s"] = p->units / scale / base.wall;
      state.counters["x_" + p->base] = step.wall / base.wall;
      state.counters["x_" + p->base + "_cpu"] = step.cpu / base.cpu;
      state.counters[p->base + "_ms"] = base.wall * 1e3;
      // made is divided by 10^6 whatever the unit.
      if (!p->made.empty()) state.counters[p->made] = static_cast<double>(made) / 1e6;
    }
  }));
}

benchmark::internal::Benchmark* RegisterTimed(const std::string& name, TStep step, double bytes,
                                              const std::string& made) {
  return Configure(
      benchmark::RegisterBenchmark(name.c_str(), [step = std::move(step), bytes, made](benchmark::State& state) {
        for (auto _ : state) {
          std::size_t size = 0;
          const TTimes times = Timed(step, size);
          state.SetIterationTime(times.wall);
          state.counters["MB/s"] = bytes / 1e6 / times.wall;
          state.counters["MB/s_cpu"] = bytes / 1e6 / times.cpu;
          if (!made.empty()) state.counters[made] = static_cast<double>(size) / 1e6;
        }
      }));
}

int RunBenchmarks(int argc, char** argv, int repetitions) {
  std::vector<std::string> owned;
  // argv is copied so a flag can be appended; owned keeps that flag's string alive while args
  // points into it.
  std::vector<char*> args(argv, argv + argc);
  const bool given = std::any_of(args.begin(), args.end(),
                                 [](const char* a) { return std::strncmp(a, "--benchmark_repetitions", 23) == 0; });
  owned.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
  if (!given) args.push_back(owned.back().data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  // Initialize takes out the flags it knows; anything left is unknown and ends with status 2.
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

double TakeMegabytes(int& argc, char** argv, double fallback) {
  if (argc < 2) return fallback;
  char* end = nullptr;
  const double value = std::strtod(argv[1], &end);
  // abc, 5x, 0 and -3 fall back and leave argv as it was; 20 gives 20 and shifts the later
  // arguments one to the left.
  if (end == argv[1] || *end != '\0' || value <= 0) return fallback;
  for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
  --argc;
  return value;
}

int RunConcatenatedReaderBench(int argc, char** argv, const std::string& name, const std::vector<std::string>& fixtures,
                               const std::function<std::size_t(const std::string&, bool)>& loadAndWrite) {
  const double megabytes = TakeMegabytes(argc, argv, 10);
  std::vector<std::string> bookings;
  std::string unit;
  std::string sizes;
  for (const std::string& fixture : fixtures) {
    bookings.push_back(ReadFixture(fixture));
    unit += bookings.back();
    sizes += (sizes.empty() ? "" : " + ") + std::to_string(bookings.back().size());
  }
  // Rounded down, unlike CopiesToReach: 10 MB over a 3,000-byte unit gives 3,333 copies, 9,999,000
  // bytes; a unit over the target gives zero copies and an empty text.
  const auto copies = static_cast<std::size_t>(megabytes * 1e6 / static_cast<double>(unit.size()));
  const TRepeatedText repeated(std::move(unit), copies);
  const std::string& all = repeated.Text();
  std::printf("%s: %zu %s %s bytes, %.1f MB\n", name.c_str(), copies, bookings.size() == 1 ? "of" : "copies of",
              sizes.c_str(), MB(all.size()));
  std::fflush(stdout);

  const TStep scan = [&all] { return ScanLines(all); };
  // Captures this function's locals by reference; they stay valid because RunBenchmarks runs
  // before the function returns.
  const auto eachBooking = [&](bool write) {
    std::size_t made = 0;
    for (std::size_t i = 0; i < copies; ++i)
      for (const std::string& booking : bookings) made += loadAndWrite(booking, write);
    return made;
  };
  RegisterPair({name + "/each_booking_load", "scan", scan, [eachBooking] { return eachBooking(false); },
                static_cast<double>(all.size()), "MB", ""});
  RegisterPair({name + "/each_booking", "scan", scan, [eachBooking] { return eachBooking(true); },
                static_cast<double>(all.size()), "MB", "TWPNR_MB"});
  RegisterPair({name + "/one_text_load", "scan", scan, [&] { return loadAndWrite(all, false); },
                static_cast<double>(all.size()), "MB", ""});
  RegisterPair({name + "/one_text", "scan", scan, [&] { return loadAndWrite(all, true); },
                static_cast<double>(all.size()), "MB", "TWPNR_MB"});
  return RunBenchmarks(argc, argv, 15);
}

TBenchFolder::TBenchFolder(const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("kestrin-" + name + "-XXXXXX")).string();
  // mkdtemp rewrites the XXXXXX in the string itself, so pattern becomes the folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + pattern);
  path_ = pattern;
}

TBenchFolder::~TBenchFolder() {
  // The error_code form keeps the destructor from throwing; a folder that cannot be removed is
  // left.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kestrin::bench
