/*
 * Declares the Trainline element classes as a tree of sections rooted at TTrainlineFile. Each
 * class owns its single child sections as members and its repeated children through
 * TTrainlineList. Every section is constructed with the owning file, and every list also with its
 * item element name. A member is read only when the source's property block declares it. Loading
 * goes through TTrainlineSection::LoadFromNode, and TTrainlineCustomField and
 * TTrainlinePassengerDetail add a step around it. TTrainlinePNRAttributeExtractor offers a quick
 * read of the id and date, and TTrainlineReader ties both classes to crsTrainline for the file
 * factory.
 */
#pragma once
// Trainline rail bookings: one transaction document ("TransactionHandOff")
// whose document element carries a few header attributes and one child
// "Transaction". Below it every scalar is an attribute of its element and
// every sub-structure a child element; money is given in minor units (pence).
// Each element class declares its attributes, child sections and lists once.
#include <cstdint>
#include <string>

#include "crs/crs_fields.h"
#include "crs/crs_xml.h"
#include "crs/pnr_attribute_extractor.h"
#include "platform/currency.h"
#include "readers/rail_xml_values.h"
#include "readers/reader_registration.h"

namespace kestrin::readers {

// Conversions of Trainline attributes used by the declarations.
template <class C>
std::string TrainlineAmount(crs::TCRSFile& /*file*/, const C& /*object*/, std::string_view text) {
  // The unused file and object parameters match the form Convert is given, so one template serves
  // every class: "1250" becomes "12.5" before the currency conversion.
  return MinorUnitsText(text);
}
template <class C>
std::string TrainlineNumber(crs::TCRSFile& /*file*/, const C& /*object*/, std::string_view text) {
  // An empty count becomes "0". Any other text goes on unchanged, so "abc" still raises when the
  // integer field converts it.
  return EmptyAsZeroText(text);
}

// A date-time attribute, expressed in UTC.
class TTrainlineXMLDateTimeField : public crs::TCRSXMLDateTimeField {
  // Adds nothing to its base; the holder binds it to an attribute, and its raw text stays readable
  // through RawStr beside the converted time.
  KESTRIN_PERSISTENT_CLASS(TTrainlineXMLDateTimeField, crs::TCRSXMLDateTimeField);
};

// A passenger's name; its fields are set by the passenger detail that holds it.
class TTrainlinePaxNameExtended : public crs::TCRSPaxDetails {
  // Constructed with the section that holds it (see TTrainlinePassengerDetail), which sets every
  // field it carries.
  KESTRIN_PERSISTENT_CLASS(TTrainlinePaxNameExtended, crs::TCRSPaxDetails);

 public:
  using crs::TCRSPaxDetails::TCRSPaxDetails;
  // Nothing to decode.
  bool Extract() override { return true; }
};

// The base of every Trainline element class: reads its declared layout from
// the bound element (nothing without one).
class TTrainlineSection : public crs::TXMLSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineSection, crs::TXMLSection);

 public:
  using crs::TXMLSection::TXMLSection;
  void LoadFromNode() override;
};

// Every repeated element: constructed with the file and the item element name, and read as a list
// of T.
template <class T>
using TTrainlineList = crs::TXMLClassSectionList<T>;

class TTrainlineAccountDetails : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineAccountDetails, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;
  const std::string& AccountID() const { return accountID_; }

 private:
  std::string accountID_, accountName_;
};

// A postal address ("BillingDetails", "DeliveryDetails").
class TTrainlineAddress : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineAddress, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;
  const std::string& Postcode() const { return postcode_; }

 private:
  std::string name_, line1_, line2_, line3_, line4_, line5_, postcode_, country_;
};

// A custom field: its whole XML text and its label, code and answer.
class TTrainlineCustomField : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineCustomField, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;
  // The element's XML text, then the declared attributes.
  void LoadFromNode() override;
  // The element's full outer XML as last loaded, empty when it was never bound.
  const std::string& XML() const { return xml_; }
  const std::string& FieldLabel() const { return fieldLabel_; }
  const std::string& Answer() const { return answer_; }

 private:
  std::string xml_, fieldLabel_, code_, answer_;
};

