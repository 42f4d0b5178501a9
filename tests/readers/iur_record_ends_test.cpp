// Reads of a fixed number of lines, of counted items and of runs up to a
// blank line end where a line opens another record: the record they would
// have swallowed loads, and the load warns naming both lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "readers/iur_accounting.h"
#include "readers/iur_file.h"
#include "readers/iur_itinerary.h"
#include "readers/iur_records.h"
#include "readers/iur_remarks.h"
#include "readers/iur_test_support.h"
#include "readers/reader_golden.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using iur_test::LoadIURWarnings;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kHeader = "AA12MAR1430";

std::vector<int> Ints(const common::TIntList& list) {
  std::vector<int> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Items(i));
  return out;
}

// A published string property of object, by name.
std::string Text(const crs::TPersistent& object, const char* name) {
  const crs::TPropInfo* prop = object.ClassInfo().FindProperty(name);
  EXPECT_NE(prop, nullptr) << name;
  return prop != nullptr ? prop->GetString(object) : std::string();
}

template <class T>
T& Item(crs::TCRSSectionList& list, int index) {
  return dynamic_cast<T&>(list.Items(index));
}

std::vector<std::string> Remarks(crs::TCRSSectionList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(dynamic_cast<TIURRemarkBase&>(list.Items(i)).Remark());
  return out;
}

// The first line of an IUR fixture that begins with prefix.
std::string FixtureLine(const char* fixture, const std::string& prefix) {
  const std::string bytes = testing::ReadFixture(fixture);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    std::string line = bytes.substr(at, end - at);
    if (line.starts_with(prefix)) return line;
    if (end == std::string::npos) break;
    at = end + 2;
  }
  ADD_FAILURE() << "no line " << prefix << " in " << fixture;
  return {};
}

