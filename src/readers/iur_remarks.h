#pragma once
// IUR remark and the other trailing records: itinerary, invoice and
// interface remarks (M7, M8, M9), customer profitability counters and airline
// fees (MA), the listings of miscellaneous charge orders, pre-paid ticket
// advices and tour orders (MB, MC, MD), the segment remark ME, the passenger
// e-mail address MF, the electronic miscellaneous document MG with its
// coupons and the expansion record MX. Each record is read from just after
// its two-character identifier; each class lays out its fields in its
// declaration.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crs/crs_file.h"
#include "crs/layout_loaders.h"
#include "platform/currency.h"
#include "readers/iur_records.h"

namespace kestrin::readers {

// A numbered remark: the item number, then the rest of the line.
class TIURRemarkBase : public TIURIndexed {
  KESTRIN_PERSISTENT_CLASS(TIURRemarkBase, TIURIndexed);

 public:
  using TIURIndexed::TIURIndexed;
  const std::string& Remark() const { return remark_; }

 private:
  std::string remark_;
};

// An itinerary remark (label "M7").
class TIURM7ItinRem : public TIURRemarkBase {
  KESTRIN_PERSISTENT_CLASS(TIURM7ItinRem, TIURRemarkBase);

 public:
  using TIURRemarkBase::TIURRemarkBase;
};

// An invoice remark (label "M8").
class TIURM8InvRem : public TIURRemarkBase {
  KESTRIN_PERSISTENT_CLASS(TIURM8InvRem, TIURRemarkBase);

 public:
  using TIURRemarkBase::TIURRemarkBase;
};

// An interface remark (label "M9").
class TIURM9IntRem : public TIURRemarkBase {
  KESTRIN_PERSISTENT_CLASS(TIURM9IntRem, TIURRemarkBase);

 public:
  using TIURRemarkBase::TIURRemarkBase;
};

// A remark of one itinerary segment (label "ME"): the M3 item number it
// belongs to, then the rest of the line.
class TIURMESegRem : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TIURMESegRem, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override { crs::LoadFixedLayout(File(), *this); }
  int32_t M3ItemNum() const { return m3ItemNum_; }
  const std::string& ItineraryRemarks() const { return itineraryRemarks_; }

 private:
  int32_t m3ItemNum_ = 0;
  std::string itineraryRemarks_;
};

// A passenger's e-mail address (label "MF"), written without its '#'
// characters. No record fills the delivery address.
class TIURMFPassengerEmailDeliveryAddress : public TIURIndexed {
  KESTRIN_PERSISTENT_CLASS(TIURMFPassengerEmailDeliveryAddress, TIURIndexed);

 public:
  using TIURIndexed::TIURIndexed;
  const std::string& EmailAddress() const { return emailAddress_; }
  const std::vector<std::string>& DeliveryAddress() const { return deliveryAddress_; }

 private:
  // The text without '#', trimmed.
  static std::string WithoutHashes(crs::TCRSFile& file, const TIURMFPassengerEmailDeliveryAddress& record,
                                   std::string_view text);

  std::string emailAddress_;
  std::vector<std::string> deliveryAddress_;
};

// ---- listings (MB, MC, MD) ----

// A listing record: the item number, the passenger it belongs to, then
// marker/data items, one a line ("FA/123.00"), the first on the record's own
// line, up to an empty line.
class TIURListingObject : public TIURIndexed {
  KESTRIN_PERSISTENT_CLASS(TIURListingObject, TIURIndexed);

 public:
  using TIURIndexed::TIURIndexed;
  const std::string& AssocPax() const { return assocPax_; }
  crs::TCRSDataRecords& DataList() { return dataList_; }
  const crs::TCRSDataRecords& DataList() const { return dataList_; }

  // Appends a DataList record.
  virtual void AddItem(const std::string& marker, const std::string& data);
  // The items from the rest of the current line on, each split at its first
  // '/' (a line without one is all data); an empty line or the end of the
  // text ends them.
  virtual void ReadListingItems();
  // The next item line (the rest of the current line).
  virtual std::string ReadItemLine() { return File().ReadLine(); }

