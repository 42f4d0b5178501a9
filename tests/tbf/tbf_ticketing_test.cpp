// The element classes of a TBF ticketing document: the fixture read whole,
// flight coupons with their air-segment view, carrier fees, the service fee,
// the ticket's payments with their cards and exchanges, and the net-fare and
// refund transactions.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

std::unique_ptr<TTBFFile> Load(const std::string& bytes) {
  RegisterTBFReader();
  std::unique_ptr<crs::TCRSFile> file = testing::LoadBooking(bytes);
  auto* tbf = dynamic_cast<TTBFFile*>(file.get());
  EXPECT_NE(tbf, nullptr) << "not read as a TBF document";
  if (tbf == nullptr) return nullptr;
  (void)file.release();
  return std::unique_ptr<TTBFFile>(tbf);
}

std::string Ticket(const std::string& content) {
  return "<?xml version=\"1.0\"?>\n<GIDS><TicketingData><TicketEvent><RecordLocator>ABC123</RecordLocator>"
         "</TicketEvent>" +
         content + "</TicketingData></GIDS>";
}

TEST(TBFTicketing, FixtureReadsWhole) {
  std::unique_ptr<TTBFFile> file = Load(testing::ReadFixture("tbf/ticketing.xml"));
  ASSERT_TRUE(file);
  const std::string before = file->AsXML();
  const std::string listing = ListTBFProperties(file->TicketingRoot(), "TicketingData");
  EXPECT_EQ(listing, testing::ReadFixture("tbf/ticketing.properties.txt")) << listing;
  EXPECT_EQ(listing.find("= !"), std::string::npos) << "a read failed";
  EXPECT_EQ(file->AsXML(), before);
}

