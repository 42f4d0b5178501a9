/*
 * Wraps libxml2. XmlDocument owns one parsed or built xmlDoc, and XmlNode is a bare pointer into
 * it that stays usable only while that document and node live. Select runs XPath over the
 * document, and XmlSaxParse feeds a push parser chunk by chunk into an XmlSaxHandler. InitOnce
 * routes libxml2's messages on each thread into ThreadMessages. An OperationMessages object on the
 * stack gathers what libxml2 says during one call and folds it into the failure's text through
 * Explain; messages it does not take go to the enclosing operation or to the thread's
 * XmlMessageScope. Text entering the DOM is made UTF-8.
 */
#include "platform/xml_document.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

namespace kestrin::platform {
namespace {

// The pointer goes into s's own buffer, so it is valid only while s lives unchanged.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
// A null pointer gives an empty string; otherwise the characters are copied up to the terminating
// NUL.
std::string S(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// Takes a string that libxml2 allocated and frees it.
std::string Take(xmlChar* s) {
  std::string out = S(s);
  if (s) xmlFree(s);
  return out;
}

// Nothing outside the document is ever loaded: every request for an external
// resource (DTD, entity, XInclude) fails.
// The parser turns the null input into its own error; nothing is fetched.
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// libxml2 reports some messages through its per-thread handlers rather than
// through the parser or XPath context at hand (a node set beyond its limit, an
// encoding it does not know, a remark of the XPath evaluator). They are
// caught here: the operation under way on the thread keeps them for its
// failure's text; outside one, or when it succeeds, they go to the thread's
// XmlMessageScope.
struct OperationInbox {
  // Messages beyond the first 64 are only counted in leftOut. Explain reports that count as "and N
  // more".
  static constexpr std::size_t kMaxKept = 64;
  std::vector<std::string> kept;
  std::size_t leftOut = 0;
};

struct ThreadMessages {
  // The inbox of the innermost OperationMessages alive on this thread, or null outside any
  // operation.
  OperationInbox* operation = nullptr;
  XmlMessageScope::TState scope;
  std::string partial;  // a message handed over in pieces, until its line ends
  // Set once this thread has installed GenericMessage and StructuredMessage as its own handlers.
  bool installed = false;
};
// thread_local because libxml2's handlers run on the calling thread, and operations and scopes
// nest per thread.
thread_local ThreadMessages tMessages;

// Trailing newlines, carriage returns and spaces go, and so do leading newlines and spaces: "
// \nbad\r\n" becomes "bad".
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && (s[start] == '\n' || s[start] == ' ')) ++start;
  return s.substr(start);
}

// With no scope, or a scope whose sink is empty, the message is dropped. Once kMaxMessages have
// been delivered, later ones are only counted; the scope's destructor reports that count.
void ToScope(const std::string& message) {
  XmlMessageScope::TState& scope = tMessages.scope;
  if (scope.sink == nullptr || !*scope.sink) return;
  if (scope.delivered == XmlMessageScope::kMaxMessages) {
    ++scope.leftOut;
    return;
  }
  ++scope.delivered;
  (*scope.sink)(message);
}

// Called from inside libxml2 too: nothing may pass through its frames.
void Deliver(std::string message) noexcept {
  try {
    message = Trimmed(std::move(message));
    if (message.empty()) return;
    // An operation under way takes the message first, so it can appear in that operation's failure
    // text.
    if (OperationInbox* inbox = tMessages.operation) {
      if (inbox->kept.size() < OperationInbox::kMaxKept) inbox->kept.push_back(std::move(message));
      else ++inbox->leftOut;
    } else {
      ToScope(message);
    }
  } catch (...) {
    // A message that cannot be kept or passed on is lost alone.
  }
}

// Delivers an unfinished piece as a message of its own. Operations and scopes call it before they
// end, so the piece does not join the next, unrelated message.
void FlushPartial() noexcept {
  if (!tMessages.partial.empty()) Deliver(std::exchange(tMessages.partial, {}));
}

// The structured handler receives whole messages, so they need no gathering.
void StructuredMessage(void*, xmlErrorPtr error) {
  if (error != nullptr && error->message != nullptr) Deliver(error->message);
}

// libxml2's generic handler: a printf-like function, called with the pieces
// of a message.
void GenericMessage(void*, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the text would have had. A 1500-character piece returns 1500 but
  // leaves only 1023 characters in the buffer, hence the min below.
  const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A negative result means the format failed; zero means there is nothing to add.
  if (written <= 0) return;
  try {
    std::string& partial = tMessages.partial;
    partial.append(buffer, std::min(static_cast<std::size_t>(written), sizeof buffer - 1));
    // Each complete line is delivered as one message, and the text after the last newline waits
    // for the next piece.
    for (std::size_t end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
      std::string line = partial.substr(0, end);
      partial.erase(0, end + 1);
      Deliver(std::move(line));
    }
    // A message that never ends its line is not gathered without bound.
    if (partial.size() > 4096) FlushPartial();
  } catch (...) {
    // When gathering fails, the unfinished piece is dropped so that it does not corrupt later
    // messages.
    tMessages.partial.clear();
  }
}

void InitOnce() {
  static std::once_flag once;
  // Process-wide set-up, done once: parser initialisation, the loader that refuses external
  // resources, and the handlers that threads started later begin with.
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternal);
    // The handlers a thread starts with.
    xmlThrDefSetGenericErrorFunc(nullptr, GenericMessage);
    xmlThrDefSetStructuredErrorFunc(nullptr, StructuredMessage);
  });
  // A thread that reached libxml2 before may hold the default handlers,
  // which write to standard error.
  if (!tMessages.installed) {
    tMessages.installed = true;
    xmlSetGenericErrorFunc(nullptr, GenericMessage);
    xmlSetStructuredErrorFunc(nullptr, StructuredMessage);
  }
}

