// Fixtures with one line damaged: a separator gone, a line cut short, a
// blank too many, a number beyond its field's range. The damaged line is
// read as far as it goes and warned of, naming its record and line; every
// record after it is read as itself; the booking's TWPNR loads back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crs/file_factory.h"
#include "platform/format.h"
#include "platform/stream.h"
#include "readers/all_readers.h"
#include "readers/rail_mir_objects.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using ::testing::ElementsAreArray;

struct TLoad {
  std::unique_ptr<crs::TCRSFile> file;
  std::vector<std::string> warnings;  // the lines logged at the warning level
};

// Loads bytes (a booking text or its TWPNR) as the reader of type; a rail
// MIR file, which the reader table does not submit, by its class.
TLoad LoadAs(const std::string& bytes, crs::TCRSType type) {
  RegisterAllReaders();
  const crs::TCRSFileClass fileClass =
      type == crs::crsNVMIRRail ? [](crs::TCRSLogEvent onLog) -> std::unique_ptr<crs::TCRSFile> {
    return std::make_unique<TNVMIRRailFile>(std::move(onLog));
  }
  : crs::TCrsFileFactoryEx::GetFileClass(type);
  TLoad load;
  load.file = fileClass([&load](int level, const std::string& line) {
    if (level == crs::kCRSWarningLogLevel) load.warnings.push_back(line);
  });
  platform::TMemoryStream stream(bytes);
  load.file->LoadFromStream(stream);
  return load;
}

// A published value by its path from the file: "AIRHeader.PNR",
// "Names[1].GCPassengerNumber" (items counted from 0), "Fares[0].TaxFields.#"
// (the number of items); numbers as TWPNR writes them.
std::string Value(crs::TPersistent& root, const std::string& path) {
  crs::TPersistent* object = &root;
  std::size_t from = 0;
  for (;;) {
    const std::size_t dot = path.find('.', from);
    std::string name = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    int index = -1;
    if (const std::size_t open = name.find('['); open != std::string::npos) {
      index = std::stoi(name.substr(open + 1));
      name.resize(open);
    }
    if (name == "#") {
      auto* collection = dynamic_cast<crs::TPersistentCollection*>(object);
      return collection != nullptr ? std::to_string(collection->ItemCount()) : "no collection";
    }
    const crs::TPropInfo* prop = object->ClassInfo().FindProperty(name);
    if (prop == nullptr) return "no property " + name;
    if (prop->kind == crs::TPropKind::Object) {
      const crs::TObjectRef held = prop->GetObject(*object);
      auto* collection = dynamic_cast<crs::TPersistentCollection*>(held.object);
      const int count = held.list != nullptr ? held.list->Count() : collection != nullptr ? collection->ItemCount() : 0;
      if (index >= count) return "no item " + std::to_string(index) + " of " + name;
      if (index >= 0 && held.list != nullptr) object = &held.list->ItemAt(index);
      else if (index >= 0) object = &collection->ItemAt(index);
      else if (held.list != nullptr && dot == std::string::npos) return std::to_string(count);
      else object = held.object;
      if (object == nullptr || dot == std::string::npos) return "no value";
      from = dot + 1;
      continue;
    }
    switch (prop->kind) {
      case crs::TPropKind::String: return prop->GetString(*object);
      case crs::TPropKind::Char: return std::string(1, static_cast<char>(prop->GetOrdinal(*object)));
      case crs::TPropKind::Float:
      case crs::TPropKind::Single:
      case crs::TPropKind::DateTime: return platform::FloatToStr(prop->GetFloat(*object));
      case crs::TPropKind::Currency: return platform::FloatToStr(prop->GetCurrency(*object).ToDouble());
      default: return std::to_string(prop->GetOrdinal(*object));
    }
  }
}

// The number of records of each published list of the file.
std::map<std::string, int> RecordCounts(crs::TCRSFile& file) {
  std::map<std::string, int> counts;
  for (const crs::TPropInfo* prop : file.ClassInfo().Properties()) {
    if (prop->kind != crs::TPropKind::Object) continue;
    if (const crs::TObjectRef held = prop->GetObject(file); held.list != nullptr)
      counts[prop->name] = held.list->Count();
  }
  return counts;
}

