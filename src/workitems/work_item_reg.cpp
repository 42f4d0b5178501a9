#include "workitems/work_item_reg.h"

#include "workitems/crs_location_item.h"

namespace kestrin::workitems {

namespace {

// One line per registered class. The entity catalogue adds its classes here.
const TWorkItemClass* const kRegisteredClasses[] = {
    &TCRSLocationClass,
    &TCRSLocationExClass,
    &TCRSRulesetClass,
    &TCRSRulesetMappingClass,
    &TCRSRulesetRuleClass,
};

}  // namespace

std::span<const TWorkItemClass* const> RegisteredWorkItemClasses() { return kRegisteredClasses; }

void RegisterWorkItemClasses(TWorkItemRegister& reg) {
  reg.BeginUpdate();
  for (const TWorkItemClass* cls : kRegisteredClasses) reg.RegisterClass(*cls);
  reg.EndUpdate();
}

}  // namespace kestrin::workitems
