#pragma once
// IUR accounting records (M5: tickets, refunds, exchanges, fees, discounts,
// markups and advance deposits) and the fare calculation record M6. After an
// 8-character opening an M5 record is a sequence of fields ended by '/' and
// other delimiters; each class lays its sequence out in its declaration,
// ancestors' steps first.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "crs/crs_file.h"
#include "crs/layout_loaders.h"
#include "platform/currency.h"
#include "crs/twpnr.h"
#include "readers/iur_records.h"

namespace kestrin::readers {

// An amount of a record text: 0 when the text is no number or out of range.
Currency IURAmount(double value);

// A money or percentage value with its source text.
class TIURValueBaseField : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURValueBaseField, crs::TPersistent);

 public:
  const std::string& Source() const { return source_; }
  // Decodes a text that differs from the stored one. Control characters,
  // which TWPNR leaves out, are dropped first, so the fields decoded here are
  // the ones the text read back from TWPNR gives.
  void SetSourceText(const std::string& value) {
    std::string text = crs::TextTWPNRKeeps(value);
    if (text != source_) SetSource(text);
  }
  Currency Amount() const { return amount_; }
  bool Percentage() const { return percentage_; }
  // A percentage of base, or the amount itself.
  Currency GetValue(Currency base) const;

 protected:
  virtual void SetSource(const std::string& value) = 0;
  std::string source_;
  Currency amount_;
  bool percentage_ = false;
};

// A tax: amount and code letter.
class TIURTaxField : public TIURValueBaseField {
  KESTRIN_PERSISTENT_CLASS(TIURTaxField, TIURValueBaseField);

 public:
  char Code() const { return static_cast<char>(code_); }

 protected:
  void SetSource(const std::string& value) override;

 private:
  unsigned char code_ = ' ';
};

// A value that is a percentage when its text holds a 'P'.
class TIURValueField : public TIURValueBaseField {
  KESTRIN_PERSISTENT_CLASS(TIURValueField, TIURValueBaseField);

 protected:
  void SetSource(const std::string& value) override;
  void ApplyValueText(std::string_view value);
};

// A value that may begin with its currency code.
class TIURCurrencyValueField : public TIURValueField {
  KESTRIN_PERSISTENT_CLASS(TIURCurrencyValueField, TIURValueField);

 public:
  const std::string& CurrencyCode() const { return currencyCode_; }

 protected:
  void SetSource(const std::string& value) override;

 private:
  std::string currencyCode_;
};

// The form of payment of an M5 record.
class TIURM5FOPExtended : public TIURFOPExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM5FOPExtended, TIURFOPExtended);

 public:
  using TIURFOPExtended::TIURFOPExtended;
  bool Extract() override;
};

// The ticket extension of an M5 ticket record: document number, exchanged
// coupons, original issue.
class TIURM5TktExtended : public TIURExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM5TktExtended, TIURExtended);

 public:
  using TIURExtended::TIURExtended;
  bool Extract() override;
  const std::string& CarrierNumber() const { return carrierNumber_; }
  const std::string& TicketNumber() const { return ticketNumber_; }
  const std::string& ExchangedCoupons() const { return exchangedCoupons_; }
  const std::string& OriginalIssueDate() const { return originalIssueDate_; }
  const std::string& OriginalIssueCity() const { return originalIssueCity_; }

 private:
  void Decode();
  std::string carrierNumber_, ticketNumber_, exchangedCoupons_, originalIssueDate_, originalIssueCity_;
};

// What every accounting record holds: its passenger link, ticket type,
// commission, base fare, up to three taxes, calculation and form of payment.
class TIURM5Base : public TIURIndexed {
  KESTRIN_PERSISTENT_CLASS(TIURM5Base, TIURIndexed);

 public:
  TIURM5Base(crs::TCRSFile& file, std::string label);

  int32_t M1Link() const { return m1Link_; }
  const std::string& LinkCode() const { return linkCode_; }
  const std::string& TktType() const { return tktType_; }
  const TIURValueField& Commission() const { return commission_; }
  const TIURCurrencyValueField& BaseFare() const { return baseFare_; }
  const TIURTaxField& Tax1() const { return tax1_; }
  const TIURTaxField& Tax2() const { return tax2_; }
  const TIURTaxField& Tax3() const { return tax3_; }
  const std::string& Calculation() const { return calculation_; }
  TIURM5FOPExtended& FOP() const { return *fop_; }
  Currency CommissionTotal() const;
  Currency TransactionTotal() const;
  Currency TaxTotal() const;

