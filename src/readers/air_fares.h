#pragma once
// AIR fare and tax records: fares ("K-", with their nett and selling forms),
// the tax items of a fare ("KFT", "KNT", "KST"), the preformatted tax box
// ("TAX-") and the fare basis codes ("M-"), with the items they decode.
#include <memory>
#include <string>
#include <string_view>

#include "crs/crs_file.h"
#include "platform/currency.h"
#include "readers/air_section.h"

namespace kestrin::readers {

// A tax of the preformatted tax box: currency, amount, code.
class TAMDTaxField : public common::ThvStreamableCollectionItem, public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TAMDTaxField, crs::TPersistent);

 public:
  TAMDTaxField() = default;
  const std::string& CurrencyTypeCode() const { return currencyTypeCode_; }
  platform::Currency TaxAmount() const { return taxAmount_; }
  const std::string& TaxCode() const { return taxCode_; }
  // Decodes a piece of 15 characters: currency 1-3, amount 4-12, code 13-15.
  virtual void Decode(std::string_view item);
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 protected:
  std::string currencyTypeCode_, taxCode_;
  platform::Currency taxAmount_;
};

// A tax item of a fare or tax-data record: indicator, currency, amount, code, nature.
class TAMDFareTaxField : public TAMDTaxField {
  KESTRIN_PERSISTENT_CLASS(TAMDFareTaxField, TAMDTaxField);

 public:
  // The width of the amount part.
  virtual int GetAmountWidth() const = 0;
  // Resets, then decodes an item of exactly GetAmountWidth() + 9 characters.
  void Decode(std::string_view item) override;
  char TaxIndicator() const { return taxIndicator_; }
  const std::string& NatureCode() const { return natureCode_; }
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 private:
  char taxIndicator_ = ' ';
  std::string natureCode_;
};

class TAMDFareTaxField_Fare : public TAMDFareTaxField {  // NOLINT(readability-identifier-naming)
  KESTRIN_PERSISTENT_CLASS(TAMDFareTaxField_Fare, TAMDFareTaxField);

 public:
  int GetAmountWidth() const override { return 7; }
};

class TAMDFareTaxField_Tax : public TAMDFareTaxField {  // NOLINT(readability-identifier-naming)
  KESTRIN_PERSISTENT_CLASS(TAMDFareTaxField_Tax, TAMDFareTaxField);

 public:
  int GetAmountWidth() const override { return 9; }
};

// The tax items of a fare or tax-data record, of the record's tax-field class.
class TAMDFareTaxFields : public crs::TCRSCollection<TAMDFareTaxField> {
  KESTRIN_PERSISTENT_CLASS(TAMDFareTaxFields, crs::TCRSCollection<TAMDFareTaxField>);

 public:
  explicit TAMDFareTaxFields(bool fare = true) : fare_(fare) {}

 protected:
  std::unique_ptr<common::ThvStreamableCollectionItem> CreateItem() override;

 private:
  bool fare_;
};

class TAMDTaxFields : public crs::TCRSCollection<TAMDTaxField> {
  KESTRIN_PERSISTENT_CLASS(TAMDTaxFields, crs::TCRSCollection<TAMDTaxField>);
};

// A fare basis item: primary code 1-3, fare basis 4-9, ticket designator 11-15.
class TAMDFareBasisItem : public common::ThvStreamableCollectionItem, public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TAMDFareBasisItem, crs::TPersistent);

 public:
  void Decode(std::string_view item);
  const std::string& PrimaryCode() const { return primaryCode_; }
  const std::string& FareBasis() const { return fareBasis_; }
  const std::string& TicketDesignator() const { return ticketDesignator_; }
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 private:
  std::string primaryCode_, fareBasis_, ticketDesignator_;
};

class TAMDFareBasisItems : public crs::TCRSCollection<TAMDFareBasisItem> {
  KESTRIN_PERSISTENT_CLASS(TAMDFareBasisItems, crs::TCRSCollection<TAMDFareBasisItem>);
};