class TTrainlineBooker : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineBooker, TTrainlineSection);

 public:
  // The custom fields are CustomField items read directly from the Booker element.
  explicit TTrainlineBooker(crs::TCRSFile& file) : TTrainlineSection(file), customFields_(file, "CustomField") {}
  const TTrainlineList<TTrainlineCustomField>& CustomFields() const { return customFields_; }

 private:
  TTrainlineList<TTrainlineCustomField> customFields_;
  std::string title_, firstName_, lastName_, emailAddress_, phoneNumber_;
};

class TTrainlineBookingAgent : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineBookingAgent, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;
  const std::string& BranchCode() const { return branchCode_; }
  const std::string& UserName() const { return userName_; }

 private:
  std::string branchCode_, teamName_, userName_, title_, firstName_, lastName_;
};

class TTrainlineCorporateDetails : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineCorporateDetails, TTrainlineSection);

 public:
  // Nested sections are members constructed with the same file, so they exist whether or not their
  // element appears.
  explicit TTrainlineCorporateDetails(crs::TCRSFile& file) : TTrainlineSection(file), accountDetails_(file) {}
  const TTrainlineAccountDetails& AccountDetails() const { return accountDetails_; }
  const std::string& CorporateRefence() const { return corporateRefence_; }

 private:
  TTrainlineAccountDetails accountDetails_;
  std::string corporateRefence_, companyName_;
};

class TTrainlineRetailingInformation : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineRetailingInformation, TTrainlineSection);

 public:
  explicit TTrainlineRetailingInformation(crs::TCRSFile& file) : TTrainlineSection(file), corporateDetails_(file) {}
  const TTrainlineCorporateDetails& CorporateDetails() const { return corporateDetails_; }

 private:
  TTrainlineCorporateDetails corporateDetails_;
  std::string retailerName_;
};

class TTrainlineDiscountDetails : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineDiscountDetails, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string promotionName_;
  // Brace-initialised, as every Currency member here, so the amount has a value before any load.
  platform::Currency discountApplied_{};
};

class TTrainlineCostBreakdown : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineCostBreakdown, TTrainlineSection);

 public:
  explicit TTrainlineCostBreakdown(crs::TCRSFile& file) : TTrainlineSection(file), discountDetails_(file) {}
  // In currency units, already divided from pence at load time: an attribute "1999" gives 19.99.
  platform::Currency TotalCost() const { return totalCost_; }

 private:
  TTrainlineDiscountDetails discountDetails_;
  platform::Currency totalTicketCost_{}, totalSupplementCost_{}, totalTransactionFees_{}, totalDeliveryFees_{},
      totalCardProcessingFees_{}, totalCost_{};
};

class TTrainlinePaymentCard : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlinePaymentCard, TTrainlineSection);

 public:
  explicit TTrainlinePaymentCard(crs::TCRSFile& file) : TTrainlineSection(file), billingDetails_(file) {}
  bool CardCharged() const { return cardCharged_; }

 private:
  TTrainlineAddress billingDetails_;
  std::string nameOnCard_, cardType_, number_, expiryDate_;
  // False until the CardCharged attribute is read.
  bool cardCharged_ = false;
};

class TTrainlinePaymentSummary : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlinePaymentSummary, TTrainlineSection);

 public:
  explicit TTrainlinePaymentSummary(crs::TCRSFile& file) : TTrainlineSection(file), paymentCard_(file) {}
  const TTrainlinePaymentCard& PaymentCard() const { return paymentCard_; }

 private:
  TTrainlinePaymentCard paymentCard_;
  std::string paymentMethod_, code_;
};

