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
  KESTRIN_PERSISTENT(TIURRemarkBase, TIURIndexed) { p.String("Remark", &TIURRemarkBase::remark_).Rest().KeepBlanks(); }

 public:
  using TIURIndexed::TIURIndexed;
  const std::string& Remark() const { return remark_; }

 private:
  std::string remark_;
};

// An itinerary remark (label "M7").
class TIURM7ItinRem : public TIURRemarkBase {
  KESTRIN_PERSISTENT(TIURM7ItinRem, TIURRemarkBase) {}

 public:
  using TIURRemarkBase::TIURRemarkBase;
};

// An invoice remark (label "M8").
class TIURM8InvRem : public TIURRemarkBase {
  KESTRIN_PERSISTENT(TIURM8InvRem, TIURRemarkBase) {}

 public:
  using TIURRemarkBase::TIURRemarkBase;
};

// An interface remark (label "M9").
class TIURM9IntRem : public TIURRemarkBase {
  KESTRIN_PERSISTENT(TIURM9IntRem, TIURRemarkBase) {}

 public:
  using TIURRemarkBase::TIURRemarkBase;
};

// A remark of one itinerary segment (label "ME"): the M3 item number it
// belongs to, then the rest of the line.
class TIURMESegRem : public crs::TCRSSection {
  KESTRIN_PERSISTENT(TIURMESegRem, crs::TCRSSection) {
    p.Integer("M3ItemNum", &TIURMESegRem::m3ItemNum_).Fixed(2);
    p.String("ItineraryRemarks", &TIURMESegRem::itineraryRemarks_).Rest().KeepBlanks();
  }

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
  KESTRIN_PERSISTENT(TIURMFPassengerEmailDeliveryAddress, TIURIndexed) {
    using C = TIURMFPassengerEmailDeliveryAddress;
    p.String("EmailAddress", &C::emailAddress_).Rest().Convert(WithoutHashes);
    p.Object("DeliveryAddress", &C::deliveryAddress_);
  }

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
  KESTRIN_PERSISTENT(TIURListingObject, TIURIndexed) {
    using C = TIURListingObject;
    p.String("AssocPax", &C::assocPax_).FixedRaw(2);
    p.Object("DataList", &C::dataList_);
    p.Call(+[](crs::TPersistent& o) { static_cast<C&>(o).ReadListingItems(); });
  }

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
  KESTRIN_PERSISTENT(TIURTimerRecord, crs::TPersistent) {}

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
  KESTRIN_PERSISTENT(TIURMACustProf, crs::TCRSSection) {
    using C = TIURMACustProf;
    p.Integer("NumPNRRetrievals", &C::numPNRRetrievals_).Fixed(4);
    p.String("RetrievalTime", &C::retrievalTime_).FixedRaw(10);
    p.Integer("NumTimerSlots", &C::numTimerSlots_).Fixed(2);
    p.Boolean("MAPurgePresence", &C::maPurgePresence_).Fixed(1);
    p.SkipLine();
    p.Integer("AirItems", &C::airItems_).Fixed(4);
    p.Integer("HotelItems", &C::hotelItems_).Fixed(4);
    p.Integer("TourItems", &C::tourItems_).Fixed(4);
    p.Integer("SeaItems", &C::seaItems_).Fixed(4);
    p.Integer("CarItems", &C::carItems_).Fixed(4);
    p.Integer("RailItems", &C::railItems_).Fixed(4);
    p.Integer("InsuranceItems", &C::insuranceItems_).Fixed(4);
    p.Integer("OtherItems", &C::otherItems_).Fixed(4);
    p.Integer("MCOItems", &C::mcoItems_).Fixed(4);
    p.Integer("PTAItems", &C::ptaItems_).Fixed(4);
    p.Integer("BUSItems", &C::busItems_).Fixed(4);
    p.Integer("AccountingLines", &C::accountingLines_).Fixed(4);
    p.Integer("DepositLines", &C::depositLines_).Fixed(4);
    p.Integer("TicketingAdded", &C::ticketingAdded_).Fixed(4);
    p.Integer("AAFacts", &C::aaFacts_).Fixed(4);
    p.Integer("Names", &C::names_).Fixed(4);
    p.Integer("InvoiceItems", &C::invoiceItems_).Fixed(4);
    p.Integer("ItineraryItems", &C::itineraryItems_).Fixed(4);
    p.Integer("ReceivedItems", &C::receivedItems_).Fixed(4);
    p.Integer("PhoneItems", &C::phoneItems_).Fixed(4);
    p.Integer("RemarksItems", &C::remarksItems_).Fixed(4);
    p.SkipLine();
    p.Integer("MAirItems", &C::mAirItems_).Fixed(4);
    p.Integer("MHotelItems", &C::mHotelItems_).Fixed(4);
    p.Integer("MTourItems", &C::mTourItems_).Fixed(4);
    p.Integer("MSeaItems", &C::mSeaItems_).Fixed(4);
    p.Integer("MCarItems", &C::mCarItems_).Fixed(4);
    p.Integer("MRailItems", &C::mRailItems_).Fixed(4);
    p.Integer("MInsuranceItems", &C::mInsuranceItems_).Fixed(4);
    p.Integer("MOtherItems", &C::mOtherItems_).Fixed(4);
    p.Integer("MMCOItems", &C::mMCOItems_).Fixed(4);
    p.Integer("MPTAItems", &C::mPTAItems_).Fixed(4);
    p.SkipLine();
    p.Integer("DAirItems", &C::dAirItems_).Fixed(4);
    p.Integer("DHotelItems", &C::dHotelItems_).Fixed(4);
    p.Integer("DTourItems", &C::dTourItems_).Fixed(4);
    p.Integer("DSeaItems", &C::dSeaItems_).Fixed(4);
    p.Integer("DCarItems", &C::dCarItems_).Fixed(4);
    p.Integer("DRailItems", &C::dRailItems_).Fixed(4);
    p.Integer("DInsuranceItems", &C::dInsuranceItems_).Fixed(4);
    p.Integer("DOtherItems", &C::dOtherItems_).Fixed(4);
    p.Integer("DMCOItems", &C::dMCOItems_).Fixed(4);
    p.Integer("DPTAItems", &C::dPTAItems_).Fixed(4);
    p.Integer("DBUSItems", &C::dBUSItems_).Fixed(4);
    p.Integer("DAccountingLines", &C::dAccountingLines_).Fixed(4);
    p.Integer("DDepositLines", &C::dDepositLines_).Fixed(4);
    p.Integer("DTicketingAdded", &C::dTicketingAdded_).Fixed(4);
    p.Integer("DAAFacts", &C::dAAFacts_).Fixed(4);
    p.Integer("DNames", &C::dNames_).Fixed(4);
    p.Integer("DReceivedItems", &C::dReceivedItems_).Fixed(4);
    p.Integer("DPhoneItems", &C::dPhoneItems_).Fixed(4);
    p.Integer("DRemarksItems", &C::dRemarksItems_).Fixed(4);
    p.SkipLine();
    p.Object("TimerRecord", &C::timerRecord_);
    p.Call(+[](crs::TPersistent& o) { static_cast<C&>(o).ReadTimerRecords(); });
  }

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
  KESTRIN_PERSISTENT(TIURMAIATAApplicationIndicator, crs::TPersistent) {
    using C = TIURMAIATAApplicationIndicator;
    p.Char("ReIssueOrRefund", &C::reIssueOrRefund_);
    p.Char("Commission", &C::commission_);
    p.Char("InterLine", &C::interLine_);
  }

