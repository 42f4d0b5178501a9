#include "datafeed/queued_location.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "datafeed/selective_adapter.h"
#include "platform/date_time.h"
#include "readers/bsi_objects.h"
#include "readers/iur_file.h"
#include "tbf/tbf_file.h"
#include "support/test_support.h"
#include "support/writer_process.h"
#include "workitems/crs_location_item.h"

namespace kestrin::datafeed {
namespace {

// The number of rows of the location's seen-file history.
int HistoryCount(const TQueuedLocation& location) { return static_cast<int>(location.Files().HistoryRows().size()); }

using common::THvLogPriority;
using common::THvLogType;
using platform::EncodeDate;
using platform::EncodeDateTime;
using platform::TDateTime;
using testing::WriterProcess;

struct LogLine {
  std::string Text;
  THvLogType Type;
  THvLogPriority Priority;
};

// Sets a file's last-write time to a UTC date-time.
void SetWriteTime(const std::string& path, TDateTime utc) {
  const int64_t ms = platform::DateTimeToUnixMs(utc);
  const struct timespec times[2] = {{ms / 1000, (ms % 1000) * 1000000}, {ms / 1000, (ms % 1000) * 1000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<std::string> WantedNames(TQueuedLocation& location) {
  std::vector<std::string> names;
  for (int i = 0; i < location.WantedFiles().Count(); ++i) names.push_back(location.WantedFiles()[i].Name);
  return names;
}

class QueuedLocationTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::FakeClock clock{EncodeDateTime(2024, 3, 15, 12, 0, 0, 0)};
  TDateTime serverTime = EncodeDateTime(2024, 3, 15, 12, 0, 0, 0);
  bool offline = false;
  bool debug = true;
  std::shared_ptr<TServerPathMap> paths = std::make_shared<TServerPathMap>();
  std::mutex linesLock;
  std::vector<LogLine> lines;

  std::string Folder() const { return dir / "in"; }

  TLocationHost Host() {
    TLocationHost host;
    host.ServerTime = [this] { return serverTime; };
    host.Offline = [this] { return offline; };
    host.DebugLogging = [this] { return debug; };
    host.Log = [this](const std::string& text, THvLogType type, THvLogPriority priority) {
      std::lock_guard guard(linesLock);
      lines.push_back({text, type, priority});
    };
    host.Clock = &clock;
    host.AppPath = dir / "app/";
    host.Paths = paths;
    return host;
  }

  static std::unique_ptr<workitems::TCRSLocation> Record(int type, const std::string& source,
                                                         const std::string& destination = "") {
    auto record = std::make_unique<workitems::TCRSLocation>();
    record->CompanyID().SetValue(7);
    record->CRSLocationID().SetValue(42);
    record->Name().SetValue("Agency AIR");
    record->CRSTypeID().SetValue(static_cast<int16_t>(type));
    record->SourcePath().SetValue(source);
    record->DestinationPath().SetValue(destination);
    record->AfterLoadAction().SetValue(0);
    return record;
  }

  // A location of type over Folder(), past its cache (as after its first run).
  std::unique_ptr<TQueuedLocation> Location(int type, const std::string& source = "") {
    auto location = std::make_unique<TQueuedLocation>(Host());
    location->SetLocation(Record(type, source.empty() ? Folder() : source));
    location->CachePending = false;
    return location;
  }

  void WriteBooking(const std::string& name, const std::string& content, TDateTime writeTime) {
    testing::WriteFile(Folder() + "/" + name, content);
    SetWriteTime(Folder() + "/" + name, writeTime);
  }

  int CountLines(const std::string& part) {
    std::lock_guard guard(linesLock);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const LogLine& l) { return l.Text.find(part) != std::string::npos; }));
  }
  int CountExact(const std::string& text) {
    std::lock_guard guard(linesLock);
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const LogLine& l) { return l.Text == text; }));
  }
  bool HasLine(const std::string& text, THvLogType type, THvLogPriority priority = THvLogPriority::lpNormal) {
    std::lock_guard guard(linesLock);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const LogLine& l) { return l.Text == text && l.Type == type && l.Priority == priority; });
  }

  // What the submission does with every wanted file: the after-load step and
  // the history row; then the batches are emptied.
  static void FinishBatch(TQueuedLocation& location) {
    for (int i = 0; i < location.WantedFiles().Count(); ++i) {
      const auto& wanted = location.WantedFiles()[i];
      location.RecordFile(wanted.Name, wanted.Size, wanted.CreationTime, wanted.LastWriteTime, true, false);
    }
    for (int i = 0; i < location.ErrorFiles().Count(); ++i) {
      const auto& error = location.ErrorFiles()[i];
      location.RecordFile(error.Name, error.Size, error.CreationTime, error.LastWriteTime, false, false);
    }
    location.ClearBatches();
  }
};

TEST_F(QueuedLocationTest, HandlesFilesOldestWriteFirst) {
  WriteBooking("nine", "9", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  WriteBooking("eight", "8", EncodeDateTime(2024, 3, 15, 8, 0, 0, 0));
  WriteBooking("ten", "10", EncodeDateTime(2024, 3, 15, 10, 0, 0, 0));
  auto location = Location(8);
  location->Trawl({});
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"eight", "nine", "ten"}));
  EXPECT_TRUE(HasLine("3 files found in Source directory", THvLogType::ltGeneral));
  EXPECT_TRUE(HasLine("Processing Location \"" + Folder() + "/*.*\"", THvLogType::ltGeneral));
  EXPECT_EQ(location->PendingFiles().Count(), 0);
}

TEST_F(QueuedLocationTest, ResolvesTheDateTokensOfItsPathsAgainstTheServerClock) {
  struct Case {
    TDateTime Reference;
    const char* Token;
    const char* Expected;
  } cases[] = {
      {EncodeDateTime(2024, 3, 15, 12, 0, 0, 0), "<%CURRENT_MONTH%>", "2024-03"},
      {EncodeDateTime(2024, 1, 10, 12, 0, 0, 0), "<%PREVIOUS_MONTH:yyyymm%>", "202312"},
      {EncodeDateTime(2024, 3, 15, 12, 0, 0, 0), "<%YESTERDAY%>", "Thu"},  // 15 March 2024 is a Friday
      {EncodeDateTime(2024, 3, 1, 0, 30, 0, 0), "<%yesterday:yyyy-mm-dd%>", "2024-02-29"},
      {EncodeDateTime(2024, 3, 15, 12, 0, 0, 0), "<%TODAY:dd%>", "15"},
      {EncodeDateTime(2024, 3, 15, 12, 0, 0, 0), "<%current_month:mmm yyyy%>", "Mar 2024"},
  };
  for (const Case& c : cases) {
    serverTime = c.Reference;
    auto location = Location(8, dir / "air/" + c.Token);
    EXPECT_EQ(location->SourceFolder(), dir / "air/" + c.Expected) << c.Token;
    EXPECT_EQ(location->ReferenceDate(), c.Reference);
  }
  EXPECT_TRUE(HasLine("Location \"Agency AIR\" :: Source " + dir / "air/<%CURRENT_MONTH%> == " + dir / "air/2024-03",
                      THvLogType::ltDebug));

  // The tokens keep their value until the next resolution (the next sync).
  serverTime = EncodeDateTime(2024, 3, 31, 23, 0, 0, 0);
  auto location = Location(8, dir / "air/<%CURRENT_MONTH%>");
  serverTime = EncodeDateTime(2024, 4, 1, 1, 0, 0, 0);
  EXPECT_EQ(location->SourceFolder(), dir / "air/2024-03");
  location->ResolvePaths();
  EXPECT_EQ(location->SourceFolder(), dir / "air/2024-04");
}

