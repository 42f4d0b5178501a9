#pragma once
// Evolvi rail bookings: an XML document whose document element carries the
// schema version, an "Agency" child and one "ImmediateDetail" child per
// transaction (account, agents, passengers, contacts, card, custom fields and
// the journey segments with tickets, supplements, legs, fares and carbon
// figures). Three schema generations are read by three file classes; each
// element class declares its attributes, child sections and lists once.
#include <cstdint>
#include <memory>
#include <string>

#include "crs/crs_fields.h"
#include "crs/crs_xml.h"
#include "crs/pnr_attribute_extractor.h"
#include "platform/currency.h"
#include "readers/rail_xml_values.h"
#include "readers/reader_registration.h"

namespace kestrin::readers {

// Conversions of Evolvi attributes used by the declarations. A flag, amount
// or card date that is absent (or empty) is logged and reads as its default;
// a malformed one raises platform::EConvertError and fails the load.
template <class C>
std::string EvolviFlag(crs::TCRSFile& file, const C& object, std::string_view text) {
  return OptionalValueText(file, "flag of " + object.ClassName(), text, "False");
}
template <class C>
std::string EvolviAmount(crs::TCRSFile& file, const C& object, std::string_view text) {
  return OptionalValueText(file, "amount of " + object.ClassName(), text, "0");
}
// A 16-bit card month or year.
std::string EvolviSmallIntText(crs::TCRSFile& file, std::string_view what, std::string_view text);
template <class C>
std::string EvolviSmallInt(crs::TCRSFile& file, const C& object, std::string_view text) {
  return EvolviSmallIntText(file, "card date of " + object.ClassName(), text);
}

// A date-time attribute, expressed in UTC.
class TEvolviXMLDateTimeField : public crs::TCRSXMLDateTimeField {
  KESTRIN_PERSISTENT_CLASS(TEvolviXMLDateTimeField, crs::TCRSXMLDateTimeField);
};

// The base of every Evolvi element class: reads its declared layout from the
// bound element (nothing without one).
class TEvolviSection : public crs::TXMLSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviSection, crs::TXMLSection);

 public:
  using crs::TXMLSection::TXMLSection;
  void LoadFromNode() override;
};

template <class T>
using TEvolviList = crs::TXMLClassSectionList<T>;

class TEvolviAgency : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviAgency, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;
  const std::string& Ref() const { return ref_; }

 private:
  std::string ref_, externalRef_;
};

class TEvolviAccount : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviAccount, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;
  const std::string& Ref() const { return ref_; }
  const std::string& ExternalRef() const { return externalRef_; }
  bool Immediate() const { return immediate_; }

 private:
  std::string ref_, externalRef_, xType_, period_;
  bool immediate_ = false, evolviInvoice_ = false, evolviPayment_ = false, evolviFinancial_ = false;
};

class TEvolviPerson : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviPerson, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;
  const std::string& FirstName() const { return firstName_; }
  const std::string& LastName() const { return lastName_; }

 private:
  std::string firstName_, lastName_, title_;
};

class TEvolviEmail : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviEmail, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;

 private:
  std::string address_;
};

class TEvolviPhone : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviPhone, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;

 private:
  std::string number_;
};

class TEvolviAgent : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviAgent, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;
  const std::string& Ref() const { return ref_; }
  const std::string& BranchExternalRef() const { return branchExternalRef_; }

 private:
  std::string ref_, externalRef_, branchExternalRef_;
};

class TEvolviAgentEx : public TEvolviAgent {
  KESTRIN_PERSISTENT_CLASS(TEvolviAgentEx, TEvolviAgent);

 public:
  explicit TEvolviAgentEx(crs::TCRSFile& file) : TEvolviAgent(file), person_(file), email_(file) {}
  const TEvolviPerson& Person() const { return person_; }

 private:
  std::string agentUnit_;
  TEvolviPerson person_;
  TEvolviEmail email_;
};

// A custom field: its element's XML text and its attributes.
class TEvolviCustomField : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviCustomField, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;
  // The element's XML text, then the declared attributes.
  void LoadFromNode() override;
  const std::string& XML() const { return xml_; }
  const std::string& Value() const { return value_; }

 private:
  std::string xml_, code_, ccCode_, xLabel_, value_;
};

using TEvolviCustomFields = TEvolviList<TEvolviCustomField>;

