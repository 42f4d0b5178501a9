/*
 * Builds every record class of the catalogue from one table file, included three times under
 * different macro definitions. The first pass makes each class's column array, the second makes
 * the class descriptors, and the third lists the registered classes. The small functions before
 * the passes are the display-text, temporary-key and default hooks that the table's rows name.
 * Each hook reads or writes fields by column name, so it works only for classes that have those
 * columns.
 */
#include "workitems/entity_catalogue.h"

#include <algorithm>
#include <cstddef>

#include "text/text_routines.h"
#include "platform/format.h"
#include "workitems/work_item_fields.h"

namespace kestrin::workitems {

namespace {

using K = TWorkItemFieldKind;

// A column name as a template argument, so that display rules stay one word
// in the table.
template <std::size_t N>
struct ColumnName {
  // N counts the terminating NUL of the literal: "NAME" gives N = 5.
  char text[N];
  constexpr ColumnName(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: implicit by design
  // Drops the NUL: "NAME" gives a view of length 4.
  constexpr std::string_view View() const { return {text, N - 1}; }
};

// Each call looks the field up by name again.
std::string Text(const TWorkItem& item, std::string_view column) { return item.FieldByName(column).GetAsText(); }
bool IsNull(const TWorkItem& item, std::string_view column) { return item.FieldByName(column).IsNull(); }

// When State() is 4, the text is replaced by DeletedText of itself; any other state leaves it as
// it is.
void MarkDeleted(const TWorkItem& item, std::string& text) {
  if (item.State() == 4) text = TWorkItem::DeletedText(text);
}

// "(" + code + ") " in front of the name when the code is not null.
void CodePrefixed(const TWorkItem& item, std::string_view codeColumn, std::string& text) {
  // Code "AB" and name "Paris" give "(AB) Paris"; with a null code the text is just "Paris".
  text = Text(item, "NAME");
  if (!IsNull(item, codeColumn)) text = "(" + Text(item, codeColumn) + ") " + text;
}

// ---- display texts ----

template <ColumnName Col>
void ColumnText(const TWorkItem& item, std::string& text) {
  // One instantiation per column name written in the table.
  text = Text(item, Col.View());
}

template <ColumnName Col>
void DeletedColumnText(const TWorkItem& item, std::string& text) {
  text = Text(item, Col.View());
  MarkDeleted(item, text);
}

template <ColumnName Code>
void CodeNameText(const TWorkItem& item, std::string& text) {
  CodePrefixed(item, Code.View(), text);
}

template <ColumnName Code>
void DeletedCodeNameText(const TWorkItem& item, std::string& text) {
  CodePrefixed(item, Code.View(), text);
  MarkDeleted(item, text);
}

// "(" + code + ") " + name, also when the code is null.
template <ColumnName Code>
void BracketedCodeNameText(const TWorkItem& item, std::string& text) {
  // Unlike CodePrefixed, this does not test the code column for null.
  text = "(" + Text(item, Code.View()) + ") " + Text(item, "NAME");
}

// "name (code)" when the code is not null; Deleted.
template <ColumnName Code>
void NameAndCodeText(const TWorkItem& item, std::string& text) {
  // Code "AB" and name "Paris" give "Paris (AB)".
  text = Text(item, "NAME");
  if (!IsNull(item, Code.View())) text += " (" + Text(item, Code.View()) + ")";
  MarkDeleted(item, text);
}

void AirSectorText(const TWorkItem& item, std::string& text) {
  text = Text(item, "AIR_SECTOR_NUMBER");
  MarkDeleted(item, text);
}

void BookingExportDefinitionText(const TWorkItem& item, std::string& text) {
  // Only two export types exist; any other number shows nothing.
  switch (item.FieldAs<TWorkItemSmallIntField>("BOOKING_EXPORT_TYPE_ID").Value()) {
    case 0: text = "ISOS"; break;
    case 1: text = "Axa"; break;
    default: text.clear();
  }
}

void CardSubmissionAccountText(const TWorkItem& item, std::string& text) {
  // Card "1234" and holder "Smith" give "1234 (Smith)".
  text = Text(item, "CARD_NUMBER") + " (" + Text(item, "CARD_HOLDER_NAME") + ")";
}

void ContactText(const TWorkItem& item, std::string& text) {
  // JoinNameParts writes text first; MarkDeleted then works on the joined name.
  JoinNameParts(Text(item, "TITLE"), Text(item, "FIRST_NAME"), Text(item, "SURNAME"), text);
  MarkDeleted(item, text);
}

void CurrencyText(const TWorkItem& item, std::string& text) {
  // Code "GBP" and name "Pound" give "GBP - Pound".
  text = Text(item, "CURRENCY_CODE") + " - " + Text(item, "CURRENCY_NAME");
}

void LookupProfileValueText(const TWorkItem& item, std::string& text) {
  text = Text(item, "VALUE_DESCRIPTION");
  // Same shape as CodePrefixed, but the description column stands in for NAME.
  if (!IsNull(item, "VALUE_CODE")) text = "(" + Text(item, "VALUE_CODE") + ") " + text;
  MarkDeleted(item, text);
}

void PhoneText(const TWorkItem& item, std::string& text) {
  // Null country and area codes are skipped, but the number is always appended: "44", "20" and
  // "1234" give "44 20 1234".
  text.clear();
  if (!IsNull(item, "COUNTRY_CODE")) text += Text(item, "COUNTRY_CODE") + " ";
  if (!IsNull(item, "AREA_CODE")) text += Text(item, "AREA_CODE") + " ";
  text += Text(item, "NUMBER");
}

void PluginText(const TWorkItem& item, std::string& text) {
  // For example, "x.dll (Loader version 3)"; the version goes through std::to_string because it is
  // a number.
  text = Text(item, "FS_FILENAME") + " (" + Text(item, "DESCRIPTION") + " version " +
         std::to_string(item.FieldAs<TWorkItemSmallIntField>("PLUGIN_VERSION").Value()) + ")";
}

void RailStationText(const TWorkItem& item, std::string& text) {
  text.clear();
  // Takes the first column, in this order, that is not null and whose text is not empty. When none
  // qualifies, text ends empty.
  for (std::string_view column : {"NAME", "STATION_ALIAS", "STATION_CODE", "UIC"}) {
    if (IsNull(item, column)) continue;
    text = Text(item, column);
    if (!text.empty()) return;
  }
}

void SavingsProfileRemarkText(const TWorkItem& item, std::string& text) {
  text = Text(item, "REMARK");
  // Same shape as CodePrefixed, with REMARK in the place of NAME.
  if (!IsNull(item, "SAVINGS_CODE")) text = "(" + Text(item, "SAVINGS_CODE") + ") " + text;
}

// ---- temporary keys ----

// The last own prime column is an Integer that takes a small temporary key.
void SmallKeyOnLastPrime(TWorkItem& item) {
  std::string_view last;
  // Only the class's own column list is searched, not its bases'; each later prime column
  // overwrites the earlier one, so the last one wins.
  for (const auto& column : item.Class().Columns) {
    if ((column.Options & coPrime) != 0) last = column.Name;
  }
  item.FieldAs<TWorkItemIntegerField>(last).SetValue(TWorkItem::NewTempSmallKey());
}

void ItemCostingTempKeys(TWorkItem& item) {
  // Two keys: COSTING_NUMBER takes the small counter and ITEM_COSTING_ID the 32-bit counter.
  item.FieldAs<TWorkItemSmallIntField>("COSTING_NUMBER").SetValue(TWorkItem::NewTempSmallKey());
  item.FieldAs<TWorkItemIntegerField>("ITEM_COSTING_ID").SetValue(TWorkItem::NewTempKey());
}

// ---- defaults beyond the columns' own ----

void EncryptedByDefault(TWorkItem& item) { item.FieldAs<TWorkItemBooleanField>("ENCRYPTED").SetValue(true); }

void ImportDataDefaults(TWorkItem& item) {
  item.FieldAs<TWorkItemDateTimeField>("CREATED").SetValue(WorkItemClock().Now());
}

void ImportDefinitionDefaults(TWorkItem& item) {
  // CREATED is set before EXPIRES_ON, because EXPIRES_ON is derived from its value.
  auto& created = item.FieldAs<TWorkItemDateTimeField>("CREATED");
  created.SetValue(WorkItemClock().Now());
  item.FieldAs<TWorkItemSmallIntField>("EXTERNAL_SYSTEM_ID").SetValue(1);
  item.FieldAs<TWorkItemSmallIntField>("DATE_RANGE_TYPE_ID").SetValue(3);
  item.FieldAs<TWorkItemSmallIntField>("STATUS").SetValue(0);
  // EXPIRES_ON is CREATED's value plus 1.0.
  item.FieldAs<TWorkItemDateTimeField>("EXPIRES_ON").SetValue(created.Value() + 1.0);
}

void SettingDefaults(TWorkItem& item) { item.FieldAs<TWorkItemBooleanField>("DELETED").SetValue(false); }

// ---- the columns of every class ----

#define ENTITY(Name, base, table, tempKeys, tempKeysFn, displayFn, defaultsFn) \
  constexpr TWorkItemColumn k##Name##Columns[] = {
// Base rows get column arrays too, because their descriptors in the second pass refer to them.
#define ENTITY_BASE ENTITY
#define COLUMN(name, kind, property, options, deflt) {name, K::kind, property, options, deflt},
#define INHERITED() kInheritedColumns,
#define END_ENTITY(Name) \
  }                      \
  ;
#include "workitems/entity_catalogue_table.inc"
#undef ENTITY
#undef ENTITY_BASE
#undef COLUMN
#undef INHERITED
#undef END_ENTITY

}  // namespace

// ---- the class declarations ----

#define ENTITY(Name, base, table, tempKeys, tempKeysFn, displayFn, defaultsFn) \
  constinit const TWorkItemClass Name##Class{                                  \
      .ClassName = #Name,                                                      \
      .Base = base,                                                            \
      .TableName = table,                                                      \
      .Columns = k##Name##Columns,                                             \
      .TempKeys = TTempKeys::tempKeys,                                         \
      .AssignTempKeysFn = tempKeysFn,                                          \
      .DisplayTextFn = displayFn,                                              \
      .ApplyDefaultsFn = defaultsFn,                                           \
  };
// Base rows also get a descriptor, as the derived classes' Base pointers refer to them.
#define ENTITY_BASE ENTITY
// These three stay defined, empty, through the third include, since their #undef comes only after
// it.
#define COLUMN(...)
#define INHERITED()
#define END_ENTITY(Name)
#include "workitems/entity_catalogue_table.inc"
#undef ENTITY
#undef ENTITY_BASE

namespace {

// Only ENTITY rows enter the list and base rows expand to nothing, so the list keeps the table's
// row order.
#define ENTITY(Name, ...) &Name##Class,
#define ENTITY_BASE(...)
const TWorkItemClass* const kCatalogue[] = {
#include "workitems/entity_catalogue_table.inc"
};
#undef ENTITY
#undef ENTITY_BASE
#undef COLUMN
#undef INHERITED
#undef END_ENTITY

}  // namespace

// The span views a static array and stays valid for the life of the program.
std::span<const TWorkItemClass* const> EntityCatalogueClasses() { return kCatalogue; }

void JoinNameParts(std::string_view a, std::string_view b, std::string_view c, std::string& text) {
  common::JoinNonEmpty({a, b, c}, true, text);
}

}  // namespace kestrin::workitems