TEST_F(QueuedLocationTest, AFileHandledOnceIsSeenBeforeUntilTheServiceRestarts) {
  WriteBooking("a.txt", "booking", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  auto location = Location(8);
  location->Trawl({});
  ASSERT_EQ(WantedNames(*location), (std::vector<std::string>{"a.txt"}));
  FinishBatch(*location);  // copied away (action 2): the file stays

  location->Trawl({});
  EXPECT_EQ(location->WantedFiles().Count(), 0);
  EXPECT_TRUE(HasLine("File \"a.txt\" seen before", THvLogType::ltDebug));
  EXPECT_EQ(HistoryCount(*location), 1);

  // A new process starts with an empty history.
  auto restarted = Location(8);
  restarted->Trawl({});
  EXPECT_EQ(WantedNames(*restarted), (std::vector<std::string>{"a.txt"}));
}

TEST_F(QueuedLocationTest, AFileWhoseSizeOrTimeChangedIsHandledAgain) {
  const std::string path = Folder() + "/a.txt";
  WriteBooking("a.txt", "booking", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  auto location = Location(8);
  location->Trawl({});
  FinishBatch(*location);

  // Same size, another write time.
  SetWriteTime(path, EncodeDateTime(2024, 3, 15, 9, 0, 1, 0));
  location->Trawl({});
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"a.txt"}));
  FinishBatch(*location);

  // Another size, the same write time.
  testing::WriteFile(path, "booking, longer");
  SetWriteTime(path, EncodeDateTime(2024, 3, 15, 9, 0, 1, 0));
  location->Trawl({});
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(location->WantedFiles()[0].Size, 15);
  FinishBatch(*location);

  location->Trawl({});
  EXPECT_EQ(location->WantedFiles().Count(), 0);
  EXPECT_EQ(HistoryCount(*location), 3);
}

// A handled file whose after-load action fails (here: its destination is
// missing) is not offered again: only the action is tried at each trawl,
// each failure logged once, until it succeeds. A file that changes
// meanwhile is a new booking.
TEST_F(QueuedLocationTest, AFileWhoseActionFailedOnlyHasItsActionTriedAgain) {
  const std::string destination = dir / "out";
  WriteBooking("a.txt", "booking", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  WriteBooking("b.txt", "other", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  auto location = std::make_unique<TQueuedLocation>(Host());
  auto record = Record(8, Folder(), destination);
  record->AfterLoadAction().SetValue(2);
  location->SetLocation(std::move(record));
  location->CachePending = false;
  const std::string failure = "After-load action 2 of \"" + Folder() +
                              "/a.txt\" failed, tried again at the next trawl: " + "Source=" + Folder() +
                              "/a.txt, Target=" + destination + "/a.txt, Error=No such file or directory (2)";

  location->Trawl({});
  ASSERT_EQ(WantedNames(*location), (std::vector<std::string>{"a.txt", "b.txt"}));
  FinishBatch(*location);
  EXPECT_EQ(location->PendingActionCount(), 2);
  EXPECT_EQ(HistoryCount(*location), 0);
  EXPECT_EQ(CountExact(failure), 1);
  EXPECT_TRUE(HasLine(failure, THvLogType::ltGeneral));
  EXPECT_EQ(CountLines("File Copy error: "), 2) << "no numbered names for a missing folder";

  for (int attempt = 2; attempt <= 3; ++attempt) {
    location->Trawl({});
    EXPECT_EQ(location->WantedFiles().Count(), 0) << "not offered again";
    EXPECT_EQ(CountExact(failure), attempt);
  }

  // The folder lists empty for a while (a share that drops), then holds the
  // files again unchanged: still handled, not offered again.
  const std::string away = dir / "away";
  std::filesystem::rename(Folder(), away);
  std::filesystem::create_directories(Folder());
  location->Trawl({});
  location->Trawl({});
  std::filesystem::remove(Folder());
  std::filesystem::rename(away, Folder());
  location->Trawl({});
  EXPECT_EQ(location->WantedFiles().Count(), 0) << "not offered again";
  EXPECT_EQ(location->PendingActionCount(), 2);
  EXPECT_EQ(CountExact(failure), 4);

  // b.txt changes: a new booking, offered again; its old action is forgotten.
  WriteBooking("b.txt", "changed", EncodeDateTime(2024, 3, 15, 10, 0, 0, 0));
  location->Trawl({});
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"b.txt"}));
  EXPECT_EQ(location->PendingActionCount(), 1);
  location->ClearBatches();

  // The destination appears: the action is done and the file enters the history.
  std::filesystem::create_directories(destination);
  location->Trawl({});
  EXPECT_EQ(testing::ReadFile(destination + "/a.txt"), "booking");
  EXPECT_TRUE(std::filesystem::exists(Folder() + "/a.txt"));
  EXPECT_EQ(location->PendingActionCount(), 0);
  EXPECT_EQ(HistoryCount(*location), 1);
  EXPECT_EQ(CountExact(failure), 5);
}