class TEvolviPassenger : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviPassenger, TEvolviSection);

 public:
  explicit TEvolviPassenger(crs::TCRSFile& file)
      : TEvolviSection(file), person_(file), customFields_(file, "CustomField") {}
  const TEvolviPerson& Person() const { return person_; }
  const TEvolviCustomFields& CustomFields() const { return customFields_; }

 private:
  std::string ref_, adultChild_;
  TEvolviPerson person_;
  TEvolviCustomFields customFields_;
};

class TEvolviPassengerGroup : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviPassengerGroup, TEvolviSection);

 public:
  explicit TEvolviPassengerGroup(crs::TCRSFile& file) : TEvolviSection(file), passengers_(file, "Passenger") {}
  const TEvolviList<TEvolviPassenger>& Passengers() const { return passengers_; }

 private:
  std::string leadRef_;
  TEvolviList<TEvolviPassenger> passengers_;
};

class TEvolviAddress : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviAddress, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;

 private:
  std::string organisation_, address1_, address2_, address3_, address4_, address5_, county_, city_, postcode_;
};

class TEvolviContact : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviContact, TEvolviSection);

 public:
  explicit TEvolviContact(crs::TCRSFile& file)
      : TEvolviSection(file), person_(file), phone_(file), email_(file), address_(file) {}

 private:
  std::string ref_;
  TEvolviPerson person_;
  TEvolviPhone phone_;
  TEvolviEmail email_;
  TEvolviAddress address_;
};

class TEvolviCreditCardExpiryDate : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviCreditCardExpiryDate, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;
  int32_t Month() const { return month_; }
  int32_t Year() const { return year_; }

 private:
  int32_t month_ = 0, year_ = 0;
};

// The payment card. The card's security code is never taken from the
// booking: it is published (empty) so the document keeps its shape.
class TEvolviCreditCard : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviCreditCard, TEvolviSection);

 public:
  explicit TEvolviCreditCard(crs::TCRSFile& file) : TEvolviSection(file), expiryDate_(file) {}
  const std::string& Number() const { return number_; }
  const std::string& CVV() const { return cvv_; }
  const TEvolviCreditCardExpiryDate& ExpiryDate() const { return expiryDate_; }

 private:
  std::string name_, xType_, number_, cvv_;
  TEvolviCreditCardExpiryDate expiryDate_;
};

// A rail card: known to the reload, though no section holds one.
class TEvolviRailCard : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviRailCard, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;

 private:
  std::string code_, name_;
};

class TEvolviLocation : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviLocation, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;
  const std::string& CRSCode() const { return crsCode_; }

 private:
  std::string uicCode_, nlcCode_, crsCode_, name_;
};

class TEvolviTOC : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviTOC, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;

 private:
  std::string code_, name_;
};

class TEvolviReservation : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviReservation, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;

 private:
  std::string passengerRef_, accomodationUnit_;
};

class TEvolviLeg : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviLeg, TEvolviSection);

 public:
  explicit TEvolviLeg(crs::TCRSFile& file)
      : TEvolviSection(file), origin_(file), destination_(file), toc_(file), reservations_(file, "Reservation") {}
  const TEvolviXMLDateTimeField& Departure() const { return departure_; }

 private:
  std::string direction_;
  TEvolviXMLDateTimeField departure_, arrival_;
  std::string transportMode_;
  TEvolviLocation origin_, destination_;
  TEvolviTOC toc_;
  TEvolviList<TEvolviReservation> reservations_;
};

// An amount with its VAT.
class TEvolviFare : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviFare, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;
  platform::Currency TotalAmount() const { return totalAmount_; }
  platform::Currency VATAmount() const { return vatAmount_; }

 private:
  platform::Currency totalAmount_{}, vatAmount_{};
  std::string vatCode_;
};

class TEvolviSale : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviSale, TEvolviSection);

 public:
  explicit TEvolviSale(crs::TCRSFile& file)
      : TEvolviSection(file),
        fare_(file),
        discount_(file),
        transactionCharge_(file),
        creditCardCharge_(file),
        fulfilmentFee_(file) {}
  const TEvolviFare& Fare() const { return fare_; }

 private:
  TEvolviFare fare_, discount_, transactionCharge_, creditCardCharge_, fulfilmentFee_;
};

