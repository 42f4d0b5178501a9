/*
 * Binds the XML of an Evolvi rail booking to objects. Each KESTRIN_PROPERTIES block declares which
 * attribute, child element or list fills each field, and TEvolviSection::LoadFromNode applies the
 * declarations of the object's class to its bound node. The three file classes share
 * TEvolviFileBase and differ in the transaction list maker they pass to it and in
 * NextGenerationVersion. LoadFromRoot fills the tree and makes the first transaction current, and
 * GetImmediateDetail, GetPNRCreationDateTime and GetPNRLocator all read through that index. The
 * extractors skip the object tree: they parse the stream for the locator and dates, and
 * RegisterEvolviReader hands the three reader descriptions to the factory.
 */
#include "readers/evolvi_objects.h"

#include <cstdint>
#include <string>

#include "crs/file_factory.h"
#include "crs/layout_loaders.h"
#include "platform/ascii_text.h"
#include "platform/format.h"
#include "platform/xml_document.h"
#include "text/text_routines.h"

namespace kestrin::readers {

// OptionalValueText turns an absent or empty text into "0", and the trimmed result is then parsed.
// Only text that parses is range-checked; text that does not parse is returned unchanged. For
// example, "40000" is above INT16_MAX (32767) and throws, while " 12 " passes and is returned
// untrimmed.
std::string EvolviSmallIntText(crs::TCRSFile& file, std::string_view what, std::string_view text) {
  std::string value = OptionalValueText(file, what, text, "0");
  const auto number = platform::TryStrToInt(common::Trim(value));
  if (number && (*number < INT16_MIN || *number > INT16_MAX))
    throw platform::EConvertError("'" + value + "' is out of the range of a card date");
  return value;
}

KESTRIN_PROPERTIES(TEvolviXMLDateTimeField) {}

KESTRIN_PROPERTIES(TEvolviSection) {}

void TEvolviSection::LoadFromNode() {
  // Reads the properties declared for this object's class from its bound node. The load runs
  // through LoadNamingPosition with that same node.
  LoadNamingPosition(Node(), [this] { crs::LoadXmlLayout(Node(), *this); });
}

KESTRIN_PROPERTIES(TEvolviAgency) {
  p.String("Ref", &TEvolviAgency::ref_).Attribute("Ref");
  p.String("ExternalRef", &TEvolviAgency::externalRef_).Attribute("ExternalRef");
}

KESTRIN_PROPERTIES(TEvolviAccount) {
  using C = TEvolviAccount;
  p.String("Ref", &C::ref_).Attribute("Ref");
  p.String("ExternalRef", &C::externalRef_).Attribute("ExternalRef");
  p.String("XType", &C::xType_).Attribute("Type");
  p.String("Period", &C::period_).Attribute("Period");
  // Through EvolviFlag, an absent or empty flag reads as "False". The same holds for the next
  // three flags.
  p.Boolean("Immediate", &C::immediate_).Attribute("Immediate").Convert(EvolviFlag<C>);
  p.Boolean("EvolviInvoice", &C::evolviInvoice_).Attribute("EvolviInvoice").Convert(EvolviFlag<C>);
  p.Boolean("EvolviPayment", &C::evolviPayment_).Attribute("EvolviPayment").Convert(EvolviFlag<C>);
  p.Boolean("EvolviFinancial", &C::evolviFinancial_).Attribute("EvolviFinancial").Convert(EvolviFlag<C>);
}

KESTRIN_PROPERTIES(TEvolviPerson) {
  p.String("FirstName", &TEvolviPerson::firstName_).Attribute("FirstName");
  p.String("LastName", &TEvolviPerson::lastName_).Attribute("LastName");
  p.String("Title", &TEvolviPerson::title_).Attribute("Title");
}

KESTRIN_PROPERTIES(TEvolviEmail) { p.String("Address", &TEvolviEmail::address_).Attribute("Address"); }

KESTRIN_PROPERTIES(TEvolviPhone) { p.String("Number", &TEvolviPhone::number_).Attribute("Number"); }

KESTRIN_PROPERTIES(TEvolviAgent) {
  p.String("Ref", &TEvolviAgent::ref_).Attribute("Ref");
  p.String("ExternalRef", &TEvolviAgent::externalRef_).Attribute("ExternalRef");
  p.String("BranchExternalRef", &TEvolviAgent::branchExternalRef_).Attribute("BranchExternalRef");
}

KESTRIN_PROPERTIES(TEvolviAgentEx) {
  p.String("AgentUnit", &TEvolviAgentEx::agentUnit_).Attribute("Unit");
  // Person and Email are child sections, each loaded from its own child element rather than from
  // an attribute.
  p.Object("Person", &TEvolviAgentEx::person_).Element("Person");
  p.Object("Email", &TEvolviAgentEx::email_).Element("Email");
}

KESTRIN_PROPERTIES(TEvolviCustomField) {
  using C = TEvolviCustomField;
  p.String("XML", &C::xml_);  // read by LoadFromNode
  p.String("Code", &C::code_).Attribute("Code");
  p.String("CCCode", &C::ccCode_).Attribute("CCCode");
  p.String("XLabel", &C::xLabel_).Attribute("Label");
  p.String("Value", &C::value_).Attribute("Value");
}

void TEvolviCustomField::LoadFromNode() {
  // The outer XML is captured, converted to Latin-1, before the declared attributes load. Without
  // a node, xml_ keeps whatever it held.
  if (HasNode()) xml_ = platform::Utf8ToLatin1(Node().OuterXml());
  TEvolviSection::LoadFromNode();
}

// A linear scan with an exact, case-sensitive comparison; the first match wins. For example, with
// items ("Rail", 12.5) and ("Rail", 3), OfType("Rail") gives 12.5, and "rail" gives the default
// Currency.
platform::Currency TEvolviEmissionDetails::OfType(std::string_view transportType) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i).TransportType() == transportType) return Items(i).Emissions();
  return {};
}

