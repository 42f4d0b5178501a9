#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "readers/air_objects.h"
#include "readers/reader_golden.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using platform::EncodeDate;

// The block header and the AIR header of a booking of version v, with
// separator sep; records follow as further lines.
std::string Head(int v = 206, char sep = ';') {
  const std::string s(1, sep);
  std::string owner = v > 205 ? "LONGB2101" + s + "91234568" + s : "";
  return "AIR-BLK" + std::to_string(v) + s + "7A" + s + s + "233" + s + "0000000001" + s + "1A1234567" + s +
         "001001\r\n" + "AMD 1500000042" + s + "1/1" + s + "\r\n" + "1A0012AB" + s + "1ABO1234\r\n" +
         "MUC1A ABC123003" + s + "0202N" + s + "LONGB2100" + s + "91234567" + s + owner + std::string(24, sep) + "\r\n";
}
const std::string kDates = "D-231220;231221;231222\r\n";

struct TLoaded {
  std::unique_ptr<TAMDFile> file;
  std::vector<std::string> log;
};

// Loads text as an AIR file; the log lines are kept.
std::unique_ptr<TLoaded> Load(const std::string& text, const platform::Clock* clock = nullptr) {
  auto loaded = std::make_unique<TLoaded>();
  TLoaded* self = loaded.get();
  loaded->file = std::make_unique<TAMDFile>([self](int, const std::string& line) { self->log.push_back(line); }, clock);
  platform::TMemoryStream stream(text);
  loaded->file->LoadFromStream(stream);
  return loaded;
}

