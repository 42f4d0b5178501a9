#pragma once
// The element classes of a booking's passengers' contacts, ticketing
// arrangements, address, special service requests, identifications, remarks,
// vendor records, queues and forms of payment. One line per property; see
// tbf_section.h for the kinds. Counts, dates and amounts here are texts as
// sent unless a property says otherwise.
#include "crs/crs_file.h"
#include "tbf/tbf_section.h"

namespace kestrin::tbf {

// One "FirstName" of a name item.
class TTBFFirstName : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFirstName, TTBFSection)
  TTBFText PassengerElementNbr{this, "PassengerElementNbr"};
  TTBFText AbsoluteNameElementID{this, "AbsoluteNameElementID"};
  TTBFText Name{this, "Name"};
};

// The composed name of one name item: title, forename and surname, filled
// by the item on every read; nothing to decode.
class TTBFPaxNameExtended : public crs::TCRSPaxDetails {
  KESTRIN_PERSISTENT_CLASS(TTBFPaxNameExtended, crs::TCRSPaxDetails);

 public:
  using crs::TCRSPaxDetails::TCRSPaxDetails;
  bool Extract() override { return true; }
};

// One "NameItem" of "PassengerInformation".
class TTBFNameType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFNameType, TTBFSection)
  TTBFInteger LastNameElementNbr{this, "LastNameElementNbr"};
  TTBFText NbrInParty{this, "NbrInParty"};
  TTBFText NameType{this, "NameType"};
  TTBFText LastName{this, "LastName"};
  TTBFList<TTBFFirstName> FirstName{this, "FirstName", "FirstName"};
  TTBFObject<TTBFPaxNameExtended> PaxNameView{this, "PaxName"};

  // The name view, refilled from the first names and the last name: the
  // first title found among the first names, the name parts joined by one
  // blank, the last name as the surname. The same object on every read.
  TTBFPaxNameExtended& GetPaxName() const;
  TTBFPaxNameExtended& PaxName() const { return GetPaxName(); }
};

// One "NameRemark" of "PassengerInformation".
class TTBFNameRemarkType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFNameRemarkType, TTBFSection)
  TTBFText LastNameElementNbr{this, "LastNameElementNbr"};
  TTBFText PassengerElementNbr{this, "PassengerElementNbr"};
  TTBFText AbsoluteNameElementID{this, "AbsoluteNameElementID"};
  TTBFText NameRemarks{this, "NameRemarks"};
};

// One "FrequentFlyerNumber" of "PassengerInformation".
class TTBFFrequentFlyerNumberType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFrequentFlyerNumberType, TTBFSection)
  TTBFText LastNameElementNbr{this, "LastNameElementNbr"};
  TTBFText PassengerElementNbr{this, "PassengerElementNbr"};
  TTBFText AbsoluteNameElementID{this, "AbsoluteNameElementID"};
  TTBFText FrequentTravelerVendor{this, "FrequentTravelerVendor"};
  TTBFText FrequentFlyerStatus{this, "FrequentFlyerStatus"};
  TTBFText FrequentTravelerNbr{this, "FrequentTravelerNbr"};
  TTBFStrings CrossAccrualVendor{this, "CrossAccrualVendor", "CrossAccrualVendor"};
};

// One "Phone" of "PassengerInformation".
class TTBFPhoneType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFPhoneType, TTBFSection)
  TTBFText PhoneItemNbr{this, "PhoneItemNbr"};
  TTBFText CityCode{this, "CityCode"};
  TTBFText Type_{this, "Type_", "Type"};
  TTBFText PhoneNbr{this, "PhoneNbr"};
};

// One "Email" of "PassengerInformation".
class TTBFEmailType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFEmailType, TTBFSection)
  TTBFText EmailItemNbr{this, "EmailItemNbr"};
  TTBFText EmailType{this, "EmailType"};
  TTBFText EmailAddress{this, "EmailAddress"};
};