class TEvolviRefund : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviRefund, TEvolviSection);

 public:
  explicit TEvolviRefund(crs::TCRSFile& file)
      : TEvolviSection(file),
        grossRefund_(file),
        discountReclaimed_(file),
        atocCancellationCharge_(file),
        agencyCancellationCharge_(file),
        exgratiaPayment_(file) {}

 private:
  TEvolviFare grossRefund_, discountReclaimed_, atocCancellationCharge_, agencyCancellationCharge_, exgratiaPayment_;
};

class TEvolviFareException : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviFareException, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;
  platform::Currency NormalFare() const { return normalFare_; }
  const std::string& Reason() const { return reason_; }

 private:
  platform::Currency normalFare_{}, offeredFare_{};
  std::string reason_;
};

class TEvolvi23FareException : public TEvolviFareException {
  KESTRIN_PERSISTENT_CLASS(TEvolvi23FareException, TEvolviFareException);

 public:
  using TEvolviFareException::TEvolviFareException;

 private:
  std::string passengerRef_, cheapestSplitFare_, cheapestNonSplitFare_;
};

// A ticket or supplement.
class TEvolviDocument : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviDocument, TEvolviSection);

 public:
  explicit TEvolviDocument(crs::TCRSFile& file)
      : TEvolviSection(file), sale_(file), refund_(file), fareException_(file) {}
  const std::string& Code() const { return code_; }
  const TEvolviSale& Sale() const { return sale_; }

 private:
  std::string ref_, passengerRef_, tcn_, adultChild_, code_, name_, xClass_, singleReturn_, routeCode_, route_;
  platform::Currency distance_{};
  TEvolviSale sale_;
  TEvolviRefund refund_;
  TEvolviFareException fareException_;
};

class TEvolviTicket : public TEvolviDocument {
  KESTRIN_PERSISTENT_CLASS(TEvolviTicket, TEvolviDocument);

 public:
  using TEvolviDocument::TEvolviDocument;
};

class TEvolviSupplement : public TEvolviDocument {
  KESTRIN_PERSISTENT_CLASS(TEvolviSupplement, TEvolviDocument);

 public:
  using TEvolviDocument::TEvolviDocument;
};

class TEvolviEmission : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviEmission, TEvolviSection);

 public:
  using TEvolviSection::TEvolviSection;
  const std::string& TransportType() const { return transportType_; }
  platform::Currency Emissions() const { return emissions_; }

 private:
  std::string transportType_;
  platform::Currency emissions_{};
};

// The carbon figures of a segment ("CarbonEmissions" items).
class TEvolviEmissionDetails : public TEvolviList<TEvolviEmission> {
 public:
  explicit TEvolviEmissionDetails(crs::TCRSFile& file) : TEvolviList<TEvolviEmission>(file, "CarbonEmissions") {}
  // The Emissions of the first item of that exact transport type; 0 when none.
  platform::Currency OfType(std::string_view transportType) const;
  platform::Currency Air() const { return OfType("Aeroplane"); }
  platform::Currency Bus() const { return OfType("Bus/Coach"); }
  platform::Currency CarDiesel() const { return OfType("Car - Diesel"); }
  platform::Currency CarPetrol() const { return OfType("Car - Petrol"); }
  platform::Currency MotorCycle() const { return OfType("MotorCycle"); }
  platform::Currency Rail() const { return OfType("Rail"); }
};

class TEvolviSegment : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviSegment, TEvolviSection);

 public:
  explicit TEvolviSegment(crs::TCRSFile& file)
      : TEvolviSection(file),
        origin_(file),
        destination_(file),
        tickets_(file, "Ticket"),
        supplements_(file, "Supplement"),
        legs_(file, "Leg"),
        emissions_(file) {}
  const std::string& Ref() const { return ref_; }
  const TEvolviLocation& Origin() const { return origin_; }
  const TEvolviList<TEvolviTicket>& Tickets() const { return tickets_; }
  const TEvolviList<TEvolviLeg>& Legs() const { return legs_; }
  const TEvolviEmissionDetails& Emissions() const { return emissions_; }

 private:
  std::string ref_;
  platform::Currency distance_{};
  std::string distanceUnits_;
  int32_t journeyTime_ = 0;
  TEvolviLocation origin_, destination_;
  TEvolviList<TEvolviTicket> tickets_;
  TEvolviList<TEvolviSupplement> supplements_;
  TEvolviList<TEvolviLeg> legs_;
  TEvolviEmissionDetails emissions_;
};

