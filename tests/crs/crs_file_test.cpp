/*
 * Tests the CRS text-file reader through TLineFile, which turns each text line into a
 * TLineSection. For a TWPNR document, LoadFromStream restores the sections from XML through the
 * persistence declarations, and for plain text it runs LoadData. Most tests drive the positioned
 * reads directly: they set SetPosition plus an optional SetRecordEnd or SetLineBound, then check
 * the returned text, the new position and the flag each bound sets. The last tests cover the
 * section registry, passenger name splitting, marker records and delimited extract lists, each on
 * its own.
 */
#include "crs/crs_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/stream.h"

namespace kestrin::crs {
namespace {

using platform::TMemoryStream;

// A section holding one line of text; its "Line" property is what a TWPNR document restores
// instead of reading text.
class TLineSection : public TCRSSection {
  KESTRIN_PERSISTENT(TLineSection, TCRSSection) { p.String("Line", &TLineSection::line_); }

 public:
  using TCRSSection::TCRSSection;
  // Each load reads one line from the file's current position, so the loop in TLineFile::LoadData
  // makes one section per line.
  void LoadData() override { line_ = File().ReadLine(); }
  std::string line_;
};

// Reads one section per line; counts how often LoadData ran.
class TLineFile : public TCRSFile {
  KESTRIN_PERSISTENT(TLineFile, TCRSFile) { p.Object("Lines", &TLineFile::lines_); }

 public:
  using TCRSFile::TCRSFile;
  TCRSType GetCRSType() const override { return crsAMD; }
  std::string GetPNRLocator() const override { return ""; }
  TDateTime GetPNRCreationDateTime() const override { return 0; }
  // Appends "L" sections to lines_ until the position reaches the size, then loads one "S" section
  // outside any list after the text is used up.
  void LoadData() override {
    ++loadDataCalls;
    while (GetPosition() < GetSize()) LoadSection(std::make_unique<TLineSection>(*this, "L"), lines_, "");
    single = LoadSection(std::make_unique<TLineSection>(*this, "S"), "");
  }
  void RegisterSections() override { RegisterSectionClass<TLineSection>(); }

