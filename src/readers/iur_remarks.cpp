/*
 * Lays out the IUR remark, listing, MA, MG and MX records as fixed-position fields, plus the
 * readers for their variable-length parts. Each KESTRIN_PROPERTIES block lists its fields in
 * reading order: widths are taken left to right, Skip passes over characters, and SkipLine moves
 * on to the next line. A p.Call runs its reader at that point in the layout, so a reader that uses
 * a count (coupons, MX items, timer slots) must come after the field that holds the count. Nested
 * objects whose own properties have no widths get them from the parent's FixedRaw/Fixed…Into
 * chain.
 */
#include "readers/iur_remarks.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "text/text_routines.h"

namespace kestrin::readers {

// ---- MF ----

KESTRIN_PROPERTIES(TIURRemarkBase) { p.String("Remark", &TIURRemarkBase::remark_).Rest().KeepBlanks(); }

KESTRIN_PROPERTIES(TIURM7ItinRem) {}

KESTRIN_PROPERTIES(TIURM8InvRem) {}

KESTRIN_PROPERTIES(TIURM9IntRem) {}

KESTRIN_PROPERTIES(TIURMESegRem) {
  // The two-digit item number of the M3 segment comes first; the remark text is the whole rest of
  // the line, blanks included.
  p.Integer("M3ItemNum", &TIURMESegRem::m3ItemNum_).Fixed(2);
  p.String("ItineraryRemarks", &TIURMESegRem::itineraryRemarks_).Rest().KeepBlanks();
}

KESTRIN_PROPERTIES(TIURMFPassengerEmailDeliveryAddress) {
  using C = TIURMFPassengerEmailDeliveryAddress;
  // The whole rest of the line is the address. It passes through WithoutHashes before it is
  // stored, and the delivery address object follows it.
  p.String("EmailAddress", &C::emailAddress_).Rest().Convert(WithoutHashes);
  p.Object("DeliveryAddress", &C::deliveryAddress_);
}

// Returns the text with every '#' removed, then trimmed with common::Trim. For example, "X#Y "
// loses its '#' to give "XY" before trimming. The file and record arguments are not used.
std::string TIURMFPassengerEmailDeliveryAddress::WithoutHashes(crs::TCRSFile& /*file*/,
                                                               const TIURMFPassengerEmailDeliveryAddress& /*record*/,
                                                               std::string_view text) {
  std::string address(text);
  std::erase(address, '#');
  return common::Trim(address);
}

// ---- listings ----

KESTRIN_PROPERTIES(TIURListingObject) {
  using C = TIURListingObject;
  // Keeps both characters as they are (FixedRaw), without converting them.
  p.String("AssocPax", &C::assocPax_).FixedRaw(2);
  p.Object("DataList", &C::dataList_);
  // Runs after AssocPax and DataList are set up, so the listing lines that follow fill dataList_.
  p.Call(+[](crs::TPersistent& o) { static_cast<C&>(o).ReadListingItems(); });
}

// Adds one marker/data pair to the end of dataList_. Pairs with the same marker are all kept.
void TIURListingObject::AddItem(const std::string& marker, const std::string& data) {
  crs::TCRSDataRecord& record = dataList_.Add();
  record.SetMarker(marker);
  record.SetData(data);
}

// Reads item lines until the first empty one. That empty line ends the listing and is not stored.
void TIURListingObject::ReadListingItems() {
  for (std::string line = ReadItemLine(); !line.empty(); line = ReadItemLine()) {
    // Splits at the first '/' only. "FF/AB/12" gives marker "FF" and data "AB/12". A line with no
    // '/' is stored whole as data with an empty marker.
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) AddItem("", line);
    else AddItem(line.substr(0, slash), line.substr(slash + 1));
  }
}

// ---- MA ----

namespace {

// The characters from..to (1-based, inclusive) of text, as far as it holds them.
std::string_view Characters(std::string_view text, std::size_t from, std::size_t to) {
  // from must be at least 1. A range that starts past the end gives an empty view, and substr cuts
  // a range that runs past the end short: Characters("ABCDE", 4, 7) is "DE".
  if (from > text.size()) return {};
  return text.substr(from - 1, to - from + 1);
}

}  // namespace

