#pragma once
// TBF booking and ticketing documents: the file class, its two roots with
// their neutral view (agents, offices, dates, locator), the neutral view of
// an air segment, the element classes those views read, and the PNR
// attribute extractor. A TBF booking is submitted as the document itself.
#include <memory>
#include <string>

#include "bookingtypes/booking_types.h"
#include "crs/crs_xml.h"
#include "crs/pnr_attribute_extractor.h"
#include "tbf/tbf_section.h"
#include "tbf/tbf_booking_elements.h"
#include "tbf/tbf_fare_quote.h"
#include "tbf/tbf_segments.h"
#include "tbf/tbf_ticketing_elements.h"
#include "tbf/tbf_reader.h"

namespace kestrin::tbf {

// Flags that no document sets: created with its root, never bound, so every
// flag reads "".
class TTBFLogFlagsType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFLogFlagsType, TTBFSection)
  TTBFText LTPF{this, "LTPF"};
  TTBFText LGIDS{this, "LGIDS"};
  TTBFText LAMEX{this, "LAMEX"};
  TTBFText LJRPR{this, "LJRPR"};
  TTBFText LETRK{this, "LETRK"};
  TTBFText LVTRP{this, "LVTRP"};
};

class TTBFOperatingAirlineType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFOperatingAirlineType, TTBFSection)
  TTBFText BoardPoint{this, "BoardPoint"};
  TTBFText OffPoint{this, "OffPoint"};
  TTBFText AirlineCode{this, "AirlineCode"};
  TTBFText AirlineName{this, "AirlineName"};
};

class TTBFChangeOfGaugeType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFChangeOfGaugeType, TTBFSection)
  TTBFText DepartureDate{this, "DepartureDate"};  // as sent, not parsed
  TTBFText BoardPoint{this, "BoardPoint"};
  TTBFText OffPoint{this, "OffPoint"};
  TTBFText EquipmentCode{this, "EquipmentCode"};
  TTBFText COGIndicator{this, "COGIndicator"};
};

// A booked air segment ("AirSegment").
class TTBFAirSegmentType : public TTBFBaseAirSegmentType {
  KESTRIN_TBF_ELEMENT(TTBFAirSegmentType, TTBFBaseAirSegmentType)
  TTBFText SegmentNbr{this, "SegmentNbr"};
  TTBFText StatusCode{this, "StatusCode"};
  TTBFDate Date{this, "Date"};
  TTBFInteger ChangeOfDay{this, "ChangeOfDay"};
  TTBFText AirlineCode{this, "AirlineCode"};
  TTBFText NumberInParty{this, "NumberInParty"};
  TTBFText BoardPoint{this, "BoardPoint"};
  TTBFText OffPoint{this, "OffPoint"};
  TTBFTime DepartureTime{this, "DepartureTime"};
  TTBFTime ArrivalTime{this, "ArrivalTime"};
  TTBFText BookingCode{this, "BookingCode"};
  TTBFText FlightNbr{this, "FlightNbr"};
  TTBFText OperationalSuffix{this, "OperationalSuffix"};
  TTBFText ChangeOfGaugeIndicator{this, "ChangeOfGaugeIndicator"};
  TTBFText TicketlessIndicator{this, "TicketlessIndicator"};
  TTBFText ConnectionIndicator{this, "ConnectionIndicator"};
  TTBFText FlightFlownIndicator{this, "FlightFlownIndicator"};
  TTBFText MarriageNbr{this, "MarriageNbr"};
  TTBFText SellType{this, "SellType"};
  TTBFText StopoverIgnoreIndicator{this, "StopoverIgnoreIndicator"};
  TTBFText JourneyTime{this, "JourneyTime"};
  TTBFText DepartureTerminal{this, "DepartureTerminal"};
  TTBFText ArrivalTerminal{this, "ArrivalTerminal"};
  TTBFText EquipmentType{this, "EquipmentType"};
  TTBFText Mileage{this, "Mileage"};
  TTBFText ClassOfServDesc{this, "ClassOfServDesc"};
  TTBFList<TTBFOperatingAirlineType> OperatingAirline{this, "OperatingAirline", "OperatingAirline"};
  TTBFList<TTBFChangeOfGaugeType> ChangeOfGauge{this, "ChangeOfGauge", "ChangeOfGauge"};