void TEvolviSegmentListFacade::LoadFromNode() {
  // Any other node, or no node, leaves the list unchanged. The name test ignores letter case.
  if (!Node() || !platform::SameText(Node().Name(), "Segment")) return;
  auto segment = std::make_unique<TEvolviSegment>(File());
  // The reference is taken before the move, since segment is empty once AppendItem owns the
  // object. The node is assigned only after the item is in the list.
  TEvolviSegment& added = *segment;
  AppendItem(std::move(segment));
  added.AssignNode(Node());
}

// The caller supplies the generation's segment list, which the layout fills from the transaction's
// own children. Every other child section is built on the same file.
TEvolviImmediateDetailBase::TEvolviImmediateDetailBase(crs::TCRSFile& file,
                                                       std::unique_ptr<crs::TXMLSectionList> segmentCollections)
    : TEvolviSection(file),
      segmentCollections_(std::move(segmentCollections)),
      account_(file),
      bookingAgent_(file),
      ticketingAgent_(file),
      passengerGroup_(file),
      accountContact_(file),
      deliveryContact_(file),
      creditCard_(file),
      customFields_(file, "CustomField") {}

// Each "Segment" child becomes a facade collection wrapping that one segment, so code can walk
// collections in every generation.
TEvolviImmediateDetail::TEvolviImmediateDetail(crs::TCRSFile& file)
    : TEvolviImmediateDetailBase(file, std::make_unique<TEvolviList<TEvolviSegmentCollectionFacade>>(file, "Segment")) {
}

// Same list shape as the first generation; only the transaction class, with its OrderItemRef,
// differs.
TEvolvi4ImmediateDetail::TEvolvi4ImmediateDetail(crs::TCRSFile& file)
    : TEvolviImmediateDetailBase(file, std::make_unique<TEvolviList<TEvolviSegmentCollectionFacade>>(file, "Segment")) {
}

