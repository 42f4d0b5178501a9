#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/iur_file.h"
#include "readers/iur_remarks.h"
#include "readers/iur_test_support.h"
#include "readers/reader_golden.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using iur_test::LoadIUR;
using ::testing::ElementsAre;

constexpr const char* kHeader = "AA12MAR1430";

// A file of the header and the given record lines, each ended by CR LF.
std::string Records(std::initializer_list<std::string> lines) {
  std::string bytes = kHeader;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

template <class T>
T& Item(crs::TCRSSectionList& list, int index) {
  return dynamic_cast<T&>(list.Items(index));
}

// ---- fixtures ----

const struct {
  const char* fixture;
  const char* golden;
} kFixtures[] = {
    {"iur/remarks.crlf", "iur/remarks.twpnr.crlf"},
};

TEST(IURRemarkFixtures, WriteTheirGoldenTWPNRAndSurviveEveryTruncation) {
  RegisterIURReader();
  for (const auto& c : kFixtures)
    testing::ExpectReaderMatchesGolden(c.fixture, c.golden, crs::crsNone, iur_test::SetFixtureDate);
}

TEST(IURRemarkFixtures, LineEndsAndAByteOrderMarkGiveTheSameBooking) {
  RegisterIURReader();
  for (const auto& c : kFixtures) {
    const std::string crlf = testing::ReadFixture(c.fixture);
    const std::string golden = testing::ReadFixture(c.golden);
    const struct {
      const char* name;
      std::string bytes;
    } forms[] = {
        {"LF", iur_test::WithLineEnds(crlf, "\n")},
        {"CR", iur_test::WithLineEnds(crlf, "\r")},
        {"byte-order mark", "\xEF\xBB\xBF" + crlf},
    };
    for (const auto& form : forms) {
      SCOPED_TRACE(std::string(c.fixture) + " " + form.name);
      EXPECT_EQ(testing::LoadBooking(form.bytes, crs::crsNone, iur_test::SetFixtureDate)->AsXML(), golden);
    }
  }
}

// ---- remarks ----

TEST(IURRemarks, ARemarkIsItsItemNumberAndTheRestOfTheLine) {
  struct Case {
    const char* line;
    const char* label;
    int itemNum;
    const char* remark;
  } cases[] = {
      {"M701DEPART TERMINAL 5", "M7", 1, "DEPART TERMINAL 5"},
      {"M712  INDENTED, TRAILING  ", "M7", 12, "  INDENTED, TRAILING  "},  // blanks kept
      {"M801INVOICE NOTE", "M8", 1, "INVOICE NOTE"},
      {"M8XXNOT NUMBERED", "M8", 0, "NOT NUMBERED"},  // an item number that is no number reads 0
      {"M903", "M9", 3, ""},
      {"M9 4A/B#C-D@E", "M9", 4, "A/B#C-D@E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto file = LoadIUR(Records({c.line}));
    const std::string id = std::string(c.line).substr(0, 2);
    TIURIndexedSectionList& list = id == "M7" ? file->LM7ItinRem() : id == "M8" ? file->LM8InvRem() : file->LM9IntRem();
    ASSERT_EQ(list.Count(), 1);
    auto& remark = dynamic_cast<TIURRemarkBase&>(list.GetItem(0));
    EXPECT_EQ(remark.SectionLabel(), c.label);
    EXPECT_EQ(remark.ClassName(), std::string("TIUR") + c.label +
                                      (id == "M7"   ? "ItinRem"
                                       : id == "M8" ? "InvRem"
                                                    : "IntRem"));
    EXPECT_EQ(remark.ItemNum(), c.itemNum);
    EXPECT_EQ(remark.Remark(), c.remark);
  }
}

TEST(IURRemarks, EveryItineraryRemarkComesBeforeEveryInvoiceRemark) {
  // Whatever their order in the file, the itinerary remarks are one list
  // and the invoice remarks the next, each in file order.
  std::vector<std::string> log;
  auto file = LoadIUR(Records({"M801INV ONE", "M701ITIN ONE", "M802INV TWO", "M702ITIN TWO"}), &log);
  std::vector<std::string> seen;
  for (int i = 0; i < file->LM7ItinRem().Count(); ++i)
    seen.push_back(dynamic_cast<TIURRemarkBase&>(file->LM7ItinRem().GetItem(i)).Remark());
  for (int i = 0; i < file->LM8InvRem().Count(); ++i)
    seen.push_back(dynamic_cast<TIURRemarkBase&>(file->LM8InvRem().GetItem(i)).Remark());
  EXPECT_THAT(seen, ElementsAre("ITIN ONE", "ITIN TWO", "INV ONE", "INV TWO"));
  EXPECT_EQ(file->LM7ItinRem().GetItem(1).SectionItemIndex(), 2);
  const std::string xml = file->AsXML();
  EXPECT_LT(xml.find("ITIN TWO"), xml.find("INV ONE"));
  EXPECT_THAT(
      log,
      ElementsAre("Loading M8 Passenger Invoice Remark Data object", "Loading M7 Passenger Itinerary Data object",
                  "Loading M8 Passenger Invoice Remark Data object", "Loading M7 Passenger Itinerary Data object"));
}

TEST(IURRemarks, ARemarkAtTheEndOfTheFileNeedsNoLineEnd) {
  auto file = LoadIUR(std::string(kHeader) + "M701LAST REMARK");
  ASSERT_EQ(file->LM7ItinRem().Count(), 1);
  EXPECT_EQ(dynamic_cast<TIURRemarkBase&>(file->LM7ItinRem().GetItem(0)).Remark(), "LAST REMARK");
}

// A record cut inside its fixed fields ends the load with an error naming
// its line; the records before it stay, and the failure text is logged.
TEST(IURRemarks, ARecordCutInsideItsItemNumberFailsNamingItsLine) {
  struct Case {
    const char* tail;
    const char* failure;
  } cases[] = {
      {"M70", "M7 Passenger Itinerary Data object load failed"},
      {"M81", "M8 Passenger Invoice Remark Data object load failed"},
      {"M9 ", "M9 Passenger Interface Remarks Data object load failed"},
      {"ME1", "ME Segment Associated Remarks object load failed"},
      {"MF0", "MF Passenger E-mail/Delivery Address object load failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    std::vector<std::string> log;
    try {
      LoadIUR(Records({"M701FIRST"}) + c.tail, &log);
      ADD_FAILURE() << "a record cut short loaded";
    } catch (const crs::ECRSFileFormat& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("ends inside a record (line 2)"));
    }
    EXPECT_THAT(log, ::testing::Contains(c.failure));
  }
}

// ---- ME and MF ----

TEST(IURSegmentRemarks, TheSegmentItemNumberAndTheRestOfTheLine) {
  struct Case {
    const char* line;
    int m3ItemNum;
    const char* remarks;
  } cases[] = {
      {"ME02WINDOW SEAT PLEASE", 2, "WINDOW SEAT PLEASE"},
      {"ME 7 LEADING BLANK ", 7, " LEADING BLANK "},
      {"MEX1NOT A NUMBER", 0, "NOT A NUMBER"},
      {"ME10", 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto file = LoadIUR(Records({c.line}));
    ASSERT_EQ(file->LMESegRem().Count(), 1);
    auto& me = Item<TIURMESegRem>(file->LMESegRem(), 0);
    EXPECT_EQ(me.SectionLabel(), "ME");
    EXPECT_EQ(me.M3ItemNum(), c.m3ItemNum);
    EXPECT_EQ(me.ItineraryRemarks(), c.remarks);
  }
}

TEST(IUREmailAddress, TheAddressWithoutItsHashesAndBlanks) {
  struct Case {
    const char* line;
    int itemNum;
    const char* address;
  } cases[] = {
      {"MF01JANE.DOE@EXAMPLE.COM", 1, "JANE.DOE@EXAMPLE.COM"},
      {"MF02#JOHN##SMITH#@EXAMPLE.ORG#", 2, "JOHNSMITH@EXAMPLE.ORG"},
      {"MF03  # BLANKS@EXAMPLE.NET #  ", 3, "BLANKS@EXAMPLE.NET"},  // trimmed once the hashes are gone
      {"MF04###", 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto file = LoadIUR(Records({c.line}));
    ASSERT_EQ(file->LMFPaxEmail().Count(), 1);
    auto& mf = Item<TIURMFPassengerEmailDeliveryAddress>(file->LMFPaxEmail(), 0);
    EXPECT_EQ(mf.SectionLabel(), "MF");
    EXPECT_EQ(mf.ItemNum(), c.itemNum);
    EXPECT_EQ(mf.EmailAddress(), c.address);
    EXPECT_TRUE(mf.DeliveryAddress().empty());
  }
}

}  // namespace
}  // namespace kestrin::readers
