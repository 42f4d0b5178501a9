// The real kestrin program, started in a program folder of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <pwd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_app_server.h"
#include "support/program_process.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using kestrin::testing::ExpectStopLines;
using kestrin::testing::LogsHold;
using kestrin::testing::ReadFile;
using kestrin::testing::ReadLogs;
using kestrin::testing::TempDir;
using kestrin::testing::WaitUntil;
using kestrin::testing::WriteFile;

const std::string kProgram = std::string(KESTRIN_BINARY_DIR) + "/src/app/kestrin";

// One run of the program with extra environment variables; its standard
// output and error go to files in the folder.
// Whether the program may use the machine's network or runs in a network
// namespace of its own, where no name lookup leaves the machine.
enum class Network { Shared, None };

const char* const kUnshare = "/usr/bin/unshare";

// True when this process may start programs without network access.
bool CanIsolateNetwork() {
  static const bool able = [] {
    if (::access(kUnshare, X_OK) != 0) return false;
    std::string command = std::string(kUnshare) + " -n true >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }();
  return able;
}

class Program : public kestrin::testing::ProgramProcess {
 public:
  Program(const std::string& folder, std::vector<std::string> args, std::map<std::string, std::string> env = {},
          Network network = Network::Shared)
      : folder_(folder) {
    env["KESTRIN_PROGRAM_FOLDER"] = folder;
    // unshare replaces itself with the program, so the pid stays the program's.
    std::vector<std::string> argText;
    if (network == Network::None) argText = {kUnshare, "-n", kProgram};
    else argText = {kProgram};
    argText.insert(argText.end(), args.begin(), args.end());
    SetPid(kestrin::testing::SpawnProgram(argText, env, folder));
  }
  std::string Stdout() { return ReadFile(folder_ + "/stdout.txt"); }
  std::string Stderr() { return ReadFile(folder_ + "/stderr.txt"); }

 private:
  std::string folder_;
};

const std::string kFakeServer = std::string(KESTRIN_BINARY_DIR) + "/tests/support/fake_app_server";

// The fake server program with a pipe to its standard input; its standard
// output and error go to files in the folder.
class FakeServerProgram : public kestrin::testing::ProgramProcess {
 public:
  FakeServerProgram(const std::string& folder, std::vector<std::string> args) : folder_(folder) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> argText{kFakeServer};
    argText.insert(argText.end(), args.begin(), args.end());
    kestrin::testing::SpawnOptions options;
    options.input = fds[0];
    options.output = "server-out.txt";
    options.errors = "server-err.txt";
    options.defaultSignals = false;
    SetPid(kestrin::testing::SpawnProgram(argText, {}, folder, options));
    ::close(fds[0]);
    input_ = fds[1];
  }
  ~FakeServerProgram() {
    if (input_ >= 0) ::close(input_);
  }
  // Writes one command line to its standard input.
  void Command(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseInput() {
    ::close(input_);
    input_ = -1;
  }
  std::string Output() { return ReadFile(folder_ + "/server-out.txt"); }
  bool OutputHas(const std::string& text) {
    return WaitUntil([&] { return Output().find(text) != std::string::npos; }, std::chrono::seconds(20));
  }
  // The request port it printed, 0 before it did.
  int Port() {
    int port = 0;
    WaitUntil([&] {
      const std::string out = Output();
      const std::string head = "listening on 127.0.0.1:";
      const std::size_t at = out.find(head);
      if (at == std::string::npos || out.find(' ', at + head.size()) == std::string::npos) return false;
      port = std::atoi(out.c_str() + at + head.size());
      return true;
    });
    return port;
  }

 private:
  std::string folder_;
  int input_ = -1;
};

std::string Ini(const std::string& host, const std::string& logPath = "$(APP_PATH)/Logs", int attempts = -1) {
  return "[Log]\r\nPath=" + logPath +
         "\r\nSize=1024\r\nNewEveryDay=1\r\nDebugLogging=1\r\n\r\n[Connection]\r\nHost=" + host +
         "\r\nCompanyID=12\r\nDataFeedID=34\r\nConnectionAttempts=" + std::to_string(attempts) +
         "\r\nRetryInterval=30\r\n";
}

// The exit statuses the program documents.
constexpr int kExitStopped = 0;
constexpr int kExitFailed = 1;
constexpr int kExitStoppedOnFault = 3;

// The program fed by the fake server with one location over inbox, whose
// files are moved on to done; the server keeps the documents it receives in
// the folder received. Members end in reverse: the program first.
struct InboxFeed {
  TempDir inbox;
  TempDir done;
  std::string received;
  std::string logs;
  std::unique_ptr<FakeServerProgram> server;
  std::unique_ptr<Program> program;
};

// Puts bytes in folder as name the way a writer finishes a file: written
// under another name, then renamed.
void Drop(const TempDir& folder, const std::string& name, const std::string& bytes) {
  const std::string part = folder / (name + ".part");
  WriteFile(part, bytes);
  ASSERT_EQ(::rename(part.c_str(), (folder / name).c_str()), 0);
}

class KestrinProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }

  // Starts feed's server with the location name of type (its action 1 and
  // then rest of the location line) and the program connected to it, running
  // every second; returns when the program has taken the location.
  void StartInboxFeed(InboxFeed& feed, const std::string& name, int type, const std::string& rest = "") {
    feed.received = dir_ / "received";
    feed.logs = dir_ / "Logs";
    WriteFile(dir_ / "locations.txt", "12|1|" + name + "|" + std::to_string(type) + "|" + feed.inbox.Path() + "|" +
                                          feed.done.Path() + "||1" + rest + "\n");
    feed.server = std::make_unique<FakeServerProgram>(
        dir_.Path(), std::vector<std::string>{"--locations", dir_ / "locations.txt", "--received", feed.received});
    const int port = feed.server->Port();
    ASSERT_GT(port, 0) << feed.server->Output();
    WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(port)));
    feed.program = std::make_unique<Program>(
        dir_.Path(), std::vector<std::string>{},
        std::map<std::string, std::string>{{"KESTRIN_RUN_INTERVAL", "1"}, {"KESTRIN_READY_DELAY", "1"}});
    ASSERT_TRUE(LogsHold(feed.logs, "AddLocations Push Location \"" + name + "\"")) << feed.program->Stderr();
  }

  TempDir dir_;
};

