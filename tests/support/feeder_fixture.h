#pragma once
// What the data-feeder tests against the fake application server share: the
// feeder's log lines gathered across its threads, and a fixture that owns the
// server, the link to it and the feeder, and takes them down in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/df_kbm_cli.h"
#include "datafeed/data_feeder.h"
#include "datafeed/kbm_data_feed_link.h"
#include "encoding/hv_stream_int.h"
#include "fake_app_server.h"
#include "logging/hv_log.h"
#include "platform/crash_reporter.h"
#include "support/test_support.h"

namespace kestrin::testing {

// Log lines in the order written, from any thread; the high-priority ones
// are kept apart too.
class LogLines {
 public:
  void Add(const std::string& text, common::THvLogPriority priority = common::THvLogPriority::lpNormal) {
    std::lock_guard lock(mutex_);
    lines_.push_back(text);
    if (priority == common::THvLogPriority::lpHigh) high_.push_back(text);
  }
  // How many lines are text exactly.
  int Count(const std::string& text) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), text));
  }
  // How many lines start with prefix.
  int CountPrefix(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](auto& l) { return l.rfind(prefix, 0) == 0; }));
  }
  // True once count lines are text (or start with prefix), within 20 s.
  bool WaitFor(const std::string& text, int count = 1) {
    return WaitUntil([&] { return Count(text) >= count; }, std::chrono::seconds(20));
  }
  bool WaitForPrefix(const std::string& prefix, int count = 1) {
    return WaitUntil([&] { return CountPrefix(prefix) >= count; }, std::chrono::seconds(20));
  }
  std::vector<std::string> High() {
    std::lock_guard lock(mutex_);
    return high_;
  }
  // Forgets every line (between the cases of a test).
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    high_.clear();
  }
  // Every line, each ended by a line feed.
  std::string All() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (auto& l : lines_) all += l + "\n";
    return all;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> high_;
};

// The bytes of one location record as the feeder's location cache holds it.
inline std::string FakeLocationRecordBytes(const TFakeLocation& location) {
  // A list of one: a variable integer 1, the class name, then the record.
  platform::TMemoryStream list(EncodeFakeLocations({location}));
  common::ThvStreamInt reader(list);
  reader.ReadVarInt();
  reader.ReadString();
  return list.ReadRest();
}

// A test of a feeder of class Feeder that talks to the fake application
// server through a link adapter of class Adapter. The test creates the
// server, the link, the adapter and the feeder; the fixture stops and frees
// them, the feeder first and the server last. Failure reports raised on the
// feeder's threads are marked handled; SIGPIPE is ignored as in the program
// (TLS writes go through OpenSSL, which does not ask for MSG_NOSIGNAL).
template <class Feeder, class Adapter = datafeed::TKbmDataFeedLink>
class FakeServerFeederTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    reportHandler_ =
        platform::RegisterExceptionActionHandler([](int, const std::string&, bool& handled) { handled = true; });
  }
  void TearDown() override {
    StopFeeder();
    server_.reset();
    platform::UnregisterExceptionActionHandler(reportHandler_);
  }

  // Stops the feeder and frees it, then its link.
  void StopFeeder() {
    if (feeder_) {
      BeforeFeederStops(*feeder_);
      feeder_->Stop();
    }
    feeder_.reset();
    adapter_.reset();
    if (link_) link_->Disconnect();
    link_.reset();
  }
  // Runs before the feeder is stopped (to release what holds its threads).
  virtual void BeforeFeederStops(Feeder& feeder) {}

  // A server with these locations, refusing connections when refuse is set.
  void StartServer(std::vector<TFakeLocation> locations, bool refuse = false) {
    server_ = std::make_unique<TFakeAppServer>();
    server_->SetLocations(std::move(locations));
    if (refuse) server_->SetRefuseConnections(true);
  }
  // The server's plain address on loopback.
  std::string PlainHost() { return "app0:127.0.0.1:" + std::to_string(server_->Port()); }
  // A feeder log event that gathers the lines into lines_.
  datafeed::TFeederLog LogToLines() {
    return [this](const std::string& text, common::THvLogType, common::THvLogPriority priority) {
      lines_.Add(text, priority);
    };
  }

  common::TDataFeedSettings settings_;
  std::unique_ptr<TFakeAppServer> server_;
  std::unique_ptr<client::TdmDFKbmCli> link_;
  std::unique_ptr<Adapter> adapter_;
  std::unique_ptr<Feeder> feeder_;
  LogLines lines_;
  int reportHandler_ = 0;
};

}  // namespace kestrin::testing
