/*
 * Tests how the AIR reader fills air, hotel and car segments. It covers the CO2 and mileage items
 * of an air line, and hotel dates resolved against the creation date on the "D-" line. It also
 * covers the fields each file version adds or keeps raw, fixed-width date and time columns, and
 * the decoding of hotel guarantee texts and car tags. Lines come from the fixtures or from Head,
 * kDates and a segment line passed to Load.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "readers/air_objects.h"
#include "readers/air_test_support.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using air_test::Head;
using air_test::Item;
using air_test::kDates;
using air_test::Load;
using platform::EncodeDate;

TEST(AMDItineraryTest, CarbonItemInAnyCaseWithBlanksButOnlyAnUpperCaseUnit) {
  // A ticketed air line up to the item before the tail that each case appends.
  const std::string flight =
      "H-001;002OLHR;LONDON;JFK;NEW YORK;BA    0175 Y Y 28DEC1030 1320 "
      "28DEC;OK02;HK02;M;0;744;E;;2PC;5;0830;ET;0750;N;";
  const struct {
    std::string tail;
    double co2;
    int mileage;
  } cases[] = {
      {"co2- 1 2.5 KG;3451", 12.5, 3451},
      {"3451;CO2-12.5kg", 0, 3451},
      {"3451", 0, 3451},
  };
  // The tag co2 is accepted in lower case and blanks inside the amount are dropped, so "co2- 1 2.5
  // KG" reads 12.5. With the unit kg in lower case the item gives 0. Mileage is read in each case.
  for (const auto& c : cases) {
    auto loaded = Load(Head() + kDates + flight + c.tail + "\r\n");
    ASSERT_EQ(loaded->file->TicketedSegments().Count(), 1) << c.tail;
    const auto& air = Item<TAMDTicketedAir>(loaded->file->TicketedSegments(), 0);
    EXPECT_DOUBLE_EQ(air.CO2KG(), c.co2) << c.tail;
    EXPECT_EQ(air.TicketedMileage(), c.mileage) << c.tail;
  }
}

TEST(AMDItineraryTest, DatesResolveAgainstThePNRCreationDate) {
  const std::string hotel = "U-005X;006HTL BW HK01;HK1 28DEC;02JAN;LON;LONDON;FREE;\r\n";
  // Created 20 December 2023: check-in 28 December 2023, check-out 2 January 2024.
  auto loaded = Load(Head() + "D-231220;231221;231222\r\n" + hotel);
  const auto& stay = Item<TAMDManualHotel>(loaded->file->UnticketedSegments(), 0);
  EXPECT_DOUBLE_EQ(stay.InDate().AsDate(), EncodeDate(2023, 12, 28));
  // 02JAN comes after 20 December 2023 only in the following year, so it resolves to 2024.
  EXPECT_DOUBLE_EQ(stay.OutDate().AsDate(), EncodeDate(2024, 1, 2));
  // Before the "D-" line there is no date to resolve against.
  auto early = Load(Head() + hotel + kDates);
  // With the segment before the D- line there is no creation date yet, so the date is 0 rather
  // than a failure.
  EXPECT_DOUBLE_EQ(Item<TAMDManualHotel>(early->file->UnticketedSegments(), 0).InDate().AsDate(), 0);
}

TEST(AMDItineraryTest, VersionDecidesStatusFieldsAndTheModificationFlag) {
  auto v206 = Load(testing::ReadFixture("air/full.crlf"));
  auto v205 = Load(testing::ReadFixture("air/v205_hash.lf"));
  const auto& air206 = Item<TAMDUnticketedAir>(v206->file->UnticketedSegments(), 0);
  const auto& air205 = Item<TAMDUnticketedAir>(v205->file->UnticketedSegments(), 0);
  // Version 206 reads a modification indicator and a status that version 205 leaves blank.
  EXPECT_EQ(air206.ModificationIndicator(), 'X');
  EXPECT_EQ(air206.PNRStatusCodeNumParty(), "HK01");
  EXPECT_EQ(air205.ModificationIndicator(), ' ');
  EXPECT_EQ(air205.PNRStatusCodeNumParty(), "");
  EXPECT_EQ(Item<TAMDManualHotel>(v206->file->UnticketedSegments(), 1).PNRStatusNumRooms(), "HK1");
  EXPECT_EQ(Item<TAMDManualHotel>(v205->file->UnticketedSegments(), 1).PNRStatusNumRooms(), "");
  // The hotel tail "FLOWN1;P1,3" gives passengers 1 and 3.
  const auto& pax = Item<TAMDManualHotel>(v206->file->UnticketedSegments(), 1).PaxNumbers();
  ASSERT_EQ(pax.Count(), 2);
  EXPECT_EQ(pax.Items(1), 3);
}

TEST(AMDItineraryTest, AnAutomatedHotelOfVersion204HasNoRateSplitAndBlankMarks) {
  const std::string hotel =
      "U-007;008HHL RT HK01;28DEC;30DEC;PAR;PARIS;2A1KRAC;EUR150.00;P1;P2;P3;P4;P5;P6;P7;P8;RAC;PID1;BC-BC1;AI-BA;"
      "CF-CONF123;MP-MP1;CD-CORP;CR-CRIB;DP-DEP;EP-EXTRA;FA-FAM;FM-FMM;G-CCVI4111111111111111EXP1225;HG-GUEST;MA-MAM;"
      "AR-ADR;CR-CHR;RO-RTO;SI-SUPP;HS-SAFE;AC-ACCT;GRAND PARIS;1 RUE X;;PARIS;;FRANCE;75001;0123;0456;;A;COM-10PCT;"
      "RDS-D1;D2;D3;D4;D5;TAX-5PCT;SVC-SVC10;MLS-BKF;STY-1-7;HLD-6PM;CXL-C1;C2;C3;C4;C5;ADR;ADV-7D;TTL-EUR300.00;NNT-2;"
      "GDS;VV-VV1;GBP260.00;BL-BILL1;ADDR1;ADDR2;ADDR3;SAVE5;ROV-EUR140.00;0789;F;P2\r\n";
  // Head(204) makes the file version 204.
  auto loaded = Load(Head(204) + kDates + hotel);
  ASSERT_EQ(loaded->file->UnticketedSegments().Count(), 1);
  const auto& h = Item<TAMDAutomatedHotel>(loaded->file->UnticketedSegments(), 0);
  EXPECT_EQ(h.CurrencyCode(), "EUR");
  // EURFL150.00 style rate items split into currency and amount: EUR150.00 gives EUR and 1500000
  // raw, which is 150.00.
  EXPECT_EQ(h.RoomRate(), platform::Currency::FromRaw(1500000));
  // Version 204 has no starting date in the rate.
  EXPECT_EQ(h.StartingDate(), "");
  EXPECT_EQ(h.PricingText(), "P1;P2;P3;P4;P5;P6;P7;P8");  // up to the eighth separator
  EXPECT_EQ(h.PropertyID(), "PID1");
  // The number is taken from the G- item, between its CC-and-type prefix and EXP.
  EXPECT_EQ(h.GuaranteeMethod().CCNumber(), "4111111111111111");
  EXPECT_EQ(h.StateProvince(), "");
  EXPECT_EQ(h.CommManualEntryID(), ' ');
  EXPECT_EQ(h.TotalRateCode(), "EUR");
  // TTL-EUR300.00 gives the total's currency and 300.00.
  EXPECT_EQ(h.TotalRateAmount(), platform::Currency::FromRaw(3000000));
  EXPECT_EQ(h.NumNights(), 2);
  // ROV-EUR140.00 supplies the override currency.
  EXPECT_EQ(h.RateOverrideCurrCode(), "EUR");
  EXPECT_EQ(h.PaxFreqTravellerNum(), "");
  EXPECT_EQ(h.FlownTag(), "F");
  // Version 206 splits the rate and reads the version's extra fields (the fixture).
  auto v206 = Load(testing::ReadFixture("air/full.crlf"));
  const auto& full = Item<TAMDAutomatedHotel>(v206->file->UnticketedSegments(), 2);
  EXPECT_EQ(full.StartingDate(), "20231228");
  EXPECT_EQ(full.RateNumNights(), 2);
  // 1305000 raw is 130.50.
  EXPECT_EQ(full.AgencyRoomRate(), platform::Currency::FromRaw(1305000));
  EXPECT_EQ(full.CommManualEntryID(), 'M');
  EXPECT_EQ(full.StateProvince(), "IDF");
  EXPECT_EQ(full.PaxFreqTravellerNum(), "FF123");
}

// The four date and time columns of an air segment are five characters each,
// kept with their blanks ("1300 "); a time decodes the same with or without
// them, and a date column left blank is a date not given (0), not a failure.
TEST(AMDItineraryTest, DateAndTimeColumnsKeepTheirBlanks) {
  auto loaded = Load(testing::ReadFixture("air/v204_raw_texts.crlf"));
  ASSERT_EQ(loaded->file->TicketedSegments().Count(), 1);
  const auto& air = Item<TAMDTicketedAir>(loaded->file->TicketedSegments(), 0);
  // RawStr keeps each five-character column as it stands, blanks included.
  EXPECT_EQ(air.DepartureDate().RawStr(), "28DEC");
  EXPECT_EQ(air.DepartureTime().RawStr(), "1300 ");
  EXPECT_EQ(air.ArrivalTime().RawStr(), "1345 ");
  EXPECT_EQ(air.ArrivalDate().RawStr(), "28DEC");
  EXPECT_DOUBLE_EQ(air.DepartureDate().AsDate(), EncodeDate(2023, 12, 28));
  EXPECT_DOUBLE_EQ(air.DepartureTime().AsTime(), platform::EncodeTime(13, 0, 0, 0));
  EXPECT_DOUBLE_EQ(air.ArrivalTime().AsTime(), platform::EncodeTime(13, 45, 0, 0));
  EXPECT_EQ(air.MealCode(), "M");

  const auto blank = Load(Head() + kDates +
                          "H-001;002OLHR;LONDON;JFK;NEW YORK;BA    0175 Y Y 28DEC1030 1320      "
                          ";OK02;HK02;M;0;744;E;;2PC;5;0830;ET;0750;N;3451\r\n");
  ASSERT_EQ(blank->file->TicketedSegments().Count(), 1);
  const auto& open = Item<TAMDTicketedAir>(blank->file->TicketedSegments(), 0);
  EXPECT_EQ(open.ArrivalDate().RawStr(), "     ");
  // A blank date column decodes to 0, the value for no date, while the other columns still decode.
  EXPECT_DOUBLE_EQ(open.ArrivalDate().AsDate(), 0);
  EXPECT_DOUBLE_EQ(open.DepartureDate().AsDate(), EncodeDate(2023, 12, 28));
  EXPECT_EQ(open.MealCode(), "M");
}

// Up to version 204 the hotel's currency code is three characters as they
// stand; later versions trim it.
TEST(AMDItineraryTest, AnAutomatedHotelOfVersion204KeepsItsCurrencyCodeAsItStands) {
  auto loaded = Load(testing::ReadFixture("air/v204_raw_texts.crlf"));
  ASSERT_EQ(loaded->file->UnticketedSegments().Count(), 1);
  const auto& hotel = Item<TAMDAutomatedHotel>(loaded->file->UnticketedSegments(), 0);
  // Version 204 keeps the currency column as three characters, here all blanks, and the rate is
  // still read.
  EXPECT_EQ(hotel.CurrencyCode(), "   ");
  EXPECT_EQ(hotel.RoomRate(), platform::Currency::FromRaw(1500000));
  EXPECT_EQ(hotel.PricingText(), "P1;P2;P3;P4;P5;P6;P7;P8");

  std::string v206 = testing::ReadFixture("air/full.crlf");
  // Blanking the third letter of the fixture's hotel currency shows version 206 trimming it to EU.
  v206.replace(v206.find(";C;EURGBP;"), 10, ";C;EU GBP;");
  const auto trimmed = Load(v206);
  EXPECT_EQ(Item<TAMDAutomatedHotel>(trimmed->file->UnticketedSegments(), 2).CurrencyCode(), "EU");
}

TEST(AMDItineraryTest, GuaranteeMethods) {
  const struct {
    std::string text;
    bool decoded;
    std::string type, number;
    int month, year;
  } cases[] = {
      {"CCVI4111111111111111EXP1225", true, "VI", "4111111111111111", 12, 2025},
      {"CCVI4111111111111111EXP125", true, "VI", "4111111111111111", 0, 0},
      {"CCVI4111EXPXX25", true, "VI", "4111", 0, 2025},
      {"CXVI4111EXP1225", false, "", "", 0, 0},
      {"CCVI", false, "", "", 0, 0},
  };
  // The text is CC, a two-letter card type, the number, EXP and the expiry as MMYY, so 1225 gives
  // month 12 and year 2025. Three digits give neither, and XX25 gives only the year. A prefix
  // other than CC, or no number, is not decoded and leaves every field empty.
  for (const auto& c : cases) {
    TAMDGuaranteeMethod method;
    method.SetUnformatted(c.text);
    EXPECT_EQ(method.Extract(), c.decoded) << c.text;
    EXPECT_EQ(method.CCType(), c.type) << c.text;
    EXPECT_EQ(method.CCNumber(), c.number) << c.text;
    EXPECT_EQ(method.ExpMonth(), c.month) << c.text;
    EXPECT_EQ(method.ExpYear(), c.year) << c.text;
  }
}

TEST(AMDItineraryTest, AReservationNameTagInAnyCaseOrNone) {
  std::string text = testing::ReadFixture("air/full.crlf");
  auto lower = Load(text);
  // The fifth unticketed segment of the fixture is the automated car with a lower-case nm- tag.
  const auto& car = Item<TAMDAutomatedCar>(lower->file->UnticketedSegments(), 4);
  EXPECT_EQ(car.ReservationName(), "SMITH/JOHN");
  EXPECT_EQ(car.PickUpInfo(), "PICKUP");
  EXPECT_EQ(car.NumDoors(), 4);
  EXPECT_EQ(car.MaxNumDoors(), 5);
  EXPECT_TRUE(car.TaxIncluded());
  EXPECT_EQ(car.SurchargeInfo().Unformatted(), "AIRPORT FEE 20.00 EUR");
  // Other characters there: no name, and the next tagged field starts at them.
  text.replace(text.find("nm-SMITH/JOHN;"), 14, "");
  auto none = Load(text);
  const auto& other = Item<TAMDAutomatedCar>(none->file->UnticketedSegments(), 4);
  EXPECT_EQ(other.ReservationName(), "");
  // With the tag removed, the next field, PICKUP, is still read.
  EXPECT_EQ(other.PickUpInfo(), "PICKUP");
}

}  // namespace
}  // namespace kestrin::readers
