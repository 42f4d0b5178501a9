/*
 * Checks the wire layout of the data-feed file records and their lists. Byte sequences built with
 * WireBytes are loaded with LoadBytes and compared field by field. Default and filled objects are
 * saved with SaveBytes and compared byte for byte, and whole lists go through a save-load-save
 * cycle whose second save must equal the first. Further cases cover refused input (another
 * selective-info version, an oversized state word, huge counts and lengths), truncated loads that
 * keep earlier items, Assign between related and unrelated record classes, and LoadFileData.
 */
#include "feedrecords/data_feed_shared.h"

#include <gtest/gtest.h>

#include "support/stream_bytes.h"
#include "support/test_support.h"
#include "support/wire_bytes.h"

namespace kestrin::common {
namespace {

using platform::EReadError;
using platform::TMemoryStream;
using testing::LoadBytes;
using testing::SaveBytes;
using testing::ToHex;
using testing::WireBytes;

// Hand-built fields of a TDFBaseFile and TDFBaseAttributeFile.
WireBytes& BaseFields(WireBytes& b) { return b.Str("A.PNR").Double(46000.5).Double(46001.25).Int(1234); }
// Attribute records follow the base fields with, in order: the locator string, the PNR creation
// and file-modified datetimes, the CRS type integer and the MD5 string.
WireBytes& AttributeFields(WireBytes& b) {
  return BaseFields(b).Str("ABC123").Double(45999.0).Double(45998.75).Int(7).Str("0CC175B9");
}

void ExpectBase(const TDFBaseFile& f) {
  EXPECT_EQ(f.Name, "A.PNR");
  EXPECT_EQ(f.CreationTime, 46000.5);
  EXPECT_EQ(f.LastWriteTime, 46001.25);
  EXPECT_EQ(f.Size, 1234);
}
void ExpectAttributes(const TDFBaseAttributeFile& f) {
  ExpectBase(f);
  EXPECT_EQ(f.PNRLocator, "ABC123");
  EXPECT_EQ(f.PNRCreationDateTime, 45999.0);
  EXPECT_EQ(f.FileModifiedDateTime, 45998.75);
  EXPECT_EQ(f.CRSTypeID, 7);
  EXPECT_EQ(f.MD5, "0CC175B9");
}

TEST(DataFeedShared, WantedFileExWithDefaultsHasTheDocumentedBytes) {
  TDFWantedFileEx file;
  WireBytes expected;
  // A default record writes -1 for CRSTypeID, CompanyID and CRSLocationID but 0 for Size. Its
  // selective info still goes out, starting with version word 1 and ending with a zero
  // matched-line count, even though Selective is false.
  expected.Str("")
      .Double(0)
      .Double(0)
      .Int(0)  // base
      .Str("")
      .Double(0)
      .Double(0)
      .Int(-1)
      .Str("")      // attributes
      .Bool(false)  // Wanted
      .Int(-1)
      .Int(-1)
      .Bool(false)  // company, location, selective
      .Word(1)
      .Str("")
      .Str("")
      .Str("")
      .Str("")
      .Str("")
      .Int(0);  // selective info
  EXPECT_EQ(ToHex(SaveBytes(file)), ToHex(expected));
}

TEST(DataFeedShared, HandBuiltWantedFilesExDecode) {
  WireBytes b;
  // List header: the Queried boolean, then the 32-bit item count.
  b.Bool(true).Int(1);
  AttributeFields(b).Bool(true).Int(12).Int(34).Bool(true);
  // Selective info: version word 1, five strings, then a count of 2 and that many matched lines.
  b.Word(1).Str("CUST9").Str("BA").Str("BAGY").Str("TA").Str("TAGY").Int(2).Str("RM*ONE").Str("RM*TWO");

  TDFWantedFilesEx list;
  LoadBytes(list, b);
  EXPECT_TRUE(list.Queried);
  ASSERT_EQ(list.Count(), 1);
  const auto& f = list[0];
  ExpectAttributes(f);
  EXPECT_TRUE(f.Wanted);
  EXPECT_EQ(f.CompanyID, 12);
  EXPECT_EQ(f.CRSLocationID, 34);
  EXPECT_TRUE(f.Selective);
  EXPECT_EQ(f.SelectiveFeedInfo.CustomerNumber, "CUST9");
  EXPECT_EQ(f.SelectiveFeedInfo.BookingAgentSign, "BA");
  EXPECT_EQ(f.SelectiveFeedInfo.BookingAgency, "BAGY");
  EXPECT_EQ(f.SelectiveFeedInfo.TicketingAgentSign, "TA");
  EXPECT_EQ(f.SelectiveFeedInfo.TicketingAgency, "TAGY");
  EXPECT_EQ(f.SelectiveFeedInfo.MatchedLines, (std::vector<std::string>{"RM*ONE", "RM*TWO"}));
}

TEST(DataFeedShared, HandBuiltWantedFilesDecode) {
  WireBytes b;
  b.Bool(false).Int(1);
  AttributeFields(b).Bool(true);
  TDFWantedFiles list;
  LoadBytes(list, b);
  EXPECT_FALSE(list.Queried);
  ASSERT_EQ(list.Count(), 1);
  ExpectAttributes(list[0]);
  EXPECT_TRUE(list[0].Wanted);
}

TEST(DataFeedShared, HandBuiltSubmissionDecodesWithItsRawData) {
  WireBytes b;
  b.Int(2);
  // After the three IDs comes a 64-bit data length and exactly that many raw bytes, with no length
  // prefix of their own.
  AttributeFields(b).Int(5).Int(6).Int(7).Int64(3).Raw("XYZ");
  AttributeFields(b).Int(-1).Int(-1).Int(-1).Int64(0);  // empty data: nothing after the count
  TDFFileSubmissions list;
  LoadBytes(list, b);
  ASSERT_EQ(list.Count(), 2);
  ExpectAttributes(list[0]);
  EXPECT_EQ(list[0].FeederCompanyID, 5);
  EXPECT_EQ(list[0].CompanyID, 6);
  EXPECT_EQ(list[0].CRSLocationID, 7);
  EXPECT_EQ(list[0].FileData.Bytes(), "XYZ");
  // The loaded data is rewound to its start, so it can be read straight away.
  EXPECT_EQ(list[0].FileData.Position(), 0);
  EXPECT_EQ(list[1].FileData.Size(), 0);
}

TEST(DataFeedShared, SubmissionWithEmptyDataEndsWithAZeroCount) {
  TDFFileSubmission sub;
  std::string bytes = SaveBytes(sub);
  // An empty FileData still writes its 64-bit length, all zero, as the last 8 bytes.
  EXPECT_EQ(ToHex(bytes.substr(bytes.size() - 8)), "00 00 00 00 00 00 00 00");
}

TEST(DataFeedShared, HandBuiltErrorFilesDecode) {
  WireBytes b;
  b.Int(1);
  // Error records follow the base fields with CRSLocationID, Message and Folder; the empty Message
  // is written as 02 00.
  BaseFields(b).Int(42).Str("").Str("/data/in/");
  TDFErrorFiles list;
  LoadBytes(list, b);
  ASSERT_EQ(list.Count(), 1);
  ExpectBase(list[0]);
  EXPECT_EQ(list[0].CRSLocationID, 42);
  EXPECT_EQ(list[0].Message, "");
  EXPECT_EQ(list[0].Folder, "/data/in/");
  // A fresh error record's location is 0, unlike the -1 defaults of the wanted records.
  EXPECT_EQ(TDFErrorFile().CRSLocationID, 0);
}

TEST(DataFeedShared, HandBuiltBaseFilesDecode) {
  WireBytes b;
  b.Int(1);
  BaseFields(b);
  TDFBaseFiles list;
  LoadBytes(list, b);
  ASSERT_EQ(list.Count(), 1);
  ExpectBase(list[0]);
}

TEST(DataFeedShared, HandBuiltSimpleFilesDecode) {
  WireBytes plain;
  // Simple files carry only a name and a 64-bit length with raw data; the Ex form adds a Reference
  // integer and a State word.
  plain.Int(1).Str("/x/a.txt").Int64(2).Raw("hi");
  TDFSimpleFiles simple;
  LoadBytes(simple, plain);
  ASSERT_EQ(simple.Count(), 1);
  EXPECT_EQ(simple[0].Name, "/x/a.txt");
  EXPECT_EQ(simple[0].FileData.Bytes(), "hi");

  WireBytes ex;
  ex.Int(1).Str("/x/b.txt").Int64(0).Int(99).Word(2);
  TDFSimpleFilesEx simpleEx;
  LoadBytes(simpleEx, ex);
  ASSERT_EQ(simpleEx.Count(), 1);
  EXPECT_EQ(simpleEx[0].Name, "/x/b.txt");
  EXPECT_EQ(simpleEx[0].Reference, 99);
  EXPECT_EQ(simpleEx[0].State, 2);
}

TEST(DataFeedShared, SimpleFileExStateIsAWord) {
  TDFSimpleFileEx file;
  file.State = static_cast<uint8_t>(TDFSimpleFileState::OpenFailed);
  std::string bytes = SaveBytes(file);
  // State goes out as the final two-byte word, low byte first.
  EXPECT_EQ(ToHex(bytes.substr(bytes.size() - 2)), "02 00");

  // A state word beyond a byte would otherwise turn into another state.
  WireBytes tooBig;
  tooBig.Str("n").Int64(0).Int(1).Word(0x0102);
  TDFSimpleFileEx read;
  // The bytes are all present, so the refusal is an EhvStreamError about the value, not an
  // EReadError.
  EXPECT_THROW(LoadBytes(read, tooBig), EhvStreamError);
}

TEST(DataFeedShared, HandBuiltPatternsAndRulesDecode) {
  WireBytes p;
  p.Int(2).Str("*FEED").Str("RM TW");
  TDFLocationPatterns patterns;
  LoadBytes(patterns, p);
  ASSERT_EQ(patterns.Count(), 2);
  EXPECT_EQ(patterns[0].Pattern, "*FEED");
  EXPECT_EQ(patterns[1].Pattern, "RM TW");

  WireBytes r;
  // A rule is a path string, an action word and a value string.
  r.Int(1).Str("//Remark[1]").Word(3).Str("YES");
  TDFLocationRules rules;
  LoadBytes(rules, r);
  ASSERT_EQ(rules.Count(), 1);
  EXPECT_EQ(rules[0].RulePath, "//Remark[1]");
  EXPECT_EQ(rules[0].RuleAction, 3);
  EXPECT_EQ(rules[0].RuleValue, "YES");
}

TEST(DataFeedShared, QueriedEmptyWantedListIsOneByteAndAZeroCount) {
  TDFWantedFilesEx list;
  list.Queried = true;
  // 01 is Queried, and 00 00 00 00 is the zero count.
  EXPECT_EQ(ToHex(SaveBytes(list)), "01 00 00 00 00");
  list.Add();
  // Clear resets Queried as well as removing the items.
  list.Clear();
  EXPECT_FALSE(list.Queried);
  EXPECT_EQ(list.Count(), 0);
}

TEST(DataFeedShared, SelectiveInfoOfAnotherVersionIsRefused) {
  WireBytes b;
  // Only selective-info version 1 is accepted; version word 2 is refused with EAssertionFailed.
  b.Word(2).Str("").Str("").Str("").Str("").Str("").Int(0);
  TDFSelectiveFeedInfo info;
  try {
    LoadBytes(info, b);
    FAIL() << "version 2 was read";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure");
  }
}

// Fills every field of every class with values other than the defaults.
void Fill(TDFBaseFile& f, int n) {
  // Each dynamic_cast succeeds for the record's own class and its bases, so one call fills every
  // layer of a derived record; n makes names and sizes differ between items.
  f.Name = "FILE" + std::to_string(n) + ".PNR";
  f.CreationTime = 46000.125 + n;
  f.LastWriteTime = 46000.5 + n;
  f.Size = 1000 + n;
  if (auto* a = dynamic_cast<TDFBaseAttributeFile*>(&f)) {
    a->PNRLocator = "LOC" + std::to_string(n);
    a->PNRCreationDateTime = 45000.25;
    a->FileModifiedDateTime = 45001.75;
    a->CRSTypeID = n;
    a->MD5 = "D41D8CD98F00B204E9800998ECF8427E";
  }
  if (auto* w = dynamic_cast<TDFWantedFile*>(&f)) w->Wanted = true;
  if (auto* x = dynamic_cast<TDFWantedFileEx*>(&f)) {
    x->CompanyID = 3;
    x->CRSLocationID = 4;
    x->Selective = true;
    x->SelectiveFeedInfo.CustomerNumber = "C";
    x->SelectiveFeedInfo.TicketingAgency = "T";
    // The empty middle line checks that empty strings inside the list survive a round trip.
    x->SelectiveFeedInfo.MatchedLines = {"one", "", "three"};
  }
  if (auto* s = dynamic_cast<TDFFileSubmission*>(&f)) {
    s->FeederCompanyID = 1;
    s->CompanyID = 2;
    s->CRSLocationID = 3;
    // The 16-byte length keeps the embedded NUL and the CR LF, so the data must be carried as
    // binary.
    s->FileData.WriteText(std::string("bytes\0with nul\r\n", 16));
  }
  if (auto* e = dynamic_cast<TDFErrorFile*>(&f)) {
    e->CRSLocationID = 9;
    e->Folder = "/in/";
  }
}

// Comparing the second save with the first checks every field, including any the decoder could
// drop, without naming them.
template <class List>
void ExpectListRoundTrips(int items) {
  List list;
  for (int i = 0; i < items; ++i) Fill(list.Add(), i);
  std::string bytes = SaveBytes(list);
  List read;
  LoadBytes(read, bytes);
  ASSERT_EQ(read.Count(), items);
  EXPECT_EQ(SaveBytes(read), bytes);
}

TEST(DataFeedShared, EveryFileListRoundTrips) {
  ExpectListRoundTrips<TDFBaseFiles>(2);
  ExpectListRoundTrips<TDFWantedFiles>(3);
  ExpectListRoundTrips<TDFWantedFilesEx>(2);
  ExpectListRoundTrips<TDFFileSubmissions>(2);
  ExpectListRoundTrips<TDFErrorFiles>(2);

  TDFWantedFilesEx wanted;
  wanted.Queried = true;
  Fill(wanted.Add(), 1);
  TDFWantedFilesEx read;
  LoadBytes(read, SaveBytes(wanted));
  EXPECT_TRUE(read.Queried);
  // SelectiveFeedInfo compares by value, so all five strings and the matched lines must come back.
  EXPECT_EQ(read[0].SelectiveFeedInfo, wanted[0].SelectiveFeedInfo);
}

TEST(DataFeedShared, SimplePatternAndRuleListsRoundTrip) {
  TDFSimpleFilesEx simple;
  auto& s = simple.Add();
  s.Name = "/a/b";
  s.FileData.WriteText("content");
  s.Reference = -5;
  s.State = 1;
  TDFSimpleFilesEx readSimple;
  LoadBytes(readSimple, SaveBytes(simple));
  ASSERT_EQ(readSimple.Count(), 1);
  EXPECT_EQ(readSimple[0].FileData.Bytes(), "content");
  EXPECT_EQ(readSimple[0].Reference, -5);
  EXPECT_EQ(readSimple[0].State, 1);

  TDFLocationPatterns patterns;
  patterns.Add().Pattern = std::string(300, 'p');  // a longer length form
  TDFLocationPatterns readPatterns;
  LoadBytes(readPatterns, SaveBytes(patterns));
  EXPECT_EQ(readPatterns[0].Pattern, std::string(300, 'p'));

  TDFLocationRules rules;
  auto& r = rules.Add();
  r.RulePath = "/a";
  // 65535 is the largest word, so RuleAction must read back as unsigned.
  r.RuleAction = 65535;
  r.RuleValue = "v";
  TDFLocationRules readRules;
  LoadBytes(readRules, SaveBytes(rules));
  EXPECT_EQ(readRules[0].RuleAction, 65535);
  EXPECT_EQ(readRules[0].RuleValue, "v");
}

TEST(DataFeedShared, HugeCountsAndLengthsFailBeforeAllocating) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  WireBytes rawLength;
  // A 2^60 data length with only 3 bytes behind it.
  rawLength.Int(1).Str("n").Int64(int64_t{1} << 60).Raw("abc");
  WireBytes listCount;
  listCount.Int(0x7FFFFFFF).Str("p");
  WireBytes lineCount;
  lineCount.Word(1).Str("").Str("").Str("").Str("").Str("").Int(0x7FFFFFFF);
  // Both cases load into TDFSimpleFiles: one fails on the item's data length, the other on a list
  // count of 2147483647 with one short item behind it.
  for (const auto& c : {Case{"raw data length", rawLength}, Case{"list count", listCount}}) {
    SCOPED_TRACE(c.what);
    TDFSimpleFiles files;
    EXPECT_THROW(LoadBytes(files, c.bytes), EReadError);
  }
  TDFSelectiveFeedInfo info;
  // The matched-line count of 2147483647 inside selective info must fail the same way.
  EXPECT_THROW(LoadBytes(info, lineCount), EReadError);
}

TEST(DataFeedShared, TruncatedListKeepsTheItemsReadBefore) {
  TDFLocationRules rules;
  for (const char* path : {"/a", "/b", "/c"}) rules.Add().RulePath = path;
  std::string bytes = SaveBytes(rules);
  TDFLocationRules read;
  // Cutting 3 bytes leaves the third rule incomplete; the load throws, but the first two rules
  // stay in the list.
  EXPECT_THROW(LoadBytes(read, bytes.substr(0, bytes.size() - 3)), EReadError);
  EXPECT_EQ(read.Count(), 2);
}

TEST(DataFeedShared, AssignCopiesSharedFieldsAndData) {
  TDFFileSubmission source;
  Fill(source, 4);
  TDFFileSubmission copy;
  // Within the same class every field and the file data are copied, so the saved bytes match.
  copy.Assign(source);
  EXPECT_EQ(SaveBytes(copy), SaveBytes(source));

  // Another class of the same family: the common fields only.
  TDFWantedFile wanted;
  // Wanted is not a submission field, so it keeps its default while the shared attribute fields
  // are copied.
  wanted.Assign(source);
  EXPECT_EQ(wanted.PNRLocator, "LOC4");
  EXPECT_FALSE(wanted.Wanted);

  TDFWantedFileEx ex;
  Fill(ex, 2);
  TDFWantedFileEx exCopy;
  exCopy.Assign(ex);
  EXPECT_EQ(SaveBytes(exCopy), SaveBytes(ex));

  TDFLocationRule rule;
  // A location rule shares no fields with a file record, so Assign throws EDFAssignError.
  EXPECT_THROW(rule.Assign(source), EDFAssignError);
}

TEST(DataFeedShared, LoadFileDataTakesTheWholeSource) {
  TMemoryStream source(std::string("whole content"));
  source.SetPosition(6);
  TDFFileSubmission sub;
  sub.FileData.WriteText("old");
  // LoadFileData copies from the start of the source, ignoring its position 6, and replaces the
  // old contents.
  sub.LoadFileData(source);
  EXPECT_EQ(sub.FileData.Bytes(), "whole content");
}

}  // namespace
}  // namespace kestrin::common
