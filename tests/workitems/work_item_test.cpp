/*
 * Tests the work item model: record classes declared as column tables, the fields an item builds
 * from them, per-kind value rules, the byte-block stream format and its failure cases, selection
 * flags, text and XML forms, copying between items, change collection over child trees, temporary
 * keys and GUID text. Items are written with SaveBytes and read back through a ThvStreamInt over a
 * TMemoryStream, so most checks compare a loaded item field by field with the saved one. The
 * fixture installs a fake clock before each test so that now-based defaults can be compared
 * exactly.
 */
#include "workitems/work_item.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "encoding/hv_stream_int.h"
#include "support/stream_bytes.h"
#include "support/test_support.h"
#include "workitems/auto_key.h"
#include "workitems/tw_base_item.h"
#include "workitems/work_item_fields.h"

namespace kestrin::workitems {
namespace {

using platform::EReadError;
using platform::TMemoryStream;
using testing::SaveBytes;
using K = TWorkItemFieldKind;

// A record class with one column of every kind, declared as data.
constexpr TWorkItemColumn kAllKindsColumns[] = {
    {"ROW_ID", K::Integer, "RowID", coPrime},
    {"SMALL", K::SmallInt, "Small", 0, DefaultNumber(0)},
    {"TEXT", K::String, "Text"},
    {"XML", K::XML, "XML"},
    {"CRYPT", K::CryptString, "Crypt"},
    {"MASKED", K::MaskedString, "Masked"},
    {"CARD", K::MaskedCreditCardString, "Card"},
    {"FLAG", K::Boolean, "Flag", 0, DefaultBool(true)},
    {"WHEN", K::DateTime, "When", 0, DefaultNow},
    {"DATA", K::Blob, "Data"},
    {"SEALED", K::EncryptedBlob, "Sealed"},
    {"AMOUNT", K::Currency, "Amount", 0, DefaultNumber(12.5)},
    {"RATE", K::Float, "Rate"},
    {"GUID", K::String, "GUID", 0, DefaultNewGUID},
    {"RAW", K::String, "Raw", coNoTrim | coEmptyNotNull},
    {"MARKED", K::String, "Marked", coSelectMark},
    {"ALWAYS", K::Integer, "Always", coApplyAlways},
};

// Display hook for TAllKinds: starts from the TEXT field's ValueText and wraps it with DeletedText
// when the item's state is 4, which gives "Deleted - Row" in the display-text test.
void AllKindsDisplay(const TWorkItem& item, std::string& text) {
  text = item.FieldByName("TEXT").ValueText();
  if (item.State() == 4) text = TWorkItem::DeletedText(text);
}

// Derives from TTWBaseItemExClass, whose COMPANY_ID ends up as field 0 ahead of the 17 own
// columns, for 18 fields in all. With TempKeys set to LastPrime, only ROW_ID, the last prime
// column, receives a temporary key.
const TWorkItemClass TAllKindsClass{
    .ClassName = "TAllKinds",
    .Base = &TTWBaseItemExClass,
    .TableName = "ALL_KINDS",
    .Columns = kAllKindsColumns,
    .TempKeys = TTempKeys::LastPrime,
    .DisplayTextFn = AllKindsDisplay,
};

// Own columns placed before the inherited ones, and a virtual column.
constexpr TWorkItemColumn kRefColumns[] = {{"NAME", K::String, "Name"}};
// As the field counts in the tests show, NAME is the only field an item of this class gets.
const TWorkItemClass TRefBaseClass{.ClassName = "TRefBase", .Base = &TTWBaseItemClass, .Columns = kRefColumns};
// The kInheritedColumns entry marks where the base class's columns go, so NAME lands between
// SOURCE_FIELD_NUMBER and the column whose name starts with "*", which the item treats as virtual.
constexpr TWorkItemColumn kRefSourceColumns[] = {
    {"SOURCE_FIELD_NUMBER", K::Integer, "SourceFieldNumber", coPrime},
    kInheritedColumns,
    {"*VIRTUAL", K::Integer, "Virtual"},
};
const TWorkItemClass TRefSourceClass{
    .ClassName = "TRefSource", .Base = &TRefBaseClass, .TableName = "REF_SOURCE", .Columns = kRefSourceColumns};

// A prime column with a "*" name, which SelectFields rejects when asked for prime fields while
// excluding virtual ones.
constexpr TWorkItemColumn kBadVirtualColumns[] = {{"*KEY", K::Integer, "Key", coPrime}};
const TWorkItemClass TBadVirtualClass{.ClassName = "TBadVirtual", .Columns = kBadVirtualColumns};

// Turns selected field pointers into names so whole selections can be compared with one EXPECT_EQ.
std::vector<std::string> Names(const std::vector<TWorkItemField*>& fields) {
  std::vector<std::string> names;
  for (auto* f : fields) names.push_back(f->Name());
  return names;
}

// Every test in this fixture gets a fixed current time from clock_.
class WorkItemTest : public ::testing::Test {
 protected:
  void SetUp() override { SetWorkItemClock(&clock_); }
  // The clock is unset after each test because the installed pointer refers to this fixture's own
  // member.
  void TearDown() override { SetWorkItemClock(nullptr); }
  testing::FakeClock clock_{platform::EncodeDateTime(2026, 3, 4, 5, 6, 7, 0)};
};

TEST_F(WorkItemTest, DeclarationBuildsFieldsInBlockOrderWithOptionsAndDefaults) {
  TWorkItem item(TAllKindsClass);
  // 18 is the one inherited COMPANY_ID field plus the 17 declared columns.
  ASSERT_EQ(item.FieldCount(), 18);
  EXPECT_EQ(item.Field(0).Name(), "COMPANY_ID");
  EXPECT_EQ(item.Field(1).Name(), "ROW_ID");
  EXPECT_EQ(item.Field(17).Name(), "ALWAYS");
  EXPECT_EQ(item.FindProperty("CompanyID"), &item.Field(0));
  EXPECT_EQ(item.FindProperty("Rate"), item.FindField("RATE"));
  EXPECT_EQ(item.FindField("rate"), nullptr);  // exact, case-sensitive
  EXPECT_EQ(item.FindField("NOPE"), nullptr);
  EXPECT_THROW(item.FieldByName("NOPE"), EWorkItemError);
  EXPECT_THROW(item.FieldAs<TWorkItemFloatField>("TEXT"), EWorkItemError);

  const char* classes[] = {"TWorkItemIntegerField",      "TWorkItemIntegerField",
                           "TWorkItemSmallIntField",     "TWorkItemStringField",
                           "TWorkItemXMLField",          "TWorkItemCryptStringField",
                           "TWorkItemMaskedStringField", "TWorkItemMaskedCreditCardStringField",
                           "TWorkItemBooleanField",      "TWorkItemDateTimeField",
                           "TWorkItemBlobField",         "TWorkItemEncryptedBlobField",
                           "TWorkItemCurrencyField",     "TWorkItemFloatField"};
  // Only the first 14 fields are checked; COMPANY_ID and ROW_ID both map to the integer field
  // class.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(item.Field(i).ClassName(), classes[i]);

  // RAW was declared with coNoTrim and coEmptyNotNull, which switch both behaviours off.
  auto& raw = item.FieldAs<TWorkItemStringField>("RAW");
  EXPECT_FALSE(raw.Trim());
  EXPECT_FALSE(raw.EmptyIsNull());
  EXPECT_TRUE(item.FieldByName("MARKED").SelectMark());
  EXPECT_TRUE(item.FieldByName("ALWAYS").ApplyAlways());

  // Defaults are set at creation and reach the values only through ApplyDefaults.
  auto& guid = item.FieldAs<TWorkItemStringField>("GUID");
  // A field with a default still starts null; nothing is filled in until ApplyDefaults runs.
  EXPECT_TRUE(guid.HasDefault());
  EXPECT_TRUE(guid.IsNull());
  EXPECT_FALSE(item.FieldByName("TEXT").HasDefault());
  item.ApplyDefaults();
  // 36 is the length of 32 hex digits plus four hyphens.
  EXPECT_EQ(guid.Value().size(), 36u);
  EXPECT_EQ(item.FieldAs<TWorkItemSmallIntField>("SMALL").Value(), 0);
  EXPECT_FALSE(item.FieldByName("SMALL").IsNull());
  EXPECT_TRUE(item.FieldAs<TWorkItemBooleanField>("FLAG").Value());
  EXPECT_EQ(item.FieldAs<TWorkItemDateTimeField>("WHEN").Value(), clock_.Now());
  // The currency default 12.5 is kept as a scaled integer: 12.5 times 10000 gives raw 125000.
  EXPECT_EQ(item.FieldAs<TWorkItemCurrencyField>("AMOUNT").Value().raw, 125000);
  EXPECT_TRUE(item.FieldByName("TEXT").IsNull());
}

TEST_F(WorkItemTest, InheritedColumnsMarkerPlacesBaseColumnsAfterOwn) {
  TWorkItem item(TRefSourceClass);
  ASSERT_EQ(item.FieldCount(), 3);
  EXPECT_EQ(item.Field(0).Name(), "SOURCE_FIELD_NUMBER");
  EXPECT_EQ(item.Field(1).Name(), "NAME");
  EXPECT_TRUE(item.Field(2).IsVirtual());
  EXPECT_EQ(item.GetTableName(), "REF_SOURCE");
  EXPECT_TRUE(item.InheritsFrom(TTWBaseItemClass));
  EXPECT_FALSE(item.InheritsFrom(TTWBaseItemExClass));
}

TEST_F(WorkItemTest, EveryKindRoundTripsThroughTheBlock) {
  TWorkItem item(TAllKindsClass);
  // A non-default state makes the state byte part of what the round trip checks.
  item.SetState(3);
  item.FieldAs<TWorkItemIntegerField>("ROW_ID").SetValue(-7);
  item.FieldAs<TWorkItemSmallIntField>("SMALL").SetValue(-2);
  item.FieldAs<TWorkItemStringField>("TEXT").SetValue("hello");
  // SyncOldValue copies "hello" into the old value before TEXT changes to "world", so the block
  // must carry both values.
  item.FieldAs<TWorkItemStringField>("TEXT").SyncOldValue();
  item.FieldAs<TWorkItemStringField>("TEXT").SetValue("world");
  item.FieldAs<TWorkItemXMLField>("XML").SetValue("<a/>");
  item.FieldAs<TWorkItemCryptStringField>("CRYPT").SetValue("secret");
  item.FieldAs<TWorkItemBooleanField>("FLAG").SetValue(false);
  item.FieldAs<TWorkItemDateTimeField>("WHEN").SetValue(45000.25);
  item.FieldAs<TWorkItemBlobField>("DATA").SetValue(std::string("\0\1\2", 3));
  item.FieldAs<TWorkItemCurrencyField>("AMOUNT").SetValue(platform::Currency::FromRaw(-123456789));
  item.FieldAs<TWorkItemFloatField>("RATE").SetValue(1.25);
  item.FieldAs<TWorkItemStringField>("RAW").SetValue("");
  // DATA keeps its value but loses its Modified mark, showing the mark is stored per field.
  item.FieldByName("DATA").SetModified(false);

  // Flags 0 select every field, null ones included.
  std::string bytes = SaveBytes(item, 0);
  TWorkItem back(TAllKindsClass);
  bool loaded = false;
  // The hook records that it ran and that the sender is the item being loaded.
  back.OnLoaded = [&](TWorkItem& sender) { loaded = &sender == &back; };
  TMemoryStream stream(bytes);
  common::ThvStreamInt reader(stream);
  back.LoadFromStream(reader);
  EXPECT_TRUE(loaded);
  // Nothing left over means the reader consumed exactly the one block.
  EXPECT_EQ(stream.Remaining(), 0);
  EXPECT_EQ(back.State(), 3);
  for (int i = 0; i < item.FieldCount(); ++i) {
    SCOPED_TRACE(item.Field(i).Name());
    EXPECT_EQ(back.Field(i).IsNull(), item.Field(i).IsNull());
    EXPECT_EQ(back.Field(i).Modified(), item.Field(i).Modified());
    EXPECT_EQ(back.Field(i).ValueText(), item.Field(i).ValueText());
  }
  EXPECT_EQ(back.FieldAs<TWorkItemStringField>("TEXT").OldValue(), "hello");
  EXPECT_EQ(back.FieldAs<TWorkItemBlobField>("DATA").Bytes(), std::string("\0\1\2", 3));
  EXPECT_EQ(back.FieldAs<TWorkItemCurrencyField>("AMOUNT").Value().raw, -123456789);
  EXPECT_EQ(back.FieldAs<TWorkItemDateTimeField>("WHEN").Value(), 45000.25);
  EXPECT_FALSE(back.FieldByName("RAW").IsNull());  // empty but EmptyIsNull off
  // Saving the loaded copy gives the same bytes, so no value or mark changes on the way through.
  EXPECT_EQ(SaveBytes(back, 0), bytes);
}

TEST_F(WorkItemTest, StateKeepsItsLowEightBits) {
  TWorkItem item(TRefBaseClass);
  item.SetState(-3);
  std::string bytes = SaveBytes(item, 0);
  // -3 keeps only its low byte, 0xFD, which is 256 - 3; the two bytes before it hold the block
  // length.
  EXPECT_EQ(testing::ToHex(bytes.substr(2, 2)), "02 FD");  // after the block length
  // A state written wider than a byte: the reader keeps the low 8 bits.
  TWorkItem back(TRefBaseClass);
  TMemoryStream stream(testing::Hex("02 03 03 04 01"));
  common::ThvStreamInt reader(stream);
  back.LoadFromStream(reader);
  // The expected 4 is the low eight bits of the wider state value written in this block.
  EXPECT_EQ(back.State(), 4);
}

TEST_F(WorkItemTest, UnknownFieldNameSkipsToTheEndOfItsBlock) {
  // Block 1: state, NAME "x", then an entry the class does not know whose
  // value bytes would read as further entries. Block 2 follows.
  std::string body1 = testing::Hex("02 00") + testing::Hex("02 04") + "NAME" + testing::Hex("00 00 02 01") + "x" +
                      testing::Hex("02 01") + "x" + testing::Hex("02 05") + "BOGUS" + testing::Hex("00 00 02 04") +
                      "NAME" + testing::Hex("00 00 02 01") + "y";
  // The second block only loads correctly if the reader of the first stopped at that block's end.
  std::string body2 = testing::Hex("02 02") + testing::Hex("02 04") + "NAME" + testing::Hex("00 00 02 01") + "z" +
                      testing::Hex("02 01") + "z";
  // Each body is preceded by its length, and this length is what lets the reader jump past BOGUS
  // instead of parsing the NAME entry hidden in its value bytes; that is why NAME stays "x" rather
  // than "y".
  std::string bytes = testing::Hex("02") + static_cast<char>(body1.size()) + body1 + testing::Hex("02") +
                      static_cast<char>(body2.size()) + body2;
  TMemoryStream stream(bytes);
  common::ThvStreamInt reader(stream);
  TWorkItem first(TRefBaseClass), second(TRefBaseClass);
  first.LoadFromStream(reader);
  EXPECT_EQ(first.FieldAs<TWorkItemStringField>("NAME").Value(), "x");
  second.LoadFromStream(reader);
  EXPECT_EQ(second.State(), 2);
  EXPECT_EQ(second.FieldAs<TWorkItemStringField>("NAME").Value(), "z");
  EXPECT_EQ(stream.Remaining(), 0);
}

TEST_F(WorkItemTest, ShortBlocksRaiseTheReadErrorAndKeepWhatWasRead) {
  TWorkItem item(TAllKindsClass);
  item.FieldAs<TWorkItemIntegerField>("ROW_ID").SetValue(99);
  item.FieldAs<TWorkItemStringField>("TEXT").SetValue("abc");
  // sfNotNull writes only the non-null ROW_ID and TEXT, along with the state.
  std::string bytes = SaveBytes(item, sfNotNull);
  // Cut inside the TEXT entry: ROW_ID was read, the rest fails.
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, bytes.size() - 3, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    TWorkItem back(TAllKindsClass);
    TMemoryStream stream(bytes.substr(0, cut));
    common::ThvStreamInt reader(stream);
    EXPECT_THROW(back.LoadFromStream(reader), EReadError);
    // Only the two late cuts are long enough to include the whole ROW_ID entry, whose value must
    // survive the exception.
    if (cut > 30) {
      EXPECT_EQ(back.FieldAs<TWorkItemIntegerField>("ROW_ID").Value(), 99);
    }
  }
  // An entry whose value runs past the block's own length fails too, and
  // never reads into the bytes that follow the block.
  std::string body = testing::Hex("02 00 02 04") + "NAME" + testing::Hex("00 00 02 05") + "ab";
  // NAME's value claims more bytes than body holds, and the bytes after the block must not be used
  // to fill it.
  std::string overrun = testing::Hex("02") + static_cast<char>(body.size()) + body + "cdefghijkl";
  TWorkItem back(TRefBaseClass);
  TMemoryStream stream(overrun);
  common::ThvStreamInt reader(stream);
  EXPECT_THROW(back.LoadFromStream(reader), EReadError);
  // A huge declared length allocates nothing and fails.
  TMemoryStream huge(testing::Hex("04 FF FF FF 7F 02 00"));
  common::ThvStreamInt hugeReader(huge);
  EXPECT_THROW(back.LoadFromStream(hugeReader), EReadError);
}

TEST_F(WorkItemTest, SelectionFlags) {
  TWorkItem item(TAllKindsClass);
  std::vector<TWorkItemField*> list;
  item.SelectFields(list, sfNotNull);
  // Defaults have not been applied, so every field is still null.
  EXPECT_TRUE(list.empty());  // a fresh item has no non-null field

  item.FieldAs<TWorkItemStringField>("TEXT").SetValue("a");
  item.FieldAs<TWorkItemFloatField>("RATE").SetValue(2);
  // RATE now holds a value but is not modified, so sfNotNull picks it and sfModified does not.
  item.FieldByName("RATE").SetModified(false);
  // XML is still null; only its changed-since-load mark is set.
  item.FieldByName("XML").SetChangedSinceLoad(true);
  struct Case {
    uint8_t flags;
    std::vector<std::string> names;
  };
  // Combined flags select the union of the fields each flag matches, listed in field order.
  const Case cases[] = {
      {sfNotNull, {"TEXT", "RATE"}},
      {sfModified, {"TEXT"}},
      {sfPrime, {"COMPANY_ID", "ROW_ID"}},
      {sfSelectMark, {"MARKED"}},
      {sfChangedSinceLoad, {"XML"}},
      {sfApplyAlways, {"ALWAYS"}},
      {sfModified | sfPrime | sfApplyAlways, {"COMPANY_ID", "ROW_ID", "TEXT", "ALWAYS"}},
  };
  for (const Case& c : cases) {
    list.clear();
    item.SelectFields(list, c.flags);
    EXPECT_EQ(Names(list), c.names) << int(c.flags);
  }
  list.clear();
  item.SelectFields(list, 0);
  // A zero flag set selects all 18 fields.
  EXPECT_EQ(list.size(), 18u);

  TWorkItem ref(TRefSourceClass);
  list.clear();
  // sfNoVirtual drops the "*VIRTUAL" column and keeps the other two.
  ref.SelectFields(list, sfNoVirtual);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"SOURCE_FIELD_NUMBER", "NAME"}));
  list.clear();
  ref.SelectFields(list, 0);
  EXPECT_EQ(list.size(), 3u);

  TWorkItem bad(TBadVirtualClass);
  list.clear();
  // The exact message is checked, so the exception is caught by hand rather than with
  // EXPECT_THROW.
  try {
    bad.SelectFields(list, sfNoVirtual | sfPrime);
    FAIL();
  } catch (const EWorkItemError& e) {
    EXPECT_STREQ(e.what(), "The prime field \"*KEY\" must not be defined as virtual.");
  }
}

