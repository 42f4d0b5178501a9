#include "readers/air_objects.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "text/text_dates.h"
#include "text/text_search.h"
#include "text/text_stream_wrapper.h"
#include "crs/file_factory.h"
#include "crs/layout_loaders.h"
#include "crs/line_reading.h"
#include "platform/ascii_text.h"
#include "platform/format.h"

namespace kestrin::readers {
namespace {

using common::TStringList;

constexpr int kLogLevel = crs::kCRSLoadLogLevel;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A text value of an item list or a column, converted as a declared layout
// field (numbers and amounts 0 when they do not convert).
void AssignText(crs::TPersistent& object, std::string_view property, std::string_view text, bool trim = true) {
  const crs::TPropInfo* prop = object.ClassInfo().FindProperty(property);
  if (prop == nullptr) throw std::logic_error("No property " + std::string(property) + " to take an item");
  crs::TLayoutStep step{prop, {}};
  step.source.kind = crs::TSourceKind::Fixed;
  if (prop->kind == crs::TPropKind::Char || !trim) crs::AssignSourceText(object, step, text);
  else crs::AssignSourceText(object, step, common::Trim(text));
}

// The items, in order, to the named properties, as far as items remain.
void AssignItems(crs::TPersistent& object, const TStringList& items, std::initializer_list<std::string_view> names) {
  std::size_t i = 0;
  for (std::string_view name : names) {
    if (i >= items.size()) return;
    AssignText(object, name, items[i++]);
  }
}

// One column of a fixed-width item: the property, its first character (from 1) and width.
struct TColumn {
  std::string_view property;
  int from;
  int width;
};

void AssignColumns(crs::TPersistent& object, std::string_view item, std::initializer_list<TColumn> columns) {
  for (const TColumn& column : columns)
    AssignText(object, column.property, common::CopyRange(item, column.from, column.from + column.width - 1));
}

// The character, or a blank for a control character TWPNR cannot carry.
char Carried(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? c : ' ';
}

// The text without the control characters TWPNR leaves out: what a decoder
// that decodes again when read back from TWPNR must be given.
std::string CarriedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (Carried(c) == c) out += c;
  return out;
}

std::string ExpandedYearOrZero(std::string_view text) {
  return std::to_string(common::ExpandYear(platform::TryStrToInt(common::Trim(text)).value_or(0)));
}

}  // namespace

// ---- text helpers ----

TStringList SplitAMDFields(std::string_view text, char delimiter) {
  TStringList list;
  if (text.empty()) return list;
  const std::string_view delimiters(&delimiter, 1);
  int pos = 1;
  std::string token;
  while (pos >= 1 && pos <= static_cast<int>(text.size())) {
    common::NextToken(text, delimiters, pos, token);
    list.push_back(token);
  }
  return list;
}

void ParseNumberList(common::TIntList& list, std::string_view text) {
  constexpr int64_t kMaxRange = 1000;
  list.Clear();
  for (const std::string& token : SplitAMDFields(text, ',')) {
    if (token.find('-') == std::string::npos) {
      if (auto value = platform::TryStrToInt(common::Trim(token)); value && *value >= 0) list.Add(*value);
      continue;
    }
    TStringList parts;
    common::SplitChar(token, '-', parts, true);
    if (parts.size() != 2) continue;
    auto from = platform::TryStrToInt(parts[0]);
    auto to = platform::TryStrToInt(parts[1]);
    // A range is checked before it is expanded: segment and passenger
    // numbers have three digits, so a wider range is no association list.
    if (!from || !to || *from < 0 || *from > *to || *to - *from >= kMaxRange) continue;
    for (int64_t n = *from; n <= *to; ++n) list.Add(static_cast<int32_t>(n));
  }
}

char AMDSeparatorOf(std::string_view head) {
  if (head.substr(0, kUtf8Bom.size()) == kUtf8Bom) head.remove_prefix(kUtf8Bom.size());
  return head.size() >= 11 && head[10] == '#' ? '#' : ';';
}

std::string TakeFirstItem(TStringList& items) {
  if (items.empty()) return {};
  std::string first = std::move(items.front());
  items.erase(items.begin());
  return first;
}

KESTRIN_PROPERTIES(TAMDTourCode) { p.String("TourCode", &TAMDTourCode::value_); }
KESTRIN_PROPERTIES(TAMDFareCommission) { p.String("FareCommission", &TAMDFareCommission::value_); }

// ---- record base ----

KESTRIN_PROPERTIES(TAMDSection) {}

TAMDFile& TAMDSection::AMDFile() const { return static_cast<TAMDFile&>(File()); }
char TAMDSection::Separator() const { return AMDFile().Separator(); }
int TAMDSection::Version() const { return AMDFile().AMDHeader().VersionNumber(); }

bool TAMDSection::AfterV204(const crs::TPersistent& object) {
  return static_cast<const TAMDSection&>(object).Version() > 204;
}
bool TAMDSection::AfterV205(const crs::TPersistent& object) {
  return static_cast<const TAMDSection&>(object).Version() > 205;
}
bool TAMDSection::NotAfterV204(const crs::TPersistent& object) { return !AfterV204(object); }

std::string TAMDSection::ReadField() {
  const char separator = Separator();
  return common::Trim(File().ReadUntilCount(std::string_view(&separator, 1), 1));
}

TStringList TAMDSection::ReadLineFields() { return SplitAMDFields(common::Trim(File().ReadLine()), Separator()); }

void TAMDSection::LoadLayout() { crs::LoadDelimitedLayout(File(), *this, Separator()); }

// ---- header records ----

TAMDAIRHeader::TAMDAIRHeader(crs::TCRSFile& file, const std::string& label) : TAMDSection(file, label) {
  voidDate_.SetPivot(crs::TPivotDirection::OnOrBefore, 0);
}

KESTRIN_PROPERTIES(TAMDBLKHeader) {
  using C = TAMDBLKHeader;
  p.Skip(3);  // "AIR": the section keeps the label it was made with
  p.Skip(1);
  p.String("MessageTag", &C::messageTag_).FixedRaw(3);
  p.Integer("VersionNumber", &C::versionNumber_).Fixed(3);
  p.Skip(1);
  p.String("OptionNumber", &C::optionNumber_).FixedRaw(2);
  p.Skip(1);
  p.Boolean("TrainingIndicator", &C::trainingIndicator_).Field().TrueIf("T");
  p.Integer("NumCharacters", &C::numCharacters_).Fixed(3);
  p.Skip(1);
  p.String("TransmissionNumber", &C::transmissionNumber_).FixedRaw(10);
  p.Skip(1);
  p.String("NetworkID", &C::networkID_).FixedRaw(2);
  p.String("TerminalID", &C::terminalID_).Field();
  p.Integer("BlockNumber", &C::blockNumber_).Fixed(3);
  p.Integer("NumAIRBlocks", &C::numAIRBlocks_).Rest();
}

