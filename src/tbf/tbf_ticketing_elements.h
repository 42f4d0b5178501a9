#pragma once
// The element classes of a TBF ticketing document ("TicketingData"): the
// ticket event and transaction, the ticket modifier, the fare amounts and
// constructions, the fare components with their segments, the
// flight coupons with their neutral air-segment view, the carrier-imposed
// fees and their totals, the service fee with its taxes and payments, the
// ticket's forms of payment with their card and exchanged documents, and the
// net-fare and refund transactions. One line per property; see tbf_section.h
// for the kinds. Only the properties typed here read numbers or dates;
// every other amount, count, currency and date is a text as sent.
#include "crs/crs_file.h"
#include "tbf/tbf_segments.h"

namespace kestrin::tbf {

// ---- flight coupons -------------------------------------------------------------

// One "FlightCoupon" of a ticketing document. A coupon carries its departure
// twice: "FlightDepartureDate" as sent and "ExtendedFlightDepartureDate" as
// DDMMMYYYY; it carries no arrival, so its view arrives when it departs.
class TTBFFlightCouponType : public TTBFBaseAirSegmentType {
  KESTRIN_TBF_ELEMENT(TTBFFlightCouponType, TTBFBaseAirSegmentType)
  TTBFText TicketNbr{this, "TicketNbr"};
  TTBFText BoardPoint{this, "BoardPoint"};
  TTBFText OffPoint{this, "OffPoint"};
  TTBFText VendorCarrierCode{this, "VendorCarrierCode"};
  TTBFText FlightDepartureDate{this, "FlightDepartureDate"};
  TTBFDayMonthYear ExtendedFlightDepartureDate{this, "ExtendedFlightDepartureDate"};
  TTBFText FlightNbr{this, "FlightNbr"};
  TTBFText FlightStatus{this, "FlightStatus"};
  TTBFTime FlightDepartureTime{this, "FlightDepartureTime"};
  TTBFText ClassOfService{this, "ClassOfService"};
  TTBFText BaggageAllowance{this, "BaggageAllowance"};
  TTBFText NotValidAfterDate{this, "NotValidAfterDate"};
  TTBFText NotValidBeforeDate{this, "NotValidBeforeDate"};
  TTBFText FlightSegmentNbr{this, "FlightSegmentNbr"};
  TTBFText FlightCouponNbr{this, "FlightCouponNbr"};
  TTBFText EquipmentType{this, "EquipmentType"};
  TTBFText Mileage{this, "Mileage"};  // the view's GetMileage gives the integer
  TTBFText ClassOfServDesc{this, "ClassOfServDesc"};

  // FlightSegmentNbr as an integer; 0, never an error, when it is none.
  int32_t GetItinerarySequenceNumber() const override { return GetElementValue("FlightSegmentNbr").AsInteger(); }
  std::string GetCarrierCode() const override { return VendorCarrierCode(); }
  platform::TDateTime GetDepartureDateTime() const override {
    return ExtendedFlightDepartureDate() + FlightDepartureTime();
  }
  platform::TDateTime GetArrivalDateTime() const override { return GetDepartureDateTime(); }
  platform::TDateTime GetDepartureDateOnly() const override { return ExtendedFlightDepartureDate(); }
  platform::TDateTime GetArrivalDateOnly() const override { return ExtendedFlightDepartureDate(); }
  std::string GetDeparturePoint() const override { return BoardPoint(); }
  std::string GetArrivalPoint() const override { return OffPoint(); }
  std::string GetFlightNumber() const override { return FlightNbr(); }
  std::string GetOperatingCarrierCode() const override { return VendorCarrierCode(); }
  // The Mileage text as an integer, 0 when it is none.
  int32_t GetMileage() const override { return GetElementValue("Mileage").AsInteger(); }
  std::string GetAircraftType() const override { return EquipmentType(); }
  std::string GetStatus() const override { return FlightStatus(); }
  // The element both carrier views read.
  void SetCarrierCode(std::string_view value) override { VendorCarrierCode.Set(value); }
};

// ---- carrier-imposed fees -------------------------------------------------------

// One "OBFeesTax" of a fee.
class TTBFOBFeesTaxType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFOBFeesTaxType, TTBFSection)
  TTBFText OBFTaxAmt{this, "OBFTaxAmt"};
  TTBFText OBFTaxCode{this, "OBFTaxCode"};
};