// An action that keeps failing is logged at the default level when it first
// fails and whenever its reason changes, as a debug line when the same
// failure comes again, and at the default level again at most once an hour
// while it lasts.
TEST_F(QueuedLocationTest, AnActionThatKeepsFailingIsLoggedWhenNewOrChangedAndHourly) {
  const std::string destination = dir / "out";
  WriteBooking("a.txt", "booking", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  auto location = std::make_unique<TQueuedLocation>(Host());
  auto record = Record(8, Folder(), destination);
  record->AfterLoadAction().SetValue(2);
  location->SetLocation(std::move(record));
  location->CachePending = false;
  const std::string failure = "After-load action 2 of \"" + Folder() +
                              "/a.txt\" failed, tried again at the next trawl: Source=" + Folder() +
                              "/a.txt, Target=" + destination + "/a.txt, Error=";
  const std::string missing = failure + "No such file or directory (2)";
  const std::string notAFolder = failure + "Not a directory (20)";
  // The types of the lines with text, in order, by name.
  using Types = std::vector<std::string>;
  const std::string general = common::LogTypeName(THvLogType::ltGeneral);
  const std::string debugLine = common::LogTypeName(THvLogType::ltDebug);
  auto types = [&](const std::string& text) {
    std::lock_guard guard(linesLock);
    Types found;
    for (const LogLine& l : lines) {
      if (l.Text == text) found.push_back(common::LogTypeName(l.Type));
    }
    return found;
  };

  location->Trawl({});
  FinishBatch(*location);
  EXPECT_EQ(types(missing), (Types{general}));
  location->Trawl({});
  location->Trawl({});
  EXPECT_EQ(types(missing), (Types{general, debugLine, debugLine}));

  // Another reason: the default level again.
  testing::WriteFile(destination, "a file where the folder should be");
  location->Trawl({});
  EXPECT_EQ(types(notAFolder), (Types{general}));
  // The same failure for just under an hour: debug lines; then a reminder.
  clock.Advance(std::chrono::minutes(59));
  location->Trawl({});
  EXPECT_EQ(types(notAFolder), (Types{general, debugLine}));
  clock.Advance(std::chrono::minutes(1));
  location->Trawl({});
  location->Trawl({});
  EXPECT_EQ(types(notAFolder), (Types{general, debugLine, general, debugLine}));
  clock.Advance(std::chrono::minutes(30));
  location->Trawl({});
  EXPECT_EQ(types(notAFolder), (Types{general, debugLine, general, debugLine, debugLine}));
  EXPECT_EQ(types(missing).size(), 3u);
}

// A booking larger than 4 GiB, whose size the server's records carry in 32
// bits, is seen before once it was handled; a file that differs from it
// only by 4 GiB is another file.
TEST_F(QueuedLocationTest, AFileLargerThanFourGiBIsKnownByItsWholeSize) {
  const int64_t large = (int64_t{1} << 32) + 5;
  const TDateTime created = EncodeDateTime(2024, 3, 15, 9, 0, 0, 0);
  const TDateTime modified = EncodeDateTime(2024, 3, 15, 9, 30, 0, 0);
  auto location = Location(8);
  TLocationFileErr entry;
  entry.Name = "large.bin";
  entry.Size = large;
  entry.CreationTime = created;
  entry.LastWriteTime = modified;
  platform::TMemoryStream content(std::string("large"));
  location->AddWantedFile(content, Folder() + "/large.bin", entry, nullptr, true);
  ASSERT_EQ(location->WantedFiles().Count(), 1);
  EXPECT_EQ(location->WantedFiles()[0].Size, 5) << "the low 32 bits, as the server's records carry them";
  FinishBatch(*location);
  EXPECT_TRUE(location->SeenBefore("large.bin", large, created, modified));
  EXPECT_FALSE(location->SeenBefore("large.bin", 5, created, modified));
}

TEST_F(QueuedLocationTest, AFullBatchClosesAtOneHundredAndTheRestFollowsWithoutANewListing) {
  const TDateTime base = EncodeDateTime(2024, 3, 15, 8, 0, 0, 0);
  for (int i = 0; i < 150; ++i) {
    WriteBooking("f" + std::to_string(1000 + i), "x", base + i * (1000.0 / platform::kMSecsPerDay));
  }
  auto location = Location(12);
  EXPECT_THROW(location->Trawl({}), ECollectionSizeError);
  ASSERT_EQ(location->WantedFiles().Count(), 100);
  EXPECT_EQ(location->WantedFiles()[0].Name, "f1000");
  EXPECT_EQ(location->WantedFiles()[99].Name, "f1099");
  EXPECT_EQ(location->PendingFiles().Count(), 50);
  EXPECT_TRUE(HasLine("Collection has reached size of 100 items (max 100)", THvLogType::ltDebug));
  FinishBatch(*location);

  // A file that arrives meanwhile waits for the next listing.
  WriteBooking("late", "x", base);
  location->Trawl({});
  ASSERT_EQ(location->WantedFiles().Count(), 50);
  EXPECT_EQ(location->WantedFiles()[0].Name, "f1100");
  EXPECT_EQ(location->WantedFiles()[49].Name, "f1149");
  EXPECT_TRUE(HasLine("50 files remaining from previous trawl", THvLogType::ltDebug));
  EXPECT_EQ(CountLines("Processing Location"), 1);
  FinishBatch(*location);

  location->Trawl({});
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"late"}));
}

TEST_F(QueuedLocationTest, UntypedLocationsOfferEveryFileUnderTheirOwnType) {
  for (int type : {8, 12, 15, 17}) {
    testing::TempDir folder;
    testing::WriteFile(folder / "note.bin", std::string("\x01\x02") + " not a booking");
    testing::WriteFile(folder / "bsi.xml", testing::ReadFixture("bsi/flat.crlf"));
    auto location = Location(type, folder.Path());
    location->Trawl({});
    ASSERT_EQ(location->WantedFiles().Count(), 2) << type;
    for (int i = 0; i < 2; ++i) {
      const auto& wanted = location->WantedFiles()[i];
      EXPECT_EQ(wanted.CRSTypeID, type);
      EXPECT_EQ(wanted.PNRLocator, "");
      EXPECT_EQ(wanted.PNRCreationDateTime, 0);
      EXPECT_EQ(wanted.FileModifiedDateTime, wanted.CreationTime);
      EXPECT_EQ(wanted.MD5.size(), 32U);
      EXPECT_EQ(wanted.CompanyID, 7);
      EXPECT_EQ(wanted.CRSLocationID, 42);
      EXPECT_FALSE(wanted.Wanted);
    }
    EXPECT_EQ(location->ErrorFiles().Count(), 0);
  }
}

