/*
 * Drives the file log end to end. Messages logged from any thread are queued, and a writer thread
 * drains the queue into files named from a prefix, the day and the first free four-digit number.
 * Deactivation writes out whatever was queued before the file closes. A fake clock fixes every
 * timestamp and file name. Files are checked after deactivation or by polling, since writing
 * happens off the calling thread. Further cases cover debug filtering, formatting, rollover by
 * size and by day, a vanished folder, binary mode, path expansion, and names taken between
 * choosing and creating a file.
 */
#include "logging/hv_file_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/program_folder.h"
#include "support/test_support.h"

namespace kestrin::common {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::ReadFile;
using testing::TempDir;
using testing::WaitUntil;

// Splits on CR LF only; a trailing piece without CR LF gets a marker appended, so an unterminated
// last line fails any exact comparison.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Sorted so that comparisons do not depend on the order in which the directory lists its entries.
std::vector<std::string> LogFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FileLogTest : public ::testing::Test {
 protected:
  // Every test uses prefix D, one file per day, text lines and, unless told otherwise, a 1024 KB
  // size limit; 0 turns the size limit off.
  void Configure(THvFileLog& log, int32_t maxSizeKB = 1024) {
    log.Writer().Prefix = "D";
    log.Writer().SetPath(folder);
    log.Writer().MaxSizeKB = maxSizeKB;
    log.Writer().NewEveryDay = true;
    log.Writer().TextMode = true;
  }
  bool FileHolds(const std::string& name, const std::string& text) {
    // Polls because the writer thread writes some time after Log returns.
    return WaitUntil([&] {
      std::error_code ec;
      return fs::exists(folder + "/" + name, ec) && ReadFile(folder + "/" + name).find(text) != std::string::npos;
    });
  }

  TempDir dir;
  // Two levels below the temporary folder, so Activate has to create missing parents.
  std::string folder = dir / "logs/service";
  // A fixed clock makes every timestamp and file name predictable; tests move it only through Set
  // or Advance.
  FakeClock clock{platform::EncodeDateTime(2026, 1, 15, 10, 0, 0, 0)};
};

TEST_F(FileLogTest, LinesFromSeveralThreadsAllReachTheFileInTheirFormat) {
  THvFileLog log(clock);
  Configure(log);
  log.Activate();
  EXPECT_TRUE(fs::is_directory(folder)) << "the folder is created with its parents";
  constexpr int kThreads = 4, kEach = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Four threads race on one log, so lines from different threads may interleave in any order.
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kEach; ++i) {
        log.Log("thread " + std::to_string(t) + " line " + std::to_string(i), THvLogType::ltDatabase,
                THvLogPriority::lpError);
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto started = std::chrono::steady_clock::now();
  log.Deactivate();  // everything queued is written before the file closes
  // Deactivate must return within kStopTimeoutMs even with a thousand lines possibly still queued.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(THvThreadLog::kStopTimeoutMs));

  ASSERT_EQ(LogFiles(folder), std::vector<std::string>{"D_2026_01_15_0000.log"});
  const auto lines = Lines(ReadFile(folder + "/D_2026_01_15_0000.log"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach)) << lines.front() << "\n" << lines.back();
  // Type names are padded to ten characters and priority names to eight, each followed by a comma
  // and a space.
  const std::string prefix = "2026-01-15 10:00:00:000, Database  , Error   , thread ";
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines) {
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str() + prefix.size(), "%d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    // next holds the line number each thread should write next, so any reordering within one
    // thread fails here.
    EXPECT_EQ(i, next[t]++) << "each thread's lines keep their order";
  }
}