// One "OBFees" of a ticketing document.
class TTBFOBFeesType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFOBFeesType, TTBFSection)
  TTBFText OBFCollectInd{this, "OBFCollectInd"};
  TTBFText OBFExemptInd{this, "OBFExemptInd"};
  TTBFText OBFCurcyCode{this, "OBFCurcyCode"};
  TTBFText OBFNbrDec{this, "OBFNbrDec"};
  TTBFText OBFCommName{this, "OBFCommName"};
  TTBFText OBFSubCode{this, "OBFSubCode"};
  TTBFText OBFAmt{this, "OBFAmt"};
  TTBFText OBFCommInd{this, "OBFCommInd"};
  TTBFText OBFInterlineInd{this, "OBFInterlineInd"};
  TTBFText OBFRefundInd{this, "OBFRefundInd"};
  TTBFList<TTBFOBFeesTaxType> OBFeesTax{this, "OBFeesTax", "OBFeesTax"};
};

// "OBFeesTotals" of a ticketing document.
class TTBFOBFeesTotalsType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFOBFeesTotalsType, TTBFSection)
  TTBFText OBFCurcyCode{this, "OBFCurcyCode"};
  TTBFText OBFNbrDec{this, "OBFNbrDec"};
  TTBFText OBFTotalAmt{this, "OBFTotalAmt"};
  TTBFText OBFGrandTotalAmt{this, "OBFGrandTotalAmt"};
};

// ---- forms of payment -----------------------------------------------------------

// The card of a ticket's form of payment ("CreditCard") or of a service
// fee's ("SFFOPCC").
class TTBFTicketFOPCreditCardType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTicketFOPCreditCardType, TTBFSection)
  TTBFText VendorCode{this, "VendorCode"};
  TTBFText ExpirationMonth{this, "ExpirationMonth"};
  TTBFText ExpirationYear{this, "ExpirationYear"};
  TTBFText CID{this, "CID"};
  TTBFText ExtendedPaymentIndicator{this, "ExtendedPaymentIndicator"};
  TTBFText CreditCardHolderName{this, "CreditCardHolderName"};
  TTBFText SignatureOnFileIndicator{this, "SignatureOnFileIndicator"};
  TTBFText CreditCardNbr{this, "CreditCardNbr"};
};

// ---- service fee ----------------------------------------------------------------

// One "SFTax" of the service fee.
class TTBFSFTaxType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFSFTaxType, TTBFSection)
  TTBFText TaxCD{this, "TaxCD"};
  TTBFText TaxAmt{this, "TaxAmt"};
  TTBFText TaxExemptInd{this, "TaxExemptInd"};
};

// One "SFFOP" of the service fee; its card is its "SFFOPCC" child.
class TTBFSFFOPType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFSFFOPType, TTBFSection)
  TTBFText Type_{this, "Type_", "Type"};
  TTBFText Amount{this, "Amount"};
  TTBFText DecimalPlaces{this, "DecimalPlaces"};
  TTBFText DocumentIdentifier{this, "DocumentIdentifier"};
  TTBFText DocumentType{this, "DocumentType"};
  TTBFText ApprovalType{this, "ApprovalType"};
  TTBFText ApprovalCode{this, "ApprovalCode"};
  TTBFChild<TTBFTicketFOPCreditCardType> SFFOPCC{this, "SFFOPCC"};
};

