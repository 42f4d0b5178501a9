#pragma once
// AIR booking files: single-byte text of lines, a block header line and the
// multi-line AIR header, then one line per record opened by a prefix of two
// to five characters ("A-", "H-", "KFT", "TAX-", "P-FP/"). Inside a line,
// fields are fixed-width or end at the file's separator (";", or "#" when
// the block header's 11th character is one).
//
// Every record class declares its published properties in TWPNR order and,
// on the same lines, where each is read from (see docs/property-model.md);
// code is written only for what a table cannot say: which record a line
// becomes, look-ahead, and the decoders of item lists and free text.
#include <memory>
#include <string>
#include <string_view>

#include "encoding/int_list.h"
#include "text/text_routines.h"
#include "crs/crs_file.h"
#include "crs/pnr_attribute_extractor.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "readers/reader_registration.h"

namespace kestrin::readers {

class TAMDFile;

// The items of text cut at delimiter: a delimiter between double quotes does
// not count; empty items are kept, but a delimiter at the very end adds no
// empty last item. An empty text gives no items.
common::TStringList SplitAMDFields(std::string_view text, char delimiter);
// Numbers and ranges "1,3-5": a number of 0 or more is added, a range A-B
// with 0 <= A <= B adds A..B (a range of 1000 numbers or more is ignored);
// anything else is ignored. The list is cleared first.
void ParseNumberList(common::TIntList& list, std::string_view text);
// The separator of an AIR text: "#" when its 11th byte is one, else ";".
char AMDSeparatorOf(std::string_view head);

// A record of an AIR file; its label is the prefix that opened its line.
class TAMDSection : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TAMDSection, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  TAMDFile& AMDFile() const;
  char Separator() const;
  // The block header's version number.
  int Version() const;
  // Conditions of the declared steps on the version number.
  static bool AfterV204(const crs::TPersistent& object);
  static bool AfterV205(const crs::TPersistent& object);
  static bool NotAfterV204(const crs::TPersistent& object);

  // The text up to the next separator (consumed), trimmed.
  std::string ReadField();
  // The rest of the line, trimmed, cut into items at the separator.
  common::TStringList ReadLineFields();

 protected:
  // Reads the declared layout at the file's position.
  void LoadLayout();
};

// A marker and its data in the AIR header's national system codes.
using TAMDDataRecords = crs::TCRSDataRecords;

// The block header line.
class TAMDBLKHeader : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDBLKHeader, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  void LoadData() override { LoadLayout(); }
  int32_t VersionNumber() const { return versionNumber_; }
  const std::string& OptionNumber() const { return optionNumber_; }
  const std::string& TransmissionNumber() const { return transmissionNumber_; }
  const std::string& MessageTag() const { return messageTag_; }
  bool TrainingIndicator() const { return trainingIndicator_; }
  int32_t NumAIRBlocks() const { return numAIRBlocks_; }

 private:
  std::string messageTag_, optionNumber_, transmissionNumber_, networkID_, terminalID_;
  int32_t versionNumber_ = 0, numCharacters_ = 0, blockNumber_ = 0, numAIRBlocks_ = 0;
  bool trainingIndicator_ = false;
};

// The AIR header lines.
class TAMDAIRHeader : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDAIRHeader, TAMDSection);

 public:
  explicit TAMDAIRHeader(crs::TCRSFile& file, const std::string& label = "AMD");
  void LoadData() override { LoadLayout(); }
  const std::string& PNR() const { return pnr_; }
  int32_t SectionNumber() const { return sectionNumber_; }
  int32_t TotalNumber() const { return totalNumber_; }
  const std::string& ActionTag() const { return actionTag_; }
  const crs::TCRSDateFieldDDMMM& VoidDate() const { return voidDate_; }
  const std::string& VoidAgentSine() const { return voidAgentSine_; }
  const std::string& BOTerminalID() const { return boTerminalID_; }
  const std::string& PNRFirstOwnerOfficeID() const { return pnrFirstOwnerOfficeID_; }
  const std::string& PNRCurrentOwnerOfficeID() const { return pnrCurrentOwnerOfficeID_; }
  const std::string& OrderNumber() const { return orderNumber_; }
  const std::string& BookingAgencyERSP() const { return bookingAgencyERSP_; }
  const crs::TCRSDataRecords& NationalSystemCodes() const { return nationalSystemCodes_; }

 private:
  static void ReadSectionLine(crs::TPersistent& object);
  static void ReadBackOfficeItems(crs::TPersistent& object);
  static void ReadNationalSystemCodes(crs::TPersistent& object);

  bool retransmitIndicator_ = false, nonHomogeneousPNRIndicator_ = false;
  int32_t dayOfMonth_ = 0, sectionNumber_ = 0, totalNumber_ = 0, pnrEnvelopeNumber_ = 0, pnrPassengers_ = 0,
          airPassengers_ = 0;
  std::string sequenceNumber_, actionTag_, voidAgentSine_;
  crs::TCRSDateFieldDDMMM voidDate_;
  std::string networkID_, terminalID_, boNetworkID_, boTerminalID_, boDestination_, destinationType_;
  std::string amdCityID_, airlineCode_, pnr_, bookingOfficeID_, bookingAgencyIATA_, pnrFirstOwnerOfficeID_,
      pnrFirstOwnerIATA_, pnrCurrentOwnerOfficeID_, pnrCurrentOwnerIATA_, ticketingOfficeID_, ticketingAgencyIATA_,
      ticketingSubdivisionID_, ticketingCouponID_;
  std::string stp11_, stp12_, stp13_, stp14_, stp21_, stp22_, stp23_, stp24_, stp31_, stp32_, stp33_, stp34_, stp41_,
      stp42_, stp43_, stp44_;
  std::string clientAccount_, orderNumber_, bookingAgencyERSP_;
  crs::TCRSDataRecords nationalSystemCodes_;
};

