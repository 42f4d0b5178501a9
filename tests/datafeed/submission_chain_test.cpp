// The per-file chain and the last step of a file on one location, without
// the server: parsing and rules, the submission record, the batch caps, the
// after-load actions with their history rows, and the offline copies in the
// cache folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crs/file_factory.h"
#include "crs/twpnr.h"
#include "datafeed/crs_file_processor.h"
#include "datafeed/queued_location.h"
#include "readers/all_readers.h"
#include "readers/bsi_objects.h"
#include "platform/md5.h"
#include "platform/xml_document.h"
#include "support/test_support.h"
#include "workitems/crs_location_item.h"

namespace kestrin::datafeed {
namespace {

// The number of rows of the location's seen-file history.
int HistoryCount(const TQueuedLocation& location) { return static_cast<int>(location.Files().HistoryRows().size()); }

using common::THvLogPriority;
using common::THvLogType;

std::string Fixture(const std::string& name) {
  return testing::ReadFile(std::string(KESTRIN_FIXTURES_DIR) + "/" + name);
}

class SubmissionChainTest : public ::testing::Test {
 protected:
  void SetUp() override { readers::RegisterAllReaders(); }

  testing::TempDir dir;
  std::mutex linesLock;
  std::vector<std::string> lines;
  std::vector<std::string> high;

  std::string Source() const { return dir / "in/"; }
  std::string Dest() const { return dir / "out"; }

  TLocationHost Host() {
    TLocationHost host;
    host.DebugLogging = [] { return true; };
    host.Log = [this](const std::string& text, THvLogType, THvLogPriority priority) {
      std::lock_guard guard(linesLock);
      lines.push_back(text);
      if (priority == THvLogPriority::lpHigh) high.push_back(text);
    };
    host.AppPath = dir / "app/";
    host.FeederCompanyID = 3;
    return host;
  }

  std::unique_ptr<TQueuedLocation> Location(int type, int action = 0, const std::string& destination = "") {
    std::filesystem::create_directories(Source());
    auto record = std::make_unique<workitems::TCRSLocation>();
    record->CompanyID().SetValue(7);
    record->CRSLocationID().SetValue(42);
    record->Name().SetValue("Agency");
    record->CRSTypeID().SetValue(static_cast<int16_t>(type));
    record->SourcePath().SetValue(Source());
    record->DestinationPath().SetValue(destination);
    record->AfterLoadAction().SetValue(static_cast<int16_t>(action));
    auto location = std::make_unique<TQueuedLocation>(Host());
    location->SetLocation(std::move(record));
    location->CachePending = false;
    return location;
  }

  void Write(const std::string& name, const std::string& bytes) { testing::WriteFile(Source() + name, bytes); }

  // A wanted entry for a file of the source folder, as the trawl makes it:
  // with the size and digest of the file (when it is there).
  common::TDFWantedFileEx Entry(const std::string& name, int32_t typeId) const {
    common::TDFWantedFileEx entry;
    entry.Name = name;
    entry.CRSTypeID = typeId;
    if (std::filesystem::exists(Source() + name)) {
      platform::TMemoryStream bytes(testing::ReadFile(Source() + name));
      entry.Size = static_cast<int32_t>(bytes.Size());
      entry.MD5 = platform::StreamMD5Hex(bytes);
    }
    entry.Wanted = true;
    return entry;
  }

