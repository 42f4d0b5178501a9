/*
 * Declares the section classes of a MIR file. Each section class derives from crs::TCRSSection,
 * overrides LoadData to fill its private fields and exposes some of them through const accessors;
 * the rest stay at their defaults (0, false, empty) until loaded. Itinerary sections share
 * TMIRItinerarySegment, which holds the itinerary number and a virtual hook saying whether the
 * line starts with it. The ticket exchange comes in an Apollo and a MIR variant behind one base,
 * and the MIR variant owns collections of ticket books and coupon-exchange items. Several loaders
 * are static helpers that take the section as a crs::TPersistent rather than through this.
 */
#pragma once
// MIR sections A00 to A11: customer remarks, corporate names, passengers,
// frequent-flyer numbers, air and waitlisted segments (with the base of every
// itinerary section), fare values, fare bases, fare constructions, ticket
// exchanges and forms of payment.
#include <cstdint>
#include <string>
#include <string_view>

#include "crs/crs_file.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "readers/mir_fields.h"

namespace kestrin::readers {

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
  // Built with a pointer to this passenger section, and as a member it lives exactly as long as
  // that section.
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
  // A TDateTime of 0 until a passport expiry is read.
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

  // Protected so subclasses can set it; stays 0 for a section that has not been loaded.
  int32_t itineraryNumber_ = 0;

 private:
  // The static_cast is unchecked, so object has to be a TMIRItinerarySegment or a subclass. The
  // virtual call then picks the most derived ItineraryNumberInLine, so a subclass returning false
  // changes the answer without overriding this.
  static bool NumberInLine(const crs::TPersistent& object) {
    return static_cast<const TMIRItinerarySegment&>(object).ItineraryNumberInLine();
  }
};

// The common part of air and waitlisted segments.
class TMIRBaseSegment : public TMIRItinerarySegment {
  KESTRIN_PERSISTENT_CLASS(TMIRBaseSegment, TMIRItinerarySegment);

 public:
  using TMIRItinerarySegment::TMIRItinerarySegment;
  // TMIRBaseSegment adds fields and accessors but no LoadData, so it loads through
  // TMIRItinerarySegment::LoadData unless a subclass overrides it, as TMIRAirSegment does.
  const std::string& AirlineCode() const { return airlineCode_; }
  const std::string& FlightNumber() const { return flightNumber_; }
  int32_t NextDayArrival() const { return nextDayArrival_; }
  const std::string& MealCodes() const { return mealCodes_; }
  const std::string& StopOver() const { return stopOver_; }

 protected:
  // Departure date and times are kept as strings, not as platform::TDateTime like PassportExpires.
  std::string airlineCode_, airlineNumber_, airlineName_, flightNumber_, classOfService_, status_, departureDate_,
      departureTime_, arrivalTime_;
  // An int32_t where the other segment data are strings; 0 until loaded.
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
  // Flags start false, so an unloaded segment reads as international, not ticketed and without
  // seat data.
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
  // Declares nothing of its own, so it loads through TMIRItinerarySegment::LoadData, the nearest
  // override, and has the fields and accessors of TMIRBaseSegment only.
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
  // Static, so each works on a section passed in as crs::TPersistent; HasTaxLine takes it const
  // and only reports, while the other two fill fields.
  static void ReadNetRemitAndTaxCurrency(crs::TPersistent& object);
  static void ReadTaxes(crs::TPersistent& object);
  static bool HasTaxLine(const crs::TPersistent& object);

  // The fare section number; TMIRFareBasis keeps its own fareSection_, since the two classes share
  // no base beyond crs::TCRSSection.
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
  // Only these five amounts go into TaxTotal; individualTaxes_ and pfcTaxes_ are not added. For
  // example, tax1_ 10.00 and tax2_ 5.50 with the others zero give 15.50, whatever individualTaxes_
  // holds.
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
  // Unlike the static helpers of the other sections, these are ordinary members; ReadEndorsement
  // hands its text back to the caller instead of storing it.
  void ReadItems();
  std::string ReadEndorsement();

  // A separate itineraryNumber_, since TMIRFareBasis derives from crs::TCRSSection and not from
  // TMIRItinerarySegment.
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
  // Of these fields only firstLine_, secondLine_ and vatAmount_ have accessors; the other lines
  // are held but not exposed.
  int32_t fareSectionId_ = 0, fareType_ = 0;
  std::string firstLine_, secondLine_, thirdLine_, fourthLine_, fifthLine_, vatAmount_;
};

