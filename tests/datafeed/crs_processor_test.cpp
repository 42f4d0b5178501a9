// The booking-file processor over the real server link, against the fake
// application server: the location sync, the "DFCache" location files, the
// places of the locations between the worker and the feeder thread, and the
// control requests with their answers. Schedules run on a clock moved by the
// test; the threads' waits are scaled down.
#include "datafeed/crs_processor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/df_kbm_cli.h"
#include "client/link_errors.h"
#include "datafeed/crs_processor_thread.h"
#include "datafeed/data_feeder.h"
#include "datafeed/kbm_data_feed_link.h"
#include "encoding/compression.h"
#include "encoding/hv_stream_int.h"
#include "fake_app_server.h"
#include "feedrecords/location_files.h"
#include "platform/crash_reporter.h"
#include "platform/program_folder.h"
#include "platform/system_error.h"
#include "service/file_utils.h"
#include "support/feeder_fixture.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using kestrin::testing::FakeClock;
using kestrin::testing::FakeLocationRecordBytes;
using kestrin::testing::TempDir;
using kestrin::testing::TFakeAppServer;
using kestrin::testing::TFakeLocation;
using kestrin::testing::WaitUntil;
using kestrin::testing::WriteFile;

// A gate a thread waits at until the test opens it.
class Gate {
 public:
  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    --waiting_;
  }
  bool WaitForWaiter() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = true;
  int waiting_ = 0;
};

// The processor with its trawl and submission observed: each trawl is
// counted by location name, and either may be held at a gate.
class TestProcessor : public TCRSProcessor {
 public:
  using TCRSProcessor::TCRSProcessor;

  int Trawls(const std::string& name) {
    std::lock_guard lock(mutex_);
    return trawls_[name];
  }
  Gate trawlGate;
  std::string holdTrawlOf;  // set before the worker can see it
  Gate submitGate;
  std::string holdSubmitOf;
  // Runs on the feeder thread before each submission (may raise).
  std::function<void(TQueuedLocation&)> beforeSubmit;
  // Runs on the worker after each trawl (may touch the location).
  std::function<void(TQueuedLocation&)> afterTrawl;
  // Makes the location objects instead of the processor (set before Start).
  std::function<TLocationPtr(TLocationHost)> makeLocation;
  TCRSProcessorThread* Worker() { return WorkerThread(); }

  TLocationPtr CreateQueuedLocation() override {
    if (!makeLocation) return TCRSProcessor::CreateQueuedLocation();
    TLocationHost host = FeederLocationHost(Feeder());
    host.Paths = ServerPaths();
    return makeLocation(std::move(host));
  }

 protected:
  void TrawlLocation(TQueuedLocation& location, const TCancelCheck& cancelCheck) override {
    if (location.Name() == holdTrawlOf) trawlGate.Pass();
    TCRSProcessor::TrawlLocation(location, cancelCheck);
    if (afterTrawl) afterTrawl(location);
    std::lock_guard lock(mutex_);
    ++trawls_[location.Name()];
  }
  void ProcessLocation(TQueuedLocation& location) override {
    if (location.Name() == holdSubmitOf) submitGate.Pass();
    if (beforeSubmit) beforeSubmit(location);
    TCRSProcessor::ProcessLocation(location);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> trawls_;
};

class TestFeeder : public TDataFeeder {
 public:
  using TDataFeeder::TDataFeeder;
  TCRSProcessorTimings processorTimings;
  TestProcessor& Processor() { return static_cast<TestProcessor&>(CRSProcessor()); }

 protected:
  std::unique_ptr<TCRSProcessor> CreateCRSProcessor() override {
    return std::make_unique<TestProcessor>(*this, processorTimings);
  }
};

// The link with a hook after each published answer, and optionally a
// smaller message size than its own.
class HookedLink : public TKbmDataFeedLink {
 public:
  using TKbmDataFeedLink::TKbmDataFeedLink;
  std::function<void(const std::string&)> afterPost;
  // Runs before each "SubmitFiles" (may raise).
  std::function<void(common::TDFFileSubmissions&)> beforeSubmitFiles;
  int64_t capacity = 0;  // 0: the link's own
  void SubmitFiles(common::TDFFileSubmissions& files) override {
    if (beforeSubmitFiles) beforeSubmitFiles(files);
    TKbmDataFeedLink::SubmitFiles(files);
  }
  int64_t MessageDataCapacity(const std::string& target, const std::string& name,
                              const std::vector<platform::TVariant>& args) override {
    return capacity > 0 ? capacity : TKbmDataFeedLink::MessageDataCapacity(target, name, args);
  }
  void PostMessage(const std::string& target, const std::string& name, const std::vector<platform::TVariant>& args,
                   platform::TStream* stream) override {
    TKbmDataFeedLink::PostMessage(target, name, args, stream);
    if (afterPost) afterPost(name);
  }
};

TFakeLocation Location(int32_t id, const std::string& name, const std::string& source) {
  TFakeLocation l;
  l.CompanyID = 1;
  l.LocationID = id;
  l.DataFeederID = 7;  // the feeder of the tests
  l.Name = name;
  l.TypeID = 5;
  l.SourcePath = source;
  return l;
}

// The listing of an answer's payload.
template <class Listing>
void Unpack(const std::string& payload, Listing& listing) {
  platform::TMemoryStream packed(payload);
  platform::TMemoryStream plain;
  common::DecompressStream(packed, plain);
  plain.SetPosition(0);
  listing.LoadFromTStream(plain);
}

std::string Arg(const client::TWirePublish& answer, std::size_t index) {
  return index < answer.args.size() ? answer.args[index].ToString() : "<missing>";
}

class CRSProcessorTest : public kestrin::testing::FakeServerFeederTest<TestFeeder, HookedLink> {
 protected:
  // The gates are opened so that held threads can end.
  void BeforeFeederStops(TestFeeder& feeder) override {
    feeder.Processor().trawlGate.Open();
    feeder.Processor().submitGate.Open();
  }

  void StartFeeder(const std::function<void(TestProcessor&)>& prepare = {}) {
    settings_.Connection().SetHost(PlainHost());
    settings_.Connection().SetCompanyID(1);
    settings_.Connection().SetDataFeedID(dataFeedId_);
    settings_.Connection().SetRetryInterval(1);
    settings_.Log().SetDebugLogging(true);
    link_ = std::make_unique<client::TOwnedLink<client::TdmDFKbmCli>>();
    adapter_ = std::make_unique<HookedLink>(*link_, settings_);
    feeder_ = std::make_unique<TestFeeder>(settings_, *adapter_, LogToLines(),
                                           TDataFeederTimings{10, 20, 1, int64_t{30} * 60 * 1000, 5000, 200}, clock_);
    feeder_->processorTimings = processorTimings_;
    feeder_->Init();
    feeder_->Processor().SetLogFolder([this] { return logs_.Path(); });
    if (prepare) prepare(feeder_->Processor());
    feeder_->Start();
  }