// "PassengerInformation" of a booking.
class TTBFPassengerInformation : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFPassengerInformation, TTBFSection)
  TTBFList<TTBFNameType> NameItem{this, "NameItem", "NameItem"};
  TTBFList<TTBFNameRemarkType> NameRemark{this, "NameRemark", "NameRemark"};
  TTBFList<TTBFFrequentFlyerNumberType> FrequentFlyerNbr{this, "FrequentFlyerNbr", "FrequentFlyerNumber"};
  TTBFList<TTBFPhoneType> Phone{this, "Phone", "Phone"};
  TTBFList<TTBFEmailType> Email{this, "Email", "Email"};
};

// "TicketingArrangement" of the ticketing arrangements.
class TTBFTicketingArrangementType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTicketingArrangementType, TTBFSection)
  TTBFText FreeText{this, "FreeText"};
};

// One "TAUTicketingArrangement" of the ticketing arrangements.
class TTBFTAUTicketingArrangementType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTAUTicketingArrangementType, TTBFSection)
  TTBFText DateOnQueue{this, "DateOnQueue"};
  TTBFText BranchPseudo{this, "BranchPseudo"};
  TTBFText FreeText{this, "FreeText"};
};

// One "TAWTicketingArrangement" of the ticketing arrangements.
class TTBFTAWTicketingArrangementType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTAWTicketingArrangementType, TTBFSection)
  TTBFText DateOnQueue{this, "DateOnQueue"};
  TTBFText TimeOnQueue{this, "TimeOnQueue"};
  TTBFText BranchPseudo{this, "BranchPseudo"};
  TTBFText InHouseAccountCode{this, "InHouseAccountCode"};
};

// "TLTicketingArrangement" of the ticketing arrangements.
class TTBFTLTicketingArrangementType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTLTicketingArrangementType, TTBFSection)
  TTBFText MinutesBeforeDeparture{this, "MinutesBeforeDeparture"};
  TTBFText DateToIssueTicket{this, "DateToIssueTicket"};
  TTBFText TimeToIssueTicket{this, "TimeToIssueTicket"};
  TTBFText AirportCode{this, "AirportCode"};
  TTBFText AirlineCode{this, "AirlineCode"};
  TTBFText FreeText{this, "FreeText"};
};

// "TAMTicketingArrangement" of the ticketing arrangements.
class TTBFTAMTicketingArrangementType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTAMTicketingArrangementType, TTBFSection)
  TTBFText DateToMailTicket{this, "DateToMailTicket"};
  TTBFText FreeText{this, "FreeText"};
};

// "TicketingArrangements" of a booking.
class TTBFTicketingArrangements : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTicketingArrangements, TTBFSection)
  TTBFChild<TTBFTicketingArrangementType> TicketingArrangement{this, "TicketingArrangement"};
  TTBFList<TTBFTAUTicketingArrangementType> TAUTicketingArrangement{this, "TAUTicketingArrangement",
                                                                    "TAUTicketingArrangement"};
  TTBFList<TTBFTAWTicketingArrangementType> TAWTicketingArrangement{this, "TAWTicketingArrangement",
                                                                    "TAWTicketingArrangement"};
  TTBFChild<TTBFTLTicketingArrangementType> TLTicketingArrangement{this, "TLTicketingArrangement"};
  TTBFChild<TTBFTAMTicketingArrangementType> TAMTicketingArrangement{this, "TAMTicketingArrangement"};
};

// "AddressInformation" of a booking.
class TTBFAddressInformationType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFAddressInformationType, TTBFSection)
  TTBFText StreetAddress{this, "StreetAddress"};
  TTBFText DeliveryAddress{this, "DeliveryAddress"};
};

// One "NonProgrammaticSSR" of "SSRInformation".
class TTBFNonProgrammaticSSRType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFNonProgrammaticSSRType, TTBFSection)
  TTBFText GFAXNbr{this, "GFAXNbr"};
  TTBFText SSRCode{this, "SSRCode"};
  TTBFText VendorCode{this, "VendorCode"};
  TTBFText StatusCode{this, "StatusCode"};
  TTBFText NbrRequired{this, "NbrRequired"};
  TTBFText SSRFreeText{this, "SSRFreeText"};
};

