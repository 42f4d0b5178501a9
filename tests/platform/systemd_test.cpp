/*
 * Tests SdNotify, SystemdUnitText and TSystemdInstaller. SdNotify sends the state as a datagram to
 * the socket named in NOTIFY_SOCKET. SystemdUnitText builds the unit text from a TServiceUnit: it
 * quotes paths, doubles % and escapes environment values, and raises EServiceInstallError for any
 * value that could break a line or name something other than one account. The installer writes the
 * unit file and then runs systemctl. Here systemctl is a shell script that records its arguments.
 * ScopedEnv sets environment variables and restores them afterwards.
 */
#include "platform/systemd.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"

namespace kestrin::platform {
namespace {

using kestrin::testing::ReadFile;
using kestrin::testing::TempDir;
using kestrin::testing::WriteFile;

// Sets an environment variable for one test; the tests that use it start no
// threads that read the environment meanwhile.
class ScopedEnv {
 public:
  // Records whether the variable existed and what it held, so that the destructor can restore it
  // or remove it.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_, old_.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    else ::unsetenv(name_);                      // NOLINT(concurrency-mt-unsafe)
  }

 private:
  // Keeps the caller's pointer, so the name must outlive the object. The callers pass string
  // literals.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(SystemdTest, NotifySendsTheStateToTheSocket) {
  TempDir dir;
  std::string path = dir / "notify";
  // The test binds its own datagram socket at a path in the temp folder and points NOTIFY_SOCKET
  // there.
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // snprintf cuts a path longer than sun_path instead of writing past it.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  {
    ScopedEnv env("NOTIFY_SOCKET", path);
    EXPECT_TRUE(SdNotify("READY=1"));
  }
  char buffer[64] = {};
  // MSG_DONTWAIT makes recv return at once if nothing was sent. The negative n then becomes an
  // empty string, and the test fails instead of hanging.
  ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  ::close(fd);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "READY=1");
}

TEST(SystemdTest, NotifyWithoutSocketAnswersFalse) {
  // An empty NOTIFY_SOCKET counts as no socket.
  ScopedEnv env("NOTIFY_SOCKET", "");
  EXPECT_FALSE(SdNotify("READY=1"));
}

TEST(SystemdTest, UnitTextQuotesTheProgramPath) {
  TServiceUnit unit{
      "ntsvcTWDataFeed", "Tarnwick Data Feed", "/opt/my kestrin/100%/kestrin", "/opt/my kestrin", 60, {}, {}};
  std::string text = SystemdUnitText(unit);
  EXPECT_NE(text.find("Description=Tarnwick Data Feed\n"), std::string::npos);
  // The path with spaces is quoted, and its % is doubled, because systemd reads % as the start of
  // a specifier. The working folder is written unquoted.
  EXPECT_NE(text.find("ExecStart=\"/opt/my kestrin/100%%/kestrin\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WorkingDirectory=/opt/my kestrin\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Restart=on-failure\n"), std::string::npos);
  EXPECT_NE(text.find("TimeoutStopSec=60\n"), std::string::npos);
  EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos);
  EXPECT_EQ(text.find("RestartPreventExitStatus="), std::string::npos) << "none listed, none written";
  EXPECT_EQ(text.find("Environment="), std::string::npos);
  // A newline would end the ExecStart line and start a new directive, so the path is refused.
  unit.ExecPath = "/opt/a\nb";
  EXPECT_THROW(SystemdUnitText(unit), EServiceInstallError);
}

TEST(SystemdTest, UnitTextCarriesExitStatusesAndQuotedVariables) {
  TServiceUnit unit{"ntsvcTWDataFeed", "Tarnwick Data Feed", "/opt/kestrin/kestrin", "/srv/feed", 60, {3, 4}, {}};
  unit.Environment = {{"KESTRIN_PROGRAM_FOLDER", "/srv/feed 2"}, {"ODD", "a\"b\\c 100% $HOME"}};
  const std::string text = SystemdUnitText(unit);
  EXPECT_NE(text.find("RestartPreventExitStatus=3 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Environment=\"KESTRIN_PROGRAM_FOLDER=/srv/feed 2\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Environment=\"ODD=a\\\"b\\\\c 100%% $HOME\"\n"), std::string::npos) << text;
  EXPECT_LT(text.find("Environment="), text.find("\n[Install]")) << "in the service section";
  // Refused: a newline in a value, a space in a name, a name starting with a digit, and an empty
  // name.
  for (const auto& bad : std::vector<std::pair<std::string, std::string>>{
           {"KESTRIN_PROGRAM_FOLDER", "/srv\nExecStartPre=/bin/evil"}, {"A B", "x"}, {"1A", "x"}, {"", "x"}}) {
    unit.Environment = {bad};
    EXPECT_THROW(SystemdUnitText(unit), EServiceInstallError) << bad.first << "=" << bad.second;
  }
}

