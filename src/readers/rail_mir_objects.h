/*
 * Declares the section classes of a rail MIR file and the file that owns them. The file holds the
 * header by unique_ptr, and flat lists for passengers, fare values, fare bases, payments and
 * remarks. Rail segments hold their legs and tickets, and legs hold their seat reservations, so
 * loading builds a three-level tree in text order. TNVMIRRailItinerary carries the A16 layout that
 * segments and legs share. Reads go through const getters that return references to the owned
 * lists; only segments and legs hand out mutable lists, which is how the file appends their
 * children.
 */
#pragma once
// Rail MIR booking records: a MIR-style text record for rail travel, a "T5"
// header of six lines with its own shorter layout, then labelled sections.
// Only its PNR attributes are used; the reader factory holds no class for it.
#include <memory>
#include <string>

#include "crs/crs_file.h"
#include "crs/file_factory.h"
#include "crs/pnr_attribute_extractor.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "readers/mir_objects.h"
#include "readers/reader_registration.h"

namespace kestrin::readers {

// The "T5" header of a rail MIR file: six lines, columns counted from the label.
class TNVMIRRailHeader : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TNVMIRRailHeader, crs::TCRSSection);

 public:
  // The label defaults to "T5", which BasicId returns.
  explicit TNVMIRRailHeader(crs::TCRSFile& file, const std::string& label = "T5") : crs::TCRSSection(file, label) {}
  void LoadData() override;

  const std::string& BasicId() const { return SectionLabel(); }
  const std::string& TransmittingSystem() const { return transmittingSystem_; }
  const std::string& RecordLocator() const { return recordLocator_; }
  const std::string& PseudoCityCode() const { return pseudoCityCode_; }
  const std::string& CurrencyCode() const { return currencyCode_; }
  platform::Currency TotalFare() const { return totalFare_; }
  bool FareBasisAll() const { return fareBasisAll_; }
  int32_t NumPassengers() const { return numPassengers_; }
  int32_t NumRailSegments() const { return numRailSegments_; }
  // The itinerary date conversion reads these through the file. A non-positive AsDateTime counts
  // as unset there, so it falls back from the PNR creation date to this stamp.
  const TMIRDateTime& MIRCreationDateTime() const { return mirCreationDateTime_; }
  const TMIRDateTime& PNRCreationDate() const { return pnrCreationDate_; }
  const TMIRDateTime& PNRLastChangedDate() const { return pnrLastChangedDate_; }

 private:
  std::string transmittingSystem_, iataAccountingCode_;
  int32_t mirType_ = 0, recordSize_ = 0, recordSeqNum_ = 0;
  TMIRDateTime mirCreationDateTime_;
  std::string userPortNo_, issuingMachine_, userDeviceNo_, pseudoCityCode_, recordLocator_, terminalCode_, t50SBI_;
  TMIRDateTime pnrCreationDate_;
  int32_t processDays_ = 0;
  TMIRDateTime pnrLastChangedDate_;
  // The total is stored after MinorUnits has placed its decimal separator.
  platform::Currency totalFare_;
  int32_t fareDecimalPlaces_ = 0;
  std::string currencyCode_;
  bool fareBasisAll_ = false;
  int32_t numPassengers_ = 0, numFareSections_ = 0, numPaymentItems_ = 0, numRemarks_ = 0, numRailSegments_ = 0;
};

// A02: a rail passenger.
class TNVMIRRailPassenger : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TNVMIRRailPassenger, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const TMIRPaxNameExtended& PaxName() const { return paxName_; }
  int32_t YearIndicator() const { return yearIndicator_; }
  int32_t FareItemNumber() const { return fareItemNumber_; }

 private:
  // The name object is given this section when it is constructed.
  TMIRPaxNameExtended paxName_{this};
  int32_t yearIndicator_ = 0, fareItemNumber_ = 0;
};

// A07: a fare value; the record gives the amount in minor units.
class TNVMIRRailFareValue : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TNVMIRRailFareValue, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  int32_t FareItemNumber() const { return fareItemNumber_; }
  int32_t FareSegmentNumber() const { return fareSegmentNumber_; }
  const std::string& FareCurrency() const { return fareCurrency_; }
  // The amount is always scaled by two decimals when loaded, whatever the currency.
  platform::Currency FareAmount() const { return fareAmount_; }

 private:
  int32_t fareItemNumber_ = 0, fareSegmentNumber_ = 0;
  std::string fareCurrency_;
  platform::Currency fareAmount_;
};

