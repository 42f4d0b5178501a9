#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "readers/iur_file.h"
#include "readers/iur_remarks.h"
#include "readers/iur_test_support.h"
#include "readers/reader_golden.h"
#include "platform/ascii_text.h"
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

// Fields laid out by their widths: each text padded with blanks to its width.
std::string Cols(std::initializer_list<std::pair<std::string, std::size_t>> fields) {
  std::string out;
  for (const auto& [text, width] : fields) {
    EXPECT_LE(text.size(), width) << text;
    out += text + std::string(width - std::min(width, text.size()), ' ');
  }
  return out;
}

template <class T>
T& Item(crs::TCRSSectionList& list, int index) {
  return dynamic_cast<T&>(list.Items(index));
}

// ---- the fixture ----

// The remarks fixture (its golden TWPNR, line-end forms and damage are
// checked with the other IUR fixtures) is a booking to the extractor too.
TEST(IURRemarkFixture, TheExtractorGivesItsLocatorAndDates) {
  const std::string bytes = testing::ReadFixture("iur/remarks.crlf");
  iur_test::ExpectFixtureBookingAttributes(bytes);
  // Every record kind of the fixture is there.
  auto file = LoadIUR(bytes);
  EXPECT_EQ(file->LM7ItinRem().Count(), 2);
  EXPECT_EQ(file->LM8InvRem().Count(), 2);
  EXPECT_EQ(file->LM9IntRem().Count(), 1);
  EXPECT_EQ(file->LMA().Count(), 2);
  EXPECT_EQ(file->LMBMiscCharge().Count(), 1);
  EXPECT_EQ(file->LMCPrePaid().Count(), 1);
  EXPECT_EQ(file->LMDTour().Count(), 1);
  EXPECT_EQ(file->LMESegRem().Count(), 1);
  EXPECT_EQ(file->LMFPaxEmail().Count(), 2);
  EXPECT_EQ(file->LMGEMD().Count(), 1);
  EXPECT_EQ(file->LMX().Count(), 1);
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
    EXPECT_THAT(iur_test::LoadCutShort(Records({"M701FIRST"}) + c.tail, 2), ::testing::Contains(c.failure));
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

// ---- listings ----

TEST(IURListings, ItemsAreSplitAtTheirFirstSlashUpToAnEmptyLine) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Pairs items;
    int remarksAfter;  // M7 records loaded after the listing
  } cases[] = {
      {"two items, then an empty line",
       {"MB0101FA/123.00", "XX/ABC", "", "M701AFTER"},
       {{"FA", "123.00"}, {"XX", "ABC"}},
       1},
      {"a line without a slash is all data",
       {"MB0101FA/1", "NO SLASH", "", "M701AFTER"},
       {{"FA", "1"}, {"", "NO SLASH"}},
       1},
      {"only the first slash splits",
       {"MB0101A/B/C", "/LEADING", "TRAILING/", ""},
       {{"A", "B/C"}, {"", "LEADING"}, {"TRAILING", ""}},
       0},
      // Nothing after AssocPax: no items, and the next line is a record again.
      {"an empty first line", {"MB0101", "M701AFTER"}, {}, 1},
      // Without the empty line the items end at the line of the next record,
      // which loads.
      {"no empty line before the next record", {"MB0101FA/1", "M701AFTER", ""}, {{"FA", "1"}}, 1},
      // A line that begins with an identifier but no item number is an item.
      {"an item that begins like an identifier",
       {"MB0101FA/1", "MAN/GB", "", "M701AFTER"},
       {{"FA", "1"}, {"MAN", "GB"}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = kHeader;
    for (const std::string& line : c.lines) bytes += line + "\r\n";
    auto file = LoadIUR(bytes);
    ASSERT_EQ(file->LMBMiscCharge().Count(), 1);
    auto& mb = Item<TIURListingObject>(file->LMBMiscCharge(), 0);
    EXPECT_EQ(mb.ItemNum(), 1);
    EXPECT_EQ(mb.AssocPax(), "01");
    Pairs items;
    for (const crs::TCRSDataRecord& record : mb.DataList()) items.emplace_back(record.Marker(), record.Data());
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(file->LM7ItinRem().Count(), c.remarksAfter);
  }
  // The text may end where an empty line would be.
  auto atEnd = LoadIUR(std::string(kHeader) + "MD0203TO/LAST");
  ASSERT_EQ(atEnd->LMDTour().Count(), 1);
  EXPECT_EQ(Item<TIURListingObject>(atEnd->LMDTour(), 0).DataList().Count(), 1);
}

TEST(IURListings, EachListingKindHasItsListLabelAndLogLines) {
  struct Case {
    const char* id;
    crs::TCRSSectionList& (TIURFile::*list)();
    const char* loading;
  } cases[] = {
      {"MB", &TIURFile::LMBMiscCharge, "Loading MB Misc Charge Order Data object"},
      {"MC", &TIURFile::LMCPrePaid, "Loading MC Pre-Paid Ticket Advice object"},
      {"MD", &TIURFile::LMDTour, "Loading MD Tour Order object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> log;
    auto file = LoadIUR(Records({std::string(c.id) + "0402PT/ADVICE", ""}), &log);
    crs::TCRSSectionList& list = ((*file).*c.list)();
    ASSERT_EQ(list.Count(), 1);
    auto& listing = Item<TIURListingObject>(list, 0);
    EXPECT_EQ(listing.SectionLabel(), c.id);
    EXPECT_EQ(listing.ItemNum(), 4);
    EXPECT_EQ(listing.AssocPax(), "02");
    EXPECT_THAT(log, ElementsAre(c.loading));
  }
}

// ---- MA ----

// The three counter lines and an empty timer group of a customer
// profitability record.
std::string CounterLines() {
  std::string out;
  for (int count : {21, 10, 19}) out += std::string(static_cast<std::size_t>(count) * 4, '0') + "\r\n";
  return out + "\r\n";
}

TEST(IURMA, TheLengthOfTheFirstLineChoosesTheKind) {
  struct Case {
    std::size_t rest;
    const char* className;
    const char* loading;
  } cases[] = {
      {26, "TIURMACustProf", "Loading MA Customer Profitability Data object"},  // 28 characters in all
      {27, "TIURMAAirlineFee", "Loading MA Airline Fee Data object"},           // 29
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    std::vector<std::string> log;
    auto file = LoadIUR(std::string(kHeader) + "MA" + std::string(c.rest, '0') + "\r\n" + CounterLines(), &log);
    ASSERT_GE(file->LMA().Count(), 1);
    EXPECT_EQ(file->LMA().Items(0).ClassName(), c.className);
    EXPECT_EQ(file->LMA().Items(0).SectionLabel(), "MA");
    EXPECT_EQ(log.front(), c.loading);
  }
}

TEST(IURMA, CustomerProfitabilityCountersAndTimerGroups) {
  struct Case {
    const char* slots;
    int timers;
    int remarksAfter;
  } cases[] = {
      {"40", 3, 1},  // more than 35 slots: a second group of timer lines
      {"35", 2, 1},  // one group; the second group's lines are no records
      {"  ", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slots);
    std::string bytes = std::string(kHeader) + "MA00121015 12MAR" + c.slots + "Y\r\n";
    for (int first : {1, 101, 201}) {
      const int count = first == 1 ? 21 : first == 101 ? 10 : 19;
      for (int i = 0; i < count; ++i) bytes += platform::ZeroPad(first + i, 4);
      bytes += " DROPPED\r\n";
    }
    bytes += "TKT0930 005QUEUE PLACED\r\nRETX    ABC\r\n\r\nSLT1100 036SECOND GROUP\r\n\r\nM701AFTER\r\n";
    auto file = LoadIUR(bytes);
    ASSERT_EQ(file->LMA().Count(), 1);
    auto& ma = Item<TIURMACustProf>(file->LMA(), 0);
    EXPECT_EQ(ma.NumPNRRetrievals(), 12);
    EXPECT_EQ(ma.RetrievalTime(), "1015 12MAR");
    EXPECT_TRUE(ma.MAPurgePresence());
    EXPECT_EQ(ma.AirItems(), 1);
    EXPECT_EQ(ma.RemarksItems(), 21);
    EXPECT_EQ(ma.MAirItems(), 101);
    EXPECT_EQ(ma.MPTAItems(), 110);
    EXPECT_EQ(ma.DAirItems(), 201);
    EXPECT_EQ(ma.DRemarksItems(), 219);
    ASSERT_EQ(ma.TimerRecord().Count(), c.timers);
    const TIURTimerRecord& first = ma.TimerRecord().Items(0);
    EXPECT_EQ(first.Part1(), "TKT");
    EXPECT_EQ(first.Part2(), "0930");
    EXPECT_EQ(first.Number(), 5);
    EXPECT_EQ(first.Text(), "QUEUE PLACED");
    const TIURTimerRecord& second = ma.TimerRecord().Items(1);
    EXPECT_EQ(second.Number(), 0);  // not a number
    EXPECT_EQ(second.Text(), "");
    EXPECT_EQ(file->LM7ItinRem().Count(), c.remarksAfter);
  }
}

TEST(IURMA, TimerLinesKeepWhatTheyHold) {
  struct Case {
    const char* line;
    const char* part1;
    const char* part2;
    int number;
    const char* text;
  } cases[] = {
      {"TKT0930 005QUEUE PLACED", "TKT", "0930", 5, "QUEUE PLACED"},
      {"AB", "AB", "", 0, ""},
      {"ABCDEFG 12", "ABC", "DEFG", 12, ""},
      {"ABCDEFG  -7 X", "ABC", "DEFG", -7, " X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const TIURTimerRecord timer(c.line);
    EXPECT_EQ(timer.Part1(), c.part1);
    EXPECT_EQ(timer.Part2(), c.part2);
    EXPECT_EQ(timer.Number(), c.number);
    EXPECT_EQ(timer.Text(), c.text);
  }
}

TEST(IURMA, AirlineFeeFields) {
  const std::string line = "MA" +
                           Cols({{"01", 2},
                                 {"02", 2},
                                 {"N", 1},
                                 {"1251234567890", 13},
                                 {"BA", 3},
                                 {"OB", 2},
                                 {"FCA", 3},
                                 {"XXX", 3},
                                 {"1", 1},
                                 {"R", 1},
                                 {"C", 1},
                                 {"I", 1},
                                 {"ZZ", 2},
                                 {"CREDIT CARD FEE", 25},
                                 {"YYY", 3},
                                 {"00000012.50", 11},
                                 {"GBP", 3}}) +
                           "TRAILING";
  auto file = LoadIUR(Records({line, "M701AFTER"}));
  ASSERT_EQ(file->LMA().Count(), 1);
  auto& fee = Item<TIURMAAirlineFee>(file->LMA(), 0);
  EXPECT_EQ(fee.PassengerSequenceNumber(), 1);
  EXPECT_EQ(fee.ItemNumber(), 2);
  EXPECT_EQ(fee.NoChargeIndicator(), 'N');
  EXPECT_EQ(fee.TicketNumber(), "1251234567890");
  EXPECT_EQ(fee.ValidatingCarrier(), "BA ");
  EXPECT_EQ(fee.FeeCode().TypeOfService(), "OB");
  EXPECT_EQ(fee.FeeCode().SubCode(), "FCA");
  EXPECT_EQ(fee.FeeCode().SysManPricedOBFee(), 1);
  EXPECT_EQ(fee.FeeCode().IATAApplicationIndicator().ReIssueOrRefund(), 'R');
  EXPECT_EQ(fee.FeeCode().IATAApplicationIndicator().Commission(), 'C');
  EXPECT_EQ(fee.FeeCode().IATAApplicationIndicator().InterLine(), 'I');
  EXPECT_EQ(fee.FeeDescription(), "CREDIT CARD FEE          ");
  EXPECT_EQ(fee.FeeAmount(), platform::Currency::FromDouble(12.5));
  EXPECT_EQ(fee.CurrencyCode(), "GBP");
  EXPECT_EQ(file->LM7ItinRem().Count(), 1);
}

// ---- MG ----

std::string EMDLine(const std::string& coupons) {
  return "MG" +
         Cols({{"01", 2},
               {"ADT", 3},
               {"12MAR2024", 9},
               {"0930", 4},
               {"1V", 2},
               {"BA", 2},
               {"", 1},
               {"125", 3},
               {"9876543210", 10},
               {"1", 1},
               {"1", 1},
               {"125", 3},
               {"1234567890", 10},
               {"2", 1},
               {"AYYY SF", 7},
               {"LHR", 3},
               {"", 2},
               {"JFK", 3},
               {"", 2},
               {"C", 2},
               {"TOUR42", 15},
               {"GBP", 3},
               {"000000000000060.00", 18},
               {"7.50", 18},
               {"NOT A NUMBER", 18},
               {"USD", 3},
               {"76", 18},
               {"CC", 2},
               {"VI", 2},
               {"", 1},
               {"4111XXXXXXXX1111", 18},
               {"", 4},
               {"0127", 4},
               {"", 4},
               {"AUTH12345", 9},
               {"A", 1},
               {"", 26},
               {coupons, 2}}) +
         "END";
}

std::string CouponLine(const std::string& number, const std::string& date) {
  return Cols({{number, 2},
               {"30.00", 18},
               {"GB", 3},
               {"3.75", 18},
               {"00", 2},
               {date, 9},
               {"", 9},
               {"15APR2025", 9},
               {"0B5", 3},
               {"PREPAID BAGGAGE", 50},
               {"0175", 5},
               {"LHR", 3},
               {"", 2},
               {"JFK", 3},
               {"", 2},
               {date, 9}}) +
         "X";
}

TEST(IUREMD, DocumentLineCouponsAndAdditionalTax) {
  std::vector<std::string> log;
  auto file = LoadIUR(Records({EMDLine("02"), "LON BA NYC 60.00 END ", "DROPPED", CouponLine("01", "15APR2024"),
                               CouponLine("02", "22APR2024"), "  XT 000000000000003.50  ", "M701AFTER"}),
                      &log);
  ASSERT_EQ(file->LMGEMD().Count(), 1);
  auto& mg = Item<TIURMGElectronicMiscellaneousDocument>(file->LMGEMD(), 0);
  EXPECT_EQ(mg.SectionLabel(), "MG");
  EXPECT_EQ(mg.ItemNum(), 1);
  EXPECT_EQ(mg.PassengerType(), "ADT");
  EXPECT_DOUBLE_EQ(mg.CreationLocalDate().AsDate(), platform::EncodeDate(2024, 3, 12));
  EXPECT_EQ(mg.CreationLocalTime().As24hTimeStr(), "0930");
  EXPECT_EQ(mg.ValidatingCarrierCode(), "BA");
  EXPECT_EQ(mg.EMDDocumentNumber().AirlineNumericCode(), "125");
  EXPECT_EQ(mg.EMDDocumentNumber().DocumentNumber(), "9876543210");
  EXPECT_EQ(mg.EMDDocumentNumber().CheckDigit(), "1");
  EXPECT_EQ(mg.ConjunctionTicketCount(), 1);
  EXPECT_EQ(mg.AssociateTicketNumber().DocumentNumber(), "1234567890");
  EXPECT_EQ(mg.AssociateTicketNumber().CheckDigit(), "2");
  EXPECT_EQ(mg.RFICCode(), "C ");
  EXPECT_EQ(mg.TourCode(), "TOUR42         ");
  EXPECT_EQ(mg.TotalFare().CurrencyCode(), "GBP");
  EXPECT_EQ(mg.TotalFare().Amount(), platform::Currency::FromDouble(60));
  EXPECT_EQ(mg.TotalTaxes(), platform::Currency::FromDouble(7.5));
  EXPECT_EQ(mg.TotalCommision(), platform::Currency());  // not a number: 0
  EXPECT_EQ(mg.TotalEquivalentAmount().CurrencyCode(), "USD");
  EXPECT_EQ(mg.TotalEquivalentAmount().Amount(), platform::Currency::FromDouble(76));
  EXPECT_EQ(mg.FOP(), "CC");
  EXPECT_EQ(mg.CreditCardNumber(), "4111XXXXXXXX1111  ");
  EXPECT_EQ(mg.CCAuthCodeType(), "A");
  EXPECT_EQ(mg.NumberOfCouponsThisEMD(), 2);
  EXPECT_EQ(mg.FareCalculationData(), "LON BA NYC 60.00 END ");
  ASSERT_EQ(mg.Coupons().Count(), 2);
  const TIURMGEMDCouponInformation& second = mg.Coupons().Items(1);
  EXPECT_EQ(second.CouponSequentialNumber(), 2);
  EXPECT_EQ(second.FareAmount(), platform::Currency::FromDouble(30));
  EXPECT_EQ(second.Tax().TaxCode(), "GB ");
  EXPECT_EQ(second.Tax().Amount(), platform::Currency::FromDouble(3.75));
  EXPECT_EQ(second.NumberOfAdditionalTax(), "00");
  EXPECT_DOUBLE_EQ(second.ServiceDate().AsDate(), platform::EncodeDate(2024, 4, 22));
  EXPECT_EQ(second.NotValidBeforeDate().RawStr(), "");
  EXPECT_DOUBLE_EQ(second.NotValidAfterDate().AsDate(), platform::EncodeDate(2025, 4, 15));
  EXPECT_EQ(second.RFICSubCode(), "0B5");
  EXPECT_EQ(second.RFICCodeName(), "PREPAID BAGGAGE" + std::string(35, ' '));
  EXPECT_EQ(second.FlightNumber(), "0175 ");
  EXPECT_EQ(second.DepartureCityCode(), "LHR");
  EXPECT_EQ(second.DestinationCityCode(), "JFK");
  EXPECT_DOUBLE_EQ(second.DepartureDate().AsDate(), platform::EncodeDate(2024, 4, 22));
  EXPECT_EQ(mg.AdditionalTaxArea().TaxCode(), "XT ");
  EXPECT_EQ(mg.AdditionalTaxArea().Amount(), platform::Currency::FromDouble(3.5));
  EXPECT_EQ(file->LM7ItinRem().Count(), 1);
  EXPECT_THAT(log, ElementsAre("Loading MG Electronic Miscallaneous Document object",
                               "Loading M7 Passenger Itinerary Data object"));
}

TEST(IUREMD, TheAdditionalTaxLine) {
  struct Case {
    const char* line;
    const char* taxCode;
    double amount;
    bool logged;
  } cases[] = {
      {"  XT 000000000000003.50  ", "XT ", 3.5, false},  // the line is trimmed first
      {"YQ 12.5", "YQ ", 12.5, false},
      {"YQX-1", "YQX", -1, false},
      {"", "", 0, false},  // an empty line leaves the tax empty
      {"   ", "", 0, false},
      // An amount that is no number reads as 0 and is logged; the record
      // and the rest of the file still load.
      {"XT ABC", "XT ", 0, true},
      {"XT", "XT", 0, true},
      {"XT 00000000000003.5X", "XT ", 0, true},
      {"XT 000000000000003.50X", "XT ", 3.5, false},  // the amount is characters 4 to 21 only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> log;
    auto file = LoadIUR(Records({EMDLine("00"), "CALC", "DROPPED", c.line, "M701AFTER"}), &log);
    ASSERT_EQ(file->LMGEMD().Count(), 1);
    auto& mg = Item<TIURMGElectronicMiscellaneousDocument>(file->LMGEMD(), 0);
    EXPECT_EQ(mg.Coupons().Count(), 0);
    EXPECT_EQ(mg.AdditionalTaxArea().TaxCode(), c.taxCode);
    EXPECT_EQ(mg.AdditionalTaxArea().Amount(), platform::Currency::FromDouble(c.amount));
    EXPECT_EQ(file->LM7ItinRem().Count(), 1);
    EXPECT_EQ(log.size(), c.logged ? 3u : 2u);
    if (c.logged) {
      EXPECT_THAT(log[1], ::testing::HasSubstr("is not a number; it reads as 0"));
    }
  }
}

// ---- MX ----

TEST(IURExpansion, ItemsAndTheLineDroppedAfterThem) {
  const std::string item1 = Cols({{"..", 2}, {"TX", 2}, {"00000012.50", 11}, {"GB", 3}}) + "REST";
  const std::string item2 = Cols({{"..", 2}, {" -", 2}, {"3.25", 11}, {" YQ", 3}});
  const std::string head = "MX" + Cols({{"123", 3}, {"TX", 2}, {"01", 2}, {"12512345678901", 14}});
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int items;
    std::vector<std::string> remarksAfter;
  } cases[] = {
      {"no items: only its own line", {head + "000 REST OF LINE", "M701AFTER"}, 0, {"AFTER"}},
      {"two items: a third line is dropped", {head + "002" + item1, item2, "DROPPED", "M702AFTER"}, 2, {"AFTER"}},
      {"one item", {head + "001" + item1, "DROPPED", "M702AFTER"}, 1, {"AFTER"}},
      // The line of the next record is never the one dropped (that record follows).
      {"the next record in place of the dropped line", {head + "001" + item1, "M701AFTER"}, 1, {"AFTER"}},
      {"a count that is no number reads 0", {head + "X2 " + item1, "M701AFTER"}, 0, {"AFTER"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = kHeader;
    for (const std::string& line : c.lines) bytes += line + "\r\n";
    auto file = LoadIUR(bytes);
    ASSERT_EQ(file->LMX().Count(), 1);
    auto& mx = Item<TIURMXExpansionRecord>(file->LMX(), 0);
    EXPECT_EQ(mx.SectionLabel(), "MX");
    EXPECT_EQ(mx.ItemNum(), 123);  // three characters
    EXPECT_EQ(mx.MXType(), "TX");
    EXPECT_EQ(mx.M2ItemNum(), 1);
    EXPECT_EQ(mx.TicketNumber(), "12512345678901");
    EXPECT_EQ(mx.ItemList().Count(), c.items);
    if (c.items >= 1) {
      EXPECT_EQ(mx.ItemList().Items(0).AmountIndicator(), "TX");
      EXPECT_EQ(mx.ItemList().Items(0).Amount(), platform::Currency::FromDouble(12.5));
      EXPECT_EQ(mx.ItemList().Items(0).Code(), "GB");
    }
    if (c.items >= 2) {
      EXPECT_EQ(mx.ItemList().Items(1).AmountIndicator(), "-");
      EXPECT_EQ(mx.ItemList().Items(1).Amount(), platform::Currency::FromDouble(3.25));
      EXPECT_EQ(mx.ItemList().Items(1).Code(), "YQ");
    }
    std::vector<std::string> remarks;
    for (int i = 0; i < file->LM7ItinRem().Count(); ++i)
      remarks.push_back(dynamic_cast<TIURRemarkBase&>(file->LM7ItinRem().GetItem(i)).Remark());
    EXPECT_EQ(remarks, c.remarksAfter);
  }
}

// Counts read from a record claim only what the text holds: a count beyond
// it ends in the error naming the record's line, never in a large allocation.
TEST(IURCountedRecords, ACountBeyondTheTextFailsNamingTheLine) {
  const std::string mx = "MX" + Cols({{"001", 3}, {"TX", 2}, {"01", 2}, {"12512345678901", 14}}) + "999";
  struct Case {
    const char* name;
    std::string tail;
    const char* failure;
  } cases[] = {
      {"coupons", EMDLine("99") + "\r\nCALC\r\nDROPPED\r\n" + CouponLine("01", "15APR2024"),
       "Electronic Miscallaneous Document object load failed"},
      {"expansion items", mx + Cols({{"..", 2}, {"TX", 2}, {"1", 11}, {"GB", 3}}) + "\r\nSHORT",
       "Expansion Record object load failed"},
      {"airline fee", "MA" + std::string(40, '0'), "MA Data object load failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(iur_test::LoadCutShort(Records({"M701FIRST"}) + c.tail, 2), ::testing::Contains(c.failure));
  }
}

}  // namespace
}  // namespace kestrin::readers
