#pragma once
// IUR booking records: the shared bases of every IUR record and free-text
// decoder, the file header, the control record M0 (booking and void forms),
// the passenger record M1, the ticket record M2 with its form of payment and
// the entitlement record M4. Every record is a fixed-position text read from
// just after its two-character identifier; each class lays out its fields in
// its declaration.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "crs/crs_file.h"
#include "crs/layout_loaders.h"
#include "encoding/int_list.h"
#include "platform/currency.h"

namespace kestrin::readers {

using platform::Currency;

// True while the IUR file of section is being read back from TWPNR: the
// decoders then keep the fields the document gives, which were decoded from
// the record's text (TWPNR leaves out control characters of the text, so
// decoding it again could give other fields).
bool IURFileReadsTWPNR(const crs::TCRSBasicSection* section);

// A record with its own item number (the two characters after the identifier).
class TIURIndexed : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TIURIndexed, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  int32_t ItemNum() const { return itemNum_; }
  void LoadData() override { crs::LoadFixedLayout(File(), *this); }

 protected:
  // The item number of its two characters: the integer, 0 when none.
  virtual int32_t DecodeItemNum(std::string_view text) const;
  // True for a record whose item number is wider than two characters: it
  // reads the number in its own layout through SetItemNumText.
  virtual bool HasWideItemNum() const { return false; }
  std::string NoText() const { return {}; }
  void SetItemNumText(const std::string& text) { itemNum_ = DecodeItemNum(text); }

 private:
  int32_t itemNum_ = 0;
};

// The numbered record lists of the file.
class TIURIndexedSectionList : public crs::TCRSTypedSectionList<TIURIndexed> {
 public:
  TIURIndexed& GetItem(int index) const { return Items(index); }
};

// The base of every IUR free-text decoder.
class TIURExtended : public crs::TCRSExtended {
  KESTRIN_PERSISTENT_CLASS(TIURExtended, crs::TCRSExtended);

 public:
  using crs::TCRSExtended::TCRSExtended;

 protected:
  // What decode answers; false, with "<kind> Extract failed with: <what>
  // (Source data: <text>)" logged, when it raises.
  template <class F>
  bool GuardedExtract(std::string_view kind, const F& decode) {
    try {
      return decode();
    } catch (const std::exception& e) {
      LogFmt(crs::kCRSLoadLogLevel, "%s Extract failed with: %s (Source data: %s)", {kind, e.what(), unformatted_});
      return false;
    }
  }
};

// A free text of a kind without a decoder: kept as Unformatted only.
class TIURExtendedGeneric : public TIURExtended {
  KESTRIN_PERSISTENT_CLASS(TIURExtendedGeneric, TIURExtended);

 public:
  using TIURExtended::TIURExtended;
  // Logs "Extended Data Extract not implemented for this type"; true.
  bool Extract() override;
};

// A free text decoded into marker/data pairs.
class TIURDataListExtended : public TIURExtended {
  KESTRIN_PERSISTENT_CLASS(TIURDataListExtended, TIURExtended);

 public:
  using TIURExtended::TIURExtended;
  crs::TCRSDataRecords& DataList() { return dataList_; }
  bool Extract() override { return true; }

 private:
  crs::TCRSDataRecords dataList_;
};

// A form of payment: 0 other, 1 credit card, 2 cheque, 3 cash, 4 government request.
class TIURFOPExtended : public TIURExtended {
  KESTRIN_PERSISTENT_CLASS(TIURFOPExtended, TIURExtended);

 public:
  using TIURExtended::TIURExtended;
  // "CC" or "CX" 1, "CK" 2, "CA" 3, "GR" 4, else 0.
  virtual int32_t GetFOPCode(std::string_view code) const;
  bool Extract() override { return true; }
  int32_t FOPCode() const { return fopCode_; }
  const std::string& CCType() const { return ccType_; }
  const std::string& CCNum() const { return ccNum_; }
  const std::string& CCExp() const { return ccExp_; }
  const std::string& GRRef() const { return grRef_; }