class TTrainlineTransactionSummary : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineTransactionSummary, TTrainlineSection);

 public:
  // transactionQuestionAnswers_ reads CustomField items too; the members are initialised in the
  // order they are declared.
  explicit TTrainlineTransactionSummary(crs::TCRSFile& file)
      : TTrainlineSection(file),
        costBreakdown_(file),
        paymentSummary_(file),
        transactionQuestionAnswers_(file, "CustomField") {}
  const TTrainlineCostBreakdown& CostBreakdown() const { return costBreakdown_; }
  const TTrainlinePaymentSummary& PaymentSummary() const { return paymentSummary_; }

 private:
  TTrainlineCostBreakdown costBreakdown_;
  TTrainlinePaymentSummary paymentSummary_;
  TTrainlineList<TTrainlineCustomField> transactionQuestionAnswers_;
};

class TTrainlinePassenger : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlinePassenger, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string name_, identificationType_, identificationReference_;
};

class TTrainlineCollectionDetails : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineCollectionDetails, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string location_, collectionReference_;
};

class TTrainlinePrintDetails : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlinePrintDetails, TTrainlineSection);

 public:
  explicit TTrainlinePrintDetails(crs::TCRSFile& file) : TTrainlineSection(file), deliveryDetails_(file) {}

 private:
  TTrainlineAddress deliveryDetails_;
  std::string location_;
};

class TTrainlineDelivery : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineDelivery, TTrainlineSection);

 public:
  explicit TTrainlineDelivery(crs::TCRSFile& file)
      : TTrainlineSection(file),
        deliveryDetails_(file),
        collectionDetails_(file),
        travellerIdentificationDetails_(file, "Passenger"),
        printDetails_(file) {}

 private:
  TTrainlineAddress deliveryDetails_;
  TTrainlineCollectionDetails collectionDetails_;
  TTrainlineList<TTrainlinePassenger> travellerIdentificationDetails_;
  TTrainlinePrintDetails printDetails_;
  std::string code_, description_;
  platform::Currency fee_{};
};

class TTrainlineDistanceInformation : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineDistanceInformation, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  // Currency only holds these decimals; the source reads them without the pence scaling, so "12.5"
  // stays 12.5.
  platform::Currency outbound_{}, return_{};
  std::string units_;
};

class TTrainlinePassengerJourneyId : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlinePassengerJourneyId, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;
  // The element's text as an integer; 0 when it is not one.
  int32_t Value() const { return value_; }

 private:
  // Stays 0 until the element's text is read.
  int32_t value_ = 0;
};

// The base of the elements that list the passenger journeys they cover.
class TTrainlinePassengerJourneyIdList : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlinePassengerJourneyIdList, TTrainlineSection);

 public:
  explicit TTrainlinePassengerJourneyIdList(crs::TCRSFile& file)
      : TTrainlineSection(file), passengerJourneyIds_(file, "PassengerJourneyId") {}
  const TTrainlineList<TTrainlinePassengerJourneyId>& PassengerJourneyIds() const { return passengerJourneyIds_; }

 private:
  TTrainlineList<TTrainlinePassengerJourneyId> passengerJourneyIds_;
};

// "LeadPassenger", "AdditionalPassenger".
class TTrainlinePassengerDetail : public TTrainlinePassengerJourneyIdList {
  KESTRIN_PERSISTENT_CLASS(TTrainlinePassengerDetail, TTrainlinePassengerJourneyIdList);

 public:
  explicit TTrainlinePassengerDetail(crs::TCRSFile& file)
      : TTrainlinePassengerJourneyIdList(file), paxName_(this), customFields_(file, "CustomField") {}
  // The declared layout, then the name copied into PaxName (also unbound).
  void LoadFromNode() override;
  // Holds what LoadFromNode last copied; a later change to the name attributes does not reach it
  // without another load.
  const TTrainlinePaxNameExtended& PaxName() const { return paxName_; }

