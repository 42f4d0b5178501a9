/*
 * Tests XmlDocument and XmlNode, the libxml2 wrapper that parses bytes into a tree, looks nodes up
 * by name or XPath, edits or builds trees and serialises them. Text inside the tree is UTF-8
 * whatever the input was, and serialising writes the declared or requested encoding. Malformed
 * input, external entities, DTDs and runaway entity expansion are refused with EXmlParseError.
 * Library messages never reach standard error: they go into the failing call's exception or to the
 * XmlMessageScope of the calling thread.
 */
#include "platform/xml_document.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace kestrin::platform {
namespace {

using ::testing::HasSubstr;

TEST(XmlDocument, ParsesElementsAttributesAndTexts) {
  auto doc = XmlDocument::Parse(
      "<?xml version=\"1.0\"?>\n<root a=\"1\" b=\"&lt;x&gt;\">\n  <child>one</child>\n  <child>two</child>\n"
      "  <!-- note -->\n  <other/>\n</root>\n");
  XmlNode root = doc.Root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root.Name(), "root");
  EXPECT_EQ(root.Attribute("a"), "1");
  EXPECT_EQ(root.Attribute("b"), "<x>");
  // A missing attribute is nullopt, which differs from an attribute that is present but empty.
  EXPECT_EQ(root.Attribute("c"), std::nullopt);
  auto attrs = root.Attributes();
  ASSERT_EQ(attrs.size(), 2u);
  // Attributes keep document order, so b is second, with its entity references already replaced.
  EXPECT_EQ(attrs[1].Name(), "b");
  EXPECT_EQ(attrs[1].Text(), "<x>");
  // Blank text between elements is dropped; the comment stays.
  auto children = root.Children();
  // The four children are the two child elements, the comment and other. Children includes
  // non-element nodes, while ChildElements below leaves the comment out.
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[2].Kind(), XmlNodeKind::Comment);
  auto elements = root.ChildElements();
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(elements[1].Text(), "two");
  EXPECT_EQ(root.FirstChild("child").Text(), "one");
  EXPECT_EQ(root.FirstChild("other").Parent(), root);
  EXPECT_FALSE(root.FirstChild("missing"));
  // Names match case-sensitively.
  EXPECT_FALSE(root.FirstChild("CHILD"));
}

TEST(XmlDocument, KeepsBlanksWhenAsked) {
  auto doc = XmlDocument::Parse("<r>\n <a/>\n</r>", XmlBlanks::Keep);
  // With blanks kept there are three children: the text before a, a itself, and the text after it.
  EXPECT_EQ(doc.Root().Children().size(), 3u);
}

TEST(XmlDocument, TakesTheEncodingFromTheDocument) {
  std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>";
  auto doc = XmlDocument::Parse(latin1);
  EXPECT_EQ(doc.Encoding(), "ISO-8859-1");
  // The declared Latin-1 byte E9 is held as the UTF-8 pair C3 A9, and serialising writes the
  // single byte back.
  EXPECT_EQ(doc.Root().Text(), "caf\xC3\xA9");
  EXPECT_THAT(doc.Serialize(), HasSubstr("caf\xE9"));

  auto bom = XmlDocument::Parse("\xEF\xBB\xBF<r>\xC3\xA9</r>");
  EXPECT_EQ(bom.Root().Text(), "\xC3\xA9");
  // A UTF-8 byte-order mark is dropped from the text, and with no encoding declared Encoding is
  // empty.
  EXPECT_EQ(bom.Encoding(), "");

  std::string utf16 = testing::Hex("FF FE 3C 00 72 00 3E 00 41 00 3C 00 2F 00 72 00 3E 00");
  EXPECT_EQ(XmlDocument::Parse(utf16).Root().Text(), "A");
}

TEST(XmlDocument, MalformedInputIsAClearError) {
  struct Case {
    const char* bytes;
    const char* message;
  } cases[] = {
      {"<a><b></a>", "XML parse error at line 1"},
      {"", "the document is empty"},
      {"just text", "XML parse error"},
      {"<a>", "XML parse error"},
      {"<a/><b/>", "XML parse error"},
  };
  // Each case must throw EXmlParseError with the given text in its message. A mismatched end tag
  // reports its line, and empty input has its own message. Text without an element, an unclosed
  // element and two roots are errors too.
  for (const auto& c : cases) {
    try {
      XmlDocument::Parse(c.bytes);
      ADD_FAILURE() << "parsed: " << c.bytes;
    } catch (const EXmlParseError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.bytes;
    }
  }
}

