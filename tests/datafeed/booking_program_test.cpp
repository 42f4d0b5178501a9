// The real kestrin program against the fake application server, with
// booking files that must not go out as they stand: TWPNR documents (the
// normalised form itself) of every reader dropped into a location of type 0,
// and files too large for any message to the server. Each booking is sent as
// what its reader read, or reported as an error file with a line saying why;
// a file too large is refused before it is read, and the service's memory,
// measured from outside, shows it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "client/wire_protocol.h"
#include "crs/crs_type.h"
#include "crs/file_factory.h"
#include "crs/twpnr.h"
#include "datafeed/crs_file_processor.h"
#include "fake_app_server.h"
#include "feedrecords/data_feed_shared.h"
#include "platform/stream.h"
#include "platform/xml_document.h"
#include "support/program_process.h"
#include "support/test_support.h"
#include "workitems/crs_location_item.h"

namespace kestrin::datafeed {
namespace {

using kestrin::testing::ReadFile;
using kestrin::testing::ReadFixture;
using kestrin::testing::ReadLogs;
using kestrin::testing::TempDir;
using kestrin::testing::TFakeAppServer;
using kestrin::testing::TFakeLocation;
using kestrin::testing::WaitUntil;
using kestrin::testing::WriteFile;

const std::string kProgram = std::string(KESTRIN_BINARY_DIR) + "/src/app/kestrin";

// One program folder with the program run in it against a server.
class BookingProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }

  // A location of company 12 for feeder 34 over the folder "in/<id>" of the
  // program folder, moving what it sent into "done/<id>".
  TFakeLocation Location(int32_t id, int16_t type) const {
    TFakeLocation l;
    l.CompanyID = 12;
    l.LocationID = id;
    l.DataFeederID = 34;
    l.Name = "Location " + std::to_string(id);
    l.TypeID = type;
    l.SourcePath = In(id);
    l.DestinationPath = Done(id);
    l.AfterLoadAction = 1;
    return l;
  }
  std::string In(int32_t id) const { return dir_ / ("in/" + std::to_string(id)); }
  std::string Done(int32_t id) const { return dir_ / ("done/" + std::to_string(id)); }

  // Starts kestrin against server: a trawl every second, submitted at once
  // after its listing; environment adds to what it is started with.
  void Start(const TFakeAppServer& server, const std::vector<TFakeLocation>& locations,
             std::map<std::string, std::string> environment = {}) {
    for (const TFakeLocation& l : locations) {
      std::filesystem::create_directories(In(l.LocationID));
      std::filesystem::create_directories(Done(l.LocationID));
    }
    WriteFile(dir_ / "kestrin.ini", "[Log]\r\nPath=$(APP_PATH)/Logs\r\n\r\n[Connection]\r\nHost=app0:127.0.0.1:" +
                                        std::to_string(server.Port()) +
                                        "\r\nCompanyID=12\r\nDataFeedID=34\r\nConnectionAttempts=-1\r\n"
                                        "RetryInterval=1\r\n");
    environment.insert({{"KESTRIN_PROGRAM_FOLDER", dir_.Path()},
                        {"KESTRIN_RUN_INTERVAL", "1"},
                        {"KESTRIN_READY_DELAY", "0"},
                        {"KESTRIN_LOST_CONNECTION_RETRY", "1"}});
    pid_ = kestrin::testing::SpawnProgram({kProgram}, environment, dir_.Path());
    program_ = std::make_unique<kestrin::testing::ProgramProcess>(pid_);
    ASSERT_TRUE(program_->Started());
  }
  std::string Log() const { return ReadLogs(dir_ / "Logs"); }
  std::string StandardError() const { return ReadFile(dir_ / "stderr.txt"); }
  std::string Diagnosis() const { return Log() + StandardError(); }
  void Stop() {
    program_->Signal(SIGTERM);
    const int status = program_->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Diagnosis();
  }

  // A "kB" field of /proc/<pid>/status in bytes; nullopt when absent.
  std::optional<int64_t> StatusBytes(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
    return std::nullopt;
  }
  // Lowers the peak resident size to the resident size now.
  void ResetPeak() const { std::ofstream(std::filesystem::path("/proc") / std::to_string(pid_) / "clear_refs") << "5"; }