  // Stays 0 for a TWPNR document, which shows that LoadData was bypassed.
  int loadDataCalls = 0;
  // Persisted as "Lines", the element name a TWPNR document uses for these sections.
  TCRSTypedSectionList<TLineSection> lines_;
  std::unique_ptr<TLineSection> single;
};

// "a\r\nb\nc\r" gives three lines ending in CR LF, LF and a trailing lone CR; list items are
// numbered from 1, so Items(2) reports 3.
TEST(CRSFile, SectionsAreNumberedByTheirList) {
  TLineFile file;
  TMemoryStream stream("a\r\nb\nc\r");
  file.LoadFromStream(stream);
  ASSERT_EQ(file.lines_.Count(), 3);
  EXPECT_EQ(file.lines_.Items(2).SectionItemIndex(), 3);
  EXPECT_EQ(file.lines_.Last().line_, "c");
  ASSERT_TRUE(file.single);
  EXPECT_EQ(file.single->SectionItemIndex(), 0);  // loaded without a list

  // An empty list throws std::out_of_range from First and Last, and so does Items with an index
  // equal to Count.
  TCRSSectionList empty;
  EXPECT_THROW(empty.First(), std::out_of_range);
  EXPECT_THROW(empty.Last(), std::out_of_range);
  EXPECT_THROW(file.lines_.Items(3), std::out_of_range);
}

// The section keeps the label "Q" and index 4 that the XML supplies rather than being renumbered;
// with no text reader, ReadLine throws ECRSException.
TEST(CRSFile, TWPNRStreamIsNotReadByLoadData) {
  TLineFile file;
  TMemoryStream stream(
      "<TWPNR version=\"2\" type=\"crsAMD\"><Lines><TLineSection type=\"TLineSection\" label=\"Q\">"
      "<SectionItemIndex>4</SectionItemIndex><Line>x</Line></TLineSection></Lines></TWPNR>");
  file.LoadFromStream(stream);
  EXPECT_EQ(file.loadDataCalls, 0);
  ASSERT_EQ(file.lines_.Count(), 1);
  EXPECT_EQ(file.lines_.Items(0).SectionLabel(), "Q");
  EXPECT_EQ(file.lines_.Items(0).SectionItemIndex(), 4);
  EXPECT_THROW(file.ReadLine(), ECRSException);  // no text reader
}

TEST(CRSFile, LineNumbersInAnyOrder) {
  TLineFile file;
  TMemoryStream stream("a\r\nb\nc\rd");
  file.LoadFromStream(stream);
  // Asked forwards, backwards and again: CR LF, LF and a lone CR end a line.
  const std::pair<int64_t, int> cases[] = {{7, 4}, {3, 2}, {5, 3}, {2, 1}, {0, 1}, {6, 3}, {99, 4}, {4, 2}};
  for (const auto& [position, line] : cases) EXPECT_EQ(file.LineNumberAt(position), line) << position;
}

// Offsets: "AB 12/\r\n" is 0-7, "CD 34\r\n" 8-14 and "M7 56/" starts at 15.
TEST(CRSFile, ReadsStopAtTheRecordEnd) {
  TLineFile file;
  TMemoryStream stream("AB 12/\r\nCD 34\r\nM7 56/");
  file.LoadFromStream(stream);
  const int64_t end = 15;  // the line "M7 56/"
  struct Case {
    const char* name;
    int64_t from;
    std::function<std::string(TCRSFile&)> read;
    std::string text;
    int64_t after;
    bool reached;
  } cases[] = {
      {"a field within the record", 8, [](TCRSFile& f) { return f.ReadString(2); }, "CD", 10, false},
      {"a field up to the record end", 8, [](TCRSFile& f) { return f.ReadString(7); }, "CD 34\r\n", 15, false},
      {"a field beyond it takes its line", 8, [](TCRSFile& f) { return f.ReadString(9); }, "CD 34", 15, true},
      {"a number beyond it", 11, [](TCRSFile& f) { return std::to_string(f.ReadInteger(8)); }, "34", 15, true},
      {"a line before it", 8, [](TCRSFile& f) { return f.ReadLine(); }, "CD 34", 15, false},
      {"a line at it", 15, [](TCRSFile& f) { return f.ReadLine(); }, "", 15, true},
      {"up to a slash of its own line", 0, [](TCRSFile& f) { return f.ReadUntilCount("/", 1); }, "AB 12", 6, false},
      {"up to a slash only the next record holds", 8, [](TCRSFile& f) { return f.ReadUntilCount("/", 1); }, "CD 34", 15,
       true},
      {"a token without a delimiter before it", 8, [](TCRSFile& f) { return f.ReadTokenOf("/"); }, "CD 34", 15, true},
      {"a token of the line", 8, [](TCRSFile& f) { return f.ReadToken(); }, "CD 34", 15, false},
  };
  // From 8, ReadString(7) stops exactly at 15 and leaves the flag clear. ReadString(9) would pass
  // 15, so it returns "CD 34" without the line end and sets RecordEndReached. ReadUntilCount and
  // ReadTokenOf find no "/" before 15, so they stop there and set the flag too. ReadLine and
  // ReadToken end on the line end without setting it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file.SetPosition(c.from);
    // Cases expecting false follow cases that set the flag, so these per-case calls clear it.
    file.SetRecordEnd(end);
    EXPECT_EQ(c.read(file), c.text);
    EXPECT_EQ(file.GetPosition(), c.after);
    EXPECT_EQ(file.RecordEndReached(), c.reached);
  }
  // Without a record end the reads run on as the text goes.
  file.SetRecordEnd(-1);
  file.SetPosition(8);
  EXPECT_EQ(file.ReadUntilCount("/", 1), "CD 34\r\nM7 56");
  EXPECT_FALSE(file.RecordEndReached());
}

// Offsets: "AB;12\r\n" is 0-6, "CD;34\r\n" 7-13 and "EF" 14-15, with no line end.
TEST(CRSFile, LineBoundReadsStopAtTheLineEnd) {
  TLineFile file;
  TMemoryStream stream("AB;12\r\nCD;34\r\nEF");
  file.LoadFromStream(stream);
  struct Case {
    const char* name;
    int64_t from;
    std::function<std::string(TCRSFile&)> read;
    std::string text;
    int64_t after;
    std::string cut;  // what the read missed; "" when it did not cut the line
  } cases[] = {
      {"a field within the line", 0, [](TCRSFile& f) { return f.ReadString(2); }, "AB", 2, ""},
      {"a field beyond it", 3, [](TCRSFile& f) { return f.ReadString(5); }, "12", 5,
       "the line ends inside a field of 5 characters"},
      {"a number beyond it", 3, [](TCRSFile& f) { return std::to_string(f.ReadInteger(4)); }, "12", 5,
       "the line ends inside a field of 4 characters"},
      {"a character at it", 5, [](TCRSFile& f) { return std::string(1, f.ReadChar()); }, " ", 5,
       "the line ends inside a field of 1 character"},
      {"characters passed over beyond it", 3,
       [](TCRSFile& f) {
         f.Skip(4);
         return std::string();
       },
       "", 5, "the line ends inside a field of 4 characters"},
      {"up to a separator of its line", 0, [](TCRSFile& f) { return f.ReadUntilCount(";", 1); }, "AB", 3, ""},
      {"up to a separator the next line holds", 3, [](TCRSFile& f) { return f.ReadUntilCount(";", 1); }, "12", 5,
       "no \";\" before the end of its line"},
      {"up to a second separator", 0, [](TCRSFile& f) { return f.ReadUntilCount(";", 2); }, "AB;12", 5,
       "fewer than 2 \";\" before the end of its line"},
      {"a token the line end ends", 3, [](TCRSFile& f) { return f.ReadTokenOf("#\r\n"); }, "12", 5, ""},
      {"a token without its delimiter", 3, [](TCRSFile& f) { return f.ReadTokenOf("#"); }, "12", 5,
       "none of \"#\" before the end of its line"},
      {"the rest of the line and its line end", 3, [](TCRSFile& f) { return f.ReadLine(); }, "12", 7, ""},
      {"the line end passed over", 5,
       [](TCRSFile& f) {
         f.SkipLine();
         return std::string();
       },
       "", 7, ""},
  };
  // A bounded read that would pass the line end stops before it at 5 and records a LineCutReason;
  // for example, ReadString(5) from 3 gives "12", and ReadChar at 5 yields a blank without moving.
  // Reads that include the line end in their search, as ReadTokenOf("#\r\n") does, cut nothing,
  // and neither do ReadLine and SkipLine, which consume the CR LF to reach 7.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file.SetPosition(c.from);
    // Cases expecting no cut follow cut ones, so this per-case reset clears LineCut and its
    // reason.
    file.SetLineBound(true);
    EXPECT_EQ(c.read(file), c.text);
    EXPECT_EQ(file.GetPosition(), c.after);
    EXPECT_EQ(file.LineCut(), !c.cut.empty());
    EXPECT_EQ(file.LineCutReason(), c.cut);
    EXPECT_FALSE(file.RecordEndReached());
  }
  // The last line ends with the text: a field beyond it fails as without the bound.
  file.SetPosition(14);
  EXPECT_THROW(file.ReadString(3), platform::EReadError);
  // Without the bound the reads run on across the line end.
  file.SetLineBound(false);
  // Unbound, the search from 3 crosses "\r\n" and stops at the separator at 9.
  file.SetPosition(3);
  EXPECT_EQ(file.ReadUntilCount(";", 1), "12\r\nCD");
  EXPECT_FALSE(file.LineCut());
}