// Only here are the list items real "SegmentCollection" elements, whose segments are
// TEvolvi23Segment children.
TEvolvi23ImmediateDetail::TEvolvi23ImmediateDetail(crs::TCRSFile& file)
    : TEvolviImmediateDetailBase(file,
                                 std::make_unique<TEvolviList<TEvolviSegmentCollection>>(file, "SegmentCollection")) {}

// ---- files ----

namespace {

// Matches TListMaker. It makes one item of T per "ImmediateDetail" element, and that T is what the
// file's static_casts to the transaction classes rely on.
template <class T>
std::unique_ptr<crs::TXMLSectionList> MakeImmediateDetailList(crs::TCRSFile& file) {
  return std::make_unique<TEvolviList<T>>(file, "ImmediateDetail");
}

}  // namespace

// The list maker receives *this after the TCRSXMLFile base is built, since member initializers run
// after the base.
TEvolviFileBase::TEvolviFileBase(crs::TCRSLogEvent onLog, const platform::Clock* clock,
                                 TListMaker makeImmediateDetailList)
    : TCRSXMLFile(std::move(onLog), clock), agency_(*this), immediateDetailList_(makeImmediateDetailList(*this)) {}

KESTRIN_PROPERTIES(TEvolviPassenger) {
  using C = TEvolviPassenger;
  p.String("Ref", &C::ref_).Attribute("Ref");
  p.String("AdultChild", &C::adultChild_).Attribute("AdultChild");
  p.Object("Person", &C::person_).Element("Person");
  // Self binds the list to the passenger's own element, where it collects the "CustomField"
  // children it was built with.
  p.Object("CustomFields", &C::customFields_).Self();
}

KESTRIN_PROPERTIES(TEvolviPassengerGroup) {
  p.String("LeadRef", &TEvolviPassengerGroup::leadRef_).Attribute("LeadRef");
  p.Object("Passengers", &TEvolviPassengerGroup::passengers_).Self();
}

KESTRIN_PROPERTIES(TEvolviAddress) {
  using C = TEvolviAddress;
  p.String("Organisation", &C::organisation_).Attribute("Organisation");
  p.String("Address1", &C::address1_).Attribute("Address1");
  p.String("Address2", &C::address2_).Attribute("Address2");
  p.String("Address3", &C::address3_).Attribute("Address3");
  p.String("Address4", &C::address4_).Attribute("Address4");
  p.String("Address5", &C::address5_).Attribute("Address5");
  p.String("County", &C::county_).Attribute("County");
  p.String("City", &C::city_).Attribute("City");
  p.String("Postcode", &C::postcode_).Attribute("Postcode");
}

KESTRIN_PROPERTIES(TEvolviContact) {
  using C = TEvolviContact;
  p.String("Ref", &C::ref_).Attribute("Ref");
  p.Object("Person", &C::person_).Element("Person");
  p.Object("Phone", &C::phone_).Element("Phone");
  p.Object("Email", &C::email_).Element("Email");
  p.Object("Address", &C::address_).Element("Address");
}

KESTRIN_PROPERTIES(TEvolviCreditCardExpiryDate) {
  using C = TEvolviCreditCardExpiryDate;
  // EvolviSmallInt rejects a month or year outside the 16-bit range before the integer is stored.
  p.Integer("Month", &C::month_).Attribute("Month").Convert(EvolviSmallInt<C>);
  p.Integer("Year", &C::year_).Attribute("Year").Convert(EvolviSmallInt<C>);
}

KESTRIN_PROPERTIES(TEvolviCreditCard) {
  using C = TEvolviCreditCard;
  p.String("Name", &C::name_).Attribute("Name");
  p.String("XType", &C::xType_).Attribute("Type");
  p.String("Number", &C::number_).Attribute("Number");
  p.String("CVV", &C::cvv_);
  p.Object("ExpiryDate", &C::expiryDate_).Element("ExpiryDate");
}

