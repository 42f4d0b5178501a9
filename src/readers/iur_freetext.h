#pragma once
// The free-text decoders of the IUR itinerary records: every non-air M3
// record ends in a text whose shape depends on the product (hotel, car, rail,
// tour, sea, insurance, other, MCO, land); the hotel records' stay and room
// fields are decoded the same way. Each decoder takes the text as Unformatted
// and splits it in Extract into its published fields. A decoder never fails
// its record: a failure is logged (one level-4 line through the owning
// section) and Extract answers false, keeping what was set before it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crs/crs_fields.h"
#include "crs/crs_file.h"
#include "readers/iur_records.h"
#include "text/text_routines.h"

namespace kestrin::readers {

// A hotel segment that follows up on its HHX decoder: the decoder calls
// AfterExtract of its owning section, when the section implements this, once
// it has finished (whether it succeeded or not).
class TIURHotelSegmentHook {
 public:
  virtual ~TIURHotelSegmentHook() = default;
  virtual void AfterExtract() = 0;
};

// The out date and the number of nights of a hotel record ("-OUT12JAN 3NT").
class TIURM3StayInfo : public TIURExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3StayInfo, TIURExtended);

 public:
  using TIURExtended::TIURExtended;
  bool Extract() override;
  const std::string& OutDate() const { return outDate_; }
  int32_t Nights() const { return nights_; }

 private:
  std::string outDate_;
  int32_t nights_ = 0;
};

// The rooms, bedding type and rate code of a hotel record ("1-DBL-RACK").
class TIURM3RoomInfo : public TIURExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3RoomInfo, TIURExtended);

 public:
  using TIURExtended::TIURExtended;
  bool Extract() override;
  int32_t Rooms() const { return rooms_; }
  const std::string& BeddingType() const { return beddingType_; }
  const std::string& RateCode() const { return rateCode_; }

 private:
  int32_t rooms_ = 0;
  std::string beddingType_, rateCode_;
};

// A hotel's cancellation policy code ("C06P", "CNOR") and its description.
class TIURHotelCancellationPolicy : public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURHotelCancellationPolicy, crs::TPersistent);

 public:
  TIURHotelCancellationPolicy() = default;
  const std::string& Code() const { return code_; }
  void SetCode(std::string value) { code_ = std::move(value); }
  // Computed from Code on every read; "" for a code that cannot be described.
  std::string Description() const;

 private:
  std::string code_;
};

// The passenger name of a hotel text (SURNAME/FORENAMES TITLE); read back
// from TWPNR as the document gives it.
class TIURHotelPaxName : public crs::TCRSPaxDetails {
  KESTRIN_PERSISTENT_CLASS(TIURHotelPaxName, crs::TCRSPaxDetails);

 public:
  using crs::TCRSPaxDetails::TCRSPaxDetails;
  bool Extract() override;
};

// What the hotel decoders share: the guarantee, address and contact fields.
class TIURM3HotelsExtended : public TIURExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3HotelsExtended, TIURExtended);

 public:
  using TIURExtended::TIURExtended;
  bool Extract() override { return true; }

  // Guaranteed := true; a card type, number and expiry month and year when
  // the text holds "EXP", else the text as GuaranteeInfo. A failure is logged.
  virtual void ParseGuarantee(std::string_view text);
  // Items separated by '#': "FONE" a phone, "FAX" a fax, others address lines.
  void ParseAddress(std::string_view text);
  // A rate text, with or without "RG-", "RA-" or "RR ": code letters and
  // amount; false when it holds no amount.
  static bool ParseRate(std::string_view text, platform::Currency& amount, std::string& code);

  bool Guaranteed() const { return guaranteed_; }
  const std::string& GuaranteeInfo() const { return guaranteeInfo_; }
  const std::string& GuaranteeCCType() const { return guaranteeCCType_; }
  const std::string& GuaranteeCCNum() const { return guaranteeCCNum_; }
  int32_t GuaranteeCCExpMonth() const { return guaranteeCCExpMonth_; }
  int32_t GuaranteeCCExpYear() const { return guaranteeCCExpYear_; }
  const std::string& ConfirmationNum() const { return confirmationNum_; }
  const common::TStringList& HotelAddress() const { return hotelAddress_; }
  const std::string& Phone() const { return phone_; }
  const std::string& Fax() const { return fax_; }
  const std::string& Additional() const { return additional_; }
  const std::string& SupplementalInfo() const { return supplementalInfo_; }

 protected:
  // Appends a line; an empty one is left out (TWPNR cannot carry it back).
  static void AddLine(common::TStringList& list, std::string line);

  bool guaranteed_ = false;
  std::string guaranteeInfo_, guaranteeCCType_, guaranteeCCNum_;
  int32_t guaranteeCCExpMonth_ = 0, guaranteeCCExpYear_ = 0;
  std::string confirmationNum_;
  common::TStringList hotelAddress_;
  std::string phone_, fax_, additional_, supplementalInfo_;
};

