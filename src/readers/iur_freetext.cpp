/*
 * Decodes the free text of IUR itinerary records (stay and room lines, hotel, tour, car, sea,
 * rail, insurance and other products) into typed fields, and registers those fields as named
 * properties. Most Extract methods share one pattern: while the file reads TWPNR the fields come
 * from the document, so they answer true without decoding; on empty unformatted text they answer
 * false; otherwise they decode inside GuardedExtract. Decoding splits the text into pieces at '/',
 * either with TPieces or with SplitChar. Pieces of the form head-rest go to the section's DataList
 * as marker items, and prefix tables decide which field any other item fills. The hotel kinds
 * share ParseRate, ParseGuarantee, ParseAddress, ParsePaxName and AddLine.
 */
#include "readers/iur_freetext.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <span>
#include <string>

#include "platform/ascii_text.h"
#include "platform/format.h"
#include "text/text_dates.h"
#include "text/text_routines.h"

namespace kestrin::readers {
namespace {

using common::TStringList;

using common::IsLetter;

// Answers false for "", so an empty number part never counts as digits.
bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return common::IsDigit(c); });
}

// The pieces of a text at a separator, taken one after the other: each is the
// part before the next separator, the last one the rest of the text; an
// absent piece is "".
class TPieces {
 public:
  // Both the text and the separator are copied, so the pieces stay valid after the caller's views
  // are gone.
  TPieces(std::string_view text, std::string_view separator) : rest_(text), separator_(separator) {}
  // The next piece ("" once none is left).
  std::string Next() {
    std::string piece;
    // After the last piece every call answers "", and More stays false.
    if (done_) return piece;
    // When no separator is left, SplitFirst answers false and the piece is the whole rest. For
    // example, "A/B" gives "A", then "B" (and done_ is set), then "".
    done_ = !common::SplitFirst(piece, rest_, separator_);
    return piece;
  }
  // Whether a piece is left.
  bool More() const { return !done_; }

 private:
  std::string rest_;
  std::string separator_;
  bool done_ = false;
};

// A piece of the form head-rest goes to the list as marker head, data rest;
// false (nothing added) for a piece without anything after a '-'.
bool AddMarkerItem(crs::TCRSDataRecords& list, const std::string& piece) {
  std::string head, rest = piece;
  // Without a '-' nothing is added. "RG-USD50" becomes marker "RG" with data "USD50".
  if (!common::SplitFirst(head, rest, "-")) return false;
  crs::TCRSDataRecord& record = list.Add();
  record.SetMarker(std::move(head));
  record.SetData(std::move(rest));
  return true;
}

// Every piece left goes to the list as a marker item; answers whether the
// first of them was one (false when none is left).
bool AddMarkerItems(crs::TCRSDataRecords& list, TPieces& pieces, std::string* first = nullptr) {
  // Every piece is consumed, whatever it is, so pieces.More() is false afterwards.
  bool firstIsMarker = false;
  bool isFirst = true;
  while (pieces.More()) {
    const std::string piece = pieces.Next();
    const bool marker = AddMarkerItem(list, piece);
    // first receives the first piece's text whether or not it was a marker item; callers use it as
    // a plain field when it was not.
    if (isFirst) {
      firstIsMarker = marker;
      if (first != nullptr) *first = piece;
      isFirst = false;
    }
  }
  return firstIsMarker;
}

// The text as TWPNR carries it: without the control characters it leaves
// out. What is computed from a text is computed from this, so that the text
// read back from TWPNR gives the same result.
std::string TextTWPNRCarries(std::string_view text) {
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
  return out;
}

// Every occurrence of c is removed, not only the first.
std::string WithoutChar(std::string_view text, char c) {
  std::string out;
  for (char ch : text)
    if (ch != c) out += ch;
  return out;
}

// Letters (at most three), then digits and points to the end: the shape of
// a rate ("GBP120.00", "INR4500"), once a rate prefix is removed.
bool LooksLikeRate(std::string_view text) {
  // The prefix is dropped only when at least one character follows it.
  if (text.size() >= 4 && (text.starts_with("RG-") || text.starts_with("RA-") || text.starts_with("RR ")))
    text.remove_prefix(3);
  std::size_t i = 0;
  while (i < text.size() && i < 3 && IsLetter(text[i])) ++i;
  // A text that is only letters, or empty, is no rate. With no letters the text can be a rate:
  // "120" answers true.
  if (i == text.size()) return false;
  // "GBP120.00" stops the letter loop at 3 and then holds only digits and points, so it answers
  // true. "HC-X" stops at 2 and fails on the '-'.
  for (; i < text.size(); ++i)
    if (!common::IsDigit(text[i]) && text[i] != '.') return false;
  return true;
}

}  // namespace

// ---- stay and room ----

KESTRIN_PROPERTIES(TIURM3StayInfo) {
  p.String("OutDate", &TIURM3StayInfo::outDate_);
  p.Integer("Nights", &TIURM3StayInfo::nights_);
}

bool TIURM3StayInfo::Extract() {
  // Read back from TWPNR, the document has already given the fields, so decoding the text again is
  // skipped and the record counts as extracted.
  if (IURFileReadsTWPNR(section_)) return true;
  if (unformatted_.empty()) return false;
  return GuardedExtract("StayInfo", [&] {
    std::string head, rest = unformatted_;
    // head is the text before the first blank; OutDate is taken from fixed positions of it.
    common::SplitFirst(head, rest, " ");
    outDate_ = common::CopyRange(head, 5, 9);
    const std::string nights = common::Trim(rest);
    // Up to the last two characters of the trimmed rest are cut off before the number is read. For
    // example, "3NT" keeps "3", so Nights is 3.
    nights_ =
        platform::StrToInt(std::string_view(nights).substr(0, nights.size() - std::min<std::size_t>(2, nights.size())));
    return true;
  });
}

KESTRIN_PROPERTIES(TIURM3RoomInfo) {
  p.Integer("Rooms", &TIURM3RoomInfo::rooms_);
  p.String("BeddingType", &TIURM3RoomInfo::beddingType_);
  p.String("RateCode", &TIURM3RoomInfo::rateCode_);
}

