/*
 * Loads MIR text built from section helpers through mir_test's Load, LoadWarned and LoadFails, and
 * checks the items TMIRFile makes from phone, address, remark, net-remit, seat, refund, EMD and
 * auxiliary-segment lines. Many cases end with a following section, often an A00 remark reading
 * NEXT, so counting that remark shows where the section under test stops. Refund tests also check
 * warnings, raised when a refund's second line opens a record. ParseHotelGuarantee and
 * TMIRUnassociatedSegment are called directly, and the last test writes a loaded booking as TWPNR
 * XML, reloads it and expects the same XML.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "readers/mir_objects.h"
#include "readers/mir_remarks.h"
#include "readers/mir_test_support.h"
#include "readers/reader_golden.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using mir_test::Contains;
using mir_test::Header;
using mir_test::Load;
using mir_test::LoadFails;
using mir_test::LoadWarned;
using mir_test::Pad;
using platform::Currency;
using testing::Replace;

TEST(MIRFile, PhoneAddressAndAssociatedRemarkSections) {
  // The lower-case a15 is read as an associated remark; the A1X line adds to none of the three
  // lists checked.
  const auto file = Load(Header() + "A12LONB 0207 123 4567\r\n" + "A13B 1 HIGH STREET  \r\n" + "a1502 SEAT 12A\r\n" +
                         "A1X not a number\r\n");
  ASSERT_EQ(file->PhoneItems().Count(), 1);
  EXPECT_EQ(file->PhoneItems().First().CityCode(), "LON");
  EXPECT_EQ(file->PhoneItems().First().LocationType(), "B");
  EXPECT_EQ(file->PhoneItems().First().PhoneData(), "0207 123 4567");
  ASSERT_EQ(file->AddressItems().Count(), 1);
  EXPECT_EQ(file->AddressItems().First().AddressType(), "B ");
  EXPECT_EQ(file->AddressItems().First().AddressData(), "1 HIGH STREET  ");
  ASSERT_EQ(file->AssociatedRemarks().Count(), 1);
  // The associated remark's first two characters, 02, are the segment number; the rest, its
  // leading blank included, is the remark.
  EXPECT_EQ(file->AssociatedRemarks().First().SegmentNumber(), 2);
  EXPECT_EQ(file->AssociatedRemarks().First().Remarks(), " SEAT 12A");
}

TEST(MIRFile, RemarkMarkersChooseTheRemarkKind) {
  const struct {
    const char* name;
    std::string line;
    const char* remark;           // the ticket remark, or null for none
    const char* thirdPartyClass;  // the third-party remark's class, or null for none
    // Owner, code and data are checked only for third-party remarks; pieces is the DataList text
    // in order.
    const char* owner;
    const char* code;
    const char* data;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a plain remark keeps its blanks", "A14 PLAIN REMARK  ", " PLAIN REMARK  ", nullptr, "", "", "", {}},
      {"an OPB marker gives no section", "A14X*OPB#H#ANYTHING", nullptr, nullptr, "", "", "", {}},
      {"a rail remark starts after X*",
       "A14X*GRL#TXN01#2#CD#A B#C#",
       nullptr,
       "TMIRTravelPortRailRemark",
       "GRL",
       "CD",
       "A B#C#",
       {"A B", "C", ""}},
      {"a rail remark with empty data", "A14X*GRL#T#1#C#", nullptr, "TMIRTravelPortRailRemark", "GRL", "C", "", {""}},
      {"a LOCO remark starts after FT-#",
       "A14FT-#LCC01#XABCDATA/ONE",
       nullptr,
       "TMIRLOCORemark",
       "LCC01",
       "ABC",
       "DATA/ONE",
       {"DATA", "ONE"}},
      {"markers are case-sensitive", "A14x*grl#T#1#C#D", "x*grl#T#1#C#D", nullptr, "", "", "", {}},
      {"the marker must stand at the start", "A14 X*GRL#T#1#C#D", " X*GRL#T#1#C#D", nullptr, "", "", "", {}},
  };
  // A line opening X*OPB gives neither kind of remark. X*GRL gives a rail remark whose fields
  // split at '#': transaction, rail segment number, code, then the data, whose pieces split at '#'
  // again, so a trailing '#' gives an empty last piece. FT-# gives a LOCO remark: the owner runs
  // to the next '#', the character after it is passed over, the next three are the code, and the
  // data splits at '/'.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The A00 line after each remark shows the remark ends with its own line.
    const auto file = Load(Header() + c.line + "\r\nA00NEXT\r\n");
    // A plain remark, or one whose marker is in lower case or after a blank, is a ticket remark
    // holding all the text after A14.
    ASSERT_EQ(file->TicketRemarks().Count(), c.remark != nullptr ? 1 : 0);
    if (c.remark != nullptr) {
      EXPECT_EQ(file->TicketRemarks().First().Remarks(), c.remark);
    }
    ASSERT_EQ(file->ThirdPartyRemarks().Count(), c.thirdPartyClass != nullptr ? 1 : 0);
    // The section after the remark is read.
    ASSERT_EQ(file->CustomerRemarks().Count(), 1);
    EXPECT_EQ(file->CustomerRemarks().First().CustomerRemark(), "NEXT");
    if (c.thirdPartyClass == nullptr) continue;
    const TMIRThirdPartyRemark& remark = file->ThirdPartyRemarks().First();
    EXPECT_EQ(remark.ClassName(), c.thirdPartyClass);
    EXPECT_EQ(remark.SoftwareOwner(), c.owner);
    std::vector<std::string> pieces;
    // Rail pieces carry no marker.
    if (const auto* rail = dynamic_cast<const TMIRTravelPortRailRemark*>(&remark)) {
      EXPECT_EQ(rail->Code(), c.code);
      EXPECT_EQ(rail->Data(), c.data);
      for (int i = 0; i < rail->DataList().Count(); ++i) {
        EXPECT_EQ(rail->DataList().Items(i).Marker(), "");
        pieces.push_back(rail->DataList().Items(i).Data());
      }
    } else {
      const auto& loco = dynamic_cast<const TMIRLOCORemark&>(remark);
      EXPECT_EQ(loco.Code(), c.code);
      EXPECT_EQ(loco.Data(), c.data);
      for (int i = 0; i < loco.DataList().Count(); ++i) pieces.push_back(loco.DataList().Items(i).Data());
    }
    EXPECT_EQ(pieces, c.pieces);
  }

  // A two-digit rail segment number is read whole.
  const auto rail = Load(Header() + "A14X*GRL#TXN01#12#CD#DATA\r\n");
  const auto& first = dynamic_cast<const TMIRTravelPortRailRemark&>(rail->ThirdPartyRemarks().First());
  EXPECT_EQ(first.TransactionNumber(), "TXN01");
  EXPECT_EQ(first.RailSegmentNumber(), 12);

  // Mended: a remark shorter than the marker look-ahead at the end of the
  // text is read, not taken for a text that ends inside a section.
  for (const char* end : {"A14SHORT", "A14SHORT\r\n", "A14"}) {
    SCOPED_TRACE(end);
    const auto file = Load(Header() + end);
    ASSERT_EQ(file->TicketRemarks().Count(), 1);
    // A14 alone at the end of the text gives an empty remark; with text, the remark holds it
    // without its line end.
    EXPECT_EQ(file->TicketRemarks().First().Remarks(), std::string(end).size() > 3 ? "SHORT" : "");
  }

  // A rail segment number that is no integer fails the remark and the file.
  const std::vector<std::string> log = LoadFails(Header() + "A14X*GRL#TXN01#XX#CD#DATA\r\n");
  EXPECT_TRUE(Contains(log, "A14 Travelport 3rd Party Remark object load failed"));
}

TEST(MIRFile, NetRemitAndSeatDataSections) {
  // GBP, a 12-character amount of 150.00 read as 1500000 ten-thousandths, an agreement and a
  // value, the selling fare 140.00 and the region EU.
  const auto file = Load(Header() + "A21GBP      150.00AGREEMENT-1         VALUE-9                   140.00EU\r\n" +
                         "A220102 010AHKY             Y rest\r\n" + "A220201 000CHK               \r\n");
  ASSERT_EQ(file->NetRemitItems().Count(), 1);
  EXPECT_EQ(file->NetRemitItems().First().CurrencyCode(), "GBP");
  EXPECT_EQ(file->NetRemitItems().First().Amount(), Currency::FromRaw(1500000));
  EXPECT_EQ(file->NetRemitItems().First().SellingFare(), Currency::FromRaw(1400000));
  EXPECT_EQ(file->NetRemitItems().First().RegionCode(), "EU");
  // Two A22 lines give two seat records, in their order.
  ASSERT_EQ(file->SeatDataItems().Count(), 2);
  const TMIRSeatData& first = file->SeatDataItems().First();
  EXPECT_EQ(first.ItineraryNumber(), 1);
  EXPECT_EQ(first.PassengerNumber(), 2);
  EXPECT_EQ(first.SeatNumber(), "1A");
  EXPECT_TRUE(first.SeatAisle());
  EXPECT_TRUE(first.SeatWindow());
  // The second seat line, mostly blanks, reads its seat as C and no window.
  EXPECT_EQ(file->SeatDataItems().Last().SeatNumber(), "C");
  EXPECT_FALSE(file->SeatDataItems().Last().SeatWindow());
}

// A refund's first line.
std::string Refund(const std::string& name = "SMITH/JOHN MR") {
  // After A23: issuing carrier 125, ticket 1234567890 and check digit 1; a blank; the range's
  // carrier, ticket and check digit; the issue date; the invoice padded to 9; the name padded to
  // 33; and a 3-character CRS indicator.
  return "A23" + std::string("125") + "1234567890" + "1" + " " + "125" + "1234567899" + "2" + "15MAR26" +
         Pad(" INV001", 9) + Pad(name, 33) + "1G ";
}

TEST(MIRFile, RefundFirstLineAndKeyLines) {
  // The second line holds nothing kept; then TI, OD, BF, IT, AU, CR, PF and RA key lines, an
  // unknown XX key whose line is passed over, and an A00 remark after the refund.
  const std::string text = Header() + Refund() + "\r\nSECOND LINE NOT KEPT\r\n" + "TI:1234 \r\n" +
                           "OD:" + Pad("12512345678901", 14) + Pad("LON", 4) + "01MAR26" + Pad("91234567", 9) + "\r\n" +
                           "BF:GBP  100.00XT:   10.00GBXT:    5.50UBXT:    1.25YQXT:    9.99ZZ\r\n" +
                           "IT:   10.00GB    5.50UB\r\n" + "AU:" + Pad("AUTH123", 30) + "\r\n" +
                           "CR: 9.00   12.00\r\n" + "PF:   25.00\r\n" +
                           "RA:  100.00   90.00    0.00    0.00GBP  115.50\r\n" +
                           "XX:an unknown key skips its line\r\n" + "A00AFTER THE REFUND\r\n";
  const auto file = Load(text);
  ASSERT_EQ(file->RefundItems().Count(), 1);
  // A file holding this refund reports record type 1.
  EXPECT_EQ(file->RecordType(), 1);
  const TMIRRefund& refund = file->RefundItems().First();
  EXPECT_EQ(refund.Ticket().IssuingCarrier(), "125");
  EXPECT_EQ(refund.Ticket().TicketNumber(), "1234567890");
  EXPECT_EQ(refund.Ticket().CheckDigit(), "1");
  // The refund ticket number joins carrier, ticket and check digit: 125 + 1234567890 + 1 gives
  // 12512345678901; the range gives 125 + 1234567899 + 2, that is 12512345678992.
  EXPECT_EQ(refund.RefundTktNum(), "12512345678901");
  EXPECT_EQ(refund.RefundTktRange(), "12512345678992");
  EXPECT_EQ(refund.IssueDate().DateStr(), "15MAR26");
  // The invoice number is trimmed of its padding; the name splits at / and blank into surname and
  // forename.
  EXPECT_EQ(refund.InvoiceNumber(), "INV001");
  EXPECT_EQ(refund.PaxName().Surname(), "SMITH");
  EXPECT_EQ(refund.PaxName().Forename(), "JOHN");
  // The CRS indicator keeps its trailing blank.
  EXPECT_EQ(refund.CRSIndicator(), "1G ");
  // A "TI:" line followed by an "OD:" line fills both.
  EXPECT_EQ(refund.CouponsRefunded(), "1234 ");
  // OD: splits into a 14-character document, a 4-character place trimmed to LON, a 7-character
  // date and a 9-character IATA number trimmed of its blank.
  EXPECT_EQ(refund.OriginalIssueDocument(), "12512345678901");
  EXPECT_EQ(refund.OriginalIssuePlace(), "LON");
  EXPECT_EQ(refund.OriginalIssueDate().DateStr(), "01MAR26");
  EXPECT_EQ(refund.OriginalIATA(), "91234567");
  EXPECT_EQ(refund.BaseFareCurrency(), "GBP");
  // BF: takes a 3-character currency and an 8-character amount: 100.00 is 1000000.
  EXPECT_EQ(refund.BaseFareAmount(), Currency::FromRaw(1000000));
  // Four entries before the line end: the first three are kept.
  EXPECT_EQ(refund.Tax1(), Currency::FromRaw(100000));
  EXPECT_EQ(refund.Tax1Code(), "GB");
  EXPECT_EQ(refund.Tax2Code(), "UB");
  EXPECT_EQ(refund.Tax3(), Currency::FromRaw(12500));
  EXPECT_EQ(refund.Tax3Code(), "YQ");
  // IT: gives each 10-character entry, an 8-character amount and a 2-character code, as an
  // individual tax numbered from 1: the second, 5.50 UB, reads 55000.
  ASSERT_EQ(refund.IndividualTaxes().Count(), 2);
  EXPECT_EQ(refund.IndividualTaxes().Items(1).TaxNumber(), 2);
  EXPECT_EQ(refund.IndividualTaxes().Items(1).TaxAmount(), Currency::FromRaw(55000));
  EXPECT_EQ(refund.IndividualTaxes().Items(1).TaxID(), "UB");
  // AU: holds 30 characters, trimmed to AUTH123.
  EXPECT_EQ(refund.AirlineAuthority(), "AUTH123");
  // CR: holds the rate 9.00 and the commission returned 12.00.
  EXPECT_EQ(refund.CommissionRate(), Currency::FromRaw(90000));
  EXPECT_EQ(refund.CommissionReturned(), Currency::FromRaw(120000));
  EXPECT_EQ(refund.PenaltyFee(), Currency::FromRaw(250000));
  // RA: holds the cash fare 100.00, the refundable 90.00, two zero amounts, the currency GBP and
  // the refund with tax 115.50.
  EXPECT_EQ(refund.CashFareAmount(), Currency::FromRaw(1000000));
  EXPECT_EQ(refund.CashFareRefundable(), Currency::FromRaw(900000));
  EXPECT_EQ(refund.RefundCurrency(), "GBP");
  EXPECT_EQ(refund.RefundIncTax(), Currency::FromRaw(1155000));
  // Mended: the key lines end at the next section label, so the section
  // after the refund is read (the key lines once ran to the end of the text).
  ASSERT_EQ(file->CustomerRemarks().Count(), 1);
  EXPECT_EQ(file->CustomerRemarks().First().CustomerRemark(), "AFTER THE REFUND");
}

// Each key line's fields end with it: a line without its trailing blanks
// ends its last field, and neither a field nor a key takes the next line.
TEST(MIRFile, RefundKeyLinesEndWithTheirLine) {
  // The authority's 30 characters once ran on into the commission line.
  std::vector<std::string> warnings;
  const auto file = LoadWarned(testing::ReadFixture("mir/refund_key_lines_without_trailing_blanks.mir.crlf"), warnings);
  ASSERT_EQ(file->RefundItems().Count(), 1);
  const TMIRRefund& refund = file->RefundItems().First();
  // The IATA number, the last field on its OD line, is read whole though its trailing blank is
  // gone.
  EXPECT_EQ(refund.OriginalIATA(), "91234567");
  EXPECT_EQ(refund.Tax2(), Currency::FromRaw(125000));
  EXPECT_EQ(refund.Tax2Code(), "UB");
  // The 30-character authority stops at its line end instead of reaching into the commission line.
  EXPECT_EQ(refund.AirlineAuthority(), "AUTH0001");
  EXPECT_EQ(refund.CommissionRate(), Currency::FromRaw(90000));
  EXPECT_EQ(refund.CommissionReturned(), Currency::FromRaw(405000));
  EXPECT_EQ(refund.PenaltyFee(), Currency::FromRaw(500000));
  EXPECT_EQ(refund.CashFareAmount(), Currency::FromRaw(4500000));
  EXPECT_EQ(refund.RefundIncTax(), Currency::FromRaw(4475000));
  EXPECT_EQ(file->CustomerRemarks().Count(), 1);
  EXPECT_EQ(warnings, std::vector<std::string>{});

  // The full fixture's refund, its key lines changed: it reads as it is.
  const std::string full = testing::ReadFixture("mir/full.mir.crlf");
  // The authority line as the full fixture has it, padded to its 30 characters, anchors three of
  // the edits.
  const std::string authority = "AU:AUTH0001                      \r\n";
  const struct {
    const char* name;
    std::string from, to;
  } cases[] = {
      {"the authority without its trailing blanks", authority, "AU:AUTH0001\r\n"},
      {"the original issue without its trailing blank", "91234567 \r\n", "91234567\r\n"},
      {"an empty line between key lines", authority, authority + "\r\n"},
      {"a line of one character between key lines", authority, authority + "X\r\n"},
      {"a line of two characters between key lines", authority, "XY\r\n" + authority},
  };
  RegisterMIRReader();
  // The golden is the unchanged fixture's XML; each edit must give the same XML and no warnings.
  const std::string golden = testing::LoadBooking(full, crs::crsMIR)->AsXML();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pattern must occur in the fixture, else Replace would change nothing and the case would
    // pass without testing anything.
    ASSERT_NE(full.find(c.from), std::string::npos);
    std::vector<std::string> caseWarnings;
    EXPECT_EQ(LoadWarned(Replace(full, c.from, c.to), caseWarnings)->AsXML(), golden);
    EXPECT_EQ(caseWarnings, std::vector<std::string>{});
  }
}

// The second line holds nothing kept, but on many records it is already the
// first key line: it is then read as that key.
TEST(MIRFile, RefundSecondLineThatOpensWithAKeyIsAKeyLine) {
  // The OD line at its full width: document 14, place 4, date 7 and IATA 9 characters.
  const std::string od = "OD:" + Pad("12512345678901", 14) + Pad("LON", 4) + "01MAR26" + Pad("91234567", 9);
  const struct {
    const char* name;
    std::string lines;
    std::string coupons, document;
    Currency penalty;
  } cases[] = {
      {"coupons on the second line", "TI:1234\r\n" + od + "\r\n", "1234", "12512345678901", {}},
      {"coupons on the third line", "SECOND LINE\r\nTI:1234\r\n", "1234", "", {}},
      {"an original issue on the second line", od + "\r\nTI:1234\r\n", "1234", "12512345678901", {}},
      {"a penalty on the second line", "PF:   25.00\r\n", "", "", Currency::FromRaw(250000)},
      {"a key in lower case is no key", "ti:1234\r\nPF:   25.00\r\n", "", "", Currency::FromRaw(250000)},
      {"nor is a key further on the line", " TI:1234\r\nPF:   25.00\r\n", "", "", Currency::FromRaw(250000)},
      {"an empty second line", "\r\nTI:1234\r\n", "1234", "", {}},
  };
  // A second line that opens with an upper-case key at its first column is a key line; otherwise
  // it is passed over and the keys start on the third line. An empty second line is passed over
  // too. A penalty of {} is the default Currency, for cases without a PF line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    // The A00 after the key lines must still open a remark.
    const auto file = LoadWarned(Header() + Refund() + "\r\n" + c.lines + "A00AFTER THE REFUND\r\n", warnings);
    ASSERT_EQ(file->RefundItems().Count(), 1);
    const TMIRRefund& refund = file->RefundItems().First();
    EXPECT_EQ(refund.CouponsRefunded(), c.coupons);
    EXPECT_EQ(refund.OriginalIssueDocument(), c.document);
    EXPECT_EQ(refund.PenaltyFee(), c.penalty);
    EXPECT_EQ(file->CustomerRemarks().Count(), 1);
    // gtest streams the message only when the check fails, so front() is reached only when
    // warnings holds something.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
  }
  // The fixture: a refund whose key lines begin on its second line.
  const auto file = Load(testing::ReadFixture("mir/refund_coupons_on_second_line.mir.crlf"));
  ASSERT_EQ(file->RefundItems().Count(), 1);
  const TMIRRefund& refund = file->RefundItems().First();
  EXPECT_EQ(refund.CouponsRefunded(), "1234");
  EXPECT_EQ(refund.OriginalIssueDocument(), "12512345678901");
  EXPECT_EQ(refund.OriginalIssuePlace(), "LON");
  EXPECT_EQ(refund.OriginalIssueDate().DateStr(), "10MAR26");
  EXPECT_EQ(refund.OriginalIATA(), "91234567");
  EXPECT_EQ(refund.CashFareAmount(), Currency::FromRaw(4500000));
  EXPECT_EQ(refund.RefundCurrency(), "GBP");
}

// A refund whose second line opens a record has no second line: the record
// is read, and the load warns.
TEST(MIRFile, RefundSecondLineThatOpensARecordIsReadAsTheRecord) {
  // A second header differing only in its locator, so the locator the file keeps shows whether
  // that header was read.
  const std::string second = Replace(Header(), "ABC123", "XYZ999");
  const struct {
    const char* name;
    std::string next;
    int remarks, refunds;
    const char* locator;
  } cases[] = {
      {"a remark", "A00AFTER THE REFUND\r\n", 1, 1, "ABC123"},
      {"a refund in lower case", "a" + Refund().substr(1) + "\r\nTI:1\r\n", 0, 2, "ABC123"},
      {"a second booking's header", second, 0, 1, "XYZ999"},
  };
  // Each next record comes right after the refund's first line: an A00 remark gives one refund and
  // one remark, a lower-case a23 opens a second refund, and a second header replaces the locator
  // with XYZ999. Each case gives the same single warning.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    const auto file = LoadWarned(Header() + Refund() + "\r\n" + c.next, warnings);
    EXPECT_EQ(file->RefundItems().Count(), c.refunds);
    EXPECT_EQ(file->CustomerRemarks().Count(), c.remarks);
    EXPECT_EQ(file->MIRHeader().RecordLocator(), c.locator);
    EXPECT_EQ(warnings, (std::vector<std::string>{"A23 record on line 7 has no second line: the record on line 8 is "
                                                  "read on its own"}));
  }
}

TEST(MIRFile, RefundTaxEntriesAreCountedInWholeEntries) {
  // Mended: a partial entry is never read: the count is rounded down, where
  // rounding to the nearest read a second entry from 20 characters, past the
  // delimiter.
  const struct {
    const char* name;
    std::string bf;
    std::string it;
    std::vector<std::string> codes;  // Tax1Code to Tax3Code
    std::vector<std::string> individual;
  } cases[] = {
      {"no entries", "BF:GBP  100.00\r\n", "IT:\r\n", {"", "", ""}, {}},
      {"one entry and 7 characters",
       "BF:GBP  100.00XT:   10.00GBXT:   5/\r\n",
       "IT:   10.00GB   5.5/\r\n",
       {"GB", "", ""},
       {"GB"}},
      {"one entry and 6 characters",
       "BF:GBP  100.00XT:   10.00GBXT:  5/\r\n",
       "IT:   10.00GB   5.\r\n",
       {"GB", "", ""},
       {"GB"}},
      {"two entries up to a delimiter",
       "BF:GBP  100.00XT:   10.00GBXT:    5.50UB@XT:    1.25YQ\r\n",
       "IT:   10.00GB    5.50UB#    1.25YQ\r\n",
       {"GB", "UB", ""},
       {"GB", "UB"}},
  };
  // BF entries are 13 characters, XT: then an 8-character amount and a 2-character code; IT
  // entries are 10. In the 7-character case BF holds 13 + 8 = 21 characters after its amount and
  // IT 10 + 7 = 17: one whole entry each, so only GB is kept. In the delimiter case the entries
  // after @ and # are not read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty second line is passed over, so the BF and IT lines are the key lines.
    const auto file = Load(Header() + Refund() + "\r\n\r\n" + c.bf + c.it + "A00NEXT\r\n");
    ASSERT_EQ(file->RefundItems().Count(), 1);
    const TMIRRefund& refund = file->RefundItems().First();
    EXPECT_EQ((std::vector<std::string>{refund.Tax1Code(), refund.Tax2Code(), refund.Tax3Code()}), c.codes);
    std::vector<std::string> individual;
    for (int i = 0; i < refund.IndividualTaxes().Count(); ++i)
      individual.push_back(refund.IndividualTaxes().Items(i).TaxID());
    EXPECT_EQ(individual, c.individual);
    EXPECT_EQ(file->CustomerRemarks().Count(), 1);
  }
}

TEST(MIRFile, RefundAtTheEndOfTheText) {
  // A refund with no second line, or with key lines running to the end of
  // the text without a line end, loads.
  for (const std::string& rest : {std::string(), std::string("\r\n"), std::string("\r\nSECOND\r\nTI:12"),
                                  std::string("\r\nSECOND\r\nPF:   25.00")}) {
    SCOPED_TRACE(rest);
    const auto file = Load(Header() + Refund() + rest);
    ASSERT_EQ(file->RefundItems().Count(), 1);
    EXPECT_EQ(file->RefundItems().First().Ticket().TicketNumber(), "1234567890");
  }
  // A header label after the key lines ends them too: a second booking's
  // header is read as a header.
  const std::string second = Replace(Header(), "ABC123", "XYZ999");
  // The second header, its label lowered to t5, follows the PF key line: its locator XYZ999
  // replaces the first, and the A00 after it is read.
  const auto file = Load(Header() + Refund() + "\r\n\r\nPF:   25.00\r\n" + Replace(second, "T5", "t5") + "A00NEXT\r\n");
  EXPECT_EQ(file->MIRHeader().RecordLocator(), "XYZ999");
  EXPECT_EQ(file->CustomerRemarks().Count(), 1);
  // A key value cut by the end of the text fails the file clearly.
  EXPECT_TRUE(Contains(LoadFails(Header() + Refund() + "\r\nSECOND\r\nRA:  100.00"), "A23 Refund object load failed"));
}

// An EMD section's line (193 columns and a rest).
std::string EmdData(const std::string& number = "0001234567890") {
  // After A29: passenger 01, segment 02, service BAGG, three one-character fields, a 55-character
  // name, a 13-digit EMD number, a second 13-digit number, the carrier, four pairs of currency and
  // 12-character amount, a 13-character field, the form of payment and its 12-character amount, a
  // flag and an 8-character approval code; REST lies past the 193 columns.
  return "A29" + std::string("01") + "02" + "BAGG" + "B" + "E" + "C" + Pad("SMITH/JOHN MR", 55) + number +
         "0000000000000" + "BA" + "GBP" + "       50.00" + "GBP" + "       50.00" + "GBP" + "        5.00" + "GBP" +
         "       55.00" + Pad("1.000000", 13) + "CC" + "       55.00" + "Y" + "APP12345" + "REST";
}

// An EMD coupon's line (176 columns and a rest).
std::string EmdCoupon() {
  // Three tax entries of 10 characters, an 8-character amount and a 2-character code, follow their
  // currency; the last 13 characters are the associated ticket number, and REST lies past the 176
  // columns.
  return "A30" + std::string("01") + "02" + "1" + "0001234567890" + "BA" + "LHR" + "15APR" + "01" + "0CC" +
         Pad("EXTRA BAG", 30) + "GBP" + "001" + "       25.00" + "K" + "GBP" + "       50.00" + "GBP" + "       50.00" +
         "GBP" + "    2.00GB" + "    1.50UB" + "    0.75YQ" + "GBP" + "       55.00" + "1251234567890" + "REST";
}

TEST(MIRFile, EMDSections) {
  const auto file = Load(Header() + EmdData() + "\r\n" + EmdCoupon() + "\r\nED-FIRST LINE\r\nED-SECOND LINE \r\n" +
                         "ed-lower case is no ED line\r\nA00NEXT\r\n");
  ASSERT_EQ(file->EMDDataItems().Count(), 1);
  const TMIREMDData& emd = file->EMDDataItems().First();
  EXPECT_EQ(emd.PassengerNumber(), 1);
  EXPECT_EQ(emd.SegmentNumber(), 2);
  EXPECT_EQ(emd.TypeOfService(), "BAGG");
  // The passenger name keeps its padding to 55 columns.
  EXPECT_EQ(emd.PassengerName(), Pad("SMITH/JOHN MR", 55));
  // The 13-digit field 0001234567890 reads as the integer 1234567890.
  EXPECT_EQ(emd.EMDNumber(), 1234567890);
  EXPECT_EQ(emd.ValidatingCarrier(), "BA");
  EXPECT_EQ(emd.EMDBaseAmount(), Currency::FromRaw(500000));
  EXPECT_EQ(emd.EMDTotalAmount(), Currency::FromRaw(550000));
  EXPECT_EQ(emd.FOPType(), "CC");
  EXPECT_EQ(emd.FOPAmount(), Currency::FromRaw(550000));
  EXPECT_EQ(emd.ApprovalCodeCreditCard(), "APP12345");
  // REST past the fixed columns does not become the variable data.
  EXPECT_EQ(emd.VariableData(), "");
  ASSERT_EQ(file->EMDCouponItems().Count(), 1);
  const TMIREMDCoupon& coupon = file->EMDCouponItems().First();
  EXPECT_EQ(coupon.CouponNumber(), 1);
  EXPECT_EQ(coupon.EMDNumberForCoupon(), 1234567890);
  EXPECT_EQ(coupon.CommercialName(), Pad("EXTRA BAG", 30));
  // The third tax, 0.75 YQ, reads 7500 ten-thousandths.
  EXPECT_EQ(coupon.Tax3Amount(), Currency::FromRaw(7500));
  EXPECT_EQ(coupon.Tax3Code(), "YQ");
  EXPECT_EQ(coupon.TotalAmount(), Currency::FromRaw(550000));
  EXPECT_EQ(coupon.AssociatedTicketNumber(), "1251234567890");
  // Two "ED-" lines: the second one's text stays.
  EXPECT_EQ(coupon.VariableData(), "SECOND LINE ");
  ASSERT_EQ(file->CustomerRemarks().Count(), 1);
  EXPECT_EQ(file->CustomerRemarks().First().CustomerRemark(), "NEXT");

  // An EMD number that does not fit 32 bits reads 0.
  EXPECT_EQ(Load(Header() + EmdData("9999999999999"))->EMDDataItems().First().EMDNumber(), 0);
}

TEST(MIRFile, EMDSectionsBeforeAndAfterARefund) {
  // An EMD before a refund is read, and (mended) so is one after it, which
  // the refund's key lines once consumed.
  const auto file = Load(Header() + EmdData() + "\r\n" + Refund() + "\r\n\r\nPF:   25.00\r\n" + EmdData() + "\r\n");
  // The second EMD line ends the refund's key lines, and the PF value before it is kept.
  EXPECT_EQ(file->EMDDataItems().Count(), 2);
  ASSERT_EQ(file->RefundItems().Count(), 1);
  EXPECT_EQ(file->RefundItems().First().PenaltyFee(), Currency::FromRaw(250000));
}

// A short hotel line (type "7", 50 columns).
std::string ShortHotel(const std::string& name = "HOLIDAY INN", const std::string& departure = "05JAN") {
  // After A167: itinerary 01, arrival date, a 2-character code, a 4-character city, status, a
  // 5-character departure day and month, 3-digit nights, a 20-character name and a 1-digit room
  // count, 50 columns in all; NOT KEPT lies past them.
  return "A167" + std::string("01") + "28DEC25" + "HI" + "LON " + "HK" + departure + "008" + Pad(name, 20) + "1" +
         "NOT KEPT";
}

// A long hotel line (type "A", 119 columns).
std::string LongHotel() {
  // The long line adds a property number, a one-character field, telephone and fax of 17 each,
  // rate type, rooms, room type, room rate type, people and a 20-character location, 119 columns
  // in all.
  return "A16A" + std::string("02") + "28DEC25" + Pad("PROP01", 6) + "HI" + "LON " + "Y" + "HK" + "05JAN" + "008" +
         Pad("HOLIDAY INN", 20) + Pad("0207 1234567", 17) + Pad("0207 7654321", 17) + "R" + "1" + "KNG" + "RAC" + "2" +
         Pad("CITY CENTRE", 20) + "NOT KEPT";
}

// A car line (138 columns).
std::string CarLine(const std::string& returnDay = "15MAR") {
  // After A168: itinerary, pickup date, a 12-character company, status, a 5-character return day,
  // 3-digit days, a 4-character location code, a 2-character code, the car type, a digit, a
  // 26-character pickup location, a second 26-character location and a 40-character phone, 138
  // columns.
  return "A168" + std::string("01") + "10MAR26" + Pad("HERTZ", 12) + "HK" + returnDay + "005" + "LHR " + "ZE" + "ECMN" +
         "1" + Pad("HEATHROW T5", 26) + Pad("GATWICK", 26) + Pad("0208 1234567", 40) + "NOT KEPT";
}

// A tour line (63 columns); tour type "S" and vendor "ZZ" mark a rail segment.
std::string TourLine(const std::string& arrival, const std::string& returnDay,
                     const std::string& typeAndVendor = "TAB") {
  // After A166: itinerary, arrival date, tour type and vendor code, a 32-character vendor name,
  // city, status, return day, 3-digit days and a unit count, 63 columns.
  return "A166" + std::string("01") + arrival + typeAndVendor + Pad("VENDOR", 32) + "LON " + "HK" + returnDay + "075" +
         "2" + "NOT KEPT";
}

// The TDateTime a date field is expected to read as.
platform::TDateTime Day(int year, int month, int day) { return platform::EncodeDate(year, month, day); }

TEST(MIRFile, HotelLinesShortAndLong) {
  // One short and one long hotel; the A00 after them shows the text past the fixed columns opens
  // no section.
  const auto file = Load(Header() + ShortHotel() + "\r\n" + LongHotel() + "\r\nA00NEXT\r\n");
  ASSERT_EQ(file->AuxiliarySegments().Count(), 2);
  const auto& shortHotel = dynamic_cast<const TMIRHotel&>(file->AuxiliarySegments().First());
  EXPECT_EQ(shortHotel.SegmentType(), "7");
  EXPECT_EQ(shortHotel.ItineraryNumber(), 1);
  EXPECT_EQ(shortHotel.ArrivalDate(), Day(2025, 12, 28));
  // The departure "05JAN" after an arrival on 28 December is in the next year.
  EXPECT_EQ(shortHotel.DepartureDate(), Day(2026, 1, 5));
  EXPECT_EQ(shortHotel.NumNights(), 8);
  EXPECT_EQ(shortHotel.HotelName(), "HOLIDAY INN");
  EXPECT_EQ(shortHotel.NumRooms(), 1);
  // The short line has no people count, yet reads one person.
  EXPECT_EQ(shortHotel.NumPeople(), 1);
  // Fields the short line has no columns for stay empty.
  for (const std::string& empty :
       {shortHotel.PropertyNumber(), shortHotel.HotelTel(), shortHotel.HotelFax(), shortHotel.RateType(),
        shortHotel.RoomType(), shortHotel.RoomRateType(), shortHotel.Location()})
    EXPECT_EQ(empty, "");
  const auto& longHotel = dynamic_cast<const TMIRHotel&>(file->AuxiliarySegments().Last());
  EXPECT_EQ(longHotel.SegmentType(), "A");
  EXPECT_EQ(longHotel.PropertyNumber(), "PROP01");
  EXPECT_EQ(longHotel.Status(), "HK");
  EXPECT_EQ(longHotel.HotelTel(), "0207 1234567");
  EXPECT_EQ(longHotel.HotelFax(), "0207 7654321");
  EXPECT_EQ(longHotel.RateType(), "R");
  EXPECT_EQ(longHotel.RoomType(), "KNG");
  EXPECT_EQ(longHotel.RoomRateType(), "RAC");
  EXPECT_EQ(longHotel.NumPeople(), 2);
  // The location keeps its padding, while the hotel name is trimmed.
  EXPECT_EQ(longHotel.Location(), Pad("CITY CENTRE", 20));
  EXPECT_EQ(file->CustomerRemarks().Count(), 1);
}

TEST(MIRFile, HotelOptionalLines) {
  // OD- and O1- lines carry optional data; FF: is free-form data for itinerary 01; CF: a
  // confirmation; DF: an itinerary number, the flag Y, 12-character accounting data, a currency, a
  // 12-character amount, a dash and free text; W-: an address split at @.
  const std::string lines =
      "OD-/H-GRAND HOTEL/P-12345/RT-GBP120.00/NM-SMITH JOHN MR/G-VI4111111111111111EXP1227\r\n"
      "O1-RQ-USD99.50/-ABC/ABC-/A-B-C/\"Q/R\"\r\n"
      "FF:01X PCPOR777 DRDIRECTIONS \"QUOTED TEXT\"/LAST\r\n"
      "CF:02 CONF123 \r\n"
      "DF:03Y" +
      Pad("ACCT", 12) + "GBP" + "      120.00" + "-" + "FREE FORM\r\n" + "W-:04 1 HIGH ST@LONDON@ W1 1AA\r\n" +
      "A00NEXT\r\n";
  const auto file = Load(Header() + LongHotel() + "\r\n" + lines);
  ASSERT_EQ(file->AuxiliarySegments().Count(), 1);
  const auto& hotel = dynamic_cast<const TMIRHotel&>(file->AuxiliarySegments().First());
  // The OD- and O1- texts are joined with a /, each without its key.
  EXPECT_EQ(hotel.OptionalData(),
            "H-GRAND HOTEL/P-12345/RT-GBP120.00/NM-SMITH JOHN MR/G-VI4111111111111111EXP1227/"
            "RQ-USD99.50/-ABC/ABC-/A-B-C/\"Q/R\"");
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 0; i < hotel.OptionalDataList().Count(); ++i)
    records.emplace_back(hotel.OptionalDataList().Items(i).Marker(), hotel.OptionalDataList().Items(i).Data());
  // A piece splits at its first dash into marker and data, but not when the dash opens or closes
  // it: -ABC and ABC- keep no marker, A-B-C gives A and B-C. The / inside quotes does not split a
  // piece, and the quoted piece has no marker.
  const std::vector<std::pair<std::string, std::string>> expected = {{"H", "GRAND HOTEL"},
                                                                     {"P", "12345"},
                                                                     {"RT", "GBP120.00"},
                                                                     {"NM", "SMITH JOHN MR"},
                                                                     {"G", "VI4111111111111111EXP1227"},
                                                                     {"RQ", "USD99.50"},
                                                                     {"", "-ABC"},
                                                                     {"", "ABC-"},
                                                                     {"A", "B-C"},
                                                                     {"", "\"Q/R\""}};
  EXPECT_EQ(records, expected);
  // The optional records win over the segment line; the free-form property
  // number comes last.
  EXPECT_EQ(hotel.HotelName(), "GRAND HOTEL");
  EXPECT_EQ(hotel.PropertyNumber(), "777");
  // RT-GBP120.00 splits into its three-letter currency and the amount 120.00, 1200000
  // ten-thousandths; RQ- likewise gives USD 99.50.
  EXPECT_EQ(hotel.RateAmount(), Currency::FromRaw(1200000));
  EXPECT_EQ(hotel.RateCurrency(), "GBP");
  EXPECT_EQ(hotel.QuoteAmount(), Currency::FromRaw(995000));
  EXPECT_EQ(hotel.QuoteCurrency(), "USD");
  // G- names a card here, and the guarantee amount stays the default Currency.
  EXPECT_EQ(hotel.GuaranteeAmount(), Currency());
  // NM-SMITH JOHN MR splits at blanks into last name, first name and title.
  EXPECT_EQ(hotel.GuestLastName(), "SMITH");
  EXPECT_EQ(hotel.GuestFirstName(), "JOHN");
  EXPECT_EQ(hotel.GuestTitle(), "MR");
  EXPECT_TRUE(hotel.Guarantee());
  // G-VI4111111111111111EXP1227 gives card code VI, the digits before EXP, and expiry month 12 of
  // 2027.
  EXPECT_EQ(hotel.GuaranteeCcType(), "VI");
  EXPECT_EQ(hotel.GuaranteeCcNum(), "4111111111111111");
  EXPECT_EQ(hotel.GuaranteeCcExpMonth(), 12);
  EXPECT_EQ(hotel.GuaranteeCcExpYear(), 2027);
  EXPECT_EQ(hotel.FFItineraryNumber(), 1);
  // The free-form data is the text after FF:01X, its leading blank kept.
  EXPECT_EQ(hotel.FreeFormData(), " PCPOR777 DRDIRECTIONS \"QUOTED TEXT\"/LAST");
  std::vector<std::pair<std::string, std::string>> freeForm;
  for (int i = 0; i < hotel.FreeFormDataList().Count(); ++i)
    freeForm.emplace_back(hotel.FreeFormDataList().Items(i).Marker(), hotel.FreeFormDataList().Items(i).Data());
  const std::vector<std::pair<std::string, std::string>> expectedFreeForm = {
      {"PCPOR", "777"}, {"DR", "DIRECTIONS"}, {"??", "QUOTED TEXT"}, {"??", "LAST"}};
  EXPECT_EQ(freeForm, expectedFreeForm);
  // The confirmation number is trimmed of its blanks.
  EXPECT_EQ(hotel.ConfirmationNumber(), "CONF123");
  EXPECT_EQ(hotel.DPAccountingData(), Pad("ACCT", 12));
  EXPECT_EQ(hotel.DPAmount(), Currency::FromRaw(1200000));
  // The Y after DF:03 sets the received flag.
  EXPECT_TRUE(hotel.DPRecieved());
  EXPECT_EQ(hotel.DPFreeForm(), "FREE FORM");
  // The W- address text after its two-digit itinerary number, its leading blank kept.
  EXPECT_EQ(hotel.WAddressPhone(), " 1 HIGH ST@LONDON@ W1 1AA");
  // With an "H" record every address part stays an address line.
  EXPECT_EQ(hotel.HotelAddress(), (std::vector<std::string>{"1 HIGH ST", "LONDON", "W1 1AA"}));
  EXPECT_EQ(file->CustomerRemarks().Count(), 1);
}

TEST(MIRFile, HotelAddressAndTelephone) {
  const struct {
    const char* name;
    std::string segmentName;
    std::string addressLine;
    const char* hotelName;
    std::vector<std::string> address;
    const char* tel;
  } cases[] = {
      {"no name: the first part names the hotel",
       "",
       "W-:01THE HOTEL@1 HIGH ST@LONDON",
       "THE HOTEL",
       {"1 HIGH ST", "LONDON"},
       ""},
      {"a name from the segment line",
       "HOLIDAY INN",
       "W-:01THE HOTEL@1 HIGH ST",
       "HOLIDAY INN",
       {"THE HOTEL", "1 HIGH ST"},
       ""},
      {"\"*\" separates without \"@\"; a telephone after *TEL",
       "HOLIDAY INN",
       "W-:011 HIGH ST*TEL-0123 456789*FAX-999",
       "HOLIDAY INN",
       {"1 HIGH ST", "TEL-0123 456789", "FAX-999"},
       "0123 456789"},
      {"no separator: one line", "", "W-:01 1 HIGH STREET ", "", {"1 HIGH STREET"}, ""},
      {"*TEL without digits", "X", "W-:01A*TEL-NONE", "X", {"A", "TEL-NONE"}, ""},
      {"an empty address", "X", "W-:01   ", "X", {}, ""},
      {"empty pieces are no lines", "X", "W-:01@1 HIGH ST@ @@LONDON@", "X", {"1 HIGH ST", "LONDON"}, ""},
      {"an empty first piece still names the hotel", "", "W-:01@1 HIGH ST", "", {"1 HIGH ST"}, ""},
  };
  // Without a hotel name from the segment line, the first address piece names the hotel and the
  // rest are lines; with one, every piece is a line. Without @, * separates pieces, and digits
  // after *TEL- become the telephone. Pieces are trimmed, and empty or blank ones give no line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each address line follows a short hotel built with the case's name.
    const auto file = Load(Header() + ShortHotel(c.segmentName) + "\r\n" + c.addressLine + "\r\n");
    ASSERT_EQ(file->AuxiliarySegments().Count(), 1);
    const auto& hotel = dynamic_cast<const TMIRHotel&>(file->AuxiliarySegments().First());
    EXPECT_EQ(hotel.HotelName(), c.hotelName);
    EXPECT_EQ(hotel.HotelAddress(), c.address);
    EXPECT_EQ(hotel.HotelTel(), c.tel);
  }
}

TEST(MIRFile, HotelGuaranteeTexts) {
  const struct {
    const char* text;
    bool result;
    const char* code;
    const char* number;
    int month;
    int year;
    const char* freeText;
  } cases[] = {
      {"VI4111111111111111EXP1227", true, "VI", "4111111111111111", 12, 2027, ""},
      {"EXPAB27", true, "", "", 1, 2027, ""},
      {"12 ROOMS GUARANTEED", true, "", "", 1, 2000, "12 ROOMS GUARANTEED"},
      {"AGENCY GUARANTEE", true, "AG", "ENCY GUARANTEE", 1, 2000, ""},
      {"1.5 NIGHTS", true, "", "", 1, 2000, "1.5 NIGHTS"},
      {"VI4111EXP12270", true, "VI", "4111", 1, 2000, ""},
      {"VI4111EXP99X9", true, "VI", "4111", 99, 2000, ""},
      {"CA5500EXP0630", true, "CA", "5500", 6, 2030, ""},
      {"", false, "?", "?", 0, 0, "?"},
  };
  // Texts opening with a digit are kept whole as free text. Otherwise the text before EXP, or the
  // whole text without one, gives a two-character card code and the rest as number, even for
  // AGENCY GUARANTEE. Four digits after EXP give month and year, 1227 being December 2027; a month
  // that is no number reads 1, five digits read neither, and a year that is no number leaves 2000.
  // Where nothing is read, month 1 and year 2000 stand.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each field starts as ? or 0, so the checks show which ones the parser wrote: an empty text
    // returns false and writes none.
    THotelGuaranteeDetails details{"?", "?", 0, 0, "?"};
    EXPECT_EQ(ParseHotelGuarantee(c.text, details), c.result);
    EXPECT_EQ(details.CardCode, c.code);
    EXPECT_EQ(details.CardNumber, c.number);
    EXPECT_EQ(details.ExpiryMonth, c.month);
    EXPECT_EQ(details.ExpiryYear, c.year);
    EXPECT_EQ(details.FreeText, c.freeText);
  }
  // An empty guarantee piece leaves the hotel unguaranteed.
  const auto file = Load(Header() + ShortHotel() + "\r\nOD-G-/NM-DOE\r\n");
  const auto& hotel = dynamic_cast<const TMIRHotel&>(file->AuxiliarySegments().First());
  EXPECT_FALSE(hotel.Guarantee());
  EXPECT_EQ(hotel.GuestLastName(), "DOE");
  EXPECT_EQ(hotel.GuestFirstName(), "");
}

TEST(MIRFile, CarAndTourDates) {
  const struct {
    const char* name;
    std::string line;
    platform::TDateTime start;
    platform::TDateTime end;
  } cases[] = {
      {"a car returning in the same month", CarLine(), Day(2026, 3, 10), Day(2026, 3, 15)},
      {"a car return with a dash is no date", CarLine("02-15"), Day(2026, 3, 10), 0},
      {"a blank car return", CarLine("     "), Day(2026, 3, 10), 0},
      {"a tour returning in an earlier month is in the next year", TourLine("20NOV25", "03FEB"), Day(2025, 11, 20),
       Day(2026, 2, 3)},
      {"a tour returning in its own month", TourLine("20NOV25", "20NOV"), Day(2025, 11, 20), Day(2025, 11, 20)},
      {"a blank tour return", TourLine("20NOV25", "     "), Day(2025, 11, 20), 0},
  };
  // A return day in the pickup's or arrival's month is in the same year; an earlier month is in
  // the next year, 03FEB after 20NOV25 giving 3 February 2026. A dash or blanks give no date, read
  // as 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = Load(Header() + c.line + "\r\nA00NEXT\r\n");
    ASSERT_EQ(file->AuxiliarySegments().Count(), 1);
    EXPECT_EQ(file->CustomerRemarks().Count(), 1);
    // The segment's class picks the checks: car fields for TMIRCar, tour fields otherwise.
    if (const auto* car = dynamic_cast<const TMIRCar*>(&file->AuxiliarySegments().First())) {
      EXPECT_EQ(car->PickupDate(), c.start);
      EXPECT_EQ(car->ReturnDate(), c.end);
      EXPECT_EQ(car->RentalCompany(), "HERTZ");
      EXPECT_EQ(car->NumDays(), 5);
      EXPECT_EQ(car->CarType(), "ECMN");
      EXPECT_EQ(car->PickupLocation(), "HEATHROW T5");
      EXPECT_EQ(car->PickupPhone(), "0208 1234567");
    } else {
      const auto& tour = dynamic_cast<const TMIRTour&>(file->AuxiliarySegments().First());
      EXPECT_EQ(tour.ClassName(), "TMIRTour");
      EXPECT_EQ(tour.ArrivalDate(), c.start);
      EXPECT_EQ(tour.ReturnDate(), c.end);
      EXPECT_EQ(tour.VendorName(), Pad("VENDOR", 32));
      EXPECT_EQ(tour.NumDays(), 75);
      EXPECT_EQ(tour.NumUnits(), 2);
    }
  }
}

TEST(MIRFile, AuxiliarySegmentTypes) {
  const std::string remark = "A14X*GRL#TXN01#1#CD#DATA\r\n";
  // The R/ line splits at /: type, owner, version, transaction, rail segment number, booking
  // reference, origin, destination, three fields not checked here, and the class of travel.
  const std::string railData = "R/GRL/2.5/TXN01/3/BOOKREF/LONDON/PARIS/SOF/SUPER OFF PEAK/R/STANDARD\r\n";
  const struct {
    const char* name;
    std::string body;
    const char* segmentClass;  // null: no segment
  } cases[] = {
      {"type 6 marked SZZ without a third-party remark is a tour",
       TourLine("20NOV25", "03FEB", "SZZ") + "\r\n" + railData, "TMIRTour"},
      {"type 6 marked SZZ after a third-party remark is rail",
       remark + TourLine("20NOV25", "03FEB", "SZZ") + "\r\n" + railData, "TMIRTravelPortRail"},
      {"an unmarked tour after a remark stays a tour", remark + TourLine("20NOV25", "03FEB") + "\r\n", "TMIRTour"},
      {"type 5 marked SZZ after a LOCO remark is rail",
       "A14FT-#LCC01#XABCDATA\r\n" + TourLine("20NOV25", "03FEB", "SZZ").replace(3, 1, "5") + "\r\n" + railData,
       "TMIRTravelPortRail"},
      {"type B is a car", "A16B" + CarLine().substr(4) + "\r\n", "TMIRCar"},
      {"a lower-case type gives no segment", "A16a" + LongHotel().substr(4) + "\r\n", nullptr},
      {"an unknown type gives no segment", "A16X" + LongHotel().substr(4) + "\r\n", nullptr},
      // Mended: the rest of an unknown type's line is skipped, so a label
      // inside it never opens a section.
      {"an unknown type skips the rest of its line", "A16X SEE A00 FOR DETAILS\r\n", nullptr},
  };
  // A type 6 line marked SZZ is rail only after a third-party remark, and after a LOCO remark a
  // type 5 line so marked is rail too. B is a car, and a lower-case or unknown type gives no
  // segment; the A00 after each case must still be read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = Load(Header() + c.body + "A00NEXT\r\n");
    ASSERT_EQ(file->AuxiliarySegments().Count(), c.segmentClass != nullptr ? 1 : 0);
    EXPECT_EQ(file->CustomerRemarks().Count(), 1);
    if (c.segmentClass != nullptr) {
      EXPECT_EQ(file->AuxiliarySegments().First().ClassName(), c.segmentClass);
    }
  }

  // Mended: a label with less than the look-ahead after it at the end of the
  // text gives no segment, where the look-ahead failed the file.
  EXPECT_EQ(Load(Header() + "A16")->AuxiliarySegments().Count(), 0);
  // An unknown type with only its line end after it gives none either.
  EXPECT_EQ(Load(Header() + "A16X\r\n")->AuxiliarySegments().Count(), 0);

  const auto file = Load(Header() + remark + TourLine("20NOV25", "03FEB", "SZZ") + "\r\n" + railData);
  const auto& rail = dynamic_cast<const TMIRTravelPortRail&>(file->AuxiliarySegments().First());
  EXPECT_EQ(rail.SegmentType(), "R");
  EXPECT_EQ(rail.SoftwareOwner(), "GRL");
  // Version 2.5 reads 25000 ten-thousandths.
  EXPECT_EQ(rail.SoftwareVersion(), Currency::FromRaw(25000));
  EXPECT_EQ(rail.TransactionNumber(), "TXN01");
  EXPECT_EQ(rail.RailSegmentNumber(), 3);
  EXPECT_EQ(rail.BookingReference(), "BOOKREF");
  EXPECT_EQ(rail.OriginLocation(), "LONDON");
  EXPECT_EQ(rail.DestinationLocation(), "PARIS");
  EXPECT_EQ(rail.ClassOfTravel(), "STANDARD");
  // The rail return date comes from the tour line: 03FEB after 20NOV25 is 3 February 2026.
  EXPECT_EQ(rail.ReturnDate(), Day(2026, 2, 3));

  // A version and segment number that are no numbers read 1.
  const auto odd = Load(Header() + remark + TourLine("20NOV25", "03FEB", "SZZ") + "\r\nR/GRL/V2/T/X/B/O/D/F/N/J/C\r\n");
  const auto& oddRail = dynamic_cast<const TMIRTravelPortRail&>(odd->AuxiliarySegments().First());
  // 10000 ten-thousandths is 1.00.
  EXPECT_EQ(oddRail.SoftwareVersion(), Currency::FromRaw(10000));
  EXPECT_EQ(oddRail.RailSegmentNumber(), 1);
}

TEST(MIRFile, AuxiliarySegmentFailures) {
  const std::string remark = "A14X*GRL#TXN01#1#CD#DATA\r\n";
  const struct {
    const char* name;
    std::string body;
    const char* logged;
  } cases[] = {
      {"a hotel departure day that is no number", ShortHotel("X", "XXJAN") + "\r\n", "A16 Hotel object load failed"},
      {"a car return day that is no number", CarLine("XXMAR") + "\r\n", "A16 Car object load failed"},
      {"a car line cut by the end of the text", CarLine().substr(0, 60), "A16 Car object load failed"},
      {"rail data cut by the end of the text", remark + TourLine("20NOV25", "03FEB", "SZZ") + "\r\nR/GRL/2.5",
       "TMIRTravelPortRail.LoadRailSegmentData: -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case leaves a log naming the section that failed.
    EXPECT_TRUE(Contains(LoadFails(Header() + c.body), c.logged));
  }
}

TEST(MIRUnassociatedSegment, TakesItsNumberAndTypeFromItsText) {
  TMIRFile file;
  // The text's first two characters are the itinerary number and the third the segment type.
  const TMIRUnassociatedSegment segment(file, "07U", "");
  EXPECT_EQ(segment.ItineraryNumber(), 7);
  EXPECT_EQ(segment.SegmentType(), "U");
  // XY cannot convert to a number, so construction throws.
  EXPECT_THROW(TMIRUnassociatedSegment(file, "XYU", ""), platform::EConvertError);
}

TEST(MIRFile, RemarkRefundAndEMDSectionsSurviveATWPNRReload) {
  RegisterMIRReader();
  // The literal ends after \x01 because a hex escape takes every hex digit after it and A is one;
  // \x01 and \x02 are control characters inside the hotel's optional data.
  const std::string text = Header() + "A14PLAIN\r\nA14X*GRL#TXN01#2#CD#A#B\r\nA14FT-#LCC01#XABCD/E\r\n" + LongHotel() +
                           "\r\nOD-H-GR\x01"
                           "AND/RT-GBP1\x02.00/NM-DOE JOHN/G-AGENCY\r\nFF:01XPCPOR12 DRX\r\n" +
                           "W-:01A@@B@\r\n" + ShortHotel("", "05JAN") + "\r\nW-:02NAME@ADDRESS\r\n" + CarLine() +
                           "\r\nCF:01 C1\r\n" + TourLine("20NOV25", "03FEB", "SZZ") +
                           "\r\nR/GRL/2.5/TXN01/3/BOOKREF/LONDON/PARIS/SOF/SUPER OFF PEAK/R/STANDARD\r\n" + Refund() +
                           "\r\n\r\nBF:GBP  100.00XT:   10.00GB\r\nIT:   10.00GB\r\n" + EmdData() + "\r\n" +
                           EmdCoupon() + "\r\nED-DATA\r\n";
  // The booking is written as TWPNR XML, loaded back from that XML, and must write the same XML
  // again.
  const std::string written = testing::LoadBooking(text, crs::crsMIR)->AsXML();
  const auto reloaded = testing::LoadBooking(written, crs::crsMIR);
  EXPECT_EQ(reloaded->AsXML(), written);
  const auto& file = dynamic_cast<const TMIRFile&>(*reloaded);
  ASSERT_EQ(file.ThirdPartyRemarks().Count(), 2);
  EXPECT_EQ(file.ThirdPartyRemarks().Items(1).ClassName(), "TMIRLOCORemark");
  EXPECT_EQ(file.TicketRemarks().First().Remarks(), "PLAIN");
  EXPECT_EQ(file.RefundItems().First().RefundTktNum(), "12512345678901");
  EXPECT_EQ(file.EMDCouponItems().First().VariableData(), "DATA");
  // The long and short hotels, the car, and the tour line marked SZZ, read as rail after the
  // remarks.
  ASSERT_EQ(file.AuxiliarySegments().Count(), 4);
  EXPECT_EQ(file.AuxiliarySegments().Last().ClassName(), "TMIRTravelPortRail");
  // The short hotel, given no name, takes NAME from the first piece of its W- address.
  EXPECT_EQ(dynamic_cast<const TMIRHotel&>(file.AuxiliarySegments().Items(1)).HotelName(), "NAME");
  // Control characters of the optional data, which TWPNR leaves out, are no
  // part of the values taken from it.
  const auto& hotel = dynamic_cast<const TMIRHotel&>(file.AuxiliarySegments().First());
  // GR\x01AND gives GRAND, and GBP1\x02.00 an amount of 1.00.
  EXPECT_EQ(hotel.HotelName(), "GRAND");
  EXPECT_EQ(hotel.RateAmount(), Currency::FromRaw(10000));
}

}  // namespace
}  // namespace kestrin::readers
