/*
 * Reads a MIR or Apollo booking text into a TMIRFile. LoadData hands the header and a label
 * callback to crs::LoadMIRText, which fills the header through the fixed-width layout that
 * TMIRHeader's property table declares and then passes each section label to Dispatch. Dispatch
 * looks the label up in kDispatch: most rows make a section for one list of the file through
 * LoadDispatched, while A10, A14 and A16 go to methods that first look at the header or at the
 * text ahead. TMIRPNRAttributeExtractor gets a file from the factory and copies its dates,
 * locator, void state and ticket numbers into the extractor's attributes.
 */
#include "readers/mir_objects.h"

#include <algorithm>
#include <string>

#include "crs/layout_loaders.h"
#include "crs/line_reading.h"
#include "crs/twpnr.h"
#include "platform/ascii_text.h"
#include "platform/format.h"
#include "platform/stream.h"
#include "readers/mir_reading.h"
#include "text/text_dates.h"
#include "text/text_routines.h"

namespace kestrin::readers {
namespace {

// Every progress and destruction message in this file logs at the CRS load level.
constexpr int kLevel = crs::kCRSLoadLogLevel;

using crs::TextTWPNRKeeps;
using mir_reading::Flag;
using mir_reading::IntegerOr0;
using mir_reading::Remaining;
using mir_reading::Trimmed;

// A header amount with the currency's decimals: the separator inserted
// before the last decimals characters; an empty or unreadable text gives 0.
std::string HeaderAmount(std::string_view trimmed, int decimals) {
  // An empty field gives "0" without calling InsertDecimalSeparator.
  if (trimmed.empty()) return "0";
  // For example, "12345" with 2 decimals puts the separator between "123" and "45".
  std::string text = common::InsertDecimalSeparator(trimmed, decimals);
  // A result that does not convert to a currency becomes "0", so a bad amount here never raises an
  // error, unlike PartyFare.
  return platform::TryStrToCurr(text) ? text : "0";
}

}  // namespace

// ---------------------------------------------------------------------------
// Date-time pair and taxes

KESTRIN_PROPERTIES(TMIRDateTime) {
  p.String("DateStr", &TMIRDateTime::DateStr, &TMIRDateTime::SetDateStr);
  p.String("TimeStr", &TMIRDateTime::TimeStr, &TMIRDateTime::SetTimeStr);
  // AsDateTime has no setter, so it is worked out from the two strings each time it is read.
  p.DateTime("AsDateTime", &TMIRDateTime::AsDateTime);
}

void TMIRDateTime::SetDateStr(const std::string& value) {
  // Only the characters that TextTWPNRKeeps returns count toward the length.
  const std::string kept = TextTWPNRKeeps(value);
  // At least 7 kept characters are needed, and only the first 7 are stored; a shorter value leaves
  // the previous date in place.
  if (kept.size() > 6) dateStr_ = kept.substr(0, 7);
}

void TMIRDateTime::SetTimeStr(const std::string& value) {
  const std::string kept = TextTWPNRKeeps(value);
  // The time needs at least 5 kept characters, and only the first 5 are stored; a shorter value
  // leaves the previous time unchanged.
  if (kept.size() > 4) timeStr_ = kept.substr(0, 5);
}

platform::TDateTime TMIRDateTime::AsDateTime() const {
  try {
    return common::ParseDateTimeText(dateStr_, timeStr_);
  } catch (const std::exception&) {
    // Any std::exception from parsing gives 0, which the extractor's "> 0" checks treat as having
    // no date.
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
  // The read order (number, ID, amount) must match the write order in SaveToStream.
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
  // Taxes are numbered from 1 by the count at creation, so with two items the new one gets 3.
  tax->SetTaxNumber(Count() + 1);
  return tax;
}

// ---------------------------------------------------------------------------
// Header

KESTRIN_PROPERTIES(TMIRHeader) {
  using C = TMIRHeader;
  using F = crs::TCRSFile;
  // This shared converter for the tax and commission amounts uses the header's currencyDecimals_.
  // The unary + turns the captureless lambda into the plain function pointer that Convert takes.
  auto amount = +[](F&, const C& h, std::string_view t) { return HeaderAmount(t, h.currencyDecimals_); };
  // Line 1, from column 3.
  p.String("BasicId", &C::BasicId);
  p.String("TransmittingSystem", &C::transmittingSystem_).Fixed(2).KeepBlanks();
  p.String("IATAAccountingCode", &C::iataAccountingCode_).Fixed(4).KeepBlanks();
  p.Integer("MIRType", &C::mirType_).Fixed(2);
  p.Integer("RecordSize", &C::recordSize_).Fixed(5);
  p.Integer("RecordSeqNum", &C::recordSeqNum_).Fixed(5);
  // Seven characters go to DateStr and the next five to TimeStr, so TMIRDateTime's setters apply
  // their minimum lengths to each.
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
  // First travel carries a date only; its TimeStr stays empty.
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
  // These four columns are passed over without being stored.
  p.Skip(4);
  p.String("BookingAgentSign", &C::bookingAgentSign_).Fixed(2);
  p.Boolean("ServiceBureau", &C::serviceBureau_).Fixed(1).Convert(+[](F&, const C&, std::string_view t) {
    // This is true only for 'Y' or 'y'; an empty field gives false.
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
    // This peeks at the next character without consuming it. That character is the
    // CurrencyDecimals field read just after.
    const std::string_view next = file.PeekText(1);
    // An unreadable decimals digit counts as 0. For example, "000000012345" followed by '2' splits
    // before "45", and the result is then trimmed.
    std::string text = Trimmed(common::InsertDecimalSeparator(t, IntegerOr0(next)));
    // Unlike HeaderAmount, a bad fare raises EConvertError rather than becoming 0.
    if (!platform::TryStrToCurr(text))
      throw platform::EConvertError("'" + text + "' is not a valid floating point value");
    return text;
  });
  // This is declared before the amounts that the amount converter scales, so their decimals come
  // from this column.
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
    // The rate always uses 2 decimals whatever the currency, so "1250" splits into "12" and "50".
    return HeaderAmount(t, 2);
  });
  p.String("TourCode", &C::tourCode_).Rest();
  // Line 4.
  p.Boolean("Retransmission", &C::retransmission_).Fixed(1);
  p.Boolean("ManualPricing", &C::manualPricing_).Fixed(1);
  p.Boolean("GlobalFaresPricing", &C::globalFaresPricing_).Fixed(1);
  p.Boolean("FareBasisAll", &C::fareBasisAll_).Fixed(1);
  p.Boolean("STPTicketIssued", &C::stpTicketIssued_).Fixed(1);
  // ATB is read as a number, not as a flag like its neighbours.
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

// The fields are read in the order the property table declares them, starting just after the "T5"
// label.
void TMIRHeader::LoadData() { crs::LoadFixedLayout(File(), *this); }

// ---------------------------------------------------------------------------
// File

KESTRIN_PROPERTIES(TMIRFile) {
  using C = TMIRFile;
  // RecordType, InvoiceNumber and Invoiced are derived on read from the refund and passenger
  // lists.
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
       // A11 goes through the virtual CreateFormOfPayment, so a derived file can supply its own
       // section type; the label passed is empty.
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
  // The comparison is exact on the two kept-blank characters, so any other text, padding included,
  // gives crsMIR.
  return header_->TransmittingSystem() == "1V" ? crs::crsApollo : crs::crsMIR;
}

// This gives 0 when the PNR creation date does not parse.
platform::TDateTime TMIRFile::GetPNRCreationDateTime() const { return header_->PNRCreationDate().AsDateTime(); }

std::string TMIRFile::InvoiceNumber() const {
  for (int i = 0; i < passengers_.Count(); ++i) {
    // Passengers are tried in list order; the first trimmed number that is not empty wins. No
    // passengers, or only blank numbers, gives an empty string.
    std::string number = Trimmed(passengers_.Items(i).InvoiceNumber());
    if (!number.empty()) return number;
  }
  return {};
}

std::unique_ptr<TMIRFormOfPayment> TMIRFile::CreateFormOfPayment(const std::string& label) {
  return std::make_unique<TMIRFormOfPayment>(*this, label);
}

std::unique_ptr<TMIRHotel> TMIRFile::CreateHotel(const std::string& label, const std::string& segmentType) {
  // The constructor takes the segment type before the label, the reverse of this method's
  // parameters.
  return std::make_unique<TMIRHotel>(*this, segmentType, label);
}

// Registers fourteen section classes with the base file; the types named in the MakeInList rows of
// kDispatch are not among them.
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
  // The scan is linear and the first row whose label matches exactly is used.
  for (const TDispatchRow& row : kDispatch) {
    if (label != row.label) continue;
    // The A14 and A16 rows carry no progress text, so their methods log once they know which kind
    // of section they are loading.
    if (row.progress != nullptr) Log(kLevel, row.progress);
    // A row without a maker is handled here. Among the table's rows, only A16 reaches the final
    // else.
    if (row.create == nullptr) {
      if (label == "A10") LoadTicketExchange();
      else if (label == "A14") LoadRemark();
      else LoadAuxiliarySegment();
      return true;
    }
    LoadDispatched(*this, row);
    return true;
  }
  // false tells the caller that no row takes this label.
  return false;
}