 private:
  TTrainlinePaxNameExtended paxName_;
  TTrainlineList<TTrainlineCustomField> customFields_;
  std::string title_, firstName_, lastName_, emailAddress_;
};

class TTrainlinePassengerDetails : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlinePassengerDetails, TTrainlineSection);

 public:
  explicit TTrainlinePassengerDetails(crs::TCRSFile& file)
      : TTrainlineSection(file), leadPassenger_(file), additionalPassengers_(file, "AdditionalPassenger") {}
  const TTrainlinePassengerDetail& LeadPassenger() const { return leadPassenger_; }
  const TTrainlineList<TTrainlinePassengerDetail>& AdditionalPassengers() const { return additionalPassengers_; }

 private:
  // A single LeadPassenger child, while additionalPassengers_ holds any number of
  // AdditionalPassenger items.
  TTrainlinePassengerDetail leadPassenger_;
  TTrainlineList<TTrainlinePassengerDetail> additionalPassengers_;
};

class TTrainlineCheapestTicketInformation : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineCheapestTicketInformation, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  platform::Currency totalCheapestTicketOffered_{}, totalCheapestFlexibleTicketOffered_{};
};

class TTrainlineFare : public TTrainlinePassengerJourneyIdList {
  KESTRIN_PERSISTENT_CLASS(TTrainlineFare, TTrainlinePassengerJourneyIdList);

 public:
  using TTrainlinePassengerJourneyIdList::TTrainlinePassengerJourneyIdList;

 private:
  // Zero until read; an empty attribute also gives 0.
  int32_t numberOfPassengers_ = 0;
  platform::Currency perTicketCost_{}, totalFareTicketCost_{};
};

// Adds fare type and railcard to a fare; the constructor and the journey-id list come from
// TTrainlineFare.
class TTrainlinePassengerFare : public TTrainlineFare {
  KESTRIN_PERSISTENT_CLASS(TTrainlinePassengerFare, TTrainlineFare);

 public:
  using TTrainlineFare::TTrainlineFare;

 private:
  std::string fareType_, railcardCode_, railcardName_;
};

// Adds the number of tickets to a fare; an empty attribute gives 0.
class TTrainlineCarnetFare : public TTrainlineFare {
  KESTRIN_PERSISTENT_CLASS(TTrainlineCarnetFare, TTrainlineFare);

 public:
  using TTrainlineFare::TTrainlineFare;

 private:
  int32_t numberOfTickets_ = 0;
};

// A group fare derives from the journey-id list, not from TTrainlineFare: it states group counts
// and a total, with no per-ticket cost.
class TTrainlineGroupFare : public TTrainlinePassengerJourneyIdList {
  KESTRIN_PERSISTENT_CLASS(TTrainlineGroupFare, TTrainlinePassengerJourneyIdList);

 public:
  using TTrainlinePassengerJourneyIdList::TTrainlinePassengerJourneyIdList;

 private:
  int32_t totalNumberOfPassengers_ = 0, numberOfGroups_ = 0;
  platform::Currency totalFareTicketCost_{};
};

// Supplements list the passenger journeys they cover, like fares, and carry their own quantity and
// cost.
class TTrainlineSupplement : public TTrainlinePassengerJourneyIdList {
  KESTRIN_PERSISTENT_CLASS(TTrainlineSupplement, TTrainlinePassengerJourneyIdList);

 public:
  using TTrainlinePassengerJourneyIdList::TTrainlinePassengerJourneyIdList;

 private:
  std::string code_, name_, description_, passengerType_;
  int32_t quantity_ = 0;
  platform::Currency perSupplementCost_{};
  bool isDiscounted_ = false;
};

class TTrainlineOperator : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineOperator, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string code_, name_, serviceNumber_;
};

class TTrainlineReservation : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineReservation, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string seat_, reservationType_;
};

