#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "readers/air_objects.h"
#include "readers/air_test_support.h"
#include "readers/reader_golden.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using air_test::Head;
using air_test::Item;
using air_test::kDates;
using air_test::Load;
using air_test::LoadFailure;
using platform::EncodeDate;

TEST(AMDHeaderTest, VersionDecidesTheFirstOwnerFields) {
  for (int v : {205, 206}) {
    auto loaded = Load(Head(v) + kDates);
    const TAMDAIRHeader& header = loaded->file->AIRHeader();
    EXPECT_EQ(header.PNR(), "ABC123");
    // Only versions above 205 read a first-owner office. At 205 that field stays empty while the
    // PNR is read the same.
    EXPECT_EQ(header.PNRFirstOwnerOfficeID(), v > 205 ? "LONGB2101" : "") << v;
    EXPECT_EQ(header.PNRCurrentOwnerOfficeID(), "") << v;  // the 24 empty fields follow in both
  }
}

TEST(AMDHeaderTest, SectionLineWithAnActionTagAVoidDateAndAnAgent) {
  // The void date takes the year that puts it on or before the file's date.
  testing::FakeClock clock(platform::EncodeDateTime(2024, 1, 10, 9, 0, 0, 0));
  // Head() ends its section item with "1/1;" and a line end. Replacing those six characters gives
  // section 1 of 2, followed by an action tag, a void date and an agent sine.
  std::string text = Head() + kDates;
  text.replace(text.find("1/1;\r\n"), 6, "1/2;VOID15DEC;AGENT7\r\n");
  // The fake clock (10 January 2024) is passed in, and the yearless 15DEC comes out in 2023. The
  // file's date from kDates is 22 December 2023, and 15 December 2024 would fall after it.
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
  // With no "/" the section number is never set and stays 0.
  EXPECT_EQ(single->file->AIRHeader().SectionNumber(), 0);
  EXPECT_EQ(single->file->AIRHeader().TotalNumber(), 7);
}

TEST(AMDHeaderTest, NationalSystemCodesAndTheAgencyNumber) {
  auto loaded = Load(testing::ReadFixture("air/full.crlf"));
  const TAMDAIRHeader& header = loaded->file->AIRHeader();
  EXPECT_EQ(header.BookingAgencyERSP(), "12345678");
  // The full fixture holds two national system codes; only the first's marker and data are
  // checked.
  ASSERT_EQ(header.NationalSystemCodes().Count(), 2);
  EXPECT_EQ(header.NationalSystemCodes().Items(0).Marker(), "ABC");
  EXPECT_EQ(header.NationalSystemCodes().Items(0).Data(), "XYZ");
}

TEST(AMDHeaderTest, ABackOfficeLineWithoutItemsFailsTheFile) {
  std::string text = Head() + kDates;
  // Cutting "1ABO1234" down to "1A" leaves the back-office line with no items, and the load must
  // fail with a message that mentions back-office.
  text.replace(text.find("1ABO1234"), 8, "1A");
  EXPECT_NE(LoadFailure(text).find("back-office"), std::string::npos);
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
      // Each pair of backslashes is one "@", read from the left; a lone one stays.
      {"I-007;07ROE/JO;CR;E-A\\\\\\\\B\\\\C", "ROE/JO", "", "", "A@@B@C"},
      {"I-008;08ROE/JO;CR;E-\\\\\\A\\", "ROE/JO", "", "", "@\\A\\"},
  };
  // In these literals each "\\\\" is two backslashes in the text. Case 7 holds four backslashes
  // and then two, giving "@@" and "@". Case 8 holds three, giving "@" and a lone backslash.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto loaded = Load(Head() + kDates + c.line + "\r\n");
    ASSERT_EQ(loaded->file->Names().Count(), 1);
    const auto& name = Item<TAMDName>(loaded->file->Names(), 0);
    // A parenthesised type or ID never stays in the unformatted name. "(C)" is dropped from the
    // name but sets no type.
    EXPECT_EQ(name.PassengerName().Unformatted(), c.unformatted);
    EXPECT_EQ(name.PassengerType(), c.type);
    EXPECT_EQ(name.IDNumber(), c.id);
    // The address loses any "PAX*" prefix. In case 6 it comes from the "e-pax*" item, not from the
    // plain "E-" item before it.
    EXPECT_EQ(name.PassengerName().Email(), c.email);
  }
  // After "I-GRP", two digits give the group total and the rest of the line is the surname.
  auto group = Load(Head() + kDates + "I-GRP12SKI CLUB\r\n");
  const auto& g = Item<TAMDGroupName>(group->file->Names(), 0);
  EXPECT_EQ(g.TotalNumberInGroup(), 12);
  EXPECT_EQ(g.PassengerName().Surname(), "SKI CLUB");
  // A count that is not a number fails the whole load with the integer conversion message.
  EXPECT_NE(LoadFailure(Head() + kDates + "I-GRPXXSKI CLUB\r\n").find("'XX' is not a valid integer"),
            std::string::npos);
}

