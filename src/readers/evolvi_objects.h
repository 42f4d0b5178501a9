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
  KESTRIN_PERSISTENT(TEvolviXMLDateTimeField, crs::TCRSXMLDateTimeField) {}
};

// The base of every Evolvi element class: reads its declared layout from the
// bound element (nothing without one).
class TEvolviSection : public crs::TXMLSection {
  KESTRIN_PERSISTENT(TEvolviSection, crs::TXMLSection) {}

 public:
  using crs::TXMLSection::TXMLSection;
  void LoadFromNode() override;
};

template <class T>
using TEvolviList = crs::TXMLClassSectionList<T>;

class TEvolviAgency : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviAgency, TEvolviSection) {
    p.String("Ref", &TEvolviAgency::ref_).Attribute("Ref");
    p.String("ExternalRef", &TEvolviAgency::externalRef_).Attribute("ExternalRef");
  }

 public:
  using TEvolviSection::TEvolviSection;
  const std::string& Ref() const { return ref_; }

 private:
  std::string ref_, externalRef_;
};

class TEvolviAccount : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviAccount, TEvolviSection) {
    using C = TEvolviAccount;
    p.String("Ref", &C::ref_).Attribute("Ref");
    p.String("ExternalRef", &C::externalRef_).Attribute("ExternalRef");
    p.String("XType", &C::xType_).Attribute("Type");
    p.String("Period", &C::period_).Attribute("Period");
    p.Boolean("Immediate", &C::immediate_).Attribute("Immediate").Convert(EvolviFlag<C>);
    p.Boolean("EvolviInvoice", &C::evolviInvoice_).Attribute("EvolviInvoice").Convert(EvolviFlag<C>);
    p.Boolean("EvolviPayment", &C::evolviPayment_).Attribute("EvolviPayment").Convert(EvolviFlag<C>);
    p.Boolean("EvolviFinancial", &C::evolviFinancial_).Attribute("EvolviFinancial").Convert(EvolviFlag<C>);
  }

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
  KESTRIN_PERSISTENT(TEvolviPerson, TEvolviSection) {
    p.String("FirstName", &TEvolviPerson::firstName_).Attribute("FirstName");
    p.String("LastName", &TEvolviPerson::lastName_).Attribute("LastName");
    p.String("Title", &TEvolviPerson::title_).Attribute("Title");
  }

 public:
  using TEvolviSection::TEvolviSection;
  const std::string& FirstName() const { return firstName_; }
  const std::string& LastName() const { return lastName_; }

 private:
  std::string firstName_, lastName_, title_;
};

class TEvolviEmail : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviEmail, TEvolviSection) {
    p.String("Address", &TEvolviEmail::address_).Attribute("Address");
  }

 public:
  using TEvolviSection::TEvolviSection;

 private:
  std::string address_;
};

class TEvolviPhone : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviPhone, TEvolviSection) { p.String("Number", &TEvolviPhone::number_).Attribute("Number"); }

 public:
  using TEvolviSection::TEvolviSection;

 private:
  std::string number_;
};

class TEvolviAgent : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviAgent, TEvolviSection) {
    p.String("Ref", &TEvolviAgent::ref_).Attribute("Ref");
    p.String("ExternalRef", &TEvolviAgent::externalRef_).Attribute("ExternalRef");
    p.String("BranchExternalRef", &TEvolviAgent::branchExternalRef_).Attribute("BranchExternalRef");
  }

 public:
  using TEvolviSection::TEvolviSection;
  const std::string& Ref() const { return ref_; }
  const std::string& BranchExternalRef() const { return branchExternalRef_; }

 private:
  std::string ref_, externalRef_, branchExternalRef_;
};

