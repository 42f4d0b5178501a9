#pragma once
// Conversion fields: a booking record's raw text (a date without a year, a
// two-digit-year date, a 12-hour time, an amount with its currency code, a car
// mileage or rate code, an XML-Schema date-time) kept together with the typed
// value decoded from it the moment the text changes. Both are published, so
// TWPNR carries both.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "encoding/hv_stream_int.h"
#include "crs/persistent.h"
#include "platform/currency.h"
#include "platform/date_time.h"

namespace kestrin::crs {

using platform::TDateTime;

// Splits an amount text into its currency code and amount ("GBP125.50",
// "125.50USD", "125"). False when the text holds no number or the number does
// not convert; the code found is returned either way.
bool ParseCurrencyAmount(std::string_view text, platform::Currency& amount, std::string& code);

// A raw text with the value decoded from it.
class TCRSConvertField : public TPersistent {
  KESTRIN_PERSISTENT_CLASS(TCRSConvertField, TPersistent);

 public:
  TCRSConvertField() = default;
  const std::string& RawStr() const { return rawStr_; }
  // Stores a different text and decodes it; the same text again does nothing.
  // The text is stored without the control characters TWPNR leaves out, so
  // that a field read back from TWPNR decodes as it did. Decoders of dates
  // raise for malformed text (after storing it).
  void SetRawStr(const std::string& value);
  // Resets the decoded value, then decodes RawStr.
  virtual void Decode() = 0;
  // Restores the state written by SaveToStream without decoding.
  virtual void LoadFromStream(common::ThvStreamInt& reader);
  virtual void SaveToStream(common::ThvStreamInt& writer);

 protected:
  std::string rawStr_;
};

// A date; the value is kept as decoded, AsDate gives its date part.
class TCRSDateField : public TCRSConvertField {
  KESTRIN_PERSISTENT_CLASS(TCRSDateField, TCRSConvertField);

 public:
  TDateTime AsDate() const;
  // Stores the value unchanged.
  void SetAsDate(TDateTime value) { value_ = value; }
  // "dd/mm/yyyy" of the value.
  std::string AsDateStr() const;
  TDateTime Value() const { return value_; }
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 protected:
  TDateTime value_ = 0;
};

// Which side of the pivot date a year-less date lies on.
enum class TPivotDirection : uint8_t { OnOrBefore = 0, OnOrAfter = 1 };

// A date completed with the year nearest a pivot date.
class TCRSPivotDateField : public TCRSDateField {
  KESTRIN_PERSISTENT_CLASS(TCRSPivotDateField, TCRSDateField);

 public:
  TPivotDirection PivotDirection() const { return pivotDirection_; }
  TDateTime PivotDate() const { return pivotDate_; }
  // Set by the owning reader before it assigns RawStr.
  void SetPivot(TPivotDirection direction, TDateTime pivotDate) {
    pivotDirection_ = direction;
    pivotDate_ = pivotDate;
  }
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 protected:
  TPivotDirection pivotDirection_ = TPivotDirection::OnOrAfter;
  TDateTime pivotDate_ = 0;
};

// DDMMM ("25DEC") with the year from the pivot date; 0 without a pivot date
// or for an impossible date; a non-digit day raises.
class TCRSDateFieldDDMMM : public TCRSPivotDateField {
  KESTRIN_PERSISTENT_CLASS(TCRSDateFieldDDMMM, TCRSPivotDateField);

 public:
  void Decode() override;
};

// YYMMDD; non-digits or an impossible date raise.
class TCRSDateFieldYYMMDD : public TCRSDateField {
  KESTRIN_PERSISTENT_CLASS(TCRSDateFieldYYMMDD, TCRSDateField);

 public:
  void Decode() override;
};

// DDMMMYYYY ("05JAN2024"); a text that is no date raises.
class TCRSDateFieldDDMMMYYYY : public TCRSDateField {
  KESTRIN_PERSISTENT_CLASS(TCRSDateFieldDDMMMYYYY, TCRSDateField);

 public:
  void Decode() override;
};

// A time of day; AsTime gives the fractional part of the value.
class TCRSTimeField : public TCRSConvertField {
  KESTRIN_PERSISTENT_CLASS(TCRSTimeField, TCRSConvertField);