bool TIURM3RoomInfo::Extract() {
  if (IURFileReadsTWPNR(section_)) return true;
  if (unformatted_.empty()) return false;
  return GuardedExtract("RoomInfo", [&] {
    // The dashes are removed first, so the fixed positions below count in the text without them.
    const std::string r = WithoutChar(unformatted_, '-');
    // Only the first character is read, so a room count of ten or more yields its first digit.
    rooms_ = platform::StrToInt(std::string_view(r).substr(0, 1));
    beddingType_ = common::CopyRange(r, 2, 4);
    rateCode_ = common::CopyRange(r, 5, -1);
    return true;
  });
}

// ---- hotel family ----

KESTRIN_PROPERTIES(TIURHotelCancellationPolicy) {
  p.String("Code", &TIURHotelCancellationPolicy::code_);
  // Description is registered from the method, so it is computed from Code each time rather than
  // stored.
  p.String("Description", &TIURHotelCancellationPolicy::Description);
}

std::string TIURHotelCancellationPolicy::Description() const {
  const std::string code = TextTWPNRCarries(code_);
  // Only four-character codes that begin with 'C' are decoded. Any other code, and any unknown
  // last letter, gives "".
  if (code.size() != 4 || code[0] != 'C') return {};
  // "CNOR" is matched before the digit check, since "NO" would fail it.
  if (platform::SameText(code, "CNOR")) return "Non-refundable";
  const std::string_view digits = std::string_view(code).substr(1, 2);
  if (!IsDigits(digits)) return {};
  const int n = platform::StrToInt(digits);
  // The number is printed without leading zeros: "C02D" gives "Cancel 2 days prior to arrival".
  const std::string count = std::to_string(n);
  auto prior = [&](const char* unit) {
    // The plural is added only for n above 1, so "C01H" gives "hour" and "C03W" gives "weeks".
    return "Cancel " + count + " " + unit + (n > 1 ? "s" : "") + " prior to arrival";
  };
  switch (code[3]) {
    case 'A': return "Cancel by " + count + "AM day of arrival";
    case 'P': return "Cancel by " + count + "PM day of arrival";
    // 'I' builds a four-digit time: "C09I" gives "0900" and "C14I" gives "1400". 'A' and 'P' give
    // "9AM" or "6PM".
    case 'I': return "Cancel by " + (n < 10 ? "0" + count : count) + "00 day of arrival";
    case 'D': return prior("day");
    case 'H': return prior("hour");
    case 'W': return prior("week");
    case 'M': return prior("month");
    default: return {};
  }
}

KESTRIN_PROPERTIES(TIURHotelPaxName) {}

bool TIURHotelPaxName::Extract() {
  // Read back from TWPNR, the document's name fields stay as loaded. Otherwise the shared
  // pax-details parse reads the unformatted text.
  if (IURFileReadsTWPNR(section_)) return true;
  return crs::TCRSPaxDetails::Extract();
}

KESTRIN_PROPERTIES(TIURM3HotelsExtended) {
  using C = TIURM3HotelsExtended;
  p.Boolean("Guaranteed", &C::guaranteed_);
  p.String("GuaranteeInfo", &C::guaranteeInfo_);
  p.String("GuaranteeCCType", &C::guaranteeCCType_);
  p.String("GuaranteeCCNum", &C::guaranteeCCNum_);
  p.Integer("GuaranteeCCExpMonth", &C::guaranteeCCExpMonth_);
  p.Integer("GuaranteeCCExpYear", &C::guaranteeCCExpYear_);
  p.String("ConfirmationNum", &C::confirmationNum_);
  p.Object("HotelAddress", &C::hotelAddress_);
  p.String("Phone", &C::phone_);
  p.String("Fax", &C::fax_);
  p.String("Additional", &C::additional_);
  p.String("SupplementalInfo", &C::supplementalInfo_);
}

void TIURM3HotelsExtended::AddLine(TStringList& list, std::string line) {
  // Empty lines are skipped, so the address and item lists never hold blank entries.
  if (!line.empty()) list.push_back(std::move(line));
}

bool TIURM3HotelsExtended::ParseRate(std::string_view text, platform::Currency& amount, std::string& code) {
  // The code is cleared first, so a failed parse never leaves the code of an earlier rate behind.
  code.clear();
  // "RG-GBP120.00" is parsed as "GBP120.00". The same prefixes are stripped as in LooksLikeRate.
  if (text.size() >= 4 && (text.starts_with("RG-") || text.starts_with("RA-") || text.starts_with("RR ")))
    text.remove_prefix(3);
  return crs::ParseCurrencyAmount(text, amount, code);
}

void TIURM3HotelsExtended::ParseGuarantee(std::string_view text) {
  // A guarantee item sets Guaranteed even when nothing after it can be parsed, and even for an
  // empty text.
  guaranteed_ = true;
  const std::string g = common::Trim(text);
  try {
    std::string head, rest = g;
    // Without "EXP" the whole trimmed text is kept as GuaranteeInfo, and no card fields are set.
    if (!common::SplitFirst(head, rest, "EXP")) {
      guaranteeInfo_ = g;
      return;
    }
    // "AX1234EXP 10 27-X" gives the head "AX1234", hence type "AX" and number "1234". A head of
    // two characters or fewer sets no card fields.
    if (head.size() > 2) {
      guaranteeCCType_ = common::Trim(std::string_view(head).substr(0, 2));
      guaranteeCCNum_ = common::Trim(std::string_view(head).substr(2));
    }
    std::string expiry, after = rest;
    // The expiry is the text between "EXP" and the first '-'. Without a '-' the month and year are
    // not read.
    if (!common::SplitFirst(expiry, after, "-")) return;
    std::string month, year = common::Trim(expiry);
    if (!common::SplitFirst(month, year, " ")) return;
    guaranteeCCExpMonth_ = platform::StrToInt(common::Trim(month));
    // " 10 27" is trimmed to "10 27", giving month 10 and a year of 27 that ExpandYear widens.
    guaranteeCCExpYear_ = common::ExpandYear(platform::StrToInt(common::Trim(year)));
  } catch (const std::exception& e) {
    Log(crs::kCRSLoadLogLevel,
        std::string("Guarantee data extract failed with: ") + e.what() + " (Source data: " + g + ")");
  }
}

