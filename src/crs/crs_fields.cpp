/*
 * Decodes booking-record text into typed dates, times, amounts and car codes, and provides the
 * text helpers that the fields share. SetRawStr cleans and stores a field's text, then calls that
 * class's Decode, which zeroes the typed value first and then recomputes it. LoadFromStream and
 * SaveToStream mirror each other: the raw text first, then each subclass appends its own state, a
 * date value followed by pivot direction and pivot date. Loading restores these values without
 * decoding. Each KESTRIN_PROPERTIES block publishes a class's getters and setters under the names
 * given.
 */
#include "crs/crs_fields.h"

#include <cmath>

#include "crs/twpnr.h"
#include "text/text_dates.h"
#include "text/text_routines.h"
#include "platform/ascii_text.h"
#include "platform/format.h"

namespace kestrin::crs {

using platform::EConvertError;

namespace {

// Only the ASCII digits 0 to 9 count.
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Traced: "GBP125.50" gives code "GBP" and amount 125.50; "125.50USD" gives "USD" and 125.50;
// "125" gives an empty code.
bool ParseCurrencyAmount(std::string_view text, platform::Currency& amount, std::string& code) {
  amount = platform::Currency{};
  code.clear();
  // Both outputs have already been cleared, so an empty text returns zero and no code.
  if (text.empty()) return false;
  // The code: from the first character that is neither a digit nor '.', up to
  // a digit or a blank; at most three characters.
  std::size_t i = 0;
  while (i < text.size() && (IsDigitChar(text[i]) || text[i] == '.')) ++i;
  std::size_t codeEnd = i;
  while (codeEnd < text.size() && !IsDigitChar(text[codeEnd]) && text[codeEnd] != ' ') ++codeEnd;
  // The code stops at a blank and is cut to three characters: "EURO 10" gives "EUR".
  code = std::string(text.substr(i, std::min<std::size_t>(codeEnd - i, 3)));
  // The amount: the first run of digits and '.'.
  std::size_t start = 0;
  while (start < text.size() && !IsDigitChar(text[start]) && text[start] != '.') ++start;
  // No digit or '.' anywhere: "GBP" returns false with code "GBP" already set.
  if (start == text.size()) return false;
  std::size_t end = start;
  while (end < text.size() && (IsDigitChar(text[end]) || text[end] == '.')) ++end;
  // Only the first run is used, so "10 USD 20" gives 10.
  auto value = platform::TryStrToCurr(text.substr(start, end - start));
  if (!value) return false;
  amount = *value;
  return true;
}

KESTRIN_PROPERTIES(TCRSConvertField) { p.String("RawStr", &TCRSConvertField::RawStr, &TCRSConvertField::SetRawStr); }

void TCRSConvertField::SetRawStr(const std::string& value) {
  // The text a TWPNR document carries, and so the one read back from it: a
  // control character left in would decode to another value (or none) than
  // the reloaded text does.
  std::string kept = TextTWPNRKeeps(value);
  // The comparison is made on the cleaned text, so text that differs only in removed characters
  // does not decode again.
  if (kept == rawStr_) return;
  rawStr_ = std::move(kept);
  // The text is stored before decoding, so a decoder that raises leaves the new text stored and
  // the value it zeroed.
  Decode();
}

// The text is taken as stored, with neither cleaning nor decoding.
void TCRSConvertField::LoadFromStream(common::ThvStreamInt& reader) { rawStr_ = reader.ReadString(); }

void TCRSConvertField::SaveToStream(common::ThvStreamInt& writer) { writer.WriteString(rawStr_); }

KESTRIN_PROPERTIES(TCRSDateField) {
  p.DateTime("AsDate", &TCRSDateField::AsDate, &TCRSDateField::SetAsDate);
  p.String("AsDateStr", &TCRSDateField::AsDateStr);
}

TDateTime TCRSDateField::AsDate() const { return std::trunc(value_); }

std::string TCRSDateField::AsDateStr() const { return platform::FormatDateTime("dd/mm/yyyy", value_); }

void TCRSDateField::LoadFromStream(common::ThvStreamInt& reader) {
  TCRSConvertField::LoadFromStream(reader);
  // Must stay in SaveToStream's order: text, then value.
  value_ = reader.ReadDouble();
}

void TCRSDateField::SaveToStream(common::ThvStreamInt& writer) {
  TCRSConvertField::SaveToStream(writer);
  writer.WriteDouble(value_);
}

KESTRIN_PROPERTIES(TCRSPivotDateField) {}

void TCRSPivotDateField::LoadFromStream(common::ThvStreamInt& reader) {
  TCRSDateField::LoadFromStream(reader);
  // The direction travels as a Boolean, true meaning OnOrAfter.
  pivotDirection_ = reader.ReadBoolean() ? TPivotDirection::OnOrAfter : TPivotDirection::OnOrBefore;
  pivotDate_ = reader.ReadDouble();
}

void TCRSPivotDateField::SaveToStream(common::ThvStreamInt& writer) {
  TCRSDateField::SaveToStream(writer);
  writer.WriteBoolean(pivotDirection_ == TPivotDirection::OnOrAfter);
  writer.WriteDouble(pivotDate_);
}

KESTRIN_PROPERTIES(TCRSDateFieldDDMMM) {}

void TCRSDateFieldDDMMM::Decode() {
  value_ = 0;
  // Any length other than five, or no positive pivot date, leaves 0.
  if (rawStr_.size() != 5 || pivotDate_ <= 0) return;
  int month = 0;
  int day = 0;
  common::ParseDayMonth(rawStr_, month, day);
  // The direction is passed as its enum number, 0 for OnOrBefore and 1 for OnOrAfter.
  value_ = common::DateNear(month, day, static_cast<int>(pivotDirection_), pivotDate_);
}

KESTRIN_PROPERTIES(TCRSDateFieldYYMMDD) {}

void TCRSDateFieldYYMMDD::Decode() {
  value_ = 0;
  // Other lengths leave 0 without raising; six characters must all be digits.
  if (rawStr_.size() != 6) return;
  for (char c : rawStr_)
    if (!IsDigitChar(c)) throw EConvertError("'" + rawStr_ + "' is not a valid date");
  // For "240315" the year is ExpandYear(24), the month 3 and the day 15.
  int year = common::ExpandYear(platform::StrToInt(rawStr_.substr(0, 2)));
  int month = platform::StrToInt(rawStr_.substr(2, 2));
  int day = platform::StrToInt(rawStr_.substr(4, 2));
  value_ = platform::EncodeDate(year, month, day);
}

KESTRIN_PROPERTIES(TCRSDateFieldDDMMMYYYY) {}

void TCRSDateFieldDDMMMYYYY::Decode() {
  value_ = 0;
  if (rawStr_.size() != 9) return;
  // Day, English month abbreviation in any letter case, four-digit year.
  std::string_view text(rawStr_);
  auto bad = [&]() { return EConvertError("'" + rawStr_ + "' is not a valid date"); };
  // Positions 0 and 1 hold the day, 2 to 4 the month letters and 5 to 8 the year, as in
  // "05JAN2024".
  for (std::size_t i : {0u, 1u, 5u, 6u, 7u, 8u})
    if (!IsDigitChar(text[i])) throw bad();
  int month = common::MonthNumber(common::UpperCase(text.substr(2, 3)));
  int day = platform::StrToInt(text.substr(0, 2));
  int year = platform::StrToInt(text.substr(5, 4));
  TDateTime value = 0;
  // Month 0 is an unknown abbreviation; TryEncodeDate refuses a day the month lacks, such as
  // "31APR2024".
  if (month == 0 || !platform::TryEncodeDate(year, month, day, value)) throw bad();
  value_ = value;
}

KESTRIN_PROPERTIES(TCRSTimeField) {
  p.DateTime("AsTime", &TCRSTimeField::AsTime, &TCRSTimeField::SetAsTime);
  p.String("As24hTimeStr", &TCRSTimeField::As24hTimeStr);
}

// The fraction of the day: 0.75 gives 18:00.
TDateTime TCRSTimeField::AsTime() const { return value_ - std::trunc(value_); }

std::string TCRSTimeField::As24hTimeStr() const { return platform::FormatDateTime("hhnn", value_); }

void TCRSTimeField::LoadFromStream(common::ThvStreamInt& reader) {
  TCRSConvertField::LoadFromStream(reader);
  value_ = reader.ReadDouble();
}

void TCRSTimeField::SaveToStream(common::ThvStreamInt& writer) {
  TCRSConvertField::SaveToStream(writer);
  writer.WriteDouble(value_);
}

KESTRIN_PROPERTIES(TCRSTimeField12h24h) {}

void TCRSTimeField12h24h::Decode() {
  value_ = 0;
  // Four- and five-character texts, "OPEN" among them, go to ParseTimeText; any other length gives
  // 0.
  if (rawStr_.size() != 4 && rawStr_.size() != 5) return;
  value_ = common::ParseTimeText(rawStr_);
}

std::string DateTimeText(TDateTime value) {
  // 45000.5 prints with its time; a whole 45000.0 prints its date alone.
  if (value - std::trunc(value) > 0) return platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", value);
  return platform::FormatDateTime("dd/mm/yyyy", value);
}

KESTRIN_PROPERTIES(TCRSDateTimeField) {
  p.DateTime("AsDateTime", &TCRSDateTimeField::GetAsDateTime);
  p.String("AsDateTimeStr", &TCRSDateTimeField::AsDateTimeStr);
}

void TCRSDateTimeField::LoadFromStream(common::ThvStreamInt& reader) {
  TCRSConvertField::LoadFromStream(reader);
  value_ = reader.ReadDouble();
}

void TCRSDateTimeField::SaveToStream(common::ThvStreamInt& writer) {
  TCRSConvertField::SaveToStream(writer);
  writer.WriteDouble(value_);
}

TDateTime XMLTimeToDateTime(std::string_view text) {
  auto bad = [&]() { return EConvertError("'" + std::string(text) + "' is not a valid XML date-time"); };
  std::size_t pos = 0;
  // Reads exactly that many digits, with no sign, and moves the cursor past them.
  auto number = [&](std::size_t digits) {
    if (pos + digits > text.size()) throw bad();
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      char c = text[pos + i];
      if (!IsDigitChar(c)) throw bad();
      value = value * 10 + (c - '0');
    }
    pos += digits;
    return value;
  };
  auto expect = [&](char c) {
    if (pos >= text.size() || text[pos] != c) throw bad();
    ++pos;
  };
  int year = number(4);
  expect('-');
  int month = number(2);
  expect('-');
  int day = number(2);
  TDateTime date = 0;
  if (!platform::TryEncodeDate(year, month, day, date)) throw bad();
  double time = 0;
  // The time is optional; a date alone is midnight.
  if (pos < text.size() && text[pos] == 'T') {
    ++pos;
    int hour = number(2);
    expect(':');
    int minute = number(2);
    expect(':');
    int second = number(2);
    double fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      // Any number of fraction digits is taken, each worth a tenth of the one before it.
      double scale = 0.1;
      std::size_t start = pos;
      while (pos < text.size() && IsDigitChar(text[pos])) {
        fraction += (text[pos] - '0') * scale;
        scale /= 10;
        ++pos;
      }
      // A '.' with no digit after it is refused.
      if (pos == start) throw bad();
    }
    // 24:00:00 is the end of the day.
    if (hour == 24 && minute == 0 && second == 0 && fraction == 0) {
      time = 1.0;
    } else {
      // Second 60 is refused, as are hour 24 with anything after it.
      if (hour > 23 || minute > 59 || second > 59) throw bad();
      time = (hour * 3600.0 + minute * 60.0 + second + fraction) / 86400.0;
    }
  }
  double offsetMinutes = 0;
  // "Z" means an offset of zero; a text without any offset is taken as it stands.
  if (pos < text.size()) {
    char sign = text[pos];
    if (sign == 'Z') {
      ++pos;
    } else if (sign == '+' || sign == '-') {
      ++pos;
      int hours = number(2);
      expect(':');
      int minutes = number(2);
      if (hours > 14 || minutes > 59) throw bad();
      offsetMinutes = (sign == '+' ? 1 : -1) * (hours * 60.0 + minutes);
    } else {
      throw bad();
    }
  }
  // Anything left after the offset is refused.
  if (pos != text.size()) throw bad();
  // "2023-03-15T10:00:00+02:00" gives the date plus 10/24 minus 120/1440, which is 08:00 UTC.
  return date + time - offsetMinutes / 1440.0;
}