// Splits one timer line into characters 1–3, characters 4–7, the number in characters 9–11, and
// the text from character 12 on; character 8 is not read. For "ABC1234 005HELLO" this gives "ABC",
// "1234", StrToIntOrZero("005") and "HELLO". A line of 11 characters or fewer has empty text.
TIURTimerRecord::TIURTimerRecord(std::string_view line)
    : part1_(Characters(line, 1, 3)),
      part2_(Characters(line, 4, 7)),
      number_(common::StrToIntOrZero(Characters(line, 9, 11))),
      text_(line.size() >= 12 ? line.substr(11) : std::string_view()) {}

KESTRIN_PROPERTIES(TIURTimerRecord) {}

KESTRIN_PROPERTIES(TIURMACustProf) {
  using C = TIURMACustProf;
  // The first line holds the retrieval count, the retrieval time, the timer-slot count and the
  // purge flag. The SkipLine calls then split the counts into four lines: plain, M-prefixed,
  // D-prefixed, and then the timer lines.
  p.Integer("NumPNRRetrievals", &C::numPNRRetrievals_).Fixed(4);
  p.String("RetrievalTime", &C::retrievalTime_).FixedRaw(10);
  // ReadTimerRecords later reads this count to decide whether a second timer group follows.
  p.Integer("NumTimerSlots", &C::numTimerSlots_).Fixed(2);
  p.Boolean("MAPurgePresence", &C::maPurgePresence_).Fixed(1);
  p.SkipLine();
  p.Integer("AirItems", &C::airItems_).Fixed(4);
  p.Integer("HotelItems", &C::hotelItems_).Fixed(4);
  p.Integer("TourItems", &C::tourItems_).Fixed(4);
  p.Integer("SeaItems", &C::seaItems_).Fixed(4);
  p.Integer("CarItems", &C::carItems_).Fixed(4);
  p.Integer("RailItems", &C::railItems_).Fixed(4);
  p.Integer("InsuranceItems", &C::insuranceItems_).Fixed(4);
  p.Integer("OtherItems", &C::otherItems_).Fixed(4);
  p.Integer("MCOItems", &C::mcoItems_).Fixed(4);
  p.Integer("PTAItems", &C::ptaItems_).Fixed(4);
  p.Integer("BUSItems", &C::busItems_).Fixed(4);
  p.Integer("AccountingLines", &C::accountingLines_).Fixed(4);
  p.Integer("DepositLines", &C::depositLines_).Fixed(4);
  p.Integer("TicketingAdded", &C::ticketingAdded_).Fixed(4);
  p.Integer("AAFacts", &C::aaFacts_).Fixed(4);
  p.Integer("Names", &C::names_).Fixed(4);
  p.Integer("InvoiceItems", &C::invoiceItems_).Fixed(4);
  p.Integer("ItineraryItems", &C::itineraryItems_).Fixed(4);
  p.Integer("ReceivedItems", &C::receivedItems_).Fixed(4);
  p.Integer("PhoneItems", &C::phoneItems_).Fixed(4);
  p.Integer("RemarksItems", &C::remarksItems_).Fixed(4);
  p.SkipLine();
  p.Integer("MAirItems", &C::mAirItems_).Fixed(4);
  p.Integer("MHotelItems", &C::mHotelItems_).Fixed(4);
  p.Integer("MTourItems", &C::mTourItems_).Fixed(4);
  p.Integer("MSeaItems", &C::mSeaItems_).Fixed(4);
  p.Integer("MCarItems", &C::mCarItems_).Fixed(4);
  p.Integer("MRailItems", &C::mRailItems_).Fixed(4);
  p.Integer("MInsuranceItems", &C::mInsuranceItems_).Fixed(4);
  p.Integer("MOtherItems", &C::mOtherItems_).Fixed(4);
  p.Integer("MMCOItems", &C::mMCOItems_).Fixed(4);
  p.Integer("MPTAItems", &C::mPTAItems_).Fixed(4);
  p.SkipLine();
  p.Integer("DAirItems", &C::dAirItems_).Fixed(4);
  p.Integer("DHotelItems", &C::dHotelItems_).Fixed(4);
  p.Integer("DTourItems", &C::dTourItems_).Fixed(4);
  p.Integer("DSeaItems", &C::dSeaItems_).Fixed(4);
  p.Integer("DCarItems", &C::dCarItems_).Fixed(4);
  p.Integer("DRailItems", &C::dRailItems_).Fixed(4);
  p.Integer("DInsuranceItems", &C::dInsuranceItems_).Fixed(4);
  p.Integer("DOtherItems", &C::dOtherItems_).Fixed(4);
  p.Integer("DMCOItems", &C::dMCOItems_).Fixed(4);
  p.Integer("DPTAItems", &C::dPTAItems_).Fixed(4);
  p.Integer("DBUSItems", &C::dBUSItems_).Fixed(4);
  p.Integer("DAccountingLines", &C::dAccountingLines_).Fixed(4);
  p.Integer("DDepositLines", &C::dDepositLines_).Fixed(4);
  p.Integer("DTicketingAdded", &C::dTicketingAdded_).Fixed(4);
  p.Integer("DAAFacts", &C::dAAFacts_).Fixed(4);
  p.Integer("DNames", &C::dNames_).Fixed(4);
  p.Integer("DReceivedItems", &C::dReceivedItems_).Fixed(4);
  p.Integer("DPhoneItems", &C::dPhoneItems_).Fixed(4);
  p.Integer("DRemarksItems", &C::dRemarksItems_).Fixed(4);
  p.SkipLine();
  p.Object("TimerRecord", &C::timerRecord_);
  // Runs after the fourth SkipLine, so the timer lines start on the line that follows the
  // D-counts.
  p.Call(+[](crs::TPersistent& o) { static_cast<C&>(o).ReadTimerRecords(); });
}