// A08: a fare basis.
class TNVMIRRailFareBasis : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TNVMIRRailFareBasis, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  int32_t FareItemNumber() const { return fareItemNumber_; }
  int32_t RailSegmentNumber() const { return railSegmentNumber_; }
  const std::string& TicketTypeCode() const { return ticketTypeCode_; }
  const std::string& FareName() const { return fareName_; }

 private:
  int32_t fareItemNumber_ = 0, railSegmentNumber_ = 0;
  std::string ticketTypeCode_, fareName_;
};

// A11: a form of payment.
class TNVMIRRailFormOfPayment : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TNVMIRRailFormOfPayment, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& FOPType() const { return fopType_; }
  const std::string& CreditCardNumber() const { return creditCardNumber_; }

 private:
  std::string fopType_, creditCardNumber_;
};

// A14: a ticket remark, the rest of the line.
class TNVMIRRailTicketRemark : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TNVMIRRailTicketRemark, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& Remark() const { return remark_; }

 private:
  std::string remark_;
};

// "TK:": a ticket of a rail segment.
class TNVMIRRailTicket : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TNVMIRRailTicket, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  int32_t PassengerNumber() const { return passengerNumber_; }
  const std::string& TicketNumber() const { return ticketNumber_; }
  const std::string& AdultChild() const { return adultChild_; }
  const std::string& DiscountType() const { return discountType_; }

 private:
  int32_t passengerNumber_ = 0;
  std::string ticketNumber_, adultChild_, discountType_;
};

// "AC:": a reservation of a leg; accommodation and seat stand as "ACC-SEAT".
class TNVMIRRailReservation : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TNVMIRRailReservation, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  const std::string& Coach() const { return coach_; }
  // Both hold the split of one "ACC-SEAT" text; without a dash, both are empty.
  const std::string& Accomodation() const { return accomodation_; }
  const std::string& SeatNumber() const { return seatNumber_; }

 private:
  std::string coach_, accomodation_, seatNumber_;
};

// A16: the common layout of rail segments ("S") and legs ("L").
class TNVMIRRailItinerary : public crs::TCRSSection {
  KESTRIN_PERSISTENT_CLASS(TNVMIRRailItinerary, crs::TCRSSection);

 public:
  using crs::TCRSSection::TCRSSection;
  void LoadData() override;
  // This is the type letter as read; LoadItinerary builds sections only for "S" and "L", in either
  // case.
  const std::string& ItineraryType() const { return itineraryType_; }
  int32_t BookingNumber() const { return bookingNumber_; }
  const std::string& OperatorCode() const { return operatorCode_; }
  const std::string& ClassOfService() const { return classOfService_; }
  const TMIRDateTime& DepartureDateTime() const { return departureDateTime_; }
  const TMIRDateTime& ArrivalDateTime() const { return arrivalDateTime_; }
  // Five-character codes are cut to their last three characters when loaded; names are read from
  // 30 columns.
  const std::string& OriginCode() const { return originCode_; }
  const std::string& OriginName() const { return originName_; }
  const std::string& DestinationCode() const { return destinationCode_; }
  const std::string& DestinationName() const { return destinationName_; }

 private:
  std::string itineraryType_;
  int32_t bookingNumber_ = 0;
  std::string operatorCode_, classOfService_, journeyType_, legIdentifier_;
  TMIRDateTime departureDateTime_, arrivalDateTime_;
  std::string originCode_, originName_, destinationCode_, destinationName_;
};

// A16 "L": a leg, with its seat reservations.
class TNVMIRRailLeg : public TNVMIRRailItinerary {
  KESTRIN_PERSISTENT_CLASS(TNVMIRRailLeg, TNVMIRRailItinerary);

 public:
  using TNVMIRRailItinerary::TNVMIRRailItinerary;
  // Dispatch appends "AC:" reservations to this mutable list.
  crs::TCRSTypedSectionList<TNVMIRRailReservation>& Reservations() { return reservations_; }
  const crs::TCRSTypedSectionList<TNVMIRRailReservation>& Reservations() const { return reservations_; }

 private:
  crs::TCRSTypedSectionList<TNVMIRRailReservation> reservations_;
};

// A16 "S": a rail segment, with its legs and tickets.
class TNVMIRRailSegment : public TNVMIRRailItinerary {
  KESTRIN_PERSISTENT_CLASS(TNVMIRRailSegment, TNVMIRRailItinerary);

