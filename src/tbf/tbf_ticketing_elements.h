#pragma once
// The element classes of a TBF ticketing document ("TicketingData"): the
// flight coupons with their neutral air-segment view, the carrier-imposed
// fees and their totals, the service fee with its taxes and payments, the
// ticket's forms of payment with their card and exchanged documents, and the
// net-fare and refund transactions. One line per property; see tbf_section.h
// for the kinds. Only the properties typed here read numbers or dates (the
// refund's four amounts and the exchange total, scaled by their class's one
// decimal count); every other amount, count, currency and date is a text as
// sent.
#include "tbf/tbf_segments.h"

namespace kestrin::tbf {

// ---- flight coupons -------------------------------------------------------------

// One "FlightCoupon" of a ticketing document. A coupon carries its departure
// twice: "FlightDepartureDate" as sent and "ExtendedFlightDepartureDate" as
// DDMMMYYYY; it carries no arrival, so its view arrives when it departs.
class TTBFFlightCouponType : public TTBFBaseAirSegmentType {
  KESTRIN_TBF_CLASS(TTBFFlightCouponType, TTBFBaseAirSegmentType)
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
  KESTRIN_TBF_CLASS(TTBFOBFeesTaxType, TTBFSection)
  TTBFText OBFTaxAmt{this, "OBFTaxAmt"};
  TTBFText OBFTaxCode{this, "OBFTaxCode"};
};

// One "OBFees" of a ticketing document.
class TTBFOBFeesType : public TTBFSection {
  KESTRIN_TBF_CLASS(TTBFOBFeesType, TTBFSection)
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
  KESTRIN_TBF_CLASS(TTBFOBFeesTotalsType, TTBFSection)
  TTBFText OBFCurcyCode{this, "OBFCurcyCode"};
  TTBFText OBFNbrDec{this, "OBFNbrDec"};
  TTBFText OBFTotalAmt{this, "OBFTotalAmt"};
  TTBFText OBFGrandTotalAmt{this, "OBFGrandTotalAmt"};
};

// ---- forms of payment -----------------------------------------------------------

// The card of a ticket's form of payment ("CreditCard") or of a service
// fee's ("SFFOPCC").
class TTBFTicketFOPCreditCardType : public TTBFSection {
  KESTRIN_TBF_CLASS(TTBFTicketFOPCreditCardType, TTBFSection)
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
  KESTRIN_TBF_CLASS(TTBFSFTaxType, TTBFSection)
  TTBFText TaxCD{this, "TaxCD"};
  TTBFText TaxAmt{this, "TaxAmt"};
  TTBFText TaxExemptInd{this, "TaxExemptInd"};
};

// One "SFFOP" of the service fee; its card is its "SFFOPCC" child.
class TTBFSFFOPType : public TTBFSection {
  KESTRIN_TBF_CLASS(TTBFSFFOPType, TTBFSection)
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
  KESTRIN_TBF_CLASS(TTBFServiceFeeType, TTBFSection)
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
  KESTRIN_TBF_CLASS(TTBFPaidTaxesType, TTBFSection)
  TTBFText TaxCode{this, "TaxCode"};
  TTBFText TaxAmount{this, "TaxAmount"};
  TTBFText TaxExemptIndicator{this, "TaxExemptIndicator"};
};

// One "Exchange" of a ticket's form of payment: the document given in
// exchange. Only its total is a number; its "Type" is ExchangeType.
class TTBFTicketFOPExchangeType : public TTBFSection {
  KESTRIN_TBF_CLASS(TTBFTicketFOPExchangeType, TTBFSection)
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
  KESTRIN_TBF_CLASS(TTBFTicketFOPType, TTBFSection)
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
  KESTRIN_TBF_CLASS(TTBFNRTransType, TTBFSection)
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
  KESTRIN_TBF_CLASS(TTBFRefundTransType, TTBFSection)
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

}  // namespace kestrin::tbf
