#pragma once
// Pieces shared by the capture tests: a server link that records the posted
// jobs, a feeder to hang processors on, the capture log read back, the test
// MariaDB server with a proxy that can fall silent, SQL requests, and the
// captured columns and values checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <tuple>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "capture/capture_processor.h"
#include "capture/capture_worker_process.h"
#include "datafeed/data_feeder.h"
#include "encoding/compression.h"
#include "feedrecords/dataset_table.h"
#include "feedrecords/tw_import_classes.h"
#include "logging/stream_log.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

namespace kestrin::datafeed::capture_test {

// The texts of a capture log saved compressed in a job.
inline std::vector<std::string> CaptureLogLines(const platform::TMemoryStream& compressed) {
  std::vector<std::string> lines;
  if (compressed.Size() == 0) return lines;
  platform::TMemoryStream source(compressed.Bytes());
  platform::TMemoryStream log;
  common::DecompressStream(source, log);
  log.SetPosition(0);
  auto skipName = [&] {
    int32_t length = 0;
    log.ReadBuffer(&length, 4);
    log.SetPosition(log.Position() + length);
  };
  skipName();
  log.SetPosition(log.Position() + 2);  // the header's version word
  while (log.Position() < log.Size()) {
    skipName();
    common::TTWStreamLogMsg message;
    message.LoadFromStream(log);
    lines.push_back(message.Text);
  }
  return lines;
}

// Adds one SQL request to job for each {name, SQL text} pair, in order.
inline void AddSqlRequests(common::TTWDatafeederCapture& job,
                           const std::vector<std::pair<std::string, std::string>>& requests) {
  for (const auto& [name, sql] : requests) {
    auto& request = dynamic_cast<common::TTWSQLCaptureRequest&>(job.Requests->Add());
    request.Name = name;
    request.SQL = {sql};
  }
}

// The socket of the MariaDB server scripts/run-tests.sh starts
// (KESTRIN_TEST_MARIADB_SOCKET); empty when none was started.
inline std::string MariaDbSocket() {
  const char* socket = std::getenv("KESTRIN_TEST_MARIADB_SOCKET");
  return socket != nullptr ? socket : "";
}

// The socket of the second MariaDB server, which reads "..." as a name
// (ANSI_QUOTES), with the same user and database
// (KESTRIN_TEST_MARIADB_OTHER_SOCKET); empty when none was started.
inline std::string OtherMariaDbSocket() {
  const char* socket = std::getenv("KESTRIN_TEST_MARIADB_OTHER_SOCKET");
  return socket != nullptr ? socket : "";
}

// Runs sql on that server's "capture" database through the command-line
// client, as the test user.
inline void RunMariaDbSql(const std::string& sql) {
  kestrin::testing::TempDir dir;
  kestrin::testing::WriteFile(dir / "setup.sql", sql);
  std::string command = "mariadb --no-defaults --socket='" + MariaDbSocket() + "' -u capture -pcapture-pw capture < '" +
                        dir / "setup.sql" + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << sql;
}

// A proxy on a Unix socket of its own in front of another (the test
// server's): it forwards every connection both ways until Silence, then
// moves no byte more, on the connections it has or on new ones, which it
// accepts and holds: a database host that fell silent. With laterTarget,
// every connection after the first goes there instead, as a load balancer
// may send it to another server. Its connections close when it goes.
class TSilencingProxy {
 public:
  TSilencingProxy(std::string path, std::string target, std::string laterTarget = {})
      : path_(std::move(path)), target_(std::move(target)), laterTarget_(std::move(laterTarget)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address = Address(path_);
    ::unlink(path_.c_str());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
      ADD_FAILURE() << "the proxy cannot listen on " << path_;
    }
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) ADD_FAILURE() << "no pipe for the proxy";
    thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
  }
  ~TSilencingProxy() {
    thread_.request_stop();
    Wake();
    thread_.join();
    for (int fd : held_) ::close(fd);
    for (auto [client, server] : pairs_) {
      ::close(client);
      ::close(server);
    }
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::unlink(path_.c_str());
  }
  TSilencingProxy(const TSilencingProxy&) = delete;
  TSilencingProxy& operator=(const TSilencingProxy&) = delete;

  const std::string& Path() const { return path_; }
  void Silence() {
    silent_ = true;
    Wake();
  }
  // The connections after the first that have come and gone.
  int LaterConnectionsClosed() const { return laterClosed_; }

 private:
  static sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
  }
  void Wake() {
    const char byte = 0;
    [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
  }
  // Writes all of bytes to fd, waiting for room while the proxy runs.
  static bool WriteAll(int fd, const char* bytes, std::size_t size, const std::stop_token& stop) {
    while (size > 0 && !stop.stop_requested()) {
      ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
      if (n > 0) {
        bytes += n;
        size -= static_cast<std::size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, 100);
      } else {
        return false;
      }
    }
    return size == 0;
  }
  void Accept() {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return;
    if (silent_) {
      held_.push_back(client);
      return;
    }
    const bool later = accepted_++ > 0 && !laterTarget_.empty();
    int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = Address(later ? laterTarget_ : target_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(server);
      ::close(client);
      return;
    }
    ::fcntl(server, F_SETFL, O_NONBLOCK);
    pairs_.emplace_back(client, server);
    if (later) laterPairs_.push_back(client);
  }
  void Run(const std::stop_token& stop) {
    std::vector<char> buffer(65536);
    while (!stop.stop_requested()) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const bool forwarding = !silent_;
      if (forwarding) {
        for (auto [client, server] : pairs_) {
          fds.push_back({client, POLLIN, 0});
          fds.push_back({server, POLLIN, 0});
        }
      }
      if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
      if (fds[1].revents != 0) {
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {}
      }
      if (forwarding && !silent_) Forward(fds, buffer, stop);
      if (fds[0].revents != 0) Accept();
    }
  }
  // Moves what the polled connections (fds from the third on, two a pair)
  // have; a pair either side of which closed is closed.
  void Forward(const std::vector<pollfd>& fds, std::vector<char>& buffer, const std::stop_token& stop) {
    std::vector<std::pair<int, int>> open;
    for (std::size_t i = 0; i < fds.size() - 2; i += 2) {
      auto [client, server] = pairs_[i / 2];
      bool alive = true;
      for (auto [from, to, events] :
           {std::tuple{client, server, fds[i + 2].revents}, std::tuple{server, client, fds[i + 3].revents}}) {
        if (!alive || events == 0) continue;
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) ||
            (n > 0 && !WriteAll(to, buffer.data(), static_cast<std::size_t>(n), stop))) {
          alive = false;
        }
      }
      if (alive) {
        open.emplace_back(client, server);
      } else {
        auto laterPair = std::find(laterPairs_.begin(), laterPairs_.end(), client);
        if (laterPair != laterPairs_.end()) {
          laterPairs_.erase(laterPair);
          ++laterClosed_;
        }
        ::close(client);
        ::close(server);
      }
    }
    pairs_ = std::move(open);
  }

  const std::string path_;
  const std::string target_;
  const std::string laterTarget_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> silent_{false};
  std::vector<std::pair<int, int>> pairs_;  // client, server; the proxy's thread only
  std::vector<int> held_;                   // accepted once silent; the proxy's thread only
  int accepted_ = 0;                        // the proxy's thread only
  std::vector<int> laterPairs_;             // clients of the later target; the proxy's thread only
  std::atomic<int> laterClosed_{0};
  std::jthread thread_;  // last: started once every member exists
};