// The validating carrier's numeric code and check digit ("1251").
class TAMDValidatingCarrierAirlineNumericCode : public crs::TCRSConvertField {
  KESTRIN_PERSISTENT_CLASS(TAMDValidatingCarrierAirlineNumericCode, crs::TCRSConvertField);

 public:
  void Decode() override;
  const std::string& NumericCode() const { return numericCode_; }
  char CheckDigit() const { return checkDigit_; }
  // The text, the check digit (one byte), the numeric code.
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 private:
  std::string numericCode_;
  char checkDigit_ = ' ';
};

// "A-": the validating carrier.
class TAMDValidatingCarrier : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDValidatingCarrier, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  void LoadData() override { LoadLayout(); }
  const std::string& TicketingAirlineName() const { return ticketingAirlineName_; }
  const std::string& AirlineCode() const { return airlineCode_; }
  const TAMDValidatingCarrierAirlineNumericCode& AirlineNumericCode() const { return airlineNumericCode_; }

 private:
  std::string ticketingAirlineName_, airlineCode_;
  TAMDValidatingCarrierAirlineNumericCode airlineNumericCode_;
};

// "B-": the ticketing entry.
class TAMDTicketingInput : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDTicketingInput, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  void LoadData() override { LoadLayout(); }
  const std::string& Entry() const { return entry_; }

 private:
  std::string entry_;
};

// "C-": the servicing carrier and the agents' sines.
class TAMDServicingCarrier : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDServicingCarrier, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  void LoadData() override { LoadLayout(); }
  const std::string& ServicingCarrierCode() const { return servicingCarrierCode_; }
  char TicketingIndicator() const { return ticketingIndicator_; }
  const std::string& OrignalBookingAgentSine() const { return orignalBookingAgentSine_; }
  const std::string& TicketingAgentSine() const { return ticketingAgentSine_; }
  char PricingCode() const { return pricingCode_; }
  char FareCalculationIndicator() const { return fareCalculationIndicator_; }

 private:
  // The pricing code up to "-" and the fare calculation indicator, each only when one character.
  static void ReadCodes(crs::TPersistent& object);

  std::string servicingCarrierCode_, orignalBookingAgentSine_, ticketingAgentSine_;
  char ticketingIndicator_ = ' ', pricingCode_ = ' ', fareCalculationIndicator_ = ' ';
};

// "D-": PNR creation, change and AIR creation dates (YYMMDD).
class TAMDPNRDate : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDPNRDate, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  void LoadData() override { LoadLayout(); }
  const crs::TCRSDateFieldYYMMDD& PNRCreationDate() const { return pnrCreationDate_; }
  const crs::TCRSDateFieldYYMMDD& PNRChangeDate() const { return pnrChangeDate_; }
  const crs::TCRSDateFieldYYMMDD& AIRCreationDate() const { return airCreationDate_; }

 private:
  crs::TCRSDateFieldYYMMDD pnrCreationDate_, pnrChangeDate_, airCreationDate_;
};

// "G-": sales indicators.
class TAMDSalesIndicator : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDSalesIndicator, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  void LoadData() override { LoadLayout(); }
  const std::string& ISOCountryCode() const { return isoCountryCode_; }

 private:
  std::string selfSale_, sales_, originDestination_, isoCountryCode_;
};

// ---- tickets, forms of payment, names ----

// The fields of a ticket record.
class TAMDTicketBase : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDTicketBase, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  void LoadData() override { LoadLayout(); }
  char TicketType() const { return ticketType_; }
  const std::string& NumericAirlineCode() const { return numericAirlineCode_; }
  const std::string& TicketNumber() const { return ticketNumber_; }
  const std::string& ConjunctiveTicketNumber() const { return conjunctiveTicketNumber_; }
  const std::string& FreeText() const { return freeText_; }

 private:
  // The ticket number, a conjunctive number and free text, as far as the line goes.
  static void ReadNumbers(crs::TPersistent& object);

  char ticketType_ = ' ';
  std::string numericAirlineCode_, ticketNumber_, conjunctiveTicketNumber_, freeText_;
};

// "T-": a ticket number.
class TAMDTicket : public TAMDTicketBase {
  KESTRIN_PERSISTENT_CLASS(TAMDTicket, TAMDTicketBase);

 public:
  using TAMDTicketBase::TAMDTicketBase;
};

// A ticket of a document that carries line associations; no AIR line makes one.
class TAMDTMC : public TAMDTicketBase {
  KESTRIN_PERSISTENT_CLASS(TAMDTMC, TAMDTicketBase);

 public:
  using TAMDTicketBase::TAMDTicketBase;

 private:
  common::TIntList lineAssociation_;
  int32_t tsmNumber_ = 0;
};

// A record holding one free text.
class TAMDSectionExtended : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDSectionExtended, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  void LoadData() override { LoadLayout(); }
  const std::string& Unformatted() const { return unformatted_; }

 private:
  std::string unformatted_;
};

// "FP", "MFP", "P-FP/": a form of payment, kept as written (card numbers
// included; they never go to a log).
class TAMDFormOfPayment : public TAMDSectionExtended {
  KESTRIN_PERSISTENT_CLASS(TAMDFormOfPayment, TAMDSectionExtended);

 public:
  using TAMDSectionExtended::TAMDSectionExtended;
};

// The passenger name of a name record.
class TAMDNameBase : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDNameBase, TAMDSection);

 public:
  TAMDNameBase(crs::TCRSFile& file, const std::string& label);
  crs::TCRSPaxDetails& PassengerName() const { return *passengerName_; }

 protected:
  std::unique_ptr<crs::TCRSPaxDetails> passengerName_;
};

// The name of a group: the whole text is its surname, never split (so a
// booking read back from TWPNR, which decodes names again, keeps it).
class TAMDGroupPassengerName : public crs::TCRSPaxDetails {
  KESTRIN_PERSISTENT_CLASS(TAMDGroupPassengerName, crs::TCRSPaxDetails);

