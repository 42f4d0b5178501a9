// The element classes of a TBF booking: every segment kind, seats, other
// service information, and the fixture holding one of each.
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

using platform::EncodeDate;
using platform::EncodeTime;

// Registers the TBF reader before each load, then loads the bytes as a TTBFFile. The tests assert
// the pointer before using it, so a null result stops a test early.
std::unique_ptr<TTBFFile> Load(const std::string& bytes) {
  RegisterTBFReader();
  return testing::LoadBookingAs<TTBFFile>(bytes, "a TBF document");
}

// Wraps booking markup in GIDS, BookingFareData and BookingData, with a GeneralInformation
// carrying a record locator placed before it.
std::string Booking(const std::string& bookingData) {
  return "<?xml version=\"1.0\"?>\n<GIDS><BookingFareData><BookingData><GeneralInformation>"
         "<PNRRecordLocator>ABC123</PNRRecordLocator></GeneralInformation>" +
         bookingData + "</BookingData></BookingFareData></GIDS>";
}

// Puts the segments inside a TravelSegments element of a booking.
std::string Segments(const std::string& segments) {
  return Booking("<TravelSegments>" + segments + "</TravelSegments>");
}

// Short routes from a file to its booking data and to its travel segments; both return non-const
// references from a const file.
TTBFBookingDataType& Data(const TTBFFile& file) { return file.BookingRoot().BookingData(); }
TTBFTravelSegments& Travel(const TTBFFile& file) { return Data(file).TravelSegments(); }

// Reads one of each segment kind from the fixture, and compares AsXML before and after to check
// that no read added to the document.
TEST(TBFBooking, FixtureBindsEverySegmentKind) {
  std::unique_ptr<TTBFFile> file = Load(testing::ReadFixture("tbf/booking.xml"));
  ASSERT_TRUE(file);
  const std::string before = file->AsXML();
  TTBFTravelSegments& travel = Travel(*file);
  ASSERT_EQ(travel.AirSegmentList().Count(), 2);
  // Change of gauge is a list nested inside an air segment, here the second one.
  EXPECT_EQ(travel.AirSegmentList()[1].ChangeOfGauge().Count(), 1);
  EXPECT_EQ(travel.AirSegmentList()[1].ChangeOfGauge()[0].EquipmentCode(), "320");
  EXPECT_EQ(travel.AirSegmentList()[0].OperatingAirline()[0].AirlineCode(), "AA");

  ASSERT_EQ(travel.HotelSegmentList().Count(), 1);
  const TTBFHotelSegmentType& hotel = travel.HotelSegmentList()[0];
  EXPECT_EQ(hotel.SegmentNbr(), 2);
  EXPECT_DOUBLE_EQ(hotel.ArrivalDate(), EncodeDate(2024, 4, 10));
  EXPECT_EQ(hotel.NightsOfStay(), 4);
  // RateAmountRaw is the sent digits taken as they stand, 18950. RateAmount divides by ten to the
  // power of the number of decimals, so 18950 becomes 189.50.
  EXPECT_EQ(hotel.RateAmountRaw(), platform::Currency::FromDouble(18950));
  EXPECT_EQ(hotel.RateAmount(), platform::Currency::FromDouble(189.5));
  ASSERT_EQ(hotel.HotelOptionalInfo().Count(), 1);
  EXPECT_EQ(hotel.HotelOptionalInfo()[0].OptionalFieldContents(), "CORP RATE");

  ASSERT_EQ(travel.CarSegmentList().Count(), 1);
  const TTBFCarSegmentType& car = travel.CarSegmentList()[0];
  EXPECT_DOUBLE_EQ(car.ReturnDate(), EncodeDate(2024, 4, 14));
  // The car's arrival time stays as the text that was sent: four digits with no colon.
  EXPECT_EQ(car.ArrivalTime(), "2115");
  EXPECT_EQ(car.Rate(), platform::Currency::FromDouble(45.99));
  // As with the hotel, the raw rate is the sent digits, 4599, and Rate is the scaled 45.99.
  EXPECT_EQ(car.RawRate(), platform::Currency::FromDouble(4599));
  ASSERT_EQ(car.CarOptionalInfo().Count(), 2);
  EXPECT_TRUE(car.CarOptionalInfo()[1].HasValue());

  // The open air date is kept as text and is not turned into a date value.
  EXPECT_EQ(travel.OpenAirSegmentList()[0].Date(), "15APR");
  EXPECT_EQ(travel.NonAirSegmentList()[0].FreeText(), "TRANSFER");
  EXPECT_EQ(travel.DuePaidTextSegmentList()[0].Type_(), "D");
  EXPECT_EQ(travel.DuePaidTextSegmentList()[0].DecimalPosition(), 2);
  EXPECT_EQ(travel.FlyingTaxiSegmentList()[0].TaxiType(), "H");
  EXPECT_EQ(travel.LSTourSegmentList()[0].BasePrice(), "99900");
  const TTBFLSCruiseSegmentType& cruise = travel.LSCruiseSegmentList()[0];
  EXPECT_EQ(cruise.BaseFareSign(), "+");
  EXPECT_EQ(cruise.PortOfCall()[0].PortName(), "SOUTHAMPTON");
  EXPECT_EQ(cruise.FeatureOptionSelected()[0].Description(), "SPA");
  EXPECT_EQ(travel.TrainSegment()[0].TrainNbr(), "9010");
  // ARNK segments are plain strings: the segment numbers in document order.
  EXPECT_EQ(travel.ARNKSegments(), (std::vector<std::string>{"12", "13"}));

  // Seats sit directly under the booking data, not under the travel segments.
  ASSERT_EQ(Data(*file).SeatSegment().Count(), 1);
  const TTBFSeatAssignmentType& seat = Data(*file).SeatSegment()[0].SeatAssignment()[0];
  EXPECT_EQ(seat.SeatLocation(), "32A");
  // Seat characteristics are a string list in document order.
  EXPECT_EQ(seat.SeatCharacteristic(), (std::vector<std::string>{"W", "N"}));
  EXPECT_EQ(Data(*file).OtherServiceInfo()[0].OSIMessageText(), "VIP");
  EXPECT_EQ(file->AsXML(), before);
}