KESTRIN_PROPERTIES(TEvolviRailCard) {
  p.String("Code", &TEvolviRailCard::code_).Attribute("Code");
  p.String("Name", &TEvolviRailCard::name_).Attribute("Name");
}

KESTRIN_PROPERTIES(TEvolviLocation) {
  using C = TEvolviLocation;
  p.String("UICCode", &C::uicCode_).Attribute("UICCode");
  p.String("NLCCode", &C::nlcCode_).Attribute("NLCCode");
  p.String("CRSCode", &C::crsCode_).Attribute("CRSCode");
  p.String("Name", &C::name_).Attribute("Name");
}

KESTRIN_PROPERTIES(TEvolviTOC) {
  p.String("Code", &TEvolviTOC::code_).Attribute("Code");
  p.String("Name", &TEvolviTOC::name_).Attribute("Name");
}

KESTRIN_PROPERTIES(TEvolviReservation) {
  p.String("PassengerRef", &TEvolviReservation::passengerRef_).Attribute("PassengerRef");
  p.String("AccomodationUnit", &TEvolviReservation::accomodationUnit_).Attribute("AccomodationUnit");
}

KESTRIN_PROPERTIES(TEvolviLeg) {
  using C = TEvolviLeg;
  p.String("Direction", &C::direction_).Attribute("Direction");
  // Departure and Arrival are date-time field objects filled from attribute text, not from child
  // elements.
  p.Object("Departure", &C::departure_).Attribute("Departure");
  p.Object("Arrival", &C::arrival_).Attribute("Arrival");
  p.String("TransportMode", &C::transportMode_).Attribute("TransportMode");
  p.Object("Origin", &C::origin_).Element("Origin");
  p.Object("Destination", &C::destination_).Element("Destination");
  p.Object("TOC", &C::toc_).Element("TOC");
  p.Object("Reservations", &C::reservations_).Self();
}

KESTRIN_PROPERTIES(TEvolviFare) {
  using C = TEvolviFare;
  // Through EvolviAmount, an absent or empty amount reads as "0".
  p.Currency("TotalAmount", &C::totalAmount_).Attribute("TotalAmount").Convert(EvolviAmount<C>);
  p.Currency("VATAmount", &C::vatAmount_).Attribute("VATAmount").Convert(EvolviAmount<C>);
  p.String("VATCode", &C::vatCode_).Attribute("VATCode");
}

KESTRIN_PROPERTIES(TEvolviSale) {
  using C = TEvolviSale;
  p.Object("Fare", &C::fare_).Element("Fare");
  p.Object("Discount", &C::discount_).Element("Discount");
  p.Object("TransactionCharge", &C::transactionCharge_).Element("TransactionCharge");
  p.Object("CreditCardCharge", &C::creditCardCharge_).Element("CreditCardCharge");
  p.Object("FulfilmentFee", &C::fulfilmentFee_).Element("FulfilmentFee");
}

KESTRIN_PROPERTIES(TEvolviRefund) {
  using C = TEvolviRefund;
  p.Object("GrossRefund", &C::grossRefund_).Element("GrossRefund");
  p.Object("DiscountReclaimed", &C::discountReclaimed_).Element("DiscountReclaimed");
  p.Object("ATOCCancellationCharge", &C::atocCancellationCharge_).Element("ATOCCancellationCharge");
  p.Object("AgencyCancellationCharge", &C::agencyCancellationCharge_).Element("AgencyCancellationCharge");
  p.Object("ExgratiaPayment", &C::exgratiaPayment_).Element("ExgratiaPayment");
}

KESTRIN_PROPERTIES(TEvolviFareException) {
  using C = TEvolviFareException;
  p.Currency("NormalFare", &C::normalFare_).Attribute("NormalFare").Convert(EvolviAmount<C>);
  p.Currency("OfferedFare", &C::offeredFare_).Attribute("OfferedFare").Convert(EvolviAmount<C>);
  p.String("Reason", &C::reason_).Attribute("Reason");
}