  // SegmentNbr as an integer; raises platform::EConvertError when it is none.
  int32_t GetItinerarySequenceNumber() const override;
  std::string GetCarrierCode() const override { return AirlineCode(); }
  platform::TDateTime GetDepartureDateTime() const override { return Date() + DepartureTime(); }
  // The date plus ChangeOfDay days, plus the arrival time.
  platform::TDateTime GetArrivalDateTime() const override { return GetArrivalDateOnly() + ArrivalTime(); }
  platform::TDateTime GetDepartureDateOnly() const override { return Date(); }
  platform::TDateTime GetArrivalDateOnly() const override { return Date() + ChangeOfDay(); }
  std::string GetDeparturePoint() const override { return BoardPoint(); }
  std::string GetArrivalPoint() const override { return OffPoint(); }
  std::string GetFlightNumber() const override { return FlightNbr(); }
  std::string GetOperatingCarrierCode() const override { return AirlineCode(); }
  // The Mileage text as an integer, 0 when it is none.
  int32_t GetMileage() const override { return GetElementValue("Mileage").AsInteger(); }
  std::string GetAircraftType() const override { return EquipmentType(); }
  std::string GetStatus() const override { return StatusCode(); }
  void SetCarrierCode(std::string_view value) override { AirlineCode.Set(value); }
};

// "TravelSegments": the segments of each kind in their own list.
class TTBFTravelSegments : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTravelSegments, TTBFSection)
  TTBFList<TTBFAirSegmentType> AirSegmentList{this, "AirSegmentList", "AirSegment"};
  TTBFList<TTBFHotelSegmentType> HotelSegmentList{this, "HotelSegmentList", "HotelSegment"};
  TTBFList<TTBFCarSegmentType> CarSegmentList{this, "CarSegmentList", "CarSegment"};
  TTBFList<TTBFOpenAirSegmentType> OpenAirSegmentList{this, "OpenAirSegmentList", "OpenAirSegment"};
  TTBFList<TTBFNonAirSegmentType> NonAirSegmentList{this, "NonAirSegmentList", "NonAirSegment"};
  TTBFList<TTBFDuePaidTextSegmentType> DuePaidTextSegmentList{this, "DuePaidTextSegmentList", "DuePaidTextSegment"};
  TTBFList<TTBFFlyingTaxiSegmentType> FlyingTaxiSegmentList{this, "FlyingTaxiSegmentList", "FlyingTaxiSegment"};
  TTBFList<TTBFLSTourSegmentType> LSTourSegmentList{this, "LSTourSegmentList", "LSTourSegment"};
  TTBFList<TTBFLSCruiseSegmentType> LSCruiseSegmentList{this, "LSCruiseSegmentList", "LSCruiseSegment"};
  // The "SegmentNbr" texts inside the "ARNKSegments" child only.
  TTBFStrings ARNKSegments{this, "ARNKSegments", "SegmentNbr", "ARNKSegments"};
  TTBFList<TTBFTrainSegmentType> TrainSegment{this, "TrainSegment", "TrainSegment"};
};

