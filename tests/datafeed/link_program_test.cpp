// The real kestrin program against a server that goes away and comes back,
// against one that closes each request connection after its reply, sending
// a large capture job through a slow line, stopped while it connects to a
// server that never answers, meeting an answer that trickles, a server that
// refuses new connections for a while, sending one booking after another
// on few connections, sending a large booking that the server reads slowly
// (also one larger than the send buffer), and stopped while the server has
// a booking stored and not yet answered.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_app_server.h"
#include "feedrecords/tw_import_classes.h"
#include "platform/socket.h"
#include "support/program_process.h"
#include "support/sanitizers.h"
#include "support/test_support.h"
#include "support/throttling_proxy.h"

namespace kestrin::datafeed {
namespace {

using kestrin::testing::ExpectStopLines;
using kestrin::testing::kSlowdown;
using kestrin::testing::LogsHold;
using kestrin::testing::ReadFile;
using kestrin::testing::ReadFixture;
using kestrin::testing::ReadLogs;
using kestrin::testing::TempDir;
using kestrin::testing::TFakeAppServer;
using kestrin::testing::TFakeLocation;
using kestrin::testing::TThrottlingProxy;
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

std::string Ini(const std::string& host, int connectionAttempts = -1) {
  return "[Log]\r\nPath=$(APP_PATH)/Logs\r\nSize=1024\r\nNewEveryDay=1\r\nDebugLogging=1\r\n\r\n[Connection]\r\nHost=" +
         host + "\r\nCompanyID=12\r\nDataFeedID=34\r\nConnectionAttempts=" + std::to_string(connectionAttempts) +
         "\r\nRetryInterval=1\r\n";
}

class LinkProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
  std::string Logs() { return dir_ / "Logs"; }
  // Stops program with SIGTERM: it ends with status 0.
  static void StopProgram(Program& program) {
    program.Signal(SIGTERM);
    const int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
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
    ASSERT_NO_FATAL_FAILURE(StopProgram(program));
    ExpectStopLines(ReadLogs(Logs()));
  }
}

// Sends DF_CAPTURE_REQUEST for company 12 and definition to the program's
// messaging client, once it has subscribed.
bool RequestCapture(TFakeAppServer& server, int32_t definition) {
  return WaitUntil(
      [&] {
        std::vector<std::string> ids = server.MessagingClientIds();
        return !ids.empty() &&
               server.Publish("MSG.DEFAULT.Admin." + ids.back() + ".DF_CAPTURE_REQUEST",
                              {client::TWireValue::Integer(12), client::TWireValue::Integer(definition)}) > 0;
      },
      std::chrono::seconds(30));
}

// A server that closes each request connection once it has answered a call,
// just as the next call arrives (an idle connection closed at the worst
// moment): every call after the log-on meets a connection the server is
// closing. The identity check, the location sync with the server's time, the
// wanted-file query and a capture job's fetch only read: each is sent again
// on a new connection. The submission writes: it goes out on a connection
// that has carried no call, so it is sent once and never crosses a close.
// The program never goes offline. Ten runs, each a test of its own.
class StaleConnectionProgramTest : public LinkProgramTest, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(TenRuns, StaleConnectionProgramTest, ::testing::Range(1, 11));

TEST_P(StaleConnectionProgramTest, AServerThatClosesEachConnectionAfterItsReplyNeverTakesTheProgramOffline) {
  TempDir in;
  WriteFile(in / "unwanted.air", ReadFixture("air/full.crlf"));
  WriteFile(in / "wanted.air", ReadFixture("air/rm_only.crlf"));
  TFakeAppServer::Options options;
  options.closeAfterReply = true;
  TFakeAppServer server(options);
  TFakeLocation location;
  location.CompanyID = 12;
  location.LocationID = 1;
  location.DataFeederID = 34;
  location.Name = "AIR";
  location.TypeID = 2;
  location.SourcePath = in.Path();
  server.SetLocations({location});
  server.SetUnwanted({"unwanted.air"});
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(server.Port())));
  Program program(
      dir_.Path(),
      {{"KESTRIN_LOST_CONNECTION_RETRY", "1"}, {"KESTRIN_RUN_INTERVAL", "1"}, {"KESTRIN_READY_DELAY", "1"}});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(LogHasLines(Logs(), "DataFeeder Identity OK")) << ReadLogs(Logs()) << program.Stderr();
  // The wanted booking submitted: the sync, the trawl and the query are behind it.
  ASSERT_TRUE(WaitUntil([&] { return !server.Received().empty(); }, std::chrono::seconds(60))) << ReadLogs(Logs());
  ASSERT_TRUE(RequestCapture(server, 99)) << ReadLogs(Logs());
  ASSERT_TRUE(LogHasLines(Logs(),
                          "Capture request failed [Company - 12, Def Id - 99] No capture job for company 12, "
                          "definition 99"))
      << ReadLogs(Logs());
  const std::string log = ReadLogs(Logs());
  for (const char* call : {"DATAFEED.CheckValidIdentity", "DATAFEED.GetEnabledLocations", "NOAUTH.MasterServerDateTime",
                           "DATAFEED.GetLocationPatterns", "DATAFEED.GetLocationRules",
                           "DATAFEED.QueryWantedFilesExtended", "DATAFEED.GetAwaitingCapture"}) {
    EXPECT_NE(log.find(std::string(", Request ") + call + " sent again on a new connection: "), std::string::npos)
        << call << "\n"
        << log;
  }
  for (const char* failure : {"Offline mode", "Retry in", "Lost server connection", "kbmMW exception", "Fatal",
                              "Request DATAFEED.SubmitFiles sent again"})
    EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1U) << log;
  EXPECT_EQ(received[0].Name, "wanted.air");
  EXPECT_EQ(server.CallsOf("DATAFEED", "SubmitFiles").size(), 1U);
  ASSERT_NO_FATAL_FAILURE(StopProgram(program));
  ExpectStopLines(ReadLogs(Logs()));
}

