/*
 * Each class binds a section to one booking element through KESTRIN_TBF_ELEMENT, which is given
 * the class and its base, and declares property members that register with the section through
 * `this` and read the child element they name. A TTBFList or TTBFStrings member gathers repeated
 * children of one name, so sections nest: optional infos under hotel and car segments, ports of
 * call and selected options under a cruise segment, and seat assignments under a seat segment. A
 * TTBFScaledAmount names both an amount element and the decimal-count element it scales by.
 * TTBFBaseAirSegmentType holds no elements of its own: it is a set of pure virtual getters that a
 * subclass maps onto its own elements.
 */
#pragma once
// The element classes of a booking's segments other than the booked air
// segment: hotel, car, open air, non-air, due/paid text, flying-taxi, tour,
// cruise and train segments under "TravelSegments", and the seat segments and
// other service information directly under "BookingData"; and the neutral
// view of an air segment, booked or flown. One line per property; see
// tbf_section.h for the kinds.
#include "tbf/tbf_section.h"

namespace kestrin::tbf {

// The neutral view of a flown or booked air segment.
class TTBFBaseAirSegmentType : public TTBFSection {
  // A subclass must override every getter below before it can be instantiated;
  // TTBFFlightCouponType in tbf_ticketing_elements.h maps both carrier views onto one element and
  // returns its departure as its arrival.
  KESTRIN_TBF_ELEMENT(TTBFBaseAirSegmentType, TTBFSection)
  virtual int32_t GetItinerarySequenceNumber() const = 0;
  // A separate view from GetOperatingCarrierCode; a subclass may return the same element for both,
  // as the flight coupon does.
  virtual std::string GetCarrierCode() const = 0;
  // Date and time of day.
  virtual platform::TDateTime GetDepartureDateTime() const = 0;
  // Needed even by subclasses whose element carries no arrival; the flight coupon returns its
  // departure date and time here.
  virtual platform::TDateTime GetArrivalDateTime() const = 0;
  // The date alone.
  virtual platform::TDateTime GetDepartureDateOnly() const = 0;
  // Pairs with GetDepartureDateOnly; a subclass with a single date may return that one date for
  // both.
  virtual platform::TDateTime GetArrivalDateOnly() const = 0;
  virtual std::string GetDeparturePoint() const = 0;
  virtual std::string GetArrivalPoint() const = 0;
  virtual std::string GetFlightNumber() const = 0;
  virtual std::string GetOperatingCarrierCode() const = 0;
  // The flight coupon turns its Mileage text into this integer and gives 0 when the text holds
  // none.
  virtual int32_t GetMileage() const = 0;
  virtual std::string GetAircraftType() const = 0;
  virtual std::string GetStatus() const = 0;
  // The only setter in the view: it writes whichever element the subclass reads for
  // GetCarrierCode, so a following GetCarrierCode returns the new value.
  virtual void SetCarrierCode(std::string_view value) = 0;
  // DepartureDate and ArrivalDate carry the time too, as the date-time views.
  platform::TDateTime DepartureDate() const { return GetDepartureDateTime(); }
  platform::TDateTime ArrivalDate() const { return GetArrivalDateTime(); }
};

// One "HotelOptionalInfo" of a hotel segment.
class TTBFHotelOptionalInfoType : public TTBFSection {
  // Each entry of the hotel segment's HotelOptionalInfo list becomes one of these sections; the ID
  // and its contents are read as two separate texts.
  KESTRIN_TBF_ELEMENT(TTBFHotelOptionalInfoType, TTBFSection)
  TTBFText OptionalFieldID{this, "OptionalFieldID"};
  TTBFText OptionalFieldContents{this, "OptionalFieldContents"};
};

// A hotel segment ("HotelSegment").
class TTBFHotelSegmentType : public TTBFSection {
  // Unlike most segments below, this one reads its number, dates, counts and rate as typed values
  // rather than text.
  KESTRIN_TBF_ELEMENT(TTBFHotelSegmentType, TTBFSection)
  TTBFInteger SegmentNbr{this, "SegmentNbr"};
  TTBFText StatusCode{this, "StatusCode"};
  // ArrivalDate and DepartureDate are typed dates; NightsOfStay is its own element, and nothing
  // here derives it from these two dates.
  TTBFDate ArrivalDate{this, "ArrivalDate"};
  TTBFDate DepartureDate{this, "DepartureDate"};
  TTBFInteger NightsOfStay{this, "NightsOfStay"};
  TTBFText CityCode{this, "CityCode"};
  TTBFText ChainCode{this, "ChainCode"};
  TTBFText RoomMasterID{this, "RoomMasterID"};
  TTBFText BookingCode{this, "BookingCode"};
  TTBFText HotelPropertyName{this, "HotelPropertyName"};
  TTBFInteger NumberOfPersons{this, "NumberOfPersons"};
  TTBFInteger NumberOfRooms{this, "NumberOfRooms"};
  TTBFText ConfirmationNbr{this, "ConfirmationNbr"};
  TTBFText RateType{this, "RateType"};
  TTBFText RateChangeIndicator{this, "RateChangeIndicator"};
  TTBFText MultipleDayRateIndicator{this, "MultipleDayRateIndicator"};
  TTBFText CurrencyCode{this, "CurrencyCode"};
  // The decimal count that RateAmount names as its scale; ExtraChgsNbrOfDecimals is read as an
  // integer on its own, and no property here names it.
  TTBFInteger NumberOfDecimals{this, "NumberOfDecimals"};
  TTBFInteger ExtraChgsNbrOfDecimals{this, "ExtraChgsNbrOfDecimals"};
  // The property name differs from the element name so that this raw value and the scaled
  // RateAmount can both read the one "RateAmount" element.
  TTBFCurrency RateAmountRaw{this, "RateAmountRaw", "RateAmount"};
  TTBFText MultilevelRateCode{this, "MultilevelRateCode"};
  TTBFText DataStoreValidateIndicator{this, "DataStoreValidateIndicator"};
  TTBFText RoomMasterID2{this, "RoomMasterID2"};
  TTBFText HotelTeleNbr{this, "HotelTeleNbr"};
  // The first name is the property's own and the second the repeated child element it gathers,
  // here the same text.
  TTBFList<TTBFHotelOptionalInfoType> HotelOptionalInfo{this, "HotelOptionalInfo", "HotelOptionalInfo"};
  TTBFText HotelAddress{this, "HotelAddress"};
  // Reads the same "RateAmount" element as RateAmountRaw but scales it by the "NumberOfDecimals"
  // element named in the last argument, so a change to that count changes this value and leaves
  // the raw one alone.
  TTBFScaledAmount RateAmount{this, "RateAmount", "RateAmount", "NumberOfDecimals"};
};

// One "CarOptionalInfo" of a car segment: counted, nothing read.
class TTBFCarOptionalInfoType : public TTBFSection {
  // Declares no properties, so each "CarOptionalInfo" child gives an empty section and the list's
  // only information is how many there are.
  KESTRIN_TBF_ELEMENT(TTBFCarOptionalInfoType, TTBFSection)
};

// A car segment ("CarSegment").
class TTBFCarSegmentType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFCarSegmentType, TTBFSection)
  TTBFInteger SegmentNbr{this, "SegmentNbr"};
  TTBFText StatusCode{this, "StatusCode"};
  // PickUpDate and ReturnDate are typed dates, but ArrivalTime and DropOffTime are kept as text,
  // so a caller must combine date and time itself.
  TTBFDate PickUpDate{this, "PickUpDate"};
  TTBFText ArrivalTime{this, "ArrivalTime"};
  TTBFText ArrivalFlightAirline{this, "ArrivalFlightAirline"};
  TTBFText ArrivalFlightNumber{this, "ArrivalFlightNumber"};
  TTBFText CityCode{this, "CityCode"};
  TTBFText PickupCity{this, "PickupCity"};
  TTBFText LocationCategory{this, "LocationCategory"};
  TTBFText LocationExpansion{this, "LocationExpansion"};
  TTBFText LocationNbr{this, "LocationNbr"};
  TTBFDate ReturnDate{this, "ReturnDate"};
  TTBFText DropOffTime{this, "DropOffTime"};
  // An integer here, while the flying-taxi segment reads its own NumberOfCars as text.
  TTBFInteger NumberOfCars{this, "NumberOfCars"};
  TTBFText VendorCode{this, "VendorCode"};
  TTBFText ConfirmationNbr{this, "ConfirmationNbr"};
  TTBFText RateType{this, "RateType"};
  TTBFText RateCode{this, "RateCode"};
  TTBFText RateCategory{this, "RateCategory"};
  TTBFText CarType{this, "CarType"};
  TTBFText YieldManagementNbr{this, "YieldManagementNbr"};
  TTBFText Currency{this, "Currency"};
  // Spelled NbrOfDecimals, unlike the hotel's NumberOfDecimals; the scale a TTBFScaledAmount uses
  // comes from the element name it is given, so Rate names this spelling.
  TTBFInteger NbrOfDecimals{this, "NbrOfDecimals"};
  TTBFText RateGuaranteeIndicator{this, "RateGuaranteeIndicator"};
  TTBFText MilesOrKilometers{this, "MilesOrKilometers"};
  // The mileage and extra-day and extra-hour rates are texts as sent; none of them is scaled by
  // NbrOfDecimals.
  TTBFText MileageAllowance{this, "MileageAllowance"};
  TTBFText MileageRate{this, "MileageRate"};
  TTBFText ExtraDayRate{this, "ExtraDayRate"};
  TTBFText ExtraDayMileageAllowance{this, "ExtraDayMileageAllowance"};
  TTBFText ExtraDayMileageRate{this, "ExtraDayMileageRate"};
  TTBFText ExtraHourRate{this, "ExtraHourRate"};
  TTBFText ExtraHourMileageAllowance{this, "ExtraHourMileageAllowance"};
  TTBFText ExtraHourMileageRate{this, "ExtraHourMileageRate"};
  TTBFText DataStoreValidateIndicator{this, "DataStoreValidateIndicator"};
  // Gathers each "CarOptionalInfo" child as an empty TTBFCarOptionalInfoType section.
  TTBFList<TTBFCarOptionalInfoType> CarOptionalInfo{this, "CarOptionalInfo", "CarOptionalInfo"};
  TTBFText CarAddress{this, "CarAddress"};
  // Scaled by the "NbrOfDecimals" element; the RawRate helper reads the same "Rate" element
  // without applying that count.
  TTBFScaledAmount Rate{this, "Rate", "Rate", "NbrOfDecimals"};

  // The rate as sent, before its decimal count is applied.
  platform::Currency RawRate() const { return GetElementValue("Rate").AsCurrency(); }
};

