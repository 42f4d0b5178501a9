#pragma once
// What every fuzz target shares: the refusal rule, a reader that splits the
// fuzzer's bytes into typed pieces, and the seed writer.
//
// A target defines LLVMFuzzerTestOneInput and kestrin::fuzz::WriteSeeds. Run
// with --write-seeds=DIR, the target writes its seeds (made by the project's
// own writers, plus fixtures) into DIR and exits instead of fuzzing.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrin::fuzz {

// Collects named seed inputs into the folder given on the command line.
class TSeeds {
 public:
  explicit TSeeds(std::string dir) : dir_(std::move(dir)) {}
  void Add(const std::string& name, const std::string& bytes);
  // Every file under tests/fixtures/<folder> (recursively).
  void AddFixtures(const std::string& folder);
  // The booking fixtures under tests/fixtures/<folder> (their TWPNR goldens
  // left out) with their lines ended by LF, by CR and by CR CR LF, and
  // without the blanks that end their lines: the forms a file takes on its
  // way to the service.
  void AddFixtureLineEnds(const std::string& folder);
  int Count() const { return count_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  int count_ = 0;
};

// The bytes of tests/fixtures/<relative>; raises std::runtime_error when missing.
std::string ReadFixture(const std::string& relative);

// Defined by each target.
void WriteSeeds(TSeeds& seeds);

// The fuzzer's bytes taken piece by piece; past the end every piece is zero
// or empty, so a target never reads outside the input.
class TFuzzInput {
 public:
  TFuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  uint64_t U64() { return U32() | (static_cast<uint64_t>(U32()) << 32); }
  double Double();
  // A piece of at most maxSize bytes, its length taken from one byte.
  std::string Text(std::size_t maxSize = 255);
  std::string Rest() {
    std::string s(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return s;
  }
  bool Empty() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Runs body; the project's refusals of bad input (its exceptions all derive
// from std::runtime_error) are the expected outcome. Any other exception
// escapes and stops the fuzzer as a finding.
template <class F>
void Refusable(F&& body) {
  try {
    body();
  } catch (const std::runtime_error&) {}
}

// Stops the run with a message when a property a decoder promises fails.
[[noreturn]] void Fail(std::string_view what);

}  // namespace kestrin::fuzz