// The messages libxml2 gives during one operation: taken into its failure's
// text, or, when it succeeds, handed on as any other message.
class OperationMessages {
 public:
  // Saving the outer inbox lets operations nest: the inner one takes messages until it is
  // destroyed.
  OperationMessages() : outer_(tMessages.operation) {
    InitOnce();
    tMessages.operation = &inbox_;
  }
  ~OperationMessages() {
    // Flushed while this inbox is still current, so a pending piece lands here. The outer inbox is
    // then restored before the kept messages are delivered, so they go outward rather than back
    // into this inbox.
    FlushPartial();
    tMessages.operation = outer_;
    for (std::string& message : inbox_.kept) Deliver(std::move(message));
  }
  OperationMessages(const OperationMessages&) = delete;
  OperationMessages& operator=(const OperationMessages&) = delete;

  // reason followed by the messages it does not hold already (a few at
  // most); the messages are taken.
  std::string Explain(std::string reason) {
    // Flushed first so that a message still in pieces can be considered too.
    FlushPartial();
    constexpr std::size_t kMaxShown = 4;
    std::size_t shown = 0;
    std::size_t more = inbox_.leftOut;
    for (const std::string& message : inbox_.kept) {
      // A message the reason already contains is skipped, such as the parser's own error that
      // Parse quoted.
      if (reason.find(message) != std::string::npos) continue;
      if (shown == kMaxShown) {
        ++more;
        continue;
      }
      // With reason "X" and messages a and b this gives "X: a; b". With an empty reason the first
      // message starts the text without a separator.
      reason += (reason.empty() ? "" : shown == 0 ? ": " : "; ") + message;
      ++shown;
    }
    // Six messages that are not in the reason, and no leftOut, give four shown and "; and 2 more".
    if (more > 0) reason += "; and " + std::to_string(more) + " more";
    // Cleared so that the destructor does not deliver the messages taken here a second time.
    inbox_ = OperationInbox();
    return reason;
  }

 private:
  OperationInbox inbox_;
  OperationInbox* outer_;
};

// Texts handed to the DOM must be UTF-8; bytes that are not valid UTF-8 are
// taken as Latin-1 so that nothing is lost or rejected on output.
std::string ToUtf8(std::string_view text) {
  // Copied because xmlCheckUTF8 reads a NUL-terminated string.
  std::string s(text);
  if (xmlCheckUTF8(X(s))) return s;
  std::string out;
  // NUL bytes are dropped before each remaining byte is read as Latin-1.
  for (char c : text)
    if (c != 0) out += c;
  return Latin1ToUtf8(out);
}