// The lowercase airsegment counts as an air segment, the SegmentNbr directly under TravelSegments
// counts as nothing, and the hotel in between does not split the air list.
TEST(TBFBooking, EachKindKeepsItsOwnDocumentOrder) {
  std::unique_ptr<TTBFFile> file = Load(Segments(
      "<AirSegment><SegmentNbr>1</SegmentNbr></AirSegment>"
      "<HotelSegment><SegmentNbr>2</SegmentNbr></HotelSegment>"
      "<airsegment><SegmentNbr>3</SegmentNbr></airsegment>"
      "<SegmentNbr>9</SegmentNbr>"
      "<ARNKSegments><SegmentNbr>4</SegmentNbr><SegmentNbr>5</SegmentNbr><SegmentNbr>6</SegmentNbr></ARNKSegments>"));
  ASSERT_TRUE(file);
  TTBFTravelSegments& travel = Travel(*file);
  ASSERT_EQ(travel.AirSegmentList().Count(), 2);
  EXPECT_EQ(travel.AirSegmentList()[0].SegmentNbr(), "1");
  EXPECT_EQ(travel.AirSegmentList()[1].SegmentNbr(), "3");
  EXPECT_EQ(travel.HotelSegmentList().Count(), 1);
  // Only the texts inside "ARNKSegments" are ARNK segments.
  EXPECT_EQ(travel.ARNKSegments(), (std::vector<std::string>{"4", "5", "6"}));
}

// Reading ARNK segments and seats from a booking without them leaves the document unchanged, and
// no ARNK element appears anywhere.
TEST(TBFBooking, NoARNKSegmentsAddsNothing) {
  const std::string bytes = Segments("<TrainSegment><SegmentNbr>1</SegmentNbr></TrainSegment>");
  std::unique_ptr<TTBFFile> file = Load(bytes);
  ASSERT_TRUE(file);
  const std::string before = file->AsXML();
  EXPECT_TRUE(Travel(*file).ARNKSegments().empty());
  EXPECT_EQ(Data(*file).SeatSegment().Count(), 0);
  EXPECT_EQ(file->AsXML(), before);
  EXPECT_EQ(file->AsXML().find("ARNK"), std::string::npos);
}

