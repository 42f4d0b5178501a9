#pragma once
// MIR booking records (and their Apollo variant): a "T5" header of six
// lines, then sections that each begin at the start of a line with a
// three-character label. The file is read as one character stream: fixed
// widths run on across line ends, and labels are recognised in any letter
// case as soon as their characters have been read. This header holds the
// header section and the file; the sections are declared by family in
// mir_itinerary.h (A00 to A11) and mir_remarks.h (A12 to A30).
#include <memory>
#include <string>

#include "crs/crs_file.h"
#include "crs/file_factory.h"
#include "crs/pnr_attribute_extractor.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "readers/mir_dispatch.h"
#include "readers/mir_fields.h"
#include "readers/mir_itinerary.h"
#include "readers/mir_remarks.h"
#include "readers/reader_registration.h"

namespace kestrin::readers {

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
  bool ReadsLines() const override { return true; }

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
