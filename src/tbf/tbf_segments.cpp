// The declarations of the element classes of tbf_segments.h: their names, bases
// and constructors (the element classes publish no properties of their own).
#include "tbf/tbf_segments.h"

namespace kestrin::tbf {

KESTRIN_TBF_DEFINE(TTBFBaseAirSegmentType);
KESTRIN_TBF_DEFINE(TTBFHotelOptionalInfoType);
KESTRIN_TBF_DEFINE(TTBFHotelSegmentType);
KESTRIN_TBF_DEFINE(TTBFCarOptionalInfoType);
KESTRIN_TBF_DEFINE(TTBFCarSegmentType);
KESTRIN_TBF_DEFINE(TTBFOpenAirSegmentType);
KESTRIN_TBF_DEFINE(TTBFNonAirSegmentType);
KESTRIN_TBF_DEFINE(TTBFDuePaidTextSegmentType);
KESTRIN_TBF_DEFINE(TTBFFlyingTaxiSegmentType);
KESTRIN_TBF_DEFINE(TTBFLSTourSegmentType);
KESTRIN_TBF_DEFINE(TTBFPortOfCallType);
KESTRIN_TBF_DEFINE(TTBFFeatureOptionSelectedType);
KESTRIN_TBF_DEFINE(TTBFLSCruiseSegmentType);
KESTRIN_TBF_DEFINE(TTBFTrainSegmentType);
KESTRIN_TBF_DEFINE(TTBFSeatAssignmentType);
KESTRIN_TBF_DEFINE(TTBFSeatSegmentType);
KESTRIN_TBF_DEFINE(TTBFOtherServiceInfoType);

}  // namespace kestrin::tbf