void TIURM3HotelsExtended::ParseAddress(std::string_view text) {
  const std::string trimmed = common::Trim(text);
  try {
    TStringList items;
    // Each '#'-separated item is one address line, except the phone and fax items.
    common::SplitChar(trimmed, '#', items, true);
    for (const std::string& item : items) {
      // The "FONE" test comes first. Any item that begins with "FAX" becomes the fax, and every
      // other item becomes an address line. The '@' signs are removed from phone and fax.
      if (item.starts_with("FONE")) phone_ = common::Trim(WithoutChar(std::string_view(item).substr(4), '@'));
      else if (!item.starts_with("FAX")) AddLine(hotelAddress_, item);
      else fax_ = common::Trim(WithoutChar(std::string_view(item).substr(3), '@'));
    }
  } catch (const std::exception& e) {
    LogFmt(crs::kCRSLoadLogLevel, "Address data extract failed with: %s (Source data: %s)", {e.what(), trimmed});
  }
}

KESTRIN_PROPERTIES(TIURM3HHLExtended) {
  using C = TIURM3HHLExtended;
  p.Currency("HotelRoomRateAmount", &C::hotelRoomRateAmount_);
  p.String("HotelRoomRateCode", &C::hotelRoomRateCode_);
  p.Currency("AgencyRoomRateAmount", &C::agencyRoomRateAmount_);
  p.String("AgencyRoomRateCode", &C::agencyRoomRateCode_);
  // PaxName is reached through PaxNameObject, so reading the property back from TWPNR creates the
  // object the document fills.
  p.Object("PaxName", &C::PaxNameObject);
  p.Object("CancellationPolicy", &C::cancellationPolicy_);
}

crs::TCRSPaxDetails* TIURM3HHLExtended::PaxNameObject() const {
  // Read back from TWPNR, the document fills a name of its own.
  if (paxName_ == nullptr && IURFileReadsTWPNR(section_)) paxName_ = std::make_unique<TIURHotelPaxName>(section_);
  return paxName_.get();
}

void TIURM3HHLExtended::SettleReadBackName() {
  // After a TWPNR read-back, a name the document left empty is dropped, so a record without a name
  // has no name object, as it would after decoding text.
  if (paxName_ != nullptr && paxName_->Unformatted().empty()) paxName_.reset();
}

void TIURM3HHLExtended::ParsePaxName(std::string_view text) {
  // A name item without a name gives no name (a name is never empty).
  if (text.empty()) return;
  std::string name(text);
  // Only the first blank becomes '/': "SMITH JOHN" is handed on as "SMITH/JOHN".
  if (const std::size_t blank = name.find(' '); blank != std::string::npos) name[blank] = '/';
  paxName_ = std::make_unique<TIURHotelPaxName>(section_);
  paxName_->SetUnformatted(std::move(name));
  // Each name item replaces the name of an earlier one.
  paxName_->Extract();
}

bool TIURM3HHLExtended::Extract() {
  if (IURFileReadsTWPNR(section_)) {
    // The read-back path only settles the name. All other fields come from the document.
    SettleReadBackName();
    return true;
  }
  if (unformatted_.empty()) return false;
  // The items after the two rates, one row per kind; an item is taken by
  // the row with the longest prefix it begins with.
  struct TItem {
    std::string_view prefix;
    std::size_t length;  // the item's exact length; 0 for any
    void (*take)(TIURM3HHLExtended& hhl, const std::string& item);
  };
  static constexpr TItem kItems[] = {
      {"G", 0, [](TIURM3HHLExtended& d, const std::string& item) { d.ParseGuarantee(item.substr(1)); }},
      {"C", 4, [](TIURM3HHLExtended& d, const std::string& item) { d.cancellationPolicy_.SetCode(item); }},
      {"SI-", 0, [](TIURM3HHLExtended& d, const std::string& item) { d.TakeSupplementalItem(item); }},
      {"NM-", 0, [](TIURM3HHLExtended& d, const std::string& item) { d.ParsePaxName(item.substr(3)); }},
  };
  return GuardedExtract("HHL", [&] {
    TStringList items;
    // The first item is always the hotel rate and the second always the agency rate; the keyword
    // items start at the third.
    common::SplitChar(unformatted_, '/', items, true);
    if (!items.empty()) ParseRate(items[0], hotelRoomRateAmount_, hotelRoomRateCode_);
    if (items.size() > 1) ParseRate(items[1], agencyRoomRateAmount_, agencyRoomRateCode_);
    for (std::size_t i = 2; i < items.size(); ++i) {
      const std::string& item = items[i];
      const TItem* best = nullptr;
      for (const TItem& kind : kItems) {
        // A row whose length is set only matches items of exactly that length. On equal prefix
        // lengths the earlier row is kept.
        if (!item.starts_with(kind.prefix) || (kind.length != 0 && item.size() != kind.length)) continue;
        if (best == nullptr || kind.prefix.size() > best->prefix.size()) best = &kind;
      }
      // Items that no row takes are left out of the fields but stay in Additional.
      if (best != nullptr) best->take(*this, item);
    }
    // Additional keeps the whole unformatted text, not just the items that were left over.
    additional_ = unformatted_;
    return true;
  });
}

void TIURM3HHLExtended::TakeSupplementalItem(const std::string& item) {
  // When the item is "SI-CF-...", the supplemental text is not taken; the confirmation number and
  // the '@'-delimited address are looked for in either case. An address found is handed to
  // ParseAddress.
  if (item.compare(3, 3, "CF-") != 0) common::TextAfter(item, "SI-", "/-", supplementalInfo_, true);
  common::TextAfter(item, "CF-", "/-@", confirmationNum_, true);
  std::string address;
  common::TextAfter(item, "@", "@", address, true);
  if (!address.empty()) ParseAddress(address);
}