  int Count(const std::string& text) {
    std::lock_guard guard(linesLock);
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
  }
  bool HasPrefix(const std::string& prefix) {
    std::lock_guard guard(linesLock);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  bool HighStarts(const std::string& prefix) {
    std::lock_guard guard(linesLock);
    return std::any_of(high.begin(), high.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
};

// ---- the chain

TEST_F(SubmissionChainTest, BookingIsSubmittedAsItsXmlWithTheRuleNodesEmptied) {
  const std::string booking = Fixture("bsi/wrapped.xml");
  Write("b1.xml", booking);
  struct Case {
    std::vector<std::string> rules;
    bool guestKept;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{}, true, "Processing rules: 0 rules found"},
      {{"//Nothing/Here"}, true, "0 nodes found for //Nothing/Here"},
      {{"//Surname"}, false, "1 nodes found for //Surname"},
  };
  for (const Case& c : cases) {
    auto location = Location(0);
    for (const std::string& rule : c.rules) location->Rules().Add().RulePath = rule;
    auto entry = Entry("b1.xml", 5);
    location->ProcessWanted(entry, true, false);
    ASSERT_EQ(location->Submissions().Count(), 1) << c.line;
    EXPECT_EQ(location->ErrorFiles().Count(), 0);
    const common::TDFFileSubmission& s = location->Submissions()[0];
    const std::string& data = s.FileData.Bytes();
    EXPECT_EQ(data.rfind("<TWPNR", 0), 0u) << "the rewrite of the booking's XML, not its bytes";
    EXPECT_EQ(data.find("<?xml"), std::string::npos);
    EXPECT_EQ(data.find("<Surname>M\xFCLLER</Surname>") != std::string::npos, c.guestKept) << c.line;
    if (!c.guestKept) {
      EXPECT_NE(data.find("<Surname/>"), std::string::npos);
    }
    EXPECT_EQ(data.find("<Forename>HANS</Forename>") != std::string::npos, true);
    EXPECT_EQ(Count(c.line), 1) << c.line;
    EXPECT_EQ(s.FeederCompanyID, 3);
    EXPECT_EQ(s.CompanyID, 7);
    EXPECT_EQ(s.CRSLocationID, 42);
    EXPECT_EQ(s.MD5, entry.MD5) << "the digest of the file, not of its XML";
    lines.clear();
  }
}

TEST_F(SubmissionChainTest, TBFBookingIsSubmittedAsItsOwnDocumentWithTheRuleNodesEmptied) {
  Write("gids.xml", Fixture("tbf/booking.xml"));
  auto location = Location(14);
  location->Rules().Add().RulePath = "//CreatingAgentSign";
  auto entry = Entry("gids.xml", 14);
  location->ProcessWanted(entry, true, false);
  ASSERT_EQ(location->Submissions().Count(), 1);
  EXPECT_EQ(location->ErrorFiles().Count(), 0);
  const std::string& data = location->Submissions()[0].FileData.Bytes();
  EXPECT_EQ(data.find("<TWPNR"), std::string::npos) << "the TBF document itself, not a TWPNR";
  EXPECT_NE(data.find("<GIDS><BookingFareData>"), std::string::npos);
  EXPECT_NE(data.find("<PNRRecordLocator>QX7TZB</PNRRecordLocator>"), std::string::npos);
  EXPECT_EQ(data.find("<CreatingAgentSign>AB12</CreatingAgentSign>"), std::string::npos);
  EXPECT_EQ(Count("1 nodes found for //CreatingAgentSign"), 1);
}

// A rule that selects a node and nodes inside it: emptying the outer node
// takes the inner ones with it, and nothing is written after it was freed.
TEST(EmptyRuleNodes, NodesInsideSelectedNodesGoWithThem) {
  const std::string booking =
      "<TWPNR><Passenger type=\"A\"><Name><Surname>HERON</Surname></Name><Age>3</Age></Passenger>"
      "<Passenger><Name>BO</Name></Passenger><Other>x</Other></TWPNR>";
  struct Case {
    std::string rule;
    int found;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"//*", 8, "<TWPNR/>"},
      {"//Passenger | //Passenger/Name", 4, "<TWPNR><Passenger type=\"A\"/><Passenger/><Other>x</Other></TWPNR>"},
      // Order in the union does not matter; an emptied element keeps its
      // attributes, so a selected attribute of it is emptied as well.
      {"//Passenger/Name | //Passenger/@type | //Passenger", 5,
       "<TWPNR><Passenger type=\"\"/><Passenger/><Other>x</Other></TWPNR>"},
      {"//Name//text() | //Name", 4,
       "<TWPNR><Passenger type=\"A\"><Name/><Age>3</Age></Passenger><Passenger><Name/></Passenger>"
       "<Other>x</Other></TWPNR>"},
      {"//Surname/text() | //Passenger[1]//*", 4,
       "<TWPNR><Passenger type=\"A\"><Name/><Age/></Passenger><Passenger><Name>BO</Name></Passenger>"
       "<Other>x</Other></TWPNR>"},
  };
  for (const Case& c : cases) {
    platform::XmlDocument document = platform::XmlDocument::Parse(booking);
    EXPECT_EQ(EmptyRuleNodes(document, c.rule), c.found) << c.rule;
    EXPECT_EQ(document.Root().OuterXml(), c.written) << c.rule;
  }
}

// Every reader's booking through the chain with a rule that selects every
// node, and one that selects nodes with their children: each node the rule
// selects afterwards is empty (run under AddressSanitizer, nothing freed is
// touched).
TEST_F(SubmissionChainTest, RulesSelectingNodesAndTheirChildrenOnEveryReadersBooking) {
  namespace fs = std::filesystem;
  // The first elements below the root (a TWPNR's fourth one holds the PNR
  // date's children) and their children.
  const std::vector<std::string> rules = {"//*", "/*/*[position() <= 20] | /*/*[position() <= 20]/*"};
  // The rules emptied written, and how many nodes they selected: every node
  // the rule selects now is empty, and there are fewer of them.
  const auto expectEmptied = [](const platform::XmlDocument& written, const std::string& rule, int found) {
    const std::vector<platform::XmlNode> nodes = written.Select(rule);
    EXPECT_FALSE(nodes.empty());
    for (const platform::XmlNode& node : nodes) EXPECT_EQ(node.Text(), "") << node.Name();
    EXPECT_GT(found, static_cast<int>(nodes.size())) << "nodes inside selected nodes went with them";
  };
  int bookings = 0;
  for (const char* folder :
       {"air", "bsi", "evolvi", "iur", "mir", "rail_mir", "selective", "tbf", "trainline", "twpnr"}) {
    for (const auto& file : fs::directory_iterator(std::string(KESTRIN_FIXTURES_DIR) + "/" + folder)) {
      const std::string name = file.path().filename().string();
      // The bookings themselves: not the golden TWPNR and listings beside them.
      if (name.find(".twpnr.") != std::string::npos || name.ends_with(".txt") ||
          name.find(".submitted.") != std::string::npos || name == "malformed.xml")
        continue;
      ++bookings;
      for (const std::string& rule : rules) {
        SCOPED_TRACE(std::string(folder) + "/" + name + " " + rule);
        if (std::string(folder) == "rail_mir") {
          // Rail MIR files have no reader in the chain (they become error
          // files): the rules run on their TWPNR as the reader writes it.
          platform::XmlDocument document = crs::ParseTWPNR(testing::ReadFile(
              std::string(KESTRIN_FIXTURES_DIR) + "/rail_mir/" + file.path().stem().string() + ".twpnr.crlf"));
          const int found = EmptyRuleNodes(document, rule);
          expectEmptied(document, rule, found);
          continue;
        }
        Write(name, testing::ReadFile(file.path().string()));
        auto location = Location(0);
        location->Rules().Add().RulePath = rule;
        auto entry = Entry(name, -1);  // typed from the content
        lines.clear();
        location->ProcessWanted(entry, true, false);
        if (std::string(folder) == "twpnr") {
          // The model's own test document says crsMIR and holds nothing of
          // a MIR booking: no booking, so no rule runs on it.
          ASSERT_EQ(location->ErrorFiles().Count(), 1);
          EXPECT_TRUE(HighStarts("Unable to submit file \"" + Source() + name +
                                 "\":(-1) No MIR booking was read from the TWPNR document"));
          continue;
        }
        ASSERT_EQ(location->ErrorFiles().Count(), 0) << ::testing::PrintToString(lines);
        ASSERT_EQ(location->Submissions().Count(), 1);
        int found = -1;
        for (const std::string& line : lines) {
          if (line.ends_with(" nodes found for " + rule)) found = std::stoi(line);
        }
        expectEmptied(crs::ParseTWPNR(location->Submissions()[0].FileData.Bytes()), rule, found);
      }
    }
  }
  EXPECT_GE(bookings, 30);
}

TEST_F(SubmissionChainTest, UntypedLocationSubmitsTheBytesUnchangedAndOfflineWithoutContent) {
  const std::string bytes = "not a booking \x01\x02 at all\r\n";
  Write("raw.dat", bytes);
  auto location = Location(8);
  location->Rules().Add().RulePath = "//Surname";
  auto entry = Entry("raw.dat", 8);
  location->ProcessWanted(entry, false, false);
  location->ProcessWanted(entry, false, true);
  ASSERT_EQ(location->Submissions().Count(), 2);
  EXPECT_EQ(location->Submissions()[0].FileData.Bytes(), bytes);
  EXPECT_EQ(location->Submissions()[1].FileData.Size(), 0) << "offline: no content";
  EXPECT_EQ(location->Submissions()[1].Name, "raw.dat");
  EXPECT_EQ(Count("Processing rules: 1 rules found"), 0) << "no rule runs on an untyped location";
}

TEST_F(SubmissionChainTest, TypeSixteenIsTypedFromTheContent) {
  Write("b.xml", Fixture("bsi/wrapped.xml"));
  auto location = Location(0);
  auto entry = Entry("b.xml", 16);
  location->ProcessWanted(entry, true, true);  // offline too: parsed and rules applied
  ASSERT_EQ(location->Submissions().Count(), 1);
  EXPECT_EQ(location->ErrorFiles().Count(), 0);
  EXPECT_EQ(Count("Processing rules: 0 rules found"), 1);
}

TEST_F(SubmissionChainTest, FailingFilesBecomeErrorFilesAndTheBatchGoesOn) {
  Write("good.xml", Fixture("bsi/wrapped.xml"));
  Write("bad.xml", Fixture("bsi/malformed.xml"));
  Write("bad2.xml", Fixture("bsi/wrapped.xml"));
  {
    auto location = Location(0);
    auto bad = Entry("bad.xml", 5);
    auto good = Entry("good.xml", 5);
    auto unknown = Entry("bad2.xml", 3);  // a type without reader
    location->ProcessWanted(bad, true, false);
    location->ProcessWanted(good, true, false);
    location->ProcessWanted(unknown, true, false);
    EXPECT_EQ(location->Submissions().Count(), 1);
    ASSERT_EQ(location->ErrorFiles().Count(), 2);
    EXPECT_EQ(location->ErrorFiles()[0].Name, "bad.xml");
    EXPECT_EQ(location->ErrorFiles()[0].Folder, Source());
    // Each line names its own file; the error file keeps the folder.
    EXPECT_TRUE(HighStarts("Unable to submit file \"" + Source() + "bad.xml\":(5) "));
    EXPECT_TRUE(
        HighStarts("Unable to submit file \"" + Source() + "bad2.xml\":(3) Cannot find filetype for CRS File type"));
  }
  {
    // Bytes of no format in a location of type 0 were typed as the
    // location's own format, MIR, by the trawl: the MIR reader reads them.
    static constexpr char kGarbage[] = "\x9c\x01\xfe random \x00\x17 bytes\r\n";
    Write("garbage.air", std::string(kGarbage, sizeof kGarbage - 1));
    auto location = Location(0);
    auto entry = Entry("garbage.air", 0);
    location->ProcessWanted(entry, true, false);
    ASSERT_EQ(location->ErrorFiles().Count(), 1);
    EXPECT_EQ(location->ErrorFiles()[0].Folder, Source());
    EXPECT_TRUE(HighStarts("Unable to submit file \"" + Source() + "garbage.air\":(0) No MIR booking was read from "));
  }
  {
    // A malformed XPath fails every file of the location, one by one.
    auto location = Location(0);
    location->Rules().Add().RulePath = "//[[broken";
    auto a = Entry("good.xml", 5);
    auto b = Entry("bad2.xml", 5);
    location->ProcessWanted(a, true, false);
    location->ProcessWanted(b, true, false);
    EXPECT_EQ(location->Submissions().Count(), 0);
    EXPECT_EQ(location->ErrorFiles().Count(), 2);
    EXPECT_TRUE(HighStarts("Unable to apply rule //[[broken: "));
  }
  {
    // The booking text never reaches the log when its XML cannot be loaded.
    std::lock_guard guard(linesLock);
    for (const std::string& l : lines) EXPECT_EQ(l.find("HANS"), std::string::npos) << l;
  }
}

// TWPNR documents typed as the trawl types them, and as it typed them
// before, by their first characters (the location's own format, MIR): each
// is read by the reader of the format its header names, or is an error file
// whose line says why; none goes out as a booking its reader did not fill.
TEST_F(SubmissionChainTest, ATWPNRDocumentIsReadByTheReaderItsHeaderNames) {
  struct Case {
    const char* fixture;
    bool typedAsTheTrawlTypesIt;  // false: as MIR, the location's own format
    std::string line;             // the error line after the path; empty: sent
  };
  const Case cases[] = {
      {"air/full.twpnr.crlf", true, ""},
      {"iur/booking.twpnr.crlf", true, ""},
      {"evolvi/generation23.twpnr.crlf", true, ""},
      {"mir/apollo.twpnr.crlf", true, ""},
      {"bsi/wrapped.twpnr.crlf", true, ""},
      {"rail_mir/booking.twpnr.crlf", true,
       ":(7) Cannot find filetype for CRS File type 8: no reader here reads NVMIR Rail (crsNVMIRRail) bookings"},
      {"air/full.twpnr.crlf", false,
       ":(0) The file is a TWPNR document of AMD (crsAMD) bookings, which the MIR reader does not read"},
      {"trainline/full.twpnr.crlf", false,
       ":(0) The file is a TWPNR document of Trainline (crsTrainline) bookings, which the MIR reader does not read"},
      {"twpnr/all_kinds.xml.crlf", true,
       ":(0) No MIR booking was read from the TWPNR document: it holds none of the reader's elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + (c.typedAsTheTrawlTypesIt ? "" : " as MIR"));
    const std::string document = Fixture(c.fixture);
    Write("doc.twpnr", document);
    platform::TMemoryStream stream(document);
    const int32_t number =
        c.typedAsTheTrawlTypesIt ? workitems::TCRSLocation::CrsTypeToFileCrsType(DetermineWantedFileType(stream)) : 0;
    auto location = Location(0);
    auto entry = Entry("doc.twpnr", number);
    lines.clear();
    high.clear();
    location->ProcessWanted(entry, true, false);
    if (!c.line.empty()) {
      EXPECT_EQ(location->Submissions().Count(), 0);
      EXPECT_EQ(location->ErrorFiles().Count(), 1);
      EXPECT_TRUE(HighStarts("Unable to submit file \"" + Source() + "doc.twpnr\"" + c.line))
          << ::testing::PrintToString(high);
      continue;
    }
    ASSERT_EQ(location->Submissions().Count(), 1) << ::testing::PrintToString(high);
    // The document the reader read, whole, as the rewrite gives it.
    EXPECT_EQ(crs::ParseTWPNR(location->Submissions()[0].FileData.Bytes()).Root().OuterXml(),
              crs::ParseTWPNR(document).Root().OuterXml());
  }
}

// A memory stream that counts the bytes read from it.
class TCountedStream : public platform::TMemoryStream {
 public:
  using platform::TMemoryStream::TMemoryStream;
  std::size_t Read(void* buffer, std::size_t n) override {
    const std::size_t got = platform::TMemoryStream::Read(buffer, n);
    read += got;
    return got;
  }
  std::size_t read = 0;
};

// The line of a file whose attributes could not be determined names the
// format its start shows, else its location's; a file refused for its size
// is not read beyond its start for that, even a TWPNR header without end.
TEST_F(SubmissionChainTest, AFileWithoutAttributesIsNamedByItsStartOrItsLocation) {
  struct Case {
    const char* name;
    std::string content;
    crs::TCRSType type;  // at the failure
    int32_t locationType;
    std::string named;
  };
  const std::string oversized(static_cast<std::size_t>(kMaxBookingBytes) + 1, 'x');
  const Case cases[] = {
      {"typed before the failure", "AIR-BLK207", crs::crsAMD, 1, "AMD"},
      {"a booking of its own format", "AIR-BLK207" + oversized, crs::crsNone, 1, "AMD"},
      {"of no format", "Dear team," + oversized, crs::crsNone, 1, "IUR"},
      {"a TWPNR header without end", "<TWPNR type=\"crsAMD\" " + oversized, crs::crsNone, 0, "MIR"},
      {"of no format where the location has none", "Dear team,", crs::crsNone, 16, "NONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCountedStream stream(c.content);
    EXPECT_EQ(AttributesFormatName(stream, c.type, c.locationType), c.named);
    EXPECT_LE(stream.read, 64u * 1024u) << "read beyond the start";
  }
}

// The trawl types a TWPNR document by the format its header names, and
// refuses a file too large to be sent before anything reads it.
TEST_F(SubmissionChainTest, TheTrawlTypesATWPNRDocumentByItsHeaderAndRefusesAFileTooLargeToSend) {
  struct Case {
    const char* fixture;
    crs::TCRSType type;
  };
  for (const Case& c : {Case{"air/full.twpnr.crlf", crs::crsAMD}, Case{"mir/apollo.twpnr.crlf", crs::crsMIR},
                        Case{"evolvi/generation4.twpnr.crlf", crs::crsEvolvi4}, Case{"air/full.crlf", crs::crsAMD},
                        Case{"tbf/booking.xml", crs::crsTBF}}) {
    platform::TMemoryStream stream(Fixture(c.fixture));
    EXPECT_EQ(DetermineWantedFileType(stream), c.type) << c.fixture;
  }
  platform::TMemoryStream booking(Fixture("air/full.crlf"));
  EXPECT_EQ(DetermineWantedFileType(booking, booking.Size()), crs::crsAMD) << "at the limit";
  try {
    DetermineWantedFileType(booking, booking.Size() - 1);
    ADD_FAILURE() << "a file above the limit is typed";
  } catch (const EBookingTooLarge& e) {
    EXPECT_EQ(e.what(), "The file is " + std::to_string(booking.Size()) +
                            " bytes: its booking cannot be sent, as one message to the server carries at most " +
                            std::to_string(booking.Size() - 1) + " bytes");
  }
}

// A file whose booking would not fit a message to the server is refused: a
// file larger than that before it is read, a booking whose TWPNR would be
// larger before that TWPNR is built; neither is submitted, each says its
// size and the limit.
TEST_F(SubmissionChainTest, ABookingTooLargeToSendIsRefusedWithItsSizeAndTheLimit) {
  const std::string booking = Fixture("air/full.crlf");
  Write("full.air", booking);
  const std::size_t twpnr = Fixture("air/full.twpnr.crlf").size();
  struct Case {
    int64_t limit;
    std::string message;  // empty: sent
  };
  const Case cases[] = {
      {static_cast<int64_t>(booking.size()) - 1,
       "The file is " + std::to_string(booking.size()) +
           " bytes: its booking cannot be sent, as one message to the server carries at most " +
           std::to_string(booking.size() - 1) + " bytes"},
      {static_cast<int64_t>(twpnr) - 1, "The booking would be sent as " + std::to_string(twpnr) +
                                            " bytes of TWPNR: it cannot be sent, as one message to the server "
                                            "carries at most " +
                                            std::to_string(twpnr - 1) + " bytes"},
      {static_cast<int64_t>(twpnr) + 1000, ""},
  };
  auto location = Location(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    common::TDFFileSubmissions submissions;
    TCrsFileProcessorManager manager(3, *location->Location(), submissions, Host().Log);
    manager.SetMaxBookingBytes(c.limit);
    manager.Add(std::make_unique<TCrsFileApplyRulesProcessor>(location->Rules()));
    manager.Add(std::make_unique<TCrsFileSubmissionProcessor>());
    auto entry = Entry("full.air", 2);
    lines.clear();
    if (c.message.empty()) {
      manager.Process(Source(), entry, false);
      EXPECT_EQ(submissions.Count(), 1);
      continue;
    }
    try {
      manager.Process(Source(), entry, false);
      ADD_FAILURE() << "sent";
    } catch (const EBookingTooLarge& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(submissions.Count(), 0);
    EXPECT_FALSE(HasPrefix("Unable to load file and apply rules")) << "no document was built to load";
  }
}

// An empty file is an error file whose line says so and names it.
TEST_F(SubmissionChainTest, AnEmptyFileIsAnErrorFileThatSaysSo) {
  Write("empty.mir", "");
  auto location = Location(0);
  auto entry = Entry("empty.mir", 0);
  location->ProcessWanted(entry, true, false);
  EXPECT_EQ(location->Submissions().Count(), 0);
  ASSERT_EQ(location->ErrorFiles().Count(), 1);
  EXPECT_TRUE(HighStarts("Unable to submit file \"" + Source() +
                         "empty.mir\":(0) The file \"empty.mir\" is empty: it holds no booking (ECRSFileFormat)"))
      << ::testing::PrintToString(high);
}

// What libxml2 says about a booking it reads goes to the log with the
// booking's name; what it says about a step that fails is part of that
// step's line.
TEST_F(SubmissionChainTest, LibxmlMessagesGoToTheLogWithTheFile) {
  Write("ns.xml", "<?xml version=\"1.1\"?>" + Fixture("bsi/wrapped.xml"));
  {
    auto location = Location(0);
    auto entry = Entry("ns.xml", 5);
    location->ProcessWanted(entry, true, false);
    EXPECT_EQ(location->Submissions().Count(), 1) << ::testing::PrintToString(high);
    EXPECT_TRUE(HasPrefix("Booking file \"ns.xml\": XML: Unsupported version '1.1'"))
        << ::testing::PrintToString(lines);
  }
  {
    auto location = Location(0);
    location->Rules().Add().RulePath = "//Surname[no-such-function()]";
    auto entry = Entry("ns.xml", 5);
    location->ProcessWanted(entry, true, false);
    EXPECT_EQ(location->ErrorFiles().Count(), 1);
    EXPECT_TRUE(
        HighStarts("Unable to apply rule //Surname[no-such-function()]: XPath expression "
                   "\"//Surname[no-such-function()]\" could not be evaluated: "))
        << ::testing::PrintToString(high);
  }
}

// A BSI/PROTAS reader whose TWPNR comes out cut short, so the rules step
// cannot load it.
class TCutShortTWPNRFile : public readers::TBSIProtasFile {
 public:
  using TBSIProtasFile::TBSIProtasFile;
  std::string AsXML() override {
    const std::string xml = TBSIProtasFile::AsXML();
    return xml.substr(0, xml.find("HANS") + 6);
  }
};

TEST_F(SubmissionChainTest, BookingWhoseXmlDoesNotLoadIsAnErrorFileAndItsTextIsNotLogged) {
  Write("b.xml", Fixture("bsi/wrapped.xml"));
  crs::TCrsFileFactory::RegisterFileClass("TBSIProtasFile",
                                          [](crs::TCRSLogEvent onLog) -> std::unique_ptr<crs::TCRSFile> {
                                            return std::make_unique<TCutShortTWPNRFile>(std::move(onLog));
                                          });
  auto location = Location(0);
  location->Rules().Add().RulePath = "//Surname";
  auto entry = Entry("b.xml", 5);
  location->ProcessWanted(entry, true, false);
  readers::RegisterAllReaders();
  EXPECT_EQ(location->Submissions().Count(), 0);
  ASSERT_EQ(location->ErrorFiles().Count(), 1);
  EXPECT_EQ(location->ErrorFiles()[0].Name, "b.xml");
  EXPECT_TRUE(HighStarts("Unable to load file and apply rules to b.xml ("));
  std::lock_guard guard(linesLock);
  for (const std::string& l : lines) EXPECT_EQ(l.find("HANS"), std::string::npos) << l;
}

TEST_F(SubmissionChainTest, FileHeldOpenForWritingIsAnErrorFileOfTheLocationsFolder) {
  Write("busy.dat", "data");
  const pid_t pid = testing::SpawnProgram(
      {"/bin/sh", "-c", "exec 3>>\"$1\"; exec sleep 300", "sh", Source() + "busy.dat"}, {}, Source());
  ASSERT_TRUE(testing::WaitUntil([&] {
    char target[4096] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/3";
    const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
    return n > 0 && std::string(target, static_cast<std::size_t>(n)) == Source() + "busy.dat";
  }));
  auto location = Location(8);
  auto entry = Entry("busy.dat", 8);
  location->ProcessWanted(entry, true, false);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(location->Submissions().Count(), 0);
  ASSERT_EQ(location->ErrorFiles().Count(), 1);
  EXPECT_EQ(location->ErrorFiles()[0].Folder, Source());
  EXPECT_TRUE(HighStarts("Unable to open file \"busy.dat\" for submission: "));
}

// ---- the caps

TEST_F(SubmissionChainTest, SubmissionsAreCappedByCountAndForSomeKindsByListedBytes) {
  // The byte cap adds the listed sizes, not the content's (for a typed
  // booking its TWPNR): files of these sizes, a booking followed by blank
  // lines.
  const std::string booking = Fixture("bsi/wrapped.xml");
  struct Case {
    int type;
    int32_t size;
    int closesAt;
  };
  for (const Case& c : {Case{8, 10, 50}, Case{8, 400 * 1024, 3}, Case{3, 600 * 1024, 2}, Case{5, 400 * 1024, 50}}) {
    const auto size = static_cast<std::size_t>(c.size);
    Write("f.xml", size < booking.size() ? std::string(size, 'x') : booking + std::string(size - booking.size(), '\n'));
    auto location = Location(c.type);
    int added = 0;
    bool closed = false;
    while (!closed && added < 60) {
      auto entry = Entry("f.xml", c.type == 8 ? 8 : 5);
      ++added;
      try {
        location->ProcessWanted(entry, true, false);
      } catch (const ECollectionSizeError&) {
        closed = true;
      }
    }
    EXPECT_EQ(added, c.closesAt) << "type " << c.type;
    EXPECT_EQ(location->Submissions().Count(), c.closesAt) << "type " << c.type;
  }
  EXPECT_EQ(Count("Collection has exceeded size of 1048576 bytes"), 2);
}

// ---- the after-load actions

TEST_F(SubmissionChainTest, AfterLoadActionsAndTheirHistoryRows) {
  struct Case {
    int action;
    bool sourceStays;
    bool inDestination;
    int rows;
  };
  for (const Case& c :
       {Case{0, true, false, 1}, Case{1, false, true, 0}, Case{2, true, true, 1}, Case{3, false, false, 1}}) {
    std::filesystem::remove_all(Dest());
    std::filesystem::create_directories(Dest());
    Write("bk.txt", "booking");
    auto location = Location(8, c.action, Dest());
    location->RecordFile("bk.txt", 7, 1.0, 2.0, true, false);
    EXPECT_EQ(std::filesystem::exists(Source() + "bk.txt"), c.sourceStays) << "action " << c.action;
    EXPECT_EQ(std::filesystem::exists(Dest() + "/bk.txt"), c.inDestination) << "action " << c.action;
    EXPECT_EQ(HistoryCount(*location), c.rows) << "action " << c.action;
  }
}

TEST_F(SubmissionChainTest, ExistingTargetIsJudgedByItsDigest) {
  const std::string second = dir / "out2";
  std::filesystem::create_directories(Dest());
  std::filesystem::create_directories(second);
  testing::WriteFile(Dest() + "/bk.txt", "booking");    // the same
  testing::WriteFile(second + "/bk.txt", "different");  // another file of that name
  Write("bk.txt", "booking");
  auto location = Location(8, 1, Dest() + ";" + second);
  location->RecordFile("bk.txt", 7, 1.0, 2.0, true, false);
  EXPECT_FALSE(std::filesystem::exists(Source() + "bk.txt")) << "every folder holds it: moved";
  EXPECT_EQ(testing::ReadFile(Dest() + "/bk.txt"), "booking");
  EXPECT_EQ(testing::ReadFile(second + "/bk.txt"), "different");
  EXPECT_EQ(testing::ReadFile(second + "/bk_001.txt"), "booking");
  EXPECT_EQ(HistoryCount(*location), 0);
  EXPECT_GE(Count("FileMD5ComparisonCallback MATCH: Source=" + Source() + "bk.txt, Target=" + Dest() +
                  "/bk.txt, MD5=" + TQueuedLocation::FileMD5(Dest() + "/bk.txt")),
            1);
}

TEST_F(SubmissionChainTest, FailedMoveOrCopyKeepsTheSourceUnrecorded) {
  for (int action : {1, 2}) {
    Write("bk.txt", "booking");
    auto location = Location(8, action, dir / "missing/folder");
    lines.clear();
    location->RecordFile("bk.txt", 7, 1.0, 2.0, true, false);
    EXPECT_TRUE(std::filesystem::exists(Source() + "bk.txt")) << action;
    EXPECT_EQ(HistoryCount(*location), 0) << "tried again at the next trawl";
    EXPECT_TRUE(location->ActionPending("bk.txt", 7, 1.0, 2.0)) << "the action alone";
    // One line for the failure, and no numbered names for a missing folder.
    EXPECT_EQ(Count("After-load action " + std::to_string(action) + " of \"" + Source() +
                    "bk.txt\" failed, tried again at the next trawl: Source=" + Source() +
                    "bk.txt, Target=" + (dir / "missing/folder/bk.txt") + ", Error=No such file or directory (2)"),
              1);
    EXPECT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  }
  // A file that cannot be deleted is left for another attempt too.
  std::filesystem::create_directories(Source() + "sub");
  auto location = Location(8, 3);
  location->RecordFile("sub", 0, 1.0, 2.0, true, false);
  EXPECT_TRUE(location->ActionPending("sub", 0, 1.0, 2.0));
  EXPECT_EQ(HistoryCount(*location), 0);
  EXPECT_TRUE(HasPrefix("After-load action 3 of \"" + Source() + "sub\" failed, tried again at the next trawl: "));
}

// ---- the cache folder

TEST_F(SubmissionChainTest, OfflineSubmissionsAreHeldWholeInTheCacheFolder) {
  Write("a.txt", "first");
  Write("b.txt", "second");
  auto location = Location(8);
  for (const char* name : {"a.txt", "b.txt"}) {
    auto entry = Entry(name, 8);
    location->ProcessWanted(entry, true, true);
  }
  const std::string cache = location->LocationCacheFolder() + "/";
  testing::WriteFile(cache + "b.txt", "other");  // a held file of that name already
  location->CacheSubmissions(location->Submissions());
  EXPECT_EQ(location->Submissions().Count(), 2);
  EXPECT_EQ(testing::ReadFile(cache + "a.txt"), "first");
  EXPECT_EQ(testing::ReadFile(cache + "b.txt"), "other");
  EXPECT_EQ(testing::ReadFile(cache + "b_001.txt"), "second");
  EXPECT_FALSE(std::filesystem::exists(location->LocationCacheFolder() + ".part")) << "the staging folder is gone";
  // A file that cannot be held leaves the batch and stays unrecorded.
  location->Submissions().Clear();
  location->Submissions().Add().Name = "gone.txt";
  location->CacheSubmissions(location->Submissions());
  EXPECT_EQ(location->Submissions().Count(), 0);
}

}  // namespace
}  // namespace kestrin::datafeed
