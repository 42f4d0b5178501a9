#include "crs/layout_loaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "crs/crs_fields.h"
#include "crs/crs_file.h"
#include "crs/twpnr.h"
#include "encoding/int_list.h"
#include "platform/stream.h"
#include "platform/xml_document.h"

// Counts heap allocations, so that a test can show that reading and writing
// properties through the declaration allocates nothing.
namespace {
thread_local long allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// GCC 12 at -O1 and above inlines these into gtest's `new TestClass` and
// warns of a new/free mismatch that is not there: the new above uses malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace kestrin::crs {
namespace {

enum TTestMeal : uint8_t { tmNone, tmVegetarian, tmKosher };
const TEnumInfo& MealInfo() {
  static const TEnumInfo info({"tmNone", "tmVegetarian", "tmKosher"});
  return info;
}

// A record read by every fixed-width kind, with a filler and a raw field.
class TFixedRecord : public TCRSSection {
  KESTRIN_PERSISTENT(TFixedRecord, TCRSSection) {
    using C = TFixedRecord;
    p.String("Code", &C::code_).Fixed(4);
    p.Skip(2);
    p.String("Raw", &C::raw_).FixedRaw(5);
    p.Integer("Count", &C::count_).Fixed(3);
    p.Integer("Seats", &C::seats_).Fixed(2).OrElse("9");
    p.Currency("Amount", &C::amount_).Fixed(8);
    p.Boolean("Smoking", &C::smoking_).Fixed(3);
    p.Char("Status", &C::status_).Fixed(1);
    p.Enum("Meal", MealInfo(), &C::meal_).Fixed(12);
    p.DateTime("When", &C::when_).Fixed(7);
    p.Object("Date", &C::date_).Fixed(6);
  }

 public:
  using TCRSSection::TCRSSection;
  void LoadData() override { LoadFixedLayout(File(), *this); }

  std::string code_, raw_;
  int32_t count_ = -1, seats_ = -1;
  platform::Currency amount_;
  bool smoking_ = false;
  char status_ = '?';
  TTestMeal meal_ = tmNone;
  double when_ = 0;
  TCRSDateFieldYYMMDD date_;
};

class TFixedFile : public TCRSFile {
  KESTRIN_PERSISTENT(TFixedFile, TCRSFile) { p.Object("Records", &TFixedFile::records_); }

 public:
  using TCRSFile::TCRSFile;
  TCRSType GetCRSType() const override { return crsAMD; }
  std::string GetPNRLocator() const override { return "FIX"; }
  TDateTime GetPNRCreationDateTime() const override { return 0; }
  TCRSTypedSectionList<TFixedRecord> records_;