TEST_F(WorkItemTest, StringSetValueTrimsAndEmptyBecomesNull) {
  TWorkItem item(TAllKindsClass);
  auto& text = item.FieldAs<TWorkItemStringField>("TEXT");
  // Trimming removes leading and trailing spaces as well as the tab.
  text.SetValue("  padded \t");
  EXPECT_EQ(text.Value(), "padded");
  EXPECT_TRUE(text.Modified());
  EXPECT_FALSE(text.IsNull());
  text.SetValue("");
  EXPECT_TRUE(text.IsNull());
  EXPECT_EQ(text.Value(), "");

  auto& raw = item.FieldAs<TWorkItemStringField>("RAW");
  raw.SetValue("  keep ");
  EXPECT_EQ(raw.Value(), "  keep ");
  // Turning Trim on applies it to the value already held.
  raw.SetTrim(true);
  EXPECT_EQ(raw.Value(), "keep");
  raw.SetValue("");
  EXPECT_FALSE(raw.IsNull());
  // Switching EmptyIsNull on makes the value RAW already holds count as null.
  raw.SetEmptyIsNull(true);
  EXPECT_TRUE(raw.IsNull());

  // TEXT is still null from the empty SetValue above; StoreValue fills in the value and old value
  // but leaves that flag.
  text.StoreValue(" stored ");
  EXPECT_EQ(text.Value(), "stored");
  EXPECT_EQ(text.OldValue(), " stored ");
  EXPECT_TRUE(text.IsNull());  // StoreValue leaves nullness alone
}