TEST_F(QueuedLocationTest, AFileOfNoKnownFormatInALocationOfTypeTenIsAnErrorFile) {
  WriteBooking("junk.txt", "nothing anybody would recognise", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  auto location = Location(10);
  location->Trawl({});
  EXPECT_EQ(location->WantedFiles().Count(), 0);
  ASSERT_EQ(location->ErrorFiles().Count(), 1);
  const auto& error = location->ErrorFiles()[0];
  EXPECT_EQ(error.Name, "junk.txt");
  EXPECT_EQ(error.Folder, Folder() + "/junk.txt");
  EXPECT_EQ(error.CRSLocationID, 42);
  EXPECT_EQ(error.Size, 31);
  EXPECT_EQ(error.Message, "");
  EXPECT_EQ(CountLines("Unable to determine attributes of NONE file \"" + Folder() + "/junk.txt\": "), 1);
}

TEST_F(QueuedLocationTest, ABookingIsTypedByItsContentWithItsPNRAndDigest) {
  readers::RegisterBSIReader();
  const std::string content = testing::ReadFixture("bsi/flat.crlf");
  WriteBooking("b1.xml", content, EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  auto location = Location(5);
  location->Trawl({});
  ASSERT_EQ(location->WantedFiles().Count(), 1) << (location->ErrorFiles().Count() ? "error file" : "");
  const auto& wanted = location->WantedFiles()[0];
  EXPECT_EQ(wanted.CRSTypeID, workitems::TCRSLocation::CrsTypeToFileCrsType(crs::crsBSIProtas));
  EXPECT_EQ(wanted.PNRLocator, "BSI4711");
  platform::TMemoryStream stream(content);
  EXPECT_EQ(wanted.MD5, TQueuedLocation::StreamMD5(stream));
  EXPECT_EQ(TQueuedLocation::FileMD5(Folder() + "/b1.xml"), wanted.MD5);
  EXPECT_TRUE(HasLine("PNR: \"BSI4711\" extracted from file", THvLogType::ltDebug));
}

TEST_F(QueuedLocationTest, AnIURBookingHasItsDatesPlacedInTheYearOfItsFile) {
  readers::RegisterIURReader();
  // The booking's dates hold a day and month only: the file's date places them.
  WriteBooking("b.iur", testing::ReadFixture("iur/booking.crlf"), EncodeDateTime(2024, 3, 12, 14, 30, 0, 0));
  auto location = Location(5);
  location->Trawl({});
  ASSERT_EQ(location->WantedFiles().Count(), 1) << (location->ErrorFiles().Count() ? "error file" : "");
  const auto& wanted = location->WantedFiles()[0];
  EXPECT_EQ(wanted.CRSTypeID, workitems::TCRSLocation::CrsTypeToFileCrsType(crs::crsIUR));
  EXPECT_EQ(wanted.PNRLocator, "ABC123");
  EXPECT_DOUBLE_EQ(wanted.PNRCreationDateTime, EncodeDateTime(2024, 3, 10, 9, 30, 0, 0));
  EXPECT_DOUBLE_EQ(wanted.FileModifiedDateTime, EncodeDateTime(2024, 3, 12, 10, 15, 0, 0));
}

TEST_F(QueuedLocationTest, ATBFBookingIsOfferedWithItsPNRAndCreationDate) {
  tbf::RegisterTBFReader();
  const std::string content = testing::ReadFixture("tbf/booking.xml");
  WriteBooking("gids.xml", content, EncodeDateTime(2024, 3, 16, 9, 0, 0, 0));
  auto location = Location(14);
  location->Trawl({});
  ASSERT_EQ(location->WantedFiles().Count(), 1) << (location->ErrorFiles().Count() ? "error file" : "");
  const auto& wanted = location->WantedFiles()[0];
  EXPECT_EQ(wanted.CRSTypeID, workitems::TCRSLocation::CrsTypeToFileCrsType(crs::crsTBF));
  EXPECT_EQ(wanted.PNRLocator, "QX7TZB");
  EXPECT_EQ(wanted.PNRCreationDateTime, EncodeDateTime(2024, 3, 15, 9, 30, 0, 0));
}

TEST_F(QueuedLocationTest, AFileStillOpenForWritingIsNotOfferedUntilItIsClosed) {
  WriteBooking("busy", "half a booking", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  WriterProcess writer(Folder() + "/busy", dir.Path());
  ASSERT_GT(writer.Pid(), 0);
  ASSERT_TRUE(testing::WaitUntil([&] { return writer.HoldsFile(); }));

  auto location = Location(8);
  location->Trawl({});
  EXPECT_EQ(location->WantedFiles().Count(), 0);
  ASSERT_EQ(location->PendingFiles().Count(), 1);
  EXPECT_EQ(location->PendingFiles().ItemsErr(0).OpenAttempts, 1);
  EXPECT_EQ(CountLines("Unable to open file \"" + Folder() + "/busy\" to determine attributes: "), 1);
  EXPECT_EQ(CountLines("; attempt 1 of 3"), 1);
  EXPECT_EQ(HistoryCount(*location), 0);

  writer.Stop();
  location->Trawl({});
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"busy"}));
  EXPECT_EQ(location->PendingFiles().Count(), 0);
}

