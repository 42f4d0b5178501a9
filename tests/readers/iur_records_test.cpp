#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/iur_accounting.h"
#include "readers/iur_file.h"
#include "readers/iur_records.h"
#include "readers/iur_test_support.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using iur_test::LoadIUR;
using platform::Currency;
using platform::EncodeDate;
using ::testing::ElementsAre;

constexpr const char* kHeader = "AA12MAR1430";

Currency Amount(double value) { return Currency::FromDouble(value); }

std::vector<int> Ints(const common::TIntList& list) {
  std::vector<int> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Items(i));
  return out;
}

// The booking fixture with text written over it at a file offset.
std::string Patched(std::size_t offset, const std::string& text) {
  std::string bytes = testing::ReadFixture("iur/booking.crlf");
  bytes.replace(offset, text.size(), text);
  return bytes;
}

// The first line of the booking fixture's M0 record starts at offset 11.
constexpr std::size_t kM0 = 11;

TIURM0ControlData& Booking(TIURFile& file) { return dynamic_cast<TIURM0ControlData&>(*file.CtrlData()); }

// ---- the file and its record loop ----

TEST(IURFile, ReadsEveryRecordOfTheBookingFixture) {
  std::vector<std::string> log;
  auto file = LoadIUR(testing::ReadFixture("iur/booking.crlf"), &log);
  EXPECT_EQ(file->GetCRSType(), crs::crsIUR);
  EXPECT_EQ(file->IURHeader().Month(), "MAR");
  EXPECT_EQ(file->GetPNRLocator(), "ABC123");
  EXPECT_DOUBLE_EQ(file->GetPNRCreationDateTime(), platform::EncodeDateTime(2024, 3, 10, 9, 30, 0, 0));
  TIURM0ControlData& m0 = Booking(*file);
  EXPECT_EQ(m0.SectionLabel(), "M0a");
  EXPECT_EQ(m0.BookingAgentSine(), "ABC");
  EXPECT_EQ(m0.IATANum(), "12345678");
  EXPECT_EQ(m0.TravelPolicyID(), "POLICY-7");
  EXPECT_EQ(m0.Received(), "RECEIVED BY JANE");
  EXPECT_EQ(file->LM1PaxInvoice().Count(), 2);
  EXPECT_EQ(file->LM2PaxTicket().Count(), 2);
  EXPECT_EQ(file->LM4Entitlement().Count(), 3);
  EXPECT_EQ(file->LM5Acc().Count(), 11);  // the unrecognised one is skipped
  EXPECT_EQ(file->LM6FareCalc().Count(), 2);
  EXPECT_THAT(log, ::testing::Contains("Unknown M5 Passenger Accounting Data format"));
  EXPECT_THAT(log, ::testing::Contains("Loading M5 Passenger Accounting Data object (Type 6.1 Ext)"));
}

TEST(IURFile, RecordLoopEdges) {
  // Only the header: loaded, no control record, empty lists.
  auto header = LoadIUR(kHeader);
  EXPECT_EQ(header->CtrlData(), nullptr);
  EXPECT_EQ(header->GetPNRLocator(), "");
  EXPECT_EQ(header->GetPNRCreationDateTime(), 0);
  EXPECT_EQ(header->LM1PaxInvoice().Count(), 0);
  // One character after the last record stops the loop.
  EXPECT_EQ(LoadIUR(std::string(kHeader) + "M")->CtrlData(), nullptr);
  // Unlisted identifiers, lower-case ones and empty lines are skipped.
  auto skipped =
      LoadIUR(std::string(kHeader) + "ZZ whatever\r\n\r\nm4 lower case\r\nM0502BR2C654321T1            01VOID1   DX");
  ASSERT_NE(skipped->CtrlData(), nullptr);
  EXPECT_EQ(skipped->GetPNRLocator(), "VOID1");
}

