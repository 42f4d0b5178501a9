#pragma once
// MIR booking records (and their Apollo variant): a "T5" header of six
// lines, then sections that each begin at the start of a line with a
// three-character label. The file is read as one character stream: fixed
// widths run on across line ends, and labels are recognised in any letter
// case as soon as their characters have been read.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crs/crs_file.h"
#include "crs/file_factory.h"
#include "crs/pnr_attribute_extractor.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "readers/mir_dispatch.h"
#include "readers/reader_registration.h"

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

// One exchanged ticket book: its number and coupon information.
class TMIRTicketBookItem : public common::ThvStreamableCollectionItem, public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TMIRTicketBookItem, crs::TPersistent);

 public:
  const std::string& ExchangeTicketNumber() const { return exchangeTicketNumber_; }
  const std::string& ExchangeTicketCouponInfo() const { return exchangeTicketCouponInfo_; }
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 private:
  std::string exchangeTicketNumber_, exchangeTicketCouponInfo_;
};

class TMIRTicketBooks : public crs::TCRSCollection<TMIRTicketBookItem> {
  KESTRIN_PERSISTENT_CLASS(TMIRTicketBooks, crs::TCRSCollection<TMIRTicketBookItem>);
};

// One coupon-exchange line of a GCS ticket exchange.
class TMIRCouponExchangeItem : public common::ThvStreamableCollectionItem, public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TMIRCouponExchangeItem, crs::TPersistent);

 public:
  const TMIRTaxes& Taxes() const { return taxes_; }
  const std::string& ExchangeTicketCurrency() const { return exchangeTicketCurrency_; }
  platform::Currency ExchangeTicketAmount() const { return exchangeTicketAmount_; }
  const std::string& OriginalIATA() const { return originalIATA_; }
  const std::string& OriginalTicketNum() const { return originalTicketNum_; }
  platform::Currency ExchangeTicketTotalAmount() const { return exchangeTicketTotalAmount_; }
  platform::Currency RefundAddCollectAmount() const { return refundAddCollectAmount_; }
  // Fills the item from a trimmed coupon-exchange line of exactly 107
  // characters (any other length leaves it empty). Raises
  // platform::EConvertError for an amount that does not convert.
  void Decode(std::string_view line);
  // Completes the item from a trimmed "OI:" line of exactly 31 characters.
  void DecodeOriginal(std::string_view line);
  void LoadFromStream(common::ThvStreamInt&) override {}
  void SaveToStream(common::ThvStreamInt&) override {}

 private:
  std::string exchangeTicketCurrency_;
  platform::Currency exchangeTicketAmount_;
  TMIRTaxes taxes_;
  std::string originalIATA_, originalTicketNum_;
  platform::Currency exchangeTicketTotalAmount_, refundAddCollectAmount_;
};

class TMIRCouponExchanges : public crs::TCRSCollection<TMIRCouponExchangeItem> {
  KESTRIN_PERSISTENT_CLASS(TMIRCouponExchanges, crs::TCRSCollection<TMIRCouponExchangeItem>);
};

// The "T5" header: six lines, columns counted from the label.
class TMIRHeader : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRHeader, crs::TCRSSection);

 public:
  explicit TMIRHeader(crs::TCRSFile& file, const std::string& label = "T5") : crs::TCRSSection(file, label) {}
  void LoadData() override;

  const std::string& BasicId() const { return SectionLabel(); }
  const std::string& TransmittingSystem() const { return transmittingSystem_; }
  const std::string& RecordLocator() const { return recordLocator_; }
  const std::string& TicketingCommandUsed() const { return ticketingCommandUsed_; }
  int32_t CurrencyDecimals() const { return currencyDecimals_; }
  platform::Currency PartyFare() const { return partyFare_; }
  platform::Currency FirstTaxAmount() const { return firstTaxAmount_; }
  platform::Currency CommissionRate() const { return commissionRate_; }
  const std::string& TourCode() const { return tourCode_; }
  const std::string& OutputGTID() const { return outputGTID_; }
  const std::string& HomePseudoCityCode() const { return homePseudoCityCode_; }
  int32_t PNRNumChanges() const { return pnrNumChanges_; }
  int32_t NumLeisureItems() const { return numLeisureItems_; }
  bool AutomaticOtherAirline() const { return automaticOtherAirline_; }
  bool ServiceBureau() const { return serviceBureau_; }
  const std::string& BookingAgentSign() const { return bookingAgentSign_; }
  const std::string& TicketingAgentSign() const { return ticketingAgentSign_; }
  const TMIRDateTime& MIRCreationDate() const { return mirCreationDate_; }
  const TMIRDateTime& FirstTravel() const { return firstTravel_; }
  const TMIRDateTime& PNRCreationDate() const { return pnrCreationDate_; }
  const TMIRDateTime& PNRLastChangedDate() const { return pnrLastChangedDate_; }

 private:
  std::string transmittingSystem_, iataAccountingCode_;
  int32_t mirType_ = 0, recordSize_ = 0, recordSeqNum_ = 0;
  TMIRDateTime mirCreationDate_;
  std::string airlineCode_, airlineNumber_, airlineName_;
  TMIRDateTime firstTravel_;
  std::string inputGTID_, outputGTID_;
  std::string bookingAgencyAccount_, ticketingAgencyAccount_, agencyAccount_, recordLocator_, originatingRecordLocator_,
      otherAirlineCode_;
  bool automaticOtherAirline_ = false;
  std::string bookingAgentSign_;
  bool serviceBureau_ = false;
  std::string ticketingAgentSign_, agentDutyCode_;
  TMIRDateTime pnrCreationDate_;
  int32_t pnrHandlingTime_ = 0;
  TMIRDateTime pnrLastChangedDate_;
  int32_t pnrNumChanges_ = 0;
  std::string partyFareCurrency_;
  platform::Currency partyFare_;
  int32_t currencyDecimals_ = 0;
  std::string currencyCode_;
  platform::Currency firstTaxAmount_;
  std::string firstTaxCode_;
  platform::Currency secondTaxAmount_;
  std::string secondTaxCode_;
  platform::Currency thirdTaxAmount_;
  std::string thirdTaxCode_;
  platform::Currency fourthTaxAmount_;
  std::string fourthTaxCode_;
  platform::Currency fifthTaxAmount_;
  std::string fifthTaxCode_;
  platform::Currency commissionAmount_, commissionRate_;
  std::string tourCode_;
  bool retransmission_ = false, manualPricing_ = false, globalFaresPricing_ = false, fareBasisAll_ = false,
       stpTicketIssued_ = false;
  int32_t atbIndicator_ = 0;
  bool exchangeTicketInfo_ = false, conjunctionRequired_ = false, fareConstructionInfo_ = false;
  std::string seatInfo_;
  bool tinsDataPresent_ = false;
  std::string ticketingCommandUsed_;
  int32_t sitiSoto_ = 0;
  bool travelAdvisoryExists_ = false, groupManagerData_ = false, directBooked_ = false, domesticIndicator_ = false;
  std::string platingCarrierCode_, agencyIsoCountry_, dualMIRIndicator_, senderTargetIndicator_, pseudoCityCode_;
  int32_t dualMIRSequence_ = 0;
  std::string dualMIRGTID_, stpIdentifier_, hostPseudoCityCode_, homePseudoCityCode_;
  int32_t numCustomerRemarks_ = 0, numCorporateNames_ = 0, numPassengerItems_ = 0, numFreqFlyerItems_ = 0,
          numPricedSegments_ = 0, numNonpricedSegments_ = 0, numSeatDataItems_ = 0, numFareSections_ = 0,
          numTicketExchange_ = 0, numFOPItems_ = 0, numPhoneItems_ = 0, numAddressItems_ = 0, numTicketRemarks_ = 0,
          numAssociatedRemarks_ = 0, numAuxiliarySegments_ = 0, numLeisureItems_ = 0;
};

