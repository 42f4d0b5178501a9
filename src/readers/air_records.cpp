/*
 * Reads the AIR record lines into section objects. Most records declare a layout through
 * KESTRIN_PROPERTIES: fixed-width, delimited-field, rest-of-line and skip steps that LoadLayout
 * applies to the file, with p.Call and p.CallToLineEnd hooks that read the irregular parts by
 * hand. Each hook starts wherever the step before it left the file position, so the order of the
 * steps in a layout is part of the format. The association records read differently: they split
 * the rest of the line at the separator, hand the first item to TakeValue and turn the "S" and "P"
 * items into segment and passenger number lists.
 */
#include "readers/air_records.h"

#include <string>
#include <utility>

#include "text/text_routines.h"
#include "text/text_search.h"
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

}  // namespace

// Moves the front item out and erases it, so the next call sees the following item. An empty list
// gives an empty string and front() is never touched. For example, {"X", "S1"} gives "X" and
// leaves {"S1"}.
std::string TakeFirstItem(TStringList& items) {
  if (items.empty()) return {};
  std::string first = std::move(items.front());
  items.erase(items.begin());
  return first;
}

// ---- header records ----

TAMDAIRHeader::TAMDAIRHeader(crs::TCRSFile& file, const std::string& label) : TAMDSection(file, label) {
  // Only the direction set here lasts: ReadSectionLine resets the pivot to the file's date and
  // time, keeping this direction, before it stores the void date text.
  voidDate_.SetPivot(crs::TPivotDirection::OnOrBefore, 0);
}