  // Moves the schedules' clock on (syncs every 60 s, runs every 30 s).
  void Advance(int seconds) { clock_.Advance(std::chrono::seconds(seconds)); }
  // Moves the clock a sync interval on until condition holds: a sync may
  // take a pass that comes before the one the test waits for.
  bool AdvanceUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 10; ++i) {
      Advance(61);
      if (WaitUntil(condition, std::chrono::seconds(2))) return true;
    }
    // The last pass may still be under way on a busy machine.
    return WaitUntil(condition);
  }
  std::string Cache(const std::string& name = "") {
    return dir_.Path() + "/DFCache" + (name.empty() ? "" : "/" + name);
  }
  std::set<std::string> CacheNames() {
    std::set<std::string> names;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(Cache(), ec)) names.insert(entry.path().filename());
    return names;
  }
  std::string ClientId() {
    std::string id;
    WaitUntil([&] {
      auto ids = server_->MessagingClientIds();
      if (ids.empty()) return false;
      id = ids.back();
      return !server_->SubscriptionsOf(id).empty();
    });
    return id;
  }
  // The answers named name once there are count of them.
  std::vector<client::TWirePublish> Answers(const std::string& name, std::size_t count) {
    WaitUntil([&] { return server_->PublishedNamed(name).size() >= count; }, std::chrono::seconds(20));
    return server_->PublishedNamed(name);
  }

  TempDir dir_;  // the program folder
  TempDir logs_;
  platform::TScopedProgramFolder folder_{dir_.Path()};
  FakeClock clock_;
  int32_t dataFeedId_ = 7;
  TCRSProcessorTimings processorTimings_{60000, 3600000, 20, 5000, 30};
};

// ---- the sync and the cache

TEST_F(CRSProcessorTest, NewAndRemovedLocationsOnTheServerRewriteTheCache) {
  TempDir a, b, c;
  StartServer({Location(10, "A", a.Path()), Location(11, "B", b.Path())});
  StartFeeder();
  ASSERT_TRUE(lines_.WaitFor("Saved 2 cached locations")) << lines_.All();
  EXPECT_EQ(lines_.Count("DoSyncLocations GetEnabledLocations count: 2"), 1);
  // New locations enter in the reverse order of the server's list.
  EXPECT_EQ(
      lines_.All().find("AddLocations Push Location \"B\"") < lines_.All().find("AddLocations Push Location \"A\""),
      true);
  EXPECT_EQ(CacheNames(), (std::set<std::string>{"1_10.dfl", "1_11.dfl"}));
  EXPECT_EQ(kestrin::testing::ReadFile(Cache("1_10.dfl")), FakeLocationRecordBytes(Location(10, "A", a.Path())));
  ASSERT_TRUE(
      WaitUntil([&] { return feeder_->Processor().Trawls("A") >= 1 && feeder_->Processor().Trawls("B") >= 1; }));

  // B goes, C comes: the cache holds A and C, and nothing else is left (not
  // the temporary file of a save cut short either).
  WriteFile(Cache("1_99.dfl.tmp"), "cut short");
  server_->SetLocations({Location(10, "A", a.Path()), Location(12, "C", c.Path())});
  ASSERT_TRUE(AdvanceUntil([&] { return lines_.Count("AddLocations Push Location \"C\"") >= 1; })) << lines_.All();
  ASSERT_TRUE(lines_.WaitFor("Saved 2 cached locations", 2)) << lines_.All();
  EXPECT_EQ(CacheNames(), (std::set<std::string>{"1_10.dfl", "1_12.dfl"}));
  ASSERT_TRUE(WaitUntil([&] { return feeder_->Processor().Trawls("C") >= 1; }));

  // A new name alone changes no state and rewrites nothing.
  TFakeLocation renamed = Location(10, "A2", a.Path());
  server_->SetLocations({renamed, Location(12, "C", c.Path())});
  ASSERT_TRUE(AdvanceUntil([&] { return lines_.Count("DoSyncLocations GetEnabledLocations count: 2") >= 3; }))
      << lines_.All();
  ASSERT_TRUE(lines_.WaitForPrefix("DoSyncLocations Active Locations: 2", 3)) << lines_.All();
  EXPECT_EQ(lines_.Count("Saved 2 cached locations"), 2) << lines_.All();
  EXPECT_EQ(lines_.Count("DoSyncLocationRules Push Location \"A2\""), 1) << lines_.All();

  // A source path that changes only in letter case is another folder on
  // Linux: the location is reset and the cache rewritten.
  std::string upper = a.Path();
  std::size_t first = upper.rfind('/') + 1;  // "kestrin-test-..." becomes "Kestrin-test-..."
  ASSERT_EQ(upper[first], 'k');
  upper[first] = 'K';
  server_->SetLocations({Location(10, "A2", upper), Location(12, "C", c.Path())});
  ASSERT_TRUE(AdvanceUntil([&] { return lines_.Count("Saved 2 cached locations") >= 3; })) << lines_.All();
}

TEST_F(CRSProcessorTest, CacheFileOfTheWorkedExampleIsTheRecordsStreamForm) {
  TFakeLocation example;
  example.CompanyID = 7;
  example.LocationID = 12;
  example.Name = "A";
  example.TypeID = 0;
  example.SourcePath = "C:\\X";
  example.AfterLoadAction = 1;
  example.DataFeederID = 3;
  StartServer({example});
  StartFeeder();
  ASSERT_TRUE(lines_.WaitFor("Saved 1 cached locations")) << lines_.All();
  // The fake server sends the asking feeder's number as the location's.
  std::string bytes = kestrin::testing::ReadFile(Cache("7_12.dfl"));
  example.DataFeederID = 7;
  EXPECT_EQ(kestrin::testing::ToHex(bytes), kestrin::testing::ToHex(FakeLocationRecordBytes(example)));
  // Written with the feeder number 3, the file is the golden one byte for byte.
  dataFeedId_ = 3;
  StopFeeder();
  std::filesystem::remove_all(Cache());
  StartFeeder();
  ASSERT_TRUE(lines_.WaitFor("Saved 1 cached locations", 2)) << lines_.All();
  EXPECT_EQ(kestrin::testing::ToHex(kestrin::testing::ReadFile(Cache("7_12.dfl"))),
            kestrin::testing::ToHex(kestrin::testing::ReadFixture("workitems/7_12.dfl")));
  EXPECT_EQ(CacheNames(), (std::set<std::string>{"7_12.dfl"}));
}

// The cache only serves a start without the server: one that cannot be
// written is logged and the service goes on; the save is tried again at
// the next sync, and a location file deleted meanwhile is written again.
TEST_F(CRSProcessorTest, ACacheThatCannotBeWrittenIsLoggedAndWrittenAtALaterSync) {
  TempDir a;
  WriteFile(Cache(), "a plain file where the folder should be");
  StartServer({Location(10, "A", a.Path())});
  StartFeeder();
  ASSERT_TRUE(lines_.WaitForPrefix("The location cache \"" + Cache() + "\" cannot be written: ")) << lines_.All();
  ASSERT_TRUE(WaitUntil([&] { return feeder_->Processor().Trawls("A") >= 1; })) << lines_.All();
  EXPECT_EQ(lines_.CountPrefix("Fatal exception"), 0);

  std::filesystem::remove(Cache());
  ASSERT_TRUE(AdvanceUntil([&] { return lines_.Count("Saved 1 cached locations") == 1; })) << lines_.All();
  EXPECT_TRUE(std::filesystem::exists(Cache("1_10.dfl")));
  std::filesystem::remove(Cache("1_10.dfl"));
  ASSERT_TRUE(AdvanceUntil([&] { return lines_.Count("Saved 1 cached locations") == 2; })) << lines_.All();
  EXPECT_EQ(kestrin::testing::ReadFile(Cache("1_10.dfl")), FakeLocationRecordBytes(Location(10, "A", a.Path())));
}