 private:
  std::string assocPax_;
  crs::TCRSDataRecords dataList_;
};

// ---- MA ----

// One timer line of a customer profitability record. It publishes nothing:
// it keeps the four values of its line.
class TIURTimerRecord : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURTimerRecord, crs::TPersistent);

 public:
  TIURTimerRecord() = default;
  // Characters 1 to 3 and 4 to 7, 9 to 11 as an integer (0 when not one)
  // and the text from character 12 on, of what the line holds.
  explicit TIURTimerRecord(std::string_view line);
  const std::string& Part1() const { return part1_; }
  const std::string& Part2() const { return part2_; }
  int32_t Number() const { return number_; }
  const std::string& Text() const { return text_; }

 private:
  std::string part1_, part2_;
  int32_t number_ = 0;
  std::string text_;
};

// The timer lines of a customer profitability record.
class TIURTimerRecordList : public crs::TPersistentList {
 public:
  using TItem = TIURTimerRecord;
  TIURTimerRecordList() : crs::TPersistentList(TIURTimerRecord::StaticClassInfo()) {}
  TIURTimerRecord& Items(int index) const { return static_cast<TIURTimerRecord&>(ItemAt(index)); }
};

// The booking's history counters (label "MA"): a line of retrievals and
// timer slots, three lines of 4-character counters, then groups of timer
// lines, each ended by an empty line (a second group when more than 35
// timer slots are given).
class TIURMACustProf : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TIURMACustProf, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override { crs::LoadFixedLayout(File(), *this); }
  int32_t NumPNRRetrievals() const { return numPNRRetrievals_; }
  const std::string& RetrievalTime() const { return retrievalTime_; }
  int32_t NumTimerSlots() const { return numTimerSlots_; }
  bool MAPurgePresence() const { return maPurgePresence_; }
  int32_t AirItems() const { return airItems_; }
  int32_t RemarksItems() const { return remarksItems_; }
  int32_t MAirItems() const { return mAirItems_; }
  int32_t MPTAItems() const { return mPTAItems_; }
  int32_t DAirItems() const { return dAirItems_; }
  int32_t DRemarksItems() const { return dRemarksItems_; }
  const TIURTimerRecordList& TimerRecord() const { return timerRecord_; }

 private:
  // One group of timer lines, up to an empty line or the end of the text.
  void ReadTimerGroup();
  void ReadTimerRecords();

  int32_t numPNRRetrievals_ = 0;
  std::string retrievalTime_;
  int32_t numTimerSlots_ = 0;
  bool maPurgePresence_ = false;
  int32_t airItems_ = 0, hotelItems_ = 0, tourItems_ = 0, seaItems_ = 0, carItems_ = 0, railItems_ = 0,
          insuranceItems_ = 0, otherItems_ = 0, mcoItems_ = 0, ptaItems_ = 0, busItems_ = 0, accountingLines_ = 0,
          depositLines_ = 0, ticketingAdded_ = 0, aaFacts_ = 0, names_ = 0, invoiceItems_ = 0, itineraryItems_ = 0,
          receivedItems_ = 0, phoneItems_ = 0, remarksItems_ = 0;
  int32_t mAirItems_ = 0, mHotelItems_ = 0, mTourItems_ = 0, mSeaItems_ = 0, mCarItems_ = 0, mRailItems_ = 0,
          mInsuranceItems_ = 0, mOtherItems_ = 0, mMCOItems_ = 0, mPTAItems_ = 0;
  int32_t dAirItems_ = 0, dHotelItems_ = 0, dTourItems_ = 0, dSeaItems_ = 0, dCarItems_ = 0, dRailItems_ = 0,
          dInsuranceItems_ = 0, dOtherItems_ = 0, dMCOItems_ = 0, dPTAItems_ = 0, dBUSItems_ = 0, dAccountingLines_ = 0,
          dDepositLines_ = 0, dTicketingAdded_ = 0, dAAFacts_ = 0, dNames_ = 0, dReceivedItems_ = 0, dPhoneItems_ = 0,
          dRemarksItems_ = 0;
  TIURTimerRecordList timerRecord_;
};