TEST_F(QueuedLocationTest, WithoutLeasesAFileIsTakenOnceItStoppedChangingBetweenTwoTrawls) {
  const std::string path = Folder() + "/growing";
  WriteBooking("growing", "part one", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  TLocationHost host = Host();
  host.Leases = platform::TLeaseUse::Never;
  auto location = std::make_unique<TQueuedLocation>(host);
  location->SetLocation(Record(8, Folder()));
  location->CachePending = false;
  // List only: the check after the listing stops the trawl before the file.
  int checks = 0;
  location->Trawl([&] { return ++checks > 1; });
  ASSERT_EQ(location->PendingFiles().Count(), 1);

  // The writer goes on after the listing.
  testing::WriteFile(path, "part one, part two");
  SetWriteTime(path, EncodeDateTime(2024, 3, 15, 9, 0, 5, 0));
  location->Trawl({});
  EXPECT_EQ(location->WantedFiles().Count(), 0);
  EXPECT_EQ(CountLines("The file is still being written); attempt 1 of 3") +
                CountLines("The file is still being written (EFileBeingWritten); attempt 1 of 3"),
            1);

  // Unchanged since that look: complete.
  location->Trawl({});
  ASSERT_EQ(WantedNames(*location), (std::vector<std::string>{"growing"}));
  EXPECT_EQ(location->WantedFiles()[0].Size, 18);
  EXPECT_EQ(location->WantedFiles()[0].LastWriteTime, EncodeDateTime(2024, 3, 15, 9, 0, 5, 0));
}

TEST_F(QueuedLocationTest, AFileThatCannotBeOpenedThreeTimesIsAnErrorFile) {
  WriteBooking("busy", "half a booking", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  const int fd = ::open((Folder() + "/busy").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto location = Location(8);
  for (int attempt = 1; attempt <= 3; ++attempt) location->Trawl({});
  ::close(fd);
  EXPECT_EQ(location->WantedFiles().Count(), 0);
  ASSERT_EQ(location->ErrorFiles().Count(), 1);
  EXPECT_EQ(location->ErrorFiles()[0].Name, "busy");
  EXPECT_EQ(location->PendingFiles().Count(), 0);
  EXPECT_EQ(CountLines("; attempt 3 of 3"), 1);
  EXPECT_EQ(CountLines("Processing Location"), 1);  // the entry waited in the listing
}

TEST_F(QueuedLocationTest, TheHistoryWalkRunsOnlyWithDebugLogging) {
  WriteBooking("a", "1", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  WriteBooking("b", "2", EncodeDateTime(2024, 3, 15, 9, 1, 0, 0));
  auto location = Location(8);
  location->Trawl({});
  FinishBatch(*location);

  location->Trawl({});
  EXPECT_EQ(CountLines("Row \""), 2 * 2);  // two lookups, two rows each
  // a's search in each trawl, and its row in each of the second trawl's two walks.
  EXPECT_EQ(CountLines(", \"15/03/24 09:00:00:000\", \"1\""), 4);
  EXPECT_EQ(CountExact("Seen Before"), 2);

  debug = false;
  location->Trawl({});
  EXPECT_EQ(CountLines("Row \""), 4);
  EXPECT_EQ(location->WantedFiles().Count(), 0);
}

TEST_F(QueuedLocationTest, AHostThatDoesNotSayGetsTheDebugLinesButNoHistoryWalk) {
  WriteBooking("a", "1", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  TLocationHost host = Host();
  host.DebugLogging = nullptr;  // the log decides what it writes
  auto location = std::make_unique<TQueuedLocation>(host);
  location->SetLocation(Record(8, Folder()));
  location->CachePending = false;
  location->Trawl({});
  FinishBatch(*location);
  location->Trawl({});
  EXPECT_EQ(CountLines("Searching for \"a\""), 2);
  EXPECT_EQ(CountExact("Seen Before"), 1);
  EXPECT_EQ(CountLines("Row \""), 0);
}

TEST_F(QueuedLocationTest, AMissingFolderLogsItsErrorAndListsNothing) {
  auto location = Location(8, dir / "missing");
  location->Trawl({});
  EXPECT_EQ(CountLines("Source directory read error: No such file or directory (2) " + dir / "missing/*.*"), 1);
  EXPECT_TRUE(HasLine("0 files found in Source directory", THvLogType::ltGeneral));
}

TEST_F(QueuedLocationTest, TheFileMaskChoosesTheFiles) {
  WriteBooking("a.MIR", "1", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  WriteBooking("b.txt", "2", EncodeDateTime(2024, 3, 15, 9, 1, 0, 0));
  auto location = Location(8);
  location->Location()->FileMask().SetValue("*.mir");
  location->Trawl({});
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"a.MIR"}));
}

TEST_F(QueuedLocationTest, WindowsFoldersAreMappedOrTheLocationIsNotTrawled) {
  WriteBooking("a", "1", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  auto unmapped = Location(8, "C:\\Bookings\\AIR");
  EXPECT_EQ(unmapped->SourceFolder(), "");
  EXPECT_NE(unmapped->PathError().find("No folder is mapped for the drive C:"), std::string::npos);
  EXPECT_EQ(CountLines("Location \"Agency AIR\" is not trawled: No folder is mapped for the drive C:"), 1);
  unmapped->Trawl({});
  EXPECT_EQ(CountLines("Processing Location"), 0);

  paths->Add("C:", dir.Path());
  auto mapped = Location(8, "C:\\in");
  EXPECT_EQ(mapped->SourceFolder(), Folder());
  mapped->Trawl({});
  EXPECT_EQ(WantedNames(*mapped), (std::vector<std::string>{"a"}));
  // The unmapped location is trawled once a later sync finds its mapping.
  unmapped->Location()->SourcePath().SetValue("C:\\in");
  unmapped->ResolvePaths();
  EXPECT_EQ(unmapped->PathError(), "");
  unmapped->Trawl({});
  EXPECT_EQ(WantedNames(*unmapped), (std::vector<std::string>{"a"}));
}

TEST_F(QueuedLocationTest, AfterAStartOnlineTheCacheFolderIsTrawledFirst) {
  auto location = Location(8);
  location->CachePending = true;
  const std::string cache = dir / "app/DFCache/7_42";
  EXPECT_EQ(location->LocationCacheFolder(), cache);
  testing::WriteFile(cache + "/held", "held booking");
  WriteBooking("new", "1", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));

  location->Trawl({});
  EXPECT_TRUE(location->FromCache);
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"held"}));
  EXPECT_FALSE(location->CachePending);
  EXPECT_TRUE(HasLine("Processing Cache \"" + cache + "/*.*\"", THvLogType::ltDebug));
  FinishBatch(*location);

  location->Trawl({});
  EXPECT_FALSE(location->FromCache);
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"new"}));

  // Offline, the cache waits; a missing cache folder is no error.
  auto other = Location(8);
  other->CachePending = true;
  offline = true;
  other->Trawl({});
  EXPECT_FALSE(other->FromCache);
  EXPECT_TRUE(other->CachePending);
  offline = false;
  testing::TempDir empty;
  auto noCache = std::make_unique<TQueuedLocation>(Host());
  noCache->SetLocation(Record(8, Folder()));
  noCache->Trawl({});
  EXPECT_FALSE(noCache->CachePending);
  EXPECT_EQ(CountLines("Source directory read error"), 0);
}

// A batch whose submission was cut short (the server went away) waits for
// the next submission step: until then the location lists nothing, so its
// files from the source folder are not taken for files of the cache folder
// that came due meanwhile, nor new files for ones the server was asked about.
TEST_F(QueuedLocationTest, ABatchWaitingForItsSubmissionKeepsTheLocationFromBeingListed) {
  auto location = Location(8);
  WriteBooking("source", "1", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  location->Trawl({});
  ASSERT_EQ(WantedNames(*location), (std::vector<std::string>{"source"}));
  location->WantedFiles().Queried = true;  // asked about, then the submission failed
  // Meanwhile a file was held in the cache while offline, and another came.
  location->CachePending = true;
  testing::WriteFile(dir / "app/DFCache/7_42/held", "held booking");
  WriteBooking("later", "2", EncodeDateTime(2024, 3, 15, 9, 5, 0, 0));
  const int listings = CountLines("files found in Source directory");

  location->Trawl({});
  EXPECT_EQ(CountLines("files found in Source directory"), listings);
  EXPECT_FALSE(location->FromCache);
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"source"}));
  EXPECT_TRUE(location->WantedFiles().Queried);
  EXPECT_TRUE(HasLine("1 files of the previous trawl wait for their submission", THvLogType::ltDebug));

  // Submitted: the cache comes next, then the new file, each a batch of its own.
  FinishBatch(*location);
  location->Trawl({});
  EXPECT_TRUE(location->FromCache);
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"held"}));
  EXPECT_FALSE(location->WantedFiles().Queried);
  FinishBatch(*location);
  location->Trawl({});
  EXPECT_FALSE(location->FromCache);
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"later"}));
}

TEST_F(QueuedLocationTest, ACancelledTrawlStopsBetweenFiles) {
  for (int i = 0; i < 5; ++i) WriteBooking("f" + std::to_string(i), "x", EncodeDateTime(2024, 3, 15, 9, i, 0, 0));
  auto location = Location(8);
  int checks = 0;
  location->Trawl([&] { return ++checks > 7; });  // the listing asks once per file
  EXPECT_EQ(location->WantedFiles().Count(), 2);
  EXPECT_EQ(location->PendingFiles().Count(), 3);
}

TEST_F(QueuedLocationTest, RunAndReadyTimesFollowTheMonotonicClock) {
  auto location = Location(8);
  EXPECT_TRUE(location->RunDue());
  EXPECT_TRUE(location->ReadyForFeed());
  location->ScheduleNextRun(30);
  EXPECT_FALSE(location->RunDue());
  clock.Advance(std::chrono::seconds(29));
  EXPECT_FALSE(location->RunDue());
  clock.Advance(std::chrono::seconds(1));
  EXPECT_TRUE(location->RunDue());
  location->MarkListed();
  EXPECT_FALSE(location->ReadyForFeed());
  clock.Advance(std::chrono::seconds(10));
  EXPECT_TRUE(location->ReadyForFeed());
  location->ScheduleNextRun(0);
  EXPECT_TRUE(location->RunDue());

  location->Selective = true;
  location->PatternCountdown = 3;
  location->Files().Recorded(TFileKey{TFileFolder::Source, "x", 3, 1, 2});
  location->PendingFiles().Add("p", 1, 1, 1);
  location->ScheduleNextRun(30);
  location->ResetState();
  EXPECT_TRUE(location->RunDue());
  EXPECT_FALSE(location->Selective);
  EXPECT_EQ(location->PatternCountdown, 0);
  EXPECT_TRUE(location->Files().HistoryRows().empty());
  EXPECT_EQ(location->PendingFiles().Count(), 1);
}