TEST_F(KestrinProgramTest, FirstStartWritesDefaultsAndSigtermStopsInOrder) {
  // With no settings file the program connects to the default server address;
  // without a network of its own that lookup never leaves this machine.
  if (!CanIsolateNetwork()) GTEST_SKIP() << "cannot start a program in a network namespace of its own";
  Program program(dir_.Path(), {}, {}, Network::None);
  ASSERT_TRUE(LogsHold(dir_ / "Logs", "CompanyId: -1 - DataFeederId: -1")) << program.Stderr();
  std::string ini = ReadFile(dir_ / "kestrin.ini");
  EXPECT_NE(ini.find("[Connection]"), std::string::npos);
  EXPECT_NE(ini.find("ConnectionAttempts=-1"), std::string::npos);
  std::string log = ReadLogs(dir_ / "Logs");
  EXPECT_NE(log.find(", Tarnwick Data Feed :: version "), std::string::npos) << log;
  program.Signal(SIGTERM);
  int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectStopLines(ReadLogs(dir_ / "Logs"));
}

// A first start writes "kestrin.ini" with defaults that reach no server: the
// one who started it reads on standard error, once, which file was written
// and which keys to set; the log has the same line. A start with the file
// there says nothing of it.
TEST_F(KestrinProgramTest, AFirstStartNamesTheSettingsFileItWroteAndTheKeysToSet) {
  if (!CanIsolateNetwork()) GTEST_SKIP() << "cannot start a program in a network namespace of its own";
  const std::string line = "Settings file \"" + dir_ / "kestrin.ini" +
                           "\" was missing and has been written with its defaults, which reach no application "
                           "server: set Host, CompanyID and DataFeedID in its [Connection] section";
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first start" : "second start");
    std::filesystem::remove_all(dir_ / "Logs");
    Program program(dir_.Path(), {}, {}, Network::None);
    ASSERT_TRUE(LogsHold(dir_ / "Logs", "CompanyId: -1 - DataFeederId: -1")) << program.Stderr();
    program.Signal(SIGTERM);
    const int status = program.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitStopped) << status;
    const std::string errors = program.Stderr();
    const std::string log = ReadLogs(dir_ / "Logs");
    if (first) {
      EXPECT_EQ(errors.find(line + "\n"), 0u) << errors;
      EXPECT_EQ(errors.find(line, 1), std::string::npos) << "said once: " << errors;
      EXPECT_NE(log.find(", Warning , " + line + "\r\n"), std::string::npos) << log;
    } else {
      EXPECT_EQ(errors.find("Settings file"), std::string::npos) << errors;
      EXPECT_EQ(log.find("Settings file"), std::string::npos) << log;
    }
  }
}

TEST_F(KestrinProgramTest, AnIdleServiceStopsOnSigtermWithoutWaitingOutATimeOut) {
  // The signal thread sleeps until a signal comes and the stop wakes the
  // connected feeder's wait (5 s for a message) at once, so no run waits out
  // a wait, a poll or a retry interval: each takes seconds, which the bound
  // tells apart from a stop on a machine busy with other work. How fast the
  // stop is, bench/sigterm_exit.py measures.
  const double boundMs = static_cast<double>(kestrin::testing::Slowed(std::chrono::seconds(2)).count());
  kestrin::testing::TFakeAppServer server;
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(server.Port())));
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    std::filesystem::remove_all(dir_ / "Logs");
    Program program(dir_.Path(), {});
    ASSERT_TRUE(LogsHold(dir_ / "Logs", "DataFeeder Identity OK")) << program.Stderr();
    const double ms = program.SignalAndTimeExit(SIGTERM);
    ASSERT_GE(ms, 0) << "the program did not end";
    const int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectStopLines(ReadLogs(dir_ / "Logs"));
    EXPECT_LT(ms, boundMs) << "SIGTERM to exit took " << ms << " ms";
  }
}

TEST_F(KestrinProgramTest, ConnectsToTheServerOfItsSettingsAndStopsOnSigtermOrShutdown) {
  kestrin::testing::TFakeAppServer server;
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(server.Port())));
  {
    Program program(dir_.Path(), {});
    ASSERT_TRUE(LogsHold(dir_ / "Logs", "DataFeeder Identity OK")) << program.Stderr();
    EXPECT_NE(ReadLogs(dir_ / "Logs").find("CompanyId: 12 - DataFeederId: 34"), std::string::npos);
    program.Signal(SIGTERM);
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectStopLines(ReadLogs(dir_ / "Logs"));
  }
  std::filesystem::remove_all(dir_ / "Logs");
  {
    Program program(dir_.Path(), {});
    ASSERT_TRUE(LogsHold(dir_ / "Logs", "DataFeeder Identity OK")) << program.Stderr();
    std::string id = server.ClientIds().back();
    ASSERT_TRUE(WaitUntil([&] { return server.Publish("MSG.DEFAULT.Admin." + id + ".SHUTDOWN") > 0; }));
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = ReadLogs(dir_ / "Logs");
    EXPECT_NE(log.find("Commanded Shutdown: Client \"Admin\" commanded shutdown"), std::string::npos) << log;
    ExpectStopLines(log);
  }
}

