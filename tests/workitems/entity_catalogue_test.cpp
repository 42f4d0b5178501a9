/*
 * Checks every registered work-item class against kExpected, a summary of table, column count and
 * prime columns written separately from the catalogue. FillFields gives each field a value derived
 * from a hash of its column name. That lets one test save and reload every class, and another
 * write all 116 classes into one tagged list that the broker's ReadItems decodes. Make and SetText
 * build items by class name and set string columns. The remaining tests cover display texts,
 * defaults under a fake clock, temporary keys, column flags and JoinNameParts; temporary keys come
 * from shared counters, so those tests call ResetTempKeys first.
 */
#include "workitems/entity_catalogue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "encoding/hv_stream_int.h"
#include "support/test_support.h"
#include "workitems/auto_key.h"
#include "workitems/work_item_broker.h"
#include "workitems/work_item_fields.h"
#include "workitems/work_item_reg.h"

namespace kestrin::workitems {
namespace {

using platform::TMemoryStream;

// The catalogue's own summary of every registered class: table, number of
// columns and prime columns other than "COMPANY_ID" (both counting inherited
// columns). Written down independently of the column table it checks.
struct Expected {
  const char* className;
  const char* table;
  int columns;
  const char* keys;  // blank-separated, in column order
};
// Each keys string lists prime columns in field order without COMPANY_ID, the same form
// PrimeColumns builds, so the two compare as plain strings. An empty string means no prime column
// other than COMPANY_ID.
const Expected kExpected[] = {
    {"TAddress", "ADDRESS", 10, "ADDRESS_ID"},
    {"TAgency", "AGENCY", 2, ""},
    {"TAirSector", "AIR_SECTOR", 48, "BOOKING_ITEM_ID AIR_SECTOR_NUMBER"},
    {"TAirSectorInfo", "AIR_SECTOR_INFO", 37, "BOOKING_ITEM_ID AIR_SECTOR_NUMBER COSTING_NUMBER"},
    {"TAirSectorODLeg", "AIR_SECTOR_OD_LEG", 9, "BOOKING_ITEM_ID OD_LEG_NUMBER"},
    {"TAirSupplierAccount", "AIR_SUPPLIER_ACCOUNT", 8, "SUPPLIER_ACCOUNT_ID"},
    {"TArea", "AREA", 6, "AREA_ID"},
    {"TAreaGroup", "AREA_GROUP", 4, "AREA_GROUP_ID"},
    {"TBasmaRoute", "BASMA_ROUTE", 3, "DEPARTURE_CODE ARRIVAL_CODE"},
    {"TBasmaStationMap", "BASMA_STATION_MAP", 3, "CITY_CODE"},
    {"TBooking", "BOOKING", 21, "BOOKING_ID"},
    {"TBookingContact", "BOOKING_CONTACT", 6, "BOOKING_CONTACT_ID"},
    {"TBookingExport", "BOOKING_EXPORT", 8, "BOOKING_EXPORT_ID"},
    {"TBookingExportDefinition", "BOOKING_EXPORT_DEFINITION", 8, "BOOKING_EXPORT_DEFINITION_ID"},
    {"TBookingFile", "BOOKING_FILE", 11, "BOOKING_FILE_ID"},
    {"TBookingItem", "BOOKING_ITEM", 146, "BOOKING_ITEM_ID"},
    {"TBookingLog", "BOOKING_LOG", 15, "BOOKING_LOG_ID"},
    {"TBookingLogRecipient", "BOOKING_LOG_RECIPIENT", 6, "BOOKING_LOG_ID USER_PROFILE_COMPANY_ID USER_PROFILE_ID"},
    {"TBranch", "BRANCH", 12, "BRANCH_ID"},
    {"TBranchContact", "BRANCH_CONTACT", 8, "CONTACT_ID"},
    {"TBranchContactIdentifier", "BRANCH_CONTACT_IDENTIFIER", 4, "CONTACT_ID CRS_TYPE_ID"},
    {"TBranchCRS", "BRANCH_CRS", 6, "BRANCH_CRS_ID"},
    {"TBranchIdentifier", "BRANCH_IDENTIFIER", 5, "BRANCH_IDENTIFIER_ID"},
    {"TBranchMerchant", "BRANCH_MERCHANT", 5, "BRANCH_MERCHANT_ID"},
    {"TBranchPlugin", "BRANCH_PLUGIN", 4, "BRANCH_ID CRS_TYPE_ID"},
    {"TCardSubmissionAccount", "CARD_SUBMISSION_ACCOUNT", 11, "CUSTOMER_ACCOUNT_ID CARD_ACCOUNT_NUMBER"},
    {"TCarRental", "CAR_RENTAL", 21, "BOOKING_ITEM_ID CAR_RENTAL_NUMBER"},
    {"TCarRentalInfo", "CAR_RENTAL_INFO", 5, "BOOKING_ITEM_ID CAR_RENTAL_NUMBER COSTING_NUMBER"},
    {"TCity", "CITY", 9, "CITY_ID"},
    {"TCityMileage", "CITY_MILEAGE", 7, "CITY_MILEAGE_ID"},
    {"TClassMatrix", "CLASS_MATRIX", 12, "CLASS_MATRIX_ID"},
    {"TCompany", "COMPANY", 5, ""},
    {"TCompanyDashboard", "COMPANY_DASHBOARD", 7, ""},
    {"TContact", "CONTACT", 13, "CONTACT_ID"},
    {"TContactEmail", "CONTACT_EMAIL", 8, "CONTACT_ID EMAIL_ID"},
    {"TContactPassport", "CONTACT_PASSPORT", 10, "CONTACT_ID PASSPORT_ID"},
    {"TContactPhone", "CONTACT_PHONE", 4, "CONTACT_ID PHONE_ID"},
    {"TContactVisa", "CONTACT_VISA", 9, "CONTACT_ID PASSPORT_ID VISA_ID"},
    {"TCorporate", "CORPORATE", 8, ""},
    {"TCorporateMember", "CORPORATE_MEMBER", 3, "CUSTOMER_COMPANY_ID CUSTOMER_ID"},
    {"TCountry", "COUNTRY", 8, "COUNTRY_ID"},
    {"TCRS_File", "CRS_FILE", 23, "CRS_FILE_ID"},
    {"TCRSLocation", "CRS_LOCATION", 10, "CRS_LOCATION_ID"},
    {"TCRSLocationEx", "CRS_LOCATION", 11, "CRS_LOCATION_ID"},
    {"TCRSRuleset", "CRS_RULESET", 4, "CRS_RULESET_ID"},
    {"TCRSRulesetMapping", "CRS_RULESET_MAPPING", 6, "CRS_RULESET_MAPPING_ID"},
    {"TCRSRulesetRule", "CRS_RULESET_RULE", 5, "CRS_RULESET_RULE_ID CRS_RULESET_ID"},
    {"TCurrency", "CURRENCY", 11, "CURRENCY_ID"},
    {"TCustomer", "CUSTOMER", 18, "CUSTOMER_ID"},
    {"TCustomerAccount", "CUSTOMER_ACCOUNT", 27, "CUSTOMER_ACCOUNT_ID"},
    {"TCustomerAccountTag", "CUSTOMER_ACCOUNT_TAG", 5, "CUSTOMER_ACCOUNT_ID TAG_NUMBER"},
    {"TCustomerContact", "CUSTOMER_CONTACT", 6, "CUSTOMER_ID CONTACT_COMPANY_ID CONTACT_ID"},
    {"TCustomerGroup", "CUSTOMER_GROUP", 4, "CUSTOMER_GROUP_ID"},
    {"TDashboard", "DASHBOARD", 12, "DASHBOARD_ID"},
    {"TDataFeeder", "DATA_FEEDER", 4, "DATA_FEEDER_ID"},
    {"TDebtorFOPType", "DEBTOR_FOP_TYPE", 10, "DEBTOR_FOP_TYPE_ID"},
    {"TExternalDataSource", "EXTERNAL_DATA_SOURCE", 12, "DATA_SOURCE_ID"},
    {"THotelChain", "HOTEL_CHAIN", 15, "HOTEL_CHAIN_ID"},
    {"THotelStay", "HOTEL_STAY", 18, "HOTEL_STAY_ID"},
    {"THotelStayGuest", "HOTEL_STAY_GUEST", 15, "HOTEL_STAY_ROOM_ID GUEST_NUMBER"},
    {"THotelStayRoom", "HOTEL_STAY_ROOM", 51, "HOTEL_STAY_ROOM_ID"},
    {"THotelSupplierAccount", "HOTEL_SUPPLIER_ACCOUNT", 12, "SUPPLIER_ACCOUNT_ID"},
    {"THotelSupplierProperty", "HOTEL_SUPPLIER_PROPERTY", 4, "SUPPLIER_ACCOUNT_ID CRS_TYPE_ID"},
    {"TImportData", "IMPORT_DATA", 15, "IMPORT_DATA_ID"},
    {"TImportDefinition", "IMPORT_DEFINITION", 25, "IMPORT_DEFINITION_ID"},
    {"TItemCosting", "ITEM_COSTING", 161, "BOOKING_ITEM_ID COSTING_NUMBER"},
    {"TItemCostingFee", "ITEM_COSTING_FEE", 10, "FEE_NUMBER"},
    {"TItemCostingPayment", "ITEM_COSTING_PAYMENT", 21, "BOOKING_ITEM_ID COSTING_NUMBER PAYMENT_NUMBER"},
    {"TItemCostingRefund", "ITEM_COSTING_REFUND", 8, "BOOKING_ITEM_ID COSTING_NUMBER REFUND_NUMBER"},
    {"TJob", "JOB", 8, "JOB_ID"},
    {"TJobQueue", "JOB_QUEUE", 9, "JOB_RUN_ID"},
    {"TJobSchedule", "JOB_SCHEDULE", 14, "JOB_ID JOB_SCHEDULE_ID"},
    {"TLookupProfile", "LOOKUP_PROFILE", 4, "LOOKUP_PROFILE_ID"},
    {"TLookupProfileValue", "LOOKUP_PROFILE_VALUE", 6, "VALUE_ID"},
    {"TMealPlan", "MEAL_PLAN", 5, "MEAL_PLAN_ID"},
    {"TPhone", "PHONE", 11, "PHONE_ID"},
    {"TPlugin", "PLUGIN", 8, "PLUGIN_ID"},
    {"TRailSector", "RAIL_SECTOR", 28, "BOOKING_ITEM_ID RAIL_SECTOR_NUMBER"},
    {"TRailSectorInfo", "RAIL_SECTOR_INFO", 21, "BOOKING_ITEM_ID RAIL_SECTOR_NUMBER COSTING_NUMBER"},
    {"TRailStation", "RAIL_STATION", 7, "RAIL_STATION_ID"},
    {"TRailSupplierAccount", "RAIL_SUPPLIER_ACCOUNT", 5, "SUPPLIER_ACCOUNT_ID"},
    {"TRateType", "RATE_TYPE", 5, "RATE_TYPE_ID"},
    {"TReferenceProfile", "REFERENCE_PROFIlE", 6, "REFERENCE_PROFILE_ID"},
    {"TReferenceProfileField", "REFERENCE_PROFILE_FIELD", 10, "REFERENCE_PROFILE_ID TARGET_FIELD_NUMBER"},
    {"TRoomType", "ROOM_TYPE", 5, "ROOM_TYPE_ID"},
    {"TSavingsProfile", "SAVINGS_PROFILE", 4, "SAVINGS_PROFILE_ID"},
    {"TSavingsProfileRemark", "SAVINGS_PROFILE_REMARK", 6, "SAVINGS_PROFILE_REMARK_ID"},
    {"TSetting", "SETTING", 9, "SETTING_ID"},
    {"TSubmission", "SUBMISSION", 10, "SUBMISSION_ID"},
    {"TSubmissionFile", "SUBMISSION_FILE", 6, "SUBMISSION_ID FILE_NUMBER"},
    {"TSupplier", "SUPPLIER", 16, "SUPPLIER_ID"},
    {"TSupplierAccount", "SUPPLIER_ACCOUNT", 16, "SUPPLIER_ACCOUNT_ID"},
    {"TSupplierContact", "SUPPLIER_CONTACT", 5, "SUPPLIER_ID CONTACT_COMPANY_ID CONTACT_ID"},
    {"TSupplierGroup", "SUPPLIER_GROUP", 5, "SUPPLIER_GROUP_ID"},
    {"TSupplierType", "SUPPLIER_TYPE", 6, "SUPPLIER_TYPE_ID"},
    {"TSystemLog", "SYSTEM_LOG", 13, "SYSTEM_LOG_ID"},
    {"TTicket", "TICKET", 50, "TICKET_ID"},
    {"TTicketTax", "TICKET_TAX", 8, "TICKET_ID TAX_NUMBER"},
    {"TTWSysCRSType", "TWSYS_CRS_TYPE", 3, "CRS_TYPE_ID"},
    {"TTWSysLedgerType", "TWSYS_LEDGER_TYPE", 3, "LEDGER_TYPE_ID"},
    {"TTWSysMerchantType", "TWSYS_MERCHANT_TYPE", 3, "MERCHANT_TYPE_ID"},
    {"TTWSysRailClass", "TWSYS_RAIL_CLASS", 3, "RAIL_CLASS_ID"},
    {"TTWSysRailDirection", "TWSYS_RAIL_DIRECTION", 3, "RAIL_DIRECTION_ID"},
    {"TTWSysRailFare", "TWSYS_RAIL_FARE", 3, "RAIL_FARE_ID"},
    {"TTwSysRailTicketType", "TWSYS_RAIL_TICKET_TYPE", 8, ""},
    {"TTWSysRefSourceField", "TWSYS_REF_SOURCE_FIELD", 2, "SOURCE_FIELD_NUMBER"},
    {"TTWSysRefTargetField", "TWSYS_REF_TARGET_FIELD", 2, "TARGET_FIELD_NUMBER"},
    {"TTwsysWorkstationType", "TWSYS_WORKSTATION_TYPE", 3, "WORKSTATION_TYPE_ID"},
    {"TTWUpdateFile", "TW_UPDATE_FILE", 5, "UPDATE_ID UPDATE_FILE_ID"},
    {"TUserGroup", "USER_GROUP", 4, "USER_GROUP_ID"},
    {"TUserGroupMember", "USER_GROUP_MEMBER", 4, "USER_GROUP_ID USER_PROFILE_COMPANY_ID USER_PROFILE_ID"},
    {"TUserGroupPerm", "USER_GROUP_PERM", 6,
     "PERMISSION_ID PERMISSION_CONTEXT PERMISSION_CONTEXT_COMPANY_ID USER_GROUP_ID"},
    {"TUserLog", "USER_LOG", 12, "USER_LOG_ID"},
    {"TUserProfile", "USER_PROFILE", 14, "USER_PROFILE_ID"},
    {"TUserProfilePerm", "USER_PROFILE_PERM", 6,
     "PERMISSION_ID PERMISSION_CONTEXT PERMISSION_CONTEXT_COMPANY_ID USER_PROFILE_ID"},
    {"TWorkstation", "WORKSTATION", 5, "WORKSTATION_ID"},
};

// A broker that only reads lists.
class ReadingBroker : public TWorkItemBroker {
 public:
  // Registers every work-item class through Register(); the overridden operations do nothing, so
  // only ReadItems is exercised.
  ReadingBroker() { RegisterWorkItemClasses(Register()); }
  void Apply(const std::vector<TWorkItem*>&) override {}
  void Fetch(const std::vector<TWorkItem*>&, bool, bool) override {}
  void MultipleFetch(TWorkItem&, TWorkItemList&, bool) override {}
  void ReadReply(const std::vector<TWorkItem*>&, platform::TStream&) override {}
  void WriteItems(const std::vector<TWorkItem*>&, uint8_t, platform::TStream&) override {}
};

// Finds a class by exact, case-sensitive ClassName among the registered ones; an unknown name
// throws std::runtime_error, which fails the calling test.
const TWorkItemClass& ClassNamed(std::string_view name) {
  for (const TWorkItemClass* cls : RegisteredWorkItemClasses()) {
    if (cls->ClassName == name) return *cls;
  }
  throw std::runtime_error("no class " + std::string(name));
}

std::string Upper(std::string_view text) {
  std::string out(text);
  // toupper gets each byte as unsigned char, since a negative char value is not a valid argument.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Walks the fields in order and skips those that are not prime or are named COMPANY_ID; for
// TAirSector this yields "BOOKING_ITEM_ID AIR_SECTOR_NUMBER".
std::string PrimeColumns(const TWorkItem& item) {
  std::string keys;
  for (int i = 0; i < item.FieldCount(); ++i) {
    const auto& field = item.Field(i);
    if (!field.Prime() || field.Name() == "COMPANY_ID") continue;
    if (!keys.empty()) keys += ' ';
    keys += field.Name();
  }
  return keys;
}

// Gives every field a value of its class that differs from field to field;
// fields of one name (a column listed twice) get the same value.
void FillFields(TWorkItem& item) {
  for (int i = 0; i < item.FieldCount(); ++i) {
    auto& field = item.Field(i);
    // n lies between 1 and 1000 and depends only on the name. With n = 1, an integer becomes
    // 100001, a date-time 46001.25 and a currency raw 12346.
    int n = static_cast<int>(std::hash<std::string>{}(field.Name()) % 1000) + 1;
    if (auto* f = dynamic_cast<TWorkItemIntegerField*>(&field)) {
      f->SetValue(100000 + n);
    } else if (auto* f = dynamic_cast<TWorkItemSmallIntField*>(&field)) {
      f->SetValue(static_cast<int16_t>(n));
    } else if (auto* f = dynamic_cast<TWorkItemStringBaseField*>(&field)) {
      f->SetValue("value " + std::to_string(n));
    } else if (auto* f = dynamic_cast<TWorkItemBooleanField*>(&field)) {
      f->SetValue(n % 2 == 0);
      // The boolean is marked non-null whatever its value, because the round trip expects every
      // filled field to read back non-null.
      f->SetIsNull(false);
    } else if (auto* f = dynamic_cast<TWorkItemDateTimeField*>(&field)) {
      f->SetValue(46000.25 + n);
    } else if (auto* f = dynamic_cast<TWorkItemCurrencyField*>(&field)) {
      f->SetValue(platform::Currency::FromRaw(12345 + n));
    } else if (auto* f = dynamic_cast<TWorkItemFloatField*>(&field)) {
      f->SetValue(n + 0.5);
    } else if (auto* f = dynamic_cast<TWorkItemBlobField*>(&field)) {
      // The explicit length keeps the NUL byte inside the blob, so the round trip has to carry a
      // byte that would end a C string.
      f->SetValue(std::string("blob\0", 5) + std::to_string(n));
    } else {
      // FAIL returns from FillFields, leaving the remaining fields unfilled.
      FAIL() << "field class not filled: " << field.ClassName();
    }
  }
}

TEST(EntityCatalogue, EveryClassMatchesTheCatalogueSummary) {
  // Checking both counts first means a class registered without a summary row fails here.
  ASSERT_EQ(std::size(kExpected), 116u);
  ASSERT_EQ(RegisteredWorkItemClasses().size(), 116u);
  for (const auto& e : kExpected) {
    SCOPED_TRACE(e.className);
    const TWorkItemClass& cls = ClassNamed(e.className);
    auto item = TWorkItem::Create(cls);
    // The item's ClassName matches the registered name, so Create builds that exact class rather
    // than a base.
    EXPECT_EQ(item->ClassName(), e.className);
    EXPECT_EQ(item->GetTableName(), e.table);
    EXPECT_EQ(item->FieldCount(), e.columns);
    EXPECT_EQ(PrimeColumns(*item), e.keys);
  }
}

TEST(EntityCatalogue, EveryClassRoundTripsThroughItsBlock) {
  for (const TWorkItemClass* cls : RegisteredWorkItemClasses()) {
    SCOPED_TRACE(std::string(cls->ClassName));
    auto item = TWorkItem::Create(*cls);
    FillFields(*item);
    item->SetState(2);
    TMemoryStream stream;
    common::ThvStreamInt writer(stream);
    item->SaveToStream(writer, 0);
    // Writer and reader share the stream, so it is rewound before reading.
    stream.SetPosition(0);
    auto read = TWorkItem::Create(*cls);
    common::ThvStreamInt reader(stream);
    read->LoadFromStream(reader);
    // Remaining 0 shows the block is read exactly as far as it was written, and the state 2 set
    // before saving must come back with it.
    EXPECT_EQ(stream.Remaining(), 0);
    EXPECT_EQ(read->State(), 2);
    ASSERT_EQ(read->FieldCount(), item->FieldCount());
    for (int i = 0; i < item->FieldCount(); ++i) {
      const auto& a = item->Field(i);
      // A column listed twice is read into its first field only.
      if (read->FindField(a.Name()) != &read->Field(i)) continue;
      // Every field FillFields touched must come back non-null.
      EXPECT_FALSE(read->Field(i).IsNull()) << a.Name();
      if (const auto* blob = dynamic_cast<const TWorkItemBlobField*>(&a)) {
        // Blob fields never report equal: their contents are compared.
        EXPECT_EQ(dynamic_cast<TWorkItemBlobField&>(read->Field(i)).Value()->Bytes(), blob->Value()->Bytes());
      } else {
        EXPECT_TRUE(read->Field(i).IsEqual(a)) << a.Name();
      }
    }
  }
}

TEST(EntityCatalogue, TaggedListMixingEveryClassDecodes) {
  // Every registered class once, in a letter case the server may use.
  auto classes = RegisteredWorkItemClasses();
  TMemoryStream stream;
  common::ThvStreamInt writer(stream);
  // The list is a variable-integer count, followed by each item's class name and then its block.
  writer.WriteVarInt(static_cast<int64_t>(classes.size()));
  std::vector<std::unique_ptr<TWorkItem>> written;
  for (const TWorkItemClass* cls : classes) {
    auto item = TWorkItem::Create(*cls);
    FillFields(*item);
    // Even positions use the registered name and odd ones its upper-case form, so decoding shows
    // that class names match regardless of letter case.
    writer.WriteString(written.size() % 2 == 0 ? std::string(cls->ClassName) : Upper(cls->ClassName));
    item->SaveToStream(writer, 0);
    written.push_back(std::move(item));
  }
  stream.SetPosition(0);
  ReadingBroker broker;
  TWorkItemList items;
  broker.ReadItems(stream, items);
  // Remaining 0 shows ReadItems consumed the count, every name and every block.
  EXPECT_EQ(stream.Remaining(), 0);
  ASSERT_EQ(items.size(), classes.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Each item comes back as the same class object, in the order it was written.
    EXPECT_EQ(&items[i]->Class(), classes[i]);
    EXPECT_EQ(items[i]->ClassName(), classes[i]->ClassName);
    // Only the last field is compared, which shows each block was read to its end; blob fields are
    // skipped because they never compare equal.
    const auto& last = written[i]->Field(written[i]->FieldCount() - 1);
    if (dynamic_cast<const TWorkItemBlobField*>(&last) == nullptr) {
      EXPECT_TRUE(items[i]->FindField(last.Name())->IsEqual(last)) << classes[i]->ClassName;
    }
  }
  EXPECT_EQ(ClassNamed("TDataFeeder").TableName, "DATA_FEEDER");
}

TEST(EntityCatalogue, UnregisteredBasesAreUnknownToTheRegistry) {
  ReadingBroker broker;
  // None of these names is registered, so a one-item list naming any of them throws
  // EWorkItemBrokerError.
  for (const char* base : {"TTWSysRefField", "TSupplierAccountSubItem", "TPermissionBaseItem"}) {
    TMemoryStream stream;
    common::ThvStreamInt writer(stream);
    writer.WriteVarInt(1);
    writer.WriteString(base);
    writer.WriteVarInt(0);
    stream.SetPosition(0);
    TWorkItemList items;
    EXPECT_THROW(broker.ReadItems(stream, items), EWorkItemBrokerError) << base;
  }
}

std::unique_ptr<TWorkItem> Make(std::string_view className) { return TWorkItem::Create(ClassNamed(className)); }

// Any column whose field derives from TWorkItemStringBaseField can be set this way.
void SetText(TWorkItem& item, std::string_view column, std::string_view value) {
  item.FieldAs<TWorkItemStringBaseField>(column).SetValue(value);
}

TEST(EntityCatalogue, DisplayTexts) {
  auto contact = Make("TContact");
  SetText(*contact, "TITLE", "Mr");
  SetText(*contact, "FIRST_NAME", "  John ");
  // Name parts are trimmed and joined with a comma, and state 4 adds the "Deleted - " prefix for
  // TContact.
  EXPECT_EQ(contact->DisplayText(), "Mr, John");
  contact->SetState(4);
  EXPECT_EQ(contact->DisplayText(), "Deleted - Mr, John");

  auto meal = Make("TMealPlan");
  SetText(*meal, "NAME", "Breakfast");
  // With no MEAL_PLAN_CODE the parentheses still appear, empty.
  EXPECT_EQ(meal->DisplayText(), "() Breakfast");

  auto phone = Make("TPhone");
  SetText(*phone, "NUMBER", "555 0100");
  EXPECT_EQ(phone->DisplayText(), "555 0100");
  SetText(*phone, "COUNTRY_CODE", "44");
  // Once set, the country code goes in front of the number, separated by a blank.
  EXPECT_EQ(phone->DisplayText(), "44 555 0100");

  auto city = Make("TCity");
  SetText(*city, "NAME", "London");
  EXPECT_EQ(city->DisplayText(), "London");
  SetText(*city, "CITY_CODE", "LON");
  // Once set, CITY_CODE goes in parentheses before the name.
  EXPECT_EQ(city->DisplayText(), "(LON) London");

  auto account = Make("TSupplierAccount");
  SetText(*account, "NAME", "Hotels");
  SetText(*account, "SUPPLIER_ACCOUNT_CODE", "H1");
  // The account code follows the name in parentheses.
  EXPECT_EQ(account->DisplayText(), "Hotels (H1)");

  auto plugin = Make("TPlugin");
  SetText(*plugin, "FS_FILENAME", "p.dll");
  SetText(*plugin, "DESCRIPTION", "Export");
  plugin->FieldAs<TWorkItemSmallIntField>("PLUGIN_VERSION").SetValue(3);
  // PLUGIN_VERSION is a small integer, so it is set directly rather than through SetText.
  EXPECT_EQ(plugin->DisplayText(), "p.dll (Export version 3)");

  auto station = Make("TRailStation");
  SetText(*station, "STATION_CODE", "EUS");
  EXPECT_EQ(station->DisplayText(), "EUS");

  auto exportDef = Make("TBookingExportDefinition");
  exportDef->FieldAs<TWorkItemSmallIntField>("BOOKING_EXPORT_TYPE_ID").SetValue(1);
  // A BOOKING_EXPORT_TYPE_ID of 1 shows "Axa"; the later table shows 0 as "ISOS".
  EXPECT_EQ(exportDef->DisplayText(), "Axa");

  auto currency = Make("TCurrency");
  SetText(*currency, "CURRENCY_CODE", "GBP");
  SetText(*currency, "CURRENCY_NAME", "Pound");
  EXPECT_EQ(currency->DisplayText(), "GBP - Pound");

  EXPECT_EQ(Make("TAddress")->DisplayText(), "");
}

TEST(EntityCatalogue, DefaultsAndTheirOverrides) {
  testing::FakeClock clock;
  // The fake clock fixes Now, so CREATED can be compared for equality.
  SetWorkItemClock(&clock);
  auto definition = Make("TImportDefinition");
  definition->ApplyDefaults();
  double created = definition->FieldAs<TWorkItemDateTimeField>("CREATED").Value();
  EXPECT_EQ(created, clock.Now());
  EXPECT_EQ(definition->FieldAs<TWorkItemDateTimeField>("EXPIRES_ON").Value(), created + 1.0);
  EXPECT_EQ(definition->FieldAs<TWorkItemSmallIntField>("EXTERNAL_SYSTEM_ID").Value(), 1);
  EXPECT_EQ(definition->FieldAs<TWorkItemSmallIntField>("DATE_RANGE_TYPE_ID").Value(), 3);

  auto account = Make("TSupplierAccount");
  account->ApplyDefaults();
  EXPECT_EQ(account->FieldAs<TWorkItemDateTimeField>("CREATED").Value(), clock.Now());
  // The clock is cleared before the fake goes out of scope, so nothing later reads a destroyed
  // clock.
  SetWorkItemClock(nullptr);

  for (const char* name : {"THotelStayRoom", "TItemCostingPayment", "TCRS_File"}) {
    auto item = Make(name);
    item->ApplyDefaults();
    EXPECT_TRUE(item->FieldAs<TWorkItemBooleanField>("ENCRYPTED").Value()) << name;
  }

  auto booking = Make("TBooking");
  auto other = Make("TBooking");
  booking->ApplyDefaults();
  other->ApplyDefaults();
  const auto& guid = booking->FieldAs<TWorkItemStringField>("BOOKING_GUID").Value();
  EXPECT_FALSE(guid.empty());
  // Two bookings defaulted one after the other get different BOOKING_GUIDs, so the default is
  // drawn per item.
  EXPECT_NE(guid, other->FieldAs<TWorkItemStringField>("BOOKING_GUID").Value());
  EXPECT_FALSE(booking->FieldAs<TWorkItemBooleanField>("DELETED").Value());
  // DELETED is given a value by ApplyDefaults, not left null.
  EXPECT_FALSE(booking->FieldByName("DELETED").IsNull());

  auto corporate = Make("TCorporate");
  corporate->ApplyDefaults();
  // The "*" column takes its default like any other column.
  EXPECT_EQ(corporate->FieldAs<TWorkItemIntegerField>("*ADMINISTRATORS_GROUP_ID").Value(), -1);
}

TEST(EntityCatalogue, TemporaryKeys) {
  auto address = Make("TAddress");
  address->AssignTempKeys();
  // An Integer last prime column takes a negative key.
  EXPECT_LT(address->FieldAs<TWorkItemIntegerField>("ADDRESS_ID").Value(), 0);

  auto sector = Make("TAirSector");  // the last prime column is a small integer
  sector->AssignTempKeys();
  // Only the last prime column gets a key, so BOOKING_ITEM_ID stays null.
  EXPECT_TRUE(sector->FieldByName("BOOKING_ITEM_ID").IsNull());
  EXPECT_LT(sector->FieldAs<TWorkItemSmallIntField>("AIR_SECTOR_NUMBER").Value(), 0);

  auto phone = Make("TContactPhone");  // an Integer column with a small key
  phone->AssignTempKeys();
  int32_t phoneKey = phone->FieldAs<TWorkItemIntegerField>("PHONE_ID").Value();
  EXPECT_LT(phoneKey, 0);
  // PHONE_ID is an Integer field, but its key stays within the 16-bit range of a small integer.
  EXPECT_GE(phoneKey, -32768);

  auto costing = Make("TItemCosting");
  costing->AssignTempKeys();
  EXPECT_LT(costing->FieldAs<TWorkItemSmallIntField>("COSTING_NUMBER").Value(), 0);
  // TItemCosting is the one class in this test that takes two keys, a small one and a big one.
  EXPECT_LT(costing->FieldAs<TWorkItemIntegerField>("ITEM_COSTING_ID").Value(), 0);

  for (const char* name : {"TBasmaRoute", "TUserGroupPerm", "TAirSectorInfo", "TAirSupplierAccount"}) {
    auto item = Make(name);
    item->AssignTempKeys();
    // These classes take no key at all, so every field stays null.
    for (int i = 0; i < item->FieldCount(); ++i)
      EXPECT_TRUE(item->Field(i).IsNull()) << name << " " << item->Field(i).Name();
  }
}

// The display text of every class that has one, from a few column values and
// the row state; every other class shows nothing, whatever it holds.
TEST(EntityCatalogue, EveryClassShowsItsDisplayText) {
  struct Case {
    const char* className;
    std::vector<std::pair<const char*, const char*>> values;
    int8_t state;
    const char* text;
  };
  // State 4 adds "Deleted - " only for some classes; TBranch, TCurrency and THotelChain show their
  // plain text. TRailStation shows STATION_ALIAS when NAME is empty, and the earlier test shows
  // STATION_CODE when only the code is set.
  const Case cases[] = {
      {"TAirSector", {{"AIR_SECTOR_NUMBER", "2"}}, 4, "Deleted - 2"},
      {"TAirSupplierAccount", {{"AIRLINE_CODE", "BA"}}, 0, "BA"},
      {"TArea", {{"NAME", "South"}, {"AREA_CODE", "S"}}, 4, "Deleted - (S) South"},
      {"TBookingExportDefinition", {{"BOOKING_EXPORT_TYPE_ID", "0"}}, 0, "ISOS"},
      {"TBranch", {{"NAME", "Leeds"}}, 4, "Leeds"},
      {"TCountry", {{"NAME", "France"}}, 0, "France"},
      {"TExternalDataSource", {{"NAME", "Ledger"}}, 0, "Ledger"},
      {"TLookupProfile", {{"NAME", "Cost centres"}}, 0, "Cost centres"},
      {"TSavingsProfile", {{"NAME", "Default"}}, 0, "Default"},
      {"TBranchIdentifier", {{"BRANCH_CODE", "LDS"}}, 0, "LDS"},
      {"TCardSubmissionAccount", {{"CARD_NUMBER", "4111"}, {"CARD_HOLDER_NAME", "A Smith"}}, 0, "4111 (A Smith)"},
      {"TCity", {{"NAME", "Paris"}, {"CITY_CODE", "PAR"}}, 4, "Deleted - (PAR) Paris"},
      {"TContact", {{"SURNAME", "Jones"}}, 0, "Jones"},
      {"TContactEmail", {{"ADDRESS", "a@b.example"}}, 0, "a@b.example"},
      {"TContactPassport", {{"PASSPORT_NUMBER", "P123"}}, 0, "P123"},
      {"TContactVisa", {{"VISA_NUMBER", "V9"}}, 0, "V9"},
      {"TCurrency", {{"CURRENCY_CODE", "EUR"}, {"CURRENCY_NAME", "Euro"}}, 4, "EUR - Euro"},
      {"TCustomer", {{"NAME", "Acme"}}, 4, "Deleted - Acme"},
      {"TSupplier", {{"NAME", "Rail Co"}}, 0, "Rail Co"},
      {"TSupplierGroup", {{"NAME", "Hotels"}}, 4, "Deleted - Hotels"},
      {"TCustomerAccount", {{"NAME", "Acme UK"}}, 0, "Acme UK"},
      {"TCustomerAccount", {{"NAME", "Acme UK"}, {"CUSTOMER_ACCOUNT_CODE", "AC1"}}, 4, "Deleted - Acme UK (AC1)"},
      {"TCustomerAccountTag", {{"TAG", "VIP"}}, 0, "VIP"},
      {"THotelChain", {{"NAME", "Inns"}, {"HOTEL_CHAIN_CODE", "IN"}}, 4, "(IN) Inns"},
      {"TLookupProfileValue", {{"VALUE_DESCRIPTION", "Sales"}}, 0, "Sales"},
      {"TLookupProfileValue", {{"VALUE_DESCRIPTION", "Sales"}, {"VALUE_CODE", "S1"}}, 4, "Deleted - (S1) Sales"},
      {"TMealPlan", {{"NAME", "Half board"}, {"MEAL_PLAN_CODE", "HB"}}, 0, "(HB) Half board"},
      {"TTwSysRailTicketType", {{"NAME", "Open"}}, 0, "() Open"},
      {"TRateType", {{"NAME", "Corporate"}, {"RATE_TYPE_CODE", "COR"}}, 0, "(COR) Corporate"},
      {"TRoomType", {{"NAME", "Double"}, {"ROOM_TYPE_CODE", "DBL"}}, 0, "(DBL) Double"},
      {"TPhone", {{"AREA_CODE", "20"}, {"NUMBER", "7946 0000"}}, 0, "20 7946 0000"},
      {"TPlugin",
       {{"FS_FILENAME", "x.so"}, {"DESCRIPTION", "Feed"}, {"PLUGIN_VERSION", "2"}},
       0,
       "x.so (Feed version 2)"},
      {"TRailStation", {{"NAME", ""}, {"STATION_ALIAS", "Kings X"}, {"STATION_CODE", "KGX"}}, 0, "Kings X"},
      {"TRailStation", {}, 0, ""},
      {"TRailSupplierAccount", {{"TRAIN_OPERATOR_CODE", "GR"}}, 0, "GR"},
      {"TSavingsProfileRemark", {{"REMARK", "Low fare"}}, 0, "Low fare"},
      {"TSavingsProfileRemark", {{"REMARK", "Low fare"}, {"SAVINGS_CODE", "LF"}}, 0, "(LF) Low fare"},
      {"TSupplierAccount", {{"NAME", "Hotels"}}, 4, "Deleted - Hotels"},
      {"TTicket", {{"TICKET_NUMBER", "1251234567890"}}, 0, "1251234567890"},
      {"TUserProfile", {{"USER_NAME", "admin"}}, 0, "admin"},
  };
  std::set<std::string> withText;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    // Every class with a case goes into withText, and the second loop requires every other class
    // to show an empty text, even with all fields filled and state 4.
    withText.insert(c.className);
    auto item = Make(c.className);
    for (const auto& [column, value] : c.values) {
      // Small-integer columns get the case's text through std::stoi; every other listed column is
      // a string.
      if (auto* s = dynamic_cast<TWorkItemSmallIntField*>(&item->FieldByName(column))) {
        s->SetValue(static_cast<int16_t>(std::stoi(value)));
      } else {
        SetText(*item, column, value);
      }
    }
    item->SetState(c.state);
    EXPECT_EQ(item->DisplayText(), c.text);
  }
  for (const TWorkItemClass* cls : RegisteredWorkItemClasses()) {
    if (withText.count(std::string(cls->ClassName)) != 0) continue;
    SCOPED_TRACE(cls->ClassName);
    auto item = TWorkItem::Create(*cls);
    FillFields(*item);
    item->SetState(4);
    EXPECT_EQ(item->DisplayText(), "");
  }
}

// Which columns a fresh item of every registered class gets temporary keys
// in: by rule the last prime column of the summary above (a 32-bit key for an
// Integer column, a 16-bit one for a SmallInt column); the classes below are
// the catalogue's own exceptions.
TEST(EntityCatalogue, EveryClassTakesItsTemporaryKeys) {
  // These 34 names are where the final count comes from: 116 - 34 = 82 classes take keys.
  const std::set<std::string> noKey = {
      // an override that does nothing
      "TAgency", "TBasmaRoute", "TBasmaStationMap", "TBookingLogRecipient", "TBranchContactIdentifier", "TBranchPlugin",
      "TCarRentalInfo", "TCompany", "TCorporate", "TCorporateMember", "TCustomerContact", "THotelSupplierProperty",
      "TTWSysLedgerType", "TTwsysWorkstationType", "TSupplierContact", "TUserGroupPerm", "TUserProfilePerm",
      // no override: the base does nothing
      "TAirSectorInfo", "TAirSupplierAccount", "TBranchContact", "TCompanyDashboard", "THotelSupplierAccount",
      "TTWSysCRSType", "TTWSysMerchantType", "TTWSysRailClass", "TTWSysRailDirection", "TTWSysRailFare",
      "TTwSysRailTicketType", "TTWSysRefSourceField", "TTWSysRefTargetField", "TRailSectorInfo", "TRailSupplierAccount",
      "TReferenceProfileField", "TUserGroupMember"};
  constexpr int32_t kBig = -1001;  // first keys after ResetTempKeys(-1000, -50)
  constexpr int32_t kSmall = -51;
  // TCRSRulesetRule keys its first prime column, not its last. TContactPhone and TRailStation give
  // an Integer column a small key. TItemCosting keys COSTING_NUMBER and also the non-prime
  // ITEM_COSTING_ID.
  const std::map<std::string, std::map<std::string, int32_t>> exceptions = {
      {"TCRSRulesetRule", {{"CRS_RULESET_RULE_ID", kBig}}},
      {"TContactPhone", {{"PHONE_ID", kSmall}}},
      {"TRailStation", {{"RAIL_STATION_ID", kSmall}}},
      {"TItemCosting", {{"COSTING_NUMBER", kSmall}, {"ITEM_COSTING_ID", kBig}}},
  };
  int withKeys = 0;
  for (const auto& e : kExpected) {
    SCOPED_TRACE(e.className);
    std::map<std::string, int32_t> expected;
    if (auto it = exceptions.find(e.className); it != exceptions.end()) {
      expected = it->second;
    } else if (noKey.count(e.className) == 0) {
      std::string keys = e.keys;
      ASSERT_FALSE(keys.empty()) << "a class without keys must be listed as taking none";
      // For a single key, rfind returns npos, and npos + 1 wraps to 0, so the whole string is
      // taken. "BOOKING_ITEM_ID AIR_SECTOR_NUMBER" gives "AIR_SECTOR_NUMBER".
      std::string last = keys.substr(keys.rfind(' ') + 1);
      // The throwaway item only serves to look up the field's type: a small-int field gives
      // kSmall, anything else kBig.
      const bool small = dynamic_cast<TWorkItemSmallIntField*>(&Make(e.className)->FieldByName(last)) != nullptr;
      expected[last] = small ? kSmall : kBig;
    }
    // Resetting before each class makes every class start from the same first keys, since the
    // counters are shared.
    ResetTempKeys(-1000, -50);
    auto item = Make(e.className);
    item->AssignTempKeys();
    std::map<std::string, int32_t> actual;
    for (int i = 0; i < item->FieldCount(); ++i) {
      const auto& field = item->Field(i);
      // Every non-null field is collected, so a value set outside the expected columns shows up as
      // a mismatch.
      if (field.IsNull()) continue;
      if (const auto* f = dynamic_cast<const TWorkItemIntegerField*>(&field)) {
        actual[field.Name()] = f->Value();
      } else if (const auto* s = dynamic_cast<const TWorkItemSmallIntField*>(&field)) {
        actual[field.Name()] = s->Value();
      } else {
        // Only integer and small-int fields are expected to change, and any other field set here
        // is reported by name.
        ADD_FAILURE() << field.Name() << " is set by AssignTempKeys";
      }
    }
    // The maps compare column by column, so a missing key, an extra key or a different value
    // fails.
    EXPECT_EQ(actual, expected);
    if (!expected.empty()) ++withKeys;
  }
  EXPECT_EQ(withKeys, 116 - static_cast<int>(noKey.size()));
  // Restores the default counters that other tests expect from a plain ResetTempKeys().
  ResetTempKeys();
}

TEST(EntityCatalogue, SpecialColumns) {
  auto corporate = Make("TCorporate");
  std::vector<TWorkItemField*> fields;
  // TCorporate has 8 columns in the summary, so 8 - 3 = 5 remain.
  corporate->SelectFields(fields, sfNoVirtual);
  EXPECT_EQ(fields.size(), 5u);  // the three "*" columns left out

  // Each check pins one column-level setting: a select mark, apply-always, no trimming, empty kept
  // as empty, and three specialised field classes.
  EXPECT_TRUE(Make("TCity")->FieldByName("CITY_GROUP_CODE").SelectMark());
  EXPECT_TRUE(Make("THotelStayGuest")->FieldByName("BOOKING_ID").ApplyAlways());
  EXPECT_FALSE(Make("TAirSector")->FieldAs<TWorkItemStringField>("STOPOVER_INDICATOR").Trim());
  EXPECT_FALSE(Make("TTicketTax")->FieldAs<TWorkItemStringField>("TAX_CODE").EmptyIsNull());
  EXPECT_NE(dynamic_cast<TWorkItemMaskedCreditCardStringField*>(
                &Make("THotelStayRoom")->FieldByName("GUARANTEED_CC_NUMBER_ENCRYPTED")),
            nullptr);
  EXPECT_NE(dynamic_cast<TWorkItemEncryptedBlobField*>(&Make("TCRS_File")->FieldByName("FILE_DATA_ENCRYPTED")),
            nullptr);
  EXPECT_NE(dynamic_cast<TWorkItemXMLField*>(&Make("TImportData")->FieldByName("PROCESS_ACTIONS")), nullptr);

  // Own columns before the inherited ones.
  auto source = Make("TTWSysRefSourceField");
  EXPECT_EQ(source->Field(0).Name(), "SOURCE_FIELD_NUMBER");
  EXPECT_EQ(source->Field(1).Name(), "NAME");
  // FindProperty looks fields up by property name, which is spelled differently from the column
  // name.
  EXPECT_NE(source->FindProperty("SourceFieldNumber"), nullptr);
  EXPECT_NE(Make("TAddress")->FindProperty("AddressID"), nullptr);
}

// JoinNameParts trims each part, drops the empty ones, joins the rest with ", " and overwrites
// text, so parts that are all blank leave it empty.
TEST(EntityCatalogue, JoinNameParts) {
  std::string text = "old";
  JoinNameParts(" a ", "", "c", text);
  EXPECT_EQ(text, "a, c");
  JoinNameParts(" ", "", "", text);
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace kestrin::workitems
