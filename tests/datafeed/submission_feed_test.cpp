// The submission of watched locations through the real server link against
// the fake application server: the wanted-file query, batches of
// "SubmitFiles", error-file reports, and the offline cycle through the
// location's cache folder. Schedules run on a clock moved by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/df_kbm_cli.h"
#include "datafeed/crs_file_processor.h"
#include "datafeed/crs_processor.h"
#include "datafeed/data_feeder.h"
#include "datafeed/kbm_data_feed_link.h"
#include "encoding/hv_stream_int.h"
#include "fake_app_server.h"
#include "platform/crash_reporter.h"
#include "platform/md5.h"
#include "platform/program_folder.h"
#include "readers/all_readers.h"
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

std::string Fixture(const std::string& name) {
  return testing::ReadFile(std::string(KESTRIN_FIXTURES_DIR) + "/" + name);
}

class FeedTestFeeder : public TDataFeeder {
 public:
  using TDataFeeder::TDataFeeder;
  TCRSProcessorTimings processorTimings;

 protected:
  std::unique_ptr<TCRSProcessor> CreateCRSProcessor() override {
    return std::make_unique<TCRSProcessor>(*this, processorTimings);
  }
};

TFakeLocation Location(int32_t id, int16_t type, const std::string& source, int16_t action = 0,
                       const std::string& destination = "") {
  TFakeLocation l;
  l.CompanyID = 1;
  l.LocationID = id;
  l.DataFeederID = 7;
  l.Name = "L" + std::to_string(id);
  l.TypeID = type;
  l.SourcePath = source;
  l.AfterLoadAction = action;
  if (!destination.empty()) l.DestinationPath = destination;
  return l;
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto& entry : std::filesystem::directory_iterator(folder, ec)) names.insert(entry.path().filename());
  return names;
}

class SubmissionFeedTest : public kestrin::testing::FakeServerFeederTest<FeedTestFeeder> {
 protected:
  void SetUp() override {
    FakeServerFeederTest::SetUp();
    readers::RegisterAllReaders();
  }

  void StartFeeder() {
    settings_.Connection().SetHost(PlainHost());
    settings_.Connection().SetCompanyID(1);
    settings_.Connection().SetDataFeedID(7);
    settings_.Connection().SetRetryInterval(1);
    settings_.Log().SetDebugLogging(true);
    link_ = std::make_unique<client::TOwnedLink<client::TdmDFKbmCli>>();
    adapter_ = std::make_unique<TKbmDataFeedLink>(*link_, settings_);
    feeder_ = std::make_unique<FeedTestFeeder>(
        settings_, *adapter_, LogToLines(), TDataFeederTimings{10, 20, 1, int64_t{30} * 60 * 1000, 5000, 200}, clock_);
    feeder_->processorTimings = {60000, 3600000, 20, 5000, 30};
    feeder_->Init();
    feeder_->Start();
  }

  // Moves the schedules' clock on in steps until condition holds; after the
  // last step the work it made due is given the time a busy machine takes.
  bool AdvanceUntil(const std::function<bool()>& condition, int steps = 40) {
    for (int i = 0; i < steps; ++i) {
      if (WaitUntil(condition, std::chrono::milliseconds(300))) return true;
      clock_.Advance(std::chrono::seconds(11));
    }
    return WaitUntil(condition);
  }
  std::string Cache(const std::string& name = "") {
    return dir_.Path() + "/DFCache" + (name.empty() ? "" : "/" + name);
  }

  TempDir dir_;  // the program folder
  platform::TScopedProgramFolder folder_{dir_.Path()};
  FakeClock clock_;
};

TEST_F(SubmissionFeedTest, WantedFilesGoOutInBatchesOfFiftyWithTheirXml) {
  TempDir in;
  const std::string booking = Fixture("bsi/wrapped.xml");
  for (int i = 0; i < 120; ++i) WriteFile(in.Path() + "/b" + std::to_string(1000 + i) + ".xml", booking);
  StartServer({Location(10, 0, in.Path())});
  StartFeeder();
  ASSERT_TRUE(AdvanceUntil([&] { return server_->Received().size() >= 120; })) << lines_.All();
  EXPECT_EQ(server_->SubmitBatches(), (std::vector<int>{50, 50, 20}));
  const auto received = server_->Received();
  std::set<std::string> names;
  for (const auto& f : received) {
    names.insert(f.Name);
    EXPECT_EQ(f.Data.rfind("<TWPNR", 0), 0u) << f.Name;
    EXPECT_EQ(f.CRSTypeID, 5);
    EXPECT_EQ(f.CRSLocationID, 10);
  }
  EXPECT_EQ(names.size(), 120u);
  EXPECT_EQ(Names(in.Path()).size(), 120u) << "no after-load action: the files stay";
}