 protected:
  int32_t fopCode_ = 0;
  std::string ccType_, ccNum_, ccExp_, grRef_;
};

// The form of payment line of an M2 record.
class TIURM2FOPExtended : public TIURFOPExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM2FOPExtended, TIURFOPExtended);

 public:
  using TIURFOPExtended::TIURFOPExtended;
  // "MR" 2, "MA" 3, "GR" 4, else 0.
  int32_t GetFOPCode(std::string_view code) const override;
  // Card type, number and expiry, or a government request reference; a
  // failure is logged and answers false, keeping what was set.
  bool Extract() override;

 private:
  void Decode();
};

// The passenger name of an M1 record, SURNAME/FORENAMES TITLE.
class TIURM1PaxNameExtended : public crs::TCRSPaxDetails {
  KESTRIN_PERSISTENT_CLASS(TIURM1PaxNameExtended, crs::TCRSPaxDetails);

 public:
  using crs::TCRSPaxDetails::TCRSPaxDetails;
  bool Extract() override;
};

// The 11 characters at the start of the file.
class TIURHeader : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TIURHeader, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override { crs::LoadFixedLayout(File(), *this, "IUR header"); }
  const std::string& OriginCode() const { return originCode_; }
  const std::string& Day() const { return day_; }
  const std::string& Month() const { return month_; }
  const std::string& Time() const { return time_; }

 private:
  std::string originCode_, day_, month_, time_;
};

// What both forms of the control record M0 share.
class TIURM0ControlDataBase : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TIURM0ControlDataBase, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override { crs::LoadFixedLayout(File(), *this); }
  char TransactionType() const { return static_cast<char>(transactionType_); }
  int32_t RevisionNum() const { return revisionNum_; }
  const std::string& CustomerBranch() const { return customerBranch_; }
  const std::string& CustomerNum() const { return customerNum_; }
  const std::string& PNRLocator() const { return pnrLocator_; }

 protected:
  std::string NoText() const { return {}; }
  void SetPNRLocator(const std::string& value) { pnrLocator_ = value; }

 private:
  unsigned char transactionType_ = 0;
  int32_t revisionNum_ = 0;
  std::string customerBranch_, customerNum_, pnrLocator_;
};

// The control record of a booking (label "M0a").
class TIURM0ControlData : public TIURM0ControlDataBase {
  KESTRIN_PERSISTENT_CLASS(TIURM0ControlData, TIURM0ControlDataBase);

 public:
  // The creation date's pivot is the file's date.
  TIURM0ControlData(crs::TCRSFile& file, std::string label);

  crs::TCRSDateFieldDDMMM& PNRCreationDate() { return pnrCreationDate_; }
  const crs::TCRSDateFieldDDMMM& PNRCreationDate() const { return pnrCreationDate_; }
  const crs::TCRSTimeField12h24h& PNRCreationTime() const { return pnrCreationTime_; }
  const crs::TCRSDateFieldDDMMM& DepartureDate() const { return departureDate_; }
  const crs::TCRSTimeField12h24h& IURCreationTime() const { return iurCreationTime_; }
  const crs::TCRSDateFieldDDMMM& IURCreationDate() const { return iurCreationDate_; }
  const std::string& BookingAgentLoc() const { return bookingAgentLoc_; }
  const std::string& BookingAgentSine() const { return bookingAgentSine_; }
  const std::string& InvAgentLoc() const { return invAgentLoc_; }
  const std::string& InvAgentSine() const { return invAgentSine_; }
  const std::string& IATANum() const { return iataNum_; }
  const std::string& OriginCityCode() const { return originCityCode_; }
  int32_t NumPassengers() const { return numPassengers_; }
  bool PrevInvoiced() const { return prevInvoiced_; }
  const std::string& TravelPolicyID() const { return travelPolicyID_; }
  const std::string& Address1_1() const { return address1_1_; }
  const std::string& Address2_5() const { return address2_5_; }
  const std::string& PhoneNo1() const { return phoneNo1_; }
  const std::string& Received() const { return received_; }

