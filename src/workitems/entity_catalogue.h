#pragma once
// The record classes of the application server's tables, declared from one
// data table (entity_catalogue_table.inc): every class the server may send in
// a tagged list, so that the registry knows each name. The catalogue's
// TDataFeeder (table "DATA_FEEDER") is TDataFeederClass here; the data feeder
// of the service is another class in kestrin::datafeed.
#include <span>
#include <string>
#include <string_view>

#include "workitems/tw_base_item.h"
#include "workitems/work_item.h"

namespace kestrin::workitems {

#define ENTITY(Name, ...) extern const TWorkItemClass Name##Class;
#define ENTITY_BASE(Name, ...) extern const TWorkItemClass Name##Class;
#define COLUMN(...)
#define INHERITED()
#define END_ENTITY(Name)
#include "workitems/entity_catalogue_table.inc"
#undef ENTITY
#undef ENTITY_BASE
#undef COLUMN
#undef INHERITED
#undef END_ENTITY

// The registered classes of the catalogue (its bases left out), in the order
// of their names.
std::span<const TWorkItemClass* const> EntityCatalogueClasses();

// text := the trimmed, non-empty parts of a, b and c joined with ", ".
void JoinNameParts(std::string_view a, std::string_view b, std::string_view c, std::string& text);

}  // namespace kestrin::workitems