TEST(IURFile, AnEmptyLineBeforeARecordKeepsTheRecordWhateverTheLineEnds) {
  // A left-over line end read as an identifier steps back whether it is CR
  // or LF; taken as CR only, the LF form would lose the record after it.
  const std::string voidM0 = "M0502BR2C654321T1            01VOID1   DX";
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    const std::string e = eol;
    SCOPED_TRACE(::testing::PrintToString(e));
    auto file = LoadIUR(std::string(kHeader) + "ZZ" + e + e + voidM0 + e);
    ASSERT_NE(file->CtrlData(), nullptr);
    EXPECT_EQ(file->GetPNRLocator(), "VOID1");
    // A one-character line before the record.
    auto shortLine = LoadIUR(std::string(kHeader) + "ZZ" + e + "X" + e + voidM0 + e);
    EXPECT_EQ(shortLine->GetPNRLocator(), "VOID1");
  }
}

TEST(IURFile, ALaterControlRecordReplacesAnEarlierOne) {
  auto file = LoadIUR(std::string(kHeader) + "M0502BR2C654321T1            01FIRST   D\r\n" +
                      "M0502BR2C654321T2            01SECOND  D\r\n");
  EXPECT_EQ(file->GetPNRLocator(), "SECOND");
}

TEST(IURFile, ARecordEndingInsideAFieldEndsTheLoadAndSaysWhy) {
  EXPECT_THAT(
      iur_test::LoadCutShort(std::string(kHeader) + "ZZ\r\n\nM0502BR2C654321T1", 3),
      ElementsAre("Loading M0 Control Data object",
                  ::testing::StartsWith("An exception of type EReadError has occured"), "M0 Control object load failed",
                  ::testing::StartsWith("An unexpected error halted the loading process: ")));
}

// ---- M0 ----

TEST(IURM0, VoidRecordFields) {
  auto file = LoadIUR(testing::ReadFixture("iur/void.crlf"));
  auto& m0 = dynamic_cast<TIURM0ControlVoidData&>(*file->CtrlData());
  EXPECT_EQ(m0.SectionLabel(), "M0b");
  EXPECT_EQ(m0.TransactionType(), '5');
  EXPECT_EQ(m0.TicketNum(), "1251234567890");
  EXPECT_EQ(m0.NumTickets(), 1);
  EXPECT_EQ(m0.PNRLocator(), "VOI123");
  EXPECT_EQ(m0.DuplicateVoid(), "D");
  EXPECT_EQ(m0.AuthorizationCode(), "AUTH 778899");
  EXPECT_EQ(file->GetPNRCreationDateTime(), 0);
}

TEST(IURM0, DatesWithoutAYearArePlacedAgainstTheFileAndCreationDates) {
  struct Case {
    const char* created;
    const char* departure;
    platform::TDateTime expectedCreated, expectedDeparture;
  } cases[] = {
      // The file is dated 12 March 2024.
      {"10MAR", "15APR", EncodeDate(2024, 3, 10), EncodeDate(2024, 4, 15)},
      {"25DEC", "05JAN", EncodeDate(2023, 12, 25), EncodeDate(2024, 1, 5)},  // more than 31 days after the file
      {"11APR", "20MAR", EncodeDate(2024, 4, 11), EncodeDate(2024, 3, 20)},  // within 31 days after the file
      {"10MAR", "30JAN", EncodeDate(2024, 3, 10), EncodeDate(2025, 1, 30)},  // 40 days before: the next year
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.created + std::string(" ") + c.departure);
    auto file = LoadIUR(Patched(kM0 + 130, c.departure).replace(kM0 + 105, 5, c.created));
    TIURM0ControlData& m0 = Booking(*file);
    EXPECT_DOUBLE_EQ(m0.PNRCreationDate().AsDate(), c.expectedCreated);
    EXPECT_DOUBLE_EQ(m0.DepartureDate().AsDate(), c.expectedDeparture);
  }
}

// ---- M1 ----