class TEvolviAgentEx : public TEvolviAgent {
  KESTRIN_PERSISTENT(TEvolviAgentEx, TEvolviAgent) {
    p.String("AgentUnit", &TEvolviAgentEx::agentUnit_).Attribute("Unit");
    p.Object("Person", &TEvolviAgentEx::person_).Element("Person");
    p.Object("Email", &TEvolviAgentEx::email_).Element("Email");
  }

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
  KESTRIN_PERSISTENT(TEvolviCustomField, TEvolviSection) {
    using C = TEvolviCustomField;
    p.String("XML", &C::xml_);  // read by LoadFromNode
    p.String("Code", &C::code_).Attribute("Code");
    p.String("CCCode", &C::ccCode_).Attribute("CCCode");
    p.String("XLabel", &C::xLabel_).Attribute("Label");
    p.String("Value", &C::value_).Attribute("Value");
  }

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
  KESTRIN_PERSISTENT(TEvolviPassenger, TEvolviSection) {
    using C = TEvolviPassenger;
    p.String("Ref", &C::ref_).Attribute("Ref");
    p.String("AdultChild", &C::adultChild_).Attribute("AdultChild");
    p.Object("Person", &C::person_).Element("Person");
    p.Object("CustomFields", &C::customFields_).Self();
  }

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
  KESTRIN_PERSISTENT(TEvolviPassengerGroup, TEvolviSection) {
    p.String("LeadRef", &TEvolviPassengerGroup::leadRef_).Attribute("LeadRef");
    p.Object("Passengers", &TEvolviPassengerGroup::passengers_).Self();
  }

 public:
  explicit TEvolviPassengerGroup(crs::TCRSFile& file) : TEvolviSection(file), passengers_(file, "Passenger") {}
  const TEvolviList<TEvolviPassenger>& Passengers() const { return passengers_; }

 private:
  std::string leadRef_;
  TEvolviList<TEvolviPassenger> passengers_;
};

class TEvolviAddress : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviAddress, TEvolviSection) {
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

 public:
  using TEvolviSection::TEvolviSection;

 private:
  std::string organisation_, address1_, address2_, address3_, address4_, address5_, county_, city_, postcode_;
};

class TEvolviContact : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviContact, TEvolviSection) {
    using C = TEvolviContact;
    p.String("Ref", &C::ref_).Attribute("Ref");
    p.Object("Person", &C::person_).Element("Person");
    p.Object("Phone", &C::phone_).Element("Phone");
    p.Object("Email", &C::email_).Element("Email");
    p.Object("Address", &C::address_).Element("Address");
  }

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
  KESTRIN_PERSISTENT(TEvolviCreditCardExpiryDate, TEvolviSection) {
    using C = TEvolviCreditCardExpiryDate;
    p.Integer("Month", &C::month_).Attribute("Month").Convert(EvolviSmallInt<C>);
    p.Integer("Year", &C::year_).Attribute("Year").Convert(EvolviSmallInt<C>);
  }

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
  KESTRIN_PERSISTENT(TEvolviCreditCard, TEvolviSection) {
    using C = TEvolviCreditCard;
    p.String("Name", &C::name_).Attribute("Name");
    p.String("XType", &C::xType_).Attribute("Type");
    p.String("Number", &C::number_).Attribute("Number");
    p.String("CVV", &C::cvv_);
    p.Object("ExpiryDate", &C::expiryDate_).Element("ExpiryDate");
  }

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
  KESTRIN_PERSISTENT(TEvolviRailCard, TEvolviSection) {
    p.String("Code", &TEvolviRailCard::code_).Attribute("Code");
    p.String("Name", &TEvolviRailCard::name_).Attribute("Name");
  }

 public:
  using TEvolviSection::TEvolviSection;

 private:
  std::string code_, name_;
};

class TEvolviLocation : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviLocation, TEvolviSection) {
    using C = TEvolviLocation;
    p.String("UICCode", &C::uicCode_).Attribute("UICCode");
    p.String("NLCCode", &C::nlcCode_).Attribute("NLCCode");
    p.String("CRSCode", &C::crsCode_).Attribute("CRSCode");
    p.String("Name", &C::name_).Attribute("Name");
  }

 public:
  using TEvolviSection::TEvolviSection;
  const std::string& CRSCode() const { return crsCode_; }

 private:
  std::string uicCode_, nlcCode_, crsCode_, name_;
};

class TEvolviTOC : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviTOC, TEvolviSection) {
    p.String("Code", &TEvolviTOC::code_).Attribute("Code");
    p.String("Name", &TEvolviTOC::name_).Attribute("Name");
  }

 public:
  using TEvolviSection::TEvolviSection;

 private:
  std::string code_, name_;
};

class TEvolviReservation : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviReservation, TEvolviSection) {
    p.String("PassengerRef", &TEvolviReservation::passengerRef_).Attribute("PassengerRef");
    p.String("AccomodationUnit", &TEvolviReservation::accomodationUnit_).Attribute("AccomodationUnit");
  }

 public:
  using TEvolviSection::TEvolviSection;

 private:
  std::string passengerRef_, accomodationUnit_;
};