TEST_F(WorkItemTest, SetValueRulesPerKind) {
  TWorkItem item(TAllKindsClass);
  auto& id = item.FieldAs<TWorkItemIntegerField>("ROW_ID");
  id.SetValue(5);
  id.SetModified(false);
  id.SetValue(5);
  // An equal value on a non-null field leaves the Modified mark unchanged.
  EXPECT_FALSE(id.Modified());  // same value while not null: nothing
  id.SetValue(6);
  EXPECT_TRUE(id.Modified());
  id.SetModified(false);
  // Copying the value into the old value sets the Modified mark again.
  id.SyncOldValue();
  EXPECT_EQ(id.OldValue(), 6);
  EXPECT_TRUE(id.Modified());

  auto& when = item.FieldAs<TWorkItemDateTimeField>("WHEN");
  when.SetValue(1.5);
  // Under the default zero-is-null rule, 0 makes the date-time null.
  when.SetValue(0);
  EXPECT_TRUE(when.IsNull());
  when.SetZeroIsNull(false);
  when.SetValue(0);
  EXPECT_FALSE(when.IsNull());
  // Negative and NaN date-times are null even with zero-is-null switched off.
  when.SetValue(-1);
  EXPECT_TRUE(when.IsNull());
  when.SetValue(std::nan(""));
  EXPECT_TRUE(when.IsNull());

  auto& data = item.FieldAs<TWorkItemBlobField>("DATA");
  data.SetValue("bytes");
  data.SetModified(false);
  data.SetValue("bytes");
  // Setting the same bytes again still counts as a change, and IsEqual fails even when a blob is
  // compared with itself.
  EXPECT_TRUE(data.Modified());  // blobs never compare
  EXPECT_FALSE(data.IsEqual(data));
  data.SetIsNull(true);
  // A null blob reports no value pointer.
  EXPECT_EQ(data.Value(), nullptr);

  // SaveState / RestoreState bring back nullness and value, not the marks.
  auto& rate = item.FieldAs<TWorkItemFloatField>("RATE");
  rate.SetValue(3.5);
  // SaveState keeps the value 3.5 and the non-null state, which RestoreState brings back after
  // SetIsNull(true).
  rate.SaveState();
  rate.SetIsNull(true);
  rate.RestoreState();
  EXPECT_FALSE(rate.IsNull());
  EXPECT_EQ(rate.Value(), 3.5);

  // TrackChanges makes every change also a change since load.
  item.SetTrackChanges(true);
  // With tracking on, an ordinary SetValue also sets ChangedSinceLoad.
  rate.SetValue(4);
  EXPECT_TRUE(rate.ChangedSinceLoad());
}

