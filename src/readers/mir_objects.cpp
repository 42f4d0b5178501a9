#include "readers/mir_objects.h"

#include <algorithm>
#include <string>

#include "crs/layout_loaders.h"
#include "crs/line_reading.h"
#include "crs/twpnr.h"
#include "platform/ascii_text.h"
#include "platform/format.h"
#include "platform/stream.h"
#include "text/text_dates.h"
#include "text/text_routines.h"
#include "text/text_search.h"

namespace kestrin::readers {
namespace {

using crs::TCRSFile;

constexpr int kLevel = crs::kCRSLoadLogLevel;

using crs::TextTWPNRKeeps;

std::string Trimmed(std::string_view text) { return std::string(platform::TrimView(text)); }

int IntegerOr0(std::string_view text) { return platform::TryStrToInt(platform::TrimView(text)).value_or(0); }

// An integer text that must convert (a layout conversion of any section).
template <class C>
std::string StrictInteger(crs::TCRSFile&, const C&, std::string_view text) {
  const std::string trimmed = Trimmed(text);
  if (auto value = platform::TryStrToInt(trimmed)) return std::to_string(*value);
  throw platform::EConvertError("'" + trimmed + "' is not a valid integer value");
}

// A Boolean text for the layout: true or false.
std::string Flag(bool value) { return value ? "Y" : "N"; }

// A money text that must convert.
platform::Currency StrictCurrency(std::string_view text) {
  const std::string trimmed = Trimmed(text);
  if (auto value = platform::TryStrToCurr(trimmed)) return *value;
  throw platform::EConvertError("'" + trimmed + "' is not a valid floating point value");
}

// A header amount with the currency's decimals: the separator inserted
// before the last decimals characters; an empty or unreadable text gives 0.
std::string HeaderAmount(std::string_view trimmed, int decimals) {
  if (trimmed.empty()) return "0";
  std::string text = common::InsertDecimalSeparator(trimmed, decimals);
  return platform::TryStrToCurr(text) ? text : "0";
}

// At the end of the text, or at a line end (consumed, CR LF as one): true.
// A look-ahead that meets the end of the text ends its section.
bool TakeLineEnd(TCRSFile& file) {
  if (file.GetPosition() >= file.GetSize()) return true;
  const char c = file.ReadChar();
  if (c == '\r') {
    if (file.GetPosition() < file.GetSize()) file.SkipLF();
    return true;
  }
  if (c == '\n') return true;
  file.Back(1);
  return false;
}

int64_t Remaining(TCRSFile& file) { return file.GetSize() - file.GetPosition(); }

// A section label in any letter case: "A00" to "A30".
bool IsSectionLabel(std::string_view text) {
  if (text.size() != 3 || platform::UpperAscii(text[0]) != 'A') return false;
  if (text[1] < '0' || text[1] > '9' || text[2] < '0' || text[2] > '9') return false;
  return (text[1] - '0') * 10 + (text[2] - '0') <= 30;
}

// The next three characters form a section label (the position stays).
bool SectionLabelFollows(TCRSFile& file) {
  if (Remaining(file) < 3) return false;
  const std::string next = file.ReadString(3);
  file.Back(3);
  return IsSectionLabel(next);
}

// A journey time "HH.MM" in minutes; a part that is no number raises.
std::string JourneyMinutes(std::string_view text) {
  std::string digits(text);
  if (auto dot = digits.find('.'); dot != std::string::npos) digits.erase(dot, 1);
  auto part = [&](std::size_t at) {
    const std::string piece = Trimmed(at < digits.size() ? std::string_view(digits).substr(at, 2) : "");
    if (auto value = platform::TryStrToInt(piece)) return *value;
    throw platform::EConvertError("'" + piece + "' is not a valid integer value");
  };
  return std::to_string(part(0) * 60 + part(2));
}

}  // namespace

// ---------------------------------------------------------------------------
// Date-time pair, taxes and collections

KESTRIN_PROPERTIES(TMIRDateTime) {
  p.String("DateStr", &TMIRDateTime::DateStr, &TMIRDateTime::SetDateStr);
  p.String("TimeStr", &TMIRDateTime::TimeStr, &TMIRDateTime::SetTimeStr);
  p.DateTime("AsDateTime", &TMIRDateTime::AsDateTime);
}

void TMIRDateTime::SetDateStr(const std::string& value) {
  const std::string kept = TextTWPNRKeeps(value);
  if (kept.size() > 6) dateStr_ = kept.substr(0, 7);
}

void TMIRDateTime::SetTimeStr(const std::string& value) {
  const std::string kept = TextTWPNRKeeps(value);
  if (kept.size() > 4) timeStr_ = kept.substr(0, 5);
}

platform::TDateTime TMIRDateTime::AsDateTime() const {
  try {
    return common::ParseDateTimeText(dateStr_, timeStr_);
  } catch (const std::exception&) {
    return 0;
  }
}

KESTRIN_PROPERTIES(TMIRPaxNameExtended) {}

KESTRIN_PROPERTIES(TMIRTax) {
  p.Integer("TaxNumber", &TMIRTax::taxNumber_);
  p.String("TaxID", &TMIRTax::taxID_);
  p.Currency("TaxAmount", &TMIRTax::taxAmount_);
}

void TMIRTax::Set(int32_t number, platform::Currency amount, std::string id) {
  taxNumber_ = number;
  taxAmount_ = amount;
  taxID_ = std::move(id);
}

void TMIRTax::LoadFromStream(common::ThvStreamInt& reader) {
  taxNumber_ = reader.ReadInteger();
  taxID_ = reader.ReadString();
  taxAmount_ = reader.ReadCurrency();
}

void TMIRTax::SaveToStream(common::ThvStreamInt& writer) {
  writer.WriteInteger(taxNumber_);
  writer.WriteString(taxID_);
  writer.WriteCurrency(taxAmount_);
}

KESTRIN_PROPERTIES(TMIRTaxes) {}

std::unique_ptr<common::ThvStreamableCollectionItem> TMIRTaxes::CreateItem() {
  auto tax = std::make_unique<TMIRTax>();
  tax->SetTaxNumber(Count() + 1);
  return tax;
}

KESTRIN_PROPERTIES(TMIRTicketBookItem) {
  p.String("ExchangeTicketNumber", &TMIRTicketBookItem::exchangeTicketNumber_).Fixed(14);
  p.String("ExchangeTicketCouponInfo", &TMIRTicketBookItem::exchangeTicketCouponInfo_).Rest();
}

void TMIRTicketBookItem::LoadFromStream(common::ThvStreamInt& reader) {
  exchangeTicketNumber_ = reader.ReadString();
  exchangeTicketCouponInfo_ = reader.ReadString();
}

void TMIRTicketBookItem::SaveToStream(common::ThvStreamInt& writer) {
  writer.WriteString(exchangeTicketNumber_);
  writer.WriteString(exchangeTicketCouponInfo_);
}

KESTRIN_PROPERTIES(TMIRTicketBooks) {}

KESTRIN_PROPERTIES(TMIRCouponExchangeItem) {
  using C = TMIRCouponExchangeItem;
  p.String("ExchangeTicketCurrency", &C::exchangeTicketCurrency_);
  p.Currency("ExchangeTicketAmount", &C::exchangeTicketAmount_);
  p.Object("Taxes", &C::taxes_);
  p.String("OriginalIATA", &C::originalIATA_);
  p.String("OriginalTicketNum", &C::originalTicketNum_);
  p.Currency("ExchangeTicketTotalAmount", &C::exchangeTicketTotalAmount_);
  p.Currency("RefundAddCollectAmount", &C::refundAddCollectAmount_);
}

void TMIRCouponExchangeItem::Decode(std::string_view line) {
  if (line.size() != 107) return;
  exchangeTicketCurrency_ = std::string(line.substr(0, 3));
  exchangeTicketAmount_ = StrictCurrency(line.substr(3, 12));
  for (int k = 0; k < 5; ++k) {
    const std::string_view amount = line.substr(21 + 13 * static_cast<std::size_t>(k), 8);
    if (platform::TrimView(amount).empty()) continue;
    TMIRTax& tax = taxes_.Add();
    tax.Set(k + 1, StrictCurrency(amount), Trimmed(line.substr(29 + 13 * static_cast<std::size_t>(k), 2)));
  }
  if (!platform::TrimView(line.substr(83, 12)).empty())
    exchangeTicketTotalAmount_ = StrictCurrency(line.substr(83, 12));
  if (!platform::TrimView(line.substr(95, 12)).empty()) refundAddCollectAmount_ = StrictCurrency(line.substr(95, 12));
}

void TMIRCouponExchangeItem::DecodeOriginal(std::string_view line) {
  if (line.size() != 31) return;
  originalIATA_ = std::string(line.substr(3, 9));
  originalTicketNum_ = std::string(line.substr(12, 19));
}

// ---------------------------------------------------------------------------
// Header

KESTRIN_PROPERTIES(TMIRHeader) {
  using C = TMIRHeader;
  using F = crs::TCRSFile;
  auto amount = +[](F&, const C& h, std::string_view t) { return HeaderAmount(t, h.currencyDecimals_); };
  // Line 1, from column 3.
  p.String("BasicId", &C::BasicId);
  p.String("TransmittingSystem", &C::transmittingSystem_).Fixed(2).KeepBlanks();
  p.String("IATAAccountingCode", &C::iataAccountingCode_).Fixed(4).KeepBlanks();
  p.Integer("MIRType", &C::mirType_).Fixed(2);
  p.Integer("RecordSize", &C::recordSize_).Fixed(5);
  p.Integer("RecordSeqNum", &C::recordSeqNum_).Fixed(5);
  p.Object("MIRCreationDate", &C::mirCreationDate_)
      .Fixed(7)
      .KeepBlanks()
      .Into("DateStr")
      .Fixed(5)
      .KeepBlanks()
      .Into("TimeStr");
  p.String("AirlineCode", &C::airlineCode_).Fixed(2);
  p.String("AirlineNumber", &C::airlineNumber_).Fixed(3);
  p.String("AirlineName", &C::airlineName_).Fixed(24);
  p.Object("FirstTravel", &C::firstTravel_).Fixed(7).Into("DateStr");
  p.String("InputGTID", &C::inputGTID_).Fixed(6).KeepBlanks();
  p.String("OutputGTID", &C::outputGTID_).Rest().KeepBlanks();
  // Line 2.
  p.String("BookingAgencyAccount", &C::bookingAgencyAccount_).Fixed(4);
  p.String("TicketingAgencyAccount", &C::ticketingAgencyAccount_).Fixed(4);
  p.String("AgencyAccount", &C::agencyAccount_).Fixed(9);
  p.String("RecordLocator", &C::recordLocator_).Fixed(6).KeepBlanks();
  p.String("OriginatingRecordLocator", &C::originatingRecordLocator_).Fixed(6).KeepBlanks();
  p.String("OtherAirlineCode", &C::otherAirlineCode_).Fixed(2).KeepBlanks();
  p.Boolean("AutomaticOtherAirline", &C::automaticOtherAirline_)
      .Fixed(1)
      .Convert(+[](F&, const C&, std::string_view t) { return Flag(t.empty() || platform::UpperAscii(t[0]) != 'M'); });
  p.Skip(4);
  p.String("BookingAgentSign", &C::bookingAgentSign_).Fixed(2);
  p.Boolean("ServiceBureau", &C::serviceBureau_).Fixed(1).Convert(+[](F&, const C&, std::string_view t) {
    return Flag(!t.empty() && platform::UpperAscii(t[0]) == 'Y');
  });
  p.String("TicketingAgentSign", &C::ticketingAgentSign_).Fixed(2);
  p.String("AgentDutyCode", &C::agentDutyCode_).Fixed(2).KeepBlanks();
  p.Object("PNRCreationDate", &C::pnrCreationDate_).Fixed(7).Into("DateStr");
  p.Integer("PNRHandlingTime", &C::pnrHandlingTime_).Fixed(3);
  p.Object("PNRLastChangedDate", &C::pnrLastChangedDate_).Fixed(7).Into("DateStr");
  p.Integer("PNRNumChanges", &C::pnrNumChanges_).Rest();
  // Line 3.
  p.String("PartyFareCurrency", &C::partyFareCurrency_).Fixed(3).KeepBlanks();
  // Untrimmed; its decimals stand in the next column, and it must convert.
  p.Currency("PartyFare", &C::partyFare_).Fixed(12).KeepBlanks().Convert(+[](F& file, const C&, std::string_view t) {
    const char next = file.ReadChar();
    file.Back(1);
    std::string text = Trimmed(common::InsertDecimalSeparator(t, IntegerOr0(std::string(1, next))));
    if (!platform::TryStrToCurr(text))
      throw platform::EConvertError("'" + text + "' is not a valid floating point value");
    return text;
  });
  p.Integer("CurrencyDecimals", &C::currencyDecimals_).Fixed(1);
  p.String("CurrencyCode", &C::currencyCode_).Fixed(3);
  p.Currency("FirstTaxAmount", &C::firstTaxAmount_).Fixed(8).Convert(amount);
  p.String("FirstTaxCode", &C::firstTaxCode_).Fixed(2).KeepBlanks();
  p.Currency("SecondTaxAmount", &C::secondTaxAmount_).Fixed(8).Convert(amount);
  p.String("SecondTaxCode", &C::secondTaxCode_).Fixed(2).KeepBlanks();
  p.Currency("ThirdTaxAmount", &C::thirdTaxAmount_).Fixed(8).Convert(amount);
  p.String("ThirdTaxCode", &C::thirdTaxCode_).Fixed(2).KeepBlanks();
  p.Currency("FourthTaxAmount", &C::fourthTaxAmount_).Fixed(8).Convert(amount);
  p.String("FourthTaxCode", &C::fourthTaxCode_).Fixed(2).KeepBlanks();
  p.Currency("FifthTaxAmount", &C::fifthTaxAmount_).Fixed(8).Convert(amount);
  p.String("FifthTaxCode", &C::fifthTaxCode_).Fixed(2).KeepBlanks();
  p.Currency("CommissionAmount", &C::commissionAmount_).Fixed(8).Convert(amount);
  p.Currency("CommissionRate", &C::commissionRate_).Fixed(4).Convert(+[](F&, const C&, std::string_view t) {
    return HeaderAmount(t, 2);
  });
  p.String("TourCode", &C::tourCode_).Rest();
  // Line 4.
  p.Boolean("Retransmission", &C::retransmission_).Fixed(1);
  p.Boolean("ManualPricing", &C::manualPricing_).Fixed(1);
  p.Boolean("GlobalFaresPricing", &C::globalFaresPricing_).Fixed(1);
  p.Boolean("FareBasisAll", &C::fareBasisAll_).Fixed(1);
  p.Boolean("STPTicketIssued", &C::stpTicketIssued_).Fixed(1);
  p.Integer("ATBIndicator", &C::atbIndicator_).Fixed(1);
  p.Boolean("ExchangeTicketInfo", &C::exchangeTicketInfo_).Fixed(1);
  p.Boolean("ConjunctionRequired", &C::conjunctionRequired_).Fixed(1);
  p.Boolean("FareConstructionInfo", &C::fareConstructionInfo_).Fixed(1);
  p.String("SeatInfo", &C::seatInfo_).Fixed(1).KeepBlanks();
  p.Boolean("TinsDataPresent", &C::tinsDataPresent_).Fixed(1);
  p.String("TicketingCommandUsed", &C::ticketingCommandUsed_).Fixed(1).KeepBlanks();
  p.Integer("SitiSoto", &C::sitiSoto_).Fixed(1);
  p.Boolean("TravelAdvisoryExists", &C::travelAdvisoryExists_).Fixed(1);
  p.Boolean("GroupManagerData", &C::groupManagerData_).Fixed(1);
  p.Boolean("DirectBooked", &C::directBooked_).Fixed(1);
  p.Boolean("DomesticIndicator", &C::domesticIndicator_).Fixed(1);
  p.String("PlatingCarrierCode", &C::platingCarrierCode_).Fixed(3).KeepBlanks();
  p.String("AgencyIsoCountry", &C::agencyIsoCountry_).Fixed(3).KeepBlanks();
  p.String("DualMIRIndicator", &C::dualMIRIndicator_).Fixed(2).KeepBlanks();
  p.String("SenderTargetIndicator", &C::senderTargetIndicator_).Fixed(1).KeepBlanks();
  p.String("PseudoCityCode", &C::pseudoCityCode_).Fixed(4).KeepBlanks();
  p.Integer("DualMIRSequence", &C::dualMIRSequence_).Fixed(5);
  p.String("DualMIRGTID", &C::dualMIRGTID_).Fixed(6).KeepBlanks();
  p.String("STPIdentifier", &C::stpIdentifier_).Fixed(2).KeepBlanks();
  p.String("HostPseudoCityCode", &C::hostPseudoCityCode_).Fixed(4).KeepBlanks();
  p.String("HomePseudoCityCode", &C::homePseudoCityCode_).Rest().KeepBlanks();
  // Line 5; its rest and line 6 hold nothing kept.
  p.Integer("NumCustomerRemarks", &C::numCustomerRemarks_).Fixed(3);
  p.Integer("NumCorporateNames", &C::numCorporateNames_).Fixed(3);
  p.Integer("NumPassengerItems", &C::numPassengerItems_).Fixed(3);
  p.Integer("NumFreqFlyerItems", &C::numFreqFlyerItems_).Fixed(3);
  p.Integer("NumPricedSegments", &C::numPricedSegments_).Fixed(3);
  p.Integer("NumNonpricedSegments", &C::numNonpricedSegments_).Fixed(3);
  p.Integer("NumSeatDataItems", &C::numSeatDataItems_).Fixed(3);
  p.Integer("NumFareSections", &C::numFareSections_).Fixed(3);
  p.Integer("NumTicketExchange", &C::numTicketExchange_).Fixed(3);
  p.Integer("NumFOPItems", &C::numFOPItems_).Fixed(3);
  p.Integer("NumPhoneItems", &C::numPhoneItems_).Fixed(3);
  p.Integer("NumAddressItems", &C::numAddressItems_).Fixed(3);
  p.Integer("NumTicketRemarks", &C::numTicketRemarks_).Fixed(3);
  p.Integer("NumAssociatedRemarks", &C::numAssociatedRemarks_).Fixed(3);
  p.Integer("NumAuxiliarySegments", &C::numAuxiliarySegments_).Fixed(3);
  p.Integer("NumLeisureItems", &C::numLeisureItems_).Fixed(3);
  p.SkipLine();
  p.SkipLine();
}

void TMIRHeader::LoadData() { crs::LoadFixedLayout(File(), *this); }

// ---------------------------------------------------------------------------
// A00 to A05

KESTRIN_PROPERTIES(TMIRCouponExchanges) {}

KESTRIN_PROPERTIES(TMIRCustomerRemark) {
  p.String("CustomerRemark", &TMIRCustomerRemark::customerRemark_).Rest().KeepBlanks();
}

void TMIRCustomerRemark::LoadData() { crs::LoadFixedLayout(File(), *this); }
KESTRIN_PROPERTIES(TMIRCorporateName) {
  p.String("CorporateName", &TMIRCorporateName::corporateName_).Rest().KeepBlanks();
}

void TMIRCorporateName::LoadData() { crs::LoadFixedLayout(File(), *this); }
KESTRIN_PROPERTIES(TMIRFrequentFlyer) {
  using C = TMIRFrequentFlyer;
  p.String("PassengerName", &C::passengerName_).Fixed(21).KeepBlanks();
  p.String("CarrierCode", &C::carrierCode_).Fixed(2).KeepBlanks();
  p.String("FFNumber", &C::ffNumber_).Rest().KeepBlanks();
}

void TMIRFrequentFlyer::LoadData() { crs::LoadFixedLayout(File(), *this); }
KESTRIN_PROPERTIES(TMIRItinerarySegment) {
  p.Integer("ItineraryNumber", &TMIRItinerarySegment::itineraryNumber_).Fixed(2).When(&NumberInLine);
}

void TMIRItinerarySegment::LoadData() { crs::LoadFixedLayout(File(), *this); }
KESTRIN_PROPERTIES(TMIRPhoneData) {
  p.String("CityCode", &TMIRPhoneData::cityCode_).Fixed(3).KeepBlanks();
  p.String("LocationType", &TMIRPhoneData::locationType_).Fixed(2);
  p.String("PhoneData", &TMIRPhoneData::phoneData_).Rest().KeepBlanks();
}

void TMIRPhoneData::LoadData() { crs::LoadFixedLayout(File(), *this); }
KESTRIN_PROPERTIES(TMIRAddressData) {
  p.String("AddressType", &TMIRAddressData::addressType_).Fixed(2).KeepBlanks();
  p.String("AddressData", &TMIRAddressData::addressData_).Rest().KeepBlanks();
}

void TMIRAddressData::LoadData() { crs::LoadFixedLayout(File(), *this); }
KESTRIN_PROPERTIES(TMIRAssociatedRemark) {
  p.Integer("SegmentNumber", &TMIRAssociatedRemark::segmentNumber_).Fixed(2);
  p.String("Remarks", &TMIRAssociatedRemark::remarks_).Rest().KeepBlanks();
}

void TMIRAssociatedRemark::LoadData() { crs::LoadFixedLayout(File(), *this); }
KESTRIN_PROPERTIES(TMIRTicketRemark) { p.String("Remarks", &TMIRTicketRemark::remarks_).Rest().KeepBlanks(); }

void TMIRTicketRemark::LoadData() { crs::LoadFixedLayout(File(), *this); }
KESTRIN_PROPERTIES(TMIRThirdPartyRemark) {
  p.String("SoftwareOwner", &TMIRThirdPartyRemark::softwareOwner_).UpTo("#").KeepBlanks();
}

void TMIRThirdPartyRemark::LoadData() { crs::LoadFixedLayout(File(), *this); }
KESTRIN_PROPERTIES(TMIRAuxSegment) {
  p.String("SegmentType", &TMIRAuxSegment::segmentType_);
  p.String("OptionalData", &TMIRAuxSegment::optionalData_);
  p.Object("OptionalDataList", &TMIRAuxSegment::optionalDataList_);
}

KESTRIN_PROPERTIES(TMIRNetRemit) {
  using C = TMIRNetRemit;
  p.String("CurrencyCode", &C::currencyCode_).Fixed(3).KeepBlanks();
  p.Currency("Amount", &C::amount_).Fixed(12);
  p.String("AgreementRef", &C::agreementRef_).Fixed(20).KeepBlanks();
  p.String("ValueCode", &C::valueCode_).Fixed(20).KeepBlanks();
  p.Currency("SellingFare", &C::sellingFare_).Fixed(12);
  p.String("RegionCode", &C::regionCode_).Rest().KeepBlanks();
}

void TMIRNetRemit::LoadData() { crs::LoadFixedLayout(File(), *this); }
void TMIRSeatData::LoadData() { crs::LoadFixedLayout(File(), *this); }

// ---------------------------------------------------------------------------
// A14 third-party remarks

void TMIRThirdPartyRemark::SplitData(const std::string& data, char separator, crs::TCRSDataRecords& list) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = data.find(separator, start);
    list.Add().SetData(data.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

KESTRIN_PROPERTIES(TMIRTravelPortRailRemark) {
  using C = TMIRTravelPortRailRemark;
  p.String("TransactionNumber", &C::transactionNumber_).UpTo("#").KeepBlanks();
  p.Integer("RailSegmentNumber", &C::railSegmentNumber_).UpTo("#").Convert(&StrictInteger<C>);
  p.String("Code", &C::code_).UpTo("#").KeepBlanks();
  p.String("Data", &C::data_).Rest().KeepBlanks();
  p.Object("DataList", &C::dataList_);
  p.Call(&C::SplitPieces);
}

void TMIRTravelPortRailRemark::SplitPieces(crs::TPersistent& object) {
  auto& self = static_cast<TMIRTravelPortRailRemark&>(object);
  SplitData(self.data_, '#', self.dataList_);
}

KESTRIN_PROPERTIES(TMIRLOCORemark) {
  using C = TMIRLOCORemark;
  p.Skip(1);
  p.String("Code", &C::code_).Fixed(3).KeepBlanks();
  p.String("Data", &C::data_).Rest().KeepBlanks();
  p.Object("DataList", &C::dataList_);
  p.Call(&C::SplitPieces);
}

void TMIRLOCORemark::SplitPieces(crs::TPersistent& object) {
  auto& self = static_cast<TMIRLOCORemark&>(object);
  SplitData(self.data_, '/', self.dataList_);
}

KESTRIN_PROPERTIES(TMIRSeatData) {
  using C = TMIRSeatData;
  p.Integer("ItineraryNumber", &C::itineraryNumber_).Fixed(2);
  p.Integer("PassengerNumber", &C::passengerNumber_).Fixed(2);
  p.String("BoardingPassStatus", &C::boardingPassStatus_).Fixed(1);
  // Leading zeros of the row are dropped: "010A" is "1A".
  p.String("SeatNumber", &C::seatNumber_).Fixed(4).Convert(+[](crs::TCRSFile&, const C&, std::string_view t) {
    std::string seat(t);
    std::erase(seat, '0');
    return Trimmed(seat);
  });
  p.String("SeatStatus", &C::seatStatus_).Fixed(2);
  p.Boolean("SeatAisle", &C::seatAisle_).Fixed(1);
  p.Boolean("SeatBulkhead", &C::seatBulkhead_).Fixed(1);
  p.Boolean("SeatCradle", &C::seatCradle_).Fixed(1);
  p.Boolean("SeatUpperDeck", &C::seatUpperDeck_).Fixed(1);
  p.Boolean("SeatExit", &C::seatExit_).Fixed(1);
  p.Boolean("SeatNoFilm", &C::seatNoFilm_).Fixed(1);
  p.Boolean("SeatNoSmokeWindow", &C::seatNoSmokeWindow_).Fixed(1);
  p.Boolean("SeatNoInfant", &C::seatNoInfant_).Fixed(1);
  p.Boolean("SeatNoChild", &C::seatNoChild_).Fixed(1);
  p.Boolean("SeatKennel", &C::seatKennel_).Fixed(1);
  p.Boolean("SeatExtraSpace", &C::seatExtraSpace_).Fixed(1);
  p.Boolean("SeatNoSmoking", &C::seatNoSmoking_).Fixed(1);
  p.Boolean("SeatOverWing", &C::seatOverWing_).Fixed(1);
  p.Boolean("SeatSmoking", &C::seatSmoking_).Fixed(1);
  p.Boolean("SeatWindow", &C::seatWindow_).Fixed(1);
  p.SkipLine();
}

KESTRIN_PROPERTIES(TMIRPassenger) {
  using C = TMIRPassenger;
  p.Integer("NumberOnItinerary", &C::numberOnItinerary_);
  p.Object("PaxName", &C::paxName_).Fixed(33).KeepBlanks().Convert(+[](crs::TCRSFile&, const C&, std::string_view t) {
    return TextTWPNRKeeps(t);
  });
  p.String("TransactionNumber", &C::transactionNumber_).Fixed(11);
  p.Integer("YearIndicator", &C::yearIndicator_).Fixed(1);
  p.String("TicketNumber", &C::ticketNumber_).Fixed(10);
  p.Integer("NumTicketBooks", &C::numTicketBooks_).Fixed(2);
  p.String("InvoiceNumber", &C::invoiceNumber_).Fixed(9);
  p.String("PassengerId", &C::passengerId_).Fixed(6);
  p.Integer("PassengerFareItem", &C::passengerFareItem_).Fixed(2);
  p.Integer("PassengerExchangeItem", &C::passengerExchangeItem_).Fixed(2);
  p.SkipLine();
  // The optional line.
  p.String("NameFieldRemarks", &C::nameFieldRemarks_).ScanKey("NR:", 33).KeepBlanks();
  p.String("Title", &C::title_).ScanKey("T:", 13).KeepBlanks();
  p.Integer("Age", &C::age_).ScanKey("A:", 3);
  p.String("Gender", &C::gender_).ScanKey("G:", 1).KeepBlanks();
  p.Boolean("PrefersSmoking", &C::prefersSmoking_).ScanKey("S:", 1);
  p.String("CountryCode", &C::countryCode_).ScanKey("C:", 2).KeepBlanks();
  p.String("PassportNumber", &C::passportNumber_).ScanKey("P:", 33).KeepBlanks();
  p.DateTime("PassportExpires", &C::passportExpires_)
      .ScanKey("D:", 7)
      .Convert(+[](crs::TCRSFile&, const C&, std::string_view t) {
        return std::to_string(static_cast<int64_t>(common::ParseDateText(t)));
      });
  p.Integer("DocumentsIssued", &C::documentsIssued_).ScanKey("SC:", 2);
  p.String("StockControlNumber", &C::stockControlNumber_).AfterKey(11).KeepBlanks();
}

void TMIRPassenger::LoadData() {
  TCRSFile& file = File();
  crs::LoadFixedLayout(file, *this);
  // The optional line follows unless a section label (the next passenger,
  // say) does, or the text ends.
  if (Remaining(file) < 3 || SectionLabelFollows(file)) return;
  crs::LoadKeyScan(file, *this);
}

KESTRIN_PROPERTIES(TMIRBaseSegment) {
  using C = TMIRBaseSegment;
  p.String("AirlineCode", &C::airlineCode_).Fixed(2);
  p.String("AirlineNumber", &C::airlineNumber_).Fixed(3);
  p.String("AirlineName", &C::airlineName_).Fixed(12);
  p.String("FlightNumber", &C::flightNumber_).Fixed(4);
  p.String("ClassOfService", &C::classOfService_).Fixed(2);
  p.String("Status", &C::status_).Fixed(2).KeepBlanks();
  p.String("DepartureDate", &C::departureDate_).Fixed(5).KeepBlanks();
  p.String("DepartureTime", &C::departureTime_).Fixed(5).KeepBlanks();
  p.String("ArrivalTime", &C::arrivalTime_).Fixed(5).KeepBlanks();
  // 1 is the day before, 2 the same day, 3 the day after, ...; blank 0.
  p.Integer("NextDayArrival", &C::nextDayArrival_).Fixed(1).Convert(+[](crs::TCRSFile&, const C&, std::string_view t) {
    const int value = IntegerOr0(t);
    return std::to_string(value > 0 ? value - 2 : value);
  });
  p.String("OriginCityCode", &C::originCityCode_).Fixed(3);
  p.String("OriginCityName", &C::originCityName_).Fixed(13);
  p.String("DestCityCode", &C::destCityCode_).Fixed(3);
  p.String("DestCityName", &C::destCityName_).Fixed(13);
  // Read by each segment kind at its own place.
  p.String("MealCodes", &C::mealCodes_);
  p.String("StopOver", &C::stopOver_);
}

KESTRIN_PROPERTIES(TMIRAirSegment) {
  using C = TMIRAirSegment;
  using F = crs::TCRSFile;
  p.Boolean("Domestic", &C::domestic_).Fixed(1).Convert(+[](F&, const C&, std::string_view t) {
    return Flag(t == "D");
  });
  p.Boolean("PrintSeatData", &C::printSeatData_).Fixed(1);
  p.Inherited("MealCodes").Fixed(4);
  p.Inherited("StopOver").Fixed(1).KeepBlanks();
  p.Integer("NumberOfStops", &C::numberOfStops_).Fixed(1);
  p.String("BaggageAllowance", &C::baggageAllowance_).Fixed(3).KeepBlanks();
  p.String("AircraftType", &C::aircraftType_).Fixed(4);
  p.String("DepartureTerminal", &C::departureTerminal_).Fixed(3).KeepBlanks();
  p.Integer("NauticalMiles", &C::nauticalMiles_).Fixed(5);
  p.String("FlightCoupon", &C::flightCoupon_).Fixed(1).KeepBlanks();
  p.Integer("SegmentId", &C::segmentId_).Fixed(1);
  // Keyed items from column 104.
  p.String("InterCityCode", &C::interCityCode_).ScanKey("COG:", 3).KeepBlanks();
  p.String("InterCityName", &C::interCityName_).AfterKey(13).KeepBlanks();
  // Always less 2: a blank gives -2.
  p.Integer("InterNextDayArrival", &C::interNextDayArrival_).AfterKey(1).Convert(+[](F&, const C&, std::string_view t) {
    return std::to_string(IntegerOr0(t) - 2);
  });
  p.String("InterDepartureTime", &C::interDepartureTime_).AfterKey(5).KeepBlanks();
  p.String("GroupRecordLocator", &C::groupRecordLocator_).ScanKey("CGR:", 6).KeepBlanks();
  p.String("AffiliatedCarrier", &C::affiliatedCarrier_).ScanKey("AC:", 12).KeepBlanks();
  p.Integer("FrequentFlyerMiles", &C::frequentFlyerMiles_).ScanKey("FF:", 5);
  p.Boolean("Ticketed", &C::ticketed_).ScanKey("TK:", 1);
  p.Integer("SegmentJourneyTime", &C::segmentJourneyTime_)
      .ScanKey("JT:", 5)
      .KeepBlanks()
      .Convert(+[](F&, const C&, std::string_view t) { return JourneyMinutes(t); });
}

void TMIRAirSegment::LoadData() {
  crs::LoadFixedLayout(File(), *this);
  crs::LoadKeyScan(File(), *this);
}

// ---------------------------------------------------------------------------
// A07 to A09

KESTRIN_PROPERTIES(TMIRFareValue) {
  using C = TMIRFareValue;
  p.Integer("FareSection", &C::fareSection_).Fixed(2);
  p.String("BaseFareCurrency", &C::baseFareCurrency_).Fixed(3);
  p.Currency("BaseFare", &C::baseFare_).Fixed(12);
  p.String("TotalCurrency", &C::totalCurrency_).Fixed(3);
  p.Currency("TotalAmount", &C::totalAmount_).Fixed(12);
  p.String("EquivalentCurrency", &C::equivalentCurrency_).Fixed(3);
  p.Currency("EquivalentAmount", &C::equivalentAmount_).Fixed(12);
  p.Call(&C::ReadNetRemitAndTaxCurrency);
  p.Boolean("NetRemit", &C::netRemit_);
  p.Currency("NetRemitAmount", &C::netRemitAmount_).ScanKey("NR:", 8);
  p.String("TaxCurrency", &C::taxCurrency_).Fixed(3).When(&C::HasTaxLine);
  p.Call(&C::ReadTaxes, &C::HasTaxLine);
  p.Currency("Tax1", &C::tax1_).ScanKey("T1:", 8);
  p.String("Tax1ID", &C::tax1ID_).AfterKey(2).KeepBlanks();
  p.Currency("Tax2", &C::tax2_).ScanKey("T2:", 8);
  p.String("Tax2ID", &C::tax2ID_).AfterKey(2).KeepBlanks();
  p.Currency("Tax3", &C::tax3_).ScanKey("T3:", 8);
  p.String("Tax3ID", &C::tax3ID_).AfterKey(2).KeepBlanks();
  p.Currency("Tax4", &C::tax4_).ScanKey("T4:", 8);
  p.String("Tax4ID", &C::tax4ID_).AfterKey(2).KeepBlanks();
  p.Currency("Tax5", &C::tax5_).ScanKey("T5:", 8);
  p.String("Tax5ID", &C::tax5ID_).AfterKey(2).KeepBlanks();
  p.String("PFCTaxes", &C::pfcTaxes_);
  p.Object("IndividualTaxes", &C::individualTaxes_);
  p.Currency("TaxTotal", &C::TaxTotal);
}

void TMIRFareValue::LoadData() { crs::LoadFixedLayout(File(), *this); }

// After the amounts: a line end ends the section; else an optional net
// remit, then a line end ends it or the tax line follows.
void TMIRFareValue::ReadNetRemitAndTaxCurrency(crs::TPersistent& object) {
  auto& self = static_cast<TMIRFareValue&>(object);
  TCRSFile& file = self.File();
  self.taxLine_ = false;
  if (TakeLineEnd(file)) return;
  self.netRemit_ = crs::LoadKeyAt(file, self, "NR:");
  if (TakeLineEnd(file)) return;
  self.taxLine_ = true;
}

bool TMIRFareValue::HasTaxLine(const crs::TPersistent& object) {
  return static_cast<const TMIRFareValue&>(object).taxLine_;
}

// The keyed taxes to the end of the line, then an optional line of
// individual taxes after "IT:" (amount 8, code 2 each).
void TMIRFareValue::ReadTaxes(crs::TPersistent& object) {
  auto& self = static_cast<TMIRFareValue&>(object);
  TCRSFile& file = self.File();
  crs::LoadKeyScan(file, self, {"T1:", "T2:", "T3:", "T4:", "T5:"});
  if (Remaining(file) < 3) return;
  if (file.ReadString(3) != "IT:") {
    file.Back(3);
    return;
  }
  while (!TakeLineEnd(file)) {
    const platform::Currency amount = file.ReadCurrency(8);
    std::string id = file.ReadString(2);
    TMIRTax& tax = self.individualTaxes_.Add();
    tax.Set(tax.TaxNumber(), amount, std::move(id));
  }
}

KESTRIN_PROPERTIES(TMIRFareBasis) {
  using C = TMIRFareBasis;
  p.Integer("FareSection", &C::fareSection_).Fixed(2);
  p.Integer("ItineraryNumber", &C::itineraryNumber_).Fixed(2);
  p.String("FareBasisCode", &C::fareBasisCode_).Fixed(8).KeepBlanks();
  p.Currency("SegmentValue", &C::segmentValue_).Fixed(8);
  p.String("NotValidBefore", &C::notValidBefore_).Fixed(7).KeepBlanks();
  p.String("NotValidAfter", &C::notValidAfter_).Fixed(7).KeepBlanks();
  p.String("TicketDesignator", &C::ticketDesignator_).Fixed(6).KeepBlanks();
  // A second "E:" inside the text joins its two parts with " / ".
  p.String("Endorsement", &C::endorsement_)
      .ScanKey("E:", 60)
      .Convert(+[](crs::TCRSFile&, const C&, std::string_view t) {
        const std::size_t at = t.find("E:");
        if (at == std::string_view::npos) return std::string(t);
        return Trimmed(t.substr(0, at)) + " / " + Trimmed(t.substr(at + 2));
      });
}

void TMIRFareBasis::LoadData() {
  crs::LoadFixedLayout(File(), *this);
  crs::LoadKeyScan(File(), *this);
}

KESTRIN_PROPERTIES(TMIRWaitlistedSegment) {
  p.Inherited("MealCodes").Fixed(4).KeepBlanks();
  p.Inherited("StopOver").Fixed(1).KeepBlanks();
  p.SkipLine();
}

KESTRIN_PROPERTIES(TMIRFareConstruction) {
  using C = TMIRFareConstruction;
  p.Integer("FareSectionId", &C::fareSectionId_).Fixed(2);
  p.Integer("FareType", &C::fareType_).Fixed(1);
  p.String("FirstLine", &C::firstLine_);
  p.String("SecondLine", &C::secondLine_);
  p.String("ThirdLine", &C::thirdLine_);
  p.String("FourthLine", &C::fourthLine_);
  p.String("FifthLine", &C::fifthLine_);
  p.String("VATAmount", &C::vatAmount_);
}

void TMIRFareConstruction::LoadData() {
  TCRSFile& file = File();
  crs::LoadFixedLayout(file, *this);
  // One character not kept; a line end there ends the section.
  if (TakeLineEnd(file)) return;
  file.Skip(1);
  firstLine_ = file.ReadLine();
  // Up to five more lines; an empty line ends the section, and so does the
  // label of a following A09, A10 or A11, which is left to be read.
  for (std::string* line : {&secondLine_, &thirdLine_, &fourthLine_, &fifthLine_, &vatAmount_}) {
    if (TakeLineEnd(file)) return;
    std::string text;
    while (file.GetPosition() < file.GetSize()) {
      const char c = file.ReadChar();
      if (c == '\r' || c == '\n') {
        if (c == '\r' && file.GetPosition() < file.GetSize()) file.SkipLF();
        break;
      }
      text += c;
      if (text == "A09" || text == "A10" || text == "A11") {
        file.Back(3);
        return;
      }
    }
    *line = std::move(text);
  }
}

// ---------------------------------------------------------------------------
// A10

KESTRIN_PROPERTIES(TMIRTicketExchange) {
  using C = TMIRTicketExchange;
  p.Integer("PassengerNumber", &C::passengerNumber_).Fixed(2);
  p.String("TypeOfExchange", &C::typeOfExchange_);
  p.Integer("NumTicketBooks", &C::GetNumTicketBooks, &C::SetNumTicketBooks);
  p.Object("OriginalIssueDate", &C::originalIssueDate_);
}

void TMIRTicketExchange::LoadData() { crs::LoadFixedLayout(File(), *this); }

KESTRIN_PROPERTIES(TMIRTicketExchangeAPO) {
  using C = TMIRTicketExchangeAPO;
  // Line 1, after the passenger number.
  p.String("OriginalTicketNum", &C::originalTicketNum_).Fixed(13);
  p.Skip(1);
  p.Inherited("NumTicketBooks").Fixed(2);
  p.String("OriginalCouponInfo", &C::originalCouponInfo_).Fixed(4);
  p.String("OriginalInvoiceNum", &C::originalInvoiceNum_).Fixed(9);
  p.Inherited("TypeOfExchange").Fixed(1);
  p.String("OriginalBaseFareCurrency", &C::originalBaseFareCurrency_).Fixed(3);
  p.Currency("OriginalBaseFareAmount", &C::originalBaseFareAmount_).Fixed(12);
  p.String("PenaltyChangeFee", &C::penaltyChangeFee_).Rest();
  // Line 2.
  p.String("TaxCurrency", &C::taxCurrency_).Fixed(3);
  p.Object("Taxes", &C::taxes_);
  p.Call(&C::ReadTaxes);
  // Line 3.
  p.Currency("OriginalTicketAmount", &C::originalTicketAmount_).Fixed(12);
  p.Currency("OriginalCommissionAmount", &C::originalCommissionAmount_).Fixed(9);
  p.String("PlaceOfIssue", &C::placeOfIssue_).Fixed(6);
  p.Inherited("OriginalIssueDate").Fixed(7).Into("DateStr");
  p.String("OriginalFormOfPayment", &C::originalFormOfPayment_).Fixed(19);
  p.String("RefundAddCollectAmount", &C::refundAddCollectAmount_);
  p.String("DocumentNumber", &C::documentNumber_);
  p.Call(&C::ReadRefundAndDocument);
}

void TMIRTicketExchangeAPO::ReadTaxes(crs::TPersistent& object) {
  auto& self = static_cast<TMIRTicketExchangeAPO&>(object);
  self.DecodeTaxes(self.File().ReadLine());
}

void TMIRTicketExchangeAPO::DecodeTaxes(std::string_view text) {
  // Entries of 13 characters: a character, the tax number (one digit), a
  // character, the amount (8) and the code (2); number 0 ends them.
  while (text.size() >= 13) {
    const std::string_view entry = text.substr(0, 13);
    text.remove_prefix(13);
    const int number = entry[1] >= '0' && entry[1] <= '9' ? entry[1] - '0' : 0;
    if (number == 0) return;
    const platform::Currency amount = StrictCurrency(entry.substr(3, 8));
    taxes_.Add().Set(number, amount, std::string(entry.substr(11, 2)));
  }
}

// The rest of line 3: a short rest is the document number alone.
void TMIRTicketExchangeAPO::ReadRefundAndDocument(crs::TPersistent& object) {
  auto& self = static_cast<TMIRTicketExchangeAPO&>(object);
  const std::string rest = self.File().ReadLine();
  if (rest.size() < 15) {
    self.documentNumber_ = Trimmed(rest);
    return;
  }
  self.refundAddCollectAmount_ = Trimmed(std::string_view(rest).substr(0, 14));
  self.documentNumber_ = Trimmed(std::string_view(rest).substr(14));
}

KESTRIN_PROPERTIES(TMIRTicketExchangeGCS) {
  using C = TMIRTicketExchangeGCS;
  p.Inherited("OriginalIssueDate").Fixed(7).Into("DateStr");
  p.String("OriginalIssueIata", &C::originalIssueIata_).Fixed(8).KeepBlanks();
  p.String("CityOfIssue", &C::cityOfIssue_).Fixed(4);
  p.Currency("CommissionAmount", &C::commissionAmount_).Fixed(9);
  p.String("InvoiceNumber", &C::invoiceNumber_).Fixed(9);
  p.String("FormOfPayment", &C::formOfPayment_).Fixed(19);
  p.Currency("ServiceChargeAmount", &C::serviceChargeAmount_).Fixed(9);
  p.Currency("ServiceChargeCommission", &C::serviceChargeCommission_).Fixed(9);
  p.Inherited("TypeOfExchange").Rest();
  p.Object("TicketBooks", &C::ticketBooks_);
  p.Object("CouponExchanges", &C::couponExchanges_);
  p.Call(&C::ReadBooksAndCoupons);
}

void TMIRTicketExchangeGCS::ReadBooksAndCoupons(crs::TPersistent& object) {
  auto& self = static_cast<TMIRTicketExchangeGCS&>(object);
  TCRSFile& file = self.File();
  // Ticket books: lines beginning "TI:" in any letter case.
  while (Remaining(file) > 3) {
    if (!platform::SameText(file.ReadString(3), "TI:")) {
      file.Back(3);
      break;
    }
    crs::LoadFixedLayout(file, self.ticketBooks_.Add());
  }
  // Coupon-exchange lines, each with an optional "OI:" line, up to a blank
  // line or the next section label.
  while (file.GetPosition() < file.GetSize() && !SectionLabelFollows(file)) {
    const std::string line = Trimmed(file.ReadLine());
    if (line.empty()) return;
    TMIRCouponExchangeItem& item = self.couponExchanges_.Add();
    item.Decode(line);
    if (Remaining(file) <= 3) continue;
    const int64_t lineStart = file.GetPosition();
    const std::string next = Trimmed(file.ReadLine());
    if (next.size() > 3 && platform::StartsText("OI:", next)) item.DecodeOriginal(next);
    else file.SetPosition(lineStart);
  }
}

// ---------------------------------------------------------------------------
// A11

KESTRIN_PROPERTIES(TMIRFormOfPayment) {
  using C = TMIRFormOfPayment;
  using F = crs::TCRSFile;
  p.String("FOPType", &C::fopType_).Fixed(2).KeepBlanks();
  p.Currency("PartyAmount", &C::partyAmount_).Fixed(12);
  p.Boolean("Refund", &C::refund_).Fixed(1);
  p.String("CreditCardCode", &C::creditCardCode_).Fixed(2);
  p.String("CreditCardNumber", &C::creditCardNumber_).Fixed(20);
  p.String("CreditCardExpiry", &C::creditCardExpiry_).Fixed(4).KeepBlanks();
  p.Skip(1);
  p.String("ApprovalCodeInd", &C::approvalCodeInd_).Fixed(1).KeepBlanks();
  p.String("ActualCCApproval", &C::actualCCApproval_).Fixed(6).KeepBlanks();
  p.String("PaymentOptions", &C::paymentOptions_).Fixed(3).KeepBlanks();
  p.Boolean("AddressVerification", &C::addressVerification_)
      .ScanKey("A:", 1)
      .Convert(+[](F&, const C&, std::string_view t) { return Flag(t == "A"); });
  p.Boolean("CheckVerification", &C::checkVerification_)
      .ScanKey("C:", 1)
      .Convert(+[](F&, const C&, std::string_view t) { return Flag(t == "V"); });
  p.Integer("PassengerNumber", &C::passengerNumber_).ScanKey("P:", 2);
  p.String("FreeText", &C::freeText_).ScanKey("F:", 41).KeepBlanks();
  p.String("CustomerFileRef", &C::customerFileRef_).ScanKey("H:", 30).KeepBlanks();
  p.String("CustomerOrderNum", &C::customerOrderNum_).ScanKey("O:", 3).KeepBlanks();
}

void TMIRFormOfPayment::LoadData() {
  crs::LoadFixedLayout(File(), *this);
  crs::LoadKeyScan(File(), *this);
}

// ---------------------------------------------------------------------------
// A16

TMIRUnassociatedSegment::TMIRUnassociatedSegment(crs::TCRSFile& file, std::string_view text, const std::string& label)
    : TMIRAuxSegment(file, std::string(text.size() > 2 ? text.substr(2, 1) : std::string_view()), label) {
  const std::string number = Trimmed(text.substr(0, std::min<std::size_t>(2, text.size())));
  if (auto value = platform::TryStrToInt(number)) itineraryNumber_ = *value;
  else throw platform::EConvertError("'" + number + "' is not a valid integer value");
}

KESTRIN_PROPERTIES(TMIRUnassociatedSegment) {
  using C = TMIRUnassociatedSegment;
  p.String("SegmentDate", &C::segmentDate_).Fixed(5).KeepBlanks();
  p.String("CurrencyCode", &C::currencyCode_).Fixed(3).KeepBlanks();
  p.Currency("Amount", &C::amount_).Fixed(12);
  p.Boolean("Recieved", &C::recieved_).Fixed(1).KeepBlanks().Convert(+[](crs::TCRSFile&, const C&, std::string_view t) {
    return Flag(t == "-");
  });
  p.String("FreeformData", &C::freeformData_).Rest().KeepBlanks();
}

void TMIRUnassociatedSegment::LoadData() { crs::LoadFixedLayout(File(), *this); }

KESTRIN_PROPERTIES(TMIRAuxSegmentOpt) {
  using C = TMIRAuxSegmentOpt;
  // The keyed optional lines; the rest of a key's line is read with it.
  p.Integer("FFItineraryNumber", &C::ffItineraryNumber_).ScanKey("FF:", 2);
  p.String("FFIndicator", &C::ffIndicator_).AfterKey(1).KeepBlanks();
  p.String("FreeFormData", &C::freeFormData_);
  p.Object("FreeFormDataList", &C::freeFormDataList_);
  p.Integer("CFItineraryNumber", &C::cfItineraryNumber_).ScanKey("CF:", 2);
  p.String("ConfirmationNumber", &C::confirmationNumber_);
  p.Integer("DPItineraryNumber", &C::dpItineraryNumber_).ScanKey("DF:", 2);
  p.String("DPIndicator", &C::dpIndicator_).AfterKey(1).KeepBlanks();
  p.String("DPAccountingData", &C::dpAccountingData_).AfterKey(12).KeepBlanks();
  p.String("DPCurrency", &C::dpCurrency_).AfterKey(3).KeepBlanks();
  p.Currency("DPAmount", &C::dpAmount_).AfterKey(12);
  p.Boolean("DPRecieved", &C::dpRecieved_)
      .AfterKey(1)
      .KeepBlanks()
      .Convert(+[](crs::TCRSFile&, const C&, std::string_view t) { return Flag(t == "-"); });
  p.String("DPFreeForm", &C::dpFreeForm_);
  p.Integer("WItineraryNumber", &C::wItineraryNumber_).ScanKey("W-:", 2);
  p.String("WAddressPhone", &C::wAddressPhone_);
}

void TMIRAuxSegmentOpt::LoadOptionalLines() {
  TCRSFile& file = File();
  // The property that takes the rest of each keyed line, and whether trimmed.
  const struct {
    const char* key;
    std::string TMIRAuxSegmentOpt::*rest;
    bool trimmed;
  } keyed[] = {
      {"FF:", &TMIRAuxSegmentOpt::freeFormData_, false},
      {"CF:", &TMIRAuxSegmentOpt::confirmationNumber_, true},
      {"DF:", &TMIRAuxSegmentOpt::dpFreeForm_, false},
      {"W-:", &TMIRAuxSegmentOpt::wAddressPhone_, false},
  };
  // The end of the text, or too little of it for a key, ends them too.
  while (Remaining(file) >= 3) {
    if (file.ReadChar() == '\r') return;
    file.Back(1);
    const std::string key = file.ReadString(3);
    if (key == "OD-" || key == "O1-") {
      AddOptionalData(file.ReadLine());
      continue;
    }
    bool known = false;
    for (const auto& k : keyed) {
      if (key != k.key) continue;
      file.Back(3);
      crs::LoadKeyAt(file, *this, key);
      const std::string rest = file.ReadLine();
      this->*k.rest = k.trimmed ? Trimmed(rest) : rest;
      known = true;
      break;
    }
    if (!known) {
      file.Back(3);
      return;
    }
  }
}

void TMIRAuxSegmentOpt::AddOptionalData(std::string_view text) {
  // Without the control characters a TWPNR document leaves out, so that the
  // values taken from the records are the same when it is read back.
  const std::string data = common::StripLeadingChar(platform::TrimView(TextTWPNRKeeps(text)), '/');
  if (!optionalData_.empty()) optionalData_ += '/';
  optionalData_ += data;
  // Fields at each "/" outside double quotes; "MARKER-DATA" when a "-" stands
  // inside the field, else data alone.
  int pos = 1;
  while (pos != 0) {
    std::string field;
    common::NextToken(data, "/", pos, field);
    if (field.empty()) continue;
    crs::TCRSDataRecord& record = optionalDataList_.Add();
    const std::size_t dash = field.find('-', 1);
    if (dash != std::string::npos && dash + 1 < field.size()) {
      const std::size_t first = field.find('-');
      record.SetMarker(field.substr(0, first));
      record.SetData(field.substr(first + 1));
    } else {
      record.SetData(field);
    }
  }
}

bool ParseHotelGuarantee(std::string_view text, THotelGuaranteeDetails& details) {
  if (text.empty()) return false;
  details.ExpiryMonth = 1;
  details.ExpiryYear = 2000;
  std::string_view head = text;
  if (const std::size_t exp = text.find("EXP"); exp != std::string_view::npos) {
    const std::string_view expiry = text.substr(exp + 3);
    if (expiry.size() == 4) {
      details.ExpiryYear = platform::TryStrToInt(common::ExpandYearText(expiry.substr(2, 2))).value_or(2000);
      // A month that is no number, or does not fit its byte, is 1.
      const auto month = platform::TryStrToInt(expiry.substr(0, 2));
      details.ExpiryMonth = month && *month >= 0 && *month <= 255 ? static_cast<uint8_t>(*month) : 1;
    }
    head = text.substr(0, exp);
  }
  const std::string_view code = head.substr(0, std::min<std::size_t>(2, head.size()));
  if (common::NumberKind(platform::TrimView(code)) > 1) {
    details.CardCode = std::string(code);
    details.CardNumber = std::string(head.substr(code.size()));
    details.FreeText.clear();
  } else {
    details.CardCode.clear();
    details.CardNumber.clear();
    details.FreeText = std::string(head);
  }
  return true;
}

namespace {

// A date of a layout: the day number as the property's text.
std::string DayText(platform::TDateTime value) { return std::to_string(static_cast<int64_t>(value)); }

template <class C>
std::string DateOf(crs::TCRSFile&, const C&, std::string_view text) {
  return DayText(common::ParseDateText(text));
}

// A "DDMMM" day after reference: 0 when blank; a day that is no number raises.
std::string DayAfter(std::string_view text, platform::TDateTime reference) {
  if (platform::TrimView(text).empty()) return "0";
  return DayText(common::DayMonthNear(text, common::kNearFuture, reference));
}

}  // namespace

KESTRIN_PROPERTIES(TMIRHotel) {
  using C = TMIRHotel;
  using F = crs::TCRSFile;
  // Type "A" reads the long line; type "7" leaves out its extra fields.
  p.DateTime("ArrivalDate", &C::arrivalDate_).Fixed(7).KeepBlanks().Convert(&DateOf<C>);
  p.String("PropertyNumber", &C::PropertyNumber, &C::SetPropertyNumber).Fixed(6).When(&C::LongLine);
  p.String("HotelChain", &C::hotelChain_).Fixed(2);
  p.String("AlphaCity", &C::alphaCity_).Fixed(4);
  p.Boolean("MultiLevelRate", &C::multiLevelRate_).Fixed(1).When(&C::LongLine);
  p.String("Status", &C::status_).Fixed(2).KeepBlanks();
  p.DateTime("DepartureDate", &C::departureDate_)
      .Fixed(5)
      .KeepBlanks()
      .Convert(+[](F&, const C& c, std::string_view t) { return DayAfter(t, c.arrivalDate_); });
  p.Integer("NumNights", &C::numNights_).Fixed(3);
  p.String("HotelName", &C::HotelName, &C::SetHotelName).Fixed(20);
  p.String("HotelTel", &C::hotelTel_).Fixed(17).When(&C::LongLine);
  p.String("HotelFax", &C::hotelFax_).Fixed(17).When(&C::LongLine);
  p.String("RateType", &C::RateType, &C::SetRateType).Fixed(1).KeepBlanks().When(&C::LongLine);
  p.Integer("NumRooms", &C::numRooms_).Fixed(1);
  p.String("RoomType", &C::roomType_).Fixed(3).When(&C::LongLine);
  p.String("RoomRateType", &C::roomRateType_).Fixed(3).KeepBlanks().When(&C::LongLine);
  p.Integer("NumPeople", &C::numPeople_).Fixed(1).When(&C::LongLine);
  p.String("Location", &C::location_).Fixed(20).KeepBlanks().When(&C::LongLine);
  p.SkipLine();
  p.Boolean("Guarantee", &C::guarantee_);
  p.Currency("GuaranteeAmount", &C::GuaranteeAmount);
  p.String("GuaranteedBy", &C::guaranteedBy_);
  p.String("GuaranteeCurrency", &C::GuaranteeCurrency);
  p.String("GuaranteeCcType", &C::guaranteeCcType_);
  p.String("GuaranteeCcNum", &C::guaranteeCcNum_);
  p.Integer("GuaranteeCcExpMonth", &C::guaranteeCcExpMonth_);
  p.Integer("GuaranteeCcExpYear", &C::guaranteeCcExpYear_);
  p.String("GuestTitle", &C::guestTitle_);
  p.String("GuestFirstName", &C::guestFirstName_);
  p.String("GuestLastName", &C::guestLastName_);
  p.Currency("RateAmount", &C::RateAmount);
  p.String("RateCurrency", &C::RateCurrency);
  p.Currency("QuoteAmount", &C::QuoteAmount);
  p.String("QuoteCurrency", &C::QuoteCurrency);
  p.Object("HotelAddress", &C::hotelAddress_);
}

bool TMIRHotel::LongLine(const crs::TPersistent& object) {
  return static_cast<const TMIRHotel&>(object).SegmentType() == "A";
}

void TMIRHotel::LoadData() {
  crs::LoadFixedLayout(File(), *this);
  if (!LongLine(*this)) numPeople_ = 1;
  LoadOptionalLines();
  ApplyOptionalData();
  SplitFreeForm();
  SplitAddress();
}

std::string TMIRHotel::RecordData(std::string_view marker) const {
  std::string data;
  optionalDataList_.TryGetData(marker, data);
  return data;
}

std::string TMIRHotel::PropertyNumber() const { return propertyNumber_.empty() ? RecordData("P") : propertyNumber_; }

std::string TMIRHotel::HotelName() const {
  const std::string name = RecordData("H");
  return name.empty() ? hotelName_ : name;
}

std::string TMIRHotel::RateType() const { return rateType_.empty() ? RecordData("R") : rateType_; }

std::pair<platform::Currency, std::string> TMIRHotel::AmountOf(std::string_view marker) const {
  std::pair<platform::Currency, std::string> result;
  std::string data;
  if (optionalDataList_.TryGetData(marker, data) && !crs::ParseCurrencyAmount(data, result.first, result.second))
    result.first = platform::Currency();
  return result;
}

void TMIRHotel::LoadOptionalLines() {
  TMIRAuxSegmentOpt::LoadOptionalLines();
  // A telephone after "*TEL" in the address line, when the line had none.
  const std::size_t tel = wAddressPhone_.find("*TEL");
  if (wAddressPhone_.empty() || !hotelTel_.empty() || tel == std::string::npos) return;
  const std::string text =
      common::StripLeadingChar(platform::TrimView(std::string_view(wAddressPhone_).substr(tel + 4)), '-');
  std::size_t run = 0;
  while (run < text.size() && ((text[run] >= '0' && text[run] <= '9') || text[run] == ' ')) ++run;
  if (run > 0) hotelTel_ = text.substr(0, run);
}

void TMIRHotel::ApplyOptionalData() {
  std::string data;
  if (optionalDataList_.TryGetData("H", data)) hotelName_ = data;
  if (optionalDataList_.TryGetData("P", data)) propertyNumber_ = data;
  if (optionalDataList_.TryGetData("R", data)) rateType_ = data;
  std::string head, rest = optionalData_;
  bool more = true;
  while (more) {
    more = common::SplitFirst(head, rest, "/");
    if (head.starts_with("NM-")) {
      // "LAST FIRST TITLE": the first blank, then the first ".", part the name.
      std::string name = head.substr(3);
      if (const std::size_t blank = name.find(' '); blank != std::string::npos) name[blank] = '/';
      if (const std::size_t dot = name.find('.'); dot != std::string::npos) name[dot] = '/';
      const std::size_t slash = name.find('/');
      guestLastName_ = Trimmed(std::string_view(name).substr(0, slash));
      std::string first, title;
      common::SplitTitle(slash == std::string::npos ? std::string_view() : std::string_view(name).substr(slash + 1),
                         first, title);
      guestFirstName_ = Trimmed(first);
      guestTitle_ = Trimmed(title);
    } else if (head.starts_with("G-")) {
      ApplyGuarantee(std::string_view(head).substr(2));
    }
  }
}

void TMIRHotel::ApplyGuarantee(std::string_view text) {
  THotelGuaranteeDetails details;
  guarantee_ = ParseHotelGuarantee(text, details);
  if (!guarantee_) return;
  guaranteeCcExpMonth_ = details.ExpiryMonth;
  guaranteeCcExpYear_ = details.ExpiryYear;
  guaranteeCcType_ = details.CardCode;
  guaranteeCcNum_ = details.CardNumber;
  guaranteedBy_ = details.FreeText;
}

void TMIRHotel::SplitFreeForm() {
  // Items at "/", blanks and control characters; a quoted text is one item.
  std::vector<std::string> items;
  std::string item;
  bool quoted = false;
  for (const char c : freeFormData_) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '/' || static_cast<unsigned char>(c) <= ' ')) {
      if (!item.empty()) items.push_back(std::move(item));
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(std::move(item));
  for (const std::string& text : items) {
    crs::TCRSDataRecord& record = freeFormDataList_.Add();
    if (text.starts_with("PCPOR")) {
      record.SetMarker("PCPOR");
      record.SetData(text.substr(5, 100));
      propertyNumber_ = record.Data();
    } else if (text.starts_with("DR")) {
      record.SetMarker("DR");
      record.SetData(text.substr(2, 100));
    } else {
      record.SetMarker("??");
      record.SetData(text);
    }
  }
}

void TMIRHotel::SplitAddress() {
  hotelAddress_.clear();
  const std::string text = Trimmed(wAddressPhone_);
  if (text.empty()) return;
  const char separator = text.find('@') != std::string::npos ? '@' : text.find('*') != std::string::npos ? '*' : '\0';
  if (separator == '\0') {
    hotelAddress_.push_back(text);
    return;
  }
  common::SplitChar(text, separator, hotelAddress_, true);
  if (HotelName().empty() && !hotelAddress_.empty()) {
    hotelName_ = hotelAddress_.front();
    hotelAddress_.erase(hotelAddress_.begin());
  }
  // An empty piece ("1 HIGH ST@@LONDON") is no address line: TWPNR keeps no
  // empty line of a list, so it would be gone once the booking is read back.
  std::erase_if(hotelAddress_, [](const std::string& line) { return line.empty(); });
}

KESTRIN_PROPERTIES(TMIRCar) {
  using C = TMIRCar;
  using F = crs::TCRSFile;
  p.DateTime("PickupDate", &C::pickupDate_).Fixed(7).KeepBlanks().Convert(&DateOf<C>);
  p.String("RentalCompany", &C::rentalCompany_).Fixed(12);
  p.String("Status", &C::status_).Fixed(2).KeepBlanks();
  // A return "DDMMM" with a "-" in it is no date.
  p.DateTime("ReturnDate", &C::returnDate_).Fixed(5).KeepBlanks().Convert(+[](F&, const C& c, std::string_view t) {
    return t.find('-') != std::string_view::npos ? std::string("0") : DayAfter(t, c.pickupDate_);
  });
  p.Integer("NumDays", &C::numDays_).Fixed(3);
  p.String("CityCode", &C::cityCode_).Fixed(4).KeepBlanks();
  p.String("VendorCode", &C::vendorCode_).Fixed(2).KeepBlanks();
  p.String("CarType", &C::carType_).Fixed(4).KeepBlanks();
  p.Integer("NumCars", &C::numCars_).Fixed(1);
  p.String("PickupLocation", &C::pickupLocation_).Fixed(26);
  p.String("ReturnLocation", &C::returnLocation_).Fixed(26);
  p.String("PickupPhone", &C::pickupPhone_).Fixed(40);
  p.SkipLine();
}

void TMIRCar::LoadData() {
  crs::LoadFixedLayout(File(), *this);
  LoadOptionalLines();
}

KESTRIN_PROPERTIES(TMIRTour) {
  using C = TMIRTour;
  using F = crs::TCRSFile;
  p.DateTime("ArrivalDate", &C::arrivalDate_).Fixed(7).KeepBlanks().Convert(&DateOf<C>);
  p.String("TourType", &C::tourType_).Fixed(1).KeepBlanks();
  p.String("VendorCode", &C::vendorCode_).Fixed(2).KeepBlanks();
  p.String("VendorName", &C::vendorName_).Fixed(32).KeepBlanks();
  p.String("AlphaCity", &C::alphaCity_).Fixed(4).KeepBlanks();
  p.String("Status", &C::status_).Fixed(2).KeepBlanks();
  // "DDMMM" in the arrival's year, or the next one for an earlier month; the
  // month must be one.
  p.DateTime("ReturnDate", &C::returnDate_).Fixed(5).KeepBlanks().Convert(+[](F&, const C& c, std::string_view t) {
    if (platform::TrimView(t).empty()) return std::string("0");
    const std::string monthText = common::MonthNumberText(t.substr(std::min<std::size_t>(2, t.size())));
    const int month = platform::TryStrToInt(monthText).value_or(0);
    const platform::DateParts arrival = platform::DecodeDate(c.arrivalDate_);
    const int year = month < arrival.month ? arrival.year + 1 : arrival.year;
    return DayText(common::ParseDateText(std::string(t) + common::PadLeft(std::to_string(year), '0', 2)));
  });
  p.Integer("NumDays", &C::numDays_).Fixed(3);
  p.Integer("NumUnits", &C::numUnits_).Fixed(1);
  p.SkipLine();
}

void TMIRTour::LoadData() { crs::LoadFixedLayout(File(), *this); }

KESTRIN_PROPERTIES(TMIRTravelPortRail) {
  using C = TMIRTravelPortRail;
  // The rail data line: fields ended by "/".
  p.Call(&C::StartRailData);
  p.Inherited("SegmentType").UpTo("/").KeepBlanks();
  p.String("SoftwareOwner", &C::softwareOwner_).UpTo("/").KeepBlanks();
  p.Currency("SoftwareVersion", &C::softwareVersion_).UpTo("/").OrElse("1");
  p.String("TransactionNumber", &C::transactionNumber_).UpTo("/").KeepBlanks();
  p.Integer("RailSegmentNumber", &C::railSegmentNumber_).UpTo("/").OrElse("1");
  p.String("BookingReference", &C::bookingReference_).UpTo("/").KeepBlanks();
  p.String("OriginLocation", &C::originLocation_).UpTo("/").KeepBlanks();
  p.String("DestinationLocation", &C::destinationLocation_).UpTo("/").KeepBlanks();
  p.String("FareTypeCode", &C::fareTypeCode_).UpTo("/").KeepBlanks();
  p.String("FareName", &C::fareName_).UpTo("/").KeepBlanks();
  p.String("JourneyType", &C::journeyType_).UpTo("/").KeepBlanks();
  p.String("ClassOfTravel", &C::classOfTravel_).Rest().KeepBlanks();
}

void TMIRTravelPortRail::StartRailData(crs::TPersistent& object) {
  static_cast<TMIRTravelPortRail&>(object).inRailData_ = true;
}

void TMIRTravelPortRail::LoadData() {
  inRailData_ = false;
  try {
    crs::LoadFixedLayout(File(), *this);
  } catch (const std::exception& e) {
    if (!inRailData_) throw;
    throw crs::ECRSException(std::string("TMIRTravelPortRail.LoadRailSegmentData: -") + e.what());
  }
}

// ---------------------------------------------------------------------------
// A23

KESTRIN_PROPERTIES(TMIRRefund) {
  using C = TMIRRefund;
  p.Object("Ticket", &C::ticket_)
      .Fixed(3)
      .KeepBlanks()
      .Into("IssuingCarrier")
      .Fixed(10)
      .KeepBlanks()
      .Into("TicketNumber")
      .Fixed(1)
      .KeepBlanks()
      .Into("CheckDigit");
  p.Skip(1);
  p.String("RefundTktNum", &C::refundTktNum_);
  p.Object("TicketRange", &C::ticketRange_)
      .Fixed(3)
      .KeepBlanks()
      .Into("IssuingCarrier")
      .Fixed(10)
      .KeepBlanks()
      .Into("TicketNumber")
      .Fixed(1)
      .KeepBlanks()
      .Into("CheckDigit");
  p.String("RefundTktRange", &C::refundTktRange_);
  p.Call(&C::JoinTicketNumbers);
  p.Object("IssueDate", &C::issueDate_).Fixed(7).KeepBlanks().Into("DateStr");
  p.String("InvoiceNumber", &C::invoiceNumber_).Fixed(9);
  p.Object("PaxName", &C::paxName_).Fixed(33).KeepBlanks().Convert(+[](crs::TCRSFile&, const C&, std::string_view t) {
    return TextTWPNRKeeps(t);
  });
  p.String("CRSIndicator", &C::crsIndicator_).Rest().KeepBlanks();
  // The second line holds nothing kept.
  p.SkipLine();
  p.String("CouponsRefunded", &C::couponsRefunded_);
  p.String("OriginalIssueDocument", &C::originalIssueDocument_).ScanKey("OD:", 14);
  p.String("OriginalIssuePlace", &C::originalIssuePlace_).AfterKey(4);
  p.Object("OriginalIssueDate", &C::originalIssueDate_).AfterKey(7).KeepBlanks().Into("DateStr");
  p.String("OriginalIATA", &C::originalIATA_).AfterKey(9);
  p.String("BaseFareCurrency", &C::baseFareCurrency_).ScanKey("BF:", 3).KeepBlanks();
  p.Currency("BaseFareAmount", &C::baseFareAmount_).AfterKey(8);
  p.Currency("Tax1", &C::tax1_);
  p.String("Tax1Code", &C::tax1Code_);
  p.Currency("Tax2", &C::tax2_);
  p.String("Tax2Code", &C::tax2Code_);
  p.Currency("Tax3", &C::tax3_);
  p.String("Tax3Code", &C::tax3Code_);
  p.Object("IndividualTaxes", &C::individualTaxes_);
  p.String("AirlineAuthority", &C::airlineAuthority_).ScanKey("AU:", 30);
  p.String("AirlineRefund", &C::airlineRefund_);
  p.Currency("CommissionRate", &C::commissionRate_).ScanKey("CR:", 5);
  p.Currency("CommissionReturned", &C::commissionReturned_).AfterKey(8);
  p.Currency("PenaltyFee", &C::penaltyFee_).ScanKey("PF:", 8);
  p.Currency("PenaltyFeeCommRate", &C::penaltyFeeCommRate_);
  p.Currency("PenaltyFeeCommAmount", &C::penaltyFeeCommAmount_);
  p.Currency("CashFareAmount", &C::cashFareAmount_).ScanKey("RA:", 8);
  p.Currency("CashFareRefundable", &C::cashFareRefundable_).AfterKey(8);
  p.Currency("CreditFareAmount", &C::creditFareAmount_).AfterKey(8);
  p.Currency("CreditFareRefundable", &C::creditFareRefundable_).AfterKey(8);
  p.String("RefundCurrency", &C::refundCurrency_).AfterKey(3).KeepBlanks();
  p.Currency("RefundIncTax", &C::refundIncTax_).AfterKey(8);
  p.Call(&C::ReadKeyLines);
  p.String("CC1Code", &C::cc1Code_);
  p.String("CC1Number", &C::cc1Number_);
  p.String("CC1Expiry", &C::cc1Expiry_);
  p.Currency("CC1RefundAmount", &C::cc1RefundAmount_);
  p.String("CC2Code", &C::cc2Code_);
  p.String("CC2Number", &C::cc2Number_);
  p.String("CC2Expiry", &C::cc2Expiry_);
  p.Currency("CC2RefundAmount", &C::cc2RefundAmount_);
  p.String("CC3Code", &C::cc3Code_);
  p.String("CC3Number", &C::cc3Number_);
  p.String("CC3Expiry", &C::cc3Expiry_);
  p.Currency("CC3RefundAmount", &C::cc3RefundAmount_);
}

void TMIRRefund::LoadData() { crs::LoadFixedLayout(File(), *this); }

void TMIRRefund::JoinTicketNumbers(crs::TPersistent& object) {
  auto& self = static_cast<TMIRRefund&>(object);
  auto join = [](const TCRSTicket& t) { return t.IssuingCarrier() + t.TicketNumber() + t.CheckDigit(); };
  self.refundTktNum_ = join(self.ticket_);
  self.refundTktRange_ = join(self.ticketRange_);
}

int TMIRRefund::EntriesBeforeDelimiter(int size) {
  // Rounded down: a partial entry is never read past the delimiter.
  TCRSFile& file = File();
  const int64_t start = file.GetPosition();
  int64_t length = 0;
  while (file.GetPosition() < file.GetSize()) {
    const char c = file.ReadChar();
    if (c == '#' || c == '-' || c == '/' || c == '@' || c == '\r' || c == '\n') break;
    ++length;
  }
  file.SetPosition(start);
  return static_cast<int>(length / size);
}

// Key lines while at least 4 characters remain, up to the next section or
// header label: the sections after a refund are read.
void TMIRRefund::ReadKeyLines(crs::TPersistent& object) {
  auto& self = static_cast<TMIRRefund&>(object);
  TCRSFile& file = self.File();
  while (Remaining(file) >= 4 && !SectionLabelFollows(file)) {
    if (platform::SameText(file.ReadString(2), "T5")) {
      file.Back(2);
      return;
    }
    file.Back(2);
    const std::string key = file.ReadString(3);
    if (key == "TI:") {
      self.couponsRefunded_ = file.ReadLine();
      continue;
    }
    if (key == "IT:") {
      const int count = self.EntriesBeforeDelimiter(10);
      for (int i = 0; i < count; ++i) {
        const platform::Currency amount = file.ReadCurrency(8);
        self.individualTaxes_.Add().Set(i + 1, amount, TextTWPNRKeeps(file.ReadString(2)));
      }
    } else if (key == "OD:" || key == "BF:" || key == "AU:" || key == "CR:" || key == "PF:" || key == "RA:") {
      file.Back(3);
      crs::LoadKeyAt(file, self, key);
      if (key == "BF:") {
        const int count = self.EntriesBeforeDelimiter(13);
        std::pair<platform::Currency*, std::string*> taxes[] = {
            {&self.tax1_, &self.tax1Code_}, {&self.tax2_, &self.tax2Code_}, {&self.tax3_, &self.tax3Code_}};
        for (int i = 0; i < std::min(count, 3); ++i) {
          file.Skip(3);
          *taxes[i].first = file.ReadCurrency(8);
          *taxes[i].second = TextTWPNRKeeps(file.ReadString(2));
        }
      }
    }
    file.SkipLine();
  }
}

// ---------------------------------------------------------------------------
// A29 and A30

KESTRIN_PROPERTIES(TCRSTicket) {
  p.String("IssuingCarrier", &TCRSTicket::issuingCarrier_);
  p.String("TicketNumber", &TCRSTicket::ticketNumber_);
  p.String("CheckDigit", &TCRSTicket::checkDigit_);
}

KESTRIN_PROPERTIES(TMIREMDBase) {
  p.Integer("PassengerNumber", &TMIREMDBase::passengerNumber_).Fixed(2);
  p.Integer("SegmentNumber", &TMIREMDBase::segmentNumber_).Fixed(2);
  p.String("VariableData", &TMIREMDBase::variableData_);
  p.Object("VariableDataList", &TMIREMDBase::variableDataList_);
}

void TMIREMDBase::LoadData() { crs::LoadFixedLayout(File(), *this); }

void TMIREMDBase::ReadVariableData(crs::TPersistent& object) {
  auto& self = static_cast<TMIREMDBase&>(object);
  TCRSFile& file = self.File();
  file.SkipLine();
  // Each "ED-" line replaces the text of the one before.
  while (Remaining(file) > 3) {
    if (file.ReadString(3) != "ED-") {
      file.Back(3);
      return;
    }
    self.variableData_ = file.ReadLine();
  }
}

KESTRIN_PROPERTIES(TMIREMDData) {
  using C = TMIREMDData;
  p.String("TypeOfService", &C::typeOfService_).Fixed(4).KeepBlanks();
  p.String("BookingIndicator", &C::bookingIndicator_).Fixed(1).KeepBlanks();
  p.String("EMDIdentifier", &C::emdIdentifier_).Fixed(1).KeepBlanks();
  p.String("ReasonForIssuanceCode", &C::reasonForIssuanceCode_).Fixed(1).KeepBlanks();
  p.String("PassengerName", &C::passengerName_).Fixed(55).KeepBlanks();
  p.Integer("EMDNumber", &C::emdNumber_).Fixed(13);
  p.Integer("EMDNumberConjuntive", &C::emdNumberConjuntive_).Fixed(13);
  p.String("ValidatingCarrier", &C::validatingCarrier_).Fixed(2).KeepBlanks();
  p.String("EMDBaseAmountCurrencyCode", &C::emdBaseAmountCurrencyCode_).Fixed(3).KeepBlanks();
  p.Currency("EMDBaseAmount", &C::emdBaseAmount_).Fixed(12);
  p.String("EMDEquivalentAmountCurrencyCode", &C::emdEquivalentAmountCurrencyCode_).Fixed(3).KeepBlanks();
  p.Currency("EMDEquivalentAmount", &C::emdEquivalentAmount_).Fixed(12);
  p.String("EMDTotalTaxAmountCurrencyCode", &C::emdTotalTaxAmountCurrencyCode_).Fixed(3).KeepBlanks();
  p.Currency("EMDTotalTaxAmount", &C::emdTotalTaxAmount_).Fixed(12);
  p.String("EMDTotalAmountCurrencyCode", &C::emdTotalAmountCurrencyCode_).Fixed(3).KeepBlanks();
  p.Currency("EMDTotalAmount", &C::emdTotalAmount_).Fixed(12);
  p.String("BankersSellingRate", &C::bankersSellingRate_).Fixed(13).KeepBlanks();
  p.String("FOPType", &C::fopType_).Fixed(2).KeepBlanks();
  p.Currency("FOPAmount", &C::fopAmount_).Fixed(12);
  p.String("ApprovalCodeIndicator", &C::approvalCodeIndicator_).Fixed(1).KeepBlanks();
  p.String("ApprovalCodeCreditCard", &C::approvalCodeCreditCard_).Fixed(8).KeepBlanks();
  p.Call(&C::ReadVariableData);
}

KESTRIN_PROPERTIES(TMIREMDCoupon) {
  using C = TMIREMDCoupon;
  p.Integer("CouponNumber", &C::couponNumber_).Fixed(1);
  p.Integer("EMDNumberForCoupon", &C::emdNumberForCoupon_).Fixed(13);
  p.String("ServiceProviderCarrierCode", &C::serviceProviderCarrierCode_).Fixed(2).KeepBlanks();
  p.String("LocationOriginBoardPoint", &C::locationOriginBoardPoint_).Fixed(3).KeepBlanks();
  p.String("DateOfService", &C::dateOfService_).Fixed(5).KeepBlanks();
  p.Integer("NumberOfServicesRequested", &C::numberOfServicesRequested_).Fixed(2);
  p.String("ReasonForIssuanceSubCode", &C::reasonForIssuanceSubCode_).Fixed(3).KeepBlanks();
  p.String("CommercialName", &C::commercialName_).Fixed(30).KeepBlanks();
  p.String("CurrencyCodePerUnit", &C::currencyCodePerUnit_).Fixed(3).KeepBlanks();
  p.Integer("UnitNumberForExcessBaggage", &C::unitNumberForExcessBaggage_).Fixed(3);
  p.Currency("RateForExcessBaggage", &C::rateForExcessBaggage_).Fixed(12);
  p.String("QualifierForExcessBaggage", &C::qualifierForExcessBaggage_).Fixed(1).KeepBlanks();
  p.String("CurrencyCodeForBaseAmount", &C::currencyCodeForBaseAmount_).Fixed(3).KeepBlanks();
  p.Currency("BaseAmount", &C::baseAmount_).Fixed(12);
  p.String("CurrencyCodeForEquivalentAmount", &C::currencyCodeForEquivalentAmount_).Fixed(3).KeepBlanks();
  p.Currency("EquivalentBaseAmount", &C::equivalentBaseAmount_).Fixed(12);
  p.String("CurrencyCodeForTax", &C::currencyCodeForTax_).Fixed(3).KeepBlanks();
  p.Currency("Tax1Amount", &C::tax1Amount_).Fixed(8);
  p.String("Tax1Code", &C::tax1Code_).Fixed(2).KeepBlanks();
  p.Currency("Tax2Amount", &C::tax2Amount_).Fixed(8);
  p.String("Tax2Code", &C::tax2Code_).Fixed(2).KeepBlanks();
  p.Currency("Tax3Amount", &C::tax3Amount_).Fixed(8);
  p.String("Tax3Code", &C::tax3Code_).Fixed(2).KeepBlanks();
  p.String("CurrencyCodeForTotalAmount", &C::currencyCodeForTotalAmount_).Fixed(3).KeepBlanks();
  p.Currency("TotalAmount", &C::totalAmount_).Fixed(12);
  p.String("AssociatedTicketNumber", &C::associatedTicketNumber_).Fixed(13).KeepBlanks();
  p.Call(&C::ReadVariableData);
}

// ---------------------------------------------------------------------------
// File

KESTRIN_PROPERTIES(TMIRFile) {
  using C = TMIRFile;
  p.Integer("RecordType", &C::RecordType);
  p.String("InvoiceNumber", &C::InvoiceNumber);
  p.Boolean("Invoiced", &C::Invoiced);
  p.Object("MIRHeader", &C::header_);
  p.Object("CustomerRemarks", &C::customerRemarks_);
  p.Object("CorporateNames", &C::corporateNames_);
  p.Object("Passengers", &C::passengers_);
  p.Object("FrequentFlyers", &C::frequentFlyers_);
  p.Object("AirSegments", &C::airSegments_);
  p.Object("WaitlistedSegments", &C::waitlistedSegments_);
  p.Object("FareValues", &C::fareValues_);
  p.Object("FareBasisItems", &C::fareBasisItems_);
  p.Object("FareConstructionItems", &C::fareConstructionItems_);
  p.Object("TicketExchangeItems", &C::ticketExchangeItems_);
  p.Object("FormOfPaymentItems", &C::formOfPaymentItems_);
  p.Object("PhoneItems", &C::phoneItems_);
  p.Object("AddressItems", &C::addressItems_);
  p.Object("TicketRemarks", &C::ticketRemarks_);
  p.Object("AssociatedRemarks", &C::associatedRemarks_);
  p.Object("ThirdPartyRemarks", &C::thirdPartyRemarks_);
  p.Object("AuxiliarySegments", &C::auxiliarySegments_);
  p.Object("NetRemitItems", &C::netRemitItems_);
  p.Object("SeatDataItems", &C::seatDataItems_);
  p.Object("RefundItems", &C::refundItems_);
  p.Object("EMDDataItems", &C::emdDataItems_);
  p.Object("EMDCouponItems", &C::emdCouponItems_);
}

// A10 has no maker, for its section depends on the file's variant, nor have
// A14 and A16, whose sections depend on their text.
const TMIRFile::TDispatchRow TMIRFile::kDispatch[] = {
    {"A00", "Loading A00 Customer Remark object", "A00 Customer Remark object load failed",
     &MakeInList<TMIRCustomerRemark, &TMIRFile::customerRemarks_>},
    {"A01", "Loading A01 Corporate Name object", "A01 Corporate Name object load failed",
     &MakeInList<TMIRCorporateName, &TMIRFile::corporateNames_>},
    {"A02", "Loading A02 Passenger Data object", "A02 Passenger Data object load failed",
     &MakeInList<TMIRPassenger, &TMIRFile::passengers_>},
    {"A03", "Loading A03 Frequent Flyer object", "A03 Frequent Flyer object load failed",
     &MakeInList<TMIRFrequentFlyer, &TMIRFile::frequentFlyers_>},
    {"A04", "Loading A04 Air Segment object", "A04 Air Segment object load failed",
     &MakeInList<TMIRAirSegment, &TMIRFile::airSegments_>},
    {"A05", "Loading A05 Waitlisted Segment object", "A05 Waitlisted Segment object load failed",
     &MakeInList<TMIRWaitlistedSegment, &TMIRFile::waitlistedSegments_>},
    {"A07", "Loading A07 Fare Value object", "A07 Fare Value object load failed",
     &MakeInList<TMIRFareValue, &TMIRFile::fareValues_>},
    {"A08", "Loading A08 Fare Basis object", "A08 Fare Basis object load failed",
     &MakeInList<TMIRFareBasis, &TMIRFile::fareBasisItems_>},
    {"A09", "Loading A09 Fare Construction object", "A09 Fare Construction object load failed",
     &MakeInList<TMIRFareConstruction, &TMIRFile::fareConstructionItems_>},
    {"A10", "Loading A10 Ticket Exchange object", nullptr, nullptr},
    {"A11", "Loading A11 Form of Payment object", "A11 Form of Payment object load failed",
     +[](TMIRFile& file, crs::TCRSSectionList*& list) -> std::unique_ptr<crs::TCRSSection> {
       list = &file.formOfPaymentItems_;
       return file.CreateFormOfPayment(std::string());
     }},
    {"A12", "Loading A12 Phone Data object", "A12 Phone Data object load failed",
     &MakeInList<TMIRPhoneData, &TMIRFile::phoneItems_>},
    {"A13", "Loading A13 Address Data object", "A13 Address Data object load failed",
     &MakeInList<TMIRAddressData, &TMIRFile::addressItems_>},
    {"A14", nullptr, nullptr, nullptr},
    {"A16", nullptr, nullptr, nullptr},
    {"A15", "Loading A15 Associated Remark object", "A15 Associated Remark object load failed",
     &MakeInList<TMIRAssociatedRemark, &TMIRFile::associatedRemarks_>},
    {"A21", "Loading A21 Net Remit object", "A21 Net Remit object load failed",
     &MakeInList<TMIRNetRemit, &TMIRFile::netRemitItems_>},
    {"A22", "Loading A22 Seat Data object", "A22 Seat Data object load failed",
     &MakeInList<TMIRSeatData, &TMIRFile::seatDataItems_>},
    {"A23", "Loading A23 Refund object", "A23 Refund object load failed",
     &MakeInList<TMIRRefund, &TMIRFile::refundItems_>},
    {"A29", "Loading A29 EMD Data object", "A29 EMD Data object load failed",
     &MakeInList<TMIREMDData, &TMIRFile::emdDataItems_>},
    {"A30", "Loading A30 EMD Coupon object", "A30 EMD Coupon object load failed",
     &MakeInList<TMIREMDCoupon, &TMIRFile::emdCouponItems_>},
};

TMIRFile::TMIRFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : crs::TCRSFile(std::move(onLog), clock), header_(std::make_unique<TMIRHeader>(*this)) {}

TMIRFile::~TMIRFile() { Log(kLevel, "Destroying TMIRFile object"); }

crs::TCRSType TMIRFile::GetCRSType() const {
  return header_->TransmittingSystem() == "1V" ? crs::crsApollo : crs::crsMIR;
}

platform::TDateTime TMIRFile::GetPNRCreationDateTime() const { return header_->PNRCreationDate().AsDateTime(); }

std::string TMIRFile::InvoiceNumber() const {
  for (int i = 0; i < passengers_.Count(); ++i) {
    std::string number = Trimmed(passengers_.Items(i).InvoiceNumber());
    if (!number.empty()) return number;
  }
  return {};
}

std::unique_ptr<TMIRFormOfPayment> TMIRFile::CreateFormOfPayment(const std::string& label) {
  return std::make_unique<TMIRFormOfPayment>(*this, label);
}

std::unique_ptr<TMIRHotel> TMIRFile::CreateHotel(const std::string& label, const std::string& segmentType) {
  return std::make_unique<TMIRHotel>(*this, segmentType, label);
}

void TMIRFile::RegisterSections() {
  RegisterSectionClass<TMIRHeader>();
  RegisterSectionClass<TMIRItinerarySegment>();
  RegisterSectionClass<TMIRBaseSegment>();
  RegisterSectionClass<TMIRTicketExchange>();
  RegisterSectionClass<TMIRTicketExchangeAPO>();
  RegisterSectionClass<TMIRTicketExchangeGCS>();
  RegisterSectionClass<TMIRTravelPortRailRemark>();
  RegisterSectionClass<TMIRLOCORemark>();
  RegisterSectionClass<TMIRAuxSegmentOpt>();
  RegisterSectionClass<TMIRHotel>();
  RegisterSectionClass<TMIRCar>();
  RegisterSectionClass<TMIRTour>();
  RegisterSectionClass<TMIRTravelPortRail>();
  RegisterSectionClass<TMIRUnassociatedSegment>();
}

bool TMIRFile::Dispatch(const std::string& label) {
  for (const TDispatchRow& row : kDispatch) {
    if (label != row.label) continue;
    if (row.progress != nullptr) Log(kLevel, row.progress);
    if (row.create == nullptr) {
      if (label == "A10") LoadTicketExchange();
      else if (label == "A14") LoadRemark();
      else LoadAuxiliarySegment();
      return true;
    }
    LoadDispatched(*this, row);
    return true;
  }
  return false;
}

void TMIRFile::LoadTicketExchange() {
  if (GetCRSType() == crs::crsApollo)
    LoadSection(std::make_unique<TMIRTicketExchangeAPO>(*this, std::string()), ticketExchangeItems_,
                "A10 Ticket Exchange (APO) object load failed");
  else
    LoadSection(std::make_unique<TMIRTicketExchangeGCS>(*this, std::string()), ticketExchangeItems_,
                "A10 Ticket Exchange (GCS) object load failed");
}

void TMIRFile::LoadRemark() {
  // The marker is looked for in the next 12 characters (line ends count);
  // a shorter rest of the text is looked at as it is.
  const std::string ahead = ReadString(static_cast<int>(std::min<int64_t>(12, Remaining(*this))));
  Back(static_cast<int64_t>(ahead.size()));
  if (ahead.starts_with("X*OPB#H#")) {
    SkipLine();
    return;
  }
  if (ahead.starts_with("X*GRL#")) {
    Skip(2);
    Log(kLevel, "Loading A14 TravelportRail Remark object");
    LoadSection(std::make_unique<TMIRTravelPortRailRemark>(*this, std::string()), thirdPartyRemarks_,
                "A14 Travelport 3rd Party Remark object load failed");
    return;
  }
  if (ahead.starts_with("FT-#LCC01#")) {
    Skip(4);
    Log(kLevel, "Loading A14 LOCO Remark object");
    LoadSection(std::make_unique<TMIRLOCORemark>(*this, std::string()), thirdPartyRemarks_,
                "A14 LOCO 3rd Party Remark object load failed");
    return;
  }
  Log(kLevel, "Loading A14 Ticket Remark object");
  LoadSection(std::make_unique<TMIRTicketRemark>(*this, std::string()), ticketRemarks_,
              "A14 Ticket Remark object load failed");
}

void TMIRFile::LoadAuxiliarySegment() {
  // The segment type and the next 12 characters (fewer at the end of the
  // text); reading goes on after the type character.
  const std::string ahead = ReadString(static_cast<int>(std::min<int64_t>(13, Remaining(*this))));
  const std::string type = ahead.substr(0, 1);
  const auto back = static_cast<int64_t>(ahead.size()) - 1;
  if (type == "5" || type == "6") {
    Back(back);
    Log(kLevel, "Loading A16 Tour object");
    if (ahead.size() == 13 && ahead.ends_with("SZZ") && !thirdPartyRemarks_.IsEmpty())
      LoadSection(std::make_unique<TMIRTravelPortRail>(*this, type, std::string()), auxiliarySegments_,
                  "A16 Tour object load failed");
    else
      LoadSection(std::make_unique<TMIRTour>(*this, type, std::string()), auxiliarySegments_,
                  "A16 Tour object load failed");
  } else if (type == "7" || type == "A") {
    Back(back);
    Log(kLevel, "Loading A16 Hotel object");
    LoadSection(CreateHotel(std::string(), type), auxiliarySegments_, "A16 Hotel object load failed");
  } else if (type == "8" || type == "B") {
    Back(back);
    Log(kLevel, "Loading A16 Car object");
    LoadSection(std::make_unique<TMIRCar>(*this, type, std::string()), auxiliarySegments_,
                "A16 Car object load failed");
  }
  // Any other type: the look-ahead stays read and scanning goes on after it.
}

// The label scanner: labels start a line, in any letter case, and may run
// across line ends; a section's own reading starts right after its label.
// A failure names the line of the label whose section failed.
void TMIRFile::LoadData() {
  crs::LoadMIRText(
      *this, *header_, [this](const std::string& label) { return Dispatch(label); },
      "An unexpected error halted the loading process: %s");
}

// ---------------------------------------------------------------------------
// Extractor

void TMIRPNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  constexpr crs::TCRSFileClass create = [](crs::TCRSLogEvent onLog) -> std::unique_ptr<crs::TCRSFile> {
    return std::make_unique<TMIRFile>(std::move(onLog));
  };
  const std::unique_ptr<crs::TCRSFile> loaded = crs::TCrsFileFactory::CreateCRSFile(create, stream);
  const auto& file = static_cast<const TMIRFile&>(*loaded);
  const TMIRHeader& header = file.MIRHeader();
  if (header.MIRCreationDate().AsDateTime() > 0) SetFileModifiedDateTime(header.MIRCreationDate().AsDateTime());
  if (!header.RecordLocator().empty()) SetPNRLocator(header.RecordLocator());
  if (header.PNRCreationDate().AsDateTime() > 0) SetPNRCreationDateTime(header.PNRCreationDate().AsDateTime());
  SetVoided(header.TicketingCommandUsed() == "V");
  if (!file.RefundItems().IsEmpty()) SetRefundTicketNumber(file.RefundItems().First().Ticket().TicketNumber());
  if (Voided() && !file.Passengers().IsEmpty()) SetVoidTicketNumber(file.Passengers().First().TicketNumber());
}

void RegisterMIRReader() { crs::TCrsFileFactory::RegisterReader<TMIRReader>(); }

}  // namespace kestrin::readers
