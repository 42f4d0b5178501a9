/*
 * Shared support for the fuzzers: TSeeds writes named seed files into one directory and counts
 * them, from literal bytes, from fixture folders, or from fixtures rewritten with other line ends.
 * TFuzzInput hands out doubles and length-prefixed texts by advancing its position over the input.
 * Fail prints the broken property and aborts so that libFuzzer keeps the input as a crash.
 * LLVMFuzzerInitialize, given --write-seeds=dir, calls the fuzzer's own WriteSeeds and exits
 * instead of fuzzing.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kestrin::fuzz {

// An existing file of the same name is overwritten; the count goes up once per call, so a repeated
// name counts twice.
void TSeeds::Add(const std::string& name, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(dir_) / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("could not write seed " + name);
  ++count_;
}

void TSeeds::AddFixtures(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(KESTRIN_FIXTURES_DIR) / folder;
  std::error_code ec;
  // With the error_code overload a missing folder yields no seeds instead of throwing.
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Subfolders are flattened: "a/b.txt" becomes "fixture-a_b.txt".
    std::string name = "fixture-" + fs::relative(entry.path(), root).string();
    for (char& c : name)
      if (c == '/') c = '_';
    Add(name, bytes);
  }
}

namespace {

// text with lineEnd ending each of its lines (CR LF, LF or CR), and without
// the blanks that end them when dropBlanks.
std::string WithLineEnds(const std::string& text, const std::string& lineEnd, bool dropBlanks) {
  // CR LF counts as one end, and a lone CR or LF as one each; with "\n" and dropBlanks, "a \r\nb"
  // becomes "a\nb", and a last line without an end keeps none.
  std::string out, line;
  auto endLine = [&](bool withEnd) {
    // On an all-blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
    // is erased.
    if (dropBlanks) line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    if (withEnd) out += lineEnd;
    line.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      line += text[i];
      continue;
    }
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    endLine(true);
  }
  if (!line.empty()) endLine(false);
  return out;
}

}  // namespace

void TSeeds::AddFixtureLineEnds(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(KESTRIN_FIXTURES_DIR) / folder;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    // Files with ".twpnr" in their names are skipped.
    if (!entry.is_regular_file() || entry.path().filename().string().find(".twpnr") != std::string::npos) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = "line-ends-" + fs::relative(entry.path(), root).string();
    for (char& c : name)
      if (c == '/') c = '_';
    Add(name + "-lf", WithLineEnds(bytes, "\n", false));
    Add(name + "-cr", WithLineEnds(bytes, "\r", false));
    Add(name + "-cr-cr-lf", WithLineEnds(bytes, "\r\r\n", false));
    Add(name + "-without-trailing-blanks", WithLineEnds(bytes, "\r\n", true));
  }
}

std::string ReadFixture(const std::string& relative) {
  std::ifstream in(std::filesystem::path(KESTRIN_FIXTURES_DIR) / relative, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + relative);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double TFuzzInput::Double() {
  uint64_t bits = U64();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// One byte gives the length, capped at maxSize and at the bytes left: 200 with maxSize 64 and 10
// left gives 10 bytes.
std::string TFuzzInput::Text(std::size_t maxSize) {
  std::size_t n = Byte();
  if (n > maxSize) n = maxSize;
  if (n > size_ - pos_) n = size_ - pos_;
  std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return s;
}

void Fail(std::string_view what) {
  std::fprintf(stderr, "FUZZ PROPERTY FAILED: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace kestrin::fuzz

// Called by libFuzzer before it reads its own flags.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Only the first --write-seeds flag is used: the seeds are written and the process exits with 0,
  // so no fuzzing runs.
  constexpr std::string_view kFlag = "--write-seeds=";
  for (int i = 1; i < *argc; ++i) {
    std::string_view arg = (*argv)[i];
    if (arg.substr(0, kFlag.size()) != kFlag) continue;
    std::string dir(arg.substr(kFlag.size()));
    std::filesystem::create_directories(dir);
    kestrin::fuzz::TSeeds seeds(dir);
    kestrin::fuzz::WriteSeeds(seeds);
    std::printf("%d seeds written to %s\n", seeds.Count(), dir.c_str());
    std::exit(0);
  }
  return 0;
}