// A record with an issue identifier.
class TAMDIssueSection : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDIssueSection, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  char IssueIdentifier() const { return issueIdentifier_; }

 protected:
  // The first character of item; an empty item leaves the identifier blank.
  void TakeIssueIdentifier(std::string_view item);

 private:
  char issueIdentifier_ = ' ';
};

// A record with tax items.
class TAMDTaxSection : public TAMDIssueSection {
  KESTRIN_PERSISTENT_CLASS(TAMDTaxSection, TAMDIssueSection);

 public:
  TAMDTaxSection(crs::TCRSFile& file, const std::string& label, bool fare);
  const TAMDFareTaxFields& TaxFields() const { return taxFields_; }

 protected:
  // A tax field decoded from item.
  void AddTaxField(std::string_view item);

 private:
  TAMDFareTaxFields taxFields_;
};

// "K-": a fare with its taxes and total; "KN-" and "KS-" are its nett and selling forms.
class TAMDFare : public TAMDTaxSection {
  KESTRIN_PERSISTENT_CLASS(TAMDFare, TAMDTaxSection);

 public:
  TAMDFare(crs::TCRSFile& file, const std::string& label) : TAMDTaxSection(file, label, true) {}
  void LoadData() override;
  const std::string& BaseFareCurrencyCode() const { return baseFareCurrencyCode_; }
  platform::Currency BaseFare() const { return baseFare_; }
  const std::string& EquivalentCurrencyCode() const { return equivalentCurrencyCode_; }
  platform::Currency EquivalentAmount() const { return equivalentAmount_; }
  const std::string& TotalAmountCollectedCurrencyCode() const { return totalCurrencyCode_; }
  platform::Currency TotalAmountCollected() const { return totalAmountCollected_; }
  float BankersSellingBuyingRate1() const { return rate1_; }
  float BankersSellingBuyingRate2() const { return rate2_; }
  const std::string& TransitionalCurrencyCode() const { return transitionalCurrencyCode_; }

 private:
  std::string baseFareCurrencyCode_, equivalentCurrencyCode_, totalCurrencyCode_, transitionalCurrencyCode_;
  platform::Currency baseFare_, equivalentAmount_, totalAmountCollected_;
  float rate1_ = 0, rate2_ = 0;
};

class TAMDNettFare : public TAMDFare {
  KESTRIN_PERSISTENT_CLASS(TAMDNettFare, TAMDFare);

 public:
  using TAMDFare::TAMDFare;
};

class TAMDSellingFare : public TAMDFare {
  KESTRIN_PERSISTENT_CLASS(TAMDSellingFare, TAMDFare);

 public:
  using TAMDFare::TAMDFare;
};

// "KFT": the tax items of a fare; "KNT" and "KST" are its nett and selling forms.
class TAMDTaxData : public TAMDTaxSection {
  KESTRIN_PERSISTENT_CLASS(TAMDTaxData, TAMDTaxSection);

 public:
  TAMDTaxData(crs::TCRSFile& file, const std::string& label) : TAMDTaxSection(file, label, false) {}
  void LoadData() override;
};

class TAMDNettTaxData : public TAMDTaxData {
  KESTRIN_PERSISTENT_CLASS(TAMDNettTaxData, TAMDTaxData);

 public:
  using TAMDTaxData::TAMDTaxData;
};

class TAMDSellingTaxData : public TAMDTaxData {
  KESTRIN_PERSISTENT_CLASS(TAMDSellingTaxData, TAMDTaxData);

 public:
  using TAMDTaxData::TAMDTaxData;
};

// "TAX-": the preformatted tax box.
class TAMDTaxPreformatted : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDTaxPreformatted, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  void LoadData() override;
  const TAMDTaxFields& TaxFields() const { return taxFields_; }

 private:
  TAMDTaxFields taxFields_;
};

// "M-": fare basis codes.
class TAMDFareBasisCodes : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDFareBasisCodes, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  void LoadData() override;
  const TAMDFareBasisItems& FareBasisItems() const { return fareBasisItems_; }

 private:
  TAMDFareBasisItems fareBasisItems_;
};

}  // namespace kestrin::readers
