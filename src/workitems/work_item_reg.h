#pragma once
// The registration of every record class that may travel in a tagged list.
#include <span>

#include "workitems/work_item_broker.h"

namespace kestrin::workitems {

// The registered record classes, in the order of their names.
std::span<const TWorkItemClass* const> RegisteredWorkItemClasses();

// Registers every class of RegisteredWorkItemClasses inside one update.
void RegisterWorkItemClasses(TWorkItemRegister& reg);

}  // namespace kestrin::workitems
