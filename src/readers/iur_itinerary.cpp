/*
 * Maps itinerary product codes to record kinds and declares the fixed-width layouts of the air,
 * hotel, tour and other-product segments. An air segment reads its first line by the layout. It
 * then reads a run of seat lines and a run of meal lines, each ended by a blank line, then
 * cogCounter_ change-of-gauge blocks, and skips past their line. Hotel and other-product segments
 * send the rest of their line to a setter. The setter builds a decoder chosen by SecProductCode,
 * hands it the text and decodes it. When the segment is read back from TWPNR, PrepareXMLLoad
 * builds the decoder instead, from the product code hint held by the IUR file.
 */
#include "readers/iur_itinerary.h"

#include <string>

#include "readers/iur_file.h"
#include "text/text_routines.h"

namespace kestrin::readers {

// Matching is exact: "TTO" and "HHL" both give HHL, while "tto", "" or any unlisted code such as
// "CAR" gives Other.
TIURM3Kind ClassifyIURM3ProductCode(std::string_view code) {
  if (code == "AIR") return TIURM3Kind::Air;
  if (code == "HHL" || code == "TTO") return TIURM3Kind::HHL;
  if (code == "HHX") return TIURM3Kind::HHX;
  if (code == "TUR") return TIURM3Kind::Tour;
  return TIURM3Kind::Other;
}

// ---- air ----

KESTRIN_PROPERTIES(TIURM3ItinDataBase) {
  using C = TIURM3ItinDataBase;
  // The six opening fields take 13 characters (1+1+1+2+5+3); SecProductCode closes them and
  // chooses the decoders below.
  p.String("ProductCode", &C::productCode_).FixedRaw(1);
  p.String("LinkCode", &C::linkCode_).Fixed(1);
  p.String("ControlData", &C::controlData_).FixedRaw(1);
  p.String("ActionAdvice", &C::actionAdvice_).FixedRaw(2);
  p.String("DepartInDate", &C::departInDate_).FixedRaw(5);
  p.String("SecProductCode", &C::secProductCode_).FixedRaw(3);
}

KESTRIN_PROPERTIES(TIURPreReservedSeat) {
  using C = TIURPreReservedSeat;
  // A seat line splits as 2 characters of item number, 1 of seat type and 4 of seat number.
  p.Integer("ItemNum", &C::itemNum_).Fixed(2);
  p.String("SeatType", &C::seatType_).FixedRaw(1);
  p.String("SeatNum", &C::seatNum_).FixedRaw(4);
}

KESTRIN_PROPERTIES(TIURSpecialMealRequest) {
  using C = TIURSpecialMealRequest;
  // Same 2+1+4 split as a seat line: item number, request type, meal code.
  p.Integer("ItemNum", &C::itemNum_).Fixed(2);
  p.String("MealRequestType", &C::mealRequestType_).FixedRaw(1);
  p.String("MealTypeCode", &C::mealTypeCode_).FixedRaw(4);
}

KESTRIN_PROPERTIES(TIURCOGInfo) {
  using C = TIURCOGInfo;
  // The widths add to 50 (3+17+5+5+5+5+4+6), one block; LoadData reads cogCounter_ blocks in a
  // row.
  p.String("COGCityCode", &C::cityCode_).FixedRaw(3);
  p.String("COGCityName", &C::cityName_).FixedRaw(17);
  p.String("COGDepartDate", &C::departDate_).FixedRaw(5);
  p.String("COGDepartTime", &C::departTime_).FixedRaw(5);
  p.String("COGArrTime", &C::arrTime_).FixedRaw(5);
  p.String("COGTerminalID", &C::terminalID_).FixedRaw(5);
  p.String("COGGateID", &C::gateID_).FixedRaw(4);
  p.String("COGFreqTravellerMiles", &C::freqTravellerMiles_).FixedRaw(6);
}

KESTRIN_PROPERTIES(TIURArrivalDateAdjuster) {
  using C = TIURArrivalDateAdjuster;
  p.String("Value", &C::value_);
  // Offset is registered through the getter, so it is derived from Value rather than stored.
  p.Integer("Offset", &C::Offset);
}

int32_t TIURArrivalDateAdjuster::Offset() const {
  // Only the first character counts: "4" gives -1, "12" gives 1, "" or "9" give 0.
  if (value_.empty()) return 0;
  switch (value_.front()) {
    case '1': return 1;
    case '2': return 2;
    case '3': return 3;
    case '4': return -1;
    case '5': return -2;
    default: return 0;
  }
}

KESTRIN_PROPERTIES(TIURM3ItinDataAIR) {
  using C = TIURM3ItinDataAIR;
  p.String("IssuePass", &C::issuePass_).FixedRaw(1);
  p.String("DepartCityCode", &C::departCityCode_).FixedRaw(3);
  p.String("DepartCityName", &C::departCityName_).FixedRaw(17);
  p.String("ArrCityCode", &C::arrCityCode_).FixedRaw(3);
  p.String("ArrCityName", &C::arrCityName_).FixedRaw(17);
  p.String("CarrierCode", &C::carrierCode_).Fixed(2);
  p.String("FlightNum", &C::flightNum_).Fixed(5);
  p.String("ServiceClass", &C::serviceClass_).Fixed(2);
  p.Object("DepartTime", &C::departTime_).FixedRaw(5);
  p.Object("ArrTime", &C::arrTime_).FixedRaw(5);
  p.String("ElapsedFlyTime", &C::elapsedFlyTime_).FixedRaw(8);
  p.String("MealService", &C::mealService_).FixedRaw(4);
  p.String("SupplementalInfo", &C::supplementalInfo_).FixedRaw(1);
  // The single raw character goes into the adjuster's Value property, from which Offset is
  // derived.
  p.Object("ArrDateAdjuster", &C::arrDateAdjuster_).FixedRaw(1).Into("Value");
  p.String("NumStops", &C::numStops_).FixedRaw(1);
  p.String("StopoverCityCodes", &C::stopoverCityCodes_).FixedRaw(18);
  p.String("CarrierType", &C::carrierType_).Fixed(2);
  p.String("EquipmentType", &C::equipmentType_).FixedRaw(3);
  p.String("StatuteMiles", &C::statuteMiles_).FixedRaw(6);
  p.String("FreqTravellerMiles", &C::freqTravellerMiles_).FixedRaw(6);
  p.Integer("ReservedSeatCounter", &C::reservedSeatCounter_).Fixed(2);
  p.String("DepartureTerminal", &C::departureTerminal_).Fixed(26);
  p.String("DepartureGate", &C::departureGate_).Fixed(4);
  p.String("ArrivalTerminal", &C::arrivalTerminal_).Fixed(26);
  p.String("ArrivalGate", &C::arrivalGate_).Fixed(4);
  p.String("ReportTime", &C::reportTime_).FixedRaw(5);
  // The only counter LoadData relies on; it sets how many 50-character blocks are read.
  p.Integer("COGCounter", &C::cogCounter_).Fixed(1);
  p.String("CommuterCarrier", &C::commuterCarrier_).Fixed(37);
  p.Boolean("ItineraryItemTicketingIndicator", &C::itineraryItemTicketingIndicator_).Fixed(1);
  p.Integer("SpecialMealCounter", &C::specialMealCounter_).Fixed(2);
  p.String("FlightDepartureYear", &C::flightDepartureYear_).FixedRaw(4);
  // Everything left on the first line, blanks included, so this must stay the last positional
  // field.
  p.String("AirlinePNRLocator", &C::airlinePNRLocator_).Rest().KeepBlanks();
  // These three lists are filled in LoadData from the lines after the first, not by the layout.
  p.Object("PreReservedSeat", &C::preReservedSeat_);
  p.Object("SpecialMealRequest", &C::specialMealRequest_);
  p.Object("COGInfo", &C::cogInfo_);
}

template <class T>

void TIURM3ItinDataAIR::LoadLineItems(TIURItemList<T>& list) {
  // A line read at the end of the text is empty, so the end stops the run too.
  for (std::string line = File().ReadLine(); !common::Trim(line).empty(); line = File().ReadLine()) {
    auto item = std::make_unique<T>();
    // Each line is split by the item's own layout, so T must have a fixed layout registered.
    crs::LoadFixedText(line, *item);
    list.Add(std::move(item));
  }
}

void TIURM3ItinDataAIR::LoadData() {
  // Reads the first line by the layout, which also sets cogCounter_ before the loop below uses it.
  TIURM3ItinDataBase::LoadData();
  // The counters of seats and meals are kept as read: the blank lines end the runs.
  LoadLineItems(preReservedSeat_);
  // Seats must come first: with no seats, a blank line must still precede the meals, or meal lines
  // would load as seats.
  LoadLineItems(specialMealRequest_);
  // The change-of-gauge blocks follow one another on one line.
  for (int32_t i = 0; i < cogCounter_; ++i) {
    auto cog = std::make_unique<TIURCOGInfo>();
    crs::LoadFixedLayout(File(), *cog);
    cogInfo_.Add(std::move(cog));
  }
  // Runs whether or not any block was read, so a line is passed over even when cogCounter_ is 0.
  File().SkipLine();
}

bool IURM3HoldsDecoderOfProduct(std::string_view className) {
  // Lookup is by exact declared name; an unknown name gives null and so false.
  const crs::TClassInfo* info = crs::TClassInfo::FindDeclared(className);
  // Hotel and other-product classes qualify; air and tour classes do not.
  return info != nullptr && (info->InheritsFrom(TIURM3ItinDataHHBase::StaticClassInfo()) ||
                             info->InheritsFrom(TIURM3ItinDataOther::StaticClassInfo()));
}

namespace {

// The product code a TWPNR document gives for the itinerary record of section
// being read back; nullopt outside such a read or when it gives none.
std::optional<std::string> ProductCodeHint(crs::TCRSBasicSection& section) {
  // Null when the section's file is not an IUR file, giving nullopt.
  auto* file = dynamic_cast<TIURFile*>(&section.File());
  return file != nullptr ? file->TakeM3ProductCodeHint() : std::nullopt;
}

}  // namespace

// ---- hotels ----

TIURM3ItinDataHHBase::TIURM3ItinDataHHBase(crs::TCRSFile& file, std::string label)
    : TIURM3ItinDataBase(file, std::move(label)),
      stayInfo_(std::make_unique<TIURM3StayInfo>(this)),
      roomInfo_(std::make_unique<TIURM3RoomInfo>(this)) {}

TIURM3ItinDataHHBase::~TIURM3ItinDataHHBase() = default;

KESTRIN_PROPERTIES(TIURM3ItinDataHHBase) {
  using C = TIURM3ItinDataHHBase;
  // One character between the base fields and the occupant count is not read.
  p.Skip(1);
  p.Integer("NumOccupants", &C::numOccupants_).Fixed(2);
  p.String("ConfirmationNum", &C::confirmationNum_).FixedRaw(15);
  p.String("CityAirportCode", &C::cityAirportCode_).Fixed(3);
  p.String("ChainCode", &C::chainCode_).Fixed(2);
  // The stay and room objects decode their own raw slices of 14 and 11 characters.
  p.Object("StayInfo", &C::stayInfo_).FixedRaw(14);
  p.String("PropertyCode", &C::propertyCode_).Fixed(6);
  p.String("TourHotelName", &C::tourHotelName_).Fixed(32);
  p.Object("RoomInfo", &C::roomInfo_).FixedRaw(11);
  // The rest of the line, into the decoder of the product code.
  p.String("ExtendedText", &C::NoText, &C::SetExtendedText).Rest().KeepBlanks().NotStored();
  p.Object("ExtendedData", &C::extendedData_);
  // No layout here; TIURM3ItinDataHHL gives these two fields whole lines when the code is HHL.
  p.String("HDRoomRateDesc", &C::hdRoomRateDesc_);
  p.String("HDCancelPolicy", &C::hdCancelPolicy_);
}

void TIURM3ItinDataHHBase::ExtractExtended() {
  // Null until SetExtendedText or PrepareXMLLoad has made a decoder.
  if (extendedData_ != nullptr) extendedData_->Extract();
}

void TIURM3ItinDataHHBase::SetExtendedText(const std::string& text) {
  // Any earlier decoder is replaced, and it is chosen by the code read from this record's own
  // line.
  extendedData_ = CreateExtended(SecProductCode());
  extendedData_->SetUnformatted(text);
  // Goes through the virtual ExtractExtended so a subclass can change how decoding runs.
  ExtractExtended();
}

bool TIURM3ItinDataHHBase::PrepareXMLLoad(const crs::TTWPNRElement& element) {
  const bool answer = TIURM3ItinDataBase::PrepareXMLLoad(element);
  const std::optional<std::string> code = ProductCodeHint(*this);
  if (answer && code) extendedData_ = CreateExtended(*code);
  // True only when the base preparation succeeded and a decoder exists, so a missing hint with no
  // earlier decoder fails the load.
  return answer && extendedData_ != nullptr;
}

KESTRIN_PROPERTIES(TIURM3ItinDataHHL) {
  // Each of the two extra lines is taken whole, and only for HHL; TTO records have neither.
  p.Inherited("HDRoomRateDesc").Rest().KeepBlanks().When(IsHHL);
  p.Inherited("HDCancelPolicy").Rest().KeepBlanks().When(IsHHL);
}

std::unique_ptr<TIURExtended> TIURM3ItinDataHHL::CreateExtended(const std::string& code) {
  if (code == "HHL") return CreateHHLExtended();
  // "TTO" and any other code get the TTO decoder.
  return std::make_unique<TIURM3TTOExtended>(this);
}

// Virtual so that a subclass can supply its own HHL decoder.
std::unique_ptr<TIURM3HHLExtended> TIURM3ItinDataHHL::CreateHHLExtended() {
  return std::make_unique<TIURM3HHLExtended>(this);
}

KESTRIN_PROPERTIES(TIURM3ItinDataHHX) {}

// The code is ignored: every HHX record gets the same decoder.
std::unique_ptr<TIURExtended> TIURM3ItinDataHHX::CreateExtended(const std::string&) {
  return std::make_unique<TIURM3HHXExtended>(this);
}

void TIURM3ItinDataHHX::AfterExtract() {
  const auto* hhx = dynamic_cast<const TIURM3HHXExtended*>(ExtendedData());
  // Nothing is copied when the decoder is missing or is not an HHX one.
  if (hhx == nullptr) return;
  SetDepartInDate(hhx->ReservationCommencement());
  SetConfirmationNum(hhx->ConfirmationNum());
  // Without a blank in the conclusion the stay decoder logs that it cannot
  // read the nights, keeping those read from the record.
  StayInfo().SetUnformatted("-OUT" + hhx->ReservationConclusion());
  // The stay info is decoded again from the rebuilt text, so its earlier values may be
  // overwritten.
  StayInfo().Extract();
  SetPropertyCode(hhx->SourcePropertyCode());
  SetTourHotelName(hhx->SabreHotelPropertyName());
}

// ---- tours ----

TIURM3ItinDataTUR::TIURM3ItinDataTUR(crs::TCRSFile& file, std::string label)
    : TIURM3ItinDataBase(file, std::move(label)), tourData_(std::make_unique<TIURM3TURExtended>(this)) {}

TIURM3ItinDataTUR::~TIURM3ItinDataTUR() = default;

// ---- other products ----

TIURM3ItinDataOther::~TIURM3ItinDataOther() = default;

namespace {

using TOtherDecoderFactory = std::unique_ptr<TIURExtended> (*)(TIURM3ItinDataOther& segment);

template <class T>
std::unique_ptr<TIURExtended> MakeDecoder(TIURM3ItinDataOther& segment) {
  // Each decoder is given the segment it belongs to.
  return std::make_unique<T>(&segment);
}

// The decoder of each product code of an other-product segment.
const struct {
  std::string_view code;
  // HHT goes through a lambda that calls the virtual CreateHHTExtended, so a subclass can
  // substitute its decoder; the other rows build their class directly.
  TOtherDecoderFactory create;
} kOtherDecoders[] = {
    {"TOR", MakeDecoder<TIURM3TORExtended>},
    {"HHT", [](TIURM3ItinDataOther& s) -> std::unique_ptr<TIURExtended> { return s.CreateHHTExtended(); }},
    {"HTL", MakeDecoder<TIURM3HTLExtended>},
    {"CAR", MakeDecoder<TIURM3CARExtended>},
    {"SEA", MakeDecoder<TIURM3SEAExtended>},
    {"BUS", MakeDecoder<TIURM3BUSExtended>},
    {"RAL", MakeDecoder<TIURM3RALExtended>},
    {"INS", MakeDecoder<TIURM3INSExtended>},
    {"ATX", MakeDecoder<TIURM3ATXExtended>},
    {"OTH", MakeDecoder<TIURM3OTHExtended>},
    {"MCO", MakeDecoder<TIURM3MCOExtended>},
    {"PTA", MakeDecoder<TIURM3PTAExtended>},
    {"LAN", MakeDecoder<TIURM3LANExtended>},
};

}  // namespace

KESTRIN_PROPERTIES(TIURM3ItinDataTUR) {
  using C = TIURM3ItinDataTUR;
  // One character after the base fields is not read.
  p.Skip(1);
  p.Integer("ToursSold", &C::toursSold_).Fixed(2);
  p.String("ConfirmationNum", &C::confirmationNum_).FixedRaw(15);
  p.String("ControlCityCode", &C::controlCityCode_).FixedRaw(3);
  p.String("OutDate", &C::outDate_).FixedRaw(14);
  p.String("PropertyCode", &C::propertyCode_).FixedRaw(6);
  // The tour decoder exists from construction, so it takes the rest of the line with no setter to
  // create it first.
  p.Object("TourData", &C::tourData_).Rest().KeepBlanks();
}

KESTRIN_PROPERTIES(TIURM3ItinDataOther) {
  using C = TIURM3ItinDataOther;
  // One column is either read as NumCars (CAR, HTL) or skipped, so the fields after it stay
  // aligned; for "SEA", numCars_ stays 0.
  p.Integer("NumCars", &C::numCars_).Fixed(1).When(CountsCars);
  p.SkipWhen(
      1, +[](const crs::TPersistent& o) { return !CountsCars(o); });
  p.String("CarCodeNumParty", &C::carCodeNumParty_).FixedRaw(2);
  p.String("ConfirmationNum", &C::confirmationNum_).Fixed(15);
  // The rest of the line, into the decoder of the product code.
  p.String("ExtendedText", &C::NoText, &C::SetExtendedText).Rest().KeepBlanks().NotStored();
  p.Object("ExtendedData", &C::extendedData_);
}

std::unique_ptr<TIURExtended> TIURM3ItinDataOther::CreateExtended(const std::string& code) {
  // Linear search of the table, compared exactly; the first matching row wins.
  for (const auto& row : kOtherDecoders)
    if (row.code == code) return row.create(*this);
  // A code missing from the table, such as "XYZ", gets the generic decoder.
  return std::make_unique<TIURExtendedGeneric>(this);
}

std::unique_ptr<TIURM3HHTExtended> TIURM3ItinDataOther::CreateHHTExtended() {
  return std::make_unique<TIURM3HHTExtended>(this);
}

void TIURM3ItinDataOther::SetExtendedText(const std::string& text) {
  extendedData_ = CreateExtended(SecProductCode());
  extendedData_->SetUnformatted(text);
  // Calls Extract directly; this class has no ExtractExtended hook.
  extendedData_->Extract();
}

bool TIURM3ItinDataOther::PrepareXMLLoad(const crs::TTWPNRElement& element) {
  const bool answer = TIURM3ItinDataBase::PrepareXMLLoad(element);
  const std::optional<std::string> code = ProductCodeHint(*this);
  if (answer && code) extendedData_ = CreateExtended(*code);
  // Returns the base answer even when no hint gave a decoder, leaving extendedData_ as it was.
  return answer;
}

}  // namespace kestrin::readers
