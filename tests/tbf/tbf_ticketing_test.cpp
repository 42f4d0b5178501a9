// The element classes of a TBF ticketing document: the fixture read whole,
// flight coupons with their air-segment view, carrier fees, the service fee,
// the ticket's payments with their cards and exchanges, and the net-fare and
// refund transactions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "readers/reader_golden.h"
#include "support/test_support.h"
#include "tbf/tbf_file.h"
#include "tbf_listing.h"

namespace kestrin::tbf {
namespace {

using platform::Currency;
using platform::EncodeDate;
using platform::EncodeDateTime;
using platform::EncodeTime;

// Loads the given bytes as a TTBFFile through the shared booking loader, labelled "a TBF
// document". The reader is registered on every call, so no test depends on another test having
// registered it first.
std::unique_ptr<TTBFFile> Load(const std::string& bytes) {
  RegisterTBFReader();
  return testing::LoadBookingAs<TTBFFile>(bytes, "a TBF document");
}

// Wraps content in a GIDS/TicketingData document whose first child is a TicketEvent with record
// locator ABC123. Each test's elements therefore sit directly under TicketingData, after that
// event.
std::string Ticket(const std::string& content) {
  return "<?xml version=\"1.0\"?>\n<GIDS><TicketingData><TicketEvent><RecordLocator>ABC123</RecordLocator>"
         "</TicketEvent>" +
         content + "</TicketingData></GIDS>";
}

// Reads every declared property of the fixture and compares the full listing with the expected
// listing file. It then checks that no read raised and that reading changed nothing in the
// document.
TEST(TBFTicketing, FixtureReadsWhole) {
  std::unique_ptr<TTBFFile> file = Load(testing::ReadFixture("tbf/ticketing.xml"));
  ASSERT_TRUE(file);
  // The XML is captured before any property is read, so the last check fails if a read writes to
  // the document.
  const std::string before = file->AsXML();
  // Every line of the listing starts with "TicketingData", because that is the path given for the
  // root section.
  const std::string listing = ListTBFProperties(file->TicketingRoot(), "TicketingData");
  EXPECT_EQ(listing, testing::ReadFixture("tbf/ticketing.properties.txt")) << listing;
  // ListTBFProperties writes "name = ! message" for any property whose read throws, so finding "=
  // !" means at least one read failed.
  EXPECT_EQ(listing.find("= !"), std::string::npos) << "a read failed";
  EXPECT_EQ(file->AsXML(), before);
}

// Reads each flight coupon of the fixture through its air-segment base view and checks every
// getter against a row of expected values.
TEST(TBFTicketing, FixtureCouponViews) {
  std::unique_ptr<TTBFFile> file = Load(testing::ReadFixture("tbf/ticketing.xml"));
  ASSERT_TRUE(file);
  const std::string before = file->AsXML();
  const auto& coupons = file->TicketingRoot().FlightCouponList();
  ASSERT_EQ(coupons.Count(), 2);
  // Holds one row per coupon, in document order. The departure is the encoded date-time double
  // that the getters return.
  struct Expected {
    int sequence;
    double departure;
    const char* from;
    const char* to;
    const char* flight;
    const char* aircraft;
  };
  const Expected expected[] = {
      {1, EncodeDateTime(2024, 4, 10, 18, 30, 0, 0), "LHR", "JFK", "117", "777"},
      {2, EncodeDateTime(2024, 4, 14, 22, 0, 0, 0), "JFK", "LHR", "178", "744"},
  };
  for (int i = 0; i < coupons.Count(); ++i) {
    SCOPED_TRACE(i);
    // Binding to a TTBFBaseAirSegmentType reference means the coupon is read only through the
    // air-segment interface.
    const TTBFBaseAirSegmentType& view = coupons[i];
    const Expected& e = expected[i];
    EXPECT_EQ(view.GetItinerarySequenceNumber(), e.sequence);
    EXPECT_DOUBLE_EQ(view.GetDepartureDateTime(), e.departure);
    // The arrival getters return the departure value here. Each row has only one time, and both
    // the arrival and departure getters must match it.
    EXPECT_DOUBLE_EQ(view.GetArrivalDateTime(), e.departure);
    // DepartureDate and ArrivalDate also carry the full date-time in the fixture, not a date
    // without its time.
    EXPECT_DOUBLE_EQ(view.DepartureDate(), e.departure);
    EXPECT_DOUBLE_EQ(view.ArrivalDate(), e.departure);
    EXPECT_EQ(view.GetDeparturePoint(), e.from);
    EXPECT_EQ(view.GetArrivalPoint(), e.to);
    EXPECT_EQ(view.GetFlightNumber(), e.flight);
    EXPECT_EQ(view.GetAircraftType(), e.aircraft);
    // Carrier, operating carrier, status and mileage are the same for both coupons of the fixture.
    EXPECT_EQ(view.GetCarrierCode(), "BA");
    EXPECT_EQ(view.GetOperatingCarrierCode(), "BA");
    EXPECT_EQ(view.GetStatus(), "OK");
    EXPECT_EQ(view.GetMileage(), 3451);
  }
  // Reading the views must not alter the serialized document.
  EXPECT_EQ(file->AsXML(), before);
}

// Checks how a coupon's departure is built from its date and time elements. Both a lower-case
// month and a colon in the time are accepted. A six-digit time such as 093015 adds seconds
// (09:30:15). A date with no time gives midnight of that date, and an empty coupon gives 0.
TEST(TBFTicketing, CouponDeparture) {
  struct Case {
    const char* elements;
    double departure;
  };
  const Case cases[] = {
      {"<ExtendedFlightDepartureDate>15MAR2024</ExtendedFlightDepartureDate>"
       "<FlightDepartureTime>0930</FlightDepartureTime>",
       EncodeDateTime(2024, 3, 15, 9, 30, 0, 0)},
      {"<ExtendedFlightDepartureDate>15mar2024</ExtendedFlightDepartureDate>"
       "<FlightDepartureTime>09:30</FlightDepartureTime>",
       EncodeDateTime(2024, 3, 15, 9, 30, 0, 0)},
      {"<ExtendedFlightDepartureDate>15MAR2024</ExtendedFlightDepartureDate>"
       "<FlightDepartureTime>093015</FlightDepartureTime>",
       EncodeDateTime(2024, 3, 15, 9, 30, 15, 0)},
      // Without a date of nine characters, the time of day alone.
      {"<FlightDepartureDate>15MAR</FlightDepartureDate><FlightDepartureTime>0930</FlightDepartureTime>",
       EncodeTime(9, 30, 0, 0)},
      {"<ExtendedFlightDepartureDate>2024-03-15</ExtendedFlightDepartureDate>"
       "<FlightDepartureTime>0930</FlightDepartureTime>",
       EncodeTime(9, 30, 0, 0)},
      // No time: the date alone.
      {"<ExtendedFlightDepartureDate>15MAR2024</ExtendedFlightDepartureDate>", EncodeDate(2024, 3, 15)},
      {"", 0},
  };
  // Each case's elements go inside a single FlightCoupon, which the test reads back as the first
  // item of the coupon list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements);
    std::unique_ptr<TTBFFile> file = Load(Ticket(std::string("<FlightCoupon>") + c.elements + "</FlightCoupon>"));
    ASSERT_TRUE(file);
    const TTBFFlightCouponType& coupon = file->TicketingRoot().FlightCouponList()[0];
    EXPECT_DOUBLE_EQ(coupon.GetDepartureDateTime(), c.departure);
    EXPECT_DOUBLE_EQ(coupon.GetArrivalDateTime(), c.departure);
    // Whatever ExtendedFlightDepartureDate reads as, including 0, both date-only getters must
    // return exactly that value.
    EXPECT_DOUBLE_EQ(coupon.GetDepartureDateOnly(), coupon.ExtendedFlightDepartureDate());
    EXPECT_DOUBLE_EQ(coupon.GetArrivalDateOnly(), coupon.ExtendedFlightDepartureDate());
  }
  // An impossible date fails when read, as any date of the document does.
  std::unique_ptr<TTBFFile> file =
      Load(Ticket("<FlightCoupon><ExtendedFlightDepartureDate>29FEB2023</ExtendedFlightDepartureDate>"
                  "<FlightDepartureTime>0930</FlightDepartureTime></FlightCoupon>"));
  ASSERT_TRUE(file);
  // The load itself succeeds. Only reading the composed departure raises, and the error type is
  // the platform's EConvertError, not ETBFError.
  EXPECT_THROW(file->TicketingRoot().FlightCouponList()[0].GetDepartureDateTime(), platform::EConvertError);
}

// Checks bad departure times. A time of the wrong length ("930", "9") raises ETBFError with the
// exact message "<text> is not a valid time". A four-character text that is not a time of day
// raises EConvertError.
TEST(TBFTicketing, MalformedCouponTimesRaiseWhenRead) {
  struct Case {
    const char* time;
    const char* message;  // "" for a conversion error
  };
  const Case cases[] = {
      {"930", "930 is not a valid time"}, {"9", "9 is not a valid time"}, {"2561", ""}, {"ab:cd", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    std::unique_ptr<TTBFFile> file =
        Load(Ticket(std::string("<FlightCoupon><FlightNbr>117</FlightNbr><ExtendedFlightDepartureDate>15MAR2024"
                                "</ExtendedFlightDepartureDate><FlightDepartureTime>") +
                    c.time + "</FlightDepartureTime></FlightCoupon>"));
    ASSERT_TRUE(file);
    const TTBFFlightCouponType& coupon = file->TicketingRoot().FlightCouponList()[0];
    // The other properties of the same coupon still read normally, so a bad time only affects the
    // reads that use it.
    EXPECT_EQ(coupon.FlightNbr(), "117");
    EXPECT_DOUBLE_EQ(coupon.ExtendedFlightDepartureDate(), EncodeDate(2024, 3, 15));
    // A non-empty expected message selects the ETBFError branch, whose text is compared exactly.
    if (*c.message != 0) {
      // A try/catch is used instead of EXPECT_THROW so the exception's message can be checked as
      // well as its type.
      try {
        coupon.GetDepartureDateTime();
        ADD_FAILURE() << "no error";
      } catch (const ETBFError& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
      EXPECT_THROW(coupon.GetArrivalDateTime(), ETBFError);
      // The raw FlightDepartureTime property raises the same error type as the composed getters.
      EXPECT_THROW(coupon.FlightDepartureTime(), ETBFError);
    } else {
      EXPECT_THROW(coupon.GetDepartureDateTime(), platform::EConvertError);
      EXPECT_THROW(coupon.FlightDepartureTime(), platform::EConvertError);
    }
  }
}

// The segment number and mileage are parsed to int, and any text that does not parse gives 0
// without raising. Surrounding spaces are allowed, so " 03 " gives 3. Text such as "x1", "12a" and
// "1.5" gives 0, and so does "99999999999", which overflows an int.
TEST(TBFTicketing, CouponNumbersNeverFail) {
  struct Case {
    const char* elements;
    int sequence;
    const char* mileageText;
    int mileage;
  };
  const Case cases[] = {
      {"<FlightSegmentNbr>2</FlightSegmentNbr><Mileage>1234</Mileage>", 2, "1234", 1234},
      {"<FlightSegmentNbr></FlightSegmentNbr><Mileage>12a</Mileage>", 0, "12a", 0},
      {"", 0, "", 0},
      {"<FlightSegmentNbr>x1</FlightSegmentNbr><Mileage>1.5</Mileage>", 0, "1.5", 0},
      {"<FlightSegmentNbr> 03 </FlightSegmentNbr><Mileage>99999999999</Mileage>", 3, "99999999999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements);
    std::unique_ptr<TTBFFile> file = Load(Ticket(std::string("<FlightCoupon>") + c.elements + "</FlightCoupon>"));
    ASSERT_TRUE(file);
    const TTBFFlightCouponType& coupon = file->TicketingRoot().FlightCouponList()[0];
    EXPECT_EQ(coupon.GetItinerarySequenceNumber(), c.sequence);
    // Mileage() returns the element text exactly as written, even when GetMileage() falls back to
    // 0.
    EXPECT_EQ(coupon.Mileage(), c.mileageText);
    EXPECT_EQ(coupon.GetMileage(), c.mileage);
  }
}

// The coupon's carrier code is stored in VendorCarrierCode. Writing it through the air-segment
// setter also changes the operating carrier that the view reports.
TEST(TBFTicketing, CouponCarrierWritesItsVendorCarrier) {
  std::unique_ptr<TTBFFile> file =
      Load(Ticket("<FlightCoupon><VendorCarrierCode>BA</VendorCarrierCode><EquipmentType>777</EquipmentType>"
                  "<FlightStatus>OK</FlightStatus></FlightCoupon>"));
  ASSERT_TRUE(file);
  TTBFFlightCouponType& coupon = file->TicketingRoot().FlightCouponList()[0];
  EXPECT_EQ(coupon.GetCarrierCode(), "BA");
  EXPECT_EQ(coupon.GetOperatingCarrierCode(), "BA");
  EXPECT_EQ(coupon.GetAircraftType(), "777");
  EXPECT_EQ(coupon.GetStatus(), "OK");
  // SetCarrierCode writes the VendorCarrierCode element, so the new value appears in both the
  // property and the serialized XML.
  coupon.SetCarrierCode("VS");
  EXPECT_EQ(coupon.VendorCarrierCode(), "VS");
  EXPECT_EQ(coupon.GetOperatingCarrierCode(), "VS");
  EXPECT_NE(file->AsXML().find("<VendorCarrierCode>VS</VendorCarrierCode>"), std::string::npos);
}

// TotalExchangeAmount is the raw amount divided by ten to the power of DecimalPlaces. For example,
// 15000 with 2 gives 150, and -12345 with 3 gives -12.345. A missing or non-numeric DecimalPlaces
// leaves the raw value unscaled, and a non-numeric amount gives 0.
TEST(TBFTicketing, ExchangeTotal) {
  struct Case {
    const char* elements;
    double raw, total;
  };
  const Case cases[] = {
      {"<TotalExchangeAmount>15000</TotalExchangeAmount><DecimalPlaces>2</DecimalPlaces>", 15000, 150},
      {"<TotalExchangeAmount>15000</TotalExchangeAmount>", 15000, 15000},
      {"<TotalExchangeAmount>150.5</TotalExchangeAmount><DecimalPlaces>x</DecimalPlaces>", 150.5, 150.5},
      {"<TotalExchangeAmount>1x</TotalExchangeAmount><DecimalPlaces>2</DecimalPlaces>", 0, 0},
      {"<TotalExchangeAmount>-12345</TotalExchangeAmount><DecimalPlaces>3</DecimalPlaces>", -12345, -12.345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements);
    // Each exchange sits inside one TicketFOP, with a fixed Type and TotalTaxAmountPaid around the
    // case's elements.
    std::unique_ptr<TTBFFile> file = Load(Ticket(std::string("<TicketFOP><Exchange><Type>E</Type>"
                                                             "<TotalTaxAmountPaid>4120</TotalTaxAmountPaid>") +
                                                 c.elements + "</Exchange></TicketFOP>"));
    ASSERT_TRUE(file);
    const TTBFTicketFOPExchangeType& exchange = file->TicketingRoot().TicketFOPList()[0].ExchangeList()[0];
    EXPECT_EQ(exchange.TotalExchangeAmountRaw(), Currency::FromDouble(c.raw));
    EXPECT_EQ(exchange.TotalExchangeAmount(), Currency::FromDouble(c.total));
    // ExchangeType reads the exchange's "Type" element.
    EXPECT_EQ(exchange.ExchangeType(), "E");
    EXPECT_EQ(exchange.TotalTaxAmountPaid(), "4120");  // text in an exchange
  }
}

// The four refund amounts are all scaled by RfndDecimalNbr. The DecimalPlaces value of 1 has no
// effect on them, since a refund without RfndDecimalNbr is unscaled. For example, 9950 with
// RfndDecimalNbr 3 gives 9.95.
TEST(TBFTicketing, RefundAmountsShareOneDecimalCount) {
  struct Case {
    const char* decimals;  // the "RfndDecimalNbr" element, or none
    double divisor;
  };
  const Case cases[] = {{"<RfndDecimalNbr>2</RfndDecimalNbr>", 100},
                        {"<RfndDecimalNbr>0</RfndDecimalNbr>", 1},
                        {"", 1},
                        {"<RfndDecimalNbr>3</RfndDecimalNbr>", 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decimals);
    std::unique_ptr<TTBFFile> file =
        Load(Ticket(std::string("<RefundTrans><PenaltyCancelOrRfndFee>5000</PenaltyCancelOrRfndFee>"
                                "<TotalTaxAmountPaid>4120</TotalTaxAmountPaid><TaxAmountUsed>1300</TaxAmountUsed>"
                                "<TotalRefundAmount>9950</TotalRefundAmount><CashRefundAmount>9950</CashRefundAmount>"
                                "<DecimalPlaces>1</DecimalPlaces>") +
                    c.decimals + "</RefundTrans>"));
    ASSERT_TRUE(file);
    const TTBFRefundTransType& refund = file->TicketingRoot().RefundTrans();
    // The Raw getters ignore the decimal count and always return the number as written.
    EXPECT_EQ(refund.TotalRefundAmountRaw(), Currency::FromDouble(9950));
    EXPECT_EQ(refund.PenaltyCancelOrRfndFeeRaw(), Currency::FromDouble(5000));
    EXPECT_EQ(refund.TotalTaxAmountPaidRaw(), Currency::FromDouble(4120));
    EXPECT_EQ(refund.TaxAmountUsedRaw(), Currency::FromDouble(1300));
    EXPECT_EQ(refund.TotalRefundAmount(), Currency::FromDouble(9950 / c.divisor));
    EXPECT_EQ(refund.PenaltyCancelOrRfndFee(), Currency::FromDouble(5000 / c.divisor));
    EXPECT_EQ(refund.TotalTaxAmountPaid(), Currency::FromDouble(4120 / c.divisor));
    EXPECT_EQ(refund.TaxAmountUsed(), Currency::FromDouble(1300 / c.divisor));
    EXPECT_EQ(refund.CashRefundAmount(), "9950");  // text, as sent
  }
}

// Each payment reads only the card element that belongs to it. A TicketFOP uses its CreditCard
// child and ignores SFFOPCC. A service-fee SFFOP uses its SFFOPCC child and ignores CreditCard. A
// CreditCard placed directly under TicketingData belongs to no payment.
TEST(TBFTicketing, EachPaymentReadsItsOwnCard) {
  std::unique_ptr<TTBFFile> file =
      Load(Ticket("<TicketFOP><Type>CC</Type><CreditCard><VendorCode>VI</VendorCode></CreditCard>"
                  "<SFFOPCC><VendorCode>XX</VendorCode></SFFOPCC></TicketFOP>"
                  "<TicketFOP><Type>CA</Type></TicketFOP>"
                  "<ServiceFee><SFFOP><Type>CC</Type><CreditCard><VendorCode>XX</VendorCode></CreditCard>"
                  "<SFFOPCC><VendorCode>CA</VendorCode><CreditCardNbr>XXXX4444</CreditCardNbr></SFFOPCC></SFFOP>"
                  "<SFFOP><Type>CK</Type><CreditCard><VendorCode>XX</VendorCode></CreditCard></SFFOP></ServiceFee>"
                  "<CreditCard><VendorCode>OUT</VendorCode></CreditCard>"));
  ASSERT_TRUE(file);
  const TTBFTicketDataType& root = file->TicketingRoot();
  ASSERT_EQ(root.TicketFOPList().Count(), 2);
  EXPECT_EQ(root.TicketFOPList()[0].CreditCard->VendorCode(), "VI");
  // A payment with no card gets an unbound card that reads as an empty string rather than raising.
  EXPECT_FALSE(root.TicketFOPList()[1].CreditCard->HasValue());
  EXPECT_EQ(root.TicketFOPList()[1].CreditCard->VendorCode(), "");
  // The service-fee payments come from the SFFOP elements inside ServiceFee. The SFFOP placed
  // directly under TicketingData in other tests is never among them.
  const auto& payments = root.ServiceFee->ServiceFeeFOP();
  ASSERT_EQ(payments.Count(), 2);
  EXPECT_EQ(payments[0].SFFOPCC->VendorCode(), "CA");
  EXPECT_EQ(payments[0].SFFOPCC->CreditCardNbr(), "XXXX4444");
  // A "CreditCard" under a service-fee payment is not its card.
  EXPECT_FALSE(payments[1].SFFOPCC->HasValue());
  EXPECT_EQ(payments[1].SFFOPCC->VendorCode(), "");
}

// Exchanges and their paid taxes are matched by name regardless of case, so "EXCHANGE" and
// "paidtaxes" both count. They are taken only from the direct children of their own parent.
TEST(TBFTicketing, ExchangesBelongToTheirOwnPayment) {
  std::unique_ptr<TTBFFile> file =
      Load(Ticket("<Exchange><TicketNbr>OUT</TicketNbr></Exchange>"
                  "<TicketFOP><Exchange><TicketNbr>1</TicketNbr><PaidTaxes><TaxCode>GB</TaxCode></PaidTaxes>"
                  "<paidtaxes><TaxCode>UB</TaxCode></paidtaxes></Exchange>"
                  "<EXCHANGE><TicketNbr>2</TicketNbr></EXCHANGE><PaidTaxes><TaxCode>OUT</TaxCode></PaidTaxes>"
                  "</TicketFOP>"
                  "<TicketFOP><Exchange><TicketNbr>3</TicketNbr></Exchange></TicketFOP>"
                  "<TicketFOP><CreditCard><Exchange><TicketNbr>OUT</TicketNbr></Exchange></CreditCard></TicketFOP>"));
  ASSERT_TRUE(file);
  const auto& payments = file->TicketingRoot().TicketFOPList();
  ASSERT_EQ(payments.Count(), 3);
  // Two exchanges are counted, "Exchange" and "EXCHANGE". The Exchange directly under
  // TicketingData and the one nested in a CreditCard are both excluded.
  ASSERT_EQ(payments[0].ExchangeList().Count(), 2);
  EXPECT_EQ(payments[0].ExchangeList()[0].TicketNbr(), "1");
  EXPECT_EQ(payments[0].ExchangeList()[1].TicketNbr(), "2");
  // Both "PaidTaxes" and "paidtaxes" belong to the first exchange. The PaidTaxes that is a sibling
  // of the second exchange is not that exchange's.
  ASSERT_EQ(payments[0].ExchangeList()[0].PaidTaxes().Count(), 2);
  EXPECT_EQ(payments[0].ExchangeList()[0].PaidTaxes()[1].TaxCode(), "UB");
  EXPECT_EQ(payments[0].ExchangeList()[1].PaidTaxes().Count(), 0);
  ASSERT_EQ(payments[1].ExchangeList().Count(), 1);
  EXPECT_EQ(payments[1].ExchangeList()[0].TicketNbr(), "3");
  // An Exchange nested inside the payment's CreditCard is not a direct child of the payment, so
  // the payment's list is empty.
  EXPECT_EQ(payments[2].ExchangeList().Count(), 0);
}

// Checks that each fee keeps its own tax list and that fee amounts stay as text. OBFeesTax, SFTax
// and SFFOP placed directly under TicketingData attach to nothing. Absent sections read as unbound
// defaults without being created.
TEST(TBFTicketing, FeesAndTransactions) {
  std::unique_ptr<TTBFFile> file =
      Load(Ticket("<OBFees><OBFAmt>450</OBFAmt><OBFeesTax><OBFTaxCode>GB</OBFTaxCode></OBFeesTax>"
                  "<OBFeesTax><OBFTaxCode>UB</OBFTaxCode></OBFeesTax></OBFees>"
                  "<OBFees><OBFAmt>4.50</OBFAmt></OBFees>"
                  "<OBFeesTax><OBFTaxCode>OUT</OBFTaxCode></OBFeesTax>"
                  "<SFTax><TaxCD>OUT</TaxCD></SFTax><SFFOP><Type>OUT</Type></SFFOP>"
                  "<OBFeesTotals><OBFGrandTotalAmt>540</OBFGrandTotalAmt></OBFeesTotals>"
                  "<NRTrans><NFNRAmount>70000</NFNRAmount><NFNRDecimalNbr>2</NFNRDecimalNbr></NRTrans>"));
  ASSERT_TRUE(file);
  const std::string before = file->AsXML();
  const TTBFTicketDataType& root = file->TicketingRoot();
  ASSERT_EQ(root.OBFeesList().Count(), 2);
  EXPECT_EQ(root.OBFeesList()[0].OBFAmt(), "450");
  // OBFAmt keeps the written text, so "4.50" and "450" stay as they were sent.
  EXPECT_EQ(root.OBFeesList()[1].OBFAmt(), "4.50");
  ASSERT_EQ(root.OBFeesList()[0].OBFeesTax().Count(), 2);
  EXPECT_EQ(root.OBFeesList()[0].OBFeesTax()[1].OBFTaxCode(), "UB");
  // The OBFeesTax directly under TicketingData is not added to the second fee, even though it
  // follows it.
  EXPECT_EQ(root.OBFeesList()[1].OBFeesTax().Count(), 0);
  EXPECT_EQ(root.OBFeesTotals->OBFGrandTotalAmt(), "540");
  EXPECT_EQ(root.NRTrans->NFNRAmount(), "70000");  // text, not scaled
  // No "ServiceFee": unbound, and its lists stay empty.
  EXPECT_FALSE(root.ServiceFee->HasValue());
  EXPECT_EQ(root.ServiceFee->ServiceFeeTax().Count(), 0);
  EXPECT_EQ(root.ServiceFee->ServiceFeeFOP().Count(), 0);
  EXPECT_EQ(root.ServiceFee->Amt(), "");
  EXPECT_FALSE(root.RefundTrans->HasValue());
  // An unbound refund's scaled amount is a default-constructed Currency.
  EXPECT_EQ(root.RefundTrans->TotalRefundAmount(), Currency{});
  // Reading unbound sections and their lists must not add any elements to the serialized XML.
  EXPECT_EQ(file->AsXML(), before);
}

}  // namespace
}  // namespace kestrin::tbf

namespace kestrin::tbf {
namespace {

// Checks the root view built from the first TicketEvent directly under TicketingData. A
// fourteen-digit TPFTimeStamp gives a date-time and an eight-digit one gives a date. An empty
// timestamp, or a PNRCreationDate not in the form "15MAR2024", gives 0. For every case the file
// type is an invoice and the account and IATA values are empty.
TEST(TBFTicketingEvent, RootView) {
  struct Case {
    const char* content;
    const char* locator;
    double invoiceDate;
    double created;
  };
  const Case cases[] = {
      {"<TicketEvent><RecordLocator>QX7TZB</RecordLocator><TPFTimeStamp>20240315143005</TPFTimeStamp>"
       "<PNRCreationDate>15MAR2024</PNRCreationDate></TicketEvent>",
       "QX7TZB", EncodeDateTime(2024, 3, 15, 14, 30, 5, 0), EncodeDate(2024, 3, 15)},
      {"<TicketEvent><TPFTimeStamp>20240315</TPFTimeStamp><PNRCreationDate>2024-03-15</PNRCreationDate>"
       "</TicketEvent>",
       "", EncodeDate(2024, 3, 15), 0},
      {"<TicketEvent><PNRCreationDate>15mar2024</PNRCreationDate><TPFTimeStamp></TPFTimeStamp></TicketEvent>", "", 0,
       EncodeDate(2024, 3, 15)},
      {"", "", 0, 0},
      // Only the first event counts, and only directly under the root.
      {"<TicketEvent><RecordLocator>FIRST</RecordLocator></TicketEvent>"
       "<TicketEvent><RecordLocator>SECOND</RecordLocator></TicketEvent>",
       "FIRST", 0, 0},
      {"<TicketTransaction><TicketEvent><RecordLocator>OUT</RecordLocator></TicketEvent></TicketTransaction>", "", 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // The document is built here without Ticket(), because that helper always inserts an event
    // with a locator.
    std::unique_ptr<TTBFFile> file =
        Load(std::string("<?xml version=\"1.0\"?>\n<GIDS><TicketingData>") + c.content + "</TicketingData></GIDS>");
    ASSERT_TRUE(file);
    const TTBFGIDSPNRRoot& root = *file->RootNode();
    EXPECT_EQ(root.GetRecordLocator(), c.locator);
    // The file-level locator must agree with the root view's locator in every case.
    EXPECT_EQ(file->GetPNRLocator(), c.locator);
    EXPECT_DOUBLE_EQ(root.GetInvoiceDate(), c.invoiceDate);
    EXPECT_DOUBLE_EQ(root.GetPnrCreationDate(), c.created);
    EXPECT_EQ(root.GetCRSFileType(), crs::cftInvoice);
    EXPECT_EQ(root.GetCustomerAccountCode(), "");
    EXPECT_EQ(root.GetIATANumber(), "");
    // The booking agent and the ticketing agent read the same value in every case.
    EXPECT_EQ(root.GetBookingAgent(), root.GetTicketingAgent());
  }
}

// A seven-digit TPFTimeStamp raises ETBFError with an exact message when the invoice date is read.
// A well-formed DateOfIssue naming a day that does not exist raises EConvertError. Neither error
// stops the document from loading.
TEST(TBFTicketingEvent, MalformedTimeStampRaisesWhenRead) {
  std::unique_ptr<TTBFFile> file = Load(
      "<?xml version=\"1.0\"?>\n<GIDS><TicketingData><TicketEvent><RecordLocator>ABC123</RecordLocator>"
      "<TPFTimeStamp>2024031</TPFTimeStamp><DateOfIssue>32MAR2024</DateOfIssue></TicketEvent>"
      "<TicketTransaction><InvoiceID>0048213</InvoiceID></TicketTransaction></TicketingData></GIDS>");
  ASSERT_TRUE(file);
  const TTBFGIDSPNRRoot& root = *file->RootNode();
  EXPECT_EQ(root.GetRecordLocator(), "ABC123");
  // The invoice number comes from TicketTransaction/InvoiceID as text, so its leading zeros are
  // kept.
  EXPECT_EQ(root.GetInvoiceNumber(), "0048213");
  try {
    root.GetInvoiceDate();
    ADD_FAILURE() << "no error";
  } catch (const ETBFError& e) {
    EXPECT_STREQ(e.what(), "2024031 is not a valid date");
  }
  EXPECT_THROW(file->TicketingRoot().TicketEvent->DateOfIssue(), platform::EConvertError);  // no such day
}

// When the transaction is bound, PaxName splits "SURNAME/FORENAME TITLE" and upper-cases the
// parts. For example, "smith/john mr" gives SMITH, JOHN and MR. A name with no slash gives only a
// surname. An empty name, an absent name or an absent transaction gives three empty parts.
TEST(TBFTicketingEvent, PassengerNameIsSplitWhenBound) {
  struct Case {
    const char* transaction;  // "" for no transaction
    const char* surname;
    const char* forename;
    const char* title;
  };
  const Case cases[] = {
      {"<TicketTransaction><PassengerName>smith/john mr</PassengerName></TicketTransaction>", "SMITH", "JOHN", "MR"},
      {"<TicketTransaction><PassengerName>HERON/ANNE MRS</PassengerName></TicketTransaction>", "HERON", "ANNE", "MRS"},
      {"<TicketTransaction><PassengerName>SMITH</PassengerName></TicketTransaction>", "SMITH", "", ""},
      {"<TicketTransaction><PassengerName></PassengerName></TicketTransaction>", "", "", ""},
      {"<TicketTransaction/>", "", "", ""},
      {"", "", "", ""},
      // A name that holds elements is no name; the ticket is still bound.
      {"<TicketTransaction><PassengerName><Surname>X</Surname></PassengerName><InvoiceID>1</InvoiceID>"
       "</TicketTransaction>",
       "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transaction);
    std::unique_ptr<TTBFFile> file = Load(Ticket(c.transaction));
    ASSERT_TRUE(file);
    // TicketTransaction() is called even when no transaction element exists, and it then reads as
    // empty.
    const TTBFTicketTransactionType& transaction = file->TicketingRoot().TicketTransaction();
    EXPECT_EQ(transaction.PaxName().Surname(), c.surname);
    EXPECT_EQ(transaction.PaxName().Forename(), c.forename);
    EXPECT_EQ(transaction.PaxName().Title(), c.title);
  }
}

// PassengerName and PaxName().Unformatted() both return the document's text in its original case.
// Only the split parts are upper-cased.
TEST(TBFTicketingEvent, PassengerNameKeepsTheDocumentsText) {
  std::unique_ptr<TTBFFile> file =
      Load(Ticket("<TicketTransaction><PassengerName>smith/john mr</PassengerName></TicketTransaction>"));
  ASSERT_TRUE(file);
  const TTBFTicketTransactionType& transaction = file->TicketingRoot().TicketTransaction();
  EXPECT_EQ(transaction.PassengerName(), "smith/john mr");
  EXPECT_EQ(transaction.PaxName().Unformatted(), "smith/john mr");
  // The split is kept until the transaction is bound again; the text
  // follows the document.
  transaction.PassengerName.Set("DOE/JANE MS");
  EXPECT_EQ(transaction.PassengerName(), "DOE/JANE MS");
  // Surname is still SMITH after the Set, because the split was made when the transaction was
  // bound.
  EXPECT_EQ(transaction.PaxName().Surname(), "SMITH");
}

// AirlineCommissionAmount is scaled by DecimalNbr (1500 with 2 gives 15), while the percent is not
// scaled. TotalFareQuote and EquivFareAmount are scaled by NbrOfDecimals (25000 gives 250, 30000
// gives 300). BaseFareQuote is scaled by BaseFareNbrOfDecimals (20000 with 3 gives 20). Any
// missing or non-numeric amount gives 0.
TEST(TBFTicketingEvent, TransactionAndFareAmounts) {
  struct Case {
    const char* content;
    double commissionRaw, commission, percent, total, base, equiv;
  };
  const Case cases[] = {
      {"<TicketTransaction><AirlineCommissionAmount>1500</AirlineCommissionAmount><DecimalNbr>2</DecimalNbr>"
       "<AirlineCommissionPercent>7</AirlineCommissionPercent></TicketTransaction>"
       "<FareAmount><TotalFareQuote>25000</TotalFareQuote><BaseFareQuote>20000</BaseFareQuote>"
       "<EquivFareAmount>30000</EquivFareAmount><NbrOfDecimals>2</NbrOfDecimals>"
       "<BaseFareNbrOfDecimals>0</BaseFareNbrOfDecimals></FareAmount>",
       1500, 15, 7, 250, 20000, 300},
      {"<TicketTransaction><AirlineCommissionAmount>1500</AirlineCommissionAmount>"
       "<AirlineCommissionPercent>7.5</AirlineCommissionPercent></TicketTransaction>"
       "<FareAmount><TotalFareQuote>25000</TotalFareQuote><BaseFareQuote>20000</BaseFareQuote>"
       "<BaseFareNbrOfDecimals>3</BaseFareNbrOfDecimals></FareAmount>",
       1500, 1500, 7.5, 25000, 20, 0},
      {"<TicketTransaction><AirlineCommissionAmount>15x</AirlineCommissionAmount><DecimalNbr>2</DecimalNbr>"
       "</TicketTransaction><FareAmount><TotalFareQuote>n/a</TotalFareQuote><NbrOfDecimals>2</NbrOfDecimals>"
       "</FareAmount>",
       0, 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    std::unique_ptr<TTBFFile> file = Load(Ticket(c.content));
    ASSERT_TRUE(file);
    const TTBFTicketDataType& root = file->TicketingRoot();
    // The Raw commission is the number as written, whatever DecimalNbr says.
    EXPECT_EQ(root.TicketTransaction->AirlineCommissionAmountRaw(), Currency::FromDouble(c.commissionRaw));
    EXPECT_EQ(root.TicketTransaction->AirlineCommissionAmount(), Currency::FromDouble(c.commission));
    EXPECT_EQ(root.TicketTransaction->AirlineCommissionPercent(), Currency::FromDouble(c.percent));
    EXPECT_EQ(root.FareAmount->TotalFareQuote(), Currency::FromDouble(c.total));
    EXPECT_EQ(root.FareAmount->BaseFareQuote(), Currency::FromDouble(c.base));
    EXPECT_EQ(root.FareAmount->EquivFareAmount(), Currency::FromDouble(c.equiv));
  }
}

// The equivalent-fare currency code is a plain text property. The equivalent amount is scaled by
// NbrOfDecimals, so 30000 with 2 gives 300.
TEST(TBFTicketingEvent, EquivalentFareCurrencyIsRead) {
  std::unique_ptr<TTBFFile> file =
      Load(Ticket("<FareAmount><EquivFareCurrencyCode>EUR</EquivFareCurrencyCode><EquivFareAmount>30000"
                  "</EquivFareAmount><NbrOfDecimals>2</NbrOfDecimals></FareAmount>"));
  ASSERT_TRUE(file);
  const TTBFFareAmountType& fare = file->TicketingRoot().FareAmount();
  EXPECT_EQ(fare.EquivFareCurrencyCode(), "EUR");
  EXPECT_EQ(fare.EquivFareAmount(), Currency::FromDouble(300));
  // FindProperty looks up a declared property by element name, so its kind can be checked
  // directly.
  EXPECT_EQ(fare.FindProperty("EquivFareCurrencyCode")->Kind(), TTBFKind::Text);
}

// Fare segments and their surcharges are taken only from the direct children of their own parent,
// with names matched regardless of case ("fareSegment" counts). Elements of the same names placed
// elsewhere attach to nothing.
TEST(TBFTicketingEvent, FareComponentsOwnTheirSegments) {
  std::unique_ptr<TTBFFile> file =
      Load(Ticket("<FareSegment><SegmentNbr>OUT</SegmentNbr></FareSegment>"
                  "<FareSegmentSurcharge><SurchargeType>OUT</SurchargeType></FareSegmentSurcharge>"
                  "<FareComponent><FareBasisCode>YLOWGB</FareBasisCode>"
                  "<FareSegment><SegmentNbr>1</SegmentNbr></FareSegment>"
                  "<FareSegmentSurcharge><SurchargeType>OUT</SurchargeType></FareSegmentSurcharge>"
                  "<fareSegment><SegmentNbr>2</SegmentNbr><FareSegmentSurcharge><SurchargeType>Q</SurchargeType>"
                  "<SurchargeAmount>15.00</SurchargeAmount></FareSegmentSurcharge></fareSegment>"
                  "<TaxRecord><TaxCode>OUT</TaxCode></TaxRecord></FareComponent>"
                  "<FareComponent/>"
                  "<TaxRecord><TaxCode>GB</TaxCode><TaxAmount>725</TaxAmount></TaxRecord>"
                  "<PlusUp><CityCodes><CityCode>LON</CityCode></CityCodes></PlusUp>"));
  ASSERT_TRUE(file);
  const std::string before = file->AsXML();
  const TTBFTicketDataType& root = file->TicketingRoot();
  const auto& components = root.FareComponentList();
  ASSERT_EQ(components.Count(), 2);
  const auto& segments = components[0].FareSegmentList();
  ASSERT_EQ(segments.Count(), 2);
  EXPECT_EQ(segments[0].SegmentNbr(), "1");
  // The surcharge that sits beside the first segment inside the component belongs to neither
  // segment nor to the component.
  EXPECT_EQ(segments[0].FareSegmentSurcharge().Count(), 0);
  ASSERT_EQ(segments[1].FareSegmentSurcharge().Count(), 1);
  EXPECT_EQ(segments[1].FareSegmentSurcharge()[0].SurchargeType(), "Q");
  EXPECT_EQ(segments[1].FareSegmentSurcharge()[0].SurchargeAmount(), "15.00");
  EXPECT_EQ(components[1].FareSegmentList().Count(), 0);
  // Only the TaxRecord directly under TicketingData is listed. Its amount 725 reads unscaled
  // because no decimal count is given. The TaxRecord inside the FareComponent is not listed.
  ASSERT_EQ(root.TaxRecordList().Count(), 1);
  EXPECT_EQ(root.TaxRecordList()[0].TaxAmount(), Currency::FromDouble(725));
  ASSERT_EQ(root.PlusUp().Count(), 1);
  // CityCodes is a string list whose items come from the CityCode elements in document order.
  EXPECT_EQ(root.PlusUp()[0].CityCodes(), std::vector<std::string>{"LON"});
  EXPECT_EQ(file->AsXML(), before);
}

// Reads the passenger name, invoice number and both PCCs from the fixture through the root's
// views.
TEST(TBFTicketingEvent, FixtureNameAndViews) {
  std::unique_ptr<TTBFFile> file = Load(testing::ReadFixture("tbf/ticketing.xml"));
  ASSERT_TRUE(file);
  const TTBFTicketDataType& root = file->TicketingRoot();
  EXPECT_EQ(root.TicketTransaction->PaxName().Surname(), "HERON");
  EXPECT_EQ(root.TicketTransaction->PaxName().Title(), "MRS");
  EXPECT_EQ(root.GetInvoiceNumber(), "0048213");
  EXPECT_EQ(root.GetTicketingPCC(), "7KQ3");
  EXPECT_EQ(root.GetBookingPCC(), "7KQ1");
  // The log flags are never bound, whatever the document holds.
  EXPECT_FALSE(root.LogFlags.HasValue());
  // The unbound log flags read as empty strings rather than raising.
  EXPECT_EQ(root.LogFlags.LTPF(), "");
}

}  // namespace
}  // namespace kestrin::tbf
