/*
 * Defines the column lists and class descriptors for the location, ruleset, ruleset rule and
 * ruleset mapping records. Each descriptor chains to a base descriptor through Base, and the two
 * location descriptors name a Create factory that builds the matching C++ object. A location
 * object looks up its fields by name once, in its constructor, and keeps typed pointers to them
 * for its accessors. Two lookup tables convert between booking-file kinds and the server's type
 * numbers, one in each direction.
 */
#include "workitems/crs_location_item.h"

#include <array>
#include <optional>
#include <utility>

namespace kestrin::workitems {

namespace {

using K = TWorkItemFieldKind;

// Only this class's own columns; COMPANY_ID, which the constructor also looks up, comes from the
// base descriptor TTWBaseItemExClass.
constexpr TWorkItemColumn kLocationColumns[] = {
    {"CRS_LOCATION_ID", K::Integer, "CRSLocationID", coPrime},
    {"DATA_FEEDER_ID", K::Integer, "DataFeederID"},
    {"NAME", K::String, "Name"},
    {"CRS_TYPE_ID", K::SmallInt, "CRSTypeID"},
    {"SOURCE_PATH", K::String, "SourcePath"},
    {"DESTINATION_PATH", K::String, "DestinationPath"},
    {"FILE_MASK", K::String, "FileMask"},
    {"AFTER_LOAD_ACTION", K::SmallInt, "AfterLoadAction"},
    {"ENABLED", K::Boolean, "Enabled", 0, DefaultBool(false)},
};

// The extended location adds this one column and sets no table name of its own.
constexpr TWorkItemColumn kLocationExColumns[] = {
    {"CRS_FILE_COMPANY_ID", K::Integer, "CRSFileCompanyID"},
};

constexpr TWorkItemColumn kRulesetColumns[] = {
    {"CRS_RULESET_ID", K::Integer, "CRSRulesetID", coPrime},
    {"CRS_TYPE_ID", K::SmallInt, "CRSTypeID"},
    {"NAME", K::String, "Name"},
    {"CRS_DEFAULT", K::Boolean, "CRSDefault", 0, DefaultBool(false)},
};

// Two columns carry coPrime, so the rule's own id is not the last prime column; that is why this
// class assigns its temporary keys itself.
constexpr TWorkItemColumn kRulesetRuleColumns[] = {
    {"CRS_RULESET_RULE_ID", K::Integer, "CRSRulesetRuleID", coPrime},
    {"CRS_RULESET_ID", K::Integer, "CRSRulesetID", coPrime},
    {"RULE_PATH", K::String, "RulePath"},
    {"RULE_ACTION", K::SmallInt, "RuleAction"},
    {"RULE_VALUE", K::String, "RuleValue"},
};

constexpr TWorkItemColumn kRulesetMappingColumns[] = {
    {"CRS_RULESET_MAPPING_ID", K::Integer, "CRSRulesetMappingID", coPrime},
    {"CRS_RULESET_ID", K::Integer, "CRSRulesetID"},
    {"DATA_FEEDER_ID", K::Integer, "DatafeederID"},
    {"CRS_LOCATION_ID", K::Integer, "CRSLocationID"},
    {"IGNORE_RULESET", K::Boolean, "IgnoreRuleset", 0, DefaultBool(false)},
};

// The rule key is the first of the two prime columns.
void RulesetRuleTempKeys(TWorkItem& item) {
  // Only the rule's own id gets a temporary key; CRS_RULESET_ID keeps whatever value it already
  // holds.
  item.FieldAs<TWorkItemIntegerField>("CRS_RULESET_RULE_ID").SetValue(TWorkItem::NewTempKey());
}

// Factory named by Create in the location descriptor. It passes the given descriptor on, so the
// same constructor serves any descriptor derived from the location class.
std::unique_ptr<TWorkItem> CreateLocation(const TWorkItemClass& cls, TWorkItem* parent, TWorkItemBroker* context) {
  return std::make_unique<TCRSLocation>(cls, parent, context);
}

std::unique_ptr<TWorkItem> CreateLocationEx(const TWorkItemClass& cls, TWorkItem* parent, TWorkItemBroker* context) {
  return std::make_unique<TCRSLocationEx>(cls, parent, context);
}

// Booking-file kind to server type number; nullopt where the kind has none.
// The reverse is its own table: the two are not inverses (16 maps back to crsNone).
constexpr std::array<std::optional<int32_t>, crs::kCRSTypeCount> kServerTypeOf = {
    std::nullopt,  // crsNone
    0,             // crsMIR
    1,             // crsIUR
    2,             // crsAMD
    3,             // crsMetaIUR
    4,             // crsEvolvi
    5,             // crsBSIProtas
    6,             // crsNVMIR
    7,             // crsNVMIRRail
    9,             // crsApollo
    std::nullopt,  // crsBackOffice
    11,            // crsEvolvi4
    13,            // crsTrainline
    14,            // crsTBF
    16,            // crsEvolvi23
};

// Indexed by server type number, 0 to 17. It does not invert kServerTypeOf: crsEvolvi23 goes out
// as 16, but 16 comes back as crsNone.
constexpr std::array<crs::TCRSType, 18> kCRSTypeOfServer = {
    crs::crsMIR,        // 0
    crs::crsIUR,        // 1
    crs::crsAMD,        // 2
    crs::crsMetaIUR,    // 3
    crs::crsEvolvi,     // 4
    crs::crsBSIProtas,  // 5
    crs::crsNVMIR,      // 6
    crs::crsNVMIRRail,  // 7
    crs::crsNone,       // 8
    crs::crsApollo,     // 9
    crs::crsNone,       // 10
    crs::crsEvolvi4,    // 11
    crs::crsNone,       // 12
    crs::crsTrainline,  // 13
    crs::crsTBF,        // 14
    crs::crsNone,       // 15
    crs::crsNone,       // 16: files of such a location are typed by their content
    crs::crsNone,       // 17
};

// Looks the column up by name once; the constructors store the returned pointer so that accessors
// need no further lookup.
template <class F>
F* Typed(TWorkItem& item, std::string_view name) {
  return &item.FieldAs<F>(name);
}

}  // namespace

// Its Base contributes the COMPANY_ID column.
constinit const TWorkItemClass TCRSLocationClass{
    .ClassName = "TCRSLocation",
    .Base = &TTWBaseItemExClass,
    .TableName = "CRS_LOCATION",
    .Columns = kLocationColumns,
    .TempKeys = TTempKeys::LastPrime,
    .Create = CreateLocation,
};

// Base is the location descriptor, so InheritsFrom(TCRSLocationClass) holds for it and the
// location constructor accepts it.
constinit const TWorkItemClass TCRSLocationExClass{
    .ClassName = "TCRSLocationEx",
    .Base = &TCRSLocationClass,
    .Columns = kLocationExColumns,
    .Create = CreateLocationEx,
};

// No Create is given, so no C++ class of this file is built for rulesets.
constinit const TWorkItemClass TCRSRulesetClass{
    .ClassName = "TCRSRuleset",
    .Base = &TTWBaseItemClass,
    .TableName = "CRS_RULESET",
    .Columns = kRulesetColumns,
    .TempKeys = TTempKeys::LastPrime,
};

constinit const TWorkItemClass TCRSRulesetRuleClass{
    .ClassName = "TCRSRulesetRule",
    .Base = &TTWBaseItemClass,
    .TableName = "CRS_RULESET_RULE",
    .Columns = kRulesetRuleColumns,
    .TempKeys = TTempKeys::Custom,
    .AssignTempKeysFn = RulesetRuleTempKeys,
};

// Based on TTWBaseItemExClass, so a mapping also has the COMPANY_ID column.
constinit const TWorkItemClass TCRSRulesetMappingClass{
    .ClassName = "TCRSRulesetMapping",
    .Base = &TTWBaseItemExClass,
    .TableName = "CRS_RULESET_MAPPING",
    .Columns = kRulesetMappingColumns,
    .TempKeys = TTempKeys::LastPrime,
};

TCRSLocation::TCRSLocation(const TWorkItemClass& cls, TWorkItem* parent, TWorkItemBroker* context)
    : TWorkItem(cls, parent, context) {
  // Runs after TWorkItem is built from cls and before any field lookup, so that a foreign
  // descriptor fails here, with a clear message, instead of at a missing column. For example,
  // TCRSRulesetClass raises "TCRSRuleset is not a location class".
  if (!cls.InheritsFrom(TCRSLocationClass))
    throw EWorkItemError(std::string(cls.ClassName) + " is not a location class");
  companyID_ = Typed<TWorkItemIntegerField>(*this, "COMPANY_ID");
  crsLocationID_ = Typed<TWorkItemIntegerField>(*this, "CRS_LOCATION_ID");
  dataFeederID_ = Typed<TWorkItemIntegerField>(*this, "DATA_FEEDER_ID");
  name_ = Typed<TWorkItemStringField>(*this, "NAME");
  crsTypeID_ = Typed<TWorkItemSmallIntField>(*this, "CRS_TYPE_ID");
  sourcePath_ = Typed<TWorkItemStringField>(*this, "SOURCE_PATH");
  destinationPath_ = Typed<TWorkItemStringField>(*this, "DESTINATION_PATH");
  fileMask_ = Typed<TWorkItemStringField>(*this, "FILE_MASK");
  afterLoadAction_ = Typed<TWorkItemSmallIntField>(*this, "AFTER_LOAD_ACTION");
  enabled_ = Typed<TWorkItemBooleanField>(*this, "ENABLED");
}

TCRSLocationEx::TCRSLocationEx(const TWorkItemClass& cls, TWorkItem* parent, TWorkItemBroker* context)
    : TCRSLocation(cls, parent, context) {
  // The TCRSLocation constructor has already run its class check and its lookups, so only the
  // added column is fetched here.
  crsFileCompanyID_ = Typed<TWorkItemIntegerField>(*this, "CRS_FILE_COMPANY_ID");
}

// Indexes by the kind's ordinal: crsApollo (ordinal 9) gives 9, while crsBackOffice (ordinal 10)
// holds nullopt and raises. Ordinals beyond the table raise as well.
int32_t TCRSLocation::CrsTypeToFileCrsType(crs::TCRSType crsType) {
  auto ordinal = static_cast<std::size_t>(crsType);
  if (ordinal < kServerTypeOf.size() && kServerTypeOf[ordinal]) return *kServerTypeOf[ordinal];
  throw ECRSLocationError("TCRSLocation.CrsTypeToFileCrsType: No type conversion from " +
                          std::to_string(static_cast<int>(crsType)));
}

crs::TCRSType TCRSLocation::FileCrsTypeToCrsType(int32_t typeID) {
  // Negative numbers and numbers of 18 or more give crsNone before the table is indexed.
  if (typeID < 0 || static_cast<std::size_t>(typeID) >= kCRSTypeOfServer.size()) return crs::crsNone;
  return kCRSTypeOfServer[static_cast<std::size_t>(typeID)];
}

// A null type reads as 0 and therefore maps to crsMIR, not crsNone.
crs::TCRSType TCRSLocation::GetCRSType() const { return FileCrsTypeToCrsType(crsTypeID_->Value()); }

}  // namespace kestrin::workitems