// A capture job of 31 MB through a line of 700 kB/s (5.6 Mbit/s): its post
// takes longer than the 30 s a request's write may go without moving a byte,
// but bytes keep moving, so it is posted once, whole, and the program stays
// online. Under the sanitizers the same is shown scaled, with the time-out
// shortened to 5 s and a job of 14 MB, so that the run stays short.
TEST_F(LinkProgramTest, ALargeCaptureJobIsPostedOnceThroughASlowLine) {
#if defined(KESTRIN_TEST_ASAN) || defined(KESTRIN_TEST_TSAN)
  constexpr int kTimeoutSeconds = 5;
  constexpr int64_t kJobBytes = 14'000'000;
#else
  constexpr int kTimeoutSeconds = 30;  // the program's own
  constexpr int64_t kJobBytes = 31'000'000;
#endif
  constexpr int64_t kBytesPerSecond = 700'000;
  // Text that bzip2 cannot make much smaller (about 0.82 of it remains).
  const std::string csv = dir_ / "big.csv";
  {
    std::string text = "N,T\n";
    const std::string alphabet = [] {
      std::string a;
      for (char c = '!'; c <= '~'; ++c)
        if (c != ',' && c != '"' && c != '\\') a.push_back(c);
      return a;
    }();
    uint64_t state = 0x9E3779B97F4A7C15u;
    const auto textBytes = static_cast<std::size_t>(static_cast<double>(kJobBytes) / 0.80);
    text.reserve(textBytes + 300);
    for (int row = 1; text.size() < textBytes; ++row) {
      text += std::to_string(row) + ",";
      for (int i = 0; i < 240; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        text.push_back(alphabet[state % alphabet.size()]);
      }
      text.push_back('\n');
    }
    WriteFile(csv, text);
  }
  common::TTWDatafeederCapture job;
  job.CompanyID = 12;
  job.DefinitionID = 7;
  job.SetConnectorType(common::kConnectorFileSystem);
  auto& request = dynamic_cast<common::TTWFileCaptureRequest&>(job.Requests->Add());
  request.Name = "BIG";
  request.FileName = csv;
  request.FieldDefinition = "N:integer,T:text";
  platform::TMemoryStream jobBytes;
  job.SaveToTStream(jobBytes);

  TFakeAppServer server;
  server.SetCaptureJobs({{12, 7, jobBytes.Bytes()}});
  // Both channels go through the slow line.
  TThrottlingProxy line(server.Port(), kBytesPerSecond, 2);
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(line.Port())));
  std::map<std::string, std::string> env{{"KESTRIN_LOST_CONNECTION_RETRY", "1"}};
  if (kTimeoutSeconds != 30) env["KESTRIN_CONNECT_TIMEOUT"] = std::to_string(kTimeoutSeconds);
  Program program(dir_.Path(), env);
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(LogHasLines(Logs(), "DataFeeder Identity OK")) << ReadLogs(Logs()) << program.Stderr();
  ASSERT_TRUE(RequestCapture(server, 7)) << ReadLogs(Logs());
  // Posted, or given up on (each failed try is logged).
  const auto given = Clock::now();
  ASSERT_TRUE(WaitUntil(
      [&] {
        return !server.PostedCaptures().empty() ||
               ReadLogs(Logs()).find("Capture results not posted") != std::string::npos;
      },
      std::chrono::seconds(240)))
      << ReadLogs(Logs());
  const auto took = Clock::now() - given;
  const std::string log = ReadLogs(Logs());
  EXPECT_EQ(log.find("Capture results not posted"), std::string::npos) << log;
  const auto posted = server.PostedCaptures();
  ASSERT_EQ(posted.size(), 1u) << log;
  EXPECT_EQ(server.CallsOf("DATAFEED", "PostCaptureResults").size(), 1u);
  EXPECT_GE(static_cast<int64_t>(posted.front().size()), kJobBytes);
  // The line was as slow as it says: the post took longer than the time-out.
  EXPECT_GT(took, std::chrono::seconds(kTimeoutSeconds));
  platform::TMemoryStream stream(posted.front());
  common::TTWDatafeederCapture answer;
  answer.LoadFromTStream(stream);
  ASSERT_EQ(answer.Datasets->Count(), 1);
  EXPECT_EQ(answer.Datasets->Items(0).Name, "BIG");
  EXPECT_EQ(log.find("Offline mode"), std::string::npos) << log;
  ASSERT_NO_FATAL_FAILURE(StopProgram(program));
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