 private:
  void SetPNRCreationDateText(const std::string& text);

  std::string option7ETDNPCC_;
  bool prevInvoiced_ = false;
  std::string pnrRecordControl_, queueProcType_, invoiceNum_, iataNum_, linkPNRLocator_;
  int32_t interfaceOption_ = 0;
  bool phoneInd_ = false, entitlements_ = false, fareCalculation_ = false;
  std::string invoiceRemarks_;
  bool interfaceRemarks_ = false;
  std::string statuteMiles_, opt6Itineraries_, custProfitRecords_, miscChargeRecords_, prePaidTicketAdvice_,
      tourOrderRecords_, segmentRemarks_;
  int32_t atbIndicator_ = 0;
  std::string duplicateInterfaceInd_, bookingAgentLoc_, bookingDutyCode_, bookingAgentSine_, crtLineAddress_,
      printerARCNum_;
  crs::TCRSDateFieldDDMMM pnrCreationDate_;
  crs::TCRSTimeField12h24h pnrCreationTime_;
  std::string invAgentLoc_, invDutyCode_, invAgentSine_, branchID_;
  crs::TCRSDateFieldDDMMM departureDate_;
  std::string originCityCode_, orignCityName_, destCityCode_, destCityName_;
  int32_t numPassengers_ = 0, numTicketedPassengers_ = 0, numItinerarySegments_ = 0;
  std::string numEntitlements_, numAccountingLines_, numFareCalcLines_, numItinRemarkLines_, numInvoiceRemarkLines_,
      numInterfaceRemarkLines_, numCustProfitabilityItems_, numPhoneFields_;
  crs::TCRSTimeField12h24h iurCreationTime_;
  crs::TCRSDateFieldDDMMM iurCreationDate_;
  std::string travelPolicyID_;
  std::string address1_1_, address1_2_, address1_3_, address1_4_, address1_5_;
  std::string address2_1_, address2_2_, address2_3_, address2_4_, address2_5_;
  std::string phoneNo1_, phoneNo2_, phoneNo3_;
  std::string received_;
};

// The control record of a voided ticket (label "M0b").
class TIURM0ControlVoidData : public TIURM0ControlDataBase {
  KESTRIN_PERSISTENT_CLASS(TIURM0ControlVoidData, TIURM0ControlDataBase);

 public:
  using TIURM0ControlDataBase::TIURM0ControlDataBase;
  const std::string& TicketNum() const { return ticketNum_; }
  int32_t NumTickets() const { return numTickets_; }
  const std::string& DuplicateVoid() const { return duplicateVoid_; }
  const std::string& AuthorizationCode() const { return authorizationCode_; }

 private:
  std::string ticketNum_;
  int32_t numTickets_ = 0;
  std::string duplicateVoid_, authorizationCode_;
};

// One passenger (label "M1").
class TIURM1PaxInv : public TIURIndexed {
  KESTRIN_PERSISTENT_CLASS(TIURM1PaxInv, TIURIndexed);

 public:
  TIURM1PaxInv(crs::TCRSFile& file, std::string label)
      : TIURIndexed(file, std::move(label)), paxName_(std::make_unique<TIURM1PaxNameExtended>(this)) {}
  TIURM1PaxNameExtended& PaxName() const { return *paxName_; }
  const std::string& PassengerManNum() const { return passengerManNum_; }
  const std::string& FreqTravNum() const { return freqTravNum_; }
  int32_t NumItinerarySegments() const { return numItinerarySegments_; }
  bool TicketingName() const { return ticketingName_; }
  const std::string& NumCustProfitabilityItems() const { return numCustProfitabilityItems_; }
  const common::TIntList& M3ItemNumbers() const { return m3ItemNumbers_; }
  const common::TIntList& M5ItemNumbers() const { return m5ItemNumbers_; }
  const common::TIntList& M7ItemNumbers() const { return m7ItemNumbers_; }
  const common::TIntList& M8ItemNumbers() const { return m8ItemNumbers_; }
  const common::TIntList& M9ItemNumbers() const { return m9ItemNumbers_; }

