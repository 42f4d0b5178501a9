#pragma once
// Helpers shared by the test programs: temporary folders, waiting on a
// condition with a deadline, fixtures, and a clock moved by hand.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/date_time.h"

namespace kestrin::testing {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Path of a name inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Polls condition until it holds or the deadline passes; true when it held.
// The deadline is the plain build's: the sanitizer builds, several times
// slower, wait kSlowdown times as long (support/sanitizers.h). A deadline
// only costs time when the condition never holds, so it leaves room for a
// machine busy with other work.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// How SpawnProgram connects a program's standard streams and which signals
// it starts with.
struct SpawnOptions {
  // A descriptor that becomes its standard input; -1 leaves this process's.
  int input = -1;
  // The files in folder that take its standard output and error.
  std::string output = "stdout.txt";
  std::string errors = "stderr.txt";
  // SIGPIPE and SIGTERM at their defaults (the test process may ignore
  // signals the program must receive); false leaves them as inherited.
  bool defaultSignals = true;
};

// Starts argv[0] with this process's environment overridden by env, its
// standard output and error in folder/stdout.txt and folder/stderr.txt (or
// the files options name), no signal blocked and SIGPIPE and SIGTERM at
// their defaults unless options say otherwise. Answers the child's pid, or
// -1 when it could not be started.
int SpawnProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& folder, const SpawnOptions& options = {});

// Full path of a file under tests/fixtures.
std::string FixturePath(const std::string& relative);
std::string ReadFixture(const std::string& relative);

// Writes bytes to a file, creating parent folders.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// text with every occurrence of from (not empty) replaced by to, left to right.
std::string Replace(std::string text, const std::string& from, const std::string& to);
// The first count lines of text, each with its line end (the whole text when
// it has fewer).
std::string FirstLines(const std::string& text, int count);

// Bytes from a hex string such as "02 7F" (blanks ignored).
std::string Hex(const std::string& hex);
// Hex text of bytes, upper case, separated by blanks.
std::string ToHex(const std::string& bytes);

// A clock that only moves when told. Thread-safe.
class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(platform::TDateTime start = platform::EncodeDateTime(2026, 1, 15, 10, 0, 0, 0)) : now_(start) {}
  platform::TDateTime Now() const override;
  platform::TDateTime UtcNow() const override;
  int64_t TickMs() const override;
  // Moves local time, UTC and ticks forward together.
  void Advance(std::chrono::milliseconds by);
  void Set(platform::TDateTime local);

 private:
  mutable std::mutex mutex_;
  platform::TDateTime now_;
  int64_t ticks_ = 1000000;
};

}  // namespace kestrin::testing
