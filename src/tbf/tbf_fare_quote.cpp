// The declarations of the element classes of tbf_fare_quote.h: their names, bases
// and constructors (the element classes publish no properties of their own).
#include "tbf/tbf_fare_quote.h"

namespace kestrin::tbf {

KESTRIN_TBF_DEFINE(TTBFFareQuoteRecordType);
KESTRIN_TBF_DEFINE(TTBFPassengerFareQuoteRecordType);
KESTRIN_TBF_DEFINE(TTBFTicketStatusType);
KESTRIN_TBF_DEFINE(TTBFTaxBreakdownType);
KESTRIN_TBF_DEFINE(TTBFTaxRecordType);
KESTRIN_TBF_DEFINE(TTBFSegmentInformationType);
KESTRIN_TBF_DEFINE(TTBFLinearFareType);
KESTRIN_TBF_DEFINE(TTBFSurchargeType);
KESTRIN_TBF_DEFINE(TTBFPlusUpType);
KESTRIN_TBF_DEFINE(TTBFFareQuote);
KESTRIN_TBF_DEFINE(TTBFNHCType);

}  // namespace kestrin::tbf