class TEvolviLeg : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviLeg, TEvolviSection) {
    using C = TEvolviLeg;
    p.String("Direction", &C::direction_).Attribute("Direction");
    p.Object("Departure", &C::departure_).Attribute("Departure");
    p.Object("Arrival", &C::arrival_).Attribute("Arrival");
    p.String("TransportMode", &C::transportMode_).Attribute("TransportMode");
    p.Object("Origin", &C::origin_).Element("Origin");
    p.Object("Destination", &C::destination_).Element("Destination");
    p.Object("TOC", &C::toc_).Element("TOC");
    p.Object("Reservations", &C::reservations_).Self();
  }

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
  KESTRIN_PERSISTENT(TEvolviFare, TEvolviSection) {
    using C = TEvolviFare;
    p.Currency("TotalAmount", &C::totalAmount_).Attribute("TotalAmount").Convert(EvolviAmount<C>);
    p.Currency("VATAmount", &C::vatAmount_).Attribute("VATAmount").Convert(EvolviAmount<C>);
    p.String("VATCode", &C::vatCode_).Attribute("VATCode");
  }

 public:
  using TEvolviSection::TEvolviSection;
  platform::Currency TotalAmount() const { return totalAmount_; }
  platform::Currency VATAmount() const { return vatAmount_; }

 private:
  platform::Currency totalAmount_{}, vatAmount_{};
  std::string vatCode_;
};

class TEvolviSale : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviSale, TEvolviSection) {
    using C = TEvolviSale;
    p.Object("Fare", &C::fare_).Element("Fare");
    p.Object("Discount", &C::discount_).Element("Discount");
    p.Object("TransactionCharge", &C::transactionCharge_).Element("TransactionCharge");
    p.Object("CreditCardCharge", &C::creditCardCharge_).Element("CreditCardCharge");
    p.Object("FulfilmentFee", &C::fulfilmentFee_).Element("FulfilmentFee");
  }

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
  KESTRIN_PERSISTENT(TEvolviRefund, TEvolviSection) {
    using C = TEvolviRefund;
    p.Object("GrossRefund", &C::grossRefund_).Element("GrossRefund");
    p.Object("DiscountReclaimed", &C::discountReclaimed_).Element("DiscountReclaimed");
    p.Object("ATOCCancellationCharge", &C::atocCancellationCharge_).Element("ATOCCancellationCharge");
    p.Object("AgencyCancellationCharge", &C::agencyCancellationCharge_).Element("AgencyCancellationCharge");
    p.Object("ExgratiaPayment", &C::exgratiaPayment_).Element("ExgratiaPayment");
  }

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
  KESTRIN_PERSISTENT(TEvolviFareException, TEvolviSection) {
    using C = TEvolviFareException;
    p.Currency("NormalFare", &C::normalFare_).Attribute("NormalFare").Convert(EvolviAmount<C>);
    p.Currency("OfferedFare", &C::offeredFare_).Attribute("OfferedFare").Convert(EvolviAmount<C>);
    p.String("Reason", &C::reason_).Attribute("Reason");
  }

 public:
  using TEvolviSection::TEvolviSection;
  platform::Currency NormalFare() const { return normalFare_; }
  const std::string& Reason() const { return reason_; }

 private:
  platform::Currency normalFare_{}, offeredFare_{};
  std::string reason_;
};

class TEvolvi23FareException : public TEvolviFareException {
  KESTRIN_PERSISTENT(TEvolvi23FareException, TEvolviFareException) {
    using C = TEvolvi23FareException;
    p.String("PassengerRef", &C::passengerRef_).Attribute("PassengerRef");
    p.String("CheapestSplitFare", &C::cheapestSplitFare_).Attribute("CheapestSplitFare");
    p.String("CheapestNonSplitFare", &C::cheapestNonSplitFare_).Attribute("CheapestNonSplitFare");
  }

 public:
  using TEvolviFareException::TEvolviFareException;

 private:
  std::string passengerRef_, cheapestSplitFare_, cheapestNonSplitFare_;
};