// The hotel's RateAmount and the car's Rate each scale by their own decimals element,
// NumberOfDecimals and NbrOfDecimals; the same rows check both.
TEST(TBFBooking, ScaledAmounts) {
  struct Case {
    const char* amount;
    const char* decimals;
    double hotel;
  };
  // 15000 over 2 decimals is 150, and 4599 is 45.99. With 0 decimals, 15000 stays 15000. An empty
  // amount reads 0, and empty decimals leave 12 unscaled.
  const Case cases[] = {{"15000", "2", 150}, {"4599", "2", 45.99}, {"15000", "0", 15000}, {"", "2", 0}, {"12", "", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.amount) + "/" + c.decimals);
    std::unique_ptr<TTBFFile> file =
        Load(Segments(std::string("<HotelSegment><RateAmount>") + c.amount + "</RateAmount><NumberOfDecimals>" +
                      c.decimals + "</NumberOfDecimals></HotelSegment><CarSegment><Rate>" + c.amount +
                      "</Rate><NbrOfDecimals>" + c.decimals + "</NbrOfDecimals></CarSegment>"));
    ASSERT_TRUE(file);
    EXPECT_EQ(Travel(*file).HotelSegmentList()[0].RateAmount(), platform::Currency::FromDouble(c.hotel));
    EXPECT_EQ(Travel(*file).CarSegmentList()[0].Rate(), platform::Currency::FromDouble(c.hotel));
  }
}

// Only air segments type their date and time: the eight-digit date becomes a date value and 0930
// becomes 9:30. Open air and train segments return their texts as sent, even 9:3 and +1.
TEST(TBFBooking, TextSegmentsKeepDatesAndTimesAsSent) {
  std::unique_ptr<TTBFFile> file =
      Load(Segments("<AirSegment><Date>20240410</Date><DepartureTime>0930</DepartureTime></AirSegment>"
                    "<OpenAirSegment><Date>20240410</Date><DepartureTime>0930</DepartureTime></OpenAirSegment>"
                    "<TrainSegment><DepartureDate>10APR</DepartureDate><DepartureTime>9:3</DepartureTime>"
                    "<ChangeOfDay>+1</ChangeOfDay></TrainSegment>"));
  ASSERT_TRUE(file);
  TTBFTravelSegments& travel = Travel(*file);
  EXPECT_DOUBLE_EQ(travel.AirSegmentList()[0].Date(), EncodeDate(2024, 4, 10));
  EXPECT_DOUBLE_EQ(travel.AirSegmentList()[0].DepartureTime(), EncodeTime(9, 30, 0, 0));
  EXPECT_EQ(travel.OpenAirSegmentList()[0].Date(), "20240410");
  EXPECT_EQ(travel.OpenAirSegmentList()[0].DepartureTime(), "0930");
  EXPECT_EQ(travel.TrainSegment()[0].DepartureDate(), "10APR");
  EXPECT_EQ(travel.TrainSegment()[0].DepartureTime(), "9:3");
  EXPECT_EQ(travel.TrainSegment()[0].ChangeOfDay(), "+1");
}

// A bad date stops neither the load nor other reads: FlightNbr still reads, and each malformed
// date or time raises only when it is read.
TEST(TBFBooking, MalformedSegmentDatesRaiseOnlyWhenRead) {
  std::unique_ptr<TTBFFile> file = Load(
      Segments("<AirSegment><Date>2024</Date><DepartureTime>93</DepartureTime><FlightNbr>117</FlightNbr></AirSegment>"
               "<HotelSegment><ArrivalDate>202404</ArrivalDate></HotelSegment>"
               "<CarSegment><PickUpDate>2024041</PickUpDate></CarSegment>"));
  ASSERT_TRUE(file);
  TTBFTravelSegments& travel = Travel(*file);
  EXPECT_EQ(travel.AirSegmentList()[0].FlightNbr(), "117");
  EXPECT_THROW(travel.AirSegmentList()[0].Date(), ETBFError);
  EXPECT_THROW(travel.AirSegmentList()[0].DepartureTime(), ETBFError);
  // The combined departure date and time raises as well.
  EXPECT_THROW(travel.AirSegmentList()[0].GetDepartureDateTime(), ETBFError);
  EXPECT_THROW(travel.HotelSegmentList()[0].ArrivalDate(), ETBFError);
  EXPECT_DOUBLE_EQ(travel.HotelSegmentList()[0].DepartureDate(), 0);  // absent
  EXPECT_THROW(travel.CarSegmentList()[0].PickUpDate(), ETBFError);
  EXPECT_DOUBLE_EQ(travel.CarSegmentList()[0].ReturnDate(), 0);
}