TEST_F(SubmissionFeedTest, OfflineFilesWaitInTheCacheFolderAndGoOutOnceTheServerIsBack) {
  TempDir in;
  TempDir out;
  const TFakeLocation location = Location(10, 0, in.Path(), 1, out.Path());
  WriteFile(Cache("1_10.dfl"), FakeLocationRecordBytes(location));
  const std::string booking = Fixture("bsi/wrapped.xml");
  WriteFile(in.Path() + "/one.xml", booking);
  WriteFile(in.Path() + "/two.xml", booking + " ");
  WriteFile(in.Path() + "/junk.xml", Fixture("bsi/malformed.xml"));
  StartServer({location}, true);
  StartFeeder();
  // Offline: both bookings are held whole and moved on; the junk is recorded.
  ASSERT_TRUE(AdvanceUntil([&] { return Names(in.Path()).size() == 1; })) << lines_.All();
  EXPECT_EQ(Names(out.Path()), (std::set<std::string>{"one.xml", "two.xml"}));
  EXPECT_EQ(Names(Cache("1_10")), (std::set<std::string>{"one.xml", "two.xml"}));
  EXPECT_EQ(testing::ReadFile(Cache("1_10/two.xml")), booking + " ");
  EXPECT_EQ(Names(in.Path()), (std::set<std::string>{"junk.xml"}));
  EXPECT_GE(lines_.CountPrefix("one.xml: wanted=1 (offline)"), 1);
  EXPECT_TRUE(server_->Received().empty());

  server_->SetRefuseConnections(false);
  ASSERT_TRUE(AdvanceUntil([&] {
    return server_->Received().size() >= 2 && !server_->ReceivedErrorFiles().empty() && Names(Cache("1_10")).empty();
  })) << lines_.All();
  for (const auto& f : server_->Received()) {
    EXPECT_FALSE(f.Data.empty()) << f.Name << " goes out with its content";
    EXPECT_EQ(f.Data.rfind("<TWPNR", 0), 0u);
  }
  const auto errors = server_->ReceivedErrorFiles();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Name, "junk.xml");
  EXPECT_EQ(Names(out.Path()), (std::set<std::string>{"one.xml", "two.xml"}));
}

TEST_F(SubmissionFeedTest, UnwantedFileIsMovedAndAWrongAnswerChangesNothing) {
  TempDir in;
  TempDir out;
  WriteFile(in.Path() + "/keep.dat", "bytes of a file");
  WriteFile(in.Path() + "/skip.dat", "bytes of another");
  StartServer({Location(10, 8, in.Path(), 1, out.Path())});
  server_->SetUnwanted({"skip.dat"});
  StartFeeder();
  ASSERT_TRUE(AdvanceUntil([&] { return Names(in.Path()).empty(); })) << lines_.All();
  EXPECT_EQ(Names(out.Path()), (std::set<std::string>{"keep.dat", "skip.dat"}));
  const auto received = server_->Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Name, "keep.dat");
  EXPECT_EQ(received[0].Data, "bytes of a file") << "type 8 sends the bytes unchanged";
  EXPECT_TRUE(Names(in.Path()).empty());

  // An answer that names other files is refused: nothing is read or moved.
  server_->SetHandler("DATAFEED", "QueryWantedFilesExtended", [](const client::TWireRequest& r) {
    platform::TMemoryStream in(r.stream);
    common::TDFWantedFilesEx files;
    files.LoadFromTStream(in);
    for (int i = 0; i < files.Count(); ++i) {
      files[i].Name = "../../etc/passwd";
      files[i].Wanted = false;
    }
    platform::TMemoryStream out;
    files.SaveToTStream(out);
    return client::TWireReply{"", client::TWireValue(), out.Bytes()};
  });
  WriteFile(in.Path() + "/third.dat", "third");
  ASSERT_TRUE(AdvanceUntil([&] { return lines_.CountPrefix("QueryWantedFilesExtended answered") >= 1; }))
      << lines_.All();
  EXPECT_EQ(Names(in.Path()), (std::set<std::string>{"third.dat"}));
  EXPECT_EQ(server_->Received().size(), 1u);
}