// ---- HHX ----

struct TIURM3HHXExtended::TItemKind {
  using C = TIURM3HHXExtended;
  std::string_view prefix;
  // Each row sets exactly one of text, amount, list or take, and Take checks them in that order.
  bool numbered = false;  // prefix, a number, '-': one line of a list each
  std::string C::*text = nullptr;
  bool address = false;  // the text is an address line too
  platform::Currency C::*amount = nullptr;
  TStringList C::*list = nullptr;
  void (*take)(C& hhx, const std::string& rest) = nullptr;

  // The length of the head of item this kind recognises; 0 when none.
  std::size_t Match(std::string_view item) const {
    if (!item.starts_with(prefix)) return 0;
    if (!numbered) return prefix.size();
    // A numbered kind needs more than its prefix. "D12-X" answers 4, while "D-X", "DX-1" and "D12"
    // answer 0.
    if (item.size() <= prefix.size()) return 0;
    const std::size_t dash = item.find('-', prefix.size());
    if (dash == std::string_view::npos || !IsDigits(item.substr(prefix.size(), dash - prefix.size()))) return 0;
    return dash + 1;
  }
};

KESTRIN_PROPERTIES(TIURM3HHXExtended) {
  using C = TIURM3HHXExtended;
  p.String("ReservationCommencement", &C::reservationCommencement_);
  p.String("ReservationConclusion", &C::reservationConclusion_);
  p.String("GlobalPropertyCode", &C::globalPropertyCode_);
  p.String("SourcePropertyCode", &C::sourcePropertyCode_);
  p.String("PropertyChainCode", &C::propertyChainCode_);
  p.String("SabreHotelPropertyName", &C::sabreHotelPropertyName_);
  p.String("HotelAddress1", &C::hotelAddress1_);
  p.String("HotelCity", &C::hotelCity_);
  p.String("HotelState", &C::hotelState_);
  p.String("HotelCountryCode", &C::hotelCountryCode_);
  p.String("HotelPostalCode", &C::hotelPostalCode_);
  p.String("Source", &C::source_);
  p.String("RoomTypeCode", &C::roomTypeCode_);
  p.String("InvBlockCode", &C::invBlockCode_);
  p.String("RatePlanCode", &C::ratePlanCode_);
  p.String("SupplierRatePlanCode", &C::supplierRatePlanCode_);
  p.String("RatePlanType", &C::ratePlanType_);
  p.String("CorporateDiscount", &C::corporateDiscount_);
  p.Currency("AmountBeforeTax", &C::amountBeforeTax_);
  p.Currency("AmountAfterTax", &C::amountAfterTax_);
  p.Object("RateChangeEffectiveDateRange", &C::rateChangeEffectiveDateRange_);
  p.Object("RateChangeAssociatedTaxes", &C::rateChangeAssociatedTaxes_);
  p.Object("CancelPenalties", &C::cancelPenalties_);
  p.String("CommissionIndicator", &C::commissionIndicator_);
  p.String("CommissionText", &C::commissionText_);
  p.String("CommissionAmount", &C::commissionAmount_);
  p.String("TotalSurchage", &C::totalSurchage_);
  p.Object("SurchargeFeesBreakdown", &C::surchargeFeesBreakdown_);
  p.Object("TaxBreakdown", &C::taxBreakdown_);
}

std::span<const TIURM3HHXExtended::TItemKind> TIURM3HHXExtended::ItemKinds() {
  using C = TIURM3HHXExtended;
  // In the order the items stand in the text.
  static const TItemKind kKinds[] = {
      {.prefix = "IN", .text = &C::reservationCommencement_},
      {.prefix = "OUT", .text = &C::reservationConclusion_},
      {.prefix = "HC-", .text = &C::globalPropertyCode_},
      {.prefix = "HSC-", .text = &C::sourcePropertyCode_},
      {.prefix = "PPC-", .text = &C::propertyChainCode_},
      {.prefix = "HFN-", .text = &C::sabreHotelPropertyName_},
      {.prefix = "HSA-", .text = &C::hotelAddress1_, .address = true},
      {.prefix = "HCY-", .text = &C::hotelCity_, .address = true},
      {.prefix = "HST-", .text = &C::hotelState_, .address = true},
      {.prefix = "HCC-", .text = &C::hotelCountryCode_, .address = true},
      {.prefix = "HPC-", .text = &C::hotelPostalCode_, .address = true},
      {.prefix = "HPH-", .text = &C::phone_},
      {.prefix = "HFX-", .text = &C::fax_},
      {.prefix = "SRC-", .text = &C::source_},
      {.prefix = "RTC-", .text = &C::roomTypeCode_},
      {.prefix = "INV-", .text = &C::invBlockCode_},
      {.prefix = "RPC-", .text = &C::ratePlanCode_},
      {.prefix = "SRP-", .text = &C::supplierRatePlanCode_},
      {.prefix = "RPT-", .text = &C::ratePlanType_},
      {.prefix = "CD-", .text = &C::corporateDiscount_},
      {.prefix = "ABT-", .amount = &C::amountBeforeTax_},
      {.prefix = "AAF-", .amount = &C::amountAfterTax_},
      {.prefix = "D", .numbered = true, .list = &C::rateChangeEffectiveDateRange_},
      {.prefix = "T", .numbered = true, .list = &C::rateChangeAssociatedTaxes_},
      {.prefix = "CPC-", .take = [](C& d, const std::string& rest) { d.cancellationPolicy_.SetCode(rest); }},
      {.prefix = "CP", .numbered = true, .list = &C::cancelPenalties_},
      {.prefix = "CMN-", .text = &C::commissionIndicator_},
      {.prefix = "CMT-", .text = &C::commissionText_},
      {.prefix = "TAC-", .text = &C::commissionAmount_},
      {.prefix = "TSC-", .text = &C::totalSurchage_},
      {.prefix = "SC", .numbered = true, .list = &C::surchargeFeesBreakdown_},
      {.prefix = "TX", .numbered = true, .list = &C::taxBreakdown_},
      {.prefix = "G", .take = [](C& d, const std::string& rest) { d.ParseGuarantee(rest); }},
      {.prefix = "NM-", .take = [](C& d, const std::string& rest) { d.ParsePaxName(rest); }},
      {.prefix = "SI-", .text = &C::supplementalInfo_},
  };
  return kKinds;
}