 public:
  char ReIssueOrRefund() const { return static_cast<char>(reIssueOrRefund_); }
  char Commission() const { return static_cast<char>(commission_); }
  char InterLine() const { return static_cast<char>(interLine_); }

 private:
  unsigned char reIssueOrRefund_ = 0, commission_ = 0, interLine_ = 0;
};

// The code of an airline fee.
class TIURMAFeeCode : public crs::TPersistent {
  KESTRIN_PERSISTENT(TIURMAFeeCode, crs::TPersistent) {
    using C = TIURMAFeeCode;
    p.String("TypeOfService", &C::typeOfService_);
    p.String("SubCode", &C::subCode_);
    p.Integer("SysManPricedOBFee", &C::sysManPricedOBFee_);
    p.Object("IATAApplicationIndicator", &C::iataApplicationIndicator_);
  }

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
  KESTRIN_PERSISTENT(TIURMAAirlineFee, crs::TCRSSection) {
    using C = TIURMAAirlineFee;
    p.Integer("PassengerSequenceNumber", &C::passengerSequenceNumber_).Fixed(2);
    p.Integer("ItemNumber", &C::itemNumber_).Fixed(2);
    p.Char("NoChargeIndicator", &C::noChargeIndicator_).Fixed(1);
    p.String("TicketNumber", &C::ticketNumber_).FixedRaw(13);
    p.String("ValidatingCarrier", &C::validatingCarrier_).FixedRaw(3);
    auto feeCode = p.Object("FeeCode", &C::feeCode_);
    feeCode.FixedRaw(2).Into("TypeOfService");
    feeCode.FixedRaw(3).Into("SubCode");
    p.Skip(3);
    feeCode.Fixed(1).Into("SysManPricedOBFee");
    feeCode.Fixed(1).Into("IATAApplicationIndicator.ReIssueOrRefund");
    feeCode.Fixed(1).Into("IATAApplicationIndicator.Commission");
    feeCode.Fixed(1).Into("IATAApplicationIndicator.InterLine");
    p.Skip(2);
    p.String("FeeDescription", &C::feeDescription_).FixedRaw(25);
    p.Skip(3);
    p.Currency("FeeAmount", &C::feeAmount_).Fixed(11);
    p.String("CurrencyCode", &C::currencyCode_).FixedRaw(3);
    p.SkipLine();
  }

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
  KESTRIN_PERSISTENT(TIURMGEMDDocumentNumber, crs::TPersistent) {
    using C = TIURMGEMDDocumentNumber;
    p.String("AirlineNumericCode", &C::airlineNumericCode_);
    p.String("DocumentNumber", &C::documentNumber_);
    p.String("CheckDigit", &C::checkDigit_);
  }