class TTrainlineLeg : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineLeg, TTrainlineSection);

 public:
  explicit TTrainlineLeg(crs::TCRSFile& file)
      : TTrainlineSection(file), operator_(file), reservationDetails_(file, "Reservation") {}

 private:
  TTrainlineOperator operator_;
  TTrainlineList<TTrainlineReservation> reservationDetails_;
  std::string originStationCRSCode_, originStationName_;
  // Departure and arrival are date-time field members bound to attributes, so their raw text is
  // kept beside the converted time.
  TTrainlineXMLDateTimeField departureDateTime_;
  std::string destinationStationCRSCode_, destinationStationName_;
  TTrainlineXMLDateTimeField arrivalDateTime_;
  std::string direction_, transportMode_;
};

class TTrainlineTicket : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineTicket, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string ticketTypeCode_, ticketTypeName_, ticketClass_, route_, routeCode_;
};

// A travel policy: known to the reload, though no element creates one (a
// journey keeps "TravelPolicy" as a plain attribute).
class TTrainlineTravelPolicy : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineTravelPolicy, TTrainlineSection);

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string policyType_, exceptionReason_;
};

class TTrainlineJourney : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineJourney, TTrainlineSection);

 public:
  explicit TTrainlineJourney(crs::TCRSFile& file)
      : TTrainlineSection(file),
        ticket_(file),
        journeyLegInformation_(file, "Leg"),
        passengerFares_(file, "PassengerFare"),
        carnetFares_(file, "CarnetFare"),
        groupFare_(file),
        supplements_(file, "Supplement"),
        cheapestTicketInformation_(file),
        discountDetails_(file) {}
  const std::string& BookingId() const { return bookingId_; }
  // In currency units, converted from pence when loaded.
  platform::Currency TotalCost() const { return totalCost_; }

 private:
  TTrainlineTicket ticket_;
  TTrainlineList<TTrainlineLeg> journeyLegInformation_;
  TTrainlineList<TTrainlinePassengerFare> passengerFares_;
  TTrainlineList<TTrainlineCarnetFare> carnetFares_;
  TTrainlineGroupFare groupFare_;
  TTrainlineList<TTrainlineSupplement> supplements_;
  TTrainlineCheapestTicketInformation cheapestTicketInformation_;
  std::string travelPolicy_;
  TTrainlineDiscountDetails discountDetails_;
  std::string bookingId_, linkedBookingId_;
  platform::Currency totalCost_{}, totalTicketCost_{}, totalSupplementCost_{};
};

class TTrainlineTrip : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineTrip, TTrainlineSection);

 public:
  explicit TTrainlineTrip(crs::TCRSFile& file)
      : TTrainlineSection(file),
        passengerDetails_(file),
        distanceInformation_(file),
        journeys_(file, "Journey"),
        delivery_(file) {}
  const TTrainlinePassengerDetails& PassengerDetails() const { return passengerDetails_; }
  const TTrainlineList<TTrainlineJourney>& Journeys() const { return journeys_; }
  platform::Currency TotalCost() const { return totalCost_; }
  platform::Currency TotalTicketCost() const { return totalTicketCost_; }
  platform::Currency TotalSupplementCost() const { return totalSupplementCost_; }

 private:
  TTrainlinePassengerDetails passengerDetails_;
  TTrainlineDistanceInformation distanceInformation_;
  TTrainlineList<TTrainlineJourney> journeys_;
  TTrainlineDelivery delivery_;
  std::string originStationCRSCode_, originStationName_, destinationStationCRSCode_, destinationStationName_, tripType_;
  platform::Currency totalCost_{}, totalTicketCost_{}, totalSupplementCost_{};
};

class TTrainlineTransaction : public TTrainlineSection {
  KESTRIN_PERSISTENT_CLASS(TTrainlineTransaction, TTrainlineSection);

