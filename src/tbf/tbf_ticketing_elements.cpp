// The declarations of the element classes of tbf_ticketing_elements.h: their names, bases
// and constructors (the element classes publish no properties of their own).
#include "tbf/tbf_ticketing_elements.h"

namespace kestrin::tbf {

KESTRIN_TBF_DEFINE(TTBFFlightCouponType);
KESTRIN_TBF_DEFINE(TTBFOBFeesTaxType);
KESTRIN_TBF_DEFINE(TTBFOBFeesType);
KESTRIN_TBF_DEFINE(TTBFOBFeesTotalsType);
KESTRIN_TBF_DEFINE(TTBFTicketFOPCreditCardType);
KESTRIN_TBF_DEFINE(TTBFSFTaxType);
KESTRIN_TBF_DEFINE(TTBFSFFOPType);
KESTRIN_TBF_DEFINE(TTBFServiceFeeType);
KESTRIN_TBF_DEFINE(TTBFPaidTaxesType);
KESTRIN_TBF_DEFINE(TTBFTicketFOPExchangeType);
KESTRIN_TBF_DEFINE(TTBFTicketFOPType);
KESTRIN_TBF_DEFINE(TTBFNRTransType);
KESTRIN_TBF_DEFINE(TTBFRefundTransType);
KESTRIN_TBF_DEFINE(TTBFTicketEventType);
KESTRIN_TBF_DEFINE(TTBFTicketTransactionType);
KESTRIN_TBF_DEFINE(TTBFTicketModiferType);
KESTRIN_TBF_DEFINE(TTBFFareAmountType);
KESTRIN_TBF_DEFINE(TTBFAutomaticFareType);
KESTRIN_TBF_DEFINE(TTBFManualFareType);
KESTRIN_TBF_DEFINE(TTBFFareSegmentSurchargeType);
KESTRIN_TBF_DEFINE(TTBFFareSegmentType);
KESTRIN_TBF_DEFINE(TTBFFareComponentType);

}  // namespace kestrin::tbf