  TempDir dir_;  // the program folder
  int pid_ = -1;
  std::unique_ptr<kestrin::testing::ProgramProcess> program_;
};

// The text of the first element named name in a TWPNR text ("" when none).
std::string ElementText(const std::string& twpnr, const std::string& name) {
  const std::string open = "<" + name + ">";
  const std::size_t at = twpnr.find(open);
  if (at == std::string::npos) return {};
  const std::size_t from = at + open.size();
  return twpnr.substr(from, twpnr.find('<', from) - from);
}

// The TWPNR documents of every reader, as the readers write them, and two
// documents that name a format whose elements they do not hold: each in a
// location of type 0 (MIR) is read by the reader of the format its header
// names and sent as that booking, whole, with that format's type number and
// its PNR locator; a document of a format without a reader for submission,
// or one whose reader would find nothing of its own in it, is an error file
// with a line saying why. No booking goes out empty, and nothing reaches
// standard error.
TEST_F(BookingProgramTest, TWPNRDocumentsAreReadByTheReaderTheirHeaderNames) {
  struct TDocument {
    std::string Name;   // in the watched folder
    std::string Text;   // the document
    std::string Error;  // the error line's reason; empty for a booking that is sent
  };
  std::vector<TDocument> documents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KESTRIN_FIXTURES_DIR)) {
    const std::string path = entry.path().string();
    if (!path.ends_with(".twpnr.crlf")) continue;
    documents.push_back(
        {entry.path().parent_path().filename().string() + "_" + entry.path().filename().string(), ReadFile(path), ""});
  }
  ASSERT_EQ(documents.size(), 21u);
  for (TDocument& document : documents) {
    if (document.Text.starts_with("<TWPNR version=\"2\" type=\"crsNVMIRRail\">"))
      document.Error =
          "(7) Cannot find filetype for CRS File type 8: no reader here reads NVMIR Rail (crsNVMIRRail) "
          "bookings (ECRSInvalidTypeConversion)";
  }
  // The model's own test document says crsMIR and holds no MIR element.
  documents.push_back({"all_kinds.twpnr", ReadFixture("twpnr/all_kinds.xml.crlf"),
                       "(0) No MIR booking was read from the TWPNR document: it holds none of the reader's elements "
                       "(ECRSNoBooking)"});
  // An AIR booking's document whose header names no format.
  documents.push_back(
      {"untyped.twpnr",
       kestrin::testing::Replace(ReadFixture("air/rm_only.twpnr.crlf"), "<TWPNR version=\"2\" type=\"crsAMD\">",
                                 "<TWPNR version=\"2\">"),
       "(0) The TWPNR document names no booking format that a reader reads (its \"type\" is missing or unknown) "
       "(ECRSNoBooking)"});

  TFakeAppServer server;
  const TFakeLocation location = Location(1, 0);
  server.SetLocations({location});
  for (const TDocument& document : documents) WriteFile(In(1) + "/" + document.Name, document.Text);
  ASSERT_NO_FATAL_FAILURE(Start(server, {location}));

  // Each either moved on after it was sent, or reported.
  const auto reported = [&](const std::string& name) {
    const auto errors = server.ReceivedErrorFiles();
    return std::any_of(errors.begin(), errors.end(), [&](const auto& e) { return e.Name == name; });
  };
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::all_of(documents.begin(), documents.end(), [&](const TDocument& d) {
          return std::filesystem::exists(Done(1) + "/" + d.Name) || reported(d.Name);
        });
      },
      std::chrono::seconds(90)))
      << Diagnosis();

  // What the service offered: the type number and PNR locator of each.
  std::map<std::string, common::TDFWantedFileEx> offered;
  for (const auto& call : server.CallsOf("DATAFEED", "QueryWantedFilesExtended")) {
    platform::TMemoryStream in(call.stream);
    common::TDFWantedFilesEx files;
    files.LoadFromTStream(in);
    for (int i = 0; i < files.Count(); ++i) offered[files[i].Name].Assign(files[i]);
  }
  const auto received = server.Received();
  const std::string log = Log();
  for (const TDocument& document : documents) {
    SCOPED_TRACE(document.Name);
    const auto sent =
        std::find_if(received.begin(), received.end(), [&](const auto& r) { return r.Name == document.Name; });
    if (!document.Error.empty()) {
      EXPECT_EQ(sent, received.end()) << "sent: " << sent->Data.substr(0, 200);
      EXPECT_TRUE(reported(document.Name));
      EXPECT_NE(log.find("Unable to submit file \"" + In(1) + "/" + document.Name + "\":" + document.Error),
                std::string::npos)
          << log;
      EXPECT_TRUE(std::filesystem::exists(In(1) + "/" + document.Name)) << "an error file stays where it is";
      continue;
    }
    ASSERT_NE(sent, received.end());
    // The header's format, as the reader that writes it reads it.
    platform::TMemoryStream header(document.Text);
    const crs::TCRSType format = crs::TCRSWatchedFileTypeDeterminer().Determine(header, true);
    EXPECT_EQ(sent->CRSTypeID, workitems::TCRSLocation::CrsTypeToFileCrsType(format));
    EXPECT_EQ(offered[document.Name].PNRLocator, ElementText(document.Text, "PNRLocator"));
    // The booking its reader read, whole: the same document, element for
    // element, as the location's rule-less rewrite gives it.
    EXPECT_EQ(crs::ParseTWPNR(sent->Data).Root().OuterXml(), crs::ParseTWPNR(document.Text).Root().OuterXml());
  }
  EXPECT_EQ(received.size(), 20u);
  EXPECT_EQ(StandardError().find("error :"), std::string::npos) << StandardError();
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// Bytes of format repeated past size.
std::string RepeatedPast(const std::string& booking, int64_t size) {
  std::string text;
  text.reserve(static_cast<std::size_t>(size) + booking.size());
  while (static_cast<int64_t>(text.size()) <= size) text += booking;
  return text;
}