KESTRIN_PROPERTIES(TAMDAIRHeader) {
  using C = TAMDAIRHeader;
  p.Skip(3);
  p.Boolean("RetransmitIndicator", &C::retransmitIndicator_).FixedRaw(1).TrueIf("R");
  p.Integer("DayOfMonth", &C::dayOfMonth_).Fixed(2);
  p.String("SequenceNumber", &C::sequenceNumber_).FixedRaw(8);
  p.Integer("SectionNumber", &C::sectionNumber_);
  p.Integer("TotalNumber", &C::totalNumber_);
  p.String("ActionTag", &C::actionTag_);
  p.Object("VoidDate", &C::voidDate_);
  p.String("VoidAgentSine", &C::voidAgentSine_);
  p.Call(&C::ReadSectionLine);
  p.String("NetworkID", &C::networkID_).FixedRaw(2);
  p.String("TerminalID", &C::terminalID_).Field();
  p.String("BONetworkID", &C::boNetworkID_).FixedRaw(2);
  p.String("BOTerminalID", &C::boTerminalID_);
  p.String("BODestination", &C::boDestination_);
  p.String("DestinationType", &C::destinationType_);
  p.Call(&C::ReadBackOfficeItems);
  p.String("AMDCityID", &C::amdCityID_).FixedRaw(3);
  p.String("AirlineCode", &C::airlineCode_).Fixed(3);
  p.String("PNR", &C::pnr_).Fixed(6);
  p.Integer("PNREnvelopeNumber", &C::pnrEnvelopeNumber_).Field();
  p.Integer("PNRPassengers", &C::pnrPassengers_).Fixed(2);
  p.Integer("AIRPassengers", &C::airPassengers_).Fixed(2);
  p.Boolean("NonHomogeneousPNRIndicator", &C::nonHomogeneousPNRIndicator_).Field().TrueIf("N");
  p.String("BookingOfficeID", &C::bookingOfficeID_).Field();
  p.String("BookingAgencyIATA", &C::bookingAgencyIATA_).Field();
  p.String("PNRFirstOwnerOfficeID", &C::pnrFirstOwnerOfficeID_).Field().When(&AfterV205);
  p.String("PNRFirstOwnerIATA", &C::pnrFirstOwnerIATA_).Field().When(&AfterV205);
  p.String("PNRCurrentOwnerOfficeID", &C::pnrCurrentOwnerOfficeID_).Field();
  p.String("PNRCurrentOwnerIATA", &C::pnrCurrentOwnerIATA_).Field();
  p.String("TicketingOfficeID", &C::ticketingOfficeID_).Field();
  p.String("TicketingAgencyIATA", &C::ticketingAgencyIATA_).Field();
  p.String("TicketingSubdivisionID", &C::ticketingSubdivisionID_).Field();
  p.String("TicketingCouponID", &C::ticketingCouponID_).Field();
  p.String("STPSite1OfficeID", &C::stp11_).Field();
  p.String("STPSite1IATA", &C::stp12_).Field();
  p.String("STPSite1SubdivisionID", &C::stp13_).Field();
  p.String("STPSite1CouponID", &C::stp14_).Field();
  p.String("STPSite2OfficeID", &C::stp21_).Field();
  p.String("STPSite2IATA", &C::stp22_).Field();
  p.String("STPSite2SubdivisionID", &C::stp23_).Field();
  p.String("STPSite2CouponID", &C::stp24_).Field();
  p.String("STPSite3OfficeID", &C::stp31_).Field();
  p.String("STPSite3IATA", &C::stp32_).Field();
  p.String("STPSite3SubdivisionID", &C::stp33_).Field();
  p.String("STPSite3CouponID", &C::stp34_).Field();
  p.String("STPSite4OfficeID", &C::stp41_).Field();
  p.String("STPSite4IATA", &C::stp42_).Field();
  p.String("STPSite4SubdivisionID", &C::stp43_).Field();
  p.String("STPSite4CouponID", &C::stp44_).Field();
  p.String("ClientAccount", &C::clientAccount_).Field();
  p.String("OrderNumber", &C::orderNumber_).Field();
  p.String("BookingAgencyERSP", &C::bookingAgencyERSP_);
  p.Object("NationalSystemCodes", &C::nationalSystemCodes_);
  p.Call(&C::ReadNationalSystemCodes);
}

void TAMDAIRHeader::ReadSectionLine(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAIRHeader&>(object);
  TStringList items = self.ReadLineFields();
  if (!items.empty() && items.front().empty()) items.erase(items.begin());
  if (items.empty()) return;
  const std::string& numbers = items[0];
  if (const std::size_t slash = numbers.find('/'); slash != std::string::npos) {
    self.sectionNumber_ = common::StrToIntOrZero(numbers.substr(0, slash));
    self.totalNumber_ = common::StrToIntOrZero(numbers.substr(slash + 1));
  } else {
    self.sectionNumber_ = 0;
    self.totalNumber_ = common::StrToIntOrZero(numbers);
  }
  if (items.size() > 2) {
    self.actionTag_ = common::LeftStr(items[1], 4);
    self.voidDate_.SetPivot(self.voidDate_.PivotDirection(), self.File().GetFileDateTime());
    self.voidDate_.SetRawStr(common::CopyRange(items[1], 5, 9));
    self.voidAgentSine_ = items[2];
  }
}

void TAMDAIRHeader::ReadBackOfficeItems(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAIRHeader&>(object);
  TStringList items = self.ReadLineFields();
  if (items.empty()) throw crs::ECRSException("The AIR header has no back-office terminal");
  AssignItems(self, items, {"BOTerminalID"});
  if (items.size() > 2) {
    items.erase(items.begin());
    AssignItems(self, items, {"BODestination", "DestinationType"});
  }
}

void TAMDAIRHeader::ReadNationalSystemCodes(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAIRHeader&>(object);
  TStringList items = self.ReadLineFields();
  if (items.empty()) return;
  if (items.front().size() == 8) self.bookingAgencyERSP_ = common::Trim(TakeFirstItem(items));
  for (const std::string& item : items) {
    if (item.empty()) continue;
    crs::TCRSDataRecord& record = self.nationalSystemCodes_.Add();
    record.SetMarker(common::Trim(common::CopyRange(item, 1, 3)));
    record.SetData(common::Trim(common::CopyFrom(item, 4)));
  }
}

KESTRIN_PROPERTIES(TAMDValidatingCarrierAirlineNumericCode) {
  using C = TAMDValidatingCarrierAirlineNumericCode;
  p.String("NumericCode", &C::numericCode_);
  p.Char("CheckDigit", &C::checkDigit_);
}

void TAMDValidatingCarrierAirlineNumericCode::Decode() {
  numericCode_.clear();
  checkDigit_ = ' ';
  if (rawStr_.size() < 3) return;
  numericCode_ = rawStr_.substr(0, 3);
  if (rawStr_.size() >= 4) checkDigit_ = Carried(rawStr_[3]);
}

void TAMDValidatingCarrierAirlineNumericCode::LoadFromStream(common::ThvStreamInt& reader) {
  crs::TCRSConvertField::LoadFromStream(reader);
  checkDigit_ = static_cast<char>(reader.ReadByte());
  numericCode_ = reader.ReadString();
}

void TAMDValidatingCarrierAirlineNumericCode::SaveToStream(common::ThvStreamInt& writer) {
  crs::TCRSConvertField::SaveToStream(writer);
  writer.WriteByte(static_cast<uint8_t>(checkDigit_));
  writer.WriteString(numericCode_);
}

KESTRIN_PROPERTIES(TAMDValidatingCarrier) {
  using C = TAMDValidatingCarrier;
  p.String("TicketingAirlineName", &C::ticketingAirlineName_).Field();
  p.String("AirlineCode", &C::airlineCode_).FixedRaw(3);
  p.Object("AirlineNumericCode", &C::airlineNumericCode_).Rest();
}

KESTRIN_PROPERTIES(TAMDTicketingInput) { p.String("Entry", &TAMDTicketingInput::entry_).Rest(); }

KESTRIN_PROPERTIES(TAMDServicingCarrier) {
  using C = TAMDServicingCarrier;
  p.String("ServicingCarrierCode", &C::servicingCarrierCode_).FixedRaw(4);
  p.Char("TicketingIndicator", &C::ticketingIndicator_).Fixed(1);
  p.Skip(1);
  p.String("OrignalBookingAgentSine", &C::orignalBookingAgentSine_).UpTo("-");
  p.String("TicketingAgentSine", &C::ticketingAgentSine_).UpTo("-");
  p.Char("PricingCode", &C::pricingCode_);
  p.Char("FareCalculationIndicator", &C::fareCalculationIndicator_);
  p.Call(&C::ReadCodes);
}

void TAMDServicingCarrier::ReadCodes(crs::TPersistent& object) {
  auto& self = static_cast<TAMDServicingCarrier&>(object);
  const std::string pricing = self.File().ReadUntilCount("-", 1);
  self.pricingCode_ = pricing.size() == 1 ? Carried(pricing[0]) : ' ';
  const std::string rest = self.File().ReadLine();
  self.fareCalculationIndicator_ = rest.size() == 1 ? Carried(rest[0]) : ' ';
}

// ---- tickets and names ----

KESTRIN_PROPERTIES(TAMDPNRDate) {
  using C = TAMDPNRDate;
  p.Object("PNRCreationDate", &C::pnrCreationDate_).Field();
  p.Object("PNRChangeDate", &C::pnrChangeDate_).Field();
  p.Object("AIRCreationDate", &C::airCreationDate_).Rest();
}

KESTRIN_PROPERTIES(TAMDSalesIndicator) {
  using C = TAMDSalesIndicator;
  p.String("InternationalSelfSaleIndicator", &C::selfSale_).Field();
  p.String("InternationalSalesIndicator", &C::sales_).Field();
  p.String("OriginDestination", &C::originDestination_).Field();
  p.String("ISOCountryCode", &C::isoCountryCode_).Rest();
}