const TIURM3HHXExtended::TItemKind* TIURM3HHXExtended::KindOf(std::string_view item) {
  const TItemKind* best = nullptr;
  std::size_t bestLength = 0;
  for (const TItemKind& kind : ItemKinds()) {
    const std::size_t length = kind.Match(item);
    // The comparison is strict, so among heads of equal length the earlier row wins. The answer is
    // null when no row matches.
    if (length > bestLength) {
      best = &kind;
      bestLength = length;
    }
  }
  return best;
}

void TIURM3HHXExtended::Take(const TItemKind& kind, const std::string& item) {
  // The head matched by the kind is cut off; the rest is the value.
  std::string rest = item.substr(kind.Match(item));
  if (kind.text != nullptr) {
    // AddLine receives a copy before the text is moved into its field. In the other order the
    // address line would be empty and thus skipped.
    if (kind.address) AddLine(hotelAddress_, rest);
    this->*kind.text = std::move(rest);
  } else if (kind.amount != nullptr) {
    // An amount that does not parse leaves the earlier value.
    if (const auto value = platform::TryStrToCurr(rest)) this->*kind.amount = *value;
  } else if (kind.list != nullptr) {
    AddLine(this->*kind.list, std::move(rest));
  } else if (kind.take != nullptr) {
    kind.take(*this, rest);
  }
}

bool TIURM3HHXExtended::Extract() {
  if (IURFileReadsTWPNR(section_)) {
    SettleReadBackName();
    return true;
  }
  // Decoding runs only for non-empty text, and the result is false otherwise.
  const bool result = !unformatted_.empty() && GuardedExtract("HHX", [&] {
    Decode();
    return true;
  });
  // The segment hook runs even when the text was empty or decoding failed, but not on the TWPNR
  // read-back, which returns first.
  if (auto* segment = dynamic_cast<TIURHotelSegmentHook*>(section_)) segment->AfterExtract();
  return result;
}

void TIURM3HHXExtended::Decode() {
  TStringList items;
  common::SplitChar(unformatted_, '/', items, true);
  std::size_t at = 0;
  // Onto the next non-empty item; false past the last.
  auto advance = [&](bool first = false) {
    if (!first) ++at;
    while (at < items.size() && items[at].empty()) ++at;
    return at < items.size();
  };
  if (!advance(true)) return;
  // Only when the text opens with "RR-" are one or two rates read before the keyword items.
  if (items[at].starts_with("RR-")) {
    ParseRate(std::string_view(items[at]).substr(3), hotelRoomRateAmount_, hotelRoomRateCode_);
    if (!advance()) return;
    // The agency rate follows unless the item is one of the keyword items.
    const TItemKind* kind = KindOf(items[at]);
    // An item counts as a keyword when it is numbered or dash-prefixed. An item matched only by a
    // bare prefix ("IN", "OUT", "G") that still looks like a rate, such as "INR4500" or
    // "GBP120.00", is read as the agency rate. So is an item that no kind matches.
    const bool keyword =
        kind != nullptr && (kind->numbered || kind->prefix.ends_with('-') || !LooksLikeRate(items[at]));
    if (!keyword) {
      ParseRate(items[at], agencyRoomRateAmount_, agencyRoomRateCode_);
      if (!advance()) return;
    }
  }
  // Each kind once, in order; an item is taken only by the kind with the
  // longest prefix it begins with ("INV-" is never taken as "IN").
  for (const TItemKind& kind : ItemKinds()) {
    // A numbered kind keeps taking items while they match it. A plain kind takes at most one item.
    // Once an item's kind lies behind the walk, it and every item after it are only looked at for
    // "CF-".
    while (KindOf(items[at]) == &kind) {
      Take(kind, items[at]);
      if (!advance()) return;
      if (!kind.numbered) break;
    }
  }
  // The rest is only looked at for a confirmation number.
  do {
    // at is valid here because each earlier exit returned when no item was left. The last "CF-"
    // item wins.
    if (items[at].starts_with("CF-")) confirmationNum_ = items[at].substr(3);
  } while (advance());
}

// ---- HHT ----

KESTRIN_PROPERTIES(TIURM3HHTExtended) {
  using C = TIURM3HHTExtended;
  p.String("City", &C::city_);
  p.String("OutDate", &C::outDate_);
  p.String("HotelName", &C::hotelName_);
  p.String("ChainCode", &C::chainCode_);
  p.String("RoomType", &C::roomType_);
  p.Currency("RoomRate", &C::roomRate_);
  p.String("RoomRateCode", &C::roomRateCode_);
}

bool TIURM3HHTExtended::Extract() {
  // Read back from TWPNR, the document has given the fields and the text is not decoded.
  if (IURFileReadsTWPNR(section_)) return true;
  if (unformatted_.empty()) return false;
  return GuardedExtract("HHT", [&] {
    Decode();
    return true;
  });
}