 public:
  const std::string& AirlineNumericCode() const { return airlineNumericCode_; }
  const std::string& DocumentNumber() const { return documentNumber_; }
  const std::string& CheckDigit() const { return checkDigit_; }

 private:
  std::string airlineNumericCode_, documentNumber_, checkDigit_;
};

// An amount in a currency.
class TIURMGEMDFare : public crs::TPersistent {
  KESTRIN_PERSISTENT(TIURMGEMDFare, crs::TPersistent) {
    p.String("CurrencyCode", &TIURMGEMDFare::currencyCode_);
    p.Currency("Amount", &TIURMGEMDFare::amount_);
  }

 public:
  const std::string& CurrencyCode() const { return currencyCode_; }
  platform::Currency Amount() const { return amount_; }

 private:
  std::string currencyCode_;
  platform::Currency amount_;
};

// A tax: its code and amount.
class TIURMGEMDTax : public crs::TPersistent {
  KESTRIN_PERSISTENT(TIURMGEMDTax, crs::TPersistent) {
    p.String("TaxCode", &TIURMGEMDTax::taxCode_);
    p.Currency("Amount", &TIURMGEMDTax::amount_);
  }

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
  KESTRIN_PERSISTENT(TIURMGEMDCouponInformation, crs::TPersistent) {
    using C = TIURMGEMDCouponInformation;
    p.Integer("CouponSequentialNumber", &C::couponSequentialNumber_).Fixed(2);
    p.Currency("FareAmount", &C::fareAmount_).Fixed(18);
    p.Object("Tax", &C::tax_).FixedRaw(3).Into("TaxCode").Fixed(18).Into("Amount");
    p.String("NumberOfAdditionalTax", &C::numberOfAdditionalTax_).FixedRaw(2);
    p.Object("ServiceDate", &C::serviceDate_).Fixed(9);
    p.Object("NotValidBeforeDate", &C::notValidBeforeDate_).Fixed(9);
    p.Object("NotValidAfterDate", &C::notValidAfterDate_).Fixed(9);
    p.String("RFICSubCode", &C::rficSubCode_).FixedRaw(3);
    p.String("RFICCodeName", &C::rficCodeName_).FixedRaw(50);
    p.String("FlightNumber", &C::flightNumber_).FixedRaw(5);
    p.String("DepartureCityCode", &C::departureCityCode_).FixedRaw(3);
    p.String("DepartureCityCodeSpare", &C::departureCityCodeSpare_).FixedRaw(2);
    p.String("DestinationCityCode", &C::destinationCityCode_).FixedRaw(3);
    p.String("DestinationCityCodeSpare", &C::destinationCityCodeSpare_).FixedRaw(2);
    p.Object("DepartureDate", &C::departureDate_).Fixed(9);
    p.SkipLine();
  }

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
  KESTRIN_PERSISTENT(TIURMGElectronicMiscellaneousDocument, TIURIndexed) {
    using C = TIURMGElectronicMiscellaneousDocument;
    p.String("PassengerType", &C::passengerType_).FixedRaw(3);
    p.Object("CreationLocalDate", &C::creationLocalDate_).Fixed(9);
    p.Object("CreationLocalTime", &C::creationLocalTime_).Fixed(4);
    p.String("CRSId", &C::crsId_).FixedRaw(2);
    p.String("ValidatingCarrierCode", &C::validatingCarrierCode_).FixedRaw(2);
    p.String("ValidatingCarrierCodeSpare", &C::validatingCarrierCodeSpare_).FixedRaw(1);
    p.Object("EMDDocumentNumber", &C::emdDocumentNumber_)
        .FixedRaw(3)
        .Into("AirlineNumericCode")
        .FixedRaw(10)
        .Into("DocumentNumber")
        .FixedRaw(1)
        .Into("CheckDigit");
    p.Integer("ConjunctionTicketCount", &C::conjunctionTicketCount_).Fixed(1);
    p.Object("AssociateTicketNumber", &C::associateTicketNumber_)
        .FixedRaw(3)
        .Into("AirlineNumericCode")
        .FixedRaw(10)
        .Into("DocumentNumber")
        .FixedRaw(1)
        .Into("CheckDigit");
    p.String("EMDTypeIndicator", &C::emdTypeIndicator_).FixedRaw(1);
    p.String("EndorsableIndicator", &C::endorsableIndicator_).FixedRaw(1);
    p.String("CommisionableIndicator", &C::commisionableIndicator_).FixedRaw(1);
    p.String("RefundIndicator", &C::refundIndicator_).FixedRaw(1);
    p.String("SpareIndicator", &C::spareIndicator_).FixedRaw(1);
    p.String("SegmentIndicator", &C::segmentIndicator_).FixedRaw(1);
    p.String("FareCalculationIndicator", &C::fareCalculationIndicator_).FixedRaw(1);
    p.String("OriginOfTravel", &C::originOfTravel_).FixedRaw(3);
    p.String("SpareOriginOfTravel", &C::spareOriginOfTravel_).FixedRaw(2);
    p.String("DestinationOfTravel", &C::destinationOfTravel_).FixedRaw(3);
    p.String("SpareDestinationOfTravel", &C::spareDestinationOfTravel_).FixedRaw(2);
    p.String("RFICCode", &C::rficCode_).FixedRaw(2);
    p.String("TourCode", &C::tourCode_).FixedRaw(15);
    p.Object("TotalFare", &C::totalFare_).FixedRaw(3).Into("CurrencyCode").Fixed(18).Into("Amount");
    p.Currency("TotalTaxes", &C::totalTaxes_).Fixed(18);
    p.Currency("TotalCommision", &C::totalCommision_).Fixed(18);
    p.Object("TotalEquivalentAmount", &C::totalEquivalentAmount_)
        .FixedRaw(3)
        .Into("CurrencyCode")
        .Fixed(18)
        .Into("Amount");
    p.String("FOP", &C::fop_).FixedRaw(2);
    p.String("CreditCardCompanyCode", &C::creditCardCompanyCode_).FixedRaw(2);
    p.String("CreditCardCompanyCodeSpare", &C::creditCardCompanyCodeSpare_).FixedRaw(1);
    p.String("CreditCardNumber", &C::creditCardNumber_).FixedRaw(18);
    p.String("CreditCardNumberSpare", &C::creditCardNumberSpare_).FixedRaw(4);
    p.String("CreditCardExpNumber", &C::creditCardExpNumber_).FixedRaw(4);
    p.String("CreditCardExtendedPaymentCode", &C::creditCardExtendedPaymentCode_).FixedRaw(4);
    p.String("CreditCardAuthorization", &C::creditCardAuthorization_).FixedRaw(9);
    p.String("CCAuthCodeType", &C::ccAuthCodeType_).FixedRaw(1);
    p.Skip(26);
    p.Integer("NumberOfCouponsThisEMD", &C::numberOfCouponsThisEMD_).Fixed(2);
    p.SkipLine();
    p.String("FareCalculationData", &C::fareCalculationData_).Rest().KeepBlanks();
    p.SkipLine();
    p.Object("Coupons", &C::coupons_);
    p.Call(+[](crs::TPersistent& o) { static_cast<C&>(o).ReadCoupons(); });
    p.Object("AdditionalTaxArea", &C::additionalTaxArea_);
    p.Call(+[](crs::TPersistent& o) { static_cast<C&>(o).ReadAdditionalTax(); });
  }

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
  KESTRIN_PERSISTENT(TIURMXItem, crs::TPersistent) {
    using C = TIURMXItem;
    p.Skip(2);
    p.String("AmountIndicator", &C::amountIndicator_).Fixed(2);
    p.Currency("Amount", &C::amount_).Fixed(11);
    p.String("Code", &C::code_).Fixed(3);
    p.SkipLine();
  }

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
  KESTRIN_PERSISTENT(TIURMXItems, crs::TCRSCollection<TIURMXItem>) {}
};

// An expansion record (label "MX"): a 3-character item number, its kind, the
// M2 record and ticket it belongs to and NoOfItems amounts, the first on its
// own line and each further one on a line of its own; one more line follows
// and is dropped (the rest of the record's line when it has no amounts).
class TIURMXExpansionRecord : public TIURIndexed {
  KESTRIN_PERSISTENT(TIURMXExpansionRecord, TIURIndexed) {
    using C = TIURMXExpansionRecord;
    p.String("WideItemNumText", &C::NoText, &C::SetItemNumText).FixedRaw(3).NotStored();
    p.String("MXType", &C::mxType_).FixedRaw(2);
    p.Integer("M2ItemNum", &C::m2ItemNum_).Fixed(2);
    p.String("TicketNumber", &C::ticketNumber_).FixedRaw(14);
    p.Integer("NoOfItems", &C::noOfItems_).Fixed(3);
    p.Object("ItemList", &C::itemList_);
    p.Call(+[](crs::TPersistent& o) { static_cast<C&>(o).ReadItems(); });
    p.SkipLine();
  }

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
