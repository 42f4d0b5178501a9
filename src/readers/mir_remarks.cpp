/*
 * Loads the MIR sections A12 to A16, A21 to A23, A29 and A30 into their record objects. Most types
 * declare a fixed-width layout with KESTRIN_PROPERTIES, and their LoadData hands it to
 * crs::LoadFixedLayout; the entries are listed in reading order, and each p.Call step runs its own
 * code at its place in that order. Auxiliary segments then read keyed optional lines through
 * LoadOptionalLines. Hotels go on to derive their name, guarantee, free-form items and address
 * lines from those lines in a fixed order. The refund reads its key lines one line at a time under
 * TLineBoundReads and stops at the next record's label, leaving that record for its own reader.
 */
#include "readers/mir_remarks.h"

#include <algorithm>
#include <string>

#include "crs/layout_loaders.h"
#include "crs/twpnr.h"
#include "platform/ascii_text.h"
#include "platform/format.h"
#include "readers/mir_reading.h"
#include "text/text_dates.h"
#include "text/text_routines.h"
#include "text/text_search.h"

namespace kestrin::readers {
namespace {

using crs::TCRSFile;
using crs::TextTWPNRKeeps;
using mir_reading::Flag;
using mir_reading::RecordFollows;
using mir_reading::Remaining;
using mir_reading::Trimmed;

// An integer text that must convert (a layout conversion of any section).
template <class C>
std::string StrictInteger(crs::TCRSFile&, const C&, std::string_view text) {
  // The value is converted and then printed back, so the property text comes out in canonical
  // form: " 007" becomes "7". A text that does not convert raises EConvertError and does not fall
  // back to 0 the way IntegerOr0 does.
  const std::string trimmed = Trimmed(text);
  if (auto value = platform::TryStrToInt(trimmed)) return std::to_string(*value);
  throw platform::EConvertError("'" + trimmed + "' is not a valid integer value");
}

// Reads bound to their line while it lives (what a line cut short missed
// is not kept); the bound the file had is restored.
class TLineBoundReads {
 public:
  // The constructor saves the file's bound before switching it on, and the destructor puts the
  // saved value back, also when a read throws.
  explicit TLineBoundReads(TCRSFile& file) : file_(file), was_(file.LineBound()) { file_.SetLineBound(true); }
  ~TLineBoundReads() { file_.SetLineBound(was_); }
  // Copying is deleted so the saved bound is restored by one object, once.
  TLineBoundReads(const TLineBoundReads&) = delete;
  TLineBoundReads& operator=(const TLineBoundReads&) = delete;