// What a fee's application indicator says: reissue or refund, commission
// and interline.
class TIURMAIATAApplicationIndicator : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURMAIATAApplicationIndicator, crs::TPersistent);

 public:
  char ReIssueOrRefund() const { return static_cast<char>(reIssueOrRefund_); }
  char Commission() const { return static_cast<char>(commission_); }
  char InterLine() const { return static_cast<char>(interLine_); }

 private:
  unsigned char reIssueOrRefund_ = 0, commission_ = 0, interLine_ = 0;
};

// The code of an airline fee.
class TIURMAFeeCode : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURMAFeeCode, crs::TPersistent);

 public:
  const std::string& TypeOfService() const { return typeOfService_; }
  const std::string& SubCode() const { return subCode_; }
  int32_t SysManPricedOBFee() const { return sysManPricedOBFee_; }
  const TIURMAIATAApplicationIndicator& IATAApplicationIndicator() const { return iataApplicationIndicator_; }

 private:
  std::string typeOfService_, subCode_;
  int32_t sysManPricedOBFee_ = 0;
  TIURMAIATAApplicationIndicator iataApplicationIndicator_;
};

// An airline fee of a ticket (label "MA"), one line.
class TIURMAAirlineFee : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TIURMAAirlineFee, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override { crs::LoadFixedLayout(File(), *this); }
  int32_t PassengerSequenceNumber() const { return passengerSequenceNumber_; }
  int32_t ItemNumber() const { return itemNumber_; }
  char NoChargeIndicator() const { return static_cast<char>(noChargeIndicator_); }
  const std::string& TicketNumber() const { return ticketNumber_; }
  const std::string& ValidatingCarrier() const { return validatingCarrier_; }
  const TIURMAFeeCode& FeeCode() const { return feeCode_; }
  const std::string& FeeDescription() const { return feeDescription_; }
  platform::Currency FeeAmount() const { return feeAmount_; }
  const std::string& CurrencyCode() const { return currencyCode_; }

 private:
  int32_t passengerSequenceNumber_ = 0, itemNumber_ = 0;
  unsigned char noChargeIndicator_ = 0;
  std::string ticketNumber_, validatingCarrier_;
  TIURMAFeeCode feeCode_;
  std::string feeDescription_;
  platform::Currency feeAmount_;
  std::string currencyCode_;
};

// Whether an MA record whose identifier has been read is a customer
// profitability record: "MA" and the rest of its line are shorter than 29
// characters (a longer line is an airline fee).
bool IsIURCustProfLine(std::string_view restOfLine);

// ---- MG ----

// A document number: airline code, number and check digit.
class TIURMGEMDDocumentNumber : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURMGEMDDocumentNumber, crs::TPersistent);

 public:
  const std::string& AirlineNumericCode() const { return airlineNumericCode_; }
  const std::string& DocumentNumber() const { return documentNumber_; }
  const std::string& CheckDigit() const { return checkDigit_; }

 private:
  std::string airlineNumericCode_, documentNumber_, checkDigit_;
};

// An amount in a currency.
class TIURMGEMDFare : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURMGEMDFare, crs::TPersistent);

 public:
  const std::string& CurrencyCode() const { return currencyCode_; }
  platform::Currency Amount() const { return amount_; }

 private:
  std::string currencyCode_;
  platform::Currency amount_;
};

// A tax: its code and amount.
class TIURMGEMDTax : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURMGEMDTax, crs::TPersistent);

 public:
  const std::string& TaxCode() const { return taxCode_; }
  platform::Currency Amount() const { return amount_; }
  void Set(std::string taxCode, platform::Currency amount) {
    taxCode_ = std::move(taxCode);
    amount_ = amount;
  }

 private:
  std::string taxCode_;
  platform::Currency amount_;
};