// Seat and other service elements inside TravelSegments are ignored; only those directly under
// BookingData count, one of each.
TEST(TBFBooking, SeatsAndOtherServiceInfoOnlyDirectlyUnderBookingData) {
  std::unique_ptr<TTBFFile> file =
      Load(Booking("<TravelSegments><SeatSegment/><OtherServiceInfo/></TravelSegments>"
                   "<SeatSegment><SeatAssignment><SeatCharacteristic>A</SeatCharacteristic>"
                   "<SeatCharacteristic>L</SeatCharacteristic></SeatAssignment></SeatSegment>"
                   "<OtherServiceInfo><GFAXNbr>1</GFAXNbr></OtherServiceInfo>"));
  ASSERT_TRUE(file);
  ASSERT_EQ(Data(*file).SeatSegment().Count(), 1);
  EXPECT_EQ(Data(*file).SeatSegment()[0].SeatAssignment()[0].SeatCharacteristic(),
            (std::vector<std::string>{"A", "L"}));
  ASSERT_EQ(Data(*file).OtherServiceInfo().Count(), 1);
  EXPECT_EQ(Data(*file).OtherServiceInfo()[0].GFAXNbr(), "1");
}

// DecimalPosition reads 0 when absent. Set then adds the element with its digits, and it works
// through a const reference to the segment.
TEST(TBFBooking, DuePaidDecimalPositionWritesItsDigits) {
  std::unique_ptr<TTBFFile> file = Load(Segments("<DuePaidTextSegment><Text>X</Text></DuePaidTextSegment>"));
  ASSERT_TRUE(file);
  const TTBFDuePaidTextSegmentType& segment = Travel(*file).DuePaidTextSegmentList()[0];
  EXPECT_EQ(segment.DecimalPosition(), 0);
  segment.DecimalPosition.Set(3);
  EXPECT_EQ(segment.DecimalPosition(), 3);
  EXPECT_NE(file->AsXML().find("<DecimalPosition>3</DecimalPosition>"), std::string::npos);
}

// Reaches nested single sections through -> and lists by index, and compares AsXML before and
// after to show that the reads add nothing.
TEST(TBFBooking, FixtureBindsEveryBookingElement) {
  std::unique_ptr<TTBFFile> file = Load(testing::ReadFixture("tbf/booking.xml"));
  ASSERT_TRUE(file);
  const std::string before = file->AsXML();
  TTBFBookingDataType& data = Data(*file);
  EXPECT_EQ(data.TicketingArrangements->TicketingArrangement->FreeText(), "TAU/15MAR");
  EXPECT_EQ(data.TicketingArrangements->TAWTicketingArrangement()[0].TimeOnQueue(), "0900");
  EXPECT_EQ(data.TicketingArrangements->TLTicketingArrangement->MinutesBeforeDeparture(), "120");
  EXPECT_EQ(data.TicketingArrangements->TAMTicketingArrangement->DateToMailTicket(), "20MAR");
  EXPECT_EQ(data.AddressInformation->DeliveryAddress(), "PO BOX 9");
  EXPECT_EQ(data.SSRInformation->NonProgrammaticSSR()[0].SSRFreeText(), "WHEELCHAIR AT GATE");
  EXPECT_EQ(data.SSRInformation->ProgrammaticSSR()[0].NameItem()[0].PassengerElementNbr(), "1");
  EXPECT_EQ(data.ProfileClientFile()[0].BARTitle(), "ACME");
  EXPECT_EQ(data.CorporateID()[0].CorpID(), "ACME-UK");
  EXPECT_EQ(data.CustomCheckRules()[0].RuleName(), "POLICY");
  EXPECT_EQ(data.RemarkInformation->GeneralRemark()[0].CreationDate(), "20240315");
  EXPECT_EQ(data.RemarkInformation->ItineraryInvoiceRemark()[0].Keyword(), "RI");
  EXPECT_EQ(data.RemarkInformation->ItineraryRemark()[0].RemarkText(), "CHECK IN 3H");
  EXPECT_EQ(data.VendorInformation->VendorRecordLocator()[0].RecordLocator(), "ZZ9XYQ");
  EXPECT_EQ(data.VendorInformation->VendorRemarks()[0].RemarkText(), "OK");
  EXPECT_EQ(data.QueueMinder()[0].QueueNbr(), "9");
  EXPECT_EQ(data.QueueFlags->ADTR(), "Y");
  const TTBFFOPInformation& fop = data.FOPInformation();
  ASSERT_EQ(fop.FOPCreditCard().Count(), 1);
  EXPECT_EQ(fop.FOPCreditCard()[0].FOPHeader->PaymentAmount(), "1234.50");
  EXPECT_EQ(fop.FOPCreditCard()[0].AdditionalData->Data(), "PRESENT");
  EXPECT_EQ(fop.FOPCheck()[0].FOPGeneralInfo->FormOfPaymentType(), "CK");
  // The check payment has no additional data: its section reports no value and its reads give
  // empty text.
  EXPECT_FALSE(fop.FOPCheck()[0].AdditionalData->HasValue());
  EXPECT_EQ(fop.FOPCheck()[0].AdditionalData->DataID(), "");
  EXPECT_EQ(fop.FOPOther()[0].FOPHeader->FormOfPaymentType(), "CA");
  const TTBFFOPExchangeDocumentType& exchange = fop.FOPExchange->FOPExchangeDocument();
  // CouponsExchanged is read as an integer, 3, while NbrOfCouponsExchanged keeps its text, leading
  // zero included.
  EXPECT_EQ(exchange.CouponsExchanged(), 3);
  EXPECT_EQ(exchange.NbrOfCouponsExchanged(), "02");
  EXPECT_EQ(exchange.FOPExchangeTaxDetails().Count(), 2);
  EXPECT_EQ(exchange.FOPExchangeTaxBreakdown()[0].TaxOrigin(), "LHR");
  EXPECT_EQ(file->AsXML(), before);
}