void TIURM3HHTExtended::Decode() {
  TPieces pieces(unformatted_, "/");
  city_ = common::Trim(pieces.Next());
  // The date is taken from fixed positions of the second piece.
  outDate_ = common::CopyRange(pieces.Next(), 4, 8);
  hotelName_ = pieces.Next();
  // A hotel piece such as "XX GRAND" gives chain code "XX" and name "GRAND". The piece must be
  // longer than three characters and hold a blank at position 2.
  if (hotelName_.size() > 3 && hotelName_[2] == ' ') {
    chainCode_ = hotelName_.substr(0, 2);
    hotelName_ = common::Trim(std::string_view(hotelName_).substr(3));
  }
  roomType_ = pieces.Next();
  std::string rate = pieces.Next();
  int ratePiece = 5;
  // A lone "G" piece in the rate position moves the rate to the sixth piece; the guarantee loop
  // below then skips that piece instead.
  if (rate == "G") {
    rate = pieces.Next();
    ratePiece = 6;
  }
  roomRateCode_.clear();
  // When the rate piece does not parse, the room type piece is tried. If that parses, it was the
  // rate, and the room type is cleared.
  if (!ParseRate(rate, roomRate_, roomRateCode_)) {
    roomRateCode_.clear();
    if (ParseRate(roomType_, roomRate_, roomRateCode_)) roomType_.clear();
  }
  // A rate whose code equals the city is taken as no rate at all, and both the amount and the code
  // are reset.
  if (city_ == roomRateCode_) {
    roomRate_ = {};
    roomRateCode_.clear();
  }
  std::string head, rest = unformatted_;
  // head is the text before "SI-". Only the pieces in head are searched for guarantees, and only
  // rest is searched for an address.
  common::SplitFirst(head, rest, "SI-");
  // Guarantee items: city, date, hotel, room type and the rate text are
  // never one, even when they begin with a 'G' (GVA, GBP120.00).
  TPieces before(head, "/");
  for (int number = 1; before.More(); ++number) {
    const std::string piece = before.Next();
    // Pieces are counted from 1. The first four and the rate piece are skipped, but a "G" in the
    // fifth piece is not, so with a rate in the sixth piece that "G" sets Guaranteed with an empty
    // text.
    if (number <= 4 || number == ratePiece) continue;
    if (piece.starts_with('G')) ParseGuarantee(std::string_view(piece).substr(1));
  }
  supplementalInfo_.clear();
  if (rest.empty()) return;
  std::string info, afterAt = rest;
  // The address is the text between the first and the second '@' after "SI-", and everything after
  // the second '@' replaces Additional. Without an '@' neither is set.
  if (!common::SplitFirst(info, afterAt, "@")) return;
  std::string address, additional = afterAt;
  common::SplitFirst(address, additional, "@");
  ParseAddress(address);
  additional_ = additional;
}

// ---- HTL, tour order ----

KESTRIN_PROPERTIES(TIURM3HTLExtended) {
  p.String("City", &TIURM3HTLExtended::city_);
  p.String("OutDate", &TIURM3HTLExtended::outDate_);
  p.String("HotelName", &TIURM3HTLExtended::hotelName_);
}

bool TIURM3HTLExtended::Extract() {
  if (IURFileReadsTWPNR(section_)) return true;
  if (unformatted_.empty()) return false;
  return GuardedExtract("HTL", [&] {
    TPieces pieces(unformatted_, "/");
    city_ = pieces.Next();
    outDate_ = pieces.Next();
    hotelName_ = pieces.Next();
    // Only the text after the last '-' is kept: "ABC-GRAND HOTEL" becomes "GRAND HOTEL".
    if (const std::size_t dash = hotelName_.rfind('-'); dash != std::string::npos) hotelName_.erase(0, dash + 1);
    return true;
  });
}

KESTRIN_PROPERTIES(TIURM3TORExtended) {
  p.String("City", &TIURM3TORExtended::city_);
  p.String("TourName", &TIURM3TORExtended::tourName_);
  p.String("TourCode", &TIURM3TORExtended::tourCode_);
  p.String("RoomType", &TIURM3TORExtended::roomType_);
}

bool TIURM3TORExtended::Extract() {
  if (IURFileReadsTWPNR(section_)) return true;
  if (unformatted_.empty()) return false;
  return GuardedExtract("TOR", [&] {
    TPieces pieces(unformatted_, "/");
    city_ = pieces.Next();
    tourName_ = pieces.Next();
    // The third piece first fills both fields. With no further pieces both keep it.
    tourCode_ = roomType_ = pieces.Next();
    if (pieces.More()) {
      std::string first;
      // When the fourth piece is a marker item, the third piece was the room type and the tour
      // code is cleared. Otherwise the fourth piece is the room type and the third the tour code,
      // as in "CTY/NAME/T1/RM". A fourth piece that is no marker item is not added to the list.
      if (AddMarkerItems(DataList(), pieces, &first)) tourCode_.clear();
      else roomType_ = first;
    }
    return true;
  });
}

// ---- car ----

KESTRIN_PROPERTIES(TIURM3CARTotalBreakdownItem) {
  p.Integer("Quantity", &TIURM3CARTotalBreakdownItem::quantity_);
  p.Object("RateType", &TIURM3CARTotalBreakdownItem::rateType_);
}

void TIURM3CARTotalBreakdownItem::LoadFromStream(common::ThvStreamInt& reader) {
  // The fields are read in the order SaveToStream writes them; the two must change together.
  quantity_ = reader.ReadInteger();
  rateType_.SetRawStr(reader.ReadString());
}

void TIURM3CARTotalBreakdownItem::SaveToStream(common::ThvStreamInt& writer) {
  writer.WriteInteger(quantity_);
  writer.WriteString(rateType_.RawStr());
}

KESTRIN_PROPERTIES(TIURM3CARTotalBreakdown) {}

KESTRIN_PROPERTIES(TIURM3CARRateDecodeBase) {
  p.Object("Rate", &TIURM3CARRateDecodeBase::rate_);
  p.Object("Mileage", &TIURM3CARRateDecodeBase::mileage_);
}

std::string TIURM3CARRateDecodeBase::TakeFront(TStringList& parts) {
  // An empty list gives "", so callers can take parts without checking.
  if (parts.empty()) return {};
  std::string front = std::move(parts.front());
  parts.erase(parts.begin());
  return front;
}