TEST_F(WorkItemTest, MaskedCreditCardStoresOnlyTheLastFourDigits) {
  TWorkItem unbrokered(TAllKindsClass);  // no context: masked
  auto& card = unbrokered.FieldAs<TWorkItemMaskedCreditCardStringField>("CARD");
  EXPECT_TRUE(card.IsMasked());
  // All but the last four characters become '*': 16 digits give 12 stars followed by 1111.
  card.StoreValue("4111111111111111");
  EXPECT_EQ(card.Value(), "************1111");
  // A four-character value has nothing to hide and is kept as is.
  card.StoreValue("1234");
  EXPECT_EQ(card.Value(), "1234");
}

TEST_F(WorkItemTest, TextConversions) {
  TWorkItem item(TAllKindsClass);
  item.FieldAs<TWorkItemDateTimeField>("WHEN").SetValue(1);  // a null date-time shows ''
  struct Case {
    const char* field;
    const char* in;
    const char* out;
  };
  // Currency text is rounded to four decimal places: 1.23456 gives 1.2346. The two tie cases round
  // to the even digit, 2.5E-4 to 0.0002 and 3.5E-4 to 0.0004. Text that does not parse, such as
  // "abc", gives 0.
  const Case cases[] = {
      {"ROW_ID", " 42 ", "42"},
      {"SMALL", "-32768", "-32768"},
      {"FLAG", "true", "True"},
      {"FLAG", "0", "False"},
      {"RATE", "1.5", "1.5"},
      {"AMOUNT", "1.23456", "1.2346"},
      {"AMOUNT", "abc", "0"},
      {"AMOUNT", "2.5E-4", "0.0002"},
      {"AMOUNT", "3.5E-4", "0.0004"},
      {"WHEN", "04/03/2026 05:06:07", "04/03/2026 05:06:07"},
      {"WHEN", "04/03/2026", "04/03/2026"},
      {"DATA", "raw", "<DATA>"},
      {"TEXT", " t ", "t"},
  };
  // Each case sets the text and reads it back, so both directions of the conversion are checked
  // together.
  for (const Case& c : cases) {
    item.FieldByName(c.field).SetAsText(c.in);
    EXPECT_EQ(item.FieldByName(c.field).GetAsText(), c.out) << c.field << " " << c.in;
  }
  // A blob's text form is only the "<DATA>" placeholder, but the bytes it was given are kept.
  EXPECT_EQ(item.FieldAs<TWorkItemBlobField>("DATA").Bytes(), "raw");
  for (const char* field : {"ROW_ID", "SMALL", "FLAG", "RATE", "WHEN"})
    EXPECT_THROW(item.FieldByName(field).SetAsText("x1"), platform::EConvertError) << field;
  // 40000 is above the small-integer limit of 32767.
  EXPECT_THROW(item.FieldByName("SMALL").SetAsText("40000"), platform::EConvertError);
  EXPECT_TRUE(item.FieldByName("TEXT").IsNull());  // SetAsText leaves nullness alone
  EXPECT_EQ(item.FieldByName("TEXT").ValueText(), "<NULL>");
  auto& when = item.FieldAs<TWorkItemDateTimeField>("WHEN");
  when.SetValue(0.5);
  // The time "00:00" parses to a zero date-time, which shows as empty text.
  when.SetAsText("00:00");
  EXPECT_EQ(when.GetAsText(), "");
}

