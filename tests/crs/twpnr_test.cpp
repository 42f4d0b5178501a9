/*
 * Tests writing and reading the TWPNR document form of a CRS file model, along with the CRS file
 * loading protocol. TTestFile publishes one property of every kind, and Fill gives each property a
 * value that is hard to write exactly. The tests write the file with AsXML, compare the result
 * with a golden fixture or an expected fragment, load that text back through LoadFromStream and
 * write it again to check the round trip. The same LoadFromStream entry also takes raw booking
 * text. That text goes through LoadData and LoadSection, which log each section, keep the sections
 * read before a failure and refuse a second load.
 */
#include "crs/twpnr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "encoding/int_list.h"
#include "crs/crs_file.h"
#include "platform/stream.h"
#include "support/test_support.h"

namespace kestrin::crs {
namespace {

using platform::TMemoryStream;

enum TTestColour : uint8_t { tcRed, tcGreen, tcBlue };
// Holds the names in declaration order so p.Enum can map each name to its value. The test at 305
// shows lookup ignores case ("TCGREEN" reads as tcGreen), and an unknown name leaves the field
// alone.
const TEnumInfo& TestColourInfo() {
  static const TEnumInfo info({"tcRed", "tcGreen", "tcBlue"});
  return info;
}

// A nested persistent object.
class TTestNested : public TPersistent {
  KESTRIN_PERSISTENT(TTestNested, TPersistent) {
    p.String("Code", &TTestNested::code_);
    p.Integer("Count", &TTestNested::count_);
  }

 public:
  std::string code_;
  int32_t count_ = 0;
};

// An object-list item that is a section.
class TTestSection : public TCRSSection {
  KESTRIN_PERSISTENT(TTestSection, TCRSSection) {
    p.String("Text", &TTestSection::text_);
    p.Object("Pax", &TTestSection::pax_);
  }

 public:
  using TCRSSection::TCRSSection;
  // Reads a fixed 3-character field and then the rest of the line as passenger details. For "S1
  // smith/john mr\n", the pax details extract to surname SMITH and forename JOHN. A text of "BAD"
  // throws, which the loading-protocol tests use to make the second section fail.
  void LoadData() override {
    text_ = File().ReadString(3);
    if (text_ == "BAD") throw platform::EConvertError("'BAD' is not a valid integer value");
    pax_.SetUnformatted(File().ReadLine());
    pax_.Extract();
  }
  std::string text_;
  // The pax details are built with their owning section, so they are tied to it from construction.
  TCRSPaxDetails pax_{this};
};

// An object-list item that is no section.
class TTestPlain : public TPersistent {
  KESTRIN_PERSISTENT(TTestPlain, TPersistent) { p.Boolean("Flag", &TTestPlain::flag_); }

 public:
  bool flag_ = false;
};

// One published property of every kind.
class TTestFile : public TCRSFile {
  // Registers one property of each kind. Each registered name is also the element name in the
  // document.
  KESTRIN_PERSISTENT(TTestFile, TCRSFile) {
    p.Integer("AnInteger", &TTestFile::integer_);
    p.Int64("AnInt64", &TTestFile::int64_);
    p.Enum("AnEnum", TestColourInfo(), &TTestFile::colour_);
    p.Boolean("ABoolean", &TTestFile::boolean_);
    p.Char("AChar", &TTestFile::char_);
    p.Char("AnUnsetChar", &TTestFile::unsetChar_);
    p.Set("ASet", &TTestFile::set_);
    p.Float("AFloat", &TTestFile::float_);
    p.Single("ASingle", &TTestFile::single_);
    p.DateTime("ADateTime", &TTestFile::dateTime_);
    p.Currency("ACurrency", &TTestFile::currency_);
    p.String("AString", &TTestFile::string_);
    // Registered through a const method rather than a field, so there is a value to write but no
    // member to load into.
    p.String("ReadOnlyString", &TTestFile::ReadOnlyString);
    p.Record("ARecord");
    p.Object("Nested", &TTestFile::nested_);
    // Fill never sets this pointer, so it stays null and covers an object property with no object.
    p.Object("NoObject", &TTestFile::noObject_);
    p.Object("DepartureDate", &TTestFile::departure_);
    p.Object("Amount", &TTestFile::amount_);
    p.Object("Records", &TTestFile::records_);
    p.Object("Remarks", &TTestFile::remarks_);
    p.Object("Lines", &TTestFile::lines_);
    p.Object("Numbers", &TTestFile::numbers_);
    p.Object("Sections", &TTestFile::sections_);
    p.Object("Others", &TTestFile::others_);
  }