 public:
  using crs::TCRSPaxDetails::TCRSPaxDetails;
  // Surname := Unformatted; false for an empty text.
  bool Extract() override;
};

// "I-GRP": a group name.
class TAMDGroupName : public TAMDNameBase {
  KESTRIN_PERSISTENT_CLASS(TAMDGroupName, TAMDNameBase);

 public:
  TAMDGroupName(crs::TCRSFile& file, const std::string& label);
  void LoadData() override { LoadLayout(); }
  const std::string& GroupIndicator() const { return groupIndicator_; }
  int32_t TotalNumberInGroup() const { return totalNumberInGroup_; }
  const std::string& GroupName() const { return groupName_; }

 private:
  // Two characters, trimmed, that must be a number.
  static void ReadTotal(crs::TPersistent& object);
  static void NameTheGroup(crs::TPersistent& object);

  std::string groupIndicator_, groupName_;
  int32_t totalNumberInGroup_ = 0;
};

// "I-": a passenger name with its type, identity, contact and profiles.
class TAMDName : public TAMDNameBase {
  KESTRIN_PERSISTENT_CLASS(TAMDName, TAMDNameBase);

 public:
  using TAMDNameBase::TAMDNameBase;
  void LoadData() override { LoadLayout(); }
  const std::string& PassengerType() const { return passengerType_; }
  const std::string& IDNumber() const { return idNumber_; }
  const std::string& CRData() const { return crData_; }
  const std::string& PhoneData() const { return phoneData_; }
  // Also takes the passenger's e-mail from the text ("E-PAX*" first, else "E-").
  void SetPhoneData(const std::string& value);

 private:
  static void ReadNameItems(crs::TPersistent& object);

  std::string gcPassengerNumber_, passengerType_, idNumber_, crData_, phoneData_, travellerProfileRecordLocator_,
      companyProfileRecordLocator_;
  int32_t pnrPassengerNumber_ = 0;
};

// ---- records with segment and passenger associations ----

// A record whose first item is its value and whose other items name the
// segments ("S1,3") and passengers ("P2") it applies to.
class TAMDSegmentPassengerAssociation : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDSegmentPassengerAssociation, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  // The rest of the line (not trimmed) split at the separator: the first
  // item through TakeValue, the others through ParseAssociations.
  void LoadData() override;
  const common::TIntList& SegmentAssociation() const { return segmentAssociation_; }
  const common::TIntList& PaxAssociation() const { return paxAssociation_; }
  // Takes "S..." and "P..." items (a later one replaces an earlier); the list is emptied.
  void ParseAssociations(common::TStringList& items);

 protected:
  // The record's value from its first item; the items left go to ParseAssociations.
  virtual void TakeValue(common::TStringList& items) {}

 private:
  common::TIntList segmentAssociation_, paxAssociation_;
};

// A remark.
class TAMDRemark : public TAMDSegmentPassengerAssociation {
  KESTRIN_PERSISTENT_CLASS(TAMDRemark, TAMDSegmentPassengerAssociation);

 public:
  using TAMDSegmentPassengerAssociation::TAMDSegmentPassengerAssociation;
  const std::string& RemarkText() const { return remarkText_; }

 protected:
  void TakeValue(common::TStringList& items) override;

 private:
  std::string remarkText_;
};

// "RM": a remark with its type character.
class TAMDRMRemark : public TAMDRemark {
  KESTRIN_PERSISTENT_CLASS(TAMDRMRemark, TAMDRemark);

 public:
  using TAMDRemark::TAMDRemark;
  // The type character, then the remark.
  void LoadData() override;
  char RemarkType() const { return remarkType_; }

 private:
  char remarkType_ = ' ';
};

// "RIF": an invoice remark.
class TAMDRIFRemark : public TAMDRemark {
  KESTRIN_PERSISTENT_CLASS(TAMDRIFRemark, TAMDRemark);

 public:
  using TAMDRemark::TAMDRemark;
};

// A record whose value is its first item, kept in one string property.
#define KESTRIN_AMD_VALUE_RECORD(ClassName, Property)                                      \
  class ClassName : public TAMDSegmentPassengerAssociation {                               \
    KESTRIN_PERSISTENT_CLASS(ClassName, TAMDSegmentPassengerAssociation);                  \
                                                                                           \
   public:                                                                                 \
    using TAMDSegmentPassengerAssociation::TAMDSegmentPassengerAssociation;                \
    const std::string& Property() const { return value_; }                                 \
                                                                                           \
   protected:                                                                              \
    void TakeValue(common::TStringList& items) override { value_ = TakeFirstItem(items); } \
                                                                                           \
   private:                                                                                \
    std::string value_;                                                                    \
  }

// The first item, removed from items; "" when there is none.
std::string TakeFirstItem(common::TStringList& items);

// "FT": a tour code.
KESTRIN_AMD_VALUE_RECORD(TAMDTourCode, TourCode);
// "FM": a fare commission.
KESTRIN_AMD_VALUE_RECORD(TAMDFareCommission, FareCommission);

// "FOI": a passenger's form of identification.
class TAMDPaxIdentification : public TAMDSegmentPassengerAssociation {
  KESTRIN_PERSISTENT_CLASS(TAMDPaxIdentification, TAMDSegmentPassengerAssociation);

 public:
  using TAMDSegmentPassengerAssociation::TAMDSegmentPassengerAssociation;
  void LoadData() override;
  const std::string& SourceStr() const { return sourceStr_; }
  const std::string& FormOfIdentificationType() const { return formOfIdentificationType_; }
  const std::string& FormOfIdentificationValue() const { return formOfIdentificationValue_; }
  const std::string& CarrierCode() const { return carrierCode_; }

 protected:
  void TakeValue(common::TStringList& items) override { sourceStr_ = TakeFirstItem(items); }