// The block header is one line read left to right. Each Skip passes over a character that carries
// no value, and the final Rest takes whatever is left of the line as the block count.
KESTRIN_PROPERTIES(TAMDBLKHeader) {
  using C = TAMDBLKHeader;
  p.Skip(3);  // "AIR": the section keeps the label it was made with
  p.Skip(1);
  p.String("MessageTag", &C::messageTag_).FixedRaw(3);
  p.Integer("VersionNumber", &C::versionNumber_).Fixed(3);
  p.Skip(1);
  p.String("OptionNumber", &C::optionNumber_).FixedRaw(2);
  p.Skip(1);
  // True only when the field reads "T"; any other text, blank included, leaves it false.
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

// The header spans several lines, and each starts after SkipBlankLines. SectionNumber through
// VoidAgentSine, and BOTerminalID through DestinationType, are declared without widths and are
// filled by the CallToLineEnd hook that closes their line.
KESTRIN_PROPERTIES(TAMDAIRHeader) {
  using C = TAMDAIRHeader;
  p.Call(&C::SkipBlankLines);
  p.Skip(3);
  // A single raw character, true only for "R".
  p.Boolean("RetransmitIndicator", &C::retransmitIndicator_).FixedRaw(1).TrueIf("R");
  p.Integer("DayOfMonth", &C::dayOfMonth_).Fixed(2);
  p.String("SequenceNumber", &C::sequenceNumber_).FixedRaw(8);
  p.Integer("SectionNumber", &C::sectionNumber_);
  p.Integer("TotalNumber", &C::totalNumber_);
  p.String("ActionTag", &C::actionTag_);
  p.Object("VoidDate", &C::voidDate_);
  p.String("VoidAgentSine", &C::voidAgentSine_);
  p.CallToLineEnd(&C::ReadSectionLine);
  p.Call(&C::SkipBlankLines);
  p.String("NetworkID", &C::networkID_).FixedRaw(2);
  p.String("TerminalID", &C::terminalID_).Field();
  p.String("BONetworkID", &C::boNetworkID_).FixedRaw(2);
  p.String("BOTerminalID", &C::boTerminalID_);
  p.String("BODestination", &C::boDestination_);
  p.String("DestinationType", &C::destinationType_);
  p.CallToLineEnd(&C::ReadBackOfficeItems);
  p.Call(&C::SkipBlankLines);
  p.String("AMDCityID", &C::amdCityID_).FixedRaw(3);
  p.String("AirlineCode", &C::airlineCode_).Fixed(3);
  p.String("PNR", &C::pnr_).Fixed(6);
  p.Integer("PNREnvelopeNumber", &C::pnrEnvelopeNumber_).Field();
  p.Integer("PNRPassengers", &C::pnrPassengers_).Fixed(2);
  p.Integer("AIRPassengers", &C::airPassengers_).Fixed(2);
  p.Boolean("NonHomogeneousPNRIndicator", &C::nonHomogeneousPNRIndicator_).Field().TrueIf("N");
  p.String("BookingOfficeID", &C::bookingOfficeID_).Field();
  p.String("BookingAgencyIATA", &C::bookingAgencyIATA_).Field();
  // These two fields are read only when AfterV205 allows. Otherwise the current owner fields
  // follow directly after the booking agency IATA.
  p.String("PNRFirstOwnerOfficeID", &C::pnrFirstOwnerOfficeID_).Field().When(&AfterV205);
  p.String("PNRFirstOwnerIATA", &C::pnrFirstOwnerIATA_).Field().When(&AfterV205);
  p.String("PNRCurrentOwnerOfficeID", &C::pnrCurrentOwnerOfficeID_).Field();
  p.String("PNRCurrentOwnerIATA", &C::pnrCurrentOwnerIATA_).Field();
  p.String("TicketingOfficeID", &C::ticketingOfficeID_).Field();
  p.String("TicketingAgencyIATA", &C::ticketingAgencyIATA_).Field();
  p.String("TicketingSubdivisionID", &C::ticketingSubdivisionID_).Field();
  p.String("TicketingCouponID", &C::ticketingCouponID_).Field();
  // Four sites of four fields each, read in order as delimited fields.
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
  // The ERSP and the national system codes are set by ReadNationalSystemCodes from the rest of the
  // line, not by these declarations.
  p.String("BookingAgencyERSP", &C::bookingAgencyERSP_);
  p.Object("NationalSystemCodes", &C::nationalSystemCodes_);
  p.CallToLineEnd(&C::ReadNationalSystemCodes);
}

// Looks ahead without consuming, so a line with content is left whole for the next step.
void TAMDAIRHeader::SkipBlankLines(crs::TPersistent& object) {
  crs::TCRSFile& file = static_cast<TAMDAIRHeader&>(object).File();
  for (;;) {
    // The line ahead up to its end (the text's lines end with CR LF).
    const std::string_view ahead = file.PeekText(file.ReadEnd() - file.GetPosition());
    const std::size_t end = ahead.find('\r');
    // With no CR ahead, the line is the file's last and is kept. Otherwise the line is blank only
    // if its first non-space character is the CR. "  \r" has its first non-space at 2 and its CR
    // at 2, so it is skipped. "  A\r" stops, because 2 < 3. A bare "\r" is skipped too.
    if (end == std::string_view::npos || ahead.find_first_not_of(' ') < end) return;
    file.SkipLine();
  }
}

// The line's items are the section numbers, then optionally the action tag with the void date,
// then the void agent sine.
void TAMDAIRHeader::ReadSectionLine(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAIRHeader&>(object);
  TStringList items = self.ReadLineFields();
  // A line that starts with the separator yields an empty first item, which is dropped so the
  // numbers are always items[0].
  if (!items.empty() && items.front().empty()) items.erase(items.begin());
  if (items.empty()) return;
  const std::string& numbers = items[0];
  // "3/5" gives section 3 of 5; "5" gives section 0 and total 5. Each part goes through
  // StrToIntOrZero.
  if (const std::size_t slash = numbers.find('/'); slash != std::string::npos) {
    self.sectionNumber_ = common::StrToIntOrZero(numbers.substr(0, slash));
    self.totalNumber_ = common::StrToIntOrZero(numbers.substr(slash + 1));
  } else {
    self.sectionNumber_ = 0;
    self.totalNumber_ = common::StrToIntOrZero(numbers);
  }
  // The action tag and void date are taken only when at least three items remain. The tag is the
  // first four characters of the second item, and the date is positions 5 to 9 of that item as
  // CopyRange counts them.
  if (items.size() > 2) {
    self.actionTag_ = common::LeftStr(items[1], 4);
    // The pivot must be set before SetRawStr so the day-and-month date is placed relative to the
    // file's own date.
    self.voidDate_.SetPivot(self.voidDate_.PivotDirection(), self.File().GetFileDateTime());
    self.voidDate_.SetRawStr(common::CopyRange(items[1], 5, 9));
    self.voidAgentSine_ = items[2];
  }
}

// The back-office line must have at least one item, or loading the header fails with an
// ECRSException.
void TAMDAIRHeader::ReadBackOfficeItems(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAIRHeader&>(object);
  TStringList items = self.ReadLineFields();
  if (items.empty()) throw crs::ECRSException("The AIR header has no back-office terminal");
  AssignItems(self, items, {"BOTerminalID"});
  // Destination and type are assigned only when three or more items are present. The first item is
  // dropped so they come from the second and third.
  if (items.size() > 2) {
    items.erase(items.begin());
    AssignItems(self, items, {"BODestination", "DestinationType"});
  }
}

// An optional eight-character ERSP comes first, and each remaining non-empty item becomes one
// marker and data record.
void TAMDAIRHeader::ReadNationalSystemCodes(crs::TPersistent& object) {
  auto& self = static_cast<TAMDAIRHeader&>(object);
  TStringList items = self.ReadLineFields();
  if (items.empty()) return;
  // Only a first item of exactly eight characters is treated as the ERSP; it is trimmed and
  // removed so the loop does not see it.
  if (items.front().size() == 8) self.bookingAgencyERSP_ = common::Trim(TakeFirstItem(items));
  for (const std::string& item : items) {
    if (item.empty()) continue;
    crs::TCRSDataRecord& record = self.nationalSystemCodes_.Add();
    // The marker is positions 1 to 3 and the data everything from position 4, both trimmed.
    record.SetMarker(common::Trim(common::CopyRange(item, 1, 3)));
    record.SetData(common::Trim(common::CopyFrom(item, 4)));
  }
}

KESTRIN_PROPERTIES(TAMDValidatingCarrierAirlineNumericCode) {
  using C = TAMDValidatingCarrierAirlineNumericCode;
  p.String("NumericCode", &C::numericCode_);
  p.Char("CheckDigit", &C::checkDigit_);
}

// Both values are reset first, so a short text never keeps an old decode. Fewer than three
// characters leaves the code empty and the digit blank. "1251" gives code "125" and check digit
// '1'.
void TAMDValidatingCarrierAirlineNumericCode::Decode() {
  numericCode_.clear();
  checkDigit_ = ' ';
  if (rawStr_.size() < 3) return;
  numericCode_ = rawStr_.substr(0, 3);
  if (rawStr_.size() >= 4) checkDigit_ = Carried(rawStr_[3]);
}

// Reads in exactly the order SaveToStream writes: the base data, one byte for the check digit,
// then the numeric code.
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

// The airline name is a delimited field and the code three raw characters. The rest of the line
// goes to the numeric code object, which decodes it.
KESTRIN_PROPERTIES(TAMDValidatingCarrier) {
  using C = TAMDValidatingCarrier;
  p.String("TicketingAirlineName", &C::ticketingAirlineName_).Field();
  p.String("AirlineCode", &C::airlineCode_).FixedRaw(3);
  p.Object("AirlineNumericCode", &C::airlineNumericCode_).Rest();
}

KESTRIN_PROPERTIES(TAMDTicketingInput) { p.String("Entry", &TAMDTicketingInput::entry_).Rest(); }

// Four raw characters of carrier code, one indicator, one skipped character; the sines and codes
// after that are read by ReadSinesAndCodes.
KESTRIN_PROPERTIES(TAMDServicingCarrier) {
  using C = TAMDServicingCarrier;
  p.String("ServicingCarrierCode", &C::servicingCarrierCode_).FixedRaw(4);
  p.Char("TicketingIndicator", &C::ticketingIndicator_).Fixed(1);
  p.Skip(1);
  p.String("OrignalBookingAgentSine", &C::orignalBookingAgentSine_);
  p.String("TicketingAgentSine", &C::ticketingAgentSine_);
  p.Char("PricingCode", &C::pricingCode_);
  p.Char("FareCalculationIndicator", &C::fareCalculationIndicator_);
  p.Call(&C::ReadSinesAndCodes);
}

void TAMDServicingCarrier::ReadSinesAndCodes(crs::TPersistent& object) {
  auto& self = static_cast<TAMDServicingCarrier&>(object);
  self.ReadUpTo(self.orignalBookingAgentSine_, "-");
  self.ReadUpTo(self.ticketingAgentSine_, "-");
  // The pricing code is kept only when the text before the next "-" is exactly one character, so
  // "N" gives 'N' and "NX" leaves a blank.
  const TLineText pricing = self.ReadInLine("-");
  self.pricingCode_ = pricing.text.size() == 1 ? Carried(pricing.text[0]) : ' ';
  // When no "-" follows on the line, the position is held at the line end so the indicator is read
  // from the same line.
  if (!pricing.found) self.StopAtLineEnd("-");
  const std::string rest = self.File().ReadLine();
  // The indicator, like the pricing code, is kept only when what remains of the line is one
  // character.
  self.fareCalculationIndicator_ = rest.size() == 1 ? Carried(rest[0]) : ' ';
}

// ---- tickets and names ----

KESTRIN_PROPERTIES(TAMDPNRDate) {
  using C = TAMDPNRDate;
  p.Object("PNRCreationDate", &C::pnrCreationDate_).Field();
  p.Object("PNRChangeDate", &C::pnrChangeDate_).Field();
  // Trimmed as the fields before it: blanks that end the line carry nothing
  // (a file may lose them on the way), and the extractor reads the same.
  p.Object("AIRCreationDate", &C::airCreationDate_).Rest();
}

KESTRIN_PROPERTIES(TAMDSalesIndicator) {
  using C = TAMDSalesIndicator;
  p.String("InternationalSelfSaleIndicator", &C::selfSale_).Field();
  p.String("InternationalSalesIndicator", &C::sales_).Field();
  p.String("OriginDestination", &C::originDestination_).Field();
  // Unlike the fields before it, the country code keeps its blanks.
  p.String("ISOCountryCode", &C::isoCountryCode_).Rest().KeepBlanks();
}

KESTRIN_PROPERTIES(TAMDTicketBase) {
  using C = TAMDTicketBase;
  // The type is one fixed character; the code, numbers and free text are filled by ReadNumbers.
  p.Char("TicketType", &C::ticketType_).Fixed(1);
  p.String("NumericAirlineCode", &C::numericAirlineCode_);
  p.String("TicketNumber", &C::ticketNumber_);
  p.String("ConjunctiveTicketNumber", &C::conjunctiveTicketNumber_);
  p.String("FreeText", &C::freeText_);
  p.Call(&C::ReadNumbers);
}

void TAMDTicketBase::ReadNumbers(crs::TPersistent& object) {
  auto& self = static_cast<TAMDTicketBase&>(object);
  // The code is read up to "-" with its blanks kept; the numbers follow on the same line.
  self.ReadUpTo(self.numericAirlineCode_, "-", 1, TBlanks::Keep);
  // The tokens end at "#", "-", "/" or "@"; the line's end ends the last one
  // (also at the end of the file, where no line end follows).
  const std::string line = self.File().ReadLine();
  // The lambda cuts the next token at the first delimiter from `from` and returns false when the
  // line has no more delimiters. Its token is then the rest of the line. For example,
  // "1234567890-91/TEXT" gives ticket "1234567890", conjunctive "91" and free text "TEXT". A line
  // with no delimiter sets only the ticket number.
  std::size_t from = 0;
  auto nextToken = [&](std::string& token) {
    const std::size_t at = line.find_first_of("#-/@", from);
    token = line.substr(from, at == std::string::npos ? std::string::npos : at - from);
    // Past the line's end means the search is over; the callers return then, before `from` is used
    // again.
    from = at == std::string::npos ? line.size() + 1 : at + 1;
    return at != std::string::npos;
  };
  if (!nextToken(self.ticketNumber_)) return;
  if (!nextToken(self.conjunctiveTicketNumber_)) return;
  self.freeText_ = line.substr(from);
}

// Starts with a plain passenger details object owned through unique_ptr. TAMDGroupName replaces it
// with its own kind.
TAMDNameBase::TAMDNameBase(crs::TCRSFile& file, const std::string& label)
    : TAMDSection(file, label), passengerName_(std::make_unique<crs::TCRSPaxDetails>(this)) {}

// NameTheGroup must come after GroupName is read, since it hands that text to the passenger name.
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
  // Exactly two characters are consumed whatever they hold. " 5" is trimmed to "5" and gives 5;
  // text that does not parse throws EConvertError and stops the load.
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
  // An empty text leaves the name untouched; otherwise the whole text becomes the surname through
  // AssignText.
  if (Unformatted().empty()) return false;
  AssignText(*this, "Surname", Unformatted(), false);
  return true;
}