// A refused identity is an expected condition: the log tells it, and no
// crash report with a backtrace is written for it.
TEST_F(KestrinProgramTest, RejectedIdentityStopsTheServiceWithoutACrashReport) {
  kestrin::testing::TFakeAppServer server;
  server.SetHandler("DATAFEED", "CheckValidIdentity", [](const client::TWireRequest&) {
    client::TWireReply reply;
    reply.result = client::TWireValue::Boolean(false);
    return reply;
  });
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(server.Port())));
  Program program(dir_.Path(), {});
  int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kExitStoppedOnFault) << "a stop of its own is a failure for systemd";
  std::string log = ReadLogs(dir_ / "Logs");
  EXPECT_NE(log.find("Fatal exception: Invalid DataFeeder identity (CID=12, DID=34) (Exception)"), std::string::npos)
      << log;
  ExpectStopLines(log);
  std::vector<std::string> reports;
  for (auto& e : std::filesystem::directory_iterator(dir_ / "Logs"))
    if (e.path().extension() == ".e") reports.push_back(e.path().filename());
  EXPECT_TRUE(reports.empty()) << reports.front() << ":\n" << ReadFile(dir_ / ("Logs/" + reports.front()));
}

TEST_F(KestrinProgramTest, AMalformedNumberInTheSettingsIsLoggedAndItsDefaultUsed) {
  std::string ini = Ini("app0:127.0.0.1:1");
  ini.replace(ini.find("RetryInterval=30"), 16, "RetryInterval=3O");
  WriteFile(dir_ / "kestrin.ini", ini);
  Program program(dir_.Path(), {});
  ASSERT_TRUE(LogsHold(dir_ / "Logs", "[Connection] RetryInterval=3O is not a number; the default 30 is used"))
      << ReadLogs(dir_ / "Logs");
  EXPECT_NE(ReadLogs(dir_ / "Logs").find(", Warning , Settings file \"" + dir_.Path() + "/kestrin.ini\": "),
            std::string::npos)
      << ReadLogs(dir_ / "Logs");
  program.Signal(SIGTERM);
  int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitStopped);
}

// A "kestrin.ini" that is not what it should be is still taken (the lines it
// can read give their values, the rest their defaults), but each line it
// cannot read is named on standard error and in the log, the first few of
// them and then their count.
TEST_F(KestrinProgramTest, LinesOfTheSettingsFileThatAreNotUnderstoodAreNamed) {
  const std::string ini = std::string("Password=outside-secret\n[Connection]\nHost=app0:127.0.0.1:1\n") +
                          "{\"Log\": {\"Size\": 2048}}\n[Log\n\x01\x02 binary\x7f\n; a comment\n\n" +
                          "[SOCKS]\nPassword hunter2\none\ntwo\nthree\n" + std::string(100, 'x') + "\n";
  WriteFile(dir_ / "kestrin.ini", ini);
  Program program(dir_.Path(), {});
  // What it could read it took: the server of [Connection]. The warnings
  // are logged before the first connection.
  ASSERT_TRUE(LogsHold(dir_ / "Logs", "Connecting to app0:127.0.0.1:1 - attempt 1")) << program.Stderr();
  const std::string file = "Settings file \"" + dir_ / "kestrin.ini\": ";
  const std::string why = " and is ignored; a line holds a [section], a key=value or a ; comment";
  // No value is shown, nor a line of the section of the password.
  const std::string lines[] = {
      file + "line 1 \"Password=...\" is outside any [section]" + why,
      file + "line 4 \"{\"Log\": {\"Size\": 2048}}\" is not understood" + why,
      file + "line 5 \"[Log\" is not understood" + why,
      file + "line 6 \"\\x01\\x02 binary\\x7F\" is not understood" + why,
      file + "line 10 of [SOCKS] is not understood" + why,
      file + "4 more lines are not understood and are ignored",
  };
  const std::string log = ReadLogs(dir_ / "Logs");
  for (const std::string& line : lines) {
    EXPECT_NE(program.Stderr().find(line + "\n"), std::string::npos) << line << "\n" << program.Stderr();
    EXPECT_NE(log.find(", Warning , " + line + "\r\n"), std::string::npos) << line << "\n" << log;
  }
  for (const char* secret : {"outside-secret", "hunter2"}) {
    EXPECT_EQ(program.Stderr().find(secret), std::string::npos) << program.Stderr();
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
  }
  program.Signal(SIGTERM);
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitStopped);
  EXPECT_EQ(ReadFile(dir_ / "kestrin.ini"), ini) << "an existing file is never rewritten";
}

// A KESTRIN_ variable whose value is not a whole number of its range is
// ignored, and said so on standard error and in the log.
TEST_F(KestrinProgramTest, AnEnvironmentVariableOutOfItsRangeIsNamed) {
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:1"));
  const struct {
    const char* name;
    const char* value;
    std::string line;
  } cases[] = {
      {"KESTRIN_RUN_INTERVAL", "99",
       "KESTRIN_RUN_INTERVAL=99 is not a whole number from 0 to 30; it is ignored and 30"},
      {"KESTRIN_REQUEST_TIMEOUT", "0",
       "KESTRIN_REQUEST_TIMEOUT=0 is not a whole number from 1 to 90; it is ignored and 90"},
      {"KESTRIN_CONNECT_TIMEOUT", "5\n", "KESTRIN_CONNECT_TIMEOUT=5\\x0A is not a whole number from 1 to 30"},
      {"KESTRIN_MESSAGE_FRAME_LIMIT", "1k",
       "KESTRIN_MESSAGE_FRAME_LIMIT=1k is not a whole number from 65536 to 67108864"},
      {"KESTRIN_REQUEST_FRAME_LIMIT", "65536",
       "KESTRIN_REQUEST_FRAME_LIMIT=65536 is not a whole number from 1048576 to 67108864"},
      {"KESTRIN_LOST_CONNECTION_RETRY", "-1", "KESTRIN_LOST_CONNECTION_RETRY=-1 is not a whole number from 0 to 300"},
      {"KESTRIN_READY_DELAY", "11", "KESTRIN_READY_DELAY=11 is not a whole number from 0 to 10"},
  };
  std::map<std::string, std::string> environment{{"KESTRIN_READY_DELAY", "10"}};  // in range: nothing said
  for (const auto& c : cases) environment[c.name] = c.value;
  {
    Program program(dir_.Path(), {}, environment);
    ASSERT_TRUE(LogsHold(dir_ / "Logs", "Environment variable KESTRIN_READY_DELAY=11")) << program.Stderr();
    const std::string log = ReadLogs(dir_ / "Logs");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_NE(program.Stderr().find("Environment variable " + c.line), std::string::npos) << program.Stderr();
      EXPECT_NE(log.find(", Warning , Environment variable " + c.line), std::string::npos) << log;
    }
    program.Signal(SIGTERM);
    ASSERT_EQ(program.Wait(), 0);
  }
  std::filesystem::remove_all(dir_ / "Logs");
  Program quiet(dir_.Path(), {}, {{"KESTRIN_RUN_INTERVAL", "30"}, {"KESTRIN_READY_DELAY", ""}});
  ASSERT_TRUE(LogsHold(dir_ / "Logs", "CompanyId: 12 - DataFeederId: 34")) << quiet.Stderr();
  quiet.Signal(SIGTERM);
  ASSERT_EQ(quiet.Wait(), 0);
  EXPECT_EQ(ReadLogs(dir_ / "Logs").find("Environment variable"), std::string::npos) << ReadLogs(dir_ / "Logs");
  EXPECT_EQ(quiet.Stderr().find("Environment variable"), std::string::npos) << quiet.Stderr();
}