// Files that no reader can take, each in a location whose type meets it
// otherwise: too short for any booking, a TWPNR document whose header names
// no format (no "type", or an unknown one) where the location reads nothing
// but what the content shows, plain text where the location's own format has
// no reader, and a file too large to be sent. Each is an error file, and its
// line names the file and says what the file holds or lacks and what the
// location reads.
TEST_F(BookingProgramTest, AFileNoReaderTakesIsReportedWithWhatItHoldsAndWhatItsLocationReads) {
  const std::string big = RepeatedPast("Dear team, please find the booking attached.\r\n", kMaxBookingBytes);
  const std::string bigSize = std::to_string(big.size());
  const std::string kKnown = "(MIR, IUR, AIR, Evolvi, Trainline, BSI/PROTAS, TBF or TWPNR)";
  struct TCase {
    int16_t Type;         // of the file's location
    std::string Name;     // of the file
    std::string Content;  // of the file
    std::string Step;     // the error line before the file's path: the trawl's or the submission's
    std::string Reason;   // the error line after the path and its "\":"
  };
  const std::string kSubmit = "Unable to submit file";
  const std::string kAttributesOf = "Unable to determine attributes of ";
  const std::vector<TCase> cases = {
      {0, "short.txt", "hello", kSubmit,
       "(0) Invalid CRS File Format - \"short.txt\": the file holds only 5 bytes, too few for any booking "
       "(ECRSFileFormat)"},
      {10, "untyped.twpnr", "<TWPNR version=\"2\"><PNRLocator>ABC123</PNRLocator></TWPNR>\r\n",
       kAttributesOf + "NONE file",
       " The file is a TWPNR document whose header names no booking format (it has no \"type\"), and a location of "
       "type 10 has no format of its own to read it as (ECRSNoBooking)"},
      {16, "unknown.twpnr", "<TWPNR version=\"2\" type=\"crsFoo\"><PNRLocator>ABC123</PNRLocator></TWPNR>\r\n",
       kAttributesOf + "NONE file",
       " The file is a TWPNR document whose header names no booking format (its \"type\" is \"crsFoo\"), and a "
       "location of type 16 has no format of its own to read it as (ECRSNoBooking)"},
      {16, "letter16.txt", "Dear team,\r\nplease find the booking attached.\r\n", kAttributesOf + "NONE file",
       " The file holds no booking of a format known by its content " + kKnown +
           ", and a location of type 16 has no format of its own to read it as (ECRSNoBooking)"},
      {3, "letter3.txt", "Dear team,\r\nplease find the booking attached.\r\n", kSubmit,
       "(3) Cannot find filetype for CRS File type 4: the file holds no booking of a format known by its content " +
           kKnown +
           ", and no reader here reads MetaIUR (crsMetaIUR) bookings, the format of its location "
           "(ECRSInvalidTypeConversion)"},
      {1, "big.txt", big, kAttributesOf + "IUR file",
       " The file is " + bigSize + " bytes: its booking cannot be sent, as one message to the server carries at most " +
           std::to_string(kMaxBookingBytes) + " bytes (EBookingTooLarge)"},
  };
  TFakeAppServer server;
  std::vector<TFakeLocation> locations;
  for (std::size_t i = 0; i < cases.size(); ++i)
    locations.push_back(Location(static_cast<int32_t>(i + 1), cases[i].Type));
  server.SetLocations(locations);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::filesystem::create_directories(In(locations[i].LocationID));
    WriteFile(dir_ / cases[i].Name, cases[i].Content);
    std::filesystem::rename(dir_ / cases[i].Name, In(locations[i].LocationID) + "/" + cases[i].Name);
  }
  ASSERT_NO_FATAL_FAILURE(Start(server, locations));
  const auto reported = [&](const std::string& name) {
    const auto errors = server.ReceivedErrorFiles();
    return std::any_of(errors.begin(), errors.end(), [&](const auto& e) { return e.Name == name; });
  };
  ASSERT_TRUE(WaitUntil(
      [&] { return std::all_of(cases.begin(), cases.end(), [&](const TCase& c) { return reported(c.Name); }); },
      std::chrono::seconds(90)))
      << Diagnosis();
  const std::string log = Log();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    const std::string path = In(locations[i].LocationID) + "/" + c.Name;
    EXPECT_NE(log.find(", " + c.Step + " \"" + path + "\":" + c.Reason + "\r\n"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::exists(path)) << "an error file stays where it is";
  }
  EXPECT_TRUE(server.Received().empty());
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// Files larger than one message to the server carries as a booking: a MIR
// text in a location of type 0 (whose PNR attributes are read from the whole
// booking) and the same in a location of type 8 (whose files go as they
// are). Neither could be sent; each is refused by the trawl before it is
// read, as an error file whose line gives its size and the limit, and stays
// where it is, named by its location's format (NONE for type 8). The
// service's peak resident size while it handles them stays far below the
// size of one of them (a file read whole would pass it), and its resident
// size afterwards is back near where it was.
TEST_F(BookingProgramTest, AFileLargerThanAMessageIsRefusedUnreadAndTakesNoMemory) {
  const std::string big = RepeatedPast(ReadFixture("mir/full.mir.crlf"), kMaxBookingBytes);
  const auto size = static_cast<int64_t>(big.size());
  TFakeAppServer server;
  const std::vector<TFakeLocation> locations = {Location(1, 0), Location(2, 8)};
  server.SetLocations(locations);
  ASSERT_NO_FATAL_FAILURE(Start(server, locations));
  // Settled: both locations listed once.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string log = Log();
        return log.find("Processing Location \"" + In(1)) != std::string::npos &&
               log.find("Processing Location \"" + In(2)) != std::string::npos;
      },
      std::chrono::seconds(60)))
      << Diagnosis();
  ResetPeak();
  const std::optional<int64_t> before = StatusBytes("VmRSS");
  ASSERT_TRUE(before.has_value());

  // Written aside, then moved in whole.
  for (const TFakeLocation& l : locations) {
    WriteFile(dir_ / "big.mir", big);
    std::filesystem::rename(dir_ / "big.mir", In(l.LocationID) + "/big.mir");
  }
  const auto reported = [&](int32_t id) {
    const auto errors = server.ReceivedErrorFiles();
    return std::any_of(errors.begin(), errors.end(),
                       [&](const auto& e) { return e.Name == "big.mir" && e.CRSLocationID == id; });
  };
  ASSERT_TRUE(WaitUntil([&] { return reported(1) && reported(2); }, std::chrono::seconds(90))) << Diagnosis();

  const std::optional<int64_t> peak = StatusBytes("VmHWM");
  const std::optional<int64_t> after = StatusBytes("VmRSS");
  ASSERT_TRUE(peak.has_value() && after.has_value());
  EXPECT_LT(*peak - *before, size / 2) << "peak " << *peak << " bytes, " << *before << " before";
  EXPECT_LT(*after - *before, size / 8) << "resident " << *after << " bytes, " << *before << " before";

  const std::string reason = "The file is " + std::to_string(size) +
                             " bytes: its booking cannot be sent, as one message to the server carries at most " +
                             std::to_string(kMaxBookingBytes) + " bytes (EBookingTooLarge)";
  const std::string log = Log();
  EXPECT_NE(log.find("Unable to determine attributes of MIR file \"" + In(1) + "/big.mir\": " + reason),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Unable to determine attributes of NONE file \"" + In(2) + "/big.mir\": " + reason),
            std::string::npos)
      << log;
  EXPECT_TRUE(server.Received().empty());
  for (const TFakeLocation& l : locations) {
    EXPECT_EQ(std::filesystem::file_size(In(l.LocationID) + "/big.mir"), static_cast<uintmax_t>(size));
  }
  ASSERT_NO_FATAL_FAILURE(Stop());
}