TEST(IURM1, PassengerNameAndItemNumberLists) {
  auto file = LoadIUR(testing::ReadFixture("iur/booking.crlf"));
  auto& second = dynamic_cast<TIURM1PaxInv&>(file->LM1PaxInvoice().GetItem(1));
  EXPECT_EQ(second.ItemNum(), 2);
  EXPECT_EQ(second.PaxName().Surname(), "DOE");
  EXPECT_EQ(second.PaxName().Title(), "MRS");
  EXPECT_EQ(second.PaxName().Unformatted().size(), 64u);
  EXPECT_EQ(second.PassengerManNum(), "MAN-2");
  EXPECT_THAT(Ints(second.M3ItemNumbers()), ElementsAre(1));
  EXPECT_THAT(Ints(second.M7ItemNumbers()), ElementsAre(1, 2));
  EXPECT_THAT(Ints(second.M8ItemNumbers()), ElementsAre());  // its line is read even so
  EXPECT_THAT(Ints(second.M9ItemNumbers()), ElementsAre(1));
  auto& first = dynamic_cast<TIURM1PaxInv&>(file->LM1PaxInvoice().GetItem(0));
  EXPECT_THAT(Ints(first.M3ItemNumbers()), ElementsAre(1, 2));
}

// ---- M2 ----