KESTRIN_PROPERTIES(TAMDTicketBase) {
  using C = TAMDTicketBase;
  p.Char("TicketType", &C::ticketType_).Fixed(1);
  p.String("NumericAirlineCode", &C::numericAirlineCode_).UpTo("-").KeepBlanks();
  p.String("TicketNumber", &C::ticketNumber_);
  p.String("ConjunctiveTicketNumber", &C::conjunctiveTicketNumber_);
  p.String("FreeText", &C::freeText_);
  p.Call(&C::ReadNumbers);
}

void TAMDTicketBase::ReadNumbers(crs::TPersistent& object) {
  auto& self = static_cast<TAMDTicketBase&>(object);
  // The tokens end at "#", "-", "/" or "@"; the line's end ends the last one
  // (also at the end of the file, where no line end follows).
  const std::string line = self.File().ReadLine();
  std::size_t from = 0;
  auto nextToken = [&](std::string& token) {
    const std::size_t at = line.find_first_of("#-/@", from);
    token = line.substr(from, at == std::string::npos ? std::string::npos : at - from);
    from = at == std::string::npos ? line.size() + 1 : at + 1;
    return at != std::string::npos;
  };
  if (!nextToken(self.ticketNumber_)) return;
  if (!nextToken(self.conjunctiveTicketNumber_)) return;
  self.freeText_ = line.substr(from);
}

TAMDNameBase::TAMDNameBase(crs::TCRSFile& file, const std::string& label)
    : TAMDSection(file, label), passengerName_(std::make_unique<crs::TCRSPaxDetails>(this)) {}

KESTRIN_PROPERTIES(TAMDGroupName) {
  using C = TAMDGroupName;
  p.String("GroupIndicator", &C::groupIndicator_).FixedRaw(3);
  p.Integer("TotalNumberInGroup", &C::totalNumberInGroup_);
  p.Call(&C::ReadTotal);
  p.String("GroupName", &C::groupName_).Rest();
  p.Call(&C::NameTheGroup);
}

void TAMDGroupName::ReadTotal(crs::TPersistent& object) {
  auto& self = static_cast<TAMDGroupName&>(object);
  const std::string text = common::Trim(self.File().ReadString(2));
  auto value = platform::TryStrToInt(text);
  if (!value) throw platform::EConvertError("'" + text + "' is not a valid integer value");
  self.totalNumberInGroup_ = static_cast<int32_t>(*value);
}

KESTRIN_PROPERTIES(TAMDTicket) {}

KESTRIN_PROPERTIES(TAMDTMC) {
  p.Object("LineAssociation", &TAMDTMC::lineAssociation_);
  p.Integer("TSMNumber", &TAMDTMC::tsmNumber_);
}

KESTRIN_PROPERTIES(TAMDSectionExtended) {
  p.String("Unformatted", &TAMDSectionExtended::unformatted_).Rest().KeepBlanks();
}

KESTRIN_PROPERTIES(TAMDFormOfPayment) {}

KESTRIN_PROPERTIES(TAMDNameBase) { p.Object("PassengerName", &TAMDNameBase::passengerName_); }

KESTRIN_PROPERTIES(TAMDGroupPassengerName) {}

bool TAMDGroupPassengerName::Extract() {
  if (Unformatted().empty()) return false;
  AssignText(*this, "Surname", Unformatted(), false);
  return true;
}

TAMDGroupName::TAMDGroupName(crs::TCRSFile& file, const std::string& label) : TAMDNameBase(file, label) {
  passengerName_ = std::make_unique<TAMDGroupPassengerName>(this);
}

void TAMDGroupName::NameTheGroup(crs::TPersistent& object) {
  auto& self = static_cast<TAMDGroupName&>(object);
  self.passengerName_->SetUnformatted(CarriedText(self.groupName_));
  self.passengerName_->Extract();
}

KESTRIN_PROPERTIES(TAMDName) {
  using C = TAMDName;
  p.String("GCPassengerNumber", &C::gcPassengerNumber_).Field();
  p.Integer("PNRPassengerNumber", &C::pnrPassengerNumber_).Fixed(2);
  p.String("PassengerType", &C::passengerType_);
  p.String("IDNumber", &C::idNumber_);
  p.String("CRData", &C::crData_);
  p.String("PhoneData", &C::phoneData_);
  p.String("TravellerProfileRecordLocator", &C::travellerProfileRecordLocator_);
  p.String("CompanyProfileRecordLocator", &C::companyProfileRecordLocator_);
  p.Call(&C::ReadNameItems);
}

void TAMDName::ReadNameItems(crs::TPersistent& object) {
  auto& self = static_cast<TAMDName&>(object);
  TStringList items = self.ReadLineFields();
  if (items.empty()) return;
  const std::string name = TakeFirstItem(items);
  const std::size_t open1 = name.find('(');
  self.passengerName_->SetUnformatted(CarriedText(name.substr(0, open1)));
  // Up to two texts in parentheses: a passenger type, or "ID" and an identity number.
  auto take = [&](std::size_t open, std::size_t close) {
    if (open == std::string::npos || close == std::string::npos || close < open + 3) return false;
    const std::string text = name.substr(open + 1, close - open - 1);
    if (text.size() > 2) {
      if (text.compare(0, 2, "ID") == 0) self.idNumber_ = text.substr(2);
      else self.passengerType_ = text;
    }
    return true;
  };
  const std::size_t close1 = name.find(')');
  if (take(open1, close1) && open1 != std::string::npos && close1 != std::string::npos)
    take(name.find('(', open1 + 1), name.find(')', close1 + 1));
  self.passengerName_->Extract();
  if (!items.empty()) self.crData_ = TakeFirstItem(items);
  if (!items.empty()) self.SetPhoneData(TakeFirstItem(items));
  AssignItems(self, items, {"TravellerProfileRecordLocator", "CompanyProfileRecordLocator"});
}

void TAMDName::SetPhoneData(const std::string& value) {
  phoneData_ = value;
  TStringList pieces;
  common::SplitByString(pieces, value, "//");
  std::string email;
  for (const std::string& piece : pieces) {
    if (platform::StartsText("E-PAX*", piece)) {
      email = common::Trim(std::string_view(piece).substr(6));
      break;
    }
  }
  if (email.empty()) {
    for (const std::string& piece : pieces) {
      if (piece.compare(0, 2, "E-") == 0) {
        email = common::Trim(std::string_view(piece).substr(2));
        break;
      }
    }
  }
  for (std::size_t at = email.find("\\\\"); at != std::string::npos; at = email.find("\\\\", at + 1))
    email.replace(at, 2, "@");
  passengerName_->SetEmail(email);
}

// ---- records with associations ----

KESTRIN_PROPERTIES(TAMDSegmentPassengerAssociation) {
  using C = TAMDSegmentPassengerAssociation;
  p.Object("SegmentAssociation", &C::segmentAssociation_);
  p.Object("PaxAssociation", &C::paxAssociation_);
}

void TAMDSegmentPassengerAssociation::LoadData() {
  TStringList items = SplitAMDFields(File().ReadLine(), Separator());
  TakeValue(items);
  ParseAssociations(items);
}

void TAMDSegmentPassengerAssociation::ParseAssociations(TStringList& items) {
  for (const std::string& item : items) {
    if (item.size() < 2) continue;
    if (item[0] == 'S') ParseNumberList(segmentAssociation_, std::string_view(item).substr(1));
    else if (item[0] == 'P') ParseNumberList(paxAssociation_, std::string_view(item).substr(1));
  }
  items.clear();
}

KESTRIN_PROPERTIES(TAMDRemark) { p.String("RemarkText", &TAMDRemark::remarkText_); }

void TAMDRemark::TakeValue(TStringList& items) { remarkText_ = TakeFirstItem(items); }

KESTRIN_PROPERTIES(TAMDRMRemark) { p.Char("RemarkType", &TAMDRMRemark::remarkType_); }

void TAMDRMRemark::LoadData() {
  remarkType_ = Carried(File().ReadChar());
  TAMDRemark::LoadData();
}

KESTRIN_PROPERTIES(TAMDRIFRemark) {}

KESTRIN_PROPERTIES(TAMDPaxIdentification) {
  using C = TAMDPaxIdentification;
  p.String("SourceStr", &C::sourceStr_);  // read back too, so a reloaded booking writes the same
  p.String("FormOfIdentificationType", &C::formOfIdentificationType_);
  p.String("FormOfIdentificationValue", &C::formOfIdentificationValue_);
  p.String("CarrierCode", &C::carrierCode_);
}

