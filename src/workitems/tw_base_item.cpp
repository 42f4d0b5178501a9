#include "workitems/tw_base_item.h"

namespace kestrin::workitems {

namespace {

using K = TWorkItemFieldKind;

constexpr TWorkItemColumn kBaseItemExColumns[] = {
    {"COMPANY_ID", K::Integer, "CompanyID", coPrime},
};

constexpr TWorkItemColumn kReplicatableColumns[] = {
    {"RECORD_GUID", K::String, "RecordGUID"},
};

}  // namespace

const TWorkItemClass TTWBaseItemClass{
    .ClassName = "TTWBaseItem",
};

const TWorkItemClass TTWBaseItemExClass{
    .ClassName = "TTWBaseItemEx",
    .Base = &TTWBaseItemClass,
    .Columns = kBaseItemExColumns,
};

const TWorkItemClass TReplicatableWorkItemClass{
    .ClassName = "TReplicatableWorkItem",
    .Columns = kReplicatableColumns,
};

}  // namespace kestrin::workitems