// The hotel text of an HHL record: rates, guarantee, cancellation policy,
// supplemental information, confirmation, address and guest name.
class TIURM3HHLExtended : public TIURM3HotelsExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3HHLExtended, TIURM3HotelsExtended);

 public:
  using TIURM3HotelsExtended::TIURM3HotelsExtended;
  bool Extract() override;
  // PaxName := a new name decoded from text, its first blank taken as '/'.
  void ParsePaxName(std::string_view text);

  platform::Currency HotelRoomRateAmount() const { return hotelRoomRateAmount_; }
  const std::string& HotelRoomRateCode() const { return hotelRoomRateCode_; }
  platform::Currency AgencyRoomRateAmount() const { return agencyRoomRateAmount_; }
  const std::string& AgencyRoomRateCode() const { return agencyRoomRateCode_; }
  // None until a name item is decoded.
  crs::TCRSPaxDetails* PaxName() const { return paxName_.get(); }
  TIURHotelCancellationPolicy& CancellationPolicy() { return cancellationPolicy_; }
  const TIURHotelCancellationPolicy& CancellationPolicy() const { return cancellationPolicy_; }

 protected:
  // While TWPNR is read back the name is created for the document to fill;
  // one the document leaves empty is dropped again.
  void SettleReadBackName();

  platform::Currency hotelRoomRateAmount_;
  std::string hotelRoomRateCode_;
  platform::Currency agencyRoomRateAmount_;
  std::string agencyRoomRateCode_;
  mutable std::unique_ptr<TIURHotelPaxName> paxName_;
  TIURHotelCancellationPolicy cancellationPolicy_;

 private:
  crs::TCRSPaxDetails* PaxNameObject() const;
  // An "SI-" item: supplemental information, confirmation number, address.
  void TakeSupplementalItem(const std::string& item);
};

// The hotel text of an HHX record: '/'-separated items, each optional, in a
// fixed order, most of them opened by a keyword ("HSC-", "RPC-", "CP1-").
class TIURM3HHXExtended : public TIURM3HHLExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3HHXExtended, TIURM3HHLExtended);

 public:
  using TIURM3HHLExtended::TIURM3HHLExtended;
  bool Extract() override;

  // How the item of one keyword is taken (one row per keyword, in the order
  // the items stand in the text).
  struct TItemKind;

  const std::string& ReservationCommencement() const { return reservationCommencement_; }
  const std::string& ReservationConclusion() const { return reservationConclusion_; }
  const std::string& GlobalPropertyCode() const { return globalPropertyCode_; }
  const std::string& SourcePropertyCode() const { return sourcePropertyCode_; }
  const std::string& PropertyChainCode() const { return propertyChainCode_; }
  const std::string& SabreHotelPropertyName() const { return sabreHotelPropertyName_; }
  const std::string& HotelAddress1() const { return hotelAddress1_; }
  const std::string& HotelCity() const { return hotelCity_; }
  const std::string& HotelState() const { return hotelState_; }
  const std::string& HotelCountryCode() const { return hotelCountryCode_; }
  const std::string& HotelPostalCode() const { return hotelPostalCode_; }
  const std::string& Source() const { return source_; }
  const std::string& RoomTypeCode() const { return roomTypeCode_; }
  const std::string& InvBlockCode() const { return invBlockCode_; }
  const std::string& RatePlanCode() const { return ratePlanCode_; }
  const std::string& SupplierRatePlanCode() const { return supplierRatePlanCode_; }
  const std::string& RatePlanType() const { return ratePlanType_; }
  const std::string& CorporateDiscount() const { return corporateDiscount_; }
  platform::Currency AmountBeforeTax() const { return amountBeforeTax_; }
  platform::Currency AmountAfterTax() const { return amountAfterTax_; }
  const common::TStringList& RateChangeEffectiveDateRange() const { return rateChangeEffectiveDateRange_; }
  const common::TStringList& RateChangeAssociatedTaxes() const { return rateChangeAssociatedTaxes_; }
  const common::TStringList& CancelPenalties() const { return cancelPenalties_; }
  const std::string& CommissionIndicator() const { return commissionIndicator_; }
  const std::string& CommissionText() const { return commissionText_; }
  const std::string& CommissionAmount() const { return commissionAmount_; }
  const std::string& TotalSurchage() const { return totalSurchage_; }
  const common::TStringList& SurchargeFeesBreakdown() const { return surchargeFeesBreakdown_; }
  const common::TStringList& TaxBreakdown() const { return taxBreakdown_; }

 private:
  static std::span<const TItemKind> ItemKinds();
  // The kind with the longest prefix the item begins with; null for none.
  static const TItemKind* KindOf(std::string_view item);
  void Take(const TItemKind& kind, const std::string& item);
  void Decode();

  std::string reservationCommencement_, reservationConclusion_, globalPropertyCode_, sourcePropertyCode_,
      propertyChainCode_, sabreHotelPropertyName_, hotelAddress1_, hotelCity_, hotelState_, hotelCountryCode_,
      hotelPostalCode_, source_, roomTypeCode_, invBlockCode_, ratePlanCode_, supplierRatePlanCode_, ratePlanType_,
      corporateDiscount_;
  platform::Currency amountBeforeTax_, amountAfterTax_;
  common::TStringList rateChangeEffectiveDateRange_, rateChangeAssociatedTaxes_, cancelPenalties_;
  std::string commissionIndicator_, commissionText_, commissionAmount_, totalSurchage_;
  common::TStringList surchargeFeesBreakdown_, taxBreakdown_;
};