TEST(AMDRecordsTest, AGroupNameIsNeverSplitNotEvenWhenReadBack) {
  RegisterAMDReader();
  auto file = testing::LoadBooking(Head() + kDates + "I-GRP05SKI/CLUB MR\r\n", crs::crsAMD);
  const auto& group = Item<TAMDGroupName>(dynamic_cast<TAMDFile&>(*file).Names(), 0);
  // The "/" that would part a passenger name is kept inside the surname, and the forename stays
  // empty.
  EXPECT_EQ(group.PassengerName().Surname(), "SKI/CLUB MR");
  EXPECT_EQ(group.PassengerName().Forename(), "");
  const std::string written = file->AsXML();
  // Loading the written TWPNR back gives the same XML, so the group name is not split on the
  // second read either.
  EXPECT_EQ(testing::LoadBooking(written)->AsXML(), written);
}

TEST(AMDRecordsTest, ControlCharactersTWPNRCannotCarryReadAsBlanks) {
  RegisterAMDReader();
  // The NUL byte is built with std::string("\0", 1), because a "\0" inside a char literal would
  // end it at the "+". Each control character sits in a field of one character.
  const std::string text = Head() + kDates + std::string("RM\x01NOTE\r\nC-7906\x02 1234AASU-5678AASU-\x03-X\r\n") +
                           "H-001;002OLHR;LONDON;JFK;NEW YORK;BA    0175 Y Y 28DEC1030 1320 28DEC;OK02;HK02;M;0;744;" +
                           std::string("\0", 1) + ";;2PC;5;0830;ET;0750;N;3451\r\n";
  auto file = testing::LoadBooking(text, crs::crsAMD);
  auto& amd = dynamic_cast<TAMDFile&>(*file);
  // Each one-character field that held a control character reads as a blank instead.
  EXPECT_EQ(Item<TAMDRMRemark>(amd.RMRemarks(), 0).RemarkType(), ' ');
  EXPECT_EQ(amd.ServicingCarrier().TicketingIndicator(), ' ');
  EXPECT_EQ(amd.ServicingCarrier().PricingCode(), ' ');
  EXPECT_EQ(Item<TAMDTicketedAir>(amd.TicketedSegments(), 0).EntertainmentCode(), ' ');
  const std::string written = file->AsXML();
  EXPECT_EQ(testing::LoadBooking(written)->AsXML(), written);

  // A decoder that decodes again when read back is given its text without them.
  std::string car = testing::ReadFixture("air/full.crlf");
  // A control character is inserted right after "G-" in the car's guarantee line. The card type is
  // still read as "AX", so the decoder works on the text without it.
  car.replace(car.find("G-CCAX"), 6, std::string("G-\x01") + "CCAX");
  auto withCard = testing::LoadBooking(car, crs::crsAMD);
  // Index 4 is the fifth unticketed segment of the full fixture, the automated car whose guarantee
  // line was changed.
  const auto& guarantee =
      Item<TAMDAutomatedCar>(dynamic_cast<TAMDFile&>(*withCard).UnticketedSegments(), 4).GuaranteeMethod();
  EXPECT_EQ(guarantee.CCType(), "AX");
  const std::string carWritten = withCard->AsXML();
  EXPECT_EQ(testing::LoadBooking(carWritten)->AsXML(), carWritten);
}

// A date holding control characters, which TWPNR leaves out, is read as the
// text without them: a booking that loads writes a TWPNR that loads back
// unchanged, and one whose date is malformed that way fails as it would
// without them.
TEST(AMDRecordsTest, DatesHoldingControlCharactersReadAsTheTextWithoutThem) {
  using namespace std::string_literals;
  RegisterAMDReader();
  const struct {
    std::string head;  // "": the full fixture
    std::string dates;
    std::string failure;  // "": loads
  } cases[] = {
      // Octal escapes: three digits each, so a digit after one is text.
      {"", "D-231220;231221;-3122\001\000\000\0272"s, "'-31222' is not a valid date"},
      {"", "D-231220;231221;2\0231222X"s, "'21222X' is not a valid date"},
      {Head(204), "D-231\000\000\000\000\000\000\000+21;231222"s, "'231+21' is not a valid date"},
      {Head(206), "D-2"s + std::string(100, '\0') + "15610;231221;231222", "Invalid argument to date encode"},
      {Head(206), "D-2312\00120;23\0001221;2312\03722"s, ""},
  };
  for (const auto& c : cases) {
    // kept is the dates line with every byte below 0x20 removed. In the last case the three
    // control bytes go, leaving "D-231220;231221;231222".
    std::string kept;
    for (char ch : c.dates)
      if (static_cast<unsigned char>(ch) >= 0x20) kept += ch;
    // With a head, the dates line is followed by one remark. With an empty head, it replaces the
    // "D-" line of the full fixture.
    auto booking = [&](const std::string& dates) {
      if (!c.head.empty()) return c.head + dates + "\r\nRM*NOTE\r\n";
      std::string text = testing::ReadFixture("air/full.crlf");
      const std::size_t at = text.find("D-231220;231221;231222");
      return text.replace(at, std::string_view("D-231220;231221;231222").size(), dates);
    };
    SCOPED_TRACE(kept);
    const std::string failure = LoadFailure(booking(c.dates));
    // The text with control characters and the text without them must fail with the same message,
    // or both load.
    EXPECT_EQ(failure, LoadFailure(booking(kept)));
    if (!c.failure.empty()) {
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
      continue;
    }
    EXPECT_EQ(failure, "");
    auto file = testing::LoadBooking(booking(c.dates), crs::crsAMD);
    const auto& dates = dynamic_cast<TAMDFile&>(*file).PNRDate();
    EXPECT_DOUBLE_EQ(dates.PNRCreationDate().AsDate(), EncodeDate(2023, 12, 20));
    EXPECT_DOUBLE_EQ(dates.PNRChangeDate().AsDate(), EncodeDate(2023, 12, 21));
    EXPECT_DOUBLE_EQ(dates.AIRCreationDate().AsDate(), EncodeDate(2023, 12, 22));
    const std::string written = file->AsXML();
    // The TWPNR written from the text with control characters equals the one written from the
    // cleaned text.
    EXPECT_EQ(written, testing::LoadBooking(booking(kept), crs::crsAMD)->AsXML());
    EXPECT_EQ(testing::LoadBooking(written)->AsXML(), written);
  }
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
    // "BB" and "XY" have two characters each, so both codes stay blank, while the ticketing sine
    // before them is still read.
    EXPECT_EQ(loaded->file->ServicingCarrier().PricingCode(), c.pricing) << c.line;
    EXPECT_EQ(loaded->file->ServicingCarrier().FareCalculationIndicator(), c.fareCalc) << c.line;
    EXPECT_EQ(loaded->file->ServicingCarrier().TicketingAgentSine(), "5678AASU");
  }
}

