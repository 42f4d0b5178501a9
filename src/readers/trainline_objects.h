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

namespace kestrin::readers {

// Conversions of Trainline attributes used by the declarations.
template <class C>
std::string TrainlineAmount(crs::TCRSFile& /*file*/, const C& /*object*/, std::string_view text) {
  return MinorUnitsText(text);
}
template <class C>
std::string TrainlineNumber(crs::TCRSFile& /*file*/, const C& /*object*/, std::string_view text) {
  return EmptyAsZeroText(text);
}

// A date-time attribute, expressed in UTC.
class TTrainlineXMLDateTimeField : public crs::TCRSXMLDateTimeField {
  KESTRIN_PERSISTENT(TTrainlineXMLDateTimeField, crs::TCRSXMLDateTimeField) {}
};

// A passenger's name; its fields are set by the passenger detail that holds it.
class TTrainlinePaxNameExtended : public crs::TCRSPaxDetails {
  KESTRIN_PERSISTENT(TTrainlinePaxNameExtended, crs::TCRSPaxDetails) {}

 public:
  using crs::TCRSPaxDetails::TCRSPaxDetails;
  // Nothing to decode.
  bool Extract() override { return true; }
};

// The base of every Trainline element class: reads its declared layout from
// the bound element (nothing without one).
class TTrainlineSection : public crs::TXMLSection {
  KESTRIN_PERSISTENT(TTrainlineSection, crs::TXMLSection) {}

 public:
  using crs::TXMLSection::TXMLSection;
  void LoadFromNode() override;
};

template <class T>
using TTrainlineList = crs::TXMLClassSectionList<T>;

class TTrainlineAccountDetails : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineAccountDetails, TTrainlineSection) {
    using C = TTrainlineAccountDetails;
    p.String("AccountID", &C::accountID_).Attribute("AccountID");
    p.String("AccountName", &C::accountName_).Attribute("AccountName");
  }

 public:
  using TTrainlineSection::TTrainlineSection;
  const std::string& AccountID() const { return accountID_; }

 private:
  std::string accountID_, accountName_;
};

// A postal address ("BillingDetails", "DeliveryDetails").
class TTrainlineAddress : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineAddress, TTrainlineSection) {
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

 public:
  using TTrainlineSection::TTrainlineSection;
  const std::string& Postcode() const { return postcode_; }

 private:
  std::string name_, line1_, line2_, line3_, line4_, line5_, postcode_, country_;
};

// A custom field: its whole XML text and its label, code and answer.
class TTrainlineCustomField : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineCustomField, TTrainlineSection) {
    using C = TTrainlineCustomField;
    p.String("XML", &C::xml_);  // read by LoadFromNode
    p.String("FieldLabel", &C::fieldLabel_).Attribute("Label");
    p.String("Code", &C::code_).Attribute("Code");
    p.String("Answer", &C::answer_).Attribute("Answer");
  }

 public:
  using TTrainlineSection::TTrainlineSection;
  // The element's XML text, then the declared attributes.
  void LoadFromNode() override;
  const std::string& XML() const { return xml_; }
  const std::string& FieldLabel() const { return fieldLabel_; }
  const std::string& Answer() const { return answer_; }

 private:
  std::string xml_, fieldLabel_, code_, answer_;
};

class TTrainlineBooker : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineBooker, TTrainlineSection) {
    using C = TTrainlineBooker;
    p.Object("CustomFields", &C::customFields_).Self();
    p.String("Title", &C::title_).Attribute("Title");
    p.String("FirstName", &C::firstName_).Attribute("FirstName");
    p.String("LastName", &C::lastName_).Attribute("LastName");
    p.String("EmailAddress", &C::emailAddress_).Attribute("EmailAddress");
    p.String("PhoneNumber", &C::phoneNumber_).Attribute("PhoneNumber");
  }

 public:
  explicit TTrainlineBooker(crs::TCRSFile& file) : TTrainlineSection(file), customFields_(file, "CustomField") {}
  const TTrainlineList<TTrainlineCustomField>& CustomFields() const { return customFields_; }

 private:
  TTrainlineList<TTrainlineCustomField> customFields_;
  std::string title_, firstName_, lastName_, emailAddress_, phoneNumber_;
};