 private:
  TCRSFile& file_;
  // The line bound that was in force before this object; the destructor restores it.
  bool was_;
};

// The keys of a refund's key lines.
bool IsRefundKey(std::string_view text) {
  // "TI:" and "IT:" are in the list although ReadKeyLines handles them before it asks.
  // PassSecondLine uses the whole list to tell a key line from a plain second line.
  for (std::string_view key : {"TI:", "OD:", "BF:", "IT:", "AU:", "CR:", "PF:", "RA:"})
    if (text == key) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// A12 and A13

KESTRIN_PROPERTIES(TMIRPhoneData) {
  // Three characters of city code and two of location type come first, then the rest of the line
  // as phone data.
  p.String("CityCode", &TMIRPhoneData::cityCode_).Fixed(3).KeepBlanks();
  p.String("LocationType", &TMIRPhoneData::locationType_).Fixed(2);
  p.String("PhoneData", &TMIRPhoneData::phoneData_).Rest().KeepBlanks();
}

// Like the other one-line loaders here, it only hands the layout to LoadFixedLayout.
void TMIRPhoneData::LoadData() { crs::LoadFixedLayout(File(), *this); }

KESTRIN_PROPERTIES(TMIRAddressData) {
  p.String("AddressType", &TMIRAddressData::addressType_).Fixed(2).KeepBlanks();
  p.String("AddressData", &TMIRAddressData::addressData_).Rest().KeepBlanks();
}

void TMIRAddressData::LoadData() { crs::LoadFixedLayout(File(), *this); }

// ---------------------------------------------------------------------------
// A14 and A15

KESTRIN_PROPERTIES(TMIRTicketRemark) { p.String("Remarks", &TMIRTicketRemark::remarks_).Rest().KeepBlanks(); }

void TMIRTicketRemark::LoadData() { crs::LoadFixedLayout(File(), *this); }

KESTRIN_PROPERTIES(TMIRThirdPartyRemark) {
  // Only the text up to the first "#" is read, into the software owner.
  p.String("SoftwareOwner", &TMIRThirdPartyRemark::softwareOwner_).UpTo("#").KeepBlanks();
}

void TMIRThirdPartyRemark::LoadData() { crs::LoadFixedLayout(File(), *this); }

// Adds one record for each piece between separators, so n separators give n+1 records, empty
// pieces included: "A#B#" gives "A", "B" and "". The loop ends after the piece that has no
// separator after it.
void TMIRThirdPartyRemark::SplitData(const std::string& data, char separator, crs::TCRSDataRecords& list) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = data.find(separator, start);
    // When no separator follows, substr takes everything up to the end.
    list.Add().SetData(data.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

KESTRIN_PROPERTIES(TMIRTravelPortRailRemark) {
  using C = TMIRTravelPortRailRemark;
  p.String("TransactionNumber", &C::transactionNumber_).UpTo("#").KeepBlanks();
  // Through StrictInteger, a segment number that is not an integer raises EConvertError and stops
  // the load of this remark.
  p.Integer("RailSegmentNumber", &C::railSegmentNumber_).UpTo("#").Convert(&StrictInteger<C>);
  p.String("Code", &C::code_).UpTo("#").KeepBlanks();
  p.String("Data", &C::data_).Rest().KeepBlanks();
  p.Object("DataList", &C::dataList_);
  // The step comes after Data in the layout, so the split sees the whole rest of the line.
  p.Call(&C::SplitPieces);
}

// The object arrives as TPersistent, as p.Call steps get it, and is cast back to fill DataList
// with the "#" pieces of Data.
void TMIRTravelPortRailRemark::SplitPieces(crs::TPersistent& object) {
  auto& self = static_cast<TMIRTravelPortRailRemark&>(object);
  SplitData(self.data_, '#', self.dataList_);
}

KESTRIN_PROPERTIES(TMIRLOCORemark) {
  using C = TMIRLOCORemark;
  // The single character before the three-character code is passed over.
  p.Skip(1);
  p.String("Code", &C::code_).Fixed(3).KeepBlanks();
  p.String("Data", &C::data_).Rest().KeepBlanks();
  p.Object("DataList", &C::dataList_);
  p.Call(&C::SplitPieces);
}

void TMIRLOCORemark::SplitPieces(crs::TPersistent& object) {
  auto& self = static_cast<TMIRLOCORemark&>(object);
  // LOCO data is split at "/" instead of "#".
  SplitData(self.data_, '/', self.dataList_);
}

KESTRIN_PROPERTIES(TMIRAssociatedRemark) {
  // A two-digit segment number, then the remark text to the end of the line.
  p.Integer("SegmentNumber", &TMIRAssociatedRemark::segmentNumber_).Fixed(2);
  p.String("Remarks", &TMIRAssociatedRemark::remarks_).Rest().KeepBlanks();
}

void TMIRAssociatedRemark::LoadData() { crs::LoadFixedLayout(File(), *this); }

// ---------------------------------------------------------------------------
// A16

KESTRIN_PROPERTIES(TMIRAuxSegment) {
  // These entries carry no width. OptionalData and OptionalDataList are filled by AddOptionalData,
  // not by the fixed line.
  p.String("SegmentType", &TMIRAuxSegment::segmentType_);
  p.String("OptionalData", &TMIRAuxSegment::optionalData_);
  p.Object("OptionalDataList", &TMIRAuxSegment::optionalDataList_);
}

KESTRIN_PROPERTIES(TMIRUnassociatedSegment) {
  using C = TMIRUnassociatedSegment;
  p.String("SegmentDate", &C::segmentDate_).Fixed(5).KeepBlanks();
  p.String("CurrencyCode", &C::currencyCode_).Fixed(3).KeepBlanks();
  p.Currency("Amount", &C::amount_).Fixed(12);
  // The single character gives "Y" only when it is "-". Any other character, a blank included,
  // gives "N".
  p.Boolean("Recieved", &C::recieved_).Fixed(1).KeepBlanks().Convert(+[](crs::TCRSFile&, const C&, std::string_view t) {
    return Flag(t == "-");
  });
  p.String("FreeformData", &C::freeformData_).Rest().KeepBlanks();
}

// The first two characters are the itinerary number and the third is the segment type handed to
// TMIRAuxSegment: "01A" gives number 1 and type "A". A text of two characters or fewer gives an
// empty type.
TMIRUnassociatedSegment::TMIRUnassociatedSegment(crs::TCRSFile& file, std::string_view text, const std::string& label)
    : TMIRAuxSegment(file, std::string(text.size() > 2 ? text.substr(2, 1) : std::string_view()), label) {
  // min keeps substr inside a short text. A number that does not convert raises EConvertError, so
  // the segment is never built.
  const std::string number = Trimmed(text.substr(0, std::min<std::size_t>(2, text.size())));
  if (auto value = platform::TryStrToInt(number)) itineraryNumber_ = *value;
  else throw platform::EConvertError("'" + number + "' is not a valid integer value");
}

void TMIRUnassociatedSegment::LoadData() { crs::LoadFixedLayout(File(), *this); }

KESTRIN_PROPERTIES(TMIRAuxSegmentOpt) {
  using C = TMIRAuxSegmentOpt;
  // The keyed optional lines; the rest of a key's line is read with it.
  p.Integer("FFItineraryNumber", &C::ffItineraryNumber_).ScanKey("FF:", 2);
  // The fields after a key are read by LoadKeyAt when LoadOptionalLines meets that key.
  // FreeFormData has no width here and takes the rest of the key's line there.
  p.String("FFIndicator", &C::ffIndicator_).AfterKey(1).KeepBlanks();
  p.String("FreeFormData", &C::freeFormData_);
  p.Object("FreeFormDataList", &C::freeFormDataList_);
  p.Integer("CFItineraryNumber", &C::cfItineraryNumber_).ScanKey("CF:", 2);
  p.String("ConfirmationNumber", &C::confirmationNumber_);
  // The DP fields hang on the "DF:" key. After its 2-digit itinerary number come 12 characters of
  // accounting data, 3 of currency, 12 of amount and 1 for the received flag.
  p.Integer("DPItineraryNumber", &C::dpItineraryNumber_).ScanKey("DF:", 2);
  p.String("DPIndicator", &C::dpIndicator_).AfterKey(1).KeepBlanks();
  p.String("DPAccountingData", &C::dpAccountingData_).AfterKey(12).KeepBlanks();
  p.String("DPCurrency", &C::dpCurrency_).AfterKey(3).KeepBlanks();
  p.Currency("DPAmount", &C::dpAmount_).AfterKey(12);
  // The received flag reads as in the unassociated segment: "-" gives "Y".
  p.Boolean("DPRecieved", &C::dpRecieved_)
      .AfterKey(1)
      .KeepBlanks()
      .Convert(+[](crs::TCRSFile&, const C&, std::string_view t) { return Flag(t == "-"); });
  p.String("DPFreeForm", &C::dpFreeForm_);
  p.Integer("WItineraryNumber", &C::wItineraryNumber_).ScanKey("W-:", 2);
  p.String("WAddressPhone", &C::wAddressPhone_);
}

// Reads the lines after the segment's fixed line until a key it does not know. "OD-" and "O1-"
// lines go to AddOptionalData. The four keyed lines load their fields and store the rest of their
// line. Any other key stops the loop with the position back at that key.
void TMIRAuxSegmentOpt::LoadOptionalLines() {
  TCRSFile& file = File();
  // The property that takes the rest of each keyed line, and whether trimmed.
  const struct {
    const char* key;
    // The member that takes the rest of the line after the key's own fields.
    std::string TMIRAuxSegmentOpt::*rest;
    // Only the confirmation number is trimmed; the other rests keep their blanks.
    bool trimmed;
  } keyed[] = {
      {"FF:", &TMIRAuxSegmentOpt::freeFormData_, false},
      {"CF:", &TMIRAuxSegmentOpt::confirmationNumber_, true},
      {"DF:", &TMIRAuxSegmentOpt::dpFreeForm_, false},
      {"W-:", &TMIRAuxSegmentOpt::wAddressPhone_, false},
  };
  // The end of the text, or too little of it for a key, ends them too.
  while (Remaining(file) >= 3) {
    // An empty line, one that opens with a carriage return, ends the optional lines, and the
    // carriage return stays read.
    if (file.ReadChar() == '\r') return;
    // The line is not empty, so the character goes back and the key can be read whole.
    file.Back(1);
    const std::string key = file.ReadString(3);
    if (key == "OD-" || key == "O1-") {
      AddOptionalData(file.ReadLine());
      continue;
    }
    bool known = false;
    for (const auto& k : keyed) {
      if (key != k.key) continue;
      // The position goes back to the key itself before LoadKeyAt reads the key's fields.
      file.Back(3);
      crs::LoadKeyAt(file, *this, key);
      const std::string rest = file.ReadLine();
      // Through the pointer to member in the table, the rest goes to freeFormData_,
      // confirmationNumber_, dpFreeForm_ or wAddressPhone_.
      this->*k.rest = k.trimmed ? Trimmed(rest) : rest;
      known = true;
      break;
    }
    if (!known) {
      // The key belongs to whatever follows, so it is left unread for the next reader.
      file.Back(3);
      return;
    }
  }
}

void TMIRAuxSegmentOpt::AddOptionalData(std::string_view text) {
  // Without the control characters a TWPNR document leaves out, so that the
  // values taken from the records are the same when it is read back.
  const std::string data = common::StripLeadingChar(platform::TrimView(TextTWPNRKeeps(text)), '/');
  // Each optional line's text is joined to the earlier ones with "/", so ApplyOptionalData can
  // walk all of them as one text.
  if (!optionalData_.empty()) optionalData_ += '/';
  optionalData_ += data;
  // Fields at each "/" outside double quotes; "MARKER-DATA" when a "-" stands
  // inside the field, else data alone.
  int pos = 1;
  // The loop ends when NextToken leaves pos at 0. Empty fields are passed over and add no record.
  while (pos != 0) {
    std::string field;
    common::NextToken(data, "/", pos, field);
    if (field.empty()) continue;
    crs::TCRSDataRecord& record = optionalDataList_.Add();
    // The dash must stand after the first character and before the last. "H-GRAND" gives marker
    // "H" and data "GRAND", while "ABC-" and "-X" are kept whole as data.
    const std::size_t dash = field.find('-', 1);
    if (dash != std::string::npos && dash + 1 < field.size()) {
      // A field that opens with a dash, such as "-A-B", gets an empty marker and the data "A-B".
      const std::size_t first = field.find('-');
      record.SetMarker(field.substr(0, first));
      record.SetData(field.substr(first + 1));
    } else {
      record.SetData(field);
    }
  }
}

// Returns false only for an empty text, leaving details untouched. Otherwise the expiry defaults
// to month 1 of 2000 and is taken from "EXP" followed by four characters "MMYY". For
// "VI4111EXP0526", the expiry "0526" gives month 5, the year comes from ExpandYearText of "26",
// and the head is "VI4111".
bool ParseHotelGuarantee(std::string_view text, THotelGuaranteeDetails& details) {
  if (text.empty()) return false;
  details.ExpiryMonth = 1;
  details.ExpiryYear = 2000;
  std::string_view head = text;
  if (const std::size_t exp = text.find("EXP"); exp != std::string_view::npos) {
    const std::string_view expiry = text.substr(exp + 3);
    // An expiry of any other length keeps the defaults, but the head still ends at "EXP".
    if (expiry.size() == 4) {
      details.ExpiryYear = platform::TryStrToInt(common::ExpandYearText(expiry.substr(2, 2))).value_or(2000);
      // A month that is no number, or does not fit its byte, is 1.
      const auto month = platform::TryStrToInt(expiry.substr(0, 2));
      details.ExpiryMonth = month && *month >= 0 && *month <= 255 ? static_cast<uint8_t>(*month) : 1;
    }
    head = text.substr(0, exp);
  }
  const std::string_view code = head.substr(0, std::min<std::size_t>(2, head.size()));
  // When NumberKind rates the first two characters above 1, they are the card code and the rest of
  // the head is the card number ("VI" and "4111"). Otherwise the whole head is free text and the
  // card fields are cleared.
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

// A layout conversion: ParseDateText turns the fixed date text into a date, and DayText keeps its
// whole day number by casting off the fraction.
template <class C>
std::string DateOf(crs::TCRSFile&, const C&, std::string_view text) {
  return DayText(common::ParseDateText(text));
}

// A "DDMMM" day after reference: 0 when blank; a day that is no number raises.
std::string DayAfter(std::string_view text, platform::TDateTime reference) {
  // A blank departure or return stays "0", so no date is derived. DayMonthNear chooses the year of
  // "DDMMM" from the reference day under its kNearFuture rule.
  if (platform::TrimView(text).empty()) return "0";
  return DayText(common::DayMonthNear(text, common::kNearFuture, reference));
}

}  // namespace

KESTRIN_PROPERTIES(TMIRHotel) {
  using C = TMIRHotel;
  using F = crs::TCRSFile;
  // Type "A" reads the long line; type "7" leaves out its extra fields.
  p.DateTime("ArrivalDate", &C::arrivalDate_).Fixed(7).KeepBlanks().Convert(&DateOf<C>);
  // Stored through the setter. The getter PropertyNumber() gives the "P" optional record while the
  // field is empty.
  p.String("PropertyNumber", &C::PropertyNumber, &C::SetPropertyNumber).Fixed(6).When(&C::LongLine);
  p.String("HotelChain", &C::hotelChain_).Fixed(2);
  p.String("AlphaCity", &C::alphaCity_).Fixed(4);
  // Entries marked When(LongLine) are read only for type "A". For a short line LoadData then sets
  // the guest count to 1.
  p.Boolean("MultiLevelRate", &C::multiLevelRate_).Fixed(1).When(&C::LongLine);
  p.String("Status", &C::status_).Fixed(2).KeepBlanks();
  // The departure "DDMMM" is dated against the arrival read just before it, so the arrival must
  // stay ahead of it in the layout.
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
  // SkipLine ends the fixed line. The entries after it carry no width, and several of them are set
  // by ApplyOptionalData and ApplyGuarantee.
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

// A type "A" segment has the long line. Both the layout's When entries and LoadData ask this.
bool TMIRHotel::LongLine(const crs::TPersistent& object) {
  return static_cast<const TMIRHotel&>(object).SegmentType() == "A";
}

// The order of steps matters. The optional lines must be read before ApplyOptionalData uses their
// records. SplitFreeForm may then replace the property number with a "PCPOR" item. SplitAddress
// comes last because it asks HotelName(), which needs the "H" record and the name already set.
void TMIRHotel::LoadData() {
  crs::LoadFixedLayout(File(), *this);
  // A short line carries no guest count, so one guest is assumed.
  if (!LongLine(*this)) numPeople_ = 1;
  LoadOptionalLines();
  ApplyOptionalData();
  SplitFreeForm();
  SplitAddress();
}

// Gives the data of the optional record with this marker; data starts empty for the case where no
// record has it.
std::string TMIRHotel::RecordData(std::string_view marker) const {
  std::string data;
  optionalDataList_.TryGetData(marker, data);
  return data;
}

// Here the layout field wins and the "P" record fills in when the field is empty. HotelName below
// works the other way round, with the "H" record winning over the field.
std::string TMIRHotel::PropertyNumber() const { return propertyNumber_.empty() ? RecordData("P") : propertyNumber_; }

std::string TMIRHotel::HotelName() const {
  const std::string name = RecordData("H");
  return name.empty() ? hotelName_ : name;
}

// Same order as the property number: the field first, then the "R" record.
std::string TMIRHotel::RateType() const { return rateType_.empty() ? RecordData("R") : rateType_; }

// Splits a marker's record into amount and currency with ParseCurrencyAmount. With no record, the
// pair stays default. A record that does not parse gets its amount reset to a default Currency,
// while the currency text stays as the parse left it.
std::pair<platform::Currency, std::string> TMIRHotel::AmountOf(std::string_view marker) const {
  std::pair<platform::Currency, std::string> result;
  std::string data;
  if (optionalDataList_.TryGetData(marker, data) && !crs::ParseCurrencyAmount(data, result.first, result.second))
    result.first = platform::Currency();
  return result;
}

// After the base reading, a telephone is taken from the "W-:" line when the layout gave none. "1
// HIGH ST*TEL-44 20 1234X" gives "44 20 1234": the digits and blanks after "*TEL", with its
// leading "-" dropped.
void TMIRHotel::LoadOptionalLines() {
  TMIRAuxSegmentOpt::LoadOptionalLines();
  // A telephone after "*TEL" in the address line, when the line had none.
  const std::size_t tel = wAddressPhone_.find("*TEL");
  if (wAddressPhone_.empty() || !hotelTel_.empty() || tel == std::string::npos) return;
  const std::string text =
      common::StripLeadingChar(platform::TrimView(std::string_view(wAddressPhone_).substr(tel + 4)), '-');
  std::size_t run = 0;
  while (run < text.size() && ((text[run] >= '0' && text[run] <= '9') || text[run] == ' ')) ++run;
  // A text that opens with neither a digit nor a blank leaves the telephone empty.
  if (run > 0) hotelTel_ = text.substr(0, run);
}

// The optional records "H", "P" and "R" overwrite the name, property number and rate type read
// from the fixed line. Then the joined optional data is walked piece by piece for "NM-" and "G-"
// pieces.
void TMIRHotel::ApplyOptionalData() {
  std::string data;
  if (optionalDataList_.TryGetData("H", data)) hotelName_ = data;
  if (optionalDataList_.TryGetData("P", data)) propertyNumber_ = data;
  if (optionalDataList_.TryGetData("R", data)) rateType_ = data;
  std::string head, rest = optionalData_;
  bool more = true;
  while (more) {
    // head is handled even on the pass where SplitFirst returns false, so the loop still looks at
    // that piece.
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
      // ApplyGuarantee runs once for each "G-" piece, and the last such piece sets the guarantee
      // flag.
      ApplyGuarantee(std::string_view(head).substr(2));
    }
  }
}

void TMIRHotel::ApplyGuarantee(std::string_view text) {
  THotelGuaranteeDetails details;
  // An empty text sets the flag false and leaves the card and expiry fields as they were.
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
      // The property number from a "PCPOR" item replaces one from the fixed line or a "P" record.
      // The data after the marker is capped at 100 characters.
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

// Splits the "W-:" address text into lines at "@", or at "*" when there is no "@". A text with
// neither is a single line.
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
  // With no name from the fixed line or an "H" record, the first piece becomes the hotel name:
  // "GRAND@1 HIGH ST@LONDON" gives the name "GRAND" and the lines "1 HIGH ST" and "LONDON".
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
    // A blank return also gives "0", through DayAfter. Any other return is dated near the pickup
    // date.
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

// Car segments read the optional lines as well but derive nothing from them, unlike hotels.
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
    // A month text that does not convert gives 0. That is earlier than any arrival month, so the
    // next year is used.
    const int month = platform::TryStrToInt(monthText).value_or(0);
    const platform::DateParts arrival = platform::DecodeDate(c.arrivalDate_);
    // For example, an arrival in November with the return "05JAN" gives month 1, earlier than 11,
    // so the year after the arrival's. A return in the arrival's month stays in the same year.
    const int year = month < arrival.month ? arrival.year + 1 : arrival.year;
    // The year, padded to at least two digits, is appended to the five-character text before
    // parsing.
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
  // The inherited segment type is read as the first "/" field.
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

// Sets the flag that LoadData checks to tell where a failure happened.
void TMIRTravelPortRail::StartRailData(crs::TPersistent& object) {
  static_cast<TMIRTravelPortRail&>(object).inRailData_ = true;
}

void TMIRTravelPortRail::LoadData() {
  // The flag is reset before each load, so a failure raised before StartRailData ran is rethrown
  // unchanged.
  inRailData_ = false;
  try {
    crs::LoadFixedLayout(File(), *this);
  } catch (const std::exception& e) {
    if (!inRailData_) throw;
    // A failure inside the rail data is raised again as ECRSException, with its message after this
    // prefix. Only exceptions derived from std::exception are caught.
    throw crs::ECRSException(std::string("TMIRTravelPortRail.LoadRailSegmentData: -") + e.what());
  }
}

// ---------------------------------------------------------------------------
// A21 and A22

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

KESTRIN_PROPERTIES(TMIRSeatData) {
  using C = TMIRSeatData;
  // Two-digit itinerary and passenger numbers open the line.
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
  // Each seat attribute takes one character, one Boolean per character, in this order.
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

void TMIRSeatData::LoadData() { crs::LoadFixedLayout(File(), *this); }

// ---------------------------------------------------------------------------
// A23

KESTRIN_PROPERTIES(TCRSTicket) {
  // These entries carry no width. The refund's layout splits its 14 characters among them with
  // Into.
  p.String("IssuingCarrier", &TCRSTicket::issuingCarrier_);
  p.String("TicketNumber", &TCRSTicket::ticketNumber_);
  p.String("CheckDigit", &TCRSTicket::checkDigit_);
}

KESTRIN_PROPERTIES(TMIRRefund) {
  using C = TMIRRefund;
  // Three characters of carrier, ten of number and one check digit go into the ticket object's own
  // properties.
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
  // The single character between the ticket and the range is passed over.
  p.Skip(1);
  // This entry has no width; JoinTicketNumbers fills it.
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
  // Runs after both ticket objects are read. "125", "1234567890" and "1" join to "12512345678901".
  p.Call(&C::JoinTicketNumbers);
  // The seven characters go into the date object's DateStr.
  p.Object("IssueDate", &C::issueDate_).Fixed(7).KeepBlanks().Into("DateStr");
  p.String("InvoiceNumber", &C::invoiceNumber_).Fixed(9);
  // The name is filtered with TextTWPNRKeeps, as the optional data are.
  p.Object("PaxName", &C::paxName_).Fixed(33).KeepBlanks().Convert(+[](crs::TCRSFile&, const C&, std::string_view t) {
    return TextTWPNRKeeps(t);
  });
  p.String("CRSIndicator", &C::crsIndicator_).Rest().KeepBlanks();
  // Runs after the CRS indicator has taken the rest of the first line.
  p.Call(&C::PassSecondLine);
  p.String("CouponsRefunded", &C::couponsRefunded_);
  // LoadKeyAt reads a key's entries when ReadKeyLines meets that key. "OD:" gives 14 characters of
  // document, 4 of place, 7 of date and 9 of IATA number.
  p.String("OriginalIssueDocument", &C::originalIssueDocument_).ScanKey("OD:", 14);
  p.String("OriginalIssuePlace", &C::originalIssuePlace_).AfterKey(4);
  p.Object("OriginalIssueDate", &C::originalIssueDate_).AfterKey(7).KeepBlanks().Into("DateStr");
  p.String("OriginalIATA", &C::originalIATA_).AfterKey(9);
  // "BF:" gives 3 characters of currency and 8 of amount. The three taxes that follow are read by
  // ReadKeyLines.
  p.String("BaseFareCurrency", &C::baseFareCurrency_).ScanKey("BF:", 3).KeepBlanks();
  p.Currency("BaseFareAmount", &C::baseFareAmount_).AfterKey(8);
  p.Currency("Tax1", &C::tax1_);
  p.String("Tax1Code", &C::tax1Code_);
  p.Currency("Tax2", &C::tax2_);
  p.String("Tax2Code", &C::tax2Code_);
  p.Currency("Tax3", &C::tax3_);
  p.String("Tax3Code", &C::tax3Code_);
  // Filled from the "IT:" line by ReadKeyLines.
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

// Counts the whole entries of size characters between the position and the first token delimiter,
// or the end of the readable text. 25 characters with size 10 give 2. The position does not move.
int TMIRRefund::EntriesBeforeDelimiter(int size) {
  // Rounded down: a partial entry is never read past the delimiter.
  TCRSFile& file = File();
  const std::string_view rest = file.PeekText(Remaining(file));
  // find_first_of gives npos when there is no delimiter, and min turns that into the whole rest.
  const std::size_t length = std::min(rest.size(), rest.find_first_of(common::kDefaultTokenDelimiters));
  return static_cast<int>(length / static_cast<std::size_t>(size));
}

// The second line holds nothing kept. On many records it is already the
// first key line (the coupons refunded, "TI:"): a line that opens with a key
// is left to the key lines. A line that opens a record is left to be read as
// one, and the load warns.
void TMIRRefund::PassSecondLine(crs::TPersistent& object) {
  auto& self = static_cast<TMIRRefund&>(object);
  TCRSFile& file = self.File();
  // The three characters are read and then put back, so the position stays at the line's start.
  if (Remaining(file) >= 3) {
    const std::string key = file.ReadString(3);
    file.Back(3);
    // A key here means the second line is already the first key line.
    if (IsRefundKey(key)) return;
  }
  // A following record label means this record has only its first line.
  if (RecordFollows(file)) {
    const int64_t at = file.GetPosition();
    file.Warn(platform::Format("A23 record on line %d has no second line: the record on line %d is read on its own",
                               file.LineNumberAt(at - 1), file.LineNumberAt(at)));
    return;
  }
  // A plain second line is dropped whole.
  file.SkipLine();
}

// Key lines while at least 4 characters remain, up to the next section or
// header label: the sections after a refund are read. Each line's fields
// end with it: a line without its trailing blanks ends its last field
// (an authority "AU:" shorter than 30), and neither its fields nor its key
// take the next line.
void TMIRRefund::ReadKeyLines(crs::TPersistent& object) {
  auto& self = static_cast<TMIRRefund&>(object);
  TCRSFile& file = self.File();
  // Held for the whole loop, so every read stops at its line's end and the earlier bound returns
  // on exit or on a throw.
  const TLineBoundReads lineBound(file);
  // At least four characters are needed: a key and one more. The look ahead stops at a section or
  // "T5" label without reading it.
  while (Remaining(file) >= 4 && !RecordFollows(file)) {
    const std::string key = file.ReadString(3);
    if (key == "TI:") {
      // ReadLine already moves past the line, so continue skips the SkipLine at the bottom.
      self.couponsRefunded_ = file.ReadLine();
      continue;
    }
    if (key == "IT:") {
      // Each individual tax is 8 characters of amount and 2 of code, numbered from 1. Twenty
      // characters before a delimiter give two taxes.
      const int count = self.EntriesBeforeDelimiter(10);
      for (int i = 0; i < count; ++i) {
        const platform::Currency amount = file.ReadCurrency(8);
        self.individualTaxes_.Add().Set(i + 1, amount, TextTWPNRKeeps(file.ReadString(2)));
      }
    } else if (IsRefundKey(key)) {
      // The position goes back to the key for LoadKeyAt.
      file.Back(3);
      crs::LoadKeyAt(file, self, key);
      if (key == "BF:") {
        // Each tax after the base fare takes 13 characters: 3 passed over, 8 of amount and 2 of
        // code. No more than three are read.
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
    // Drops what is left of the line. A line with an unknown key is passed over unread.
    file.SkipLine();
  }
}

// ---------------------------------------------------------------------------
// A29 and A30

KESTRIN_PROPERTIES(TMIREMDBase) {
  // Two-digit passenger and segment numbers open both EMD layouts.
  p.Integer("PassengerNumber", &TMIREMDBase::passengerNumber_).Fixed(2);
  p.Integer("SegmentNumber", &TMIREMDBase::segmentNumber_).Fixed(2);
  // This entry has no width; ReadVariableData fills it.
  p.String("VariableData", &TMIREMDBase::variableData_);
  p.Object("VariableDataList", &TMIREMDBase::variableDataList_);
}

void TMIREMDBase::LoadData() { crs::LoadFixedLayout(File(), *this); }

// Ends each EMD layout. It passes over the rest of the fixed line, then reads "ED-" lines until
// some other line, putting the position back at that line's start.
void TMIREMDBase::ReadVariableData(crs::TPersistent& object) {
  auto& self = static_cast<TMIREMDBase&>(object);
  TCRSFile& file = self.File();
  file.SkipLine();
  // Each "ED-" line replaces the text of the one before.
  while (Remaining(file) > 3) {
    // Any other three characters, or too little text left, end the variable data.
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
  // The EMD numbers take 13 characters each and are read as integers.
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
  // Comes after the fixed fields, so the SkipLine in ReadVariableData ends this line.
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
  // Coupons share the same variable-data step after their fixed fields.
  p.Call(&C::ReadVariableData);
}

}  // namespace kestrin::readers