// A00: a customer remark, the rest of the line.
class TMIRCustomerRemark : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRCustomerRemark, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& CustomerRemark() const { return customerRemark_; }

 private:
  std::string customerRemark_;
};

// A01: a corporate name, the rest of the line.
class TMIRCorporateName : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRCorporateName, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& CorporateName() const { return corporateName_; }

 private:
  std::string corporateName_;
};

// A02: a passenger, with an optional line of keyed items.
class TMIRPassenger : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRPassenger, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const TMIRPaxNameExtended& PaxName() const { return paxName_; }
  const std::string& TicketNumber() const { return ticketNumber_; }
  const std::string& InvoiceNumber() const { return invoiceNumber_; }
  const std::string& NameFieldRemarks() const { return nameFieldRemarks_; }
  const std::string& Title() const { return title_; }
  int32_t Age() const { return age_; }
  const std::string& Gender() const { return gender_; }
  bool PrefersSmoking() const { return prefersSmoking_; }
  const std::string& CountryCode() const { return countryCode_; }
  const std::string& PassportNumber() const { return passportNumber_; }
  platform::TDateTime PassportExpires() const { return passportExpires_; }
  int32_t DocumentsIssued() const { return documentsIssued_; }
  const std::string& StockControlNumber() const { return stockControlNumber_; }

 private:
  int32_t numberOnItinerary_ = 0;
  TMIRPaxNameExtended paxName_{this};
  std::string transactionNumber_;
  int32_t yearIndicator_ = 0;
  std::string ticketNumber_;
  int32_t numTicketBooks_ = 0;
  std::string invoiceNumber_, passengerId_;
  int32_t passengerFareItem_ = 0, passengerExchangeItem_ = 0;
  std::string nameFieldRemarks_, title_;
  int32_t age_ = 0;
  std::string gender_;
  bool prefersSmoking_ = false;
  std::string countryCode_, passportNumber_;
  platform::TDateTime passportExpires_ = 0;
  int32_t documentsIssued_ = 0;
  std::string stockControlNumber_;
};

// A03: a frequent-flyer number.
class TMIRFrequentFlyer : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRFrequentFlyer, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& FFNumber() const { return ffNumber_; }

 private:
  std::string passengerName_, carrierCode_, ffNumber_;
};

// The base of every itinerary section.
class TMIRItinerarySegment : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRItinerarySegment, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  int32_t ItineraryNumber() const { return itineraryNumber_; }

 protected:
  // Whether the section's line begins with its itinerary number.
  virtual bool ItineraryNumberInLine() const { return true; }

  int32_t itineraryNumber_ = 0;

 private:
  static bool NumberInLine(const crs::TPersistent& object) {
    return static_cast<const TMIRItinerarySegment&>(object).ItineraryNumberInLine();
  }
};

// The common part of air and waitlisted segments.
class TMIRBaseSegment : public TMIRItinerarySegment {
  KESTRIN_PERSISTENT_CLASS(TMIRBaseSegment, TMIRItinerarySegment);

 public:
  using TMIRItinerarySegment::TMIRItinerarySegment;
  const std::string& AirlineCode() const { return airlineCode_; }
  const std::string& FlightNumber() const { return flightNumber_; }
  int32_t NextDayArrival() const { return nextDayArrival_; }
  const std::string& MealCodes() const { return mealCodes_; }
  const std::string& StopOver() const { return stopOver_; }

 protected:
  std::string airlineCode_, airlineNumber_, airlineName_, flightNumber_, classOfService_, status_, departureDate_,
      departureTime_, arrivalTime_;
  int32_t nextDayArrival_ = 0;
  std::string originCityCode_, originCityName_, destCityCode_, destCityName_, mealCodes_, stopOver_;
};

// A04: an air segment, with keyed items after its fixed part.
class TMIRAirSegment : public TMIRBaseSegment {
  KESTRIN_PERSISTENT_CLASS(TMIRAirSegment, TMIRBaseSegment);

 public:
  using TMIRBaseSegment::TMIRBaseSegment;
  void LoadData() override;
  bool Domestic() const { return domestic_; }
  const std::string& InterCityCode() const { return interCityCode_; }
  int32_t InterNextDayArrival() const { return interNextDayArrival_; }
  const std::string& GroupRecordLocator() const { return groupRecordLocator_; }
  bool Ticketed() const { return ticketed_; }
  int32_t SegmentJourneyTime() const { return segmentJourneyTime_; }

 private:
  bool domestic_ = false, printSeatData_ = false;
  int32_t numberOfStops_ = 0;
  std::string baggageAllowance_, aircraftType_, departureTerminal_;
  int32_t nauticalMiles_ = 0;
  std::string flightCoupon_;
  int32_t segmentId_ = 0;
  std::string interCityCode_, interCityName_;
  int32_t interNextDayArrival_ = 0;
  std::string interDepartureTime_, groupRecordLocator_, affiliatedCarrier_;
  int32_t frequentFlyerMiles_ = 0;
  bool ticketed_ = false;
  int32_t segmentJourneyTime_ = 0;
};

// A05: a waitlisted segment.
class TMIRWaitlistedSegment : public TMIRBaseSegment {
  KESTRIN_PERSISTENT_CLASS(TMIRWaitlistedSegment, TMIRBaseSegment);