// Compares the full listing of booking data properties with the golden text fixture. A read that
// raised appears in the listing as "= !", which the second check rules out.
TEST(TBFBooking, FixtureReadsEveryBookingDataPropertyAsItsListingSays) {
  std::unique_ptr<TTBFFile> file = Load(testing::ReadFixture("tbf/booking.xml"));
  ASSERT_TRUE(file);
  const std::string before = file->AsXML();
  // Every property of every class below the booking data (the fare data has
  // its own listing), in declaration order.
  const std::string listing = ListTBFProperties(Data(*file), "BookingData");
  EXPECT_EQ(listing, testing::ReadFixture("tbf/booking.data.txt")) << listing;
  EXPECT_EQ(listing.find("= !"), std::string::npos) << "a read failed";
  EXPECT_EQ(file->AsXML(), before);
}

// With no containers in the booking, every nested section reads as absent and its lists and values
// as empty or zero, down to the exchange document three levels in.
TEST(TBFBooking, AbsentContainersReadEmpty) {
  std::unique_ptr<TTBFFile> file = Load(Booking(""));
  ASSERT_TRUE(file);
  TTBFBookingDataType& data = Data(*file);
  EXPECT_FALSE(data.SSRInformation->HasValue());
  EXPECT_EQ(data.SSRInformation->ProgrammaticSSR().Count(), 0);
  EXPECT_EQ(data.RemarkInformation->GeneralRemark().Count(), 0);
  EXPECT_EQ(data.VendorInformation->VendorRemarks().Count(), 0);
  EXPECT_EQ(data.FOPInformation->FOPExchange->FOPExchangeDocument->CouponsExchanged(), 0);
  EXPECT_EQ(data.QueueFlags->TBFA(), "");
}