// A submission the server cuts short keeps its batch, which the next
// submission step sends without asking again; a file that came meanwhile
// waits for a listing of its own, so it is asked about and sent too, not
// taken for a file the server did not want.
TEST_F(SubmissionFeedTest, ABatchCutShortIsSentAgainAndAFileThatCameMeanwhileIsAskedAbout) {
  TempDir in;
  TempDir out;
  WriteFile(in.Path() + "/first.dat", "bytes of the first");
  StartServer({Location(10, 8, in.Path(), 1, out.Path())});
  server_->InjectFault("DATAFEED", "SubmitFiles", testing::TFault::ErrorReply);
  StartFeeder();
  ASSERT_TRUE(AdvanceUntil([&] { return !server_->CallsOf("DATAFEED", "SubmitFiles").empty(); })) << lines_.All();
  WriteFile(in.Path() + "/second.dat", "bytes of the second");
  ASSERT_TRUE(AdvanceUntil([&] { return Names(in.Path()).empty() && server_->Received().size() >= 2; }))
      << lines_.All();
  std::set<std::string> received;
  for (const auto& f : server_->Received()) received.insert(f.Name);
  EXPECT_EQ(received, (std::set<std::string>{"first.dat", "second.dat"})) << lines_.All();
  EXPECT_EQ(Names(out.Path()), (std::set<std::string>{"first.dat", "second.dat"}));
}

// The largest booking that may be sent, of bytes that do not compress, made
// into its submission by the chain of a location of type 8 (whose files go
// as they are) under the longest name a file may have, goes to the server in
// one request of the protocol's own 64 MiB frame, with bzip2's growth and
// every field of the request and of the submission. Nothing here bounds how
// long the request may take: the link waits for its answer without a limit.
TEST(LargestBookingTest, GoesWholeInOneRequestOfTheProtocolsFrame) {
  TempDir dir;
  const std::string folder = dir.Path() + "/";
  const std::string name = std::string(251, 'n') + ".dat";
  std::string booking(static_cast<std::size_t>(kMaxBookingBytes), '\0');
  std::mt19937_64 random(57);
  for (std::size_t i = 0; i < booking.size(); i += 8) {
    const uint64_t value = random();
    std::memcpy(booking.data() + i, &value, std::min<std::size_t>(8, booking.size() - i));
  }
  WriteFile(folder + name, booking);
  workitems::TCRSLocation location;
  location.CompanyID().SetValue(1);
  location.CRSLocationID().SetValue(10);
  location.CRSTypeID().SetValue(8);
  common::TDFWantedFileEx entry;
  entry.Name = name;
  entry.CRSTypeID = 8;
  entry.Size = static_cast<int32_t>(booking.size());
  {
    platform::TMemoryStream bytes(booking);
    entry.MD5 = platform::StreamMD5Hex(bytes);
  }
  common::TDFFileSubmissions submissions;
  TCrsFileProcessorManager manager(1, location, submissions, {});
  manager.Add(std::make_unique<TCrsFileSubmissionProcessor>());
  manager.Process(folder, entry, false);
  ASSERT_EQ(submissions.Count(), 1);
  std::string().swap(booking);

  // The server reads the request's frame whole (its length and every field
  // checked) before its call is made; the call only notes what it carries.
  TFakeAppServer server;
  std::atomic<int> calls{0};
  std::atomic<std::size_t> carried{0};
  server.SetHandler("DATAFEED", "SubmitFiles", [&](const client::TWireRequest& request) {
    ++calls;
    carried = request.stream.size();
    return client::TWireReply{};
  });
  client::TOwnedLink<client::TdmDFKbmCli> link;
  link.SetRequestTimeouts(30000, -1);
  link.ConnectToAddress("app0:127.0.0.1:" + std::to_string(server.Port()), nullptr);
  EXPECT_NO_THROW(link.DataFeedSvc().SubmitFiles(submissions));
  link.Disconnect();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_GT(carried.load(), static_cast<std::size_t>(kMaxBookingBytes)) << "bytes that do not compress";
}

}  // namespace
}  // namespace kestrin::datafeed