TEST_F(WorkItemTest, TextFormListsSelectedFields) {
  TWorkItem item(TRefSourceClass);
  item.FieldAs<TWorkItemIntegerField>("SOURCE_FIELD_NUMBER").SetValue(3);
  item.FieldAs<TWorkItemStringField>("NAME").SetValue("a<b");
  std::string text;
  // sfNoVirtual leaves the virtual column out of the text. Each line ends with CRLF, and '<' in a
  // value is escaped as &lt;.
  item.WriteText(sfNoVirtual, text);
  EXPECT_EQ(text,
            "<TABLE name=\"REF_SOURCE\" >\r\n"
            "  <FIELDS>\r\n"
            "    <FIELD name=\"SOURCE_FIELD_NUMBER\" type=\"TWorkItemIntegerField\">3</FIELD>\r\n"
            "    <FIELD name=\"NAME\" type=\"TWorkItemStringField\">a&lt;b</FIELD>\r\n"
            "  </FIELDS>\r\n"
            "</TABLE>\r\n");
  item.FieldByName("NAME").SetIsNull(true);
  // A null field is written as a self-closing element with no value.
  EXPECT_EQ(item.FieldByName("NAME").AsXMLText(), "<FIELD name=\"NAME\" type=\"TWorkItemStringField\"/>");
}