// Adds one TIURTimerRecord for each line until an empty line, which ends the group and is used up.
void TIURMACustProf::ReadTimerGroup() {
  for (std::string line = File().ReadLine(); !line.empty(); line = File().ReadLine())
    timerRecord_.AppendItem(std::make_unique<TIURTimerRecord>(line));
}

void TIURMACustProf::ReadTimerRecords() {
  ReadTimerGroup();
  // A second empty-line-terminated group is read only when more than 35 timer slots are declared.
  // With 36 slots two groups are read; with 35, only one.
  if (numTimerSlots_ > 35) ReadTimerGroup();
}

// Counts the two identifier characters back in. The result is true only when the whole line is
// under 29 characters, that is, when the rest is at most 26: a 26-character rest gives 28 and is
// true, a 27-character rest gives 29 and is false.
bool IsIURCustProfLine(std::string_view restOfLine) { return 2 + restOfLine.size() < 29; }

// ---- MG ----

KESTRIN_PROPERTIES(TIURMAIATAApplicationIndicator) {
  using C = TIURMAIATAApplicationIndicator;
  p.Char("ReIssueOrRefund", &C::reIssueOrRefund_);
  p.Char("Commission", &C::commission_);
  p.Char("InterLine", &C::interLine_);
}

KESTRIN_PROPERTIES(TIURMAFeeCode) {
  using C = TIURMAFeeCode;
  // No widths are given here; TIURMAAirlineFee supplies each one through its feeCode Into chain.
  p.String("TypeOfService", &C::typeOfService_);
  p.String("SubCode", &C::subCode_);
  p.Integer("SysManPricedOBFee", &C::sysManPricedOBFee_);
  // Its three characters are filled one by one through the dotted paths in TIURMAAirlineFee.
  p.Object("IATAApplicationIndicator", &C::iataApplicationIndicator_);
}