// The hotel text of an HHT record: city/out date/hotel/room type/rate, then
// guarantee items and, after "SI-", an address between '@'.
class TIURM3HHTExtended : public TIURM3HotelsExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3HHTExtended, TIURM3HotelsExtended);

 public:
  using TIURM3HotelsExtended::TIURM3HotelsExtended;
  bool Extract() override;
  const std::string& City() const { return city_; }
  const std::string& OutDate() const { return outDate_; }
  const std::string& HotelName() const { return hotelName_; }
  const std::string& ChainCode() const { return chainCode_; }
  const std::string& RoomType() const { return roomType_; }
  platform::Currency RoomRate() const { return roomRate_; }
  const std::string& RoomRateCode() const { return roomRateCode_; }

 private:
  void Decode();

  std::string city_, outDate_, hotelName_, chainCode_, roomType_;
  platform::Currency roomRate_;
  std::string roomRateCode_;
};

// The hotel text of an HTL record: city/out date/hotel name.
class TIURM3HTLExtended : public TIURExtendedGeneric {
  KESTRIN_PERSISTENT_CLASS(TIURM3HTLExtended, TIURExtendedGeneric);

 public:
  using TIURExtendedGeneric::TIURExtendedGeneric;
  bool Extract() override;
  const std::string& City() const { return city_; }
  const std::string& OutDate() const { return outDate_; }
  const std::string& HotelName() const { return hotelName_; }

 private:
  std::string city_, outDate_, hotelName_;
};

// A tour order text: city/tour name/tour code or room type, then marker items.
class TIURM3TORExtended : public TIURDataListExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3TORExtended, TIURDataListExtended);

 public:
  using TIURDataListExtended::TIURDataListExtended;
  bool Extract() override;
  const std::string& City() const { return city_; }
  const std::string& TourName() const { return tourName_; }
  const std::string& TourCode() const { return tourCode_; }
  const std::string& RoomType() const { return roomType_; }

 private:
  std::string city_, tourName_, tourCode_, roomType_;
};

// One quantity of a car's approximate total ("2DY": two days).
class TIURM3CARTotalBreakdownItem : public common::ThvStreamableCollectionItem, public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURM3CARTotalBreakdownItem, crs::TPersistent);

 public:
  TIURM3CARTotalBreakdownItem() = default;
  int32_t Quantity() const { return quantity_; }
  void SetQuantity(int32_t value) { quantity_ = value; }
  crs::TCRSCarRateTypeField& RateType() { return rateType_; }
  const crs::TCRSCarRateTypeField& RateType() const { return rateType_; }
  // Quantity, then the rate type's text.
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 private:
  int32_t quantity_ = 0;
  crs::TCRSCarRateTypeField rateType_;
};

class TIURM3CARTotalBreakdown : public crs::TCRSCollection<TIURM3CARTotalBreakdownItem> {
  KESTRIN_PERSISTENT_CLASS(TIURM3CARTotalBreakdown, crs::TCRSCollection<TIURM3CARTotalBreakdownItem>);
};