 public:
  using TMIRBaseSegment::TMIRBaseSegment;
};

// A07: a fare value with its taxes.
class TMIRFareValue : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRFareValue, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  bool NetRemit() const { return netRemit_; }
  platform::Currency NetRemitAmount() const { return netRemitAmount_; }
  const std::string& TaxCurrency() const { return taxCurrency_; }
  platform::Currency Tax1() const { return tax1_; }
  const std::string& Tax1ID() const { return tax1ID_; }
  const TMIRTaxes& IndividualTaxes() const { return individualTaxes_; }
  // Tax1 to Tax5 added up.
  platform::Currency TaxTotal() const { return tax1_ + tax2_ + tax3_ + tax4_ + tax5_; }

 private:
  static void ReadNetRemitAndTaxCurrency(crs::TPersistent& object);
  static void ReadTaxes(crs::TPersistent& object);
  static bool HasTaxLine(const crs::TPersistent& object);

  int32_t fareSection_ = 0;
  std::string baseFareCurrency_;
  platform::Currency baseFare_;
  std::string totalCurrency_;
  platform::Currency totalAmount_;
  std::string equivalentCurrency_;
  platform::Currency equivalentAmount_;
  bool netRemit_ = false;
  platform::Currency netRemitAmount_;
  std::string taxCurrency_;
  platform::Currency tax1_, tax2_, tax3_, tax4_, tax5_;
  std::string tax1ID_, tax2ID_, tax3ID_, tax4ID_, tax5ID_;
  std::string pfcTaxes_;
  TMIRTaxes individualTaxes_;
  bool taxLine_ = false;  // while loading: a tax line follows
};

// A08: a fare basis.
class TMIRFareBasis : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRFareBasis, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& FareBasisCode() const { return fareBasisCode_; }
  const std::string& Endorsement() const { return endorsement_; }

 private:
  int32_t fareSection_ = 0, itineraryNumber_ = 0;
  std::string fareBasisCode_;
  platform::Currency segmentValue_;
  std::string notValidBefore_, notValidAfter_, ticketDesignator_, endorsement_;
};

// A09: a fare construction of up to six lines.
class TMIRFareConstruction : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRFareConstruction, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& FirstLine() const { return firstLine_; }
  const std::string& SecondLine() const { return secondLine_; }
  const std::string& VATAmount() const { return vatAmount_; }

 private:
  int32_t fareSectionId_ = 0, fareType_ = 0;
  std::string firstLine_, secondLine_, thirdLine_, fourthLine_, fifthLine_, vatAmount_;
};

// A10: a ticket exchange; its layout depends on the file's variant.
class TMIRTicketExchange : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRTicketExchange, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  int32_t PassengerNumber() const { return passengerNumber_; }
  const std::string& TypeOfExchange() const { return typeOfExchange_; }
  virtual int32_t GetNumTicketBooks() const { return numTicketBooks_; }
  void SetNumTicketBooks(int32_t value) { numTicketBooks_ = value; }
  const TMIRDateTime& OriginalIssueDate() const { return originalIssueDate_; }

 protected:
  int32_t passengerNumber_ = 0;
  std::string typeOfExchange_;
  int32_t numTicketBooks_ = 0;
  TMIRDateTime originalIssueDate_;
};

// A10 of an Apollo file: three lines.
class TMIRTicketExchangeAPO : public TMIRTicketExchange {
  KESTRIN_PERSISTENT_CLASS(TMIRTicketExchangeAPO, TMIRTicketExchange);

 public:
  using TMIRTicketExchange::TMIRTicketExchange;
  const std::string& OriginalTicketNum() const { return originalTicketNum_; }
  const std::string& PenaltyChangeFee() const { return penaltyChangeFee_; }
  const TMIRTaxes& Taxes() const { return taxes_; }
  const std::string& RefundAddCollectAmount() const { return refundAddCollectAmount_; }
  const std::string& DocumentNumber() const { return documentNumber_; }
  // Adds the 13-character tax entries of text (see the reader's notes).
  // Raises platform::EConvertError for an amount that does not convert.
  void DecodeTaxes(std::string_view text);

 private:
  static void ReadTaxes(crs::TPersistent& object);
  static void ReadRefundAndDocument(crs::TPersistent& object);

  std::string originalTicketNum_, originalCouponInfo_, originalInvoiceNum_, originalBaseFareCurrency_;
  platform::Currency originalBaseFareAmount_;
  std::string penaltyChangeFee_, taxCurrency_;
  TMIRTaxes taxes_;
  platform::Currency originalTicketAmount_, originalCommissionAmount_;
  std::string placeOfIssue_, originalFormOfPayment_, refundAddCollectAmount_, documentNumber_;
};

// A10 of a MIR file: one line, ticket books and coupon-exchange lines.
class TMIRTicketExchangeGCS : public TMIRTicketExchange {
  KESTRIN_PERSISTENT_CLASS(TMIRTicketExchangeGCS, TMIRTicketExchange);

 public:
  using TMIRTicketExchange::TMIRTicketExchange;
  int32_t GetNumTicketBooks() const override { return ticketBooks_.Count(); }
  const std::string& InvoiceNumber() const { return invoiceNumber_; }
  const TMIRTicketBooks& TicketBooks() const { return ticketBooks_; }
  const TMIRCouponExchanges& CouponExchanges() const { return couponExchanges_; }

 private:
  static void ReadBooksAndCoupons(crs::TPersistent& object);

  std::string originalIssueIata_, cityOfIssue_;
  platform::Currency commissionAmount_;
  std::string invoiceNumber_, formOfPayment_;
  platform::Currency serviceChargeAmount_, serviceChargeCommission_;
  TMIRTicketBooks ticketBooks_;
  TMIRCouponExchanges couponExchanges_;
};

// A11: a form of payment, with keyed items after its fixed part.
class TMIRFormOfPayment : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRFormOfPayment, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& FOPType() const { return fopType_; }
  const std::string& CreditCardNumber() const { return creditCardNumber_; }
  bool AddressVerification() const { return addressVerification_; }
  bool CheckVerification() const { return checkVerification_; }
  int32_t PassengerNumber() const { return passengerNumber_; }
  const std::string& FreeText() const { return freeText_; }

 private:
  std::string fopType_;
  platform::Currency partyAmount_;
  bool refund_ = false;
  std::string creditCardCode_, creditCardNumber_, creditCardExpiry_, approvalCodeInd_, actualCCApproval_,
      paymentOptions_;
  bool addressVerification_ = false, checkVerification_ = false;
  int32_t passengerNumber_ = 0;
  std::string freeText_, customerFileRef_, customerOrderNum_;
};