void TIURM3CARRateDecodeBase::Decode() {
  // A raw text of zero or one character is not decoded, so a lone '@' gives nothing.
  if (rawStr_.size() <= 1) return;
  const std::string carried = TextTWPNRCarries(rawStr_);
  std::string_view text(carried);
  // One leading '@' is dropped. The parts are then split at blanks, and DecodeParts takes them
  // from the front.
  if (text.starts_with('@')) text.remove_prefix(1);
  TStringList parts;
  common::SplitChar(text, ' ', parts, true);
  DecodeParts(parts);
}

void TIURM3CARRateDecodeBase::DecodeParts(TStringList& parts) {
  if (parts.empty()) return;
  // The rate is the first part and the mileage the second. Derived decoders take further parts
  // from what is left.
  rate_.SetRawStr(TakeFront(parts));
  if (parts.empty()) return;
  mileage_.SetRawStr(TakeFront(parts));
}

KESTRIN_PROPERTIES(TIURM3CARRateDecode) { p.Object("RateType", &TIURM3CARRateDecode::rateType_); }

void TIURM3CARRateDecode::DecodeParts(TStringList& parts) {
  TIURM3CARRateDecodeBase::DecodeParts(parts);
  if (!parts.empty()) rateType_.SetRawStr(TakeFront(parts));
}

KESTRIN_PROPERTIES(TIURM3CARApproxTotalDecode) {
  p.Object("TotalBreakdown", &TIURM3CARApproxTotalDecode::totalBreakdown_);
  p.Currency("MandatoryCharges", &TIURM3CARApproxTotalDecode::mandatoryCharges_);
}

void TIURM3CARApproxTotalDecode::Decode() {
  // Both results are reset before decoding, so decoding the same text again replaces the breakdown
  // instead of appending to it.
  totalBreakdown_.Clear();
  mandatoryCharges_ = {};
  TIURM3CARRateDecodeBase::Decode();
}

void TIURM3CARApproxTotalDecode::DecodeParts(TStringList& parts) {
  TIURM3CARRateDecodeBase::DecodeParts(parts);
  for (auto part = parts.begin(); part != parts.end();) {
    std::string letters, number;
    common::SplitAlphaNumeric(*part, letters, number);
    // An "MC" part sets the mandatory charges and is removed even when its number does not parse.
    if (platform::SameText(letters, "MC")) {
      if (const auto value = platform::TryStrToCurr(number)) mandatoryCharges_ = *value;
    } else if (!letters.empty() && !number.empty()) {
      TIURM3CARTotalBreakdownItem& item = totalBreakdown_.Add();
      item.SetQuantity(platform::TryStrToInt(number).value_or(0));
      item.RateType().SetRawStr(letters);
    } else {
      // A part that is neither stays in the list and is passed over.
      ++part;
      continue;
    }
    part = parts.erase(part);
  }
}

KESTRIN_PROPERTIES(TIURM3CARExtended) {
  using C = TIURM3CARExtended;
  p.String("City", &C::city_);
  p.String("ReturnDate", &C::returnDate_);
  p.String("CarType", &C::carType_);
  p.Object("RateDecode", &C::rateDecode_);
  p.Object("ApproxTotalDecode", &C::approxTotalDecode_);
}

bool TIURM3CARExtended::Extract() {
  if (IURFileReadsTWPNR(section_)) {
    // The breakdown the document gives was appended to the one its text
    // decoded into: decode the text again for the one breakdown.
    approxTotalDecode_.Decode();
    return true;
  }
  const bool result = !unformatted_.empty() && GuardedExtract("CAR", [&] {
    TPieces pieces(unformatted_, "/");
    city_ = pieces.Next();
    returnDate_ = pieces.Next();
    carType_ = pieces.Next();
    // Every piece after the car type goes to DataList as a marker item. Pieces without a '-' are
    // dropped.
    AddMarkerItems(DataList(), pieces);
    return true;
  });
  // The rates are decoded from DataList even when the text was empty or decoding failed, using
  // whatever markers it holds.
  DecodeRates();
  return result;
}

void TIURM3CARExtended::DecodeRates() {
  GuardedExtract("CAR", [&] {
    std::string rate;
    // An "RG" item takes precedence; "RQ" is used only when there is none.
    if (DataList().TryGetData("RG", rate) || DataList().TryGetData("RQ", rate)) rateDecode_.SetRawStr(rate);
    std::string total;
    if (DataList().TryGetData("AP", total)) approxTotalDecode_.SetRawStr(total);
    return true;
  });
}

// ---- sea, rail ----

KESTRIN_PROPERTIES(TIURM3SEAExtended) {
  p.String("Cities", &TIURM3SEAExtended::cities_);
  p.String("CruiseName", &TIURM3SEAExtended::cruiseName_);
}

bool TIURM3SEAExtended::Extract() {
  if (IURFileReadsTWPNR(section_)) return true;
  if (unformatted_.empty()) return false;
  return GuardedExtract("SEA", [&] {
    std::string rest = unformatted_;
    // The cities are the text before the first blank. The rest is split at '/'.
    common::SplitFirst(cities_, rest, " ");
    if (!rest.empty()) {
      TPieces pieces(rest, "/");
      std::string first;
      // A first piece that is no marker item is the cruise name; later plain pieces are dropped.
      if (!AddMarkerItems(DataList(), pieces, &first)) cruiseName_ = first;
    }
    return true;
  });
}

const crs::TEnumInfo& AMTRAKFieldInfo() {
  static const crs::TEnumInfo info({"amtrakUnknown", "amtrakClassCode", "amtrakFareBasis", "amtrakConfirmationNumber"});
  return info;
}

KESTRIN_PROPERTIES(TIURAMTRAKSupplementaryField) {
  p.Enum("Field", AMTRAKFieldInfo(), &TIURAMTRAKSupplementaryField::field_);
  p.String("Data", &TIURAMTRAKSupplementaryField::data_);
}

void TIURAMTRAKSupplementaryField::LoadFromStream(common::ThvStreamInt& reader) {
  const int32_t field = reader.ReadInteger();
  // Values outside the enum's range are read as amtrakUnknown, so a bad stream never yields an
  // out-of-range field.
  field_ =
      field >= amtrakUnknown && field <= amtrakConfirmationNumber ? static_cast<TIURAMTRAKField>(field) : amtrakUnknown;
  data_ = reader.ReadString();
}