TAMDGroupName::TAMDGroupName(crs::TCRSFile& file, const std::string& label) : TAMDNameBase(file, label) {
  // Assigning the unique_ptr destroys the plain object the base constructor made, so Extract
  // dispatches to the group version.
  passengerName_ = std::make_unique<TAMDGroupPassengerName>(this);
}

void TAMDGroupName::NameTheGroup(crs::TPersistent& object) {
  auto& self = static_cast<TAMDGroupName&>(object);
  // The group name goes through CarriedText before Extract, which takes the surname from it.
  self.passengerName_->SetUnformatted(CarriedText(self.groupName_));
  self.passengerName_->Extract();
}

// The GC number is a delimited field and the PNR passenger number two digits; the rest of the line
// goes to ReadNameItems.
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
  // The first item is the name with its parenthesised parts, then CR data, phone data and the two
  // profile locators, in that order.
  TStringList items = self.ReadLineFields();
  if (items.empty()) return;
  const std::string name = TakeFirstItem(items);
  const std::size_t open1 = name.find('(');
  // Everything before the first "(" is the name; without a "(" the whole item is. For example,
  // "SMITH/ANNA MRS(ADT)(ID123)" gives name "SMITH/ANNA MRS", type "ADT" and ID "123".
  self.passengerName_->SetUnformatted(CarriedText(name.substr(0, open1)));
  // Up to two texts in parentheses: a passenger type, or "ID" and an identity number.
  auto take = [&](std::size_t open, std::size_t close) {
    // A pair counts only when both parentheses exist and enclose at least two characters.
    if (open == std::string::npos || close == std::string::npos || close < open + 3) return false;
    const std::string text = name.substr(open + 1, close - open - 1);
    if (text.size() > 2) {
      if (text.compare(0, 2, "ID") == 0) self.idNumber_ = text.substr(2);
      else self.passengerType_ = text;
    }
    return true;
  };
  const std::size_t close1 = name.find(')');
  // The second pair is searched for only after the first pair was taken, and only after its
  // parentheses.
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
    // A piece starting "E-PAX*" wins over any plain "E-" piece, whichever comes first in the text.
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
  // The record writes "@" as two backslashes.
  std::string address;
  address.reserve(email.size());
  // Each pair of backslashes becomes one "@", so "A\\B" gives "A@B"; a lone backslash is kept.
  // With no e-mail piece the address is empty and still passed to SetEmail.
  for (std::size_t i = 0; i < email.size(); ++i) {
    const bool pair = email[i] == '\\' && i + 1 < email.size() && email[i + 1] == '\\';
    address += pair ? '@' : email[i];
    if (pair) ++i;
  }
  passengerName_->SetEmail(address);
}