class TEvolvi23Segment : public TEvolviSegment {
  KESTRIN_PERSISTENT_CLASS(TEvolvi23Segment, TEvolviSegment);

 public:
  using TEvolviSegment::TEvolviSegment;

 private:
  std::string splitType_;
};

// The segments of a first- or second-generation collection: the
// collection's own element when it is a "Segment" (in any letter case).
class TEvolviSegmentListFacade : public crs::TXMLSectionList {
 public:
  using TItem = TEvolviSegment;
  explicit TEvolviSegmentListFacade(crs::TCRSFile& file)
      : crs::TXMLSectionList(file, TEvolviSegment::StaticClassInfo()) {}
  void LoadFromNode() override;
};

// A journey's segments with their common figures.
class TEvolviSegmentCollectionBase : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviSegmentCollectionBase, TEvolviSection);

 public:
  TEvolviSegmentCollectionBase(crs::TCRSFile& file, std::unique_ptr<crs::TXMLSectionList> segments)
      : TEvolviSection(file),
        origin_(file),
        destination_(file),
        emissions_(file),
        segments_(std::move(segments)),
        fareExceptions_(file, "FareException") {}
  const std::string& SegmentType() const { return segmentType_; }
  // Items are TEvolviSegment (TEvolvi23Segment in the third generation).
  const crs::TXMLSectionList& Segments() const { return *segments_; }
  const TEvolviSegment& Segment(int index) const {
    return static_cast<const TEvolviSegment&>(segments_->ItemAt(index));
  }
  const TEvolviList<TEvolvi23FareException>& FareExceptions() const { return fareExceptions_; }

 private:
  platform::Currency distance_{};
  std::string distanceUnits_;
  int32_t journeyTime_ = 0;
  std::string segmentType_;
  TEvolviLocation origin_, destination_;
  TEvolviEmissionDetails emissions_;
  std::unique_ptr<crs::TXMLSectionList> segments_;
  TEvolviList<TEvolvi23FareException> fareExceptions_;
};

// First and second generations: one collection per "Segment" element,
// holding that segment.
class TEvolviSegmentCollectionFacade : public TEvolviSegmentCollectionBase {
  KESTRIN_PERSISTENT_CLASS(TEvolviSegmentCollectionFacade, TEvolviSegmentCollectionBase);

 public:
  explicit TEvolviSegmentCollectionFacade(crs::TCRSFile& file)
      : TEvolviSegmentCollectionBase(file, std::make_unique<TEvolviSegmentListFacade>(file)) {}
};

// Third generation: a "SegmentCollection" element with its "Segment" children.
class TEvolviSegmentCollection : public TEvolviSegmentCollectionBase {
  KESTRIN_PERSISTENT_CLASS(TEvolviSegmentCollection, TEvolviSegmentCollectionBase);

 public:
  explicit TEvolviSegmentCollection(crs::TCRSFile& file)
      : TEvolviSegmentCollectionBase(file, std::make_unique<TEvolviList<TEvolvi23Segment>>(file, "Segment")) {}
};

// One transaction ("ImmediateDetail").
class TEvolviImmediateDetailBase : public TEvolviSection {
  KESTRIN_PERSISTENT_CLASS(TEvolviImmediateDetailBase, TEvolviSection);

 public:
  TEvolviImmediateDetailBase(crs::TCRSFile& file, std::unique_ptr<crs::TXMLSectionList> segmentCollections);
  // Items are TEvolviSegmentCollectionFacade, or TEvolviSegmentCollection in
  // the third generation.
  const crs::TXMLSectionList& SegmentCollections() const { return *segmentCollections_; }
  const TEvolviSegmentCollectionBase& SegmentCollection(int index) const {
    return static_cast<const TEvolviSegmentCollectionBase&>(segmentCollections_->ItemAt(index));
  }
  const TEvolviXMLDateTimeField& TransactionDate() const { return transactionDate_; }
  bool PersonalCCUsed() const { return personalCCUsed_; }
  const TEvolviAccount& Account() const { return account_; }
  const TEvolviAgentEx& BookingAgent() const { return bookingAgent_; }
  const TEvolviAgentEx& TicketingAgent() const { return ticketingAgent_; }
  const TEvolviPassengerGroup& PassengerGroup() const { return passengerGroup_; }
  const TEvolviCreditCard& CreditCard() const { return creditCard_; }
  const TEvolviCustomFields& CustomFields() const { return customFields_; }