KESTRIN_PROPERTIES(TCRSXMLDateTimeField) {}

void TCRSXMLDateTimeField::Decode() {
  value_ = 0;
  // If the conversion raises, value_ stays at the 0 set just before.
  value_ = XMLTimeToDateTime(rawStr_);
}

TDateTime TCRSXMLDateTimeField::GetAsDateTime() const {
  // The text is converted again on each read, so a parsable text wins over a value set directly or
  // loaded from a stream.
  if (rawStr_.empty()) return value_;
  try {
    return XMLTimeToDateTime(rawStr_);
  } catch (const EConvertError&) {
    return value_;
  }
}

KESTRIN_PROPERTIES(TCRSCurrencyField) {
  p.String("CurrencyCode", &TCRSCurrencyField::CurrencyCode);
  p.Currency("Value", &TCRSCurrencyField::Value);
}

void TCRSCurrencyField::Decode() {
  value_ = platform::Currency{};
  currencyCode_.clear();
  if (rawStr_.empty()) return;
  platform::Currency amount;
  std::string code;
  // On failure both stay cleared, so "GBP" with no number leaves the code empty even though the
  // parser found one.
  if (ParseCurrencyAmount(rawStr_, amount, code)) {
    value_ = amount;
    currencyCode_ = code;
  }
}