 private:
  std::unique_ptr<TIURM1PaxNameExtended> paxName_;
  std::string passengerManNum_, freqTravNum_, freqTravMembership_;
  int32_t numItinerarySegments_ = 0;
  bool ticketingName_ = false;
  int32_t numAccountingLines_ = 0, numItineraryRemarks_ = 0, numInvoiceRemarks_ = 0, numInterfaceRemarks_ = 0;
  std::string numCustProfitabilityItems_;
  common::TIntList m3ItemNumbers_, m5ItemNumbers_, m7ItemNumbers_, m8ItemNumbers_, m9ItemNumbers_;
};

// The fare or total fare field of a ticket: a currency code and an amount
// with an optional code letter, or a text such as the words of a bulk fare.
struct TIURAmountField {
  std::string area, currencyCode;
  Currency amount;
  char code = ' ';
};
TIURAmountField DecodeIURAmountField(std::string_view field);

// A tax field of a ticket: its two-letter code and amount.
struct TIURTaxAmount {
  std::string id;
  Currency amount;
};
TIURTaxAmount DecodeIURTaxAmount(std::string_view field);

// One ticket (label "M2").
class TIURM2PaxTicket : public TIURIndexed {
  KESTRIN_PERSISTENT_CLASS(TIURM2PaxTicket, TIURIndexed);

 public:
  TIURM2PaxTicket(crs::TCRSFile& file, std::string label)
      : TIURIndexed(file, std::move(label)), fop_(std::make_unique<TIURM2FOPExtended>(this)) {}

  // The amounts with their signs applied.
  Currency Fare() const;
  Currency Tax1() const;
  Currency Tax2() const;
  Currency Tax3() const;
  Currency TotalFare() const;
  Currency EquivFare() const;
  Currency Commission() const;
  Currency Net() const;
  Currency TATax() const { return travelAgencyTax_; }

  const std::string& FareArea() const { return fareArea_; }
  const std::string& FareCurrencyCode() const { return fareCurrencyCode_; }
  Currency FareAmount() const { return fareAmount_; }
  const std::string& Tax1ID() const { return tax1ID_; }
  Currency Tax1Amount() const { return tax1Amount_; }
  const std::string& Tax2ID() const { return tax2ID_; }
  Currency Tax2Amount() const { return tax2Amount_; }
  const std::string& TotalFareArea() const { return totalFareArea_; }
  const std::string& TotalFareCurrencyCode() const { return totalFareCurrencyCode_; }
  Currency TotalFareAmount() const { return totalFareAmount_; }
  char TotalFareCode() const { return static_cast<char>(totalFareCode_); }
  bool GrossPercentage() const { return grossPercentage_; }
  Currency CommissionPercent() const { return commissionPercent_; }
  const std::string& ValidatingCarrier() const { return validatingCarrier_; }
  const std::string& TicketNumber() const { return ticketNumber_; }
  const common::TIntList& M4EntitlementNums() const { return m4EntitlementNums_; }
  const common::TIntList& M6EntitlementNums() const { return m6EntitlementNums_; }
  TIURM2FOPExtended& FOP() const { return *fop_; }
  const std::string& OriginalIssue() const { return originalIssue_; }
  const std::string& SCNforATB() const { return scnForATB_; }

 private:
  void SetFareField(const std::string& text);
  void SetTax1Field(const std::string& text);
  void SetTax2Field(const std::string& text);
  void SetTax3Field(const std::string& text);
  void SetTotalFareField(const std::string& text);
  void SetCommissionField(const std::string& text);