void CheckName(const std::string& name) {
  // The empty name is tested first; xmlValidateName is called with spaces disallowed.
  if (name.empty() || xmlValidateName(X(name), 0) != 0) throw EXmlError("Invalid XML name \"" + name + "\"");
}

struct ExternalScan {
  bool found = false;
  std::string name;
};

// A callback for xmlHashScan. It records only the first external entity found, either by its
// entity type or by an external or system identifier.
void ScanEntity(void* payload, void* data, const xmlChar* name) {
  auto* ent = static_cast<xmlEntityPtr>(payload);
  auto* scan = static_cast<ExternalScan*>(data);
  if (scan->found || !ent) return;
  if (ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY || ent->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY ||
      ent->etype == XML_EXTERNAL_PARAMETER_ENTITY || ent->ExternalID || ent->SystemID) {
    scan->found = true;
    scan->name = S(name);
  }
}

// The reason a parsed document must be refused, empty when it is acceptable.
std::string RefusalOf(xmlDocPtr doc) {
  // The internal subset is the document's own DOCTYPE. Without one the document is accepted.
  xmlDtdPtr dtd = doc->intSubset;
  if (!dtd) return {};
  if (dtd->ExternalID || dtd->SystemID)
    return "its DOCTYPE refers to an external DTD (\"" + S(dtd->SystemID ? dtd->SystemID : dtd->ExternalID) + "\")";
  ExternalScan scan;
  // General entities are scanned first, then parameter entities, and only if no general entity was
  // external.
  if (dtd->entities) xmlHashScan(static_cast<xmlHashTablePtr>(dtd->entities), ScanEntity, &scan);
  if (!scan.found && dtd->pentities) xmlHashScan(static_cast<xmlHashTablePtr>(dtd->pentities), ScanEntity, &scan);
  if (scan.found) return "its DOCTYPE declares the external entity \"" + scan.name + "\"";
  return {};
}

}  // namespace

// Saves the outer scope's state so that it comes back when this scope ends. The new state points
// at this object's sink_, so it holds only while this scope lives.
XmlMessageScope::XmlMessageScope(TSink sink) : sink_(std::move(sink)), outer_(tMessages.scope) {
  InitOnce();
  tMessages.scope = TState{&sink_, 0, 0};
}

XmlMessageScope::~XmlMessageScope() {
  // A pending piece is flushed while this scope is still current, and the left-out count is read
  // before the outer state is restored.
  FlushPartial();
  const std::size_t leftOut = tMessages.scope.leftOut;
  tMessages.scope = outer_;
  if (leftOut == 0 || !sink_) return;
  try {
    sink_(std::to_string(leftOut) + " more messages of the XML library were left out");
  } catch (...) {
    // The count is lost, nothing else.
  }
}

// Each byte of 0x80 or above becomes two bytes: 0xE9 gives 0xC3 0xA9. The reserve allows for one
// such byte in eight.
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decodes UTF-8 to single bytes. A byte that starts no valid sequence is copied as it is, and a
// code point above 0xFF becomes '?'.
void AppendUtf8AsLatin1(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // A run of plain ASCII is copied at once.
      std::size_t end = i + 1;
      while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
      out.append(text.data() + i, end - i);
      i = end;
      continue;
    }
    // A lead byte 110xxxxx starts two bytes, 1110xxxx three and 11110xxx four. A continuation byte
    // or a byte of 0xF8 or above gives 0, so it is not a valid start.
    std::size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!valid) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload bits, 0x1F for two bytes. C3 A9 gives (0x03 << 6) |
    // 0x29 = 0xE9.
    uint32_t code = c & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += code <= 0xFF ? static_cast<char>(code) : '?';
    i += length;
  }
}

std::string Utf8ToLatin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendUtf8AsLatin1(out, text);
  return out;
}

// ---- XmlNode ----