const TEnumInfo& CarMileageUnitInfo() {
  // The names are in the order of the enum's values 0 to 3.
  static const TEnumInfo info({"muUnknown", "muMiles", "muKilometers", "muUnlimited"});
  return info;
}

KESTRIN_PROPERTIES(TCRSCarMileageField) {
  p.Enum("MileageUnit", CarMileageUnitInfo(), &TCRSCarMileageField::MileageUnit);
  p.Integer("Value", &TCRSCarMileageField::Value);
}

void TCRSCarMileageField::Decode() {
  value_ = 0;
  unit_ = muUnknown;
  if (rawStr_.empty()) return;
  std::string_view text(rawStr_);
  // "UNL" goes through SameText, but the suffixes are matched exactly, so "250mi" stays unknown.
  if (platform::SameText(text, "UNL")) {
    unit_ = muUnlimited;
  } else if (text.ends_with("MI")) {
    unit_ = muMiles;
    // "250MI" gives 250; a part before the suffix that does not convert falls back to the default
    // 0.
    value_ = platform::StrToIntDef(common::Trim(text.substr(0, text.size() - 2)), 0);
  } else if (text.ends_with("KM")) {
    unit_ = muKilometers;
    value_ = platform::StrToIntDef(common::Trim(text.substr(0, text.size() - 2)), 0);
  }
}

