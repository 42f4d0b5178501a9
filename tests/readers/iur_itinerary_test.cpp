/*
 * Tests how IUR itinerary (M3) records are read. Each record line is built column by column from
 * named fields of fixed width, loaded through LoadIUR, and the resulting segment objects are
 * checked field by field. The product code in the opening columns picks the segment class: air,
 * HHL/TTO, HHX, tour or other. For an air segment, the lines after the record form a seat run and
 * a meal run, each closed by a blank line, and then one line of 50-character change-of-gauge
 * blocks. Several tests write the loaded file as TWPNR with AsXML, load that text again, and
 * expect the same TWPNR and the same decoder classes. The last tests check the itinerary and
 * all-records fixtures by their class lists, counts and extractor attributes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/stream.h"
#include "readers/iur_file.h"
#include "readers/iur_itinerary.h"
#include "readers/iur_test_support.h"

namespace kestrin::readers {
namespace {

using iur_test::LoadIUR;

// Prefixed, with no line end, directly before the first record line in tests that don't take the
// booking fixture's control record.
constexpr const char* kHeader = "AA12MAR1430";

// One record line composed from its fields in layout order: each value is
// padded with blanks (or cut) to its width; the last field, of width 0, is
// taken as it stands (the rest of the line).
struct TColumn {
  // Key looked up in Compose's change map; several column lists reuse the same names, such as
  // ConfirmationNum and ExtendedData.
  const char* name;
  // Number of characters the field takes in the line; 0 marks the last field, which is taken
  // whole.
  int width;
  // Default text, used whenever no change names this column.
  std::string value;
};
using TColumns = std::vector<TColumn>;

// Builds the line left to right with no separators, so each field's offset is the sum of the
// widths before it; a change whose name matches no column is simply never used.
std::string Compose(const TColumns& columns, const std::map<std::string, std::string>& changes = {}) {
  std::string line;
  for (const TColumn& c : columns) {
    const auto change = changes.find(c.name);
    // The change replaces the default for this column only; a change to "" gives a field that is
    // all blanks of its width.
    const std::string& value = change != changes.end() ? change->second : c.value;
    // Over-long values are cut before padding, so a fixed field always takes exactly its width.
    // For example, DepartCityName "LONDON HEATHROW" (15 characters) becomes 17 characters with two
    // trailing blanks, as the air test expects back.
    line += c.width == 0 ? value : platform::PadRight(value.substr(0, c.width), c.width);
  }
  return line;
}

// The opening every itinerary record shares, for product code code.
TColumns Opening(const std::string& code) {
  // The eight opening fields take 2+2+1+1+1+2+5+3 = 17 characters, so the product code given here
  // sits at offsets 14 to 16 of every composed itinerary line.
  return {
      {"id", 2, "M3"},         {"ItemNum", 2, "01"},      {"ProductCode", 1, "1"},      {"LinkCode", 1, "A"},
      {"ControlData", 1, "C"}, {"ActionAdvice", 2, "HK"}, {"DepartInDate", 5, "15APR"}, {"SecProductCode", 3, code}};
}

TColumns AirColumns() {
  // The air-only fields follow the shared opening. The last one, AirlinePNRLocator, has width 0,
  // so its trailing blank stays in the line and is read back as "BAPNR1 ".
  TColumns c = Opening("AIR");
  const TColumns rest = {{"IssuePass", 1, "Y"},
                         {"DepartCityCode", 3, "LHR"},
                         {"DepartCityName", 17, "LONDON HEATHROW"},
                         {"ArrCityCode", 3, "JFK"},
                         {"ArrCityName", 17, "NEW YORK JFK"},
                         {"CarrierCode", 2, "BA"},
                         {"FlightNum", 5, " 117"},
                         {"ServiceClass", 2, "Y"},
                         {"DepartTime", 5, "1030A"},
                         {"ArrTime", 5, " 145P"},
                         {"ElapsedFlyTime", 8, "07H15M"},
                         {"MealService", 4, "LD"},
                         {"SupplementalInfo", 1, "S"},
                         {"ArrDateAdjuster", 1, "1"},
                         {"NumStops", 1, "0"},
                         {"StopoverCityCodes", 18, ""},
                         {"CarrierType", 2, " J"},
                         {"EquipmentType", 3, "744"},
                         {"StatuteMiles", 6, "003451"},
                         {"FreqTravellerMiles", 6, "003460"},
                         {"ReservedSeatCounter", 2, "02"},
                         {"DepartureTerminal", 26, "TERMINAL 5"},
                         {"DepartureGate", 4, " B32"},
                         {"ArrivalTerminal", 26, "TERMINAL 7"},
                         {"ArrivalGate", 4, "7A"},
                         {"ReportTime", 5, "0930A"},
                         {"COGCounter", 1, "0"},
                         {"CommuterCarrier", 37, "OPERATED BY SUN AIR"},
                         {"ItineraryItemTicketingIndicator", 1, "Y"},
                         {"SpecialMealCounter", 2, "01"},
                         {"FlightDepartureYear", 4, "2024"},
                         {"AirlinePNRLocator", 0, "BAPNR1 "}};
  c.insert(c.end(), rest.begin(), rest.end());
  return c;
}

// Changes name columns of AirColumns; for example, {{"COGCounter", "2"}} announces two
// change-of-gauge blocks.
std::string AirLine(const std::map<std::string, std::string>& changes = {}) { return Compose(AirColumns(), changes); }

// A change-of-gauge block of 50 characters.
std::string COGBlock(const std::string& city) {
  // The widths 3+17+5+5+5+5+4+6 add up to 50. Blocks are joined with no line end, so two of them
  // make one 100-character stretch of a single line.
  return Compose({{"COGCityCode", 3, city},
                  {"COGCityName", 17, city + " CITY"},
                  {"COGDepartDate", 5, "16APR"},
                  {"COGDepartTime", 5, "0810A"},
                  {"COGArrTime", 5, "0700A"},
                  {"COGTerminalID", 5, "T1"},
                  {"COGGateID", 4, "G9"},
                  {"COGFreqTravellerMiles", 6, "000120"}});
}

// The booking fixture's control record, so that the file reads as a booking.
std::string ControlRecord() {
  const std::string booking = testing::ReadFixture("iur/booking.crlf");
  // Keeps every line before the first one that begins with M1, including the CRLF ending it, so
  // records appended after it start on a fresh line.
  return booking.substr(0, booking.find("\r\nM1") + 2);
}

TIURM3ItinDataAIR& Air(TIURFile& file, int index) {
  // A reference dynamic_cast, so an item of any other class throws std::bad_cast and fails the
  // test instead of yielding a null result.
  return dynamic_cast<TIURM3ItinDataAIR&>(file.LM3ItinData().GetItem(index));
}

// ---- the product code ----

TEST(IURItinerary, TheProductCodeChoosesTheClassAndLabel) {
  const struct {
    const char* code;
    TIURM3Kind kind;
  } cases[] = {
      {"AIR", TIURM3Kind::Air},   {"HHL", TIURM3Kind::HHL},   {"TTO", TIURM3Kind::HHL},
      {"HHX", TIURM3Kind::HHX},   {"TUR", TIURM3Kind::Tour},  {"CAR", TIURM3Kind::Other},
      {"air", TIURM3Kind::Other}, {"PTA", TIURM3Kind::Other}, {"   ", TIURM3Kind::Other},
  };
  // Classification matches exact three-character codes. TTO shares the HHL kind, while lower-case
  // "air", blanks and any unlisted code fall to Other.
  for (const auto& c : cases) EXPECT_EQ(ClassifyIURM3ProductCode(c.code), c.kind) << c.code;

  std::vector<std::string> log;
  // After the record's own line end, two empty lines end the seat and meal runs. The fourth line
  // end closes the change-of-gauge line, which is empty because the counter is 0.
  auto file = LoadIUR(std::string(kHeader) + AirLine() + "\r\n\r\n\r\n\r\n", &log);
  ASSERT_EQ(file->LM3ItinData().Count(), 1);
  EXPECT_EQ(file->LM3ItinData().GetItem(0).ClassName(), "TIURM3ItinDataAIR");
  // The label follows the kind: M31 here, M32 for hotels, M33 for tours and M34 for other
  // products, as later tests check.
  EXPECT_EQ(file->LM3ItinData().GetItem(0).SectionLabel(), "M31");
  EXPECT_THAT(log, ::testing::Contains("Loading M3 AIR Itinerary Data object"));
}

// ---- air segments ----

TEST(IURItinerary, AnAirSegmentReadsItsLineSeatsMealsAndChangesOfGauge) {
  // The runs come in order: two seats ended by a blank line, one meal ended by a blank line, then
  // one line holding both 50-character blocks. The text after the blocks on that line is
  // discarded.
  const std::string record = AirLine({{"COGCounter", "2"}}) + "\r\n" +  //
                             "01S23A \r\n" + "02S23B\r\n" + "\r\n" +    // seats
                             "01MVGML\r\n" + "\r\n" +                   // meals
                             COGBlock("BOS") + COGBlock("ORD") + "IGNORED\r\n";
  // The second record follows the change-of-gauge line directly, with ItemNum changed to 02; its
  // own seat, meal and change-of-gauge lines are empty.
  auto file = LoadIUR(std::string(kHeader) + record + AirLine({{"ItemNum", "02"}}) + "\r\n\r\n\r\n\r\n");
  ASSERT_EQ(file->LM3ItinData().Count(), 2);
  TIURM3ItinDataAIR& air = Air(*file, 0);
  EXPECT_EQ(air.ItemNum(), 1);
  EXPECT_EQ(air.ProductCode(), "1");
  EXPECT_EQ(air.LinkCode(), "A");
  EXPECT_EQ(air.ActionAdvice(), "HK");
  EXPECT_EQ(air.DepartInDate(), "15APR");
  EXPECT_EQ(air.SecProductCode(), "AIR");
  EXPECT_EQ(air.DepartCityCode(), "LHR");
  EXPECT_EQ(air.DepartCityName(), "LONDON HEATHROW  ");  // text fields keep their blanks
  EXPECT_EQ(air.CarrierCode(), "BA");
  EXPECT_EQ(air.FlightNum(), "117");  // trimmed ones lose them
  EXPECT_EQ(air.ServiceClass(), "Y");
  EXPECT_EQ(air.DepartTime().RawStr(), "1030A");
  EXPECT_EQ(air.ArrTime().RawStr(), " 145P");  // the raw time text is not trimmed
  // " 145P" read as 1:45 in the afternoon gives 1345 in 24-hour form.
  EXPECT_EQ(air.ArrTime().As24hTimeStr(), "1345");
  EXPECT_EQ(air.ArrDateAdjuster().Offset(), 1);
  EXPECT_EQ(air.EquipmentType(), "744");
  // ReservedSeatCounter "02" parses to 2 and matches the two seat lines here, though the runs are
  // not bounded by it.
  EXPECT_EQ(air.ReservedSeatCounter(), 2);
  EXPECT_EQ(air.DepartureTerminal(), "TERMINAL 5");
  EXPECT_EQ(air.ArrivalGate(), "7A");
  EXPECT_EQ(air.COGCounter(), 2);
  EXPECT_EQ(air.CommuterCarrier(), "OPERATED BY SUN AIR");
  EXPECT_TRUE(air.ItineraryItemTicketingIndicator());
  EXPECT_EQ(air.SpecialMealCounter(), 1);
  EXPECT_EQ(air.FlightDepartureYear(), "2024");
  EXPECT_EQ(air.AirlinePNRLocator(), "BAPNR1 ");
  ASSERT_EQ(air.PreReservedSeat().Count(), 2);
  EXPECT_EQ(air.PreReservedSeat().Items(0).ItemNum(), 1);
  EXPECT_EQ(air.PreReservedSeat().Items(0).SeatType(), "S");
  // The seat number keeps the blank that followed it in "01S23A ".
  EXPECT_EQ(air.PreReservedSeat().Items(0).SeatNum(), "23A ");
  EXPECT_EQ(air.PreReservedSeat().Items(1).SeatNum(), "23B");
  ASSERT_EQ(air.SpecialMealRequest().Count(), 1);
  EXPECT_EQ(air.SpecialMealRequest().Items(0).MealRequestType(), "M");
  EXPECT_EQ(air.SpecialMealRequest().Items(0).MealTypeCode(), "VGML");
  ASSERT_EQ(air.COGInfo().Count(), 2);
  EXPECT_EQ(air.COGInfo().Items(0).COGCityCode(), "BOS");
  // COGCityName is padded to its 17-character width: "BOS CITY" plus nine blanks.
  EXPECT_EQ(air.COGInfo().Items(0).COGCityName(), "BOS CITY         ");
  EXPECT_EQ(air.COGInfo().Items(0).COGFreqTravellerMiles(), "000120");
  EXPECT_EQ(air.COGInfo().Items(1).COGCityCode(), "ORD");
  EXPECT_EQ(air.COGInfo().Items(1).COGGateID(), "G9  ");
  // The rest of the change-of-gauge line is dropped; the next record follows.
  EXPECT_EQ(Air(*file, 1).ItemNum(), 2);
  EXPECT_EQ(Air(*file, 1).PreReservedSeat().Count(), 0);
}

TEST(IURItinerary, SeatAndMealLinesOfAnyShape) {
  // Each line is read as a two-character item number, a one-character type and a four-character
  // code. Seats and meals share this layout, so one table checks both.
  const struct {
    const char* line;
    int itemNum;
    const char* type;
    const char* code;
  } cases[] = {
      {"01S23A", 1, "S", "23A"},        // fewer characters than the field
      {"12N014C", 12, "N", "014C"},     // the whole field
      {"03W101DTAIL", 3, "W", "101D"},  // more than the field: the rest dropped
      {"XXA12", 0, "A", "12"},          // an item number that is no number
      {"7", 7, "", ""},                 // only part of the item number
      {" 4 ", 4, " ", ""},              // blanks around it, not a blank line
      {"05\t9", 5, "\t", "9"},          // a tab is a character like any other
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The same line serves as the only seat and the only meal, each run ended by an empty line;
    // the final line end in the load is the empty change-of-gauge line.
    const std::string seats = std::string(c.line) + "\r\n\r\n";
    const std::string meals = std::string(c.line) + "\r\n\r\n";
    auto file = LoadIUR(std::string(kHeader) + AirLine() + "\r\n" + seats + meals + "\r\n");
    TIURM3ItinDataAIR& air = Air(*file, 0);
    ASSERT_EQ(air.PreReservedSeat().Count(), 1);
    EXPECT_EQ(air.PreReservedSeat().Items(0).ItemNum(), c.itemNum);
    EXPECT_EQ(air.PreReservedSeat().Items(0).SeatType(), c.type);
    EXPECT_EQ(air.PreReservedSeat().Items(0).SeatNum(), c.code);
    ASSERT_EQ(air.SpecialMealRequest().Count(), 1);
    EXPECT_EQ(air.SpecialMealRequest().Items(0).ItemNum(), c.itemNum);
    EXPECT_EQ(air.SpecialMealRequest().Items(0).MealRequestType(), c.type);
    EXPECT_EQ(air.SpecialMealRequest().Items(0).MealTypeCode(), c.code);
  }
}

TEST(IURItinerary, BlankLinesAndTheEndOfTheTextEndTheRuns) {
  const struct {
    const char* name;
    std::string after;  // what follows the first line
    // A cogs value of -1 marks text that ends before any change-of-gauge line: the counter written
    // is then 0, and no blocks are expected.
    int seats, meals, cogs;
  } cases[] = {
      // Two blank lines at once: no seats, no meals; the two change-of-gauge
      // blocks are the next 100 characters.
      {"two blank lines", "\r\n\r\n" + COGBlock("BOS") + COGBlock("ORD") + "\r\n", 0, 0, 2},
      // A line of blanks is blank too.
      {"blank lines of blanks", "   \r\n\t\r\n" + COGBlock("BOS") + COGBlock("ORD") + "\r\n", 0, 0, 2},
      // The counters in the first line do not bound the runs.
      {"more seats than counted", "01S1A\r\n02S1B\r\n03S1C\r\n\r\n\r\n" + COGBlock("BOS") + COGBlock("ORD"), 3, 0, 2},
      // The end of the text ends the seats and the meals.
      {"the end after seats", "01S1A\r\n02S1B", 2, 0, -1},
      {"the end at once", "", 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With the end of the text before the blocks, none are counted.
    const std::string counter = c.cogs < 0 ? "0" : std::to_string(c.cogs);
    // The line end after the first line is added here, so each after text starts at the first seat
    // line.
    auto file = LoadIUR(std::string(kHeader) + AirLine({{"COGCounter", counter}}) + "\r\n" + c.after);
    ASSERT_EQ(file->LM3ItinData().Count(), 1);
    TIURM3ItinDataAIR& air = Air(*file, 0);
    EXPECT_EQ(air.PreReservedSeat().Count(), c.seats);
    EXPECT_EQ(air.SpecialMealRequest().Count(), c.meals);
    // max turns the -1 marker into an expected count of 0.
    EXPECT_EQ(air.COGInfo().Count(), std::max(c.cogs, 0));
  }
}

TEST(IURItinerary, ChangeOfGaugeBlocksCutShortEndTheLoadNamingTheRecord) {
  std::vector<std::string> log;
  try {
    // The counter announces two blocks, but the change-of-gauge line holds one full block and only
    // three characters of the second, so the load throws ECRSFileFormat.
    LoadIUR(std::string(kHeader) + AirLine({{"COGCounter", "2"}}) + "\r\n\r\n\r\n" + COGBlock("BOS") + "ORD", &log);
    // Reached only if the load returns. An exception of any other type is not caught here and
    // fails the test as well.
    ADD_FAILURE() << "a change of gauge cut short loaded";
  } catch (const crs::ECRSFileFormat& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("(line 1)"));
  }
  // Besides the exception, the log records the failed M3 load.
  EXPECT_THAT(log, ::testing::Contains("M3 Itinerary Data object load failed"));
}

TEST(IURItinerary, ArrivalDateAdjusterGivesTheDayOffset) {
  const struct {
    const char* value;
    int offset;
  } cases[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"4", -1}, {"5", -2}, {" ", 0}, {"0", 0}, {"6", 0}, {"X", 0}, {"", 0}};
  for (const auto& c : cases) {
    TIURArrivalDateAdjuster adjuster;
    adjuster.SetValue(c.value);
    EXPECT_EQ(adjuster.Offset(), c.offset) << c.value;
  }
  // Read from the record's column.
  auto file = LoadIUR(std::string(kHeader) + AirLine({{"ArrDateAdjuster", "4"}}) + "\r\n\r\n\r\n\r\n");
  // Value keeps the raw column text, while Offset interprets it.
  EXPECT_EQ(Air(*file, 0).ArrDateAdjuster().Value(), "4");
  EXPECT_EQ(Air(*file, 0).ArrDateAdjuster().Offset(), -1);
}

TEST(IURItinerary, AnAirSegmentWithChangesOfGaugeReadsBackFromItsTWPNR) {
  // The change-of-gauge items are found again by their class when the
  // document is read back (as the seats and meals are).
  const std::string record = AirLine({{"COGCounter", "1"}}) + "\r\n01S23A\r\n\r\n01MVGML\r\n\r\n" + COGBlock("BOS");
  // The control record makes the file read as a booking, so its TWPNR carries the M3 item with its
  // nested seat, meal and change-of-gauge lists.
  auto file = LoadIUR(ControlRecord() + record + "\r\n");
  const std::string twpnr = file->AsXML();
  // The change-of-gauge item is written with its class name as type and an empty label.
  EXPECT_THAT(twpnr, ::testing::HasSubstr("<TIURCOGInfo type=\"TIURCOGInfo\" label=\"\"><COGCityCode>BOS"));
  auto again = LoadIUR(twpnr);
  EXPECT_EQ(again->AsXML(), twpnr);
  ASSERT_EQ(again->LM3ItinData().Count(), 1);
  TIURM3ItinDataAIR& air = Air(*again, 0);
  ASSERT_EQ(air.COGInfo().Count(), 1);
  EXPECT_EQ(air.COGInfo().Items(0).COGDepartTime(), "0810A");
  // "23A" has no trailing blank here, since the seat line was "01S23A".
  EXPECT_EQ(air.PreReservedSeat().Items(0).SeatNum(), "23A");
  EXPECT_EQ(air.ArrDateAdjuster().Offset(), 1);
  EXPECT_EQ(air.DepartTime().RawStr(), "1030A");
}

// ---- hotels, tours and other products ----

TColumns HotelColumns(const std::string& code) {
  TColumns c = Opening(code);
  // The hotel layout after the 17-character opening: a one-character filler, then fixed fields up
  // to ExtendedData, which takes the rest of the line. StayInfo "-OUT18APR 3NT" is 13 characters,
  // padded to 14, and comes back as "-OUT18APR 3NT ".
  const TColumns rest = {{"filler", 1, "X"},
                         {"NumOccupants", 2, "02"},
                         {"ConfirmationNum", 15, "HL55501"},
                         {"CityAirportCode", 3, "LON"},
                         {"ChainCode", 2, "HI"},
                         {"StayInfo", 14, "-OUT18APR 3NT"},
                         {"PropertyCode", 6, "LON123"},
                         {"TourHotelName", 32, "HOLIDAY INN"},
                         {"RoomInfo", 11, "1-DBL-RACK"},
                         {"ExtendedData", 0, "RG-GBP120.00/RA-GBP100.00/CNOR/NM-SMITH JOHN"}};
  c.insert(c.end(), rest.begin(), rest.end());
  return c;
}

TColumns OtherColumns(const std::string& code) {
  TColumns c = Opening(code);
  // The other-product layout: NumCars 1, CarCodeNumParty 2 and ConfirmationNum 15 characters. The
  // confirmation's leading blank is trimmed on reading, and the free extended text follows.
  const TColumns rest = {{"NumCars", 1, "3"},
                         {"CarCodeNumParty", 2, "ZE"},
                         {"ConfirmationNum", 15, " CONF1"},
                         {"ExtendedData", 0, "LON/ANY TEXT"}};
  c.insert(c.end(), rest.begin(), rest.end());
  return c;
}

TEST(IURItinerary, HotelSegmentsOfTheHHLAndTTOKinds) {
  // The HHL record is followed by two more lines, read as its room rate and cancellation policy;
  // both keep their trailing blanks.
  const std::string hhl = Compose(HotelColumns("HHL")) + "\r\nROOM RATE TEXT \r\nCANCEL POLICY TEXT\r\n";
  const std::string tto = Compose(HotelColumns("TTO"), {{"ExtendedData", "TOUR OPERATOR TEXT"}}) + "\r\n";
  // The line after the TTO record is a record again: it takes no further lines.
  std::vector<std::string> log;
  // The second TTO line is not taken as extra text of the first, so three segments result.
  auto file = LoadIUR(std::string(kHeader) + hhl + tto + tto, &log);
  ASSERT_EQ(file->LM3ItinData().Count(), 3);
  auto& h = dynamic_cast<TIURM3ItinDataHHL&>(file->LM3ItinData().GetItem(0));
  EXPECT_EQ(h.SectionLabel(), "M32");
  EXPECT_EQ(h.NumOccupants(), 2);
  // HHL keeps the 15-character confirmation padded, while the hotel name comes back trimmed.
  EXPECT_EQ(h.ConfirmationNum(), "HL55501        ");
  EXPECT_EQ(h.CityAirportCode(), "LON");
  EXPECT_EQ(h.ChainCode(), "HI");
  EXPECT_EQ(h.StayInfo().Unformatted(), "-OUT18APR 3NT ");
  EXPECT_EQ(h.StayInfo().OutDate(), "18APR");
  // OutDate and a night count of 3 are decoded from the "-OUT18APR 3NT" stay text.
  EXPECT_EQ(h.StayInfo().Nights(), 3);
  EXPECT_EQ(h.PropertyCode(), "LON123");
  EXPECT_EQ(h.TourHotelName(), "HOLIDAY INN");
  // "1-DBL-RACK" gives one room with bedding type DBL.
  EXPECT_EQ(h.RoomInfo().Rooms(), 1);
  EXPECT_EQ(h.RoomInfo().BeddingType(), "DBL");
  ASSERT_NE(dynamic_cast<TIURM3HHLExtended*>(h.ExtendedData()), nullptr);
  EXPECT_EQ(h.ExtendedData()->Unformatted(), "RG-GBP120.00/RA-GBP100.00/CNOR/NM-SMITH JOHN");
  EXPECT_EQ(h.HDRoomRateDesc(), "ROOM RATE TEXT ");
  EXPECT_EQ(h.HDCancelPolicy(), "CANCEL POLICY TEXT");
  for (int i : {1, 2}) {
    auto& t = dynamic_cast<TIURM3ItinDataHHL&>(file->LM3ItinData().GetItem(i));
    EXPECT_EQ(t.SecProductCode(), "TTO");
    EXPECT_EQ(t.ExtendedData()->ClassName(), "TIURM3TTOExtended");
    EXPECT_EQ(t.ExtendedData()->Unformatted(), "TOUR OPERATOR TEXT");
    // TTO records take no following lines, so both descriptive texts are empty.
    EXPECT_EQ(t.HDRoomRateDesc(), "");
    EXPECT_EQ(t.HDCancelPolicy(), "");
  }
  EXPECT_THAT(log, ::testing::Contains("Loading M3 HHL/TTO Itinerary Data object"));
}

TEST(IURItinerary, AnHHXSegmentTakesItsDecodersValues) {
  // Blank in the fixed part or not, the segment's dates, confirmation,
  // property code and name are those the decoder read.
  const std::string text = "RR-USD150.00/IN20APR/OUT23APR 3/HSC-SRC999/HFN-GRAND HOTEL/CF-HX998877";
  for (const bool blank : {true, false}) {
    SCOPED_TRACE(blank ? "blank fixed part" : "filled fixed part");
    std::map<std::string, std::string> changes = {{"ExtendedData", text}};
    if (blank)
      changes.insert({{"DepartInDate", ""}, {"ConfirmationNum", ""}, {"PropertyCode", ""}, {"TourHotelName", ""}});
    std::vector<std::string> log;
    auto file = LoadIUR(std::string(kHeader) + Compose(HotelColumns("HHX"), changes) + "\r\n", &log);
    auto& h = dynamic_cast<TIURM3ItinDataHHX&>(file->LM3ItinData().GetItem(0));
    EXPECT_EQ(h.SectionLabel(), "M32");
    EXPECT_EQ(h.ExtendedData()->ClassName(), "TIURM3HHXExtended");
    EXPECT_EQ(h.DepartInDate(), "20APR");
    EXPECT_EQ(h.ConfirmationNum(), "HX998877");
    EXPECT_EQ(h.PropertyCode(), "SRC999");
    EXPECT_EQ(h.TourHotelName(), "GRAND HOTEL");
    // "OUT23APR 3" in the text becomes the stay, with a leading dash added.
    EXPECT_EQ(h.StayInfo().Unformatted(), "-OUT23APR 3");
    EXPECT_EQ(h.StayInfo().OutDate(), "23APR");
    EXPECT_THAT(log, ::testing::Contains("Loading M3 HHX Itinerary Data object"));
  }
  // Without a blank in the conclusion the nights cannot be read: the stay
  // decoder says so and keeps the nights of the record.
  std::vector<std::string> log;
  // "OUT23APR/" gives the date, but no blank precedes a night count.
  auto file = LoadIUR(
      std::string(kHeader) + Compose(HotelColumns("HHX"), {{"ExtendedData", "IN20APR/OUT23APR/CF-HX1"}}) + "\r\n",
      &log);
  auto& h = dynamic_cast<TIURM3ItinDataHHX&>(file->LM3ItinData().GetItem(0));
  EXPECT_EQ(h.StayInfo().OutDate(), "23APR");
  // The 3 is the night count left over from the record's own "-OUT18APR 3NT" stay field.
  EXPECT_EQ(h.StayInfo().Nights(), 3);
  EXPECT_THAT(log, ::testing::Contains(::testing::StartsWith("StayInfo Extract failed with: ")));
}

TEST(IURItinerary, ATourSegment) {
  const TColumns columns = [] {
    TColumns c = Opening("TUR");
    // The tour layout after the opening: a filler, ToursSold, ConfirmationNum, ControlCityCode, a
    // 14-character OutDate, PropertyCode, and the tour text taking the rest of the line.
    const TColumns rest = {{"filler", 1, "X"},
                           {"ToursSold", 2, "04"},
                           {"ConfirmationNum", 15, "TC1"},
                           {"ControlCityCode", 3, "PAR"},
                           {"OutDate", 14, "-OUT22APR"},
                           {"PropertyCode", 6, "T01"},
                           {"TourData", 0, "PARIS CITY TOUR"}};
    c.insert(c.end(), rest.begin(), rest.end());
    return c;
  }();
  std::vector<std::string> log;
  auto file = LoadIUR(std::string(kHeader) + Compose(columns) + "\r\n", &log);
  auto& t = dynamic_cast<TIURM3ItinDataTUR&>(file->LM3ItinData().GetItem(0));
  EXPECT_EQ(t.SectionLabel(), "M33");
  EXPECT_EQ(t.ToursSold(), 4);
  EXPECT_EQ(t.ConfirmationNum(), "TC1            ");
  EXPECT_EQ(t.ControlCityCode(), "PAR");
  // Tour fields keep their padding: "-OUT22APR" comes back with five trailing blanks.
  EXPECT_EQ(t.OutDate(), "-OUT22APR     ");
  EXPECT_EQ(t.PropertyCode(), "T01   ");
  EXPECT_EQ(t.TourData().Unformatted(), "PARIS CITY TOUR");
  EXPECT_THAT(log, ::testing::Contains("Loading M3 TUR Itinerary Data object"));
  // The tour text is kept whole without decoding, as this log line records.
  EXPECT_THAT(log, ::testing::Contains("Extended Data Extract not implemented for this type"));
}

TEST(IURItinerary, OtherProductsGetTheDecoderOfTheirCode) {
  const struct {
    const char* code;
    const char* decoder;
    int numCars;  // the first column counts cars only for cars and HTL hotels
  } cases[] = {
      {"TOR", "TIURM3TORExtended", 0}, {"HHT", "TIURM3HHTExtended", 0},   {"HTL", "TIURM3HTLExtended", 3},
      {"CAR", "TIURM3CARExtended", 3}, {"SEA", "TIURM3SEAExtended", 0},   {"BUS", "TIURM3BUSExtended", 0},
      {"RAL", "TIURM3RALExtended", 0}, {"INS", "TIURM3INSExtended", 0},   {"ATX", "TIURM3ATXExtended", 0},
      {"OTH", "TIURM3OTHExtended", 0}, {"MCO", "TIURM3MCOExtended", 0},   {"PTA", "TIURM3PTAExtended", 0},
      {"LAN", "TIURM3LANExtended", 0}, {"CRU", "TIURExtendedGeneric", 0}, {"car", "TIURExtendedGeneric", 0},
  };
  // Each code's record is loaded alone and checked for its decoder and fields. It is then written
  // to TWPNR and read back, to check the same decoder is chosen again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::string> log;
    auto file = LoadIUR(std::string(kHeader) + Compose(OtherColumns(c.code)) + "\r\n", &log);
    ASSERT_EQ(file->LM3ItinData().Count(), 1);
    auto& o = dynamic_cast<TIURM3ItinDataOther&>(file->LM3ItinData().GetItem(0));
    EXPECT_EQ(o.SectionLabel(), "M34");
    // NumCars "3" is kept only for HTL and CAR; the other codes read 0 from the same column.
    EXPECT_EQ(o.NumCars(), c.numCars);
    EXPECT_EQ(o.CarCodeNumParty(), "ZE");
    // The leading blank of " CONF1" is trimmed here.
    EXPECT_EQ(o.ConfirmationNum(), "CONF1");
    ASSERT_NE(o.ExtendedData(), nullptr);
    EXPECT_EQ(o.ExtendedData()->ClassName(), c.decoder);
    EXPECT_EQ(o.ExtendedData()->Unformatted(), "LON/ANY TEXT");
    EXPECT_THAT(log, ::testing::Contains("Loading M3 Other Itinerary Data object"));
    // Read back from TWPNR, the segment has the same decoder again.
    const std::string twpnr = file->AsXML();
    auto again = LoadIUR(twpnr);
    EXPECT_EQ(dynamic_cast<TIURM3ItinDataOther&>(again->LM3ItinData().GetItem(0)).ExtendedData()->ClassName(),
              c.decoder);
    EXPECT_EQ(again->AsXML(), twpnr);
  }
}

TEST(IURItinerary, HotelSegmentsReadBackWithTheDecoderOfTheirCode) {
  // Three hotel records in a row: HHL with its rate and policy lines, then TTO and HHX with no
  // extra lines.
  const std::string records = Compose(HotelColumns("HHL")) + "\r\nRATE\r\nPOLICY\r\n" + Compose(HotelColumns("TTO")) +
                              "\r\n" + Compose(HotelColumns("HHX")) + "\r\n";
  // ControlRecord makes the file a booking, so the three segments reach the TWPNR.
  auto file = LoadIUR(ControlRecord() + records);
  const std::string twpnr = file->AsXML();
  auto again = LoadIUR(twpnr);
  EXPECT_EQ(again->AsXML(), twpnr);
  ASSERT_EQ(again->LM3ItinData().Count(), 3);
  const char* decoders[] = {"TIURM3HHLExtended", "TIURM3TTOExtended", "TIURM3HHXExtended"};
  for (int i = 0; i < 3; ++i) {
    // The shared hotel base class exposes ExtendedData for all three kinds.
    auto& h = dynamic_cast<TIURM3ItinDataHHBase&>(again->LM3ItinData().GetItem(i));
    ASSERT_NE(h.ExtendedData(), nullptr) << i;
    EXPECT_EQ(h.ExtendedData()->ClassName(), decoders[i]);
  }
  // A hotel record whose element gives no product code cannot choose its
  // decoder: its fields are passed over, and the records after it still read.
  std::string noCode = twpnr;
  const std::string code = "<SecProductCode>HHL</SecProductCode>";
  // find returns the first occurrence, which belongs to the first record, the HHL one.
  noCode.erase(noCode.find(code), code.size());
  auto partial = LoadIUR(noCode);
  ASSERT_EQ(partial->LM3ItinData().Count(), 3);
  // Without the code no decoder is made, so ExtendedData stays null rather than holding a generic
  // decoder.
  EXPECT_EQ(dynamic_cast<TIURM3ItinDataHHBase&>(partial->LM3ItinData().GetItem(0)).ExtendedData(), nullptr);
  EXPECT_EQ(dynamic_cast<TIURM3ItinDataHHBase&>(partial->LM3ItinData().GetItem(1)).ExtendedData()->ClassName(),
            "TIURM3TTOExtended");
}

// ---- the fixture ----

// The itinerary fixture (its golden TWPNR, line-end forms and damage are
// checked with the other IUR fixtures) holds a record of every kind.
TEST(IURItineraryFixture, HoldsEveryItineraryKindAndGivesTheExtractorItsBooking) {
  const std::string bytes = testing::ReadFixture("iur/itinerary.crlf");
  // The shared helper checks what the attribute extractor reads from this fixture.
  iur_test::ExpectFixtureBookingAttributes(bytes);
  // One record of every class, and an other-product record of every code
  // with a decoder of its own (and one without).
  auto file = LoadIUR(bytes);
  std::vector<std::string> kinds;
  for (int i = 0; i < file->LM3ItinData().Count(); ++i) {
    const auto& segment = dynamic_cast<const TIURM3ItinDataBase&>(file->LM3ItinData().GetItem(i));
    // Each entry pairs the segment's class with its product code, in file order.
    kinds.push_back(segment.ClassName() + " " + segment.SecProductCode());
  }
  // The list holds two air segments, TTO loaded as the HHL class, and CRU as the other-product
  // code without a decoder of its own.
  EXPECT_THAT(kinds,
              ::testing::ElementsAre("TIURM3ItinDataAIR AIR", "TIURM3ItinDataAIR AIR", "TIURM3ItinDataHHL HHL",
                                     "TIURM3ItinDataHHL TTO", "TIURM3ItinDataHHX HHX", "TIURM3ItinDataTUR TUR",
                                     "TIURM3ItinDataOther CAR", "TIURM3ItinDataOther HTL", "TIURM3ItinDataOther HHT",
                                     "TIURM3ItinDataOther TOR", "TIURM3ItinDataOther SEA", "TIURM3ItinDataOther BUS",
                                     "TIURM3ItinDataOther RAL", "TIURM3ItinDataOther INS", "TIURM3ItinDataOther ATX",
                                     "TIURM3ItinDataOther OTH", "TIURM3ItinDataOther MCO", "TIURM3ItinDataOther PTA",
                                     "TIURM3ItinDataOther LAN", "TIURM3ItinDataOther CRU"));
  // All the itinerary records belong to one booking with a single M1 passenger record.
  EXPECT_EQ(file->LM1PaxInvoice().Count(), 1);
}

TEST(IURItineraryFixture, ControlCharactersInItineraryTextsReadBackUnchanged) {
  // TWPNR leaves control characters out: what was read or decoded from a
  // text holding one is read back as written, not decoded again.
  const std::string bytes = testing::ReadFixture("iur/itinerary.crlf");
  // The character at offset at of the text from becomes a control character.
  const struct {
    const char* from;
    std::size_t at;
    const char* what;
  } cases[] = {
      {"LONDON HEATHROW  JFK", 6, "a fixed field"},
      {"01S23A", 3, "a seat"},
      {"BOSBOSTON ", 5, "a change of gauge"},
      {"-OUT18APR 3NT", 7, "a stay"},
      {"1-DBL-RACK", 3, "a room"},
      {"NM-SMITH JOHN", 6, "a hotel text"},
      {"HFN-GRAND CENTRAL", 9, "an HHX text copied into the record"},
      {"RG-GBP45.00 UNL DY", 13, "a car rate"},
      {"ROOM RATE GBP120.00", 9, "a further hotel line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = bytes;
    const std::size_t at = damaged.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    // The byte at offset at within the first match becomes \x01. In "01S23A", offset 3 is the
    // digit 2 of the seat number; in "LONDON HEATHROW  JFK", offset 6 is the blank after LONDON.
    damaged[at + c.at] = '\x01';
    std::unique_ptr<TIURFile> file = LoadIUR(damaged);
    const std::string twpnr = file->AsXML();
    // The written TWPNR must load and write back to the same text, whatever the decoders made of
    // the damaged field.
    EXPECT_EQ(LoadIUR(twpnr)->AsXML(), twpnr) << c.from;
  }
}

// ---- the fixture of every record ----

// The fixture holding a record of every kind of the file (its golden TWPNR,
// line-end forms and damage are checked with the other IUR fixtures).
TEST(IURAllRecordsFixture, HoldsARecordOfEveryKindAndGivesTheExtractorItsBooking) {
  RegisterIURReader();
  const std::string bytes = testing::ReadFixture("iur/all_records.crlf");
  TIURPNRAttributeExtractor extractor;
  extractor.SetReferenceDate(iur_test::FixtureFileDate());
  platform::TMemoryStream stream(bytes);
  // The extractor gets the fixture's reference date before Extract reads the raw bytes from a
  // memory stream, with no TIURFile involved.
  extractor.Extract(stream);
  EXPECT_EQ(extractor.PNRLocator(), "ABC123");
  // The creation and modification times are compared as encoded date-time values.
  EXPECT_DOUBLE_EQ(extractor.PNRCreationDateTime(), platform::EncodeDateTime(2024, 3, 10, 9, 30, 0, 0));
  EXPECT_DOUBLE_EQ(extractor.FileModifiedDateTime(), platform::EncodeDateTime(2024, 3, 12, 10, 15, 0, 0));
  auto file = LoadIUR(bytes);
  // The control record is of the booking class, not the void one.
  ASSERT_NE(dynamic_cast<TIURM0ControlData*>(file->CtrlData()), nullptr);
  // The record classes, as TWPNR names its labelled items.
  const std::string twpnr = file->AsXML();
  std::set<std::string> classes;
  const std::string open = " type=\"";
  // Every type attribute is found, and its value is kept only when the closing quote is followed
  // by a label beginning with M. Items with an empty label, such as change-of-gauge entries, are
  // left out.
  for (std::size_t at = twpnr.find(open); at != std::string::npos; at = twpnr.find(open, at + 1)) {
    const std::size_t from = at + open.size();
    const std::size_t to = twpnr.find('"', from);
    // The ten characters compared are the closing quote, a blank, label=, the opening quote and M.
    if (twpnr.compare(to, 10, "\" label=\"M") == 0) classes.insert(twpnr.substr(from, to - from));
  }
  // The set sorts and deduplicates names, so ElementsAre lists each class once in byte order; for
  // example, "TIURListingObject" comes before "TIURM1PaxInv".
  EXPECT_THAT(classes,
              ::testing::ElementsAre("TIURListingObject", "TIURM1PaxInv", "TIURM2PaxTicket", "TIURM3ItinDataAIR",
                                     "TIURM3ItinDataHHL", "TIURM3ItinDataHHX", "TIURM3ItinDataOther",
                                     "TIURM3ItinDataTUR", "TIURM4Entitlement", "TIURM5Type1", "TIURM5Type2",
                                     "TIURM5Type3", "TIURM5Type4", "TIURM5Type5", "TIURM5Type61", "TIURM5Type61Ext",
                                     "TIURM5Type62", "TIURM5Type7", "TIURM5Type8", "TIURM5TypeEMD", "TIURM6FareCalc",
                                     "TIURM7ItinRem", "TIURM8InvRem", "TIURM9IntRem", "TIURMAAirlineFee",
                                     "TIURMACustProf", "TIURMESegRem", "TIURMFPassengerEmailDeliveryAddress",
                                     "TIURMGElectronicMiscellaneousDocument", "TIURMXExpansionRecord"));
  // The all-records fixture holds twenty M3 records, one item in LMDTour and one in LMX.
  EXPECT_EQ(file->LM3ItinData().Count(), 20);
  EXPECT_EQ(file->LMDTour().Count(), 1);
  EXPECT_EQ(file->LMX().Count(), 1);
}

}  // namespace
}  // namespace kestrin::readers
