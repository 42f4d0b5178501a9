/*
 * Defines the shared base descriptors: a bare root class, an extended class that adds the
 * COMPANY_ID prime column on top of it, and a replicatable class with a RECORD_GUID column.
 */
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

constinit const TWorkItemClass TTWBaseItemClass{
    .ClassName = "TTWBaseItem",
};

constinit const TWorkItemClass TTWBaseItemExClass{
    .ClassName = "TTWBaseItemEx",
    .Base = &TTWBaseItemClass,
    .Columns = kBaseItemExColumns,
};

// Has no Base, so it stands outside the TTWBaseItem chain.
constinit const TWorkItemClass TReplicatableWorkItemClass{
    .ClassName = "TReplicatableWorkItem",
    .Columns = kReplicatableColumns,
};

}  // namespace kestrin::workitems