KESTRIN_PROPERTIES(TEvolvi23FareException) {
  using C = TEvolvi23FareException;
  p.String("PassengerRef", &C::passengerRef_).Attribute("PassengerRef");
  p.String("CheapestSplitFare", &C::cheapestSplitFare_).Attribute("CheapestSplitFare");
  p.String("CheapestNonSplitFare", &C::cheapestNonSplitFare_).Attribute("CheapestNonSplitFare");
}

KESTRIN_PROPERTIES(TEvolviDocument) {
  using C = TEvolviDocument;
  p.String("Ref", &C::ref_).Attribute("Ref");
  p.String("PassengerRef", &C::passengerRef_).Attribute("PassengerRef");
  p.String("TCN", &C::tcn_).Attribute("TCN");
  p.String("AdultChild", &C::adultChild_).Attribute("AdultChild");
  p.String("Code", &C::code_).Attribute("Code");
  p.String("Name", &C::name_).Attribute("Name");
  p.String("XClass", &C::xClass_).Attribute("Class");
  p.String("SingleReturn", &C::singleReturn_).Attribute("SingleReturn");
  p.String("RouteCode", &C::routeCode_).Attribute("RouteCode");
  p.String("Route", &C::route_).Attribute("Route");
  // Distance takes the plain OrElse("0") default rather than the EvolviAmount conversion.
  p.Currency("Distance", &C::distance_).Attribute("Distance").OrElse("0");
  p.Object("Sale", &C::sale_).Element("Sale");
  p.Object("Refund", &C::refund_).Element("Refund");
  p.Object("FareException", &C::fareException_).Element("FareException");
}

KESTRIN_PROPERTIES(TEvolviTicket) {}

KESTRIN_PROPERTIES(TEvolviSupplement) {}

KESTRIN_PROPERTIES(TEvolviEmission) {
  p.String("TransportType", &TEvolviEmission::transportType_).Attribute("TransportType");
  p.Currency("Emissions", &TEvolviEmission::emissions_).Attribute("Emissions").OrElse("0");
}

KESTRIN_PROPERTIES(TEvolviSegment) {
  using C = TEvolviSegment;
  p.String("Ref", &C::ref_).Attribute("Ref");
  p.Currency("Distance", &C::distance_).Attribute("Distance").OrElse("0");
  p.String("DistanceUnits", &C::distanceUnits_).Attribute("DistanceUnits");
  p.Integer("JourneyTime", &C::journeyTime_).Attribute("JourneyTime").OrElse("0");
  p.Object("Origin", &C::origin_).Element("Origin");
  p.Object("Destination", &C::destination_).Element("Destination");
  p.Object("Tickets", &C::tickets_).Self();
  p.Object("Supplements", &C::supplements_).Self();
  p.Object("Legs", &C::legs_).Self();
  // The emission list binds to the "CarbonEmissionDetails" child element and collects its
  // "CarbonEmissions" items.
  p.Object("Emissions", &C::emissions_).Element("CarbonEmissionDetails");
}

// Adds SplitType on top of every TEvolviSegment property; third-generation collections hold this
// class.
KESTRIN_PROPERTIES(TEvolvi23Segment) { p.String("SplitType", &TEvolvi23Segment::splitType_).Attribute("SplitType"); }

KESTRIN_PROPERTIES(TEvolviSegmentCollectionBase) {
  using C = TEvolviSegmentCollectionBase;
  p.Currency("Distance", &C::distance_).Attribute("Distance").OrElse("0");
  p.String("DistanceUnits", &C::distanceUnits_).Attribute("DistanceUnits");
  p.Integer("JourneyTime", &C::journeyTime_).Attribute("JourneyTime").OrElse("0");
  // No source is declared here, so segmentType_ stays empty unless a subclass binds it, as
  // TEvolviSegmentCollection does.
  p.String("SegmentType", &C::segmentType_);
  p.Object("Origin", &C::origin_).Element("Origin");
  p.Object("Destination", &C::destination_).Element("Destination");
  p.Object("Emissions", &C::emissions_).Element("CarbonEmissionDetails");
  p.Object("Segments", &C::segments_).Self();
  p.Object("FareExceptions", &C::fareExceptions_).Self();
}

