#include "support/test_support.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/stream.h"

namespace kestrin::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kestrin-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string FixturePath(const std::string& relative) { return std::string(KESTRIN_FIXTURES_DIR) + "/" + relative; }

std::string ReadFixture(const std::string& relative) { return platform::ReadFileBytes(FixturePath(relative)); }

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  platform::WriteFileBytes(path, bytes);
}

std::string ReadFile(const std::string& path) { return platform::ReadFileBytes(path); }

std::string Hex(const std::string& hex) {
  std::string out;
  int nibble = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out += static_cast<char>(nibble * 16 + v);
      nibble = -1;
    }
  }
  return out;
}

std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

platform::TDateTime FakeClock::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}
platform::TDateTime FakeClock::UtcNow() const {
  std::lock_guard lock(mutex_);
  return now_;
}
int64_t FakeClock::TickMs() const {
  std::lock_guard lock(mutex_);
  return ticks_;
}
void FakeClock::Advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  now_ += static_cast<double>(by.count()) / platform::kMSecsPerDay;
  ticks_ += by.count();
}
void FakeClock::Set(platform::TDateTime local) {
  std::lock_guard lock(mutex_);
  if (local > now_) ticks_ += static_cast<int64_t>((local - now_) * platform::kMSecsPerDay);
  now_ = local;
}

}  // namespace kestrin::testing