 public:
  explicit TTrainlineTransaction(crs::TCRSFile& file)
      : TTrainlineSection(file),
        retailingInformation_(file),
        bookingAgent_(file),
        booker_(file),
        tripInformation_(file, "Trip"),
        transactionSummary_(file) {}
  const TTrainlineRetailingInformation& RetailingInformation() const { return retailingInformation_; }
  const TTrainlineBookingAgent& BookingAgent() const { return bookingAgent_; }
  const TTrainlineBooker& Booker() const { return booker_; }
  const TTrainlineList<TTrainlineTrip>& TripInformation() const { return tripInformation_; }
  const TTrainlineTransactionSummary& TransactionSummary() const { return transactionSummary_; }
  // 0 when the attribute was empty or never read.
  int64_t TransactionId() const { return transactionId_; }
  // The field object, not a time: GetAsDateTime gives the time, as GetPNRCreationDateTime uses it.
  const TTrainlineXMLDateTimeField& TransactionDate() const { return transactionDate_; }

 private:
  TTrainlineRetailingInformation retailingInformation_;
  TTrainlineBookingAgent bookingAgent_;
  TTrainlineBooker booker_;
  TTrainlineList<TTrainlineTrip> tripInformation_;
  TTrainlineTransactionSummary transactionSummary_;
  int64_t transactionId_ = 0;
  std::string transactionType_;
  TTrainlineXMLDateTimeField transactionDate_;
  std::string currencyCode_;
};

// A Trainline booking (crsTrainline).
class TTrainlineFile : public crs::TCRSXMLFile {
  KESTRIN_PERSISTENT_CLASS(TTrainlineFile, crs::TCRSXMLFile);

 public:
  // Both parameters have defaults: no log callback and no clock.
  explicit TTrainlineFile(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);

  crs::TCRSType GetCRSType() const override { return crs::crsTrainline; }
  // Transaction.TransactionId as decimal text ("0" without a transaction).
  std::string GetPNRLocator() const override;
  // Transaction.TransactionDate in UTC; 0 when it states none.
  platform::TDateTime GetPNRCreationDateTime() const override;

  const TTrainlineTransaction& Transaction() const { return transaction_; }
  const TTrainlineXMLDateTimeField& Created() const { return created_; }
  const std::string& Schema() const { return schema_; }

 protected:
  // Reads the document element's attributes and binds its "Transaction"
  // child (any name of the document element is accepted).
  void LoadFromRoot(const crs::TXmlNodeList& childNodes) override;
  // Registers TTrainlineTravelPolicy, which no property creates.
  void RegisterSections() override;
  // The hand-off's own attributes (Created, Environment, Schema,
  // BookingChannel, SignOnData): a hand-off that states any is read, with or
  // without its transaction.
  bool ReadOwnValues() const override;

 private:
  // Given this file in the constructor, like every section below it.
  TTrainlineTransaction transaction_;
  // Read from the document element's Created attribute; its raw text is one of the values
  // ReadOwnValues tests.
  TTrainlineXMLDateTimeField created_;
  std::string environment_, schema_, bookingChannel_, signOnData_;
};

// Takes the transaction id and date of a Trainline document without the full
// load: the locator is the "TransactionId" text as written, the creation and
// file dates the "TransactionDate" in local time. Without "Transaction"
// nothing is set. Raises platform::EXmlParseError for a document that does
// not parse and platform::EConvertError for a date that is no XML date-time.
class TTrainlinePNRAttributeExtractor : public crs::TCRSPNRAttributeExtractor {
 public:
  // Parses the whole remaining stream and reads two attributes of the Transaction child only.
  void ExtractFromStream(platform::TStream& stream) override;
};

// Ties the file and extractor classes to crsTrainline for RegisterReader; each type array holds
// only crsTrainline.
struct TTrainlineReader {
  using TFile = TTrainlineFile;
  using TExtractor = TTrainlinePNRAttributeExtractor;
  static constexpr crs::TCRSType kFileTypes[] = {crs::crsTrainline};
  static constexpr crs::TCRSType kExtractorTypes[] = {crs::crsTrainline};
};

}  // namespace kestrin::readers
