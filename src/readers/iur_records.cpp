/*
 * Maps fixed-width IUR records (header, M0 control and void data, M1 passenger invoice, M2 ticket,
 * M4 entitlement) onto object fields through KESTRIN_PROPERTIES declarations, and decodes the
 * packed fields that cannot be split by width alone. Properties are laid out in declaration order
 * with explicit skips, so counts, date pivots and sign fields are declared ahead of the items that
 * depend on them. Text-only properties marked NotStored pass a slice of the record to a setter
 * such as SetFareField or SetPNRCreationDateText, which fills several stored fields at once. The
 * extended FOP and passenger-name records decode their unformatted text in Extract, and skip
 * decoding when IURFileReadsTWPNR holds for their section.
 */
#include "readers/iur_records.h"

#include <exception>
#include <string>

#include "text/text_routines.h"

namespace kestrin::readers {
namespace {

// Only digits, blanks, signs, exponent letters and the decimal point.
bool IsNumberChars(std::string_view text) {
  // An empty view passes, so a field too short to reach the checked window counts as numeric.
  for (char c : text) {
    const bool ok = common::IsDigit(c) || c == ' ' || c == '+' || c == '-' || c == 'E' || c == 'e' || c == '.';
    if (!ok) return false;
  }
  return true;
}

using common::IsLetter;

}  // namespace

// ---- shared bases ----

KESTRIN_PROPERTIES(TIURIndexed) {
  using C = TIURIndexed;
  p.Integer("ItemNum", &C::itemNum_);
  // The item number's text, decoded by DecodeItemNum; never written.
  p.String("ItemNumText", &C::NoText, &C::SetItemNumText).FixedRaw(2).NotStored().When(+[](const crs::TPersistent& o) {
    // When HasWideItemNum is true the two-character slot is not read at all.
    return !static_cast<const C&>(o).HasWideItemNum();
  });
}

// Falls back to StrToIntOrZero for any text; TIURM4Entitlement overrides this to return -1 for
// text that is not a plain integer.
int32_t TIURIndexed::DecodeItemNum(std::string_view text) const { return common::StrToIntOrZero(text); }

KESTRIN_PROPERTIES(TIURExtended) {}

KESTRIN_PROPERTIES(TIURExtendedGeneric) {}

bool TIURExtendedGeneric::Extract() {
  // Extraction only logs at the CRS load level and still reports success, so loading carries on.
  Log(crs::kCRSLoadLogLevel, "Extended Data Extract not implemented for this type");
  return true;
}

KESTRIN_PROPERTIES(TIURDataListExtended) { p.Object("DataList", &TIURDataListExtended::dataList_); }

KESTRIN_PROPERTIES(TIURFOPExtended) {
  using C = TIURFOPExtended;
  p.Integer("FOPCode", &C::fopCode_);
  p.String("CCType", &C::ccType_);
  p.String("CCNum", &C::ccNum_);
  p.String("CCExp", &C::ccExp_);
  p.String("GRRef", &C::grRef_);
}

// Maps the two-letter payment prefix to the code stored in fopCode_: CC and CX give 1, CK 2, CA 3,
// GR 4, anything else 0.
int32_t TIURFOPExtended::GetFOPCode(std::string_view code) const {
  if (code == "CC" || code == "CX") return 1;
  if (code == "CK") return 2;
  if (code == "CA") return 3;
  if (code == "GR") return 4;
  return 0;
}

KESTRIN_PROPERTIES(TIURM2FOPExtended) {}

// This variant recognises MR, MA and GR only; Decode handles a CC prefix itself and detects a card
// without one from its '#' and '/' layout.
int32_t TIURM2FOPExtended::GetFOPCode(std::string_view code) const {
  if (code == "MR") return 2;
  if (code == "MA") return 3;
  if (code == "GR") return 4;
  return 0;
}

bool TIURM2FOPExtended::Extract() {
  // Sections that IURFileReadsTWPNR reports are left undecoded yet count as successful.
  if (IURFileReadsTWPNR(section_)) return true;
  // Fewer than two non-blank characters cannot hold even the payment prefix, so the record is
  // reported as failed without decoding.
  if (common::Trim(unformatted_).size() < 2) return false;
  // GuardedExtract runs Decode under the "FOP" label; Decode signals no failure of its own, so the
  // lambda returns true.
  return GuardedExtract("FOP", [&] {
    Decode();
    return true;
  });
}

void TIURM2FOPExtended::Decode() {
  // Example: "*CCVI1234567#12/25" loses the '*' and CC prefix, giving fopCode_ 1, ccType_ "VI",
  // ccNum_ "1234567" and ccExp_ "12/25".
  std::string r = common::Trim(unformatted_);
  if (!r.empty() && r.front() == '*') r.erase(0, 1);
  if (r.starts_with("CC")) {
    fopCode_ = 1;
    r.erase(0, 2);
  } else {
    // substr(0, 2) tolerates a one-character remainder, which yields a short code that maps to 0.
    fopCode_ = GetFOPCode(std::string_view(r).substr(0, 2));
    const std::size_t hash = r.find('#');
    const std::size_t slash = r.find('/');
    // A card given without CC, such as "VI1234#12/25", is still recognised: the '/' lies exactly
    // three characters after the '#'.
    if (fopCode_ == 0 && hash != std::string::npos && slash != std::string::npos && slash == hash + 3) fopCode_ = 1;
  }
  if (fopCode_ == 1) {
    // The first two characters after any CC prefix are the card type; the erase count is clamped
    // to the remaining length.
    ccType_ = common::Trim(std::string_view(r).substr(0, 2));
    r.erase(0, std::min<std::size_t>(2, r.size()));
    // Positions are found again because the erase shifted the text.
    const std::size_t hash = r.find('#');
    const std::size_t slash = r.find('/');
    // Without a '/' neither the number nor the expiry is set, so any earlier values stay as they
    // were.
    if (slash != std::string::npos) {
      std::string head, rest = r;
      // A '#' before the '/' separates number from expiry; otherwise the text before the first '/'
      // is the number, and the expiry is set only when at least five characters follow it.
      if (hash != std::string::npos && hash < slash) {
        if (common::SplitFirst(head, rest, "#")) {
          ccNum_ = common::Trim(head);
          ccExp_ = common::Trim(std::string_view(rest).substr(0, 5));
        }
      } else if (common::SplitFirst(head, rest, "/")) {
        ccNum_ = common::Trim(head);
        if (rest.size() >= 5) ccExp_ = common::Trim(std::string_view(rest).substr(0, 5));
      }
    }
  } else if (fopCode_ == 4) {
    std::string head, rest = r;
    if (common::SplitFirst(head, rest, "#")) grRef_ = head;
  }
}

KESTRIN_PROPERTIES(TIURM1PaxNameExtended) {}

bool TIURM1PaxNameExtended::Extract() {
  // Same skip rule as the FOP record; other sections use the base passenger-details extraction.
  if (IURFileReadsTWPNR(section_)) return true;
  return crs::TCRSPaxDetails::Extract();
}

// ---- M0 ----

TIURM0ControlData::TIURM0ControlData(crs::TCRSFile& file, std::string label)
    : TIURM0ControlDataBase(file, std::move(label)) {
  // Until SetPNRCreationDateText runs, the creation date is pivoted on or before the file's own
  // date-time, and the departure and IUR creation dates on or after 0.
  pnrCreationDate_.SetPivot(crs::TPivotDirection::OnOrBefore, file.GetFileDateTime());
  departureDate_.SetPivot(crs::TPivotDirection::OnOrAfter, 0);
  iurCreationDate_.SetPivot(crs::TPivotDirection::OnOrAfter, 0);
}

// Header fields are raw fixed slices: origin, day, a three-character month and a four-character
// time.
KESTRIN_PROPERTIES(TIURHeader) {
  p.String("OriginCode", &TIURHeader::originCode_).FixedRaw(2);
  p.String("Day", &TIURHeader::day_).FixedRaw(2);
  p.String("Month", &TIURHeader::month_).FixedRaw(3);
  p.String("Time", &TIURHeader::time_).FixedRaw(4);
}

// Fields shared by both M0 forms; each derived form declares its own PNRLocatorText at the
// position where its layout carries the locator.
KESTRIN_PROPERTIES(TIURM0ControlDataBase) {
  using C = TIURM0ControlDataBase;
  p.Char("TransactionType", &C::transactionType_).Fixed(1);
  p.Integer("RevisionNum", &C::revisionNum_).Fixed(2);
  p.String("CustomerBranch", &C::customerBranch_).FixedRaw(3);
  p.String("CustomerNum", &C::customerNum_).FixedRaw(7);
  p.String("PNRLocator", &C::pnrLocator_);  // read where each form has it
}

KESTRIN_PROPERTIES(TIURM0ControlData) {
  using C = TIURM0ControlData;
  p.String("Option7ETDNPCC", &C::option7ETDNPCC_).FixedRaw(4);
  p.Skip(1);
  p.Boolean("PrevInvoiced", &C::prevInvoiced_).Fixed(1);
  p.String("PNRRecordControl", &C::pnrRecordControl_).FixedRaw(2);
  p.String("QueueProcType", &C::queueProcType_).FixedRaw(1);
  p.Skip(1);
  p.String("InvoiceNum", &C::invoiceNum_).FixedRaw(7);
  p.String("IATANum", &C::iataNum_).Fixed(10);
  // The eight locator characters go through SetPNRLocator here, since the stored PNRLocator
  // property in the base has no width of its own.
  p.String("PNRLocatorText", &C::NoText, &C::SetPNRLocator).Fixed(8).NotStored();
  p.String("LinkPNRLocator", &C::linkPNRLocator_).FixedRaw(8);
  p.Integer("InterfaceOption", &C::interfaceOption_).Fixed(1);
  p.Boolean("PhoneInd", &C::phoneInd_).Fixed(1);
  p.Boolean("Entitlements", &C::entitlements_).Fixed(1);
  p.Boolean("FareCalculation", &C::fareCalculation_).Fixed(1);
  p.String("InvoiceRemarks", &C::invoiceRemarks_).FixedRaw(1);
  p.Boolean("InterfaceRemarks", &C::interfaceRemarks_).Fixed(1);
  p.String("StatuteMiles", &C::statuteMiles_).FixedRaw(1);
  p.String("Opt6Itineraries", &C::opt6Itineraries_).FixedRaw(1);
  p.String("CustProfitRecords", &C::custProfitRecords_).FixedRaw(1);
  p.String("MiscChargeRecords", &C::miscChargeRecords_).FixedRaw(1);
  p.String("PrePaidTicketAdvice", &C::prePaidTicketAdvice_).FixedRaw(1);
  p.String("TourOrderRecords", &C::tourOrderRecords_).FixedRaw(1);
  p.String("SegmentRemarks", &C::segmentRemarks_).FixedRaw(1);
  p.Skip(4);
  p.Integer("ATBIndicator", &C::atbIndicator_).Fixed(1);
  p.String("DuplicateInterfaceInd", &C::duplicateInterfaceInd_).FixedRaw(1);
  p.String("BookingAgentLoc", &C::bookingAgentLoc_).Fixed(5);
  p.String("BookingDutyCode", &C::bookingDutyCode_).Fixed(2);
  p.String("BookingAgentSine", &C::bookingAgentSine_).Fixed(3);
  p.String("CRTLineAddress", &C::crtLineAddress_).FixedRaw(8);
  p.String("PrinterARCNum", &C::printerARCNum_).FixedRaw(10);
  // The creation date places the departure and IUR creation dates.
  p.String("PNRCreationDateText", &C::NoText, &C::SetPNRCreationDateText).Fixed(5).NotStored();
  // The stored creation date has no width; its value arrives through the text setter just above.
  p.Object("PNRCreationDate", &C::pnrCreationDate_);
  p.Object("PNRCreationTime", &C::pnrCreationTime_).Fixed(5);
  p.String("InvAgentLoc", &C::invAgentLoc_).Fixed(5);
  p.String("InvDutyCode", &C::invDutyCode_).Fixed(2);
  p.String("InvAgentSine", &C::invAgentSine_).Fixed(3);
  p.Skip(2);
  p.String("BranchID", &C::branchID_).FixedRaw(3);
  // Declared after PNRCreationDateText, so its pivot is already the creation date when it is read;
  // moving it earlier would leave it pivoted at 0.
  p.Object("DepartureDate", &C::departureDate_).Fixed(5);
  p.String("OriginCityCode", &C::originCityCode_).FixedRaw(3);
  p.String("OrignCityName", &C::orignCityName_).FixedRaw(17);
  p.String("DestCityCode", &C::destCityCode_).FixedRaw(3);
  p.String("DestCityName", &C::destCityName_).FixedRaw(17);
  p.Integer("NumPassengers", &C::numPassengers_).Fixed(3);
  p.Integer("NumTicketedPassengers", &C::numTicketedPassengers_).Fixed(3);
  p.Integer("NumItinerarySegments", &C::numItinerarySegments_).Fixed(3);
  p.String("NumEntitlements", &C::numEntitlements_).FixedRaw(3);
  p.String("NumAccountingLines", &C::numAccountingLines_).FixedRaw(3);
  p.String("NumFareCalcLines", &C::numFareCalcLines_).FixedRaw(3);
  p.String("NumItinRemarkLines", &C::numItinRemarkLines_).FixedRaw(3);
  p.String("NumInvoiceRemarkLines", &C::numInvoiceRemarkLines_).FixedRaw(3);
  p.String("NumInterfaceRemarkLines", &C::numInterfaceRemarkLines_).FixedRaw(3);
  p.String("NumCustProfitabilityItems", &C::numCustProfitabilityItems_).FixedRaw(3);
  p.Skip(2);
  p.String("NumPhoneFields", &C::numPhoneFields_).FixedRaw(2);
  p.Object("IURCreationTime", &C::iurCreationTime_).Fixed(5);
  // Also read after the creation date, so it shares the same on-or-after pivot.
  p.Object("IURCreationDate", &C::iurCreationDate_).Rest();
  p.String("TravelPolicyID", &C::travelPolicyID_).Rest().KeepBlanks();
  p.String("Address1_1", &C::address1_1_).Rest().KeepBlanks();
  p.String("Address1_2", &C::address1_2_).Rest().KeepBlanks();
  p.String("Address1_3", &C::address1_3_).Rest().KeepBlanks();
  p.String("Address1_4", &C::address1_4_).Rest().KeepBlanks();
  p.String("Address1_5", &C::address1_5_).Rest().KeepBlanks();
  p.String("Address2_1", &C::address2_1_).Rest().KeepBlanks();
  p.String("Address2_2", &C::address2_2_).Rest().KeepBlanks();
  p.String("Address2_3", &C::address2_3_).Rest().KeepBlanks();
  p.String("Address2_4", &C::address2_4_).Rest().KeepBlanks();
  p.String("Address2_5", &C::address2_5_).Rest().KeepBlanks();
  p.String("PhoneNo1", &C::phoneNo1_).Rest().KeepBlanks();
  p.String("PhoneNo2", &C::phoneNo2_).Rest().KeepBlanks();
  p.String("PhoneNo3", &C::phoneNo3_).Rest().KeepBlanks();
  p.String("Received", &C::received_).Rest().KeepBlanks();
}

// Stores the raw text, then re-pivots the departure and IUR creation dates so they resolve on or
// after the decoded creation date.
void TIURM0ControlData::SetPNRCreationDateText(const std::string& text) {
  pnrCreationDate_.SetRawStr(text);
  departureDate_.SetPivot(crs::TPivotDirection::OnOrAfter, pnrCreationDate_.AsDate());
  iurCreationDate_.SetPivot(crs::TPivotDirection::OnOrAfter, pnrCreationDate_.AsDate());
}

// ---- M2 ----

TIURAmountField DecodeIURAmountField(std::string_view field) {
  TIURAmountField out;
  // The seven characters after the three-letter currency must look numeric; otherwise the whole
  // field is kept as free text in area and the other members keep their defaults. Example: "USD
  // 123.45A" passes, while "NO ADC     " goes to area because "ADC    " holds letters.
  if (!IsNumberChars(field.substr(std::min<std::size_t>(3, field.size()), 7))) {
    out.area = std::string(field);
    return out;
  }
  out.currencyCode = std::string(field.substr(0, 3));
  std::string_view amount = field.substr(std::min<std::size_t>(3, field.size()));
  // A trailing letter or blank is the fare code and is cut off before parsing, so "USD 123.45A"
  // gives code 'A' and parses " 123.45"; a blank last character becomes code ' '.
  if (!amount.empty() && (IsLetter(amount.back()) || amount.back() == ' ')) {
    out.code = amount.back();
    amount.remove_suffix(1);
  }
  out.amount = common::StrToCurrOrZero(amount);
  return out;
}

TIURTaxAmount DecodeIURTaxAmount(std::string_view field) {
  TIURTaxAmount out;
  // The last two of the nine characters decide the layout: numeric ones mean an ID-first field
  // such as "XT 012.50" (ID "XT", amount from the next seven characters), anything else an
  // amount-first field such as "0012.34US" (ID "US", amount from the first seven).
  const std::string_view last = field.substr(std::min<std::size_t>(7, field.size()), 2);
  if (common::IsIntegerText(last) || common::IsDecimalText(last)) {
    out.id = std::string(field.substr(0, 2));
    out.amount = common::StrToCurrOrZero(field.substr(std::min<std::size_t>(2, field.size()), 7));
    return out;
  }
  out.id = std::string(last);
  // A leading PD or P is not part of the amount, so the window starts after it and shrinks, always
  // ending just before the ID at position seven.
  if (field.starts_with("PD")) out.amount = common::StrToCurrOrZero(field.substr(2, 5));
  else if (field.starts_with("P")) out.amount = common::StrToCurrOrZero(field.substr(1, 6));
  else out.amount = common::StrToCurrOrZero(field.substr(0, 7));
  return out;
}

// The void form places the locator after the ticket number and ticket count.
KESTRIN_PROPERTIES(TIURM0ControlVoidData) {
  using C = TIURM0ControlVoidData;
  p.String("TicketNum", &C::ticketNum_).Fixed(14);
  p.Integer("NumTickets", &C::numTickets_).Fixed(2);
  p.String("PNRLocatorText", &C::NoText, &C::SetPNRLocator).Fixed(8).NotStored();
  p.String("DuplicateVoid", &C::duplicateVoid_).FixedRaw(1);
  p.String("AuthorizationCode", &C::authorizationCode_).Rest().KeepBlanks();
}

KESTRIN_PROPERTIES(TIURM1PaxInv) {
  using C = TIURM1PaxInv;
  p.Object("PaxName", &C::paxName_).FixedRaw(64);
  p.String("PassengerManNum", &C::passengerManNum_).Fixed(30);
  p.Skip(1);
  p.String("FreqTravNum", &C::freqTravNum_).FixedRaw(20);
  p.String("FreqTravMembership", &C::freqTravMembership_).FixedRaw(5);
  p.Integer("NumItinerarySegments", &C::numItinerarySegments_).Fixed(2);
  p.Boolean("TicketingName", &C::ticketingName_).Fixed(1);
  p.Skip(1);
  p.Integer("NumAccountingLines", &C::numAccountingLines_).Fixed(2);
  p.Integer("NumItineraryRemarks", &C::numItineraryRemarks_).Fixed(2);
  p.Integer("NumInvoiceRemarks", &C::numInvoiceRemarks_).Fixed(2);
  p.Integer("NumInterfaceRemarks", &C::numInterfaceRemarks_).Fixed(2);
  p.String("NumCustProfitabilityItems", &C::numCustProfitabilityItems_).Rest().KeepBlanks();
  // Each list holds two-character item numbers, as many as the count read earlier under the named
  // property, so those counts must stay declared before these lists.
  p.Object("M3ItemNumbers", &C::m3ItemNumbers_).CountedBy("NumItinerarySegments", 2);
  p.Object("M5ItemNumbers", &C::m5ItemNumbers_).CountedBy("NumAccountingLines", 2);
  p.Object("M7ItemNumbers", &C::m7ItemNumbers_).CountedBy("NumItineraryRemarks", 2);
  p.Object("M8ItemNumbers", &C::m8ItemNumbers_).CountedBy("NumInvoiceRemarks", 2);
  p.Object("M9ItemNumbers", &C::m9ItemNumbers_).CountedBy("NumInterfaceRemarks", 2);
}

KESTRIN_PROPERTIES(TIURM2PaxTicket) {
  using C = TIURM2PaxTicket;
  p.String("PassengerType", &C::passengerType_).FixedRaw(3);
  p.String("TransControlNum", &C::transControlNum_).FixedRaw(11);
  p.String("InternationalItinNum", &C::internationalItinNum_).FixedRaw(1);
  p.String("FOPSSI", &C::fopSSI_).FixedRaw(1);
  p.String("TicketInd", &C::ticketInd_).FixedRaw(1);
  p.String("TicketPass", &C::ticketPass_).FixedRaw(1);
  p.String("TicketOnly", &C::ticketOnly_).FixedRaw(1);
  p.String("BoardingPass", &C::boardingPass_).FixedRaw(1);
  p.String("RPAuditorsCoupon", &C::rpAuditorsCoupon_).FixedRaw(1);
  p.String("PassengerReceipt", &C::passengerReceipt_).FixedRaw(1);
  p.String("RPAgentsCoupon", &C::rpAgentsCoupon_).FixedRaw(1);
  p.String("RPCreditCardForm", &C::rpCreditCardForm_).FixedRaw(1);
  p.String("InvoiceDocument", &C::invoiceDocument_).FixedRaw(1);
  p.String("MiniItinerary", &C::miniItinerary_).FixedRaw(1);
  p.String("MagneticEncoding", &C::magneticEncoding_).FixedRaw(1);
  p.String("ContractBulkWholesale", &C::contractBulkWholesale_).FixedRaw(1);
  p.String("TktSuppression", &C::tktSuppression_).FixedRaw(1);
  p.String("FareSign", &C::fareSign_).FixedRaw(1);
  // SetFareField splits these eleven characters into the area, currency and amount properties that
  // follow, which have no width of their own; the trailing code is dropped.
  p.String("FareField", &C::NoText, &C::SetFareField).FixedRaw(11).NotStored();
  p.String("FareArea", &C::fareArea_);
  p.String("FareCurrencyCode", &C::fareCurrencyCode_);
  p.Currency("FareAmount", &C::fareAmount_);
  p.String("Tax1Sign", &C::tax1Sign_).FixedRaw(1);
  // Each nine-character tax field goes through DecodeIURTaxAmount, filling the amount and ID
  // declared after it.
  p.String("Tax1Field", &C::NoText, &C::SetTax1Field).FixedRaw(9).NotStored();
  p.Currency("Tax1Amount", &C::tax1Amount_);
  p.String("Tax1ID", &C::tax1ID_);
  p.String("Tax2Sign", &C::tax2Sign_).FixedRaw(1);
  p.String("Tax2Field", &C::NoText, &C::SetTax2Field).FixedRaw(9).NotStored();
  p.Currency("Tax2Amount", &C::tax2Amount_);
  p.String("Tax2ID", &C::tax2ID_);
  p.String("Tax3Sign", &C::tax3Sign_).FixedRaw(1);
  p.String("Tax3Field", &C::NoText, &C::SetTax3Field).FixedRaw(9).NotStored();
  p.Currency("Tax3Amount", &C::tax3Amount_);
  p.String("Tax3ID", &C::tax3ID_);
  p.String("TotalFareSign", &C::totalFareSign_).FixedRaw(1);
  // Decoded like the fare field, but the trailing code is kept in TotalFareCode.
  p.String("TotalFareField", &C::NoText, &C::SetTotalFareField).FixedRaw(11).NotStored();
  p.String("TotalFareArea", &C::totalFareArea_);
  p.String("TotalFareCurrencyCode", &C::totalFareCurrencyCode_);
  p.Currency("TotalFareAmount", &C::totalFareAmount_);
  p.Char("TotalFareCode", &C::totalFareCode_);
  p.String("TaxWorkArea", &C::taxWorkArea_).FixedRaw(28);
  p.String("EquivFareSign", &C::equivFareSign_).FixedRaw(1);
  p.String("EquivFareCode", &C::equivFareCode_).Fixed(3);
  p.Currency("EquivFareAmount", &C::equivFareAmount_).Fixed(8);
  // SetCommissionField fills GrossPercentage and CommissionPercent from these eight characters.
  p.String("CommissionField", &C::NoText, &C::SetCommissionField).FixedRaw(8).NotStored();
  p.Boolean("GrossPercentage", &C::grossPercentage_);
  p.Currency("CommissionPercent", &C::commissionPercent_);
  p.String("CommissionSign", &C::commissionSign_).FixedRaw(1);
  p.Currency("CommissionAmount", &C::commissionAmount_).Fixed(8);
  p.String("NetAmountSign", &C::netAmountSign_).FixedRaw(1);
  p.Currency("NetAmount", &C::netAmount_).Fixed(8);
  p.String("CanadaTktDesignator", &C::canadaTktDesignator_).FixedRaw(1);
  p.String("CanadaTktTravelCode", &C::canadaTktTravelCode_).FixedRaw(1);
  p.String("ForeignTariff", &C::foreignTariff_).FixedRaw(1);
  p.Currency("TravelAgencyTax", &C::travelAgencyTax_).Fixed(8);
  p.String("InclusiveTourNum", &C::inclusiveTourNum_).Fixed(15);
  p.String("TicketingCity", &C::ticketingCity_).FixedRaw(4);
  p.Boolean("PrintMiniItinerary", &C::printMiniItinerary_).Fixed(1);
  p.Boolean("PrintCCInfo", &C::printCCInfo_).Fixed(1);
  p.String("CreditAuthorization", &C::creditAuthorization_).FixedRaw(1);
  p.String("FPseudoCityCode", &C::fPseudoCityCode_).FixedRaw(5);
  p.String("FAgentDutyCode", &C::fAgentDutyCode_).FixedRaw(2);
  p.String("FAgentSine", &C::fAgentSine_).FixedRaw(3);
  p.String("PAPseudoCityCode", &C::paPseudoCityCode_).FixedRaw(5);
  p.String("PAgentDutyCode", &C::pAgentDutyCode_).FixedRaw(2);
  p.String("PAgentSine", &C::pAgentSine_).FixedRaw(3);
  p.String("CCAddVerification", &C::ccAddVerification_).FixedRaw(1);
  p.String("CCAuthorization", &C::ccAuthorization_).FixedRaw(9);
  p.Boolean("MultipleCCFopIndicator", &C::multipleCCFopIndicator_).Fixed(1);
  p.String("PrivateFareIndicator", &C::privateFareIndicator_).FixedRaw(1);
  p.Skip(3);
  p.String("CCExpiryDate", &C::ccExpiryDate_).FixedRaw(4);
  p.Integer("CCExtendedPayment", &C::ccExtendedPayment_).Fixed(2);
  p.Integer("M4RecordCount", &C::m4RecordCount_).Fixed(2);
  p.Integer("M6RecordCount", &C::m6RecordCount_).Fixed(2);
  p.String("ValidatingCarrier", &C::validatingCarrier_).Fixed(2);
  p.String("TicketNumber", &C::ticketNumber_).Fixed(10);
  p.Integer("ConjunctionTktCount", &C::conjunctionTktCount_).Fixed(1);
  // SkipLine drops what remains of the line before the counted entitlement lists.
  p.SkipLine();
  p.Object("M4EntitlementNums", &C::m4EntitlementNums_).CountedBy("M4RecordCount", 2);
  p.Object("M6EntitlementNums", &C::m6EntitlementNums_).CountedBy("M6RecordCount", 2);
  p.Object("FOP", &C::fop_).Rest().KeepBlanks();
  p.String("OriginalIssue", &C::originalIssue_).Rest();
  p.String("ExchangeIssue", &C::exchangeIssue_).Rest();
  p.String("Endorsements", &C::endorsements_).Rest().KeepBlanks();
  p.String("Journey", &C::journey_).Rest().KeepBlanks();
  p.String("NetRemitTkting", &C::netRemitTkting_).Rest().KeepBlanks();
  p.String("ETRRefundAuthorization", &C::etrRefundAuthorization_).Rest().KeepBlanks();
  p.String("DiscountCode", &C::discountCode_).Rest().KeepBlanks();
  p.String("SCNforATB", &C::scnForATB_).Rest().KeepBlanks();
  // Accessor-backed properties; those defined below combine each sign character with its unsigned
  // amount through ApplySign.
  p.Currency("Fare", &C::Fare);
  p.Currency("Tax1", &C::Tax1);
  p.Currency("Tax2", &C::Tax2);
  p.Currency("Tax3", &C::Tax3);
  p.Currency("TotalFare", &C::TotalFare);
  p.Currency("EquivFare", &C::EquivFare);
  p.Currency("Commission", &C::Commission);
  p.Currency("Net", &C::Net);
  p.Currency("TATax", &C::TATax);
}

// The decoded code is discarded here; only the total fare keeps it.
void TIURM2PaxTicket::SetFareField(const std::string& text) {
  TIURAmountField field = DecodeIURAmountField(text);
  fareArea_ = std::move(field.area);
  fareCurrencyCode_ = std::move(field.currencyCode);
  fareAmount_ = field.amount;
}

void TIURM2PaxTicket::SetTotalFareField(const std::string& text) {
  TIURAmountField field = DecodeIURAmountField(text);
  totalFareArea_ = std::move(field.area);
  totalFareCurrencyCode_ = std::move(field.currencyCode);
  totalFareAmount_ = field.amount;
  // The code goes through unsigned char before it is stored in the Char member.
  totalFareCode_ = static_cast<unsigned char>(field.code);
}

// Each tax setter overwrites both the ID and the amount from one field.
void TIURM2PaxTicket::SetTax1Field(const std::string& text) {
  TIURTaxAmount tax = DecodeIURTaxAmount(text);
  tax1ID_ = std::move(tax.id);
  tax1Amount_ = tax.amount;
}

void TIURM2PaxTicket::SetTax2Field(const std::string& text) {
  TIURTaxAmount tax = DecodeIURTaxAmount(text);
  tax2ID_ = std::move(tax.id);
  tax2Amount_ = tax.amount;
}

void TIURM2PaxTicket::SetTax3Field(const std::string& text) {
  TIURTaxAmount tax = DecodeIURTaxAmount(text);
  tax3ID_ = std::move(tax.id);
  tax3Amount_ = tax.amount;
}

void TIURM2PaxTicket::SetCommissionField(const std::string& text) {
  // A 'G' anywhere marks a gross percentage. Example: "  10.00G" sets grossPercentage_, trims to
  // "10.00G", then parses "10.00" once every 'G' is erased.
  grossPercentage_ = text.find('G') != std::string::npos;
  std::string percent = common::Trim(text);
  std::erase(percent, 'G');
  commissionPercent_ = common::StrToCurrOrZero(percent);
}

// Each accessor passes its sign field and stored amount to ApplySign rather than keeping a signed
// copy.
Currency TIURM2PaxTicket::Fare() const { return common::ApplySign(fareSign_, fareAmount_); }
Currency TIURM2PaxTicket::Tax1() const { return common::ApplySign(tax1Sign_, tax1Amount_); }
Currency TIURM2PaxTicket::Tax2() const { return common::ApplySign(tax2Sign_, tax2Amount_); }
Currency TIURM2PaxTicket::Tax3() const { return common::ApplySign(tax3Sign_, tax3Amount_); }
Currency TIURM2PaxTicket::TotalFare() const { return common::ApplySign(totalFareSign_, totalFareAmount_); }
Currency TIURM2PaxTicket::EquivFare() const { return common::ApplySign(equivFareSign_, equivFareAmount_); }
Currency TIURM2PaxTicket::Commission() const { return common::ApplySign(commissionSign_, commissionAmount_); }
Currency TIURM2PaxTicket::Net() const { return common::ApplySign(netAmountSign_, netAmount_); }

// ---- M4 ----

KESTRIN_PROPERTIES(TIURM4Entitlement) {
  using C = TIURM4Entitlement;
  p.String("PassengerType", &C::passengerType_).FixedRaw(3);
  p.Char("Connection", &C::connection_).Fixed(1);
  p.String("EntitlementType", &C::entitlementType_).FixedRaw(1);
  p.String("NotValidBefore", &C::notValidBefore_).FixedRaw(5);
  p.String("NotValidAfter", &C::notValidAfter_).FixedRaw(5);
  p.String("Status", &C::status_).FixedRaw(2);
  p.String("BagAllowance", &C::bagAllowance_).FixedRaw(3);
  p.String("FareBasis", &C::fareBasis_).FixedRaw(7);
  p.String("ManTicketDesignator", &C::manTicketDesignator_).FixedRaw(6);
  p.String("AMTRAKClass", &C::amtrakClass_).FixedRaw(2);
  p.Currency("FareByLeg", &C::fareByLeg_).Fixed(8);
  p.String("ElctricTktDesignator", &C::elctricTktDesignator_).FixedRaw(1);
  p.String("FareBasisCode", &C::fareBasisCode_).FixedRaw(12);
  p.String("ExpTicketDesignator", &C::expTicketDesignator_).FixedRaw(10);
  p.String("CurrencyCode", &C::currencyCode_).FixedRaw(3);
  p.Skip(13);
  // Segment fields are read only when HasSegment holds for the object.
  p.String("CarrierCode", &C::carrierCode_).FixedRaw(2).When(HasSegment);
  p.String("ClassService", &C::classService_).FixedRaw(2).When(HasSegment);
  p.String("DepartCityCode", &C::departCityCode_).FixedRaw(3).When(HasSegment);
  p.String("DepartCityName", &C::departCityName_).FixedRaw(17).When(HasSegment);
  p.String("ArrCityCode", &C::arrCityCode_).FixedRaw(3).When(HasSegment);
  p.String("ArrCityName", &C::arrCityName_).FixedRaw(17).When(HasSegment);
  p.SkipLine();
}

// Unlike the base decoder, text that is not an optional '-' followed by digits gives -1: "12"
// gives 12, "-3" goes to StrToIntOrZero with its sign, while "", "-" and " 5" give -1.
int32_t TIURM4Entitlement::DecodeItemNum(std::string_view text) const {
  std::string_view digits = text;
  if (digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty()) return -1;
  for (char c : digits)
    if (!common::IsDigit(c)) return -1;
  return common::StrToIntOrZero(text);
}

}  // namespace kestrin::readers
