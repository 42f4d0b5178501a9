/*
 * Tests the crash reporter: numbered report file names per day, the report header, the short class
 * name reported for an exception, and the report file a fatal signal writes. It also tests the
 * global registry of exception handlers, which HandleException calls in turn until one sets
 * handled. Handlers are registered by id, so each test unregisters what it registers to keep the
 * other tests unaffected. Unregistering waits for a call under way on another thread, but not when
 * a handler unregisters itself.
 */
#include "platform/crash_reporter.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <stdexcept>

#include "platform/date_time.h"
#include "platform/event.h"
#include "support/test_support.h"

namespace kestrin::platform {
namespace {

using kestrin::testing::ReadFile;
using kestrin::testing::TempDir;

namespace inner {
class ESample : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
}  // namespace inner

TEST(CrashReporterTest, TwoReportsOnOneDayTakeConsecutiveNumbers) {
  TempDir dir;
  TDateTime now = EncodeDateTime(2026, 12, 12, 14, 5, 9, 7);
  std::string base = ExceptionReportBase(dir.Path(), now);
  // The base holds the folder and the day as ddmmyyyy, here 12122026; each file then adds its own
  // number and extension.
  EXPECT_EQ(base, dir.Path() + "/d_exception_report_12122026_");
  std::string first = WriteNumberedFile(base, "e", "one");
  // The second write finds 00001 taken and moves on to 00002.
  std::string second = WriteNumberedFile(base, "e", "two");
  EXPECT_EQ(first, base + "00001.e");
  EXPECT_EQ(second, base + "00002.e");
  EXPECT_EQ(ReadFile(first), "one");
  EXPECT_EQ(ReadFile(second), "two");
  // A gap is filled: the first free number is taken, never 00000.
  std::filesystem::remove(first);
  EXPECT_EQ(WriteNumberedFile(base, "e", "three"), base + "00001.e");
}

TEST(CrashReporterTest, UnwritableFolderRaises) {
  // A folder that cannot be written raises an error rather than returning a name.
  EXPECT_THROW(WriteNumberedFile("/nonexistent-folder/x_", "e", "text"), std::runtime_error);
}

TEST(CrashReporterTest, HeaderCarriesTitleAndEnglishTime) {
  TDateTime now = EncodeDateTime(2026, 12, 12, 14, 5, 9, 7);
  // Milliseconds take three digits, so 7 prints as 007, and the weekday and month names are
  // English.
  EXPECT_EQ(ExceptionReportHeader("Tarnwick Data Feed", now), "Tarnwick Data Feed :: Sat 12 Dec 2026, 14:05:09:007");
}

TEST(CrashReporterTest, UnregisteringWaitsForACallUnderWayAndMayComeFromWithin) {
  TEvent entered;
  TEvent release;
  std::atomic<bool> callEnded{false};
  auto state = std::make_unique<int>(7);  // what the handler uses; freed once unregistered
  int id = RegisterExceptionActionHandler([&](int, const std::string&, bool& handled) {
    entered.SetEvent();
    // The handler blocks here until release is set, keeping its call under way while another
    // thread unregisters it.
    release.WaitFor(kInfinite);
    EXPECT_EQ(*state, 7);
    callEnded = true;
    handled = true;
  });
  // HandleException runs on a thread of its own, so the test can unregister while the handler is
  // still inside its call.
  std::thread reporter([] { HandleException(std::make_exception_ptr(std::runtime_error("late"))); });
  ASSERT_TRUE(entered.WaitFor(10000));
  std::atomic<bool> unregistered{false};
  std::thread owner([&] {
    UnregisterExceptionActionHandler(id);
    unregistered = true;
  });
  // Nothing sets release during this wait, so it only gives the owner thread a short pause to
  // reach the unregister call.
  EXPECT_FALSE(release.WaitFor(20)) << "give the unregistering a moment to overtake the call";
  EXPECT_FALSE(unregistered.load()) << "the handler is still running";
  release.SetEvent();
  owner.join();
  EXPECT_TRUE(callEnded.load());
  // The state may be freed here because the unregister returned only after the handler's call had
  // ended.
  state.reset();
  reporter.join();

  // A handler that unregisters itself does not wait for its own call.
  int self = 0;
  self = RegisterExceptionActionHandler([&](int, const std::string&, bool& handled) {
    UnregisterExceptionActionHandler(self);
    handled = true;
  });
  // The self-removing handler runs once here and takes itself out without waiting on its own call.
  HandleException(std::make_exception_ptr(std::runtime_error("once")));
  int calls = 0;
  int counter = RegisterExceptionActionHandler([&](int, const std::string&, bool& handled) {
    ++calls;
    handled = true;
  });
  // Only the counting handler remains registered, so it alone sees this report.
  HandleException(std::make_exception_ptr(std::runtime_error("twice")));
  UnregisterExceptionActionHandler(counter);
  EXPECT_EQ(calls, 1) << "the self-removed handler is gone";
}

TEST(CrashReporterTest, HandlersReceiveTheReportUntilOneTakesIt) {
  std::string seen;
  int seenAction = 0;
  int calls = 0;
  int first = RegisterExceptionActionHandler([&](int action, const std::string& report, bool& handled) {
    seenAction = action;
    seen = report;
    ++calls;
    handled = true;
  });
  // This handler never sets handled, so it would run only if the first handler left handled false.
  int second = RegisterExceptionActionHandler([&](int, const std::string&, bool&) { ++calls; });
  try {
    throw inner::ESample("it broke");
  } catch (...) {
    // Called without an argument inside a catch block, HandleException reports the exception being
    // handled.
    HandleException();
  }
  UnregisterExceptionActionHandler(first);
  UnregisterExceptionActionHandler(second);
  EXPECT_EQ(calls, 1);
  // The action passed to every handler here is the report action.
  EXPECT_EQ(seenAction, kCrashActionReport);
  // Report lines end in CR LF, and the class name has lost its inner namespace.
  EXPECT_NE(seen.find("Exception class: ESample\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Message: it broke\r\n"), std::string::npos);
  EXPECT_NE(seen.find("Thread: "), std::string::npos);
  EXPECT_NE(seen.find("Backtrace:\r\n"), std::string::npos);
}

TEST(CrashReporterTest, ClassNameLosesItsNamespace) {
  inner::ESample sample("x");
  EXPECT_EQ(ExceptionClassName(sample), "ESample");
  // General failures carry the design's general class name, not a C++ one.
  EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), "Exception");
  EXPECT_EQ(ExceptionClassName(std::exception()), "Exception");
  EXPECT_EQ(ExceptionClassName(EGeneralException("Auth Error")), "Exception");
  struct ELinkFailure : EGeneralException {
    using EGeneralException::EGeneralException;
  };
  EXPECT_EQ(ExceptionClassName(ELinkFailure("Invalid IP")), "Exception") << "derived general failures too";
  EXPECT_EQ(ExceptionClassName(std::out_of_range("x")), "out_of_range") << "a class of its own keeps its name";
}

TEST(CrashReporterDeathTest, FatalSignalWritesAReportFile) {
  // The fork style keeps the parent's folder in the child.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  EXPECT_EXIT(
      {
        InstallFatalSignalHandlers(dir.Path(), "Tarnwick Data Feed");
        ::raise(SIGABRT);
      },
      ::testing::KilledBySignal(SIGABRT), "");
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(dir.Path())) names.push_back(entry.path().filename());
  // Exactly one report is written, numbered 00001 because the folder starts out empty.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("d_exception_report_", 0), 0u);
  // The name's length matches the pattern's, with the date taking the eight places of ddmmyyyy.
  EXPECT_EQ(names[0].size(), std::string("d_exception_report_ddmmyyyy_00001.e").size());
  EXPECT_EQ(names[0].substr(names[0].size() - 7), "00001.e");
  std::string text = ReadFile(dir / names[0]);
  EXPECT_EQ(text.rfind("Tarnwick Data Feed :: ", 0), 0u) << text;
  // A blank line separates the header from the body, and the signal's name takes the place of the
  // class name.
  EXPECT_NE(text.find("\r\n\r\nException class: SIGABRT\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Thread: id "), std::string::npos);
  EXPECT_NE(text.find("Backtrace:\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kestrin::platform