// "ServiceFee" of a ticketing document.
class TTBFServiceFeeType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFServiceFeeType, TTBFSection)
  TTBFText DocNbr{this, "DocNbr"};
  TTBFText IssueDt{this, "IssueDt"};
  TTBFText DecPos{this, "DecPos"};
  TTBFText Curncy{this, "Curncy"};
  TTBFText Amt{this, "Amt"};
  TTBFText SFCommissionAmt{this, "SFCommissionAmt"};
  TTBFText SFCommissionPercent{this, "SFCommissionPercent"};
  TTBFText RelatedTktDocNbr{this, "RelatedTktDocNbr"};
  TTBFText RelatedInvoiceNbr{this, "RelatedInvoiceNbr"};
  TTBFText NameOnSF{this, "NameOnSF"};
  TTBFList<TTBFSFTaxType> ServiceFeeTax{this, "ServiceFeeTax", "SFTax"};
  TTBFList<TTBFSFFOPType> ServiceFeeFOP{this, "ServiceFeeFOP", "SFFOP"};
};

// ---- ticket forms of payment and exchanges -------------------------------------

// One "PaidTaxes" of an exchange.
class TTBFPaidTaxesType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFPaidTaxesType, TTBFSection)
  TTBFText TaxCode{this, "TaxCode"};
  TTBFText TaxAmount{this, "TaxAmount"};
  TTBFText TaxExemptIndicator{this, "TaxExemptIndicator"};
};

// One "Exchange" of a ticket's form of payment: the document given in
// exchange. Only its total is a number; its "Type" is ExchangeType.
class TTBFTicketFOPExchangeType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTicketFOPExchangeType, TTBFSection)
  TTBFText TicketNbr{this, "TicketNbr"};
  TTBFText TicketNbrConjunctive{this, "TicketNbrConjunctive"};
  TTBFText ExchangeType{this, "ExchangeType", "Type"};
  TTBFText IssueLocation{this, "IssueLocation"};
  TTBFText IssueDate{this, "IssueDate"};
  TTBFText IssueIATA{this, "IssueIATA"};
  TTBFText OriginalCarrierPlatingNbr{this, "OriginalCarrierPlatingNbr"};
  TTBFText CurrencyCode{this, "CurrencyCode"};
  TTBFInteger DecimalPlaces{this, "DecimalPlaces"};
  TTBFText OriginalTicketNbr{this, "OriginalTicketNbr"};
  TTBFText FullPartialIndicator{this, "FullPartialIndicator"};
  TTBFText UnusedCoupons{this, "UnusedCoupons"};
  TTBFText CommissionAmountOnExchange{this, "CommissionAmountOnExchange"};
  TTBFText CashFarePaid{this, "CashFarePaid"};
  TTBFText CreditCardFarePaid{this, "CreditCardFarePaid"};
  TTBFText TotalTaxAmountPaid{this, "TotalTaxAmountPaid"};
  TTBFCurrency TotalExchangeAmountRaw{this, "TotalExchangeAmountRaw", "TotalExchangeAmount"};
  TTBFText ChangeFeePenalty{this, "ChangeFeePenalty"};
  TTBFText CommissionAmountOnPenalty{this, "CommissionAmountOnPenalty"};
  TTBFText AddCollectAmount{this, "AddCollectAmount"};
  TTBFList<TTBFPaidTaxesType> PaidTaxes{this, "PaidTaxes", "PaidTaxes"};
  TTBFScaledAmount TotalExchangeAmount{this, "TotalExchangeAmount", "TotalExchangeAmount", "DecimalPlaces"};
};

// One "TicketFOP" of a ticketing document; its card is its "CreditCard"
// child and its exchanges its own "Exchange" children.
class TTBFTicketFOPType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTicketFOPType, TTBFSection)
  TTBFText Type_{this, "Type_", "Type"};
  TTBFText Amount{this, "Amount"};
  TTBFText DecimalPlaces{this, "DecimalPlaces"};
  TTBFText DocumentIdentifier{this, "DocumentIdentifier"};
  TTBFText DocumentType{this, "DocumentType"};
  TTBFText ApprovalType{this, "ApprovalType"};
  TTBFText ApprovalCode{this, "ApprovalCode"};
  TTBFChild<TTBFTicketFOPCreditCardType> CreditCard{this, "CreditCard"};
  TTBFList<TTBFTicketFOPExchangeType> ExchangeList{this, "ExchangeList", "Exchange"};
};

// ---- net-fare and refund transactions -------------------------------------------