TEST_F(FileLogTest, DebugMessagesOnlyWithDebugLogging) {
  THvFileLog log(clock);
  Configure(log);
  // Logged before Activate, so the message is dropped rather than held for later.
  log.Log("before activation");
  log.Activate();
  // Lines of the debug type are dropped while debug logging is off.
  log.Log("hidden", THvLogType::ltDebug);
  log.SetDebugLogging(true);
  log.Log("shown", THvLogType::ltDebug);
  log.Deactivate();
  // This one is dropped too; the file holds only the one debug line, at the default Normal
  // priority.
  log.Log("after deactivation");
  const auto lines = Lines(ReadFile(folder + "/D_2026_01_15_0000.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(", Debug     , Normal  , shown"), std::string::npos) << lines[0];
}

TEST_F(FileLogTest, LogFmtFormatsItsArgumentsIntoOneLine) {
  THvFileLog log(clock);
  Configure(log);
  log.Activate();
  // The arguments are a list of variants matched to the format in order.
  log.LogFmt("Connecting to %s:%d - attempt %d of %d", {std::string("app1.example"), 443, 2, 5}, THvLogType::ltKbm,
             THvLogPriority::lpWarning);
  log.LogFmt("%d files to submit", {3});
  // A string for %d raises EConvertError in the caller and nothing is queued, so the file still
  // has two lines.
  EXPECT_THROW(log.LogFmt("%d files to submit", {std::string("three")}), platform::EConvertError);
  log.Deactivate();
  const auto lines = Lines(ReadFile(folder + "/D_2026_01_15_0000.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2026-01-15 10:00:00:000, kbm       , Warning , Connecting to app1.example:443 - attempt 2 of 5");
  // Without a type or priority, the line is General and Normal.
  EXPECT_EQ(lines[1], "2026-01-15 10:00:00:000, General   , Normal  , 3 files to submit");
}

TEST_F(FileLogTest, EachStartTakesTheFirstFreeNumberOfTheDay) {
  THvFileLog log(clock);
  Configure(log);
  log.Activate();
  log.Deactivate();
  log.Activate();
  log.Deactivate();
  // Each Activate opens a new file, so two starts on one day take numbers 0000 and 0001.
  EXPECT_EQ(LogFiles(folder), (std::vector<std::string>{"D_2026_01_15_0000.log", "D_2026_01_15_0001.log"}));
  // Once 0000 is deleted it is free again, and the next start picks it instead of 0002.
  fs::remove(folder + "/D_2026_01_15_0000.log");
  log.Activate();
  EXPECT_EQ(log.Writer().FileName(), folder + "/D_2026_01_15_0000.log");
  log.Deactivate();

  THvLogFileWriter bare(clock);
  bare.SetPath(folder);
  // NewFileName returns only the name, without the folder.
  EXPECT_EQ(bare.NewFileName(), "2026_01_15_0000.log") << "no prefix, no leading underscore";
}

// A writer whose first guess of a free name is overtaken before the file is
// made: something appears under that name between the check and the create.
class RacedWriter : public THvLogFileWriter {
 public:
  // plant is called once, with the full path of the first name chosen, before Open creates the
  // file.
  RacedWriter(const platform::Clock& clock, std::function<void(const std::string&)> plant)
      : THvLogFileWriter(clock), plant_(std::move(plant)) {}
  std::string NewFileName() override {
    std::string name = THvLogFileWriter::NewFileName();
    // Only the first guess is disturbed, so the retry with the next number finds a free name.
    if (!planted_) {
      planted_ = true;
      plant_(Folder() + "/" + name);
    }
    return name;
  }

 private:
  std::function<void(const std::string&)> plant_;
  bool planted_ = false;
};

TEST_F(FileLogTest, ANameTakenBeforeTheCreateIsLeftAloneAndTheNextNumberIsUsed) {
  const std::string target = dir / "precious.txt";
  const struct {
    const char* what;
    std::function<void(const std::string&)> plant;
    bool isLink;
  } cases[] = {
      {"a link planted to empty its target", [&](const std::string& name) { fs::create_symlink(target, name); }, true},
      {"a dangling link, which would create its target",
       [&](const std::string& name) { fs::create_symlink(dir / "nowhere.txt", name); }, true},
      {"a file of another writer", [](const std::string& name) { testing::WriteFile(name, "other writer\n"); }, false},
  };
  // Each case gets its own folder and a freshly written target file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir own;
    folder = own / "logs";
    testing::WriteFile(target, "keep me\n");
    RacedWriter writer(clock, c.plant);
    writer.Prefix = "D";
    writer.SetPath(folder);
    writer.TextMode = true;
    // Open must still succeed, moving past the occupied 0000 to 0001.
    ASSERT_TRUE(writer.Open());
    EXPECT_EQ(writer.FileName(), folder + "/D_2026_01_15_0001.log");
    THvTWLogMessage message;
    message.Time = clock.Now();
    message.Text = "written";
    writer.Write(message);
    writer.Close();
    // The writer neither followed the link into its target nor created the dangling link's target,
    // and it left the planted entry itself in place.
    EXPECT_EQ(ReadFile(target), "keep me\n");
    EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
    EXPECT_EQ(fs::is_symlink(folder + "/D_2026_01_15_0000.log"), c.isLink);
    EXPECT_NE(ReadFile(folder + "/D_2026_01_15_0001.log").find("written"), std::string::npos);
  }
}

TEST_F(FileLogTest, DeactivationWhileThreadsLogLeavesNoMessageQueuedUnwritten) {
  THvFileLog log(clock);
  // A zero limit keeps rollover out of the way, so only the hand-off between queue and writer is
  // under test.
  Configure(log, 0);
  for (int round = 0; round < 30; ++round) {
    log.Activate();
    std::atomic<bool> go{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        while (go.load()) log.Log("busy");
      });
    }
    // Deactivate runs only once messages are queued, so it always meets a backlog; 30 rounds give
    // a race more chances to show.
    ASSERT_TRUE(WaitUntil([&] { return !log.Queue().Lock().Empty(); }));
    log.Deactivate();
    // Deactivate drains the queue completely even while producers keep adding to it.
    EXPECT_TRUE(log.Queue().Lock().Empty()) << "round " << round;
    go = false;
    for (auto& t : threads) t.join();
    // The threads went on calling Log after Deactivate returned, and none of those calls queued
    // anything.
    EXPECT_TRUE(log.Queue().Lock().Empty()) << "nothing accepted after the deactivation";
  }
}

