/*
 * Tests the XML side of CRS reading: the single-text-node rule of XmlNodeValue, typed reads on a
 * section's bound node, string and section lists built from a node, and TCRSXMLFile loading a
 * stream. The small subclasses bind through AssignNode, which runs their LoadFromNode, and
 * TTestXMLFile binds its one section from the root's children in LoadFromRoot.
 */
#include "crs/crs_xml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/stream.h"

namespace kestrin::crs {
namespace {

using platform::XmlDocument;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A minimal XML reader: binds one section to the root's first "Item".
class TTestSection : public TXMLSection {
  KESTRIN_PERSISTENT(TTestSection, TXMLSection) {}

 public:
  using TXMLSection::TXMLSection;
  // Counts calls so tests can see each time AssignNode runs LoadFromNode.
  void LoadFromNode() override { loads++; }
  int loads = 0;
};

class TTestXMLFile : public TCRSXMLFile {
  KESTRIN_PERSISTENT(TTestXMLFile, TCRSXMLFile) {}

 public:
  // item is tied to this file from construction but gets a node only in LoadFromRoot.
  TTestXMLFile() : item(*this) {}
  TCRSType GetCRSType() const override { return crsNone; }
  std::string GetPNRLocator() const override { return ""; }
  platform::TDateTime GetPNRCreationDateTime() const override { return 0; }
  TTestSection item;

 protected:
  void LoadFromRoot(const TXmlNodeList& childNodes) override { item.AssignNode(FindXmlNode(childNodes, "Item")); }
};

// A string list whose container and item element names are set per instance; with an empty
// container name it reads items directly under the bound node.
class TCodes : public TXMLSectionStringList {
  KESTRIN_PERSISTENT(TCodes, TXMLSectionStringList) {}

 public:
  TCodes(TCRSFile& file, std::string container, std::string item)
      : TXMLSectionStringList(file), container_(std::move(container)), item_(std::move(item)) {}
  std::string GetItemName() const override { return item_; }
  std::string GetContainerName() const override { return container_; }