class TTrainlineBookingAgent : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineBookingAgent, TTrainlineSection) {
    using C = TTrainlineBookingAgent;
    p.String("BranchCode", &C::branchCode_).Attribute("BranchCode");
    p.String("TeamName", &C::teamName_).Attribute("TeamName");
    p.String("UserName", &C::userName_).Attribute("UserName");
    p.String("Title", &C::title_).Attribute("Title");
    p.String("FirstName", &C::firstName_).Attribute("FirstName");
    p.String("LastName", &C::lastName_).Attribute("LastName");
  }

 public:
  using TTrainlineSection::TTrainlineSection;
  const std::string& BranchCode() const { return branchCode_; }
  const std::string& UserName() const { return userName_; }

 private:
  std::string branchCode_, teamName_, userName_, title_, firstName_, lastName_;
};

class TTrainlineCorporateDetails : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineCorporateDetails, TTrainlineSection) {
    using C = TTrainlineCorporateDetails;
    p.Object("AccountDetails", &C::accountDetails_).Element("AccountDetails");
    p.String("CorporateRefence", &C::corporateRefence_).Attribute("CorporateRefence");
    p.String("CompanyName", &C::companyName_).Attribute("CompanyName");
  }

 public:
  explicit TTrainlineCorporateDetails(crs::TCRSFile& file) : TTrainlineSection(file), accountDetails_(file) {}
  const TTrainlineAccountDetails& AccountDetails() const { return accountDetails_; }
  const std::string& CorporateRefence() const { return corporateRefence_; }

 private:
  TTrainlineAccountDetails accountDetails_;
  std::string corporateRefence_, companyName_;
};

class TTrainlineRetailingInformation : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineRetailingInformation, TTrainlineSection) {
    using C = TTrainlineRetailingInformation;
    p.Object("CorporateDetails", &C::corporateDetails_).Element("CorporateDetails");
    p.String("RetailerName", &C::retailerName_).Attribute("RetailerName");
  }

 public:
  explicit TTrainlineRetailingInformation(crs::TCRSFile& file) : TTrainlineSection(file), corporateDetails_(file) {}
  const TTrainlineCorporateDetails& CorporateDetails() const { return corporateDetails_; }

 private:
  TTrainlineCorporateDetails corporateDetails_;
  std::string retailerName_;
};

class TTrainlineDiscountDetails : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineDiscountDetails, TTrainlineSection) {
    using C = TTrainlineDiscountDetails;
    p.String("PromotionName", &C::promotionName_).Attribute("PromotionName");
    p.Currency("DiscountApplied", &C::discountApplied_).Attribute("DiscountApplied").Convert(TrainlineAmount<C>);
  }

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string promotionName_;
  platform::Currency discountApplied_{};
};

class TTrainlineCostBreakdown : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineCostBreakdown, TTrainlineSection) {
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

 public:
  explicit TTrainlineCostBreakdown(crs::TCRSFile& file) : TTrainlineSection(file), discountDetails_(file) {}
  platform::Currency TotalCost() const { return totalCost_; }

 private:
  TTrainlineDiscountDetails discountDetails_;
  platform::Currency totalTicketCost_{}, totalSupplementCost_{}, totalTransactionFees_{}, totalDeliveryFees_{},
      totalCardProcessingFees_{}, totalCost_{};
};

class TTrainlinePaymentCard : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlinePaymentCard, TTrainlineSection) {
    using C = TTrainlinePaymentCard;
    p.Object("BillingDetails", &C::billingDetails_).Element("BillingDetails");
    p.String("NameOnCard", &C::nameOnCard_).Attribute("NameOnCard");
    p.String("CardType", &C::cardType_).Attribute("Type");
    p.String("Number", &C::number_).Attribute("Number");
    p.String("ExpiryDate", &C::expiryDate_).Attribute("ExpiryDate");
    p.Boolean("CardCharged", &C::cardCharged_).Attribute("CardCharged");
  }

 public:
  explicit TTrainlinePaymentCard(crs::TCRSFile& file) : TTrainlineSection(file), billingDetails_(file) {}
  bool CardCharged() const { return cardCharged_; }

 private:
  TTrainlineAddress billingDetails_;
  std::string nameOnCard_, cardType_, number_, expiryDate_;
  bool cardCharged_ = false;
};