TEST_F(FileLogTest, RepeatedActivationOrDeactivationRaises) {
  THvFileLog log(clock);
  Configure(log);
  // Deactivate before any Activate raises ELogError; the inner catch checks the message and
  // rethrows, so EXPECT_THROW still sees the type.
  EXPECT_THROW(
      {
        try {
          log.Deactivate();
        } catch (const ELogError& e) {
          EXPECT_STREQ(e.what(), "Log already deactive");
          throw;
        }
      },
      ELogError);
  log.Activate();
  EXPECT_THROW(
      {
        try {
          // A second Activate while the log is active raises too.
          log.Activate();
        } catch (const ELogError& e) {
          EXPECT_STREQ(e.what(), "Log already active");
          throw;
        }
      },
      ELogError);
}

TEST_F(FileLogTest, RollsOverOnSizeAfterTheMessageThatPassedTheLimit) {
  // 1 KB exercises rollover; 0 means no limit, so everything lands in one file.
  for (int32_t maxKB : {1, 0}) {
    SCOPED_TRACE(maxKB);
    TempDir own;
    folder = own / "logs";
    THvFileLog log(clock);
    Configure(log, maxKB);
    log.Activate();
    const std::string text(100, 'x');
    for (int i = 0; i < 25; ++i) log.Log(text);  // 25 lines of 145 bytes
    log.Deactivate();
    const auto files = LogFiles(folder);
    if (maxKB == 0) {
      EXPECT_EQ(files.size(), 1u) << "no size limit";
      continue;
    }
    // A file is closed only after the write that brings it to 1024 bytes or more, so each full
    // file holds the fewest whole lines that reach 1024; 25 lines fill three such files and start
    // a fourth.
    ASSERT_EQ(files, (std::vector<std::string>{"D_2026_01_15_0000.log", "D_2026_01_15_0001.log",
                                               "D_2026_01_15_0002.log", "D_2026_01_15_0003.log"}));
    for (std::size_t i = 0; i + 1 < files.size(); ++i) {
      const auto size = fs::file_size(folder + "/" + files[i]);
      EXPECT_GE(size, 1024u);
      // Taking away one line brings each full file back under the limit.
      EXPECT_LT(size - 145, 1024u) << "the limit is passed by one message at most";
    }
  }
}

TEST_F(FileLogTest, AMessageAfterMidnightGoesToAFileOfTheNewDay) {
  // The clock starts 100 ms before midnight.
  clock.Set(platform::EncodeDateTime(2026, 1, 15, 23, 59, 59, 900));
  THvFileLog log(clock);
  Configure(log);
  log.Activate();
  log.Log("before midnight");
  // Waiting here makes sure the first line is written while the clock still reads the old day.
  ASSERT_TRUE(FileHolds("D_2026_01_15_0000.log", "before midnight"));
  // 200 ms later the clock reads 100 ms past midnight, so the next line carries the new day's time
  // and opens the new day's file at number 0000.
  clock.Advance(std::chrono::milliseconds(200));
  log.Log("after midnight");
  log.Deactivate();
  EXPECT_EQ(LogFiles(folder), (std::vector<std::string>{"D_2026_01_15_0000.log", "D_2026_01_16_0000.log"}));
  EXPECT_EQ(ReadFile(folder + "/D_2026_01_16_0000.log")
                .rfind("2026-01-16 00:00:00:100, General   , Normal  , after midnight", 0),
            0u);
}

