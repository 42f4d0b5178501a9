/*
 * Builds one list of record classes by joining a fixed table with the entity catalogue's classes
 * and sorting them by name, then registers that list on a register. The list is built on the first
 * call and kept for the program's life. RegisterWorkItemClasses walks it between BeginUpdate and
 * EndUpdate.
 */
#include "workitems/work_item_reg.h"

#include <algorithm>
#include <vector>

#include "platform/ascii_text.h"
#include "workitems/crs_location_item.h"
#include "workitems/entity_catalogue.h"

namespace kestrin::workitems {

namespace {

// One line per registered class; the entity catalogue's classes join them
// from its own table.
const TWorkItemClass* const kRegisteredClasses[] = {
    &TCRSLocationClass, &TCRSLocationExClass, &TCRSRulesetClass, &TCRSRulesetMappingClass, &TCRSRulesetRuleClass,
};

// This is the sort order of RegisteredWorkItemClasses: ClassName compared through
// platform::LessText.
bool NameLess(const TWorkItemClass* a, const TWorkItemClass* b) {
  return platform::LessText(a->ClassName, b->ClassName);
}

}  // namespace

std::span<const TWorkItemClass* const> RegisteredWorkItemClasses() {
  // A function-local static is initialised once, even when first calls race, so every call returns
  // a span over the same vector.
  static const std::vector<const TWorkItemClass*> all = [] {
    std::vector<const TWorkItemClass*> classes(std::begin(kRegisteredClasses), std::end(kRegisteredClasses));
    auto catalogue = EntityCatalogueClasses();
    classes.insert(classes.end(), catalogue.begin(), catalogue.end());
    // Sorting keeps duplicates, so a class listed both here and in the catalogue would appear
    // twice.
    std::sort(classes.begin(), classes.end(), NameLess);
    return classes;
  }();
  return all;
}

void RegisterWorkItemClasses(TWorkItemRegister& reg) {
  // All registrations fall between one BeginUpdate and its EndUpdate.
  reg.BeginUpdate();
  for (const TWorkItemClass* cls : RegisteredWorkItemClasses()) reg.RegisterClass(*cls);
  reg.EndUpdate();
}

}  // namespace kestrin::workitems