XmlNodeKind XmlNode::Kind() const {
  // A null node, and any type not listed here, reads as Other.
  if (!node_) return XmlNodeKind::Other;
  switch (node_->type) {
    case XML_ELEMENT_NODE: return XmlNodeKind::Element;
    case XML_ATTRIBUTE_NODE: return XmlNodeKind::Attribute;
    case XML_TEXT_NODE: return XmlNodeKind::Text;
    case XML_CDATA_SECTION_NODE: return XmlNodeKind::CData;
    case XML_COMMENT_NODE: return XmlNodeKind::Comment;
    case XML_PI_NODE: return XmlNodeKind::ProcessingInstruction;
    case XML_ENTITY_REF_NODE: return XmlNodeKind::EntityReference;
    case XML_DOCUMENT_NODE: return XmlNodeKind::Document;
    default: return XmlNodeKind::Other;
  }
}

// Text, CDATA, comment and document nodes take the DOM's "#" names. Elements and attributes with a
// namespace prefix read as "prefix:local".
std::string XmlNode::Name() const {
  if (!node_) return {};
  switch (node_->type) {
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE: return "#document";
    default: break;
  }
  std::string local = S(node_->name);
  if ((node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE) && node_->ns && node_->ns->prefix)
    return S(node_->ns->prefix) + ":" + local;
  return local;
}

std::string XmlNode::LocalName() const {
  if (!node_) return {};
  if (node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE) return S(node_->name);
  // Other kinds have no separate local name, so their local name is the same as Name.
  return Name();
}

std::string XmlNode::NamespaceUri() const {
  if (!node_) return {};
  if ((node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE) && node_->ns) return S(node_->ns->href);
  return {};
}

std::string XmlNode::Text() const {
  if (!node_) return {};
  // For an element this is the text of all its descendants, joined.
  return Take(xmlNodeGetContent(node_));
}

void XmlNode::SetText(std::string_view text) {
  if (!node_) throw EXmlError("No XML node to set a text on");
  // Collects libxml2's messages for the duration of the change.
  OperationMessages messages;
  std::string value = ToUtf8(text);
  switch (node_->type) {
    case XML_ELEMENT_NODE:
      // Remove the children, then add the text as it is (no entity parsing).
      xmlNodeSetContent(node_, nullptr);
      if (!value.empty()) xmlNodeAddContentLen(node_, X(value), static_cast<int>(value.size()));
      break;
    case XML_ATTRIBUTE_NODE: {
      auto* attr = reinterpret_cast<xmlAttrPtr>(node_);
      // A detached attribute has no element to set the value on.
      if (!attr->parent) throw EXmlError("XML attribute without element");
      // The value is set on the owning element under the same name and namespace.
      xmlSetNsProp(attr->parent, attr->ns, attr->name, X(value));
      break;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
      xmlNodeSetContent(node_, X(value));  // raw for these kinds
      break;
    default: throw EXmlError("XML node \"" + Name() + "\" cannot hold a text");
  }
}

std::optional<std::string> XmlNode::Attribute(std::string_view name) const {
  // Looked up by name with no namespace given. A missing attribute, or a node that is not an
  // element, gives nullopt, which is distinct from an empty value.
  if (!node_ || node_->type != XML_ELEMENT_NODE) return std::nullopt;
  std::string n(name);
  xmlAttrPtr attr = xmlHasNsProp(node_, X(n), nullptr);
  if (!attr) return std::nullopt;
  return Take(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr)));
}

void XmlNode::SetAttribute(std::string_view name, std::string_view value) {
  if (!node_ || node_->type != XML_ELEMENT_NODE) throw EXmlError("Attributes can only be set on an XML element");
  std::string n(name);
  CheckName(n);
  std::string v = ToUtf8(value);
  // The name is validated before anything changes. An existing attribute of that name gets the new
  // value.
  xmlSetProp(node_, X(n), X(v));
}

std::vector<XmlNode> XmlNode::Attributes() const {
  std::vector<XmlNode> out;
  if (!node_ || node_->type != XML_ELEMENT_NODE) return out;
  // The attributes are listed in the element's property order.
  for (xmlAttrPtr a = node_->properties; a; a = a->next) out.emplace_back(reinterpret_cast<xmlNodePtr>(a));
  return out;
}