  virtual std::string GetDocumentNumber() const { return {}; }
  bool IsTicketTypeRG() const { return tktType_ == "R" || tktType_ == "G"; }
  virtual std::string GetSupplierCode() const { return {}; }
  // The file's ExtractText on the form of payment.
  void ExtractFOP(const std::string& text);

  // The layout's setters of the shared fields, which each sequence reads at
  // its own place.
  void SetCommissionText(const std::string& text) { commission_.SetSourceText(text); }
  void SetBaseFareText(const std::string& text) { baseFare_.SetSourceText(text); }
  void SetTax1Text(const std::string& text) { tax1_.SetSourceText(text); }
  void SetTax2Text(const std::string& text) { tax2_.SetSourceText(text); }
  void SetTax3Text(const std::string& text) { tax3_.SetSourceText(text); }
  void SetCalculation(const std::string& text) { calculation_ = text; }
  // The number of further tax fields before the calculation marker ("ONE",
  // "PER" or "ALL") on the rest of the record's line; counted once per record.
  int CountTaxFields() const;
  int TaxCount() const { return taxCount_; }

  // Declares the taxes of a sequence: the first to the next '/', a second
  // and a third as the tax count says.
  template <class C>
  static void DeclareTaxes(crs::TPropertyDecl<C>& p) {
    p.String("Tax1Text", &C::NoText, &C::SetTax1Text).UpTo("/").KeepBlanks().NotStored();
    p.String("Tax2Text", &C::NoText, &C::SetTax2Text)
        .UpTo("/")
        .KeepBlanks()
        .NotStored()
        .When(+[](const crs::TPersistent& o) { return static_cast<const C&>(o).CountTaxFields() > 0; });
    p.String("Tax3Text", &C::NoText, &C::SetTax3Text)
        .UpTo("/")
        .KeepBlanks()
        .NotStored()
        .When(+[](const crs::TPersistent& o) { return static_cast<const C&>(o).TaxCount() == 2; });
  }
  // Declares commission, base fare, taxes, calculation and form of payment,
  // each to the next '/'.
  template <class C>
  static void DeclareAmounts(crs::TPropertyDecl<C>& p) {
    p.String("CommissionText", &C::NoText, &C::SetCommissionText).UpTo("/").KeepBlanks().NotStored();
    p.String("BaseFareText", &C::NoText, &C::SetBaseFareText).UpTo("/").KeepBlanks().NotStored();
    DeclareTaxes(p);
    p.String("CalculationText", &C::NoText, &C::SetCalculation).UpTo("/").KeepBlanks().NotStored();
    p.String("FOPText", &C::NoText, &C::ExtractFOP).UpTo("/").KeepBlanks().NotStored();
  }

  std::string NoText() const { return {}; }

 protected:
  // The rest of the line, or "" when the last delimiter read ended the line.
  std::string ReadOptionalData();

 private:
  void SetM1LinkText(const std::string& text);

  int32_t m1Link_ = 0;
  std::string linkCode_, tktType_;
  TIURValueField commission_;
  TIURCurrencyValueField baseFare_;
  TIURTaxField tax1_, tax2_, tax3_;
  std::string calculation_;
  std::unique_ptr<TIURM5FOPExtended> fop_;
  mutable int taxCount_ = 0;
};

// An accounting record of a ticket document: carrier, ticket number and the
// number of documents.
class TIURM5BaseExt : public TIURM5Base {
  KESTRIN_PERSISTENT_CLASS(TIURM5BaseExt, TIURM5Base);

 public:
  using TIURM5Base::TIURM5Base;
  const std::string& CarrierCode() const { return carrierCode_; }
  const std::string& TktNum() const { return tktNum_; }
  int32_t NumDocuments() const { return numDocuments_; }
  std::string GetDocumentNumber() const override { return tktNum_; }
  std::string GetSupplierCode() const override { return carrierCode_; }
  void SetTktNum(const std::string& value) { tktNum_ = value; }

 private:
  std::string carrierCode_, tktNum_;
  int32_t numDocuments_ = 0;
};

class TIURM5Type1_2_3 : public TIURM5BaseExt {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type1_2_3, TIURM5BaseExt);

 public:
  using TIURM5BaseExt::TIURM5BaseExt;
  const std::string& RoutingIndicator() const { return routingIndicator_; }

 private:
  std::string routingIndicator_;
};