// "app0:" with nothing after it is the host named app0 over TLS, as any
// address that is only a prefix: the start says so, since it is rarely what
// was meant.
TEST_F(KestrinProgramTest, AHostThatIsOnlyAPrefixIsSaidToBeReadAsAHostName) {
  if (!CanIsolateNetwork()) GTEST_SKIP() << "cannot start a program in a network namespace of its own";
  WriteFile(dir_ / "kestrin.ini", Ini("app0:"));
  Program program(dir_.Path(), {}, {}, Network::None);
  const std::string line = "Host=app0: in [Connection] of \"" + dir_ / "kestrin.ini" +
                           "\" has nothing after its prefix: it is read as the host \"app0\" over TLS, port 19770; " +
                           "write app0:HOST or app0:HOST:PORT for the application server HOST";
  ASSERT_TRUE(LogsHold(dir_ / "Logs", line)) << ReadLogs(dir_ / "Logs") << program.Stderr();
  EXPECT_NE(program.Stderr().find(line + "\n"), std::string::npos) << program.Stderr();
  program.Signal(SIGTERM);
  ASSERT_EQ(program.Wait(), 0);
}

// A closed terminal (SIGHUP) and Ctrl-C (SIGINT) stop the service in order,
// as SIGTERM does.
TEST_F(KestrinProgramTest, SighupAndSigintStopInOrderAsSigtermDoes) {
  kestrin::testing::TFakeAppServer server;
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(server.Port())));
  for (int sig : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove_all(dir_ / "Logs");
    Program program(dir_.Path(), {});
    ASSERT_TRUE(LogsHold(dir_ / "Logs", "DataFeeder Identity OK")) << program.Stderr();
    program.Signal(sig);
    const int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kExitStopped);
    ExpectStopLines(ReadLogs(dir_ / "Logs"));
  }
}