void TMIRFile::LoadTicketExchange() {
  // The A10 variant depends on the header's transmitting system, so the header must already be
  // loaded.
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
  // Stepping back by what was read turns the read into a peek.
  Back(static_cast<int64_t>(ahead.size()));
  if (ahead.starts_with("X*OPB#H#")) {
    // A remark with this marker is dropped with its line, and no section is made.
    SkipLine();
    return;
  }
  if (ahead.starts_with("X*GRL#")) {
    // This skips "X*", so the rail remark reads from "GRL#".
    Skip(2);
    Log(kLevel, "Loading A14 TravelportRail Remark object");
    LoadSection(std::make_unique<TMIRTravelPortRailRemark>(*this, std::string()), thirdPartyRemarks_,
                "A14 Travelport 3rd Party Remark object load failed");
    return;
  }
  if (ahead.starts_with("FT-#LCC01#")) {
    // This skips "FT-#", so the LOCO remark reads from "LCC01#".
    Skip(4);
    Log(kLevel, "Loading A14 LOCO Remark object");
    LoadSection(std::make_unique<TMIRLOCORemark>(*this, std::string()), thirdPartyRemarks_,
                "A14 LOCO 3rd Party Remark object load failed");
    return;
  }
  // Text that starts with none of the markers is an ordinary ticket remark.
  Log(kLevel, "Loading A14 Ticket Remark object");
  LoadSection(std::make_unique<TMIRTicketRemark>(*this, std::string()), ticketRemarks_,
              "A14 Ticket Remark object load failed");
}