// An open air segment ("OpenAirSegment"): every value is the element's text.
class TTBFOpenAirSegmentType : public TTBFSection {
  // SegmentNbr is text here, not an integer as in the hotel and car segments, so callers must
  // parse it themselves and decide what an empty value means.
  KESTRIN_TBF_ELEMENT(TTBFOpenAirSegmentType, TTBFSection)
  TTBFText SegmentNbr{this, "SegmentNbr"};
  TTBFText StatusCode{this, "StatusCode"};
  // Date and DepartureTime are separate texts; nothing here joins or checks them.
  TTBFText Date{this, "Date"};
  TTBFText AirlineCode{this, "AirlineCode"};
  TTBFText NumberInParty{this, "NumberInParty"};
  TTBFText BoardPoint{this, "BoardPoint"};
  TTBFText OffPoint{this, "OffPoint"};
  TTBFText DepartureTime{this, "DepartureTime"};
  TTBFText ClassOfService{this, "ClassOfService"};
  TTBFText FlightFlownIndicator{this, "FlightFlownIndicator"};
  TTBFText StopoverIgnoreIndicator{this, "StopoverIgnoreIndicator"};
};

// A non-air segment ("NonAirSegment").
class TTBFNonAirSegmentType : public TTBFSection {
  // Every property is a text, including the dates, counts and nights, so no value is parsed when
  // the segment is read.
  KESTRIN_TBF_ELEMENT(TTBFNonAirSegmentType, TTBFSection)
  TTBFText SegmentNbr{this, "SegmentNbr"};
  TTBFText StatusCode{this, "StatusCode"};
  TTBFText SegmentType{this, "SegmentType"};
  TTBFText Date{this, "Date"};
  TTBFText OutDate{this, "OutDate"};
  TTBFText ProductCode{this, "ProductCode"};
  TTBFText NumberInParty{this, "NumberInParty"};
  TTBFText NbrOfNights{this, "NbrOfNights"};
  TTBFText CityCode{this, "CityCode"};
  TTBFText DestinationCityCode{this, "DestinationCityCode"};
  TTBFText SellType{this, "SellType"};
  TTBFText CityName{this, "CityName"};
  TTBFText FreeText{this, "FreeText"};
};