 private:
  std::string sourceStr_, formOfIdentificationType_, formOfIdentificationValue_, carrierCode_;
};

// "FO": the original issue of an exchanged ticket.
class TAMDOriginalIssue : public TAMDSegmentPassengerAssociation {
  KESTRIN_PERSISTENT_CLASS(TAMDOriginalIssue, TAMDSegmentPassengerAssociation);

 public:
  using TAMDSegmentPassengerAssociation::TAMDSegmentPassengerAssociation;
  void LoadData() override;
  const std::string& SourceStr() const { return sourceStr_; }
  const std::string& OriginalAirlineNumber() const { return originalAirlineNumber_; }
  const std::string& OriginalTicketNumber() const { return originalTicketNumber_; }
  const std::string& ExchangedCouponNumbers() const { return exchangedCouponNumbers_; }

 protected:
  void TakeValue(common::TStringList& items) override { sourceStr_ = TakeFirstItem(items); }

 private:
  std::string sourceStr_, originalAirlineNumber_, originalTicketNumber_, exchangedCouponNumbers_;
};

// "AIT": accounting information, items marked AN, CC, IC and CR.
class TAMDAccountingInformationRemark : public TAMDSegmentPassengerAssociation {
  KESTRIN_PERSISTENT_CLASS(TAMDAccountingInformationRemark, TAMDSegmentPassengerAssociation);

 public:
  using TAMDSegmentPassengerAssociation::TAMDSegmentPassengerAssociation;
  const std::string& AccountNumber() const { return accountNumber_; }
  const std::string& CostCentreNumber() const { return costCentreNumber_; }
  const std::string& IATACustomerNumber() const { return iataCustomerNumber_; }
  const std::string& ClientReference() const { return clientReference_; }

 protected:
  void TakeValue(common::TStringList& items) override;

 private:
  std::string accountNumber_, costCentreNumber_, iataCustomerNumber_, clientReference_;
};

// "SSR": a special service request.
class TAMDSSR : public TAMDSegmentPassengerAssociation {
  KESTRIN_PERSISTENT_CLASS(TAMDSSR, TAMDSegmentPassengerAssociation);

 public:
  using TAMDSegmentPassengerAssociation::TAMDSegmentPassengerAssociation;
  void LoadData() override { LoadLayout(); }
  const std::string& SSRCode() const { return ssrCode_; }
  const std::string& AirlineCode() const { return airlineCode_; }
  const std::string& StatusCode() const { return statusCode_; }
  int32_t NumberInParty() const { return numberInParty_; }
  const std::string& FreeText() const { return freeText_; }

 private:
  // One character that must be a blank ("Invalid SSR" otherwise).
  static void ExpectBlank(crs::TPersistent& object);
  static void ReadRequest(crs::TPersistent& object);

  std::string ssrCode_, airlineCode_, statusCode_, freeText_;
  int32_t numberInParty_ = 0;
};

// ---- itinerary ----

// A segment of the itinerary: tattoo and segment numbers.
class TAMDSegment : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDSegment, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  void LoadData() override;
  int32_t PNRTattooNumber() const { return pnrTattooNumber_; }
  int32_t PNRSegmentNumber() const { return pnrSegmentNumber_; }
  // One character; the separator there gives a blank and is left to be read.
  char ReadFlag();
  // Extended's Unformatted := the next field, then its Extract.
  void ReadExtended(crs::TCRSExtended& extended);

 protected:
  // The flag after the tattoo number of unticketed segments; nothing here.
  virtual void ReadModificationFlag() {}
  // Sets the pivots of the segment's dates and decodes them again.
  virtual void ResolveDates() {}
  // The PNR creation date: the pivot of the itinerary's dates.
  platform::TDateTime PivotDate() const;

 private:
  static void ReadHeadFlag(crs::TPersistent& object) { static_cast<TAMDSegment&>(object).ReadModificationFlag(); }

  int32_t pnrTattooNumber_ = 0, pnrSegmentNumber_ = 0;
};

// An air segment.
class TAMDAirSegment : public TAMDSegment {
  KESTRIN_PERSISTENT_CLASS(TAMDAirSegment, TAMDSegment);

 public:
  using TAMDSegment::TAMDSegment;
  const std::string& OriginAirportCode() const { return originAirportCode_; }
  const std::string& DestinationAirportCode() const { return destinationAirportCode_; }
  const std::string& AirlineCode() const { return airlineCode_; }
  const std::string& FlightNumber() const { return flightNumber_; }
  const crs::TCRSDateFieldDDMMM& DepartureDate() const { return departureDate_; }
  const crs::TCRSDateFieldDDMMM& ArrivalDate() const { return arrivalDate_; }
  const crs::TCRSTimeField12h24h& DepartureTime() const { return departureTime_; }
  const std::string& PNRStatusCodeNumParty() const { return pnrStatusCodeNumParty_; }
  char EntertainmentCode() const { return entertainmentCode_; }
  bool ElectronicTicketIndicator() const { return electronicTicketIndicator_; }
  int32_t TicketedMileage() const { return ticketedMileage_; }
  const std::string& OriginCountryCode() const { return originCountryCode_; }
  const std::string& DestinationCountryCode() const { return destinationCountryCode_; }
  double CO2KG() const { return co2KG_; }

 protected:
  void ResolveDates() override;

 private:
  char stopOverIndicator_ = ' ', entertainmentCode_ = ' ', nonSmokingIndicator_ = ' ';
  std::string originAirportCode_, originCity_, destinationAirportCode_, destinationCity_, airlineCode_, flightNumber_,
      classOfService_, classOfBooking_;
  crs::TCRSDateFieldDDMMM departureDate_;
  crs::TCRSTimeField12h24h departureTime_, arrivalTime_;
  crs::TCRSDateFieldDDMMM arrivalDate_;
  std::string statusCode_;
  int32_t numParty_ = 0;
  std::string pnrStatusCodeNumParty_, mealCode_;
  int32_t numStops_ = 0;
  std::string equipmentType_, commuterAirlineName_, baggageAllowance_, checkInTerminal_;
  crs::TCRSTimeField12h24h checkInTime_;
  bool electronicTicketIndicator_ = false;
  std::string flightDuration_;
  int32_t ticketedMileage_ = 0;
  std::string originCountryCode_, destinationCountryCode_;
  double co2KG_ = 0;
};