class TTrainlinePaymentSummary : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlinePaymentSummary, TTrainlineSection) {
    using C = TTrainlinePaymentSummary;
    p.Object("PaymentCard", &C::paymentCard_).Element("PaymentCard");
    p.String("PaymentMethod", &C::paymentMethod_).Attribute("PaymentMethod");
    p.String("Code", &C::code_).Attribute("Code");
  }

 public:
  explicit TTrainlinePaymentSummary(crs::TCRSFile& file) : TTrainlineSection(file), paymentCard_(file) {}
  const TTrainlinePaymentCard& PaymentCard() const { return paymentCard_; }

 private:
  TTrainlinePaymentCard paymentCard_;
  std::string paymentMethod_, code_;
};

class TTrainlineTransactionSummary : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineTransactionSummary, TTrainlineSection) {
    using C = TTrainlineTransactionSummary;
    p.Object("CostBreakdown", &C::costBreakdown_).Element("CostBreakdown");
    p.Object("PaymentSummary", &C::paymentSummary_).Element("PaymentSummary");
    p.Object("TransactionQuestionAnswers", &C::transactionQuestionAnswers_).Element("TransactionQuestionAnswers");
  }

 public:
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
  KESTRIN_PERSISTENT(TTrainlinePassenger, TTrainlineSection) {
    using C = TTrainlinePassenger;
    p.String("Name", &C::name_).Attribute("Name");
    p.String("IdentificationType", &C::identificationType_).Attribute("IdentificationType");
    p.String("IdentificationReference", &C::identificationReference_).Attribute("IdentificationReference");
  }

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string name_, identificationType_, identificationReference_;
};

class TTrainlineCollectionDetails : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineCollectionDetails, TTrainlineSection) {
    using C = TTrainlineCollectionDetails;
    p.String("Location", &C::location_).Attribute("Location");
    p.String("CollectionReference", &C::collectionReference_).Attribute("CollectionReference");
  }

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string location_, collectionReference_;
};

class TTrainlinePrintDetails : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlinePrintDetails, TTrainlineSection) {
    using C = TTrainlinePrintDetails;
    p.Object("DeliveryDetails", &C::deliveryDetails_).Element("DeliveryDetails");
    p.String("Location", &C::location_).Attribute("Location");
  }

 public:
  explicit TTrainlinePrintDetails(crs::TCRSFile& file) : TTrainlineSection(file), deliveryDetails_(file) {}

 private:
  TTrainlineAddress deliveryDetails_;
  std::string location_;
};

class TTrainlineDelivery : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineDelivery, TTrainlineSection) {
    using C = TTrainlineDelivery;
    p.Object("DeliveryDetails", &C::deliveryDetails_).Element("DeliveryDetails");
    p.Object("CollectionDetails", &C::collectionDetails_).Element("CollectionDetails");
    p.Object("TravellerIdentificationDetails", &C::travellerIdentificationDetails_)
        .Element("TravellerIdentificationDetails");
    p.Object("PrintDetails", &C::printDetails_).Element("PrintDetails");
    p.String("Code", &C::code_).Attribute("Code");
    p.String("Description", &C::description_).Attribute("Description");
    p.Currency("Fee", &C::fee_).Attribute("Fee").Convert(TrainlineAmount<C>);
  }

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
  KESTRIN_PERSISTENT(TTrainlineDistanceInformation, TTrainlineSection) {
    using C = TTrainlineDistanceInformation;
    // Distances are plain numbers, not minor units.
    p.Currency("Outbound", &C::outbound_).Attribute("Outbound").Convert(TrainlineNumber<C>);
    p.Currency("Return", &C::return_).Attribute("Return").Convert(TrainlineNumber<C>);
    p.String("Units", &C::units_).Attribute("Units");
  }

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  platform::Currency outbound_{}, return_{};
  std::string units_;
};

class TTrainlinePassengerJourneyId : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlinePassengerJourneyId, TTrainlineSection) {
    p.Integer("Value", &TTrainlinePassengerJourneyId::value_).Text().OrElse("0");
  }

 public:
  using TTrainlineSection::TTrainlineSection;
  // The element's text as an integer; 0 when it is not one.
  int32_t Value() const { return value_; }

 private:
  int32_t value_ = 0;
};

