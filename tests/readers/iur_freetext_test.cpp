/*
 * Tests for the IUR free-text decoders, which split the unformatted text of an itinerary record
 * into typed fields. TOwner builds a TIURFile whose header section owns each decoder and keeps
 * only the lines logged at the CRS load level. Each test sets a text, calls Extract, then compares
 * the answer, the decoded fields and the log. Table cases run through TFieldCase and ExpectFields,
 * and AllDecoders feeds the checks that every decoder kind must pass. The last tests decode a
 * fixture through the reader and round-trip a file of all decoders through TWPNR.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "crs/twpnr.h"
#include "readers/iur_file.h"
#include "readers/iur_freetext.h"
#include "readers/iur_freetext_all.h"
#include "readers/iur_itinerary.h"
#include "readers/iur_test_support.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using platform::Currency;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Expectations use whatever CurrToStr prints. In the cases below, an amount given as 120.00 prints
// as "120" and 95.5 prints as "95.5".
std::string Money(Currency value) { return platform::CurrToStr(value); }

// Joins the lines with '|' and no leading separator, so {"A","B"} gives "A|B" and an empty list
// gives "".
std::string Joined(const common::TStringList& lines) {
  std::string out;
  // The separator depends on out being non-empty rather than on the position in the list. So {"",
  // "B"} gives "B", not "|B".
  for (const std::string& line : lines) out += (out.empty() ? "" : "|") + line;
  return out;
}

// An IUR file whose header owns the decoders, its log lines kept.
struct TOwner {
  // Declared before file so that the vector exists before the callback that fills it is ever
  // called, since members are built in declaration order.
  std::vector<std::string> log;
  // The callback holds this, so a TOwner must stay where it was built. A copy's file would still
  // append to the original's log.
  TIURFile file{[this](int level, const std::string& text) {
    if (level == crs::kCRSLoadLogLevel) log.push_back(text);
  }};
  // The header section is the owner passed to every decoder's constructor.
  crs::TCRSBasicSection* Section() { return &file.IURHeader(); }

  // A decoder of class T given text; result is what Extract answered.
  template <class T>
  std::unique_ptr<T> Decode(const std::string& text, bool* result = nullptr) {
    // A new decoder each time, so no field from an earlier text survives.
    auto decoder = std::make_unique<T>(Section());
    decoder->SetUnformatted(text);
    // Extract is always called, and the decoder is returned even when it answers false. Failing
    // cases can still check the fields it filled before failing.
    const bool answer = decoder->Extract();
    // The answer is written back only when the caller asked for it.
    if (result != nullptr) *result = answer;
    return decoder;
  }

  // A decoder of class T given text, whose Extract must answer true.
  template <class T>
  std::unique_ptr<T> DecodeAccepted(const std::string& text) {
    // Starts false, so a Decode that never wrote the answer would also fail the expectation.
    bool result = false;
    auto decoder = Decode<T>(text, &result);
    // Non-fatal, so the decoder is still returned and the caller's field checks still run.
    EXPECT_TRUE(result) << "Extract of " << text;
    return decoder;
  }
};

// A text, a field of its decoder of class D given as a text, and the field
// expected.
template <class D>
struct TFieldCase {
  // The unformatted text given to the decoder.
  const char* text;
  // Turns one field, or several, of the decoded object into a string for comparison.
  std::function<std::string(const D&)> field;
  // The string field must produce.
  const char* expected;
};

// Each case's text decoded by a D: Extract answers true and the field is as
// expected; check, when given, looks further at the decoder and its owner.
template <class D>
void ExpectFields(std::span<const TFieldCase<D>> cases,
                  const std::function<void(const TFieldCase<D>&, const D&, const TOwner&)>& check = {}) {
  // Runs every case even after one fails, and SCOPED_TRACE names the failing text.
  for (const TFieldCase<D>& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh owner per case, so log lines of one case never reach the next.
    TOwner owner;
    auto decoder = owner.DecodeAccepted<D>(c.text);
    EXPECT_EQ(c.field(*decoder), c.expected);
    // An empty std::function tests false, so check runs only when the caller gave one.
    if (check) check(c, *decoder, owner);
  }
}

// ---- stay and room ----

TEST(IURStayInfo, OutDateAndNights) {
  // Each row gives the text, the out date and night count expected, the Extract answer and a
  // fragment of the single log line.
  struct Case {
    const char* text;
    const char* outDate;
    int nights;
    bool result;
    const char* logged;  // "" for no line
  };
  const Case cases[] = {
      {"-OUT12JAN 3NT", "12JAN", 3, true, ""},
      {"-OUT02FEB  14NT ", "02FEB", 14, true, ""},
      // Without a blank the night count cannot be read: the out date stays.
      {"-OUT12JAN", "12JAN", 0, false, "StayInfo Extract failed with: "},
      {"-OUT12JAN XXNT", "12JAN", 0, false, "(Source data: -OUT12JAN XXNT)"},
      {"-OUT12JAN N", "12JAN", 0, false, "StayInfo Extract failed with: "},
      {"", "", 0, false, ""},
  };
  // The stay decoder reads the out date before the night count. "-OUT12JAN" fails yet keeps
  // "12JAN", while Nights stays 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TOwner owner;
    bool result = false;
    auto stay = owner.Decode<TIURM3StayInfo>(c.text, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(stay->OutDate(), c.outDate);
    EXPECT_EQ(stay->Nights(), c.nights);
    // An empty fragment means no line at all. Otherwise exactly one line must contain it, so a
    // second logged line would fail the case.
    if (*c.logged == '\0') {
      EXPECT_THAT(owner.log, IsEmpty());
    } else {
      EXPECT_THAT(owner.log, ElementsAre(HasSubstr(c.logged)));
    }
  }
}

// The dashes between room count, bedding and rate code are optional: "2TWNCORP" splits into 2,
// "TWN" and "CORP". A missing rate code is allowed, as in "3-SGL".
TEST(IURRoomInfo, RoomsBeddingAndRateCode) {
  struct Case {
    const char* text;
    int rooms;
    const char* bedding;
    const char* rateCode;
    bool result;
  };
  const Case cases[] = {
      {"1-DBL-RACK", 1, "DBL", "RACK", true},
      {"2TWNCORP", 2, "TWN", "CORP", true},
      {"3-SGL", 3, "SGL", "", true},
      {"X-DBL-RACK", 0, "", "", false},  // the room count is not a number: logged
      {"---", 0, "", "", false},
      {"", 0, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TOwner owner;
    bool result = false;
    auto room = owner.Decode<TIURM3RoomInfo>(c.text, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(room->Rooms(), c.rooms);
    EXPECT_EQ(room->BeddingType(), c.bedding);
    EXPECT_EQ(room->RateCode(), c.rateCode);
    // A failure logs one line except on empty text. For example, "X-DBL-RACK" and "---" each log
    // one line, while "" fails silently and a success logs nothing.
    EXPECT_EQ(owner.log.size(), c.result || *c.text == '\0' ? 0U : 1U);
  }
}

// ---- the parts the hotel decoders share ----

TEST(IURHotelsExtended, Guarantee) {
  struct Case {
    const char* text;
    const char* info;
    const char* ccType;
    const char* ccNum;
    int month;
    int year;
    bool logged;
  };
  const Case cases[] = {
      {"AX1234EXP 12 25-X", "", "AX", "1234", 12, 2025, false},
      {"  VI 4111 1111 EXP 01 99-GTD ", "", "VI", "4111 1111", 1, 1999, false},
      {"GUARANTEED TO AGENCY", "GUARANTEED TO AGENCY", "", "", 0, 0, false},
      {"AX1234EXP", "AX1234EXP", "", "", 0, 0, false},     // nothing after EXP
      {"AX1234EXP 12 25", "", "AX", "1234", 0, 0, false},  // no '-' after the expiry
      {"AXEXP 12 25-X", "", "", "", 12, 2025, false},      // no card before EXP
      {"AX1234EXP AB 25-X", "", "AX", "1234", 0, 0, true},
      {"AX1234EXP 12 YY-X", "", "AX", "1234", 12, 0, true},
      {"", "", "", "", 0, 0, false},
  };
  // The cases show how two-digit years widen: 25 reads as 2025 and 99 as 1999. The card number
  // keeps its inner blanks, as in "4111 1111". A month or year that is not a number logs one line
  // and leaves 0, keeping whatever was read before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TOwner owner;
    TIURM3HotelsExtended hotel(owner.Section());
    // ParseGuarantee is called directly, without Extract.
    hotel.ParseGuarantee(c.text);
    // Guaranteed is set for every text, even the empty one.
    EXPECT_TRUE(hotel.Guaranteed());
    EXPECT_EQ(hotel.GuaranteeInfo(), c.info);
    EXPECT_EQ(hotel.GuaranteeCCType(), c.ccType);
    EXPECT_EQ(hotel.GuaranteeCCNum(), c.ccNum);
    EXPECT_EQ(hotel.GuaranteeCCExpMonth(), c.month);
    EXPECT_EQ(hotel.GuaranteeCCExpYear(), c.year);
    if (c.logged) {
      EXPECT_THAT(owner.log, ElementsAre(HasSubstr("Guarantee data extract failed with: ")));
    } else {
      EXPECT_THAT(owner.log, IsEmpty());
    }
  }
}

// Items are split on '#'. An item starting FONE or FAX, in any order, goes to the phone or the
// fax, and every other non-empty item becomes an address line.
TEST(IURHotelsExtended, Address) {
  struct Case {
    const char* text;
    const char* lines;
    const char* phone;
    const char* fax;
  };
  const Case cases[] = {
      {" 1 HIGH ST#LONDON#FONE 020 7946@0000#FAX @020 7946 0001 ", "1 HIGH ST|LONDON", "020 79460000", "020 7946 0001"},
      {"FAX 1#FONE 2#QUAY", "QUAY", "2", "1"},
      {"A##B", "A|B", "", ""},  // an empty item adds no line
      {"", "", "", ""},
  };
  // '@' characters are dropped from phone and fax: "020 7946@0000" becomes "020 79460000". Blanks
  // around the whole text are trimmed, as the first case shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TOwner owner;
    TIURM3HotelsExtended hotel(owner.Section());
    hotel.ParseAddress(c.text);
    EXPECT_EQ(Joined(hotel.HotelAddress()), c.lines);
    EXPECT_EQ(hotel.Phone(), c.phone);
    EXPECT_EQ(hotel.Fax(), c.fax);
  }
}

// ParseRate skips an optional "RG-", "RA-" or "RR " and reads a three-letter currency code and
// then an amount.
TEST(IURHotelsExtended, Rate) {
  struct Case {
    const char* text;
    bool result;
    const char* amount;
    const char* code;
  };
  const Case cases[] = {
      {"RG-USD120.00", true, "120", "USD"}, {"RA-GBP95.5", true, "95.5", "GBP"}, {"RR EUR80.00", true, "80", "EUR"},
      {"USD120.00", true, "120", "USD"},    {"RG-", false, "0", "RG-"},          {"NONE", false, "0", "NON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset to 7 and "XXX" so that the expectations show what ParseRate writes even on failure.
    // The amount is reset to 0, and the code gets the first three characters, e.g. "RG-" or "NON".
    Currency amount = Currency::FromDouble(7);
    std::string code = "XXX";
    EXPECT_EQ(TIURM3HotelsExtended::ParseRate(c.text, amount, code), c.result);
    EXPECT_EQ(Money(amount), c.amount);
    EXPECT_EQ(code, c.code);
  }
}

TEST(IURHotelCancellationPolicy, Description) {
  struct Case {
    const char* code;
    const char* description;
  };
  const Case cases[] = {
      {"C06P", "Cancel by 6PM day of arrival"},
      {"C11A", "Cancel by 11AM day of arrival"},
      {"C06I", "Cancel by 0600 day of arrival"},
      {"C18I", "Cancel by 1800 day of arrival"},
      {"C02D", "Cancel 2 days prior to arrival"},
      {"C01D", "Cancel 1 day prior to arrival"},
      {"C48H", "Cancel 48 hours prior to arrival"},
      {"C01W", "Cancel 1 week prior to arrival"},
      {"C03M", "Cancel 3 months prior to arrival"},
      {"CNOR", "Non-refundable"},
      {"CNor", "Non-refundable"},
      {"cnor", ""},  // the first character must be an upper-case C
      {"X24H", ""},
      {"C02X", ""},
      // A control character, which TWPNR leaves out, does not count.
      {"C02\x01"
       "D",
       "Cancel 2 days prior to arrival"},
      {"C0AD", ""},  // characters 2 and 3 are not a number
      {"C-1D", ""},
      {"C02", ""},
      {"C002D", ""},
      {"", ""},
  };
  // The tail of the table shows that the digits must be exactly two and numeric, the unit must be
  // known, and a five-character code gives no description. A count of 01 takes the singular ("1
  // day", "1 week").
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A fresh policy per case, so an unmatched code can't leave an earlier description behind.
    TIURHotelCancellationPolicy policy;
    policy.SetCode(c.code);
    EXPECT_EQ(policy.Description(), c.description);
  }
}

// ---- HHL ----

using HotelCase = TFieldCase<TIURM3HHLExtended>;

// Returns "none" when the decoder holds no name; otherwise surname, forename and title, in that
// order, joined by commas.
std::string PaxText(const TIURM3HHLExtended& hotel) {
  const crs::TCRSPaxDetails* name = hotel.PaxName();
  return name == nullptr ? "none" : name->Surname() + "," + name->Forename() + "," + name->Title();
}

// Items are split on '/'. The first two are the hotel and agency rates, and the rest are known by
// their start: G guarantee, C cancellation, SI- supplemental text with "-CF-" confirmation and an
// '@'-bounded address, NM- name.
TEST(IURM3HHLExtended, OneRowPerItemKind) {
  using H = TIURM3HHLExtended;
  const HotelCase cases[] = {
      {"RG-USD120.00/RA-USD100.00", [](const H& h) { return Money(h.HotelRoomRateAmount()) + h.HotelRoomRateCode(); },
       "120USD"},
      {"RG-USD120.00/RA-USD100.00", [](const H& h) { return Money(h.AgencyRoomRateAmount()) + h.AgencyRoomRateCode(); },
       "100USD"},
      {"USD1/USD2/GAX1234EXP 12 25-X",
       [](const H& h) {
         // Guaranteed prints as 1 through std::to_string of the bool.
         return std::to_string(h.Guaranteed()) + h.GuaranteeCCType() + h.GuaranteeCCNum() + "/" +
                std::to_string(h.GuaranteeCCExpMonth()) + "/" + std::to_string(h.GuaranteeCCExpYear());
       },
       "1AX1234/12/2025"},
      {"USD1/USD2/C06P", [](const H& h) { return h.CancellationPolicy().Description(); },
       "Cancel by 6PM day of arrival"},
      {"USD1/USD2/CANCEL", [](const H& h) { return h.CancellationPolicy().Code(); }, ""},
      {"USD1/USD2/SI-SEA VIEW-CF-98765@1 HIGH ST#LONDON#FONE 0201#FAX 0202@",
       [](const H& h) {
         return h.SupplementalInfo() + "," + h.ConfirmationNum() + "," + Joined(h.HotelAddress()) + "," + h.Phone() +
                "," + h.Fax();
       },
       "SEA VIEW,98765,1 HIGH ST|LONDON,0201,0202"},
      // A supplemental text that opens with the confirmation is no supplemental text.
      {"USD1/USD2/SI-CF-4321-", [](const H& h) { return h.SupplementalInfo() + "," + h.ConfirmationNum(); }, ",4321"},
      {"USD1/USD2/NM-SMITH JOHN MR", PaxText, "SMITH,JOHN,MR"},
      {"USD1/USD2/NM-", PaxText, "none"},
      {"USD1/USD2/XYZ/GUARANTEED", [](const H& h) { return h.GuaranteeInfo(); }, "UARANTEED"},
      {"USD1/USD2/XYZ", [](const H& h) { return std::to_string(h.Guaranteed()) + h.Additional(); }, "0USD1/USD2/XYZ"},
  };
  // In every case, Additional holds the whole original text, not just the unparsed rest.
  ExpectFields<H>(cases,
                  [](const HotelCase& c, const H& hotel, const TOwner&) { EXPECT_EQ(hotel.Additional(), c.text); });
}

TEST(IURM3HHLExtended, TheExampleBooking) {
  TOwner owner;
  // A name with no title leaves the title empty, as PaxText's trailing comma shows.
  auto hotel = owner.Decode<TIURM3HHLExtended>("RG-USD120.00/RA-USD100.00/CNOR/NM-SMITH JOHN");
  EXPECT_EQ(Money(hotel->HotelRoomRateAmount()), "120");
  EXPECT_EQ(hotel->HotelRoomRateCode(), "USD");
  EXPECT_EQ(Money(hotel->AgencyRoomRateAmount()), "100");
  EXPECT_EQ(hotel->CancellationPolicy().Code(), "CNOR");
  EXPECT_EQ(hotel->CancellationPolicy().Description(), "Non-refundable");
  EXPECT_EQ(PaxText(*hotel), "SMITH,JOHN,");
  // A later name item replaces the earlier name.
  hotel = owner.Decode<TIURM3HHLExtended>("USD1/USD2/NM-SMITH JOHN/NM-JONES ANN MRS");
  EXPECT_EQ(PaxText(*hotel), "JONES,ANN,MRS");
}

// ---- HHX ----

using HHXCase = TFieldCase<TIURM3HHXExtended>;

// Each keyword prefix fills its own field. The address items HSA-, HCY-, HST-, HCC- and HPC- also
// append to HotelAddress, and numbered items such as D1-, T1-, CP1-, SC1- and TX1- gather into
// lists in text order.
TEST(IURM3HHXExtended, OneRowPerItemKind) {
  using H = TIURM3HHXExtended;
  const HHXCase cases[] = {
      {"RR-USD120.00/USD95.00",
       [](const H& h) {
         return Money(h.HotelRoomRateAmount()) + h.HotelRoomRateCode() + "," + Money(h.AgencyRoomRateAmount()) +
                h.AgencyRoomRateCode();
       },
       "120USD,95USD"},
      {"IN12JAN", [](const H& h) { return h.ReservationCommencement(); }, "12JAN"},
      {"OUT15JAN", [](const H& h) { return h.ReservationConclusion(); }, "15JAN"},
      {"HC-GPC1", [](const H& h) { return h.GlobalPropertyCode(); }, "GPC1"},
      {"HSC-SPC2", [](const H& h) { return h.SourcePropertyCode(); }, "SPC2"},
      {"PPC-HI", [](const H& h) { return h.PropertyChainCode(); }, "HI"},
      {"HFN-HARBOUR VIEW", [](const H& h) { return h.SabreHotelPropertyName(); }, "HARBOUR VIEW"},
      {"HSA-1 QUAY ST", [](const H& h) { return h.HotelAddress1() + "," + Joined(h.HotelAddress()); },
       "1 QUAY ST,1 QUAY ST"},
      {"HCY-LONDON", [](const H& h) { return h.HotelCity() + "," + Joined(h.HotelAddress()); }, "LONDON,LONDON"},
      {"HST-LND", [](const H& h) { return h.HotelState() + "," + Joined(h.HotelAddress()); }, "LND,LND"},
      {"HCC-GB", [](const H& h) { return h.HotelCountryCode() + "," + Joined(h.HotelAddress()); }, "GB,GB"},
      {"HPC-EC1 1AA", [](const H& h) { return h.HotelPostalCode() + "," + Joined(h.HotelAddress()); },
       "EC1 1AA,EC1 1AA"},
      {"HPH-020 7946", [](const H& h) { return h.Phone(); }, "020 7946"},
      {"HFX-020 7947", [](const H& h) { return h.Fax(); }, "020 7947"},
      {"SRC-GDS", [](const H& h) { return h.Source(); }, "GDS"},
      {"RTC-A1K", [](const H& h) { return h.RoomTypeCode(); }, "A1K"},
      {"INV-BLK7", [](const H& h) { return h.InvBlockCode() + "," + h.ReservationCommencement(); }, "BLK7,"},
      {"RPC-RAC", [](const H& h) { return h.RatePlanCode(); }, "RAC"},
      {"SRP-SRP1", [](const H& h) { return h.SupplierRatePlanCode(); }, "SRP1"},
      {"RPT-PRO", [](const H& h) { return h.RatePlanType(); }, "PRO"},
      {"CD-CORP9", [](const H& h) { return h.CorporateDiscount(); }, "CORP9"},
      {"ABT-200.50", [](const H& h) { return Money(h.AmountBeforeTax()); }, "200.5"},
      {"ABT-N/A", [](const H& h) { return Money(h.AmountBeforeTax()); }, "0"},
      {"AAF-240.60", [](const H& h) { return Money(h.AmountAfterTax()); }, "240.6"},
      {"D1-12JAN-14JAN/D2-14JAN-15JAN", [](const H& h) { return Joined(h.RateChangeEffectiveDateRange()); },
       "12JAN-14JAN|14JAN-15JAN"},
      {"T1-VAT 20/T2-CITY 5", [](const H& h) { return Joined(h.RateChangeAssociatedTaxes()); }, "VAT 20|CITY 5"},
      {"CPC-C02D", [](const H& h) { return h.CancellationPolicy().Description(); }, "Cancel 2 days prior to arrival"},
      {"CP1-100 GBP/CP12-NO SHOW", [](const H& h) { return Joined(h.CancelPenalties()); }, "100 GBP|NO SHOW"},
      {"CMN-Y", [](const H& h) { return h.CommissionIndicator(); }, "Y"},
      {"CMT-10 PCT", [](const H& h) { return h.CommissionText(); }, "10 PCT"},
      {"TAC-20.00", [](const H& h) { return h.CommissionAmount(); }, "20.00"},
      {"TSC-5.00", [](const H& h) { return h.TotalSurchage(); }, "5.00"},
      {"SC1-CITY TAX/SC2-RESORT", [](const H& h) { return Joined(h.SurchargeFeesBreakdown()); }, "CITY TAX|RESORT"},
      {"TX1-VAT/TX2-GST", [](const H& h) { return Joined(h.TaxBreakdown()); }, "VAT|GST"},
      {"GAX1234EXP 12 25-X",
       [](const H& h) { return h.GuaranteeCCType() + h.GuaranteeCCNum() + std::to_string(h.GuaranteeCCExpYear()); },
       "AX12342025"},
      {"NM-SMITH JOHN", PaxText, "SMITH,JOHN,"},
      {"SI-NON SMOKING", [](const H& h) { return h.SupplementalInfo(); }, "NON SMOKING"},
      {"CF-H123", [](const H& h) { return h.ConfirmationNum(); }, "H123"},
  };
  // Every case also requires an empty log, so none of these items may log a failure.
  ExpectFields<H>(cases, [](const HHXCase&, const H&, const TOwner& owner) { EXPECT_THAT(owner.log, IsEmpty()); });
}

// The decoder walks the items in one fixed order of kinds. Each step takes only the items that
// match where the walk stands, and empty or blank items are passed over.
TEST(IURM3HHXExtended, TheWalkInOrder) {
  const HHXCase cases[] = {
      // Every item in its place, blanks and empty items between them.
      {"RR-USD120.00/USD95.00/IN12JAN/OUT15JAN//HSC-S1/ HFN-PARK /HCY-LONDON/RPC-RAC/CP1-X/CP2-Y/G/NM-LEE AMY/"
       "SI-QUIET/CF-C77",
       [](const TIURM3HHXExtended& h) {
         // A lone "G" item sets Guaranteed. A name without a title gives "LEE,AMY," with an empty
         // last part.
         return h.ReservationCommencement() + "," + h.ReservationConclusion() + "," + h.SourcePropertyCode() + "," +
                h.SabreHotelPropertyName() + "," + Joined(h.HotelAddress()) + "," + h.RatePlanCode() + "," +
                Joined(h.CancelPenalties()) + "," + std::to_string(h.Guaranteed()) + "," + PaxText(h) + "," +
                h.SupplementalInfo() + "," + h.ConfirmationNum();
       },
       "12JAN,15JAN,S1,PARK,LONDON,RAC,X|Y,1,LEE,AMY,,QUIET,C77"},
      // Without "HC-" the "HSC-" item is still taken; an "HC-" item after it is
      // recognised by no later step: it and the rest are only looked at for "CF-".
      {"HSC-S1/HC-G1/SRC-GDS/CF-C1",
       [](const TIURM3HHXExtended& h) {
         return h.SourcePropertyCode() + "," + h.GlobalPropertyCode() + "," + h.Source() + "," + h.ConfirmationNum();
       },
       "S1,,,C1"},
      // An "RR-" item followed by a keyword item has no agency rate.
      {"RR-USD120.00/IN12JAN",
       [](const TIURM3HHXExtended& h) { return Money(h.AgencyRoomRateAmount()) + "," + h.ReservationCommencement(); },
       "0,12JAN"},
      {"RR-USD120.00/HSC-S1",
       [](const TIURM3HHXExtended& h) { return Money(h.AgencyRoomRateAmount()) + "," + h.SourcePropertyCode(); },
       "0,S1"},
      {"RR-USD120.00/GAX1EXP 01 26-X",
       [](const TIURM3HHXExtended& h) { return Money(h.AgencyRoomRateAmount()) + "," + h.GuaranteeCCType(); }, "0,AX"},
      // A rate beginning like a keyword ("IN", "G") is still the agency rate.
      {"RR-USD120.00/INR9000/IN12JAN",
       [](const TIURM3HHXExtended& h) {
         return Money(h.AgencyRoomRateAmount()) + h.AgencyRoomRateCode() + "," + h.ReservationCommencement();
       },
       "9000INR,12JAN"},
      {"RR-USD120.00/GBP90.00",
       [](const TIURM3HHXExtended& h) {
         return Money(h.AgencyRoomRateAmount()) + h.AgencyRoomRateCode() + "," + std::to_string(h.Guaranteed());
       },
       "90GBP,0"},
      // A numbered item without a number ends nothing: it is no list item.
      {"D1-A/DX-B/T1-C",
       [](const TIURM3HHXExtended& h) {
         return Joined(h.RateChangeEffectiveDateRange()) + "," + Joined(h.RateChangeAssociatedTaxes());
       },
       "A,"},
      {"/ / /", [](const TIURM3HHXExtended& h) { return h.ConfirmationNum(); }, ""},
  };
  // No check function, so only Extract's answer and the listed fields are compared; the log is not
  // looked at.
  ExpectFields<TIURM3HHXExtended>(cases);
}

// Taken literally, a prefix that begins a longer one would take its items
// ("INV-BLK7" as the commencement "V-BLK7"), and the item after a "CF-"
// item would be passed over.
TEST(IURM3HHXExtended, LongestPrefixWinsAndEveryConfirmationItemIsLookedAt) {
  TOwner owner;
  auto hotel = owner.Decode<TIURM3HHXExtended>("INV-BLK7/RPC-RAC");
  EXPECT_EQ(hotel->ReservationCommencement(), "");
  EXPECT_EQ(hotel->InvBlockCode(), "BLK7");
  EXPECT_EQ(hotel->RatePlanCode(), "RAC");

  // The shorter "IN" prefix still matches when the longer "INV-" comes later.
  hotel = owner.Decode<TIURM3HHXExtended>("IN12JAN/INV-BLK7");
  EXPECT_EQ(hotel->ReservationCommencement(), "12JAN");
  EXPECT_EQ(hotel->InvBlockCode(), "BLK7");

  hotel = owner.Decode<TIURM3HHXExtended>("SI-X/CF-OLD/CF-NEW");
  EXPECT_EQ(hotel->ConfirmationNum(), "NEW");
  // "CF-" items are found anywhere, even among unrecognised items, and the last one wins.
  hotel = owner.Decode<TIURM3HHXExtended>("ZZ/CF-111/CF-222/QQ");
  EXPECT_EQ(hotel->ConfirmationNum(), "222");
}

// A hotel segment that counts the calls of its follow-up.
class THookedSection : public crs::TCRSSection, public TIURHotelSegmentHook {
  KESTRIN_PERSISTENT(THookedSection, crs::TCRSSection) {}

 public:
  using crs::TCRSSection::TCRSSection;
  // Loads nothing, so the section can be built without source data.
  void LoadData() override {}
  void AfterExtract() override { ++calls; }
  int calls = 0;
};

// The hook is called exactly once per Extract, whether the text decodes, is empty or holds only a
// separator.
TEST(IURM3HHXExtended, TheOwningHotelSegmentFollowsUpInEveryCase) {
  TIURFile file;
  THookedSection section(file, "M32");
  for (const char* text : {"IN12JAN/OUT15JAN", "", "/"}) {
    SCOPED_TRACE(text);
    // Reset per text, since the same section serves all three decoders.
    section.calls = 0;
    TIURM3HHXExtended hotel(&section);
    hotel.SetUnformatted(text);
    // Only the empty text answers false; "/" answers true even though it gives no field.
    EXPECT_EQ(hotel.Extract(), *text != '\0');
    EXPECT_EQ(section.calls, 1);
  }
  // An owner that is no hotel segment, or none at all, is fine.
  TIURM3HHXExtended orphan(nullptr);
  orphan.SetUnformatted("IN12JAN");
  EXPECT_TRUE(orphan.Extract());
}

// ---- HHT, HTL ----

TEST(IURM3HHTExtended, Fields) {
  using H = TIURM3HHTExtended;
  using Case = TFieldCase<H>;
  // Joins all the main fields, with the rate amount and its code run together, e.g. "120GBP".
  auto all = [](const H& h) {
    return h.City() + "," + h.OutDate() + "," + h.ChainCode() + "," + h.HotelName() + "," + h.RoomType() + "," +
           Money(h.RoomRate()) + h.RoomRateCode();
  };
  // Pieces are city, "OUT" date, optional two-letter chain code and hotel name, room type and
  // rate. Blanks around pieces are trimmed, as " LON " shows.
  const Case cases[] = {
      {"LON/OUT12JAN/HI HOLIDAY INN/A1K/GBP120.00", all, "LON,12JAN,HI,HOLIDAY INN,A1K,120GBP"},
      {" LON /OUT12JAN/PLAZA/A1K/GBP120.00", all, "LON,12JAN,,PLAZA,A1K,120GBP"},
      // A rate piece "G" stands for a guarantee: the rate is the next piece.
      {"LON/OUT12JAN/PLAZA/A1K/G/USD99.00", [all](const H& h) { return all(h) + "," + std::to_string(h.Guaranteed()); },
       "LON,12JAN,,PLAZA,A1K,99USD,1"},
      // No rate in its place: the room type holds it.
      {"LON/OUT12JAN/PLAZA/USD80.00/NORATE", all, "LON,12JAN,,PLAZA,,80USD"},
      // A "rate" whose code is the city is no rate.
      {"LON/OUT12JAN/PLAZA/DBL/LON50", all, "LON,12JAN,,PLAZA,DBL,0"},
      {"LON/OUT12JAN/PLAZA/A1K/GBP120.00/GAX1234EXP 12 25-X",
       [](const H& h) { return h.GuaranteeCCType() + h.GuaranteeCCNum() + std::to_string(h.GuaranteeCCExpMonth()); },
       "AX123412"},
      {"LON/OUT12JAN/PLAZA/A1K/GBP120.00/SI-QUIET@1 HIGH ST#FONE 0201@MORE INFO",
       [](const H& h) {
         // The '@'-bounded address is split like other addresses, and the text after the closing
         // '@' goes to Additional. In these cases SupplementalInfo stays empty.
         return Joined(h.HotelAddress()) + "," + h.Phone() + "," + h.Additional() + "," + h.SupplementalInfo();
       },
       "1 HIGH ST,0201,MORE INFO,"},
      {"LON/OUT12JAN/PLAZA/A1K/GBP120.00/SI-QUIET@1 HIGH ST",
       [](const H& h) { return Joined(h.HotelAddress()) + "," + h.Additional(); }, "1 HIGH ST,"},
      {"LON/OUT12JAN/PLAZA/A1K/GBP120.00/SI-QUIET", [](const H& h) { return Joined(h.HotelAddress()); }, ""},
      {"LON", all, "LON,,,,,0"},
  };
  // ExpectFields requires Extract to answer true for every row.
  ExpectFields<H>(cases);
}

// Taken literally, every piece before "SI-" that begins with 'G' would be a
// guarantee: a hotel in Geneva, a Grand hotel or a rate in pounds would be
// guaranteed. Only the pieces after the rate are.
TEST(IURM3HHTExtended, OnlyPiecesAfterTheRateAreGuarantees) {
  TOwner owner;
  auto hotel = owner.Decode<TIURM3HHTExtended>("GVA/OUT12JAN/GRAND HOTEL/GARDEN VIEW/GBP200.00");
  EXPECT_FALSE(hotel->Guaranteed());
  EXPECT_EQ(hotel->GuaranteeInfo(), "");
  EXPECT_EQ(Money(hotel->RoomRate()), "200");
  hotel = owner.Decode<TIURM3HHTExtended>("GVA/OUT12JAN/GRAND HOTEL/A1K/GBP200.00/GTD LATE ARRIVAL");
  EXPECT_TRUE(hotel->Guaranteed());
  EXPECT_EQ(hotel->GuaranteeInfo(), "TD LATE ARRIVAL");
}

// The third piece is the hotel name. When it holds dashes, only the part after the last dash
// counts: "HI-HOLIDAY INN-KENSINGTON" gives "KENSINGTON", and a trailing dash gives "". Pieces
// after the third are ignored.
TEST(IURM3HTLExtended, CityOutDateAndHotelName) {
  struct Case {
    const char* text;
    const char* city;
    const char* outDate;
    const char* hotelName;
  };
  const Case cases[] = {
      {"LON/12JAN/PLAZA", "LON", "12JAN", "PLAZA"},
      {"LON/12JAN/HI-HOLIDAY INN-KENSINGTON/X", "LON", "12JAN", "KENSINGTON"},
      {"LON/12JAN/PARK-", "LON", "12JAN", ""},
      {"LON", "LON", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TOwner owner;
    auto hotel = owner.DecodeAccepted<TIURM3HTLExtended>(c.text);
    EXPECT_EQ(hotel->City(), c.city);
    EXPECT_EQ(hotel->OutDate(), c.outDate);
    EXPECT_EQ(hotel->HotelName(), c.hotelName);
  }
}

// ---- marker texts: tour order, car, sea, rail ----

std::string Markers(crs::TCRSDataRecords& list) {
  // Joins each record as marker=data, separated by '|'. An empty list gives "".
  std::string out;
  for (const crs::TCRSDataRecord& record : list)
    out += (out.empty() ? "" : "|") + record.Marker() + "=" + record.Data();
  return out;
}

// The tour code and room type depend on the pieces: with exactly three, the third fills both. With
// markers after the third piece, the third is only the room type.
TEST(IURM3TORExtended, Fields) {
  struct Case {
    const char* text;
    const char* expected;  // city, tour name, tour code, room type, markers
  };
  // Marker records come only from "SI-" and "CF-" items with data. "NOMARK" is ignored, and an
  // empty "CF-" adds no record.
  const Case cases[] = {
      {"LON/CITY TOUR/TC1", "LON,CITY TOUR,TC1,TC1,"},
      {"LON/CITY TOUR/TC1/DBL", "LON,CITY TOUR,TC1,DBL,"},
      {"LON/CITY TOUR/DBL/SI-EXTRA/CF-9", "LON,CITY TOUR,,DBL,SI=EXTRA|CF=9"},
      {"LON/CITY TOUR/TC1/TWN/SI-EXTRA/NOMARK/CF-", "LON,CITY TOUR,TC1,TWN,SI=EXTRA"},
      {"LON", "LON,,,,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TOwner owner;
    auto tour = owner.DecodeAccepted<TIURM3TORExtended>(c.text);
    EXPECT_EQ(tour->City() + "," + tour->TourName() + "," + tour->TourCode() + "," + tour->RoomType() + "," +
                  Markers(tour->DataList()),
              c.expected);
  }
}

// A full booking: city, return date and car type, then a rate item and an approximate total, each
// split into amount, mileage and rate type.
TEST(IURM3CARExtended, TheExampleBooking) {
  TOwner owner;
  bool result = false;
  auto car = owner.Decode<TIURM3CARExtended>("LON/15MAR/ECAR/RG-GBP45.00 UNL DY/AP-GBP120.00 UNL MC10.00 2DY", &result);
  EXPECT_TRUE(result);
  EXPECT_EQ(car->City(), "LON");
  EXPECT_EQ(car->ReturnDate(), "15MAR");
  EXPECT_EQ(car->CarType(), "ECAR");
  const TIURM3CARRateDecode& rate = car->RateDecode();
  EXPECT_EQ(rate.Rate().CurrencyCode(), "GBP");
  EXPECT_EQ(Money(rate.Rate().Value()), "45");
  EXPECT_EQ(rate.Mileage().MileageUnit(), crs::muUnlimited);
  EXPECT_EQ(rate.RateType().Value(), crs::crtDaily);
  const TIURM3CARApproxTotalDecode& total = car->ApproxTotalDecode();
  EXPECT_EQ(total.Rate().CurrencyCode(), "GBP");
  EXPECT_EQ(Money(total.Rate().Value()), "120");
  EXPECT_EQ(total.Mileage().MileageUnit(), crs::muUnlimited);
  EXPECT_EQ(Money(total.MandatoryCharges()), "10");
  // ASSERT, so that indexing [0] below never runs on an empty breakdown.
  ASSERT_EQ(total.TotalBreakdown().Count(), 1);
  EXPECT_EQ(total.TotalBreakdown()[0].Quantity(), 2);
  EXPECT_EQ(total.TotalBreakdown()[0].RateType().Value(), crs::crtDaily);
}

TEST(IURM3CARExtended, RateAndApproximateTotalItems) {
  struct Case {
    const char* text;
    const char* rate;   // currency code, amount, mileage unit, mileage, rate type
    const char* total;  // currency code, amount, mileage unit, mandatory charges, breakdown
  };
  // Prints the enum values as integers. In these cases MI prints 1, KM 2 and UNL 3 as mileage
  // units, and DY prints 2 and WY 3 as rate types.
  auto rateText = [](const TIURM3CARRateDecode& r) {
    return r.Rate().CurrencyCode() + Money(r.Rate().Value()) + "," + std::to_string(r.Mileage().MileageUnit()) +
           std::to_string(r.Mileage().Value()) + "," + std::to_string(r.RateType().Value());
  };
  // Each breakdown entry prints as quantity x rate type, e.g. "3x2;" for 3DY.
  auto totalText = [](const TIURM3CARApproxTotalDecode& t) {
    std::string out = t.Rate().CurrencyCode() + Money(t.Rate().Value()) + "," +
                      std::to_string(t.Mileage().MileageUnit()) + "," + Money(t.MandatoryCharges()) + ",";
    for (const TIURM3CARTotalBreakdownItem& item : t.TotalBreakdown())
      out += std::to_string(item.Quantity()) + "x" + std::to_string(item.RateType().Value()) + ";";
    return out;
  };
  const Case cases[] = {
      // "RQ-" when there is no "RG-"; "RG-" first when both are given.
      {"LON/15MAR/ECAR/RQ-USD30.00 200KM WY", "USD30,2200,3", "0,0,0,"},
      {"LON/15MAR/ECAR/RQ-USD30.00/RG-USD25.00 100MI DY", "USD25,1100,2", "0,0,0,"},
      // A leading '@' is dropped; items past the breakdown stay unused.
      {"LON/15MAR/ECAR/AP-@EUR300.00 100MI 1WY 3DY mc5 X", "0,00,0", "EUR300,1,5,1x3;3x2;"},
      // The second item of an approximate total is always the mileage.
      {"LON/15MAR/ECAR/AP-EUR300.00 2DY", "0,00,0", "EUR300,0,0,"},
      {"LON/15MAR/ECAR/AP-EUR300.00 UNL MCX 2", "0,00,0", "EUR300,3,0,"},
      {"LON/15MAR/ECAR/RG-X", "0,00,0", "0,0,0,"},
      // Control characters, which TWPNR cannot carry, are passed over.
      {"LON/15MAR/ECAR/AP-GBP1\x01"
       "20.00 UNL 2\x02"
       "DY",
       "0,00,0", "GBP120,3,0,2x2;"},
      {"LON/15MAR/ECAR", "0,00,0", "0,0,0,"},
  };
  // Decode, not DecodeAccepted, because the rows do not state the Extract answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TOwner owner;
    auto car = owner.Decode<TIURM3CARExtended>(c.text);
    EXPECT_EQ(rateText(car->RateDecode()), c.rate);
    EXPECT_EQ(totalText(car->ApproxTotalDecode()), c.total);
  }
}

TEST(IURM3CARExtended, MarkerItems) {
  TOwner owner;
  // The "RG-" item is also kept as a marker, a '-' inside "SI-" data is kept, and "NOTHING" adds
  // no record.
  auto car = owner.Decode<TIURM3CARExtended>("LON/15MAR/ECAR/RG-GBP45.00 UNL DY/CF-1234/SI-BABY SEAT-1/NOTHING");
  EXPECT_EQ(Markers(car->DataList()), "RG=GBP45.00 UNL DY|CF=1234|SI=BABY SEAT-1");
}

// The first piece gives the cities and, after a blank, the cruise name. When that rest is itself a
// marker item, the cruise name stays empty and a later piece does not fill it.
TEST(IURM3SEAExtended, CitiesCruiseAndMarkers) {
  struct Case {
    const char* text;
    const char* expected;  // cities, cruise name, markers
  };
  const Case cases[] = {
      {"MIANAS OCEAN STAR/SI-DECK 5/CF-99", "MIANAS,OCEAN STAR,SI=DECK 5|CF=99"},
      {"MIANAS SI-DECK 5/OCEAN STAR", "MIANAS,,SI=DECK 5"},
      {"MIANAS", "MIANAS,,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TOwner owner;
    auto sea = owner.DecodeAccepted<TIURM3SEAExtended>(c.text);
    EXPECT_EQ(sea->Cities() + "," + sea->CruiseName() + "," + Markers(sea->DataList()), c.expected);
  }
}

// Prints each AMTRAK field as its identifier name, ':', its data and ';', in the order the decoder
// stored them.
std::string AmtrakFields(const TIURM3RALExtended& rail) {
  std::string out;
  for (const TIURAMTRAKSupplementaryField& field : rail.AMTRAKSupplementaryFields())
    out += std::string(AMTRAKFieldInfo().Identifier(field.Field())) + ":" + field.Data() + ";";
  return out;
}

// The first piece gives origin and destination: six letters split 3+3, or exactly two
// blank-separated items of any length. The second piece is the unknown field, and the SI- data is
// decoded into AMTRAK fields.
TEST(IURM3RALExtended, Fields) {
  struct Case {
    const char* text;
    const char* expected;  // origin, destination, unknown field, markers
    const char* amtrak;
  };
  const Case cases[] = {
      {"NYPWAS/X/SI-AMTRAK 123A Y CF-ABC123", "NYP,WAS,X,SI=AMTRAK 123A Y CF-ABC123",
       "amtrakClassCode:123A;amtrakFareBasis:Y;amtrakConfirmationNumber:ABC123;"},
      {"NYP WAS/SI-AMTRAK", "NYP,WAS,,SI=AMTRAK", ""},  // shorter than 7 characters
      {"NYP WAS/SI-amtrak 123A", "NYP,WAS,,SI=amtrak 123A", ""},
      {"NYP  WAS/CF-1", ",,,CF=1", ""},  // three blank-separated items are no pair
      {"NEWYORK", ",,,", ""},
      {"NY WAS", "NY,WAS,,", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TOwner owner;
    auto rail = owner.DecodeAccepted<TIURM3RALExtended>(c.text);
    EXPECT_EQ(rail->Origin() + "," + rail->Destination() + "," + rail->UnknownField() + "," + Markers(rail->DataList()),
              c.expected);
    EXPECT_EQ(AmtrakFields(*rail), c.amtrak);
  }
}

// DecodeAMTRAKFields is called directly on the data.
TEST(IURM3RALExtended, AmtrakFieldRules) {
  struct Case {
    const char* data;
    const char* fields;
  };
  // A "CF-" token is the confirmation number wherever it stands. A digits-then-letter token is a
  // class code only in second place, and an all-letter token is the fare basis only in third
  // place. Everything else is unknown.
  const Case cases[] = {
      {"AMTRAK 123A Y CF-ABC123", "amtrakClassCode:123A;amtrakFareBasis:Y;amtrakConfirmationNumber:ABC123;"},
      // The class code only second, the fare basis only third.
      {"AMTRAK Y 123A", "amtrakUnknown:Y;amtrakUnknown:123A;"},
      {"AMTRAK 12A3 Y2", "amtrakUnknown:12A3;amtrakUnknown:Y2;"},
      {"AMTRAK CF-1 BUSINESS", "amtrakConfirmationNumber:1;amtrakFareBasis:BUSINESS;"},
      {"AMTRAK 123A Y NOTE AMTRAK", "amtrakClassCode:123A;amtrakFareBasis:Y;amtrakUnknown:NOTE;amtrakUnknown:AMTRAK;"},
      {"CF-9 123A", "amtrakConfirmationNumber:9;amtrakClassCode:123A;"},
      {"amtrak", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    TOwner owner;
    TIURM3RALExtended rail(owner.Section());
    rail.DecodeAMTRAKFields(c.data);
    EXPECT_EQ(AmtrakFields(rail), c.fields);
  }
}

// ---- insurance, other, MCO, land ----

TEST(IURM3CityInformation, Fields) {
  struct Case {
    const char* kind;
    const char* text;
    const char* city;
    const char* information;
  };
  const Case cases[] = {
      {"OTH", "NYC/ANY TEXT", "NYC", "ANY TEXT"},
      {"OTH", "NEWYORK/ANY", "", "ANY"},
      {"OTH", "NYC", "NYC", ""},
      {"OTH", "NYC/A/B", "NYC", "A/B"},
      {"MCO", "NYC/ANY TEXT", "NYC", "ANY TEXT"},
      {"MCO", "NEWYORK/ANY", "", "ANY"},
      {"LAN", "NEWYORK/ANY", "NEWYORK", "ANY"},
      {"LAN", "/ANY", "", "ANY"},
      {"INS", "LON/POLICY 12", "LON", ""},
      {"INS", "LONDON", "LONDON", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.text);
    TOwner owner;
    std::string city, information;
    bool result = false;
    // Dispatches on the kind text; the INS branch leaves information empty.
    if (std::string(c.kind) == "OTH") {
      auto d = owner.Decode<TIURM3OTHExtended>(c.text, &result);
      city = d->City();
      information = d->Information();
    } else if (std::string(c.kind) == "MCO") {
      auto d = owner.Decode<TIURM3MCOExtended>(c.text, &result);
      city = d->City();
      information = d->Information();
    } else if (std::string(c.kind) == "LAN") {
      auto d = owner.Decode<TIURM3LANExtended>(c.text, &result);
      city = d->City();
      information = d->Information();
    } else {
      city = owner.Decode<TIURM3INSExtended>(c.text, &result)->City();
    }
    // Extract answers true for every row, even when the city is dropped.
    EXPECT_TRUE(result);
    EXPECT_EQ(city, c.city);
    EXPECT_EQ(information, c.information);
  }
}

// ---- every decoder ----

// Each decoder class, by name, decoding a text; the answer of Extract.
using TDecodeFn = std::function<bool(TOwner&, const std::string&)>;

// Wraps TOwner::Decode<T>: the decoder is dropped once the answer is read, so only the answer and
// the owner's log remain.
template <class T>
TDecodeFn DecodeWith() {
  return [](TOwner& owner, const std::string& text) {
    bool result = false;
    owner.Decode<T>(text, &result);
    return result;
  };
}

// Built once on first use. The names label traces and let AFailureIsLoggedWithItsSourceText pick a
// decoder by name.
const std::vector<std::pair<const char*, TDecodeFn>>& AllDecoders() {
  static const std::vector<std::pair<const char*, TDecodeFn>> decoders = {
      {"StayInfo", DecodeWith<TIURM3StayInfo>()}, {"RoomInfo", DecodeWith<TIURM3RoomInfo>()},
      {"HHL", DecodeWith<TIURM3HHLExtended>()},   {"HHX", DecodeWith<TIURM3HHXExtended>()},
      {"HHT", DecodeWith<TIURM3HHTExtended>()},   {"HTL", DecodeWith<TIURM3HTLExtended>()},
      {"TOR", DecodeWith<TIURM3TORExtended>()},   {"CAR", DecodeWith<TIURM3CARExtended>()},
      {"SEA", DecodeWith<TIURM3SEAExtended>()},   {"RAL", DecodeWith<TIURM3RALExtended>()},
      {"INS", DecodeWith<TIURM3INSExtended>()},   {"OTH", DecodeWith<TIURM3OTHExtended>()},
      {"MCO", DecodeWith<TIURM3MCOExtended>()},   {"LAN", DecodeWith<TIURM3LANExtended>()},
  };
  return decoders;
}

// Every listed kind must refuse an empty text without logging.
TEST(IURFreeTextDecoders, AnEmptyTextAnswersFalseAndLogsNothing) {
  for (const auto& [name, decode] : AllDecoders()) {
    SCOPED_TRACE(name);
    TOwner owner;
    EXPECT_FALSE(decode(owner, ""));
    EXPECT_THAT(owner.log, IsEmpty());
  }
}

// One owner is shared, so each decoder's single log line is checked after clearing the log.
TEST(IURFreeTextDecoders, GenericKindsKeepTheTextAndSaySo) {
  TOwner owner;
  std::vector<std::unique_ptr<TIURExtended>> decoders;
  decoders.push_back(std::make_unique<TIURM3TTOExtended>(owner.Section()));
  decoders.push_back(std::make_unique<TIURM3TURExtended>(owner.Section()));
  decoders.push_back(std::make_unique<TIURM3BUSExtended>(owner.Section()));
  decoders.push_back(std::make_unique<TIURM3ATXExtended>(owner.Section()));
  decoders.push_back(std::make_unique<TIURM3PTAExtended>(owner.Section()));
  for (auto& decoder : decoders) {
    SCOPED_TRACE(decoder->ClassName());
    // Cleared per decoder; otherwise ElementsAre would see the lines of earlier decoders.
    owner.log.clear();
    decoder->SetUnformatted("ANY/TEXT");
    EXPECT_TRUE(decoder->Extract());
    // The text is kept unchanged as the unformatted data.
    EXPECT_EQ(decoder->Unformatted(), "ANY/TEXT");
    EXPECT_THAT(owner.log, ElementsAre("Extended Data Extract not implemented for this type"));
  }
}

// Odd texts never escape a decoder: each answers, logging at most a line per failure.
TEST(IURFreeTextDecoders, OddTextsNeverFailTheRecord) {
  // The texts cover bare separators, keywords with no data, counts too large for an int, control
  // and high bytes, and 3000-character runs.
  const std::string texts[] = {"/",
                               "//////",
                               "-",
                               "@@@",
                               "#",
                               " ",
                               "SI-",
                               "SI-@",
                               "SI-@@",
                               "RR-",
                               "RR-/",
                               "CF-",
                               "G",
                               "GEXP",
                               "GEXP-",
                               "GEXP  -",
                               "C",
                               "NM-",
                               "NM- ",
                               "D1-",
                               "CP-",
                               "X/X/X/G/G/SI-@#FONE#FAX@",
                               "RG-@",
                               "AP-@",
                               "AP- MC MC MC",
                               "AP-1 2 99999999999999999999DY",
                               "SI-AMTRAK 999",
                               "A/B/C/SI-AMTRAKX 1234 ZZZ CF-",
                               "-OUT 999999999999NT",
                               "9",
                               std::string("\x01\xff/\x00-@", 6),
                               std::string(3000, '/'),
                               std::string(3000, 'G')};
  for (const auto& [name, decode] : AllDecoders()) {
    for (const std::string& text : texts) {
      // Cut to 40 characters so that the 3000-character texts don't flood the trace.
      SCOPED_TRACE(std::string(name) + " " + text.substr(0, 40));
      TOwner owner;
      // Only the absence of an exception is required, not a particular answer.
      EXPECT_NO_THROW(decode(owner, text));
      // Any line logged must be a failure line, so an odd text may not produce some other message.
      for (const std::string& line : owner.log) EXPECT_THAT(line, HasSubstr("failed with: "));
    }
  }
}

// A failure line reads "<name> Extract failed with: <message> (Source data: <text>)". For
// "-OUT12JAN", the night count read is empty, so the message quotes ''.
TEST(IURFreeTextDecoders, AFailureIsLoggedWithItsSourceText) {
  struct Case {
    const char* decoder;
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"StayInfo", "-OUT12JAN",
       "StayInfo Extract failed with: '' is not a valid integer value (Source data: -OUT12JAN)"},
      {"RoomInfo", "X-DBL", "RoomInfo Extract failed with: 'X' is not a valid integer value (Source data: X-DBL)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TOwner owner;
    // Runs only the decoder whose name matches the row.
    for (const auto& [name, decode] : AllDecoders())
      if (std::string(name) == c.decoder) {
        EXPECT_FALSE(decode(owner, c.text));
      }
    EXPECT_THAT(owner.log, ElementsAre(c.line));
  }
  // A guarantee that fails is logged by itself; the hotel text still decodes.
  TOwner owner;
  bool result = false;
  // The guarantee's source data in the log is the item without its leading G, and the failure does
  // not stop the cancellation item after it from being read.
  auto hotel = owner.Decode<TIURM3HHLExtended>("USD1/USD2/GAX1EXP MM YY-X/C02D", &result);
  EXPECT_TRUE(result);
  EXPECT_TRUE(hotel->Guaranteed());
  EXPECT_EQ(hotel->CancellationPolicy().Code(), "C02D");
  EXPECT_THAT(owner.log,
              ElementsAre("Guarantee data extract failed with: 'MM' is not a valid integer value (Source data: "
                          "AX1EXP MM YY-X)"));
}

// ---- through the reader ----

// The decoder of the nth itinerary record of the free-text fixture.
template <class T>
const T& DecoderOf(TIURFile& file, int index) {
  // Takes the record at index, asks a hotel record or another record for its decoder, and casts
  // that decoder to T.
  crs::TCRSSection& record = file.LM3ItinData().Items(index);
  TIURExtended* decoder = nullptr;
  if (auto* hotel = dynamic_cast<TIURM3ItinDataHHBase*>(&record)) decoder = hotel->ExtendedData();
  else if (auto* other = dynamic_cast<TIURM3ItinDataOther*>(&record)) decoder = other->ExtendedData();
  const T* typed = dynamic_cast<const T*>(decoder);
  // A record of another kind, or one with no decoder, throws, so the test fails with a message
  // rather than dereferencing null.
  if (typed == nullptr) throw std::logic_error("record " + std::to_string(index) + " has no decoder of that kind");
  return *typed;
}

TEST(IURFreeTextDecoders, TheFixtureDecodesThroughTheReader) {
  std::vector<std::string> log;
  // The indexes below rely on the fixture holding these record kinds in this order.
  auto file = iur_test::LoadIUR(testing::ReadFixture("iur/freetext.crlf"), &log);
  // ASSERT, so that no index below runs past the end of the list.
  ASSERT_EQ(file->LM3ItinData().Count(), 13);
  // A stay text whose night count is not a number is logged; the record loads.
  EXPECT_THAT(log, ::testing::Contains("StayInfo Extract failed with: 'X' is not a valid integer value (Source data: "
                                       "-OUT18APR XNT )"));

  const auto& hhl = DecoderOf<TIURM3HHLExtended>(*file, 0);
  EXPECT_EQ(hhl.CancellationPolicy().Description(), "Cancel 48 hours prior to arrival");
  EXPECT_EQ(hhl.GuaranteeCCType() + "/" + std::to_string(hhl.GuaranteeCCExpYear()), "VI/2027");
  EXPECT_EQ(Joined(hhl.HotelAddress()) + "," + hhl.Phone() + "," + hhl.Fax(),
            "1 HIGH ST|LONDON,020 7946 0000,020 7946 0001");
  EXPECT_EQ(PaxText(hhl), "SMITH,JOHN,MR");

  // "INV-" is not taken as "IN"; an "HC-" item late in the text stops the
  // walk; the last confirmation item counts.
  const auto& hhx = DecoderOf<TIURM3HHXExtended>(*file, 1);
  // The walk checks from the fixture: "INV-" is not "IN", a late "HC-" ends the walk, and the last
  // "CF-" wins.
  EXPECT_EQ(hhx.InvBlockCode() + "," + hhx.ReservationCommencement() + "," + hhx.RatePlanCode(), "BLK7,,RAC");
  EXPECT_EQ(hhx.GlobalPropertyCode() + "," + hhx.Source() + "," + hhx.ConfirmationNum(), ",,NEW");
  const auto& rupees = DecoderOf<TIURM3HHXExtended>(*file, 2);
  EXPECT_EQ(Money(rupees.AgencyRoomRateAmount()) + rupees.AgencyRoomRateCode() + "," + rupees.ReservationCommencement(),
            "8000INR,20APR");

  const auto& geneva = DecoderOf<TIURM3HHTExtended>(*file, 3);
  // The guarantee info "TD" is a "GTD" piece with its leading G dropped.
  EXPECT_EQ(
      geneva.City() + "," + geneva.GuaranteeInfo() + "," + Joined(geneva.HotelAddress()) + "," + geneva.Additional(),
      "GVA,TD,1 RUE DU RHONE|GENEVA,MORE");

  const auto& car = DecoderOf<TIURM3CARExtended>(*file, 4);
  EXPECT_EQ(car.RateDecode().RateType().Value(), crs::crtWeekly);
  EXPECT_EQ(car.ApproxTotalDecode().TotalBreakdown().Count(), 2);
  EXPECT_EQ(Money(car.ApproxTotalDecode().MandatoryCharges()), "25");

  // The AMTRAK fields come out in the order the data gave them, with unrecognised tokens as
  // unknown fields.
  EXPECT_EQ(AmtrakFields(DecoderOf<TIURM3RALExtended>(*file, 5)),
            "amtrakClassCode:123A;amtrakFareBasis:BUSINESS;amtrakConfirmationNumber:ABC123;amtrakUnknown:NOTE;");
  EXPECT_EQ(DecoderOf<TIURM3SEAExtended>(*file, 6).CruiseName(), "");
  EXPECT_EQ(DecoderOf<TIURM3TORExtended>(*file, 7).RoomType(), "TC100");
  EXPECT_EQ(DecoderOf<TIURM3HTLExtended>(*file, 8).HotelName(), "KENSINGTON");
  EXPECT_EQ(DecoderOf<TIURM3OTHExtended>(*file, 9).City(), "");
  EXPECT_EQ(DecoderOf<TIURM3MCOExtended>(*file, 10).City(), "NYC");
  EXPECT_EQ(DecoderOf<TIURM3LANExtended>(*file, 11).City(), "NEWYORK");
  EXPECT_EQ(DecoderOf<TIURM3INSExtended>(*file, 12).City(), "LONDON");
}

// ---- TWPNR ----

// Every decoder of file given a text of its kind.
void DecodeSamples(TIURAllDecodersFile& file) {
  // Each call decodes a text into the decoder reached by that accessor, so every kind ends up
  // holding data.
  file.ExtractText(file.Stay(), "-OUT12JAN 3NT");
  file.ExtractText(file.Room(), "1-DBL-RACK");
  file.ExtractText(file.HHL(),
                   "RG-USD120.00/RA-USD100.00/GAX1234EXP 12 25-X/C06P/SI-SEA VIEW-CF-98765@1 HIGH ST#FONE 0201@/"
                   "NM-SMITH JOHN MR");
  // An empty "NM-" item, so this decoder holds no name; the reread check later relies on it.
  file.ExtractText(file.HHLWithoutName(), "USD1/USD2/NM-");
  file.ExtractText(file.HHX(),
                   "RR-USD120.00/USD95.00/IN12JAN/OUT15JAN/HSC-S1/HSA-1 QUAY ST/HCY-LONDON/ABT-200.50/D1-A/D2-B/"
                   "CPC-CNOR/CP1-X/TX1-VAT/NM-LEE AMY/CF-C77");
  file.ExtractText(file.HHT(), "LON/OUT12JAN/HI HOLIDAY INN/A1K/GBP120.00/GTD/SI-X@1 HIGH ST#FAX 02@MORE");
  file.ExtractText(file.HTL(), "LON/12JAN/HI-PLAZA");
  file.ExtractText(file.TOR(), "LON/CITY TOUR/TC1/SI-EXTRA");
  // The \x01 is a control character that the CAR decoder passes over, so "2\x01DY" still reads as
  // 2DY.
  file.ExtractText(file.CAR(),
                   "LON/15MAR/ECAR/RG-GBP45.00 UNL DY/AP-GBP120.00 UNL MC10.00 2\x01"
                   "DY 1WY");
  file.ExtractText(file.SEA(), "MIANAS OCEAN STAR/SI-DECK 5");
  file.ExtractText(file.RAL(), "NYPWAS/X/SI-AMTRAK 123A Y CF-ABC123");
  file.ExtractText(file.INS(), "LON/POLICY");
  file.ExtractText(file.OTH(), "NYC/ANY TEXT");
  file.ExtractText(file.MCO(), "NYC/MCO TEXT");
  file.ExtractText(file.LAN(), "NEWYORK/LAND");
}

TEST(IURFreeTextDecoders, ReadBackFromTWPNRAsWritten) {
  TIURAllDecodersFile decoded;
  DecodeSamples(decoded);
  // The written TWPNR must hold the description computed from the cancellation code, not just the
  // code.
  const std::string written = crs::TWPNRText(decoded);
  EXPECT_THAT(written, HasSubstr("<Description>Cancel by 6PM day of arrival</Description>"));

  TIURAllDecodersFile reread;
  // Reloads a second file from the parsed XML of the first one's output.
  reread.LoadFromXML(crs::ParseTWPNR(written));
  // Writing the reread file must give the same text back, so each decoded field survives one round
  // trip.
  EXPECT_EQ(crs::TWPNRText(reread), written);
  // The optional name exactly where the text gave one, the car's breakdown
  // and the rail fields once each.
  ASSERT_NE(reread.HHL().PaxName(), nullptr);
  EXPECT_EQ(reread.HHL().PaxName()->Title(), "MR");
  // An absent name must stay absent after rereading, rather than coming back as an empty name.
  EXPECT_EQ(reread.HHLWithoutName().PaxName(), nullptr);
  ASSERT_NE(reread.HHX().PaxName(), nullptr);
  EXPECT_EQ(reread.CAR().ApproxTotalDecode().TotalBreakdown().Count(), 2);
  // Each AMTRAK field and the single SI marker must come back once, not doubled by the reload.
  EXPECT_EQ(reread.RAL().AMTRAKSupplementaryFields().Count(), 3);
  EXPECT_EQ(reread.RAL().DataList().Count(), 1);
  EXPECT_EQ(reread.HHX().RateChangeEffectiveDateRange().size(), 2U);
}

}  // namespace
}  // namespace kestrin::readers