// "H-": a ticketed air segment.
class TAMDTicketedAir : public TAMDAirSegment {
  KESTRIN_PERSISTENT_CLASS(TAMDTicketedAir, TAMDAirSegment);

 public:
  using TAMDAirSegment::TAMDAirSegment;
  int32_t TotalETicketCoupons() const { return totalETicketCoupons_; }

 private:
  // The CO2 item, then mileage, coupons and country codes in order.
  static void ReadTail(crs::TPersistent& object);

  int32_t eTicketCouponNumberInd_ = 0, eTicketCouponNumberSet_ = 0, eTicketCouponSeqNumber_ = 0,
          totalETicketCoupons_ = 0;
};

// "U-": an unticketed air segment.
class TAMDUnticketedAir : public TAMDAirSegment {
  KESTRIN_PERSISTENT_CLASS(TAMDUnticketedAir, TAMDAirSegment);

 public:
  using TAMDAirSegment::TAMDAirSegment;
  char ModificationIndicator() const { return modificationIndicator_; }
  const std::string& TourSegmentTag() const { return tourSegmentTag_; }
  const std::string& FlownTag() const { return flownTag_; }

 protected:
  void ReadModificationFlag() override;

 private:
  static void ReadTail(crs::TPersistent& object);

  char modificationIndicator_ = ' ';
  std::string tourSegmentTag_, flownTag_;
};

// An unticketed segment that is not an air segment.
class TAMDUnticketedSegment : public TAMDSegment {
  KESTRIN_PERSISTENT_CLASS(TAMDUnticketedSegment, TAMDSegment);

 public:
  using TAMDSegment::TAMDSegment;
  char ModificationIndicator() const { return modificationIndicator_; }

 protected:
  void ReadModificationFlag() override;

 private:
  char modificationIndicator_ = ' ';
};

class TAMDUnticketedSurface : public TAMDUnticketedSegment {
  KESTRIN_PERSISTENT_CLASS(TAMDUnticketedSurface, TAMDUnticketedSegment);

 public:
  using TAMDUnticketedSegment::TAMDUnticketedSegment;
};

class TAMDUnticketedOpen : public TAMDUnticketedSegment {
  KESTRIN_PERSISTENT_CLASS(TAMDUnticketedOpen, TAMDUnticketedSegment);

 public:
  using TAMDUnticketedSegment::TAMDUnticketedSegment;
};

class TAMDUnticketedSegmentNonAir : public TAMDUnticketedSegment {
  KESTRIN_PERSISTENT_CLASS(TAMDUnticketedSegmentNonAir, TAMDUnticketedSegment);

 public:
  using TAMDUnticketedSegment::TAMDUnticketedSegment;
  const std::string& SegmentID() const { return segmentID_; }

 private:
  std::string segmentID_;
};

// A hotel or car: supplier, status, and at its end the flown tag and passengers.
class TAMDUnticketedSegmentNonAirNonRail : public TAMDUnticketedSegmentNonAir {
  KESTRIN_PERSISTENT_CLASS(TAMDUnticketedSegmentNonAirNonRail, TAMDUnticketedSegmentNonAir);

 public:
  using TAMDUnticketedSegmentNonAir::TAMDUnticketedSegmentNonAir;
  const std::string& SupplierCode() const { return supplierCode_; }
  const std::string& StatusCode() const { return statusCode_; }
  const std::string& FlownTag() const { return flownTag_; }
  const common::TIntList& PaxNumbers() const { return paxNumbers_; }

 protected:
  // The last step of every hotel and car: the flown tag and the passenger numbers.
  static void ReadFlownAndPax(crs::TPersistent& object);

 private:
  std::string supplierCode_, statusCode_, flownTag_;
  common::TIntList paxNumbers_;
};

// A hotel stay.
class TAMDHotel : public TAMDUnticketedSegmentNonAirNonRail {
  KESTRIN_PERSISTENT_CLASS(TAMDHotel, TAMDUnticketedSegmentNonAirNonRail);

 public:
  using TAMDUnticketedSegmentNonAirNonRail::TAMDUnticketedSegmentNonAirNonRail;
  int32_t NumRooms() const { return numRooms_; }
  const std::string& PNRStatusNumRooms() const { return pnrStatusNumRooms_; }
  const crs::TCRSDateFieldDDMMM& InDate() const { return inDate_; }
  const crs::TCRSDateFieldDDMMM& OutDate() const { return outDate_; }
  const std::string& AirportCityCode() const { return airportCityCode_; }

 protected:
  void ResolveDates() override;

 private:
  int32_t numRooms_ = 0;
  std::string pnrStatusNumRooms_;
  crs::TCRSDateFieldDDMMM inDate_, outDate_;
  std::string airportCityCode_, airportCityTrans_;
};

// "U-" HTL: a hotel booked by hand, with its free-flow remarks.
class TAMDManualHotel : public TAMDHotel {
  KESTRIN_PERSISTENT_CLASS(TAMDManualHotel, TAMDHotel);

 public:
  TAMDManualHotel(crs::TCRSFile& file, const std::string& label);
  const crs::TCRSRemarkExtractList& FreeFlow() const { return freeFlow_; }

 private:
  static void SplitFreeFlow(crs::TPersistent& object);

  crs::TCRSRemarkExtractList freeFlow_;
};

// A hotel or car guarantee: "CC" card type, number, "EXP" MMYY.
class TAMDGuaranteeMethod : public crs::TCRSExtended {
  KESTRIN_PERSISTENT_CLASS(TAMDGuaranteeMethod, crs::TCRSExtended);