 public:
  using TCRSFile::TCRSFile;
  // Must agree with the type attribute Doc writes ("crsMIR") for the loads below.
  TCRSType GetCRSType() const override { return crsMIR; }
  // Built from the first byte of string_: "A&B..." gives "LOCA", and an empty string_ gives just
  // "LOC", because substr(0, 1) of an empty string is empty.
  std::string GetPNRLocator() const override { return "LOC" + string_.substr(0, 1); }
  TDateTime GetPNRCreationDateTime() const override { return dateTime_; }
  std::string ReadOnlyString() const { return "fixed"; }

  // Loops until the position reaches the size, so each section must consume bytes or fail.
  // Otherwise the loop would never end.
  void LoadData() override {
    while (GetPosition() < GetSize()) {
      Log(4, "Loading Test Section object");
      // LoadSection logs a failure together with this message and rethrows, keeping earlier
      // sections. Items are indexed from 1 in the order they are added, whatever their label.
      LoadSection(std::make_unique<TTestSection>(*this, "T01"), sections_, "Test Section object load failed");
    }
  }

  int32_t integer_ = 0;
  int64_t int64_ = 0;
  TTestColour colour_ = tcRed;
  bool boolean_ = false;
  char char_ = '\0';
  // Left at '\0' by Fill, so the round trip covers an unset character.
  char unsetChar_ = '\0';
  int64_t set_ = 0;
  double float_ = 0;
  float single_ = 0;
  TDateTime dateTime_ = 0;
  platform::Currency currency_;
  std::string string_;
  TTestNested nested_;
  std::unique_ptr<TTestNested> noObject_;
  TCRSDateFieldDDMMM departure_;
  TCRSCurrencyField amount_;
  TCRSDataRecords records_;
  TCRSRemarkExtractList remarks_;
  std::vector<std::string> lines_;
  common::TIntList numbers_;
  // Loading rejects any item class that is not TTestSection (see the TTestPlain case in
  // LoadFailures).
  TCRSTypedSectionList<TTestSection> sections_;
  // Built with the base class info, so it accepts any persistent item, including a TTestSection.
  TPersistentList others_{TPersistent::StaticClassInfo()};