KESTRIN_PROPERTIES(TEvolviSegmentCollectionFacade) {}

// Only third-generation collections read SegmentType, taken from their "Type" attribute; facades
// leave it empty.
KESTRIN_PROPERTIES(TEvolviSegmentCollection) { p.Inherited("SegmentType").Attribute("Type"); }

KESTRIN_PROPERTIES(TEvolviImmediateDetailBase) {
  using C = TEvolviImmediateDetailBase;
  // The generation's collection list reads its items from the transaction element's own children.
  p.Object("SegmentCollections", &C::segmentCollections_).Self();
  p.String("TransactionType", &C::transactionType_).Attribute("TransactionType");
  // GetPNRCreationDateTime reads this field through the current transaction.
  p.Object("TransactionDate", &C::transactionDate_).Attribute("TransactionDate");
  p.String("MachineType", &C::machineType_).Attribute("MachineType");
  p.String("MachineNumber", &C::machineNumber_).Attribute("MachineNumber");
  p.String("CurrencyCode", &C::currencyCode_).Attribute("CurrencyCode");
  p.Boolean("PersonalCCUsed", &C::personalCCUsed_).Attribute("PersonalCCUsed").Convert(EvolviFlag<C>);
  p.String("FulfilmentType", &C::fulfilmentType_).Attribute("FulfilmentType");
  p.String("ToDCTR", &C::toDCTR_).Attribute("ToDCTR");
  p.String("KioskRef", &C::kioskRef_).Attribute("KioskRef");
  p.String("KioskPin", &C::kioskPin_).Attribute("KioskPin");
  p.Object("Account", &C::account_).Element("Account");
  p.Object("BookingAgent", &C::bookingAgent_).Element("BookingAgent");
  p.Object("TicketingAgent", &C::ticketingAgent_).Element("TicketingAgent");
  p.Object("PassengerGroup", &C::passengerGroup_).Element("PassengerGroup");
  p.Object("AccountContact", &C::accountContact_).Element("AccountContact");
  p.Object("DeliveryContact", &C::deliveryContact_).Element("DeliveryContact");
  p.Object("CreditCard", &C::creditCard_).Element("CreditCard");
  p.Object("CustomFields", &C::customFields_).Self();
}

KESTRIN_PROPERTIES(TEvolviImmediateDetail) {
  p.String("IssueRef", &TEvolviImmediateDetail::issueRef_).Attribute("IssueRef");
}

KESTRIN_PROPERTIES(TEvolvi4ImmediateDetail) {
  p.String("OrderItemRef", &TEvolvi4ImmediateDetail::orderItemRef_).Attribute("OrderItemRef");
}

KESTRIN_PROPERTIES(TEvolvi23ImmediateDetail) {
  p.String("OrderItemRef", &TEvolvi23ImmediateDetail::orderItemRef_).Attribute("OrderItemRef");
}

KESTRIN_PROPERTIES(TEvolviFileBase) {
  using C = TEvolviFileBase;
  // The invariant form ("." as the decimal separator); 0 when none.
  p.Currency("SchemaVersion", &C::schemaVersion_).Attribute("SchemaVersion").OrElse("0");
  p.Object("Agency", &C::agency_).Element("Agency");
  p.Object("ImmediateDetailList", &C::immediateDetailList_).Self();
  // Bound to the getter and setter rather than the field, so a value set through the properties
  // passes the range check.
  p.Integer("ImmediateDetailIndex", &C::ImmediateDetailIndex, &C::SetImmediateDetailIndex);
}