std::vector<XmlNode> XmlNode::Children() const {
  std::vector<XmlNode> out;
  // Attribute and entity-reference nodes are treated as having no children.
  if (!node_ || node_->type == XML_ATTRIBUTE_NODE || node_->type == XML_ENTITY_REF_NODE) return out;
  for (xmlNodePtr c = node_->children; c; c = c->next) out.emplace_back(c);
  return out;
}

std::vector<XmlNode> XmlNode::ChildElements() const {
  std::vector<XmlNode> out;
  if (!node_ || node_->type == XML_ATTRIBUTE_NODE || node_->type == XML_ENTITY_REF_NODE) return out;
  for (xmlNodePtr c = node_->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.emplace_back(c);
  return out;
}

XmlNode XmlNode::FirstChild(std::string_view name) const {
  if (!node_ || node_->type == XML_ATTRIBUTE_NODE || node_->type == XML_ENTITY_REF_NODE) return {};
  // A name with a colon must match the prefixed name exactly. A name without one matches the local
  // name whatever the prefix, so "item" finds <a:item>, while "b:item" matches only prefix b.
  bool prefixed = name.find(':') != std::string_view::npos;
  for (xmlNodePtr c = node_->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    XmlNode child(c);
    if (prefixed ? child.Name() == name : S(c->name) == name) return child;
  }
  return {};
}

XmlNode XmlNode::Parent() const {
  if (!node_ || !node_->parent) return {};
  return XmlNode(node_->parent);
}

XmlNode XmlNode::AddChild(std::string_view name) {
  // The document node is accepted as well, so a child can be added directly under the document.
  if (!node_ || (node_->type != XML_ELEMENT_NODE && node_->type != XML_DOCUMENT_NODE))
    throw EXmlError("XML children can only be added to an element");
  std::string n(name);
  CheckName(n);
  // The new element has no namespace.
  xmlNodePtr child = xmlNewDocNode(node_->doc, nullptr, X(n), nullptr);
  if (!child) throw std::bad_alloc();
  return XmlNode(xmlAddChild(node_, child));
}

void XmlNode::AddText(std::string_view text) {
  if (!node_ || node_->type != XML_ELEMENT_NODE) throw EXmlError("XML text can only be added to an element");
  std::string value = ToUtf8(text);
  // Empty text adds nothing. The text is added after the existing children, as typed, with no
  // entity parsing.
  if (!value.empty()) xmlNodeAddContentLen(node_, X(value), static_cast<int>(value.size()));
}

// ---- XmlDocument ----

XmlDocument::XmlDocument() {
  // Called before any libxml2 use on this thread, so its messages are routed from the start.
  InitOnce();
  doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (!doc_) throw std::bad_alloc();
}

XmlDocument::~XmlDocument() {
  if (doc_) xmlFreeDoc(doc_);
}

// The moved-from document holds null. HasRoot, Root and Encoding treat that as an empty document.
XmlDocument::XmlDocument(XmlDocument&& other) noexcept : doc_(other.doc_) { other.doc_ = nullptr; }

XmlDocument& XmlDocument::operator=(XmlDocument&& other) noexcept {
  if (this != &other) {
    if (doc_) xmlFreeDoc(doc_);
    doc_ = other.doc_;
    other.doc_ = nullptr;
  }
  return *this;
}

XmlDocument XmlDocument::Parse(std::string_view bytes, XmlBlanks blanks, XmlInput input) {
  OperationMessages messages;
  // libxml2 takes the length as an int.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw EXmlParseError("XML document too large to parse");
  if (bytes.empty()) throw EXmlParseError("XML parse error: the document is empty");
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) throw std::bad_alloc();
  // No entity substitution, no DTD loading or validation, no network; errors
  // are collected here instead of printed.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // Drops whitespace-only text nodes.
  if (blanks == XmlBlanks::Drop) options |= XML_PARSE_NOBLANKS;
  // For Latin-1 input the encoding is forced over any the document declares; null lets the parser
  // detect it.
  const char* encoding = input == XmlInput::Latin1 ? "ISO-8859-1" : nullptr;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options);
  std::string reason;
  // A document can come back even though it is not well-formed, so both conditions are checked.
  if (!doc || !ctxt->wellFormed) {
    xmlErrorPtr err = xmlCtxtGetLastError(ctxt);
    if (err && err->message)
      reason = "XML parse error at line " + std::to_string(err->line) + ", column " + std::to_string(err->int2) + ": " +
               Trimmed(err->message);
    else reason = "XML parse error: the document is not well-formed";
  } else if (!xmlDocGetRootElement(doc)) {
    reason = "XML parse error: the document has no root element";
  } else {
    std::string refusal = RefusalOf(doc);
    if (!refusal.empty()) reason = "XML document refused: " + refusal;
  }
  // The context is freed in every case, and the document too when it is refused, before the throw.
  xmlFreeParserCtxt(ctxt);
  if (!reason.empty()) {
    if (doc) xmlFreeDoc(doc);
    throw EXmlParseError(messages.Explain(reason));
  }
  if (input == XmlInput::Latin1 && doc->encoding != nullptr) {
    // Read as single-byte text: whatever it declared does not describe it.
    xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = nullptr;
  }
  // The new XmlDocument takes ownership of doc and frees it in its destructor.
  return XmlDocument(doc);
}