TEST_F(CRSProcessorTest, OfflineStartLoadsEveryCachedLocationThenSyncsOnceTheServerAnswers) {
  TempDir a, b, c;
  WriteFile(Cache("1_10.dfl"), FakeLocationRecordBytes(Location(10, "A", a.Path())));
  WriteFile(Cache("1_11.dfl"), FakeLocationRecordBytes(Location(11, "B", b.Path())));
  StartServer({Location(10, "A", a.Path()), Location(11, "B", b.Path()), Location(12, "C", c.Path())}, true);
  StartFeeder();
  ASSERT_TRUE(lines_.WaitFor("Loaded 2 cached locations")) << lines_.All();
  ASSERT_TRUE(WaitUntil([&] { return feeder_->Processor().Trawls("A") >= 1 && feeder_->Processor().Trawls("B") >= 1; }))
      << lines_.All();
  EXPECT_FALSE(feeder_->Processor().Synced());
  EXPECT_EQ(lines_.CountPrefix("Saved "), 0) << "an offline start writes no cache";

  server_->SetRefuseConnections(false);
  ASSERT_TRUE(AdvanceUntil([&] { return lines_.Count("DoSyncLocations GetEnabledLocations count: 3") > 0; }))
      << lines_.All();
  EXPECT_TRUE(feeder_->Processor().Synced());
  ASSERT_TRUE(lines_.WaitFor("Saved 3 cached locations")) << lines_.All();
  EXPECT_EQ(CacheNames(), (std::set<std::string>{"1_10.dfl", "1_11.dfl", "1_12.dfl"}));
  // The cache was loaded once: the next syncs come from the server.
  EXPECT_EQ(lines_.CountPrefix("Loaded "), 1);
}

TEST_F(CRSProcessorTest, OfflineStartWithoutCacheLoadsNothing) {
  StartServer({}, true);
  StartFeeder();
  ASSERT_TRUE(lines_.WaitFor("Loaded 0 cached locations")) << lines_.All();
  ASSERT_TRUE(lines_.WaitFor("DoSyncLocations Active Locations: 0")) << lines_.All();
  EXPECT_FALSE(std::filesystem::exists(Cache()));
}

TEST_F(CRSProcessorTest, UnreadableCacheFileIsLoggedAndTheGoodOneStillTrawled) {
  TempDir a;
  std::string good = FakeLocationRecordBytes(Location(10, "A", a.Path()));
  WriteFile(Cache("1_10.dfl"), good);
  WriteFile(Cache("1_11.dfl"), good.substr(0, good.size() / 2));             // cut short
  WriteFile(Cache("1_12.dfl"), kestrin::testing::Hex("7F FF FF FF FF 00"));  // a block length far past the end
  StartServer({}, true);
  StartFeeder();
  ASSERT_TRUE(lines_.WaitFor("Loaded 1 cached locations")) << lines_.All();
  ASSERT_TRUE(WaitUntil([&] { return feeder_->Processor().Trawls("A") >= 1; })) << lines_.All();
  auto high = lines_.High();
  for (const char* name : {"1_11.dfl", "1_12.dfl"}) {
    EXPECT_EQ(std::count_if(high.begin(), high.end(),
                            [&](const std::string& l) {
                              return l.rfind(std::string("Cached location \"") + name + "\" cannot be read: ", 0) == 0;
                            }),
              1)
        << name << "\n"
        << lines_.All();
  }
}

TEST_F(CRSProcessorTest, DueSyncWaitsForTheLocationStillBeingTrawled) {
  TempDir a, b;
  StartServer({Location(10, "A", a.Path()), Location(11, "B", b.Path())});
  // The first run takes B first (new locations enter in reverse order): A's
  // trawl is held while B is trawled and submitted.
  StartFeeder([](TestProcessor& p) {
    p.holdTrawlOf = "A";
    p.trawlGate.Close();
    p.holdSubmitOf = "B";
    p.submitGate.Close();
  });
  TestProcessor& processor = feeder_->Processor();
  ASSERT_TRUE(processor.trawlGate.WaitForWaiter()) << lines_.All();
  Advance(11);  // B is ready for submission
  ASSERT_TRUE(processor.submitGate.WaitForWaiter()) << lines_.All();
  Advance(50);  // the sync is due while A is still being trawled
  processor.submitGate.Open();
  // B comes back and waits; no sync starts while A is out.
  int feeds = lines_.Count("CRSProcessor.Feed");
  ASSERT_TRUE(lines_.WaitFor("CRSProcessor.Feed", feeds + 20)) << lines_.All();
  EXPECT_EQ(lines_.Count("Beginning Locations Sync"), 1) << lines_.All();
  EXPECT_EQ(processor.Trawls("B"), 1);

  processor.trawlGate.Open();
  // A is ready for submission 10 s after its listing; then the sync runs.
  ASSERT_TRUE(lines_.WaitFor("Pushing Location A")) << lines_.All();
  Advance(11);
  ASSERT_TRUE(lines_.WaitFor("DoSyncLocations GetEnabledLocations count: 2", 2)) << lines_.All();
  EXPECT_EQ(processor.SyncCount(), 2);
}

