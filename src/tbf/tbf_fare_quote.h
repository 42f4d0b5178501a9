#pragma once
// The element classes of a booking's stored fare quotes ("FareData" holding
// "FareQuote" elements) and of its non-host content. The tax-record and
// plus-up classes serve the ticketing root too. One line per property; see
// tbf_section.h for the kinds. Only the fare quote record reads numbers: its
// raw amounts are minor units, its scaled ones major units. Every other
// amount, count, date and time here is a text as sent.
#include "tbf/tbf_section.h"

namespace kestrin::tbf {

// "FareQuoteRecord" of a fare quote. The total fare, the equivalent fare and
// the total tax share "DecimalPlaces"; the base fare ("BaseFare") has its own.
class TTBFFareQuoteRecordType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFareQuoteRecordType, TTBFSection)
  TTBFText AutomaticManualIndicator{this, "AutomaticManualIndicator"};
  TTBFCurrency TotalFareRaw{this, "TotalFareRaw", "TotalFare"};
  TTBFText CurrencyCode{this, "CurrencyCode"};
  TTBFInteger DecimalPlaces{this, "DecimalPlaces"};
  TTBFText FareNetfareIndicator{this, "FareNetfareIndicator"};
  TTBFCurrency BaseFareAmountRaw{this, "BaseFareAmountRaw", "BaseFare"};
  TTBFText BaseFareCurrencyCode{this, "BaseFareCurrencyCode"};
  TTBFInteger BaseFareDecimalPlaces{this, "BaseFareDecimalPlaces"};
  TTBFCurrency EquivFareAmountRaw{this, "EquivFareAmountRaw", "EquivFareAmount"};
  TTBFCurrency TotalTaxAmountRaw{this, "TotalTaxAmountRaw", "TotalTaxAmount"};
  TTBFScaledAmount BaseFareAmount{this, "BaseFareAmount", "BaseFare", "BaseFareDecimalPlaces"};
  TTBFScaledAmount EquivFareAmount{this, "EquivFareAmount", "EquivFareAmount", "DecimalPlaces"};
  TTBFScaledAmount TotalFare{this, "TotalFare", "TotalFare", "DecimalPlaces"};
  TTBFScaledAmount TotalTaxAmount{this, "TotalTaxAmount", "TotalTaxAmount", "DecimalPlaces"};
};

// One "PassengerFareQuoteRecord" of a fare quote.
class TTBFPassengerFareQuoteRecordType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFPassengerFareQuoteRecordType, TTBFSection)
  TTBFText PassengerCode{this, "PassengerCode"};
  TTBFText TotalFare{this, "TotalFare"};  // as sent, not scaled
};

// One "TicketStatus" of a fare quote.
class TTBFTicketStatusType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTicketStatusType, TTBFSection)
  TTBFInteger PassengerNameNbr{this, "PassengerNameNbr"};
  TTBFText PassengerNbr{this, "PassengerNbr"};
  TTBFText Status{this, "Status"};
};

// One "TaxBreakdown" of a tax record.
class TTBFTaxBreakdownType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTaxBreakdownType, TTBFSection)
  TTBFText TaxLocationCode{this, "TaxLocationCode"};
  TTBFText TaxBreakdownAmount{this, "TaxBreakdownAmount"};
  TTBFText CurrencyCode{this, "CurrencyCode"};
  TTBFText DecimalPlaces{this, "DecimalPlaces"};
};

// One "TaxRecord" of a fare quote or of a ticketing document.
class TTBFTaxRecordType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFTaxRecordType, TTBFSection)
  TTBFText TaxCode{this, "TaxCode"};
  TTBFCurrency TaxAmount{this, "TaxAmount"};  // the number as sent, not scaled
  TTBFText TaxExemptIndicator{this, "TaxExemptIndicator"};
  TTBFList<TTBFTaxBreakdownType> TaxBreakdown{this, "TaxBreakdown", "TaxBreakdown"};
};