void TEvolviFileBase::SetImmediateDetailIndex(int32_t value) {
  // With two transactions, 1 is stored and 2 becomes -1. A negative value is stored as it is, and
  // GetImmediateDetail treats it as no transaction.
  immediateDetailIndex_ = value < immediateDetailList_->Count() ? value : -1;
}

const TEvolviImmediateDetailBase* TEvolviFileBase::GetImmediateDetail() const {
  // Both bounds are tested, so any index outside the list yields nullptr.
  if (immediateDetailIndex_ < 0 || immediateDetailIndex_ >= immediateDetailList_->Count()) return nullptr;
  // The cast relies on each item coming from the file's MakeImmediateDetailList, whose item types
  // all derive from TEvolviImmediateDetailBase.
  return &static_cast<const TEvolviImmediateDetailBase&>(immediateDetailList_->ItemAt(immediateDetailIndex_));
}

platform::TDateTime TEvolviFileBase::GetPNRCreationDateTime() const {
  const TEvolviImmediateDetailBase* detail = GetImmediateDetail();
  // Without a current transaction the result is 0.
  return detail != nullptr ? detail->TransactionDate().GetAsDateTime() : 0;
}

void TEvolviFileBase::LoadFromRoot(const crs::TXmlNodeList& /*childNodes*/) {
  // The passed child nodes are ignored; the whole layout loads from the document element.
  LoadNamingPosition(Document().Root(), [this] { crs::LoadXmlLayout(Document().Root(), *this); });
  // Must follow the load, since only then is the list's count known. Each load resets the current
  // transaction to the first one, or to -1 for none.
  immediateDetailIndex_ = immediateDetailList_->IsEmpty() ? -1 : 0;
}

std::string TEvolviFileBase::UnreadBookingReason() const {
  const platform::Currency next = NextGenerationVersion();
  // TEvolviFile's next version is FromRaw(40000), that is 4. A document stating 4.1 makes it
  // return the later-generation reason unless SetReadsLaterGenerations(true) was called.
  // TEvolvi23File returns raw 0, so the test never fires there.
  if (!readsLaterGenerations_ && next.raw > 0 && schemaVersion_ >= next)
    return "the document states schema version " + platform::CurrToStr(schemaVersion_) +
           ", of a later generation than this reader reads";
  return TCRSXMLFile::UnreadBookingReason();
}

void TEvolviFileBase::RegisterSections() {
  // Classes no declaration of the file names by their own type: the items
  // of the per-generation lists and the rail card.
  RegisterSectionClass<TEvolviImmediateDetail>();
  RegisterSectionClass<TEvolvi4ImmediateDetail>();
  RegisterSectionClass<TEvolvi23ImmediateDetail>();
  RegisterSectionClass<TEvolviSegmentCollectionFacade>();
  RegisterSectionClass<TEvolviSegmentCollection>();
  // Both segment classes are registered: facades hold TEvolviSegment, third-generation collections
  // TEvolvi23Segment.
  RegisterSectionClass<TEvolviSegment>();
  RegisterSectionClass<TEvolvi23Segment>();
  RegisterSectionClass<TEvolviRailCard>();
}

TEvolviFile::TEvolviFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : TEvolviFileBase(std::move(onLog), clock, MakeImmediateDetailList<TEvolviImmediateDetail>) {}

KESTRIN_PROPERTIES(TEvolviFile) {}

std::string TEvolviFile::GetPNRLocator() const {
  // The cast holds because TEvolviFile's list maker creates only TEvolviImmediateDetail items.
  const auto* detail = static_cast<const TEvolviImmediateDetail*>(GetImmediateDetail());
  return detail != nullptr ? detail->IssueRef() : std::string();
}