// A12: a phone entry.
class TMIRPhoneData : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRPhoneData, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& CityCode() const { return cityCode_; }
  const std::string& LocationType() const { return locationType_; }
  const std::string& PhoneData() const { return phoneData_; }

 private:
  std::string cityCode_, locationType_, phoneData_;
};

// A13: an address entry.
class TMIRAddressData : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRAddressData, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& AddressType() const { return addressType_; }
  const std::string& AddressData() const { return addressData_; }

 private:
  std::string addressType_, addressData_;
};

// A14: a ticket remark, the rest of the line.
class TMIRTicketRemark : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRTicketRemark, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& Remarks() const { return remarks_; }

 private:
  std::string remarks_;
};

// A14 remark written by third-party software, marked at its start; the
// text begins with the software's name, ended by "#".
class TMIRThirdPartyRemark : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRThirdPartyRemark, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& SoftwareOwner() const { return softwareOwner_; }

 protected:
  // One record per piece of data split at separator (n separators give
  // n + 1 records, an empty text one empty record), each with an empty
  // marker.
  static void SplitData(const std::string& data, char separator, crs::TCRSDataRecords& list);

 private:
  std::string softwareOwner_;
};

// A14 "X*GRL#" remark of a rail booking: fields ended by "#", then data
// whose "#"-separated pieces form DataList.
class TMIRTravelPortRailRemark : public TMIRThirdPartyRemark {
  KESTRIN_PERSISTENT_CLASS(TMIRTravelPortRailRemark, TMIRThirdPartyRemark);

 public:
  using TMIRThirdPartyRemark::TMIRThirdPartyRemark;
  const std::string& TransactionNumber() const { return transactionNumber_; }
  int32_t RailSegmentNumber() const { return railSegmentNumber_; }
  const std::string& Code() const { return code_; }
  const std::string& Data() const { return data_; }
  const crs::TCRSDataRecords& DataList() const { return dataList_; }

 private:
  static void SplitPieces(crs::TPersistent& object);

  std::string transactionNumber_;
  int32_t railSegmentNumber_ = 0;
  std::string code_, data_;
  crs::TCRSDataRecords dataList_;
};

// A14 "FT-#LCC01#" remark: the owner, a character not kept, a 3-character
// code, then data whose "/"-separated pieces form DataList.
class TMIRLOCORemark : public TMIRThirdPartyRemark {
  KESTRIN_PERSISTENT_CLASS(TMIRLOCORemark, TMIRThirdPartyRemark);

 public:
  using TMIRThirdPartyRemark::TMIRThirdPartyRemark;
  const std::string& Code() const { return code_; }
  const std::string& Data() const { return data_; }
  const crs::TCRSDataRecords& DataList() const { return dataList_; }

 private:
  static void SplitPieces(crs::TPersistent& object);

  std::string code_, data_;
  crs::TCRSDataRecords dataList_;
};

// A15: a remark associated with a segment.
class TMIRAssociatedRemark : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRAssociatedRemark, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  int32_t SegmentNumber() const { return segmentNumber_; }
  const std::string& Remarks() const { return remarks_; }

 private:
  int32_t segmentNumber_ = 0;
  std::string remarks_;
};

// An A16 auxiliary segment; its segment type (the character after the
// label) is given when it is made.
class TMIRAuxSegment : public TMIRItinerarySegment {
  KESTRIN_PERSISTENT_CLASS(TMIRAuxSegment, TMIRItinerarySegment);

 public:
  TMIRAuxSegment(crs::TCRSFile& file, std::string segmentType, const std::string& label)
      : TMIRItinerarySegment(file, label), segmentType_(std::move(segmentType)) {}
  // As made when read back from TWPNR: the segment type comes with the rest.
  TMIRAuxSegment(crs::TCRSFile& file, const std::string& label) : TMIRAuxSegment(file, std::string(), label) {}
  const std::string& SegmentType() const { return segmentType_; }
  const std::string& OptionalData() const { return optionalData_; }
  const crs::TCRSDataRecords& OptionalDataList() const { return optionalDataList_; }

 protected:
  std::string segmentType_, optionalData_;
  crs::TCRSDataRecords optionalDataList_;
};

// An auxiliary segment followed by optional keyed lines.
class TMIRAuxSegmentOpt : public TMIRAuxSegment {
  KESTRIN_PERSISTENT_CLASS(TMIRAuxSegmentOpt, TMIRAuxSegment);

 public:
  using TMIRAuxSegment::TMIRAuxSegment;
  int32_t FFItineraryNumber() const { return ffItineraryNumber_; }
  const std::string& FreeFormData() const { return freeFormData_; }
  const crs::TCRSDataRecords& FreeFormDataList() const { return freeFormDataList_; }
  const std::string& ConfirmationNumber() const { return confirmationNumber_; }
  const std::string& DPAccountingData() const { return dpAccountingData_; }
  platform::Currency DPAmount() const { return dpAmount_; }
  bool DPRecieved() const { return dpRecieved_; }
  const std::string& DPFreeForm() const { return dpFreeForm_; }
  const std::string& WAddressPhone() const { return wAddressPhone_; }

 protected:
  // Reads the optional lines after the segment's line, while each begins
  // with a known key: "OD-" or "O1-" (optional data), "FF:", "CF:", "DF:"
  // and "W-:". A CR, or the end of the text, ends them; another key is left
  // to the label scanner.
  virtual void LoadOptionalLines();

  int32_t ffItineraryNumber_ = 0;
  std::string ffIndicator_, freeFormData_;
  crs::TCRSDataRecords freeFormDataList_;
  int32_t cfItineraryNumber_ = 0;
  std::string confirmationNumber_;
  int32_t dpItineraryNumber_ = 0;
  std::string dpIndicator_, dpAccountingData_, dpCurrency_;
  platform::Currency dpAmount_;
  bool dpRecieved_ = false;
  std::string dpFreeForm_;
  int32_t wItineraryNumber_ = 0;
  std::string wAddressPhone_;

 private:
  void AddOptionalData(std::string_view text);
};

// The result of ParseHotelGuarantee.
struct THotelGuaranteeDetails {
  std::string CardCode;
  std::string CardNumber;
  uint8_t ExpiryMonth = 0;
  int32_t ExpiryYear = 0;
  std::string FreeText;
};