// A car rate text ("GBP45.00 UNL DY"): the blank-separated parts decoded in
// order, each part used taken off the front.
class TIURM3CARRateDecodeBase : public crs::TCRSConvertField {
  KESTRIN_PERSISTENT_CLASS(TIURM3CARRateDecodeBase, crs::TCRSConvertField);

 public:
  TIURM3CARRateDecodeBase() = default;
  void Decode() override;
  const crs::TCRSCurrencyField& Rate() const { return rate_; }
  const crs::TCRSCarMileageField& Mileage() const { return mileage_; }

 protected:
  // The first part is the rate (currency and amount), the next the mileage.
  virtual void DecodeParts(common::TStringList& parts);
  // The first part, taken off; "" when none is left.
  static std::string TakeFront(common::TStringList& parts);

 private:
  crs::TCRSCurrencyField rate_;
  crs::TCRSCarMileageField mileage_;
};

// A car's rate: rate, mileage and rate type.
class TIURM3CARRateDecode : public TIURM3CARRateDecodeBase {
  KESTRIN_PERSISTENT_CLASS(TIURM3CARRateDecode, TIURM3CARRateDecodeBase);

 public:
  TIURM3CARRateDecode() = default;
  const crs::TCRSCarRateTypeField& RateType() const { return rateType_; }

 protected:
  void DecodeParts(common::TStringList& parts) override;

 private:
  crs::TCRSCarRateTypeField rateType_;
};

// A car's approximate total: rate, mileage, then quantities of rate types
// ("2DY") and mandatory charges ("MC10.00").
class TIURM3CARApproxTotalDecode : public TIURM3CARRateDecodeBase {
  KESTRIN_PERSISTENT_CLASS(TIURM3CARApproxTotalDecode, TIURM3CARRateDecodeBase);

 public:
  TIURM3CARApproxTotalDecode() = default;
  void Decode() override;
  const TIURM3CARTotalBreakdown& TotalBreakdown() const { return totalBreakdown_; }
  platform::Currency MandatoryCharges() const { return mandatoryCharges_; }

 protected:
  void DecodeParts(common::TStringList& parts) override;

 private:
  TIURM3CARTotalBreakdown totalBreakdown_;
  platform::Currency mandatoryCharges_;
};

// A car text: city/return date/car type, then marker items ("RG-", "AP-").
class TIURM3CARExtended : public TIURDataListExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3CARExtended, TIURDataListExtended);

 public:
  using TIURDataListExtended::TIURDataListExtended;
  bool Extract() override;
  const std::string& City() const { return city_; }
  const std::string& ReturnDate() const { return returnDate_; }
  const std::string& CarType() const { return carType_; }
  const TIURM3CARRateDecode& RateDecode() const { return rateDecode_; }
  const TIURM3CARApproxTotalDecode& ApproxTotalDecode() const { return approxTotalDecode_; }

 private:
  void DecodeRates();

  std::string city_, returnDate_, carType_;
  TIURM3CARRateDecode rateDecode_;
  TIURM3CARApproxTotalDecode approxTotalDecode_;
};

// A sea text: cities, a blank, then the cruise name and marker items.
class TIURM3SEAExtended : public TIURDataListExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3SEAExtended, TIURDataListExtended);

 public:
  using TIURDataListExtended::TIURDataListExtended;
  bool Extract() override;
  const std::string& Cities() const { return cities_; }
  const std::string& CruiseName() const { return cruiseName_; }

 private:
  std::string cities_, cruiseName_;
};

enum TIURAMTRAKField : uint8_t {
  amtrakUnknown = 0,
  amtrakClassCode = 1,
  amtrakFareBasis = 2,
  amtrakConfirmationNumber = 3,
};
const crs::TEnumInfo& AMTRAKFieldInfo();

// One field of an AMTRAK supplementary text.
class TIURAMTRAKSupplementaryField : public common::ThvStreamableCollectionItem, public crs::TPersistent {
  KESTRIN_PERSISTENT_CLASS(TIURAMTRAKSupplementaryField, crs::TPersistent);

 public:
  TIURAMTRAKSupplementaryField() = default;
  TIURAMTRAKField Field() const { return field_; }
  const std::string& Data() const { return data_; }
  void Set(TIURAMTRAKField field, std::string data) {
    field_ = field;
    data_ = std::move(data);
  }
  // Field as a byte, then Data.
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

 private:
  TIURAMTRAKField field_ = amtrakUnknown;
  std::string data_;
};