// "GeneralInformation" of a booking.
class TTBFGeneralInformationType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFGeneralInformationType, TTBFSection)
  TTBFText PNRRecordLocator{this, "PNRRecordLocator"};
  TTBFText PNRVersion{this, "PNRVersion"};
  TTBFText OwningCRS{this, "OwningCRS"};
  TTBFText OwningAgencyName{this, "OwningAgencyName"};
  TTBFText OwningAgencyPseudo{this, "OwningAgencyPseudo"};
  TTBFDate PNRCreationDate{this, "PNRCreationDate"};
  TTBFText PNRPurgeDate{this, "PNRPurgeDate"};
  TTBFText CreatingAgentSign{this, "CreatingAgentSign"};
  TTBFText CreatingAgentDutyCode{this, "CreatingAgentDutyCode"};
  TTBFText CreatingAgencyIATA{this, "CreatingAgencyIATA"};
  TTBFText OriginalBookingLocation{this, "OriginalBookingLocation"};
  TTBFText BookingLocationSATONumber{this, "BookingLocationSATONumber"};
  TTBFText PTAIndicator{this, "PTAIndicator"};
  TTBFText TPFDateTimeStamp{this, "TPFDateTimeStamp"};
  TTBFText TransactionAgent{this, "TransactionAgent"};
  TTBFText TransactionPseudo{this, "TransactionPseudo"};
  TTBFText TicketNbrExistsIndicator{this, "TicketNbrExistsIndicator"};
  TTBFText ETicketDataExistsIndicator{this, "ETicketDataExistsIndicator"};
  TTBFText IntegratedContentExistsIndicator{this, "IntegratedContentExistsIndicator"};
  TTBFText ADATIndicator{this, "ADATIndicator"};
  TTBFText LastActAgntID{this, "LastActAgntID"};
  TTBFText TransactionAgencyName{this, "TransactionAgencyName"};
};

// "CustomerID": its "Text" child, not its own text.
class TTBFCustomerIDType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFCustomerIDType, TTBFSection)
  TTBFText Text{this, "Text"};
};

// "BookingData" of a booking.
class TTBFBookingDataType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFBookingDataType, TTBFSection)
  TTBFChild<TTBFGeneralInformationType> GeneralInformation{this, "GeneralInformation"};
  TTBFChild<TTBFPassengerInformation> PassengerInformation{this, "PassengerInformation"};
  TTBFChild<TTBFTicketingArrangements> TicketingArrangements{this, "TicketingArrangements"};
  TTBFChild<TTBFAddressInformationType> AddressInformation{this, "AddressInformation"};
  TTBFChild<TTBFTravelSegments> TravelSegments{this, "TravelSegments"};
  TTBFList<TTBFSeatSegmentType> SeatSegment{this, "SeatSegment", "SeatSegment"};
  TTBFList<TTBFOtherServiceInfoType> OtherServiceInfo{this, "OtherServiceInfo", "OtherServiceInfo"};
  TTBFChild<TTBFSSRInformation> SSRInformation{this, "SSRInformation"};
  TTBFChild<TTBFCustomerIDType> CustomerID{this, "CustomerID"};
  TTBFList<TTBFProfileClientFileType> ProfileClientFile{this, "ProfileClientFile", "ProfileClientFile"};
  TTBFList<TTBFCorporateIDType> CorporateID{this, "CorporateID", "CorporateID"};
  TTBFList<TTBFCustomCheckRulesType> CustomCheckRules{this, "CustomCheckRules", "CustomCheckRules"};
  TTBFChild<TTBFRemarkInformation> RemarkInformation{this, "RemarkInformation"};
  TTBFChild<TTBFVendorInformation> VendorInformation{this, "VendorInformation"};
  TTBFList<TTBFQueueMinderType> QueueMinder{this, "QueueMinder", "QueueMinder"};
  TTBFChild<TTBFFOPInformation> FOPInformation{this, "FOPInformation"};
  TTBFChild<TTBFQueueFlagsType> QueueFlags{this, "QueueFlags"};
  // Never bound (no TTBFChild): every flag reads "".
  TTBFLogFlagsType LogFlags{File()};
};

// The neutral view of either root.
class TTBFGIDSPNRRoot : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFGIDSPNRRoot, TTBFSection)
  virtual std::string GetBookingAgent() const = 0;
  virtual std::string GetBookingPCC() const = 0;
  virtual crs::TCRSFileType GetCRSFileType() const = 0;
  virtual std::string GetCustomerAccountCode() const = 0;
  virtual std::string GetIATANumber() const = 0;
  virtual platform::TDateTime GetInvoiceDate() const = 0;
  virtual std::string GetInvoiceNumber() const = 0;
  virtual platform::TDateTime GetPnrCreationDate() const = 0;
  virtual std::string GetRecordLocator() const = 0;
  virtual std::string GetTicketingAgent() const = 0;
  virtual std::string GetTicketingPCC() const = 0;
};