// The number of statements that the test server runs as queries (the
// asking one aside) and whose text starts with prefix, asked on connection.
// The answer is read to its end, so the connection stays as it is.
inline int64_t RunningStatements(platform::IDbConnection& connection, const std::string& prefix) {
  auto cursor = connection.Query(
      "SELECT COUNT(*) FROM information_schema.processlist WHERE id <> CONNECTION_ID() AND command = 'Query'"
      " AND info LIKE '" +
      prefix + "%'");
  std::vector<platform::TDbValue> row;
  int64_t count = 0;
  while (cursor->Next(row)) count = std::get<int64_t>(row.at(0));
  return count;
}

// The test user on the test server's "capture" database, through socket.
inline platform::TMariaDbParams TestMariaDbParams(const std::string& socket) {
  platform::TMariaDbParams params;
  params.Socket = socket;
  params.Database = "capture";
  params.User = "capture";
  params.Password = "capture-pw";
  return params;
}

// Points job at that server's "capture" database, as the test user.
inline void UseTestMariaDb(common::TTWDatafeederCapture& job) {
  job.SetConnectorType(common::kConnectorDBExpress);
  job.ConnectorSubType = common::kSubTypeMySQLDirect;
  job.ConnectionString = MariaDbSocket() + ":capture";
  job.UserName = "capture";
  job.Password = "capture-pw";
}