// List items match in any letter case but only on the whole name: generalremark counts and
// GeneralRemarkX does not.
TEST(TBFBooking, ItemNamesMatchInAnyCaseButWhole) {
  std::unique_ptr<TTBFFile> file =
      Load(Booking("<RemarkInformation><generalremark><ItemNbr>1</ItemNbr></generalremark>"
                   "<GeneralRemarkX><ItemNbr>2</ItemNbr></GeneralRemarkX>"
                   "<GeneralRemark><ItemNbr>3</ItemNbr></GeneralRemark></RemarkInformation>"
                   "<SSRInformation><NonProgrammaticSSR><NameItem/></NonProgrammaticSSR>"
                   "<ProgrammaticSSR><NameItem><PassengerElementNbr>1</PassengerElementNbr></NameItem>"
                   "<NameItem><PassengerElementNbr>2</PassengerElementNbr></NameItem>"
                   "<NameItem><PassengerElementNbr>3</PassengerElementNbr></NameItem></ProgrammaticSSR>"
                   "</SSRInformation>"
                   "<QueueFlags><ADTR>1</ADTR></QueueFlags><QueueFlags><ADTR>2</ADTR></QueueFlags>"
                   "<CustomerID>ACME</CustomerID>"));
  ASSERT_TRUE(file);
  TTBFBookingDataType& data = Data(*file);
  const auto& remarks = data.RemarkInformation->GeneralRemark();
  ASSERT_EQ(remarks.Count(), 2);
  EXPECT_EQ(remarks[0].ItemNbr(), "1");
  EXPECT_EQ(remarks[1].ItemNbr(), "3");
  // Only the programmatic SSR's own three name items count, not the one under NonProgrammaticSSR.
  const auto& names = data.SSRInformation->ProgrammaticSSR()[0].NameItem();
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(names[2].PassengerElementNbr(), "3");
  // A single section binds to the first of the two QueueFlags elements.
  EXPECT_EQ(data.QueueFlags->ADTR(), "1");
  EXPECT_EQ(data.CustomerID->Text(), "");  // plain text, no "Text" child
}

// Each payment item reads only its own children, and FOPExchange, a single section, binds to the
// first of the two.
TEST(TBFBooking, PaymentsKeepTheirOwnParts) {
  std::unique_ptr<TTBFFile> file =
      Load(Booking("<FOPInformation>"
                   "<FOPCreditCard><FOPHeader><FormOfPaymentID>1</FormOfPaymentID></FOPHeader></FOPCreditCard>"
                   "<FOPOther><AdditionalData><DataID>X</DataID></AdditionalData></FOPOther>"
                   "<FOPCheck/>"
                   "<FOPCreditCard><ExpDate>0127</ExpDate></FOPCreditCard>"
                   "<FOPExchange><FreeText>FIRST</FreeText><FOPExchangeDocument><CouponsExchanged>x1</CouponsExchanged>"
                   "</FOPExchangeDocument></FOPExchange>"
                   "<FOPExchange><FreeText>SECOND</FreeText></FOPExchange>"
                   "</FOPInformation>"));
  ASSERT_TRUE(file);
  const TTBFFOPInformation& fop = Data(*file).FOPInformation();
  // There are two credit cards, even though a FOPOther and a FOPCheck come between them.
  EXPECT_EQ(fop.FOPCreditCard().Count(), 2);
  EXPECT_EQ(fop.FOPCreditCard()[1].ExpDate(), "0127");
  EXPECT_EQ(fop.FOPCreditCard()[1].FOPHeader->FormOfPaymentID(), "");
  EXPECT_EQ(fop.FOPCheck().Count(), 1);
  EXPECT_EQ(fop.FOPOther()[0].FOPHeader->FormOfPaymentID(), "");  // never a sibling's header
  EXPECT_EQ(fop.FOPOther()[0].AdditionalData->DataID(), "X");
  EXPECT_EQ(fop.FOPExchange->FreeText(), "FIRST");
  const TTBFFOPExchangeDocumentType& document = fop.FOPExchange->FOPExchangeDocument();
  // A non-numeric count, x1, reads as 0 rather than raising; Set then replaces it with 4 in the
  // document.
  EXPECT_EQ(document.CouponsExchanged(), 0);
  document.CouponsExchanged.Set(4);
  EXPECT_EQ(document.CouponsExchanged(), 4);
  EXPECT_NE(file->AsXML().find("<CouponsExchanged>4</CouponsExchanged>"), std::string::npos);
}

// A ticketing document is reached through TicketingRoot, and its corporate IDs match in any letter
// case, so both count.
TEST(TBFBooking, TicketingDocumentHasCorporateIDsAndQueueFlags) {
  std::unique_ptr<TTBFFile> file = Load(
      "<?xml version=\"1.0\"?>\n<GIDS><TicketingData><TicketEvent><RecordLocator>ABC123</RecordLocator>"
      "</TicketEvent><CorporateID><CorpID>C1</CorpID></CorporateID><corporateid><CorpID>C2</CorpID></corporateid>"
      "<QueueFlags><VTRP>Y</VTRP></QueueFlags></TicketingData></GIDS>");
  ASSERT_TRUE(file);
  const TTBFTicketDataType& ticket = file->TicketingRoot();
  ASSERT_EQ(ticket.CorporateIDList().Count(), 2);
  EXPECT_EQ(ticket.CorporateIDList()[1].CorpID(), "C2");
  EXPECT_EQ(ticket.QueueFlags->VTRP(), "Y");
}

