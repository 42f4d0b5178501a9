#include "bench_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace kestrin::bench {

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string ReadFixture(const std::string& name) { return ReadAll(std::string(KESTRIN_FIXTURES_DIR) + "/" + name); }

void WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("cannot write " + path);
}

std::size_t CopiesToReach(std::size_t target, std::size_t size) { return (target + size - 1) / size; }

std::string Repeat(const std::string& text, std::size_t copies) {
  std::string all;
  all.reserve(copies * text.size());
  for (std::size_t i = 0; i < copies; ++i) all += text;
  return all;
}

void RunShell(const std::string& command) {
  const std::string full = command + " > /dev/null";
  const int status = std::system(full.c_str());  // NOLINT(concurrency-mt-unsafe,cert-env33-c)
  if (status != 0) throw std::runtime_error("failed: " + command);
}

double CatSeconds(const std::string& path, int runs) {
  return Best(runs, [&] { RunShell("cat '" + path + "'"); });
}

TScratchFile::TScratchFile(const std::string& name, const std::string& bytes)
    : path_((std::filesystem::temp_directory_path() / name).string()) {
  WriteFile(path_, bytes);
}

TScratchFile::~TScratchFile() {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

TRepeatedText::TRepeatedText(std::string unit, std::size_t copies, const std::string& scratchName)
    : unit_(std::move(unit)), copies_(copies), text_(Repeat(unit_, copies)), file_(scratchName, text_) {}

int RunConcatenatedReaderBench(int argc, char** argv, const std::vector<std::string>& fixtures,
                               const std::string& scratchName,
                               const std::function<std::size_t(const std::string&)>& loadAndWrite) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::vector<std::string> bookings;
  std::string unit;
  std::string sizes;
  for (const std::string& fixture : fixtures) {
    bookings.push_back(ReadFixture(fixture));
    unit += bookings.back();
    sizes += (sizes.empty() ? "" : " + ") + std::to_string(bookings.back().size());
  }
  const std::size_t copies = megabytes * 1000 * 1000 / unit.size();
  const TRepeatedText repeated(std::move(unit), copies, scratchName);
  const std::string& all = repeated.Text();

  std::size_t twpnrEach = 0, twpnrWhole = 0;
  const double each = Best(runs, [&] {
    twpnrEach = 0;
    for (std::size_t i = 0; i < copies; ++i)
      for (const std::string& booking : bookings) twpnrEach += loadAndWrite(booking);
  });
  const double whole = Best(runs, [&] { twpnrWhole = loadAndWrite(all); });
  const double cat = CatSeconds(repeated.Path(), runs);
  std::printf("bookings: %zu %s %s bytes, %.1f MB\n", copies, bookings.size() == 1 ? "of" : "copies of", sizes.c_str(),
              static_cast<double>(all.size()) / 1e6);
  std::printf("one booking at a time: %.3f s (TWPNR %.1f MB), %.1f x cat\n", each, static_cast<double>(twpnrEach) / 1e6,
              each / cat);
  std::printf("one concatenated text: %.3f s (TWPNR %.1f MB), %.1f x cat\n", whole,
              static_cast<double>(twpnrWhole) / 1e6, whole / cat);
  std::printf("cat: %.4f s\n", cat);
  return 0;
}

TBenchFolder::TBenchFolder(const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("kestrin-" + name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + pattern);
  path_ = pattern;
}

TBenchFolder::~TBenchFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kestrin::bench