// "BookingFareData": a booking.
class TTBFBookingFareData : public TTBFGIDSPNRRoot {
  KESTRIN_TBF_ELEMENT(TTBFBookingFareData, TTBFGIDSPNRRoot)
  TTBFChild<TTBFBookingDataType> BookingData{this, "BookingData"};
  TTBFList<TTBFFareQuote> FareData{this, "FareData", "FareQuote", "FareData"};
  TTBFChild<TTBFNHCType> NonHostContent{this, "NonHostContent"};

  std::string GetBookingAgent() const override { return Info().CreatingAgentSign(); }
  std::string GetBookingPCC() const override { return Info().OwningAgencyPseudo(); }
  crs::TCRSFileType GetCRSFileType() const override { return crs::cftItinerary; }
  std::string GetCustomerAccountCode() const override { return BookingData->CustomerID->Text(); }
  std::string GetIATANumber() const override { return Info().CreatingAgencyIATA(); }
  platform::TDateTime GetInvoiceDate() const override { return Info().PNRCreationDate(); }
  std::string GetInvoiceNumber() const override { return {}; }
  platform::TDateTime GetPnrCreationDate() const override { return Info().PNRCreationDate(); }
  std::string GetRecordLocator() const override { return Info().PNRRecordLocator(); }
  std::string GetTicketingAgent() const override { return Info().TransactionAgent(); }
  std::string GetTicketingPCC() const override { return Info().TransactionPseudo(); }

 private:
  TTBFGeneralInformationType& Info() const { return BookingData->GeneralInformation(); }
};

// "TicketingData": a ticket.
class TTBFTicketDataType : public TTBFGIDSPNRRoot {
  KESTRIN_TBF_ELEMENT(TTBFTicketDataType, TTBFGIDSPNRRoot)
  TTBFChild<TTBFTicketEventType> TicketEvent{this, "TicketEvent"};
  TTBFChild<TTBFTicketTransactionType> TicketTransaction{this, "TicketTransaction"};
  TTBFChild<TTBFTicketModiferType> TicketModifier{this, "TicketModifier"};
  TTBFChild<TTBFFareAmountType> FareAmount{this, "FareAmount"};
  TTBFChild<TTBFAutomaticFareType> AutomaticFare{this, "AutomaticFare"};
  TTBFChild<TTBFManualFareType> ManualFare{this, "ManualFare"};
  TTBFList<TTBFTaxRecordType> TaxRecordList{this, "TaxRecordList", "TaxRecord"};
  TTBFList<TTBFPlusUpType> PlusUp{this, "PlusUp", "PlusUp"};
  TTBFList<TTBFFareComponentType> FareComponentList{this, "FareComponentList", "FareComponent"};
  TTBFList<TTBFTicketFOPType> TicketFOPList{this, "TicketFOPList", "TicketFOP"};
  TTBFList<TTBFFlightCouponType> FlightCouponList{this, "FlightCouponList", "FlightCoupon"};
  TTBFList<TTBFOBFeesType> OBFeesList{this, "OBFeesList", "OBFees"};
  TTBFChild<TTBFOBFeesTotalsType> OBFeesTotals{this, "OBFeesTotals"};
  TTBFChild<TTBFServiceFeeType> ServiceFee{this, "ServiceFee"};
  TTBFList<TTBFCorporateIDType> CorporateIDList{this, "CorporateIDList", "CorporateID"};
  TTBFChild<TTBFNRTransType> NRTrans{this, "NRTrans"};
  TTBFChild<TTBFRefundTransType> RefundTrans{this, "RefundTrans"};
  TTBFChild<TTBFQueueFlagsType> QueueFlags{this, "QueueFlags"};
  // Never bound (no TTBFChild): every flag reads "".
  TTBFLogFlagsType LogFlags{File()};