// A location whose submission fails never keeps the others from their turn:
// A (submitted first) fails with a fault the server answered, or with a
// failure of its own; B's booking still goes out in the same step, the
// service stays online, and A is tried again at its next turn. A server
// that refuses the requests of every location of a step answers all the
// same: the service stays online there too, and each location's turn ends
// with its own line.
TEST_F(CRSProcessorTest, OneLocationsFailureNeverKeepsTheOthersFromTheirTurn) {
  struct Case {
    const char* Name;
    std::function<void()> Raise;
    bool Everywhere;
    const char* Line;
  };
  const Case cases[] = {
      {"server fault", [] { throw client::EMiddlewareFault("EServerError", "Location closed"); }, false,
       "Location \"A\": the server refused its request: Location closed (EMiddlewareFault); it is tried again at "
       "its next turn"},
      {"own failure", [] { throw std::runtime_error("No space left on device"); }, false,
       "Location \"A\" could not be submitted: No space left on device (Exception); it is tried again at its "
       "next turn"},
      {"server fault everywhere", [] { throw client::EMiddlewareFault("EServerError", "Closed"); }, true,
       "Location \"A\": the server refused its request: Closed (EMiddlewareFault); it is tried again at its next "
       "turn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    lines_.Clear();
    TempDir a, b;
    kestrin::testing::WriteFile(a / "a.txt", "a booking");
    kestrin::testing::WriteFile(b / "b.txt", "b booking");
    // Locations of a type whose files go as they are. New locations enter
    // in the reverse order of the server's list: A is trawled first, and
    // comes first to the feeder.
    TFakeLocation locationA = Location(10, "A", a.Path());
    TFakeLocation locationB = Location(11, "B", b.Path());
    locationA.TypeID = locationB.TypeID = 8;
    StartServer({locationB, locationA});
    std::atomic<int> attemptsOfA{0};
    StartFeeder([&](TestProcessor& p) {
      p.beforeSubmit = [&](TQueuedLocation& location) {
        // A turn with nothing to send makes no call, and tells nothing.
        if (location.WantedFiles().Count() == 0) return;
        if (location.Name() == "A") ++attemptsOfA;
        if (location.Name() == "A" || c.Everywhere) c.Raise();
      };
    });
    // The first runs list the (empty) cache folders, the next ones the
    // locations' folders.
    ASSERT_TRUE(lines_.WaitFor("Pushing Location B")) << lines_.All();
    ASSERT_LT(lines_.All().find("Pushing Location A"), lines_.All().find("Pushing Location B"));
    Advance(11);
    ASSERT_TRUE(lines_.WaitFor("CRSProcessor.ProcessLocation: B")) << lines_.All();
    Advance(20);
    ASSERT_TRUE(lines_.WaitFor("Pushing Location B", 2)) << lines_.All();
    Advance(11);  // both are ready for submission
    ASSERT_TRUE(lines_.WaitFor(c.Line)) << lines_.All();
    if (c.Everywhere) {
      // Answers of a sound link: each location's turn ends, the service
      // stays online, and both are tried again at their next turns.
      const std::string lineOfB =
          "Location \"B\": the server refused its request: Closed (EMiddlewareFault); it is tried again at its next "
          "turn";
      ASSERT_TRUE(lines_.WaitFor(lineOfB)) << lines_.All();
      Advance(31);
      ASSERT_TRUE(lines_.WaitFor(c.Line, 2)) << lines_.All();
      ASSERT_TRUE(lines_.WaitFor(lineOfB, 2)) << lines_.All();
      EXPECT_TRUE(server_->Received().empty());
      EXPECT_EQ(lines_.Count("Offline mode"), 0) << lines_.All();
    } else {
      ASSERT_TRUE(WaitUntil([&] { return server_->Received().size() == 1; })) << lines_.All();
      EXPECT_EQ(server_->Received()[0].Name, "b.txt");
      EXPECT_EQ(lines_.Count("Offline mode"), 0) << lines_.All();
      // A's batch waits for its next turn.
      Advance(31);
      ASSERT_TRUE(lines_.WaitFor(c.Line, 2)) << lines_.All();
      EXPECT_EQ(attemptsOfA.load(), 2) << "A went first, at each turn";
      EXPECT_EQ(server_->Received().size(), 1u);
      EXPECT_EQ(lines_.CountPrefix("Fatal exception"), 0) << lines_.All();
    }
    StopFeeder();
    server_.reset();
  }
}

// A location whose after-load step raises once for one file, as a step
// that meets a failure of a kind nobody foresaw.
class TLocationWithAFailingStep : public TQueuedLocation {
 public:
  TLocationWithAFailingStep(TLocationHost host, std::string failOnce)
      : TQueuedLocation(std::move(host)), failOnce_(std::move(failOnce)) {}

  TAfterLoadResult DoAfterLoadAction(const std::string& fileName) override {
    if (fileName == failOnce_) {
      failOnce_.clear();
      throw std::runtime_error("the after-load step failed");
    }
    return TQueuedLocation::DoAfterLoadAction(fileName);
  }

 private:
  std::string failOnce_;
};

// The names of the files the server received, with how often each came.
std::map<std::string, int> ReceivedNames(const TFakeAppServer& server) {
  std::map<std::string, int> names;
  for (const auto& file : server.Received()) ++names[file.Name];
  return names;
}

// The server takes a batch of three bookings; the last step of the second
// raises (once). No booking it took is sent again: the first and the third
// move on at once, the second at the next run, when its step is tried
// again.
TEST_F(CRSProcessorTest, AnAfterLoadStepThatRaisesNeverSendsATakenBookingAgain) {
  TempDir a, done;
  TFakeLocation location = Location(10, "A", a.Path());
  location.TypeID = 8;
  location.AfterLoadAction = 1;
  location.DestinationPath = done.Path();
  StartServer({location});
  const std::vector<std::string> names = {"a1.txt", "a2.txt", "a3.txt"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    WriteFile(a / names[i], "booking " + names[i]);
    // Handled oldest first: a1, a2, a3.
    std::filesystem::last_write_time(
        a / names[i], std::filesystem::file_time_type::clock::now() - std::chrono::hours(3 - static_cast<int>(i)));
  }
  StartFeeder([&](TestProcessor& p) {
    p.makeLocation = [](TLocationHost host) {
      return std::make_unique<TLocationWithAFailingStep>(std::move(host), "a2.txt");
    };
  });
  // The first run lists the (empty) cache folder, the next one the folder.
  ASSERT_TRUE(lines_.WaitFor("Pushing Location A")) << lines_.All();
  Advance(11);
  ASSERT_TRUE(lines_.WaitFor("CRSProcessor.ProcessLocation: A")) << lines_.All();
  Advance(20);
  ASSERT_TRUE(lines_.WaitFor("Pushing Location A", 2)) << lines_.All();
  Advance(11);
  ASSERT_TRUE(WaitUntil([&] { return server_->Received().size() >= 3; })) << lines_.All();
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(done / "a3.txt"); })) << lines_.All();
  EXPECT_TRUE(std::filesystem::exists(done / "a1.txt"));
  EXPECT_TRUE(std::filesystem::exists(a / "a2.txt")) << "its step failed: it stays";

  // The next runs: a2's step is done; nothing is sent again.
  for (int run = 3; run <= 4; ++run) {
    Advance(31);
    ASSERT_TRUE(lines_.WaitFor("Pushing Location A", run)) << lines_.All();
    Advance(11);
    ASSERT_TRUE(lines_.WaitFor("CRSProcessor.ProcessLocation: A", run)) << lines_.All();
  }
  EXPECT_TRUE(std::filesystem::exists(done / "a2.txt")) << lines_.All();
  EXPECT_FALSE(std::filesystem::exists(a / "a2.txt"));
  EXPECT_EQ(ReceivedNames(*server_), (std::map<std::string, int>{{"a1.txt", 1}, {"a2.txt", 1}, {"a3.txt", 1}}))
      << lines_.All();
  EXPECT_EQ(server_->SubmitBatches(), std::vector<int>{3});
  EXPECT_EQ(lines_.CountPrefix("After-load action 1 of \"" + a.Path() +
                               "/a2.txt\" failed, tried again at the next "
                               "trawl: the after-load step failed"),
            1)
      << lines_.All();
}