void TIURAMTRAKSupplementaryField::SaveToStream(common::ThvStreamInt& writer) {
  // The field is written as its integer value, followed by the data, in the order LoadFromStream
  // reads them.
  writer.WriteInteger(field_);
  writer.WriteString(data_);
}

KESTRIN_PROPERTIES(TIURAMTRAKSupplementaryFields) {}

KESTRIN_PROPERTIES(TIURM3RALExtended) {
  using C = TIURM3RALExtended;
  p.String("Origin", &C::origin_);
  p.String("Destination", &C::destination_);
  p.String("UnknownField", &C::unknownField_);
  p.Object("AMTRAKSupplementaryFields", &C::amtrakSupplementaryFields_);
}

bool TIURM3RALExtended::Extract() {
  if (IURFileReadsTWPNR(section_)) return true;
  if (unformatted_.empty()) return false;
  return GuardedExtract("RAL", [&] {
    Decode();
    return true;
  });
}

void TIURM3RALExtended::Decode() {
  TPieces pieces(unformatted_, "/");
  const std::string cities = pieces.Next();
  // Exactly six characters are split into two three-character codes, each trimmed. Otherwise
  // exactly two blank-separated words are needed, or Origin and Destination stay unset.
  if (cities.size() == 6) {
    origin_ = common::Trim(std::string_view(cities).substr(0, 3));
    destination_ = common::Trim(std::string_view(cities).substr(3));
  } else {
    TStringList items;
    common::SplitChar(cities, ' ', items, true);
    if (items.size() == 2) {
      origin_ = items[0];
      destination_ = items[1];
    }
  }
  if (pieces.More()) {
    std::string first;
    // A first piece that is no marker item is kept as UnknownField.
    if (!AddMarkerItems(DataList(), pieces, &first)) unknownField_ = first;
  }
  const crs::TCRSDataRecord* info = DataList().FindByMarker("SI");
  // Only SI data that begins with "AMTRAK" and holds at least one more character is decoded. A
  // failed decode is only logged.
  if (info == nullptr || info->Data().size() < 7 || !info->Data().starts_with("AMTRAK")) return;
  try {
    DecodeAMTRAKFields(info->Data());
  } catch (const std::exception& e) {
    LogFmt(crs::kCRSLoadLogLevel, "AMTRAK Supplementary Fields decode failed with: %s (Source data: %s)",
           {e.what(), info->Data()});
  }
}

void TIURM3RALExtended::DecodeAMTRAKFields(std::string_view data) {
  TStringList items;
  common::SplitChar(data, ' ', items, true);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    TIURAMTRAKField field = amtrakUnknown;
    std::string value = item;
    // The tests depend on position. The second item is a class code when it opens with three
    // digits and a letter, as in "123A"; the third is a fare basis when it is all letters. A "CF-"
    // item anywhere is a confirmation number, unless the position tests took it first.
    if (i == 1 && item.size() >= 4 && IsDigits(std::string_view(item).substr(0, 3)) && IsLetter(item[3])) {
      field = amtrakClassCode;
    } else if (i == 2 && !item.empty() && std::all_of(item.begin(), item.end(), IsLetter)) {
      field = amtrakFareBasis;
    } else if (item.starts_with("CF-")) {
      field = amtrakConfirmationNumber;
      value = item.substr(3);
    } else if (i == 0 && platform::SameText(item, "AMTRAK")) {
      continue;
    }
    amtrakSupplementaryFields_.Add().Set(field, std::move(value));
  }
}

// ---- insurance, other, MCO, land ----

KESTRIN_PROPERTIES(TIURM3INSExtended) { p.String("City", &TIURM3INSExtended::city_); }

bool TIURM3INSExtended::Extract() {
  if (IURFileReadsTWPNR(section_)) return true;
  if (unformatted_.empty()) return false;
  return GuardedExtract("INS", [&] {
    // Without a '/', the whole text is the city.
    city_ = unformatted_.substr(0, unformatted_.find('/'));
    return true;
  });
}

KESTRIN_PROPERTIES(TIURCityInformationExtended) {
  p.String("City", &TIURCityInformationExtended::city_);
  p.String("Information", &TIURCityInformationExtended::information_);
}

bool TIURCityInformationExtended::ExtractCityInformation(const char* kind, bool anyLength) {
  if (IURFileReadsTWPNR(section_)) return true;
  if (unformatted_.empty()) return false;
  return GuardedExtract(kind, [&] {
    const std::size_t slash = unformatted_.find('/');
    const std::string first = unformatted_.substr(0, slash);
    // With anyLength false, the first piece is the city only when it has three characters. For
    // example, "LON/TEXT" gives city "LON", while "LONDON/TEXT" leaves the city as it was. The
    // information is set either way.
    if (anyLength || first.size() == 3) city_ = first;
    // Without a '/' the information is "".
    information_ = slash == std::string::npos ? std::string() : unformatted_.substr(slash + 1);
    return true;
  });
}

KESTRIN_PROPERTIES(TIURM3OTHExtended) {}

bool TIURM3OTHExtended::Extract() { return ExtractCityInformation("OTH", false); }

KESTRIN_PROPERTIES(TIURM3MCOExtended) {}

bool TIURM3MCOExtended::Extract() { return ExtractCityInformation("MCO", false); }

KESTRIN_PROPERTIES(TIURM3LANExtended) {}

// LAN accepts a city of any length, while OTH and MCO need three characters.
bool TIURM3LANExtended::Extract() { return ExtractCityInformation("LAN", true); }

KESTRIN_PROPERTIES(TIURM3TTOExtended) {}

KESTRIN_PROPERTIES(TIURM3TURExtended) {}

KESTRIN_PROPERTIES(TIURM3BUSExtended) {}

KESTRIN_PROPERTIES(TIURM3ATXExtended) {}

KESTRIN_PROPERTIES(TIURM3PTAExtended) {}

}  // namespace kestrin::readers