bool XmlDocument::HasRoot() const { return doc_ && xmlDocGetRootElement(doc_) != nullptr; }

XmlNode XmlDocument::Root() const { return doc_ ? XmlNode(xmlDocGetRootElement(doc_)) : XmlNode(); }

XmlNode XmlDocument::CreateRoot(std::string_view name) {
  std::string n(name);
  CheckName(n);
  xmlNodePtr root = xmlNewDocNode(doc_, nullptr, X(n), nullptr);
  if (!root) throw std::bad_alloc();
  // An existing root is replaced and freed, so XmlNode values pointing into it no longer refer to
  // live nodes.
  xmlNodePtr old = xmlDocSetRootElement(doc_, root);
  if (old) xmlFreeNode(old);
  return XmlNode(root);
}

// Zero for a null node.
long XmlNode::Line() const { return node_ ? xmlGetLineNo(node_) : 0; }

std::string XmlNode::OuterXml() const {
  if (!node_) return {};
  OperationMessages messages;
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) throw std::bad_alloc();
  // Dumped without indentation. A failed dump returns -1 and leaves the result empty.
  const int written = xmlNodeDump(buffer, node_->doc, node_, 0, 0);
  std::string out;
  if (written > 0)
    out.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
               static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return out;
}

// The encoding the parsed document declared. It is empty for a new document and for Latin-1 input,
// whose declaration Parse clears.
std::string XmlDocument::Encoding() const { return doc_ ? S(doc_->encoding) : std::string(); }

std::string XmlDocument::Serialize(bool indent) const {
  const std::string encoding = Encoding();
  // With no encoding the output is UTF-8, so a document read as Latin-1 is written back as UTF-8.
  return SerializeAs(encoding.empty() ? "UTF-8" : encoding, indent);
}