// The base of the elements that list the passenger journeys they cover.
class TTrainlinePassengerJourneyIdList : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlinePassengerJourneyIdList, TTrainlineSection) {
    p.Object("PassengerJourneyIds", &TTrainlinePassengerJourneyIdList::passengerJourneyIds_).Self();
  }

 public:
  explicit TTrainlinePassengerJourneyIdList(crs::TCRSFile& file)
      : TTrainlineSection(file), passengerJourneyIds_(file, "PassengerJourneyId") {}
  const TTrainlineList<TTrainlinePassengerJourneyId>& PassengerJourneyIds() const { return passengerJourneyIds_; }

 private:
  TTrainlineList<TTrainlinePassengerJourneyId> passengerJourneyIds_;
};

// "LeadPassenger", "AdditionalPassenger".
class TTrainlinePassengerDetail : public TTrainlinePassengerJourneyIdList {
  KESTRIN_PERSISTENT(TTrainlinePassengerDetail, TTrainlinePassengerJourneyIdList) {
    using C = TTrainlinePassengerDetail;
    p.Object("PaxName", &C::paxName_);  // copied from the name attributes
    p.Object("CustomFields", &C::customFields_).Self();
    p.String("Title", &C::title_).Attribute("Title");
    p.String("FirstName", &C::firstName_).Attribute("FirstName");
    p.String("LastName", &C::lastName_).Attribute("LastName");
    p.String("EmailAddress", &C::emailAddress_).Attribute("EmailAddress");
  }

 public:
  explicit TTrainlinePassengerDetail(crs::TCRSFile& file)
      : TTrainlinePassengerJourneyIdList(file), paxName_(this), customFields_(file, "CustomField") {}
  // The declared layout, then the name copied into PaxName (also unbound).
  void LoadFromNode() override;
  const TTrainlinePaxNameExtended& PaxName() const { return paxName_; }

 private:
  TTrainlinePaxNameExtended paxName_;
  TTrainlineList<TTrainlineCustomField> customFields_;
  std::string title_, firstName_, lastName_, emailAddress_;
};

class TTrainlinePassengerDetails : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlinePassengerDetails, TTrainlineSection) {
    using C = TTrainlinePassengerDetails;
    p.Object("LeadPassenger", &C::leadPassenger_).Element("LeadPassenger");
    p.Object("AdditionalPassengers", &C::additionalPassengers_).Self();
  }

 public:
  explicit TTrainlinePassengerDetails(crs::TCRSFile& file)
      : TTrainlineSection(file), leadPassenger_(file), additionalPassengers_(file, "AdditionalPassenger") {}
  const TTrainlinePassengerDetail& LeadPassenger() const { return leadPassenger_; }
  const TTrainlineList<TTrainlinePassengerDetail>& AdditionalPassengers() const { return additionalPassengers_; }

 private:
  TTrainlinePassengerDetail leadPassenger_;
  TTrainlineList<TTrainlinePassengerDetail> additionalPassengers_;
};

class TTrainlineCheapestTicketInformation : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineCheapestTicketInformation, TTrainlineSection) {
    using C = TTrainlineCheapestTicketInformation;
    p.Currency("TotalCheapestTicketOffered", &C::totalCheapestTicketOffered_)
        .Attribute("TotalCheapestTicketOffered")
        .Convert(TrainlineAmount<C>);
    p.Currency("TotalCheapestFlexibleTicketOffered", &C::totalCheapestFlexibleTicketOffered_)
        .Attribute("TotalCheapestFlexibleTicketOffered")
        .Convert(TrainlineAmount<C>);
  }

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  platform::Currency totalCheapestTicketOffered_{}, totalCheapestFlexibleTicketOffered_{};
};

class TTrainlineFare : public TTrainlinePassengerJourneyIdList {
  KESTRIN_PERSISTENT(TTrainlineFare, TTrainlinePassengerJourneyIdList) {
    using C = TTrainlineFare;
    p.Integer("NumberOfPassengers", &C::numberOfPassengers_)
        .Attribute("NumberOfPassengers")
        .Convert(TrainlineNumber<C>);
    p.Currency("PerTicketCost", &C::perTicketCost_).Attribute("PerTicketCost").Convert(TrainlineAmount<C>);
    p.Currency("TotalFareTicketCost", &C::totalFareTicketCost_)
        .Attribute("TotalFareTicketCost")
        .Convert(TrainlineAmount<C>);
  }