// Bytes that bzip2 cannot make smaller.
std::string RandomBytes(std::size_t size) {
  std::mt19937_64 random(57);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const uint64_t value = random();
    std::memcpy(bytes.data() + i, &value, std::min<std::size_t>(8, size - i));
  }
  return bytes;
}

// Files at the limit of one submission, of bytes that do not compress, in a
// location of type 8 (whose files go as they are), with the frame a request
// must fit lowered to 1 MiB so that the limit is a small file: the largest
// booking that may be sent reaches the server whole in one request, with
// bzip2's growth and the request's own fields; one a byte larger, which
// bzip2 and the fields would make too large for the frame, is an error file
// whose line gives its size and the limit, unread. The service stays online
// all the while. (The limit at the protocol's own 64 MiB frame is checked
// in-process, through the same chain and link.)
TEST_F(BookingProgramTest, AFileJustUnderTheLimitOfAnUntypedLocationIsSentWholeAndOneOverItIsAnErrorFile) {
  constexpr uint32_t kFrame = uint32_t{1} << 20;
  const int64_t limit = MaxBookingBytesFor(kFrame);
  TFakeAppServer server;
  const std::vector<TFakeLocation> locations = {Location(1, 8)};
  server.SetLocations(locations);
  const std::string largest = RandomBytes(static_cast<std::size_t>(limit));
  const std::string over = RandomBytes(static_cast<std::size_t>(limit) + 1);
  // Written aside, then moved in whole.
  std::filesystem::create_directories(In(1));
  for (const auto& [name, bytes] : {std::pair{"largest.dat", &largest}, std::pair{"over.dat", &over}}) {
    WriteFile(dir_ / name, *bytes);
    std::filesystem::rename(dir_ / name, In(1) + "/" + name);
  }
  ASSERT_NO_FATAL_FAILURE(Start(server, locations, {{"KESTRIN_REQUEST_FRAME_LIMIT", std::to_string(kFrame)}}));
  const auto reported = [&] {
    const auto errors = server.ReceivedErrorFiles();
    return std::any_of(errors.begin(), errors.end(), [&](const auto& e) { return e.Name == "over.dat"; });
  };
  ASSERT_TRUE(WaitUntil([&] { return !server.Received().empty() && reported(); }, std::chrono::seconds(60)))
      << Diagnosis();
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Name, "largest.dat");
  EXPECT_EQ(received[0].Data.size(), largest.size());
  EXPECT_TRUE(received[0].Data == largest) << "received whole";
  EXPECT_EQ(server.SubmitBatches(), std::vector<int>{1}) << "in one request";
  const std::string log = Log();
  EXPECT_NE(log.find("Unable to determine attributes of NONE file \"" + In(1) + "/over.dat\": The file is " +
                     std::to_string(over.size()) +
                     " bytes: its booking cannot be sent, as one message to the server carries at most " +
                     std::to_string(limit) + " bytes (EBookingTooLarge)"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Offline mode"), std::string::npos) << log;
  EXPECT_EQ(log.find("kbmMW exception"), std::string::npos) << log;
  EXPECT_EQ(log.find("bytes a frame carries"), std::string::npos) << log;
  EXPECT_EQ(std::filesystem::file_size(In(1) + "/over.dat"), over.size()) << "left where it is";
  ASSERT_NO_FATAL_FAILURE(Stop());
}

}  // namespace
}  // namespace kestrin::datafeed