// A due/paid text segment ("DuePaidTextSegment").
class TTBFDuePaidTextSegmentType : public TTBFSection {
  // DecimalPosition is the only typed value; Price stays a text and is not scaled by it.
  KESTRIN_TBF_ELEMENT(TTBFDuePaidTextSegmentType, TTBFSection)
  TTBFText SegmentNbr{this, "SegmentNbr"};
  // The property is named Type_ but reads the element "Type", the second name given.
  TTBFText Type_{this, "Type_", "Type"};
  TTBFText Date{this, "Date"};
  TTBFText DuePaidTextIndicator{this, "DuePaidTextIndicator"};
  TTBFText Price{this, "Price"};
  TTBFText CurrencyCode{this, "CurrencyCode"};
  // Read as an integer, yet no property in this class names it as a scale.
  TTBFInteger DecimalPosition{this, "DecimalPosition"};
  TTBFText Text{this, "Text"};
};

// A flying-taxi segment ("FlyingTaxiSegment").
class TTBFFlyingTaxiSegmentType : public TTBFSection {
  // Every property is a text, including NumberOfCars, which the car segment reads as an integer.
  KESTRIN_TBF_ELEMENT(TTBFFlyingTaxiSegmentType, TTBFSection)
  TTBFText SegmentNbr{this, "SegmentNbr"};
  TTBFText StatusCode{this, "StatusCode"};
  TTBFText DateOfService{this, "DateOfService"};
  TTBFText Vendor{this, "Vendor"};
  TTBFText NumberOfCars{this, "NumberOfCars"};
  TTBFText CityCode{this, "CityCode"};
  TTBFText TaxiPickupTime{this, "TaxiPickupTime"};
  TTBFText ServiceType{this, "ServiceType"};
  TTBFText ArvlDeptIndicator{this, "ArvlDeptIndicator"};
  TTBFText CarrierCode{this, "CarrierCode"};
  TTBFText FlightNbr{this, "FlightNbr"};
  TTBFText TaxiType{this, "TaxiType"};
  TTBFText FreeText{this, "FreeText"};
};