// ---- records with associations ----

KESTRIN_PROPERTIES(TAMDSegmentPassengerAssociation) {
  using C = TAMDSegmentPassengerAssociation;
  p.Object("SegmentAssociation", &C::segmentAssociation_);
  p.Object("PaxAssociation", &C::paxAssociation_);
}

void TAMDSegmentPassengerAssociation::LoadData() {
  // Reads the rest of the line untrimmed. In this base class TakeValue takes nothing, so every
  // item is parsed as an association.
  TStringList items = SplitAMDFields(File().ReadLine(), Separator());
  TakeValue(items);
  ParseAssociations(items);
}

void TAMDSegmentPassengerAssociation::ParseAssociations(TStringList& items) {
  for (const std::string& item : items) {
    // Items shorter than two characters, and items starting with neither "S" nor "P", are ignored;
    // "S1,3" fills the segment list and "P2" the passenger list.
    if (item.size() < 2) continue;
    if (item[0] == 'S') ParseNumberList(segmentAssociation_, std::string_view(item).substr(1));
    else if (item[0] == 'P') ParseNumberList(paxAssociation_, std::string_view(item).substr(1));
  }
  items.clear();
}

KESTRIN_PROPERTIES(TAMDRemark) { p.String("RemarkText", &TAMDRemark::remarkText_); }