// One "SegmentInformation" of a linear fare.
class TTBFSegmentInformationType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFSegmentInformationType, TTBFSection)
  TTBFText NotValidBeforeDate{this, "NotValidBeforeDate"};
  TTBFText NotValidAfterDate{this, "NotValidAfterDate"};
  TTBFText CityBoardCode{this, "CityBoardCode"};
  TTBFText CityOffCode{this, "CityOffCode"};
  TTBFText FlightTravelDate{this, "FlightTravelDate"};
  TTBFText FlightTravelTime{this, "FlightTravelTime"};
  TTBFText FareBasisCode{this, "FareBasisCode"};
  TTBFText TicketDesignator{this, "TicketDesignator"};
  TTBFText ClassOfService{this, "ClassOfService"};
  TTBFText AirlineCode{this, "AirlineCode"};
  TTBFText FlightNbr{this, "FlightNbr"};
  TTBFText ClassOfServDesc{this, "ClassOfServDesc"};
};

// One "LinearFare" of a fare quote.
class TTBFLinearFareType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFLinearFareType, TTBFSection)
  TTBFText FareComponentCode{this, "FareComponentCode"};
  TTBFText Amount{this, "Amount"};
  TTBFText PrivateFaresAccountCode{this, "PrivateFaresAccountCode"};
  TTBFText PrivateFaresContractCode{this, "PrivateFaresContractCode"};
  TTBFList<TTBFSegmentInformationType> SegmentInformationList{this, "SegmentInformationList", "SegmentInformation"};
};

// One "Surcharge" of a fare quote.
class TTBFSurchargeType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFSurchargeType, TTBFSection)
  TTBFText AmountCode{this, "AmountCode"};
  TTBFText SurchargeAmount{this, "SurchargeAmount"};
  TTBFText CurrencyCode{this, "CurrencyCode"};
  TTBFText DecimalPlaces{this, "DecimalPlaces"};
  TTBFText CityBoardCode{this, "CityBoardCode"};
  TTBFText CityOffCode{this, "CityOffCode"};
  TTBFText FlightTravelDate{this, "FlightTravelDate"};
  TTBFText FlightTravelTime{this, "FlightTravelTime"};
  TTBFText AirlineCode{this, "AirlineCode"};
  TTBFText FlightNbr{this, "FlightNbr"};
};

// One "PlusUp" of a fare quote or of a ticketing document.
class TTBFPlusUpType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFPlusUpType, TTBFSection)
  TTBFText AmountCode{this, "AmountCode"};
  TTBFText PlusUpAmount{this, "PlusUpAmount"};
  TTBFText CurrencyCode{this, "CurrencyCode"};
  TTBFText DecimalPlaces{this, "DecimalPlaces"};
  TTBFText PositiveNegativeIndicator{this, "PositiveNegativeIndicator"};
  // The "CityCode" texts inside the "CityCodes" child only.
  TTBFStrings CityCodes{this, "CityCodes", "CityCode", "CityCodes"};
};

// One "FareQuote" of a booking's "FareData".
class TTBFFareQuote : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFFareQuote, TTBFSection)
  TTBFChild<TTBFFareQuoteRecordType> FareQuoteRecord{this, "FareQuoteRecord"};
  TTBFList<TTBFPassengerFareQuoteRecordType> PassengerFareQuoteRecord{this, "PassengerFareQuoteRecord",
                                                                      "PassengerFareQuoteRecord"};
  TTBFList<TTBFTicketStatusType> TicketStatusList{this, "TicketStatusList", "TicketStatus"};
  TTBFList<TTBFTaxRecordType> TaxRecord{this, "TaxRecord", "TaxRecord"};
  TTBFList<TTBFLinearFareType> LinearFare{this, "LinearFare", "LinearFare"};
  TTBFList<TTBFSurchargeType> Surcharge{this, "Surcharge", "Surcharge"};
  TTBFList<TTBFPlusUpType> PlusUp{this, "PlusUp", "PlusUp"};
};

// "NonHostContent" of a booking.
class TTBFNHCType : public TTBFSection {
  KESTRIN_TBF_ELEMENT(TTBFNHCType, TTBFSection)
  TTBFText NonHostData{this, "NonHostData"};
};

}  // namespace kestrin::tbf
