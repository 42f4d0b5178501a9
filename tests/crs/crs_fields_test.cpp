/*
 * Tests CRS field classes. Raw text goes in through SetRawStr, and the decoded date, time,
 * currency, mileage or rate comes out. Decoding happens only when the text changes, and control
 * characters are stripped first. Bad text either throws EConvertError, leaving the value 0 and the
 * raw text kept, or gives 0 quietly when the length or shape does not match. Fields also save to
 * and restore from a ThvStreamInt stream without decoding again.
 */
#include "crs/crs_fields.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "encoding/hv_stream_int.h"
#include "platform/stream.h"

namespace kestrin::crs {
namespace {

using platform::EConvertError;
using platform::EncodeDate;
using platform::EncodeDateTime;
using platform::EncodeTime;

// DDMMM text has no year, so it is taken from the pivot date in the given direction.
TEST(CRSDateFieldDDMMM, YearFromThePivotInEitherDirection) {
  const struct {
    TPivotDirection direction;
    TDateTime pivot;
    std::string raw;
    TDateTime expected;
  } cases[] = {
      {TPivotDirection::OnOrBefore, EncodeDate(2024, 1, 10), "25DEC", EncodeDate(2023, 12, 25)},
      {TPivotDirection::OnOrBefore, EncodeDate(2024, 1, 10), "05JAN", EncodeDate(2024, 1, 5)},
      {TPivotDirection::OnOrBefore, EncodeDate(2024, 1, 10), "10FEB", EncodeDate(2024, 2, 10)},  // 31 days after
      {TPivotDirection::OnOrBefore, EncodeDate(2024, 1, 10), "11FEB", EncodeDate(2023, 2, 11)},
      {TPivotDirection::OnOrAfter, EncodeDate(2023, 12, 20), "05JAN", EncodeDate(2024, 1, 5)},
      {TPivotDirection::OnOrAfter, EncodeDate(2023, 12, 20), "01DEC", EncodeDate(2023, 12, 1)},
      {TPivotDirection::OnOrBefore, EncodeDate(2024, 3, 1), "29FEB", EncodeDate(2024, 2, 29)},
      {TPivotDirection::OnOrBefore, EncodeDate(2025, 3, 10), "29FEB", EncodeDate(2024, 2, 29)},
      {TPivotDirection::OnOrAfter, EncodeDate(2023, 12, 20), "29FEB", EncodeDate(2024, 2, 29)},
      {TPivotDirection::OnOrAfter, EncodeDate(2023, 12, 20), "30FEB", 0},
      {TPivotDirection::OnOrAfter, EncodeDate(2023, 12, 20), "05Jan", 0},   // month names are upper case
      {TPivotDirection::OnOrAfter, 0, "05JAN", 0},                          // no pivot date
      {TPivotDirection::OnOrAfter, EncodeDate(2023, 12, 20), "05JAN2", 0},  // wrong length
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    TCRSDateFieldDDMMM field;
    field.SetPivot(c.direction, c.pivot);
    field.SetRawStr(c.raw);
    EXPECT_DOUBLE_EQ(field.AsDate(), c.expected);
  }
  TCRSDateFieldDDMMM field;
  field.SetPivot(TPivotDirection::OnOrAfter, EncodeDate(2023, 12, 20));
  // Text of the right shape with a non-numeric day throws, unlike the quiet 0 results above.
  EXPECT_THROW(field.SetRawStr("XXJAN"), EConvertError);
  EXPECT_EQ(field.AsDate(), 0);
}

TEST(CRSDateFieldYYMMDD, TwoDigitYearsAndImpossibleDates) {
  const struct {
    std::string raw;
    TDateTime expected;
  } cases[] = {
      {"991231", EncodeDate(1999, 12, 31)},
      {"500101", EncodeDate(2050, 1, 1)},
      {"510101", EncodeDate(1951, 1, 1)},
      {"240229", EncodeDate(2024, 2, 29)},
      {"24022", 0},
  };
  for (const auto& c : cases) {
    TCRSDateFieldYYMMDD field;
    field.SetRawStr(c.raw);
    EXPECT_DOUBLE_EQ(field.AsDate(), c.expected) << c.raw;
  }
  for (const char* bad : {"240230", "230229", "24AB01", " 40101"}) {
    TCRSDateFieldYYMMDD field;
    EXPECT_THROW(field.SetRawStr(bad), EConvertError) << bad;
    EXPECT_EQ(field.AsDate(), 0);
    // After a failure the raw text is kept while the value is 0.
    EXPECT_EQ(field.RawStr(), bad);
  }
}

TEST(CRSDateFieldDDMMMYYYY, DayMonthNameAndYear) {
  TCRSDateFieldDDMMMYYYY field;
  field.SetRawStr("05JAN2024");
  EXPECT_DOUBLE_EQ(field.AsDate(), EncodeDate(2024, 1, 5));
  EXPECT_EQ(field.AsDateStr(), "05/01/2024");
  // Unlike DDMMM, this format accepts lower-case month names.
  field.SetRawStr("29feb2024");
  EXPECT_DOUBLE_EQ(field.AsDate(), EncodeDate(2024, 2, 29));
  field.SetRawStr("5JAN2024");  // another length: 0 without error
  EXPECT_EQ(field.AsDate(), 0);
  for (const char* bad : {"32JAN2024", "29FEB2023", "05XYZ2024", "0XJAN2024"})
    EXPECT_THROW(field.SetRawStr(bad), EConvertError) << bad;
}

TEST(CRSTimeField12h24h, TwelveAndTwentyFourHourTimes) {
  const struct {
    std::string raw;
    TDateTime expected;
  } cases[] = {
      {"1230P", EncodeTime(12, 30, 0, 0)},
      {"1230A", EncodeTime(0, 30, 0, 0)},
      {"930P", EncodeTime(21, 30, 0, 0)},
      {"930A", EncodeTime(9, 30, 0, 0)},
      {"1745", EncodeTime(17, 45, 0, 0)},
      {"0100P", EncodeTime(13, 0, 0, 0)},
      {"1200N", EncodeTime(12, 0, 0, 0)},
      {"0945M", EncodeTime(0, 45, 0, 0)},
      {"OPEN", 0},
      {"123", 0},
      {"2561", 0},
      {"123456", 0},
  };
  for (const auto& c : cases) {
    TCRSTimeField12h24h field;
    field.SetRawStr(c.raw);
    EXPECT_NEAR(field.AsTime(), c.expected, 1e-9) << c.raw;
  }
  TCRSTimeField12h24h field;
  field.SetRawStr("930P");
  EXPECT_EQ(field.As24hTimeStr(), "2130");
}

// Amounts are raw units of 1/10000, so 125.50 becomes 1255000. The amount starts at 7 and the code
// at "old", which shows both are overwritten even when parsing fails.
TEST(ParseCurrencyAmount, CodeBeforeOrAfterTheAmount) {
  const struct {
    std::string text;
    bool ok;
    std::string code;
    int64_t raw;
  } cases[] = {
      {"GBP125.50", true, "GBP", 1255000},
      {"125.50USD", true, "USD", 1255000},
      {"125", true, "", 1250000},
      {"EURO12", true, "EUR", 120000},
      {"GBP", false, "GBP", 0},
      {"", false, "", 0},
      {"1.2.3", false, "", 0},
      {"A.B9", false, "A.B", 0} /* the run is the lone "." */,
      {"125 USD", true, "", 1250000},
  };
  for (const auto& c : cases) {
    platform::Currency amount = platform::Currency::FromRaw(7);
    std::string code = "old";
    EXPECT_EQ(ParseCurrencyAmount(c.text, amount, code), c.ok) << c.text;
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(amount.raw, c.raw) << c.text;
  }
  TCRSCurrencyField field;
  // The currency field decodes the same way ParseCurrencyAmount does.
  field.SetRawStr("125.50USD");
  EXPECT_EQ(field.CurrencyCode(), "USD");
  EXPECT_EQ(field.Value().raw, 1255000);
  field.SetRawStr("GBP");  // failure: both reset
  EXPECT_EQ(field.CurrencyCode(), "");
  EXPECT_EQ(field.Value().raw, 0);
}

TEST(CRSCarFields, MileageAndRateTypes) {
  const struct {
    std::string raw;
    TCRSCarMileageUnit unit;
    int32_t value;
  } mileages[] = {
      {"unl", muUnlimited, 0},        {"UNL", muUnlimited, 0}, {"250MI", muMiles, 250}, {"250mi", muUnknown, 0},
      {" 400 KM", muKilometers, 400}, {"XMI", muMiles, 0},     {"250", muUnknown, 0},
  };
  for (const auto& c : mileages) {
    TCRSCarMileageField field;
    field.SetRawStr(c.raw);
    EXPECT_EQ(field.MileageUnit(), c.unit) << c.raw;
    EXPECT_EQ(field.Value(), c.value) << c.raw;
  }
  const struct {
    std::string raw;
    TCRSCarRateType type;
  } rates[] = {{"HR", crtHourly},  {"dy", crtDaily},   {"Wy", crtWeekly},  {"WD", crtWeekend},
               {"MY", crtMonthly}, {"PK", crtUnknown}, {"DY ", crtUnknown}};
  for (const auto& c : rates) {
    TCRSCarRateTypeField field;
    field.SetRawStr(c.raw);
    EXPECT_EQ(field.Value(), c.type) << c.raw;
  }
}

TEST(CRSXMLDateTimeField, OffsetsAreRemovedAndFractionsKept) {
  const struct {
    std::string raw;
    TDateTime expected;
  } cases[] = {
      {"2023-03-15T10:00:00+02:00", EncodeDateTime(2023, 3, 15, 8, 0, 0, 0)},
      {"2023-03-15T10:00:00Z", EncodeDateTime(2023, 3, 15, 10, 0, 0, 0)},
      {"2023-03-15T10:00:00", EncodeDateTime(2023, 3, 15, 10, 0, 0, 0)},
      {"2023-03-15T10:00:00.5-05:30", EncodeDateTime(2023, 3, 15, 15, 30, 0, 500)},
      {"2023-03-15T01:00:00+02:00", EncodeDateTime(2023, 3, 14, 23, 0, 0, 0)},
      {"2023-03-15", EncodeDate(2023, 3, 15)},
  };
  for (const auto& c : cases) {
    TCRSXMLDateTimeField field;
    field.SetRawStr(c.raw);
    EXPECT_NEAR(field.GetAsDateTime(), c.expected, 1e-9) << c.raw;
  }
  // Seconds are required: a time of only hours and minutes is refused.
  for (const char* bad : {"2023-02-30T10:00:00", "2023-03-15T25:00:00", "15/03/2023", "2023-03-15T10:00", "x"}) {
    TCRSXMLDateTimeField field;
    EXPECT_THROW(field.SetRawStr(bad), EConvertError) << bad;
  }
  TCRSXMLDateTimeField empty;
  EXPECT_EQ(empty.GetAsDateTime(), 0);
}

TEST(CRSConvertField, TheSameTextDecodesOnce) {
  struct CountingField : TCRSConvertField {
    void Decode() override { ++decodes; }
    int decodes = 0;
  } field;
  // Empty text is not decoded. Repeating the same text does not decode again, and only new text
  // does.
  field.SetRawStr("");
  EXPECT_EQ(field.decodes, 0);
  field.SetRawStr("A");
  field.SetRawStr("A");
  EXPECT_EQ(field.decodes, 1);
  field.SetRawStr("B");
  EXPECT_EQ(field.decodes, 2);
}

// TWPNR leaves control characters out of every text, so a field decodes its
// text without them: the value is the one the text read back gives.
TEST(CRSConvertField, ControlCharactersAreLeftOutBeforeDecoding) {
  using namespace std::string_literals;
  const struct {
    std::string raw;
    std::string kept;
    TDateTime expected;  // -1: raises, as the kept text does
  } dates[] = {
      // Octal escapes: three digits each, so a digit after one is text.
      {"2312\00120"s, "231220", EncodeDate(2023, 12, 20)},
      {"\000231220\037"s, "231220", EncodeDate(2023, 12, 20)},
      {"-3122\001\000\000\0272"s, "-31222", -1},
      {"2\0231222 "s, "21222 ", -1},
      {"231\000\000\000\000\000\000\000+21"s, "231+21", -1},
      {"2"s + std::string(100, '\0') + "15610", "215610", -1},
      {"2312\001"s, "2312", 0},
  };
  for (const auto& c : dates) {
    TCRSDateFieldYYMMDD field;
    if (c.expected < 0) {
      EXPECT_THROW(field.SetRawStr(c.raw), EConvertError) << c.kept;
      TCRSDateFieldYYMMDD plain;
      EXPECT_THROW(plain.SetRawStr(c.kept), EConvertError) << c.kept;
    } else {
      field.SetRawStr(c.raw);
      EXPECT_DOUBLE_EQ(field.AsDate(), c.expected) << c.kept;
    }
    EXPECT_EQ(field.RawStr(), c.kept);
  }
  TCRSCurrencyField amount;
  amount.SetRawStr("GB\002P12\0013.50");
  EXPECT_EQ(amount.RawStr(), "GBP123.50");
  EXPECT_EQ(amount.CurrencyCode(), "GBP");
  EXPECT_EQ(amount.Value(), platform::Currency::FromDouble(123.5));
  TCRSTimeField12h24h time;
  time.SetRawStr("12\00330P");
  EXPECT_DOUBLE_EQ(time.AsTime(), EncodeTime(12, 30, 0, 0));
  // What XML holds stays.
  TCRSDateFieldYYMMDD carried;
  // Tab, carriage return, line feed and DEL stay in the raw text.
  carried.SetRawStr("\t2312\x7f\r\n");
  EXPECT_EQ(carried.RawStr(), "\t2312\x7f\r\n");
}

TEST(CRSDateTimeText, DateAloneAtMidnight) {
  TCRSXMLDateTimeField field;  // no raw text: the stored value
  // A value at exact midnight prints as a date alone, while one second past midnight prints the
  // time as well.
  field.SetAsDateTime(EncodeDate(2024, 1, 5));
  EXPECT_EQ(field.AsDateTimeStr(), "05/01/2024");
  field.SetAsDateTime(EncodeDateTime(2024, 1, 5, 7, 8, 9, 0));
  EXPECT_EQ(field.AsDateTimeStr(), "05/01/2024 07:08:09");
  TCRSDateDecode decode([] { return EncodeDateTime(2024, 1, 5, 0, 0, 1, 0); });
  EXPECT_EQ(decode.AsDateTimeStr(), "05/01/2024 00:00:01");
  // A decoder with no function gives 0.
  TCRSDateDecode none(nullptr);
  EXPECT_EQ(none.AsDateTime(), 0);
}

TEST(CRSConvertField, StreamFormRestoresWithoutDecoding) {
  TCRSDateFieldDDMMM field;
  field.SetPivot(TPivotDirection::OnOrBefore, EncodeDate(2024, 1, 10));
  field.SetRawStr("25DEC");
  platform::TMemoryStream stream;
  common::ThvStreamInt writer(stream);
  field.SaveToStream(writer);
  // RawStr (tagged length, text), value, direction as one byte, pivot date.
  EXPECT_EQ(stream.Size(), 2 + 5 + 8 + 1 + 8);

  stream.SetPosition(0);
  TCRSDateFieldDDMMM loaded;
  common::ThvStreamInt reader(stream);
  loaded.LoadFromStream(reader);
  EXPECT_EQ(loaded.RawStr(), "25DEC");
  // The value comes from the stream, not from decoding again.
  EXPECT_DOUBLE_EQ(loaded.AsDate(), EncodeDate(2023, 12, 25));
  EXPECT_EQ(loaded.PivotDirection(), TPivotDirection::OnOrBefore);
  EXPECT_DOUBLE_EQ(loaded.PivotDate(), EncodeDate(2024, 1, 10));

  TCRSCurrencyField amount;
  amount.SetRawStr("GBP1");
  platform::TMemoryStream amountStream;
  common::ThvStreamInt amountWriter(amountStream);
  amount.SaveToStream(amountWriter);
  // A currency field saves only its raw text, so loading it must decode again.
  EXPECT_EQ(amountStream.Size(), 2 + 4);  // RawStr only
}

}  // namespace
}  // namespace kestrin::crs