TEvolvi4File::TEvolvi4File(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : TEvolvi4File(std::move(onLog), clock, MakeImmediateDetailList<TEvolvi4ImmediateDetail>) {}

TEvolvi4File::TEvolvi4File(crs::TCRSLogEvent onLog, const platform::Clock* clock, TListMaker makeImmediateDetailList)
    : TEvolviFileBase(std::move(onLog), clock, makeImmediateDetailList) {}

bool TEvolvi4File::ReadOwnValues() const {
  // Any one non-empty order attribute is enough; an order with none of them is judged only by the
  // common test.
  return !orderRef_.empty() || !deliveryMethod_.empty() || !fulfilmentMethodType_.empty();
}

TEvolvi23File::TEvolvi23File(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : TEvolvi4File(std::move(onLog), clock, MakeImmediateDetailList<TEvolvi23ImmediateDetail>) {}

// ---- extraction ----

namespace {

// The first transaction's "TransactionDate" (local time) as both dates.
void ExtractTransactionDates(crs::TCRSPNRAttributeExtractor& extractor, const platform::XmlNode& detail) {
  // Reset first, so a transaction with no usable date yields 0 rather than a value left from an
  // earlier extraction.
  extractor.SetPNRCreationDateTime(0);
  // An empty attribute states no date, as an absent one.
  if (auto date = detail.Attribute("TransactionDate"); date && !date->empty())
    extractor.SetPNRCreationDateTime(XMLTimeToLocalDateTime(platform::Utf8ToLatin1(*date)));
  // The file date copies the creation date, so it is also 0 when no date was found.
  extractor.SetFileModifiedDateTime(extractor.PNRCreationDateTime());
}

}  // namespace

void TEvolviPNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  // Reads the rest of the stream and parses it as a whole; a document that does not parse raises.
  const platform::XmlDocument document = platform::XmlDocument::Parse(stream.ReadRest());
  // Only the first "ImmediateDetail" child is examined.
  const platform::XmlNode detail = document.Root().FirstChild("ImmediateDetail");
  if (!detail) return;
  // An absent IssueRef leaves the locator as it was, while an empty one sets it to "".
  if (auto issueRef = detail.Attribute("IssueRef")) SetPNRLocator(platform::Utf8ToLatin1(*issueRef));
  ExtractTransactionDates(*this, detail);
}

void TEvolvi4PNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  const platform::XmlDocument document = platform::XmlDocument::Parse(stream.ReadRest());
  const platform::XmlNode root = document.Root();
  // Set before the transaction check, so an order without "ImmediateDetail" still gets its
  // locator; an absent OrderRef gives "".
  SetPNRLocator(platform::Utf8ToLatin1(root.Attribute("OrderRef").value_or("")));
  const platform::XmlNode detail = root.FirstChild("ImmediateDetail");
  if (!detail) return;
  ExtractTransactionDates(*this, detail);
}

// TEvolvi4Reader's extractor covers both crsEvolvi4 and crsEvolvi23, and TEvolvi23Reader names
// void as its extractor.
void RegisterEvolviReader() {
  crs::TCrsFileFactory::RegisterReader<TEvolviReader>();
  crs::TCrsFileFactory::RegisterReader<TEvolvi4Reader>();
  crs::TCrsFileFactory::RegisterReader<TEvolvi23Reader>();
}

KESTRIN_PROPERTIES(TEvolvi4File) {
  using C = TEvolvi4File;
  // These three attributes feed ReadOwnValues, and OrderRef is also the second- and
  // third-generation locator.
  p.String("FulfilmentMethodType", &C::fulfilmentMethodType_).Attribute("FulfilmentMethodType");
  p.String("DeliveryMethod", &C::deliveryMethod_).Attribute("DeliveryMethod");
  p.String("OrderRef", &C::orderRef_).Attribute("OrderRef");
}

// Declares nothing of its own; TEvolvi4File's order attributes and the base layout are inherited.
KESTRIN_PROPERTIES(TEvolvi23File) {}

}  // namespace kestrin::readers