// One exchanged ticket book: its number and coupon information.
class TMIRTicketBookItem : public common::ThvStreamableCollectionItem, public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TMIRTicketBookItem, crs::TPersistent);

 public:
  const std::string& ExchangeTicketNumber() const { return exchangeTicketNumber_; }
  const std::string& ExchangeTicketCouponInfo() const { return exchangeTicketCouponInfo_; }
  // Real stream hooks, unlike those of TMIRCouponExchangeItem, which do nothing.
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 private:
  std::string exchangeTicketNumber_, exchangeTicketCouponInfo_;
};

// A typed collection of TMIRTicketBookItem with no members of its own.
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
  // Both hooks are empty, so streaming a coupon-exchange item writes nothing and reading one
  // leaves it default; its data come only from Decode and DecodeOriginal.
  void LoadFromStream(common::ThvStreamInt&) override {}
  void SaveToStream(common::ThvStreamInt&) override {}

 private:
  std::string exchangeTicketCurrency_;
  platform::Currency exchangeTicketAmount_;
  TMIRTaxes taxes_;
  std::string originalIATA_, originalTicketNum_;
  platform::Currency exchangeTicketTotalAmount_, refundAddCollectAmount_;
};

// A typed collection of TMIRCouponExchangeItem with no members of its own.
class TMIRCouponExchanges : public crs::TCRSCollection<TMIRCouponExchangeItem> {
  KESTRIN_PERSISTENT_CLASS(TMIRCouponExchanges, crs::TCRSCollection<TMIRCouponExchangeItem>);
};

// A10: a ticket exchange; its layout depends on the file's variant.
class TMIRTicketExchange : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TMIRTicketExchange, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  // Neither TMIRTicketExchangeAPO nor TMIRTicketExchangeGCS declares LoadData, so both load
  // through this one.
  void LoadData() override;
  int32_t PassengerNumber() const { return passengerNumber_; }
  const std::string& TypeOfExchange() const { return typeOfExchange_; }
  // Virtual so the GCS variant can count its books instead. Here it returns whatever
  // SetNumTicketBooks or loading stored. For a GCS exchange holding two book items, it returns 2
  // even after SetNumTicketBooks(5).
  virtual int32_t GetNumTicketBooks() const { return numTicketBooks_; }
  void SetNumTicketBooks(int32_t value) { numTicketBooks_ = value; }
  const TMIRDateTime& OriginalIssueDate() const { return originalIssueDate_; }

 protected:
  // Protected so the Apollo and GCS variants can fill and read them.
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
  // Kept as text here, while TMIRCouponExchangeItem holds its refund/add-collect amount as
  // platform::Currency.
  const std::string& RefundAddCollectAmount() const { return refundAddCollectAmount_; }
  const std::string& DocumentNumber() const { return documentNumber_; }
  // Adds the 13-character tax entries of text (see the reader's notes).
  // Raises platform::EConvertError for an amount that does not convert.
  void DecodeTaxes(std::string_view text);

 private:
  // Static loaders that take the exchange as a crs::TPersistent; ReadTaxes is a separate path from
  // the public DecodeTaxes, which callers can use directly.
  static void ReadTaxes(crs::TPersistent& object);
  static void ReadRefundAndDocument(crs::TPersistent& object);

  // Of these fields only originalTicketNum_ has an accessor; the others are loaded but not
  // exposed.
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
  // Counts the loaded book items, so numTicketBooks_ and SetNumTicketBooks no longer affect what
  // callers see for this variant.
  int32_t GetNumTicketBooks() const override { return ticketBooks_.Count(); }
  const std::string& InvoiceNumber() const { return invoiceNumber_; }
  const TMIRTicketBooks& TicketBooks() const { return ticketBooks_; }
  const TMIRCouponExchanges& CouponExchanges() const { return couponExchanges_; }

 private:
  // One static helper for both collections, taking the exchange as a crs::TPersistent.
  static void ReadBooksAndCoupons(crs::TPersistent& object);

  std::string originalIssueIata_, cityOfIssue_;
  platform::Currency commissionAmount_;
  std::string invoiceNumber_, formOfPayment_;
  platform::Currency serviceChargeAmount_, serviceChargeCommission_;
  // Both collections are held by value, so they are created and destroyed with the exchange, and
  // each starts empty until loaded.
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
  // Only fopType_, creditCardNumber_, the two verification flags, passengerNumber_ and freeText_
  // are reachable through accessors.
  std::string fopType_;
  platform::Currency partyAmount_;
  bool refund_ = false;
  std::string creditCardCode_, creditCardNumber_, creditCardExpiry_, approvalCodeInd_, actualCCApproval_,
      paymentOptions_;
  // Both verification flags default to false, so a payment without these items reads as
  // unverified.
  bool addressVerification_ = false, checkVerification_ = false;
  int32_t passengerNumber_ = 0;
  std::string freeText_, customerFileRef_, customerOrderNum_;
};

}  // namespace kestrin::readers
