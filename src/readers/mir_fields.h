#pragma once
// The field classes the MIR sections and the "T5" header share: a date and
// time as the record holds them, a passenger name and numbered taxes. Their
// definitions stand with the file's in mir_objects.cpp.
#include <cstdint>
#include <memory>
#include <string>

#include "crs/crs_file.h"
#include "platform/currency.h"
#include "platform/date_time.h"

namespace kestrin::readers {

// A date "DDMMMYY" and a time of up to five characters as they stand in the
// record. Writing a date shorter than 7 characters (or a time shorter than
// 5) leaves the stored text; a longer one stores its first 7 (or 5). Control
// characters a TWPNR document cannot carry are left out first, so that the
// stored texts survive a TWPNR reload.
class TMIRDateTime : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TMIRDateTime, crs::TPersistent);

 public:
  const std::string& DateStr() const { return dateStr_; }
  void SetDateStr(const std::string& value);
  const std::string& TimeStr() const { return timeStr_; }
  void SetTimeStr(const std::string& value);
  // The date and time; 0 when the date does not convert.
  platform::TDateTime AsDateTime() const;

 private:
  std::string dateStr_, timeStr_;
};

// The passenger name of a MIR passenger or refund section.
class TMIRPaxNameExtended : public crs::TCRSPaxDetails {
  KESTRIN_PERSISTENT_CLASS(TMIRPaxNameExtended, crs::TCRSPaxDetails);

 public:
  using crs::TCRSPaxDetails::TCRSPaxDetails;
};

// One tax: its 1-based number, code and amount.
class TMIRTax : public common::ThvStreamableCollectionItem, public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TMIRTax, crs::TPersistent);

 public:
  TMIRTax() = default;
  int32_t TaxNumber() const { return taxNumber_; }
  const std::string& TaxID() const { return taxID_; }
  platform::Currency TaxAmount() const { return taxAmount_; }
  void Set(int32_t number, platform::Currency amount, std::string id);
  void SetTaxNumber(int32_t value) { taxNumber_ = value; }
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 private:
  int32_t taxNumber_ = 0;
  std::string taxID_;
  platform::Currency taxAmount_;
};

// Taxes in order; a new item is numbered with the new count.
class TMIRTaxes : public crs::TCRSCollection<TMIRTax> {
  KESTRIN_PERSISTENT_CLASS(TMIRTaxes, crs::TCRSCollection<TMIRTax>);

 protected:
  std::unique_ptr<common::ThvStreamableCollectionItem> CreateItem() override;
};

}  // namespace kestrin::readers