TEST(TBFTicketing, FixtureCouponViews) {
  std::unique_ptr<TTBFFile> file = Load(testing::ReadFixture("tbf/ticketing.xml"));
  ASSERT_TRUE(file);
  const std::string before = file->AsXML();
  const auto& coupons = file->TicketingRoot().FlightCouponList();
  ASSERT_EQ(coupons.Count(), 2);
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
    const TTBFBaseAirSegmentType& view = coupons[i];
    const Expected& e = expected[i];
    EXPECT_EQ(view.GetItinerarySequenceNumber(), e.sequence);
    EXPECT_DOUBLE_EQ(view.GetDepartureDateTime(), e.departure);
    EXPECT_DOUBLE_EQ(view.GetArrivalDateTime(), e.departure);
    EXPECT_DOUBLE_EQ(view.DepartureDate(), e.departure);
    EXPECT_DOUBLE_EQ(view.ArrivalDate(), e.departure);
    EXPECT_EQ(view.GetDeparturePoint(), e.from);
    EXPECT_EQ(view.GetArrivalPoint(), e.to);
    EXPECT_EQ(view.GetFlightNumber(), e.flight);
    EXPECT_EQ(view.GetAircraftType(), e.aircraft);
    EXPECT_EQ(view.GetCarrierCode(), "BA");
    EXPECT_EQ(view.GetOperatingCarrierCode(), "BA");
    EXPECT_EQ(view.GetStatus(), "OK");
    EXPECT_EQ(view.GetMileage(), 3451);
  }
  EXPECT_EQ(file->AsXML(), before);
}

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
      {"<ExtendedFlightDepartureDate>29FEB2023</ExtendedFlightDepartureDate>"
       "<FlightDepartureTime>0930</FlightDepartureTime>",
       EncodeTime(9, 30, 0, 0)},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements);
    std::unique_ptr<TTBFFile> file = Load(Ticket(std::string("<FlightCoupon>") + c.elements + "</FlightCoupon>"));
    ASSERT_TRUE(file);
    const TTBFFlightCouponType& coupon = file->TicketingRoot().FlightCouponList()[0];
    EXPECT_DOUBLE_EQ(coupon.GetDepartureDateTime(), c.departure);
    EXPECT_DOUBLE_EQ(coupon.GetArrivalDateTime(), c.departure);
    EXPECT_DOUBLE_EQ(coupon.GetDepartureDateOnly(), coupon.ExtendedFlightDepartureDate());
    EXPECT_DOUBLE_EQ(coupon.GetArrivalDateOnly(), coupon.ExtendedFlightDepartureDate());
  }
}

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
    EXPECT_EQ(coupon.FlightNbr(), "117");
    EXPECT_DOUBLE_EQ(coupon.ExtendedFlightDepartureDate(), EncodeDate(2024, 3, 15));
    if (*c.message != 0) {
      try {
        coupon.GetDepartureDateTime();
        ADD_FAILURE() << "no error";
      } catch (const ETBFError& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
      EXPECT_THROW(coupon.GetArrivalDateTime(), ETBFError);
      EXPECT_THROW(coupon.FlightDepartureTime(), ETBFError);
    } else {
      EXPECT_THROW(coupon.GetDepartureDateTime(), platform::EConvertError);
      EXPECT_THROW(coupon.FlightDepartureTime(), platform::EConvertError);
    }
  }
}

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
    EXPECT_EQ(coupon.Mileage(), c.mileageText);
    EXPECT_EQ(coupon.GetMileage(), c.mileage);
  }
}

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
  coupon.SetCarrierCode("VS");
  EXPECT_EQ(coupon.VendorCarrierCode(), "VS");
  EXPECT_EQ(coupon.GetOperatingCarrierCode(), "VS");
  EXPECT_NE(file->AsXML().find("<VendorCarrierCode>VS</VendorCarrierCode>"), std::string::npos);
}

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
    std::unique_ptr<TTBFFile> file = Load(Ticket(std::string("<TicketFOP><Exchange><Type>E</Type>"
                                                             "<TotalTaxAmountPaid>4120</TotalTaxAmountPaid>") +
                                                 c.elements + "</Exchange></TicketFOP>"));
    ASSERT_TRUE(file);
    const TTBFTicketFOPExchangeType& exchange = file->TicketingRoot().TicketFOPList()[0].ExchangeList()[0];
    EXPECT_EQ(exchange.TotalExchangeAmountRaw(), Currency::FromDouble(c.raw));
    EXPECT_EQ(exchange.TotalExchangeAmount(), Currency::FromDouble(c.total));
    EXPECT_EQ(exchange.ExchangeType(), "E");
    EXPECT_EQ(exchange.TotalTaxAmountPaid(), "4120");  // text in an exchange
  }
}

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
  EXPECT_FALSE(root.TicketFOPList()[1].CreditCard->HasValue());
  EXPECT_EQ(root.TicketFOPList()[1].CreditCard->VendorCode(), "");
  const auto& payments = root.ServiceFee->ServiceFeeFOP();
  ASSERT_EQ(payments.Count(), 2);
  EXPECT_EQ(payments[0].SFFOPCC->VendorCode(), "CA");
  EXPECT_EQ(payments[0].SFFOPCC->CreditCardNbr(), "XXXX4444");
  // A "CreditCard" under a service-fee payment is not its card.
  EXPECT_FALSE(payments[1].SFFOPCC->HasValue());
  EXPECT_EQ(payments[1].SFFOPCC->VendorCode(), "");
}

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
  ASSERT_EQ(payments[0].ExchangeList().Count(), 2);
  EXPECT_EQ(payments[0].ExchangeList()[0].TicketNbr(), "1");
  EXPECT_EQ(payments[0].ExchangeList()[1].TicketNbr(), "2");
  ASSERT_EQ(payments[0].ExchangeList()[0].PaidTaxes().Count(), 2);
  EXPECT_EQ(payments[0].ExchangeList()[0].PaidTaxes()[1].TaxCode(), "UB");
  EXPECT_EQ(payments[0].ExchangeList()[1].PaidTaxes().Count(), 0);
  ASSERT_EQ(payments[1].ExchangeList().Count(), 1);
  EXPECT_EQ(payments[1].ExchangeList()[0].TicketNbr(), "3");
  EXPECT_EQ(payments[2].ExchangeList().Count(), 0);
}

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
  EXPECT_EQ(root.OBFeesList()[1].OBFAmt(), "4.50");
  ASSERT_EQ(root.OBFeesList()[0].OBFeesTax().Count(), 2);
  EXPECT_EQ(root.OBFeesList()[0].OBFeesTax()[1].OBFTaxCode(), "UB");
  EXPECT_EQ(root.OBFeesList()[1].OBFeesTax().Count(), 0);
  EXPECT_EQ(root.OBFeesTotals->OBFGrandTotalAmt(), "540");
  EXPECT_EQ(root.NRTrans->NFNRAmount(), "70000");  // text, not scaled
  // No "ServiceFee": unbound, and its lists stay empty.
  EXPECT_FALSE(root.ServiceFee->HasValue());
  EXPECT_EQ(root.ServiceFee->ServiceFeeTax().Count(), 0);
  EXPECT_EQ(root.ServiceFee->ServiceFeeFOP().Count(), 0);
  EXPECT_EQ(root.ServiceFee->Amt(), "");
  EXPECT_FALSE(root.RefundTrans->HasValue());
  EXPECT_EQ(root.RefundTrans->TotalRefundAmount(), Currency{});
  EXPECT_EQ(file->AsXML(), before);
}

}  // namespace
}  // namespace kestrin::tbf