// A booking the server refuses goes alone in the first batch of its turns
// (it fills the byte cap of its location), and the server takes the others
// after it in the same turns: each refusal counts against it, and it is set
// aside at its third.
TEST_F(CRSProcessorTest, BookingsTakenLaterInTheTurnCountAgainstOneRefusedBeforeThem) {
  TempDir a;
  TFakeLocation location = Location(10, "A", a.Path());
  location.TypeID = 8;
  StartServer({location});
  server_->SetRefusedNames({"refused.dat"});
  WriteFile(a / "refused.dat", std::string(std::size_t{1100} * 1024, 'r'));
  std::filesystem::last_write_time(a / "refused.dat",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  StartFeeder();
  const std::string aside = "The server refused \"" + a.Path() + "/refused.dat\" 3 times in a row: ";
  ASSERT_TRUE(lines_.WaitFor("Pushing Location A")) << lines_.All();
  int added = 0;
  // A run every 30 s, each with two new bookings; the refused one is
  // offered at the runs its wait allows.
  for (int run = 1; run <= 20 && lines_.CountPrefix(aside) == 0; ++run) {
    for (int i = 0; i < 2; ++i) WriteFile(a / ("new" + std::to_string(++added) + ".dat"), "a booking");
    Advance(11);
    ASSERT_TRUE(lines_.WaitFor("CRSProcessor.ProcessLocation: A", run)) << lines_.All();
    Advance(20);
    ASSERT_TRUE(lines_.WaitFor("Pushing Location A", run + 1)) << lines_.All();
  }
  ASSERT_EQ(lines_.CountPrefix(aside), 1) << lines_.All();
  EXPECT_EQ(server_->RefusedBatches().size(), 3u) << lines_.All();
  for (const auto& batch : server_->RefusedBatches()) EXPECT_EQ(batch, std::vector<std::string>{"refused.dat"});
}

// A batch of bookings larger than one request carries (here: more than two
// bookings) is sent in parts until each fits: that is no refusal of the
// server, so the search never stops early, every booking reaches the server
// once, nothing counts against any, and the service stays online.
TEST_F(CRSProcessorTest, ABatchTooLargeForOneRequestGoesInPartsThatFit) {
  TempDir a;
  TFakeLocation location = Location(10, "A", a.Path());
  location.TypeID = 8;
  StartServer({location});
  for (int i = 1; i <= 8; ++i) WriteFile(a / ("f" + std::to_string(i) + ".dat"), "booking " + std::to_string(i));
  StartFeeder([&](TestProcessor&) {
    adapter_->beforeSubmitFiles = [](common::TDFFileSubmissions& files) {
      if (files.Count() > 2) throw client::ERequestTooLarge("Request DATAFEED.SubmitFiles not sent: too large");
    };
  });
  ASSERT_TRUE(lines_.WaitFor("Pushing Location A")) << lines_.All();
  Advance(11);
  ASSERT_TRUE(lines_.WaitFor("CRSProcessor.ProcessLocation: A")) << lines_.All();
  Advance(20);
  ASSERT_TRUE(lines_.WaitFor("Pushing Location A", 2)) << lines_.All();
  Advance(11);
  ASSERT_TRUE(WaitUntil([&] { return server_->Received().size() >= 8; })) << lines_.All();
  ASSERT_TRUE(lines_.WaitFor("CRSProcessor.ProcessLocation: A", 2)) << lines_.All();
  std::map<std::string, int> expected;
  for (int i = 1; i <= 8; ++i) expected["f" + std::to_string(i) + ".dat"] = 1;
  EXPECT_EQ(ReceivedNames(*server_), expected);
  EXPECT_EQ(server_->SubmitBatches(), (std::vector<int>{2, 2, 2, 2}));
  EXPECT_EQ(lines_.CountPrefix("Location \"A\": the server refused its request"), 0) << lines_.All();
  EXPECT_EQ(lines_.Count("Offline mode"), 0) << lines_.All();
}

// ---- the control requests

class CRSRequestTest : public CRSProcessorTest {
 protected:
  void SetUp() override {
    CRSProcessorTest::SetUp();
    TFakeLocation l = Location(10, "A", source_.Path());
    l.DestinationPath = dest_.Path();
    StartServer({l});
  }
  // Starts and waits for the first trawl.
  void Start(const std::function<void(TestProcessor&)>& prepare = {}) {
    StartFeeder(prepare);
    ASSERT_TRUE(WaitUntil([&] { return feeder_->Processor().Trawls("A") >= 1; })) << lines_.All();
    id_ = ClientId();
    ASSERT_FALSE(id_.empty());
  }
  static std::string Packed(common::TDFSimpleFilesEx& files) {
    platform::TMemoryStream plain;
    files.SaveToTStream(plain);
    platform::TMemoryStream packed;
    common::CompressStream(plain, packed);
    return packed.Bytes();
  }
  TempDir source_;
  TempDir dest_;
  std::string id_;
};

TEST_F(CRSRequestTest, FolderAndLogListingsAnswerTheSortedRegularFilesOrTheSystemsMessage) {
  WriteFile(source_ / "b.txt", "bb");
  WriteFile(source_ / "A.txt", "a");
  std::filesystem::create_directory(source_ / "sub");
  ASSERT_EQ(::mkfifo((source_ / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(source_ / "b.txt", source_ / "link");
  WriteFile(logs_ / "D_2026_01_15_0000.log", "line\r\n");
  Start();
  using client::TWireValue;
  ASSERT_GT(
      server_->SendRequest(id_, "DF_DIR_LIST_REQUEST", {TWireValue::String("one"), TWireValue::String(source_.Path())}),
      0);
  ASSERT_GT(server_->SendRequest(id_, "DF_DIR_LIST_REQUEST",
                                 {TWireValue::String("two"), TWireValue::String(source_ / "missing")}),
            0);
  ASSERT_GT(server_->SendRequest(id_, "DF_LOG_LIST_REQUEST", {TWireValue::String("three")}), 0);
  auto answers = Answers("DF_DIR_LIST_RESULT", 2);
  ASSERT_EQ(answers.size(), 2u) << lines_.All();
  EXPECT_NE(answers[0].subject.find("." + id_ + ".Admin.DF_DIR_LIST_RESULT"), std::string::npos) << answers[0].subject;
  EXPECT_EQ(Arg(answers[0], 0), "one");
  EXPECT_EQ(Arg(answers[0], 1), source_.Path());
  EXPECT_EQ(Arg(answers[0], 2), "");
  common::TLocationFiles listing;
  Unpack(answers[0].stream, listing);
  ASSERT_EQ(listing.Count(), 2);  // regular files only, by name ignoring case
  EXPECT_EQ(listing.Items(0).Name, "A.txt");
  EXPECT_EQ(listing.Items(1).Name, "b.txt");
  EXPECT_EQ(listing.Items(1).Size, 2);
  EXPECT_GT(listing.Items(1).LastWriteTime, 0);

  // A missing folder: an empty listing (a count of 0) and the system's message.
  EXPECT_EQ(Arg(answers[1], 0), "two");
  EXPECT_EQ(Arg(answers[1], 2), platform::SystemErrorMessage(ENOENT));
  platform::TMemoryStream packed(answers[1].stream);
  platform::TMemoryStream plain;
  common::DecompressStream(packed, plain);
  EXPECT_EQ(plain.Bytes(), std::string(4, '\0'));

  auto logs = Answers("DF_LOG_LIST_RESULT", 1);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(Arg(logs[0], 0), "three");
  EXPECT_EQ(Arg(logs[0], 1), logs_.Path());
  common::TLocationFiles logListing;
  Unpack(logs[0].stream, logListing);
  ASSERT_EQ(logListing.Count(), 1);
  EXPECT_EQ(logListing.Items(0).Name, "D_2026_01_15_0000.log");
}

TEST_F(CRSRequestTest, ExtractionAnswersInBatchesOf100WithEachFilesState) {
  Start();
  WriteFile(source_ / "one.txt", "first file");
  ASSERT_EQ(::mkfifo((source_ / "pipe").c_str(), 0600), 0);  // opening it would block the worker
  common::TDFSimpleFilesEx files;
  auto add = [&](const std::string& path, int32_t reference) {
    auto& f = files.Add();
    f.Name = path;
    f.Reference = reference;
  };
  add(source_ / "one.txt", 1);
  add(source_ / "pipe", 2);
  add(source_ / "missing.txt", 3);
  add(source_.Path(), 4);  // a folder
  add("/dev/zero", 5);     // a device
  // Grows while it is read: a regular file that stat reports empty.
  add("/proc/self/status", 6);
  // Larger than an answer may carry (sparse, so nothing is written).
  const std::string huge = source_ / "huge.bin";
  WriteFile(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), (int64_t{64} << 20) + 1), 0);
  add(huge, 7);
  for (int i = 0; i < 243; ++i) {
    std::string name = source_ / ("f" + std::to_string(i));
    WriteFile(name, std::to_string(i));
    add(name, 100 + i);
  }
  using client::TWireValue;
  ASSERT_GT(server_->SendRequest(id_, "DF_FILE_EXTRACT_REQUEST", {TWireValue::String("x")}, Packed(files)), 0);
  auto answers = Answers("DF_FILE_EXTRACT_RESULT", 3);
  ASSERT_EQ(answers.size(), 3u) << lines_.All();
  std::vector<int> counts;
  std::vector<common::TDFSimpleFilesEx> batches(3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Arg(answers[i], 0), "x");
    Unpack(answers[i].stream, batches[i]);
    counts.push_back(batches[i].Count());
  }
  EXPECT_EQ(counts, (std::vector<int>{100, 100, 50}));
  const auto& first = batches[0];
  EXPECT_EQ(first[0].State, 1);
  EXPECT_EQ(first[0].FileData.Bytes(), "first file");
  EXPECT_EQ(first[0].Reference, 1);
  for (int i = 1; i < 7; ++i) {
    EXPECT_EQ(first[i].State, 2) << first[i].Name;
    EXPECT_EQ(first[i].FileData.Size(), 0) << first[i].Name;
    EXPECT_EQ(first[i].Reference, i + 1);
  }
  // In request order across the batches.
  EXPECT_EQ(batches[2][49].Name, source_ / "f242");
  EXPECT_EQ(batches[2][49].FileData.Bytes(), "242");
  EXPECT_EQ(batches[2][49].State, 1);
}

// Answers are cut by what one message can carry, files in request order; a
// file too large for any answer comes back with state 2.
TEST_F(CRSRequestTest, ExtractionAnswersAreCutToWhatOneMessageCarries) {
  Start();
  adapter_->capacity = 200000;
  std::mt19937 random(7);
  auto noise = [&](std::size_t size) {  // bytes bzip2 cannot make smaller
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  struct TFile {
    const char* name;
    std::size_t size;
    int32_t answer;  // the answer it is in
    uint8_t state;
  };
  const std::vector<TFile> table = {
      {"a", 90000, 0, 1}, {"b", 90000, 0, 1}, {"c", 90000, 1, 1}, {"too-large", 300000, 1, 2}, {"d", 10, 1, 1}};
  common::TDFSimpleFilesEx files;
  std::map<std::string, std::string> contents;
  for (const TFile& f : table) {
    contents[f.name] = noise(f.size);
    WriteFile(source_ / f.name, contents[f.name]);
    files.Add().Name = source_ / f.name;
  }
  ASSERT_GT(server_->SendRequest(id_, "DF_FILE_EXTRACT_REQUEST", {client::TWireValue::String("cut")}, Packed(files)),
            0);
  auto answers = Answers("DF_FILE_EXTRACT_RESULT", 2);
  ASSERT_EQ(answers.size(), 2u) << lines_.All();
  std::vector<common::TDFSimpleFilesEx> batches(2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_LE(static_cast<int64_t>(answers[i].stream.size()), adapter_->capacity);
    Unpack(answers[i].stream, batches[i]);
  }
  std::vector<int> seen(2, 0);
  for (const TFile& f : table) {
    SCOPED_TRACE(f.name);
    common::TDFSimpleFilesEx& batch = batches[f.answer];
    ASSERT_LT(seen[f.answer], batch.Count());
    const common::TDFSimpleFileEx& got = batch[seen[f.answer]++];
    EXPECT_EQ(got.Name, source_ / f.name);
    EXPECT_EQ(got.State, f.state);
    EXPECT_TRUE(got.FileData.Bytes() == (f.state == 1 ? contents[f.name] : std::string()));
  }
  EXPECT_EQ(seen, (std::vector<int>{batches[0].Count(), batches[1].Count()}));
}

TEST_F(CRSRequestTest, StopDuringALargeExtractionSendsNoPartialBatch) {
  Start();
  common::TDFSimpleFilesEx files;
  for (int i = 0; i < 150; ++i) {
    std::string name = source_ / ("f" + std::to_string(i));
    WriteFile(name, "x");
    files.Add().Name = name;
  }
  // The worker is told to stop right after its first answer.
  adapter_->afterPost = [this](const std::string& name) {
    if (name == "DF_FILE_EXTRACT_RESULT") feeder_->Processor().Worker()->Stop();
  };
  ASSERT_GT(server_->SendRequest(id_, "DF_FILE_EXTRACT_REQUEST", {client::TWireValue::String("x")}, Packed(files)), 0);
  ASSERT_EQ(Answers("DF_FILE_EXTRACT_RESULT", 1).size(), 1u) << lines_.All();
  ASSERT_TRUE(WaitUntil([&] { return feeder_->Processor().Worker()->Finished(); }));
  EXPECT_FALSE(WaitUntil([&] { return server_->PublishedNamed("DF_FILE_EXTRACT_RESULT").size() > 1; },
                         std::chrono::milliseconds(500)));
}

TEST_F(CRSRequestTest, MalformedOrMisspelledRequestsAreDroppedAndTheWorkerGoesOn) {
  Start();
  using client::TWireValue;
  // Another letter case reaches the worker and is dropped there.
  ASSERT_GT(server_->SendRequest(id_, "df_dir_list_request",
                                 {TWireValue::String("lower"), TWireValue::String(source_.Path())}),
            0);
  ASSERT_GT(server_->SendRequest(id_, "DF_FILE_EXTRACT_REQUEST", {TWireValue::String("bad")}, "not bzip2 data"), 0);
  {
    // Decompresses, but holds no file collection: a count far beyond its bytes.
    platform::TMemoryStream plain(std::string("\xFF\xFF\xFF\x7F garbage"));
    platform::TMemoryStream packed;
    common::CompressStream(plain, packed);
    ASSERT_GT(server_->SendRequest(id_, "DF_FILE_EXTRACT_REQUEST", {TWireValue::String("undecodable")}, packed.Bytes()),
              0);
  }
  ASSERT_GT(server_->SendRequest(id_, "DF_DIR_LIST_REQUEST", {TWireValue::String("short")}), 0);
  ASSERT_GT(server_->SendRequest(id_, "DF_LOCATION_HISTORY_RESET", {TWireValue::String("x"), TWireValue::Integer(1)}),
            0);
  ASSERT_GT(server_->SendRequest(id_, "DF_DIR_LIST_REQUEST",
                                 {TWireValue::String("good"), TWireValue::String(source_.Path())}),
            0);
  auto answers = Answers("DF_DIR_LIST_RESULT", 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(Arg(answers[0], 0), "good");
  EXPECT_TRUE(server_->PublishedNamed("DF_FILE_EXTRACT_RESULT").empty());
  EXPECT_TRUE(feeder_->Processor().WorkerRunning());
  auto high = lines_.High();
  const std::pair<const char*, int> dropped[] = {
      {"DF_FILE_EXTRACT_REQUEST", 2}, {"DF_DIR_LIST_REQUEST", 1}, {"DF_LOCATION_HISTORY_RESET", 1}};
  for (const auto& [name, count] : dropped) {
    std::string prefix = std::string("CRS Request [") + name + "] dropped: ";
    EXPECT_EQ(std::count_if(high.begin(), high.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }),
              count)
        << name << "\n"
        << lines_.All();
  }
}

// A request whose arguments cannot be used is dropped with a line that says
// which argument is wrong, what it holds and what the request takes.
TEST_F(CRSRequestTest, ARequestWithAnArgumentItCannotUseSaysWhichAndWhatItTakes) {
  Start();
  using client::TWireValue;
  struct Case {
    const char* Request;
    client::TWireValues Args;
    const char* Line;
  };
  const Case cases[] = {
      {"DF_LOCATION_HISTORY_RESET",
       {TWireValue::String("twelve"), TWireValue::Integer(10)},
       "argument 0 (the company number) is the text \"twelve\", not a whole number; DF_LOCATION_HISTORY_RESET "
       "takes the company number and the location number"},
      {"DF_LOCATION_HISTORY_RESET",
       {TWireValue::Integer(1)},
       "argument 1 (the location number) is missing; DF_LOCATION_HISTORY_RESET takes the company number and the "
       "location number"},
      {"DF_LOCATION_LIST_REQUEST",
       {TWireValue::String("list"), TWireValue::Integer(1), TWireValue::Integer(10), TWireValue::String("source")},
       "argument 3 (the destination flag) is the text \"source\", not a whole number; DF_LOCATION_LIST_REQUEST "
       "takes the text the answer echoes, the company number, the location number and the destination flag"},
      {"DF_DIR_LIST_REQUEST",
       {TWireValue::String("short")},
       "argument 1 (the folder to list) is missing; DF_DIR_LIST_REQUEST takes the text the answer echoes and the "
       "folder to list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    lines_.Clear();
    ASSERT_GT(server_->SendRequest(id_, c.Request, c.Args), 0);
    const std::string prefix = std::string("CRS Request [") + c.Request + "] dropped: " + c.Line;
    ASSERT_TRUE(lines_.WaitForPrefix(prefix)) << lines_.All();
  }
}

TEST_F(CRSRequestTest, RequestsForLocationsNeverRunAreKeptOnlyUpToALimit) {
  Start();
  using client::TWireValue;
  for (int i = 0; i < 1001; ++i) {
    ASSERT_GT(
        server_->SendRequest(id_, "DF_LOCATION_HISTORY_RESET", {TWireValue::Integer(1), TWireValue::Integer(999)}), 0);
  }
  const std::string dropped =
      "CRS Request [DF_LOCATION_HISTORY_RESET] dropped: more than 1000 requests wait for their locations";
  ASSERT_TRUE(lines_.WaitFor(dropped)) << lines_.All();
  ASSERT_TRUE(lines_.WaitFor("CRS Request [DF_LOCATION_HISTORY_RESET]", 1001));
  EXPECT_FALSE(WaitUntil([&] { return lines_.Count(dropped) > 1; }, std::chrono::milliseconds(200)));
}

TEST_F(CRSRequestTest, LocationListingIsAnsweredAtTheNextRunWithHistoryStates) {
  WriteFile(source_ / "a.txt", "handled");
  WriteFile(source_ / "b.txt", "new");
  WriteFile(dest_ / "moved.txt", "moved");
  auto info = platform::GetFileInfo(source_ / "a.txt");
  ASSERT_TRUE(info);
  platform::TDateTime created = common::FileTimeToDateTime(info->CreationTime, false);
  platform::TDateTime modified = common::FileTimeToDateTime(info->LastWriteTime, false);
  std::atomic<bool> seeded{false};
  std::atomic<bool> emptied{false};  // a trawl after the seeding found the history empty
  Start([&](TestProcessor& p) {
    // The history as a trawl leaves it: a.txt handled, c.txt handled and gone.
    p.afterTrawl = [&, created, modified](TQueuedLocation& location) {
      if (seeded.exchange(true)) {
        if (location.Files().HistoryRows().empty()) emptied = true;
        return;
      }
      location.Files().Recorded(TFileKey{TFileFolder::Source, "a.txt", 7, created, modified});
      location.Files().Recorded(TFileKey{TFileFolder::Source, "c.txt", 9, created, modified});
    };
  });
  // The server answers no file of its query: the files are never handled,
  // so the listings show the history as seeded.
  server_->SetHandler("DATAFEED", "QueryWantedFilesExtended", [](const client::TWireRequest&) {
    common::TDFWantedFilesEx none;
    platform::TMemoryStream out;
    none.SaveToTStream(out);
    return client::TWireReply{"", client::TWireValue(), out.Bytes()};
  });
  using client::TWireValue;
  auto request = [&](const std::string& text, int32_t location, int32_t destination) {
    return server_->SendRequest(id_, "DF_LOCATION_LIST_REQUEST",
                                {TWireValue::String(text), TWireValue::Integer(1), TWireValue::Integer(location),
                                 TWireValue::Integer(destination)});
  };
  ASSERT_GT(request("unknown", 999, 0), 0);
  ASSERT_GT(request("source", 10, 0), 0);
  ASSERT_GT(request("destination", 10, 2), 0);
  ASSERT_TRUE(lines_.WaitFor("CRS Request [DF_LOCATION_LIST_REQUEST]", 3)) << lines_.All();
  // Parked until the location's next run.
  ASSERT_TRUE(WaitUntil([&] { return lines_.Count("Thread ProcessLocations Pre Lock") > 5; }));
  EXPECT_TRUE(server_->PublishedNamed("DF_LOCATION_LIST_RESULT").empty());
  // A run whose clock was moved while it was still under way is due a run later.
  for (int i = 0; i < 4 && server_->PublishedNamed("DF_LOCATION_LIST_RESULT").empty(); ++i) {
    Advance(31);
    WaitUntil([&] { return !server_->PublishedNamed("DF_LOCATION_LIST_RESULT").empty(); }, std::chrono::seconds(5));
  }
  auto answers = Answers("DF_LOCATION_LIST_RESULT", 1);
  ASSERT_EQ(answers.size(), 1u) << lines_.All();
  EXPECT_EQ(Arg(answers[0], 0), "source");
  EXPECT_EQ(Arg(answers[0], 1), source_.Path());
  EXPECT_EQ(Arg(answers[0], 2), "");
  EXPECT_EQ(answers[0].args.size(), 4u);
  EXPECT_EQ(answers[0].args[3].ToInt(), 0);
  common::TLocationFilesEx listing;
  Unpack(answers[0].stream, listing);
  ASSERT_EQ(listing.Count(), 3);
  EXPECT_EQ(listing.ItemsEx(0).Name, "a.txt");
  EXPECT_EQ(listing.ItemsEx(0).State, 3);
  EXPECT_EQ(listing.ItemsEx(1).Name, "b.txt");
  EXPECT_EQ(listing.ItemsEx(1).State, 1);
  EXPECT_EQ(listing.ItemsEx(2).Name, "c.txt");
  EXPECT_EQ(listing.ItemsEx(2).State, 2);
  EXPECT_EQ(listing.ItemsEx(2).Size, 9);

  // One listing a run: the destination listing comes at the run after.
  // A run whose clock was moved while it was still under way is due a run later.
  for (int i = 0; i < 4 && server_->PublishedNamed("DF_LOCATION_LIST_RESULT").size() < 2u; ++i) {
    Advance(31);
    WaitUntil([&] { return server_->PublishedNamed("DF_LOCATION_LIST_RESULT").size() >= 2u; }, std::chrono::seconds(5));
  }
  answers = Answers("DF_LOCATION_LIST_RESULT", 2);
  ASSERT_EQ(answers.size(), 2u) << lines_.All();
  EXPECT_EQ(Arg(answers[1], 0), "destination");
  EXPECT_EQ(Arg(answers[1], 1), dest_.Path());
  EXPECT_EQ(answers[1].args[3].ToInt(), 2);  // the request's value as it came
  common::TLocationFiles destination;
  Unpack(answers[1].stream, destination);  // a listing without states
  ASSERT_EQ(destination.Count(), 1);
  EXPECT_EQ(destination.Items(0).Name, "moved.txt");
  EXPECT_EQ(answers[1].stream, [&] {
    platform::TMemoryStream plain;
    common::ThvStreamInt w(plain);
    destination.SaveToStream(w);
    platform::TMemoryStream packed;
    common::CompressStream(plain, packed);
    return packed.Bytes();
  }());

  // A history reset empties the history at the next run.
  ASSERT_GT(server_->SendRequest(id_, "DF_LOCATION_HISTORY_RESET", {TWireValue::Integer(1), TWireValue::Integer(10)}),
            0);
  ASSERT_TRUE(lines_.WaitFor("CRS Request [DF_LOCATION_HISTORY_RESET]")) << lines_.All();
  ASSERT_TRUE(WaitUntil([&] { return lines_.Count("Thread ProcessLocations Pre Lock") > 5; }));
  // A run under way when the reset came may still end with the history as it
  // was; the reset is served by a run that begins after it was parked.
  for (int i = 0; i < 6 && !emptied; ++i) {
    Advance(31);
    WaitUntil([&] { return emptied.load(); }, std::chrono::seconds(5));
  }
  ASSERT_TRUE(emptied) << lines_.All();
  ASSERT_GT(request("after reset", 10, 0), 0);
  ASSERT_TRUE(lines_.WaitFor("CRS Request [DF_LOCATION_LIST_REQUEST]", 4)) << lines_.All();
  // A run whose clock was moved while it was still under way is due a run later.
  for (int i = 0; i < 4 && server_->PublishedNamed("DF_LOCATION_LIST_RESULT").size() < 3u; ++i) {
    Advance(31);
    WaitUntil([&] { return server_->PublishedNamed("DF_LOCATION_LIST_RESULT").size() >= 3u; }, std::chrono::seconds(5));
  }
  answers = Answers("DF_LOCATION_LIST_RESULT", 3);
  ASSERT_EQ(answers.size(), 3u) << lines_.All();
  common::TLocationFilesEx after;
  Unpack(answers[2].stream, after);
  ASSERT_EQ(after.Count(), 2);
  EXPECT_EQ(after.ItemsEx(0).State, 1);
  EXPECT_EQ(after.ItemsEx(1).State, 1);
  // The unknown location is never answered.
  for (const auto& answer : server_->PublishedNamed("DF_LOCATION_LIST_RESULT")) EXPECT_NE(Arg(answer, 0), "unknown");
}

}  // namespace
}  // namespace kestrin::datafeed

namespace kestrin::testing {
namespace {

TEST(FakeLocationsFile, ReadsEachLocationLineAndNamesTheLineOfAMalformedOne) {
  auto locations = ParseFakeLocations(
      "# company|location|name|type|source|destination|mask|action\r\n"
      "\n"
      "12|1|Air bookings|2|/srv/air||*.AIR|0\r\n"
      "12|2|Vouchers|5|C:\\Bookings\\BSI|/srv/done||1\n");
  ASSERT_EQ(locations.size(), 2u);
  EXPECT_EQ(locations[0].CompanyID, 12);
  EXPECT_EQ(locations[0].LocationID, 1);
  EXPECT_EQ(locations[0].Name, "Air bookings");
  EXPECT_EQ(locations[0].TypeID, 2);
  EXPECT_EQ(locations[0].SourcePath, "/srv/air");
  EXPECT_FALSE(locations[0].DestinationPath.has_value());
  EXPECT_EQ(locations[0].FileMask, std::optional<std::string>("*.AIR"));
  EXPECT_EQ(locations[1].SourcePath, "C:\\Bookings\\BSI");
  EXPECT_EQ(locations[1].DestinationPath, std::optional<std::string>("/srv/done"));
  EXPECT_FALSE(locations[1].FileMask.has_value());
  EXPECT_EQ(locations[1].AfterLoadAction, 1);

  struct Case {
    const char* text;
    const char* message;
  };
  const Case bad[] = {
      {"12|1|A|2|/x||", "locations line 1: 8 fields separated by \"|\" expected"},
      {"12|1|A|18|/x|||0", "locations line 1: \"18\" is not a whole number from 0 to 17"},
      {"12|1|A|2||||0", "locations line 1: the source folder is empty"},
      {"12|x|A|2|/x|||0", "locations line 1: \"x\" is not a whole number from 0 to 2147483647"},
      {"# fine\n12|1|A|2|/x||| 1", "locations line 2: \" 1\" is not a whole number from 0 to 3"},
  };
  for (const Case& c : bad) {
    try {
      ParseFakeLocations(c.text);
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace kestrin::testing