 public:
  using TTrainlinePassengerJourneyIdList::TTrainlinePassengerJourneyIdList;

 private:
  int32_t numberOfPassengers_ = 0;
  platform::Currency perTicketCost_{}, totalFareTicketCost_{};
};

class TTrainlinePassengerFare : public TTrainlineFare {
  KESTRIN_PERSISTENT(TTrainlinePassengerFare, TTrainlineFare) {
    using C = TTrainlinePassengerFare;
    p.String("FareType", &C::fareType_).Attribute("FareType");
    p.String("RailcardCode", &C::railcardCode_).Attribute("RailcardCode");
    p.String("RailcardName", &C::railcardName_).Attribute("RailcardName");
  }

 public:
  using TTrainlineFare::TTrainlineFare;

 private:
  std::string fareType_, railcardCode_, railcardName_;
};

class TTrainlineCarnetFare : public TTrainlineFare {
  KESTRIN_PERSISTENT(TTrainlineCarnetFare, TTrainlineFare) {
    p.Integer("NumberOfTickets", &TTrainlineCarnetFare::numberOfTickets_)
        .Attribute("NumberOfTickets")
        .Convert(TrainlineNumber<TTrainlineCarnetFare>);
  }

 public:
  using TTrainlineFare::TTrainlineFare;

 private:
  int32_t numberOfTickets_ = 0;
};

class TTrainlineGroupFare : public TTrainlinePassengerJourneyIdList {
  KESTRIN_PERSISTENT(TTrainlineGroupFare, TTrainlinePassengerJourneyIdList) {
    using C = TTrainlineGroupFare;
    p.Integer("TotalNumberOfPassengers", &C::totalNumberOfPassengers_)
        .Attribute("TotalNumberOfPassengers")
        .Convert(TrainlineNumber<C>);
    p.Integer("NumberOfGroups", &C::numberOfGroups_).Attribute("NumberOfGroups").Convert(TrainlineNumber<C>);
    p.Currency("TotalFareTicketCost", &C::totalFareTicketCost_)
        .Attribute("TotalFareTicketCost")
        .Convert(TrainlineAmount<C>);
  }

 public:
  using TTrainlinePassengerJourneyIdList::TTrainlinePassengerJourneyIdList;

 private:
  int32_t totalNumberOfPassengers_ = 0, numberOfGroups_ = 0;
  platform::Currency totalFareTicketCost_{};
};

class TTrainlineSupplement : public TTrainlinePassengerJourneyIdList {
  KESTRIN_PERSISTENT(TTrainlineSupplement, TTrainlinePassengerJourneyIdList) {
    using C = TTrainlineSupplement;
    p.String("Code", &C::code_).Attribute("Code");
    p.String("Name", &C::name_).Attribute("Name");
    p.String("Description", &C::description_).Attribute("Description");
    p.String("PassengerType", &C::passengerType_).Attribute("PassengerType");
    p.Integer("Quantity", &C::quantity_).Attribute("Quantity").Convert(TrainlineNumber<C>);
    p.Currency("PerSupplementCost", &C::perSupplementCost_).Attribute("PerSupplementCost").Convert(TrainlineAmount<C>);
    p.Boolean("IsDiscounted", &C::isDiscounted_).Attribute("IsDiscounted");
  }

 public:
  using TTrainlinePassengerJourneyIdList::TTrainlinePassengerJourneyIdList;

 private:
  std::string code_, name_, description_, passengerType_;
  int32_t quantity_ = 0;
  platform::Currency perSupplementCost_{};
  bool isDiscounted_ = false;
};

class TTrainlineOperator : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineOperator, TTrainlineSection) {
    using C = TTrainlineOperator;
    p.String("Code", &C::code_).Attribute("Code");
    p.String("Name", &C::name_).Attribute("Name");
    p.String("ServiceNumber", &C::serviceNumber_).Attribute("ServiceNumber");
  }

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string code_, name_, serviceNumber_;
};