// Reads "CUST=<number>" and "RM <text>" lines of a test booking.
class TLineAdapter : public TSelectiveFeedInfoAdapter {
 public:
  explicit TLineAdapter(platform::TStream& stream) {
    std::string text = stream.ReadRest();
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      if (line.rfind("CUST=", 0) == 0) customer_ = line.substr(5);
      if (line.rfind("RM ", 0) == 0) remarks_.push_back(line.substr(3));
      if (line == "BROKEN") throw std::runtime_error("cannot read the booking");
      start = end + 1;
    }
  }
  std::string GetCustomerNumber() override { return customer_; }
  std::string GetBookingAgentSign() override { return "BA"; }
  std::string GetBookingAgency() override { return "BY"; }
  std::string GetTicketingAgentSign() override { return "TA"; }
  std::string GetTicketingAgency() override { return "TY"; }
  int GetRemarkLineCount() override { return static_cast<int>(remarks_.size()); }
  std::string GetRemarkLine(int index) override { return remarks_.at(static_cast<std::size_t>(index)); }

 private:
  std::string customer_;
  std::vector<std::string> remarks_;
};

TEST_F(QueuedLocationTest, ASelectiveLocationOffersOnlyFilesWithACustomerOrAMatchingRemark) {
  RegisterSelectiveAdapter({0}, [](platform::TStream& stream) { return std::make_unique<TLineAdapter>(stream); });
  WriteBooking("customer", "CUST=C100\n", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  WriteBooking("remark", "RM XXABCD\nRM ABCD\n", EncodeDateTime(2024, 3, 15, 9, 1, 0, 0));
  WriteBooking("neither", "RM abcx\nRM ABX\n", EncodeDateTime(2024, 3, 15, 9, 2, 0, 0));
  auto location = Location(0);
  location->Selective = true;
  location->Patterns().Add().Pattern = "AB?D";
  location->Patterns().Add().Pattern = "abcd";
  location->Trawl({});

  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"customer", "remark"}));
  const auto& customer = location->WantedFiles()[0];
  EXPECT_TRUE(customer.Selective);
  EXPECT_EQ(customer.SelectiveFeedInfo.CustomerNumber, "C100");
  EXPECT_EQ(customer.SelectiveFeedInfo.TicketingAgency, "TY");
  const auto& remark = location->WantedFiles()[1];
  EXPECT_EQ(remark.SelectiveFeedInfo.MatchedLines, (std::vector<std::string>{"XXABCD", "ABCD"}));
  EXPECT_TRUE(HasLine("Patterns : Match  : Pattern=AB?D; Line=XXABCD", THvLogType::ltDebug));
  EXPECT_TRUE(HasLine("Patterns : Result : Query=0 (Patterns=2, Matched Lines=0)", THvLogType::ltDebug));
  // The file not offered had its after-load step and entered the history.
  EXPECT_EQ(HistoryCount(*location), 1);
  EXPECT_EQ(location->Files().HistoryRows().begin()->Name, "neither");
}

// A file whose selective check fails (a type without adapter, a booking the
// adapter cannot read) is left as it is, unrecorded, and checked again at the
// next listing; the trawl goes on with the other files. The failure is logged
// at the default level once, and as a debug line when it comes again.
TEST_F(QueuedLocationTest, AFileWhoseSelectiveCheckFailsIsLeftForTheNextListingAndTheOthersGoOn) {
  struct Case {
    int Type;
    const char* Message;
  } cases[] = {
      {3, "MetaIUR selective feed not implemented"},
      {9, "Unknown file CRSTypeID \"9\""},
  };
  for (const Case& c : cases) {
    testing::TempDir folder;
    testing::WriteFile(folder / "a", "CUST=1\n");
    auto location = Location(c.Type, folder.Path());
    location->Selective = true;
    location->Trawl({});
    EXPECT_EQ(location->WantedFiles().Count(), 0);
    EXPECT_EQ(HistoryCount(*location), 0);  // tried again at the next listing
    EXPECT_EQ(location->PendingFiles().Count(), 0);
    EXPECT_TRUE(HasLine("Fatal Error Processing Location \"Agency AIR\": " + std::string(c.Message) +
                            " (Exception); \"" + folder / "a" +
                            "\" is left as it is and tried again at the next listing",
                        THvLogType::ltGeneral, THvLogPriority::lpHigh))
        << c.Type;
  }

  RegisterSelectiveAdapter({0}, [](platform::TStream& stream) { return std::make_unique<TLineAdapter>(stream); });
  WriteBooking("a_broken", "BROKEN\n", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  WriteBooking("b_customer", "CUST=C1\n", EncodeDateTime(2024, 3, 15, 9, 1, 0, 0));
  auto location = Location(0);
  location->Selective = true;
  const std::string failure =
      "Fatal Error Processing Location \"Agency AIR\": cannot read the booking (Exception); \"" + Folder() +
      "/a_broken\" is left as it is and tried again at the next listing";
  location->Trawl({});
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"b_customer"})) << "the trawl went on";
  EXPECT_TRUE(HasLine(failure, THvLogType::ltGeneral, THvLogPriority::lpHigh));
  FinishBatch(*location);
  for (int listing = 2; listing <= 3; ++listing) {
    location->Trawl({});
    EXPECT_EQ(location->WantedFiles().Count(), 0);
    EXPECT_EQ(CountExact(failure), listing);
  }
  EXPECT_TRUE(HasLine(failure, THvLogType::ltDebug));
  EXPECT_EQ(testing::ReadFile(Folder() + "/a_broken"), "BROKEN\n");
  EXPECT_EQ(HistoryCount(*location), 1);
  // The same failure an hour after it was last logged at the default level:
  // a reminder there.
  const auto reported = [&] {
    std::lock_guard guard(linesLock);
    return std::count_if(lines.begin(), lines.end(),
                         [&](const LogLine& l) { return l.Text == failure && l.Type == THvLogType::ltGeneral; });
  };
  EXPECT_EQ(reported(), 1);
  clock.Advance(std::chrono::minutes(59));
  location->Trawl({});
  EXPECT_EQ(reported(), 1);
  clock.Advance(std::chrono::minutes(1));
  location->Trawl({});
  EXPECT_EQ(reported(), 2);
  location->Trawl({});
  EXPECT_EQ(reported(), 2);

  // Changed so that it can be read: offered like any new booking.
  WriteBooking("a_broken", "CUST=C2\n", EncodeDateTime(2024, 3, 15, 9, 5, 0, 0));
  location->Trawl({});
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"a_broken"}));
  EXPECT_EQ(CountExact(failure), 6);
}