  std::string passengerType_, transControlNum_, internationalItinNum_, fopSSI_, ticketInd_, ticketPass_, ticketOnly_,
      boardingPass_, rpAuditorsCoupon_, passengerReceipt_, rpAgentsCoupon_, rpCreditCardForm_, invoiceDocument_,
      miniItinerary_, magneticEncoding_, contractBulkWholesale_, tktSuppression_;
  std::string fareSign_, fareArea_, fareCurrencyCode_;
  Currency fareAmount_;
  std::string tax1Sign_, tax1ID_, tax2Sign_, tax2ID_, tax3Sign_, tax3ID_;
  Currency tax1Amount_, tax2Amount_, tax3Amount_;
  std::string totalFareSign_, totalFareArea_, totalFareCurrencyCode_;
  Currency totalFareAmount_;
  unsigned char totalFareCode_ = ' ';
  std::string taxWorkArea_, equivFareSign_, equivFareCode_;
  Currency equivFareAmount_;
  bool grossPercentage_ = false;
  Currency commissionPercent_;
  std::string commissionSign_;
  Currency commissionAmount_;
  std::string netAmountSign_;
  Currency netAmount_;
  std::string canadaTktDesignator_, canadaTktTravelCode_, foreignTariff_;
  Currency travelAgencyTax_;
  std::string inclusiveTourNum_, ticketingCity_;
  bool printMiniItinerary_ = false, printCCInfo_ = false;
  std::string creditAuthorization_, fPseudoCityCode_, fAgentDutyCode_, fAgentSine_, paPseudoCityCode_, pAgentDutyCode_,
      pAgentSine_, ccAddVerification_, ccAuthorization_;
  bool multipleCCFopIndicator_ = false;
  std::string privateFareIndicator_, ccExpiryDate_;
  int32_t ccExtendedPayment_ = 0, m4RecordCount_ = 0, m6RecordCount_ = 0;
  std::string validatingCarrier_, ticketNumber_;
  int32_t conjunctionTktCount_ = 0;
  common::TIntList m4EntitlementNums_, m6EntitlementNums_;
  std::unique_ptr<TIURM2FOPExtended> fop_;
  std::string originalIssue_, exchangeIssue_, endorsements_, journey_, netRemitTkting_, etrRefundAuthorization_,
      discountCode_, scnForATB_;
};

// One fare entitlement (label "M4"). A record whose item number is not an
// integer text holds its segment: carrier, class and cities.
class TIURM4Entitlement : public TIURIndexed {
  KESTRIN_PERSISTENT_CLASS(TIURM4Entitlement, TIURIndexed);

 public:
  using TIURIndexed::TIURIndexed;
  static bool HasSegment(const crs::TPersistent& m4) {
    return static_cast<const TIURM4Entitlement&>(m4).ItemNum() == -1;
  }
  char Connection() const { return static_cast<char>(connection_); }
  const std::string& FareBasis() const { return fareBasis_; }
  Currency FareByLeg() const { return fareByLeg_; }
  const std::string& CarrierCode() const { return carrierCode_; }
  const std::string& DepartCityCode() const { return departCityCode_; }
  const std::string& ArrCityName() const { return arrCityName_; }

 protected:
  // An integer text (digits, optionally after a '-') gives its value; anything else -1.
  int32_t DecodeItemNum(std::string_view text) const override;

 private:
  std::string passengerType_;
  unsigned char connection_ = 0;
  std::string entitlementType_, notValidBefore_, notValidAfter_, status_, bagAllowance_, fareBasis_,
      manTicketDesignator_, amtrakClass_;
  Currency fareByLeg_;
  std::string elctricTktDesignator_, fareBasisCode_, expTicketDesignator_, currencyCode_, carrierCode_, classService_,
      departCityCode_, departCityName_, arrCityCode_, arrCityName_;
};

}  // namespace kestrin::readers