TEST_F(WorkItemTest, AssignCopiesStateAndFieldsAndMarksUnderStateThree) {
  TWorkItem source(TAllKindsClass), target(TAllKindsClass);
  source.SetState(2);
  source.SetHandle(17);
  source.SetCollectMark(3);
  source.FieldAs<TWorkItemIntegerField>("ROW_ID").SetValue(8);
  source.FieldAs<TWorkItemStringField>("TEXT").SetValue("copied");
  source.FieldAs<TWorkItemBlobField>("DATA").SetValue("blob");
  // Assign copies the state, handle and collect mark as well as the field values, blob bytes
  // included.
  target.Assign(source);
  EXPECT_EQ(target.State(), 2);
  EXPECT_EQ(target.Handle(), 17);
  EXPECT_EQ(target.CollectMark(), 3);
  EXPECT_EQ(target.FieldAs<TWorkItemIntegerField>("ROW_ID").Value(), 8);
  EXPECT_EQ(target.FieldAs<TWorkItemStringField>("TEXT").Value(), "copied");
  EXPECT_EQ(target.FieldAs<TWorkItemBlobField>("DATA").Bytes(), "blob");

  TWorkItem marked(TAllKindsClass);
  marked.SetState(3);
  source.FieldByName("TEXT").SetModified(false);
  // With both flags true and the target in state 3, prime fields are not copied. Copied fields
  // come out modified even though the source's TEXT no longer is.
  marked.AssignFields(source, true, true);
  EXPECT_TRUE(marked.FieldByName("ROW_ID").IsNull());  // prime skipped
  EXPECT_TRUE(marked.FieldByName("TEXT").Modified());
  EXPECT_EQ(marked.FieldAs<TWorkItemStringField>("TEXT").Value(), "copied");
}