// Passenger data from the fixture, again read without changing the document.
TEST(TBFBooking, FixturePassengers) {
  std::unique_ptr<TTBFFile> file = Load(testing::ReadFixture("tbf/booking.xml"));
  ASSERT_TRUE(file);
  const std::string before = file->AsXML();
  const TTBFPassengerInformation& pax = Data(*file).PassengerInformation();
  ASSERT_EQ(pax.NameItem().Count(), 1);
  EXPECT_EQ(pax.NameItem()[0].LastNameElementNbr(), 1);
  EXPECT_EQ(pax.NameItem()[0].PaxName().Forename(), "ANNE");
  EXPECT_EQ(pax.NameItem()[0].PaxName().Title(), "MRS");
  EXPECT_EQ(pax.NameRemark()[0].NameRemarks(), "INF");
  // Cross accrual vendors are a string list in document order.
  EXPECT_EQ(pax.FrequentFlyerNbr()[0].CrossAccrualVendor(), (std::vector<std::string>{"AA", "IB"}));
  EXPECT_EQ(pax.Phone()[0].Type_(), "B");
  EXPECT_EQ(pax.Email()[0].EmailAddress(), "anne.heron@example.invalid");
  EXPECT_EQ(file->AsXML(), before);
}

// Composes a passenger name from LastName and the Name texts of the FirstName elements. First
// names are joined by a blank, trimmed and upper-cased, and a trailing title moves to Title.
TEST(TBFBooking, ComposedPassengerName) {
  struct Case {
    const char* firstNames;
    const char* title;
    const char* forename;
  };
  // An empty middle name still adds its blank, which leaves two blanks between A and B. A
  // lowercase second name ending in a title yields the name in capitals and the title on its own.
  const Case cases[] = {
      {"<FirstName><Name>JOHN</Name></FirstName><FirstName><Name>MARY</Name></FirstName>", "", "JOHN MARY"},
      {"", "", ""},
      {"<FirstName><Name>JOHN</Name></FirstName><FirstName><Name> mary mrs </Name></FirstName>", "MRS", "JOHN MARY"},
      {"<FirstName><Name>A</Name></FirstName><FirstName><Name></Name></FirstName><FirstName><Name>B</Name></FirstName>",
       "", "A  B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstNames);
    std::unique_ptr<TTBFFile> file =
        Load(Booking(std::string("<PassengerInformation><nameitem><LastNameElementNbr>x</LastNameElementNbr>"
                                 "<LastName>SMITH</LastName>") +
                     c.firstNames + "</nameitem></PassengerInformation><NameItem><LastName>OUT</LastName></NameItem>"));
    ASSERT_TRUE(file);
    const auto& names = Data(*file).PassengerInformation->NameItem();
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names[0].LastNameElementNbr(), 0);
    const TTBFPaxNameExtended& view = names[0].PaxName();
    EXPECT_EQ(view.Surname(), "SMITH");
    EXPECT_EQ(view.Title(), c.title);
    EXPECT_EQ(view.Forename(), c.forename);
    // PaxName returns the same object on each call.
    EXPECT_EQ(&names[0].PaxName(), &view);
  }
}

// BookingFareData without BookingData: the section has no value and every read beneath it is
// empty, including LogFlags, whose element outside BookingData is not read.
TEST(TBFBooking, NoBookingDataReadsEmpty) {
  std::unique_ptr<TTBFFile> file = Load(
      "<?xml version=\"1.0\"?>\n<GIDS><BookingFareData><LogFlags><LTPF>Y</LTPF></LogFlags></BookingFareData></GIDS>");
  ASSERT_TRUE(file);
  TTBFBookingDataType& data = Data(*file);
  EXPECT_FALSE(data.HasValue());
  EXPECT_EQ(data.PassengerInformation->NameItem().Count(), 0);
  EXPECT_EQ(data.TravelSegments->AirSegmentList().Count(), 0);
  EXPECT_EQ(data.GeneralInformation->PNRRecordLocator(), "");
  EXPECT_EQ(data.LogFlags.LTPF(), "");
}

}  // namespace
}  // namespace kestrin::tbf