void TAMDPaxIdentification::LoadData() {
  TAMDSegmentPassengerAssociation::LoadData();
  carrierCode_ = common::CopyRange(sourceStr_, 2, 4);
  formOfIdentificationType_ = common::CopyRange(sourceStr_, 11, 12);
  formOfIdentificationValue_ = common::CopyRange(sourceStr_, 13, 112);
}

KESTRIN_PROPERTIES(TAMDOriginalIssue) {
  using C = TAMDOriginalIssue;
  p.String("SourceStr", &C::sourceStr_);  // read back too, so a reloaded booking writes the same
  p.String("OriginalAirlineNumber", &C::originalAirlineNumber_);
  p.String("OriginalTicketNumber", &C::originalTicketNumber_);
  p.String("ExchangedCouponNumbers", &C::exchangedCouponNumbers_);
}

void TAMDOriginalIssue::LoadData() {
  TAMDSegmentPassengerAssociation::LoadData();
  TStringList parts;
  common::SplitChar(sourceStr_, '/', parts, true);
  if (parts.size() < 3 || parts[2].size() <= 14) return;
  originalAirlineNumber_ = common::CopyRange(sourceStr_, 1, 3);
  originalTicketNumber_ = common::CopyRange(sourceStr_, 5, 14);
  if (const std::size_t e = parts[2].find('E'); e != std::string::npos)
    exchangedCouponNumbers_ = parts[2].substr(e + 1);
}

KESTRIN_PROPERTIES(TAMDAccountingInformationRemark) {
  using C = TAMDAccountingInformationRemark;
  p.String("AccountNumber", &C::accountNumber_);
  p.String("CostCentreNumber", &C::costCentreNumber_);
  p.String("IATACustomerNumber", &C::iataCustomerNumber_);
  p.String("ClientReference", &C::clientReference_);
}

void TAMDAccountingInformationRemark::TakeValue(TStringList& items) {
  static constexpr struct {
    std::string_view marker;
    std::string TAMDAccountingInformationRemark::*property;
  } kMarkers[] = {
      {"AN", &TAMDAccountingInformationRemark::accountNumber_},
      {"CC", &TAMDAccountingInformationRemark::costCentreNumber_},
      {"IC", &TAMDAccountingInformationRemark::iataCustomerNumber_},
      {"CR", &TAMDAccountingInformationRemark::clientReference_},
  };
  for (auto it = items.begin(); it != items.end();) {
    bool taken = false;
    for (const auto& m : kMarkers) {
      if (it->size() > m.marker.size() && it->compare(0, m.marker.size(), m.marker) == 0) {
        this->*m.property = it->substr(m.marker.size());
        taken = true;
        break;
      }
    }
    it = taken ? items.erase(it) : it + 1;
  }
}

KESTRIN_PROPERTIES(TAMDSSR) {
  using C = TAMDSSR;
  p.Call(&C::ExpectBlank);
  p.String("SSRCode", &C::ssrCode_).FixedRaw(4);
  p.Call(&C::ExpectBlank);
  p.String("AirlineCode", &C::airlineCode_).FixedRaw(3);
  p.Call(&C::ExpectBlank);
  p.String("StatusCode", &C::statusCode_);
  p.Integer("NumberInParty", &C::numberInParty_);
  p.String("FreeText", &C::freeText_);
  p.Call(&C::ReadRequest);
}

void TAMDSSR::ExpectBlank(crs::TPersistent& object) {
  if (static_cast<TAMDSSR&>(object).File().ReadChar() != ' ') throw crs::ECRSException("Invalid SSR");
}

void TAMDSSR::ReadRequest(crs::TPersistent& object) {
  auto& self = static_cast<TAMDSSR&>(object);
  // Status and number end at the line's first "/" (without one, at its first
  // separator); a request never reads into the next line.
  const std::string line = self.File().ReadLine();
  std::size_t end = line.find('/');
  std::size_t restFrom = end == std::string::npos ? std::string::npos : end + 1;
  if (end == std::string::npos) {
    end = line.find(self.Separator());
    restFrom = end;
  }
  const std::string status = line.substr(0, end);
  const std::string rest = restFrom == std::string::npos ? std::string() : line.substr(restFrom);
  if (status.size() >= 2) {
    self.statusCode_ = status.substr(0, 2);
    if (status.size() > 2) {
      auto number = platform::TryStrToInt(status.substr(2));
      if (!number) throw platform::EConvertError("'" + status.substr(2) + "' is not a valid integer value");
      self.numberInParty_ = static_cast<int32_t>(*number);
    }
  }
  if (rest.find(self.Separator()) != std::string::npos) {
    TStringList items = SplitAMDFields(rest, self.Separator());
    self.freeText_ = TakeFirstItem(items);
    self.ParseAssociations(items);
  } else {
    self.freeText_ = rest;
  }
}

// ---- itinerary ----

KESTRIN_PROPERTIES(TAMDSegment) {
  using C = TAMDSegment;
  p.Integer("PNRTattooNumber", &C::pnrTattooNumber_).Fixed(3);
  p.Call(&C::ReadHeadFlag);
  p.Skip(1);
  p.Integer("PNRSegmentNumber", &C::pnrSegmentNumber_).Fixed(3);
}

void TAMDSegment::LoadData() {
  LoadLayout();
  ResolveDates();
}

char TAMDSegment::ReadFlag() {
  const char c = File().ReadChar();
  if (c != Separator()) return Carried(c);
  File().Back(1);
  return ' ';
}

void TAMDSegment::ReadExtended(crs::TCRSExtended& extended) {
  extended.SetUnformatted(CarriedText(ReadField()));
  extended.Extract();
}

platform::TDateTime TAMDSegment::PivotDate() const { return AMDFile().PNRDate().PNRCreationDate().AsDate(); }

namespace {
void Resolve(crs::TCRSDateFieldDDMMM& date, platform::TDateTime pivot) {
  date.SetPivot(date.PivotDirection(), pivot);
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
  p.Object("DepartureDate", &C::departureDate_).Fixed(5);
  p.Object("DepartureTime", &C::departureTime_).Fixed(5);
  p.Object("ArrivalTime", &C::arrivalTime_).Fixed(5);
  p.Object("ArrivalDate", &C::arrivalDate_).Fixed(5);
  p.Skip(1);
  p.String("StatusCode", &C::statusCode_).FixedRaw(2);
  p.Integer("NumParty", &C::numParty_).Fixed(2);
  p.Skip(1);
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
  p.Boolean("ElectronicTicketIndicator", &C::electronicTicketIndicator_).Field().TrueIf("ET");
  p.String("FlightDuration", &C::flightDuration_).Field();
  p.Char("NonSmokingIndicator", &C::nonSmokingIndicator_).Flag();
  p.Skip(1);
  p.Integer("TicketedMileage", &C::ticketedMileage_);
  p.String("OriginCountryCode", &C::originCountryCode_);
  p.String("DestinationCountryCode", &C::destinationCountryCode_);
  p.Float("CO2KG", &C::co2KG_);
}

void TAMDAirSegment::ResolveDates() {
  Resolve(departureDate_, PivotDate());
  Resolve(arrivalDate_, PivotDate());
}

KESTRIN_PROPERTIES(TAMDTicketedAir) {
  using C = TAMDTicketedAir;
  p.Integer("ETicketCouponNumberInd", &C::eTicketCouponNumberInd_);
  p.Integer("ETicketCouponNumberSet", &C::eTicketCouponNumberSet_);
  p.Integer("ETicketCouponSeqNumber", &C::eTicketCouponSeqNumber_);
  p.Integer("TotalETicketCoupons", &C::totalETicketCoupons_);
  p.Call(&C::ReadTail);
}

void TAMDTicketedAir::ReadTail(crs::TPersistent& object) {
  auto& self = static_cast<TAMDTicketedAir&>(object);
  TStringList items = self.ReadLineFields();
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (!platform::StartsText("CO2-", *it)) continue;
    std::string text = it->substr(4);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    if (const std::size_t kg = text.find("KG"); kg != std::string::npos) text.erase(kg, 2);
    AssignText(self, "CO2KG", text);
    items.erase(it);
    break;
  }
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
  if (AfterV205(*this)) modificationIndicator_ = ReadFlag();
}

