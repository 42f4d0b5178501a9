#pragma once
// The entity bases every record class of the server's tables stands on.
#include "workitems/work_item.h"

namespace kestrin::workitems {

// TTWBaseItem: a plain entity; adds nothing. Not registered.
extern const TWorkItemClass TTWBaseItemClass;
// TTWBaseItemEx: adds "COMPANY_ID" (Integer, prime, property CompanyID) as the
// first column. Not registered.
extern const TWorkItemClass TTWBaseItemExClass;
// TReplicatableWorkItem: adds "RECORD_GUID" (String, property RecordGUID). Not registered.
extern const TWorkItemClass TReplicatableWorkItemClass;

}  // namespace kestrin::workitems