class TTrainlineReservation : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineReservation, TTrainlineSection) {
    using C = TTrainlineReservation;
    p.String("Seat", &C::seat_).Attribute("Seat");
    p.String("ReservationType", &C::reservationType_).Attribute("ReservationType");
  }

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string seat_, reservationType_;
};

class TTrainlineLeg : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineLeg, TTrainlineSection) {
    using C = TTrainlineLeg;
    p.Object("Operator", &C::operator_).Element("Operator");
    p.Object("ReservationDetails", &C::reservationDetails_).Element("ReservationDetails");
    p.String("OriginStationCRSCode", &C::originStationCRSCode_).Attribute("OriginStationCRSCode");
    p.String("OriginStationName", &C::originStationName_).Attribute("OriginStationName");
    p.Object("DepartureDateTime", &C::departureDateTime_).Attribute("DepartureDateTime");
    p.String("DestinationStationCRSCode", &C::destinationStationCRSCode_).Attribute("DestinationStationCRSCode");
    p.String("DestinationStationName", &C::destinationStationName_).Attribute("DestinationStationName");
    p.Object("ArrivalDateTime", &C::arrivalDateTime_).Attribute("ArrivalDateTime");
    p.String("Direction", &C::direction_).Attribute("Direction");
    p.String("TransportMode", &C::transportMode_).Attribute("TransportMode");
  }

 public:
  explicit TTrainlineLeg(crs::TCRSFile& file)
      : TTrainlineSection(file), operator_(file), reservationDetails_(file, "Reservation") {}

 private:
  TTrainlineOperator operator_;
  TTrainlineList<TTrainlineReservation> reservationDetails_;
  std::string originStationCRSCode_, originStationName_;
  TTrainlineXMLDateTimeField departureDateTime_;
  std::string destinationStationCRSCode_, destinationStationName_;
  TTrainlineXMLDateTimeField arrivalDateTime_;
  std::string direction_, transportMode_;
};

class TTrainlineTicket : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineTicket, TTrainlineSection) {
    using C = TTrainlineTicket;
    p.String("TicketTypeCode", &C::ticketTypeCode_).Attribute("TicketTypeCode");
    p.String("TicketTypeName", &C::ticketTypeName_).Attribute("TicketTypeName");
    p.String("TicketClass", &C::ticketClass_).Attribute("Class");
    p.String("Route", &C::route_).Attribute("Route");
    p.String("RouteCode", &C::routeCode_).Attribute("RouteCode");
  }

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string ticketTypeCode_, ticketTypeName_, ticketClass_, route_, routeCode_;
};

// A travel policy: known to the reload, though no element creates one (a
// journey keeps "TravelPolicy" as a plain attribute).
class TTrainlineTravelPolicy : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineTravelPolicy, TTrainlineSection) {
    using C = TTrainlineTravelPolicy;
    p.String("PolicyType", &C::policyType_).Attribute("PolicyType");
    p.String("ExceptionReason", &C::exceptionReason_).Attribute("ExceptionReason");
  }

 public:
  using TTrainlineSection::TTrainlineSection;

 private:
  std::string policyType_, exceptionReason_;
};

