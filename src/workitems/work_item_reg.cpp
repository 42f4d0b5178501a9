#include "workitems/work_item_reg.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "workitems/crs_location_item.h"
#include "workitems/entity_catalogue.h"

namespace kestrin::workitems {

namespace {

// One line per registered class; the entity catalogue's classes join them
// from its own table.
const TWorkItemClass* const kRegisteredClasses[] = {
    &TCRSLocationClass,
    &TCRSLocationExClass,
    &TCRSRulesetClass,
    &TCRSRulesetMappingClass,
    &TCRSRulesetRuleClass,
};

bool NameLess(const TWorkItemClass* a, const TWorkItemClass* b) {
  return std::lexicographical_compare(a->ClassName.begin(), a->ClassName.end(), b->ClassName.begin(),
                                      b->ClassName.end(), [](char x, char y) {
                                        return std::tolower(static_cast<unsigned char>(x)) <
                                               std::tolower(static_cast<unsigned char>(y));
                                      });
}

}  // namespace

std::span<const TWorkItemClass* const> RegisteredWorkItemClasses() {
  static const std::vector<const TWorkItemClass*> all = [] {
    std::vector<const TWorkItemClass*> classes(std::begin(kRegisteredClasses), std::end(kRegisteredClasses));
    auto catalogue = EntityCatalogueClasses();
    classes.insert(classes.end(), catalogue.begin(), catalogue.end());
    std::sort(classes.begin(), classes.end(), NameLess);
    return classes;
  }();
  return all;
}

void RegisterWorkItemClasses(TWorkItemRegister& reg) {
  reg.BeginUpdate();
  for (const TWorkItemClass* cls : RegisteredWorkItemClasses()) reg.RegisterClass(*cls);
  reg.EndUpdate();
}

}  // namespace kestrin::workitems