// Reads a hotel guarantee text: a card code and number, or free text, with an
// optional expiry "EXPMMYY". False (details untouched) for an empty text.
bool ParseHotelGuarantee(std::string_view text, THotelGuaranteeDetails& details);

// A16 hotel, segment type "7" (short line) or "A" (long line).
class TMIRHotel : public TMIRAuxSegmentOpt {
  KESTRIN_PERSISTENT_CLASS(TMIRHotel, TMIRAuxSegmentOpt);

 public:
  using TMIRAuxSegmentOpt::TMIRAuxSegmentOpt;
  void LoadData() override;
  platform::TDateTime ArrivalDate() const { return arrivalDate_; }
  // The stored number, else the data of the optional record "P".
  std::string PropertyNumber() const;
  void SetPropertyNumber(const std::string& value) { propertyNumber_ = value; }
  const std::string& HotelChain() const { return hotelChain_; }
  const std::string& Status() const { return status_; }
  platform::TDateTime DepartureDate() const { return departureDate_; }
  int32_t NumNights() const { return numNights_; }
  // The data of the optional record "H" when not empty, else the stored name.
  std::string HotelName() const;
  void SetHotelName(const std::string& value) { hotelName_ = value; }
  const std::string& HotelTel() const { return hotelTel_; }
  const std::string& HotelFax() const { return hotelFax_; }
  // The stored rate type, else the data of the optional record "R".
  std::string RateType() const;
  void SetRateType(const std::string& value) { rateType_ = value; }
  int32_t NumRooms() const { return numRooms_; }
  const std::string& RoomType() const { return roomType_; }
  const std::string& RoomRateType() const { return roomRateType_; }
  int32_t NumPeople() const { return numPeople_; }
  const std::string& Location() const { return location_; }
  bool Guarantee() const { return guarantee_; }
  platform::Currency GuaranteeAmount() const { return AmountOf("RG").first; }
  const std::string& GuaranteedBy() const { return guaranteedBy_; }
  std::string GuaranteeCurrency() const { return AmountOf("RG").second; }
  const std::string& GuaranteeCcType() const { return guaranteeCcType_; }
  const std::string& GuaranteeCcNum() const { return guaranteeCcNum_; }
  int32_t GuaranteeCcExpMonth() const { return guaranteeCcExpMonth_; }
  int32_t GuaranteeCcExpYear() const { return guaranteeCcExpYear_; }
  const std::string& GuestTitle() const { return guestTitle_; }
  const std::string& GuestFirstName() const { return guestFirstName_; }
  const std::string& GuestLastName() const { return guestLastName_; }
  platform::Currency RateAmount() const { return AmountOf("RT").first; }
  std::string RateCurrency() const { return AmountOf("RT").second; }
  platform::Currency QuoteAmount() const { return AmountOf("RQ").first; }
  std::string QuoteCurrency() const { return AmountOf("RQ").second; }
  const std::vector<std::string>& HotelAddress() const { return hotelAddress_; }

 protected:
  void LoadOptionalLines() override;
  // Takes the name, property number and rate type of the optional records,
  // then the guest name ("NM-") and guarantee ("G-") pieces of the optional data.
  virtual void ApplyOptionalData();
  virtual void ApplyGuarantee(std::string_view text);

 private:
  static bool LongLine(const crs::TPersistent& object);
  // The amount and currency of the optional record with that marker.
  std::pair<platform::Currency, std::string> AmountOf(std::string_view marker) const;
  std::string RecordData(std::string_view marker) const;
  void SplitFreeForm();
  void SplitAddress();

  platform::TDateTime arrivalDate_ = 0;
  std::string propertyNumber_, hotelChain_, alphaCity_;
  bool multiLevelRate_ = false;
  std::string status_;
  platform::TDateTime departureDate_ = 0;
  int32_t numNights_ = 0;
  std::string hotelName_, hotelTel_, hotelFax_, rateType_;
  int32_t numRooms_ = 0;
  std::string roomType_, roomRateType_;
  int32_t numPeople_ = 0;
  std::string location_;
  bool guarantee_ = false;
  std::string guaranteedBy_, guaranteeCcType_, guaranteeCcNum_;
  int32_t guaranteeCcExpMonth_ = 0, guaranteeCcExpYear_ = 0;
  std::string guestTitle_, guestFirstName_, guestLastName_;
  std::vector<std::string> hotelAddress_;
};

// A16 car, segment type "8" or "B".
class TMIRCar : public TMIRAuxSegmentOpt {
  KESTRIN_PERSISTENT_CLASS(TMIRCar, TMIRAuxSegmentOpt);

 public:
  using TMIRAuxSegmentOpt::TMIRAuxSegmentOpt;
  void LoadData() override;
  platform::TDateTime PickupDate() const { return pickupDate_; }
  const std::string& RentalCompany() const { return rentalCompany_; }
  platform::TDateTime ReturnDate() const { return returnDate_; }
  int32_t NumDays() const { return numDays_; }
  const std::string& CarType() const { return carType_; }
  const std::string& PickupLocation() const { return pickupLocation_; }
  const std::string& PickupPhone() const { return pickupPhone_; }

 private:
  platform::TDateTime pickupDate_ = 0;
  std::string rentalCompany_, status_;
  platform::TDateTime returnDate_ = 0;
  int32_t numDays_ = 0;
  std::string cityCode_, vendorCode_, carType_;
  int32_t numCars_ = 0;
  std::string pickupLocation_, returnLocation_, pickupPhone_;
};

// A16 tour, segment type "5" or "6".
class TMIRTour : public TMIRAuxSegment {
  KESTRIN_PERSISTENT_CLASS(TMIRTour, TMIRAuxSegment);

 public:
  using TMIRAuxSegment::TMIRAuxSegment;
  void LoadData() override;
  platform::TDateTime ArrivalDate() const { return arrivalDate_; }
  const std::string& VendorName() const { return vendorName_; }
  platform::TDateTime ReturnDate() const { return returnDate_; }
  int32_t NumDays() const { return numDays_; }
  int32_t NumUnits() const { return numUnits_; }

 private:
  platform::TDateTime arrivalDate_ = 0;
  std::string tourType_, vendorCode_, vendorName_, alphaCity_, status_;
  platform::TDateTime returnDate_ = 0;
  int32_t numDays_ = 0, numUnits_ = 0;
};

// A16 tour line of a rail booking made through third-party software (after a
// third-party remark), with a line of "/"-separated rail data.
class TMIRTravelPortRail : public TMIRTour {
  KESTRIN_PERSISTENT_CLASS(TMIRTravelPortRail, TMIRTour);