// One "NameItem" of a programmatic SSR: the passenger it is for.
class TTBFNameNumber : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFNameNumber, TTBFSection)
  TTBFText AbsoluteNameElementID{this, "AbsoluteNameElementID"};
  TTBFText LastNameElementNbr{this, "LastNameElementNbr"};
  TTBFText PassengerElementNbr{this, "PassengerElementNbr"};
};

// One "ProgrammaticSSR" of "SSRInformation".
class TTBFProgrammaticSSRType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFProgrammaticSSRType, TTBFSection)
  TTBFText GFAXNbr{this, "GFAXNbr"};
  TTBFText SSRCode{this, "SSRCode"};
  TTBFText Status{this, "Status"};
  TTBFText SegmentNbr{this, "SegmentNbr"};
  TTBFText FreeText{this, "FreeText"};
  TTBFList<TTBFNameNumber> NameItem{this, "NameItem", "NameItem"};
};

// "SSRInformation" of a booking.
class TTBFSSRInformation : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFSSRInformation, TTBFSection)
  TTBFList<TTBFNonProgrammaticSSRType> NonProgrammaticSSR{this, "NonProgrammaticSSR", "NonProgrammaticSSR"};
  TTBFList<TTBFProgrammaticSSRType> ProgrammaticSSR{this, "ProgrammaticSSR", "ProgrammaticSSR"};
};

// One "ProfileClientFile" directly under "BookingData".
class TTBFProfileClientFileType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFProfileClientFileType, TTBFSection)
  TTBFText ItemNbr{this, "ItemNbr"};
  TTBFText ProfileClientCRS{this, "ProfileClientCRS"};
  TTBFText MARTitle{this, "MARTitle"};
  TTBFText BARTitle{this, "BARTitle"};
  TTBFText PARTitle{this, "PARTitle"};
  TTBFText ActiveIndicator{this, "ActiveIndicator"};
  TTBFText PreferencesIndicator{this, "PreferencesIndicator"};
};

// One "CorporateID" of a booking or a ticketing document.
class TTBFCorporateIDType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFCorporateIDType, TTBFSection)
  TTBFText CorpIDItemNbr{this, "CorpIDItemNbr"};
  TTBFText CorpID{this, "CorpID"};
  TTBFText CorpIDType{this, "CorpIDType"};
  TTBFText CorpIDCountryCode{this, "CorpIDCountryCode"};
  TTBFText CorpIDHostAgency{this, "CorpIDHostAgency"};
};

// One "CustomCheckRules" directly under "BookingData".
class TTBFCustomCheckRulesType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFCustomCheckRulesType, TTBFSection)
  TTBFText PseudoCityCode{this, "PseudoCityCode"};
  TTBFText RuleName{this, "RuleName"};
  TTBFText StatusIndicator{this, "StatusIndicator"};
};

// One "GeneralRemark" of "RemarkInformation".
class TTBFGeneralRemarkType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFGeneralRemarkType, TTBFSection)
  TTBFText ItemNbr{this, "ItemNbr"};
  TTBFText CreationDate{this, "CreationDate"};
  TTBFText CreationTime{this, "CreationTime"};
  TTBFText GeneralRemarkQualifier{this, "GeneralRemarkQualifier"};
  TTBFText GeneralRemarkText{this, "GeneralRemarkText"};
};

// One "ItineraryInvoiceRemark" of "RemarkInformation".
class TTBFItineraryInvoiceRemarkType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFItineraryInvoiceRemarkType, TTBFSection)
  TTBFText Keyword{this, "Keyword"};
  TTBFText FreeText{this, "FreeText"};
};

// One "ItineraryRemark" of "RemarkInformation".
class TTBFItineraryRemarkType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFItineraryRemarkType, TTBFSection)
  TTBFText AssociatedSegmentNbr{this, "AssociatedSegmentNbr"};
  TTBFText RemarkItemNbr{this, "RemarkItemNbr"};
  TTBFText RemarkQualifier{this, "RemarkQualifier"};
  TTBFText RemarkText{this, "RemarkText"};
};