std::string XmlDocument::SerializeAs(std::string_view encodingName, bool indent) const {
  OperationMessages messages;
  xmlChar* mem = nullptr;
  int size = 0;
  const std::string encoding(encodingName);
  xmlDocDumpFormatMemoryEnc(doc_, &mem, &size, encoding.c_str(), indent ? 1 : 0);
  // No memory comes back for an unknown encoding, among other failures; Explain adds what libxml2
  // reported about it.
  if (!mem) throw EXmlError(messages.Explain("XML document could not be serialised in encoding \"" + encoding + "\""));
  std::string out(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
  xmlFree(mem);
  return out;
}

namespace {
struct XPathErrors {
  std::string message;
};
void CollectXPathError(void* data, xmlErrorPtr err) {
  auto* errors = static_cast<XPathErrors*>(data);
  // Only the first error is kept, since later ones tend to follow from it.
  if (errors && errors->message.empty() && err && err->message) errors->message = Trimmed(err->message);
}
}  // namespace

std::vector<XmlNode> XmlDocument::Select(std::string_view xpath, const XmlNamespaces& namespaces) const {
  OperationMessages messages;
  std::vector<XmlNode> out;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
  if (!ctx) throw std::bad_alloc();
  XPathErrors errors;
  // XPath errors go to this context's callback instead of the thread's handlers, and the first one
  // enriches the failure's text.
  ctx->error = CollectXPathError;
  ctx->userData = &errors;
  // Registers the prefixes the expression may use. The pointers stay valid because namespaces
  // outlives the context.
  for (const auto& [prefix, uri] : namespaces) xmlXPathRegisterNs(ctx, X(prefix), X(uri));
  const std::string expr(xpath);
  auto because = [&errors, &messages](const std::string& what) {
    return messages.Explain(errors.message.empty() ? what : what + ": " + errors.message);
  };
  // Compiled first, so that an expression that is sound but fails on this
  // document is not called invalid.
  xmlXPathCompExprPtr compiled = xmlXPathCtxtCompile(ctx, X(expr));
  if (!compiled) {
    xmlXPathFreeContext(ctx);
    throw EXmlError(because("Invalid XPath expression \"" + expr + "\""));
  }
  xmlXPathObjectPtr result = xmlXPathCompiledEval(compiled, ctx);
  // The compiled expression is freed at once, whether or not evaluation succeeded.
  xmlXPathFreeCompExpr(compiled);
  if (!result) {
    xmlXPathFreeContext(ctx);
    throw EXmlError(because("XPath expression \"" + expr + "\" could not be evaluated"));
  }
  // A result that is a number, string or Boolean rather than a node set gives an empty list.
  if (result->type == XPATH_NODESET && result->nodesetval) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNodePtr n = result->nodesetval->nodeTab[i];
      // Namespace entries in a node set are xmlNs records, not xmlNode, so wrapping them would
      // misread them.
      if (n && n->type != XML_NAMESPACE_DECL) out.emplace_back(n);
    }
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(ctx);
  return out;
}

}  // namespace kestrin::platform

// ---- streaming parse ----

namespace kestrin::platform {
namespace {

// Shared by the callbacks through the parser's user data. failure holds the first handler
// exception and refusal the reason for refusing a DOCTYPE. attributes and qualified are reused
// buffers whose views hold only during one StartElement call.
struct SaxState {
  XmlSaxHandler* handler = nullptr;
  xmlParserCtxtPtr ctxt = nullptr;
  std::exception_ptr failure;
  std::string refusal;
  std::vector<XmlAttributeView> attributes;
  std::string qualified;

  // Stops the parse after a refusal. A handler failure does not stop it: the
  // rest is parsed without being reported, so that a document that is not
  // well-formed fails as such (a cut-off document names its cut, not what
  // the handler made of its last, incomplete tag).
  void Stop() { xmlStopParser(ctxt); }
};

std::string_view View(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

void SaxStart(void* data, const xmlChar* localname, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
              int attributeCount, int, const xmlChar** attributes) {
  auto* state = static_cast<SaxState*>(data);
  // After a handler failure nothing more is reported to the handler.
  if (state->failure) return;
  try {
    state->attributes.clear();
    // Five pointers per attribute: local name, prefix, URI, value start, value end.
    for (int i = 0; i < attributeCount; ++i) {
      const xmlChar** a = attributes + std::ptrdiff_t{5} * i;
      // Each attribute is reported by its local name, without its prefix. Its value is a view from
      // start to end, with no NUL terminator.
      state->attributes.push_back(
          {View(a[0]), std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]))});
    }
    if (prefix != nullptr) {
      state->qualified.assign(View(prefix));
      state->qualified += ':';
      state->qualified += View(localname);
      // A prefixed element is reported as "prefix:local", built in the reused buffer.
      state->handler->StartElement(state->qualified, state->attributes);
    } else {
      state->handler->StartElement(View(localname), state->attributes);
    }
  } catch (...) {
    state->failure = std::current_exception();
  }
}