 public:
  using TMIRTour::TMIRTour;
  void LoadData() override;
  const std::string& SoftwareOwner() const { return softwareOwner_; }
  platform::Currency SoftwareVersion() const { return softwareVersion_; }
  const std::string& TransactionNumber() const { return transactionNumber_; }
  int32_t RailSegmentNumber() const { return railSegmentNumber_; }
  const std::string& BookingReference() const { return bookingReference_; }
  const std::string& OriginLocation() const { return originLocation_; }
  const std::string& DestinationLocation() const { return destinationLocation_; }
  const std::string& ClassOfTravel() const { return classOfTravel_; }

 private:
  static void StartRailData(crs::TPersistent& object);

  bool inRailData_ = false;  // while loading: the rail data line is being read
  std::string softwareOwner_;
  platform::Currency softwareVersion_;
  std::string transactionNumber_;
  int32_t railSegmentNumber_ = 0;
  std::string bookingReference_, originLocation_, destinationLocation_, fareTypeCode_, fareName_, journeyType_,
      classOfTravel_;
};

// An auxiliary segment without an itinerary line of its own kind: made from a
// three-character text, a two-digit itinerary number and the segment type.
class TMIRUnassociatedSegment : public TMIRAuxSegment {
  KESTRIN_PERSISTENT_CLASS(TMIRUnassociatedSegment, TMIRAuxSegment);

 public:
  // Raises platform::EConvertError when the first two characters of text are
  // no integer.
  TMIRUnassociatedSegment(crs::TCRSFile& file, std::string_view text, const std::string& label);
  // As made when read back from TWPNR.
  TMIRUnassociatedSegment(crs::TCRSFile& file, const std::string& label) : TMIRAuxSegment(file, label) {}
  void LoadData() override;
  const std::string& SegmentDate() const { return segmentDate_; }
  platform::Currency Amount() const { return amount_; }
  bool Recieved() const { return recieved_; }
  const std::string& FreeformData() const { return freeformData_; }

 protected:
  bool ItineraryNumberInLine() const override { return false; }

 private:
  std::string segmentDate_, currencyCode_;
  platform::Currency amount_;
  bool recieved_ = false;
  std::string freeformData_;
};

// A21: a net remit.
class TMIRNetRemit : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRNetRemit, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& CurrencyCode() const { return currencyCode_; }
  platform::Currency Amount() const { return amount_; }
  platform::Currency SellingFare() const { return sellingFare_; }
  const std::string& RegionCode() const { return regionCode_; }

 private:
  std::string currencyCode_;
  platform::Currency amount_;
  std::string agreementRef_, valueCode_;
  platform::Currency sellingFare_;
  std::string regionCode_;
};

// A22: the seat of a passenger on a segment, with its fifteen seat flags.
class TMIRSeatData : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRSeatData, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  int32_t ItineraryNumber() const { return itineraryNumber_; }
  int32_t PassengerNumber() const { return passengerNumber_; }
  const std::string& SeatNumber() const { return seatNumber_; }
  bool SeatAisle() const { return seatAisle_; }
  bool SeatWindow() const { return seatWindow_; }

 private:
  int32_t itineraryNumber_ = 0, passengerNumber_ = 0;
  std::string boardingPassStatus_, seatNumber_, seatStatus_;
  bool seatAisle_ = false, seatBulkhead_ = false, seatCradle_ = false, seatUpperDeck_ = false, seatExit_ = false,
       seatNoFilm_ = false, seatNoSmokeWindow_ = false, seatNoInfant_ = false, seatNoChild_ = false,
       seatKennel_ = false, seatExtraSpace_ = false, seatNoSmoking_ = false, seatOverWing_ = false,
       seatSmoking_ = false, seatWindow_ = false;
};

// A ticket: issuing carrier, number and check digit.
class TCRSTicket : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TCRSTicket, crs::TPersistent);

 public:
  const std::string& IssuingCarrier() const { return issuingCarrier_; }
  const std::string& TicketNumber() const { return ticketNumber_; }
  const std::string& CheckDigit() const { return checkDigit_; }

 private:
  std::string issuingCarrier_, ticketNumber_, checkDigit_;
};

// A23: a refund: its first line, a line not kept, then key lines up to the
// next section label.
class TMIRRefund : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRRefund, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const TCRSTicket& Ticket() const { return ticket_; }
  const std::string& RefundTktNum() const { return refundTktNum_; }
  const TCRSTicket& TicketRange() const { return ticketRange_; }
  const std::string& RefundTktRange() const { return refundTktRange_; }
  const TMIRDateTime& IssueDate() const { return issueDate_; }
  const std::string& InvoiceNumber() const { return invoiceNumber_; }
  const TMIRPaxNameExtended& PaxName() const { return paxName_; }
  const std::string& CRSIndicator() const { return crsIndicator_; }
  const std::string& CouponsRefunded() const { return couponsRefunded_; }
  const std::string& OriginalIssueDocument() const { return originalIssueDocument_; }
  const std::string& OriginalIssuePlace() const { return originalIssuePlace_; }
  const TMIRDateTime& OriginalIssueDate() const { return originalIssueDate_; }
  const std::string& OriginalIATA() const { return originalIATA_; }
  const std::string& BaseFareCurrency() const { return baseFareCurrency_; }
  platform::Currency BaseFareAmount() const { return baseFareAmount_; }
  platform::Currency Tax1() const { return tax1_; }
  const std::string& Tax1Code() const { return tax1Code_; }
  platform::Currency Tax2() const { return tax2_; }
  const std::string& Tax2Code() const { return tax2Code_; }
  platform::Currency Tax3() const { return tax3_; }
  const std::string& Tax3Code() const { return tax3Code_; }
  const TMIRTaxes& IndividualTaxes() const { return individualTaxes_; }
  const std::string& AirlineAuthority() const { return airlineAuthority_; }
  platform::Currency CommissionRate() const { return commissionRate_; }
  platform::Currency CommissionReturned() const { return commissionReturned_; }
  platform::Currency PenaltyFee() const { return penaltyFee_; }
  platform::Currency CashFareAmount() const { return cashFareAmount_; }
  platform::Currency CashFareRefundable() const { return cashFareRefundable_; }
  platform::Currency CreditFareAmount() const { return creditFareAmount_; }
  platform::Currency CreditFareRefundable() const { return creditFareRefundable_; }
  const std::string& RefundCurrency() const { return refundCurrency_; }
  platform::Currency RefundIncTax() const { return refundIncTax_; }

 private:
  static void JoinTicketNumbers(crs::TPersistent& object);
  static void ReadKeyLines(crs::TPersistent& object);
  // The whole entries of size characters before the next token delimiter.
  int EntriesBeforeDelimiter(int size);

  TCRSTicket ticket_;
  std::string refundTktNum_;
  TCRSTicket ticketRange_;
  std::string refundTktRange_;
  TMIRDateTime issueDate_;
  std::string invoiceNumber_;
  TMIRPaxNameExtended paxName_{this};
  std::string crsIndicator_, couponsRefunded_, originalIssueDocument_, originalIssuePlace_;
  TMIRDateTime originalIssueDate_;
  std::string originalIATA_, baseFareCurrency_;
  platform::Currency baseFareAmount_, tax1_;
  std::string tax1Code_;
  platform::Currency tax2_;
  std::string tax2Code_;
  platform::Currency tax3_;
  std::string tax3Code_;
  TMIRTaxes individualTaxes_;
  std::string airlineAuthority_, airlineRefund_;
  platform::Currency commissionRate_, commissionReturned_, penaltyFee_, penaltyFeeCommRate_, penaltyFeeCommAmount_,
      cashFareAmount_, cashFareRefundable_, creditFareAmount_, creditFareRefundable_;
  std::string refundCurrency_;
  platform::Currency refundIncTax_;
  std::string cc1Code_, cc1Number_, cc1Expiry_;
  platform::Currency cc1RefundAmount_;
  std::string cc2Code_, cc2Number_, cc2Expiry_;
  platform::Currency cc2RefundAmount_;
  std::string cc3Code_, cc3Number_, cc3Expiry_;
  platform::Currency cc3RefundAmount_;
};

