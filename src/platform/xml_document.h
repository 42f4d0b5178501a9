#pragma once
// A small XML DOM over libxml2: parse a document from bytes (in the encoding
// the document declares), walk its elements, attributes and texts, select
// nodes by XPath, change texts, build new documents and serialise them.
//
// Safety: parsing never loads an external DTD or entity and never touches the
// network; a DOCTYPE that refers to anything outside the document is refused.
// Lookups only read: asking for a missing child never adds one.
//
// libxml2's own messages never go to standard error: those of an operation
// that fails are part of its exception's text, the others go to the
// XmlMessageScope of the thread (and nowhere without one).
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// libxml2's own type names, declared here so that users need not include it.
struct _xmlNode;  // NOLINT(bugprone-reserved-identifier)
struct _xmlDoc;   // NOLINT(bugprone-reserved-identifier)

namespace kestrin::platform {

// Failures of XML parsing, selection or building.
class EXmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The bytes are not a well-formed document, or the document was refused.
class EXmlParseError : public EXmlError {
 public:
  using EXmlError::EXmlError;
};

enum class XmlNodeKind {
  Element,
  Attribute,
  Text,
  CData,
  Comment,
  ProcessingInstruction,
  EntityReference,
  Document,
  Other
};

// What happens to text nodes that hold only white space between elements.
enum class XmlBlanks { Drop, Keep };

// How the bytes of a document are decoded.
enum class XmlInput {
  Declared,  // by their byte-order mark or XML declaration, else UTF-8
  Latin1,    // each byte one character, whatever the document declares
};

// While it lives, libxml2's messages on this thread that belong to no failed
// operation (warnings, a message it reports on its own) go to sink, the first
// kMaxMessages of them; at its end, one more message says how many were left
// out. Scopes nest: the innermost one receives them.
class XmlMessageScope {
 public:
  using TSink = std::function<void(const std::string& message)>;
  static constexpr std::size_t kMaxMessages = 50;
  explicit XmlMessageScope(TSink sink);
  ~XmlMessageScope();
  XmlMessageScope(const XmlMessageScope&) = delete;
  XmlMessageScope& operator=(const XmlMessageScope&) = delete;

  // The thread's state this scope stands in for while it lives.
  struct TState {
    const TSink* sink = nullptr;
    std::size_t delivered = 0;
    std::size_t leftOut = 0;
  };

 private:
  TSink sink_;
  TState outer_;
};

// A handle to one node of a document; valid while its document lives.
// A default-constructed handle is "no node".
class XmlNode {
 public:
  XmlNode() = default;
  explicit XmlNode(_xmlNode* node) : node_(node) {}

  // True when the handle refers to a node.
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const XmlNode& other) const { return node_ == other.node_; }

  XmlNodeKind Kind() const;
  bool IsElement() const { return Kind() == XmlNodeKind::Element; }
  // The qualified name as written ("prefix:local" or "local"); "#text" for a text.
  std::string Name() const;
  // The name without its prefix.
  std::string LocalName() const;
  // The namespace URI, empty when none.
  std::string NamespaceUri() const;

  // The text content of the node and everything below it.
  std::string Text() const;
  // Replaces everything below the node by one text (escaped on output).
  void SetText(std::string_view text);

  // The value of an attribute without namespace, nullopt when absent.
  std::optional<std::string> Attribute(std::string_view name) const;
  // Adds or replaces an attribute without namespace.
  void SetAttribute(std::string_view name, std::string_view value);
  // The attribute nodes in document order (Name() and Text() read them).
  std::vector<XmlNode> Attributes() const;

  // Every child node in document order (elements, texts, comments...).
  std::vector<XmlNode> Children() const;
  // The child elements in document order.
  std::vector<XmlNode> ChildElements() const;
  // The first child element whose name matches, or no node. A name without a
  // prefix matches the local name in any namespace; a prefixed name matches
  // the qualified name. Exact letter case.
  XmlNode FirstChild(std::string_view name) const;
  XmlNode Parent() const;
  // The node written as XML text (UTF-8): an element with its attributes
  // and everything below it, as a serialiser writes it.
  std::string OuterXml() const;
  // The line of the document the node starts on; 0 when not known.
  long Line() const;

  // Appends a new child element (no namespace) and returns it.
  XmlNode AddChild(std::string_view name);
  // Appends a text child.
  void AddText(std::string_view text);

