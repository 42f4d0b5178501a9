/*
 * Reads XML booking files and binds their elements to sections and section lists. TCRSXMLFile
 * reads the whole stream, parses it and passes the document element's children to LoadFromRoot.
 * Each section then takes one node through AssignNode and reads its attributes and children
 * through the name lookup and value helpers. A list clears and rebuilds its items whenever it is
 * bound to a different node.
 */
#include "crs/crs_xml.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "text/text_routines.h"
#include "platform/ascii_text.h"
#include "platform/format.h"

namespace kestrin::crs {

namespace {

bool MatchesName(const platform::XmlNode& node, std::string_view name) {
  // A prefixed name such as "x:type" must match the qualified name exactly; "type" alone matches
  // that local name under any prefix.
  if (name.find(':') != std::string_view::npos) return node.Name() == name;
  return node.LocalName() == name;
}

}  // namespace

platform::XmlNode FindXmlNode(const TXmlNodeList& nodes, std::string_view name) {
  for (const auto& node : nodes) {
    auto kind = node.Kind();
    if ((kind == platform::XmlNodeKind::Element || kind == platform::XmlNodeKind::Attribute) && MatchesName(node, name))
      return node;
  }
  // The default node is "no node"; XmlNodeValue turns it into "".
  return {};
}

std::string XmlNodeValue(const platform::XmlNode& node) {
  if (!node) return {};
  if (node.Kind() != platform::XmlNodeKind::Element) return platform::Utf8ToLatin1(node.Text());
  const TXmlNodeList children = node.Children();
  // An element with no children reads as "", the same as a missing node.
  if (children.empty()) return {};
  if (children.size() == 1 &&
      (children[0].Kind() == platform::XmlNodeKind::Text || children[0].Kind() == platform::XmlNodeKind::CData))
    return platform::Utf8ToLatin1(children[0].Text());
  throw platform::EXmlError("Element does not contain a single text node");
}

// ---- TCRSXMLFile ----

KESTRIN_PROPERTIES(TCRSXMLFile) {}

void TCRSXMLFile::LoadData() {
  const int64_t size = GetSize();
  // ReadString takes an int, so a size past INT32_MAX is refused before the cast.
  if (size > INT32_MAX) throw platform::EXmlParseError("XML document too large to parse");
  // Parsing starts at 0 whatever position the stream was left at.
  SetPosition(0);
  const std::string bytes = ReadString(static_cast<int>(size));
  document_ = platform::XmlDocument::Parse(bytes);
  LoadFromRoot(document_.Root().Children());
}

// ---- TXMLSection ----

KESTRIN_PROPERTIES(TXMLSection) { p.Boolean("HasValue", &TXMLSection::hasValue_); }

void TXMLSection::AssignNode(const platform::XmlNode& node) {
  node_ = node;
  // LoadFromNode still runs when node is empty, so every override has to cope with no node.
  hasValue_ = static_cast<bool>(node);
  LoadFromNode();
}

std::string TXMLSection::FindNodeValue(std::string_view name, const TXmlNodeList& nodes) {
  return XmlNodeValue(FindXmlNode(nodes, name));
}

std::string TXMLSection::ReadAttributeValue(std::string_view name) const {
  return FindNodeValue(name, GetAttributeNodes());
}

std::string TXMLSection::ReadChildValue(std::string_view name) const { return FindNodeValue(name, GetChildNodes()); }

bool TXMLSection::ReadAttributeBoolean(std::string_view name, bool fallback) const {
  const std::string text = ReadAttributeValue(name);
  // An absent attribute and an empty one both give fallback.
  if (text.empty()) return fallback;
  const std::string trimmed = common::Trim(text);
  if (platform::SameText(trimmed, "true")) return true;
  if (platform::SameText(trimmed, "false")) return false;
  // Any number counts: "0.0" gives false and "2" gives true.
  if (auto number = platform::TryStrToFloat(trimmed)) return *number != 0;
  throw platform::EConvertError("Could not convert \"" + text + "\" into type (Boolean)");
}

int32_t TXMLSection::ReadAttributeInteger(std::string_view name, int32_t fallback) const {
  const std::string text = ReadAttributeValue(name);
  if (text.empty()) return fallback;
  return platform::StrToInt(text);
}

TXmlNodeList TXMLSection::GetAttributeNodes() const { return node_ ? node_.Attributes() : TXmlNodeList{}; }

TXmlNodeList TXMLSection::GetChildNodes() const { return node_ ? node_.Children() : TXmlNodeList{}; }

// ---- TXMLSectionList ----

void TXMLSectionList::AssignNode(const platform::XmlNode& node) {
  // Binding the same node again keeps the current items without reloading them.
  if (node == node_) return;
  node_ = node;
  Clear();
  LoadFromNode();
}

void TXMLNamedItemList::LoadFromNode() {
  if (!Node()) return;
  for (const auto& child : Node().Children()) {
    if (!child.IsElement() || !platform::SameText(child.Name(), itemName_)) continue;
    std::unique_ptr<TXMLSection> item = CreateItem();
    // The reference is taken before the move, and the item is appended before it loads, so it is
    // already in the list while AssignNode runs.
    TXMLSection& added = *item;
    AppendItem(std::move(item));
    added.AssignNode(child);
  }
}

// ---- TXMLSectionStringList ----

KESTRIN_PROPERTIES(TXMLSectionStringList) { p.Object("Items", &TXMLSectionStringList::items_); }

void TXMLSectionStringList::LoadFromNode() {
  if (!HasNode()) return;
  platform::XmlNode parent = Node();
  const std::string container = GetContainerName();
  if (!container.empty()) {
    // Only the first child with the container name is searched for items.
    parent = FindXmlNode(parent.Children(), container);
    if (!parent) return;
  }
  const std::string itemName = GetItemName();
  for (const auto& child : parent.Children())
    if (child.IsElement() && platform::SameText(child.Name(), itemName)) items_.push_back(XmlNodeValue(child));
}

}  // namespace kestrin::crs