// A location of company 12 for feeder 34 over the folder in, of type 2 (AIR).
TFakeLocation AirLocation(const std::string& in) {
  TFakeLocation location;
  location.CompanyID = 12;
  location.LocationID = 1;
  location.DataFeederID = 34;
  location.Name = "AIR";
  location.TypeID = 2;
  location.SourcePath = in;
  return location;
}

// The identity check answers with 2000 bytes besides its result, and the
// answer trickles one byte every 200 ms: it would take about 400 s.
void TrickleTheIdentityCheck(TFakeAppServer& server) {
  server.SetHandler("DATAFEED", "CheckValidIdentity", [](const client::TWireRequest&) {
    return client::TWireReply{"", client::TWireValue::Boolean(true), std::string(2000, 'x')};
  });
  server.SetTrickle("DATAFEED", "CheckValidIdentity", 200);
}

// A call whose answer trickles ends within about the request time-out
// (shortened to 5 s) with a time-out in the log, where the answer alone
// would take 400 s; the program goes offline and connects again, and once
// the answer comes at once it is online.
TEST_F(LinkProgramTest, ACallWhoseAnswerTricklesEndsWithinAboutTheRequestTimeOut) {
  TFakeAppServer server;
  TrickleTheIdentityCheck(server);
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(server.Port())));
  Program program(dir_.Path(), {{"KESTRIN_LOST_CONNECTION_RETRY", "1"}, {"KESTRIN_REQUEST_TIMEOUT", "5"}});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(
      WaitUntil([&] { return !server.CallsOf("DATAFEED", "CheckValidIdentity").empty(); }, std::chrono::seconds(20)))
      << ReadLogs(Logs()) << program.Stderr();
  // Well within the 400 s the answer takes (a plain build ends it after 5 s).
  ASSERT_TRUE(WaitUntil(
      [&] { return ReadLogs(Logs()).find("Request DATAFEED.CheckValidIdentity timed out") != std::string::npos; },
      std::chrono::seconds(40)))
      << ReadLogs(Logs());
  server.SetTrickle("DATAFEED", "CheckValidIdentity", std::nullopt);
  ASSERT_TRUE(LogHasLines(Logs(), "DataFeeder Identity OK")) << ReadLogs(Logs());
  const std::string log = ReadLogs(Logs());
  EXPECT_NE(log.find(", kbmMW exception: Request DATAFEED.CheckValidIdentity timed out: "), std::string::npos) << log;
  EXPECT_NE(log.find(" too slowly (ERequestTimeout)\r\n"), std::string::npos) << log;
  ASSERT_NO_FATAL_FAILURE(StopProgram(program));
  ExpectStopLines(ReadLogs(Logs()));
}

