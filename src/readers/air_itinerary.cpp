/*
 * Reads the AIR itinerary segments: air, unticketed, hotel, car and other non-air records. Each
 * class's KESTRIN_PROPERTIES lists its properties in the order they come on the line, as fixed
 * columns, separator-ended fields, skips, flags and entries made conditional on AfterV204 or
 * AfterV205. Its p.Call hooks read the parts a plain declaration cannot. TAMDSegment::LoadData
 * runs that layout, then ResolveDates turns the raw day-and-month dates into full dates around the
 * PNR creation date. Free tails are assigned by position through AssignItems, and extended texts
 * such as a guarantee method are decoded by their own Extract.
 */
#include "readers/air_itinerary.h"

#include <algorithm>
#include <string>

#include "text/text_dates.h"
#include "text/text_routines.h"
#include "crs/layout_loaders.h"
#include "platform/ascii_text.h"
#include "platform/format.h"
#include "readers/air_fields.h"
#include "readers/air_objects.h"

namespace kestrin::readers {
namespace {

using air_fields::AssignItems;
using air_fields::AssignText;
using air_fields::Carried;
using air_fields::CarriedText;
using common::TStringList;

std::string ExpandedYearOrZero(std::string_view text) {
  // Text that is not a number becomes 0 before ExpandYear sees it.
  return std::to_string(common::ExpandYear(platform::TryStrToInt(common::Trim(text)).value_or(0)));
}

}  // namespace

KESTRIN_PROPERTIES(TAMDSegment) {
  using C = TAMDSegment;
  p.Integer("PNRTattooNumber", &C::pnrTattooNumber_).Fixed(3);
  p.Call(&C::ReadHeadFlag);
  p.Skip(1);
  p.Integer("PNRSegmentNumber", &C::pnrSegmentNumber_).Fixed(3);
}

void TAMDSegment::LoadData() {
  // Dates need the layout first: Resolve works on the raw strings LoadLayout stored.
  LoadLayout();
  ResolveDates();
}

char TAMDSegment::ReadFlag() {
  const char c = File().ReadChar();
  // A separator where the flag should be means the flag is absent. Stepping back one leaves the
  // separator in place to end the next field.
  if (c != Separator()) return Carried(c);
  File().Back(1);
  return ' ';
}

void TAMDSegment::ReadExtended(crs::TCRSExtended& extended) {
  // CarriedText drops the control characters TWPNR leaves out, so Extract sees the same text it
  // would see after the value is read back from TWPNR.
  extended.SetUnformatted(CarriedText(ReadField()));
  extended.Extract();
}

platform::TDateTime TAMDSegment::PivotDate() const { return AMDFile().PNRDate().PNRCreationDate().AsDate(); }

namespace {
void Resolve(crs::TCRSDateFieldDDMMM& date, platform::TDateTime pivot) {
  // The date keeps its own pivot direction; only the pivot date is replaced.
  date.SetPivot(date.PivotDirection(), pivot);
  // A date column left blank is a date not given, not a malformed one.
  if (common::Trim(date.RawStr()).empty()) return;
  date.Decode();
}
}  // namespace

KESTRIN_PROPERTIES(TAMDAirSegment) {
  using C = TAMDAirSegment;
  p.Char("StopOverIndicator", &C::stopOverIndicator_).Fixed(1);
  p.String("OriginAirportCode", &C::originAirportCode_).Field();
  p.String("OriginCity", &C::originCity_).Field();
  p.String("DestinationAirportCode", &C::destinationAirportCode_).Field();
  p.String("DestinationCity", &C::destinationCity_).Field();
  p.String("AirlineCode", &C::airlineCode_).Fixed(6);
  p.String("FlightNumber", &C::flightNumber_).Fixed(5);
  p.String("ClassOfService", &C::classOfService_).Fixed(2);
  p.String("ClassOfBooking", &C::classOfBooking_).Fixed(2);
  p.Object("DepartureDate", &C::departureDate_).FixedRaw(5);
  p.Object("DepartureTime", &C::departureTime_).FixedRaw(5);
  p.Object("ArrivalTime", &C::arrivalTime_).FixedRaw(5);
  p.Object("ArrivalDate", &C::arrivalDate_).FixedRaw(5);
  p.Skip(1);
  p.String("StatusCode", &C::statusCode_).FixedRaw(2);
  p.Integer("NumParty", &C::numParty_).Fixed(2);
  p.Skip(1);
  // This field is read only when AfterV205 holds for the record.
  p.String("PNRStatusCodeNumParty", &C::pnrStatusCodeNumParty_).Field().When(&AfterV205);
  p.String("MealCode", &C::mealCode_).Field();
  p.Integer("NumStops", &C::numStops_).Field();
  p.String("EquipmentType", &C::equipmentType_).Field();
  p.Char("EntertainmentCode", &C::entertainmentCode_).Flag();
  p.Skip(1);
  p.String("CommuterAirlineName", &C::commuterAirlineName_).Field();
  p.String("BaggageAllowance", &C::baggageAllowance_).Field();
  p.String("CheckInTerminal", &C::checkInTerminal_).Field();
  p.Object("CheckInTime", &C::checkInTime_).Field();
  // The indicator is true for the text ET.
  p.Boolean("ElectronicTicketIndicator", &C::electronicTicketIndicator_).Field().TrueIf("ET");
  p.String("FlightDuration", &C::flightDuration_).Field();
  p.Char("NonSmokingIndicator", &C::nonSmokingIndicator_).Flag();
  p.Skip(1);
  // These four, and CO2KG below, have no layout of their own. The ReadTail of TAMDTicketedAir or
  // TAMDUnticketedAir fills them by position, and only the ticketed one fills CO2KG.
  p.Integer("TicketedMileage", &C::ticketedMileage_);
  p.String("OriginCountryCode", &C::originCountryCode_);
  p.String("DestinationCountryCode", &C::destinationCountryCode_);
  p.Float("CO2KG", &C::co2KG_);
}

void TAMDAirSegment::ResolveDates() {
  Resolve(departureDate_, PivotDate());
  // Both dates pivot on the PNR creation date, unlike hotel and car, where the second date pivots
  // on the first.
  Resolve(arrivalDate_, PivotDate());
}

KESTRIN_PROPERTIES(TAMDTicketedAir) {
  using C = TAMDTicketedAir;
  p.Integer("ETicketCouponNumberInd", &C::eTicketCouponNumberInd_);
  p.Integer("ETicketCouponNumberSet", &C::eTicketCouponNumberSet_);
  p.Integer("ETicketCouponSeqNumber", &C::eTicketCouponSeqNumber_);
  p.Integer("TotalETicketCoupons", &C::totalETicketCoupons_);
  // ReadTail runs after the shared layout and also fills the four coupon properties declared just
  // above.
  p.Call(&C::ReadTail);
}

void TAMDTicketedAir::ReadTail(crs::TPersistent& object) {
  auto& self = static_cast<TAMDTicketedAir&>(object);
  TStringList items = self.ReadLineFields();
  for (auto it = items.begin(); it != items.end(); ++it) {
    // Only the first item starting with CO2- is taken, wherever it sits in the tail.
    if (!platform::StartsText("CO2-", *it)) continue;
    // For "CO2-123.4 KG" the blanks are removed, then the first KG, which leaves "123.4" for
    // CO2KG. Text that does not convert gives 0.
    std::string text = it->substr(4);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    if (const std::size_t kg = text.find("KG"); kg != std::string::npos) text.erase(kg, 2);
    AssignText(self, "CO2KG", text);
    // The CO2 item is removed before the positional assignment so that the items after it keep
    // their places.
    items.erase(it);
    // The loop must stop here because erase invalidated the iterator.
    break;
  }
  // The remaining items fill these properties in order, as far as they reach. Properties without
  // an item keep their values.
  AssignItems(self, items,
              {"TicketedMileage", "ETicketCouponNumberInd", "ETicketCouponNumberSet", "ETicketCouponSeqNumber",
               "TotalETicketCoupons", "OriginCountryCode", "DestinationCountryCode"});
}

KESTRIN_PROPERTIES(TAMDUnticketedAir) {
  using C = TAMDUnticketedAir;
  p.Char("ModificationIndicator", &C::modificationIndicator_);
  p.String("TourSegmentTag", &C::tourSegmentTag_);
  p.String("FlownTag", &C::flownTag_);
  p.Call(&C::ReadTail);
}

void TAMDUnticketedAir::ReadModificationFlag() {
  // When AfterV205 does not hold, no flag is read and the indicator is left as it was.
  if (AfterV205(*this)) modificationIndicator_ = ReadFlag();
}

void TAMDUnticketedAir::ReadTail(crs::TPersistent& object) {
  auto& self = static_cast<TAMDUnticketedAir&>(object);
  // The unticketed tail has no coupons or CO2 item, and its flown tag sits between mileage and the
  // country codes.
  AssignItems(self, self.ReadLineFields(),
              {"TourSegmentTag", "TicketedMileage", "FlownTag", "OriginCountryCode", "DestinationCountryCode"});
}

KESTRIN_PROPERTIES(TAMDUnticketedSegment) {
  p.Char("ModificationIndicator", &TAMDUnticketedSegment::modificationIndicator_);
}

void TAMDUnticketedSegment::ReadModificationFlag() {
  if (AfterV205(*this)) modificationIndicator_ = ReadFlag();
}

KESTRIN_PROPERTIES(TAMDUnticketedSurface) {}

KESTRIN_PROPERTIES(TAMDUnticketedOpen) {}

KESTRIN_PROPERTIES(TAMDUnticketedSegmentNonAir) {
  p.String("SegmentID", &TAMDUnticketedSegmentNonAir::segmentID_).FixedRaw(3);
  p.Skip(1);
}

KESTRIN_PROPERTIES(TAMDUnticketedSegmentNonAirNonRail) {
  using C = TAMDUnticketedSegmentNonAirNonRail;
  p.String("SupplierCode", &C::supplierCode_);
  p.Call(+[](crs::TPersistent& o) {
    auto& self = static_cast<C&>(o);
    // The supplier code ends at the first blank, so its length can vary.
    self.ReadUpTo(self.supplierCode_, " ");
  });
  p.String("StatusCode", &C::statusCode_).FixedRaw(2);
  p.String("FlownTag", &C::flownTag_);
  p.Object("PaxNumbers", &C::paxNumbers_);
}

void TAMDUnticketedSegmentNonAirNonRail::ReadFlownAndPax(crs::TPersistent& object) {
  auto& self = static_cast<TAMDUnticketedSegmentNonAirNonRail&>(object);
  std::string rest = self.File().ReadLine();
  // An empty rest leaves flown tag and passenger numbers as they were.
  if (rest.empty()) return;
  // Every P is removed from the whole rest, flown tag included, before the split.
  rest.erase(std::remove(rest.begin(), rest.end(), 'P'), rest.end());
  // The flown tag is everything before the first separator, or the whole rest when there is none.
  // Passenger numbers are parsed only when text follows the separator. For example, with ';' as
  // separator, "Y;P2" becomes "Y;2", giving tag Y and numbers from "2".
  const std::size_t at = rest.find(self.Separator());
  self.flownTag_ = rest.substr(0, at);
  if (at != std::string::npos && at + 1 < rest.size())
    ParseNumberList(self.paxNumbers_, std::string_view(rest).substr(at + 1));
}

KESTRIN_PROPERTIES(TAMDHotel) {
  using C = TAMDHotel;
  p.Integer("NumRooms", &C::numRooms_).Fixed(2);
  p.Skip(1);
  p.String("PNRStatusNumRooms", &C::pnrStatusNumRooms_);
  p.Call(
      +[](crs::TPersistent& o) {
        auto& self = static_cast<C&>(o);
        // The status with room count ends at a blank and is read only when AfterV205 holds.
        self.ReadUpTo(self.pnrStatusNumRooms_, " ");
      },
      &AfterV205);
  p.Object("InDate", &C::inDate_).Field();
  p.Object("OutDate", &C::outDate_).Field();
  p.String("AirportCityCode", &C::airportCityCode_).Field();
  p.String("AirportCityTrans", &C::airportCityTrans_).Field();
}

void TAMDHotel::ResolveDates() {
  Resolve(inDate_, PivotDate());
  // The out date pivots on the in date, so the in date must be resolved first, against the PNR
  // creation date.
  Resolve(outDate_, inDate_.AsDate());
}

TAMDManualHotel::TAMDManualHotel(crs::TCRSFile& file, const std::string& label) : TAMDHotel(file, label) {
  // SplitFreeFlow splits the free-flow text with these delimiters: '/' between parts and '-' for
  // remarks.
  freeFlow_.SetDelimiter('/');
  freeFlow_.SetRemarkDelimiter('-');
}

KESTRIN_PROPERTIES(TAMDManualHotel) {
  using C = TAMDManualHotel;
  p.Object("FreeFlow", &C::freeFlow_).Field();
  // The split works on the raw text that the FreeFlow field has just read.
  p.Call(&C::SplitFreeFlow);
  p.Call(&C::ReadFlownAndPax);
}

void TAMDManualHotel::SplitFreeFlow(crs::TPersistent& object) {
  static_cast<TAMDManualHotel&>(object).freeFlow_.SplitRawStr();
}

KESTRIN_PROPERTIES(TAMDGuaranteeMethod) {
  using C = TAMDGuaranteeMethod;
  p.String("CCType", &C::ccType_);
  p.String("CCNumber", &C::ccNumber_);
  p.Integer("ExpMonth", &C::expMonth_);
  p.Integer("ExpYear", &C::expYear_);
}

bool TAMDGuaranteeMethod::Extract() {
  const std::string& text = unformatted_;
  const std::size_t exp = text.find("EXP");
  // The text needs at least five characters, a leading CC and an EXP somewhere. Otherwise nothing
  // is set and false is returned.
  if (text.size() < 5 || text.compare(0, 2, "CC") != 0 || exp == std::string::npos) return false;
  // For "CCAX123EXP1226" the type is AX (characters 3-4) and the number is 123 (from the fifth
  // character up to EXP). The month is 12 and the year is common::ExpandYear(26). When EXP starts
  // at the fifth character or earlier, the number is empty.
  ccType_ = text.substr(2, 2);
  ccNumber_ = exp > 4 ? text.substr(4, exp - 4) : std::string();
  const std::string expiry = text.substr(exp + 3);
  // Only a four-character MMYY expiry is read. Any other length leaves month and year as they
  // were, yet the text still counts as extracted.
  if (expiry.size() == 4) {
    expMonth_ = static_cast<uint16_t>(common::StrToIntOrZero(expiry.substr(0, 2)));
    expYear_ = static_cast<uint16_t>(common::StrToIntOrZero(ExpandedYearOrZero(expiry.substr(2, 2))));
  }
  return true;
}

void TAMDGuaranteeMethod::LoadFromStream(common::ThvStreamInt& reader) {
  // The year is streamed before the month, in both directions, so the two methods must stay in
  // step.
  crs::TCRSExtended::LoadFromStream(reader);
  ccType_ = reader.ReadString();
  ccNumber_ = reader.ReadString();
  expYear_ = static_cast<uint16_t>(reader.ReadInteger());
  expMonth_ = static_cast<uint16_t>(reader.ReadInteger());
}

void TAMDGuaranteeMethod::SaveToStream(common::ThvStreamInt& writer) {
  crs::TCRSExtended::SaveToStream(writer);
  writer.WriteString(ccType_);
  writer.WriteString(ccNumber_);
  writer.WriteInteger(expYear_);
  writer.WriteInteger(expMonth_);
}

TAMDAutomatedHotel::TAMDAutomatedHotel(crs::TCRSFile& file, const std::string& label)
    : TAMDHotel(file, label), guaranteeMethod_(this) {}

KESTRIN_PROPERTIES(TAMDAutomatedHotel) {
  using C = TAMDAutomatedHotel;
  p.Integer("Occupancy", &C::occupancy_).Fixed(1);
  p.String("RoomType", &C::roomType_).FixedRaw(3);
  p.String("RatePlan", &C::ratePlan_).FixedRaw(3);
  p.Skip(1);
  p.Char("RateChangeIndicator", &C::rateChangeIndicator_).Flag().When(&AfterV204);
  // The character after the rate change flag is skipped only when the flag is read.
  p.SkipWhen(1, &AfterV204);
  // The currency code is a Fixed(3) column when AfterV204 holds and a FixedRaw(3) column
  // otherwise.
  p.String("CurrencyCode", &C::currencyCode_).Fixed(3).When(&AfterV204).FixedRaw(3).When(&NotAfterV204);
  p.String("AgencyCurrencyCode", &C::agencyCurrencyCode_).Field().When(&AfterV204);
  // These four have no layout; ReadRoomRate fills them from one field.
  p.Currency("RoomRate", &C::roomRate_);
  p.String("StartingDate", &C::startingDate_);
  p.Integer("RateNumNights", &C::rateNumNights_);
  p.Currency("AgencyRoomRate", &C::agencyRoomRate_);
  p.Call(&C::ReadRoomRate);
  p.String("PricingText", &C::pricingText_);
  p.Call(&C::ReadPricingText);
  p.String("RateType", &C::rateType_).Field();
  // Four characters before RateTypeDesc are skipped only when that field is read.
  p.SkipWhen(4, &AfterV204);
  p.String("RateTypeDesc", &C::rateTypeDesc_).Field().When(&AfterV204);
  p.String("PropertyID", &C::propertyID_).Field();
  Tagged(p, "RateTypeBookingCode", &C::rateTypeBookingCode_);
  Tagged(p, "AirlineCodeIATANum", &C::airlineCodeIATANum_);
  Tagged(p, "ConfirmationNum", &C::confirmationNum_);
  Tagged(p, "MealPlanRate", &C::mealPlanRate_);
  Tagged(p, "CorporateID", &C::corporateID_);
  Tagged(p, "CribRate", &C::cribRate_);
  Tagged(p, "DepositFOP", &C::depositFOP_);
  Tagged(p, "ExtraPersonRate", &C::extraPersonRate_);
  Tagged(p, "FAMealPlanRate", &C::faMealPlanRate_);
  Tagged(p, "FMMealPlanRate", &C::fmMealPlanRate_);
  p.Skip(2);
  p.Object("GuaranteeMethod", &C::guaranteeMethod_);
  p.Call(&C::ReadGuarantee);
  Tagged(p, "HotelGuestID", &C::hotelGuestID_);
  Tagged(p, "MAMealPlanRate", &C::maMealPlanRate_);
  Tagged(p, "AdultRollawayRate", &C::adultRollawayRate_);
  Tagged(p, "ChildRollawayRate", &C::childRollawayRate_);
  Tagged(p, "RoomTypeOverride", &C::roomTypeOverride_);
  Tagged(p, "SupplementalInfo", &C::supplementalInfo_);
  Tagged(p, "HotelSafetyFeatureID", &C::hotelSafetyFeatureID_);
  Tagged(p, "AccountingInfo", &C::accountingInfo_);
  p.String("HotelName", &C::hotelName_).Field();
  p.String("HotelAddress1", &C::hotelAddress1_).Field();
  p.String("HotelAddress2", &C::hotelAddress2_).Field();
  p.String("HotelCity", &C::hotelCity_).Field();
  p.String("StateProvince", &C::stateProvince_).Field().When(&AfterV205);
  p.String("AreaRegion", &C::areaRegion_).Field();
  p.String("CountryName", &C::countryName_).Field();
  p.String("ZipPostalCode", &C::zipPostalCode_).Field();
  p.String("PhoneNumber", &C::phoneNumber_).Field();
  p.String("FaxNumber", &C::faxNumber_).Field();
  p.String("TelexNumber", &C::telexNumber_).Field();
  p.Char("AccessType", &C::accessType_).Flag();
  p.Skip(5);
  p.String("Commission", &C::commission_).Field();
  ManualEntryMark(p, "CommManualEntryID", &C::commManualEntryID_);
  p.String("RateDescription1", &C::rateDescription1_).Field();
  p.String("RateDescription2", &C::rateDescription2_).Field();
  p.String("RateDescription3", &C::rateDescription3_).Field();
  p.String("RateDescription4", &C::rateDescription4_).Field();
  p.String("RateDescription5", &C::rateDescription5_).Field();
  p.Skip(4);
  p.String("Tax", &C::tax_).Field();
  ManualEntryMark(p, "TaxManualEntryID", &C::taxManualEntryID_);
  p.String("Service", &C::service_).Field();
  ManualEntryMark(p, "ServiceManualEntryID", &C::serviceManualEntryID_);
  p.String("Meals", &C::meals_).Field();
  ManualEntryMark(p, "MealsManualEntryID", &C::mealsManualEntryID_);
  p.String("StayMinMax", &C::stayMinMax_).Field();
  p.Skip(4);
  p.String("HoldTime", &C::holdTime_).Field();
  p.Skip(4);
  p.String("CancellationPolicy1", &C::cancellationPolicy1_).Field();
  p.String("CancellationPolicy2", &C::cancellationPolicy2_).Field();
  p.String("CancellationPolicy3", &C::cancellationPolicy3_).Field();
  p.String("CancellationPolicy4", &C::cancellationPolicy4_).Field();
  p.String("CancellationPolicy5", &C::cancellationPolicy5_).Field();
  p.String("ArrivalDepartureRestrictions", &C::arrivalDepartureRestrictions_).Field();
  p.Skip(4);
  p.String("AdvanceBooking", &C::advanceBooking_).Field();
  p.Skip(4);
  p.String("TotalRateCode", &C::totalRateCode_);
  p.Currency("TotalRateAmount", &C::totalRateAmount_);
  // ReadCodeAmount fills the two properties declared just above from one field; the accounting and
  // rate override pairs below work the same way.
  p.Call(+[](crs::TPersistent& o) { static_cast<C&>(o).ReadCodeAmount(&C::totalRateCode_, &C::totalRateAmount_); });
  ManualEntryMark(p, "TotalManualEntryID", &C::totalManualEntryID_);
  p.Integer("NumNights", &C::numNights_).Field();
  p.String("BookingVia", &C::bookingVia_).Field();
  Tagged(p, "VoucherValue", &C::voucherValue_);
  p.String("AccountingCurrCode", &C::accountingCurrCode_);
  p.Currency("AccountingAmount", &C::accountingAmount_);
  p.Call(
      +[](crs::TPersistent& o) { static_cast<C&>(o).ReadCodeAmount(&C::accountingCurrCode_, &C::accountingAmount_); });
  Tagged(p, "BillingNumber", &C::billingNumber_);
  p.String("BillingAddress1", &C::billingAddress1_).Field();
  p.String("BillingAddress2", &C::billingAddress2_).Field();
  p.String("BillingAddress3", &C::billingAddress3_).Field();
  p.String("SavingAmount", &C::savingAmount_).Field();
  p.Skip(4);
  p.String("RateOverrideCurrCode", &C::rateOverrideCurrCode_);
  p.Currency("RateOverrideAmount", &C::rateOverrideAmount_);
  p.Call(+[](crs::TPersistent& o) {
    static_cast<C&>(o).ReadCodeAmount(&C::rateOverrideCurrCode_, &C::rateOverrideAmount_);
  });
  p.String("PaxPhoneNumber", &C::paxPhoneNumber_).Field();
  p.String("PaxFreqTravellerNum", &C::paxFreqTravellerNum_).Field().When(&AfterV205);
  p.Call(&C::ReadFlownAndPax);
}

void TAMDAutomatedHotel::ReadRoomRate(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAutomatedHotel&>(object);
  const std::string field = self.ReadField();
  // When AfterV204 does not hold, the whole field is the room rate, and text that does not convert
  // gives 0.
  if (!AfterV204(self)) {
    self.roomRate_ = common::StrToCurrOrZero(field);
    return;
  }
  const TStringList parts = SplitAMDFields(field, '+');
  // Otherwise the field splits at '+', and fewer than three parts assign nothing. For
  // "120.00+12JAN+3" the rate is 120.00, the starting date 12JAN and the nights 3, while
  // AgencyRoomRate stays as it was.
  if (parts.size() > 2) AssignItems(self, parts, {"RoomRate", "StartingDate", "RateNumNights", "AgencyRoomRate"});
}

void TAMDAutomatedHotel::ReadPricingText(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAutomatedHotel&>(object);
  const char separator = self.Separator();
  // The pricing text ends at the separator, with 10 passed as the limit when AfterV204 holds and 8
  // otherwise.
  self.ReadUpTo(self.pricingText_, std::string_view(&separator, 1), AfterV204(self) ? 10 : 8);
}

void TAMDAutomatedHotel::ReadGuarantee(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAutomatedHotel&>(object);
  self.ReadExtended(self.guaranteeMethod_);
}

void TAMDAutomatedHotel::ReadCodeAmount(std::string C::*code, platform::Currency C::*amount) {
  const std::string text = ReadField();
  // A field of three characters or fewer leaves code and amount as they were. For "EUR450.00" the
  // code is EUR and the amount 450.00; an amount that does not convert becomes 0.
  if (text.size() <= 3) return;
  this->*code = common::Trim(text.substr(0, 3));
  this->*amount = common::StrToCurrOrZero(text.substr(3));
}

KESTRIN_PROPERTIES(TAMDDirectHotel) {}

KESTRIN_PROPERTIES(TAMDCar) {
  using C = TAMDCar;
  p.Integer("NumCars", &C::numCars_).Fixed(2);
  p.Skip(1);
  p.String("PNRStatusNumCars", &C::pnrStatusNumCars_);
  p.Call(
      +[](crs::TPersistent& o) {
        auto& self = static_cast<C&>(o);
        self.ReadUpTo(self.pnrStatusNumCars_, " ");
      },
      &AfterV205);
  p.Object("PickUpDate", &C::pickUpDate_).Field();
  p.Object("DropOffDate", &C::dropOffDate_).Field();
  p.String("AirportCityCode", &C::airportCityCode_).Field();
  p.String("AirportCityTrans", &C::airportCityTrans_).Field();
  p.String("CarCode", &C::carCode_).Field();
  p.String("CarTypeTrans", &C::carTypeTrans_).Field();
}

void TAMDCar::ResolveDates() {
  Resolve(pickUpDate_, PivotDate());
  // The drop-off date pivots on the pick-up date, so pick-up must be resolved first.
  Resolve(dropOffDate_, pickUpDate_.AsDate());
}

TAMDAutomatedCar::TAMDAutomatedCar(crs::TCRSFile& file, const std::string& label)
    : TAMDCar(file, label), guaranteeMethod_(this), surchargeInfo_(this), coverageInfo_(this) {}

KESTRIN_PROPERTIES(TAMDManualCar) { p.Call(&TAMDManualCar::ReadFlownAndPax); }

KESTRIN_PROPERTIES(TAMDCarSurchargeInfo) {
  using C = TAMDCarSurchargeInfo;
  p.String("Name", &C::name_);
  p.String("Amount", &C::amount_);
  p.String("CurrencyPercent", &C::currencyPercent_);
  p.String("Duration", &C::duration_);
  p.String("MaximumValues", &C::maximumValues_);
}

KESTRIN_PROPERTIES(TAMDCarCoverageInfo) {
  using C = TAMDCarCoverageInfo;
  p.String("CoverageType", &C::s1_);
  p.String("CoverageTypeName", &C::s2_);
  p.String("Amount", &C::s3_);
  p.String("AmountCurrency", &C::s4_);
  p.String("Duration", &C::s5_);
  p.String("Excess", &C::s6_);
  p.String("ExcessCurrency", &C::s7_);
  p.String("LiabilityLabel", &C::s8_);
  p.String("LiabilityValue", &C::s9_);
  p.String("LiabilityCurrency", &C::s10_);
}

KESTRIN_PROPERTIES(TAMDAutomatedCar) {
  using C = TAMDAutomatedCar;
  Tagged(p, "ARR-", "ArrivalInfo", &C::s1_);
  Tagged(p, "BA-", "BookingAgentInfo", &C::s2_);
  Tagged(p, "BN-", "BillingNumInfo", &C::s3_);
  Tagged(p, "BR-", "BillingRefInfo", &C::s4_);
  Tagged(p, "BS-", "AirlineCodeIATANum", &C::s5_);
  Tagged(p, "CD-", "CorporateIDInfo", &C::s6_);
  Tagged(p, "CF-", "ConfirmationNum", &C::s7_);
  Tagged(p, "CK-", "CarVoucherAcknowledgementNum", &C::s8_);
  Tagged(p, "DC-", "DropCharge", &C::s9_);
  Tagged(p, "DO-", "DropOffInfo", &C::s10_);
  Tagged(p, "FP-", "FOP", &C::s11_);
  Tagged(p, "FT-", "FreqTravellerNum", &C::s12_);
  p.Skip(2);
  p.Object("GuaranteeMethod", &C::guaranteeMethod_);
  p.Call(&C::ReadGuarantee);
  Tagged(p, "ID-", "CustomerIDNum", &C::s13_);
  Tagged(p, "IT-", "InclusiveTourInfo", &C::s14_);
  Tagged(p, "LC-", "LocationCodeInfo", &C::s15_);
  Tagged(p, "MK-", "InterCityDistanceInfo", &C::s16_);
  p.String("ReservationName", &C::s17_);
  p.Call(&C::ReadReservationName);
  Tagged(p, "PUP-", "PickUpInfo", &C::s18_);
  Tagged(p, "RB-", "BaseRateInfo", &C::s19_);
  Tagged(p, "RC-", "RateCode", &C::s20_);
  Tagged(p, "RG-", "RateGuaranteedInfo", &C::s21_);
  Tagged(p, "RQ-", "RateQuotedInfo", &C::s22_);
  Tagged(p, "SI-", "SupplementaryInfo", &C::s23_);
  Tagged(p, "SQ-", "SpecialRequestInfo", &C::s24_);
  Tagged(p, "TK-", "TrackingFieldInfo", &C::s25_);
  Tagged(p, "VV-", "VoucherValueInfo", &C::s26_);
  Tagged(p, "**-", "AccountingInfoFreeflow", &C::s27_);
  // The entries from here that name AfterV205 are read only when it holds.
  Tagged(p, "RO-", "RateOverrideInfo", &C::s28_, &AfterV205);
  Tagged(p, "DEL-", "DeliveryInfo", &C::s29_, &AfterV205);
  Tagged(p, "COL-", "CollectionInfo", &C::s30_, &AfterV205);
  Tagged(p, "TAX-", "TaxAmount", &C::s31_, &AfterV205);
  p.String("TaxAmountUnit", &C::s32_).Field().When(&AfterV205);
  p.String("TaxName", &C::s33_).Field().When(&AfterV205);
  p.Boolean("TaxIncluded", &C::taxIncluded_).Field().TrueIf("I").When(&AfterV205);
  p.SkipWhen(4, &AfterV205);
  p.Object("SurchargeInfo", &C::surchargeInfo_);
  p.Object("CoverageInfo", &C::coverageInfo_);
  p.Call(&C::ReadSurchargeAndCoverage, &AfterV205);
  p.String("VehicleMakeModel", &C::s34_).Field().When(&AfterV205);
  Tagged(p, "GRP-", "CarGroup", &C::s35_, &AfterV205);
  p.Integer("NumDoors", &C::numDoors_);
  p.Integer("MaxNumDoors", &C::maxNumDoors_);
  p.SkipWhen(4, &AfterV205);
  // Four characters are skipped, then ReadPair reads the count and its maximum from one field.
  p.Call(
      +[](crs::TPersistent& o) { static_cast<C&>(o).ReadPair(&C::numDoors_, &C::maxNumDoors_); }, &AfterV205);
  p.Integer("NumSeats", &C::numSeats_);
  p.Integer("MaxNumSeats", &C::maxNumSeats_);
  p.SkipWhen(4, &AfterV205);
  p.Call(
      +[](crs::TPersistent& o) { static_cast<C&>(o).ReadPair(&C::numSeats_, &C::maxNumSeats_); }, &AfterV205);
  p.SkipWhen(4, &AfterV205);
  p.Integer("NumBags", &C::numBags_).Field().When(&AfterV205);
  Tagged(p, "BOO-", "BootVolume", &C::s36_, &AfterV205);
  p.Call(&C::ReadFlownAndPax);
}

void TAMDAutomatedCar::ReadGuarantee(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAutomatedCar&>(object);
  self.ReadExtended(self.guaranteeMethod_);
}

void TAMDAutomatedCar::ReadReservationName(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAutomatedCar&>(object);
  // The reservation name is read only after an NM- tag. Without the tag nothing is consumed and
  // the name stays as it was.
  if (platform::SameText(self.File().PeekText(3), "NM-")) {
    self.File().Skip(3);
    self.s17_ = self.ReadField();
  }
}

void TAMDAutomatedCar::ReadSurchargeAndCoverage(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAutomatedCar&>(object);
  const auto readInto = [&self](crs::TCRSExtended& extended, std::string_view terminator) {
    const TLineText read = self.ReadInLine(terminator);
    extended.SetUnformatted(read.text);
    extended.Extract();
    if (!read.found) self.StopAtLineEnd(terminator);
  };
  // Surcharge text runs up to COV- and coverage text up to VEH-, so the two must be read in this
  // order.
  readInto(self.surchargeInfo_, "COV-");
  readInto(self.coverageInfo_, "VEH-");
}

void TAMDAutomatedCar::ReadPair(int32_t C::*first, int32_t C::*second) {
  TStringList parts;
  common::SplitChar(ReadField(), '/', parts, true);
  // For "4/5" the first value is 4 and the second 5. For "4" the second keeps its value, and a
  // part that does not convert gives 0.
  this->*first = common::StrToIntOrZero(parts[0]);
  if (parts.size() > 1) this->*second = common::StrToIntOrZero(parts[1]);
}

}  // namespace kestrin::readers