// A tour segment ("LSTourSegment"): amounts are texts, as the vendor sent them.
class TTBFLSTourSegmentType : public TTBFSection {
  // Dates, prices and the decimal count are all texts, so a caller that needs numbers must apply
  // NbrOfDecimalPlaces to each amount itself.
  KESTRIN_TBF_ELEMENT(TTBFLSTourSegmentType, TTBFSection)
  TTBFText SegmentNbr{this, "SegmentNbr"};
  TTBFText StatusCode{this, "StatusCode"};
  TTBFText StartDateOfService{this, "StartDateOfService"};
  TTBFText EndDateOfService{this, "EndDateOfService"};
  TTBFText Vendor{this, "Vendor"};
  TTBFText NumberInParty{this, "NumberInParty"};
  TTBFText OriginCityCode{this, "OriginCityCode"};
  TTBFText DestinationCityCode{this, "DestinationCityCode"};
  TTBFText PackageID{this, "PackageID"};
  TTBFText PricingCategory{this, "PricingCategory"};
  TTBFText ConfirmationNbr{this, "ConfirmationNbr"};
  TTBFText DocumentsMailedDate{this, "DocumentsMailedDate"};
  TTBFText CurrencyCode{this, "CurrencyCode"};
  TTBFText BasePrice{this, "BasePrice"};
  TTBFText NbrOfDecimalPlaces{this, "NbrOfDecimalPlaces"};
  TTBFText DepositDueDate{this, "DepositDueDate"};
  TTBFText DepositAmountDue{this, "DepositAmountDue"};
  TTBFText DateDepositReceived{this, "DateDepositReceived"};
  TTBFText OptionPrice{this, "OptionPrice"};
  TTBFText BalanceDueDate{this, "BalanceDueDate"};
  TTBFText BalanceAmount{this, "BalanceAmount"};
  TTBFText BalanceReceivedDate{this, "BalanceReceivedDate"};
  TTBFText TotalTaxes{this, "TotalTaxes"};
  TTBFText CancellationFee{this, "CancellationFee"};
  TTBFText TotalAmountDue{this, "TotalAmountDue"};
  TTBFText AgencyCommission{this, "AgencyCommission"};
};