 protected:
  // Only the classes registered here can be named by a "type" attribute when a list loads. Any
  // other name, such as TNope, fails with "Unregistered class".
  void RegisterSections() override {
    RegisterSectionClass<TTestSection>();
    RegisterSectionClass<TTestPlain>();
  }
};

// Chooses values that stress each writer: text that needs escaping, numbers that a double or a
// single cannot hold exactly, and objects with derived state.
void Fill(TTestFile& file) {
  file.integer_ = -42;
  // This is 2^53 + 1, which a double cannot hold, so it only comes back if it is written and read
  // as an integer.
  file.int64_ = 9007199254740993LL;
  file.colour_ = tcBlue;
  file.boolean_ = true;
  file.char_ = '&';
  file.set_ = 5;
  file.float_ = 1.0 / 3.0;
  file.single_ = 0.1f;
  file.dateTime_ = 45000.5;
  // The raw value is scaled by 10000, so 1255000 stands for 125.5. Likewise raw 123456 reads as
  // 12.3456, and raw -1 writes as -0.0001.
  file.currency_ = platform::Currency::FromRaw(1255000);
  // Mixes XML special characters, single-byte accented letters, CRLF and a control byte. The
  // control byte is dropped when written.
  file.string_ = "A&B <x> \"q\" it's \xE9t\xE9\r\nline2\x01";
  file.nested_.code_ = "N1";
  file.nested_.count_ = 7;
  // With the pivot "on or before 10 Jan 2024", the year-less "25DEC" resolves to 25 Dec 2023, as
  // checked after the reload.
  file.departure_.SetPivot(TPivotDirection::OnOrBefore, platform::EncodeDate(2024, 1, 10));
  file.departure_.SetRawStr("25DEC");
  file.amount_.SetRawStr("GBP125.50");
  TCRSDataRecord& record = file.records_.Add();
  record.SetMarker("AB");
  record.SetData("data 1");
  file.remarks_.SetDelimiter('/');
  file.remarks_.SetRemarkDelimiter('-');
  // Splitting on '/' gives three remarks ("A-B", "-C", "D"). In each remark '-' separates the
  // prefix, so the first remark's prefix is "A".
  file.remarks_.SetRawStr("A-B/-C/D");
  file.remarks_.SplitRawStr();
  file.lines_ = {"first", "a<b"};
  file.numbers_.Add(3);
  file.numbers_.Add(-1);
  auto section = std::make_unique<TTestSection>(file, "A02");
  section->text_ = "S1";
  section->pax_.SetUnformatted("smith/john mr");
  section->pax_.Extract();
  file.sections_.Add(std::move(section));
  auto plain = std::make_unique<TTestPlain>();
  plain->flag_ = true;
  file.others_.AppendItem(std::move(plain));
  // The modified date and file name go into the document head, next to the values from the
  // overrides.
  file.SetFileModifiedDateTime(45001.25);
  file.SetFileName("booking.txt");
}

TEST(TWPNR, WritesEveryKindAsTheGoldenDocumentAndReadsItBack) {
  TTestFile file;
  Fill(file);
  std::string written = file.AsXML();
  std::string golden = testing::ReadFixture("twpnr/all_kinds.xml.crlf");
  // Compared byte for byte, including CRLF line ends, so any change to element order, spacing or
  // number format breaks this test.
  EXPECT_EQ(written, golden);

  TTestFile reloaded;
  TMemoryStream stream(golden);
  reloaded.LoadFromStream(stream);
  // Writing the reloaded file must reproduce the fixture exactly, which proves every kind reads
  // back to the value it was written from.
  EXPECT_EQ(reloaded.AsXML(), golden);
  // The control character XML forbids is left out; CR survives as a reference.
  EXPECT_EQ(reloaded.string_, "A&B <x> \"q\" it's \xE9t\xE9\r\nline2");
  EXPECT_EQ(reloaded.char_, '&');
  EXPECT_EQ(reloaded.unsetChar_, '\0');
  EXPECT_EQ(reloaded.set_, 0);  // written empty, so never read
  EXPECT_FLOAT_EQ(reloaded.single_, 0.1f);
  EXPECT_EQ(reloaded.sections_.Items(0).SectionLabel(), "A02");
  EXPECT_EQ(reloaded.sections_.Items(0).SectionItemIndex(), 1);
  EXPECT_EQ(reloaded.sections_.Items(0).pax_.Surname(), "SMITH");
  EXPECT_EQ(reloaded.remarks_.Count(), 3);
  EXPECT_EQ(reloaded.remarks_.Items(0).Prefix(), "A");
  EXPECT_DOUBLE_EQ(reloaded.departure_.AsDate(), platform::EncodeDate(2023, 12, 25));
}

TEST(TWPNR, BaseFileWritesTheFixedHead) {
  struct TBareFile : TCRSFile {
    TCRSType GetCRSType() const override { return crsBSIProtas; }
    std::string GetPNRLocator() const override { return "ABC123"; }
    TDateTime GetPNRCreationDateTime() const override { return 0; }
    void LoadData() override {}
  } file;
  // For a file with no properties, only the head is written: the version, the type name as an
  // attribute and an element, the display string, the locator, the creation date as both a number
  // and day/month/year (0 is 30/12/1899), the modified date and the file name.
  EXPECT_EQ(file.AsXML(),
            "<TWPNR version=\"2\" type=\"crsBSIProtas\"><CRSType>crsBSIProtas</CRSType>\r\n"
            "<CRSTypeStr>BSI/Protas</CRSTypeStr>\r\n<PNRLocator>ABC123</PNRLocator>\r\n"
            "<PNRCreationDateTime><AsDateTime>0</AsDateTime>\r\n<AsDateTimeStr>30/12/1899</AsDateTimeStr>\r\n"
            "</PNRCreationDateTime>\r\n<FileModifiedDateTime>0</FileModifiedDateTime>\r\n"
            "<FileName></FileName>\r\n</TWPNR>");
}

// Wraps a body in a crsMIR root. The version defaults to "2", and the caller may pass another.
std::string Doc(const std::string& body, const std::string& version = "2") {
  return "<TWPNR version=\"" + version + "\" type=\"crsMIR\">" + body + "</TWPNR>";
}

void LoadText(TCRSFile& file, const std::string& text) {
  TMemoryStream stream(text);
  file.LoadFromStream(stream);
}

TEST(TWPNR, NumbersAndCharactersSurviveTheRoundTrip) {
  struct Case {
    double number;
    std::string written;
  };
  // Floats are written with at most 15 significant digits, using an uppercase E with no sign or
  // padding. 1e15 becomes "1E15", but 123456789012345 and 0.00001 stay plain. 2/3 rounds to
  // 0.666666666666667.
  const Case floats[] = {
      {0.5, "0.5"},         {-45000.25, "-45000.25"},
      {1e-7, "1E-7"},       {1.5e20, "1.5E20"},
      {0.00001, "0.00001"}, {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},       {2.0 / 3.0, "0.666666666666667"},
  };
  for (const Case& c : floats) {
    SCOPED_TRACE(c.written);
    TTestFile file;
    file.float_ = c.number;
    const std::string xml = file.AsXML();
    EXPECT_NE(xml.find("<AFloat>" + c.written + "</AFloat>"), std::string::npos);
    TTestFile reloaded;
    LoadText(reloaded, xml);
    EXPECT_EQ(reloaded.AsXML(), xml);
  }

  TTestFile file;
  // Covers the extremes of each integer kind, the smallest currency step, and characters that must
  // be written as references.
  file.integer_ = INT32_MIN;
  file.int64_ = INT64_MIN;
  file.currency_ = platform::Currency::FromRaw(-1);
  file.char_ = '\r';
  file.unsetChar_ = '"';
  const std::string xml = file.AsXML();
  EXPECT_NE(xml.find("<AnInteger>-2147483648</AnInteger>"), std::string::npos);
  EXPECT_NE(xml.find("<AnInt64>-9223372036854775808</AnInt64>"), std::string::npos);
  EXPECT_NE(xml.find("<ACurrency>-0.0001</ACurrency>"), std::string::npos);
  // A carriage return in a character property is written as a numeric reference so that it
  // survives the read.
  EXPECT_NE(xml.find("<AChar>&#13;</AChar>"), std::string::npos);
  EXPECT_NE(xml.find("<AnUnsetChar>&quot;</AnUnsetChar>"), std::string::npos);
  TTestFile reloaded;
  LoadText(reloaded, xml);
  EXPECT_EQ(reloaded.integer_, INT32_MIN);
  EXPECT_EQ(reloaded.int64_, INT64_MIN);
  EXPECT_EQ(reloaded.currency_.raw, -1);
  EXPECT_EQ(reloaded.char_, '\r');
  EXPECT_EQ(reloaded.unsetChar_, '"');
  EXPECT_EQ(reloaded.AsXML(), xml);
}

TEST(TWPNR, EscapesLabelsLinesAndCharactersAndReadsThemBack) {
  struct Case {
    std::string text;     // put in a label, a string-list line and a string
    std::string written;  // as it appears in the document
    std::string label;    // as it appears in the label attribute
    std::string reread;   // as it comes back
  };
  // Each text is placed in an element, a string-list line and a section's label attribute. Tab and
  // LF stay raw in element text but become references in the attribute. NUL and 0x1F are dropped
  // everywhere.
  const Case cases[] = {
      {"A\"<&>", "A&quot;&lt;&amp;&gt;", "A&quot;&lt;&amp;&gt;", "A\"<&>"},
      {"it's", "it's", "it's", "it's"},
      // Characters XML forbids are left out; tab and LF survive an attribute as references.
      {std::string("a\0b\x1F\tc\nd", 8), "ab\tc\nd", "ab&#9;c&#10;d", "ab\tc\nd"},
      {"\xE9\xFF", "\xE9\xFF", "\xE9\xFF", "\xE9\xFF"},  // single-byte text passes unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    TTestFile file;
    file.string_ = c.text;
    file.lines_ = {c.text};
    file.sections_.Add(std::make_unique<TTestSection>(file, c.text));
    const std::string xml = file.AsXML();
    EXPECT_NE(xml.find("<AString>" + c.written + "</AString>"), std::string::npos);
    EXPECT_NE(xml.find("<Lines><String>" + c.written + "</String></Lines>"), std::string::npos);
    EXPECT_NE(xml.find("label=\"" + c.label + "\""), std::string::npos);

    TTestFile reloaded;
    LoadText(reloaded, xml);
    EXPECT_EQ(reloaded.string_, c.reread);
    EXPECT_EQ(reloaded.lines_, std::vector<std::string>{c.reread});
    ASSERT_EQ(reloaded.sections_.Count(), 1);
    EXPECT_EQ(reloaded.sections_.Items(0).SectionLabel(), c.reread);
    EXPECT_EQ(reloaded.AsXML(), xml);
  }
}

TEST(TWPNR, ReadsIdentifiersCharactersAndEmptyElementsAsTheRulesSay) {
  struct Case {
    std::string body;
    std::string version;
    std::function<void(const TTestFile&)> check;
  };
  // The version attribute decides how AChar reads. Version 1 takes "47" as the character code
  // ('/'), while version 2 takes the first character ('4').
  const Case cases[] = {
      {"<ABoolean>true</ABoolean>", "2", [](const TTestFile& f) { EXPECT_TRUE(f.boolean_); }},
      {"<ABoolean>maybe</ABoolean><AnEnum>tcPurple</AnEnum>", "2",
       [](const TTestFile& f) {
         EXPECT_FALSE(f.boolean_);  // unknown identifiers leave the value
         EXPECT_EQ(f.colour_, tcRed);
       }},
      {"<AnEnum>TCGREEN</AnEnum>", "2", [](const TTestFile& f) { EXPECT_EQ(f.colour_, tcGreen); }},
      {"<AChar>47</AChar>", "1", [](const TTestFile& f) { EXPECT_EQ(f.char_, '/'); }},
      {"<AChar>47</AChar>", "2", [](const TTestFile& f) { EXPECT_EQ(f.char_, '4'); }},
      {"<AChar>47</AChar>", "", [](const TTestFile& f) { EXPECT_EQ(f.char_, '/'); }},  // no version: 1
      {"<AString></AString><ASet>6</ASet>", "2",
       [](const TTestFile& f) {
         EXPECT_EQ(f.string_, "keep");
         EXPECT_EQ(f.set_, 6);
       }},
      {"<ADateTime>45000.5</ADateTime><ACurrency>12.3456</ACurrency><AnInt64>-9000000000</AnInt64>", "2",
       [](const TTestFile& f) {
         EXPECT_DOUBLE_EQ(f.dateTime_, 45000.5);
         EXPECT_EQ(f.currency_.raw, 123456);
         EXPECT_EQ(f.int64_, -9000000000LL);
       }},
      {"<Lines><String>x</String><String></String></Lines><Numbers><Integer>5</Integer><Integer>z</Integer>"
       "</Numbers>",
       "2",
       [](const TTestFile& f) {
         EXPECT_EQ(f.lines_, (std::vector<std::string>{"x"}));
         ASSERT_EQ(f.numbers_.Count(), 1);
         EXPECT_EQ(f.numbers_.Items(0), 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body + " v" + c.version);
    TTestFile file;
    // Set before loading so that a case can show which elements leave the value unchanged.
    file.string_ = "keep";
    // An empty version string builds a root with no version attribute.
    std::string doc = c.version.empty() ? "<TWPNR type=\"crsMIR\">" + c.body + "</TWPNR>" : Doc(c.body, c.version);
    LoadText(file, doc);
    c.check(file);
  }
}

// Each body must fail with exactly its message. An empty message marks a body that loads and adds
// one item to Others.
TEST(TWPNR, LoadFailures) {
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {"<Sections><TNope type=\"TNope\" label=\"\"></TNope></Sections>",
       "Unregistered class (TNope) found in TNope while attempting to load"},
      {"<Others><Item type=\"TTestSection\" label=\"X\"></Item></Others>", ""},  // fits any TPersistent list
      {"<Sections><Item type=\"TTestPlain\" label=\"\"></Item></Sections>",
       "Class (TTestPlain) found in Item is not a TTestSection"},
      {"<AnInteger>12x</AnInteger>", "'12x' is not a valid integer value"},
      {"<AString><b>x</b></AString>", "Element does not contain a single text node"},
      {"<ACurrency>1E300</ACurrency>", "'1E300' is not a valid currency value"},
      {"<ASingle>1E39</ASingle>", "'1E39' is beyond the range of a single-precision value"},
      {"<AFloat>INF</AFloat>", "'INF' is not a valid floating point value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    TTestFile file;
    if (c.message.empty()) {
      LoadText(file, Doc(c.body));
      EXPECT_EQ(file.others_.Count(), 1);
      continue;
    }
    try {
      LoadText(file, Doc(c.body));
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A value that is no finite number is written as 0, never as INF or NAN,
// which no document loads back.
TEST(TWPNR, ANumberThatIsNotFiniteIsWrittenAsZero) {
  // NaN and infinity are both written as 0, and reading 0 back gives the same document.
  TTestFile file;
  file.float_ = std::numeric_limits<double>::quiet_NaN();
  file.single_ = std::numeric_limits<float>::infinity();
  const std::string xml = file.AsXML();
  for (const char* element : {"AFloat", "ASingle"})
    EXPECT_NE(xml.find("<" + std::string(element) + ">0</" + element + ">"), std::string::npos) << element;
  TTestFile reloaded;
  LoadText(reloaded, xml);
  EXPECT_EQ(reloaded.AsXML(), xml);
}

// The largest single-precision number, written with 15 digits, lies a little
// above it and still reads back as it.
TEST(TWPNR, TheLargestSingleReadsBack) {
  TTestFile file;
  file.single_ = std::numeric_limits<float>::max();
  const std::string xml = file.AsXML();
  TTestFile reloaded;
  LoadText(reloaded, xml);
  // Compared exactly, so the reader must round this value to the single maximum instead of
  // rejecting it as out of range, as it does with 1E39.
  EXPECT_EQ(reloaded.single_, std::numeric_limits<float>::max());
  EXPECT_EQ(reloaded.AsXML(), xml);
}

TEST(TWPNR, DocumentWithoutTWPNRRootLeavesTheFileEmpty) {
  TTestFile file;
  file.integer_ = 3;
  // A root with another name is ignored entirely, so integer_ keeps its earlier 3.
  LoadTWPNR(file, ParseTWPNR("<Other><AnInteger>5</AnInteger></Other>"));
  EXPECT_EQ(file.integer_, 3);
}

// --- loading protocol --------------------------------------------------------

TEST(CRSFile, FailingSectionLogsBothLinesAndFailsTheFile) {
  std::vector<std::string> lines;
  // The callback receives each log line as a level and a text, collected here as "level text".
  TTestFile file([&](int level, const std::string& text) { lines.push_back(std::to_string(level) + " " + text); });
  // The first line loads one section. The second line reads "BAD" as its text and throws.
  TMemoryStream stream("S1 smith/john mr\nBAD\n");
  EXPECT_THROW(file.LoadFromStream(stream), platform::EConvertError);
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         "4 Loading Test Section object", "4 Loading Test Section object",
                         "4 An exception of type EConvertError has occured with the message: 'BAD' is not a valid "
                         "integer value",
                         "4 Test Section object load failed"));
  ASSERT_EQ(file.sections_.Count(), 1);  // the records before it stay
  EXPECT_EQ(file.sections_.Items(0).pax_.Forename(), "JOHN");
  // Once a load has started, even a failed one, a second load is refused.
  EXPECT_THROW(file.LoadFromStream(stream), ECRSException);
}

TEST(CRSFile, LoadGuardAndFormatErrors) {
  TTestFile file;
  // After the first section, "S2" leaves only 2 bytes for the 3-byte field, so the format error
  // reports the file name, which is empty here.
  TMemoryStream stream("S1 x\nS2");  // the second section ends inside its field
  try {
    file.LoadFromStream(stream);
    ADD_FAILURE() << "no exception";
  } catch (const ECRSFileFormat& e) {
    EXPECT_STREQ(e.what(), "Invalid CRS File Format - \"\"");
  }
  try {
    file.LoadFromStream(stream);
    ADD_FAILURE() << "no exception";
  } catch (const ECRSException& e) {
    EXPECT_STREQ(e.what(), "File already loaded");
  }

  TTestFile shortFile;
  shortFile.SetFileName("f.txt");
  // The 2 bytes cannot fill the first field, so no section is added and the error names "f.txt".
  TMemoryStream tiny("S1");
  try {
    shortFile.LoadFromStream(tiny);
    ADD_FAILURE() << "no exception";
  } catch (const ECRSFileFormat& e) {
    EXPECT_STREQ(e.what(), "Invalid CRS File Format - \"f.txt\"");
    EXPECT_EQ(shortFile.sections_.Count(), 0);
  }
}

TEST(CRSFile, KeepsItsOwnCopyOfTheBytes) {
  TTestFile file;
  {
    // The stream is destroyed at the end of this scope, yet the file can still read its 14 bytes
    // (7 per line) afterwards.
    TMemoryStream stream("S1 a/b\nS2 c/d\n");
    file.LoadFromStream(stream);
  }
  EXPECT_EQ(file.GetSize(), 14);
  file.SetPosition(0);
  EXPECT_EQ(file.ReadTrimmed(3), "S1");
  // Two sections were loaded, so the last one has index 2.
  EXPECT_EQ(file.sections_.Last().SectionItemIndex(), 2);
}

TEST(CRSFile, FileDateFallsBackToTheClock) {
  testing::FakeClock clock(platform::EncodeDateTime(2024, 3, 1, 9, 0, 0, 0));
  // Takes an empty log callback and the fake clock. With no modified date set, GetFileDateTime
  // returns the clock's time, and once one is set it returns that.
  TTestFile file({}, &clock);
  EXPECT_DOUBLE_EQ(file.GetFileDateTime(), platform::EncodeDateTime(2024, 3, 1, 9, 0, 0, 0));
  file.SetFileModifiedDateTime(45000);
  EXPECT_DOUBLE_EQ(file.GetFileDateTime(), 45000);
}

}  // namespace
}  // namespace kestrin::crs