// The server's SHUTDOWN, and a SIGTERM, end the program within seconds
// while a call's answer trickles (it would take 400 s, and no byte waits
// the 90 s of the request time-out): the shutdown as commanded, the stop
// with its stop lines, and neither with a failure of the call or of the
// messaging connection.
TEST_F(LinkProgramTest, TheServersShutdownOrAStopEndsACallWhoseAnswerTrickles) {
  enum class TStop { ServerShutdown, Sigterm };
  for (TStop stop : {TStop::ServerShutdown, TStop::Sigterm}) {
    SCOPED_TRACE(stop == TStop::ServerShutdown ? "SHUTDOWN" : "SIGTERM");
    std::filesystem::remove_all(Logs());
    TFakeAppServer server;
    TrickleTheIdentityCheck(server);
    WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(server.Port())));
    Program program(dir_.Path(), {{"KESTRIN_LOST_CONNECTION_RETRY", "1"}});
    ASSERT_TRUE(program.Started());
    std::string id;
    ASSERT_TRUE(WaitUntil(
        [&] {
          const std::vector<std::string> ids = server.MessagingClientIds();
          if (ids.empty() || server.SubscriptionsOf(ids.front()).size() != 9) return false;
          id = ids.front();
          return !server.CallsOf("DATAFEED", "CheckValidIdentity").empty();
        },
        std::chrono::seconds(20)))
        << ReadLogs(Logs()) << program.Stderr();
    if (stop == TStop::ServerShutdown) {
      ASSERT_EQ(server.SendRequest(id, "SHUTDOWN"), 1);
    } else {
      program.Signal(SIGTERM);
    }
    const int status = program.Wait(std::chrono::seconds(20));
    ASSERT_NE(status, -1) << "still running\n" << ReadLogs(Logs());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = ReadLogs(Logs());
    ExpectStopLines(log);
    if (stop == TStop::ServerShutdown) {
      EXPECT_EQ(CountLines(log, "Commanded Shutdown: Client \"Admin\" commanded shutdown"), 1) << log;
    }
    for (const char* failure : {"kbmMW exception", "Lost server connection", "Messaging connection lost", "Retry in",
                                "Fatal exception", "DataFeeder thread terminate timeout"})
      EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
  }
}

// A server that refuses new connections right after it answered the
// wanted-file query, until the program logs its session off: the submission
// cannot open its connection. Once logged on, that is a lost connection, not
// a failed log-on: the program logs off, goes offline and connects again on
// the lost-connection schedule (4 s here), also when a single failed
// connection attempt would stop it, and its log tells only of connections it
// made. The booking is sent once.
TEST_F(LinkProgramTest, ARefusedConnectionForASubmissionIsALostConnectionNotAFailedLogOn) {
  for (int attempts : {1, -1}) {
    SCOPED_TRACE("ConnectionAttempts=" + std::to_string(attempts));
    std::filesystem::remove_all(Logs());
    TempDir in;
    WriteFile(in / "wanted.air", ReadFixture("air/rm_only.crlf"));
    TFakeAppServer server;
    server.SetLocations({AirLocation(in.Path())});
    server.SetRefuseUntil("DATAFEED", "QueryWantedFilesExtended", "AUTH", "UnAuthenticate");
    WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(server.Port()), attempts));
    Program program(
        dir_.Path(),
        {{"KESTRIN_LOST_CONNECTION_RETRY", "4"}, {"KESTRIN_RUN_INTERVAL", "1"}, {"KESTRIN_READY_DELAY", "1"}});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitUntil([&] { return !server.Received().empty(); }, std::chrono::seconds(60)))
        << ReadLogs(Logs()) << program.Stderr();
    const std::string log = ReadLogs(Logs());
    EXPECT_NE(log.find(", Lost server connection: Cannot connect to 127.0.0.1:"), std::string::npos) << log;
    for (const char* failure : {"Connection error ", "Reached maximum", "Fatal exception"})
      EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
    // Each "successful" connection was a log-on the server saw.
    EXPECT_EQ(CountLines(log, "Connection to server successful"),
              static_cast<int>(server.CallsOf("AUTH", "Authenticate").size()))
        << log;
    EXPECT_GE(server.CallsOf("AUTH", "Authenticate").size(), 2u);
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 1u) << log;
    EXPECT_EQ(received[0].Name, "wanted.air");
    ASSERT_NO_FATAL_FAILURE(StopProgram(program));
  }
}