TEST_F(KestrinProgramTest, FakeServerProgramSendsTheControlMessagesTypedOnItsInput) {
  FakeServerProgram server(dir_.Path(), {});
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Output();
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(port)));
  Program program(dir_.Path(), {});
  ASSERT_TRUE(LogsHold(dir_ / "Logs", "DataFeeder Identity OK")) << program.Stderr();

  // Wrong commands change nothing and say so.
  server.Command("reconnect soon");
  server.Command("capture 1");
  server.Command("extract only-a-text");
  server.Command("fly");
  ASSERT_TRUE(server.OutputHas("error: unknown command \"fly\"")) << server.Output();
  EXPECT_NE(server.Output().find("error: extract needs a text that the answer echoes and at least one path"),
            std::string::npos);
  EXPECT_NE(server.Output().find("error: reconnect: \"soon\" is not a whole number"), std::string::npos);
  EXPECT_NE(server.Output().find("error: capture needs the company"), std::string::npos);

  // The service subscribes after its log-on: messages wait until it did.
  auto subscribedClient = [&](const std::string& other) {
    std::string id;
    WaitUntil([&] {
      server.Command("clients");
      const std::string out = server.Output();
      const std::string tail = " (9 subscriptions)\n";
      for (std::size_t at = out.find("client "); at != std::string::npos; at = out.find("client ", at + 1)) {
        const std::size_t end = out.find(tail, at);
        const std::size_t line = out.find('\n', at);
        if (end == std::string::npos || end > line) continue;
        std::string candidate = out.substr(at + 7, end - at - 7);
        if (candidate != other) id = candidate;
      }
      return !id.empty();
    });
    return id;
  };
  const std::string first = subscribedClient("");
  ASSERT_FALSE(first.empty()) << server.Output();
  server.Command("capture 12 7");
  ASSERT_TRUE(LogsHold(dir_ / "Logs", "Capture request message received [Company - 12, Def Id - 7]"))
      << ReadLogs(dir_ / "Logs");
  server.Command("send DF_LOCATION_LIST_REQUEST 5 all");
  ASSERT_TRUE(LogsHold(dir_ / "Logs", "CRS Request [DF_LOCATION_LIST_REQUEST]")) << ReadLogs(dir_ / "Logs");
  server.Command("reconnect 0");
  ASSERT_TRUE(LogsHold(dir_ / "Logs", "Reconnect: Client \"Admin\" commanded reconnect (interval=0)"))
      << ReadLogs(dir_ / "Logs");
  ASSERT_TRUE(WaitUntil([&] {
    const std::string log = ReadLogs(dir_ / "Logs");
    return log.find("DataFeeder Identity OK", log.find("commanded reconnect")) != std::string::npos;
  })) << ReadLogs(dir_ / "Logs");
  ASSERT_FALSE(subscribedClient(first).empty()) << "a new session after the reconnect\n" << server.Output();
  server.Command("shutdown");
  int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kExitStopped);
  EXPECT_NE(ReadLogs(dir_ / "Logs").find("Commanded Shutdown: Client \"Admin\" commanded shutdown"), std::string::npos);

  server.Command("quit");
  status = server.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(KestrinProgramTest, WatchesTheFolderOfTheFakeServersLocationAndAnswersItsListing) {
  // One location, typed by content (type 16), over a folder of booking files.
  TempDir bookings;
  for (const char* name : {"bsi/wrapped.xml", "bsi/flat.crlf"}) {
    std::string base = std::filesystem::path(name).filename();
    WriteFile(bookings / base, kestrin::testing::ReadFixture(name));
  }
  WriteFile(bookings / "notes.txt", "not a booking\r\n");
  WriteFile(dir_ / "locations.txt", "# company|location|name|type|source|destination|mask|action\n12|1|Fixtures|16|" +
                                        bookings.Path() + "|||0\n");
  FakeServerProgram server(dir_.Path(), {"--locations", dir_ / "locations.txt"});
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Output();
  ASSERT_TRUE(server.OutputHas("serving 1 location(s)")) << server.Output();
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(port)));
  // A trawl every second: the first run takes the location's folder of the
  // local cache, the next one its own folder (a listed folder is submitted
  // 10 s after its listing).
  Program program(dir_.Path(), {}, {{"KESTRIN_RUN_INTERVAL", "1"}});
  const std::string logs = dir_ / "Logs";
  ASSERT_TRUE(LogsHold(logs, "AddLocations Push Location \"Fixtures\"")) << program.Stderr();
  auto logHas = [&](const std::string& text) {
    return WaitUntil([&] { return ReadLogs(logs).find(text) != std::string::npos; }, std::chrono::seconds(40));
  };
  ASSERT_TRUE(logHas("Processing Location \"" + bookings.Path() + "/*.*\"")) << ReadLogs(logs);
  ASSERT_TRUE(logHas("3 files found in Source directory")) << ReadLogs(logs);
  // The booking files are typed and asked about.
  ASSERT_TRUE(logHas("wrapped.xml: wanted=")) << ReadLogs(logs);
  EXPECT_TRUE(server.OutputHas("call DATAFEED.QueryWantedFilesExtended")) << server.Output();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "DFCache/12_1.dfl"));

  server.Command("send DF_LOCATION_LIST_REQUEST hello 12 1 0");
  server.Command("send DF_DIR_LIST_REQUEST hi " + bookings.Path());
  EXPECT_TRUE(server.OutputHas(".Admin.DF_DIR_LIST_RESULT")) << server.Output();
  // The location's listing comes with its next run.
  EXPECT_TRUE(server.OutputHas(".Admin.DF_LOCATION_LIST_RESULT")) << server.Output();
  // Files asked back from the console, one of them missing.
  server.Command("extract back " + bookings / "wrapped.xml" + " " + bookings / "missing.xml");
  EXPECT_TRUE(server.OutputHas(".Admin.DF_FILE_EXTRACT_RESULT")) << server.Output();
  // "answers" shows what each answer carries, not only its size.
  server.Command("answers");
  const std::string size = std::to_string(kestrin::testing::ReadFixture("bsi/wrapped.xml").size());
  for (const std::string& part : {
           "Admin.DF_DIR_LIST_RESULT\n  text \"hi\", folder \"" + bookings.Path() + "\", error \"\"\n  3 file(s):\n",
           "    wrapped.xml, " + size + " bytes, written ",
           "Admin.DF_LOCATION_LIST_RESULT\n  text \"hello\", folder \"" + bookings.Path() +
               "\", error \"\", destination \"0\"\n  3 file(s):\n",
           std::string(", state "),
           "Admin.DF_FILE_EXTRACT_RESULT\n  text \"back\"\n  2 file(s):\n    #1 " + bookings / "wrapped.xml" +
               ": state 1 (read), " + size + " bytes\n    #2 " + bookings / "missing.xml" +
               ": state 2 (cannot be read)\n",
       }) {
    EXPECT_TRUE(server.OutputHas(part)) << part << "\n" << server.Output();
  }
  program.Signal(SIGTERM);
  int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectStopLines(ReadLogs(logs));
}

