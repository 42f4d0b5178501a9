#pragma once
// Pieces shared by the capture tests: a server link that records the posted
// jobs, a feeder to hang processors on, the capture log read back, the test
// MariaDB server, SQL requests, and the captured columns and values checked.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "datafeed/capture_processor.h"
#include "datafeed/data_feeder.h"
#include "encoding/compression.h"
#include "feedrecords/dataset_table.h"
#include "feedrecords/tw_import_classes.h"
#include "logging/stream_log.h"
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

// Runs sql on that server's "capture" database through the command-line
// client, as the test user.
inline void RunMariaDbSql(const std::string& sql) {
  kestrin::testing::TempDir dir;
  kestrin::testing::WriteFile(dir / "setup.sql", sql);
  std::string command = "mariadb --no-defaults --socket='" + MariaDbSocket() + "' -u capture -pcapture-pw capture < '" +
                        dir / "setup.sql" + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << sql;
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
                                                            std::unique_ptr<common::TTWDatafeederCapture> job) {
  int before = fixture.Link().Posted();
  processor.LockPendingQueue().Push(std::move(job));
  processor.Feed();
  bool posted = kestrin::testing::WaitUntil(
      [&] {
        if (processor.LockFinishedQueue().Count() > 0) processor.Feed();
        return fixture.Link().Posted() > before;
      },
      std::chrono::seconds(60));
  if (!posted) return nullptr;
  return fixture.Link().Job(before);
}

}  // namespace kestrin::datafeed::capture_test