 public:
  using crs::TCRSExtended::TCRSExtended;
  bool Extract() override;
  const std::string& CCType() const { return ccType_; }
  const std::string& CCNumber() const { return ccNumber_; }
  uint16_t ExpMonth() const { return expMonth_; }
  uint16_t ExpYear() const { return expYear_; }
  // Unformatted, CCType, CCNumber, ExpYear, ExpMonth (4 bytes each).
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 private:
  std::string ccType_, ccNumber_;
  uint16_t expMonth_ = 0, expYear_ = 0;
};

// "U-" HHL: a hotel booked through the hotel system.
class TAMDAutomatedHotel : public TAMDHotel {
  KESTRIN_PERSISTENT_CLASS(TAMDAutomatedHotel, TAMDHotel);

 public:
  TAMDAutomatedHotel(crs::TCRSFile& file, const std::string& label);
  const std::string& CurrencyCode() const { return currencyCode_; }
  platform::Currency RoomRate() const { return roomRate_; }
  const std::string& StartingDate() const { return startingDate_; }
  int32_t RateNumNights() const { return rateNumNights_; }
  platform::Currency AgencyRoomRate() const { return agencyRoomRate_; }
  const std::string& PricingText() const { return pricingText_; }
  const std::string& PropertyID() const { return propertyID_; }
  const std::string& ConfirmationNum() const { return confirmationNum_; }
  const TAMDGuaranteeMethod& GuaranteeMethod() const { return guaranteeMethod_; }
  const std::string& HotelName() const { return hotelName_; }
  const std::string& StateProvince() const { return stateProvince_; }
  char CommManualEntryID() const { return commManualEntryID_; }
  const std::string& TotalRateCode() const { return totalRateCode_; }
  platform::Currency TotalRateAmount() const { return totalRateAmount_; }
  int32_t NumNights() const { return numNights_; }
  const std::string& RateOverrideCurrCode() const { return rateOverrideCurrCode_; }
  const std::string& PaxFreqTravellerNum() const { return paxFreqTravellerNum_; }

 private:
  using C = TAMDAutomatedHotel;
  // Three tag characters skipped, then a field.
  static void Tagged(crs::TPropertyDecl<C>& p, const char* name, std::string C::*member) {
    p.Skip(3);
    p.String(name, member).Field();
  }
  // A flag then 5 characters skipped after version 204; before it a blank and 4 skipped.
  static void ManualEntryMark(crs::TPropertyDecl<C>& p, const char* name, char C::*member) {
    p.Char(name, member).Flag().When(&AfterV204);
    p.SkipWhen(5, &AfterV204);
    p.SkipWhen(4, &NotAfterV204);
  }
  static void ReadRoomRate(crs::TPersistent& object);
  static void ReadPricingText(crs::TPersistent& object);
  static void ReadGuarantee(crs::TPersistent& object);
  // The next field: when longer than 3 characters, a code (1 to 3) and an amount (4 on).
  void ReadCodeAmount(std::string C::*code, platform::Currency C::*amount);

  int32_t occupancy_ = 0;
  std::string roomType_, ratePlan_;
  char rateChangeIndicator_ = ' ';
  std::string currencyCode_, agencyCurrencyCode_;
  platform::Currency roomRate_;
  std::string startingDate_;
  int32_t rateNumNights_ = 0;
  platform::Currency agencyRoomRate_;
  std::string pricingText_, rateType_, rateTypeDesc_, propertyID_, rateTypeBookingCode_, airlineCodeIATANum_,
      confirmationNum_, mealPlanRate_, corporateID_, cribRate_, depositFOP_, extraPersonRate_, faMealPlanRate_,
      fmMealPlanRate_;
  TAMDGuaranteeMethod guaranteeMethod_;
  std::string hotelGuestID_, maMealPlanRate_, adultRollawayRate_, childRollawayRate_, roomTypeOverride_,
      supplementalInfo_, hotelSafetyFeatureID_, accountingInfo_, hotelName_, hotelAddress1_, hotelAddress2_, hotelCity_,
      stateProvince_, areaRegion_, countryName_, zipPostalCode_, phoneNumber_, faxNumber_, telexNumber_;
  char accessType_ = ' ';
  std::string commission_;
  char commManualEntryID_ = ' ';
  std::string rateDescription1_, rateDescription2_, rateDescription3_, rateDescription4_, rateDescription5_;
  std::string tax_;
  char taxManualEntryID_ = ' ';
  std::string service_;
  char serviceManualEntryID_ = ' ';
  std::string meals_;
  char mealsManualEntryID_ = ' ';
  std::string stayMinMax_, holdTime_, cancellationPolicy1_, cancellationPolicy2_, cancellationPolicy3_,
      cancellationPolicy4_, cancellationPolicy5_, arrivalDepartureRestrictions_, advanceBooking_;
  std::string totalRateCode_;
  platform::Currency totalRateAmount_;
  char totalManualEntryID_ = ' ';
  int32_t numNights_ = 0;
  std::string bookingVia_, voucherValue_, accountingCurrCode_;
  platform::Currency accountingAmount_;
  std::string billingNumber_, billingAddress1_, billingAddress2_, billingAddress3_, savingAmount_,
      rateOverrideCurrCode_;
  platform::Currency rateOverrideAmount_;
  std::string paxPhoneNumber_, paxFreqTravellerNum_;
};

// A hotel record of a direct booking; no AIR line makes one.
class TAMDDirectHotel : public TAMDHotel {
  KESTRIN_PERSISTENT_CLASS(TAMDDirectHotel, TAMDHotel);

 public:
  using TAMDHotel::TAMDHotel;
};

// A car hire.
class TAMDCar : public TAMDUnticketedSegmentNonAirNonRail {
  KESTRIN_PERSISTENT_CLASS(TAMDCar, TAMDUnticketedSegmentNonAirNonRail);