// "NRTrans" of a ticketing document.
class TTBFNRTransType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFNRTransType, TTBFSection)
  TTBFText NFNRCurrencyCode{this, "NFNRCurrencyCode"};
  TTBFText NFNRDecimalNbr{this, "NFNRDecimalNbr"};
  TTBFText NFNRAmount{this, "NFNRAmount"};
  TTBFText ActualSellingFareAmount{this, "ActualSellingFareAmount"};
  TTBFText TicketFareAmount{this, "TicketFareAmount"};
  TTBFText Cat35Indicator{this, "Cat35Indicator"};
  TTBFText NetFareRegionCode{this, "NetFareRegionCode"};
};

// "RefundTrans" of a ticketing document. Its four amounts read as numbers
// all scale by "RfndDecimalNbr".
class TTBFRefundTransType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFRefundTransType, TTBFSection)
  TTBFText IssueDateOfRefundedDoc{this, "IssueDateOfRefundedDoc"};
  TTBFText RfndIATANbr{this, "RfndIATANbr"};
  TTBFText PassengerName{this, "PassengerName"};
  TTBFText DomesticInternationalInd{this, "DomesticInternationalInd"};
  TTBFText RefundType{this, "RefundType"};
  TTBFText UnusedCoupons{this, "UnusedCoupons"};
  TTBFText ItineraryInvoiceNbr{this, "ItineraryInvoiceNbr"};
  TTBFText WaiverCode{this, "WaiverCode"};
  TTBFText AirlineRefundAuthority{this, "AirlineRefundAuthority"};
  TTBFText OriginalIssueDocNbr{this, "OriginalIssueDocNbr"};
  TTBFText OriginalPlaceOfIssue{this, "OriginalPlaceOfIssue"};
  TTBFText OriginalIATANbr{this, "OriginalIATANbr"};
  TTBFText OriginalDateOfIssue{this, "OriginalDateOfIssue"};
  TTBFText CommissionPercentRfndDoc{this, "CommissionPercentRfndDoc"};
  TTBFText CommissionAmountRfndDoc{this, "CommissionAmountRfndDoc"};
  TTBFCurrency PenaltyCancelOrRfndFeeRaw{this, "PenaltyCancelOrRfndFeeRaw", "PenaltyCancelOrRfndFee"};
  TTBFText CommissionPercentOnPenalty{this, "CommissionPercentOnPenalty"};
  TTBFText CommissionAmountOnPenalty{this, "CommissionAmountOnPenalty"};
  TTBFText RfndCurrency{this, "RfndCurrency"};
  TTBFInteger RfndDecimalNbr{this, "RfndDecimalNbr"};
  TTBFText CashFarePaid{this, "CashFarePaid"};
  TTBFText CreditCardFarePaid{this, "CreditCardFarePaid"};
  TTBFCurrency TotalTaxAmountPaidRaw{this, "TotalTaxAmountPaidRaw", "TotalTaxAmountPaid"};
  TTBFText CashAmountUsed{this, "CashAmountUsed"};
  TTBFText CreditAmountUsed{this, "CreditAmountUsed"};
  TTBFCurrency TaxAmountUsedRaw{this, "TaxAmountUsedRaw", "TaxAmountUsed"};
  TTBFCurrency TotalRefundAmountRaw{this, "TotalRefundAmountRaw", "TotalRefundAmount"};
  TTBFText CashRefundAmount{this, "CashRefundAmount"};
  TTBFText CreditCardRefundAmount{this, "CreditCardRefundAmount"};
  TTBFText NetFareInd{this, "NetFareInd"};
  TTBFText NetFareAmountForRefund{this, "NetFareAmountForRefund"};
  TTBFText ActualSellingFareAmount{this, "ActualSellingFareAmount"};
  TTBFText MiscFeeAmount{this, "MiscFeeAmount"};
  TTBFText CommissionPercentReturned{this, "CommissionPercentReturned"};
  TTBFText CommissionAmountReturned{this, "CommissionAmountReturned"};
  TTBFScaledAmount PenaltyCancelOrRfndFee{this, "PenaltyCancelOrRfndFee", "PenaltyCancelOrRfndFee", "RfndDecimalNbr"};
  TTBFScaledAmount TotalRefundAmount{this, "TotalRefundAmount", "TotalRefundAmount", "RfndDecimalNbr"};
  TTBFScaledAmount TotalTaxAmountPaid{this, "TotalTaxAmountPaid", "TotalTaxAmountPaid", "RfndDecimalNbr"};
  TTBFScaledAmount TaxAmountUsed{this, "TaxAmountUsed", "TaxAmountUsed", "RfndDecimalNbr"};
};