TEST_F(KestrinProgramTest, DroppedBookingReachesTheServerWithItsRuleAppliedAndIsMovedOn) {
  InboxFeed feed;
  ASSERT_NO_FATAL_FAILURE(StartInboxFeed(feed, "Inbox", 0, "|//Surname"));
  const std::string booking = kestrin::testing::ReadFixture("bsi/wrapped.xml");
  ASSERT_NO_FATAL_FAILURE(Drop(feed.inbox, "wrapped.xml", booking));
  ASSERT_TRUE(WaitUntil([&] { return !std::filesystem::exists(feed.inbox / "wrapped.xml"); }, std::chrono::seconds(60)))
      << ReadLogs(feed.logs) << feed.server->Output();
  EXPECT_EQ(ReadFile(feed.done / "wrapped.xml"), booking);
  const std::string sent = ReadFile(feed.received + "/wrapped.xml");
  EXPECT_EQ(sent.rfind("<TWPNR", 0), 0u) << sent;
  EXPECT_NE(sent.find("<Surname/>"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("LLER</Surname>"), std::string::npos) << "the rule empties the surname";
  EXPECT_NE(sent.find("<PNRLocator>BSI0815</PNRLocator>"), std::string::npos);
  feed.program->Signal(SIGTERM);
  int status = feed.program->Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(KestrinProgramTest, ABookingOfEachFormatIsTypedByItsContentAndReachesTheServerAsItsOwnType) {
  // One location typed by content (type 16): every file is typed by detection
  // and read by its format's reader; the TBF document goes out as its own XML.
  struct Case {
    const char* fixture;
    const char* name;
    std::string start;  // how the submitted document begins
    const char* locator;
  } cases[] = {
      {"air/full.crlf", "air.txt", "<TWPNR version=\"2\" type=\"crsAMD\">", "<PNRLocator>ABC123</PNRLocator>"},
      {"mir/gcs.mir.crlf", "gcs.mir", "<TWPNR version=\"2\" type=\"crsMIR\">", "<PNRLocator>ABC123</PNRLocator>"},
      {"iur/booking.crlf", "booking.iur", "<TWPNR version=\"2\" type=\"crsIUR\">", "<PNRLocator>ABC123</PNRLocator>"},
      {"evolvi/generation1.xml", "evolvi1.xml", "<TWPNR version=\"2\" type=\"crsEvolvi\">",
       "<PNRLocator>ISS-0001</PNRLocator>"},
      {"evolvi/generation4.xml", "evolvi4.xml", "<TWPNR version=\"2\" type=\"crsEvolvi4\">",
       "<PNRLocator>ORD-4001</PNRLocator>"},
      {"evolvi/generation23.xml", "evolvi23.xml", "<TWPNR version=\"2\" type=\"crsEvolvi23\">",
       "<PNRLocator>ORD-23001</PNRLocator>"},
      {"trainline/full.xml", "trainline.xml", "<TWPNR version=\"2\" type=\"crsTrainline\">",
       "<PNRLocator>123</PNRLocator>"},
      {"bsi/flat.crlf", "flat.bsi", "<TWPNR version=\"2\" type=\"crsBSIProtas\">", "<PNRLocator>BSI4711</PNRLocator>"},
      {"tbf/booking.xml", "tbf.xml", "<GIDS><BookingFareData>", "<PNRRecordLocator>QX7TZB</PNRRecordLocator>"},
  };
  InboxFeed feed;
  ASSERT_NO_FATAL_FAILURE(StartInboxFeed(feed, "Mixed", 16));
  for (const Case& c : cases)
    ASSERT_NO_FATAL_FAILURE(Drop(feed.inbox, c.name, kestrin::testing::ReadFixture(c.fixture)));
  // A rail MIR file is typed and asked about, but no reader submits it: it
  // is reported as an error file and stays where it is.
  const std::string rail = kestrin::testing::ReadFixture("rail_mir/booking.mir");
  ASSERT_NO_FATAL_FAILURE(Drop(feed.inbox, "rail.mir", rail));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::all_of(std::begin(cases), std::end(cases),
                           [&](const Case& c) { return std::filesystem::exists(feed.done / c.name); });
      },
      std::chrono::seconds(60)))
      << ReadLogs(feed.logs) << feed.server->Output();
  ASSERT_TRUE(WaitUntil(
      [&] { return ReadLogs(feed.logs).find("Cannot find filetype for CRS File type 8") != std::string::npos; },
      std::chrono::seconds(30)))
      << ReadLogs(feed.logs);
  EXPECT_TRUE(feed.server->OutputHas("call DATAFEED.SubmitErrorFiles")) << feed.server->Output();
  EXPECT_EQ(ReadFile(feed.inbox / "rail.mir"), rail);
  EXPECT_FALSE(std::filesystem::exists(feed.received + "/rail.mir"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    EXPECT_EQ(ReadFile(feed.done / c.name), kestrin::testing::ReadFixture(c.fixture));
    const std::string sent = ReadFile(feed.received + "/" + c.name);
    EXPECT_EQ(sent.rfind(c.start, 0), 0u) << sent.substr(0, 200);
    EXPECT_NE(sent.find(c.locator), std::string::npos) << sent.substr(0, 400);
  }
  feed.program->Signal(SIGTERM);
  int status = feed.program->Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(KestrinProgramTest, FakeServerProgramHelpAndItsLifeWithoutInput) {
  {
    FakeServerProgram help(dir_.Path(), {"--help"});
    int status = help.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* part : {"usage: fake_app_server", "--port P", "--tls CA_OUT_FILE", "shutdown", "reconnect",
                             "capture COMPANY DEF", "send NAME", "extract TEXT PATH", "answers", "quit"}) {
      EXPECT_NE(help.Output().find(part), std::string::npos) << part << "\n" << help.Output();
    }
  }
  // Run in the background its input ends at once: it serves on until a signal.
  FakeServerProgram server(dir_.Path(), {});
  ASSERT_GT(server.Port(), 0);
  server.CloseInput();
  EXPECT_EQ(server.Wait(std::chrono::seconds(1)), -1) << "still serving";
  server.Signal(SIGTERM);
  int status = server.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(KestrinProgramTest, SystemShutdownIsLoggedBeforeTheStop) {
  std::string systemctl = dir_ / "systemctl";
  WriteFile(systemctl, "#!/bin/sh\necho stopping\n");
  ::chmod(systemctl.c_str(), 0755);
  // A refusing loopback port: the default server would be looked up outside.
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:1"));
  Program program(dir_.Path(), {}, {{"INVOCATION_ID", "test"}, {"KESTRIN_SYSTEMCTL", systemctl}});
  ASSERT_TRUE(LogsHold(dir_ / "Logs", "CompanyId: ")) << program.Stderr();
  program.Signal(SIGTERM);
  int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log = ReadLogs(dir_ / "Logs");
  std::size_t shutdown = log.find(", System shutdown\r\n");
  ASSERT_NE(shutdown, std::string::npos) << log;
  EXPECT_LT(shutdown, log.find(", Service stop\r\n"));
  ExpectStopLines(log);
}

TEST_F(KestrinProgramTest, UnusableLogFolderFailsTheStart) {
  WriteFile(dir_ / "afile", "not a folder");
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:1", dir_ / "afile/Logs"));
  Program program(dir_.Path(), {});
  int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kExitFailed);
  EXPECT_NE(program.Stderr().find("Invalid log path: " + dir_ / "afile/Logs"), std::string::npos) << program.Stderr();
}