TEST(XmlDocument, RefusesExternalEntitiesAndDtds) {
  testing::TempDir dir;
  testing::WriteFile(dir / "secret.txt", "SECRET");
  const std::string file = "file://" + dir.Path() + "/secret.txt";
  // Four cases: an entity whose text is the file, a parameter entity, an external DTD by SYSTEM,
  // and one by PUBLIC with a network address. Each must be refused with a message naming
  // "external" that never contains the file's contents.
  const std::string cases[] = {
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + file + "\">]><r>&x;</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + file + "\"> %p;]><r/>",
      "<!DOCTYPE r SYSTEM \"" + file + "\"><r/>",
      "<!DOCTYPE r PUBLIC \"-//X//Y\" \"http://127.0.0.1:9/x.dtd\"><r/>",
  };
  for (const auto& bytes : cases) {
    try {
      auto doc = XmlDocument::Parse(bytes);
      ADD_FAILURE() << "accepted: " << bytes << " -> " << doc.Serialize();
    } catch (const EXmlParseError& e) {
      EXPECT_THAT(e.what(), HasSubstr("external")) << bytes;
      EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("SECRET")));
    }
  }
}

TEST(XmlDocument, InternalEntitiesAreReadButAnExpansionBombIsRefused) {
  // A small internal entity declared in the document is expanded into the text.
  auto doc = XmlDocument::Parse("<!DOCTYPE r [<!ENTITY e \"value\">]><r>&e;</r>");
  EXPECT_EQ(doc.Root().Text(), "value");

  // Entities b to k each repeat the previous one ten times, so k would be the text of a repeated
  // ten to the tenth power times; the parse must fail instead.
  std::string bomb = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
  std::string prev = "a";
  for (char c = 'b'; c <= 'k'; ++c) {
    bomb += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i) bomb += "&" + prev + ";";
    bomb += "\">";
    prev = std::string(1, c);
  }
  bomb += "]><r>&k;</r>";
  EXPECT_THROW(XmlDocument::Parse(bomb), EXmlParseError);
}

TEST(XmlDocument, LookupsNeverChangeTheDocument) {
  auto doc = XmlDocument::Parse("<r><a x=\"1\">t</a></r>");
  const std::string before = doc.Serialize();
  XmlNode root = doc.Root();
  EXPECT_FALSE(root.FirstChild("b"));
  EXPECT_FALSE(root.FirstChild("a").FirstChild("c"));
  EXPECT_FALSE(root.Attribute("y"));
  // A default XmlNode is null, and a lookup from it gives another null node rather than throwing.
  EXPECT_FALSE(XmlNode().FirstChild("a"));
  EXPECT_TRUE(doc.Select("/r/missing").empty());
  // The serialisation must be identical, so no failed lookup added an empty element or attribute.
  EXPECT_EQ(doc.Serialize(), before);
}

TEST(XmlDocument, NamespacedNamesMatchByLocalNameOrPrefix) {
  auto doc = XmlDocument::Parse("<r xmlns=\"urn:d\" xmlns:my=\"urn:m\"><a/><my:b/></r>");
  XmlNode root = doc.Root();
  EXPECT_EQ(root.NamespaceUri(), "urn:d");
  EXPECT_TRUE(root.FirstChild("a"));
  // A name without a prefix matches the local name whatever the prefix, a prefixed name matches as
  // written, and Name keeps the prefix.
  EXPECT_TRUE(root.FirstChild("b"));
  EXPECT_TRUE(root.FirstChild("my:b"));
  EXPECT_EQ(root.FirstChild("b").Name(), "my:b");
  EXPECT_EQ(root.FirstChild("b").LocalName(), "b");
  // XPath does not see the default namespace: the path needs a prefix bound in the map given to
  // Select.
  EXPECT_EQ(doc.Select("/d:r/d:a", {{"d", "urn:d"}}).size(), 1u);
}