// ---- ticket event and transaction -------------------------------------------

// "TicketEvent" of a ticketing document. Its time stamp is YYYYMMDD[HHNNSS];
// its date of issue and PNR creation date are DDMMMYYYY.
class TTBFTicketEventType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTicketEventType, TTBFSection)
  TTBFText RecordLocator{this, "RecordLocator"};
  TTBFText OwningAgencyPseudo{this, "OwningAgencyPseudo"};
  TTBFText TicketStatus{this, "TicketStatus"};
  TTBFDate TPFTimeStamp{this, "TPFTimeStamp"};
  TTBFText TicketNumber{this, "TicketNumber"};
  TTBFText ConjunctiveTicketNbr{this, "ConjunctiveTicketNbr"};
  TTBFText YearOfTravel{this, "YearOfTravel"};
  TTBFText CRS{this, "CRS"};
  TTBFText StockType{this, "StockType"};
  TTBFText PseudoCity{this, "PseudoCity"};
  TTBFText TransactionAgent{this, "TransactionAgent"};
  TTBFDayMonthYear DateOfIssue{this, "DateOfIssue"};
  TTBFDayMonthYear PNRCreationDate{this, "PNRCreationDate"};
  TTBFText TourCode{this, "TourCode"};
  TTBFText ITBTIndicator{this, "ITBTIndicator"};
  TTBFText NRIndicator{this, "NRIndicator"};
  TTBFText FareCalcPriceInd{this, "FareCalcPriceInd"};
  TTBFText LastActAgntID{this, "LastActAgntID"};
  TTBFText OwningAgencyName{this, "OwningAgencyName"};
  TTBFText TransactionAgencyName{this, "TransactionAgencyName"};
};

// "TicketTransaction" of a ticketing document. The commission percent is
// read as sent; the commission amount scales by "DecimalNbr".
class TTBFTicketTransactionType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTicketTransactionType, TTBFSection)
  TTBFText TransactionType{this, "TransactionType"};
  TTBFText TicketType{this, "TicketType"};
  TTBFText RemittanceArea{this, "RemittanceArea"};
  TTBFText InvoiceID{this, "InvoiceID"};
  TTBFText RefundVoucherNbr{this, "RefundVoucherNbr"};
  TTBFText PlatingCarrierAlpha{this, "PlatingCarrierAlpha"};
  TTBFText PlatingCarrierNumeric{this, "PlatingCarrierNumeric"};
  TTBFText PassengerName{this, "PassengerName"};
  TTBFText NameRemark{this, "NameRemark"};
  TTBFInteger LastNameElementNbr{this, "LastNameElementNbr"};
  TTBFText PassengerElementNbr{this, "PassengerElementNbr"};
  TTBFInteger DecimalNbr{this, "DecimalNbr"};
  TTBFCurrency AirlineCommissionPercent{this, "AirlineCommissionPercent"};
  TTBFCurrency AirlineCommissionAmountRaw{this, "AirlineCommissionAmountRaw", "AirlineCommissionAmount"};
  // PassengerName split as SURNAME/FORENAMES TITLE when the transaction is
  // bound, and kept until it is bound again.
  TTBFObject<crs::TCRSPaxDetails> PaxName{this, "PaxName"};
  TTBFScaledAmount AirlineCommissionAmount{this, "AirlineCommissionAmount", "AirlineCommissionAmount", "DecimalNbr"};

  // Binds, then fills PaxName from PassengerName (empty when there is none
  // or it holds elements); a name that does not split leaves it empty.
  void LoadFromNode() override;
};

