/*
 * Checks TCRSLocation's stream block against hand-built bytes in both directions, and its mapping
 * between TCRSType values and stored type numbers. The helpers encode each entry as a name, a null
 * flag byte and a zero byte, followed, for a non-null field, by its value and then its old value.
 * ExampleBody puts the state first and the ten columns in field order. Further tests cover a fresh
 * location's flags, defaults and temporary keys, the extended class's extra column, and three
 * sibling classes.
 */
#include "workitems/crs_location_item.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "encoding/hv_stream_int.h"
#include "support/stream_bytes.h"
#include "support/test_support.h"
#include "workitems/auto_key.h"

namespace kestrin::workitems {
namespace {

using platform::TMemoryStream;
using testing::LoadBytes;
using testing::SaveBytes;

// Hand encoders for the expected bytes, independent of ThvStreamInt's writer:
// a variable integer below 128 is tag 2 + one byte.
std::string Small(int v) { return std::string{'\x02', static_cast<char>(v)}; }
// Str writes its length with Small, so it fits only strings shorter than 128 bytes.
std::string Str(const std::string& s) { return Small(static_cast<int>(s.size())) + s; }
// Int writes the 32 bits low byte first: 12 becomes 0C 00 00 00.
std::string Int(int32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return out;
}
// Word writes its 16 bits low byte first.
std::string Word(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// A null entry carries no value bytes after its null flag and zero byte.
std::string Entry(const std::string& name, bool isNull, const std::string& value = {}) {
  return Str(name) + std::string{static_cast<char>(isNull ? 1 : 0), '\0'} + value;
}

// The location cache record of the worked example: state 0, company 7,
// location 12, feeder 3, name A, type 0, source C:\X, destination and mask
// null, action 1, enabled.
std::string ExampleBody() {
  // Each non-null value appears twice, as value and as old value, while ENABLED has a single byte.
  // COMPANY_ID, for example, takes 12 bytes of name, 2 of flags and 8 of integers, 22 in all.
  return Small(0) + Entry("COMPANY_ID", false, Int(7) + Int(7)) + Entry("CRS_LOCATION_ID", false, Int(12) + Int(12)) +
         Entry("DATA_FEEDER_ID", false, Int(3) + Int(3)) + Entry("NAME", false, Str("A") + Str("A")) +
         Entry("CRS_TYPE_ID", false, Word(0) + Word(0)) + Entry("SOURCE_PATH", false, Str("C:\\X") + Str("C:\\X")) +
         Entry("DESTINATION_PATH", true) + Entry("FILE_MASK", true) +
         Entry("AFTER_LOAD_ACTION", false, Word(1) + Word(1)) + Entry("ENABLED", false, std::string{'\x01'});
}

TEST(CRSLocation, WorkedExampleIsReproducedByteForByteAndReadBack) {
  TCRSLocation location;
  // Values as the server would hold them: value and old value equal, no marks.
  location.CompanyID().SetValue(7);
  location.CRSLocationID().SetValue(12);
  location.DataFeederID().SetValue(3);
  location.Name().SetValue("A");
  location.CRSTypeID().SetValue(0);
  location.SourcePath().SetValue("C:\\X");
  location.AfterLoadAction().SetValue(1);
  location.Enabled().SetValue(true);
  // Copying every value into its old value and clearing the modified mark makes the saved entries
  // match ExampleBody, where both halves are equal.
  for (int i = 0; i < location.FieldCount(); ++i) {
    location.Field(i).SyncOldValue();
    location.Field(i).SetModified(false);
  }

  std::string body = ExampleBody();
  // The leading state and the ten entries add up to 207 bytes, and the three bytes in front bring
  // the saved block to 210.
  ASSERT_EQ(body.size(), 207u);
  std::string expected = std::string{'\x03', '\xCF', '\x00'} + body;
  std::string bytes = SaveBytes(location, 0);
  EXPECT_EQ(bytes.size(), 210u);
  EXPECT_EQ(testing::ToHex(bytes), testing::ToHex(expected));

  TCRSLocation back;
  LoadBytes(back, expected);
  EXPECT_EQ(back.State(), 0);
  EXPECT_EQ(back.CompanyID().Value(), 7);
  EXPECT_EQ(back.CompanyID().OldValue(), 7);
  EXPECT_EQ(back.CRSLocationID().Value(), 12);
  EXPECT_EQ(back.DataFeederID().Value(), 3);
  EXPECT_EQ(back.Name().Value(), "A");
  // A type number of 0 is a value, not null, and it maps to crsMIR.
  EXPECT_FALSE(back.CRSTypeID().IsNull());
  EXPECT_EQ(back.CRSTypeID().Value(), 0);
  EXPECT_EQ(back.SourcePath().Value(), "C:\\X");
  EXPECT_TRUE(back.DestinationPath().IsNull());
  EXPECT_TRUE(back.FileMask().IsNull());
  EXPECT_EQ(back.AfterLoadAction().Value(), 1);
  EXPECT_TRUE(back.Enabled().Value());
  for (int i = 0; i < back.FieldCount(); ++i) {
    EXPECT_FALSE(back.Field(i).Modified()) << back.Field(i).Name();
    EXPECT_TRUE(back.Field(i).IsEqual(location.Field(i)) || back.Field(i).IsNull()) << back.Field(i).Name();
  }
  // Saving the loaded item reproduces the same bytes, so nothing is lost or changed on load.
  EXPECT_EQ(SaveBytes(back, 0), expected);
  EXPECT_EQ(back.GetCRSType(), crs::crsMIR);
}

TEST(CRSLocation, CacheFileIsOneBlockReadThroughAFileStream) {
  // The cache file of company 7, location 12: exactly the worked example.
  std::string path = testing::FixturePath("workitems/7_12.dfl");
  std::string expected = std::string{'\x03', '\xCF', '\x00'} + ExampleBody();
  EXPECT_EQ(testing::ReadFixture("workitems/7_12.dfl"), expected);
  platform::TFileStream file(path, platform::FileMode::OpenRead);
  common::ThvStreamInt reader(file);
  TCRSLocation location;
  location.LoadFromStream(reader);
  // Nothing left in the file shows that LoadFromStream reads exactly one block, including the
  // bytes in front.
  EXPECT_EQ(file.Remaining(), 0);
  EXPECT_EQ(location.CompanyID().Value(), 7);
  EXPECT_EQ(location.CRSLocationID().Value(), 12);
  EXPECT_EQ(location.SourcePath().Value(), "C:\\X");
  EXPECT_EQ(SaveBytes(location, 0), testing::ReadFixture("workitems/7_12.dfl"));
}

TEST(CRSLocation, TypeNumbersMapBothWaysAsTabled) {
  struct Row {
    crs::TCRSType type;
    int32_t number;
  };
  const Row forward[] = {{crs::crsMIR, 0},      {crs::crsIUR, 1},       {crs::crsAMD, 2},        {crs::crsMetaIUR, 3},
                         {crs::crsEvolvi, 4},   {crs::crsBSIProtas, 5}, {crs::crsNVMIR, 6},      {crs::crsNVMIRRail, 7},
                         {crs::crsApollo, 9},   {crs::crsEvolvi4, 11},  {crs::crsTrainline, 13}, {crs::crsTBF, 14},
                         {crs::crsEvolvi23, 16}};
  for (const Row& r : forward) EXPECT_EQ(TCRSLocation::CrsTypeToFileCrsType(r.type), r.number) << int(r.type);
  for (const Row& r : forward) {
    crs::TCRSType back = TCRSLocation::FileCrsTypeToCrsType(r.number);
    // Not symmetric: 16 goes back to no type, so such files are typed by content.
    EXPECT_EQ(back, r.number == 16 ? crs::crsNone : r.type) << r.number;
  }
  // Gaps in the numbering, 16, negative numbers and large numbers all map to crsNone.
  for (int32_t n : {8, 10, 12, 15, 16, 17, 18, -1, 1000})
    EXPECT_EQ(TCRSLocation::FileCrsTypeToCrsType(n), crs::crsNone) << n;
}

TEST(CRSLocation, KindsWithoutServerNumberRaise) {
  for (crs::TCRSType t : {crs::crsNone, crs::crsBackOffice}) {
    try {
      // crsNone and crsBackOffice have no number, and the message names the type by its integer
      // value.
      TCRSLocation::CrsTypeToFileCrsType(t);
      FAIL() << "no exception for " << int(t);
    } catch (const ECRSLocationError& e) {
      EXPECT_EQ(std::string(e.what()),
                "TCRSLocation.CrsTypeToFileCrsType: No type conversion from " + std::to_string(int(t)));
    }
  }
}

TEST(CRSLocation, TypeOfTheLocationComesFromItsTypeNumber) {
  TCRSLocation location;
  EXPECT_TRUE(location.CRSTypeID().IsNull());
  EXPECT_EQ(location.GetCRSType(), crs::crsMIR);  // null reads as 0
  location.CRSTypeID().SetValue(16);
  EXPECT_EQ(location.GetCRSType(), crs::crsNone);
  location.CRSTypeID().SetValue(7);
  // 7 maps to crsNVMIRRail, and 8, a gap in the numbering, maps to crsNone, as in the table test.
  EXPECT_EQ(location.GetCRSType(), crs::crsNVMIRRail);
  location.CRSTypeID().SetValue(8);
  EXPECT_EQ(location.GetCRSType(), crs::crsNone);
}

TEST(CRSLocation, FreshLocationIsNullWithDefaultAndTempKey) {
  // ResetTempKeys() restarts the key counter, so the first temporary key is -51, as the later
  // check expects.
  ResetTempKeys();
  TCRSLocation location;
  ASSERT_EQ(location.FieldCount(), 10);
  for (int i = 0; i < location.FieldCount(); ++i) {
    EXPECT_TRUE(location.Field(i).IsNull()) << location.Field(i).Name();
    EXPECT_FALSE(location.Field(i).SelectMark());
    EXPECT_FALSE(location.Field(i).ApplyAlways());
  }
  EXPECT_EQ(location.Field(0).Name(), "COMPANY_ID");
  EXPECT_TRUE(location.CompanyID().Prime());
  EXPECT_TRUE(location.CRSLocationID().Prime());
  EXPECT_FALSE(location.DataFeederID().Prime());
  EXPECT_TRUE(location.Name().Trim());
  EXPECT_TRUE(location.Name().EmptyIsNull());
  EXPECT_TRUE(location.Enabled().HasDefault());
  EXPECT_FALSE(location.Enabled().Default());
  EXPECT_EQ(location.GetTableName(), "CRS_LOCATION");
  EXPECT_EQ(location.DisplayText(), "");

  location.AssignTempKeys();
  EXPECT_EQ(location.CRSLocationID().Value(), -51);
  EXPECT_TRUE(location.CRSLocationID().Modified());
  // ENABLED has a default of false, but it stays null after AssignTempKeys until ApplyDefaults is
  // called.
  EXPECT_TRUE(location.Enabled().IsNull());
  location.ApplyDefaults();
  EXPECT_FALSE(location.Enabled().IsNull());
  EXPECT_FALSE(location.Enabled().Value());
}

// Only CRS_FILE_COMPANY_ID gets a value, so the loop can walk the entries by skipping two bytes
// after each name and reading two integers for that one entry only.
TEST(CRSLocation, ExtendedLocationAddsAnEleventhEntry) {
  TCRSLocationEx location;
  location.CRSFileCompanyID().SetValue(5);
  TMemoryStream stream(SaveBytes(location, 0));
  common::ThvStreamInt reader(stream);
  // Skips the two variable integers in front of the entries; in ExampleBody's layout the second of
  // them is the state.
  reader.ReadVarInt();
  reader.ReadVarInt();
  std::vector<std::string> names;
  while (stream.Remaining() > 0) {
    names.push_back(reader.ReadString());
    bool isNull = reader.ReadByte() != 0;
    reader.ReadByte();
    EXPECT_EQ(isNull, names.back() != "CRS_FILE_COMPANY_ID");
    if (!isNull) {
      EXPECT_EQ(reader.ReadInteger(), 5);
      reader.ReadInteger();
    }
  }
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names.back(), "CRS_FILE_COMPANY_ID");
  EXPECT_EQ(location.GetTableName(), "CRS_LOCATION");
  EXPECT_TRUE(location.InheritsFrom(TCRSLocationClass));
  // Inheritance runs one way: a plain TCRSLocation item is not a TCRSLocationEx.
  EXPECT_FALSE(TWorkItem(TCRSLocationClass).InheritsFrom(TCRSLocationExClass));
}

// After ResetTempKeys, the three items created one after another take -51, -52 and -53, so
// temporary keys come from one counter shared across classes.
TEST(CRSLocation, SiblingsHaveTheirColumnsAndKeys) {
  ResetTempKeys();
  struct Case {
    const TWorkItemClass* cls;
    const char* table;
    std::vector<std::string> columns;
    const char* tempKey;
  };
  const Case cases[] = {
      {&TCRSRulesetClass, "CRS_RULESET", {"CRS_RULESET_ID", "CRS_TYPE_ID", "NAME", "CRS_DEFAULT"}, "CRS_RULESET_ID"},
      {&TCRSRulesetRuleClass,
       "CRS_RULESET_RULE",
       {"CRS_RULESET_RULE_ID", "CRS_RULESET_ID", "RULE_PATH", "RULE_ACTION", "RULE_VALUE"},
       "CRS_RULESET_RULE_ID"},
      {&TCRSRulesetMappingClass,
       "CRS_RULESET_MAPPING",
       {"COMPANY_ID", "CRS_RULESET_MAPPING_ID", "CRS_RULESET_ID", "DATA_FEEDER_ID", "CRS_LOCATION_ID",
        "IGNORE_RULESET"},
       "CRS_RULESET_MAPPING_ID"},
  };
  int32_t expectedKey = -51;
  for (const Case& c : cases) {
    auto item = TWorkItem::Create(*c.cls);
    EXPECT_EQ(item->GetTableName(), c.table);
    ASSERT_EQ(item->FieldCount(), static_cast<int>(c.columns.size()));
    for (int i = 0; i < item->FieldCount(); ++i) EXPECT_EQ(item->Field(i).Name(), c.columns[i]);
    item->AssignTempKeys();
    EXPECT_EQ(item->FieldAs<TWorkItemIntegerField>(c.tempKey).Value(), expectedKey--) << c.table;
  }
}

}  // namespace
}  // namespace kestrin::workitems