struct TDamagedLine {
  const char* name;
  const char* fixture;
  crs::TCRSType type;
  std::string from, to;  // the damage: the first from becomes to
  std::vector<std::string> warnings;
  // What must be read: values by path (see Value). The locator, the PNR
  // date and the number of records of every list are those of the fixture
  // as it is.
  std::vector<std::pair<std::string, std::string>> values;
};

const TDamagedLine kDamagedLines[] = {
    {"a block header without the separator before its block number",
     "air/full.crlf",
     crs::crsAMD,
     "1A1234567;001001",
     "1A1234567 001001",
     {"\"AIR-BLK\" record at line 1: no \";\" before the end of its line; the record is read up to there"},
     {{"AMDHeader.TerminalID", "1234567 001001"}, {"AMDHeader.BlockNumber", "0"}, {"AIRHeader.PNR", "ABC123"}}},
    {"a name line without its first separator",
     "air/full.crlf",
     crs::crsAMD,
     "I-002;02DOE",
     "I-002 02DOE",
     {"\"I-\" record at line 29: no \";\" before the end of its line; the record is read up to there"},
     {{"Names[1].GCPassengerNumber", "002 02DOE/JANE MRS(C)"},
      {"Names[1].PNRPassengerNumber", "0"},
      {"Names[2].GroupName", "SKI CLUB"},
      {"TicketNumbers[0].TicketNumber", "1234567890"},
      {"FareCommissions[0].FareCommission", "*M*10"}}},
    {"an AIR header line without its separators",
     "air/full.crlf",
     crs::crsAMD,
     "1A0012AB;1ABO1234;LON;A",
     "1A0012AB 1ABO1234 LON A",
     {"\"AMD\" record at line 3: no \";\" before the end of its line; the line is read up to there"},
     {{"AIRHeader.TerminalID", "0012AB 1ABO1234 LON A"},
      {"AIRHeader.BOTerminalID", ""},
      {"AIRHeader.PNR", "ABC123"},
      {"AIRHeader.OrderNumber", "ORD7"}}},
    {"a validating carrier line that ends inside its airline code",
     "air/full.crlf",
     crs::crsAMD,
     "A-BRITISH AIRWAYS;BA 1251",
     "A-BRITISH AIRWAYS;BA",
     {"\"A-\" record at line 5: the line ends inside a field of 3 characters; the record is read up to there"},
     {{"ValidatingCarrier.TicketingAirlineName", "BRITISH AIRWAYS"}, {"ValidatingCarrier.AirlineCode", "BA"}}},
    {"a special service line that ends before its status",
     "air/full.crlf",
     crs::crsAMD,
     "SSR VGML BA  HK1;S2",
     "SSR VGML BA",
     {"\"SSR\" record at line 47: the line ends inside a field of 3 characters; the record is read up to there"},
     {{"SSRs[1].SSRCode", "VGML"}, {"SSRs[1].AirlineCode", "BA"}, {"SSRs[1].StatusCode", ""}}},
    {"a bankers rate beyond the range of its field",
     "air/full.crlf",
     crs::crsAMD,
     ";1.16;0.862;",
     ";1E39;0.862;",
     {"\"K-\" record: BankersSellingBuyingRate1 \"1E39\" is beyond the range of its field; it is read as 0"},
     {{"Fares[0].BankersSellingBuyingRate1", "0"},
      {"Fares[0].BankersSellingBuyingRate2", platform::FloatToStr(static_cast<float>(0.862))}}},
    {"a line of individual taxes with a blank too many",
     "mir/full.mir.crlf",
     crs::crsMIR,
     "IT:   20.00YQ    5.00YR\r\n",
     "IT:   20.00YQ    5.00YR \r\n",
     {"A07 record: the individual taxes on line 18 take 21 characters, not a whole number of taxes of 10"},
     {{"FareValues[0].IndividualTaxes.#", "2"},
      {"FareValues[0].IndividualTaxes[1].TaxAmount", "5"},
      {"FareValues[0].IndividualTaxes[1].TaxID", "YR"},
      {"FareValues[1].TotalAmount", "100"},
      {"FareBasisItems[0].FareBasisCode", "YLOWFARE"}}},
    {"a line of individual taxes short of its last character",
     "mir/full.mir.crlf",
     crs::crsMIR,
     "IT:   20.00YQ    5.00YR\r\n",
     "IT:   20.00YQ    5.00Y\r\n",
     {"A07 record: the individual taxes on line 18 take 19 characters, not a whole number of taxes of 10"},
     {{"FareValues[0].IndividualTaxes.#", "2"},
      {"FareValues[0].IndividualTaxes[1].TaxAmount", "5"},
      {"FareValues[0].IndividualTaxes[1].TaxID", "Y"}}},
    // A record's last line that ends early reads as a line that lost its
    // trailing blanks on the way: its fields beyond the line are blank,
    // without a warning, and the record after it is read.
    {"an air segment line cut short",
     "mir/full.mir.crlf",
     crs::crsMIR,
     "A0401BA125BRITISH AIR 0117Y HK15APR0930 1230 2LHRLONDON       JFKNEW YORK     IYM   O020K777 T5 "
     "0345611COG:BOSBOSTON        1100 CGR:GRP123TK:YJT:07.30\r\n",
     "A0401BA125BRITISH AIR\r\n",
     {},
     {{"AirSegments[0].AirlineName", "BRITISH AIR"},
      {"AirSegments[0].FlightNumber", ""},
      {"AirSegments[1].FlightNumber", "0118"}}},
    {"a header line without its tax columns",
     "mir/full.mir.crlf",
     crs::crsMIR,
     "GBP0000000450002GBP00002500GB00001250UB                              000045000900 TOUR1 \r\n",
     "GBP0000000450002GBP\r\n",
     {"\"T5\" record at line 3: the line ends inside a field of 8 characters; the line is read up to there"},
     {{"MIRHeader.CurrencyCode", "GBP"},
      {"MIRHeader.TourCode", ""},
      {"MIRHeader.PlatingCarrierCode", "125"},
      {"CustomerRemarks[0].CustomerRemark", "PLEASE CALL CLIENT "}}},
    {"a rail passenger line cut short",
     "rail_mir/booking.mir",
     crs::crsNVMIRRail,
     "A02SMITH/ANNA MRS                   TXN        0                           01\n",
     "A02SMITH/ANNA\n",
     {},
     {{"Passengers[1].PaxName.Surname", "SMITH"}, {"Passengers[1].PaxName.Forename", "ANNA"}}},
    {"an IUR header line cut short",
     "iur/booking.crlf",
     crs::crsIUR,
     "AA12MAR1430M0",
     "AA12\r\nM0",
     {"IUR header at line 1: the line ends inside a field of 3 characters; the record is read up to there"},
     {{"IURHeader.Day", "12"}, {"IURHeader.Month", ""}, {"IURHeader.Time", ""}}},
};