KESTRIN_PROPERTIES(TIURMAAirlineFee) {
  using C = TIURMAAirlineFee;
  p.Integer("PassengerSequenceNumber", &C::passengerSequenceNumber_).Fixed(2);
  p.Integer("ItemNumber", &C::itemNumber_).Fixed(2);
  p.Char("NoChargeIndicator", &C::noChargeIndicator_).Fixed(1);
  p.String("TicketNumber", &C::ticketNumber_).FixedRaw(13);
  p.String("ValidatingCarrier", &C::validatingCarrier_).FixedRaw(3);
  auto feeCode = p.Object("FeeCode", &C::feeCode_);
  // The feeCode chain is broken up by the parent's own Skip calls. Positions keep running across
  // the whole line: 2+2+1+13+3+2+3+3+1+1+1+1+2+25+3+11+3 gives 77 characters before SkipLine.
  feeCode.FixedRaw(2).Into("TypeOfService");
  feeCode.FixedRaw(3).Into("SubCode");
  p.Skip(3);
  feeCode.Fixed(1).Into("SysManPricedOBFee");
  feeCode.Fixed(1).Into("IATAApplicationIndicator.ReIssueOrRefund");
  feeCode.Fixed(1).Into("IATAApplicationIndicator.Commission");
  feeCode.Fixed(1).Into("IATAApplicationIndicator.InterLine");
  p.Skip(2);
  p.String("FeeDescription", &C::feeDescription_).FixedRaw(25);
  p.Skip(3);
  p.Currency("FeeAmount", &C::feeAmount_).Fixed(11);
  p.String("CurrencyCode", &C::currencyCode_).FixedRaw(3);
  p.SkipLine();
}

KESTRIN_PROPERTIES(TIURMGEMDDocumentNumber) {
  using C = TIURMGEMDDocumentNumber;
  // No widths here; both EMD number objects give 3, 10 and 1 characters through their Into chains.
  p.String("AirlineNumericCode", &C::airlineNumericCode_);
  p.String("DocumentNumber", &C::documentNumber_);
  p.String("CheckDigit", &C::checkDigit_);
}

KESTRIN_PROPERTIES(TIURMGEMDFare) {
  p.String("CurrencyCode", &TIURMGEMDFare::currencyCode_);
  p.Currency("Amount", &TIURMGEMDFare::amount_);
}

KESTRIN_PROPERTIES(TIURMGEMDTax) {
  p.String("TaxCode", &TIURMGEMDTax::taxCode_);
  p.Currency("Amount", &TIURMGEMDTax::amount_);
}

KESTRIN_PROPERTIES(TIURMGEMDCouponInformation) {
  using C = TIURMGEMDCouponInformation;
  p.Integer("CouponSequentialNumber", &C::couponSequentialNumber_).Fixed(2);
  p.Currency("FareAmount", &C::fareAmount_).Fixed(18);
  // The tax is a 3-character code followed by an 18-character amount, filled through the chain.
  p.Object("Tax", &C::tax_).FixedRaw(3).Into("TaxCode").Fixed(18).Into("Amount");
  p.String("NumberOfAdditionalTax", &C::numberOfAdditionalTax_).FixedRaw(2);
  // Each date object takes 9 characters; this layout gives no way to parse it.
  p.Object("ServiceDate", &C::serviceDate_).Fixed(9);
  p.Object("NotValidBeforeDate", &C::notValidBeforeDate_).Fixed(9);
  p.Object("NotValidAfterDate", &C::notValidAfterDate_).Fixed(9);
  p.String("RFICSubCode", &C::rficSubCode_).FixedRaw(3);
  p.String("RFICCodeName", &C::rficCodeName_).FixedRaw(50);
  p.String("FlightNumber", &C::flightNumber_).FixedRaw(5);
  p.String("DepartureCityCode", &C::departureCityCode_).FixedRaw(3);
  p.String("DepartureCityCodeSpare", &C::departureCityCodeSpare_).FixedRaw(2);
  p.String("DestinationCityCode", &C::destinationCityCode_).FixedRaw(3);
  p.String("DestinationCityCodeSpare", &C::destinationCityCodeSpare_).FixedRaw(2);
  p.Object("DepartureDate", &C::departureDate_).Fixed(9);
  p.SkipLine();
}