void TAMDUnticketedAir::ReadTail(crs::TPersistent& object) {
  auto& self = static_cast<TAMDUnticketedAir&>(object);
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
  p.String("SupplierCode", &C::supplierCode_).UpTo(" ");
  p.String("StatusCode", &C::statusCode_).FixedRaw(2);
  p.String("FlownTag", &C::flownTag_);
  p.Object("PaxNumbers", &C::paxNumbers_);
}

void TAMDUnticketedSegmentNonAirNonRail::ReadFlownAndPax(crs::TPersistent& object) {
  auto& self = static_cast<TAMDUnticketedSegmentNonAirNonRail&>(object);
  std::string rest = self.File().ReadLine();
  if (rest.empty()) return;
  rest.erase(std::remove(rest.begin(), rest.end(), 'P'), rest.end());
  const std::size_t at = rest.find(self.Separator());
  self.flownTag_ = rest.substr(0, at);
  if (at != std::string::npos && at + 1 < rest.size())
    ParseNumberList(self.paxNumbers_, std::string_view(rest).substr(at + 1));
}

KESTRIN_PROPERTIES(TAMDHotel) {
  using C = TAMDHotel;
  p.Integer("NumRooms", &C::numRooms_).Fixed(2);
  p.Skip(1);
  p.String("PNRStatusNumRooms", &C::pnrStatusNumRooms_).UpTo(" ").When(&AfterV205);
  p.Object("InDate", &C::inDate_).Field();
  p.Object("OutDate", &C::outDate_).Field();
  p.String("AirportCityCode", &C::airportCityCode_).Field();
  p.String("AirportCityTrans", &C::airportCityTrans_).Field();
}

void TAMDHotel::ResolveDates() {
  Resolve(inDate_, PivotDate());
  Resolve(outDate_, inDate_.AsDate());
}

TAMDManualHotel::TAMDManualHotel(crs::TCRSFile& file, const std::string& label) : TAMDHotel(file, label) {
  freeFlow_.SetDelimiter('/');
  freeFlow_.SetRemarkDelimiter('-');
}

KESTRIN_PROPERTIES(TAMDManualHotel) {
  using C = TAMDManualHotel;
  p.Object("FreeFlow", &C::freeFlow_).Field();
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
  if (text.size() < 5 || text.compare(0, 2, "CC") != 0 || exp == std::string::npos) return false;
  ccType_ = text.substr(2, 2);
  ccNumber_ = exp > 4 ? text.substr(4, exp - 4) : std::string();
  const std::string expiry = text.substr(exp + 3);
  if (expiry.size() == 4) {
    expMonth_ = static_cast<uint16_t>(common::StrToIntOrZero(expiry.substr(0, 2)));
    expYear_ = static_cast<uint16_t>(common::StrToIntOrZero(ExpandedYearOrZero(expiry.substr(2, 2))));
  }
  return true;
}

void TAMDGuaranteeMethod::LoadFromStream(common::ThvStreamInt& reader) {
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
  p.SkipWhen(1, &AfterV204);
  p.String("CurrencyCode", &C::currencyCode_).Fixed(3);
  p.String("AgencyCurrencyCode", &C::agencyCurrencyCode_).Field().When(&AfterV204);
  p.Currency("RoomRate", &C::roomRate_);
  p.String("StartingDate", &C::startingDate_);
  p.Integer("RateNumNights", &C::rateNumNights_);
  p.Currency("AgencyRoomRate", &C::agencyRoomRate_);
  p.Call(&C::ReadRoomRate);
  p.String("PricingText", &C::pricingText_);
  p.Call(&C::ReadPricingText);
  p.String("RateType", &C::rateType_).Field();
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
  if (!AfterV204(self)) {
    self.roomRate_ = common::StrToCurrOrZero(field);
    return;
  }
  const TStringList parts = SplitAMDFields(field, '+');
  if (parts.size() > 2) AssignItems(self, parts, {"RoomRate", "StartingDate", "RateNumNights", "AgencyRoomRate"});
}

void TAMDAutomatedHotel::ReadPricingText(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAutomatedHotel&>(object);
  const char separator = self.Separator();
  self.pricingText_ =
      common::Trim(self.File().ReadUntilCount(std::string_view(&separator, 1), AfterV204(self) ? 10 : 8));
}

void TAMDAutomatedHotel::ReadGuarantee(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAutomatedHotel&>(object);
  self.ReadExtended(self.guaranteeMethod_);
}

void TAMDAutomatedHotel::ReadCodeAmount(std::string C::*code, platform::Currency C::*amount) {
  const std::string text = ReadField();
  if (text.size() <= 3) return;
  this->*code = common::Trim(text.substr(0, 3));
  this->*amount = common::StrToCurrOrZero(text.substr(3));
}

KESTRIN_PROPERTIES(TAMDDirectHotel) {}

KESTRIN_PROPERTIES(TAMDCar) {
  using C = TAMDCar;
  p.Integer("NumCars", &C::numCars_).Fixed(2);
  p.Skip(1);
  p.String("PNRStatusNumCars", &C::pnrStatusNumCars_).UpTo(" ").When(&AfterV205);
  p.Object("PickUpDate", &C::pickUpDate_).Field();
  p.Object("DropOffDate", &C::dropOffDate_).Field();
  p.String("AirportCityCode", &C::airportCityCode_).Field();
  p.String("AirportCityTrans", &C::airportCityTrans_).Field();
  p.String("CarCode", &C::carCode_).Field();
  p.String("CarTypeTrans", &C::carTypeTrans_).Field();
}

void TAMDCar::ResolveDates() {
  Resolve(pickUpDate_, PivotDate());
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
  if (platform::SameText(self.File().ReadString(3), "NM-")) {
    self.s17_ = self.ReadField();
  } else {
    self.File().Back(3);
  }
}

void TAMDAutomatedCar::ReadSurchargeAndCoverage(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAutomatedCar&>(object);
  self.surchargeInfo_.SetUnformatted(self.File().ReadUntilCount("COV-", 1));
  self.surchargeInfo_.Extract();
  self.coverageInfo_.SetUnformatted(self.File().ReadUntilCount("VEH-", 1));
  self.coverageInfo_.Extract();
}

void TAMDAutomatedCar::ReadPair(int32_t C::*first, int32_t C::*second) {
  TStringList parts;
  common::SplitChar(ReadField(), '/', parts, true);
  this->*first = common::StrToIntOrZero(parts[0]);
  if (parts.size() > 1) this->*second = common::StrToIntOrZero(parts[1]);
}

// ---- fares and taxes ----

KESTRIN_PROPERTIES(TAMDTaxField) {
  using C = TAMDTaxField;
  p.String("CurrencyTypeCode", &C::currencyTypeCode_);
  p.Currency("TaxAmount", &C::taxAmount_);
  p.String("TaxCode", &C::taxCode_);
}

void TAMDTaxField::Decode(std::string_view item) {
  AssignColumns(*this, item, {{"CurrencyTypeCode", 1, 3}, {"TaxAmount", 4, 9}, {"TaxCode", 13, 3}});
}

void TAMDTaxField::LoadFromStream(common::ThvStreamInt& reader) {
  currencyTypeCode_ = reader.ReadString();
  taxAmount_ = reader.ReadCurrency();
  taxCode_ = reader.ReadString();
}

void TAMDTaxField::SaveToStream(common::ThvStreamInt& writer) {
  writer.WriteString(currencyTypeCode_);
  writer.WriteCurrency(taxAmount_);
  writer.WriteString(taxCode_);
}

KESTRIN_PROPERTIES(TAMDFareTaxField) {
  p.Char("TaxIndicator", &TAMDFareTaxField::taxIndicator_);
  p.String("NatureCode", &TAMDFareTaxField::natureCode_);
}

void TAMDFareTaxField::Decode(std::string_view item) {
  taxIndicator_ = ' ';
  currencyTypeCode_.clear();
  taxCode_.clear();
  natureCode_.clear();
  taxAmount_ = {};
  const int w = GetAmountWidth();
  if (static_cast<int>(item.size()) != w + 9) return;
  AssignColumns(*this, item,
                {{"TaxIndicator", 1, 1},
                 {"CurrencyTypeCode", 2, 3},
                 {"TaxAmount", 5, w},
                 {"TaxCode", w + 5, 3},
                 {"NatureCode", w + 8, 2}});
}

void TAMDFareTaxField::LoadFromStream(common::ThvStreamInt& reader) {
  TAMDTaxField::LoadFromStream(reader);
  taxIndicator_ = static_cast<char>(reader.ReadByte());
  natureCode_ = reader.ReadString();
}