// One "PortOfCall" of a cruise segment.
class TTBFPortOfCallType : public TTBFSection {
  // Each "PortOfCall" child of a cruise segment becomes one of these; its dates and times are
  // separate texts, unjoined.
  KESTRIN_TBF_ELEMENT(TTBFPortOfCallType, TTBFSection)
  TTBFText PortType{this, "PortType"};
  TTBFText PortName{this, "PortName"};
  TTBFText ArrivalDate{this, "ArrivalDate"};
  TTBFText ArrivalTime{this, "ArrivalTime"};
  TTBFText DepartureDate{this, "DepartureDate"};
  TTBFText DepartureTime{this, "DepartureTime"};
  TTBFText BoardingDate{this, "BoardingDate"};
  TTBFText BoardingTime{this, "BoardingTime"};
  TTBFText StatusOfPort{this, "StatusOfPort"};
};

// One "FeatureOptionSelected" of a cruise segment.
class TTBFFeatureOptionSelectedType : public TTBFSection {
  // Each "FeatureOptionSelected" child of a cruise segment becomes one of these; all values are
  // texts.
  KESTRIN_TBF_ELEMENT(TTBFFeatureOptionSelectedType, TTBFSection)
  TTBFText Indicator{this, "Indicator"};
  TTBFText Status{this, "Status"};
  TTBFText ItemQuantity{this, "ItemQuantity"};
  TTBFText SetID{this, "SetID"};
  TTBFText SetName{this, "SetName"};
  TTBFText ItemID{this, "ItemID"};
  TTBFText Description{this, "Description"};
  TTBFText StartDate{this, "StartDate"};
  TTBFText EndDate{this, "EndDate"};
  // The sign is kept in its own indicator; Price is not negated here, and DecimalPlaces is not
  // applied to it.
  TTBFText PriceNegativeIndicator{this, "PriceNegativeIndicator"};
  TTBFText Price{this, "Price"};
  TTBFText CurrencyCode{this, "CurrencyCode"};
  TTBFText DecimalPlaces{this, "DecimalPlaces"};
  // Five numbered indicators kept as flat properties rather than a list, so a further indicator
  // would need a new member.
  TTBFText AllocationIndicator1{this, "AllocationIndicator1"};
  TTBFText AllocationIndicator2{this, "AllocationIndicator2"};
  TTBFText AllocationIndicator3{this, "AllocationIndicator3"};
  TTBFText AllocationIndicator4{this, "AllocationIndicator4"};
  TTBFText AllocationIndicator5{this, "AllocationIndicator5"};
  TTBFText AffectsTransIndicator{this, "AffectsTransIndicator"};
  TTBFText AffectsAirCityIndicator{this, "AffectsAirCityIndicator"};
  TTBFText BackupIndicator{this, "BackupIndicator"};
  TTBFText PickupIndicator{this, "PickupIndicator"};
  TTBFText DropOffIndicator{this, "DropOffIndicator"};
  TTBFText PurchaserIndicator{this, "PurchaserIndicator"};
  TTBFText PickupDropOffIndicator{this, "PickupDropOffIndicator"};
  TTBFText PickupLocation{this, "PickupLocation"};
  TTBFText PickupLocationDescription{this, "PickupLocationDescription"};
  TTBFText PickupCarrierCode{this, "PickupCarrierCode"};
  TTBFText PickupFlightNbr{this, "PickupFlightNbr"};
  TTBFText PickupTime{this, "PickupTime"};
  TTBFText DropOffLocation{this, "DropOffLocation"};
  TTBFText DropOffLocationDescription{this, "DropOffLocationDescription"};
  TTBFText DropOffCarrierCode{this, "DropOffCarrierCode"};
  TTBFText DropOffFlightNbr{this, "DropOffFlightNbr"};
  TTBFText DropOffTime{this, "DropOffTime"};
};