void SaxEnd(void* data, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* state = static_cast<SaxState*>(data);
  if (state->failure) return;
  try {
    state->handler->EndElement();
  } catch (...) {
    state->failure = std::current_exception();
  }
}

void SaxCharacters(void* data, const xmlChar* text, int length) {
  auto* state = static_cast<SaxState*>(data);
  if (state->failure) return;
  try {
    // Called for CDATA too. One run of text may arrive in several calls.
    state->handler->Characters(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
  } catch (...) {
    state->failure = std::current_exception();
  }
}

void SaxInternalSubset(void* data, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* state = static_cast<SaxState*>(data);
  // Any DOCTYPE is refused, not only one that refers outside the document. Only the first reason
  // is kept.
  if (state->refusal.empty()) state->refusal = "XML document refused: it carries a DOCTYPE";
  state->Stop();
}

// Resolves only the predefined entities such as amp and lt; any other name gives null.
xmlEntityPtr SaxGetEntity(void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); }

struct PushContext {
  xmlParserCtxtPtr ctxt = nullptr;
  // Frees the context, and any document it built, on every way out of XmlSaxParse, exceptions
  // included.
  ~PushContext() {
    if (ctxt) {
      if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
      xmlFreeParserCtxt(ctxt);
    }
  }
};

}  // namespace

void XmlSaxParse(const XmlChunkReader& read, XmlSaxHandler& handler, bool latin1) {
  OperationMessages messages;
  xmlSAXHandler sax{};
  // The SAX2 magic selects the namespace-aware callbacks set below; every other field stays zero.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = SaxStart;
  sax.endElementNs = SaxEnd;
  sax.characters = SaxCharacters;
  sax.cdataBlock = SaxCharacters;
  sax.internalSubset = SaxInternalSubset;
  sax.getEntity = SaxGetEntity;

  SaxState state;
  state.handler = &handler;
  PushContext push;
  push.ctxt = xmlCreatePushParserCtxt(&sax, &state, nullptr, 0, nullptr);
  if (!push.ctxt) throw std::bad_alloc();
  state.ctxt = push.ctxt;
  // Entities are substituted so that attribute values come resolved; the only
  // entities there can be are the predefined ones, since a DOCTYPE is refused.
  xmlCtxtUseOptions(push.ctxt, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // The encoding is switched before any bytes are fed.
  if (latin1) xmlSwitchEncoding(push.ctxt, XML_CHAR_ENCODING_8859_1);

  std::vector<char> buffer(std::size_t{64} * 1024);
  bool any = false;
  for (;;) {
    std::size_t got = read(buffer.data(), buffer.size());
    // Checked before the count reaches the parser, which would otherwise read past the buffer.
    if (got > buffer.size()) throw EXmlParseError("XML input reader returned more than it was asked for");
    any = any || got > 0;
    // A read of zero bytes ends the input and is passed on as the final, terminating chunk.
    int rc = xmlParseChunk(push.ctxt, buffer.data(), static_cast<int>(got), got == 0 ? 1 : 0);
    // Checked after every chunk and before well-formedness, so a stopped parse reports its refusal
    // rather than a parse error.
    if (!state.refusal.empty()) throw EXmlParseError(messages.Explain(state.refusal));
    // On a parse error the rest of the input is not read.
    if (rc != 0 || !push.ctxt->wellFormed) break;
    if (got == 0) break;
  }
  // Only input that gave no byte at all counts as empty.
  if (!any) throw EXmlParseError("XML parse error: the document is empty");
  if (!push.ctxt->wellFormed) {
    xmlErrorPtr err = xmlCtxtGetLastError(push.ctxt);
    if (err && err->message)
      throw EXmlParseError(messages.Explain("XML parse error at line " + std::to_string(err->line) + ", column " +
                                            std::to_string(err->int2) + ": " + Trimmed(err->message)));
    throw EXmlParseError(messages.Explain("XML parse error: the document is not well-formed"));
  }
  // A handler exception is rethrown only for a well-formed document; a parse error takes its place
  // otherwise.
  if (state.failure) std::rethrow_exception(state.failure);
}

}  // namespace kestrin::platform