class TIURAMTRAKSupplementaryFields : public crs::TCRSCollection<TIURAMTRAKSupplementaryField> {
  KESTRIN_PERSISTENT_CLASS(TIURAMTRAKSupplementaryFields, crs::TCRSCollection<TIURAMTRAKSupplementaryField>);
};

// A rail text: origin and destination, then marker items; an "SI-AMTRAK ..."
// item is decoded into supplementary fields.
class TIURM3RALExtended : public TIURDataListExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3RALExtended, TIURDataListExtended);

 public:
  using TIURDataListExtended::TIURDataListExtended;
  bool Extract() override;
  // The blank-separated items of data: class code, fare basis, confirmation.
  void DecodeAMTRAKFields(std::string_view data);
  const std::string& Origin() const { return origin_; }
  const std::string& Destination() const { return destination_; }
  const std::string& UnknownField() const { return unknownField_; }
  const TIURAMTRAKSupplementaryFields& AMTRAKSupplementaryFields() const { return amtrakSupplementaryFields_; }

 private:
  void Decode();

  std::string origin_, destination_, unknownField_;
  TIURAMTRAKSupplementaryFields amtrakSupplementaryFields_;
};

// An insurance text: the city before the first '/'.
class TIURM3INSExtended : public TIURExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3INSExtended, TIURExtended);

 public:
  using TIURExtended::TIURExtended;
  bool Extract() override;
  const std::string& City() const { return city_; }

 private:
  std::string city_;
};

// A text of a city, '/' and free information: the base of the other-product,
// MCO and land texts.
class TIURCityInformationExtended : public TIURExtended {
  KESTRIN_PERSISTENT_CLASS(TIURCityInformationExtended, TIURExtended);

 public:
  using TIURExtended::TIURExtended;
  const std::string& City() const { return city_; }
  const std::string& Information() const { return information_; }

 protected:
  // City '/' information: the city only when it has three characters unless
  // anyLength; the information "" without a '/'. False for an empty text,
  // true with the fields kept while the file is read back from TWPNR; kind
  // names the text in the log.
  bool ExtractCityInformation(const char* kind, bool anyLength);

 private:
  std::string city_, information_;
};

// An other-product text: a three-letter city, '/', free information.
class TIURM3OTHExtended : public TIURCityInformationExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3OTHExtended, TIURCityInformationExtended);

 public:
  using TIURCityInformationExtended::TIURCityInformationExtended;
  bool Extract() override;
};

// An MCO text, read as an other-product text.
class TIURM3MCOExtended : public TIURCityInformationExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3MCOExtended, TIURCityInformationExtended);

 public:
  using TIURCityInformationExtended::TIURCityInformationExtended;
  bool Extract() override;
};

// A land text: a city of any length, '/', free information.
class TIURM3LANExtended : public TIURCityInformationExtended {
  KESTRIN_PERSISTENT_CLASS(TIURM3LANExtended, TIURCityInformationExtended);

 public:
  using TIURCityInformationExtended::TIURCityInformationExtended;
  bool Extract() override;
};

// Product kinds without a decoder: the text is kept as Unformatted only.
class TIURM3TTOExtended : public TIURExtendedGeneric {
  KESTRIN_PERSISTENT_CLASS(TIURM3TTOExtended, TIURExtendedGeneric);

 public:
  using TIURExtendedGeneric::TIURExtendedGeneric;
};

class TIURM3TURExtended : public TIURExtendedGeneric {
  KESTRIN_PERSISTENT_CLASS(TIURM3TURExtended, TIURExtendedGeneric);

 public:
  using TIURExtendedGeneric::TIURExtendedGeneric;
};

class TIURM3BUSExtended : public TIURExtendedGeneric {
  KESTRIN_PERSISTENT_CLASS(TIURM3BUSExtended, TIURExtendedGeneric);

 public:
  using TIURExtendedGeneric::TIURExtendedGeneric;
};

class TIURM3ATXExtended : public TIURExtendedGeneric {
  KESTRIN_PERSISTENT_CLASS(TIURM3ATXExtended, TIURExtendedGeneric);

 public:
  using TIURExtendedGeneric::TIURExtendedGeneric;
};

class TIURM3PTAExtended : public TIURExtendedGeneric {
  KESTRIN_PERSISTENT_CLASS(TIURM3PTAExtended, TIURExtendedGeneric);

 public:
  using TIURExtendedGeneric::TIURExtendedGeneric;
};

}  // namespace kestrin::readers