 protected:
  void LoadData() override { LoadSection(std::make_unique<TFixedRecord>(*this, "F1"), records_, ""); }
};

TEST(LayoutLoaders, FixedWidthFieldsReadInDeclarationOrder) {
  struct Case {
    std::string record;
    std::function<void(const TFixedRecord&)> check;
  } cases[] = {
      {std::string("AB12") + "xx" + " a b " + "042" + " 7" + "   12.50" + "YES" + "*" + "TMKOSHER    " + "45000.5" +
           "240315",
       [](const TFixedRecord& r) {
         EXPECT_EQ(r.code_, "AB12");
         EXPECT_EQ(r.raw_, " a b ");  // blanks kept
         EXPECT_EQ(r.count_, 42);
         EXPECT_EQ(r.seats_, 7);
         EXPECT_EQ(r.amount_, platform::Currency::FromRaw(125000));
         EXPECT_TRUE(r.smoking_);
         EXPECT_EQ(r.status_, '*');
         EXPECT_EQ(r.meal_, tmKosher);  // identifiers in any case
         EXPECT_DOUBLE_EQ(r.when_, 45000.5);
         EXPECT_DOUBLE_EQ(r.date_.AsDate(), platform::EncodeDate(2024, 3, 15));
       }},
      // Empty and unreadable numbers are 0, or the OrElse text; "N" is false;
      // an unknown identifier leaves the value.
      {std::string("    ") + "xx" + "     " + "abc" + "  " + "x.y!!!  " + "N  " + " " + "FISH        " + "      ." +
           "240315",
       [](const TFixedRecord& r) {
         EXPECT_EQ(r.code_, "");
         EXPECT_EQ(r.count_, 0);
         EXPECT_EQ(r.seats_, 9);
         EXPECT_EQ(r.amount_, platform::Currency{});
         EXPECT_FALSE(r.smoking_);
         EXPECT_EQ(r.status_, ' ');
         EXPECT_EQ(r.meal_, tmNone);
         EXPECT_DOUBLE_EQ(r.when_, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    ASSERT_EQ(c.record.size(), 53u);
    TFixedFile file;
    platform::TMemoryStream stream(c.record);
    file.LoadFromStream(stream);
    ASSERT_EQ(file.records_.Count(), 1);
    c.check(file.records_.Items(0));
    EXPECT_EQ(file.GetPosition(), file.GetSize());
  }
}

TEST(LayoutLoaders, FixedFieldsOfAHeldTextStopWhereTheTextEnds) {
  TFixedFile file;
  const struct {
    std::string text;
    std::string code, raw;
    int32_t count, seats;
  } cases[] = {
      // The whole record reads as from the booking.
      {std::string("AB12") + "xx" + " a b " + "042" + " 7" + "   12.50", "AB12", " a b ", 42, 7},
      // Cut inside a raw field: what is there, blanks kept; the fields
      // after it read as empty (numbers 0 or their OrElse text).
      {"AB12xx a", "AB12", " a", 0, 9},
      // Cut inside the filler, and nothing at all.
      {"AB1 x", "AB1", "", 0, 9},
      {"", "", "", 0, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TFixedRecord record(file, "F1");
    LoadFixedText(c.text, record);
    EXPECT_EQ(record.code_, c.code);
    EXPECT_EQ(record.raw_, c.raw);
    EXPECT_EQ(record.count_, c.count);
    EXPECT_EQ(record.seats_, c.seats);
  }
}

TEST(LayoutLoaders, ARecordEndingInsideAFieldFailsTheLoad) {
  TFixedFile file;
  platform::TMemoryStream stream("AB12xx a b 042 7  12.50");
  EXPECT_THROW(file.LoadFromStream(stream), ECRSFileFormat);
  EXPECT_EQ(file.records_.Count(), 0);
}

// Values after keys in one record, and an XML element's children, attribute and text.
class TKeyedRecord : public TPersistent {
  KESTRIN_PERSISTENT(TKeyedRecord, TPersistent) {
    using C = TKeyedRecord;
    p.String("Reference", &C::reference_).Key("REF-", 6);
    p.String("Tail", &C::tail_).Key("TL-");
    p.Integer("Pieces", &C::pieces_).Key("PC-", 2);
    p.Currency("Fee", &C::fee_).Key("FEE-", 8).OrElse("0");
  }

 public:
  std::string reference_ = "keep", tail_;
  int32_t pieces_ = -1;
  platform::Currency fee_ = platform::Currency::FromRaw(1);
};

// A record of fields ended by a separator, with a flag, a conditional
// field and skip, a text up to a terminator and the rest of the line.
class TDelimitedRecord : public TCRSSection {
  KESTRIN_PERSISTENT(TDelimitedRecord, TCRSSection) {
    using C = TDelimitedRecord;
    p.String("Name", &C::name_).Field();
    p.Integer("Count", &C::count_).Field();
    p.Char("Mark", &C::mark_).Flag();
    p.Skip(1);
    p.Boolean("Electronic", &C::electronic_).Field().TrueIf("ET");
    p.String("Long", &C::long_).Field().When(+[](const TPersistent& o) { return static_cast<const C&>(o).long_ok_; });
    p.SkipWhen(
        2, +[](const TPersistent& o) { return static_cast<const C&>(o).long_ok_; });
    p.String("Sine", &C::sine_).UpTo("-").KeepBlanks();
    p.Object("Date", &C::date_).Field();
    p.Call(+[](TPersistent& o) { static_cast<C&>(o).calls_.push_back(static_cast<C&>(o).File().GetPosition()); });
    p.String("Tail", &C::tail_).Rest();
  }

 public:
  using TCRSSection::TCRSSection;
  void LoadData() override { LoadDelimitedLayout(File(), *this, ';'); }

  std::string name_, long_, sine_, tail_;
  int32_t count_ = -1;
  char mark_ = '?';
  bool electronic_ = false, long_ok_ = false;
  TCRSDateFieldYYMMDD date_;
  std::vector<int64_t> calls_;  // the position at each run of the Call step
};

class TDelimitedFile : public TCRSFile {
  KESTRIN_PERSISTENT(TDelimitedFile, TCRSFile) { p.Object("Records", &TDelimitedFile::records_); }

 public:
  explicit TDelimitedFile(bool longOk) : longOk_(longOk) {}
  TCRSType GetCRSType() const override { return crsAMD; }
  std::string GetPNRLocator() const override { return "DEL"; }
  TDateTime GetPNRCreationDateTime() const override { return 0; }
  TCRSTypedSectionList<TDelimitedRecord> records_;

 protected:
  void LoadData() override {
    auto record = std::make_unique<TDelimitedRecord>(*this, "D1");
    record->long_ok_ = longOk_;
    LoadSection(std::move(record), records_, "");
  }

 private:
  bool longOk_;
};

TEST(LayoutLoaders, DelimitedFieldsFlagsConditionsAndTheRestOfTheLine) {
  struct Case {
    bool longOk;
    std::string record;
    std::string name, longText, sine, tail;
    int count;
    char mark;
    bool electronic;
  } cases[] = {
      {false, " SMITH ; 12;X;ET; AB -240315;  rest of line \r\nNEXT", "SMITH", "", " AB ", "rest of line", 12, 'X',
       true},
      // The separator in the flag's place gives a blank and is skipped after it.
      {false, "A;x;;E;-240315;", "A", "", "", "", 0, ' ', false},
      // The conditional field and skip are read when the condition holds.
      {true, "A;1;Y;ET;LONG;..S-240315;z", "A", "LONG", "S", "z", 1, 'Y', true},
      // A control character TWPNR cannot carry reads as a blank.
      {false, "A;1;\x01;ET;-240315;", "A", "", "", "", 1, ' ', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    TDelimitedFile file(c.longOk);
    platform::TMemoryStream stream(c.record);
    file.LoadFromStream(stream);
    ASSERT_EQ(file.records_.Count(), 1);
    const TDelimitedRecord& r = file.records_.Items(0);
    EXPECT_EQ(r.name_, c.name);
    EXPECT_EQ(r.count_, c.count);
    EXPECT_EQ(r.mark_, c.mark);
    EXPECT_EQ(r.electronic_, c.electronic);
    EXPECT_EQ(r.long_, c.longText);
    EXPECT_EQ(r.sine_, c.sine);
    EXPECT_DOUBLE_EQ(r.date_.AsDate(), platform::EncodeDate(2024, 3, 15));
    EXPECT_EQ(r.tail_, c.tail);
    // The reader's own step ran once, in its place: just before the rest of the line.
    ASSERT_EQ(r.calls_.size(), 1u);
    EXPECT_EQ(static_cast<std::size_t>(r.calls_[0]), c.record.find("240315;") + 7);
  }
  // A field whose separator never comes fails the load.
  TDelimitedFile file(false);
  platform::TMemoryStream stream("A;1;Y;ET");
  EXPECT_THROW(file.LoadFromStream(stream), ECRSFileFormat);
}

TEST(LayoutLoaders, KeyedFieldsTakeTheTextAfterTheirFirstKey) {
  struct Case {
    std::string record;
    std::string reference, tail;
    int32_t pieces;
    int64_t feeRaw;
  } cases[] = {
      {"X REF-ABC123456 PC- 2 FEE-  12.5   TL- rest of it ", "ABC123", "rest of it", 2, 125000},
      {"PC-3 TL-", "keep", "", 3, 1},           // absent keys leave the value
      {"FEE-n/a PC-7 PC-8", "keep", "", 7, 0},  // the first key counts; OrElse for a bad amount
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    TKeyedRecord record;
    LoadKeyedLayout(c.record, record);
    EXPECT_EQ(record.reference_, c.reference);
    EXPECT_EQ(record.tail_, c.tail);
    EXPECT_EQ(record.pieces_, c.pieces);
    EXPECT_EQ(record.fee_.raw, c.feeRaw);
  }
  TKeyedRecord record;
  try {
    LoadKeyedLayout("PC-x1", record);
    ADD_FAILURE() << "no exception";
  } catch (const platform::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
  }
}

class TXmlRecord : public TPersistent {
  KESTRIN_PERSISTENT(TXmlRecord, TPersistent) {
    using C = TXmlRecord;
    p.String("Code", &C::code_).Attribute("code");
    p.Boolean("Open", &C::open_).Attribute("open");
    p.String("Name", &C::name_).Child("NAME");
    p.Float("Rate", &C::rate_).Child("RATE");
    p.Object("Date", &C::date_).Child("DATE");
  }

 public:
  std::string code_, name_ = "keep";
  bool open_ = false;
  double rate_ = -1;
  TCRSDateFieldYYMMDD date_;
};

TEST(LayoutLoaders, XmlFieldsReadChildrenAttributesAndText) {
  const auto doc = platform::XmlDocument::Parse(
      "<R code=\"C&amp;1\" open=\"TRUE\"><NAME>Caf\xC3\xA9</NAME><RATE>1.25</RATE><DATE>240229</DATE></R>");
  TXmlRecord record;
  LoadXmlLayout(doc.Root(), record);
  EXPECT_EQ(record.code_, "C&1");
  EXPECT_TRUE(record.open_);
  EXPECT_EQ(record.name_, "Caf\xE9");  // single-byte text
  EXPECT_DOUBLE_EQ(record.rate_, 1.25);
  EXPECT_DOUBLE_EQ(record.date_.AsDate(), platform::EncodeDate(2024, 2, 29));

  // Absent children and attributes give empty texts; a number must convert.
  const struct {
    std::string xml;
    std::string message;
  } failures[] = {
      {"<R><RATE>fast</RATE></R>", "'fast' is not a valid floating point value"},
      {"<R open=\"perhaps\"><RATE>1</RATE></R>", "'perhaps' is not a valid Boolean value"},
      {"<R><NAME><b/></NAME></R>", "Element does not contain a single text node"},
      {"<R><RATE>1</RATE><DATE>241399</DATE></R>", ""},  // the date field's own decoder raises
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.xml);
    TXmlRecord bad;
    try {
      LoadXmlLayout(platform::XmlDocument::Parse(f.xml).Root(), bad);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      if (!f.message.empty()) {
        EXPECT_STREQ(e.what(), f.message.c_str());
      }
    }
  }
  TXmlRecord empty;
  LoadXmlLayout(platform::XmlNode(), empty);  // no element: nothing read
  EXPECT_EQ(empty.name_, "keep");
}

class TTextRecord : public TPersistent {
  KESTRIN_PERSISTENT(TTextRecord, TPersistent) {
    p.Integer("Weight", &TTextRecord::weight_).Text();
    p.String("Unit", &TTextRecord::unit_).Attribute("unit");
    p.Boolean("Checked", &TTextRecord::checked_).Attribute("checked");
  }

 public:
  int32_t weight_ = 0;
  std::string unit_;
  bool checked_ = true;
};

TEST(LayoutLoaders, XmlTextOfALeafElementAndAnAbsentBooleanThatLeavesItsValue) {
  TTextRecord record;
  LoadXmlLayout(platform::XmlDocument::Parse("<W unit=\"kg\"> 23 </W>").Root(), record);
  EXPECT_EQ(record.weight_, 23);
  EXPECT_EQ(record.unit_, "kg");
  EXPECT_TRUE(record.checked_);
}

// An object property whose object has no RawStr to take a booking text.
class THolder : public TPersistent {
  KESTRIN_PERSISTENT(THolder, TPersistent) { p.Object("Pax", &THolder::pax_).Child("PAX"); }

 public:
  TCRSPaxDetails pax_;
};

class TPlainHolder : public TPersistent {
  KESTRIN_PERSISTENT(TPlainHolder, TPersistent) { p.Object("Keyed", &TPlainHolder::keyed_).Child("KEYED"); }

 public:
  TKeyedRecord keyed_;
};

TEST(LayoutLoaders, ADecoderTakesItsTextAndAnObjectWithoutRawStrCannot) {
  THolder holder;
  LoadXmlLayout(platform::XmlDocument::Parse("<R><PAX>smith/ann mrs</PAX></R>").Root(), holder);
  EXPECT_EQ(holder.pax_.Unformatted(), "smith/ann mrs");
  EXPECT_EQ(holder.pax_.Surname(), "SMITH");
  TPlainHolder plain;
  EXPECT_THROW(LoadXmlLayout(platform::XmlDocument::Parse("<R><KEYED>a</KEYED></R>").Root(), plain), std::logic_error);
}

// A pair of texts filled through two sources of one object property.
class TStampPart : public TPersistent {
  KESTRIN_PERSISTENT(TStampPart, TPersistent) {
    p.String("Day", &TStampPart::day_);
    p.String("Time", &TStampPart::time_);
  }

 public:
  std::string day_, time_;
};

// A stamp inside a stamp: sources two levels down.
class TNestedStamp : public TPersistent {
  KESTRIN_PERSISTENT(TNestedStamp, TPersistent) {
    p.String("Zone", &TNestedStamp::zone_);
    p.Object("Part", &TNestedStamp::part_);
  }

 public:
  std::string zone_;
  TStampPart part_;
};

class TNestedRecord : public TPersistent {
  KESTRIN_PERSISTENT(TNestedRecord, TPersistent) {
    using C = TNestedRecord;
    p.Object("Stamp", &C::stamp_).Fixed(3).Into("Zone").Fixed(2).Into("Part.Day").Fixed(4).Into("Part.Time");
  }

 public:
  TNestedStamp stamp_;
};

class TBrokenNestedRecord : public TPersistent {
  KESTRIN_PERSISTENT(TBrokenNestedRecord, TPersistent) {
    p.Object("Stamp", &TBrokenNestedRecord::stamp_).Fixed(1).Into("Part.Nothing");
  }

 public:
  TNestedStamp stamp_;
};

// Loads a nested record, then one whose declaration names a property that
// is not there.
class TNestedFile : public TCRSFile {
  KESTRIN_PERSISTENT(TNestedFile, TCRSFile) {}

 public:
  using TCRSFile::TCRSFile;
  TCRSType GetCRSType() const override { return crsMIR; }
  std::string GetPNRLocator() const override { return ""; }
  TDateTime GetPNRCreationDateTime() const override { return 0; }
  TNestedRecord record_;
  TBrokenNestedRecord broken_;

 protected:
  void LoadData() override {
    LoadFixedLayout(*this, record_);
    LoadFixedLayout(*this, broken_);
  }
};

TEST(LayoutLoaders, ASourceReachesAPropertyOfAnObjectTheHeldObjectHolds) {
  TNestedFile file;
  platform::TMemoryStream stream("UTC120930X");
  // A path to a property the object does not have is a fault of the declaration.
  EXPECT_ANY_THROW(file.LoadFromStream(stream));
  EXPECT_EQ(file.record_.stamp_.zone_, "UTC");
  EXPECT_EQ(file.record_.stamp_.part_.day_, "12");
  EXPECT_EQ(file.record_.stamp_.part_.time_, "0930");
}

// Lines read to their end, a skipped line, sources into an object's
// properties, a converted field and a key scan with a value of two parts.
class TLineRecord : public TCRSSection {
  KESTRIN_PERSISTENT(TLineRecord, TCRSSection) {
    using C = TLineRecord;
    p.Object("Stamp", &C::stamp_).FixedRaw(3).Into("Day").Fixed(4).Into("Time");
    p.Integer("Doubled", &C::doubled_).Fixed(2).Convert(+[](TCRSFile&, const C&, std::string_view text) {
      return std::to_string(2 * std::stoi(std::string(text)));
    });
    p.String("Tail", &C::tail_).Rest().KeepBlanks();
    p.SkipLine();
    p.String("Trimmed", &C::trimmed_).Rest();
    p.Object("Name", &C::name_).Fixed(12);
    p.String("Seat", &C::seat_).ScanKey("ST:", 3);
    p.String("Via", &C::via_).ScanKey("VIA:", 3);
    p.Integer("Stops", &C::stops_).AfterKey(1);
    p.Boolean("Smoking", &C::smoking_).ScanKey("S:", 1);
  }

 public:
  using TCRSSection::TCRSSection;
  void LoadData() override {
    LoadFixedLayout(File(), *this);
    LoadKeyScan(File(), *this);
  }
  TStampPart stamp_;
  int32_t doubled_ = 0, stops_ = -1;
  std::string tail_, trimmed_, seat_, via_ = "none";
  bool smoking_ = false;
  TCRSPaxDetails name_;
};

class TLineFile : public TCRSFile {
  KESTRIN_PERSISTENT(TLineFile, TCRSFile) { p.Object("Records", &TLineFile::records_); }

 public:
  using TCRSFile::TCRSFile;
  TCRSType GetCRSType() const override { return crsMIR; }
  std::string GetPNRLocator() const override { return ""; }
  TDateTime GetPNRCreationDateTime() const override { return 0; }
  TCRSTypedSectionList<TLineRecord> records_;

 protected:
  void LoadData() override {
    while (GetPosition() < GetSize()) LoadSection(std::make_unique<TLineRecord>(*this, ""), records_, "");
  }
};

TEST(LayoutLoaders, LinesKeyScansAndSourcesIntoHeldObjects) {
  struct Case {
    std::string text;
    std::string tail, trimmed, seat, via;
    int32_t stops;
    bool smoking;
  } cases[] = {
      {"MO 123021 tail \r\nskipped\r\n  kept well beyond a short string  \r\nSMITH/JOHN MST:12AVIA:LHR2S:Y\r\n",
       " tail ", "kept well beyond a short string", "12A", "LHR", 2, true},
      // LF-only and CR-only line ends read the same.
      {"MO 123021 tail \nskipped\n  kept well beyond a short string  \nSMITH/JOHN MST:12AVIA:LHR2S:Y\n", " tail ",
       "kept well beyond a short string", "12A", "LHR", 2, true},
      {"MO 123021 tail \rskipped\r  kept well beyond a short string  \rSMITH/JOHN MST:12AVIA:LHR2S:Y\r", " tail ",
       "kept well beyond a short string", "12A", "LHR", 2, true},
      // Nothing after an unrecognised character; a text that ends without a
      // line end ends the scan.
      {"MO 123021\n\n\nSMITH/JOHN MS:YXST:12A", "", "", "", "none", -1, true},
      // A line end right after the fixed part: no items, the next line is not scanned.
      {"MO 123021\n\n\nSMITH/JOHN M\nST:12A\n", "", "", "", "none", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TLineFile file;
    platform::TMemoryStream stream(c.text);
    try {
      file.LoadFromStream(stream);
    } catch (const ECRSFileFormat&) {
      // The last case's second line is a record of its own, too short.
      EXPECT_FALSE(c.smoking);
    }
    ASSERT_GE(file.records_.Count(), 1);
    const TLineRecord& r = file.records_.Items(0);
    EXPECT_EQ(r.stamp_.day_, "MO ");
    EXPECT_EQ(r.stamp_.time_, "1230");
    EXPECT_EQ(r.doubled_, 42);
    EXPECT_EQ(r.tail_, c.tail);
    EXPECT_EQ(r.trimmed_, c.trimmed);
    EXPECT_EQ(r.name_.Surname(), "SMITH");
    EXPECT_EQ(r.seat_, c.seat);
    EXPECT_EQ(r.via_, c.via);
    EXPECT_EQ(r.stops_, c.stops);
    EXPECT_EQ(r.smoking_, c.smoking);
  }
}

// Reads one key at the position and keeps what follows.
class TKeyAtFile : public TCRSFile {
  KESTRIN_PERSISTENT(TKeyAtFile, TCRSFile) {}

 public:
  using TCRSFile::TCRSFile;
  TCRSType GetCRSType() const override { return crsMIR; }
  std::string GetPNRLocator() const override { return ""; }
  TDateTime GetPNRCreationDateTime() const override { return 0; }
  TLineRecord record_{*this, ""};
  bool found_ = false;
  int64_t after_ = -1;

 protected:
  void LoadData() override {
    found_ = LoadKeyAt(*this, record_, "VIA:");
    after_ = GetPosition();
  }
  // Looking for the key is what the file reads, found or not.
  std::string UnreadBookingReason() const override { return {}; }
};

TEST(LayoutLoaders, AKeyAtThePositionIsReadOnlyWhenItIsThere) {
  struct Case {
    std::string text;
    bool found;
    int64_t after;
    std::string via;
  } cases[] = {
      {"VIA:LHR2!", true, 8, "LHR"},
      {"VIA LHR2", false, 0, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TKeyAtFile file;
    platform::TMemoryStream stream(c.text);
    file.LoadFromStream(stream);
    EXPECT_EQ(file.found_, c.found);
    EXPECT_EQ(file.after_, c.after);
    EXPECT_EQ(file.record_.via_, c.via);
  }
  TKeyAtFile file;
  platform::TMemoryStream cut("VIA:LH");
  EXPECT_THROW(file.LoadFromStream(cut), ECRSFileFormat);
}

// A base whose second property a derived record reads after its own field.
class TOrderBase : public TCRSSection {
  KESTRIN_PERSISTENT(TOrderBase, TCRSSection) {
    p.String("First", &TOrderBase::first_).Fixed(2);
    p.String("Late", &TOrderBase::late_);
  }

 public:
  using TCRSSection::TCRSSection;
  void LoadData() override { LoadFixedLayout(File(), *this); }
  std::string first_, late_;
};

class TOrderRecord : public TOrderBase {
  KESTRIN_PERSISTENT(TOrderRecord, TOrderBase) {
    p.String("Own", &TOrderRecord::own_).Fixed(3);
    p.Inherited("Late").Fixed(4);
  }

 public:
  using TOrderBase::TOrderBase;
  std::string own_;
};

class TOrderFile : public TCRSFile {
  KESTRIN_PERSISTENT(TOrderFile, TCRSFile) { p.Object("Records", &TOrderFile::records_); }

 public:
  using TCRSFile::TCRSFile;
  TCRSType GetCRSType() const override { return crsMIR; }
  std::string GetPNRLocator() const override { return ""; }
  TDateTime GetPNRCreationDateTime() const override { return 0; }
  TCRSTypedSectionList<TOrderRecord> records_;

 protected:
  void LoadData() override { LoadSection(std::make_unique<TOrderRecord>(*this, ""), records_, ""); }
};

TEST(LayoutLoaders, ARecordReadsABasePropertyAtItsOwnPlace) {
  TOrderFile file;
  platform::TMemoryStream stream("AAownLATE");
  file.LoadFromStream(stream);
  const TOrderRecord& r = file.records_.Items(0);
  EXPECT_EQ(r.first_, "AA");
  EXPECT_EQ(r.own_, "own");
  EXPECT_EQ(r.late_, "LATE");
  // The base property keeps its place among the properties.
  const auto& properties = TOrderRecord::StaticClassInfo().Properties();
  ASSERT_EQ(properties.size(), 5u);
  EXPECT_EQ(properties[3]->name, "Late");
  EXPECT_EQ(properties[4]->name, "Own");
}

// A record of tokens, a hidden field decoded by its setter and a counted list.
class TTokenRecord : public TCRSSection {
  KESTRIN_PERSISTENT(TTokenRecord, TCRSSection) {
    using C = TTokenRecord;
    p.String("Carrier", &C::carrier_).Token(std::string("#/\r\n", 4));
    p.String("Number", &C::number_).Token();
    p.Integer("Count", &C::count_).Token();
    p.String("Hidden", &C::Hidden, &C::SetHidden).Fixed(2).NotStored();
    p.String("Decoded", &C::decoded_);
    p.SkipLine();
    p.Object("Numbers", &C::numbers_).CountedBy("Count", 2);
  }

 public:
  using TCRSSection::TCRSSection;
  void LoadData() override { LoadFixedLayout(File(), *this); }
  std::string Hidden() const { return "never written"; }
  void SetHidden(const std::string& text) { decoded_ = "<" + text + ">"; }

  std::string carrier_, number_, decoded_;
  int32_t count_ = 0;
  common::TIntList numbers_;
};

class TTokenFile : public TCRSFile {
  KESTRIN_PERSISTENT(TTokenFile, TCRSFile) { p.Object("Records", &TTokenFile::records_); }

 public:
  using TCRSFile::TCRSFile;
  TCRSType GetCRSType() const override { return crsAMD; }
  std::string GetPNRLocator() const override { return "TOKEN"; }
  TDateTime GetPNRCreationDateTime() const override { return 0; }
  TCRSTypedSectionList<TTokenRecord> records_;

 protected:
  void LoadData() override {
    while (GetPosition() < GetSize()) LoadSection(std::make_unique<TTokenRecord>(*this, "T1"), records_, "");
  }
};

TEST(LayoutLoaders, TokensHiddenFieldsAndCountedLists) {
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    const std::string e = eol;
    SCOPED_TRACE(::testing::PrintToString(e));
    TTokenFile file;
    platform::TMemoryStream stream("BA#12 34-2@XY rest" + e + "0102xx" + e + "LH/9/0/QQ" + e + e);
    file.LoadFromStream(stream);
    ASSERT_EQ(file.records_.Count(), 2);
    const TTokenRecord& first = file.records_.Items(0);
    EXPECT_EQ(first.carrier_, "BA");
    EXPECT_EQ(first.number_, "12 34");  // blanks kept
    EXPECT_EQ(first.count_, 2);
    EXPECT_EQ(first.decoded_, "<XY>");  // through the setter
    ASSERT_EQ(first.numbers_.Count(), 2);
    EXPECT_EQ(first.numbers_.Items(1), 2);
    const TTokenRecord& second = file.records_.Items(1);
    EXPECT_EQ(second.carrier_, "LH");
    EXPECT_EQ(second.count_, 0);
    EXPECT_EQ(second.numbers_.Count(), 0);  // its line is read even so

    // The hidden field is neither written nor read back.
    const std::string twpnr = file.AsXML();
    EXPECT_THAT(twpnr, ::testing::Not(::testing::HasSubstr("Hidden")));
    TTokenFile reloaded;
    platform::TMemoryStream again(twpnr);
    reloaded.LoadFromStream(again);
    EXPECT_EQ(reloaded.AsXML(), twpnr);
  }
}

TEST(LayoutLoaders, ACountLargerThanItsLineEndsInAReadError) {
  TTokenFile file;
  platform::TMemoryStream stream("BA/1/9/XY\r\n0102");
  EXPECT_THROW(file.LoadFromStream(stream), ECRSFileFormat);
}

TEST(PropertyAccess, ReadingAndWritingPropertiesAllocatesNothing) {
  TFixedFile file;
  TFixedRecord record(file, "F1");
  record.code_ = "a code long enough to live on the heap";
  const TClassInfo& info = record.ClassInfo();
  std::string scratch;
  scratch.reserve(64);
  const long before = allocations;
  int64_t sum = 0;
  for (const TPropInfo* prop : info.Properties()) {
    switch (prop->kind) {
      case TPropKind::Integer:
      case TPropKind::Boolean:
      case TPropKind::Char:
      case TPropKind::Enumeration: prop->SetOrdinal(record, prop->GetOrdinal(record)); break;
      case TPropKind::Currency: prop->SetCurrency(record, prop->GetCurrency(record)); break;
      case TPropKind::DateTime: prop->SetFloat(record, prop->GetFloat(record)); break;
      case TPropKind::String: sum += static_cast<int64_t>(prop->GetStringView(record, scratch).size()); break;
      default: break;
    }
  }
  EXPECT_EQ(allocations, before);
  EXPECT_EQ(sum, static_cast<int64_t>(record.code_.size() + std::string("F1").size()));
}

}  // namespace
}  // namespace kestrin::crs