// A cruise segment ("LSCruiseSegment"): each amount is a text with its own sign element, and the segment one decimal
// count; none is converted.
class TTBFLSCruiseSegmentType : public TTBFSection {
  // Each amount pairs a Sign text with an Amt text, and the single NbrOfDecimalPlaces text covers
  // them all; combining sign, amount and scale is left to the caller.
  KESTRIN_TBF_ELEMENT(TTBFLSCruiseSegmentType, TTBFSection)
  TTBFText SegmentNbr{this, "SegmentNbr"};
  TTBFText StatusCode{this, "StatusCode"};
  TTBFText StartDateOfService{this, "StartDateOfService"};
  TTBFText EndDateOfService{this, "EndDateOfService"};
  TTBFText Vendor{this, "Vendor"};
  TTBFText NbrInParty{this, "NbrInParty"};
  TTBFText EmbarkationPoint{this, "EmbarkationPoint"};
  TTBFText DisembarkationPoint{this, "DisembarkationPoint"};
  TTBFText PackageDescription{this, "PackageDescription"};
  TTBFText ShipsName{this, "ShipsName"};
  TTBFText ConfirmationNbr{this, "ConfirmationNbr"};
  TTBFText DocumentsMailedDate{this, "DocumentsMailedDate"};
  TTBFText CurrencyCode{this, "CurrencyCode"};
  TTBFText TotalAmount{this, "TotalAmount"};
  // A text, so it is not applied to TotalAmount or to any of the signed amounts below.
  TTBFText NbrOfDecimalPlaces{this, "NbrOfDecimalPlaces"};
  TTBFText Deposit1DueDate{this, "Deposit1DueDate"};
  TTBFText DateDeposit1Received{this, "DateDeposit1Received"};
  TTBFText Deposit2DueDate{this, "Deposit2DueDate"};
  TTBFText DateDeposit2Received{this, "DateDeposit2Received"};
  TTBFText BalanceDueDate{this, "BalanceDueDate"};
  TTBFText BalanceReceivedDate{this, "BalanceReceivedDate"};
  TTBFText VendorSuppliedText{this, "VendorSuppliedText"};
  TTBFText ConfirmCancelIndicator{this, "ConfirmCancelIndicator"};
  TTBFText VendorLastUpdated{this, "VendorLastUpdated"};
  TTBFText VendorAir{this, "VendorAir"};
  TTBFText ConsumerAdviceDisplayed{this, "ConsumerAdviceDisplayed"};
  TTBFText CruiseStartDate{this, "CruiseStartDate"};
  TTBFText CruiseLengthOfStay{this, "CruiseLengthOfStay"};
  TTBFText LengthOfStayIndicator{this, "LengthOfStayIndicator"};
  TTBFText VendorPackageID{this, "VendorPackageID"};
  TTBFText BookingDate{this, "BookingDate"};
  TTBFText VendorConversionBooking{this, "VendorConversionBooking"};
  // Pattern for every pair below: the Sign property comes first and its amount follows, both read
  // as plain text.
  TTBFText BaseFareSign{this, "BaseFareSign"};
  TTBFText BaseFare{this, "BaseFare"};
  TTBFText Discount1Sign{this, "Discount1Sign"};
  TTBFText Discount1Amt{this, "Discount1Amt"};
  TTBFText Discount2Sign{this, "Discount2Sign"};
  TTBFText Discount2Amt{this, "Discount2Amt"};
  TTBFText Discount2Text{this, "Discount2Text"};
  TTBFText AirChargesSign{this, "AirChargesSign"};
  TTBFText AirChargesAmt{this, "AirChargesAmt"};
  TTBFText OptionsSign{this, "OptionsSign"};
  TTBFText OptionsAmt{this, "OptionsAmt"};
  TTBFText WaiverInsuranceSign{this, "WaiverInsuranceSign"};
  TTBFText WaiverInsuranceAmt{this, "WaiverInsuranceAmt"};
  TTBFText WaiverInsuranceIndicator{this, "WaiverInsuranceIndicator"};
  TTBFText PortTaxesSign{this, "PortTaxesSign"};
  TTBFText PortTaxesAmt{this, "PortTaxesAmt"};
  TTBFText PortChargesText{this, "PortChargesText"};
  TTBFText PenaltiesSign{this, "PenaltiesSign"};
  TTBFText PenaltiesAmt{this, "PenaltiesAmt"};
  TTBFText TotalAmtSign{this, "TotalAmtSign"};
  TTBFText TotalAmtDue{this, "TotalAmtDue"};
  TTBFText NetFareSign{this, "NetFareSign"};
  TTBFText NetFareAmt{this, "NetFareAmt"};
  TTBFText PassengerCity{this, "PassengerCity"};
  TTBFText CommissionSign{this, "CommissionSign"};
  TTBFText CommissionAmt{this, "CommissionAmt"};
  TTBFText OtherCommissionSign{this, "OtherCommissionSign"};
  TTBFText OtherCommissionAmt{this, "OtherCommissionAmt"};
  TTBFText OtherCommissionText{this, "OtherCommissionText"};
  TTBFText FeeSign{this, "FeeSign"};
  TTBFText FeeAmt{this, "FeeAmt"};
  TTBFText FeeText{this, "FeeText"};
  TTBFText ReceivedAmtSign{this, "ReceivedAmtSign"};
  TTBFText ReceivedAmt{this, "ReceivedAmt"};
  TTBFText Deposit1Sign{this, "Deposit1Sign"};
  TTBFText Deposit1Amt{this, "Deposit1Amt"};
  TTBFText Deposit2Sign{this, "Deposit2Sign"};
  TTBFText Deposit2Amt{this, "Deposit2Amt"};
  TTBFText CreditCardBalanceSign{this, "CreditCardBalanceSign"};
  TTBFText CreditCardBalanceDue{this, "CreditCardBalanceDue"};
  TTBFText CheckBalanceSign{this, "CheckBalanceSign"};
  TTBFText CheckBalanceDue{this, "CheckBalanceDue"};
  TTBFText VendorName{this, "VendorName"};
  TTBFText BookingCancelDate{this, "BookingCancelDate"};
  TTBFText BookingCancelTime{this, "BookingCancelTime"};
  TTBFText FareCategoryIndicator{this, "FareCategoryIndicator"};
  TTBFText MutipleFaresIndicator{this, "MutipleFaresIndicator"};
  TTBFText FareType{this, "FareType"};
  TTBFText CabinCategory{this, "CabinCategory"};
  TTBFText CabinNbr{this, "CabinNbr"};
  TTBFText CabinLocation{this, "CabinLocation"};
  TTBFText CabinPosition{this, "CabinPosition"};
  TTBFText DeckName{this, "DeckName"};
  TTBFText CabinBedConfiguration{this, "CabinBedConfiguration"};
  TTBFText DiningSeating{this, "DiningSeating"};
  TTBFText DiningStatus{this, "DiningStatus"};
  TTBFText DiningSmokingPref{this, "DiningSmokingPref"};
  TTBFText DiningTableSize{this, "DiningTableSize"};
  TTBFText TravelAgentName{this, "TravelAgentName"};
  TTBFText TravelingCompanionConfNbr{this, "TravelingCompanionConfNbr"};
  TTBFText BookingCredit{this, "BookingCredit"};
  TTBFText LinkedCruiseConfNbr{this, "LinkedCruiseConfNbr"};
  TTBFText MaxLengthSurname{this, "MaxLengthSurname"};
  TTBFText MaxLengthFirstName{this, "MaxLengthFirstName"};
  TTBFText MaxLengthTitle{this, "MaxLengthTitle"};
  // Past-passenger numbers and waiver indicators are five flat numbered pairs, not a list, so only
  // five are read.
  TTBFText PastPassengerNbr1{this, "PastPassengerNbr1"};
  TTBFText WaiverIndicator1{this, "WaiverIndicator1"};
  TTBFText PastPassengerNbr2{this, "PastPassengerNbr2"};
  TTBFText WaiverIndicator2{this, "WaiverIndicator2"};
  TTBFText PastPassengerNbr3{this, "PastPassengerNbr3"};
  TTBFText WaiverIndicator3{this, "WaiverIndicator3"};
  TTBFText PastPassengerNbr4{this, "PastPassengerNbr4"};
  TTBFText WaiverIndicator4{this, "WaiverIndicator4"};
  TTBFText PastPassengerNbr5{this, "PastPassengerNbr5"};
  TTBFText WaiverIndicator5{this, "WaiverIndicator5"};
  // Gathers each "PortOfCall" child of the cruise segment into a TTBFPortOfCallType section.
  TTBFList<TTBFPortOfCallType> PortOfCall{this, "PortOfCall", "PortOfCall"};
  // Gathers each "FeatureOptionSelected" child into a TTBFFeatureOptionSelectedType section.
  TTBFList<TTBFFeatureOptionSelectedType> FeatureOptionSelected{this, "FeatureOptionSelected", "FeatureOptionSelected"};
};