// A held file whose check fails stays held and untouched, and the cache's
// listing ends without it: the location's folder is listed next, then the
// cache again, so the held file is tried at every other listing and never
// keeps the folder's bookings waiting. Once it can be handled, the cache
// phase ends.
TEST_F(QueuedLocationTest, AHeldFileWhoseCheckFailsNeverKeepsTheFolderWaiting) {
  RegisterSelectiveAdapter({0}, [](platform::TStream& stream) { return std::make_unique<TLineAdapter>(stream); });
  auto location = Location(0);
  location->Selective = true;
  location->CachePending = true;
  const std::string cache = location->LocationCacheFolder();
  testing::WriteFile(cache + "/held", "BROKEN\n");
  WriteBooking("new", "CUST=C1\n", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  const std::string failure = "\"" + cache + "/held\" is left as it is and tried again at the next listing";

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    location->Trawl({});
    EXPECT_TRUE(location->FromCache);
    EXPECT_EQ(location->WantedFiles().Count(), 0);
    EXPECT_EQ(CountLines(failure), round);
    location->Trawl({});
    EXPECT_FALSE(location->FromCache);
    EXPECT_EQ(WantedNames(*location), round == 1 ? std::vector<std::string>{"new"} : std::vector<std::string>{});
    FinishBatch(*location);
  }
  EXPECT_EQ(testing::ReadFile(cache + "/held"), "BROKEN\n");

  // Readable now: offered from the cache, sent and dropped from it; the
  // following listings are the folder's.
  testing::WriteFile(cache + "/held", "CUST=C9\n");
  location->Trawl({});
  EXPECT_TRUE(location->FromCache);
  ASSERT_EQ(WantedNames(*location), (std::vector<std::string>{"held"}));
  const auto& wanted = location->WantedFiles()[0];
  location->RecordFile(wanted.Name, wanted.Size, wanted.CreationTime, wanted.LastWriteTime, false, true);
  location->ClearBatches();
  EXPECT_FALSE(std::filesystem::exists(cache + "/held"));
  for (int listing = 0; listing < 2; ++listing) {
    location->Trawl({});
    EXPECT_FALSE(location->FromCache);
  }
  EXPECT_EQ(CountLines(failure), 2);
}

// A booking the server refused (here alone, while it took another of the
// location: the refusal counts) waits out its turn before it is offered
// again, one run interval at first. While the service is offline it waits
// where it is for as long as such a refusal counts against it: it is not
// read, typed or built only to be dropped.
TEST_F(QueuedLocationTest, ARefusedBookingWaitsItsTurnAndOfflineIsNotBuiltWhileARefusalCountsAgainstIt) {
  WriteBooking("refused", "a booking", EncodeDateTime(2024, 3, 15, 9, 0, 0, 0));
  auto location = Location(8);
  location->Trawl({});
  ASSERT_EQ(WantedNames(*location), (std::vector<std::string>{"refused"}));
  const common::TDFWantedFileEx& file = location->WantedFiles()[0];
  const TFileKey key = location->KeyOf(file);
  location->Files().BeginTurn();
  location->Files().Taken(TFileCall::Submission, 1);
  location->RefusedByServer(key, file, TFileCall::Submission, "Booking refused", true);
  location->ClearBatches();
  ASSERT_TRUE(location->WaitsForServer(key));

  location->Trawl({});
  EXPECT_EQ(WantedNames(*location), std::vector<std::string>{}) << "its wait is not over";
  clock.Advance(std::chrono::seconds(30));  // one run interval
  location->Trawl({});
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"refused"})) << "its wait is over";
  location->ClearBatches();

  offline = true;
  for (int trawl = 0; trawl < 2; ++trawl) {
    location->Trawl({});
    EXPECT_EQ(WantedNames(*location), std::vector<std::string>{});
  }
  EXPECT_EQ(static_cast<int>(location->Files().Find(key)->State), static_cast<int>(TFileState::Refused));
  EXPECT_EQ(testing::ReadFile(Folder() + "/refused"), "a booking");
}

// The cache folder removed while a held file of it was left for its next
// listing (refused by the server): the records of the files that went with
// it are forgotten, and the location's folder is listed at every run, not
// at every other one.
TEST_F(QueuedLocationTest, ARemovedCacheFolderForgetsItsFilesAndTheFolderIsListedAtEveryRun) {
  std::filesystem::create_directories(Folder());
  auto location = Location(8);
  location->CachePending = true;
  const std::string cache = location->LocationCacheFolder();
  testing::WriteFile(cache + "/held", "held booking");
  location->Trawl({});
  ASSERT_TRUE(location->FromCache);
  ASSERT_EQ(WantedNames(*location), (std::vector<std::string>{"held"}));
  const common::TDFWantedFileEx& file = location->WantedFiles()[0];
  const TFileKey key = location->KeyOf(file);
  location->Files().BeginTurn();
  location->RefusedByServer(key, file, TFileCall::Submission, "Store unavailable", true);
  location->ClearBatches();
  ASSERT_TRUE(location->Files().LeftForNextListing(TFileFolder::Cache));

  std::filesystem::remove_all(cache);
  clock.Advance(std::chrono::hours(1));  // its wait is long over
  const int listings = CountLines("Processing Location \"");
  // The folder's run, the cache's (which finds no folder), then the folder's
  // at every run.
  for (int run = 1; run <= 4; ++run) location->Trawl({});
  EXPECT_FALSE(location->CachePending);
  EXPECT_EQ(CountLines("Processing Location \""), listings + 3);
  EXPECT_EQ(location->Files().Find(key), nullptr);
  EXPECT_EQ(CountLines("Source directory read error"), 0);
}

// A held booking the server refused waits in the cache folder; the server
// resets the location's history before the folder's own listing: the held
// booking is offered again at once from the cache, its refusal forgotten,
// and never left in the cache with no listing of it to come.
TEST_F(QueuedLocationTest, AHeldBookingRefusedAndWaitingIsOfferedAgainAfterAHistoryReset) {
  std::filesystem::create_directories(Folder());
  auto location = Location(8);
  location->CachePending = true;
  const std::string cache = location->LocationCacheFolder();
  testing::WriteFile(cache + "/held", "held booking");
  location->Trawl({});
  ASSERT_TRUE(location->FromCache);
  ASSERT_EQ(WantedNames(*location), (std::vector<std::string>{"held"}));
  const common::TDFWantedFileEx& file = location->WantedFiles()[0];
  const TFileKey key = location->KeyOf(file);
  location->Files().BeginTurn();
  location->Files().Taken(TFileCall::Submission, 1);
  location->RefusedByServer(key, file, TFileCall::Submission, "Booking refused", true);
  location->ClearBatches();
  ASSERT_EQ(location->Files().Find(key)->Refusals, 1);
  ASSERT_FALSE(location->CachePending) << "the folder's own listing is next";

  location->ResetHistory();
  location->Trawl({});
  EXPECT_TRUE(location->FromCache);
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"held"}));
  EXPECT_EQ(location->Files().Find(key)->Refusals, 0);
  EXPECT_EQ(location->Files().Find(key)->RefusedInARow, 0);
}

