#pragma once
// IUR itinerary records (M3): one travel segment each. Every M3 record opens
// with the same 17 characters, ending in the product code that chooses the
// class: an air segment with its seats, meals and changes of gauge, a hotel
// of the HHL/TTO or HHX kind, a tour, or any other product (car, rail, sea,
// insurance...). Each non-air record ends in a free text that a decoder of
// its product turns into fields.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "crs/crs_fields.h"
#include "crs/crs_file.h"
#include "crs/layout_loaders.h"
#include "readers/iur_freetext.h"
#include "readers/iur_records.h"

namespace kestrin::readers {

// An owning list of plain items of class T (no sections); the file holding
// it reads its items back from TWPNR.
template <class T>
class TIURItemList : public crs::TPersistentList {
 public:
  using TItem = T;
  TIURItemList() : TPersistentList(T::StaticClassInfo()) {}
  T& Add(std::unique_ptr<T> item) { return static_cast<T&>(AppendItem(std::move(item))); }
  // Raises std::out_of_range outside 0..Count-1.
  T& Items(int index) const { return static_cast<T&>(ItemAt(index)); }
};

// What every itinerary record opens with.
class TIURM3ItinDataBase : public TIURIndexed {
  KESTRIN_PERSISTENT_CLASS(TIURM3ItinDataBase, TIURIndexed);

 public:
  using TIURIndexed::TIURIndexed;
  const std::string& ProductCode() const { return productCode_; }
  const std::string& LinkCode() const { return linkCode_; }
  const std::string& ControlData() const { return controlData_; }
  const std::string& ActionAdvice() const { return actionAdvice_; }
  const std::string& DepartInDate() const { return departInDate_; }
  const std::string& SecProductCode() const { return secProductCode_; }

 protected:
  void SetDepartInDate(std::string value) { departInDate_ = std::move(value); }
  std::string NoText() const { return {}; }

 private:
  std::string productCode_, linkCode_, controlData_, actionAdvice_, departInDate_, secProductCode_;
};

// The product code of an itinerary record: the three characters at offsets
// 14 to 16 of its line, the identifier counted as offsets 0 and 1.
inline constexpr int kIURM3ProductCodeOffset = 14;

// A seat reserved before the flight.
class TIURPreReservedSeat : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURPreReservedSeat, crs::TPersistent);

 public:
  int32_t ItemNum() const { return itemNum_; }
  const std::string& SeatType() const { return seatType_; }
  const std::string& SeatNum() const { return seatNum_; }

 private:
  int32_t itemNum_ = 0;
  std::string seatType_, seatNum_;
};

// A special meal asked for.
class TIURSpecialMealRequest : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURSpecialMealRequest, crs::TPersistent);

 public:
  int32_t ItemNum() const { return itemNum_; }
  const std::string& MealRequestType() const { return mealRequestType_; }
  const std::string& MealTypeCode() const { return mealTypeCode_; }

 private:
  int32_t itemNum_ = 0;
  std::string mealRequestType_, mealTypeCode_;
};

// A change of gauge on the way: one block of 50 characters.
class TIURCOGInfo : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURCOGInfo, crs::TPersistent);

 public:
  const std::string& COGCityCode() const { return cityCode_; }
  const std::string& COGCityName() const { return cityName_; }
  const std::string& COGDepartDate() const { return departDate_; }
  const std::string& COGDepartTime() const { return departTime_; }
  const std::string& COGArrTime() const { return arrTime_; }
  const std::string& COGTerminalID() const { return terminalID_; }
  const std::string& COGGateID() const { return gateID_; }
  const std::string& COGFreqTravellerMiles() const { return freqTravellerMiles_; }

 private:
  std::string cityCode_, cityName_, departDate_, departTime_, arrTime_, terminalID_, gateID_, freqTravellerMiles_;
};

// The day of arrival against the day of departure, as one code character.
class TIURArrivalDateAdjuster : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURArrivalDateAdjuster, crs::TPersistent);

 public:
  const std::string& Value() const { return value_; }
  void SetValue(std::string value) { value_ = std::move(value); }
  // '1' 1, '2' 2, '3' 3, '4' -1, '5' -2; anything else or none 0.
  int32_t Offset() const;

 private:
  std::string value_;
};

// An air segment (label "M31"). The first line holds the flight; seat lines
// and meal lines follow, each run ended by a blank line, then the
// change-of-gauge blocks.
class TIURM3ItinDataAIR : public TIURM3ItinDataBase {
  KESTRIN_PERSISTENT_CLASS(TIURM3ItinDataAIR, TIURM3ItinDataBase);

 public:
  using TIURM3ItinDataBase::TIURM3ItinDataBase;
  // The first line by the layout, then the seats, meals and changes of gauge.
  void LoadData() override;