// Bookings that arrive one after another, each submitted on its own: the
// program keeps two request connections open at most (the one its calls
// that read reuse, and the one a submission opens for itself), where it
// used to keep each submission's connection until ten were open.
TEST_F(LinkProgramTest, BookingsSentOneAfterAnotherKeepTwoRequestConnectionsAtMost) {
  constexpr int kBookings = 5;
  TempDir in;
  TFakeAppServer server;
  server.SetLocations({AirLocation(in.Path())});
  WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(server.Port())));
  Program program(
      dir_.Path(),
      {{"KESTRIN_LOST_CONNECTION_RETRY", "1"}, {"KESTRIN_RUN_INTERVAL", "1"}, {"KESTRIN_READY_DELAY", "1"}});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(LogHasLines(Logs(), "DataFeeder Identity OK")) << ReadLogs(Logs()) << program.Stderr();
  const std::string booking = ReadFixture("air/rm_only.crlf");
  for (int i = 1; i <= kBookings; ++i) {
    SCOPED_TRACE(i);
    WriteFile(in / ("booking" + std::to_string(i) + ".air"), booking);
    ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(server.Received().size()) == i; }, std::chrono::seconds(30)))
        << ReadLogs(Logs());
    // A connection the program closes is gone from the server a moment later.
    EXPECT_TRUE(WaitUntil([&] { return server.OpenRequestConnections() <= 2; }))
        << server.OpenRequestConnections() << " request connections open";
  }
  EXPECT_EQ(server.CallsOf("DATAFEED", "SubmitFiles").size(), static_cast<std::size_t>(kBookings));
  EXPECT_EQ(ReadLogs(Logs()).find("Offline mode"), std::string::npos) << ReadLogs(Logs());
  ASSERT_NO_FATAL_FAILURE(StopProgram(program));
}

// Text of about size bytes that bzip2 leaves about three quarters of: lines
// of random letters and digits.
std::string RandomText(std::size_t size) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint64_t state = 0x2545F4914F6CDD1Du;
  std::string text;
  text.reserve(size + 80);
  while (text.size() < size) {
    for (int i = 0; i < 76; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      text.push_back(kDigits[state % 64]);
    }
    text += "\r\n";
  }
  return text;
}

// An untyped location (its bytes go as they are) whose folder in holds one
// file, large.dat, of booking, on a server that reads requests at
// bytesPerSecond; the program in folder program is set to reach it.
void ServeOneUntypedBooking(const TempDir& in, TFakeAppServer& server, const std::string& booking,
                            int64_t bytesPerSecond, const TempDir& program) {
  WriteFile(in / "large.dat", booking);
  TFakeLocation location = AirLocation(in.Path());
  location.Name = "Untyped";
  location.TypeID = 8;
  server.SetLocations({location});
  server.SetSlowRequests(bytesPerSecond);
  WriteFile(program / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(server.Port())));
}

// The server stored large.dat with booking once, by one SubmitFiles, and
// the program's log shows no offline start.
void ExpectStoredOnceWhileOnline(TFakeAppServer& server, const std::string& booking, const std::string& log) {
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u) << log;
  EXPECT_EQ(received[0].Name, "large.dat");
  EXPECT_TRUE(received[0].Data == booking);
  EXPECT_EQ(server.CallsOf("DATAFEED", "SubmitFiles").size(), 1u);
  EXPECT_EQ(log.find("Offline mode"), std::string::npos) << log;
}