// A ticket or supplement.
class TEvolviDocument : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviDocument, TEvolviSection) {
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
    p.Currency("Distance", &C::distance_).Attribute("Distance").OrElse("0");
    p.Object("Sale", &C::sale_).Element("Sale");
    p.Object("Refund", &C::refund_).Element("Refund");
    p.Object("FareException", &C::fareException_).Element("FareException");
  }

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
  KESTRIN_PERSISTENT(TEvolviTicket, TEvolviDocument) {}

 public:
  using TEvolviDocument::TEvolviDocument;
};

class TEvolviSupplement : public TEvolviDocument {
  KESTRIN_PERSISTENT(TEvolviSupplement, TEvolviDocument) {}

 public:
  using TEvolviDocument::TEvolviDocument;
};

class TEvolviEmission : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviEmission, TEvolviSection) {
    p.String("TransportType", &TEvolviEmission::transportType_).Attribute("TransportType");
    p.Currency("Emissions", &TEvolviEmission::emissions_).Attribute("Emissions").OrElse("0");
  }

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
  KESTRIN_PERSISTENT(TEvolviSegment, TEvolviSection) {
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
    p.Object("Emissions", &C::emissions_).Element("CarbonEmissionDetails");
  }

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
  KESTRIN_PERSISTENT(TEvolvi23Segment, TEvolviSegment) {
    p.String("SplitType", &TEvolvi23Segment::splitType_).Attribute("SplitType");
  }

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
  KESTRIN_PERSISTENT(TEvolviSegmentCollectionBase, TEvolviSection) {
    using C = TEvolviSegmentCollectionBase;
    p.Currency("Distance", &C::distance_).Attribute("Distance").OrElse("0");
    p.String("DistanceUnits", &C::distanceUnits_).Attribute("DistanceUnits");
    p.Integer("JourneyTime", &C::journeyTime_).Attribute("JourneyTime").OrElse("0");
    p.String("SegmentType", &C::segmentType_);
    p.Object("Origin", &C::origin_).Element("Origin");
    p.Object("Destination", &C::destination_).Element("Destination");
    p.Object("Emissions", &C::emissions_).Element("CarbonEmissionDetails");
    p.Object("Segments", &C::segments_).Self();
    p.Object("FareExceptions", &C::fareExceptions_).Self();
  }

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
  KESTRIN_PERSISTENT(TEvolviSegmentCollectionFacade, TEvolviSegmentCollectionBase) {}

 public:
  explicit TEvolviSegmentCollectionFacade(crs::TCRSFile& file)
      : TEvolviSegmentCollectionBase(file, std::make_unique<TEvolviSegmentListFacade>(file)) {}
};

// Third generation: a "SegmentCollection" element with its "Segment" children.
class TEvolviSegmentCollection : public TEvolviSegmentCollectionBase {
  KESTRIN_PERSISTENT(TEvolviSegmentCollection, TEvolviSegmentCollectionBase) {
    p.Inherited("SegmentType").Attribute("Type");
  }

 public:
  explicit TEvolviSegmentCollection(crs::TCRSFile& file)
      : TEvolviSegmentCollectionBase(file, std::make_unique<TEvolviList<TEvolvi23Segment>>(file, "Segment")) {}
};

// One transaction ("ImmediateDetail").
class TEvolviImmediateDetailBase : public TEvolviSection {
  KESTRIN_PERSISTENT(TEvolviImmediateDetailBase, TEvolviSection) {
    using C = TEvolviImmediateDetailBase;
    p.Object("SegmentCollections", &C::segmentCollections_).Self();
    p.String("TransactionType", &C::transactionType_).Attribute("TransactionType");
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
  KESTRIN_PERSISTENT(TEvolviImmediateDetail, TEvolviImmediateDetailBase) {
    p.String("IssueRef", &TEvolviImmediateDetail::issueRef_).Attribute("IssueRef");
  }

 public:
  explicit TEvolviImmediateDetail(crs::TCRSFile& file);
  const std::string& IssueRef() const { return issueRef_; }

 private:
  std::string issueRef_;
};

// Second generation: the transaction carries its "OrderItemRef".
class TEvolvi4ImmediateDetail : public TEvolviImmediateDetailBase {
  KESTRIN_PERSISTENT(TEvolvi4ImmediateDetail, TEvolviImmediateDetailBase) {
    p.String("OrderItemRef", &TEvolvi4ImmediateDetail::orderItemRef_).Attribute("OrderItemRef");
  }

