// Reading TWPNR while it is parsed, and writing it in one piece or to a stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crs/crs_file.h"
#include "crs/twpnr.h"
#include "platform/stream.h"
#include "platform/xml_document.h"
#include "support/test_support.h"

namespace kestrin::crs {
namespace {

// A list item with a single Text property; its LoadData does nothing, so its content comes only
// through that property.
class TStreamItem : public TCRSSection {
  KESTRIN_PERSISTENT(TStreamItem, TCRSSection) { p.String("Text", &TStreamItem::text_); }

 public:
  using TCRSSection::TCRSSection;
  void LoadData() override {}
  std::string text_;
};

// Derived from the list's item class; no declaration of the file names it.
class TStreamSpecialItem : public TStreamItem {
  // Adds Extra on top of Text. The reload must recreate this class from the written type, although
  // items_ is declared for TStreamItem only.
  KESTRIN_PERSISTENT(TStreamSpecialItem, TStreamItem) { p.Integer("Extra", &TStreamSpecialItem::extra_); }

 public:
  using TStreamItem::TStreamItem;
  int32_t extra_ = 0;
};

// A declared section of another kind, which a list of TStreamItem must refuse.
class TStreamOther : public TCRSSection {
  KESTRIN_PERSISTENT(TStreamOther, TCRSSection) {}

 public:
  using TCRSSection::TCRSSection;
  void LoadData() override {}
};

// A file with a string, an integer, a string list and a typed section list, which together cover
// each kind of property the TWPNR writer and reader handle.
class TStreamFile : public TCRSFile {
  KESTRIN_PERSISTENT(TStreamFile, TCRSFile) {
    p.String("Title", &TStreamFile::title_);
    p.Integer("Number", &TStreamFile::number_);
    p.Object("Lines", &TStreamFile::lines_);
    p.Object("Items", &TStreamFile::items_);
  }

 public:
  using TCRSFile::TCRSFile;
  TCRSType GetCRSType() const override { return crsAMD; }
  std::string GetPNRLocator() const override { return "S1"; }
  TDateTime GetPNRCreationDateTime() const override { return 0; }
  void LoadData() override {}