void TAMDFareTaxField::SaveToStream(common::ThvStreamInt& writer) {
  TAMDTaxField::SaveToStream(writer);
  writer.WriteByte(static_cast<uint8_t>(taxIndicator_));
  writer.WriteString(natureCode_);
}

KESTRIN_PROPERTIES(TAMDFareTaxField_Fare) {}

KESTRIN_PROPERTIES(TAMDFareTaxField_Tax) {}

KESTRIN_PROPERTIES(TAMDFareTaxFields) {}

std::unique_ptr<common::ThvStreamableCollectionItem> TAMDFareTaxFields::CreateItem() {
  if (fare_) return std::make_unique<TAMDFareTaxField_Fare>();
  return std::make_unique<TAMDFareTaxField_Tax>();
}

KESTRIN_PROPERTIES(TAMDTaxFields) {}

KESTRIN_PROPERTIES(TAMDFareBasisItem) {
  using C = TAMDFareBasisItem;
  p.String("PrimaryCode", &C::primaryCode_);
  p.String("FareBasis", &C::fareBasis_);
  p.String("TicketDesignator", &C::ticketDesignator_);
}

void TAMDFareBasisItem::Decode(std::string_view item) {
  AssignColumns(*this, item, {{"PrimaryCode", 1, 3}, {"FareBasis", 4, 6}, {"TicketDesignator", 11, 5}});
}

void TAMDFareBasisItem::LoadFromStream(common::ThvStreamInt& reader) {
  primaryCode_ = reader.ReadString();
  fareBasis_ = reader.ReadString();
  ticketDesignator_ = reader.ReadString();
}

void TAMDFareBasisItem::SaveToStream(common::ThvStreamInt& writer) {
  writer.WriteString(primaryCode_);
  writer.WriteString(fareBasis_);
  writer.WriteString(ticketDesignator_);
}

KESTRIN_PROPERTIES(TAMDFareBasisItems) {}

KESTRIN_PROPERTIES(TAMDIssueSection) { p.Char("IssueIdentifier", &TAMDIssueSection::issueIdentifier_); }

void TAMDIssueSection::TakeIssueIdentifier(std::string_view item) {
  if (!item.empty()) issueIdentifier_ = Carried(item[0]);
}

TAMDTaxSection::TAMDTaxSection(crs::TCRSFile& file, const std::string& label, bool fare)
    : TAMDIssueSection(file, label), taxFields_(fare) {}

KESTRIN_PROPERTIES(TAMDTaxSection) { p.Object("TaxFields", &TAMDTaxSection::taxFields_); }

void TAMDTaxSection::AddTaxField(std::string_view item) { taxFields_.Add().Decode(item); }

KESTRIN_PROPERTIES(TAMDFare) {
  using C = TAMDFare;
  p.String("BaseFareCurrencyCode", &C::baseFareCurrencyCode_);
  p.Currency("BaseFare", &C::baseFare_);
  p.String("EquivalentCurrencyCode", &C::equivalentCurrencyCode_);
  p.Currency("EquivalentAmount", &C::equivalentAmount_);
  p.String("TotalAmountCollectedCurrencyCode", &C::totalCurrencyCode_);
  p.Currency("TotalAmountCollected", &C::totalAmountCollected_);
  p.Single("BankersSellingBuyingRate1", &C::rate1_);
  p.Single("BankersSellingBuyingRate2", &C::rate2_);
  p.String("TransitionalCurrencyCode", &C::transitionalCurrencyCode_);
}

void TAMDFare::LoadData() {
  const std::string rest = File().ReadLine();
  if (rest.empty()) return;
  const TStringList items = SplitAMDFields(rest, Separator());
  if (items.size() <= 14) return;
  TakeIssueIdentifier(items[0]);
  crs::ParseCurrencyAmount(common::Trim(common::CopyFrom(items[0], 2)), baseFare_, baseFareCurrencyCode_);
  crs::ParseCurrencyAmount(common::Trim(items[1]), equivalentAmount_, equivalentCurrencyCode_);
  for (std::size_t i = 2; i < 12; ++i)
    if (!common::Trim(items[i]).empty()) AddTaxField(items[i]);
  crs::ParseCurrencyAmount(common::Trim(items[12]), totalAmountCollected_, totalCurrencyCode_);
  AssignItems(*this, {items[13], items[14]}, {"BankersSellingBuyingRate1", "BankersSellingBuyingRate2"});
  if (items.size() > 15) transitionalCurrencyCode_ = common::Trim(items[15]);
}

KESTRIN_PROPERTIES(TAMDNettFare) {}

KESTRIN_PROPERTIES(TAMDSellingFare) {}

KESTRIN_PROPERTIES(TAMDTaxData) {}

void TAMDTaxData::LoadData() {
  const TStringList items = SplitAMDFields(common::Trim(File().ReadLine()), Separator());
  if (items.empty()) return;
  TakeIssueIdentifier(items[0]);
  for (std::size_t i = 1; i < items.size(); ++i)
    if (!common::Trim(items[i]).empty()) AddTaxField(items[i]);
}

KESTRIN_PROPERTIES(TAMDNettTaxData) {}

KESTRIN_PROPERTIES(TAMDSellingTaxData) {}

KESTRIN_PROPERTIES(TAMDTaxPreformatted) { p.Object("TaxFields", &TAMDTaxPreformatted::taxFields_); }

void TAMDTaxPreformatted::LoadData() {
  TStringList pieces;
  common::SplitChar(File().ReadLine(), Separator(), pieces, false);
  for (const std::string& piece : pieces)
    if (piece.size() == 15) taxFields_.Add().Decode(piece);
}

KESTRIN_PROPERTIES(TAMDFareBasisCodes) { p.Object("FareBasisItems", &TAMDFareBasisCodes::fareBasisItems_); }

void TAMDFareBasisCodes::LoadData() {
  TStringList pieces;
  common::SplitChar(File().ReadLine(), Separator(), pieces, false);
  for (const std::string& piece : pieces)
    if (piece.size() == 15) fareBasisItems_.Add().Decode(piece);
}

// ---- the file ----

// One prefix of the line dispatch and how its record is loaded.
struct TAMDFile::TDispatchRow {
  std::string_view prefix;
  void (*load)(TAMDFile& file, const TDispatchRow& row);
  std::string_view loading;  // logged before the record is loaded
  std::string_view failure;  // logged when it fails
  std::string_view unless;   // a line beginning with this does not match
};

namespace {

void LogLoading(TAMDFile& file, std::string_view text) {
  if (!text.empty()) file.Log(kLogLevel, std::string(text));
}

}  // namespace

template <auto Member>
void LoadSingletonRecord(TAMDFile& file, std::string_view loading) {
  LogLoading(file, loading);
  (file.*Member)->Load();
}

KESTRIN_PROPERTIES(TAMDFile) {
  using C = TAMDFile;
  p.Object("AMDHeader", &C::amdHeader_);
  p.Object("AIRHeader", &C::airHeader_);
  p.Object("TicketingInput", &C::ticketingInput_);
  p.Object("ValidatingCarrier", &C::validatingCarrier_);
  p.Object("ServicingCarrier", &C::servicingCarrier_);
  p.Object("PNRDate", &C::pnrDate_);
  p.Object("SalesIndicator", &C::salesIndicator_);
  p.Object("TicketedSegments", &C::ticketedSegments_);
  p.Object("UnticketedSegments", &C::unticketedSegments_);
  p.Object("EMDs", &C::emds_);
  p.Object("SSRs", &C::ssrs_);
  p.Object("TMCs", &C::tmcs_);
  p.Object("Fares", &C::fares_);
  p.Object("TaxData", &C::taxData_);
  p.Object("NettFares", &C::nettFares_);
  p.Object("NettTaxData", &C::nettTaxData_);
  p.Object("SellingFares", &C::sellingFares_);
  p.Object("SellingTaxData", &C::sellingTaxData_);
  p.Object("TaxPreformatted", &C::taxPreformatted_);
  p.Object("FareBasisCodes", &C::fareBasisCodes_);
  p.Object("Names", &C::names_);
  p.Object("TicketNumbers", &C::ticketNumbers_);
  p.Object("FareCommissions", &C::fareCommissions_);
  p.Object("OriginalIssues", &C::originalIssues_);
  p.Object("PaxIdentifications", &C::paxIdentifications_);
  p.Object("TourCodes", &C::tourCodes_);
  p.Object("FPs", &C::fps_);
  p.Object("RMRemarks", &C::rmRemarks_);
  p.Object("AccountingInformationRemarks", &C::accountingInformationRemarks_);
  p.Object("RIFRemarks", &C::rifRemarks_);
}