  const std::string& DepartCityCode() const { return departCityCode_; }
  const std::string& DepartCityName() const { return departCityName_; }
  const std::string& ArrCityCode() const { return arrCityCode_; }
  const std::string& CarrierCode() const { return carrierCode_; }
  const std::string& FlightNum() const { return flightNum_; }
  const std::string& ServiceClass() const { return serviceClass_; }
  const crs::TCRSTimeField12h24h& DepartTime() const { return departTime_; }
  const crs::TCRSTimeField12h24h& ArrTime() const { return arrTime_; }
  const TIURArrivalDateAdjuster& ArrDateAdjuster() const { return arrDateAdjuster_; }
  const std::string& EquipmentType() const { return equipmentType_; }
  int32_t ReservedSeatCounter() const { return reservedSeatCounter_; }
  const std::string& DepartureTerminal() const { return departureTerminal_; }
  const std::string& ArrivalGate() const { return arrivalGate_; }
  int32_t COGCounter() const { return cogCounter_; }
  const std::string& CommuterCarrier() const { return commuterCarrier_; }
  bool ItineraryItemTicketingIndicator() const { return itineraryItemTicketingIndicator_; }
  int32_t SpecialMealCounter() const { return specialMealCounter_; }
  const std::string& FlightDepartureYear() const { return flightDepartureYear_; }
  const std::string& AirlinePNRLocator() const { return airlinePNRLocator_; }
  const TIURItemList<TIURPreReservedSeat>& PreReservedSeat() const { return preReservedSeat_; }
  const TIURItemList<TIURSpecialMealRequest>& SpecialMealRequest() const { return specialMealRequest_; }
  const TIURItemList<TIURCOGInfo>& COGInfo() const { return cogInfo_; }

 private:
  // Lines read into new items of list until a line that is blank after
  // trimming (or the end of the text).
  template <class T>
  void LoadLineItems(TIURItemList<T>& list);

  std::string issuePass_, departCityCode_, departCityName_, arrCityCode_, arrCityName_, carrierCode_, flightNum_,
      serviceClass_;
  crs::TCRSTimeField12h24h departTime_, arrTime_;
  std::string elapsedFlyTime_, mealService_, supplementalInfo_;
  TIURArrivalDateAdjuster arrDateAdjuster_;
  std::string numStops_, stopoverCityCodes_, carrierType_, equipmentType_, statuteMiles_, freqTravellerMiles_;
  int32_t reservedSeatCounter_ = 0;
  std::string departureTerminal_, departureGate_, arrivalTerminal_, arrivalGate_, reportTime_;
  int32_t cogCounter_ = 0;
  std::string commuterCarrier_;
  bool itineraryItemTicketingIndicator_ = false;
  int32_t specialMealCounter_ = 0;
  std::string flightDepartureYear_, airlinePNRLocator_;
  TIURItemList<TIURPreReservedSeat> preReservedSeat_;
  TIURItemList<TIURSpecialMealRequest> specialMealRequest_;
  TIURItemList<TIURCOGInfo> cogInfo_;
};

// A hotel segment of the HHL, TTO or HHX kind (label "M32"): occupants,
// stay and room, then the free text of the hotel's decoder.
class TIURM3ItinDataHHBase : public TIURM3ItinDataBase, public TIURHotelSegmentHook {
  KESTRIN_PERSISTENT_CLASS(TIURM3ItinDataHHBase, TIURM3ItinDataBase);

 public:
  TIURM3ItinDataHHBase(crs::TCRSFile& file, std::string label);
  ~TIURM3ItinDataHHBase() override;

  // The decoder of the product code.
  virtual std::unique_ptr<TIURExtended> CreateExtended(const std::string& code) = 0;
  // Decodes the free text.
  virtual void ExtractExtended();
  // Run by the hotel decoder when it has finished; nothing here.
  void AfterExtract() override {}
  // The decoder is made ready from the product code the document gives.
  bool PrepareXMLLoad(const crs::TTWPNRElement& element) override;

  int32_t NumOccupants() const { return numOccupants_; }
  const std::string& ConfirmationNum() const { return confirmationNum_; }
  const std::string& CityAirportCode() const { return cityAirportCode_; }
  const std::string& ChainCode() const { return chainCode_; }
  TIURM3StayInfo& StayInfo() const { return *stayInfo_; }
  const std::string& PropertyCode() const { return propertyCode_; }
  const std::string& TourHotelName() const { return tourHotelName_; }
  TIURM3RoomInfo& RoomInfo() const { return *roomInfo_; }
  // Null until the record's free text has been read.
  TIURExtended* ExtendedData() const { return extendedData_.get(); }
  const std::string& HDRoomRateDesc() const { return hdRoomRateDesc_; }
  const std::string& HDCancelPolicy() const { return hdCancelPolicy_; }

 protected:
  void SetConfirmationNum(std::string value) { confirmationNum_ = std::move(value); }
  void SetPropertyCode(std::string value) { propertyCode_ = std::move(value); }
  void SetTourHotelName(std::string value) { tourHotelName_ = std::move(value); }

 private:
  // The decoder of SecProductCode takes text and decodes it.
  void SetExtendedText(const std::string& text);

