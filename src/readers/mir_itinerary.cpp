#include "readers/mir_itinerary.h"

#include <algorithm>
#include <string>

#include "crs/layout_loaders.h"
#include "crs/twpnr.h"
#include "platform/ascii_text.h"
#include "platform/format.h"
#include "readers/mir_reading.h"
#include "text/text_dates.h"
#include "text/text_routines.h"

namespace kestrin::readers {
namespace {

using crs::TCRSFile;
using crs::TextTWPNRKeeps;
using mir_reading::Flag;
using mir_reading::IntegerOr0;
using mir_reading::RecordFollows;
using mir_reading::Remaining;
using mir_reading::SectionLabelFollows;
using mir_reading::Trimmed;

// A money text that must convert.
platform::Currency StrictCurrency(std::string_view text) {
  const std::string trimmed = Trimmed(text);
  if (auto value = platform::TryStrToCurr(trimmed)) return *value;
  throw platform::EConvertError("'" + trimmed + "' is not a valid floating point value");
}

// At the end of the text or record, or at a line end (consumed, CR LF as
// one): true. A look-ahead that meets the end of the text ends its section.
bool TakeLineEnd(TCRSFile& file) {
  if (file.GetPosition() >= file.ReadEnd()) return true;
  const char c = file.ReadChar();
  if (c == '\r') {
    if (file.GetPosition() < file.ReadEnd()) file.SkipLF();
    return true;
  }
  if (c == '\n') return true;
  file.Back(1);
  return false;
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

// An endorsement as kept: trimmed; a second "E:" inside it joins its two
// parts with " / ".
std::string EndorsementText(std::string_view text) {
  std::string trimmed = Trimmed(text);
  const std::size_t at = trimmed.find("E:");
  if (at == std::string::npos) return trimmed;
  return Trimmed(std::string_view(trimmed).substr(0, at)) + " / " + Trimmed(std::string_view(trimmed).substr(at + 2));
}

}  // namespace

// ---------------------------------------------------------------------------
// A00 to A03

KESTRIN_PROPERTIES(TMIRCustomerRemark) {
  p.String("CustomerRemark", &TMIRCustomerRemark::customerRemark_).Rest().KeepBlanks();
}

void TMIRCustomerRemark::LoadData() { crs::LoadFixedLayout(File(), *this); }

KESTRIN_PROPERTIES(TMIRCorporateName) {
  p.String("CorporateName", &TMIRCorporateName::corporateName_).Rest().KeepBlanks();
}

void TMIRCorporateName::LoadData() { crs::LoadFixedLayout(File(), *this); }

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

KESTRIN_PROPERTIES(TMIRFrequentFlyer) {
  using C = TMIRFrequentFlyer;
  p.String("PassengerName", &C::passengerName_).Fixed(21).KeepBlanks();
  p.String("CarrierCode", &C::carrierCode_).Fixed(2).KeepBlanks();
  p.String("FFNumber", &C::ffNumber_).Rest().KeepBlanks();
}

void TMIRFrequentFlyer::LoadData() { crs::LoadFixedLayout(File(), *this); }

// ---------------------------------------------------------------------------
// A04 and A05

KESTRIN_PROPERTIES(TMIRItinerarySegment) {
  p.Integer("ItineraryNumber", &TMIRItinerarySegment::itineraryNumber_).Fixed(2).When(&NumberInLine);
}

void TMIRItinerarySegment::LoadData() { crs::LoadFixedLayout(File(), *this); }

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

KESTRIN_PROPERTIES(TMIRWaitlistedSegment) {
  p.Inherited("MealCodes").Fixed(4).KeepBlanks();
  p.Inherited("StopOver").Fixed(1).KeepBlanks();
  p.SkipLine();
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
  // The taxes of 10 characters end with the line: a line of another length
  // warns, and a last piece shorter than a tax is one when it is not blank.
  const int64_t lineStart = file.GetPosition() - 3;
  const std::string line = file.ReadLine();
  constexpr std::size_t kTaxWidth = 10;
  for (std::size_t at = 0; at < line.size(); at += kTaxWidth) {
    const std::string_view item = std::string_view(line).substr(at, kTaxWidth);
    if (item.size() < kTaxWidth && platform::TrimView(item).empty()) break;
    TMIRTax& tax = self.individualTaxes_.Add();
    tax.Set(tax.TaxNumber(), common::StrToCurrOrZero(item.substr(0, std::min<std::size_t>(8, item.size()))),
            std::string(item.substr(std::min<std::size_t>(8, item.size()))));
  }
  if (line.size() % kTaxWidth != 0)
    file.Warn(platform::Format(
        "A07 record: the individual taxes on line %d take %d characters, not a whole number of taxes of %d",
        file.LineNumberAt(lineStart), static_cast<int>(line.size()), static_cast<int>(kTaxWidth)));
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
  // Read by ReadItems.
  p.String("Endorsement", &C::endorsement_);
}

void TMIRFareBasis::LoadData() {
  crs::LoadFixedLayout(File(), *this);
  ReadItems();
}

// The items after the fixed part, to the line end. Only the endorsement
// ("E:") is kept, and it is recognised wherever an item begins: at the start
// of the items, after a blank, or right after the endorsement before it. So
// an item this reader does not know (a baggage allowance, say) does not hide
// an endorsement that follows it.
void TMIRFareBasis::ReadItems() {
  TCRSFile& file = File();
  bool itemBegins = true;
  while (file.GetPosition() < file.ReadEnd()) {
    const char c = file.ReadChar();
    if (c == '\r' || c == '\n') {
      if (c == '\r' && file.GetPosition() < file.ReadEnd()) file.SkipLF();
      return;
    }
    if (itemBegins && c == 'E' && Remaining(file) > 0) {
      if (file.ReadChar() == ':') {
        endorsement_ = EndorsementText(ReadEndorsement());
        continue;
      }
      file.Back(1);
    }
    itemBegins = c == ' ';
  }
}

// The endorsement's 60 characters after its key. When a record begins on a
// line within them, the endorsement ends with its own line instead: the
// record is read on its own, and the load warns.
std::string TMIRFareBasis::ReadEndorsement() {
  constexpr int kWidth = 60;
  TCRSFile& file = File();
  const int64_t start = file.GetPosition();
  // The section reads no further than the line of the next record.
  const std::string ahead = file.ReadString(static_cast<int>(std::min<int64_t>(kWidth, Remaining(file))));
  file.SetPosition(start);
  const int64_t recordEnd = file.RecordEnd();
  if (static_cast<int>(ahead.size()) < kWidth && recordEnd >= 0 &&
      start + static_cast<int64_t>(ahead.size()) >= recordEnd) {
    // The record's last line, which may have lost its trailing blanks on
    // the way: read as if they were there.
    const std::size_t lineEnd = ahead.find('\r');
    if (lineEnd != std::string::npos && ahead.find_first_not_of("\r\n ", lineEnd) == std::string::npos)
      return file.ReadFixed(kWidth);
    file.Warn(
        platform::Format("A08 record on line %d: the endorsement ends with its line, before the record on line %d",
                         file.LineNumberAt(start), file.LineNumberAt(recordEnd)));
    return file.ReadString(static_cast<int>(std::min(ahead.size(), ahead.find_first_of("\r\n"))));
  }
  return file.ReadString(kWidth);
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
  // A line end after the fare type ends the section. The column after it is
  // a blank on some records and the first character of the fare
  // construction on others ("IEV PS PAR ..."): a blank is passed over, any
  // other character begins the first line.
  if (TakeLineEnd(file)) return;
  const char first = file.ReadChar();
  firstLine_ = file.ReadLine();
  if (first != ' ') firstLine_.insert(firstLine_.begin(), first);
  // Up to five more lines; an empty line ends the section, and so does the
  // label of a following A09, A10 or A11, which is left to be read.
  for (std::string* line : {&secondLine_, &thirdLine_, &fourthLine_, &fifthLine_, &vatAmount_}) {
    if (TakeLineEnd(file)) return;
    std::string text;
    while (file.GetPosition() < file.ReadEnd()) {
      const char c = file.ReadChar();
      if (c == '\r' || c == '\n') {
        if (c == '\r' && file.GetPosition() < file.ReadEnd()) file.SkipLF();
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

KESTRIN_PROPERTIES(TMIRCouponExchanges) {}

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
  while (file.GetPosition() < file.ReadEnd() && !SectionLabelFollows(file)) {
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

}  // namespace kestrin::readers