 public:
  explicit TEvolvi4ImmediateDetail(crs::TCRSFile& file);
  const std::string& OrderItemRef() const { return orderItemRef_; }

 private:
  std::string orderItemRef_;
};

// Third generation: segments grouped in "SegmentCollection" elements.
class TEvolvi23ImmediateDetail : public TEvolviImmediateDetailBase {
  KESTRIN_PERSISTENT(TEvolvi23ImmediateDetail, TEvolviImmediateDetailBase) {
    p.String("OrderItemRef", &TEvolvi23ImmediateDetail::orderItemRef_).Attribute("OrderItemRef");
  }

 public:
  explicit TEvolvi23ImmediateDetail(crs::TCRSFile& file);
  const std::string& OrderItemRef() const { return orderItemRef_; }

 private:
  std::string orderItemRef_;
};

// The base of the three Evolvi file classes.
class TEvolviFileBase : public crs::TCRSXMLFile {
  KESTRIN_PERSISTENT(TEvolviFileBase, crs::TCRSXMLFile) {
    using C = TEvolviFileBase;
    // The invariant form ("." as the decimal separator); 0 when none.
    p.Currency("SchemaVersion", &C::schemaVersion_).Attribute("SchemaVersion").OrElse("0");
    p.Object("Agency", &C::agency_).Element("Agency");
    p.Object("ImmediateDetailList", &C::immediateDetailList_).Self();
    p.Integer("ImmediateDetailIndex", &C::ImmediateDetailIndex, &C::SetImmediateDetailIndex);
  }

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

 protected:
  // Makes the generation's transaction list of a file (once its base exists).
  using TListMaker = std::unique_ptr<crs::TXMLSectionList> (*)(crs::TCRSFile& file);
  TEvolviFileBase(crs::TCRSLogEvent onLog, const platform::Clock* clock, TListMaker makeImmediateDetailList);
  // Reads the declared layout from the document element (its schema
  // version, "Agency" and one transaction per "ImmediateDetail" child, in
  // any letter case); the first transaction becomes current.
  void LoadFromRoot(const crs::TXmlNodeList& childNodes) override;
  void RegisterSections() override;

 private:
  platform::Currency schemaVersion_{};
  TEvolviAgency agency_;
  std::unique_ptr<crs::TXMLSectionList> immediateDetailList_;
  int32_t immediateDetailIndex_ = -1;
};

// First-generation Evolvi booking (crsEvolvi).
class TEvolviFile : public TEvolviFileBase {
  KESTRIN_PERSISTENT(TEvolviFile, TEvolviFileBase) {}

 public:
  explicit TEvolviFile(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  crs::TCRSType GetCRSType() const override { return crs::crsEvolvi; }
  // The current transaction's IssueRef; "" without one.
  std::string GetPNRLocator() const override;
};

// Second-generation Evolvi booking (crsEvolvi4, schema version 4 and later).
class TEvolvi4File : public TEvolviFileBase {
  KESTRIN_PERSISTENT(TEvolvi4File, TEvolviFileBase) {
    using C = TEvolvi4File;
    p.String("FulfilmentMethodType", &C::fulfilmentMethodType_).Attribute("FulfilmentMethodType");
    p.String("DeliveryMethod", &C::deliveryMethod_).Attribute("DeliveryMethod");
    p.String("OrderRef", &C::orderRef_).Attribute("OrderRef");
  }

 public:
  explicit TEvolvi4File(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  crs::TCRSType GetCRSType() const override { return crs::crsEvolvi4; }
  // The document's OrderRef.
  std::string GetPNRLocator() const override { return orderRef_; }
  const std::string& OrderRef() const { return orderRef_; }

 protected:
  TEvolvi4File(crs::TCRSLogEvent onLog, const platform::Clock* clock, TListMaker makeImmediateDetailList);

 private:
  std::string fulfilmentMethodType_, deliveryMethod_, orderRef_;
};

// Third-generation Evolvi booking (crsEvolvi23, schema version 23 and later).
class TEvolvi23File : public TEvolvi4File {
  KESTRIN_PERSISTENT(TEvolvi23File, TEvolvi4File) {}

 public:
  explicit TEvolvi23File(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  crs::TCRSType GetCRSType() const override { return crs::crsEvolvi23; }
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

// Fills the Evolvi rows (all three generations) of the reader tables; safe
// to call again.
void RegisterEvolviReader();

}  // namespace kestrin::readers
