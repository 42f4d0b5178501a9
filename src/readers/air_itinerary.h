#pragma once
// AIR itinerary records, read from "H-" (ticketed) and "U-" (unticketed)
// lines: air segments, and the hotel and car segments booked by hand or
// through the hotel and car systems. Their dates resolve against the PNR
// creation date (a check-out or drop-off against its check-in or pick-up).
#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/int_list.h"
#include "crs/crs_file.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "readers/air_section.h"

namespace kestrin::readers {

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
  const crs::TCRSTimeField12h24h& ArrivalTime() const { return arrivalTime_; }
  const std::string& MealCode() const { return mealCode_; }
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
  // Up to the tenth separator (the eighth up to version 204) on the line.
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
  // The surcharge text up to "COV-", then the coverage text up to "VEH-", both on the line.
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

}  // namespace kestrin::readers