TEST_F(FileLogTest, WriterSurvivesItsFolderBeingRemovedAndResumesWhenItReturns) {
  THvFileLog log(clock);
  Configure(log);
  log.Activate();
  log.Log("first");
  ASSERT_TRUE(FileHolds("D_2026_01_15_0000.log", "first"));
  // The folder vanishes after the file was opened.
  fs::remove_all(folder);
  log.Log("lost while the folder is missing");
  // The queue emptying shows the line was taken and dropped without stopping the writer.
  ASSERT_TRUE(WaitUntil([&] { return log.Queue().LockQueue().Empty(); }));
  fs::create_directories(folder);
  log.Log("back again");
  // The next line lands in 0000 again, the first free number in the recreated, empty folder.
  ASSERT_TRUE(FileHolds("D_2026_01_15_0000.log", "back again"));
  EXPECT_FALSE(log.Thread()->Finished()) << "the writer thread keeps going";
  log.Deactivate();
}

TEST_F(FileLogTest, BinaryModeWritesTheBinaryForm) {
  THvFileLog log(clock);
  Configure(log);
  log.Writer().TextMode = false;
  log.Activate();
  log.Log("bin", THvLogType::ltKbm, THvLogPriority::lpHigh);
  log.Deactivate();
  // In binary mode the file holds the message's binary form with no line ending: exactly one
  // message and no bytes after it.
  platform::TMemoryStream stream(ReadFile(folder + "/D_2026_01_15_0000.log"));
  THvTWLogMessage m;
  m.LoadFromStream(stream);
  EXPECT_EQ(m.Text, "bin");
  EXPECT_EQ(m.LogType, THvLogType::ltKbm);
  EXPECT_EQ(m.Priority, THvLogPriority::lpHigh);
  EXPECT_EQ(m.Time, clock.Now());
  EXPECT_EQ(stream.Remaining(), 0);
}

TEST_F(FileLogTest, PathsExpandTheProgramFolderAndBadFoldersRaise) {
  platform::TScopedProgramFolder program(dir.Path() + "/prog/");
  // $(APP_PATH) is replaced by the program folder without doubling its trailing slash, and the
  // match is case-sensitive.
  EXPECT_EQ(THvLogFileWriter::ExpandPath("$(APP_PATH)/Logs"), dir.Path() + "/prog/Logs");
  EXPECT_EQ(THvLogFileWriter::ExpandPath("$(app_path)/Logs"), "$(app_path)/Logs");
  // Backslashes become forward slashes only when the macro was expanded; the lowercase form comes
  // back untouched, backslash and all.
  EXPECT_EQ(THvLogFileWriter::ExpandPath("$(APP_PATH)\\Logs"), dir.Path() + "/prog/Logs");
  EXPECT_EQ(THvLogFileWriter::ExpandPath("$(APP_PATH)\\Logs\\Service"), dir.Path() + "/prog/Logs/Service");
  EXPECT_EQ(THvLogFileWriter::ExpandPath("$(app_path)\\Logs"), "$(app_path)\\Logs");

  THvLogFileWriter writer(clock);
  writer.SetPath("$(APP_PATH)/Logs/");
  // Path keeps the text as given minus its trailing separator, while Folder holds the expanded
  // form, which SetPath creates.
  EXPECT_EQ(writer.Path(), "$(APP_PATH)/Logs");
  EXPECT_EQ(writer.Folder(), dir.Path() + "/prog/Logs");
  EXPECT_TRUE(fs::is_directory(writer.Folder()));
  writer.SetPath("$(APP_PATH)\\Logs\\");
  EXPECT_EQ(writer.Path(), "$(APP_PATH)\\Logs");
  EXPECT_EQ(writer.Folder(), dir.Path() + "/prog/Logs");

  testing::WriteFile(dir / "plain-file", "x");
  try {
    // A folder below a regular file cannot be created, so SetPath raises ELogError naming the path
    // as given.
    writer.SetPath(dir / "plain-file/Logs");
    FAIL() << "no exception";
  } catch (const ELogError& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid log path: " + (dir / "plain-file/Logs"));
  }
}

}  // namespace
}  // namespace kestrin::common
