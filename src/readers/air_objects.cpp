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

// ---- record base ----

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

void TAMDServicingCarrier::ReadCodes(crs::TPersistent& object) {
  auto& self = static_cast<TAMDServicingCarrier&>(object);
  const std::string pricing = self.File().ReadUntilCount("-", 1);
  self.pricingCode_ = pricing.size() == 1 ? Carried(pricing[0]) : ' ';
  const std::string rest = self.File().ReadLine();
  self.fareCalculationIndicator_ = rest.size() == 1 ? Carried(rest[0]) : ' ';
}

// ---- tickets and names ----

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

void TAMDGroupName::ReadTotal(crs::TPersistent& object) {
  auto& self = static_cast<TAMDGroupName&>(object);
  const std::string text = common::Trim(self.File().ReadString(2));
  auto value = platform::TryStrToInt(text);
  if (!value) throw platform::EConvertError("'" + text + "' is not a valid integer value");
  self.totalNumberInGroup_ = static_cast<int32_t>(*value);
}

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

void TAMDRemark::TakeValue(TStringList& items) { remarkText_ = TakeFirstItem(items); }

void TAMDRMRemark::LoadData() {
  remarkType_ = Carried(File().ReadChar());
  TAMDRemark::LoadData();
}

void TAMDPaxIdentification::LoadData() {
  TAMDSegmentPassengerAssociation::LoadData();
  carrierCode_ = common::CopyRange(sourceStr_, 2, 4);
  formOfIdentificationType_ = common::CopyRange(sourceStr_, 11, 12);
  formOfIdentificationValue_ = common::CopyRange(sourceStr_, 13, 112);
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

void TAMDAirSegment::ResolveDates() {
  Resolve(departureDate_, PivotDate());
  Resolve(arrivalDate_, PivotDate());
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

void TAMDUnticketedAir::ReadModificationFlag() {
  if (AfterV205(*this)) modificationIndicator_ = ReadFlag();
}

void TAMDUnticketedAir::ReadTail(crs::TPersistent& object) {
  auto& self = static_cast<TAMDUnticketedAir&>(object);
  AssignItems(self, self.ReadLineFields(),
              {"TourSegmentTag", "TicketedMileage", "FlownTag", "OriginCountryCode", "DestinationCountryCode"});
}

void TAMDUnticketedSegment::ReadModificationFlag() {
  if (AfterV205(*this)) modificationIndicator_ = ReadFlag();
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

void TAMDHotel::ResolveDates() {
  Resolve(inDate_, PivotDate());
  Resolve(outDate_, inDate_.AsDate());
}

TAMDManualHotel::TAMDManualHotel(crs::TCRSFile& file, const std::string& label) : TAMDHotel(file, label) {
  freeFlow_.SetDelimiter('/');
  freeFlow_.SetRemarkDelimiter('-');
}

void TAMDManualHotel::SplitFreeFlow(crs::TPersistent& object) {
  static_cast<TAMDManualHotel&>(object).freeFlow_.SplitRawStr();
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

void TAMDCar::ResolveDates() {
  Resolve(pickUpDate_, PivotDate());
  Resolve(dropOffDate_, pickUpDate_.AsDate());
}

TAMDAutomatedCar::TAMDAutomatedCar(crs::TCRSFile& file, const std::string& label)
    : TAMDCar(file, label), guaranteeMethod_(this), surchargeInfo_(this), coverageInfo_(this) {}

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

std::unique_ptr<common::ThvStreamableCollectionItem> TAMDFareTaxFields::CreateItem() {
  if (fare_) return std::make_unique<TAMDFareTaxField_Fare>();
  return std::make_unique<TAMDFareTaxField_Tax>();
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

void TAMDIssueSection::TakeIssueIdentifier(std::string_view item) {
  if (!item.empty()) issueIdentifier_ = Carried(item[0]);
}

TAMDTaxSection::TAMDTaxSection(crs::TCRSFile& file, const std::string& label, bool fare)
    : TAMDIssueSection(file, label), taxFields_(fare) {}

void TAMDTaxSection::AddTaxField(std::string_view item) { taxFields_.Add().Decode(item); }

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

void TAMDTaxData::LoadData() {
  const TStringList items = SplitAMDFields(common::Trim(File().ReadLine()), Separator());
  if (items.empty()) return;
  TakeIssueIdentifier(items[0]);
  for (std::size_t i = 1; i < items.size(); ++i)
    if (!common::Trim(items[i]).empty()) AddTaxField(items[i]);
}

void TAMDTaxPreformatted::LoadData() {
  TStringList pieces;
  common::SplitChar(File().ReadLine(), Separator(), pieces, false);
  for (const std::string& piece : pieces)
    if (piece.size() == 15) taxFields_.Add().Decode(piece);
}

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