// A captured column as the table declares it.
inline common::TTableFieldDef Column(const char* name, common::TTableFieldType type, int32_t size = 0,
                                     int32_t precision = 0, int32_t scale = 0, bool required = false) {
  return common::TTableFieldDef{name, type, size, precision, scale, required};
}

// True when value is a number within 1e-9 of expected (dates and times are
// numbers of days).
inline bool IsNear(const common::TTableValue& value, double expected) {
  return std::holds_alternative<double>(value) && std::fabs(std::get<double>(value) - expected) < 1e-9;
}

// The indexes of the values of row that are not null.
inline std::vector<std::size_t> NonNullColumns(const common::TTableRow& row) {
  std::vector<std::size_t> columns;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (!std::holds_alternative<std::monostate>(row[i])) columns.push_back(i);
  }
  return columns;
}

// What a server raises when it refuses a call.
class TServerRefusal : public std::runtime_error {
 public:
  TServerRefusal() : std::runtime_error("refused by the server") {}
};

// A server link that keeps every posted job (as its wire bytes) and can be
// told to fail the next posts: with the server's refusal, or else as a
// connection does.
class CaptureLink : public IDataFeedLink {
 public:
  std::atomic<int> FailPosts{0};
  std::atomic<bool> ServerRefuses{false};
  std::atomic<int> PostsTried{0};

  bool Connected() override { return true; }
  void ConnectToServer(const TDataFeedSocksInfo*) override {}
  void Disconnect() override {}
  int ConnectionKind() override { return 1; }
  std::string DisplayHost() override { return "appserver.test"; }
  int DisplayPort() override { return 3000; }
  bool CheckValidIdentity(int32_t, int32_t) override { return true; }
  void GetAwaitingCapture(int32_t, int32_t, common::TStreamable&) override {}
  platform::TDateTime MasterServerDateTime() override { return 46000; }
  void SetOnTWMessage(TMessageHandler) override {}
  void Interrupt() override {}
  void Resume() override {}
  void CheckConnection() override {}
  void SetOnConnectionLost(std::function<void()>) override {}
  TLinkFailure ClassifyFailure(const std::exception&) override { return TLinkFailure::Other; }
  bool IsServerFault(const std::exception& e) override { return dynamic_cast<const TServerRefusal*>(&e) != nullptr; }

  void PostCaptureResults(common::TStreamable& capture) override {
    ++PostsTried;
    if (FailPosts > 0) {
      --FailPosts;
      if (ServerRefuses) throw TServerRefusal();
      throw std::runtime_error("connection lost");
    }
    platform::TMemoryStream bytes;
    capture.SaveToTStream(bytes);
    std::lock_guard lock(mutex_);
    posted_.push_back(bytes.Bytes());
  }
  int Posted() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(posted_.size());
  }
  // The index-th posted job, read back from its wire bytes.
  std::unique_ptr<common::TTWDatafeederCapture> Job(int index) {
    std::lock_guard lock(mutex_);
    platform::TMemoryStream bytes(posted_.at(index));
    auto job = std::make_unique<common::TTWDatafeederCapture>();
    job->LoadFromTStream(bytes);
    return job;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> posted_;
};

// A feeder that is never started: the processors under test are stepped by
// hand.
class CaptureFixture {
 public:
  CaptureFixture() : feeder_(settings_, link_, [this](const std::string& text, auto, auto) { AddLine(text); }) {
    feeder_.Init();
  }
  TDataFeeder& Feeder() { return feeder_; }
  CaptureLink& Link() { return link_; }
  std::vector<std::string> ServiceLog() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void AddLine(const std::string& text) {
    std::lock_guard lock(mutex_);
    lines_.push_back(text);
  }
  common::TDataFeedSettings settings_;
  CaptureLink link_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  TDataFeeder feeder_;
};

// Runs job through processor's pending and finished queues on a worker and
// posts it; answers the job as the server received it.
inline std::unique_ptr<common::TTWDatafeederCapture> RunJob(CaptureFixture& fixture, TCaptureProcessor& processor,
                                                            std::unique_ptr<common::TTWDatafeederCapture> job,
                                                            std::chrono::seconds deadline = std::chrono::seconds(60)) {
  int before = fixture.Link().Posted();
  processor.LockPendingQueue().Push(std::move(job));
  processor.Feed();
  bool posted = kestrin::testing::WaitUntil(
      [&] {
        if (processor.LockFinishedQueue().Count() > 0) processor.Feed();
        return fixture.Link().Posted() > before;
      },
      deadline);
  if (!posted) return nullptr;
  return fixture.Link().Job(before);
}

