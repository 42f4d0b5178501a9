/*
 * Shared test helpers: a temporary folder removed with its contents, a program launcher with a
 * chosen environment and output files, a polling wait stretched for sanitizer builds, file and hex
 * helpers, and a manual clock. FakeClock keeps a local date-time and a millisecond tick count
 * under one mutex, and Advance moves both by the same amount.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/stream.h"
#include "support/sanitizers.h"

extern char** environ;

namespace kestrin::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kestrin-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the new folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(path_, ec);
}

int SpawnProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& folder, const SpawnOptions& options) {
  std::vector<std::string> envText;
  // The parent's environment is copied, except for names that env sets, and env's entries are
  // added after it, so env takes precedence.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
  }
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  // posix_spawn takes non-const char pointers, so the arguments and environment are copied into
  // strings this function owns.
  std::vector<std::string> argText = argv;
  std::vector<char*> args, envp;
  for (auto& a : argText) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.input >= 0) posix_spawn_file_actions_adddup2(&actions, options.input, STDIN_FILENO);
  // The program's stdout and stderr are created or truncated in folder; stdin is replaced only
  // when options.input is 0 or more.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder + "/" + options.output).c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder + "/" + options.errors).c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // An empty mask stops the child from inheriting signals blocked in the test's thread.
  posix_spawnattr_setsigmask(&attr, &none);
  int flags = POSIX_SPAWN_SETSIGMASK;
  // Resets SIGPIPE and SIGTERM to their defaults, since an ignored disposition, such as the
  // SIGPIPE the feeder fixture ignores, would otherwise carry over into the child.
  if (options.defaultSignals) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  posix_spawnattr_setflags(&attr, static_cast<short>(flags));
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  int rc = posix_spawn(&pid, argText[0].c_str(), &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + Slowed(deadline);
  for (;;) {
    if (condition()) return true;
    // One last check after the deadline counts a condition that came true during the final sleep.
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

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains from does not loop:
  // Replace("aa", "a", "aa") gives "aaaa".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// "a\nb\nc" with count 2 gives "a\nb\n". With fewer lines than count, end becomes npos and the
// whole text comes back.
std::string FirstLines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int line = 0; line < count && end != std::string::npos; ++line) {
    end = text.find('\n', end);
    if (end != std::string::npos) ++end;
  }
  return text.substr(0, end);
}

// Decodes pairs of hex digits and skips every other character, so "0A 1b" gives the bytes 0x0A and
// 0x1B. An unpaired last digit is dropped.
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
  // TDateTime counts days, so milliseconds are divided by the milliseconds in a day.
  now_ += static_cast<double>(by.count()) / platform::kMSecsPerDay;
  ticks_ += by.count();
}
void FakeClock::Set(platform::TDateTime local) {
  std::lock_guard lock(mutex_);
  // Ticks move forward only when the date does, so setting an earlier time never makes TickMs go
  // back.
  if (local > now_) ticks_ += static_cast<int64_t>((local - now_) * platform::kMSecsPerDay);
  now_ = local;
}

}  // namespace kestrin::testing