// Find matches class names case-sensitively; TLineFile::RegisterSections registers TLineSection.
TEST(CRSSectionRegistry, ExactCaseLookup) {
  TLineFile file;
  EXPECT_EQ(file.SectionRegistry().Find("TLineSection"), &TLineSection::StaticClassInfo());
  EXPECT_EQ(file.SectionRegistry().Find("tlinesection"), nullptr);
}

// Extract splits at the slash and the blank and upper-cases each part; an empty text returns false
// and keeps the previous parts.
TEST(CRSPaxDetails, SplitsUpperCasedNames) {
  TCRSPaxDetails pax;
  pax.SetUnformatted("smith/john mr");
  EXPECT_TRUE(pax.Extract());
  EXPECT_EQ(pax.Surname(), "SMITH");
  EXPECT_EQ(pax.Forename(), "JOHN");
  EXPECT_EQ(pax.Title(), "MR");
  pax.SetUnformatted("");
  EXPECT_FALSE(pax.Extract());
  EXPECT_EQ(pax.Surname(), "SMITH");
}

// Markers match exactly, and with "AB" added twice the first one wins; on a miss TryGetData leaves
// its output unchanged.
TEST(CRSDataRecords, ExactMarkersFirstMatchAndStreamForm) {
  TCRSDataRecords records;
  auto add = [&](const char* marker, const char* data) {
    TCRSDataRecord& r = records.Add();
    r.SetMarker(marker);
    r.SetData(data);
  };
  add("ab", "lower");
  add("AB", "first");
  add("AB", "second");
  ASSERT_NE(records.FindByMarker("AB"), nullptr);
  EXPECT_EQ(records.FindByMarker("AB")->Data(), "first");
  EXPECT_EQ(records.FindByMarker("Ab"), nullptr);
  std::string data = "untouched";
  EXPECT_FALSE(records.TryGetData("XY", data));
  EXPECT_EQ(data, "untouched");
  EXPECT_TRUE(records.TryGetData("ab", data));
  EXPECT_EQ(data, "lower");

  // The saved form starts with the record count, 3, in four bytes with the low byte first, and
  // writes each record's data before its marker; loading restores all three in order, duplicates
  // included.
  TMemoryStream stream;
  records.SaveToTStream(stream);
  EXPECT_EQ(stream.Bytes().substr(0, 4), std::string("\x03\x00\x00\x00", 4));
  EXPECT_NE(stream.Bytes().find("lower"), std::string::npos);
  EXPECT_LT(stream.Bytes().find("lower"), stream.Bytes().find("ab"));  // data before marker
  stream.SetPosition(0);
  TCRSDataRecords loaded;
  loaded.LoadFromTStream(stream);
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded.Items(2).Marker(), "AB");
  EXPECT_EQ(loaded.Items(2).Data(), "second");
}