// The message of the failure loading text raises; "" when it loads.
std::string LoadFailure(const std::string& text) {
  try {
    Load(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

template <class T>
const T& Item(const crs::TCRSSectionList& list, int index) {
  return dynamic_cast<const T&>(list.Items(index));
}

TEST(AMDText, SplitFieldsKeepsEmptyItemsButNoEmptyLastOne) {
  const struct {
    std::string text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {"a;b;", {"a", "b"}},
      {"a;;b", {"a", "", "b"}},
      {";a", {"", "a"}},
      {";", {""}},
      {"\"x;y\";z", {"\"x;y\"", "z"}},  // a separator between double quotes does not count
  };
  for (const auto& c : cases) EXPECT_EQ(SplitAMDFields(c.text, ';'), c.items) << c.text;
}

TEST(AMDText, NumberListsTakeNumbersAndRisingRanges) {
  const struct {
    std::string text;
    std::vector<int> numbers;
  } cases[] = {
      {"1,3-5,7-6,X", {1, 3, 4, 5}},  // a falling range and a word are ignored
      {"2", {2}},
      {"-1,4-4, 6 - 7", {4, 6, 7}},
      {"1-2-3,", {}},
      {"1-2000000000,7,5-5", {7, 5}},  // a range this wide is no list of segments or passengers
      {"", {}},
  };
  for (const auto& c : cases) {
    common::TIntList list;
    list.Add(99);  // cleared first
    ParseNumberList(list, c.text);
    std::vector<int> got;
    for (int i = 0; i < list.Count(); ++i) got.push_back(list.Items(i));
    EXPECT_EQ(got, c.numbers) << c.text;
  }
}

TEST(AMDHeaderTest, VersionDecidesTheFirstOwnerFields) {
  for (int v : {205, 206}) {
    auto loaded = Load(Head(v) + kDates);
    const TAMDAIRHeader& header = loaded->file->AIRHeader();
    EXPECT_EQ(header.PNR(), "ABC123");
    EXPECT_EQ(header.PNRFirstOwnerOfficeID(), v > 205 ? "LONGB2101" : "") << v;
    EXPECT_EQ(header.PNRCurrentOwnerOfficeID(), "") << v;  // the 24 empty fields follow in both
  }
}

TEST(AMDHeaderTest, SectionLineWithAnActionTagAVoidDateAndAnAgent) {
  // The void date takes the year that puts it on or before the file's date.
  testing::FakeClock clock(platform::EncodeDateTime(2024, 1, 10, 9, 0, 0, 0));
  std::string text = Head() + kDates;
  text.replace(text.find("1/1;\r\n"), 6, "1/2;VOID15DEC;AGENT7\r\n");
  auto loaded = Load(text, &clock);
  const TAMDAIRHeader& header = loaded->file->AIRHeader();
  EXPECT_EQ(header.SectionNumber(), 1);
  EXPECT_EQ(header.TotalNumber(), 2);
  EXPECT_EQ(header.ActionTag(), "VOID");
  EXPECT_DOUBLE_EQ(header.VoidDate().AsDate(), EncodeDate(2023, 12, 15));
  EXPECT_EQ(header.VoidAgentSine(), "AGENT7");

  // An item without "/" is the total only.
  text = Head() + kDates;
  text.replace(text.find("1/1;\r\n"), 6, "7\r\n");
  auto single = Load(text);
  EXPECT_EQ(single->file->AIRHeader().SectionNumber(), 0);
  EXPECT_EQ(single->file->AIRHeader().TotalNumber(), 7);
}

TEST(AMDHeaderTest, NationalSystemCodesAndTheAgencyNumber) {
  auto loaded = Load(testing::ReadFixture("air/full.crlf"));
  const TAMDAIRHeader& header = loaded->file->AIRHeader();
  EXPECT_EQ(header.BookingAgencyERSP(), "12345678");
  ASSERT_EQ(header.NationalSystemCodes().Count(), 2);
  EXPECT_EQ(header.NationalSystemCodes().Items(0).Marker(), "ABC");
  EXPECT_EQ(header.NationalSystemCodes().Items(0).Data(), "XYZ");
}

TEST(AMDHeaderTest, ABackOfficeLineWithoutItemsFailsTheFile) {
  std::string text = Head() + kDates;
  text.replace(text.find("1ABO1234"), 8, "1A");
  EXPECT_NE(LoadFailure(text).find("back-office"), std::string::npos);
}

TEST(AMDFileTest, TheOptionRMWithAnEmptyTransmissionHoldsOnlyTheBlockHeader) {
  auto loaded = Load(testing::ReadFixture("air/rm_only.crlf"));
  EXPECT_EQ(loaded->file->AMDHeader().OptionNumber(), "RM");
  EXPECT_EQ(loaded->file->GetPNRLocator(), "");
  EXPECT_DOUBLE_EQ(loaded->file->GetPNRCreationDateTime(), 0);
}

TEST(AMDFileTest, LinesThatOpenNoRecordAreSkipped) {
  const std::string text = Head() + kDates +
                           "\r\n"            // blank
                           "RM\r\n"          // three characters with its line end
                           "FMB 10\r\n"      // FMB is no commission
                           "FMX10\r\n"       // any other FM is
                           "P-FPX CASH\r\n"  // P-FP needs its slash
                           "P-FP/CASH\r\n"   // and then is a form of payment from the sixth character
                           "ZZ-UNKNOWN\r\n"  // no such prefix
                           "H-001;002OJFK;NEW YORK;LHR;LONDON;YY    OPEN Y Y 30DEC0000 0000 30DEC;OK02;\r\n"
                           "RMA";  // a last line of three characters is never read
  auto loaded = Load(text);
  ASSERT_EQ(loaded->file->FareCommissions().Count(), 1);
  EXPECT_EQ(Item<TAMDFareCommission>(loaded->file->FareCommissions(), 0).FareCommission(), "X10");
  ASSERT_EQ(loaded->file->FPs().Count(), 1);
  EXPECT_EQ(Item<TAMDFormOfPayment>(loaded->file->FPs(), 0).Unformatted(), "CASH");
  EXPECT_EQ(loaded->file->TicketedSegments().Count(), 0);
  EXPECT_EQ(loaded->file->RMRemarks().Count(), 0);
}

TEST(AMDFileTest, AHashAtTheEleventhCharacterIsTheSeparatorThroughout) {
  auto loaded = Load(testing::ReadFixture("air/v205_hash.lf"));
  EXPECT_EQ(loaded->file->Separator(), '#');
  EXPECT_EQ(loaded->file->AIRHeader().OrderNumber(), "ORD7");
  EXPECT_EQ(loaded->file->TicketedSegments().Count(), 1);
}

TEST(AMDRecordsTest, NamesTypesIdentitiesAndEmail) {
  const struct {
    std::string line;
    std::string unformatted, type, id, email;
  } cases[] = {
      {"I-001;01SMITH/JOHN MR(ADT)(ID12345)", "SMITH/JOHN MR", "ADT", "12345", ""},
      {"I-002;02DOE/JANE(C)", "DOE/JANE", "", "", ""},  // one letter: nothing taken
      {"I-003;03LEE/AL(ID99)(CHD)", "LEE/AL", "CHD", "99", ""},
      {"I-004;04ROE/JO;CR;E-PAX*JO\\\\EXAMPLE.COM//M-123", "ROE/JO", "", "", "JO@EXAMPLE.COM"},
      {"I-005;05ROE/JO;CR;M-123//E-A\\\\B.C", "ROE/JO", "", "", "A@B.C"},
      {"I-006;06ROE/JO;CR;E-X\\\\Y.Z//e-pax*PAX\\\\Y.Z", "ROE/JO", "", "", "PAX@Y.Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto loaded = Load(Head() + kDates + c.line + "\r\n");
    ASSERT_EQ(loaded->file->Names().Count(), 1);
    const auto& name = Item<TAMDName>(loaded->file->Names(), 0);
    EXPECT_EQ(name.PassengerName().Unformatted(), c.unformatted);
    EXPECT_EQ(name.PassengerType(), c.type);
    EXPECT_EQ(name.IDNumber(), c.id);
    EXPECT_EQ(name.PassengerName().Email(), c.email);
  }
  auto group = Load(Head() + kDates + "I-GRP12SKI CLUB\r\n");
  const auto& g = Item<TAMDGroupName>(group->file->Names(), 0);
  EXPECT_EQ(g.TotalNumberInGroup(), 12);
  EXPECT_EQ(g.PassengerName().Surname(), "SKI CLUB");
  EXPECT_NE(LoadFailure(Head() + kDates + "I-GRPXXSKI CLUB\r\n").find("'XX' is not a valid integer"),
            std::string::npos);
}

TEST(AMDRecordsTest, AGroupNameIsNeverSplitNotEvenWhenReadBack) {
  RegisterAMDReader();
  auto file = testing::LoadBooking(Head() + kDates + "I-GRP05SKI/CLUB MR\r\n", crs::crsAMD);
  const auto& group = Item<TAMDGroupName>(dynamic_cast<TAMDFile&>(*file).Names(), 0);
  EXPECT_EQ(group.PassengerName().Surname(), "SKI/CLUB MR");
  EXPECT_EQ(group.PassengerName().Forename(), "");
  const std::string written = file->AsXML();
  EXPECT_EQ(testing::LoadBooking(written)->AsXML(), written);
}

TEST(AMDRecordsTest, ControlCharactersTWPNRCannotCarryReadAsBlanks) {
  RegisterAMDReader();
  const std::string text = Head() + kDates + std::string("RM\x01NOTE\r\nC-7906\x02 1234AASU-5678AASU-\x03-X\r\n") +
                           "H-001;002OLHR;LONDON;JFK;NEW YORK;BA    0175 Y Y 28DEC1030 1320 28DEC;OK02;HK02;M;0;744;" +
                           std::string("\0", 1) + ";;2PC;5;0830;ET;0750;N;3451\r\n";
  auto file = testing::LoadBooking(text, crs::crsAMD);
  auto& amd = dynamic_cast<TAMDFile&>(*file);
  EXPECT_EQ(Item<TAMDRMRemark>(amd.RMRemarks(), 0).RemarkType(), ' ');
  EXPECT_EQ(amd.ServicingCarrier().TicketingIndicator(), ' ');
  EXPECT_EQ(amd.ServicingCarrier().PricingCode(), ' ');
  EXPECT_EQ(Item<TAMDTicketedAir>(amd.TicketedSegments(), 0).EntertainmentCode(), ' ');
  const std::string written = file->AsXML();
  EXPECT_EQ(testing::LoadBooking(written)->AsXML(), written);

  // A decoder that decodes again when read back is given its text without them.
  std::string car = testing::ReadFixture("air/full.crlf");
  car.replace(car.find("G-CCAX"), 6, std::string("G-\x01") + "CCAX");
  auto withCard = testing::LoadBooking(car, crs::crsAMD);
  const auto& guarantee =
      Item<TAMDAutomatedCar>(dynamic_cast<TAMDFile&>(*withCard).UnticketedSegments(), 4).GuaranteeMethod();
  EXPECT_EQ(guarantee.CCType(), "AX");
  const std::string carWritten = withCard->AsXML();
  EXPECT_EQ(testing::LoadBooking(carWritten)->AsXML(), carWritten);
}

TEST(AMDRecordsTest, ServicingCarrierCodesOfOneCharacterOnly) {
  const struct {
    std::string line;
    char pricing, fareCalc;
  } cases[] = {
      {"C-7906/ 1234AASU-5678AASU-B-X", 'B', 'X'},
      {"C-7906/ 1234AASU-5678AASU-BB-XY", ' ', ' '},
  };
  for (const auto& c : cases) {
    auto loaded = Load(Head() + kDates + c.line + "\r\n");
    EXPECT_EQ(loaded->file->ServicingCarrier().PricingCode(), c.pricing) << c.line;
    EXPECT_EQ(loaded->file->ServicingCarrier().FareCalculationIndicator(), c.fareCalc) << c.line;
    EXPECT_EQ(loaded->file->ServicingCarrier().TicketingAgentSine(), "5678AASU");
  }
}

TEST(AMDRecordsTest, TicketNumbersEndWhereTheLineEndsEvenAtTheEndOfTheFile) {
  auto loaded = Load(Head() + kDates + "T-K125-1234567890");
  ASSERT_EQ(loaded->file->TicketNumbers().Count(), 1);
  const auto& ticket = Item<TAMDTicket>(loaded->file->TicketNumbers(), 0);
  EXPECT_EQ(ticket.NumericAirlineCode(), "125");
  EXPECT_EQ(ticket.TicketNumber(), "1234567890");
}

TEST(AMDRecordsTest, SpecialServiceRequests) {
  auto loaded = Load(Head() + kDates + "SSR DOCS BA  HK1/P/GB/SMITH;P1\r\nSSR VGML BA  HK2;S2\r\n");
  ASSERT_EQ(loaded->file->SSRs().Count(), 2);
  const auto& docs = Item<TAMDSSR>(loaded->file->SSRs(), 0);
  EXPECT_EQ(docs.SSRCode(), "DOCS");
  EXPECT_EQ(docs.StatusCode(), "HK");
  EXPECT_EQ(docs.NumberInParty(), 1);
  EXPECT_EQ(docs.FreeText(), "P/GB/SMITH");
  EXPECT_EQ(docs.PaxAssociation().Items(0), 1);
  // Without "/" the request ends at the separator and never reads the next line.
  const auto& meal = Item<TAMDSSR>(loaded->file->SSRs(), 1);
  EXPECT_EQ(meal.NumberInParty(), 2);
  EXPECT_EQ(meal.SegmentAssociation().Items(0), 2);

  const std::string failure = LoadFailure(Head() + kDates + "SSRXDOCS BA  HK1/X\r\n");
  EXPECT_NE(failure.find("Invalid SSR"), std::string::npos);
  EXPECT_NE(failure.find("line 6"), std::string::npos);
}

TEST(AMDRecordsTest, AccountingMarkersAndAssociations) {
  auto loaded = Load(Head() + kDates + "AITANX1;CC9;AN;S2\r\n");
  const auto& ait = Item<TAMDAccountingInformationRemark>(loaded->file->AccountingInformationRemarks(), 0);
  EXPECT_EQ(ait.AccountNumber(), "X1");
  EXPECT_EQ(ait.CostCentreNumber(), "9");
  ASSERT_EQ(ait.SegmentAssociation().Count(), 1);
  EXPECT_EQ(ait.SegmentAssociation().Items(0), 2);
}

TEST(AMDItineraryTest, CarbonItemInAnyCaseWithBlanksButOnlyAnUpperCaseUnit) {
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
  EXPECT_DOUBLE_EQ(stay.OutDate().AsDate(), EncodeDate(2024, 1, 2));
  // Before the "D-" line there is no date to resolve against.
  auto early = Load(Head() + hotel + kDates);
  EXPECT_DOUBLE_EQ(Item<TAMDManualHotel>(early->file->UnticketedSegments(), 0).InDate().AsDate(), 0);
}

TEST(AMDItineraryTest, VersionDecidesStatusFieldsAndTheModificationFlag) {
  auto v206 = Load(testing::ReadFixture("air/full.crlf"));
  auto v205 = Load(testing::ReadFixture("air/v205_hash.lf"));
  const auto& air206 = Item<TAMDUnticketedAir>(v206->file->UnticketedSegments(), 0);
  const auto& air205 = Item<TAMDUnticketedAir>(v205->file->UnticketedSegments(), 0);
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
  auto loaded = Load(Head(204) + kDates + hotel);
  ASSERT_EQ(loaded->file->UnticketedSegments().Count(), 1);
  const auto& h = Item<TAMDAutomatedHotel>(loaded->file->UnticketedSegments(), 0);
  EXPECT_EQ(h.CurrencyCode(), "EUR");
  EXPECT_EQ(h.RoomRate(), platform::Currency::FromRaw(1500000));
  EXPECT_EQ(h.StartingDate(), "");
  EXPECT_EQ(h.PricingText(), "P1;P2;P3;P4;P5;P6;P7;P8");  // up to the eighth separator
  EXPECT_EQ(h.PropertyID(), "PID1");
  EXPECT_EQ(h.GuaranteeMethod().CCNumber(), "4111111111111111");
  EXPECT_EQ(h.StateProvince(), "");
  EXPECT_EQ(h.CommManualEntryID(), ' ');
  EXPECT_EQ(h.TotalRateCode(), "EUR");
  EXPECT_EQ(h.TotalRateAmount(), platform::Currency::FromRaw(3000000));
  EXPECT_EQ(h.NumNights(), 2);
  EXPECT_EQ(h.RateOverrideCurrCode(), "EUR");
  EXPECT_EQ(h.PaxFreqTravellerNum(), "");
  EXPECT_EQ(h.FlownTag(), "F");
  // Version 206 splits the rate and reads the version's extra fields (the fixture).
  auto v206 = Load(testing::ReadFixture("air/full.crlf"));
  const auto& full = Item<TAMDAutomatedHotel>(v206->file->UnticketedSegments(), 2);
  EXPECT_EQ(full.StartingDate(), "20231228");
  EXPECT_EQ(full.RateNumNights(), 2);
  EXPECT_EQ(full.AgencyRoomRate(), platform::Currency::FromRaw(1305000));
  EXPECT_EQ(full.CommManualEntryID(), 'M');
  EXPECT_EQ(full.StateProvince(), "IDF");
  EXPECT_EQ(full.PaxFreqTravellerNum(), "FF123");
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
  EXPECT_EQ(other.PickUpInfo(), "PICKUP");
}

TEST(AMDFareTest, FaresNeedFifteenItemsAndTaxItemsTheirExactWidth) {
  const std::string tax = "XGBP  50.00GB AB";  // 16 characters
  const std::string blankAmount = "XGBP       UB CD";
  std::string items15 = "FGBP500.00;EUR580.00;" + tax + ";" + blankAmount + ";" + tax + "Z";
  for (int i = 0; i < 7; ++i) items15 += ";";
  items15 += ";GBP570.00;1.16;0.862";
  auto loaded = Load(Head() + kDates + "K-" + items15 + "\r\nK-" + std::string(13, ';') + "X\r\n");
  ASSERT_EQ(loaded->file->Fares().Count(), 2);
  const auto& fare = Item<TAMDFare>(loaded->file->Fares(), 0);
  EXPECT_EQ(fare.IssueIdentifier(), 'F');
  EXPECT_EQ(fare.BaseFare(), platform::Currency::FromRaw(5000000));
  EXPECT_EQ(fare.TotalAmountCollectedCurrencyCode(), "GBP");
  EXPECT_FLOAT_EQ(fare.BankersSellingBuyingRate2(), 0.862f);
  EXPECT_EQ(fare.TransitionalCurrencyCode(), "");
  ASSERT_EQ(fare.TaxFields().Count(), 3);
  EXPECT_EQ(fare.TaxFields().Items(0).TaxAmount(), platform::Currency::FromRaw(500000));
  EXPECT_EQ(fare.TaxFields().Items(1).TaxAmount(), platform::Currency{});  // blank amount
  EXPECT_EQ(fare.TaxFields().Items(1).TaxCode(), "UB");
  EXPECT_EQ(fare.TaxFields().Items(2).TaxCode(), "");  // 17 characters: reset
  EXPECT_EQ(fare.TaxFields().Items(2).TaxIndicator(), ' ');
  // 14 items: the record is added empty.
  const auto& empty = Item<TAMDFare>(loaded->file->Fares(), 1);
  EXPECT_EQ(empty.IssueIdentifier(), ' ');
  EXPECT_EQ(empty.TaxFields().Count(), 0);
}

TEST(AMDFareTest, TaxDataPreformattedTaxesAndFareBasis) {
  auto loaded = Load(Head() + kDates + "KFTF;  ; \r\nKST;XGBP    10.00GB AB\r\n" +
                     "TAX-GBP    50.00GB ;GBPABCDEFGHIUB ;GBP     5.0ZZ\r\nM-Y  YOWGB  CH12 ;SHORT\r\n");
  const auto& blank = Item<TAMDTaxData>(loaded->file->TaxData(), 0);
  EXPECT_EQ(blank.IssueIdentifier(), 'F');
  EXPECT_EQ(blank.TaxFields().Count(), 0);
  // An empty first item leaves the issue identifier blank.
  const auto& selling = Item<TAMDSellingTaxData>(loaded->file->SellingTaxData(), 0);
  EXPECT_EQ(selling.IssueIdentifier(), ' ');
  EXPECT_EQ(selling.TaxFields().Count(), 1);
  const auto& box = Item<TAMDTaxPreformatted>(loaded->file->TaxPreformatted(), 0);
  ASSERT_EQ(box.TaxFields().Count(), 2);  // the piece of 14 characters is ignored
  EXPECT_EQ(box.TaxFields().Items(1).TaxAmount(), platform::Currency{});
  EXPECT_EQ(box.TaxFields().Items(1).TaxCode(), "UB");
  const auto& basis = Item<TAMDFareBasisCodes>(loaded->file->FareBasisCodes(), 0);
  ASSERT_EQ(basis.FareBasisItems().Count(), 1);
  EXPECT_EQ(basis.FareBasisItems().Items(0).FareBasis(), "YOWGB");
  EXPECT_EQ(basis.FareBasisItems().Items(0).TicketDesignator(), "CH12");
}

TEST(AMDDatesTest, ABlankDateIsZeroAMalformedOneFailsTheFileAtItsLine) {
  auto blank = Load(Head() + "D-;231221;\r\n");
  EXPECT_DOUBLE_EQ(blank->file->GetPNRCreationDateTime(), 0);
  EXPECT_DOUBLE_EQ(blank->file->PNRDate().PNRChangeDate().AsDate(), EncodeDate(2023, 12, 21));
  const std::string failure = LoadFailure(Head() + "D-23A220;231221;231222\r\n");
  EXPECT_NE(failure.find("23A220"), std::string::npos);
  EXPECT_NE(failure.find("line 5"), std::string::npos);
}

TEST(AMDFileTest, FailuresAreLoggedAndCardNumbersNeverAre) {
  auto loaded = Load(testing::ReadFixture("air/full.crlf"));
  EXPECT_FALSE(loaded->log.empty());
  for (const std::string& line : loaded->log) {
    EXPECT_EQ(line.find("4111111111111111"), std::string::npos) << line;
    EXPECT_EQ(line.find("371449635398431"), std::string::npos) << line;
  }
  std::vector<std::string> log;
  auto file = std::make_unique<TAMDFile>([&](int level, const std::string& line) {
    EXPECT_EQ(level, 4);
    log.push_back(line);
  });
  platform::TMemoryStream stream(Head() + kDates + "SSR DOCS-BA  HK1/X\r\n");
  EXPECT_THROW(file->LoadFromStream(stream), crs::ECRSException);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "SSR object load failed");
  EXPECT_EQ(log.back(), "An unexpected error halted the loading process: Invalid SSR");
}

TEST(AMDExtractorTest, LocatorAndDates) {
  const struct {
    std::string text;
    std::string error, locator;
    double created, file;
    bool loads = true;  // whether the reader loads the text whole
  } cases[] = {
      {Head() + kDates, "", "ABC123", EncodeDate(2023, 12, 20), EncodeDate(2023, 12, 22)},
      {Head(), "", "ABC123", 0, 0},  // no "D-" line: dates 0
      // As the reader reads it: the first field is the creation date, the
      // rest of the line after the second separator the file's date.
      {Head() + "D-231220;231221\r\n", "", "ABC123", EncodeDate(2023, 12, 20), 0, false},
      {Head() + "D- 231220 ;;231222;X\r\n", "", "ABC123", EncodeDate(2023, 12, 20), 0},
      {Head() + "D-231220\r\n", "", "ABC123", 0, 0, false},
      {kDates + "RM NOTHING\r\n", "Unable to determine PNR", "", 0, 0},  // no "AMD" line
  };
  for (const auto& c : cases) {
    TAMDPNRAttributeExtractor extractor;
    platform::TMemoryStream stream(c.text);
    if (!c.error.empty()) {
      try {
        extractor.Extract(stream);
        ADD_FAILURE() << "no failure";
      } catch (const crs::EAttributeExtractorMissingDataError& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
      continue;
    }
    extractor.Extract(stream);
    EXPECT_EQ(extractor.PNRLocator(), c.locator);
    EXPECT_DOUBLE_EQ(extractor.PNRCreationDateTime(), c.created);
    EXPECT_DOUBLE_EQ(extractor.FileModifiedDateTime(), c.file);
    // Where the reader loads the file, it splits the same line the same way:
    // the two never disagree. A "D-" line cut short fails the load at its line.
    if (!c.loads) {
      EXPECT_NE(LoadFailure(c.text).find("(line 5)"), std::string::npos) << c.text;
      continue;
    }
    auto loaded = Load(c.text);
    EXPECT_EQ(loaded->file->GetPNRLocator(), c.locator) << c.text;
    EXPECT_DOUBLE_EQ(loaded->file->GetPNRCreationDateTime(), c.created) << c.text;
    EXPECT_DOUBLE_EQ(loaded->file->PNRDate().AIRCreationDate().AsDate(), c.file) << c.text;
  }
}

// Each fixture with one line repeated, cut short or with a byte changed
// loads, or fails with an error that names the line.
TEST(AMDDamageTest, DamagedFixturesLoadOrFailNamingTheLine) {
  RegisterAMDReader();
  for (const char* fixture : {"air/full.crlf", "air/v205_hash.lf"}) {
    SCOPED_TRACE(fixture);
    const std::string bytes = testing::ReadFixture(fixture);
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] == '\n') starts.push_back(i + 1);
    std::vector<std::string> variants;
    for (std::size_t n = 0; n + 1 < starts.size(); ++n) {
      const std::string line = bytes.substr(starts[n], starts[n + 1] - starts[n]);
      const std::string body = line.substr(0, line.find_first_of("\r\n"));
      variants.push_back(bytes.substr(0, starts[n + 1]) + line + bytes.substr(starts[n + 1]));  // repeated
      variants.push_back(bytes.substr(0, starts[n]) + body.substr(0, body.size() / 2) + line.substr(body.size()) +
                         bytes.substr(starts[n + 1]));  // cut short
      for (char c : {'#', ';', 'Z', '\0', '9'}) {
        std::string changed = bytes;
        changed[starts[n] + body.size() / 2] = c;
        variants.push_back(changed);
      }
    }
    for (const std::string& variant : variants) {
      try {
        testing::LoadBooking(variant, crs::crsAMD)->AsXML();
      } catch (const std::logic_error& e) {
        ADD_FAILURE() << "programming error: " << e.what();
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("(line "), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace kestrin::readers