void TAMDRemark::TakeValue(TStringList& items) { remarkText_ = TakeFirstItem(items); }

KESTRIN_PROPERTIES(TAMDRMRemark) { p.Char("RemarkType", &TAMDRMRemark::remarkType_); }

// The type character is consumed before the line is split, so it never becomes part of the remark
// text.
void TAMDRMRemark::LoadData() {
  remarkType_ = Carried(File().ReadChar());
  TAMDRemark::LoadData();
}

KESTRIN_PROPERTIES(TAMDRIFRemark) {}

KESTRIN_PROPERTIES(TAMDTourCode) { p.String("TourCode", &TAMDTourCode::value_); }
KESTRIN_PROPERTIES(TAMDFareCommission) { p.String("FareCommission", &TAMDFareCommission::value_); }

KESTRIN_PROPERTIES(TAMDPaxIdentification) {
  using C = TAMDPaxIdentification;
  p.String("SourceStr", &C::sourceStr_);  // read back too, so a reloaded booking writes the same
  p.String("FormOfIdentificationType", &C::formOfIdentificationType_);
  p.String("FormOfIdentificationValue", &C::formOfIdentificationValue_);
  p.String("CarrierCode", &C::carrierCode_);
}

// The base LoadData must run first, since it fills sourceStr_ with the first item. The three
// fields are fixed positions of that text as CopyRange counts them.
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