TEST(SystemdTest, UnitTextRunsTheServiceAsAPlainUserName) {
  TServiceUnit unit{"ntsvcTWDataFeed", "Tarnwick Data Feed", "/opt/kestrin/kestrin", "/opt/kestrin", 60, {}, {}};
  // Without a User line the service runs as root.
  EXPECT_EQ(SystemdUnitText(unit).find("User="), std::string::npos) << "none given: root";
  // Accepted names start with a letter or underscore and may hold dots and dashes. The longest one
  // has 32 characters.
  for (const char* name : {"kestrin", "_feed", "Svc.feed-2", "abcdefghijklmnopqrstuvwxyz012345"}) {
    unit.User = name;
    const std::string text = SystemdUnitText(unit);
    EXPECT_NE(text.find("\nUser=" + unit.User + "\n"), std::string::npos) << text;
    EXPECT_LT(text.find("User="), text.find("\n[Install]")) << "in the service section";
  }
  // What systemd might read otherwise than as one account name is refused.
  for (const char* name : {"kes trin", "kestrin\nExecStartPre=/bin/evil", "0", "1000", "-x", ".x", "a%n", "a$", "a@b",
                           "a/b", "abcdefghijklmnopqrstuvwxyz0123456"}) {
    // Also refused: 33 characters, names made only of digits, a leading - or ., and %, $, @ or /.
    unit.User = name;
    EXPECT_THROW(SystemdUnitText(unit), EServiceInstallError) << name;
  }
}

// A systemctl that appends its arguments to a file and answers exitCode.
std::string RecordingSystemctl(const TempDir& dir, int exitCode) {
  // The script appends its argument line to dir/calls and exits with exitCode. chmod 0755 makes it
  // executable.
  std::string script = dir / "systemctl";
  WriteFile(script, "#!/bin/sh\necho \"$@\" >> \"" + dir.Path() + "/calls\"\nexit " + std::to_string(exitCode) + "\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(SystemdTest, InstallAndUninstallDriveSystemctl) {
  TempDir dir;
  std::filesystem::create_directory(dir / "units");
  TSystemdInstaller installer(dir / "units", RecordingSystemctl(dir, 0));
  TServiceUnit unit{"ntsvcTWDataFeed", "Tarnwick Data Feed", "/bin/true", "/", 60, {}, {}};
  installer.Install(unit);
  std::string unitFile = dir / "units/ntsvcTWDataFeed.service";
  EXPECT_EQ(ReadFile(unitFile), SystemdUnitText(unit));
  installer.Uninstall("ntsvcTWDataFeed");
  EXPECT_FALSE(std::filesystem::exists(unitFile));
  // Install runs daemon-reload, then enable. Uninstall runs stop, disable, then daemon-reload, and
  // removes the unit file in between.
  EXPECT_EQ(ReadFile(dir / "calls"),
            "daemon-reload\nenable ntsvcTWDataFeed.service\nstop ntsvcTWDataFeed.service\n"
            "disable ntsvcTWDataFeed.service\ndaemon-reload\n");
  // Once the unit file is gone, a second uninstall raises.
  EXPECT_THROW(installer.Uninstall("ntsvcTWDataFeed"), EServiceInstallError);
}

TEST(SystemdTest, FailingSystemctlFailsTheInstall) {
  TempDir dir;
  TSystemdInstaller installer(dir.Path(), RecordingSystemctl(dir, 1));
  // A nonzero exit status from systemctl fails the install, and so does a systemctl path that does
  // not exist.
  EXPECT_THROW(installer.Install({"x", "X", "/bin/true", "/", 60, {}, {}}), EServiceInstallError);
  TSystemdInstaller missing(dir.Path(), dir / "no-such-systemctl");
  EXPECT_THROW(missing.Install({"y", "Y", "/bin/true", "/", 60, {}, {}}), EServiceInstallError);
}

// A unit file left behind would be started by the next reload or boot; one
// that was there before the failed install is the one that stays.
TEST(SystemdTest, AFailedInstallLeavesTheUnitFolderAsItWas) {
  TempDir dir;
  std::filesystem::create_directory(dir / "units");
  TSystemdInstaller installer(dir / "units", RecordingSystemctl(dir, 1));
  const TServiceUnit unit{"x", "X", "/bin/true", "/", 60, {}, {}};
  EXPECT_THROW(installer.Install(unit), EServiceInstallError);
  // The unit file written before systemctl failed has been removed again.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "units"));
  WriteFile(dir / "units/x.service", "the unit installed before\n");
  EXPECT_THROW(installer.Install(unit), EServiceInstallError);
  EXPECT_EQ(ReadFile(dir / "units/x.service"), "the unit installed before\n");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "units")) ++files;
  // Only the earlier unit remains, and no other file is left in the folder.
  EXPECT_EQ(files, 1);
}

TEST(SystemdTest, EnvironmentRedirectsFolderAndCommand) {
  // KESTRIN_SYSTEMD_UNIT_DIR and KESTRIN_SYSTEMCTL override the defaults read by a
  // default-constructed installer.
  ScopedEnv folder("KESTRIN_SYSTEMD_UNIT_DIR", "/tmp/units-here");
  ScopedEnv command("KESTRIN_SYSTEMCTL", "/tmp/fake-systemctl");
  TSystemdInstaller installer;
  EXPECT_EQ(installer.UnitFolder(), "/tmp/units-here");
  EXPECT_EQ(installer.Systemctl(), "/tmp/fake-systemctl");
}

}  // namespace
}  // namespace kestrin::platform