 public:
  using TAMDUnticketedSegmentNonAirNonRail::TAMDUnticketedSegmentNonAirNonRail;
  const crs::TCRSDateFieldDDMMM& PickUpDate() const { return pickUpDate_; }
  const crs::TCRSDateFieldDDMMM& DropOffDate() const { return dropOffDate_; }
  const std::string& CarCode() const { return carCode_; }
  const std::string& PNRStatusNumCars() const { return pnrStatusNumCars_; }

 protected:
  void ResolveDates() override;

 private:
  int32_t numCars_ = 0;
  std::string pnrStatusNumCars_;
  crs::TCRSDateFieldDDMMM pickUpDate_, dropOffDate_;
  std::string airportCityCode_, airportCityTrans_, carCode_, carTypeTrans_;
};

// "U-" CAR: a car booked by hand.
class TAMDManualCar : public TAMDCar {
  KESTRIN_PERSISTENT_CLASS(TAMDManualCar, TAMDCar);

 public:
  using TAMDCar::TAMDCar;
};

// The surcharge text of an automated car (kept whole in Unformatted).
class TAMDCarSurchargeInfo : public crs::TCRSExtended {
  KESTRIN_PERSISTENT_CLASS(TAMDCarSurchargeInfo, crs::TCRSExtended);

 public:
  using crs::TCRSExtended::TCRSExtended;
  bool Extract() override { return true; }

 private:
  std::string name_, amount_, currencyPercent_, duration_, maximumValues_;
};

// The coverage text of an automated car (kept whole in Unformatted).
class TAMDCarCoverageInfo : public crs::TCRSExtended {
  KESTRIN_PERSISTENT_CLASS(TAMDCarCoverageInfo, crs::TCRSExtended);

 public:
  using crs::TCRSExtended::TCRSExtended;
  bool Extract() override { return true; }

 private:
  std::string s1_, s2_, s3_, s4_, s5_, s6_, s7_, s8_, s9_, s10_;
};

// "U-" CCR: a car booked through the car system, its details in tagged fields.
class TAMDAutomatedCar : public TAMDCar {
  KESTRIN_PERSISTENT_CLASS(TAMDAutomatedCar, TAMDCar);

 public:
  TAMDAutomatedCar(crs::TCRSFile& file, const std::string& label);
  const std::string& ArrivalInfo() const { return s1_; }
  const std::string& ConfirmationNum() const { return s7_; }
  const std::string& ReservationName() const { return s17_; }
  const std::string& PickUpInfo() const { return s18_; }
  const std::string& TaxName() const { return s33_; }
  bool TaxIncluded() const { return taxIncluded_; }
  const std::string& VehicleMakeModel() const { return s34_; }
  const std::string& CarGroup() const { return s35_; }
  int32_t NumDoors() const { return numDoors_; }
  int32_t MaxNumDoors() const { return maxNumDoors_; }
  int32_t NumBags() const { return numBags_; }
  const std::string& BootVolume() const { return s36_; }
  const TAMDGuaranteeMethod& GuaranteeMethod() const { return guaranteeMethod_; }
  const TAMDCarSurchargeInfo& SurchargeInfo() const { return surchargeInfo_; }
  const TAMDCarCoverageInfo& CoverageInfo() const { return coverageInfo_; }

 private:
  using C = TAMDAutomatedCar;
  // As many characters as the tag has skipped (not compared), then a field.
  static void Tagged(crs::TPropertyDecl<C>& p, std::string_view tag, const char* name, std::string C::*member,
                     crs::TSourceCondition when = nullptr) {
    p.SkipWhen(static_cast<int>(tag.size()), when);
    p.String(name, member).Field().When(when);
  }
  static void ReadGuarantee(crs::TPersistent& object);
  // "NM-" in any letter case, then a field; other characters give an empty name and are read again.
  static void ReadReservationName(crs::TPersistent& object);
  static void ReadSurchargeAndCoverage(crs::TPersistent& object);
  // A field "n/m": two integers (0 when not numbers).
  void ReadPair(int32_t C::*first, int32_t C::*second);

  std::string s1_, s2_, s3_, s4_, s5_, s6_, s7_, s8_, s9_, s10_, s11_, s12_, s13_, s14_, s15_, s16_, s17_, s18_, s19_,
      s20_, s21_, s22_, s23_, s24_, s25_, s26_, s27_, s28_, s29_, s30_, s31_, s32_, s33_, s34_, s35_, s36_;
  TAMDGuaranteeMethod guaranteeMethod_;
  bool taxIncluded_ = false;
  TAMDCarSurchargeInfo surchargeInfo_;
  TAMDCarCoverageInfo coverageInfo_;
  int32_t numDoors_ = 0, maxNumDoors_ = 0, numSeats_ = 0, maxNumSeats_ = 0, numBags_ = 0;
};

// ---- fares and taxes ----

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

// ---- the file ----

class TAMDFile : public crs::TCRSFile {
  KESTRIN_PERSISTENT_CLASS(TAMDFile, crs::TCRSFile);

