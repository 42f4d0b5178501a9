// The declarations of the element classes of tbf_booking_elements.h: their names, bases
// and constructors (the element classes publish no properties of their own).
#include "tbf/tbf_booking_elements.h"

namespace kestrin::tbf {

// TTBFPaxNameExtended derives from crs::TCRSPaxDetails and not from TTBFSection, so it takes a
// property list instead of a TBF define; the empty body adds no properties of its own.
KESTRIN_PROPERTIES(TTBFPaxNameExtended) {}

// Each class declared with KESTRIN_TBF_ELEMENT in the header has exactly one define here, in the
// header's order.
KESTRIN_TBF_DEFINE(TTBFFirstName);
KESTRIN_TBF_DEFINE(TTBFNameType);
KESTRIN_TBF_DEFINE(TTBFNameRemarkType);
KESTRIN_TBF_DEFINE(TTBFFrequentFlyerNumberType);
KESTRIN_TBF_DEFINE(TTBFPhoneType);
KESTRIN_TBF_DEFINE(TTBFEmailType);
// Defined after its five item classes, which it holds as lists.
KESTRIN_TBF_DEFINE(TTBFPassengerInformation);
KESTRIN_TBF_DEFINE(TTBFTicketingArrangementType);
KESTRIN_TBF_DEFINE(TTBFTAUTicketingArrangementType);
KESTRIN_TBF_DEFINE(TTBFTAWTicketingArrangementType);
KESTRIN_TBF_DEFINE(TTBFTLTicketingArrangementType);
KESTRIN_TBF_DEFINE(TTBFTAMTicketingArrangementType);
// Defined after the five arrangement kinds it holds: two as lists, three as single children.
KESTRIN_TBF_DEFINE(TTBFTicketingArrangements);
KESTRIN_TBF_DEFINE(TTBFAddressInformationType);
KESTRIN_TBF_DEFINE(TTBFNonProgrammaticSSRType);
KESTRIN_TBF_DEFINE(TTBFNameNumber);
KESTRIN_TBF_DEFINE(TTBFProgrammaticSSRType);
KESTRIN_TBF_DEFINE(TTBFSSRInformation);
KESTRIN_TBF_DEFINE(TTBFProfileClientFileType);
KESTRIN_TBF_DEFINE(TTBFCorporateIDType);
KESTRIN_TBF_DEFINE(TTBFCustomCheckRulesType);
KESTRIN_TBF_DEFINE(TTBFGeneralRemarkType);
KESTRIN_TBF_DEFINE(TTBFItineraryInvoiceRemarkType);
KESTRIN_TBF_DEFINE(TTBFItineraryRemarkType);
KESTRIN_TBF_DEFINE(TTBFRemarkInformation);
KESTRIN_TBF_DEFINE(TTBFVendorRecordLocatorType);
KESTRIN_TBF_DEFINE(TTBFVendorRemarksType);
KESTRIN_TBF_DEFINE(TTBFVendorInformation);
KESTRIN_TBF_DEFINE(TTBFQueueMinderType);
KESTRIN_TBF_DEFINE(TTBFQueueFlagsType);
// The header and AdditionalData come before the payment classes that hold them as children.
KESTRIN_TBF_DEFINE(TTBFFOPHeaderType);
KESTRIN_TBF_DEFINE(TTBFAdditionalData);
KESTRIN_TBF_DEFINE(TTBFFOPCreditCardType);
KESTRIN_TBF_DEFINE(TTBFFOPCheckType);
KESTRIN_TBF_DEFINE(TTBFFOPOtherType);
KESTRIN_TBF_DEFINE(TTBFFOPExchangeTaxDetailsType);
KESTRIN_TBF_DEFINE(TTBFFOPExchangeTaxBreakdownType);
KESTRIN_TBF_DEFINE(TTBFFOPExchangeDocumentType);
KESTRIN_TBF_DEFINE(TTBFFOPExchangeType);
KESTRIN_TBF_DEFINE(TTBFFOPInformation);
// Defined like the others, though no element class shown holds it as a child or list.
KESTRIN_TBF_DEFINE(TTBFQueuePlacementType);

}  // namespace kestrin::tbf