// A train segment ("TrainSegment"): dates, times and the change of day are texts.
class TTBFTrainSegmentType : public TTBFSection {
  // Every property is a text, including the number of seats, so no value is parsed.
  KESTRIN_TBF_ELEMENT(TTBFTrainSegmentType, TTBFSection)
  TTBFText SegmentNbr{this, "SegmentNbr"};
  TTBFText StatusCode{this, "StatusCode"};
  TTBFText ServiceType{this, "ServiceType"};
  TTBFText DepartureDate{this, "DepartureDate"};
  // A text kept apart from DepartureDate and the times; nothing here applies it to work out the
  // arrival date.
  TTBFText ChangeOfDay{this, "ChangeOfDay"};
  TTBFText VendorCode{this, "VendorCode"};
  TTBFText DepartureTime{this, "DepartureTime"};
  TTBFText ArrivalTime{this, "ArrivalTime"};
  TTBFText BookingCode{this, "BookingCode"};
  TTBFText TrainNbr{this, "TrainNbr"};
  TTBFText NbrOfSeats{this, "NbrOfSeats"};
  TTBFText SellType{this, "SellType"};
  TTBFText TariffType{this, "TariffType"};
  TTBFText ConfirmationNbr{this, "ConfirmationNbr"};
  TTBFText BoardPoint{this, "BoardPoint"};
  TTBFText OffPoint{this, "OffPoint"};
  TTBFText FreeText{this, "FreeText"};
};