TEST_F(WorkItemTest, CollectChangesFollowsStateAndChildOrder) {
  auto parent = std::make_unique<TWorkItem>(TAllKindsClass);
  parent->SetState(0);
  // Passing the parent on construction adds each child to that parent's child list, in creation
  // order.
  auto* a = new TWorkItem(TRefBaseClass, parent.get());
  auto* b = new TWorkItem(TAllKindsClass, parent.get());
  auto* c = new TWorkItem(TRefBaseClass, parent.get());
  a->SetState(2);
  b->SetState(3);
  c->SetState(4);
  auto* grandchild = new TWorkItem(TRefBaseClass, c);
  grandchild->SetState(2);
  EXPECT_EQ(parent->ChildCount(), 3);
  EXPECT_EQ(&parent->Child(1), b);
  EXPECT_EQ(c->Parent(), parent.get());

  std::vector<TWorkItem*> list;
  // Only children in states 2, 3 and 4 are listed, in child order; the parent itself is in state
  // 0.
  parent->CollectChanges(list, true);
  // c is deleted without cascading, so its child is not visited.
  EXPECT_EQ(list, (std::vector<TWorkItem*>{a, b, c}));
  list.clear();
  // With false, none of the three changed children is listed.
  parent->CollectChanges(list, false);
  EXPECT_TRUE(list.empty());
  // With collect mark 3, the state-4 child c leaves the list and its state-2 grandchild is visited
  // instead.
  c->SetCollectMark(3);
  list.clear();
  parent->CollectChanges(list, true);
  EXPECT_EQ(list, (std::vector<TWorkItem*>{a, b, grandchild}));

  std::vector<TWorkItem*> refs;
  // b's class derives from TTWBaseItemEx, not from TRefBase, so only a and c are returned.
  parent->ChildrenOfClass(refs, TRefBaseClass);
  EXPECT_EQ(refs, (std::vector<TWorkItem*>{a, c}));
  delete b;  // a freed child leaves its parent
  EXPECT_EQ(parent->ChildCount(), 2);
}