const TEnumInfo& CarRateTypeInfo() {
  // The names are in the order of TCRSCarRateType's values 0 to 6.
  static const TEnumInfo info(
      {"crtUnknown", "crtHourly", "crtDaily", "crtWeekly", "crtWeekend", "crtMonthly", "crtPackage"});
  return info;
}

KESTRIN_PROPERTIES(TCRSCarRateTypeField) { p.Enum("Value", CarRateTypeInfo(), &TCRSCarRateTypeField::Value); }

void TCRSCarRateTypeField::Decode() {
  value_ = crtUnknown;
  if (rawStr_.empty()) return;
  static constexpr struct {
    std::string_view code;
    TCRSCarRateType type;
  } kCodes[] = {{"HR", crtHourly}, {"DY", crtDaily}, {"WY", crtWeekly}, {"WD", crtWeekend}, {"MY", crtMonthly}};
  for (const auto& entry : kCodes)
    if (platform::SameText(rawStr_, entry.code)) value_ = entry.type;
}

KESTRIN_PROPERTIES(TCRSDateDecode) {
  p.DateTime("AsDateTime", &TCRSDateDecode::AsDateTime);
  p.String("AsDateTimeStr", &TCRSDateDecode::AsDateTimeStr);
}

}  // namespace kestrin::crs