TEST(XmlDocument, SelectsByXPathAndBlanksWhatItSelects) {
  auto doc = XmlDocument::Parse("<r><p n=\"secret\">card</p><p n=\"x\">keep</p><q>a<i>b</i></q></r>");
  // The union yields four nodes: the secret p, the n attributes of both p elements, and q.
  auto nodes = doc.Select("//p[@n='secret'] | //p/@n | //q");
  ASSERT_EQ(nodes.size(), 4u);
  // SetText on an attribute blanks its value. On an element it replaces all of the content, so q
  // loses both its text and its i child.
  for (auto& n : nodes) n.SetText("");
  EXPECT_EQ(doc.Root().ChildElements()[0].Text(), "");
  EXPECT_EQ(doc.Root().ChildElements()[1].Attribute("n"), "");
  EXPECT_EQ(doc.Root().ChildElements()[1].Text(), "keep");
  EXPECT_TRUE(doc.Root().FirstChild("q").Children().empty());
  // An XPath whose result is a number rather than nodes selects nothing.
  EXPECT_TRUE(doc.Select("count(//p)").empty());
  try {
    doc.Select("//p[");
    ADD_FAILURE();
  } catch (const EXmlError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Invalid XPath expression"));
  }
}

TEST(XmlDocument, BuildsAndEscapesWhatItWrites) {
  XmlDocument doc;
  EXPECT_FALSE(doc.HasRoot());
  // An empty document has no root until CreateRoot gives it one.
  XmlNode root = doc.CreateRoot("TWPNR");
  root.SetAttribute("type", "a\"b<&>");
  XmlNode child = root.AddChild("Name");
  child.SetText("Smith & <Jones> &amp;");
  root.AddChild("Latin").AddText("caf\xE9");  // not UTF-8: kept as Latin-1
  // A name with a blank is not a valid XML name, so adding it is refused.
  EXPECT_THROW(root.AddChild("bad name"), EXmlError);

  // Reading the output back gives the attribute and the text exactly, so the markup characters and
  // the literal "&amp;" were escaped when written.
  auto back = XmlDocument::Parse(doc.Serialize(true));
  EXPECT_EQ(back.Root().Attribute("type"), "a\"b<&>");
  EXPECT_EQ(back.Root().FirstChild("Name").Text(), "Smith & <Jones> &amp;");
  EXPECT_EQ(back.Root().FirstChild("Latin").Text(), "caf\xC3\xA9");
}