TEST_F(KestrinProgramTest, StopsOfItsOwnForAFaultExitWithTheirOwnStatus) {
  kestrin::testing::TFakeAppServer refusingLogin;
  refusingLogin.SetAuthResult(1);
  const struct {
    const char* what;
    std::string host;
    int attempts;
    const char* logLine;
  } cases[] = {
      {"refused login", "app0:127.0.0.1:" + std::to_string(refusingLogin.Port()), -1,
       "Fatal exception: Auth Error (Exception)"},
      {"connection-attempt limit", "app0:127.0.0.1:1", 1, "Reached maximum of 1 connection attempts: shutting down"},
      {"port out of range", "app0:127.0.0.1:70000", -1, "Fatal exception: Invalid port '70000'"},
      {"no host", "app0::4000", -1, "Fatal exception: Invalid IP (Exception)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "kestrin.ini", Ini(c.host, "$(APP_PATH)/Logs", c.attempts));
    Program program(dir.Path(), {});
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << ReadLogs(dir / "Logs");
    EXPECT_EQ(WEXITSTATUS(status), kExitStoppedOnFault);
    const std::string log = ReadLogs(dir / "Logs");
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    ExpectStopLines(log);
    // Each is explained by its log line: none is a crash.
    for (auto& e : std::filesystem::directory_iterator(dir / "Logs"))
      EXPECT_NE(e.path().extension(), ".e") << e.path() << ":\n" << ReadFile(e.path());
  }
}

// Started by hand with a setting it cannot use, the program says on its
// standard error which setting, why, and where its log tells more.
TEST_F(KestrinProgramTest, StartsThatFailOnASettingSayWhichAndWhy) {
  {
    WriteFile(dir_ / "afile", "not a folder");
    WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:1", dir_ / "afile/Logs"));
    Program program(dir_.Path(), {});
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kExitFailed);
    EXPECT_NE(program.Stderr().find("Invalid log path: " + dir_ / "afile/Logs\nThe log folder cannot be made: " +
                                    "Not a directory; change [Log] Path in \"" + dir_ / "kestrin.ini\"\n"),
              std::string::npos)
        << program.Stderr();
  }
  {
    TempDir dir;
    std::string ini = Ini("app0:127.0.0.1:1");
    ini.replace(ini.find("Size=1024"), 9, "Size=100");
    WriteFile(dir / "kestrin.ini", ini);
    Program program(dir.Path(), {});
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kExitFailed);
    EXPECT_NE(program.Stderr().find("Log size 100KB is below minimum (512KB)\nChange [Log] Size in \"" +
                                    dir / "kestrin.ini\" to 0 (no limit) or at least 512 (kilobytes)\n"),
              std::string::npos)
        << program.Stderr();
  }
  const struct {
    std::string host;
    std::string shown;  // in "Connecting to ...", when it is checked
    std::string reason;
  } cases[] = {
      {"app0:127.0.0.1:99999", "app0:127.0.0.1:99999", "Invalid port '99999': a whole number from 1 to 65534"},
      {"app0::4000", "", "Invalid IP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    TempDir dir;
    WriteFile(dir / "kestrin.ini", Ini(c.host));
    Program program(dir.Path(), {});
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kExitStoppedOnFault);
    const std::string error = program.Stderr();
    EXPECT_NE(error.find("Host=" + c.host + " in [Connection] of \"" +
                         dir / "kestrin.ini\" is not a usable address: " + c.reason),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("Service stopped itself after a fault (exit status 3); its log in \"" + dir / "Logs\"" +
                         " tells the reason\n"),
              std::string::npos)
        << error;
    if (c.shown.empty()) continue;
    const std::string log = ReadLogs(dir / "Logs");
    EXPECT_NE(log.find("Connecting to " + c.shown + " - attempt 1 of -1"), std::string::npos) << log;
  }
}

TEST_F(KestrinProgramTest, HelpNamesTheSwitchesAndExitStatuses) {
  for (const char* word : {"--help", "-h", "/?", "-HELP"}) {
    SCOPED_TRACE(word);
    Program program(dir_.Path(), {word});
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kExitStopped);
    const std::string text = program.Stdout();
    for (const char* part : {"Usage: kestrin", "-install", "-uninstall", "-silent", "KESTRIN_PROGRAM_FOLDER",
                             "Exit status:", "\n  0  ", "\n  1  ", "\n  3  "}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "kestrin.ini")) << "help starts no service";
  }
}