  _xmlNode* Raw() const { return node_; }

 private:
  _xmlNode* node_ = nullptr;
};

// Prefix -> namespace URI, for XPath expressions over namespaced documents.
using XmlNamespaces = std::map<std::string, std::string>;

// An owned document.
class XmlDocument {
 public:
  // An empty document (no root element).
  XmlDocument();
  ~XmlDocument();
  XmlDocument(XmlDocument&& other) noexcept;
  XmlDocument& operator=(XmlDocument&& other) noexcept;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Parses bytes in the encoding given by their byte-order mark or XML
  // declaration (UTF-8 by default), or as single-byte text. Raises
  // EXmlParseError with the line, column and reason when the bytes are not
  // well-formed, and when the DOCTYPE names an external DTD or declares an
  // external entity.
  static XmlDocument Parse(std::string_view bytes, XmlBlanks blanks = XmlBlanks::Drop,
                           XmlInput input = XmlInput::Declared);

  // True when the document has a root element.
  bool HasRoot() const;
  // The root element, or no node.
  XmlNode Root() const;
  // Creates (or replaces) the root element.
  XmlNode CreateRoot(std::string_view name);

  // The encoding the document declared, empty when it declared none (and
  // for a document parsed as XmlInput::Latin1).
  std::string Encoding() const;
  // The document as bytes in its declared encoding (UTF-8 when none), with
  // the XML declaration; indent adds line breaks and indentation.
  std::string Serialize(bool indent = false) const;
  // The document as bytes in the given encoding, its XML declaration naming it.
  // Raises EXmlError (with libxml2's reason) when it cannot be written so.
  std::string SerializeAs(std::string_view encoding, bool indent = false) const;

  // The nodes an XPath expression selects (elements, attributes, texts), in
  // document order. Raises EXmlError "Invalid XPath expression" for an
  // expression that does not compile, and EXmlError with libxml2's reason for
  // one that cannot be evaluated on this document (an unknown function, a
  // node set beyond libxml2's limit); an expression that yields no node set
  // (a number, a string) selects nothing.
  std::vector<XmlNode> Select(std::string_view xpath, const XmlNamespaces& namespaces = {}) const;

 private:
  explicit XmlDocument(_xmlDoc* doc) : doc_(doc) {}
  _xmlDoc* doc_ = nullptr;
};

// One attribute of a start tag as a streaming parse reports it (UTF-8,
// entities and character references resolved).
struct XmlAttributeView {
  std::string_view name;
  std::string_view value;
};

// Receives a document's elements and texts in document order while it is
// parsed; views are valid during the call only. Comments and processing
// instructions are not reported. A handler may throw: nothing more is
// reported, the rest is still parsed, and the caller of XmlSaxParse gets the
// parse error when the document is not well-formed, else the handler's
// exception.
class XmlSaxHandler {
 public:
  virtual ~XmlSaxHandler() = default;
  virtual void StartElement(std::string_view name, const std::vector<XmlAttributeView>& attributes) = 0;
  virtual void EndElement() = 0;
  // A piece of an element's text (UTF-8); one text may come in several pieces.
  virtual void Characters(std::string_view text) = 0;
};

// Reads up to size bytes into buffer; 0 at the end of the input.
using XmlChunkReader = std::function<std::size_t(char* buffer, std::size_t size)>;

// Parses a document read in chunks without building it in memory, reporting
// it to handler. latin1: the bytes are single-byte text whatever the document
// declares; otherwise the encoding comes from the byte-order mark or the
// declaration. The same safety as Parse, stricter: a document with a DOCTYPE
// is refused. Raises EXmlParseError as Parse does.
void XmlSaxParse(const XmlChunkReader& read, XmlSaxHandler& handler, bool latin1);

// The DOM's texts are UTF-8; booking data is single-byte (Latin-1) text.
// Each byte becomes one code point.
std::string Latin1ToUtf8(std::string_view bytes);
// Each code point becomes one byte; code points above 255 become '?' and
// bytes that are no valid UTF-8 are kept as they are.
std::string Utf8ToLatin1(std::string_view text);
// As Utf8ToLatin1, appending to out.
void AppendUtf8AsLatin1(std::string& out, std::string_view text);

}  // namespace kestrin::platform
