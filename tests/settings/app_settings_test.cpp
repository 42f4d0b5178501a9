/*
 * Tests TDataFeedSettings, which loads its Log, Connection and SOCKS sections from an ini file in
 * the program folder. The fixture points the program folder at a temp folder, so each test has its
 * own ini path. Loading writes a missing file with defaults and owner-only permissions, and fills
 * keys absent from an existing file with defaults without rewriting it. Malformed numbers are
 * replaced by defaults with a warning, and a log size below 512KB fails the load. A stream form
 * round-trips every value except AppPath, and one lock covers readers and writers across threads.
 */
#include "settings/app_settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/program_folder.h"
#include "support/test_support.h"

namespace kestrin::common {
namespace {

using platform::TMemoryStream;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The exact text Load must write when no file exists; $(APP_PATH) stays unexpanded, as the loaded
// Path shows.
const char* const kDefaultFile =
    "[Log]\n"
    "Path=$(APP_PATH)/Logs\n"
    "Size=1024\n"
    "NewEveryDay=1\n"
    "DebugLogging=0\n"
    "\n"
    "[Connection]\n"
    "Host=app1:master.tarnwick.example\n"
    "CompanyID=-1\n"
    "DataFeedID=-1\n"
    "ConnectionAttempts=-1\n"
    "RetryInterval=30\n"
    "\n"
    "[SOCKS]\n"
    "Version=0\n"
    "Authentication=0\n"
    "Host=127.0.0.1\n"
    "Port=1080\n"
    "Username=\n"
    "Password=\n";

class SettingsTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Declared after dir_ because members are built in declaration order, so the temp folder exists
  // before it becomes the program folder.
  platform::TScopedProgramFolder folder_{dir_.Path()};
  std::string IniPath() const { return dir_ / "kestrin.ini"; }
};

TEST_F(SettingsTest, NewObjectHoldsEmptyValues) {
  TDataFeedSettings s;
  EXPECT_EQ(s.Log().Path(), "");
  // Before Load, numbers are zero and strings empty, not the file defaults.
  EXPECT_EQ(s.Log().Size(), 0);
  EXPECT_FALSE(s.Log().NewEveryDay());
  EXPECT_EQ(s.Connection().CompanyID(), 0);
  EXPECT_EQ(s.SOCKS().Port(), 0);
  EXPECT_EQ(s.IniFileName(), IniPath());
}

TEST_F(SettingsTest, MissingFileIsWrittenWithDefaultsOwnerOnly) {
  TDataFeedSettings s;
  s.Load(true);
  EXPECT_EQ(ReadFile(IniPath()), kDefaultFile);
  struct stat st {};
  ASSERT_EQ(::stat(IniPath().c_str(), &st), 0);
  // The permission bits must be exactly 0600: read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(s.Log().Path(), "$(APP_PATH)/Logs");
  EXPECT_EQ(s.Log().Size(), 1024);
  EXPECT_TRUE(s.Log().NewEveryDay());
  EXPECT_FALSE(s.Log().DebugLogging());
  EXPECT_EQ(s.Connection().Host(), "app1:master.tarnwick.example");
  EXPECT_EQ(s.Connection().CompanyID(), -1);
  EXPECT_EQ(s.Connection().DataFeedID(), -1);
  EXPECT_EQ(s.Connection().ConnectionAttempts(), -1);
  EXPECT_EQ(s.Connection().RetryInterval(), 30);
  EXPECT_EQ(s.SOCKS().Version(), 0);
  EXPECT_EQ(s.SOCKS().Authentication(), 0);
  EXPECT_EQ(s.SOCKS().Host(), "127.0.0.1");
  EXPECT_EQ(s.SOCKS().Port(), 1080);
  EXPECT_EQ(s.SOCKS().Username(), "");
  EXPECT_EQ(s.SOCKS().Password(), "");

  // A second start reads it back and leaves it as it is.
  TDataFeedSettings again;
  again.Load(true);
  EXPECT_EQ(ReadFile(IniPath()), kDefaultFile);
  EXPECT_EQ(again.Connection().Host(), s.Connection().Host());
  EXPECT_EQ(again.Log().Path(), s.Log().Path());
}

TEST_F(SettingsTest, PartialFileTakesDefaultsAndIsNotRewritten) {
  // CRLF line ends are read, and the file is left byte for byte as written.
  const std::string text = "[Connection]\r\nCompanyID=12\r\n";
  WriteFile(IniPath(), text);
  TDataFeedSettings s;
  s.Load(true);
  EXPECT_EQ(s.Connection().CompanyID(), 12);
  EXPECT_EQ(s.Connection().DataFeedID(), -1);
  EXPECT_EQ(s.Log().Size(), 1024);
  EXPECT_EQ(s.SOCKS().Port(), 1080);
  EXPECT_EQ(ReadFile(IniPath()), text);
}

TEST_F(SettingsTest, ValuesFromTheFile) {
  struct Case {
    const char* log;  // the [Log] section's keys
    std::string path;
    int32_t size;
    bool newEveryDay;
  };
  const Case cases[] = {
      {"Path=<NONE>\n", "$(APP_PATH)/Logs", 1024, true},
      {"Path=D:\\Logs\n", "D:\\Logs", 1024, true},
      {"Path=/var/log/kestrin\nSize=0\n", "/var/log/kestrin", 0, true},
      {"Size=512\n", "$(APP_PATH)/Logs", 512, true},
      {"Size=abc\n", "$(APP_PATH)/Logs", 1024, true},
      {"NewEveryDay=0\n", "$(APP_PATH)/Logs", 1024, false},
      {"NewEveryDay=yes\n", "$(APP_PATH)/Logs", 1024, true},
      {"NewEveryDay=2\n", "$(APP_PATH)/Logs", 1024, true},
  };
  for (const auto& c : cases) {
    WriteFile(IniPath(), std::string("[Log]\n") + c.log + "[SOCKS]\nVersion=70000\nPassword=secret\n");
    TDataFeedSettings s;
    s.Load(true);
    EXPECT_EQ(s.Log().Path(), c.path) << c.log;
    EXPECT_EQ(s.Log().Size(), c.size) << c.log;
    EXPECT_EQ(s.Log().NewEveryDay(), c.newEveryDay) << c.log;
    // 70000 does not fit a uint16_t, so the expected value is what the cast gives: 70000 - 65536 =
    // 4464.
    EXPECT_EQ(s.SOCKS().Version(), static_cast<uint16_t>(70000));
    EXPECT_EQ(s.SOCKS().Password(), "secret");
  }
}

TEST_F(SettingsTest, MalformedNumbersTakeTheirDefaultsWithAWarningEach) {
  WriteFile(IniPath(),
            "[Log]\nSize=1O24\nNewEveryDay=yes\n[Connection]\nCompanyID=12\nRetryInterval=30s\n"
            "[SOCKS]\nPort=\nPassword=not-a-number\n");
  TDataFeedSettings s;
  s.Load(true);
  EXPECT_EQ(s.Log().Size(), 1024);
  EXPECT_TRUE(s.Log().NewEveryDay());
  EXPECT_EQ(s.Connection().CompanyID(), 12);
  EXPECT_EQ(s.Connection().RetryInterval(), 30);
  const std::string file = "Settings file \"" + IniPath() + "\": ";
  // Each warning names the file, section, key, bad value and the default used, in file order.
  EXPECT_EQ(s.LoadWarnings(), (std::vector<std::string>{
                                  file + "[Log] Size=1O24 is not a number; the default 1024 is used",
                                  file + "[Log] NewEveryDay=yes is not a number; the default 1 is used",
                                  file + "[Connection] RetryInterval=30s is not a number; the default 30 is used",
                              }));
  WriteFile(IniPath(), kDefaultFile);
  s.Load(true);
  EXPECT_TRUE(s.LoadWarnings().empty()) << "a later load starts afresh";
}

TEST_F(SettingsTest, LogSizeBelowMinimumFailsTheLoad) {
  for (const char* size : {"100", "511", "-1"}) {
    WriteFile(IniPath(), std::string("[Log]\nSize=") + size + "\n");
    TDataFeedSettings s;
    try {
      s.Load(true);
      ADD_FAILURE() << size << " was accepted";
    } catch (const ESettingsError& e) {
      // The message gives the rejected size and the 512KB minimum, and "-1" fails the same way.
      EXPECT_EQ(e.what(), "Log size " + std::string(size) + "KB is below minimum (512KB)");
    }
  }
  // The setter keeps the held value on failure and accepts the same value again.
  TDataFeedSettings s;
  s.Log().SetSize(2048);
  EXPECT_THROW(s.Log().SetSize(100), ESettingsError);
  EXPECT_EQ(s.Log().Size(), 2048);
}

TEST_F(SettingsTest, MissingFileInUnwritableFolderFails) {
  // The program folder does not exist, so writing the default file fails with EIniFileError.
  platform::TScopedProgramFolder gone(dir_ / "no-such-folder");
  TDataFeedSettings s;
  EXPECT_THROW(s.Load(true), platform::EIniFileError);
}

TEST_F(SettingsTest, StreamFormRoundTripsInItsOrder) {
  TDataFeedSettings out;
  out.Load(true);
  out.SetDisplayName("Feed");
  out.SetVersion("1.2.3.4");
  out.SetAppPath("/opt/kestrin/");
  out.SOCKS().SetPassword("pw");
  TMemoryStream s;
  ThvStreamInt w(s);
  out.SaveToStream(w);
  // DisplayName and Version lead; AppPath is not part of it.
  EXPECT_EQ(testing::ToHex(s.Bytes().substr(0, 7)), "02 04 46 65 65 64 02");
  s.SetPosition(0);
  TDataFeedSettings in;
  ThvStreamInt r(s);
  in.LoadFromStream(r);
  // Reading must consume exactly the bytes that were written.
  EXPECT_EQ(s.Remaining(), 0);
  EXPECT_EQ(in.DisplayName(), "Feed");
  EXPECT_EQ(in.Version(), "1.2.3.4");
  EXPECT_EQ(in.AppPath(), "");
  EXPECT_EQ(in.Log().Size(), 1024);
  EXPECT_EQ(in.Connection().Host(), out.Connection().Host());
  EXPECT_EQ(in.SOCKS().Port(), 1080);
  EXPECT_EQ(in.SOCKS().Password(), "pw");
}

TEST_F(SettingsTest, ReadersAndWritersShareOneLock) {
  TDataFeedSettings s;
  s.Load(true);
  s.Connection().SetHost("a");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      std::string host = s.Connection().Host();
      // The reader may see only one of the two whole values; any other string counts as bad.
      if (host != "a" && host != "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb") ++bad;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    s.Connection().SetHost(i % 2 ? "a" : "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    // Setting the log size in the same loop makes writes to two sections race with the reader.
    s.Log().SetSize(i % 2 ? 1024 : 2048);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace kestrin::common