// One coupon of an electronic miscellaneous document: one line.
class TIURMGEMDCouponInformation : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURMGEMDCouponInformation, crs::TPersistent);

 public:
  int32_t CouponSequentialNumber() const { return couponSequentialNumber_; }
  platform::Currency FareAmount() const { return fareAmount_; }
  const TIURMGEMDTax& Tax() const { return tax_; }
  const std::string& NumberOfAdditionalTax() const { return numberOfAdditionalTax_; }
  const crs::TCRSDateFieldDDMMMYYYY& ServiceDate() const { return serviceDate_; }
  const crs::TCRSDateFieldDDMMMYYYY& NotValidBeforeDate() const { return notValidBeforeDate_; }
  const crs::TCRSDateFieldDDMMMYYYY& NotValidAfterDate() const { return notValidAfterDate_; }
  const std::string& RFICSubCode() const { return rficSubCode_; }
  const std::string& RFICCodeName() const { return rficCodeName_; }
  const std::string& FlightNumber() const { return flightNumber_; }
  const std::string& DepartureCityCode() const { return departureCityCode_; }
  const std::string& DestinationCityCode() const { return destinationCityCode_; }
  const crs::TCRSDateFieldDDMMMYYYY& DepartureDate() const { return departureDate_; }

 private:
  int32_t couponSequentialNumber_ = 0;
  platform::Currency fareAmount_;
  TIURMGEMDTax tax_;
  std::string numberOfAdditionalTax_;
  crs::TCRSDateFieldDDMMMYYYY serviceDate_, notValidBeforeDate_, notValidAfterDate_;
  std::string rficSubCode_, rficCodeName_, flightNumber_, departureCityCode_, departureCityCodeSpare_,
      destinationCityCode_, destinationCityCodeSpare_;
  crs::TCRSDateFieldDDMMMYYYY departureDate_;
};

// The coupons of an electronic miscellaneous document.
class TIURMGEMDCouponList : public crs::TPersistentList {
 public:
  using TItem = TIURMGEMDCouponInformation;
  TIURMGEMDCouponList() : crs::TPersistentList(TIURMGEMDCouponInformation::StaticClassInfo()) {}
  TIURMGEMDCouponInformation& Items(int index) const { return static_cast<TIURMGEMDCouponInformation&>(ItemAt(index)); }
};

// An electronic miscellaneous document (label "MG"): its line, the fare
// calculation line, a line it drops, one line per coupon and an additional
// tax line.
class TIURMGElectronicMiscellaneousDocument : public TIURIndexed {
  KESTRIN_PERSISTENT_CLASS(TIURMGElectronicMiscellaneousDocument, TIURIndexed);

 public:
  using TIURIndexed::TIURIndexed;
  const std::string& PassengerType() const { return passengerType_; }
  const crs::TCRSDateFieldDDMMMYYYY& CreationLocalDate() const { return creationLocalDate_; }
  const crs::TCRSTimeField12h24h& CreationLocalTime() const { return creationLocalTime_; }
  const std::string& ValidatingCarrierCode() const { return validatingCarrierCode_; }
  const TIURMGEMDDocumentNumber& EMDDocumentNumber() const { return emdDocumentNumber_; }
  int32_t ConjunctionTicketCount() const { return conjunctionTicketCount_; }
  const TIURMGEMDDocumentNumber& AssociateTicketNumber() const { return associateTicketNumber_; }
  const std::string& RFICCode() const { return rficCode_; }
  const std::string& TourCode() const { return tourCode_; }
  const TIURMGEMDFare& TotalFare() const { return totalFare_; }
  platform::Currency TotalTaxes() const { return totalTaxes_; }
  platform::Currency TotalCommision() const { return totalCommision_; }
  const TIURMGEMDFare& TotalEquivalentAmount() const { return totalEquivalentAmount_; }
  const std::string& FOP() const { return fop_; }
  const std::string& CreditCardNumber() const { return creditCardNumber_; }
  const std::string& CCAuthCodeType() const { return ccAuthCodeType_; }
  int32_t NumberOfCouponsThisEMD() const { return numberOfCouponsThisEMD_; }
  const std::string& FareCalculationData() const { return fareCalculationData_; }
  const TIURMGEMDCouponList& Coupons() const { return coupons_; }
  const TIURMGEMDTax& AdditionalTaxArea() const { return additionalTaxArea_; }