TEST(IURM2, AmountFields) {
  struct Case {
    const char* field;
    const char* area;
    const char* code;
    double amount;
    char letter;
  } cases[] = {
      {"GBP00123.45", "", "GBP", 123.45, '5'},  // the last digit is no code letter: see below
      {"USD0123.00A", "", "USD", 123, 'A'},       {"USD0123.00 ", "", "USD", 123, ' '},
      {"BULK FARE  ", "BULK FARE  ", "", 0, ' '}, {"EUR  -12.5 ", "", "EUR", -12.5, ' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TIURAmountField field = DecodeIURAmountField(c.field);
    EXPECT_EQ(field.area, c.area);
    EXPECT_EQ(field.currencyCode, c.code);
    EXPECT_EQ(field.amount, Amount(c.amount));
    EXPECT_EQ(field.code, c.letter == '5' ? ' ' : c.letter);
  }
}

TEST(IURM2, TaxFields) {
  struct Case {
    const char* field;
    const char* id;
    double amount;
  } cases[] = {
      {"GB0012.50", "GB", 12.5}, {"0012.50XT", "XT", 12.5}, {"PD012.5XT", "XT", 12.5},
      {"P0012.5XT", "XT", 12.5}, {"         ", "  ", 0},    {"GBxxxx.50", "GB", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TIURTaxAmount tax = DecodeIURTaxAmount(c.field);
    EXPECT_EQ(tax.id, c.id);
    EXPECT_EQ(tax.amount, Amount(c.amount));
  }
}

TEST(IURM2, TicketFieldsSignsAndCommission) {
  auto file = LoadIUR(testing::ReadFixture("iur/booking.crlf"));
  auto& first = dynamic_cast<TIURM2PaxTicket&>(file->LM2PaxTicket().GetItem(0));
  EXPECT_EQ(first.FareCurrencyCode(), "GBP");
  EXPECT_EQ(first.FareAmount(), Amount(123.45));
  EXPECT_EQ(first.Tax2(), Amount(-30));  // its sign is '-'
  EXPECT_EQ(first.TotalFareCode(), 'A');
  EXPECT_TRUE(first.GrossPercentage());
  EXPECT_EQ(first.CommissionPercent(), Amount(10));
  EXPECT_EQ(first.Commission(), Amount(-12.35));
  EXPECT_THAT(Ints(first.M4EntitlementNums()), ElementsAre(1, 2));
  EXPECT_EQ(first.OriginalIssue(), "ORIG 125-1234567890");  // trimmed
  EXPECT_EQ(first.SCNforATB(), "SCN0001");
  auto& second = dynamic_cast<TIURM2PaxTicket&>(file->LM2PaxTicket().GetItem(1));
  EXPECT_EQ(second.FareArea(), "BULK FARE  ");
  EXPECT_EQ(second.Fare(), Currency{});
  EXPECT_EQ(second.TotalFare(), Amount(-123));
  EXPECT_FALSE(second.GrossPercentage());
}

TEST(IURM2, FormsOfPayment) {
  struct Case {
    const char* text;
    bool result;
    int code;
    const char* type;
    const char* number;
    const char* expiry;
    const char* gr;
  } cases[] = {
      {"CCVI4111111111111111/01/25", true, 1, "VI", "4111111111111111", "01/25", ""},
      {"CCVI4111111111111111/0125", true, 1, "VI", "4111111111111111", "", ""},
      {"*CCVI4111111111111111/01/25", true, 1, "VI", "4111111111111111", "01/25", ""},
      {"CCAX378282246310005#12/26XYZ", true, 1, "AX", "378282246310005", "12/26", ""},
      {"VI#12/45", true, 1, "VI", "", "12/45", ""},  // '/' three after '#': a card
      {"GR12345678#MORE", true, 4, "", "", "", "GR12345678"},
      {"MR", true, 2, "", "", "", ""},
      {"MA CASH", true, 3, "", "", "", ""},
      {"XX", true, 0, "", "", "", ""},
      {"C", false, 0, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TIURM2FOPExtended fop;
    fop.SetUnformatted(c.text);
    EXPECT_EQ(fop.Extract(), c.result);
    EXPECT_EQ(fop.FOPCode(), c.code);
    EXPECT_EQ(fop.CCType(), c.type);
    EXPECT_EQ(fop.CCNum(), c.number);
    EXPECT_EQ(fop.CCExp(), c.expiry);
    EXPECT_EQ(fop.GRRef(), c.gr);
  }
}

// ---- M4 ----

TEST(IURM4, ASegmentIsReadOnlyWithoutAnItemNumber) {
  auto file = LoadIUR(testing::ReadFixture("iur/booking.crlf"));
  auto& numbered = dynamic_cast<TIURM4Entitlement&>(file->LM4Entitlement().GetItem(0));
  EXPECT_EQ(numbered.ItemNum(), 1);
  EXPECT_EQ(numbered.CarrierCode(), "");
  EXPECT_EQ(numbered.FareByLeg(), Amount(250));
  auto& blank = dynamic_cast<TIURM4Entitlement&>(file->LM4Entitlement().GetItem(1));
  EXPECT_EQ(blank.ItemNum(), -1);
  EXPECT_EQ(blank.CarrierCode(), "BA");
  EXPECT_EQ(blank.DepartCityCode(), "LHR");
  EXPECT_EQ(blank.ArrCityName(), "NEW YORK         ");
  auto& letters = dynamic_cast<TIURM4Entitlement&>(file->LM4Entitlement().GetItem(2));
  EXPECT_EQ(letters.ItemNum(), -1);
  EXPECT_EQ(letters.FareByLeg(), Currency{});  // not a number
}

// ---- M5 ----

TEST(IURM5, Classifier) {
  struct Case {
    const char* line;
    TIURM5Kind kind;
  } cases[] = {
      {"M50101 TBA#1234567890/0/1/2/ONE/CA/1/", TIURM5Kind::Type1},
      {"M50101 TBA-1234567890/0/1/2/ONE/CA/1/EMD", TIURM5Kind::TypeEMD},
      {"M50101 TBA@1234567890/0/1/2/ONE/CA/1/", TIURM5Kind::Type3},
      {"M50101 RBA-ABC/DIS/1/2/ONE/", TIURM5Kind::Type62},  // offset 10 '-' but type R
      {"M50101 BBA    /XXX/1/", TIURM5Kind::Type62},
      {"M50101 SBA    /BLK/1/", TIURM5Kind::Type62},
      {"M50101 RBA    /SVC/1/", TIURM5Kind::Type61Ext},
      {"M50101 SBA    /SVC/1/", TIURM5Kind::Type61},
      {"M50101 TBA/12345678/0/ONE/CA", TIURM5Kind::Type2},
      {"M50101 RBA/12345678/0/ONE/A/B/C/D/E", TIURM5Kind::Type4},  // four slashes after the marker
      {"M50101 RBA/12345678/0/ONE/A/B/C/D", TIURM5Kind::Type5},    // three
      {"M50101 XACO/12345678/0/ALL/A", TIURM5Kind::Type7},
      {"M50101 XHTL/12345678/0/PER/A", TIURM5Kind::Type8},
      {"M50101 TBA/12345678/0/NONE", TIURM5Kind::Unknown},
      {"M5", TIURM5Kind::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyIURM5Line(c.line), c.kind) << c.line;
}

std::unique_ptr<TIURFile> LoadM5(const std::string& body) {
  return LoadIUR(std::string(kHeader) + "M5" + body + "\r\n");
}

TEST(IURM5, PassengerLinks) {
  for (const auto& [link, expected] :
       std::vector<std::pair<std::string, int>>{{"01", 1}, {"AA", -1}, {"PP", -2}, {"XX", -3}, {"  ", -3}}) {
    auto file = LoadM5("01" + link + " TBA#1/0/100/1/ONE/CA/1/RT/");
    ASSERT_EQ(file->LM5Acc().Count(), 1) << link;
    EXPECT_EQ(dynamic_cast<TIURM5Base&>(file->LM5Acc().GetItem(0)).M1Link(), expected) << link;
  }
}

TEST(IURM5, TheTaxCountDecidesHowManyTaxesAreRead) {
  struct Case {
    const char* taxes;
    const char* tax2;
    const char* tax3;
    const char* calculation;
  } cases[] = {
      {"1.00", "", "", "ONE"},
      {"1.00/2.00", "2.00", "", "ONE"},
      {"1.00/2.00/3.00", "2.00", "3.00", "ONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taxes);
    auto file = LoadM5(std::string("0101 TBA#1/0/100/") + c.taxes + "/ONE/CA/1/RT/");
    auto& m5 = dynamic_cast<TIURM5Type1&>(file->LM5Acc().GetItem(0));
    EXPECT_EQ(m5.Tax1().Source(), "1.00");
    EXPECT_EQ(m5.Tax2().Source(), c.tax2);
    EXPECT_EQ(m5.Tax3().Source(), c.tax3);
    EXPECT_EQ(m5.Calculation(), c.calculation);
  }
}

TEST(IURM5, TheTaxCountStopsAtTheEndOfItsLine) {
  // The fields after the first tax, up to the calculation marker; a marker
  // only in a later line (a later record) is never reached.
  struct Case {
    const char* text;
    int count;
  } cases[] = {
      {"1.00/2.00/ONE/", 2},       {"ONE/", 0},      {"1.00/PER/", 1}, {"1.00/2.00\r\nXX/ONE/\r\n", 1},
      {"1.00/2.00\nXX/ONE/\n", 1}, {"1.00/2.00", 1},  // the text ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    auto file = LoadIUR(std::string(kHeader) + "\r\n" + c.text);
    TIURM5Type1 m5(*file, "M51");
    file->SetPosition(13);
    EXPECT_EQ(m5.CountTaxFields(), c.count);
    EXPECT_EQ(file->GetPosition(), 13);
  }
}

TEST(IURM5, ValueTexts) {
  TIURValueField commission;
  commission.SetSourceText("10P");
  EXPECT_EQ(commission.Amount(), Amount(10));
  EXPECT_TRUE(commission.Percentage());
  EXPECT_EQ(commission.GetValue(Amount(250)), Amount(25));
  commission.SetSourceText("abc");
  EXPECT_EQ(commission.Amount(), Currency{});
  EXPECT_FALSE(commission.Percentage());

  TIURCurrencyValueField fare;
  fare.SetSourceText("GBP250.00");
  EXPECT_EQ(fare.CurrencyCode(), "GBP");
  EXPECT_EQ(fare.Amount(), Amount(250));
  EXPECT_EQ(fare.Source(), "GBP250.00");
  fare.SetSourceText("250.00");
  EXPECT_EQ(fare.CurrencyCode(), "GBP");  // left as it was
  EXPECT_EQ(fare.Amount(), Amount(250));
  // Control characters, which TWPNR leaves out, do not count: the code is
  // the one the text read back from TWPNR gives.
  TIURCurrencyValueField noisy;
  noisy.SetSourceText(std::string("\x01\0\0USD12.00", 11));
  EXPECT_EQ(noisy.Source(), "USD12.00");
  EXPECT_EQ(noisy.CurrencyCode(), "USD");
  EXPECT_EQ(noisy.Amount(), Amount(12));

  struct TaxCase {
    const char* text;
    double amount;
    char code;
    bool percentage;
  } taxes[] = {
      {"12.50GB", 12.5, 'G', false}, {"5P", 5, ' ', true},  {"3XP", 3, 'X', true},
      {"12.50", 12.5, ' ', false},   {"7X", 7, 'X', false},
  };
  for (const TaxCase& c : taxes) {
    SCOPED_TRACE(c.text);
    TIURTaxField tax;
    tax.SetSourceText(c.text);
    EXPECT_EQ(tax.Amount(), Amount(c.amount));
    EXPECT_EQ(tax.Code(), c.code);
    EXPECT_EQ(tax.Percentage(), c.percentage);
  }
}

TEST(IURM5, TotalsIgnoreTaxesOfNoAmount) {
  auto file = LoadM5("0101 TBA#1/10P/GBP250.00/20.00/-5.00/0/ONE/CA/1/RT/");
  auto& m5 = dynamic_cast<TIURM5Type1&>(file->LM5Acc().GetItem(0));
  EXPECT_EQ(m5.CommissionTotal(), Amount(25));
  EXPECT_EQ(m5.TaxTotal(), Amount(20));
  EXPECT_EQ(m5.TransactionTotal(), Amount(270));
}

TEST(IURM5, TicketTailAndExtension) {
  auto file = LoadIUR(testing::ReadFixture("iur/booking.crlf"));
  auto& m5 = dynamic_cast<TIURM5Type1&>(file->LM5Acc().GetItem(0));
  EXPECT_TRUE(m5.ElectronicTkt());
  EXPECT_EQ(m5.VendorNumber(), "123");
  ASSERT_NE(m5.TktExtended(), nullptr);
  EXPECT_EQ(m5.TktExtended()->CarrierNumber(), "125");
  EXPECT_EQ(m5.TktExtended()->TicketNumber(), "0000000001");
  EXPECT_EQ(m5.TktExtended()->ExchangedCoupons(), "1");
  EXPECT_EQ(m5.TktExtended()->OriginalIssueDate(), "01JAN24");
  EXPECT_EQ(m5.TktExtended()->OriginalIssueCity(), "LON");
  EXPECT_EQ(m5.FOP().FOPCode(), 1);
  EXPECT_EQ(m5.FOP().CCNum(), "4111111111111111");
  auto& type2 = dynamic_cast<TIURM5Type2&>(file->LM5Acc().GetItem(1));
  EXPECT_EQ(type2.TktExtended(), nullptr);
  EXPECT_FALSE(type2.ElectronicTkt());

  auto vendors = LoadM5("0101 TBA#1/0/100/1/ONE/CA/1/RT/X V-111 P-222-3");
  EXPECT_EQ(dynamic_cast<TIURM5Type1&>(vendors->LM5Acc().GetItem(0)).VendorNumber(), "222-3");
}

TEST(IURM5, TheTicketNumberIsKeptWithoutItsBlanks) {
  struct Case {
    const char* record;
    const char* tktNum;
  } cases[] = {
      {"0101 TBA# 1234567890 /0/100/1/ONE/CA/1/RT/", "1234567890"},          // type 1
      {"0101 TBA/0987654321  /0/100.00/5.00GB/ONE/CA/1/OW/", "0987654321"},  // type 2
      {"0101 TBA#   /0/100/1/ONE/CA/1/RT/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    auto file = LoadM5(c.record);
    ASSERT_EQ(file->LM5Acc().Count(), 1);
    EXPECT_EQ(dynamic_cast<TIURM5BaseExt&>(file->LM5Acc().GetItem(0)).TktNum(), c.tktNum);
  }
}

TEST(IURM5, ARefundWithoutCouponsHasABlankInTheirPlace) {
  struct Case {
    const char* trailer;
    const char *coupons, *refundType, *formerInvoice, *optional;
  } cases[] = {
      {"2/RINV99/OPT", "2", "R", "INV99", "OPT"},
      {"RINV99/OPT", " ", "R", "INV99", "OPT"},
      {"/OPT", " ", "", "", "OPT"},
      {"12/OPT", " ", "1", "2", "OPT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trailer);
    auto file = LoadM5(std::string("0101 RHTL   /SVC1234/0/50.00/5.00/ONE/CA/1/") + c.trailer);
    ASSERT_EQ(file->LM5Acc().Count(), 1);
    auto& refund = dynamic_cast<TIURM5Type61Ext&>(file->LM5Acc().GetItem(0));
    EXPECT_EQ(refund.RefundedCoupons(), c.coupons);
    EXPECT_EQ(refund.RefundType(), c.refundType);
    EXPECT_EQ(refund.FormerInvoiceNumber(), c.formerInvoice);
    EXPECT_EQ(refund.OptionalData(), c.optional);
  }
}

TEST(IURM5, FeeAndDepositDocuments) {
  auto file = LoadIUR(testing::ReadFixture("iur/booking.crlf"));
  auto& fee = dynamic_cast<TIURM5Type61&>(file->LM5Acc().GetItem(5));
  EXPECT_EQ(fee.TransType(), "LCC");
  EXPECT_EQ(fee.DocumentNum(), "ABC123");  // completed from the CF- reference
  EXPECT_EQ(fee.GetDocumentNumber(), "ABC123");
  auto& refund = dynamic_cast<TIURM5Type61Ext&>(file->LM5Acc().GetItem(6));
  EXPECT_EQ(refund.RefundedCoupons(), "2");
  EXPECT_EQ(refund.RefundType(), "R");
  EXPECT_EQ(refund.FormerInvoiceNumber(), "INV99");
  EXPECT_EQ(refund.OptionalData(), "OPT EXT");
  auto& discount = dynamic_cast<TIURM5Type62&>(file->LM5Acc().GetItem(7));
  EXPECT_TRUE(discount.IsDiscount());
  EXPECT_FALSE(discount.IsMarkup());
  EXPECT_EQ(discount.OptionalData(), "DISCOUNT NOTE");  // the token after ONE dropped
  auto& deposit = dynamic_cast<TIURM5Type8&>(file->LM5Acc().GetItem(9));
  EXPECT_TRUE(deposit.PrevInvoiced());
  EXPECT_EQ(deposit.GetSupplierCode(), "VND1");
  EXPECT_EQ(deposit.GetDocumentNumber(), "DOC888");
  EXPECT_EQ(deposit.CommissionTotal(), Amount(25));
  EXPECT_EQ(deposit.FOP().FOPCode(), 4);
}

// ---- M6 ----

TEST(IURM6, PrintLinesAndTaxBreakdown) {
  TIURM6Extended calc;
  calc.SetUnformatted(std::string(130, 'A'));
  EXPECT_TRUE(calc.Extract());
  ASSERT_EQ(calc.FareCalcList().Count(), 3);
  EXPECT_EQ(calc.FareCalcList().Items(0).Data().size(), 62u);
  EXPECT_EQ(calc.FareCalcList().Items(1).Data().size(), 62u);
  EXPECT_EQ(calc.FareCalcList().Items(2).Data().size(), 6u);
  EXPECT_TRUE(calc.Extract());  // made afresh
  EXPECT_EQ(calc.FareCalcList().Count(), 3);

  struct Case {
    const char* text;
    bool result;
    std::vector<std::pair<std::string, std::string>> xt;
  } cases[] = {
      {"LON BA NYC 500.00 END ROE1.000000 XT 12.50GB 3.00XG", true, {{"GB", "12.50"}, {"XG", "3.00"}}},
      {"LON BA NYC 500.00 END XT12.50GB", true, {{"GB", "12.50"}}},
      {"LON BA NYC 500.00 XT 12.50GB END", false, {}},  // no XT after the marker
      {"LON BA NYC 500.00", false, {}},
      {"END XT 12.50", true, {}},  // no code after the amount
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TIURM6Extended xt;
    xt.SetUnformatted(c.text);
    EXPECT_EQ(xt.ExtractXT(), c.result);
    std::vector<std::pair<std::string, std::string>> got;
    for (int i = 0; i < xt.XTList().Count(); ++i)
      got.emplace_back(xt.XTList().Items(i).Marker(), xt.XTList().Items(i).Data());
    EXPECT_EQ(got, c.xt);
  }
}

}  // namespace
}  // namespace kestrin::readers