// The common part of the EMD sections: passenger and segment, then the text
// of the "ED-" lines after the section's line.
class TMIREMDBase : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIREMDBase, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  int32_t PassengerNumber() const { return passengerNumber_; }
  int32_t SegmentNumber() const { return segmentNumber_; }
  // The rest of the last "ED-" line after the section's line.
  const std::string& VariableData() const { return variableData_; }

 protected:
  // Skips the rest of the section's line and reads the "ED-" lines.
  static void ReadVariableData(crs::TPersistent& object);

 private:
  int32_t passengerNumber_ = 0, segmentNumber_ = 0;
  std::string variableData_;
  crs::TCRSDataRecords variableDataList_;  // not filled from a MIR text
};

// A29: an EMD.
class TMIREMDData : public TMIREMDBase {
  KESTRIN_PERSISTENT_CLASS(TMIREMDData, TMIREMDBase);

 public:
  using TMIREMDBase::TMIREMDBase;
  const std::string& TypeOfService() const { return typeOfService_; }
  const std::string& PassengerName() const { return passengerName_; }
  int32_t EMDNumber() const { return emdNumber_; }
  const std::string& ValidatingCarrier() const { return validatingCarrier_; }
  platform::Currency EMDBaseAmount() const { return emdBaseAmount_; }
  platform::Currency EMDTotalAmount() const { return emdTotalAmount_; }
  const std::string& FOPType() const { return fopType_; }
  platform::Currency FOPAmount() const { return fopAmount_; }
  const std::string& ApprovalCodeCreditCard() const { return approvalCodeCreditCard_; }

 private:
  std::string typeOfService_, bookingIndicator_, emdIdentifier_, reasonForIssuanceCode_, passengerName_;
  int32_t emdNumber_ = 0, emdNumberConjuntive_ = 0;
  std::string validatingCarrier_, emdBaseAmountCurrencyCode_;
  platform::Currency emdBaseAmount_;
  std::string emdEquivalentAmountCurrencyCode_;
  platform::Currency emdEquivalentAmount_;
  std::string emdTotalTaxAmountCurrencyCode_;
  platform::Currency emdTotalTaxAmount_;
  std::string emdTotalAmountCurrencyCode_;
  platform::Currency emdTotalAmount_;
  std::string bankersSellingRate_, fopType_;
  platform::Currency fopAmount_;
  std::string approvalCodeIndicator_, approvalCodeCreditCard_;
};

// A30: an EMD coupon.
class TMIREMDCoupon : public TMIREMDBase {
  KESTRIN_PERSISTENT_CLASS(TMIREMDCoupon, TMIREMDBase);

 public:
  using TMIREMDBase::TMIREMDBase;
  int32_t CouponNumber() const { return couponNumber_; }
  int32_t EMDNumberForCoupon() const { return emdNumberForCoupon_; }
  const std::string& CommercialName() const { return commercialName_; }
  platform::Currency Tax3Amount() const { return tax3Amount_; }
  const std::string& Tax3Code() const { return tax3Code_; }
  platform::Currency TotalAmount() const { return totalAmount_; }
  const std::string& AssociatedTicketNumber() const { return associatedTicketNumber_; }

 private:
  int32_t couponNumber_ = 0, emdNumberForCoupon_ = 0;
  std::string serviceProviderCarrierCode_, locationOriginBoardPoint_, dateOfService_;
  int32_t numberOfServicesRequested_ = 0;
  std::string reasonForIssuanceSubCode_, commercialName_, currencyCodePerUnit_;
  int32_t unitNumberForExcessBaggage_ = 0;
  platform::Currency rateForExcessBaggage_;
  std::string qualifierForExcessBaggage_, currencyCodeForBaseAmount_;
  platform::Currency baseAmount_;
  std::string currencyCodeForEquivalentAmount_;
  platform::Currency equivalentBaseAmount_;
  std::string currencyCodeForTax_;
  platform::Currency tax1Amount_;
  std::string tax1Code_;
  platform::Currency tax2Amount_;
  std::string tax2Code_;
  platform::Currency tax3Amount_;
  std::string tax3Code_, currencyCodeForTotalAmount_;
  platform::Currency totalAmount_;
  std::string associatedTicketNumber_;
};

// One MIR or Apollo booking file.
class TMIRFile : public crs::TCRSFile {
  KESTRIN_PERSISTENT_CLASS(TMIRFile, crs::TCRSFile);