  std::string title_;
  int32_t number_ = 0;
  std::vector<std::string> lines_;
  TCRSTypedSectionList<TStreamItem> items_;
};

// Wraps a body in the TWPNR root with the version and type attributes that the loader reads.
std::string Doc(const std::string& body) { return "<TWPNR version=\"2\" type=\"crsAMD\">" + body + "</TWPNR>"; }

void Load(TCRSFile& file, const std::string& text) {
  platform::TMemoryStream stream(text);
  file.LoadFromStream(stream);
}

// Number comes before Title, so order does not matter. The Title inside Unknown is skipped, and
// for each name the first occurrence wins, giving "first" and 5.
TEST(TWPNRStream, PropertiesInAnyOrderTheFirstOfANameCounting) {
  TStreamFile file;
  Load(file, Doc("<Number>5</Number><Unknown><Title>x</Title></Unknown><Title>first</Title><Number>6</Number>"
                 "<Title>second</Title>"));
  EXPECT_EQ(file.title_, "first");
  EXPECT_EQ(file.number_, 5);
}

TEST(TWPNRStream, ItemClassesFollowFromTheDeclarationAndDerivedClassesAreFound) {
  TStreamFile file;
  // The derived item goes first so that Items(0) after the reload must be a TStreamSpecialItem
  // carrying extra_ 7.
  auto special = std::make_unique<TStreamSpecialItem>(file, "L1");
  special->text_ = "t";
  special->extra_ = 7;
  file.items_.Add(std::move(special));
  file.items_.Add(std::make_unique<TStreamItem>(file, "L2"));
  const std::string xml = file.AsXML();

  TStreamFile reloaded;  // registers nothing by hand
  Load(reloaded, xml);
  ASSERT_EQ(reloaded.items_.Count(), 2);
  auto* first = dynamic_cast<TStreamSpecialItem*>(&reloaded.items_.Items(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->extra_, 7);
  EXPECT_EQ(reloaded.AsXML(), xml);

  // A declared class that is not of the list's item class is not taken.
  TStreamOther other(file, "");
  TStreamFile refused;
  try {
    // The type attribute names a class that is not derived from TStreamItem, so the load throws
    // ECRSXmlLoader with the message checked below.
    Load(refused, Doc("<Items><TStreamOther type=\"TStreamOther\" label=\"\"></TStreamOther></Items>"));
    ADD_FAILURE() << "no exception";
  } catch (const ECRSXmlLoader& e) {
    EXPECT_STREQ(e.what(), "Unregistered class (TStreamOther) found in TStreamOther while attempting to load");
  }
}

TEST(TWPNRStream, TextsSpanningTheParsersChunksAreWholeAndTheWriterMatchesTheStreamForm) {
  TStreamFile file;
  // 200000 bytes, the four characters that need escaping and 100000 bytes of 0xE9 make one text
  // far longer than a parser chunk, so it must be joined across chunks; the 20000 lines do the
  // same for list items.
  file.title_ = std::string(200000, 'T') + "&<>\"" + std::string(100000, '\xE9');
  for (int i = 0; i < 20000; ++i) file.lines_.push_back("line " + std::to_string(i));
  const std::string xml = file.AsXML();
  platform::TMemoryStream streamed;
  WriteTWPNR(file, streamed);
  // The streaming writer must match AsXML byte for byte, escapes included.
  EXPECT_EQ(streamed.Bytes(), xml);

  TStreamFile reloaded;
  Load(reloaded, xml);
  EXPECT_EQ(reloaded.title_, file.title_);
  EXPECT_EQ(reloaded.lines_, file.lines_);
  EXPECT_EQ(reloaded.AsXML(), xml);
}

TEST(TWPNRStream, EveryPrefixOfADocumentFailsWithAParseOrFormatError) {
  const std::string golden = testing::ReadFixture("twpnr/all_kinds.xml.crlf");
  TStreamFile file;
  file.title_ = "A & B";
  file.items_.Add(std::make_unique<TStreamItem>(file, "L\"1"));
  for (const std::string& whole : {golden, file.AsXML()}) {
    // Every proper prefix, from empty to one byte short, must fail. Below 6 bytes an
    // ECRSFileFormat is allowed; otherwise the failure must be an EXmlParseError, and any other
    // exception counts as a failure.
    for (std::size_t length = 0; length < whole.size(); ++length) {
      TStreamFile partial;
      try {
        Load(partial, whole.substr(0, length));
        ADD_FAILURE() << "a prefix of " << length << " bytes loaded";
      } catch (const platform::EXmlParseError& e) {
        EXPECT_NE(std::string(e.what()).find("XML parse error"), std::string::npos) << e.what();
      } catch (const ECRSFileFormat&) {
        EXPECT_LT(length, 6u);  // too short to be told TWPNR
      } catch (const std::exception& e) {
        ADD_FAILURE() << length << ": " << e.what();
      }
    }
  }
}

// Flattens SAX events into one string: a start as "<name attr=value>", an end as "/" and text as
// it is, so a whole event sequence is compared in one check.
class Recorder : public platform::XmlSaxHandler {
 public:
  void StartElement(std::string_view name, const std::vector<platform::XmlAttributeView>& attributes) override {
    events += "<" + std::string(name);
    for (const auto& a : attributes) events += " " + std::string(a.name) + "=" + std::string(a.value);
    events += ">";
  }
  void EndElement() override { events += "/"; }
  void Characters(std::string_view text) override { events += text; }
  std::string events;
};

// Feeds the parser at most 3 bytes per read, so longer names, references and CDATA markers span
// several reads; a read returns 0 once the text is used up.
void Parse(const std::string& text, platform::XmlSaxHandler& handler) {
  std::size_t at = 0;
  platform::XmlSaxParse(
      [&](char* buffer, std::size_t size) {
        // For example, with a 10-byte text, at 9 and size 4096 gives n = min(4096, 3, 1) = 1, and
        // the next read gives 0.
        std::size_t n = std::min<std::size_t>(std::min<std::size_t>(size, 3), text.size() - at);
        text.copy(buffer, n, at);
        at += n;
        return n;
      },
      handler, true);
}

TEST(TWPNRStream, StreamingParseResolvesReferencesAndRefusesADoctype) {
  Recorder recorder;
  Parse("<a x=\"&amp;&#233;\">t&lt;<![CDATA[c]]><!-- no --><b/>\xE9</a>", recorder);
  // &amp; becomes &, and both &#233; and the raw byte 0xE9 come out as the two bytes C3 A9. The
  // comment is dropped, CDATA arrives as text, and <b/> gives both a start and an end.
  EXPECT_EQ(recorder.events, "<a x=&\xC3\xA9>t<c<b>/\xC3\xA9/");

  const std::string refused[] = {
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
      "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>",
  };
  // Each DOCTYPE, with an internal subset or with an external id, is refused before any event
  // reaches the handler, so r.events stays empty.
  for (const std::string& text : refused) {
    Recorder r;
    try {
      Parse(text, r);
      ADD_FAILURE() << text;
    } catch (const platform::EXmlParseError& e) {
      EXPECT_STREQ(e.what(), "XML document refused: it carries a DOCTYPE");
    }
    EXPECT_EQ(r.events, "");
  }

  // A handler's failure reaches the caller after the parse; later events are not reported.
  struct Failing : Recorder {
    // This throws before anything is appended, so b's end, the first end event, is the last one
    // seen and events stop at "<a><b>".
    void EndElement() override { throw std::runtime_error("stop here"); }
  } failing;
  try {
    Parse("<a><b/><c/></a>", failing);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "stop here");
  }
  EXPECT_EQ(failing.events, "<a><b>");
}

}  // namespace
}  // namespace kestrin::crs