// "RemarkInformation" of a booking.
class TTBFRemarkInformation : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFRemarkInformation, TTBFSection)
  TTBFList<TTBFGeneralRemarkType> GeneralRemark{this, "GeneralRemark", "GeneralRemark"};
  TTBFList<TTBFItineraryInvoiceRemarkType> ItineraryInvoiceRemark{this, "ItineraryInvoiceRemark",
                                                                  "ItineraryInvoiceRemark"};
  TTBFList<TTBFItineraryRemarkType> ItineraryRemark{this, "ItineraryRemark", "ItineraryRemark"};
};

// One "VendorRecordLocator" of "VendorInformation".
class TTBFVendorRecordLocatorType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFVendorRecordLocatorType, TTBFSection)
  TTBFText TimeStamp{this, "TimeStamp"};
  TTBFText DateStamp{this, "DateStamp"};
  TTBFText VendorCode{this, "VendorCode"};
  TTBFText RecordLocator{this, "RecordLocator"};
};

// One "VendorRemarks" of "VendorInformation".
class TTBFVendorRemarksType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFVendorRemarksType, TTBFSection)
  TTBFText ItemNbr{this, "ItemNbr"};
  TTBFText TimeStamp{this, "TimeStamp"};
  TTBFText DateStamp{this, "DateStamp"};
  TTBFText RemarkType{this, "RemarkType"};
  TTBFText VendorType{this, "VendorType"};
  TTBFText VendorCode{this, "VendorCode"};
  TTBFText RemarkText{this, "RemarkText"};
};

// "VendorInformation" of a booking.
class TTBFVendorInformation : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFVendorInformation, TTBFSection)
  TTBFList<TTBFVendorRecordLocatorType> VendorRecordLocator{this, "VendorRecordLocator", "VendorRecordLocator"};
  TTBFList<TTBFVendorRemarksType> VendorRemarks{this, "VendorRemarks", "VendorRemarks"};
};

// One "QueueMinder" directly under "BookingData".
class TTBFQueueMinderType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFQueueMinderType, TTBFSection)
  TTBFText ItemNbr{this, "ItemNbr"};
  TTBFText Date{this, "Date"};
  TTBFText QueueNbr{this, "QueueNbr"};
  TTBFText QueueCategory{this, "QueueCategory"};
  TTBFText PseudoCityCode{this, "PseudoCityCode"};
  TTBFText Time{this, "Time"};
  TTBFText FreeText{this, "FreeText"};
};

// "QueueFlags" of a booking or a ticketing document.
class TTBFQueueFlagsType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFQueueFlagsType, TTBFSection)
  TTBFText ADTR{this, "ADTR"};
  TTBFText ETRK{this, "ETRK"};
  TTBFText VTRP{this, "VTRP"};
  TTBFText JRPR{this, "JRPR"};
  TTBFText TBFA{this, "TBFA"};
};

// The header of a booking payment.
class TTBFFOPHeaderType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFOPHeaderType, TTBFSection)
  TTBFText FormOfPaymentID{this, "FormOfPaymentID"};
  TTBFText FormOfPaymentType{this, "FormOfPaymentType"};
  TTBFText PaymentCurrency{this, "PaymentCurrency"};
  TTBFText PaymentAmount{this, "PaymentAmount"};
};

// "AdditionalData" of a credit-card, check or other payment.
class TTBFAdditionalData : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFAdditionalData, TTBFSection)
  TTBFText DataID{this, "DataID"};
  TTBFText Data{this, "Data"};
};

// One "FOPCreditCard" of "FOPInformation"; card data are texts as sent.
class TTBFFOPCreditCardType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFOPCreditCardType, TTBFSection)
  TTBFChild<TTBFFOPHeaderType> FOPHeader{this, "FOPHeader"};
  TTBFText ExpDate{this, "ExpDate"};
  TTBFText TransactionType{this, "TransactionType"};
  TTBFText ApprovalCodeIndicator{this, "ApprovalCodeIndicator"};
  TTBFText AcceptanceOverride{this, "AcceptanceOverride"};
  TTBFText ValidationBypass{this, "ValidationBypass"};
  TTBFText Vendor{this, "Vendor"};
  TTBFText CreditCardNumber{this, "CreditCardNumber"};
  TTBFChild<TTBFAdditionalData> AdditionalData{this, "AdditionalData"};
};

