/*
 * Declares which members each Trainline element class reads, and from where, in the form the
 * shared XML layout loader takes. It also adds the few steps a declaration cannot express. The
 * full load starts at TTrainlineFile::LoadFromRoot, which reads the layout of the document
 * element. There each Object property binds a child section or list, and each section's
 * LoadFromNode reads its own declared layout inside LoadNamingPosition. Money attributes pass
 * through TrainlineAmount before currency conversion and counts through TrainlineNumber.
 * TTrainlinePNRAttributeExtractor takes the transaction id and date straight from the parsed
 * document, without building any section.
 */
#include "readers/trainline_objects.h"

#include <string>

#include "crs/file_factory.h"
#include "crs/layout_loaders.h"
#include "platform/xml_document.h"

namespace kestrin::readers {

// Declares no properties of its own; each holder binds it to an attribute (DepartureDateTime,
// ArrivalDateTime, TransactionDate, Created).
KESTRIN_PROPERTIES(TTrainlineXMLDateTimeField) {}

// Declares no properties: TTrainlinePassengerDetail::LoadFromNode copies its own name attributes
// into it.
KESTRIN_PROPERTIES(TTrainlinePaxNameExtended) {}

// The base declares nothing; every derived class below declares its own properties.
KESTRIN_PROPERTIES(TTrainlineSection) {}

void TTrainlineSection::LoadFromNode() {
  // Wrapping the layout read in LoadNamingPosition means a value that fails to convert raises
  // again with this element's name and line. Every Trainline class reaches this wrapper, so when a
  // nested element fails, its own position is the one added.
  LoadNamingPosition(Node(), [this] { crs::LoadXmlLayout(Node(), *this); });
}

// Each line maps a property name to its member and to the attribute it is read from; in most
// declarations the two names match, and the lines where they differ are noted.
KESTRIN_PROPERTIES(TTrainlineAccountDetails) {
  using C = TTrainlineAccountDetails;
  p.String("AccountID", &C::accountID_).Attribute("AccountID");
  p.String("AccountName", &C::accountName_).Attribute("AccountName");
}

KESTRIN_PROPERTIES(TTrainlineAddress) {
  using C = TTrainlineAddress;
  p.String("Name", &C::name_).Attribute("Name");
  p.String("Line1", &C::line1_).Attribute("Line1");
  p.String("Line2", &C::line2_).Attribute("Line2");
  p.String("Line3", &C::line3_).Attribute("Line3");
  p.String("Line4", &C::line4_).Attribute("Line4");
  p.String("Line5", &C::line5_).Attribute("Line5");
  p.String("Postcode", &C::postcode_).Attribute("Postcode");
  p.String("Country", &C::country_).Attribute("Country");
}

// XML has no binding, so the layout loader does not fill it; LoadFromNode sets it before the
// declared attributes are read. FieldLabel is read from the attribute Label.
KESTRIN_PROPERTIES(TTrainlineCustomField) {
  using C = TTrainlineCustomField;
  p.String("XML", &C::xml_);  // read by LoadFromNode
  p.String("FieldLabel", &C::fieldLabel_).Attribute("Label");
  p.String("Code", &C::code_).Attribute("Code");
  p.String("Answer", &C::answer_).Attribute("Answer");
}

void TTrainlineCustomField::LoadFromNode() {
  // Only a bound element has XML text. An unbound custom field keeps its earlier xml_, which is
  // empty on a fresh object. The outer XML includes the element's own tags and is converted from
  // UTF-8 to Latin-1.
  if (HasNode()) xml_ = platform::Utf8ToLatin1(Node().OuterXml());
  // Then the declared attributes, through the shared wrapper, so a bad value still names this
  // element.
  TTrainlineSection::LoadFromNode();
}

KESTRIN_PROPERTIES(TTrainlineBooker) {
  using C = TTrainlineBooker;
  // Self reads the list from the Booker element itself, not from a named child, using the item
  // name CustomField given in the constructor.
  p.Object("CustomFields", &C::customFields_).Self();
  p.String("Title", &C::title_).Attribute("Title");
  p.String("FirstName", &C::firstName_).Attribute("FirstName");
  p.String("LastName", &C::lastName_).Attribute("LastName");
  p.String("EmailAddress", &C::emailAddress_).Attribute("EmailAddress");
  p.String("PhoneNumber", &C::phoneNumber_).Attribute("PhoneNumber");
}

KESTRIN_PROPERTIES(TTrainlineBookingAgent) {
  using C = TTrainlineBookingAgent;
  p.String("BranchCode", &C::branchCode_).Attribute("BranchCode");
  p.String("TeamName", &C::teamName_).Attribute("TeamName");
  p.String("UserName", &C::userName_).Attribute("UserName");
  p.String("Title", &C::title_).Attribute("Title");
  p.String("FirstName", &C::firstName_).Attribute("FirstName");
  p.String("LastName", &C::lastName_).Attribute("LastName");
}

KESTRIN_PROPERTIES(TTrainlineCorporateDetails) {
  using C = TTrainlineCorporateDetails;
  // Element binds the section to the child of that name; the child then reads its own attributes.
  p.Object("AccountDetails", &C::accountDetails_).Element("AccountDetails");
  // The property and the attribute both keep the spelling CorporateRefence, so the attribute is
  // looked up under that exact name.
  p.String("CorporateRefence", &C::corporateRefence_).Attribute("CorporateRefence");
  p.String("CompanyName", &C::companyName_).Attribute("CompanyName");
}

KESTRIN_PROPERTIES(TTrainlineRetailingInformation) {
  using C = TTrainlineRetailingInformation;
  p.Object("CorporateDetails", &C::corporateDetails_).Element("CorporateDetails");
  p.String("RetailerName", &C::retailerName_).Attribute("RetailerName");
}

KESTRIN_PROPERTIES(TTrainlineDiscountDetails) {
  using C = TTrainlineDiscountDetails;
  p.String("PromotionName", &C::promotionName_).Attribute("PromotionName");
  // TrainlineAmount turns the pence text into the amount's own text before conversion: "250"
  // becomes "2.5" and an empty attribute becomes "0".
  p.Currency("DiscountApplied", &C::discountApplied_).Attribute("DiscountApplied").Convert(TrainlineAmount<C>);
}

KESTRIN_PROPERTIES(TTrainlineCostBreakdown) {
  using C = TTrainlineCostBreakdown;
  p.Object("DiscountDetails", &C::discountDetails_).Element("DiscountDetails");
  p.Currency("TotalTicketCost", &C::totalTicketCost_).Attribute("TotalTicketCost").Convert(TrainlineAmount<C>);
  p.Currency("TotalSupplementCost", &C::totalSupplementCost_)
      .Attribute("TotalSupplementCost")
      .Convert(TrainlineAmount<C>);
  p.Currency("TotalTransactionFees", &C::totalTransactionFees_)
      .Attribute("TotalTransactionFees")
      .Convert(TrainlineAmount<C>);
  p.Currency("TotalDeliveryFees", &C::totalDeliveryFees_).Attribute("TotalDeliveryFees").Convert(TrainlineAmount<C>);
  p.Currency("TotalCardProcessingFees", &C::totalCardProcessingFees_)
      .Attribute("TotalCardProcessingFees")
      .Convert(TrainlineAmount<C>);
  p.Currency("TotalCost", &C::totalCost_).Attribute("TotalCost").Convert(TrainlineAmount<C>);
}

KESTRIN_PROPERTIES(TTrainlinePaymentCard) {
  using C = TTrainlinePaymentCard;
  p.Object("BillingDetails", &C::billingDetails_).Element("BillingDetails");
  p.String("NameOnCard", &C::nameOnCard_).Attribute("NameOnCard");
  // CardType is read from the attribute Type.
  p.String("CardType", &C::cardType_).Attribute("Type");
  p.String("Number", &C::number_).Attribute("Number");
  p.String("ExpiryDate", &C::expiryDate_).Attribute("ExpiryDate");
  p.Boolean("CardCharged", &C::cardCharged_).Attribute("CardCharged");
}

KESTRIN_PROPERTIES(TTrainlinePaymentSummary) {
  using C = TTrainlinePaymentSummary;
  p.Object("PaymentCard", &C::paymentCard_).Element("PaymentCard");
  p.String("PaymentMethod", &C::paymentMethod_).Attribute("PaymentMethod");
  p.String("Code", &C::code_).Attribute("Code");
}

KESTRIN_PROPERTIES(TTrainlineTransactionSummary) {
  using C = TTrainlineTransactionSummary;
  p.Object("CostBreakdown", &C::costBreakdown_).Element("CostBreakdown");
  p.Object("PaymentSummary", &C::paymentSummary_).Element("PaymentSummary");
  // TransactionQuestionAnswers is a list of CustomField items read from a child element of that
  // name, unlike the Booker's custom fields, which sit directly under Booker.
  p.Object("TransactionQuestionAnswers", &C::transactionQuestionAnswers_).Element("TransactionQuestionAnswers");
}

KESTRIN_PROPERTIES(TTrainlinePassenger) {
  using C = TTrainlinePassenger;
  p.String("Name", &C::name_).Attribute("Name");
  p.String("IdentificationType", &C::identificationType_).Attribute("IdentificationType");
  p.String("IdentificationReference", &C::identificationReference_).Attribute("IdentificationReference");
}

KESTRIN_PROPERTIES(TTrainlineCollectionDetails) {
  using C = TTrainlineCollectionDetails;
  p.String("Location", &C::location_).Attribute("Location");
  p.String("CollectionReference", &C::collectionReference_).Attribute("CollectionReference");
}

KESTRIN_PROPERTIES(TTrainlinePrintDetails) {
  using C = TTrainlinePrintDetails;
  p.Object("DeliveryDetails", &C::deliveryDetails_).Element("DeliveryDetails");
  p.String("Location", &C::location_).Attribute("Location");
}

KESTRIN_PROPERTIES(TTrainlineDelivery) {
  using C = TTrainlineDelivery;
  p.Object("DeliveryDetails", &C::deliveryDetails_).Element("DeliveryDetails");
  p.Object("CollectionDetails", &C::collectionDetails_).Element("CollectionDetails");
  p.Object("TravellerIdentificationDetails", &C::travellerIdentificationDetails_)
      .Element("TravellerIdentificationDetails");
  p.Object("PrintDetails", &C::printDetails_).Element("PrintDetails");
  p.String("Code", &C::code_).Attribute("Code");
  p.String("Description", &C::description_).Attribute("Description");
  // The fee is in pence like the totals: "395" gives 3.95.
  p.Currency("Fee", &C::fee_).Attribute("Fee").Convert(TrainlineAmount<C>);
}

KESTRIN_PROPERTIES(TTrainlineDistanceInformation) {
  using C = TTrainlineDistanceInformation;
  // Distances are plain numbers, not minor units.
  p.Currency("Outbound", &C::outbound_).Attribute("Outbound").Convert(TrainlineNumber<C>);
  p.Currency("Return", &C::return_).Attribute("Return").Convert(TrainlineNumber<C>);
  p.String("Units", &C::units_).Attribute("Units");
}

KESTRIN_PROPERTIES(TTrainlinePassengerJourneyId) {
  // The value comes from the element's text rather than from an attribute; OrElse gives "0" as the
  // text when there is none.
  p.Integer("Value", &TTrainlinePassengerJourneyId::value_).Text().OrElse("0");
}

KESTRIN_PROPERTIES(TTrainlinePassengerJourneyIdList) {
  // The ids are read from the element itself, with the item name PassengerJourneyId. Fares,
  // supplements and passenger details derive from this class, so each holds this list.
  p.Object("PassengerJourneyIds", &TTrainlinePassengerJourneyIdList::passengerJourneyIds_).Self();
}

KESTRIN_PROPERTIES(TTrainlinePassengerDetail) {
  using C = TTrainlinePassengerDetail;
  p.Object("PaxName", &C::paxName_);  // copied from the name attributes
  p.Object("CustomFields", &C::customFields_).Self();
  p.String("Title", &C::title_).Attribute("Title");
  p.String("FirstName", &C::firstName_).Attribute("FirstName");
  p.String("LastName", &C::lastName_).Attribute("LastName");
  p.String("EmailAddress", &C::emailAddress_).Attribute("EmailAddress");
}

void TTrainlinePassengerDetail::LoadFromNode() {
  // The base read (the TTrainlineSection wrapper, since the journey-id list does not override it)
  // fills the name attributes first. Copying before it would take empty or earlier texts.
  TTrainlinePassengerJourneyIdList::LoadFromNode();
  // The copies run even when no element is bound; the name then carries whatever the four
  // attributes hold, which is empty on a fresh object.
  paxName_.SetTitle(title_);
  paxName_.SetForename(firstName_);
  paxName_.SetSurname(lastName_);
  paxName_.SetEmail(emailAddress_);
}

TTrainlineFile::TTrainlineFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : TCRSXMLFile(std::move(onLog), clock), transaction_(*this) {}

KESTRIN_PROPERTIES(TTrainlinePassengerDetails) {
  using C = TTrainlinePassengerDetails;
  p.Object("LeadPassenger", &C::leadPassenger_).Element("LeadPassenger");
  // The lead passenger is a single named child, while AdditionalPassenger elements are read
  // directly from PassengerDetails.
  p.Object("AdditionalPassengers", &C::additionalPassengers_).Self();
}

KESTRIN_PROPERTIES(TTrainlineCheapestTicketInformation) {
  using C = TTrainlineCheapestTicketInformation;
  p.Currency("TotalCheapestTicketOffered", &C::totalCheapestTicketOffered_)
      .Attribute("TotalCheapestTicketOffered")
      .Convert(TrainlineAmount<C>);
  p.Currency("TotalCheapestFlexibleTicketOffered", &C::totalCheapestFlexibleTicketOffered_)
      .Attribute("TotalCheapestFlexibleTicketOffered")
      .Convert(TrainlineAmount<C>);
}

KESTRIN_PROPERTIES(TTrainlineFare) {
  using C = TTrainlineFare;
  // TrainlineNumber makes an empty attribute count as 0; a text that is no integer still raises,
  // with this element named.
  p.Integer("NumberOfPassengers", &C::numberOfPassengers_).Attribute("NumberOfPassengers").Convert(TrainlineNumber<C>);
  p.Currency("PerTicketCost", &C::perTicketCost_).Attribute("PerTicketCost").Convert(TrainlineAmount<C>);
  p.Currency("TotalFareTicketCost", &C::totalFareTicketCost_)
      .Attribute("TotalFareTicketCost")
      .Convert(TrainlineAmount<C>);
}

KESTRIN_PROPERTIES(TTrainlinePassengerFare) {
  using C = TTrainlinePassengerFare;
  p.String("FareType", &C::fareType_).Attribute("FareType");
  p.String("RailcardCode", &C::railcardCode_).Attribute("RailcardCode");
  p.String("RailcardName", &C::railcardName_).Attribute("RailcardName");
}

KESTRIN_PROPERTIES(TTrainlineCarnetFare) {
  // The ticket count is converted the same way as the other counts.
  p.Integer("NumberOfTickets", &TTrainlineCarnetFare::numberOfTickets_)
      .Attribute("NumberOfTickets")
      .Convert(TrainlineNumber<TTrainlineCarnetFare>);
}

KESTRIN_PROPERTIES(TTrainlineGroupFare) {
  using C = TTrainlineGroupFare;
  p.Integer("TotalNumberOfPassengers", &C::totalNumberOfPassengers_)
      .Attribute("TotalNumberOfPassengers")
      .Convert(TrainlineNumber<C>);
  p.Integer("NumberOfGroups", &C::numberOfGroups_).Attribute("NumberOfGroups").Convert(TrainlineNumber<C>);
  p.Currency("TotalFareTicketCost", &C::totalFareTicketCost_)
      .Attribute("TotalFareTicketCost")
      .Convert(TrainlineAmount<C>);
}

KESTRIN_PROPERTIES(TTrainlineSupplement) {
  using C = TTrainlineSupplement;
  p.String("Code", &C::code_).Attribute("Code");
  p.String("Name", &C::name_).Attribute("Name");
  p.String("Description", &C::description_).Attribute("Description");
  p.String("PassengerType", &C::passengerType_).Attribute("PassengerType");
  p.Integer("Quantity", &C::quantity_).Attribute("Quantity").Convert(TrainlineNumber<C>);
  p.Currency("PerSupplementCost", &C::perSupplementCost_).Attribute("PerSupplementCost").Convert(TrainlineAmount<C>);
  p.Boolean("IsDiscounted", &C::isDiscounted_).Attribute("IsDiscounted");
}

KESTRIN_PROPERTIES(TTrainlineOperator) {
  using C = TTrainlineOperator;
  p.String("Code", &C::code_).Attribute("Code");
  p.String("Name", &C::name_).Attribute("Name");
  p.String("ServiceNumber", &C::serviceNumber_).Attribute("ServiceNumber");
}

KESTRIN_PROPERTIES(TTrainlineReservation) {
  using C = TTrainlineReservation;
  p.String("Seat", &C::seat_).Attribute("Seat");
  p.String("ReservationType", &C::reservationType_).Attribute("ReservationType");
}

KESTRIN_PROPERTIES(TTrainlineLeg) {
  using C = TTrainlineLeg;
  p.Object("Operator", &C::operator_).Element("Operator");
  p.Object("ReservationDetails", &C::reservationDetails_).Element("ReservationDetails");
  p.String("OriginStationCRSCode", &C::originStationCRSCode_).Attribute("OriginStationCRSCode");
  p.String("OriginStationName", &C::originStationName_).Attribute("OriginStationName");
  // The departure time is bound as an Object, so the date-time field does its own reading of the
  // attribute.
  p.Object("DepartureDateTime", &C::departureDateTime_).Attribute("DepartureDateTime");
  p.String("DestinationStationCRSCode", &C::destinationStationCRSCode_).Attribute("DestinationStationCRSCode");
  p.String("DestinationStationName", &C::destinationStationName_).Attribute("DestinationStationName");
  p.Object("ArrivalDateTime", &C::arrivalDateTime_).Attribute("ArrivalDateTime");
  p.String("Direction", &C::direction_).Attribute("Direction");
  p.String("TransportMode", &C::transportMode_).Attribute("TransportMode");
}

KESTRIN_PROPERTIES(TTrainlineTicket) {
  using C = TTrainlineTicket;
  p.String("TicketTypeCode", &C::ticketTypeCode_).Attribute("TicketTypeCode");
  p.String("TicketTypeName", &C::ticketTypeName_).Attribute("TicketTypeName");
  p.String("TicketClass", &C::ticketClass_).Attribute("Class");
  p.String("Route", &C::route_).Attribute("Route");
  p.String("RouteCode", &C::routeCode_).Attribute("RouteCode");
}

KESTRIN_PROPERTIES(TTrainlineTravelPolicy) {
  using C = TTrainlineTravelPolicy;
  p.String("PolicyType", &C::policyType_).Attribute("PolicyType");
  p.String("ExceptionReason", &C::exceptionReason_).Attribute("ExceptionReason");
}

KESTRIN_PROPERTIES(TTrainlineJourney) {
  using C = TTrainlineJourney;
  p.Object("Ticket", &C::ticket_).Element("Ticket");
  // A journey's legs sit inside a JourneyLegInformation child, and so do its supplements inside
  // Supplements. Its passenger and carnet fares are read directly from the Journey element.
  p.Object("JourneyLegInformation", &C::journeyLegInformation_).Element("JourneyLegInformation");
  p.Object("PassengerFares", &C::passengerFares_).Self();
  p.Object("CarnetFares", &C::carnetFares_).Self();
  p.Object("GroupFare", &C::groupFare_).Element("GroupFare");
  p.Object("Supplements", &C::supplements_).Element("Supplements");
  p.Object("CheapestTicketInformation", &C::cheapestTicketInformation_).Element("CheapestTicketInformation");
  // TravelPolicy is kept as the attribute's text; TTrainlineTravelPolicy is never bound here.
  p.String("TravelPolicy", &C::travelPolicy_).Attribute("TravelPolicy");
  p.Object("DiscountDetails", &C::discountDetails_).Element("DiscountDetails");
  p.String("BookingId", &C::bookingId_).Attribute("BookingId");
  p.String("LinkedBookingId", &C::linkedBookingId_).Attribute("LinkedBookingId");
  // The journey's totals, like the trip's, are pence converted by TrainlineAmount: "4550" gives
  // 45.5.
  p.Currency("TotalCost", &C::totalCost_).Attribute("TotalCost").Convert(TrainlineAmount<C>);
  p.Currency("TotalTicketCost", &C::totalTicketCost_).Attribute("TotalTicketCost").Convert(TrainlineAmount<C>);
  p.Currency("TotalSupplementCost", &C::totalSupplementCost_)
      .Attribute("TotalSupplementCost")
      .Convert(TrainlineAmount<C>);
}

KESTRIN_PROPERTIES(TTrainlineTrip) {
  using C = TTrainlineTrip;
  p.Object("PassengerDetails", &C::passengerDetails_).Element("PassengerDetails");
  p.Object("DistanceInformation", &C::distanceInformation_).Element("DistanceInformation");
  // Journey elements are read directly from the Trip element.
  p.Object("Journeys", &C::journeys_).Self();
  p.Object("Delivery", &C::delivery_).Element("Delivery");
  p.String("OriginStationCRSCode", &C::originStationCRSCode_).Attribute("OriginStationCRSCode");
  p.String("OriginStationName", &C::originStationName_).Attribute("OriginStationName");
  p.String("DestinationStationCRSCode", &C::destinationStationCRSCode_).Attribute("DestinationStationCRSCode");
  p.String("DestinationStationName", &C::destinationStationName_).Attribute("DestinationStationName");
  // TripType is read from the attribute Type.
  p.String("TripType", &C::tripType_).Attribute("Type");
  p.Currency("TotalCost", &C::totalCost_).Attribute("TotalCost").Convert(TrainlineAmount<C>);
  p.Currency("TotalTicketCost", &C::totalTicketCost_).Attribute("TotalTicketCost").Convert(TrainlineAmount<C>);
  p.Currency("TotalSupplementCost", &C::totalSupplementCost_)
      .Attribute("TotalSupplementCost")
      .Convert(TrainlineAmount<C>);
}

KESTRIN_PROPERTIES(TTrainlineTransaction) {
  using C = TTrainlineTransaction;
  p.Object("RetailingInformation", &C::retailingInformation_).Element("RetailingInformation");
  p.Object("BookingAgent", &C::bookingAgent_).Element("BookingAgent");
  p.Object("Booker", &C::booker_).Element("Booker");
  // TripInformation is a list of Trip items inside a TripInformation child.
  p.Object("TripInformation", &C::tripInformation_).Element("TripInformation");
  p.Object("TransactionSummary", &C::transactionSummary_).Element("TransactionSummary");
  // Read as Int64 through TrainlineNumber: an empty attribute gives 0, and GetPNRLocator then
  // returns "0".
  p.Int64("TransactionId", &C::transactionId_).Attribute("TransactionId").Convert(TrainlineNumber<C>);
  p.String("TransactionType", &C::transactionType_).Attribute("TransactionType");
  // TransactionDate stays a field object; GetPNRCreationDateTime asks it for its time.
  p.Object("TransactionDate", &C::transactionDate_).Attribute("TransactionDate");
  p.String("CurrencyCode", &C::currencyCode_).Attribute("CurrencyCode");
}

KESTRIN_PROPERTIES(TTrainlineFile) {
  using C = TTrainlineFile;
  // The document element's only child section; the properties after it are the document element's
  // own attributes.
  p.Object("Transaction", &C::transaction_).Element("Transaction");
  p.Object("Created", &C::created_).Attribute("Created");
  p.String("Environment", &C::environment_).Attribute("Environment");
  p.String("Schema", &C::schema_).Attribute("Schema");
  p.String("BookingChannel", &C::bookingChannel_).Attribute("BookingChannel");
  p.String("SignOnData", &C::signOnData_).Attribute("SignOnData");
}

// Gives the decimal text of the converted integer, so leading zeros are not kept. The extractor
// keeps the attribute as written instead: "007" loads as "7" but extracts as "007".
std::string TTrainlineFile::GetPNRLocator() const { return std::to_string(transaction_.TransactionId()); }

platform::TDateTime TTrainlineFile::GetPNRCreationDateTime() const {
  // Delegates to the date-time field with no local-time shift, while the extractor shifts the same
  // attribute to local time.
  return transaction_.TransactionDate().GetAsDateTime();
}

void TTrainlineFile::LoadFromRoot(const crs::TXmlNodeList& /*childNodes*/) {
  // The child list is not used: the layout is read from the document element, whatever its name,
  // and the Transaction property finds its child there.
  LoadNamingPosition(Document().Root(), [this] { crs::LoadXmlLayout(Document().Root(), *this); });
}

bool TTrainlineFile::ReadOwnValues() const {
  // Created is tested by its raw text, the other four by their strings; when all five are empty
  // the result is false.
  return !created_.RawStr().empty() || !environment_.empty() || !schema_.empty() || !bookingChannel_.empty() ||
         !signOnData_.empty();
}

void TTrainlineFile::RegisterSections() {
  // Known to the reload although no element of a booking creates it.
  RegisterSectionClass<TTrainlineTravelPolicy>();
}

void TTrainlinePNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  // The whole rest of the stream is parsed at once; if it fails to parse, the error propagates
  // before anything is set.
  const platform::XmlDocument document = platform::XmlDocument::Parse(stream.ReadRest());
  // Only the first Transaction child of the document element is looked at.
  const platform::XmlNode transaction = document.Root().FirstChild("Transaction");
  // Without it the extractor returns before setting the locator or either date.
  if (!transaction) return;
  // An absent TransactionId leaves the locator untouched. A present one is kept as its text,
  // converted from UTF-8 to Latin-1, with no integer parse.
  if (auto id = transaction.Attribute("TransactionId")) SetPNRLocator(platform::Utf8ToLatin1(*id));
  // The date is reset before the check, so an absent or empty date gives 0 rather than a value set
  // earlier.
  SetPNRCreationDateTime(0);
  // An empty attribute states no date, as an absent one.
  if (auto date = transaction.Attribute("TransactionDate"); date && !date->empty())
    SetPNRCreationDateTime(XMLTimeToLocalDateTime(platform::Utf8ToLatin1(*date)));
  // Runs last, so the file date equals the creation date just set, 0 included.
  SetFileModifiedDateTime(PNRCreationDateTime());
}

// Hands TTrainlineReader to the factory, which takes its file class, its extractor class and their
// crsTrainline rows from it.
void RegisterTrainlineReader() { crs::TCrsFileFactory::RegisterReader<TTrainlineReader>(); }

}  // namespace kestrin::readers