// Whether job, of a first request that reads and a second one that must
// fail, was posted with the first request's dataset and a capture log that
// ends with the second request's error.
inline ::testing::AssertionResult FailedAtItsSecondRequest(const std::unique_ptr<common::TTWDatafeederCapture>& job,
                                                           const std::string& error) {
  if (!job) return ::testing::AssertionFailure() << "the job was not posted";
  if (job->Datasets->Count() != 1) return ::testing::AssertionFailure() << job->Datasets->Count() << " datasets";
  const std::vector<std::string> lines = CaptureLogLines(job->Log);
  const std::vector<std::string> last = {"Disconnected from data source", "Error during capture: " + error};
  if (lines.size() < last.size() || !std::equal(last.begin(), last.end(), lines.end() - 2))
    return ::testing::AssertionFailure() << "capture log " << ::testing::PrintToString(lines);
  return ::testing::AssertionSuccess();
}

// A file of /proc, which tells no size: "" when it cannot be read.
inline std::string ProcFile(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The state letter and the parent of process pid ('\0' and 0 when there is
// no such process), from "pid (comm) state ppid ...", whose name may hold
// blanks and brackets.
inline std::pair<char, pid_t> ProcessState(pid_t pid) {
  const std::string stat = ProcFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {'\0', 0};
  std::istringstream fields(stat.substr(close + 1));
  char state = '\0';
  pid_t parent = 0;
  fields >> state >> parent;
  return {state, parent};
}

// True while process pid runs (a zombie, which no one reaped, has ended).
inline bool Running(pid_t pid) {
  const char state = ProcessState(pid).first;
  return state != '\0' && state != 'Z' && state != 'X';
}

// The processes that parent started and that still run.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stoi(name));
    if (ProcessState(pid).second == parent && Running(pid)) children.push_back(pid);
  }
  return children;
}

// The real kestrin program as a capture job's worker.
inline TCaptureWorkerProgram KestrinWorker() {
  return {std::string(KESTRIN_BINARY_DIR) + "/src/app/kestrin", {std::string(kCaptureWorkerSwitch)}};
}

// A capture log whose lines a test may read while the job runs.
class TWatchedLog : public common::TTWStreamLog {
 public:
  void Log(std::string text, common::THvLogPriority priority) override {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(text);
    }
    common::TTWStreamLog::Log(std::move(text), priority);
  }
  bool Holds(const std::string& line) {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  std::vector<std::string> All() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// One job run through a worker on a thread of its own, as a capture worker
// thread of the service runs it.
class TWorkerRun {
 public:
  TWorkerRun(std::unique_ptr<common::TTWDatafeederCapture> job, TCaptureWorkerProgram program,
             int64_t memoryLimit = kCaptureWorkerMemoryLimit, int64_t tempLimit = kCaptureWorkerTempLimit)
      : job_(std::move(job)) {
    log_.Activate();
    thread_ = std::thread([this, program = std::move(program), memoryLimit, tempLimit] {
      try {
        TdmDFCapture_Worker module(log_, job_.get(), cancel_, program, memoryLimit, tempLimit);
        module.Execute();
      } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        error_ = e.what();
      }
      done_ = true;
    });
  }
  ~TWorkerRun() {
    cancel_.Cancel();
    if (thread_.joinable()) thread_.join();
  }
  TWorkerRun(const TWorkerRun&) = delete;
  TWorkerRun& operator=(const TWorkerRun&) = delete;

  bool Done() const { return done_; }
  // Waits for the end; false when it did not come within deadline.
  bool Finish(std::chrono::milliseconds deadline = kestrin::testing::Slowed(std::chrono::seconds(60))) {
    if (!kestrin::testing::WaitUntil([&] { return done_.load(); }, deadline)) return false;
    thread_.join();
    return true;
  }
  void Cancel() { cancel_.Cancel(); }
  TWatchedLog& Log() { return log_; }
  common::TTWDatafeederCapture& Job() { return *job_; }
  std::string Error() {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  std::unique_ptr<common::TTWDatafeederCapture> job_;
  TWatchedLog log_;
  TCaptureCancel cancel_;
  std::mutex mutex_;
  std::string error_;
  std::atomic<bool> done_{false};
  std::thread thread_;  // last: started once every member exists
};

}  // namespace kestrin::datafeed::capture_test