 public:
  explicit TAMDFile(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  ~TAMDFile() override;

  crs::TCRSType GetCRSType() const override { return crs::crsAMD; }
  // The AIR header's PNR.
  std::string GetPNRLocator() const override;
  // The date of the PNR creation date ("D-"); 0 without one.
  platform::TDateTime GetPNRCreationDateTime() const override;

  char Separator() const { return separator_; }

  virtual std::unique_ptr<TAMDAutomatedCar> CreateAutomatedCar(const std::string& label);
  virtual std::unique_ptr<TAMDAutomatedHotel> CreateAutomatedHotel(const std::string& label);
  virtual std::unique_ptr<TAMDManualHotel> CreateManualHotel(const std::string& label);
  virtual std::unique_ptr<TAMDFormOfPayment> CreateFormOfPayment(const std::string& label);

  const TAMDBLKHeader& AMDHeader() const { return *amdHeader_; }
  const TAMDAIRHeader& AIRHeader() const { return *airHeader_; }
  const TAMDTicketingInput& TicketingInput() const { return *ticketingInput_; }
  const TAMDValidatingCarrier& ValidatingCarrier() const { return *validatingCarrier_; }
  const TAMDServicingCarrier& ServicingCarrier() const { return *servicingCarrier_; }
  const TAMDPNRDate& PNRDate() const { return *pnrDate_; }
  const TAMDSalesIndicator& SalesIndicator() const { return *salesIndicator_; }
  const crs::TCRSSectionList& TicketedSegments() const { return ticketedSegments_; }
  const crs::TCRSSectionList& UnticketedSegments() const { return unticketedSegments_; }
  const crs::TCRSSectionList& SSRs() const { return ssrs_; }
  const crs::TCRSSectionList& Fares() const { return fares_; }
  const crs::TCRSSectionList& TaxData() const { return taxData_; }
  const crs::TCRSSectionList& NettFares() const { return nettFares_; }
  const crs::TCRSSectionList& NettTaxData() const { return nettTaxData_; }
  const crs::TCRSSectionList& SellingFares() const { return sellingFares_; }
  const crs::TCRSSectionList& SellingTaxData() const { return sellingTaxData_; }
  const crs::TCRSSectionList& TaxPreformatted() const { return taxPreformatted_; }
  const crs::TCRSSectionList& FareBasisCodes() const { return fareBasisCodes_; }
  const crs::TCRSSectionList& Names() const { return names_; }
  const crs::TCRSSectionList& TicketNumbers() const { return ticketNumbers_; }
  const crs::TCRSSectionList& FareCommissions() const { return fareCommissions_; }
  const crs::TCRSSectionList& OriginalIssues() const { return originalIssues_; }
  const crs::TCRSSectionList& PaxIdentifications() const { return paxIdentifications_; }
  const crs::TCRSSectionList& TourCodes() const { return tourCodes_; }
  const crs::TCRSSectionList& FPs() const { return fps_; }
  const crs::TCRSSectionList& RMRemarks() const { return rmRemarks_; }
  const crs::TCRSSectionList& AccountingInformationRemarks() const { return accountingInformationRemarks_; }
  const crs::TCRSSectionList& RIFRemarks() const { return rifRemarks_; }

 protected:
  void LoadData() override;
  void RegisterSections() override;

 private:
  struct TDispatchRow;
  static const TDispatchRow kDispatch[];
  void LoadLines();
  // The record of row, created with its prefix as label and added to list.
  template <class T>
  void LoadListRecord(const TDispatchRow& row, crs::TCRSSectionList& list);
  // "I-": a group name when the line goes on with "GRP", else a passenger name.
  void LoadNameLine(const TDispatchRow& row);
  void LoadFormOfPayment(const TDispatchRow& row);
  // "H-" and "U-": the record the line's fields call for, or none.
  void LoadSegmentLine(bool ticketed);

  char separator_ = ';';
  int64_t recordStart_ = 0;  // where the record being read began
  std::unique_ptr<TAMDBLKHeader> amdHeader_;
  std::unique_ptr<TAMDAIRHeader> airHeader_;
  std::unique_ptr<TAMDTicketingInput> ticketingInput_;
  std::unique_ptr<TAMDValidatingCarrier> validatingCarrier_;
  std::unique_ptr<TAMDServicingCarrier> servicingCarrier_;
  std::unique_ptr<TAMDPNRDate> pnrDate_;
  std::unique_ptr<TAMDSalesIndicator> salesIndicator_;
  crs::TCRSTypedSectionList<TAMDSegment> ticketedSegments_, unticketedSegments_;
  crs::TCRSSectionList emds_, tmcs_;
  crs::TCRSTypedSectionList<TAMDSSR> ssrs_;
  crs::TCRSTypedSectionList<TAMDFare> fares_, nettFares_, sellingFares_;
  crs::TCRSTypedSectionList<TAMDTaxData> taxData_, nettTaxData_, sellingTaxData_;
  crs::TCRSTypedSectionList<TAMDTaxPreformatted> taxPreformatted_;
  crs::TCRSTypedSectionList<TAMDFareBasisCodes> fareBasisCodes_;
  crs::TCRSTypedSectionList<TAMDNameBase> names_;
  crs::TCRSTypedSectionList<TAMDTicket> ticketNumbers_;
  crs::TCRSTypedSectionList<TAMDFareCommission> fareCommissions_;
  crs::TCRSTypedSectionList<TAMDOriginalIssue> originalIssues_;
  crs::TCRSTypedSectionList<TAMDPaxIdentification> paxIdentifications_;
  crs::TCRSTypedSectionList<TAMDTourCode> tourCodes_;
  crs::TCRSTypedSectionList<TAMDFormOfPayment> fps_;
  crs::TCRSTypedSectionList<TAMDRMRemark> rmRemarks_;
  crs::TCRSTypedSectionList<TAMDAccountingInformationRemark> accountingInformationRemarks_;
  crs::TCRSTypedSectionList<TAMDRIFRemark> rifRemarks_;
};

// The PNR locator and dates of an AIR file: the locator from the AIR
// header, the PNR creation and file dates from the "D-" line, split at the
// file's separator as the reader splits it.
class TAMDPNRAttributeExtractor : public crs::TCRSPNRAttributeExtractor {
 public:
  void ExtractFromStream(platform::TStream& stream) override;
};

// The AIR reader's rows in the file factory and the extractor table.
struct TAMDReader {
  using TFile = TAMDFile;
  using TExtractor = TAMDPNRAttributeExtractor;
  static constexpr crs::TCRSType kFileTypes[] = {crs::crsAMD};
  static constexpr crs::TCRSType kExtractorTypes[] = {crs::crsAMD};
};

}  // namespace kestrin::readers