// With "/" between items and "-" before a remark, "A-B" has prefix "A", "-C" has an empty but
// present prefix, and "D" has none; GetRawStr rejoins them into the same text.
TEST(CRSExtractList, SplitsAndJoins) {
  TCRSRemarkExtractList remarks;
  remarks.SetDelimiter('/');
  remarks.SetRemarkDelimiter('-');
  remarks.SetRawStr("A-B/-C/D");
  remarks.SplitRawStr();
  ASSERT_EQ(remarks.Count(), 3);
  EXPECT_TRUE(remarks.Items(0).HasPrefix());
  EXPECT_EQ(remarks.Items(0).Prefix(), "A");
  EXPECT_EQ(remarks.Items(0).Remark(), "B");
  EXPECT_TRUE(remarks.Items(1).HasPrefix());
  EXPECT_EQ(remarks.Items(1).Prefix(), "");
  EXPECT_EQ(remarks.Items(1).Remark(), "C");
  EXPECT_FALSE(remarks.Items(2).HasPrefix());
  EXPECT_EQ(remarks.Items(2).Remark(), "D");
  EXPECT_EQ(remarks.GetRawStr(), "A-B/-C/D");

  // GetRawStr joins the current items, not the stored text, so it stays "" or "X//Y/" until the
  // next split. "X//Y/" yields four pieces, empty ones included, but an empty text yields no
  // items.
  TCRSExtractList list;
  list.SetDelimiter('/');
  list.SetRawStr("X//Y/");
  EXPECT_EQ(list.GetRawStr(), "");  // writing only stores the text
  list.SplitRawStr();
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Items(1).GetRawStr(), "");
  EXPECT_EQ(list.Items(2).GetRawStr(), "Y");
  list.SetRawStr(" Q ");
  EXPECT_EQ(list.GetRawStr(), "X//Y/");
  list.SplitRawStr();
  EXPECT_EQ(list.GetRawStr(), "Q");  // pieces are trimmed
  list.SetRawStr("");
  list.SplitRawStr();
  EXPECT_EQ(list.Count(), 0);
}

// Given the same remark delimiter, the loaded items keep their prefix and remark, so the first
// one's raw text is again "A-B".
TEST(CRSExtractList, RemarkItemsStreamFlagPrefixAndRemark) {
  TCRSRemarkExtractList remarks;
  remarks.SetDelimiter('/');
  remarks.SetRemarkDelimiter('-');
  remarks.SetRawStr("A-B/C");
  remarks.SplitRawStr();
  TMemoryStream stream;
  remarks.SaveToTStream(stream);
  stream.SetPosition(0);
  TCRSRemarkExtractList loaded;
  loaded.SetRemarkDelimiter('-');
  loaded.LoadFromTStream(stream);
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded.Items(0).GetRawStr(), "A-B");
  EXPECT_EQ(loaded.Items(1).Remark(), "C");
}

}  // namespace
}  // namespace kestrin::crs