KESTRIN_PROPERTIES(TIURMGElectronicMiscellaneousDocument) {
  using C = TIURMGElectronicMiscellaneousDocument;
  p.String("PassengerType", &C::passengerType_).FixedRaw(3);
  p.Object("CreationLocalDate", &C::creationLocalDate_).Fixed(9);
  p.Object("CreationLocalTime", &C::creationLocalTime_).Fixed(4);
  p.String("CRSId", &C::crsId_).FixedRaw(2);
  p.String("ValidatingCarrierCode", &C::validatingCarrierCode_).FixedRaw(2);
  p.String("ValidatingCarrierCodeSpare", &C::validatingCarrierCodeSpare_).FixedRaw(1);
  p.Object("EMDDocumentNumber", &C::emdDocumentNumber_)
      .FixedRaw(3)
      .Into("AirlineNumericCode")
      .FixedRaw(10)
      .Into("DocumentNumber")
      .FixedRaw(1)
      .Into("CheckDigit");
  p.Integer("ConjunctionTicketCount", &C::conjunctionTicketCount_).Fixed(1);
  p.Object("AssociateTicketNumber", &C::associateTicketNumber_)
      .FixedRaw(3)
      .Into("AirlineNumericCode")
      .FixedRaw(10)
      .Into("DocumentNumber")
      .FixedRaw(1)
      .Into("CheckDigit");
  p.String("EMDTypeIndicator", &C::emdTypeIndicator_).FixedRaw(1);
  p.String("EndorsableIndicator", &C::endorsableIndicator_).FixedRaw(1);
  p.String("CommisionableIndicator", &C::commisionableIndicator_).FixedRaw(1);
  p.String("RefundIndicator", &C::refundIndicator_).FixedRaw(1);
  p.String("SpareIndicator", &C::spareIndicator_).FixedRaw(1);
  p.String("SegmentIndicator", &C::segmentIndicator_).FixedRaw(1);
  p.String("FareCalculationIndicator", &C::fareCalculationIndicator_).FixedRaw(1);
  p.String("OriginOfTravel", &C::originOfTravel_).FixedRaw(3);
  p.String("SpareOriginOfTravel", &C::spareOriginOfTravel_).FixedRaw(2);
  p.String("DestinationOfTravel", &C::destinationOfTravel_).FixedRaw(3);
  p.String("SpareDestinationOfTravel", &C::spareDestinationOfTravel_).FixedRaw(2);
  p.String("RFICCode", &C::rficCode_).FixedRaw(2);
  p.String("TourCode", &C::tourCode_).FixedRaw(15);
  p.Object("TotalFare", &C::totalFare_).FixedRaw(3).Into("CurrencyCode").Fixed(18).Into("Amount");
  p.Currency("TotalTaxes", &C::totalTaxes_).Fixed(18);
  p.Currency("TotalCommision", &C::totalCommision_).Fixed(18);
  p.Object("TotalEquivalentAmount", &C::totalEquivalentAmount_)
      .FixedRaw(3)
      .Into("CurrencyCode")
      .Fixed(18)
      .Into("Amount");
  p.String("FOP", &C::fop_).FixedRaw(2);
  p.String("CreditCardCompanyCode", &C::creditCardCompanyCode_).FixedRaw(2);
  p.String("CreditCardCompanyCodeSpare", &C::creditCardCompanyCodeSpare_).FixedRaw(1);
  p.String("CreditCardNumber", &C::creditCardNumber_).FixedRaw(18);
  p.String("CreditCardNumberSpare", &C::creditCardNumberSpare_).FixedRaw(4);
  p.String("CreditCardExpNumber", &C::creditCardExpNumber_).FixedRaw(4);
  p.String("CreditCardExtendedPaymentCode", &C::creditCardExtendedPaymentCode_).FixedRaw(4);
  p.String("CreditCardAuthorization", &C::creditCardAuthorization_).FixedRaw(9);
  p.String("CCAuthCodeType", &C::ccAuthCodeType_).FixedRaw(1);
  // Skips 26 characters so that the coupon count lines up at its own position.
  p.Skip(26);
  // ReadCoupons reads this count, so this field must come before the Call that reads the coupons.
  p.Integer("NumberOfCouponsThisEMD", &C::numberOfCouponsThisEMD_).Fixed(2);
  p.SkipLine();
  // After the first line, the fare calculation takes a whole line of its own, blanks included.
  p.String("FareCalculationData", &C::fareCalculationData_).Rest().KeepBlanks();
  p.SkipLine();
  p.Object("Coupons", &C::coupons_);
  // The coupon lines come right after the fare-calculation line, and the additional-tax line
  // follows them, so these two Calls must keep this order.
  p.Call(+[](crs::TPersistent& o) { static_cast<C&>(o).ReadCoupons(); });
  p.Object("AdditionalTaxArea", &C::additionalTaxArea_);
  p.Call(+[](crs::TPersistent& o) { static_cast<C&>(o).ReadAdditionalTax(); });
}