  std::string GetBookingAgent() const override { return TicketEvent->TransactionAgent(); }
  std::string GetBookingPCC() const override { return TicketEvent->OwningAgencyPseudo(); }
  crs::TCRSFileType GetCRSFileType() const override { return crs::cftInvoice; }
  std::string GetCustomerAccountCode() const override { return {}; }
  std::string GetIATANumber() const override { return {}; }
  platform::TDateTime GetInvoiceDate() const override { return TicketEvent->TPFTimeStamp(); }
  std::string GetInvoiceNumber() const override { return TicketTransaction->InvoiceID(); }
  platform::TDateTime GetPnrCreationDate() const override { return TicketEvent->PNRCreationDate(); }
  std::string GetRecordLocator() const override { return TicketEvent->RecordLocator(); }
  std::string GetTicketingAgent() const override { return TicketEvent->TransactionAgent(); }
  std::string GetTicketingPCC() const override { return TicketEvent->PseudoCity(); }
};

// A TBF booking or ticketing document.
class TTBFFile : public crs::TCRSXMLFile {
  KESTRIN_PERSISTENT_CLASS(TTBFFile, crs::TCRSXMLFile);

 public:
  explicit TTBFFile(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  ~TTBFFile() override;

  crs::TCRSType GetCRSType() const override { return crs::crsTBF; }
  // RootNode's RecordLocator; "" when the document has no root.
  std::string GetPNRLocator() const override;
  // RootNode's PnrCreationDate; 0 when the document has no root.
  platform::TDateTime GetPNRCreationDateTime() const override;
  // The loaded document itself in UTF-8, lines ending in CR LF.
  std::string AsXML() override;

  // The root bound by the load (the ticketing root when there are both), or
  // nullptr.
  TTBFGIDSPNRRoot* RootNode() const { return rootNode_; }
  TTBFBookingFareData& BookingRoot() const { return *bookingRoot_; }
  TTBFTicketDataType& TicketingRoot() const { return *ticketingRoot_; }

  static platform::TDateTime ParseTBFDateTime(std::string_view text) { return tbf::ParseTBFDateTime(text); }
  static platform::TDateTime ParseTBFTime(std::string_view text) { return tbf::ParseTBFTime(text); }
  static platform::TDateTime ParseTBFDayMonthYear(std::string_view text) { return tbf::ParseTBFDayMonthYear(text); }
  static platform::Currency ScaleTBFAmount(platform::Currency amount, int32_t decimals) {
    return tbf::ScaleTBFAmount(amount, decimals);
  }

 protected:
  void LoadFromRoot(const crs::TXmlNodeList& childNodes) override;
  void RegisterSections() override;
  // A document with neither root is no booking: the load fails naming the
  // two roots.
  std::string UnreadBookingReason() const override;

 private:
  const platform::XmlDocument& LoadedDocument() const { return hasReloaded_ ? reloaded_ : Document(); }
  std::string DocumentText() const;
  void SetDocumentText(const std::string& text);
  void BindRoots(const platform::XmlNode& documentElement);
  // The PNR locator and creation date are the values a TWPNR copy of the
  // file computes from the document (the rest is the document itself): one
  // that cannot be read fails the load instead of the first write of the
  // copy ("<text> is not a valid date" as the parser raises it, a conversion
  // error naming the element and its text).
  void CheckPNRFacts();

  std::unique_ptr<TTBFBookingFareData> bookingRoot_;
  std::unique_ptr<TTBFTicketDataType> ticketingRoot_;
  TTBFGIDSPNRRoot* rootNode_ = nullptr;
  // The document read back from a TWPNR copy.
  platform::XmlDocument reloaded_;
  bool hasReloaded_ = false;
};

// The PNR locator and dates of a TBF file, from a full load.
class TTBFPNRAttributeExtractor : public crs::TCRSPNRAttributeExtractor {
 public:
  // Raises what the load raises, and ETBFError for a document without root.
  void ExtractFromStream(platform::TStream& stream) override;
};

}  // namespace kestrin::tbf