 public:
  TDateTime AsTime() const;
  void SetAsTime(TDateTime value) { value_ = value; }
  // "hhnn" of the value.
  std::string As24hTimeStr() const;
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 protected:
  TDateTime value_ = 0;
};

// HHMM, or [H]HMM with a suffix A, P, M or N; "OPEN" and other text give 0.
class TCRSTimeField12h24h : public TCRSTimeField {
  KESTRIN_PERSISTENT_CLASS(TCRSTimeField12h24h, TCRSTimeField);

 public:
  void Decode() override;
};

// "dd/mm/yyyy hh:nn:ss", or "dd/mm/yyyy" when the value has no time part.
std::string DateTimeText(TDateTime value);

// A date and time.
class TCRSDateTimeField : public TCRSConvertField {
  KESTRIN_PERSISTENT_CLASS(TCRSDateTimeField, TCRSConvertField);

 public:
  virtual TDateTime GetAsDateTime() const { return value_; }
  std::string AsDateTimeStr() const { return DateTimeText(GetAsDateTime()); }
  // Stores a value directly.
  void SetAsDateTime(TDateTime value) { value_ = value; }
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 protected:
  TDateTime value_ = 0;
};

// An XML-Schema dateTime ("2023-03-15T10:00:00+02:00") expressed in UTC: a
// stated offset is removed, a text without one is taken as written.
class TCRSXMLDateTimeField : public TCRSDateTimeField {
  KESTRIN_PERSISTENT_CLASS(TCRSXMLDateTimeField, TCRSDateTimeField);

 public:
  void Decode() override;
  // RawStr converted again; the stored value when it is empty or does not convert.
  TDateTime GetAsDateTime() const override;
};

// Converts an XML-Schema date or dateTime to UTC; raises EConvertError when
// the text is not one.
TDateTime XMLTimeToDateTime(std::string_view text);

// An amount with its currency code.
class TCRSCurrencyField : public TCRSConvertField {
  KESTRIN_PERSISTENT_CLASS(TCRSCurrencyField, TCRSConvertField);

 public:
  void Decode() override;
  const std::string& CurrencyCode() const { return currencyCode_; }
  platform::Currency Value() const { return value_; }

 private:
  platform::Currency value_;
  std::string currencyCode_;
};

enum TCRSCarMileageUnit : uint8_t { muUnknown = 0, muMiles = 1, muKilometers = 2, muUnlimited = 3 };
const TEnumInfo& CarMileageUnitInfo();

// A car's mileage allowance: "UNL", "250MI", "400KM".
class TCRSCarMileageField : public TCRSConvertField {
  KESTRIN_PERSISTENT_CLASS(TCRSCarMileageField, TCRSConvertField);

 public:
  void Decode() override;
  TCRSCarMileageUnit MileageUnit() const { return unit_; }
  int32_t Value() const { return value_; }

 private:
  int32_t value_ = 0;
  TCRSCarMileageUnit unit_ = muUnknown;
};

enum TCRSCarRateType : uint8_t {
  crtUnknown = 0,
  crtHourly = 1,
  crtDaily = 2,
  crtWeekly = 3,
  crtWeekend = 4,
  crtMonthly = 5,
  crtPackage = 6,
};
const TEnumInfo& CarRateTypeInfo();

// A car rate code: HR, DY, WY, WD, MY.
class TCRSCarRateTypeField : public TCRSConvertField {
  KESTRIN_PERSISTENT_CLASS(TCRSCarRateTypeField, TCRSConvertField);

 public:
  void Decode() override;
  TCRSCarRateType Value() const { return value_; }

 private:
  TCRSCarRateType value_ = crtUnknown;
};

// A date that a booking file computes on demand (its PNR creation date):
// holds no value, asks its getter on every read (0 without one).
class TCRSDateDecode : public TPersistent {
  KESTRIN_PERSISTENT_CLASS(TCRSDateDecode, TPersistent);

 public:
  explicit TCRSDateDecode(std::function<TDateTime()> getter) : getter_(std::move(getter)) {}
  TDateTime AsDateTime() const { return getter_ ? getter_() : 0; }
  std::string AsDateTimeStr() const { return DateTimeText(AsDateTime()); }

 private:
  std::function<TDateTime()> getter_;
};

}  // namespace kestrin::crs