 private:
  // NumberOfCouponsThisEMD coupon lines, each read before it is kept.
  void ReadCoupons();
  // The additional tax line, trimmed: its first 3 characters are the tax
  // code, the next 18 the amount; an empty line leaves the tax empty. An
  // amount that is no number reads as 0 and is logged.
  void ReadAdditionalTax();

  std::string passengerType_;
  crs::TCRSDateFieldDDMMMYYYY creationLocalDate_;
  crs::TCRSTimeField12h24h creationLocalTime_;
  std::string crsId_, validatingCarrierCode_, validatingCarrierCodeSpare_;
  TIURMGEMDDocumentNumber emdDocumentNumber_;
  int32_t conjunctionTicketCount_ = 0;
  TIURMGEMDDocumentNumber associateTicketNumber_;
  std::string emdTypeIndicator_, endorsableIndicator_, commisionableIndicator_, refundIndicator_, spareIndicator_,
      segmentIndicator_, fareCalculationIndicator_, originOfTravel_, spareOriginOfTravel_, destinationOfTravel_,
      spareDestinationOfTravel_, rficCode_, tourCode_;
  TIURMGEMDFare totalFare_;
  platform::Currency totalTaxes_, totalCommision_;
  TIURMGEMDFare totalEquivalentAmount_;
  std::string fop_, creditCardCompanyCode_, creditCardCompanyCodeSpare_, creditCardNumber_, creditCardNumberSpare_,
      creditCardExpNumber_, creditCardExtendedPaymentCode_, creditCardAuthorization_, ccAuthCodeType_;
  int32_t numberOfCouponsThisEMD_ = 0;
  std::string fareCalculationData_;
  TIURMGEMDCouponList coupons_;
  TIURMGEMDTax additionalTaxArea_;
};

// ---- MX ----

// One amount of an expansion record.
class TIURMXItem : public common::ThvStreamableCollectionItem, public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURMXItem, crs::TPersistent);

 public:
  TIURMXItem() = default;
  const std::string& AmountIndicator() const { return amountIndicator_; }
  platform::Currency Amount() const { return amount_; }
  const std::string& Code() const { return code_; }
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 private:
  std::string amountIndicator_;
  platform::Currency amount_;
  std::string code_;
};

// The amounts of an expansion record.
class TIURMXItems : public crs::TCRSCollection<TIURMXItem> {
  KESTRIN_PERSISTENT_CLASS(TIURMXItems, crs::TCRSCollection<TIURMXItem>);
};

// An expansion record (label "MX"): a 3-character item number, its kind, the
// M2 record and ticket it belongs to and NoOfItems amounts, the first on its
// own line and each further one on a line of its own; one more line follows
// and is dropped (the rest of the record's line when it has no amounts).
class TIURMXExpansionRecord : public TIURIndexed {
  KESTRIN_PERSISTENT_CLASS(TIURMXExpansionRecord, TIURIndexed);

 public:
  using TIURIndexed::TIURIndexed;
  const std::string& MXType() const { return mxType_; }
  int32_t M2ItemNum() const { return m2ItemNum_; }
  const std::string& TicketNumber() const { return ticketNumber_; }
  int32_t NoOfItems() const { return noOfItems_; }
  const TIURMXItems& ItemList() const { return itemList_; }

 protected:
  bool HasWideItemNum() const override { return true; }

 private:
  // NoOfItems items, each read before the next is made.
  void ReadItems();

  std::string mxType_;
  int32_t m2ItemNum_ = 0;
  std::string ticketNumber_;
  int32_t noOfItems_ = 0;
  TIURMXItems itemList_;
};

}  // namespace kestrin::readers