// One "FOPCheck" of "FOPInformation"; its header is its "FOPHeader" child, like every other payment's.
class TTBFFOPCheckType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFOPCheckType, TTBFSection)
  TTBFChild<TTBFFOPHeaderType> FOPGeneralInfo{this, "FOPGeneralInfo", "FOPHeader"};
  TTBFChild<TTBFAdditionalData> AdditionalData{this, "AdditionalData"};
};

// One "FOPOther" of "FOPInformation".
class TTBFFOPOtherType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFOPOtherType, TTBFSection)
  TTBFChild<TTBFFOPHeaderType> FOPHeader{this, "FOPHeader"};
  TTBFChild<TTBFAdditionalData> AdditionalData{this, "AdditionalData"};
};

// One "FOPExchangeTaxDetails" of an exchange document.
class TTBFFOPExchangeTaxDetailsType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFOPExchangeTaxDetailsType, TTBFSection)
  TTBFText TaxIndicator{this, "TaxIndicator"};
  TTBFText TaxType{this, "TaxType"};
  TTBFText TaxAmount{this, "TaxAmount"};
  TTBFText TaxDecimalPlaces{this, "TaxDecimalPlaces"};
  TTBFText TaxCurrency{this, "TaxCurrency"};
  TTBFText TaxCountry{this, "TaxCountry"};
};

// One "FOPExchangeTaxBreakdown" of an exchange document.
class TTBFFOPExchangeTaxBreakdownType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFOPExchangeTaxBreakdownType, TTBFSection)
  TTBFText TaxAmount{this, "TaxAmount"};
  TTBFText TaxOrigin{this, "TaxOrigin"};
};

// "FOPExchangeDocument" of an exchange payment. CouponsExchanged is a count (writable); NbrOfCouponsExchanged is
// another element, kept as text.
class TTBFFOPExchangeDocumentType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFOPExchangeDocumentType, TTBFSection)
  TTBFText NbrOfCouponsExchanged{this, "NbrOfCouponsExchanged"};
  TTBFText DocumentNbr{this, "DocumentNbr"};
  TTBFText EndOfConjunction{this, "EndOfConjunction"};
  TTBFText IATACode{this, "IATACode"};
  TTBFText DateOfIssue{this, "DateOfIssue"};
  TTBFText PlaceOfIssue{this, "PlaceOfIssue"};
  TTBFInteger CouponsExchanged{this, "CouponsExchanged"};
  TTBFList<TTBFFOPExchangeTaxDetailsType> FOPExchangeTaxDetails{this, "FOPExchangeTaxDetails", "FOPExchangeTaxDetails"};
  TTBFList<TTBFFOPExchangeTaxBreakdownType> FOPExchangeTaxBreakdown{this, "FOPExchangeTaxBreakdown",
                                                                    "FOPExchangeTaxBreakdown"};
};

// The first "FOPExchange" of "FOPInformation".
class TTBFFOPExchangeType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFOPExchangeType, TTBFSection)
  TTBFChild<TTBFFOPHeaderType> FOPHeader{this, "FOPHeader"};
  TTBFText FreeText{this, "FreeText"};
  TTBFChild<TTBFFOPExchangeDocumentType> FOPExchangeDocument{this, "FOPExchangeDocument"};
};

// "FOPInformation" of a booking.
class TTBFFOPInformation : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFOPInformation, TTBFSection)
  TTBFList<TTBFFOPCreditCardType> FOPCreditCard{this, "FOPCreditCard", "FOPCreditCard"};
  TTBFList<TTBFFOPCheckType> FOPCheck{this, "FOPCheck", "FOPCheck"};
  TTBFList<TTBFFOPOtherType> FOPOther{this, "FOPOther", "FOPOther"};
  TTBFChild<TTBFFOPExchangeType> FOPExchange{this, "FOPExchange"};
};

// A queue placement: registered for copies, bound by no element.
class TTBFQueuePlacementType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFQueuePlacementType, TTBFSection)
  TTBFAttribute PseudoCityCode{this, "PseudoCityCode"};
  TTBFText DateOnQueue{this, "DateOnQueue"};
  TTBFText QueueNumber{this, "QueueNumber"};
};

}  // namespace kestrin::tbf