 public:
  explicit TMIRFile(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  ~TMIRFile() override;

  // crsApollo when the header names the transmitting system "1V", else crsMIR.
  crs::TCRSType GetCRSType() const override;
  std::string GetPNRLocator() const override { return header_->RecordLocator(); }
  platform::TDateTime GetPNRCreationDateTime() const override;
  // 1 when the file holds refunds, else 0.
  int32_t RecordType() const { return refundItems_.IsEmpty() ? 0 : 1; }
  // The first non-blank invoice number of the passengers, trimmed.
  std::string InvoiceNumber() const;
  bool Invoiced() const { return !InvoiceNumber().empty(); }

  // A new form-of-payment section of this file with that label.
  virtual std::unique_ptr<TMIRFormOfPayment> CreateFormOfPayment(const std::string& label);
  // A new hotel section of this file with that label and segment type.
  virtual std::unique_ptr<TMIRHotel> CreateHotel(const std::string& label, const std::string& segmentType);

  TMIRHeader& MIRHeader() const { return *header_; }
  const crs::TCRSTypedSectionList<TMIRCustomerRemark>& CustomerRemarks() const { return customerRemarks_; }
  const crs::TCRSTypedSectionList<TMIRCorporateName>& CorporateNames() const { return corporateNames_; }
  const crs::TCRSTypedSectionList<TMIRPassenger>& Passengers() const { return passengers_; }
  const crs::TCRSTypedSectionList<TMIRFrequentFlyer>& FrequentFlyers() const { return frequentFlyers_; }
  const crs::TCRSTypedSectionList<TMIRAirSegment>& AirSegments() const { return airSegments_; }
  const crs::TCRSTypedSectionList<TMIRWaitlistedSegment>& WaitlistedSegments() const { return waitlistedSegments_; }
  const crs::TCRSTypedSectionList<TMIRFareValue>& FareValues() const { return fareValues_; }
  const crs::TCRSTypedSectionList<TMIRFareBasis>& FareBasisItems() const { return fareBasisItems_; }
  const crs::TCRSTypedSectionList<TMIRFareConstruction>& FareConstructionItems() const {
    return fareConstructionItems_;
  }
  const crs::TCRSTypedSectionList<TMIRTicketExchange>& TicketExchangeItems() const { return ticketExchangeItems_; }
  const crs::TCRSTypedSectionList<TMIRFormOfPayment>& FormOfPaymentItems() const { return formOfPaymentItems_; }
  const crs::TCRSTypedSectionList<TMIRRefund>& RefundItems() const { return refundItems_; }
  const crs::TCRSTypedSectionList<TMIREMDData>& EMDDataItems() const { return emdDataItems_; }
  const crs::TCRSTypedSectionList<TMIREMDCoupon>& EMDCouponItems() const { return emdCouponItems_; }
  const crs::TCRSTypedSectionList<TMIRPhoneData>& PhoneItems() const { return phoneItems_; }
  const crs::TCRSTypedSectionList<TMIRAddressData>& AddressItems() const { return addressItems_; }
  const crs::TCRSTypedSectionList<TMIRTicketRemark>& TicketRemarks() const { return ticketRemarks_; }
  const crs::TCRSTypedSectionList<TMIRAssociatedRemark>& AssociatedRemarks() const { return associatedRemarks_; }
  const crs::TCRSTypedSectionList<TMIRThirdPartyRemark>& ThirdPartyRemarks() const { return thirdPartyRemarks_; }
  const crs::TCRSTypedSectionList<TMIRAuxSegment>& AuxiliarySegments() const { return auxiliarySegments_; }
  const crs::TCRSTypedSectionList<TMIRNetRemit>& NetRemitItems() const { return netRemitItems_; }
  const crs::TCRSTypedSectionList<TMIRSeatData>& SeatDataItems() const { return seatDataItems_; }

 protected:
  void LoadData() override;
  void RegisterSections() override;

 private:
  // One row of the section dispatch.
  using TDispatchRow = TMIRDispatchRow<TMIRFile>;
  static const TDispatchRow kDispatch[];
  // Runs the handler of a complete label; false when no handler takes it.
  bool Dispatch(const std::string& label);
  void LoadTicketExchange();
  // A14: a ticket remark, or a third-party remark by the marker its text
  // begins with.
  void LoadRemark();
  // A16: a tour, rail, hotel or car segment by its segment type.
  void LoadAuxiliarySegment();

  std::unique_ptr<TMIRHeader> header_;
  crs::TCRSTypedSectionList<TMIRCustomerRemark> customerRemarks_;
  crs::TCRSTypedSectionList<TMIRCorporateName> corporateNames_;
  crs::TCRSTypedSectionList<TMIRPassenger> passengers_;
  crs::TCRSTypedSectionList<TMIRFrequentFlyer> frequentFlyers_;
  crs::TCRSTypedSectionList<TMIRAirSegment> airSegments_;
  crs::TCRSTypedSectionList<TMIRWaitlistedSegment> waitlistedSegments_;
  crs::TCRSTypedSectionList<TMIRFareValue> fareValues_;
  crs::TCRSTypedSectionList<TMIRFareBasis> fareBasisItems_;
  crs::TCRSTypedSectionList<TMIRFareConstruction> fareConstructionItems_;
  crs::TCRSTypedSectionList<TMIRTicketExchange> ticketExchangeItems_;
  crs::TCRSTypedSectionList<TMIRFormOfPayment> formOfPaymentItems_;
  crs::TCRSTypedSectionList<TMIRPhoneData> phoneItems_;
  crs::TCRSTypedSectionList<TMIRAddressData> addressItems_;
  crs::TCRSTypedSectionList<TMIRTicketRemark> ticketRemarks_;
  crs::TCRSTypedSectionList<TMIRAssociatedRemark> associatedRemarks_;
  crs::TCRSTypedSectionList<TMIRThirdPartyRemark> thirdPartyRemarks_;
  crs::TCRSTypedSectionList<TMIRNetRemit> netRemitItems_;
  crs::TCRSTypedSectionList<TMIRSeatData> seatDataItems_;
  crs::TCRSTypedSectionList<TMIRRefund> refundItems_;
  crs::TCRSTypedSectionList<TMIREMDData> emdDataItems_;
  crs::TCRSTypedSectionList<TMIREMDCoupon> emdCouponItems_;
  crs::TCRSTypedSectionList<TMIRAuxSegment> auxiliarySegments_;
};

// The PNR attributes of a MIR file, read from the whole file.
class TMIRPNRAttributeExtractor : public crs::TCRSPNRAttributeExtractor {
 public:
  void ExtractFromStream(platform::TStream& stream) override;
};

struct TMIRReader {
  using TFile = TMIRFile;
  using TExtractor = TMIRPNRAttributeExtractor;
  static constexpr crs::TCRSType kFileTypes[] = {crs::crsMIR};
  static constexpr crs::TCRSType kExtractorTypes[] = {crs::crsMIR, crs::crsNVMIR};
};

}  // namespace kestrin::readers