// A booking of about 1 MB (as sent) that the server reads at 50 kB/s, far
// above the floor of 4 KiB/s: once the program's write ends, most of it
// still waits in the program's send queue, for longer than the request
// time-out (8 s here). The answer's time-out begins once the request has
// left, so the booking is delivered once, and the program stays online.
// Once the booking has left, the server reads its last bytes and decodes and
// stores it within the time-out, which takes a sanitizer build seconds on a
// busy machine: there the time-out is five times as long and the server
// reads five times more slowly.
TEST_F(LinkProgramTest, ALargeBookingTheServerReadsSlowlyIsDeliveredOnce) {
  TempDir in;
  const std::string booking = RandomText(1'350'000);
  TFakeAppServer server;
  ServeOneUntypedBooking(in, server, booking, 50'000 / kSlowdown, dir_);
  Program program(dir_.Path(), {{"KESTRIN_LOST_CONNECTION_RETRY", "1"},
                                {"KESTRIN_RUN_INTERVAL", "1"},
                                {"KESTRIN_READY_DELAY", "1"},
                                {"KESTRIN_REQUEST_TIMEOUT", std::to_string(8 * kSlowdown)}});
  ASSERT_TRUE(program.Started());
  // Delivered, or timed out (and tried again without end).
  ASSERT_TRUE(WaitUntil(
      [&] {
        return !server.Received().empty() ||
               ReadLogs(Logs()).find("Request DATAFEED.SubmitFiles timed out") != std::string::npos;
      },
      std::chrono::seconds(180)))
      << ReadLogs(Logs()) << program.Stderr();
  const std::string log = ReadLogs(Logs());
  EXPECT_EQ(log.find("timed out"), std::string::npos) << log;
  ASSERT_NO_FATAL_FAILURE(ExpectStoredOnceWhileOnline(server, booking, log));
  ASSERT_NO_FATAL_FAILURE(StopProgram(program));
}

// A booking of about 1.8 MB (as sent) that the server reads slowly but
// steadily, at 45 kB/s: more than the program's system takes in at once, and
// the system tells that the socket takes bytes again only once about a third
// of what it holds has left (and holds ever more as the call goes on), which
// at that rate comes to take several times the program's bound on a request
// that moves no byte (shortened to 3 s), while bytes leave all along. The
// request counts as moving while they leave, so the booking is stored once,
// with no time-out and no lost connection.
TEST_F(LinkProgramTest, ABookingLargerThanTheSendBufferCrossesASlowButSteadyLineOnce) {
  TempDir in;
  const std::string booking = RandomText(2'400'000);
  TFakeAppServer server;
  ServeOneUntypedBooking(in, server, booking, 45'000, dir_);
  Program program(dir_.Path(), {{"KESTRIN_LOST_CONNECTION_RETRY", "1"},
                                {"KESTRIN_RUN_INTERVAL", "1"},
                                {"KESTRIN_READY_DELAY", "1"},
                                {"KESTRIN_CONNECT_TIMEOUT", "3"}});
  ASSERT_TRUE(program.Started());
  // Stored, or the link lost (and the booking tried again without end).
  ASSERT_TRUE(WaitUntil(
      [&] {
        return !server.Received().empty() || ReadLogs(Logs()).find("Lost server connection") != std::string::npos;
      },
      std::chrono::seconds(180)))
      << ReadLogs(Logs()) << program.Stderr();
  const std::string log = ReadLogs(Logs());
  EXPECT_EQ(log.find("Lost server connection"), std::string::npos) << log;
  EXPECT_EQ(log.find("timed out"), std::string::npos) << log;
  ASSERT_NO_FATAL_FAILURE(ExpectStoredOnceWhileOnline(server, booking, log));
  ASSERT_NO_FATAL_FAILURE(StopProgram(program));
}

// The server's SHUTDOWN, or a SIGTERM, comes while the server has stored a
// booking and not yet answered its SubmitFiles: the call writes, so it
// still takes its answer (within the few seconds the program gives it)
// before the program stops; the booking is moved on as sent and not sent
// again after a restart. The server answers once the stop has reached the
// call: after the SHUTDOWN, once the program has echoed a heartbeat sent
// behind it (it takes its messages in order); after the SIGTERM, once the
// program has logged that the call may take its answer, or has stopped.
TEST_F(LinkProgramTest, AStopLetsASubmissionUnderWayTakeItsAnswerSoItIsNotSentAgain) {
  enum class TStop { ServerShutdown, Sigterm };
  const std::map<std::string, std::string> env{
      {"KESTRIN_LOST_CONNECTION_RETRY", "1"}, {"KESTRIN_RUN_INTERVAL", "1"}, {"KESTRIN_READY_DELAY", "1"}};
  for (TStop stop : {TStop::ServerShutdown, TStop::Sigterm}) {
    SCOPED_TRACE(stop == TStop::ServerShutdown ? "SHUTDOWN" : "SIGTERM");
    std::filesystem::remove_all(Logs());
    TempDir in;
    TempDir done;
    WriteFile(in / "first.air", ReadFixture("air/rm_only.crlf"));
    TFakeAppServer server;
    TFakeLocation location = AirLocation(in.Path());
    location.DestinationPath = done.Path();
    location.AfterLoadAction = 1;  // moved on once sent
    server.SetLocations({location});
    WriteFile(dir_ / "kestrin.ini", Ini("app0:127.0.0.1:" + std::to_string(server.Port())));
    auto program = std::make_unique<Program>(dir_.Path(), env);
    ASSERT_TRUE(program->Started());
    std::atomic<bool> held{false};
    server.SetBeforeAnswer("DATAFEED", "SubmitFiles", [&] {
      if (held.exchange(true)) return;
      if (stop == TStop::ServerShutdown) {
        const std::size_t echoes = server.PublishedNamed("HEARTBEAT_ECHO").size();
        const std::vector<std::string> ids = server.MessagingClientIds();
        if (ids.empty()) return;
        server.SendRequest(ids.back(), "SHUTDOWN");
        server.Publish("MSG.DEFAULT.SVR.ALL.HEARTBEAT");
        WaitUntil([&] { return server.PublishedNamed("HEARTBEAT_ECHO").size() > echoes; }, std::chrono::seconds(60));
      } else {
        program->Signal(SIGTERM);
        WaitUntil(
            [&] {
              const std::string log = ReadLogs(Logs());
              return log.find("may take") != std::string::npos ||
                     log.find(", DataFeeder stop complete") != std::string::npos;
            },
            std::chrono::seconds(60));
      }
    });
    const int status = program->Wait(std::chrono::seconds(120));
    ASSERT_NE(status, -1) << "still running\n" << ReadLogs(Logs());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = ReadLogs(Logs());
    ExpectStopLines(log);
    ASSERT_TRUE(held.load()) << log;
    if (stop == TStop::ServerShutdown) {
      EXPECT_EQ(CountLines(log, "Commanded Shutdown: Client \"Admin\" commanded shutdown"), 1) << log;
    }
    for (const char* failure : {"kbmMW exception", "Lost server connection", "Fatal exception", "cut short",
                                "DataFeeder thread terminate timeout"})
      EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
    EXPECT_TRUE(std::filesystem::exists(done / "first.air")) << log;
    // Restarted with a second booking: once that has come, the first has
    // not come again.
    server.SetBeforeAnswer("DATAFEED", "SubmitFiles", nullptr);
    WriteFile(in / "second.air", ReadFixture("air/full.crlf"));
    program = std::make_unique<Program>(dir_.Path(), env);
    ASSERT_TRUE(program->Started());
    ASSERT_TRUE(WaitUntil(
        [&] {
          const auto received = server.Received();
          return std::any_of(received.begin(), received.end(), [](const auto& f) { return f.Name == "second.air"; });
        },
        std::chrono::seconds(60)))
        << ReadLogs(Logs());
    ASSERT_NO_FATAL_FAILURE(StopProgram(*program));
    std::vector<std::string> names;
    for (const auto& file : server.Received()) names.push_back(file.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"first.air", "second.air"}));
  }
}

}  // namespace
}  // namespace kestrin::datafeed