TEST(AMDRecordsTest, TicketNumbersEndWhereTheLineEndsEvenAtTheEndOfTheFile) {
  // The ticket line is the text's last and has no line end. The "-" splits the airline code 125
  // from the number.
  auto loaded = Load(Head() + kDates + "T-K125-1234567890");
  ASSERT_EQ(loaded->file->TicketNumbers().Count(), 1);
  const auto& ticket = Item<TAMDTicket>(loaded->file->TicketNumbers(), 0);
  EXPECT_EQ(ticket.NumericAirlineCode(), "125");
  EXPECT_EQ(ticket.TicketNumber(), "1234567890");
}

TEST(AMDRecordsTest, SpecialServiceRequests) {
  // The first request has free text after "/", with passenger 1 from ";P1". The second has no "/",
  // and its count of 2 and segment 2 come from "HK2;S2".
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
  // From "AITANX1;CC9;AN;S2" the account is X1, the cost centre 9, and "S2" gives the single
  // associated segment 2.
  auto loaded = Load(Head() + kDates + "AITANX1;CC9;AN;S2\r\n");
  const auto& ait = Item<TAMDAccountingInformationRemark>(loaded->file->AccountingInformationRemarks(), 0);
  EXPECT_EQ(ait.AccountNumber(), "X1");
  EXPECT_EQ(ait.CostCentreNumber(), "9");
  ASSERT_EQ(ait.SegmentAssociation().Count(), 1);
  EXPECT_EQ(ait.SegmentAssociation().Items(0), 2);
}

// A text read as "the rest of the line" keeps its blanks; a date read so does
// not: the blanks that end the line carry nothing, and a file may lose them on
// the way, so the file date is the same with them or without.
TEST(AMDRecordsTest, TheRestOfALineKeepsItsBlanks) {
  auto loaded = Load(testing::ReadFixture("air/v204_raw_texts.crlf"));
  // The sales country is read as the rest of its line, so its two trailing blanks stay.
  EXPECT_EQ(loaded->file->SalesIndicator().ISOCountryCode(), "DE  ");
  // The file date is also read as the rest of its line, yet its raw text carries no trailing
  // blanks.
  EXPECT_EQ(loaded->file->PNRDate().AIRCreationDate().RawStr(), "231222");
  EXPECT_DOUBLE_EQ(loaded->file->PNRDate().AIRCreationDate().AsDate(), EncodeDate(2023, 12, 22));
  EXPECT_DOUBLE_EQ(loaded->file->GetPNRCreationDateTime(), EncodeDate(2023, 12, 20));  // a field: trimmed
  EXPECT_TRUE(loaded->warnings.empty());
}

TEST(AMDDatesTest, ABlankDateIsZeroAMalformedOneFailsTheFileAtItsLine) {
  // An empty first field gives a creation date of 0, while the second field is still read.
  auto blank = Load(Head() + "D-;231221;\r\n");
  EXPECT_DOUBLE_EQ(blank->file->GetPNRCreationDateTime(), 0);
  EXPECT_DOUBLE_EQ(blank->file->PNRDate().PNRChangeDate().AsDate(), EncodeDate(2023, 12, 21));
  const std::string failure = LoadFailure(Head() + "D-23A220;231221;231222\r\n");
  EXPECT_NE(failure.find("23A220"), std::string::npos);
  EXPECT_NE(failure.find("line 5"), std::string::npos);
}

}  // namespace
}  // namespace kestrin::readers