void TMIRFile::LoadAuxiliarySegment() {
  // The segment type and the next 12 characters (fewer at the end of the
  // text); reading goes on after the type character.
  const int64_t start = GetPosition();
  // The read covers the type character plus 12 more.
  const std::string ahead = ReadString(static_cast<int>(std::min<int64_t>(13, Remaining(*this))));
  const std::string type = ahead.substr(0, 1);
  // Stepping back by all but one character leaves reading just after the type; after a full read
  // of 13 this steps back 12.
  const auto back = static_cast<int64_t>(ahead.size()) - 1;
  if (type == "5" || type == "6") {
    Back(back);
    Log(kLevel, "Loading A16 Tour object");
    // A rail segment needs all 13 characters read, "SZZ" in the last three, and a third-party
    // remark loaded earlier in the text. Otherwise the segment is a tour.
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
  } else {
    // A segment of a type this reader does not read: its line is passed over.
    Warn(platform::Format("A16 record at line %d: segment type %s is none this reader reads; the record is passed over",
                          LineNumberAt(start), crs::QuotedText(type)));
    // Reading returns to the type character, and the rest of that line is then passed over. At the
    // end of the text the type is empty and this branch is taken.
    SetPosition(start);
    SkipLine();
  }
}

// The label scanner: labels start a line, in any letter case, and may run
// across line ends; a section's own reading starts right after its label.
// A failure names the line of the label whose section failed.
void TMIRFile::LoadData() {
  // The error format gets the failure's text, and RecordLabelLength tells the scanner how many
  // characters make a label.
  crs::LoadMIRText(
      *this, *header_, [this](const std::string& label) { return Dispatch(label); },
      "An unexpected error halted the loading process: %s", &mir_reading::RecordLabelLength);
}

// ---------------------------------------------------------------------------
// Extractor

void TMIRPNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  // A captureless lambda converts to the TCRSFileClass function type, which is what allows
  // constexpr here.
  constexpr crs::TCRSFileClass create = [](crs::TCRSLogEvent onLog) -> std::unique_ptr<crs::TCRSFile> {
    return std::make_unique<TMIRFile>(std::move(onLog));
  };
  const std::unique_ptr<crs::TCRSFile> loaded = crs::TCrsFileFactory::CreateCRSFile(create, stream);
  // The cast holds because create only ever makes a TMIRFile.
  const auto& file = static_cast<const TMIRFile&>(*loaded);
  const TMIRHeader& header = file.MIRHeader();
  // A date that does not parse gives 0 and leaves the attribute unset. AsDateTime parses again on
  // each call.
  if (header.MIRCreationDate().AsDateTime() > 0) SetFileModifiedDateTime(header.MIRCreationDate().AsDateTime());
  if (!header.RecordLocator().empty()) SetPNRLocator(header.RecordLocator());
  if (header.PNRCreationDate().AsDateTime() > 0) SetPNRCreationDateTime(header.PNRCreationDate().AsDateTime());
  // The file counts as voided only when the ticketing command column is exactly "V".
  SetVoided(header.TicketingCommandUsed() == "V");
  // Only the first refund's ticket number is taken.
  if (!file.RefundItems().IsEmpty()) SetRefundTicketNumber(file.RefundItems().First().Ticket().TicketNumber());
  // The void ticket number comes from the first passenger, and only when the file is voided.
  if (Voided() && !file.Passengers().IsEmpty()) SetVoidTicketNumber(file.Passengers().First().TicketNumber());
}

// TMIRReader registers the file for crsMIR and the extractor for crsMIR and crsNVMIR.
void RegisterMIRReader() { crs::TCrsFileFactory::RegisterReader<TMIRReader>(); }

}  // namespace kestrin::readers