 public:
  using TNVMIRRailItinerary::TNVMIRRailItinerary;
  // LoadItinerary appends to Legs() and Dispatch appends to Tickets(), in both cases on the latest
  // segment.
  crs::TCRSTypedSectionList<TNVMIRRailLeg>& Legs() { return legs_; }
  const crs::TCRSTypedSectionList<TNVMIRRailLeg>& Legs() const { return legs_; }
  crs::TCRSTypedSectionList<TNVMIRRailTicket>& Tickets() { return tickets_; }
  const crs::TCRSTypedSectionList<TNVMIRRailTicket>& Tickets() const { return tickets_; }

 private:
  crs::TCRSTypedSectionList<TNVMIRRailLeg> legs_;
  crs::TCRSTypedSectionList<TNVMIRRailTicket> tickets_;
};

// One rail MIR booking file.
class TNVMIRRailFile : public crs::TCRSFile {
  KESTRIN_PERSISTENT_CLASS(TNVMIRRailFile, crs::TCRSFile);

 public:
  // Both arguments may be omitted; the clock is passed on to TCRSFile as given.
  explicit TNVMIRRailFile(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  ~TNVMIRRailFile() override;

  crs::TCRSType GetCRSType() const override { return crs::crsNVMIRRail; }
  // Both PNR getters read the header, which exists from construction on.
  std::string GetPNRLocator() const override { return header_->RecordLocator(); }
  platform::TDateTime GetPNRCreationDateTime() const override { return header_->PNRCreationDate().AsDateTime(); }
  // These are constants, not loaded values: type 0 and always invoiced, with the record locator
  // standing as the invoice number.
  int32_t RecordType() const { return 0; }
  std::string InvoiceNumber() const { return header_->RecordLocator(); }
  bool Invoiced() const { return true; }

  // A const method that hands out a mutable header; the itinerary date conversion reads the header
  // through it.
  TNVMIRRailHeader& NVMIRHeader() const { return *header_; }
  const crs::TCRSTypedSectionList<TNVMIRRailPassenger>& Passengers() const { return passengers_; }
  const crs::TCRSTypedSectionList<TNVMIRRailFareValue>& FareValues() const { return fareValues_; }
  const crs::TCRSTypedSectionList<TNVMIRRailFareBasis>& FareBasisItems() const { return fareBasisItems_; }
  const crs::TCRSTypedSectionList<TNVMIRRailFormOfPayment>& FormOfPaymentItems() const { return formOfPaymentItems_; }
  const crs::TCRSTypedSectionList<TNVMIRRailTicketRemark>& TicketRemarks() const { return ticketRemarks_; }
  const crs::TCRSTypedSectionList<TNVMIRRailSegment>& RailSegments() const { return railSegments_; }

 protected:
  void LoadData() override;
  bool ReadsLines() const override { return true; }

 private:
  using TDispatchRow = TMIRDispatchRow<TNVMIRRailFile>;
  // Rows for the labels that need no parent: A02, A07, A08, A11 and A14.
  static const TDispatchRow kDispatch[];
  // Runs the handler of a complete label; false when no handler takes it.
  bool Dispatch(const std::string& label);
  // Handles A16 by its type letter.
  void LoadItinerary();
  // Warns with the line of the label, then skips the rest of that line.
  void PassOverRecord(const std::string& label, const std::string& why);

  // Never null after construction; every header getter dereferences it.
  std::unique_ptr<TNVMIRRailHeader> header_;
  crs::TCRSTypedSectionList<TNVMIRRailPassenger> passengers_;
  crs::TCRSTypedSectionList<TNVMIRRailFareValue> fareValues_;
  crs::TCRSTypedSectionList<TNVMIRRailFareBasis> fareBasisItems_;
  crs::TCRSTypedSectionList<TNVMIRRailFormOfPayment> formOfPaymentItems_;
  crs::TCRSTypedSectionList<TNVMIRRailTicketRemark> ticketRemarks_;
  // The root of the segment tree; "TK:", "AC:" and leg records attach below its last element.
  crs::TCRSTypedSectionList<TNVMIRRailSegment> railSegments_;
};

// The PNR attributes of a rail MIR file, read from the whole file.
class TNVMIRRailPNRAttributeExtractor : public crs::TCRSPNRAttributeExtractor {
 public:
  // Loads the whole stream as a TNVMIRRailFile and copies the locator and the creation and
  // modified date-times from its header.
  void ExtractFromStream(platform::TStream& stream) override;
};

// A reader registration entry: TFile is void, so the factory gets only the extractor, for the
// crsNVMIRRail type.
struct TNVMIRRailReader {
  using TFile = void;
  using TExtractor = TNVMIRRailPNRAttributeExtractor;
  static constexpr crs::TCRSType kExtractorTypes[] = {crs::crsNVMIRRail};
};

}  // namespace kestrin::readers