// The header on a line of its own, then the lines, each ended by CR LF: the
// first record is on line 2.
std::string Booking(const std::vector<std::string>& lines) {
  std::string bytes = std::string(kHeader) + "\r\n";
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// ---- the four faults, each in a fixture of its own ----

// A control block whose empty lines were stripped (only its first six lines
// hold text) used to take the passenger, itinerary and accounting records
// after it into its address, phone and received lines; the passenger's item
// lines of count 0, stripped too, then took the itinerary record.
TEST(IURRecordEnds, AControlBlockWithoutItsBlankLinesKeepsTheRecordsAfterIt) {
  std::vector<std::string> warnings;
  auto file = LoadIURWarnings(testing::ReadFixture("iur/control_block_without_blank_lines.crlf"), warnings);
  EXPECT_THAT(warnings, ElementsAre("M0 record at line 1 is cut short at line 8, which opens an M1 record",
                                    "M1 record at line 8 is cut short at line 11, which opens an M3 record"));
  ASSERT_NE(file->CtrlData(), nullptr);
  EXPECT_EQ(file->GetPNRLocator(), "ABC123");
  const crs::TPersistent& m0 = *file->CtrlData();
  EXPECT_EQ(Text(m0, "TravelPolicyID"), "POLICY-7");
  EXPECT_EQ(Text(m0, "Address1_1"), "ACME LTD");
  EXPECT_EQ(Text(m0, "Address1_2"), "1 HIGH STREET");
  EXPECT_EQ(Text(m0, "Address1_3"), "LONDON");
  EXPECT_EQ(Text(m0, "Address1_4"), "GREATER LONDON");
  EXPECT_EQ(Text(m0, "Address1_5"), "EC1A 1AA");
  for (const char* empty : {"Address2_1", "Address2_2", "Address2_3", "Address2_4", "Address2_5", "PhoneNo1",
                            "PhoneNo2", "PhoneNo3", "Received"})
    EXPECT_EQ(Text(m0, empty), "") << empty;

  ASSERT_EQ(file->LM1PaxInvoice().Count(), 1);
  auto& pax = Item<TIURM1PaxInv>(file->LM1PaxInvoice(), 0);
  EXPECT_EQ(pax.PaxName().Surname(), "SMITH");
  EXPECT_THAT(Ints(pax.M3ItemNumbers()), ElementsAre(1));
  EXPECT_THAT(Ints(pax.M5ItemNumbers()), ElementsAre(1));
  EXPECT_THAT(Ints(pax.M7ItemNumbers()), IsEmpty());
  EXPECT_THAT(Ints(pax.M8ItemNumbers()), IsEmpty());
  EXPECT_THAT(Ints(pax.M9ItemNumbers()), IsEmpty());
  ASSERT_EQ(file->LM3ItinData().Count(), 1);
  EXPECT_EQ(Item<TIURM3ItinDataOther>(file->LM3ItinData(), 0).ConfirmationNum(), "CARCONF1");
  ASSERT_EQ(file->LM5Acc().Count(), 1);
  EXPECT_EQ(Item<TIURM5Type2>(file->LM5Acc(), 0).TktNum(), "0987654321");
}

// A count of "1 " over an empty item line used to read the line end as the
// number, skip the next line and so shift every line after it: the last
// count of the record took the next passenger's line.
TEST(IURRecordEnds, AnEmptyItemLineUnderACountKeepsTheNextPassenger) {
  std::vector<std::string> warnings;
  auto file = LoadIURWarnings(testing::ReadFixture("iur/passenger_item_line_empty.crlf"), warnings);
  EXPECT_THAT(warnings, ElementsAre("M1 record: line 19 holds 0 of the 1 numbers its NumAccountingLines gives"));
  ASSERT_EQ(file->LM1PaxInvoice().Count(), 2);
  auto& first = Item<TIURM1PaxInv>(file->LM1PaxInvoice(), 0);
  EXPECT_THAT(Ints(first.M3ItemNumbers()), ElementsAre(1));
  EXPECT_THAT(Ints(first.M5ItemNumbers()), IsEmpty());
  EXPECT_THAT(Ints(first.M9ItemNumbers()), IsEmpty());
  auto& second = Item<TIURM1PaxInv>(file->LM1PaxInvoice(), 1);
  EXPECT_EQ(second.PaxName().Surname(), "DOE");
  EXPECT_THAT(Ints(second.M3ItemNumbers()), ElementsAre(1));
  EXPECT_THAT(Ints(second.M5ItemNumbers()), ElementsAre(2));
  EXPECT_THAT(Ints(second.M7ItemNumbers()), ElementsAre(1, 2));
  EXPECT_THAT(Ints(second.M8ItemNumbers()), IsEmpty());
  EXPECT_THAT(Ints(second.M9ItemNumbers()), ElementsAre(1));
}

// Seat lines used to run up to a blank line: without one, the next air
// segment became a seat and was lost.
TEST(IURRecordEnds, SeatLinesStopAtTheNextAirSegment) {
  std::vector<std::string> warnings;
  auto file = LoadIURWarnings(testing::ReadFixture("iur/air_segment_without_blank_lines.crlf"), warnings);
  EXPECT_THAT(warnings, ElementsAre("M3 record at line 17 is cut short at line 19, which opens an M3 record"));
  ASSERT_EQ(file->LM3ItinData().Count(), 2);
  auto& first = Item<TIURM3ItinDataAIR>(file->LM3ItinData(), 0);
  EXPECT_EQ(first.FlightNum(), "117");
  ASSERT_EQ(first.PreReservedSeat().Count(), 1);
  EXPECT_EQ(first.PreReservedSeat().Items(0).SeatNum(), "23A");
  EXPECT_EQ(first.SpecialMealRequest().Count(), 0);
  EXPECT_EQ(first.COGInfo().Count(), 0);
  auto& second = Item<TIURM3ItinDataAIR>(file->LM3ItinData(), 1);
  EXPECT_EQ(second.ItemNum(), 2);
  EXPECT_EQ(second.FlightNum(), "112");
  EXPECT_EQ(second.PreReservedSeat().Count(), 0);
}

// An entitlement count larger than the numbers on its line used to read the
// line end as a number and shift the ticket's lines: its last line took the
// entitlement record after it.
TEST(IURRecordEnds, AnEntitlementCountBeyondItsLineKeepsTheLinesAfterIt) {
  std::vector<std::string> warnings;
  auto file = LoadIURWarnings(testing::ReadFixture("iur/entitlement_count_beyond_its_line.crlf"), warnings);
  EXPECT_THAT(warnings, ElementsAre("M2 record: line 18 holds 2 of the 3 numbers its M4RecordCount gives"));
  ASSERT_EQ(file->LM2PaxTicket().Count(), 1);
  auto& ticket = Item<TIURM2PaxTicket>(file->LM2PaxTicket(), 0);
  EXPECT_THAT(Ints(ticket.M4EntitlementNums()), ElementsAre(1, 2));
  EXPECT_THAT(Ints(ticket.M6EntitlementNums()), ElementsAre(1));
  EXPECT_EQ(ticket.FOP().Unformatted(), "CCVI4111111111111111/01/25");
  EXPECT_EQ(ticket.OriginalIssue(), "ORIG 125-1234567890");
  EXPECT_EQ(ticket.SCNforATB(), "SCN0001");
  ASSERT_EQ(file->LM4Entitlement().Count(), 1);
  EXPECT_EQ(file->LM4Entitlement().GetItem(0).ItemNum(), 1);
}

TEST(IURRecordEnds, TheFixturesOfTheFaultsLoadInEveryLineEndFormAndEveryPrefix) {
  RegisterIURReader();
  for (const char* fixture :
       {"iur/control_block_without_blank_lines.crlf", "iur/passenger_item_line_empty.crlf",
        "iur/air_segment_without_blank_lines.crlf", "iur/entitlement_count_beyond_its_line.crlf"}) {
    SCOPED_TRACE(fixture);
    const std::string crlf = testing::ReadFixture(fixture);
    std::vector<std::string> crlfWarnings;
    const std::string twpnr = LoadIURWarnings(crlf, crlfWarnings)->AsXML();
    // What loaded is written and read back unchanged.
    EXPECT_EQ(iur_test::LoadIUR(twpnr)->AsXML(), twpnr);
    for (const char* eol : {"\n", "\r"}) {
      const std::string bytes = iur_test::WithLineEnds(crlf, eol);
      std::vector<std::string> warnings;
      EXPECT_EQ(LoadIURWarnings(bytes, warnings)->AsXML(), twpnr);
      EXPECT_EQ(warnings, crlfWarnings);
      testing::ExpectEveryPrefixLoadsOrFailsClearly(bytes, crs::crsIUR, iur_test::SetFixtureDate);
    }
  }
}

// ---- every other read of several lines ----

TEST(IURRecordEnds, EveryReadOfFurtherLinesStopsAtTheLineOfTheNextRecord) {
  const char* all = "iur/all_records.crlf";
  const std::string hotel = FixtureLine(all, "M3031");
  const std::string air = FixtureLine(all, "M3011");  // two change-of-gauge blocks
  const std::string cog = FixtureLine(all, "BOSBOSTON");
  const std::string ticket = FixtureLine(all, "M201");
  const std::string passenger = FixtureLine(all, "M101");
  const std::string emd = FixtureLine(all, "MG01");
  const std::string coupon = FixtureLine(all, "01000000000000030.00GB");
  const std::string expansion = FixtureLine(all, "MX001");
  const struct {
    const char* name;
    std::vector<std::string> lines;  // the record, the M7 record "AFTER" follows
    const char* warning;
  } cases[] = {
      {"a hotel without its rate and policy lines", {hotel}, "M3 record at line 2 is cut short at line 3"},
      {"a ticket without its issue and remark lines",
       {ticket, "0102", "01", "CCVI4111111111111111/01/25"},
       "M2 record at line 2 is cut short at line 6"},
      {"a passenger without its empty item lines",
       {passenger, "0102", "01"},
       "M1 record at line 2 is cut short at line 5"},
      {"timer lines without their empty line",
       {"MA00121015 12MAR30Y", std::string(84, '0'), std::string(40, '0'), std::string(76, '0'),
        "TKT0930 005QUEUE PLACED"},
       "MA record at line 2 is cut short at line 7"},
      {"listing items without their empty line",
       {"MB0101FA/123.00", "XX/ABC"},
       "MB record at line 2 is cut short at line 4"},
      {"coupons beyond those present",
       {emd, "LON BA NYC 60.00 END", "DROPPED", coupon},
       "MG record at line 2 is cut short at line 6"},
      {"an EMD without its additional-tax line",
       {emd, "LON BA NYC 60.00 END", "DROPPED", coupon, coupon},
       "MG record at line 2 is cut short at line 7"},
      {"expansion items beyond those present",
       {expansion.substr(0, 23) + "003" + expansion.substr(26)},
       "MX record at line 2 is cut short at line 3"},
      // The record's last line may have lost its trailing blanks: the blocks
      // beyond it read blank, and the next record is read.
      {"change-of-gauge blocks beyond those on their line", {air, "", "", cog.substr(0, 50)}, nullptr},
      {"a first line shorter than its fixed fields",
       {passenger.substr(0, 100)},
       "M1 record at line 2 is cut short at line 3"},
      {"a field read up to a slash on a line without one",
       {"M50101 TBA#1234567890"},
       "M5 record at line 2 is cut short at line 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = c.lines;
    lines.emplace_back("M701AFTER");
    std::vector<std::string> warnings;
    auto file = LoadIURWarnings(Booking(lines), warnings);
    if (c.warning == nullptr) EXPECT_THAT(warnings, IsEmpty());
    else EXPECT_THAT(warnings, ElementsAre(std::string(c.warning) + ", which opens an M7 record"));
    EXPECT_THAT(Remarks(file->LM7ItinRem()), ElementsAre("AFTER"));
    const int records = file->LM1PaxInvoice().Count() + file->LM2PaxTicket().Count() + file->LM3ItinData().Count() +
                        file->LMA().Count() + file->LMBMiscCharge().Count() + file->LMGEMD().Count() +
                        file->LMX().Count() + file->LM5Acc().Count();
    EXPECT_EQ(records, 1);
  }
}

TEST(IURRecordEnds, WhatARecordReadBeforeItsEndIsKept) {
  // The ticket's counted lines and form of payment, before the record met the next one.
  std::vector<std::string> warnings;
  auto file = LoadIURWarnings(
      Booking({FixtureLine("iur/all_records.crlf", "M201"), "0102", "01", "CCVI4111111111111111/01/25", "M701AFTER"}),
      warnings);
  auto& ticket = Item<TIURM2PaxTicket>(file->LM2PaxTicket(), 0);
  EXPECT_THAT(Ints(ticket.M4EntitlementNums()), ElementsAre(1, 2));
  EXPECT_EQ(ticket.FOP().CCNum(), "4111111111111111");
  EXPECT_EQ(ticket.OriginalIssue(), "");
  EXPECT_EQ(ticket.SCNforATB(), "");
  // The part of a field before the line end, and no more.
  auto cut = LoadIURWarnings(Booking({"M50101 TBA#1234567890", "M701AFTER"}), warnings);
  EXPECT_EQ(Item<TIURM5Type1>(cut->LM5Acc(), 0).TktNum(), "1234567890");
  // A hotel cut short before its free text still has the decoder of its product.
  const std::string hotel = FixtureLine("iur/all_records.crlf", "M3031");
  auto early = LoadIURWarnings(Booking({hotel.substr(0, 60), "M701AFTER"}), warnings);
  auto& segment = Item<TIURM3ItinDataHHL>(early->LM3ItinData(), 0);
  ASSERT_NE(segment.ExtendedData(), nullptr);
  EXPECT_EQ(segment.ExtendedData()->Unformatted(), "");
  const std::string twpnr = early->AsXML();
  EXPECT_EQ(iur_test::LoadIUR(twpnr)->AsXML(), twpnr);
}

// ---- which lines open a record ----

TEST(IURRecordEnds, AWellFormedControlBlockKeepsALineThatBeginsLikeARecord) {
  // A postcode of the Medway towns begins like a segment remark (ME, two
  // digits); followed by the block's next line it is an address line.
  std::string bytes = testing::ReadFixture("iur/booking.crlf");
  const std::string from = "\r\nEC1A 1AA\r\n";
  bytes.replace(bytes.find(from), from.size(), "\r\nME14 2AB\r\n");
  std::vector<std::string> warnings;
  auto file = LoadIURWarnings(bytes, warnings);
  EXPECT_THAT(warnings, IsEmpty());
  EXPECT_EQ(Text(*file->CtrlData(), "Address1_5"), "ME14 2AB");
  EXPECT_EQ(Text(*file->CtrlData(), "Received"), "RECEIVED BY JANE");
  EXPECT_EQ(file->LMESegRem().Count(), 0);
  EXPECT_EQ(file->LM1PaxInvoice().Count(), 2);
}

TEST(IURRecordEnds, AShortenedControlBlockEndsAtItsFirstRecordThoughARecordFollowsItsLastLine) {
  // Records enough after the shortened block that its fifteenth line is
  // followed by a record too: the block still ends at the passenger record,
  // since more than one of its lines opens a record.
  std::string bytes = testing::ReadFixture("iur/control_block_without_blank_lines.crlf");
  for (const char* remark : {"M701A", "M702B", "M703C", "M704D", "M705E"}) bytes += std::string(remark) + "\r\n";
  std::vector<std::string> warnings;
  auto file = LoadIURWarnings(bytes, warnings);
  EXPECT_THAT(warnings, ElementsAre("M0 record at line 1 is cut short at line 8, which opens an M1 record",
                                    "M1 record at line 8 is cut short at line 11, which opens an M3 record"));
  EXPECT_EQ(Text(*file->CtrlData(), "Received"), "");
  EXPECT_EQ(file->LM1PaxInvoice().Count(), 1);
  EXPECT_EQ(file->LM3ItinData().Count(), 1);
  EXPECT_EQ(file->LM5Acc().Count(), 1);
  EXPECT_THAT(Remarks(file->LM7ItinRem()), ElementsAre("A", "B", "C", "D", "E"));
}

TEST(IURRecordEnds, TheFixturesAsTheyAreLoadWithoutAWarning) {
  for (const char* fixture : {"iur/booking.crlf", "iur/void.crlf", "iur/remarks.crlf", "iur/itinerary.crlf",
                              "iur/all_records.crlf", "iur/freetext.crlf"}) {
    SCOPED_TRACE(fixture);
    std::vector<std::string> warnings;
    LoadIURWarnings(testing::ReadFixture(fixture), warnings);
    EXPECT_THAT(warnings, IsEmpty());
  }
}

TEST(IURRecordEnds, ItemNumbersCutShortByTheEndOfTheTextStillFailTheLoad) {
  // The text ends inside the list (no line end): the record is cut short, not
  // merely short of numbers.
  const std::string passenger = FixtureLine("iur/all_records.crlf", "M101");
  std::vector<std::string> log = iur_test::LoadCutShort(std::string(kHeader) + passenger + "\r\n01", 1);
  EXPECT_THAT(log, ::testing::Contains("M1 Passenger Invoice object load failed"));
}

}  // namespace
}  // namespace kestrin::readers