TEST_F(KestrinProgramTest, HelpNamesEverySettingOfTheEnvironmentAndTheInstallUser) {
  Program program(dir_.Path(), {"--help"});
  ASSERT_EQ(program.Wait(), 0);
  const std::string text = program.Stdout();
  for (const char* part : {"-user NAME", "KESTRIN_PROGRAM_FOLDER", "KESTRIN_SYSTEMD_UNIT_DIR", "KESTRIN_SYSTEMCTL",
                           "KESTRIN_LOST_CONNECTION_RETRY", "KESTRIN_RUN_INTERVAL", "KESTRIN_READY_DELAY",
                           "KESTRIN_CONNECT_TIMEOUT", "KESTRIN_REQUEST_TIMEOUT", "KESTRIN_MESSAGE_FRAME_LIMIT",
                           "KESTRIN_REQUEST_FRAME_LIMIT", "NOTIFY_SOCKET", "INVOCATION_ID", "SIGHUP"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

TEST_F(KestrinProgramTest, FatalSignalsLeaveNumberedReports) {
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:1"));
  for (int run = 1; run <= 2; ++run) {
    std::filesystem::remove_all(dir_ / "Logs/started");
    Program program(dir_.Path(), {});
    ASSERT_TRUE(LogsHold(dir_ / "Logs", "CompanyId: ")) << program.Stderr();
    // Wait for this run's own start line (each run begins a new log file).
    ASSERT_TRUE(WaitUntil([&] {
      int count = 0;
      for (auto& e : std::filesystem::directory_iterator(dir_ / "Logs")) count += e.path().extension() == ".log";
      return count == run;
    }));
    program.SignalMainThread(SIGABRT);
    int status = program.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
  }
  std::vector<std::string> reports;
  for (auto& e : std::filesystem::directory_iterator(dir_ / "Logs"))
    if (e.path().extension() == ".e") reports.push_back(e.path().filename());
  std::sort(reports.begin(), reports.end());
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].substr(reports[0].size() - 8), "_00001.e");
  EXPECT_EQ(reports[1].substr(reports[1].size() - 8), "_00002.e");
  std::string text = ReadFile(dir_ / ("Logs/" + reports[0]));
  EXPECT_EQ(text.rfind("Tarnwick Data Feed :: ", 0), 0u) << text;
  EXPECT_NE(text.find("\r\n\r\nException class: SIGABRT"), std::string::npos) << text;
}

TEST_F(KestrinProgramTest, InstallAndUninstallTheUnit) {
  std::string units = dir_ / "units";
  std::filesystem::create_directory(units);
  std::string systemctl = dir_ / "systemctl";
  WriteFile(systemctl, "#!/bin/sh\necho \"$@\" >> \"" + dir_.Path() + "/calls\"\nexit ${FAIL:-0}\n");
  ::chmod(systemctl.c_str(), 0755);
  std::map<std::string, std::string> env{{"KESTRIN_SYSTEMD_UNIT_DIR", units}, {"KESTRIN_SYSTEMCTL", systemctl}};
  {
    Program program(dir_.Path(), {"/Install"}, env);
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.Stderr();
    EXPECT_EQ(program.Stdout(), "Service installed successfully\n");
  }
  std::string unitFile = units + "/ntsvcTWDataFeed.service";
  std::string unit = ReadFile(unitFile);
  EXPECT_NE(unit.find("Description=Tarnwick Data Feed\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("ExecStart=\"" + kProgram + "\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos);
  EXPECT_NE(unit.find("RestartPreventExitStatus=" + std::to_string(kExitStoppedOnFault) + "\n"), std::string::npos)
      << unit;
  // The program folder came from the environment: the service must get it too.
  EXPECT_NE(unit.find("Environment=\"KESTRIN_PROGRAM_FOLDER=" + dir_.Path() + "\"\n"), std::string::npos) << unit;
  EXPECT_EQ(ReadFile(dir_ / "calls"), "daemon-reload\nenable ntsvcTWDataFeed.service\n");
  if (::access("/usr/bin/systemd-analyze", X_OK) == 0) {
    std::string command = "systemd-analyze verify '" + unitFile + "' > '" + dir_.Path() + "/verify.txt' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(dir_ / "verify.txt");
  }
  {
    Program program(dir_.Path(), {"-UNINSTALL", "-silent"}, env);
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.Stderr();
    EXPECT_EQ(program.Stdout(), "");
  }
  EXPECT_FALSE(std::filesystem::exists(unitFile));
  // A failing systemctl fails the install, and says so unless silent.
  env["FAIL"] = "1";
  {
    Program program(dir_.Path(), {"-install"}, env);
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(program.Stderr().find("Service \"ntsvcTWDataFeed\" failed to install with error: "), std::string::npos)
        << program.Stderr();
  }
  // A failed install leaves no unit file behind that a reload or boot would start.
  EXPECT_FALSE(std::filesystem::exists(unitFile));
  {
    Program program(dir_.Path(), {"/install", "/SILENT"}, env);
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_EQ(program.Stderr(), "");
  }
  EXPECT_FALSE(std::filesystem::exists(unitFile));
  EXPECT_TRUE(std::filesystem::is_empty(units)) << "nothing left beside it either";
  // A unit folder that is missing is told with the system's reason.
  env["FAIL"] = "0";
  env["KESTRIN_SYSTEMD_UNIT_DIR"] = dir_ / "no-such-folder";
  {
    Program program(dir_.Path(), {"-install"}, env);
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kExitFailed);
    EXPECT_NE(program.Stderr().find("Cannot write the unit file " + dir_ / "no-such-folder/ntsvcTWDataFeed.service" +
                                    ": No such file or directory"),
              std::string::npos)
        << program.Stderr();
  }
}

TEST_F(KestrinProgramTest, InstallTakesTheUserTheServiceRunsAs) {
  std::string units = dir_ / "units";
  std::filesystem::create_directory(units);
  std::string systemctl = dir_ / "systemctl";
  WriteFile(systemctl, "#!/bin/sh\nexit 0\n");
  ::chmod(systemctl.c_str(), 0755);
  std::map<std::string, std::string> env{{"KESTRIN_SYSTEMD_UNIT_DIR", units}, {"KESTRIN_SYSTEMCTL", systemctl}};
  const std::string unitFile = units + "/ntsvcTWDataFeed.service";
  const passwd* me = ::getpwuid(::geteuid());  // NOLINT(concurrency-mt-unsafe): no other thread looks users up
  ASSERT_NE(me, nullptr);
  const std::string user = me->pw_name;
  {
    Program program(dir_.Path(), {"-install", "-USER", user}, env);
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.Stderr();
  }
  const std::string unit = ReadFile(unitFile);
  EXPECT_NE(unit.find("\nUser=" + user + "\n"), std::string::npos) << unit;
  if (::access("/usr/bin/systemd-analyze", X_OK) == 0) {
    std::string command = "systemd-analyze verify '" + unitFile + "' > '" + dir_.Path() + "/verify.txt' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(dir_ / "verify.txt");
  }
  std::filesystem::remove(unitFile);
  // A name that is no account, or no plain name, installs nothing; so does
  // -user without -install or without a name.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } refused[] = {
      {{"-install", "-user", "no-such-kestrin-user"}, "There is no user \"no-such-kestrin-user\" on this machine"},
      {{"-install", "-user", "feed\nExecStartPre=/bin/true"}, "is not a user name"},
      {{"-install", "-user", ""}, "\"\" is not a user name"},
      {{"-install", "-user"}, "-user needs the name of an account"},
      {{"-user", user}, "-user is given with -install"},
      {{"-uninstall", "-user", user}, "-user is given with -install"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    Program program(dir_.Path(), c.args, env);
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kExitFailed);
    EXPECT_NE(program.Stderr().find(c.message), std::string::npos) << program.Stderr();
    EXPECT_FALSE(std::filesystem::exists(unitFile));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "kestrin.ini")) << "no service started";
  }
}

}  // namespace
}  // namespace kestrin::datafeed