// The reset comes while a listing of the cache folder is under way (a full
// batch closed it part-way) and a held booking it passed over waits after a
// refusal: the cache is listed again from the first, that booking with it.
TEST_F(QueuedLocationTest, AHistoryResetDuringAListingOfTheCacheListsItAgainFromTheFirst) {
  std::filesystem::create_directories(Folder());
  auto location = Location(8);
  location->CachePending = true;
  const std::string cache = location->LocationCacheFolder();
  const TDateTime base = EncodeDateTime(2024, 3, 15, 8, 0, 0, 0);
  const auto hold = [&](const std::string& name, int second) {
    testing::WriteFile(cache + "/" + name, "held booking " + name);
    SetWriteTime(cache + "/" + name, base + second * (1000.0 / platform::kMSecsPerDay));
  };
  hold("held", 0);
  for (int i = 1; i <= TQueuedLocation::kBatchCap; ++i) hold("h" + std::to_string(1000 + i), i);
  EXPECT_THROW(location->Trawl({}), ECollectionSizeError);
  ASSERT_EQ(location->WantedFiles().Count(), TQueuedLocation::kBatchCap);
  ASSERT_EQ(location->PendingFiles().Count(), 1);
  // The server takes all but the first, which it refuses.
  for (int i = 1; i < location->WantedFiles().Count(); ++i) {
    const auto& wanted = location->WantedFiles()[i];
    location->RecordFile(wanted.Name, wanted.Size, wanted.CreationTime, wanted.LastWriteTime, false, true);
  }
  const common::TDFWantedFileEx& file = location->WantedFiles()[0];
  ASSERT_EQ(file.Name, "held");
  location->Files().BeginTurn();
  location->Files().Taken(TFileCall::Submission, TQueuedLocation::kBatchCap - 1);
  location->RefusedByServer(location->KeyOf(file), file, TFileCall::Submission, "Booking refused", true);
  location->ClearBatches();

  location->ResetHistory();
  location->Trawl({});
  EXPECT_TRUE(location->FromCache);
  EXPECT_EQ(WantedNames(*location), (std::vector<std::string>{"held", "h1100"}));
}

// A booking set aside owes its report to the server as an error file does,
// and so within the same cap of owed reports: beyond it, it is set aside
// without one.
TEST_F(QueuedLocationTest, ABookingSetAsideOwesItsReportOnlyWithinTheCapOfOwedReports) {
  auto location = Location(8);
  for (int i = 0; i < TQueuedLocation::kMaxHeldErrorFiles; ++i) {
    common::TDFErrorFile error;
    error.Name = "error" + std::to_string(i);
    location->HoldErrorFile(TFileKey{TFileFolder::Source, error.Name, i, 1, 1}, error);
  }
  ASSERT_EQ(location->Files().OwedReportCount(), TQueuedLocation::kMaxHeldErrorFiles);
  common::TDFWantedFileEx file;
  file.Name = "refused";
  file.Size = 5;
  const TFileKey key{TFileFolder::Source, "refused", 5, 1, 1};
  for (int refusal = 0; refusal < TQueuedLocation::kMaxRefusals; ++refusal) {
    location->Files().BeginTurn();
    location->Files().Taken(TFileCall::Submission, 1);
    location->RefusedByServer(key, file, TFileCall::Submission, "Booking refused", true);
  }
  EXPECT_EQ(static_cast<int>(location->Files().Find(key)->State), static_cast<int>(TFileState::SetAside));
  EXPECT_EQ(location->Files().OwedReportCount(), TQueuedLocation::kMaxHeldErrorFiles);
}

// A held booking the server took whose last step did not run (the service
// stopped first): the next listing of the cache removes its held copy; the
// after-load action ran when it was held, and never runs again on the copy.
TEST_F(QueuedLocationTest, AHeldBookingTakenBeforeItsLastStepHasOnlyItsCopyRemovedLater) {
  const std::string destination = dir / "out";
  auto location = std::make_unique<TQueuedLocation>(Host());
  auto record = Record(8, Folder(), destination);
  record->AfterLoadAction().SetValue(2);  // copy
  location->SetLocation(std::move(record));
  location->CachePending = true;
  const std::string cache = location->LocationCacheFolder();
  testing::WriteFile(cache + "/held", "held booking");
  location->Trawl({});
  ASSERT_TRUE(location->FromCache);
  ASSERT_EQ(WantedNames(*location), (std::vector<std::string>{"held"}));
  location->Confirmed(location->WantedFiles()[0]);
  location->ClearBatches();

  location->CachePending = true;
  location->Trawl({});
  EXPECT_TRUE(location->FromCache);
  EXPECT_EQ(WantedNames(*location), std::vector<std::string>{}) << "never offered again";
  EXPECT_FALSE(std::filesystem::exists(cache + "/held"));
  EXPECT_FALSE(std::filesystem::exists(destination + "/held")) << "no after-load action on the held copy";
}

TEST(QueuedLocationPatterns, MatchAnywhereWithQuestionMarksAndExactCase) {
  EXPECT_TRUE(TQueuedLocation::PatternMatches("AB?D", "XXABCD"));
  EXPECT_FALSE(TQueuedLocation::PatternMatches("abcd", "ABCD"));
  EXPECT_TRUE(TQueuedLocation::PatternMatches("", "anything"));
  EXPECT_FALSE(TQueuedLocation::PatternMatches("ABCDE", "ABCD"));
  EXPECT_TRUE(TQueuedLocation::PatternMatches("?", "x"));
}

TEST(LocationFileErr, CarriesItsOpenAttemptsThroughCopiesAndStreams) {
  TLocationFilesErr files;
  auto& entry = static_cast<TLocationFileErr&>(files.Add("a.txt", 10, 1.5, 2.5));
  entry.OpenAttempts = 2;
  platform::TMemoryStream stream;
  common::ThvStreamInt writer(stream);
  files.SaveToStream(writer);
  stream.SetPosition(0);
  TLocationFilesErr loaded;
  common::ThvStreamInt reader(stream);
  loaded.LoadFromStream(reader);
  ASSERT_EQ(loaded.Count(), 1);
  EXPECT_EQ(loaded.ItemsErr(0).OpenAttempts, 2);
  EXPECT_EQ(loaded.ItemsErr(0).Name, "a.txt");
  TLocationFilesErr copy;
  copy.Assign(files);
  EXPECT_EQ(copy.ItemsErr(0).OpenAttempts, 2);
}

}  // namespace
}  // namespace kestrin::datafeed