TEST_F(WorkItemTest, ChildClassOrderDecidesTheVisit) {
  static const TWorkItemClass* const order[] = {&TAllKindsClass};
  // The order array is static because the class descriptor keeps a pointer to it. Listing
  // TAllKinds makes b come first, even though a was created earlier.
  static const TWorkItemClass TOrdered{.ClassName = "TOrdered", .Base = &TRefBaseClass, .ChildClassOrder = order};
  TWorkItem parent(TOrdered);
  auto* a = new TWorkItem(TRefBaseClass, &parent);
  auto* b = new TWorkItem(TAllKindsClass, &parent);
  a->SetState(2);
  b->SetState(2);
  std::vector<TWorkItem*> list;
  parent.CollectChanges(list, true);
  EXPECT_EQ(list, (std::vector<TWorkItem*>{b, a}));
}

TEST_F(WorkItemTest, DisplayTextAndTempKeysComeFromTheDeclaration) {
  // The counters are reset so that the first temporary key is -51.
  ResetTempKeys();
  TWorkItem item(TAllKindsClass);
  item.FieldAs<TWorkItemStringField>("TEXT").SetValue("Row");
  EXPECT_EQ(item.DisplayText(), "Row");
  item.SetState(4);
  EXPECT_EQ(item.DisplayText(), "Deleted - Row");
  item.AssignTempKeys();
  // LastPrime gives ROW_ID the key and leaves the other prime field, COMPANY_ID, null.
  EXPECT_EQ(item.FieldAs<TWorkItemIntegerField>("ROW_ID").Value(), -51);
  EXPECT_TRUE(item.FieldByName("COMPANY_ID").IsNull());
  EXPECT_TRUE(item.IsFieldMasked(item.FieldByName("TEXT")));  // no context: masked
}

TEST(TempKeys, CountDownAndWrap) {
  ResetTempKeys();
  // Keys count down from -51, and small keys have their own counter that also starts at -51.
  EXPECT_EQ(NextTempKey(), -51);
  EXPECT_EQ(NextTempKey(), -52);
  EXPECT_EQ(NextTempSmallKey(), -51);
  // The 2,147,483,598th key is the lowest; the next starts over.
  ResetTempKeys(-50 - 2147483597, -50);
  EXPECT_EQ(NextTempKey(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(NextTempKey(), -51);
  ResetTempKeys(-50, std::numeric_limits<int16_t>::min() + 1);
  // The small counter wraps the same way: -32767 is followed by -32768, then -51.
  EXPECT_EQ(NextTempSmallKey(), std::numeric_limits<int16_t>::min());
  EXPECT_EQ(NextTempSmallKey(), -51);
  ResetTempKeys();
}

// 8-4-4-4-12 lower-case hexadecimal digits.
bool IsGUIDShape(const std::string& g) {
  // Checks the 8-4-4-4-12 layout by position: hyphens must sit at indexes 8, 13, 18 and 23, and
  // all other characters must be lower-case hex digits, so upper-case digits fail.
  if (g.size() != 36) return false;
  for (std::size_t i = 0; i < g.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (g[i] >= '0' && g[i] <= '9') || (g[i] >= 'a' && g[i] <= 'f');
    if (hyphen ? g[i] != '-' : !hex) return false;
  }
  return true;
}

TEST(GUIDText, LowerCaseWithHyphensAndUnique) {
  // Shows that the checker rejects text of the wrong length: this one has 40 characters.
  EXPECT_FALSE(IsGUIDShape("0123456789ab-cdef-0123-4567-89abcdef0123"));
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string g = NewGUIDString();
    EXPECT_TRUE(IsGUIDShape(g)) << g;
    seen.insert(g);
  }
  // 100 distinct strings from 100 calls show that no value repeated within the run.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace kestrin::workitems