// A ticket or exchange: the ticket tail holds the electronic-ticket flag, a
// vendor number and, after an '@', the ticket extension.
class TIURM5Type1_2 : public TIURM5Type1_2_3 {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type1_2, TIURM5Type1_2_3);

 public:
  using TIURM5Type1_2_3::TIURM5Type1_2_3;
  void LoadData() override;
  // A ticket extension is made ready when the document holds one.
  bool PrepareXMLLoad(const crs::TTWPNRElement& element) override;
  bool ElectronicTkt() const { return electronicTkt_; }
  const std::string& VendorNumber() const { return vendorNumber_; }
  // Null unless the record has a ticket extension.
  TIURM5TktExtended* TktExtended() const { return tktExtended_.get(); }

 private:
  bool electronicTkt_ = false;
  std::string vendorNumber_, productType_;
  std::unique_ptr<TIURM5TktExtended> tktExtended_;
};

class TIURM5Type1 : public TIURM5Type1_2 {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type1, TIURM5Type1_2);

 public:
  using TIURM5Type1_2::TIURM5Type1_2;
};

class TIURM5Type2 : public TIURM5Type1_2 {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type2, TIURM5Type1_2);

 public:
  using TIURM5Type1_2::TIURM5Type1_2;
};

class TIURM5TypeEMD : public TIURM5Type1_2_3 {
  KESTRIN_PERSISTENT_CLASS(TIURM5TypeEMD, TIURM5Type1_2_3);

 public:
  using TIURM5Type1_2_3::TIURM5Type1_2_3;
};

class TIURM5Type3 : public TIURM5Type1_2_3 {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type3, TIURM5Type1_2_3);

 public:
  using TIURM5Type1_2_3::TIURM5Type1_2_3;
  void LoadData() override;
  const std::string& OptionalData() const { return optionalData_; }

 private:
  std::string optionalData_;
};

// A refund.
class TIURM5Type4_5 : public TIURM5BaseExt {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type4_5, TIURM5BaseExt);

 public:
  using TIURM5BaseExt::TIURM5BaseExt;
  void LoadData() override;
  const std::string& RefundedCoupons() const { return refundedCoupons_; }
  const std::string& RefundType() const { return refundType_; }
  const std::string& FormerInvoiceNumber() const { return formerInvoiceNumber_; }
  const std::string& OptionalData() const { return optionalData_; }

 private:
  std::string refundedCoupons_, refundType_, formerInvoiceNumber_, optionalData_;
};

class TIURM5Type4 : public TIURM5Type4_5 {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type4, TIURM5Type4_5);

 public:
  using TIURM5Type4_5::TIURM5Type4_5;
  const std::string& RoutingIndicator() const { return routingIndicator_; }

 private:
  std::string routingIndicator_;
};

class TIURM5Type5 : public TIURM5Type4_5 {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type5, TIURM5Type4_5);

 public:
  using TIURM5Type4_5::TIURM5Type4_5;
};

// A service fee, discount or markup of a vendor.
class TIURM5Type6Base : public TIURM5Base {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type6Base, TIURM5Base);

 public:
  using TIURM5Base::TIURM5Base;
  const std::string& VendorCode() const { return vendorCode_; }
  const std::string& TransType() const { return transType_; }
  const std::string& DocumentNum() const { return documentNum_; }
  const std::string& OptionalData() const { return optionalData_; }
  std::string GetDocumentNumber() const override { return documentNum_; }
  std::string GetSupplierCode() const override { return vendorCode_; }

 protected:
  std::string documentNum_, optionalData_;

 private:
  std::string vendorCode_, transType_;
};

// A service fee.
class TIURM5Type61 : public TIURM5Type6Base {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type61, TIURM5Type6Base);

 public:
  using TIURM5Type6Base::TIURM5Type6Base;
  void LoadData() override;
  int32_t NumDocuments() const { return numDocuments_; }
  // DocumentNum, or the optional data of a fee of type "LCC" without one.
  std::string GetDocumentNumber() const override;

 protected:
  // The optional data; a "CF-" reference in it completes DocumentNum.
  virtual void ReadTrailer();

 private:
  int32_t numDocuments_ = 0;
};

// A service fee refund.
class TIURM5Type61Ext : public TIURM5Type61 {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type61Ext, TIURM5Type61);

 public:
  using TIURM5Type61::TIURM5Type61;
  const std::string& RefundedCoupons() const { return refundedCoupons_; }
  const std::string& RefundType() const { return refundType_; }
  const std::string& FormerInvoiceNumber() const { return formerInvoiceNumber_; }

 protected:
  void ReadTrailer() override;

 private:
  std::string refundedCoupons_, refundType_, formerInvoiceNumber_;
};