 private:
  std::unique_ptr<crs::TXMLSectionList> segmentCollections_;
  std::string transactionType_;
  TEvolviXMLDateTimeField transactionDate_;
  std::string machineType_, machineNumber_, currencyCode_;
  bool personalCCUsed_ = false;
  std::string fulfilmentType_, toDCTR_, kioskRef_, kioskPin_;
  TEvolviAccount account_;
  TEvolviAgentEx bookingAgent_, ticketingAgent_;
  TEvolviPassengerGroup passengerGroup_;
  TEvolviContact accountContact_, deliveryContact_;
  TEvolviCreditCard creditCard_;
  TEvolviCustomFields customFields_;
};

// First generation: the transaction carries its "IssueRef".
class TEvolviImmediateDetail : public TEvolviImmediateDetailBase {
  KESTRIN_PERSISTENT_CLASS(TEvolviImmediateDetail, TEvolviImmediateDetailBase);

 public:
  explicit TEvolviImmediateDetail(crs::TCRSFile& file);
  const std::string& IssueRef() const { return issueRef_; }

 private:
  std::string issueRef_;
};

// Second generation: the transaction carries its "OrderItemRef".
class TEvolvi4ImmediateDetail : public TEvolviImmediateDetailBase {
  KESTRIN_PERSISTENT_CLASS(TEvolvi4ImmediateDetail, TEvolviImmediateDetailBase);

 public:
  explicit TEvolvi4ImmediateDetail(crs::TCRSFile& file);
  const std::string& OrderItemRef() const { return orderItemRef_; }

 private:
  std::string orderItemRef_;
};

// Third generation: segments grouped in "SegmentCollection" elements.
class TEvolvi23ImmediateDetail : public TEvolviImmediateDetailBase {
  KESTRIN_PERSISTENT_CLASS(TEvolvi23ImmediateDetail, TEvolviImmediateDetailBase);

 public:
  explicit TEvolvi23ImmediateDetail(crs::TCRSFile& file);
  const std::string& OrderItemRef() const { return orderItemRef_; }

 private:
  std::string orderItemRef_;
};

// The base of the three Evolvi file classes.
class TEvolviFileBase : public crs::TCRSXMLFile {
  KESTRIN_PERSISTENT_CLASS(TEvolviFileBase, crs::TCRSXMLFile);

 public:
  platform::Currency SchemaVersion() const { return schemaVersion_; }
  const TEvolviAgency& Agency() const { return agency_; }
  const crs::TXMLSectionList& ImmediateDetailList() const { return *immediateDetailList_; }
  // The current transaction; -1 when there is none.
  int32_t ImmediateDetailIndex() const { return immediateDetailIndex_; }
  // A value below the list's count is stored as it is, any other as -1.
  void SetImmediateDetailIndex(int32_t value);
  // The current transaction; nullptr when the index names none (a document
  // without "ImmediateDetail").
  const TEvolviImmediateDetailBase* GetImmediateDetail() const;
  // The current transaction's TransactionDate in UTC; 0 without one.
  platform::TDateTime GetPNRCreationDateTime() const override;
  // Lets a document of a later generation load (see UnreadBookingReason),
  // for a reader that reads only what every generation shares: the
  // selective-feed check's agents and account.
  void SetReadsLaterGenerations(bool value) { readsLaterGenerations_ = value; }

 protected:
  // Makes the generation's transaction list of a file (once its base exists).
  using TListMaker = std::unique_ptr<crs::TXMLSectionList> (*)(crs::TCRSFile& file);
  TEvolviFileBase(crs::TCRSLogEvent onLog, const platform::Clock* clock, TListMaker makeImmediateDetailList);
  // Reads the declared layout from the document element (its schema
  // version, "Agency" and one transaction per "ImmediateDetail" child, in
  // any letter case); the first transaction becomes current.
  void LoadFromRoot(const crs::TXmlNodeList& childNodes) override;
  void RegisterSections() override;
  // A document whose schema version is of a later generation than the
  // file's is no booking of this one (unless SetReadsLaterGenerations):
  // read as this generation it would lose its locator and its segments.
  // Otherwise the common answer: an agency or a transaction was read.
  std::string UnreadBookingReason() const override;
  // The schema version from which documents are of the next generation; 0
  // for the latest generation.
  virtual platform::Currency NextGenerationVersion() const = 0;