 private:
  std::string container_, item_;
};

class TCountingList : public TXMLSectionList {
 public:
  explicit TCountingList(TCRSFile& file) : TXMLSectionList(file, TTestSection::StaticClassInfo()) {}
  // Adds one TTestSection per child element and counts the runs, so a test can tell whether
  // AssignNode rebuilt the list.
  void LoadFromNode() override {
    rebuilds++;
    for (const auto& child : Node().ChildElements()) {
      auto section = std::make_unique<TTestSection>(File());
      section->AssignNode(child);
      Add(std::move(section));
    }
  }
  int rebuilds = 0;
};

// An element whose only content is one text or CDATA node gives that text. An empty element or a
// null node gives "", an attribute gives its value, and a child element or text split by a comment
// throws EXmlError.
TEST(XmlNodeValue, SingleTextNodeRule) {
  auto doc = XmlDocument::Parse("<r a=\"v\"><t>text</t><e></e><c><![CDATA[<x>]]></c><n><i/></n><m>a<!--c-->b</m></r>");
  auto root = doc.Root();
  EXPECT_EQ(XmlNodeValue(root.FirstChild("t")), "text");
  EXPECT_EQ(XmlNodeValue(root.FirstChild("e")), "");
  EXPECT_EQ(XmlNodeValue(root.FirstChild("c")), "<x>");
  EXPECT_EQ(XmlNodeValue(root.Attributes()[0]), "v");
  EXPECT_EQ(XmlNodeValue(platform::XmlNode()), "");
  for (const char* name : {"n", "m"}) {
    try {
      XmlNodeValue(root.FirstChild(name));
      ADD_FAILURE() << name;
    } catch (const platform::EXmlError& e) {
      EXPECT_STREQ(e.what(), "Element does not contain a single text node");
    }
  }
}

// Without a node, reads give "" or the given default.
TEST(XMLSection, ReadsAttributesAndChildrenOfItsNode) {
  TTestXMLFile file;
  TTestSection section(file);
  EXPECT_FALSE(section.HasValue());
  EXPECT_EQ(section.ReadAttributeValue("a"), "");
  EXPECT_EQ(section.ReadChildValue("c"), "");
  EXPECT_EQ(section.ReadAttributeInteger("n", 7), 7);
  EXPECT_TRUE(section.GetChildNodes().empty());

  auto doc = XmlDocument::Parse(
      "<s n=\"42\" e=\"\" b=\"TRUE\" f=\"false\" z=\"0\" x=\"maybe\" t=\"abc\"><c>v</c><empty/><nest><i/></nest></s>");
  section.AssignNode(doc.Root());
  EXPECT_TRUE(section.HasValue());
  EXPECT_TRUE(section.HasNode());
  EXPECT_EQ(section.loads, 1);
  // Integer reads use the default for a missing or empty attribute and throw on non-numbers.
  // Boolean reads take "TRUE", "false" and "0", use the default when the attribute is empty, and
  // throw for other text.
  EXPECT_EQ(section.ReadAttributeInteger("n", 7), 42);
  EXPECT_EQ(section.ReadAttributeInteger("e", 7), 7);  // present but empty
  EXPECT_EQ(section.ReadAttributeInteger("missing", 7), 7);
  EXPECT_THROW(section.ReadAttributeInteger("t", 7), platform::EConvertError);
  EXPECT_TRUE(section.ReadAttributeBoolean("b", false));
  EXPECT_FALSE(section.ReadAttributeBoolean("f", true));
  EXPECT_FALSE(section.ReadAttributeBoolean("z", true));
  EXPECT_TRUE(section.ReadAttributeBoolean("e", true));
  EXPECT_THROW(section.ReadAttributeBoolean("x", true), platform::EConvertError);
  EXPECT_EQ(section.ReadChildValue("c"), "v");
  EXPECT_EQ(section.ReadChildValue("empty"), "");
  EXPECT_EQ(section.ReadChildValue("absent"), "");
  EXPECT_THROW(section.ReadChildValue("nest"), platform::EXmlError);
  EXPECT_EQ(section.GetAttributeNodes().size(), 7u);

  // Binding a null node clears the section and still runs LoadFromNode.
  section.AssignNode({});
  EXPECT_FALSE(section.HasValue());
  EXPECT_EQ(section.loads, 2);  // runs without a node too
}

// With no container, children named like the item in any letter case are collected in document
// order; a missing container gives no items and leaves the serialized document unchanged.
TEST(XMLSectionStringList, CollectsItemsInAnyLetterCaseWithoutTouchingTheDocument) {
  TTestXMLFile file;
  auto doc = XmlDocument::Parse(
      "<Seg><SegmentNbr>1</SegmentNbr><SEGMENTNBR>2</SEGMENTNBR><Other>x</Other><segmentnbr>3</segmentnbr></Seg>");
  const std::string before = doc.Serialize();

  TCodes direct(file, "", "SegmentNbr");
  direct.AssignNode(doc.Root());
  EXPECT_THAT(direct.Items(), ElementsAre("1", "2", "3"));

  TCodes missing(file, "CityCodes", "CityCode");
  missing.AssignNode(doc.Root());
  EXPECT_TRUE(missing.Items().empty());
  EXPECT_EQ(doc.Serialize(), before);

  auto withContainer =
      XmlDocument::Parse("<A><CityCodes><CityCode>LON</CityCode><CityCode>PAR</CityCode></CityCodes></A>");
  TCodes codes(file, "CityCodes", "CityCode");
  codes.AssignNode(withContainer.Root());
  EXPECT_THAT(codes.Items(), ElementsAre("LON", "PAR"));

  TCodes unbound(file, "", "X");
  unbound.AssignNode({});
  EXPECT_TRUE(unbound.Items().empty());
}

// Reassigning the same node keeps the items without rerunning LoadFromNode; a different node
// replaces them, so "b" leaves one item, not three.
TEST(XMLSectionList, RebuildsOnlyForAnotherNode) {
  TTestXMLFile file;
  auto doc = XmlDocument::Parse("<r><a><i/><i/></a><b><i/></b></r>");
  TCountingList list(file);
  list.AssignNode(doc.Root().FirstChild("a"));
  EXPECT_EQ(list.Count(), 2);
  list.AssignNode(doc.Root().FirstChild("a"));
  EXPECT_EQ(list.rebuilds, 1);
  EXPECT_EQ(list.Count(), 2);
  list.AssignNode(doc.Root().FirstChild("b"));
  EXPECT_EQ(list.rebuilds, 2);
  EXPECT_EQ(list.Count(), 1);
}

// The document reports its declared encoding, and the node value keeps the byte \xE9 as given.
TEST(CRSXMLFile, ParsesInTheDocumentsEncodingAndBindsFromTheRoot) {
  TTestXMLFile file;
  platform::TMemoryStream stream("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Root><Item>caf\xE9</Item></Root>");
  file.LoadFromStream(stream);
  ASSERT_TRUE(file.item.HasValue());
  EXPECT_EQ(XmlNodeValue(file.item.Node()), "caf\xE9");
  EXPECT_EQ(file.Document().Encoding(), "ISO-8859-1");
}

// A mismatched end tag and a DOCTYPE with an external SYSTEM identifier both throw EXmlParseError
// mentioning XML, and the item stays unbound.
TEST(CRSXMLFile, MalformedOrUnsafeDocumentsFailWithTheParsersError) {
  for (const char* bytes : {"<Root><Item></Root>", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><Root/>"}) {
    TTestXMLFile file;
    platform::TMemoryStream stream(bytes);
    try {
      file.LoadFromStream(stream);
      ADD_FAILURE() << bytes;
    } catch (const platform::EXmlParseError& e) {
      EXPECT_THAT(e.what(), HasSubstr("XML")) << bytes;
    }
    EXPECT_FALSE(file.item.HasValue());
  }
}

}  // namespace
}  // namespace kestrin::crs