class TTrainlineJourney : public TTrainlineSection {
  KESTRIN_PERSISTENT(TTrainlineJourney, TTrainlineSection) {
    using C = TTrainlineJourney;
    p.Object("Ticket", &C::ticket_).Element("Ticket");
    p.Object("JourneyLegInformation", &C::journeyLegInformation_).Element("JourneyLegInformation");
    p.Object("PassengerFares", &C::passengerFares_).Self();
    p.Object("CarnetFares", &C::carnetFares_).Self();
    p.Object("GroupFare", &C::groupFare_).Element("GroupFare");
    p.Object("Supplements", &C::supplements_).Element("Supplements");
    p.Object("CheapestTicketInformation", &C::cheapestTicketInformation_).Element("CheapestTicketInformation");
    p.String("TravelPolicy", &C::travelPolicy_).Attribute("TravelPolicy");
    p.Object("DiscountDetails", &C::discountDetails_).Element("DiscountDetails");
    p.String("BookingId", &C::bookingId_).Attribute("BookingId");
    p.String("LinkedBookingId", &C::linkedBookingId_).Attribute("LinkedBookingId");
    p.Currency("TotalCost", &C::totalCost_).Attribute("TotalCost").Convert(TrainlineAmount<C>);
    p.Currency("TotalTicketCost", &C::totalTicketCost_).Attribute("TotalTicketCost").Convert(TrainlineAmount<C>);
    p.Currency("TotalSupplementCost", &C::totalSupplementCost_)
        .Attribute("TotalSupplementCost")
        .Convert(TrainlineAmount<C>);
  }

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
  KESTRIN_PERSISTENT(TTrainlineTrip, TTrainlineSection) {
    using C = TTrainlineTrip;
    p.Object("PassengerDetails", &C::passengerDetails_).Element("PassengerDetails");
    p.Object("DistanceInformation", &C::distanceInformation_).Element("DistanceInformation");
    p.Object("Journeys", &C::journeys_).Self();
    p.Object("Delivery", &C::delivery_).Element("Delivery");
    p.String("OriginStationCRSCode", &C::originStationCRSCode_).Attribute("OriginStationCRSCode");
    p.String("OriginStationName", &C::originStationName_).Attribute("OriginStationName");
    p.String("DestinationStationCRSCode", &C::destinationStationCRSCode_).Attribute("DestinationStationCRSCode");
    p.String("DestinationStationName", &C::destinationStationName_).Attribute("DestinationStationName");
    p.String("TripType", &C::tripType_).Attribute("Type");
    p.Currency("TotalCost", &C::totalCost_).Attribute("TotalCost").Convert(TrainlineAmount<C>);
    p.Currency("TotalTicketCost", &C::totalTicketCost_).Attribute("TotalTicketCost").Convert(TrainlineAmount<C>);
    p.Currency("TotalSupplementCost", &C::totalSupplementCost_)
        .Attribute("TotalSupplementCost")
        .Convert(TrainlineAmount<C>);
  }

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
  KESTRIN_PERSISTENT(TTrainlineTransaction, TTrainlineSection) {
    using C = TTrainlineTransaction;
    p.Object("RetailingInformation", &C::retailingInformation_).Element("RetailingInformation");
    p.Object("BookingAgent", &C::bookingAgent_).Element("BookingAgent");
    p.Object("Booker", &C::booker_).Element("Booker");
    p.Object("TripInformation", &C::tripInformation_).Element("TripInformation");
    p.Object("TransactionSummary", &C::transactionSummary_).Element("TransactionSummary");
    p.Int64("TransactionId", &C::transactionId_).Attribute("TransactionId").Convert(TrainlineNumber<C>);
    p.String("TransactionType", &C::transactionType_).Attribute("TransactionType");
    p.Object("TransactionDate", &C::transactionDate_).Attribute("TransactionDate");
    p.String("CurrencyCode", &C::currencyCode_).Attribute("CurrencyCode");
  }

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
  int64_t TransactionId() const { return transactionId_; }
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
  KESTRIN_PERSISTENT(TTrainlineFile, crs::TCRSXMLFile) {
    using C = TTrainlineFile;
    p.Object("Transaction", &C::transaction_).Element("Transaction");
    p.Object("Created", &C::created_).Attribute("Created");
    p.String("Environment", &C::environment_).Attribute("Environment");
    p.String("Schema", &C::schema_).Attribute("Schema");
    p.String("BookingChannel", &C::bookingChannel_).Attribute("BookingChannel");
    p.String("SignOnData", &C::signOnData_).Attribute("SignOnData");
  }

 public:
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
  void RegisterSections() override;

 private:
  TTrainlineTransaction transaction_;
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
  void ExtractFromStream(platform::TStream& stream) override;
};

struct TTrainlineReader {
  using TFile = TTrainlineFile;
  using TExtractor = TTrainlinePNRAttributeExtractor;
  static constexpr crs::TCRSType kFileTypes[] = {crs::crsTrainline};
  static constexpr crs::TCRSType kExtractorTypes[] = {crs::crsTrainline};
};

// Fills the Trainline rows of the reader tables; safe to call again.
void RegisterTrainlineReader();

}  // namespace kestrin::readers
