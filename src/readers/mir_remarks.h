#pragma once
// MIR sections A12 to A30: phone and address entries, ticket, third-party and
// associated remarks, the auxiliary segments of A16 (hotels, cars, tours,
// rail), net remits, seat data, refunds and EMDs. The auxiliary segments are
// itinerary sections: they build on the base in mir_itinerary.h.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crs/crs_file.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "readers/mir_fields.h"
#include "readers/mir_itinerary.h"

namespace kestrin::readers {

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
  static void PassSecondLine(crs::TPersistent& object);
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

}  // namespace kestrin::readers