// One "SeatAssignment" of a seat segment.
class TTBFSeatAssignmentType : public TTBFSection {
  // Each "SeatAssignment" child of a seat segment becomes one of these sections.
  KESTRIN_TBF_ELEMENT(TTBFSeatAssignmentType, TTBFSection)
  TTBFText LastNameElementNbr{this, "LastNameElementNbr"};
  TTBFText PassengerElementNbr{this, "PassengerElementNbr"};
  TTBFText AbsoluteNameElementID{this, "AbsoluteNameElementID"};
  TTBFText SeatStatusCode{this, "SeatStatusCode"};
  TTBFText SeatLocation{this, "SeatLocation"};
  // Holds the repeated "SeatCharacteristic" children as strings rather than as sections, since
  // each carries only a value.
  TTBFStrings SeatCharacteristic{this, "SeatCharacteristic", "SeatCharacteristic"};
  TTBFText SeatComments{this, "SeatComments"};
};

// A seat segment ("SeatSegment", directly under "BookingData").
class TTBFSeatSegmentType : public TTBFSection {
  // Identifies the flight by its own texts; it holds no link to a TTBFBaseAirSegmentType.
  KESTRIN_TBF_ELEMENT(TTBFSeatSegmentType, TTBFSection)
  TTBFText FlightNbr{this, "FlightNbr"};
  TTBFText OperationalSuffix{this, "OperationalSuffix"};
  TTBFText AirlineCode{this, "AirlineCode"};
  TTBFText DepartureDate{this, "DepartureDate"};
  TTBFText BookingCode{this, "BookingCode"};
  TTBFText BoardPoint{this, "BoardPoint"};
  TTBFText OffPoint{this, "OffPoint"};
  TTBFText NbrInParty{this, "NbrInParty"};
  TTBFText AirlineSegmentNbr{this, "AirlineSegmentNbr"};
  TTBFText COGSequenceNbr{this, "COGSequenceNbr"};
  // Gathers each "SeatAssignment" child into a TTBFSeatAssignmentType section.
  TTBFList<TTBFSeatAssignmentType> SeatAssignment{this, "SeatAssignment", "SeatAssignment"};
};

// Other service information ("OtherServiceInfo", directly under "BookingData").
class TTBFOtherServiceInfoType : public TTBFSection {
  // Three texts read as sent, with no list or nested section.
  KESTRIN_TBF_ELEMENT(TTBFOtherServiceInfoType, TTBFSection)
  TTBFText GFAXNbr{this, "GFAXNbr"};
  TTBFText OSIVendorCode{this, "OSIVendorCode"};
  TTBFText OSIMessageText{this, "OSIMessageText"};
};

}  // namespace kestrin::tbf