// Fills the fields only when the text has at least three "/" parts and the third is longer than 14
// characters; otherwise they stay empty.
void TAMDOriginalIssue::LoadData() {
  TAMDSegmentPassengerAssociation::LoadData();
  TStringList parts;
  common::SplitChar(sourceStr_, '/', parts, true);
  if (parts.size() < 3 || parts[2].size() <= 14) return;
  // The airline and ticket numbers are positions 1 to 3 and 5 to 14 of the whole text, and the
  // coupons are whatever follows the first "E" of the third part.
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

// Every item, not only the first, is checked against the four markers. "ANX1" sets the account
// number to "X1", and a later item with the same marker overwrites it. A bare "AN" has nothing
// after its marker, so it stays in the list for ParseAssociations.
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
    // erase returns the next item, so the iterator only advances when nothing was removed.
    it = taken ? items.erase(it) : it + 1;
  }
}

KESTRIN_PROPERTIES(TAMDSSR) {
  using C = TAMDSSR;
  // Each ExpectBlank consumes one character and throws "Invalid SSR" unless it is a blank, so the
  // code and airline are checked to sit at their columns.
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
  // With a "/", the rest starts after it. Without one, the status ends at the separator and the
  // rest starts at the separator itself.
  std::size_t end = line.find('/');
  std::size_t restFrom = end == std::string::npos ? std::string::npos : end + 1;
  if (end == std::string::npos) {
    end = line.find(self.Separator());
    restFrom = end;
  }
  const std::string status = line.substr(0, end);
  const std::string rest = restFrom == std::string::npos ? std::string() : line.substr(restFrom);
  // "HK1" gives status "HK" and 1 in party. A status under two characters leaves both unset, and
  // digits that do not parse throw EConvertError.
  if (status.size() >= 2) {
    self.statusCode_ = status.substr(0, 2);
    if (status.size() > 2) {
      auto number = platform::TryStrToInt(status.substr(2));
      if (!number) throw platform::EConvertError("'" + status.substr(2) + "' is not a valid integer value");
      self.numberInParty_ = static_cast<int32_t>(*number);
    }
  }
  // Only a rest containing the separator is split. Its first item becomes the free text and the
  // others go to ParseAssociations; otherwise the whole rest is free text.
  if (rest.find(self.Separator()) != std::string::npos) {
    TStringList items = SplitAMDFields(rest, self.Separator());
    self.freeText_ = TakeFirstItem(items);
    self.ParseAssociations(items);
  } else {
    self.freeText_ = rest;
  }
}

}  // namespace kestrin::readers