// "TicketModifier" of a ticketing document (the class name is spelled so).
class TTBFTicketModiferType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTicketModiferType, TTBFSection)
  TTBFText FreeTicketIndicator{this, "FreeTicketIndicator"};
  TTBFText BulkTicketIndicator{this, "BulkTicketIndicator"};
  TTBFText TaxExemptIndicator{this, "TaxExemptIndicator"};
  TTBFText TourTicketIndicator{this, "TourTicketIndicator"};
  TTBFText TourCode{this, "TourCode"};
};

// ---- fares ----------------------------------------------------------------------

// "FareAmount" of a ticketing document. Only the scaled amounts are
// published: the total and the equivalent fare scale by "NbrOfDecimals",
// the base fare by "BaseFareNbrOfDecimals".
class TTBFFareAmountType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFareAmountType, TTBFSection)
  TTBFText AmountType{this, "AmountType"};
  TTBFText PaidAmountIndicator{this, "PaidAmountIndicator"};
  TTBFText DealCode{this, "DealCode"};
  TTBFText FareConstructionCode{this, "FareConstructionCode"};
  TTBFText JourneyType{this, "JourneyType"};
  TTBFText CurrencyCode{this, "CurrencyCode"};
  TTBFText BaseFareCurrencyCode{this, "BaseFareCurrencyCode"};
  TTBFInteger NbrOfDecimals{this, "NbrOfDecimals"};
  TTBFInteger BaseFareNbrOfDecimals{this, "BaseFareNbrOfDecimals"};
  TTBFText Endorsement{this, "Endorsement"};
  TTBFReadOnlyText EquivFareCurrencyCode{this, "EquivFareCurrencyCode"};
  TTBFText PIC{this, "PIC"};
  TTBFScaledAmount TotalFareQuote{this, "TotalFareQuote", "TotalFareQuote", "NbrOfDecimals"};
  TTBFScaledAmount BaseFareQuote{this, "BaseFareQuote", "BaseFareQuote", "BaseFareNbrOfDecimals"};
  TTBFScaledAmount EquivFareAmount{this, "EquivFareAmount", "EquivFareAmount", "NbrOfDecimals"};
};

// "AutomaticFare" of a ticketing document.
class TTBFAutomaticFareType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFAutomaticFareType, TTBFSection)
  TTBFText AutomaticFareConstruction{this, "AutomaticFareConstruction"};
};

// "ManualFare" of a ticketing document.
class TTBFManualFareType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFManualFareType, TTBFSection)
  TTBFText ManualFareConstruction{this, "ManualFareConstruction"};
};

// One "FareSegmentSurcharge" of a fare segment.
class TTBFFareSegmentSurchargeType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFareSegmentSurchargeType, TTBFSection)
  TTBFText SurchargeType{this, "SurchargeType"};
  TTBFText SurchargeAmount{this, "SurchargeAmount"};
};

// One "FareSegment" of a fare component.
class TTBFFareSegmentType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFareSegmentType, TTBFSection)
  TTBFText SegmentNbr{this, "SegmentNbr"};
  TTBFText BoardPoint{this, "BoardPoint"};
  TTBFText OffPoint{this, "OffPoint"};
  TTBFText RouteCarrierCode{this, "RouteCarrierCode"};
  TTBFText StopoverIndicator{this, "StopoverIndicator"};
  TTBFList<TTBFFareSegmentSurchargeType> FareSegmentSurcharge{this, "FareSegmentSurcharge", "FareSegmentSurcharge"};
};

// One "FareComponent" of a ticketing document.
class TTBFFareComponentType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFareComponentType, TTBFSection)
  TTBFText FareBasisCode{this, "FareBasisCode"};
  TTBFText TicketDesignator{this, "TicketDesignator"};
  TTBFText PrivateAccountCode{this, "PrivateAccountCode"};
  TTBFText PrivateContractCode{this, "PrivateContractCode"};
  TTBFText FareBasisComponentAmount{this, "FareBasisComponentAmount"};
  TTBFList<TTBFFareSegmentType> FareSegmentList{this, "FareSegmentList", "FareSegment"};
};

}  // namespace kestrin::tbf