// A discount or markup.
class TIURM5Type62 : public TIURM5Type6Base {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type62, TIURM5Type6Base);

 public:
  using TIURM5Type6Base::TIURM5Type6Base;
  void LoadData() override;
  bool IsMarkup() const { return TktType() == "B" || TransType() == "BLK"; }
  bool IsDiscount() const { return TktType() == "L" || TransType() == "DIS"; }

 private:
  void Drop(const std::string&) {}
};

// An advance deposit.
class TIURM5Type7_8 : public TIURM5Base {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type7_8, TIURM5Base);

 public:
  using TIURM5Base::TIURM5Base;
  void LoadData() override;
  const std::string& AdvDepType() const { return advDepType_; }
  bool PrevInvoiced() const { return prevInvoiced_; }
  const std::string& DocumentNum() const { return documentNum_; }
  int32_t NumDocuments() const { return numDocuments_; }
  const std::string& OptionalData() const { return optionalData_; }
  std::string GetDocumentNumber() const override { return documentNum_; }

  void SetDocumentNum(const std::string& value) { documentNum_ = value; }
  void SetNumDocumentsText(const std::string& value);

  // Declares the document number, amounts and number of documents.
  template <class C>
  static void DeclareDocumentAmounts(crs::TPropertyDecl<C>& p) {
    p.String("DocumentNumText", &C::NoText, &C::SetDocumentNum).UpTo("/").KeepBlanks().NotStored();
    DeclareAmounts(p);
    p.String("NumDocumentsText", &C::NoText, &C::SetNumDocumentsText).Token().NotStored();
  }

 private:
  void SetPrevInvoicedText(const std::string& text) { prevInvoiced_ = text == " "; }

  std::string advDepType_;
  bool prevInvoiced_ = false;
  std::string documentNum_;
  int32_t numDocuments_ = 0;
  std::string optionalData_;
};

class TIURM5Type7 : public TIURM5Type7_8 {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type7, TIURM5Type7_8);

 public:
  using TIURM5Type7_8::TIURM5Type7_8;
  const std::string& CarrierCode() const { return carrierCode_; }
  std::string GetSupplierCode() const override { return carrierCode_; }

 private:
  std::string carrierCode_;
};

class TIURM5Type8 : public TIURM5Type7_8 {
  KESTRIN_PERSISTENT_CLASS(TIURM5Type8, TIURM5Type7_8);

 public:
  using TIURM5Type7_8::TIURM5Type7_8;
  const std::string& VendorCode() const { return vendorCode_; }
  const std::string& TransType() const { return transType_; }
  std::string GetSupplierCode() const override { return vendorCode_; }

 private:
  std::string vendorCode_, transType_;
};

// The kinds of accounting record the classifier tells apart.
enum class TIURM5Kind { Unknown, Type1, Type2, Type3, Type4, Type5, Type7, Type8, TypeEMD, Type61, Type62, Type61Ext };
// The kind of an M5 record from its line, the identifier included.
TIURM5Kind ClassifyIURM5Line(std::string_view line);

// The fare calculation cut into print lines, and its "XT" tax breakdown.
class TIURM6Extended : public TIURExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM6Extended, TIURExtended);

 public:
  using TIURExtended::TIURExtended;
  // The print lines of 62 characters at most (the list made afresh).
  bool Extract() override;
  // The tax codes and amounts after "XT" past the "ROE" or "END" marker.
  bool ExtractXT();
  const crs::TCRSDataRecords& FareCalcList() const { return fareCalcList_; }
  const crs::TCRSDataRecords& XTList() const { return xtList_; }

 private:
  crs::TCRSDataRecords fareCalcList_, xtList_;
};

// One fare calculation (label "M6").
class TIURM6FareCalc : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TIURM6FareCalc, crs::TCRSSection);

 public:
  TIURM6FareCalc(crs::TCRSFile& file, std::string label)
      : crs::TCRSSection(file, std::move(label)), fareCalc_(std::make_unique<TIURM6Extended>(this)) {}
  void LoadData() override;
  const std::string& RecordType() const { return recordType_; }
  int32_t FareCalcType() const { return fareCalcType_; }
  TIURM6Extended& FareCalc() const { return *fareCalc_; }

 private:
  std::string recordType_;
  int32_t fareCalcType_ = 0;
  std::string compressPrint_;
  std::unique_ptr<TIURM6Extended> fareCalc_;
};

}  // namespace kestrin::readers
