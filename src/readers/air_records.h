#pragma once
// AIR header, ticketing, name and remark records: the block header and the
// AIR header, the validating and servicing carriers, the ticketing entry,
// the PNR dates, the sales indicators, tickets, forms of payment and names,
// and the records whose items name the segments and passengers they apply
// to (remarks, tour codes, commissions, identifications, original issues,
// accounting remarks, special service requests).
#include <cstdint>
#include <memory>
#include <string>

#include "encoding/int_list.h"
#include "text/text_routines.h"
#include "crs/crs_file.h"
#include "readers/air_section.h"

namespace kestrin::readers {

// A marker and its data in the AIR header's national system codes.
using TAMDDataRecords = crs::TCRSDataRecords;

// The block header line.
class TAMDBLKHeader : public TAMDSection {
  KESTRIN_PERSISTENT_CLASS(TAMDBLKHeader, TAMDSection);

 public:
  using TAMDSection::TAMDSection;
  void LoadData() override { LoadLayout(); }
  // Named by how its line begins: its label is empty.
  std::string RecordName() const override { return "\"AIR-BLK\" record"; }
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
  // Passes over the blank lines before a line of the header: a blank line
  // (or a stray line end) inside the header is no line of it.
  static void SkipBlankLines(crs::TPersistent& object);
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
  // The two sines, each up to "-", then the pricing code up to "-" and the
  // fare calculation indicator, each only when one character; none of them
  // reads past the line's end.
  static void ReadSinesAndCodes(crs::TPersistent& object);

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
  // The airline code up to "-" (blanks kept), then the ticket number, a
  // conjunctive number and free text, as far as the line goes.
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

}  // namespace kestrin::readers