TEST(XmlDocument, ReadsSingleByteTextWhateverItDeclares) {
  for (const std::string prolog : {"", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"}) {
    SCOPED_TRACE(prolog);
    // XmlInput::Latin1 reads every byte as Latin-1 even under a UTF-8 declaration, so E9 becomes
    // C3 A9 inside the tree, and CR LF becomes LF as XML parsing requires.
    auto doc = XmlDocument::Parse(prolog + "<r a=\"\xE9\">caf\xE9\r\n</r>", XmlBlanks::Keep, XmlInput::Latin1);
    EXPECT_EQ(doc.Root().Text(), "caf\xC3\xA9\n");
    EXPECT_EQ(doc.Root().Attribute("a"), "\xC3\xA9");
    EXPECT_EQ(doc.Encoding(), "") << "what it declared does not describe it";
    // SerializeAs writes the requested encoding, which turns the text back into single bytes.
    EXPECT_THAT(doc.SerializeAs("ISO-8859-1"), HasSubstr("<r a=\"\xE9\">caf\xE9\n</r>"));
  }
}

// Standard error, taken into a file while this lives.
class TCapturedStandardError {
 public:
  // Saves descriptor 2 first so the destructor can restore it. stderr is flushed before the switch
  // so that earlier buffered output does not land in the file.
  TCapturedStandardError() : saved_(::dup(2)) {
    std::fflush(stderr);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  // Flushes so that captured text reaches the file before descriptor 2 is restored.
  ~TCapturedStandardError() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  TCapturedStandardError(const TCapturedStandardError&) = delete;
  TCapturedStandardError& operator=(const TCapturedStandardError&) = delete;
  // Flushes first so that anything still buffered in stderr is in the file being read.
  std::string Text() const {
    std::fflush(stderr);
    return testing::ReadFile(path_);
  }

 private:
  testing::TempDir dir_;
  // Declared after dir_ so the directory exists when the path is built from it. Both are set
  // before the constructor body opens the file.
  std::string path_ = dir_ / "stderr.txt";
  int saved_;
};

// What libxml2 says never goes to standard error: the messages of an
// operation that fails are in its exception, the others go to the thread's
// message scope (and nowhere without one), on any thread.
TEST(XmlDocument, LibxmlMessagesGoToTheFailureOrTheScopeNeverToStandardError) {
  // Runs the same steps on whichever thread calls it, and the scope set here receives only that
  // thread's messages.
  const auto speak = [](std::vector<std::string>& heard, std::vector<std::string>& failures) {
    XmlMessageScope scope([&heard](const std::string& message) { heard.push_back(message); });
    // Version 1.1 makes the library emit a remark without failing the parse, and the scope must
    // hear it.
    auto doc = XmlDocument::Parse("<?xml version=\"1.1\"?><r><a/></r>");
    const auto fail = [&failures](const std::function<void()>& step) {
      try {
        step();
        failures.emplace_back("no failure");
      } catch (const EXmlError& e) {
        failures.emplace_back(e.what());
      }
    };
    // Three failures: an unknown output encoding, an unknown XPath function and an XPath that does
    // not compile. Each must carry the library's text in its exception.
    fail([&] { doc.SerializeAs("NO-SUCH-ENCODING"); });
    fail([&] { doc.Select("//a[no-such-function()]"); });
    fail([&] { doc.Select("//a["); });
  };
  TCapturedStandardError standardError;
  std::vector<std::string> heard, failures, heardThere, failuresThere;
  speak(heard, failures);
  // The second thread shows that the routing holds on each thread, not only the first.
  std::thread([&] { speak(heardThere, failuresThere); }).join();
  // Without a scope the remarks go nowhere.
  XmlDocument::Parse("<?xml version=\"1.1\"?><r/>");

  // Nothing at all may reach standard error, whether from either thread or from the parse with no
  // scope.
  EXPECT_EQ(standardError.Text(), "");
  for (const auto* list : {&heard, &heardThere}) {
    // Each scope hears exactly the one version remark; the messages of the failures go into their
    // exceptions and are not repeated here.
    EXPECT_EQ(*list, std::vector<std::string>{"Unsupported version '1.1'"});
  }
  for (const auto* list : {&failures, &failuresThere}) {
    ASSERT_EQ(list->size(), 3u);
    EXPECT_THAT((*list)[0], HasSubstr("XML document could not be serialised in encoding \"NO-SUCH-ENCODING\": "));
    EXPECT_THAT((*list)[0], HasSubstr("NO-SUCH-ENCODING"));
    EXPECT_EQ((*list)[1],
              "XPath expression \"//a[no-such-function()]\" could not be evaluated: xmlXPathCompOpEval: function "
              "no-such-function not found");
    EXPECT_THAT((*list)[2], ::testing::StartsWith("Invalid XPath expression \"//a[\""));
  }
}

// A scope takes so many messages, then counts the rest.
TEST(XmlDocument, AMessageScopeTakesAFewMessagesAndCountsTheRest) {
  std::vector<std::string> heard;
  {
    XmlMessageScope scope([&heard](const std::string& message) { heard.push_back(message); });
    // Each parse emits one remark, so kMaxMessages + 10 remarks reach the scope.
    for (std::size_t i = 0; i < XmlMessageScope::kMaxMessages + 10; ++i)
      XmlDocument::Parse("<?xml version=\"1.1\"?><r/>");
  }
  // The scope keeps kMaxMessages messages, then adds one line that counts the 10 left out.
  ASSERT_EQ(heard.size(), XmlMessageScope::kMaxMessages + 1);
  EXPECT_EQ(heard.front(), "Unsupported version '1.1'");
  EXPECT_EQ(heard.back(), "10 more messages of the XML library were left out");
}

TEST(XmlText, ConvertsBetweenLatin1AndUtf8) {
  // Every Latin-1 byte maps to one UTF-8 character, and the way back works for characters up to
  // FF.
  EXPECT_EQ(Latin1ToUtf8("caf\xE9 \xFF"), "caf\xC3\xA9 \xC3\xBF");
  EXPECT_EQ(Utf8ToLatin1("caf\xC3\xA9 \xC3\xBF"), "caf\xE9 \xFF");
  EXPECT_EQ(Utf8ToLatin1("\xE2\x82\xAC \xF0\x9F\x98\x80"), "? ?");  // beyond Latin-1
  EXPECT_EQ(Utf8ToLatin1("a\xE9"
                         "b\xC3"),
            "a\xE9"
            "b\xC3");  // not UTF-8: kept
}

}  // namespace
}  // namespace kestrin::platform