void TIURMGElectronicMiscellaneousDocument::ReadCoupons() {
  // Loads one coupon layout for each counted coupon. A zero or negative count reads no coupon
  // lines.
  for (int32_t i = 0; i < numberOfCouponsThisEMD_; ++i) {
    auto coupon = std::make_unique<TIURMGEMDCouponInformation>();
    crs::LoadFixedLayout(File(), *coupon);
    coupons_.AppendItem(std::move(coupon));
  }
}

void TIURMGElectronicMiscellaneousDocument::ReadAdditionalTax() {
  // Reads one line. After trimming, an empty line leaves additionalTaxArea_ unset, and the line
  // has still been used up.
  const std::string line = common::Trim(File().ReadLine());
  if (line.empty()) return;
  // Positions are counted within the trimmed line: characters 1–3 are the tax code and 4–21 (18
  // characters) are the amount.
  const std::string amountText(Characters(line, 4, 21));
  std::optional<platform::Currency> amount = platform::TryStrToCurr(common::Trim(amountText));
  if (!amount) {
    // An amount that does not parse is logged and read as zero, so loading goes on.
    LogFmt(crs::kCRSLoadLogLevel, "MG additional tax amount '%s' is not a number; it reads as 0", {amountText});
    amount = platform::Currency();
  }
  additionalTaxArea_.Set(std::string(Characters(line, 1, 3)), *amount);
}

// ---- MX ----

KESTRIN_PROPERTIES(TIURMXItem) {
  using C = TIURMXItem;
  // Skips 2 characters. Each item then takes one line: a 2-character indicator, an 11-character
  // amount and a 3-character code, and SkipLine moves past the rest.
  p.Skip(2);
  p.String("AmountIndicator", &C::amountIndicator_).Fixed(2);
  p.Currency("Amount", &C::amount_).Fixed(11);
  p.String("Code", &C::code_).Fixed(3);
  p.SkipLine();
}

// Reads indicator, amount and code in the same order SaveToStream writes them. If either order
// changes, the other must change with it.
void TIURMXItem::LoadFromStream(common::ThvStreamInt& reader) {
  amountIndicator_ = reader.ReadString();
  amount_ = reader.ReadCurrency();
  code_ = reader.ReadString();
}

void TIURMXItem::SaveToStream(common::ThvStreamInt& writer) {
  writer.WriteString(amountIndicator_);
  writer.WriteCurrency(amount_);
  writer.WriteString(code_);
}

KESTRIN_PROPERTIES(TIURMXItems) {}

KESTRIN_PROPERTIES(TIURMXExpansionRecord) {
  using C = TIURMXExpansionRecord;
  // Reads three characters through NoText and SetItemNumText, so the item number comes from
  // DecodeItemNum on a 3-character text. NotStored keeps this text out of storage.
  p.String("WideItemNumText", &C::NoText, &C::SetItemNumText).FixedRaw(3).NotStored();
  p.String("MXType", &C::mxType_).FixedRaw(2);
  p.Integer("M2ItemNum", &C::m2ItemNum_).Fixed(2);
  p.String("TicketNumber", &C::ticketNumber_).FixedRaw(14);
  // ReadItems reads this count. It is read here, before the Call that uses it.
  p.Integer("NoOfItems", &C::noOfItems_).Fixed(3);
  p.Object("ItemList", &C::itemList_);
  // Reads the item lines right after the header fields. SkipLine then runs only after the last
  // item.
  p.Call(+[](crs::TPersistent& o) { static_cast<C&>(o).ReadItems(); });
  p.SkipLine();
}

void TIURMXExpansionRecord::ReadItems() {
  // Adds a new item to itemList_ and loads it from the file, once for each item counted. A zero or
  // negative count adds none.
  for (int32_t i = 0; i < noOfItems_; ++i) crs::LoadFixedLayout(File(), itemList_.Add());
}

}  // namespace kestrin::readers