  int32_t numOccupants_ = 0;
  std::string confirmationNum_, cityAirportCode_, chainCode_;
  std::unique_ptr<TIURM3StayInfo> stayInfo_;
  std::string propertyCode_, tourHotelName_;
  std::unique_ptr<TIURM3RoomInfo> roomInfo_;
  std::unique_ptr<TIURExtended> extendedData_;
  std::string hdRoomRateDesc_, hdCancelPolicy_;
};

// A hotel of the HHL or TTO kind; an HHL record has two more lines, the room
// rate description and the cancellation policy.
class TIURM3ItinDataHHL : public TIURM3ItinDataHHBase {
  KESTRIN_PERSISTENT_CLASS(TIURM3ItinDataHHL, TIURM3ItinDataHHBase);

 public:
  using TIURM3ItinDataHHBase::TIURM3ItinDataHHBase;
  // An HHL decoder for "HHL", a TTO one for any other code.
  std::unique_ptr<TIURExtended> CreateExtended(const std::string& code) override;
  virtual std::unique_ptr<TIURM3HHLExtended> CreateHHLExtended();

 private:
  static bool IsHHL(const crs::TPersistent& o) {
    return static_cast<const TIURM3ItinDataHHL&>(o).SecProductCode() == "HHL";
  }
};

// A hotel of the HHX kind: its decoder's reservation dates, confirmation,
// property code and name replace those of the record.
class TIURM3ItinDataHHX : public TIURM3ItinDataHHBase {
  KESTRIN_PERSISTENT_CLASS(TIURM3ItinDataHHX, TIURM3ItinDataHHBase);

 public:
  using TIURM3ItinDataHHBase::TIURM3ItinDataHHBase;
  // Always an HHX decoder.
  std::unique_ptr<TIURExtended> CreateExtended(const std::string& code) override;
  // Copies the decoder's values into the segment.
  void AfterExtract() override;
};

// A tour (label "M33").
class TIURM3ItinDataTUR : public TIURM3ItinDataBase {
  KESTRIN_PERSISTENT_CLASS(TIURM3ItinDataTUR, TIURM3ItinDataBase);

 public:
  TIURM3ItinDataTUR(crs::TCRSFile& file, std::string label);
  ~TIURM3ItinDataTUR() override;
  int32_t ToursSold() const { return toursSold_; }
  const std::string& ConfirmationNum() const { return confirmationNum_; }
  const std::string& ControlCityCode() const { return controlCityCode_; }
  const std::string& OutDate() const { return outDate_; }
  const std::string& PropertyCode() const { return propertyCode_; }
  TIURM3TURExtended& TourData() const { return *tourData_; }

 private:
  int32_t toursSold_ = 0;
  std::string confirmationNum_, controlCityCode_, outDate_, propertyCode_;
  std::unique_ptr<TIURM3TURExtended> tourData_;
};

// Any other product (label "M34"): car, hotel of the HHT or HTL kind, tour
// order, sea, bus, rail, insurance, air taxi, MCO, prepaid ticket advice,
// land or other; the product code chooses the decoder of the free text.
class TIURM3ItinDataOther : public TIURM3ItinDataBase {
  KESTRIN_PERSISTENT_CLASS(TIURM3ItinDataOther, TIURM3ItinDataBase);

 public:
  using TIURM3ItinDataBase::TIURM3ItinDataBase;
  ~TIURM3ItinDataOther() override;

  // The decoder of the product code; a plain one for a code without its own.
  std::unique_ptr<TIURExtended> CreateExtended(const std::string& code);
  virtual std::unique_ptr<TIURM3HHTExtended> CreateHHTExtended();
  // The decoder is made ready from the product code the document gives.
  bool PrepareXMLLoad(const crs::TTWPNRElement& element) override;

  int32_t NumCars() const { return numCars_; }
  const std::string& CarCodeNumParty() const { return carCodeNumParty_; }
  const std::string& ConfirmationNum() const { return confirmationNum_; }
  // Null until the record's free text has been read.
  TIURExtended* ExtendedData() const { return extendedData_.get(); }

 private:
  // The decoder of SecProductCode takes text and decodes it.
  void SetExtendedText(const std::string& text);
  // Only cars and HTL hotels give a count in their first column.
  static bool CountsCars(const crs::TPersistent& o) {
    const std::string& code = static_cast<const TIURM3ItinDataOther&>(o).SecProductCode();
    return code == "CAR" || code == "HTL";
  }

  int32_t numCars_ = 0;
  std::string carCodeNumParty_, confirmationNum_;
  std::unique_ptr<TIURExtended> extendedData_;
};

// True for an itinerary record class (by its exact name) whose decoder
// follows from its product code when it is read back from TWPNR.
bool IURM3HoldsDecoderOfProduct(std::string_view className);

// The kinds of itinerary record the product code tells apart.
enum class TIURM3Kind { Air, HHL, HHX, Tour, Other };
// The kind of an itinerary record of product code code (exact case).
TIURM3Kind ClassifyIURM3ProductCode(std::string_view code);

}  // namespace kestrin::readers