TEST(DamagedLines, AreReadAsFarAsTheyGoWarnedOfAndLeaveTheRecordsAfterThem) {
  for (const TDamagedLine& c : kDamagedLines) {
    SCOPED_TRACE(c.name);
    const std::string fixture = testing::ReadFixture(c.fixture);
    ASSERT_NE(fixture.find(c.from), std::string::npos) << c.from;
    std::string damaged = fixture;
    damaged.replace(damaged.find(c.from), c.from.size(), c.to);

    TLoad whole = LoadAs(fixture, c.type);
    EXPECT_THAT(whole.warnings, ::testing::IsEmpty()) << "the fixture as it is";
    TLoad load;
    try {
      load = LoadAs(damaged, c.type);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the damaged fixture does not load: " << e.what();
      continue;
    }
    EXPECT_THAT(load.warnings, ElementsAreArray(c.warnings));
    crs::TCRSFile& file = *load.file;
    EXPECT_EQ(file.GetPNRLocator(), whole.file->GetPNRLocator());
    EXPECT_DOUBLE_EQ(file.GetPNRCreationDateTime(), whole.file->GetPNRCreationDateTime());
    EXPECT_EQ(RecordCounts(file), RecordCounts(*whole.file));
    for (const auto& [path, value] : c.values) EXPECT_EQ(Value(file, path), value) << path;

    // The TWPNR holds numbers only, and reads back as written.
    const std::string twpnr = file.AsXML();
    EXPECT_EQ(twpnr.find(">INF<"), std::string::npos);
    EXPECT_EQ(twpnr.find(">NAN<"), std::string::npos);
    try {
      EXPECT_EQ(LoadAs(twpnr, c.type).file->AsXML(), twpnr);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the TWPNR does not load back: " << e.what();
    }
  }
}

}  // namespace
}  // namespace kestrin::readers