template <class T>

void TAMDFile::LoadListRecord(const TDispatchRow& row, crs::TCRSSectionList& list) {
  LogLoading(*this, row.loading);
  LoadSection(std::make_unique<T>(*this, std::string(row.prefix)), list, row.failure);
}

const TAMDFile::TDispatchRow TAMDFile::kDispatch[] = {
    {"A-", [](TAMDFile& f, const TDispatchRow& r) { LoadSingletonRecord<&TAMDFile::validatingCarrier_>(f, r.loading); },
     "Loading Validating Carrier object", "", ""},
    {"B-", [](TAMDFile& f, const TDispatchRow& r) { LoadSingletonRecord<&TAMDFile::ticketingInput_>(f, r.loading); },
     "Loading Ticketing Input object", "", ""},
    {"C-", [](TAMDFile& f, const TDispatchRow& r) { LoadSingletonRecord<&TAMDFile::servicingCarrier_>(f, r.loading); },
     "Loading Servicing Carrier object", "", ""},
    {"D-", [](TAMDFile& f, const TDispatchRow& r) { LoadSingletonRecord<&TAMDFile::pnrDate_>(f, r.loading); },
     "Loading PNR Date object", "", ""},
    {"G-", [](TAMDFile& f, const TDispatchRow& r) { LoadSingletonRecord<&TAMDFile::salesIndicator_>(f, r.loading); },
     "Loading Sales Indicator object", "", ""},
    {"H-", [](TAMDFile& f, const TDispatchRow&) { f.LoadSegmentLine(true); }, "", "", ""},
    {"U-", [](TAMDFile& f, const TDispatchRow&) { f.LoadSegmentLine(false); }, "", "", ""},
    {"K-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDFare>(r, f.fares_); }, "Loading Fare object",
     "Fare object load failed", ""},
    {"KFT", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDTaxData>(r, f.taxData_); },
     "Loading Tax Data object", "Tax Data object load failed", ""},
    {"KN-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDNettFare>(r, f.nettFares_); },
     "Loading Nett Fare object", "Nett Fare object load failed", ""},
    {"KNT", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDNettTaxData>(r, f.nettTaxData_); },
     "Loading Nett Tax Data object", "Nett Tax Data object load failed", ""},
    {"KS-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDSellingFare>(r, f.sellingFares_); },
     "Loading Selling Fare object", "Selling Fare object load failed", ""},
    {"KST", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDSellingTaxData>(r, f.sellingTaxData_); },
     "Loading Selling Tax Data object", "Selling Tax Data object load failed", ""},
    {"TAX-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDTaxPreformatted>(r, f.taxPreformatted_); },
     "Loading Preformatted Tax Box Line object", "Preformatted Tax Box Line object load failed", ""},
    {"M-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDFareBasisCodes>(r, f.fareBasisCodes_); },
     "Loading Fare Basis Codes object", "Fare Basis Codes object load failed", ""},
    {"I-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadNameLine(r); }, "Loading Name object",
     "Name object load failed", ""},
    {"T-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDTicket>(r, f.ticketNumbers_); },
     "Loading Ticket Number object", "Ticket Number object load failed", ""},
    {"FM", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDFareCommission>(r, f.fareCommissions_); },
     "Loading Fare Commission object", "Fare Commission object load failed", "FMB"},
    {"FOI",
     [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDPaxIdentification>(r, f.paxIdentifications_); },
     "Loading Form Of Identification", "Passenger form of identification object load failed", ""},
    {"FO", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDOriginalIssue>(r, f.originalIssues_); },
     "Loading Original Issue/In Exchange object", "Original Issue/In Exchange object load failed", ""},
    {"FP", [](TAMDFile& f, const TDispatchRow& r) { f.LoadFormOfPayment(r); }, "Loading FP object",
     "FP object load failed", ""},
    {"P-FP/", [](TAMDFile& f, const TDispatchRow& r) { f.LoadFormOfPayment(r); }, "Loading FP object",
     "FP object load failed", ""},
    {"MFP", [](TAMDFile& f, const TDispatchRow& r) { f.LoadFormOfPayment(r); }, "Loading FP object",
     "FP object load failed", ""},
    {"FT", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDTourCode>(r, f.tourCodes_); },
     "Loading Tour Code object", "Tour Code object load failed", ""},
    {"RM", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDRMRemark>(r, f.rmRemarks_); },
     "Loading RM Remark object", "RM Remark object load failed", ""},
    {"AIT",
     [](TAMDFile& f, const TDispatchRow&
                         r) { f.LoadListRecord<TAMDAccountingInformationRemark>(r, f.accountingInformationRemarks_); },
     "Loading Accounting Information Remark object", "Loading Accounting Information Remark object load failed", ""},
    {"RIF", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDRIFRemark>(r, f.rifRemarks_); },
     "Loading RIF Remark object", "RIF Remark object load failed", ""},
    {"SSR", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDSSR>(r, f.ssrs_); }, "",
     "SSR object load failed", ""},
};

TAMDFile::TAMDFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : crs::TCRSFile(std::move(onLog), clock),
      amdHeader_(std::make_unique<TAMDBLKHeader>(*this, "")),
      airHeader_(std::make_unique<TAMDAIRHeader>(*this, "AMD")),
      ticketingInput_(std::make_unique<TAMDTicketingInput>(*this, "B-")),
      validatingCarrier_(std::make_unique<TAMDValidatingCarrier>(*this, "A-")),
      servicingCarrier_(std::make_unique<TAMDServicingCarrier>(*this, "C-")),
      pnrDate_(std::make_unique<TAMDPNRDate>(*this, "D-")),
      salesIndicator_(std::make_unique<TAMDSalesIndicator>(*this, "G-")) {}

TAMDFile::~TAMDFile() = default;

std::string TAMDFile::GetPNRLocator() const { return airHeader_->PNR(); }

platform::TDateTime TAMDFile::GetPNRCreationDateTime() const { return pnrDate_->PNRCreationDate().AsDate(); }

std::unique_ptr<TAMDAutomatedCar> TAMDFile::CreateAutomatedCar(const std::string& label) {
  return std::make_unique<TAMDAutomatedCar>(*this, label);
}
std::unique_ptr<TAMDAutomatedHotel> TAMDFile::CreateAutomatedHotel(const std::string& label) {
  return std::make_unique<TAMDAutomatedHotel>(*this, label);
}
std::unique_ptr<TAMDManualHotel> TAMDFile::CreateManualHotel(const std::string& label) {
  return std::make_unique<TAMDManualHotel>(*this, label);
}
std::unique_ptr<TAMDFormOfPayment> TAMDFile::CreateFormOfPayment(const std::string& label) {
  return std::make_unique<TAMDFormOfPayment>(*this, label);
}

void TAMDFile::LoadData() {
  try {
    // A leading UTF-8 byte-order mark is no part of the booking.
    const int64_t size = GetSize();
    const std::string head = ReadString(static_cast<int>(std::min<int64_t>(size, 14)));
    const bool bom = head.substr(0, kUtf8Bom.size()) == kUtf8Bom;
    separator_ = AMDSeparatorOf(head);
    SetPosition(bom ? static_cast<int64_t>(kUtf8Bom.size()) : 0);
    recordStart_ = GetPosition();

    amdHeader_->Load();
    if (amdHeader_->OptionNumber() == "RM" && amdHeader_->TransmissionNumber() == "0000000000") return;
    recordStart_ = GetPosition();
    airHeader_->Load();
    LoadLines();
  } catch (const std::exception& e) {
    LogFmt(kLogLevel, "An unexpected error halted the loading process: %s", {e.what()});
    // The failure names the line of the record that failed.
    crs::RaiseLoadFailure(*this, e, recordStart_, "record");
  }
}

