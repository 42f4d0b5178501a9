// The real kestrin program against a server that goes away and comes back,
// and stopped while it connects to a server that never answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_app_server.h"
#include "platform/socket.h"
#include "support/program_process.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using kestrin::testing::ExpectStopLines;
using kestrin::testing::LogsHold;
using kestrin::testing::ReadFile;
using kestrin::testing::ReadLogs;
using kestrin::testing::TempDir;
using kestrin::testing::TFakeAppServer;
using kestrin::testing::WaitUntil;
using kestrin::testing::WriteFile;
using Clock = std::chrono::steady_clock;

const std::string kProgram = std::string(KESTRIN_BINARY_DIR) + "/src/app/kestrin";

// One run of the program in its own program folder, with extra environment
// variables; its standard output and error go to files in the folder.
class Program : public kestrin::testing::ProgramProcess {
 public:
  Program(const std::string& folder, std::map<std::string, std::string> env) : folder_(folder) {
    env["KESTRIN_PROGRAM_FOLDER"] = folder;
    SetPid(kestrin::testing::SpawnProgram({kProgram}, env, folder));
  }
  std::string Stderr() { return ReadFile(folder_ + "/stderr.txt"); }

 private:
  std::string folder_;
};

// How many log lines end with text (after the time and type columns).
int CountLines(const std::string& log, const std::string& text) {
  int count = 0;
  for (std::size_t at = log.find(", " + text + "\r\n"); at != std::string::npos;
       at = log.find(", " + text + "\r\n", at + 1))
    ++count;
  return count;
}

bool LogHasLines(const std::string& folder, const std::string& text, int count = 1) {
  return WaitUntil([&] { return CountLines(ReadLogs(folder), text) >= count; }, std::chrono::seconds(20));
}

std::string Ini(const std::string& host) {
  return "[Log]\r\nPath=$(APP_PATH)/Logs\r\nSize=1024\r\nNewEveryDay=1\r\nDebugLogging=1\r\n\r\n[Connection]\r\nHost=" +
         host + "\r\nCompanyID=12\r\nDataFeedID=34\r\nConnectionAttempts=-1\r\nRetryInterval=1\r\n";
}

class LinkProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
  std::string Logs() { return dir_ / "Logs"; }
  TempDir dir_;
};

// The server goes away (a crash and a restart on the same port, or only its
// messaging connection closed) while the program is connected and its
// processors make no server calls: the loss alone takes it offline, and it
// is online again after the (shortened) retry interval.
TEST_F(LinkProgramTest, ALostServerOrMessagingConnectionIsNoticedAndTheProgramReconnects) {
  enum class Fault { ServerRestart, MessagingClosed };
  for (Fault fault : {Fault::ServerRestart, Fault::MessagingClosed}) {
    SCOPED_TRACE(fault == Fault::ServerRestart ? "server restart" : "messaging closed");
    std::filesystem::remove_all(Logs());
    auto server = std::make_unique<TFakeAppServer>();
    const int port = server->Port();
    WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(port)));
    Program program(dir_.Path(), {{"KESTRIN_LOST_CONNECTION_RETRY", "1"}});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(LogHasLines(Logs(), "DataFeeder Identity OK")) << program.Stderr();
    if (fault == Fault::ServerRestart) {
      server.reset();
      ASSERT_TRUE(LogHasLines(Logs(), "Offline mode")) << ReadLogs(Logs());
      TFakeAppServer::Options options;
      options.port = port;
      server = std::make_unique<TFakeAppServer>(options);
    } else {
      server->DropMessagingConnections();
      ASSERT_TRUE(LogHasLines(Logs(), "Offline mode")) << ReadLogs(Logs());
    }
    ASSERT_TRUE(LogHasLines(Logs(), "Online mode")) << ReadLogs(Logs());
    ASSERT_TRUE(LogHasLines(Logs(), "DataFeeder Identity OK", 2)) << ReadLogs(Logs());
    std::string log = ReadLogs(Logs());
    // A server that goes away is noticed by whichever comes first (the
    // messaging connection's loss, a call of the running sync failing, or a
    // call that cannot connect); a dropped messaging connection by its loss.
    if (fault == Fault::MessagingClosed) {
      EXPECT_NE(log.find(", Lost server connection: Messaging connection lost: "), std::string::npos) << log;
    }
    EXPECT_GE(CountLines(log, "Reconnect in 1s"), 1) << log;
    // Only the connection's own calls and the location sync reached the server.
    std::set<std::string> functions;
    for (const auto& call : server->Calls()) functions.insert(call.request.service + "." + call.request.function);
    for (const auto& f : functions)
      EXPECT_TRUE(f == "AUTH.Authenticate" || f == "AUTH.UnAuthenticate" || f == "DATAFEED.CheckValidIdentity" ||
                  f == "DATAFEED.GetEnabledLocations")
          << f;
    program.Signal(SIGTERM);
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectStopLines(ReadLogs(Logs()));
  }
}

// A server that accepts and never answers (the log-on over TCP, the
// handshake over TLS), and a name lookup that never answers: SIGTERM still
// ends the program within the stop's wait, with its stop lines and no
// failure of the interrupted attempt.
TEST_F(LinkProgramTest, StopsInTimeWhileConnectingToAServerOrANameThatNeverAnswers) {
  platform::TTcpListener silent("127.0.0.1", 0);
  const std::string port = std::to_string(silent.Port());
  // The lookup hangs in a preloaded getaddrinfo; a sanitizer runtime would
  // otherwise insist on being loaded first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::map<std::string, std::string> hangingLookup{
      {"LD_PRELOAD", HANGING_GETADDRINFO},
      {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
  struct Case {
    std::string host;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {{"app0:127.0.0.1:" + port, {}},
                        {"app1:127.0.0.1:" + port, {}},
                        {"app0:server.hang.invalid:" + port, hangingLookup},
                        {"app:server.hang.invalid:" + port, hangingLookup}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    std::filesystem::remove_all(Logs());
    WriteFile(dir_ / "kestrin.ini", Ini(c.host));
    Program program(dir_.Path(), c.env);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(LogsHold(Logs(), ", Connecting to " + c.host.substr(0, c.host.rfind(':')) + ":")) << program.Stderr();
    auto start = Clock::now();
    program.Signal(SIGTERM);
    int status = program.Wait();
    auto took = Clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Stderr();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(took, std::chrono::milliseconds(15000));
    std::string log = ReadLogs(Logs());
    ExpectStopLines(log);
    for (const char* failure : {"Connection error ", "Lost server connection", "Retry in", "Reconnect in",
                                "Fatal exception", "DataFeeder thread terminate timeout"})
      EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
  }
}

}  // namespace
}  // namespace kestrin::datafeed