 private:
  bool readsLaterGenerations_ = false;
  platform::Currency schemaVersion_{};
  TEvolviAgency agency_;
  std::unique_ptr<crs::TXMLSectionList> immediateDetailList_;
  int32_t immediateDetailIndex_ = -1;
};

// First-generation Evolvi booking (crsEvolvi).
class TEvolviFile : public TEvolviFileBase {
  KESTRIN_PERSISTENT_CLASS(TEvolviFile, TEvolviFileBase);

 public:
  explicit TEvolviFile(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  crs::TCRSType GetCRSType() const override { return crs::crsEvolvi; }
  // The current transaction's IssueRef; "" without one.
  std::string GetPNRLocator() const override;

 protected:
  platform::Currency NextGenerationVersion() const override { return platform::Currency::FromRaw(int64_t{4} * 10000); }
};

// Second-generation Evolvi booking (crsEvolvi4, schema version 4 and later).
class TEvolvi4File : public TEvolviFileBase {
  KESTRIN_PERSISTENT_CLASS(TEvolvi4File, TEvolviFileBase);

 public:
  explicit TEvolvi4File(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  crs::TCRSType GetCRSType() const override { return crs::crsEvolvi4; }
  // The document's OrderRef.
  std::string GetPNRLocator() const override { return orderRef_; }
  const std::string& OrderRef() const { return orderRef_; }

 protected:
  TEvolvi4File(crs::TCRSLogEvent onLog, const platform::Clock* clock, TListMaker makeImmediateDetailList);
  platform::Currency NextGenerationVersion() const override { return platform::Currency::FromRaw(int64_t{23} * 10000); }
  // The order's own attributes (OrderRef, DeliveryMethod,
  // FulfilmentMethodType): an order that states any is read, with or
  // without a transaction.
  bool ReadOwnValues() const override;

 private:
  std::string fulfilmentMethodType_, deliveryMethod_, orderRef_;
};

// Third-generation Evolvi booking (crsEvolvi23, schema version 23 and later).
class TEvolvi23File : public TEvolvi4File {
  KESTRIN_PERSISTENT_CLASS(TEvolvi23File, TEvolvi4File);

 public:
  explicit TEvolvi23File(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  crs::TCRSType GetCRSType() const override { return crs::crsEvolvi23; }

 protected:
  platform::Currency NextGenerationVersion() const override { return {}; }
};

// First generation: the locator is the first transaction's "IssueRef", the
// creation and file dates its "TransactionDate" in local time. Without a
// transaction nothing is set. Raises platform::EXmlParseError for a document
// that does not parse and platform::EConvertError for a date that is no XML
// date-time.
class TEvolviPNRAttributeExtractor : public crs::TCRSPNRAttributeExtractor {
 public:
  void ExtractFromStream(platform::TStream& stream) override;
};

// Second and third generations: the locator is the document's "OrderRef"
// (set also without a transaction); the dates as the first generation's.
class TEvolvi4PNRAttributeExtractor : public crs::TCRSPNRAttributeExtractor {
 public:
  void ExtractFromStream(platform::TStream& stream) override;
};

struct TEvolviReader {
  using TFile = TEvolviFile;
  using TExtractor = TEvolviPNRAttributeExtractor;
  static constexpr crs::TCRSType kFileTypes[] = {crs::crsEvolvi};
  static constexpr crs::TCRSType kExtractorTypes[] = {crs::crsEvolvi};
};
struct TEvolvi4Reader {
  using TFile = TEvolvi4File;
  using TExtractor = TEvolvi4PNRAttributeExtractor;
  static constexpr crs::TCRSType kFileTypes[] = {crs::crsEvolvi4};
  static constexpr crs::TCRSType kExtractorTypes[] = {crs::crsEvolvi4, crs::crsEvolvi23};
};
struct TEvolvi23Reader {
  using TFile = TEvolvi23File;
  using TExtractor = void;
  static constexpr crs::TCRSType kFileTypes[] = {crs::crsEvolvi23};
  static constexpr crs::TCRSType kExtractorTypes[] = {crs::crsEvolvi23};
};

}  // namespace kestrin::readers