void TAMDFile::LoadLines() {
  while (GetPosition() < GetSize() - 3) {
    const int64_t lineStart = GetPosition();
    recordStart_ = lineStart;
    std::string head;
    while (head.size() < 4) {
      const char c = ReadChar();
      if (c == '\r' || c == '\n') break;
      head += c;
    }
    if (head.size() < 4) {
      Back(1);
      SkipLine();
      continue;
    }
    const TDispatchRow* match = nullptr;
    for (const TDispatchRow& row : kDispatch) {
      if (!row.unless.empty() && head.compare(0, row.unless.size(), row.unless) == 0) continue;
      if (row.prefix.size() <= 4) {
        if (head.compare(0, row.prefix.size(), row.prefix) != 0) continue;
        SetPosition(lineStart + static_cast<int64_t>(row.prefix.size()));
        match = &row;
        break;
      }
      // A longer prefix takes the next character too (none at the end of the file).
      if (head != row.prefix.substr(0, 4) || GetPosition() >= GetSize()) continue;
      if (ReadChar() != row.prefix[4]) {
        Back(1);
        continue;
      }
      match = &row;
      break;
    }
    if (match == nullptr) {
      SkipLine();
      continue;
    }
    match->load(*this, *match);
  }
}

void TAMDFile::LoadNameLine(const TDispatchRow& row) {
  const int64_t at = GetPosition();
  const bool group = ReadLine().compare(0, 3, "GRP") == 0;
  SetPosition(at);
  if (!group) {
    LoadListRecord<TAMDName>(row, names_);
    return;
  }
  Log(kLogLevel, "Loading Group Name object");
  LoadSection(std::make_unique<TAMDGroupName>(*this, std::string(row.prefix)), names_, "Group Name object load failed");
}

void TAMDFile::LoadFormOfPayment(const TDispatchRow& row) {
  LogLoading(*this, row.loading);
  LoadSection(CreateFormOfPayment(std::string(row.prefix)), fps_, row.failure);
}

void TAMDFile::LoadSegmentLine(bool ticketed) {
  const std::string label = ticketed ? "H-" : "U-";
  const int64_t at = GetPosition();
  const std::string rest = ReadLine();
  SetPosition(at);
  const char separator = separator_;
  // A line that is not loaded goes on just after its prefix.
  if (common::FieldCount(rest, separator) == 6) return;
  auto field = [&](int n) { return common::FieldAt(rest, common::FieldStart(rest, n, separator), separator); };
  auto isFlight = [&] {
    const std::string flight = field(6);
    return flight.size() > 6 && common::Trim(common::CopyRange(flight, 7, 11)) != "OPEN";
  };
  if (ticketed) {
    if (!isFlight()) return;
    Log(kLogLevel, "Loading Ticketed Air object");
    LoadSection(std::make_unique<TAMDTicketedAir>(*this, label), ticketedSegments_, "Ticketed Air object load failed");
    return;
  }
  const std::string kind = field(2);
  if (kind.size() != 6 && kind.size() <= 7) {
    if (!isFlight()) return;
    Log(kLogLevel, "Loading Unticketed Air object");
    LoadSection(std::make_unique<TAMDUnticketedAir>(*this, label), unticketedSegments_,
                "Unticketed Air object load failed");
    return;
  }
  const std::string code = common::CopyRange(kind, 4, 6);
  if (code == "HTL") {
    Log(kLogLevel, "Loading Manual Hotel HTL object");
    LoadSection(CreateManualHotel(label), unticketedSegments_, "Manual Hotel HTL object load failed");
  } else if (code == "HHL") {
    Log(kLogLevel, "Loading Automated Hotel HHL object");
    LoadSection(CreateAutomatedHotel(label), unticketedSegments_, "Automated Hotel HHL object load failed");
  } else if (code == "CAR") {
    Log(kLogLevel, "Loading Manual Car CAR object");
    LoadSection(std::make_unique<TAMDManualCar>(*this, label), unticketedSegments_,
                "Manual Car CAR object load failed");
  } else if (code == "CCR") {
    Log(kLogLevel, "Loading Automated Car CCR object");
    LoadSection(CreateAutomatedCar(label), unticketedSegments_, "Automated Car CCR object load failed");
  } else if (code == "MCO") {
    SkipLine();
  }
}

void TAMDFile::RegisterSections() {
  RegisterSectionClass<TAMDTicketedAir>();
  RegisterSectionClass<TAMDManualHotel>();
  RegisterSectionClass<TAMDAutomatedHotel>();
  RegisterSectionClass<TAMDManualCar>();
  RegisterSectionClass<TAMDAutomatedCar>();
  RegisterSectionClass<TAMDUnticketedAir>();
  RegisterSectionClass<TAMDBLKHeader>();
  RegisterSectionClass<TAMDAIRHeader>();
  RegisterSectionClass<TAMDTicketingInput>();
  RegisterSectionClass<TAMDValidatingCarrier>();
  RegisterSectionClass<TAMDServicingCarrier>();
  RegisterSectionClass<TAMDPNRDate>();
  RegisterSectionClass<TAMDSalesIndicator>();
  RegisterSectionClass<TAMDSegment>();
  RegisterSectionClass<TAMDNameBase>();
  RegisterSectionClass<TAMDSegmentPassengerAssociation>();
  RegisterSectionClass<TAMDTicketBase>();
  RegisterSectionClass<TAMDIssueSection>();
  RegisterSectionClass<TAMDTaxPreformatted>();
  RegisterSectionClass<TAMDFareBasisCodes>();
  RegisterSectionClass<TAMDHotel>();
  RegisterSectionClass<TAMDDirectHotel>();
  RegisterSectionClass<TAMDUnticketedSegmentNonAirNonRail>();
  RegisterSectionClass<TAMDCar>();
  RegisterSectionClass<TAMDUnticketedSegmentNonAir>();
  RegisterSectionClass<TAMDUnticketedSegment>();
  RegisterSectionClass<TAMDUnticketedSurface>();
  RegisterSectionClass<TAMDUnticketedOpen>();
  RegisterSectionClass<TAMDAirSegment>();
  RegisterSectionClass<TAMDTicket>();
  RegisterSectionClass<TAMDTMC>();
  RegisterSectionClass<TAMDGroupName>();
  RegisterSectionClass<TAMDName>();
  RegisterSectionClass<TAMDFare>();
  RegisterSectionClass<TAMDTaxSection>();
  RegisterSectionClass<TAMDNettFare>();
  RegisterSectionClass<TAMDNettTaxData>();
  RegisterSectionClass<TAMDSellingFare>();
  RegisterSectionClass<TAMDSellingTaxData>();
  RegisterSectionClass<TAMDFareCommission>();
  RegisterSectionClass<TAMDPaxIdentification>();
  RegisterSectionClass<TAMDOriginalIssue>();
  RegisterSectionClass<TAMDTaxData>();
  RegisterSectionClass<TAMDFormOfPayment>();
  RegisterSectionClass<TAMDRemark>();
  RegisterSectionClass<TAMDAccountingInformationRemark>();
  RegisterSectionClass<TAMDRIFRemark>();
  RegisterSectionClass<TAMDRMRemark>();
  RegisterSectionClass<TAMDTourCode>();
  RegisterSectionClass<TAMDSSR>();
}

// ---- the extractor ----

void TAMDPNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  const int64_t start = stream.Position();
  char head[14];
  const std::size_t got = stream.Read(head, sizeof head);
  stream.SetPosition(start);
  const char separator = AMDSeparatorOf(std::string_view(head, got));

  common::TTextStreamWrapper reader(stream);
  bool locatorFound = false, datesFound = false;
  while (!(locatorFound && datesFound) && stream.Position() < stream.Size() - 2) {
    const std::string line = reader.ReadLine();
    if (line.compare(0, 3, "AMD") == 0) {
      reader.SkipLine();
      reader.Skip(6);
      SetPNRLocator(common::Trim(reader.ReadString(6)));
      locatorFound = true;
    } else if (line.compare(0, 2, "D-") == 0) {
      // As the reader splits it: to the first separator (the PNR creation
      // date), to the second, and the rest (the file's date).
      const std::string text = common::Trim(common::CopyFrom(line, 3));
      const std::size_t first = text.find(separator);
      if (first == std::string::npos) continue;
      const std::size_t second = text.find(separator, first + 1);
      crs::TCRSDateFieldYYMMDD created;
      created.SetRawStr(common::Trim(text.substr(0, first)));
      crs::TCRSDateFieldYYMMDD fileDate;
      if (second != std::string::npos) fileDate.SetRawStr(common::Trim(text.substr(second + 1)));
      SetPNRCreationDateTime(created.AsDate());
      SetFileModifiedDateTime(fileDate.AsDate());
      datesFound = true;
    }
  }
  if (!locatorFound) throw crs::EAttributeExtractorMissingDataError("Unable to determine PNR");
}

void RegisterAMDReader() { crs::TCrsFileFactory::RegisterReader<TAMDReader>(); }

}  // namespace kestrin::readers
