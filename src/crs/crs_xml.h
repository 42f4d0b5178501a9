#pragma once
// The base of the booking formats that are XML documents: a booking file that
// owns its parsed document, sections bound to one element each, lists of
// sections bound to one element, and a section that collects the texts of
// repeated child elements. Lookups only read the document: a missing element
// is never added.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crs/crs_file.h"
#include "platform/ascii_text.h"
#include "platform/xml_document.h"

namespace kestrin::crs {

using TXmlNodeList = std::vector<platform::XmlNode>;

// The first node of the list with that name (elements and attributes; a name
// without prefix matches the local name in any namespace), or no node.
platform::XmlNode FindXmlNode(const TXmlNodeList& nodes, std::string_view name);

// The value of a node as single-byte (Latin-1) text like all booking data
// ('?' for a character beyond it): an attribute's or a text's own text; an
// element's text when it holds nothing but one text, "" when it holds
// nothing. Raises
// platform::EXmlError "Element does not contain a single text node" for an
// element holding elements or several nodes.
std::string XmlNodeValue(const platform::XmlNode& node);

// A booking file read from an XML document.
class TCRSXMLFile : public TCRSFile {
  KESTRIN_PERSISTENT_CLASS(TCRSXMLFile, TCRSFile);

 public:
  explicit TCRSXMLFile(TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr)
      : TCRSFile(std::move(onLog), clock) {}

  // The parsed document (empty before the load).
  const platform::XmlDocument& Document() const { return document_; }

 protected:
  // Parses the whole booking (the encoding taken from the document itself)
  // and hands the document element's children to LoadFromRoot. Raises
  // platform::EXmlParseError for a document that is not well-formed.
  void LoadData() override;
  // Binds the reader's sections and lists to the document.
  virtual void LoadFromRoot(const TXmlNodeList& childNodes) = 0;

  // A node the reader keeps for its lifetime.
  platform::XmlNode keptNode_;

 private:
  platform::XmlDocument document_;
};

// A section bound to one element (or to none).
class TXMLSection : public TCRSBasicSection {
  KESTRIN_PERSISTENT_CLASS(TXMLSection, TCRSBasicSection);

 public:
  explicit TXMLSection(TCRSFile& file) : TCRSBasicSection(file) {}

  // XML sections never read the text reader.
  void LoadData() override {}
  // Reads the bound node; must do nothing harmful without one.
  virtual void LoadFromNode() {}
  // Binds node (or none), sets HasValue to whether there is one, then runs
  // LoadFromNode in either case.
  virtual void AssignNode(const platform::XmlNode& node);

  // True after a node was bound (or as a TWPNR reload says).
  bool HasValue() const { return hasValue_; }
  void SetHasValue(bool value) { hasValue_ = value; }
  bool HasNode() const { return static_cast<bool>(node_); }
  const platform::XmlNode& Node() const { return node_; }

  // The value of the bound node's attribute / child element of that name;
  // "" when unbound, absent or empty. A child holding elements raises
  // "Element does not contain a single text node".
  std::string ReadAttributeValue(std::string_view name) const;
  std::string ReadChildValue(std::string_view name) const;
  // The attribute as a Boolean ("True"/"False" in any case, or a number, not
  // 0 being true); fallback when unbound, absent or empty. Raises
  // platform::EConvertError for any other text.
  bool ReadAttributeBoolean(std::string_view name, bool fallback) const;
  // The attribute as an integer; fallback when unbound, absent or empty.
  // Raises platform::EConvertError for a text that is no integer.
  int32_t ReadAttributeInteger(std::string_view name, int32_t fallback) const;
  // The bound node's attributes / children; empty when unbound.
  TXmlNodeList GetAttributeNodes() const;
  TXmlNodeList GetChildNodes() const;

  // The value of the first node of that name in nodes; "" when there is none
  // or its value is empty.
  static std::string FindNodeValue(std::string_view name, const TXmlNodeList& nodes);

 private:
  platform::XmlNode node_;
  bool hasValue_ = false;
};

// An owning list of sections rebuilt from one bound element.
class TXMLSectionList : public TCRSBasicSectionList {
 public:
  TXMLSectionList(TCRSFile& file, const TClassInfo& itemClass) : TCRSBasicSectionList(itemClass), file_(&file) {}

  // Nothing when node is the node already bound; otherwise binds it, clears
  // the items and runs LoadFromNode.
  void AssignNode(const platform::XmlNode& node);
  // Rebuilds the items from the bound node (which may be none).
  virtual void LoadFromNode() = 0;

  TCRSFile& File() const { return *file_; }
  const platform::XmlNode& Node() const { return node_; }

 private:
  TCRSFile* file_;
  platform::XmlNode node_;
};

// A list of one item class: every child of the bound element whose name
// equals the item name in any letter case becomes an item, in document order;
// other children are passed over.
class TXMLNamedItemList : public TXMLSectionList {
 public:
  TXMLNamedItemList(TCRSFile& file, const TClassInfo& itemClass, std::string itemName)
      : TXMLSectionList(file, itemClass), itemName_(std::move(itemName)) {}
  const std::string& GetItemName() const { return itemName_; }
  void LoadFromNode() override;

 protected:
  // A new, unbound item.
  virtual std::unique_ptr<TXMLSection> CreateItem() = 0;

 private:
  std::string itemName_;
};

template <class T>
class TXMLClassSectionList : public TXMLNamedItemList {
 public:
  // The item class: a file holding the list reads its items back from TWPNR.
  using TItem = T;
  TXMLClassSectionList(TCRSFile& file, std::string itemName)
      : TXMLNamedItemList(file, T::StaticClassInfo(), std::move(itemName)) {
    RequireOwnDeclaration<T>();
  }
  T& Items(int index) const { return static_cast<T&>(ItemAt(index)); }

 protected:
  std::unique_ptr<TXMLSection> CreateItem() override { return std::unique_ptr<TXMLSection>(new T(File())); }
};

// A section whose Items are the texts of repeated child elements.
class TXMLSectionStringList : public TXMLSection {
  KESTRIN_PERSISTENT_CLASS(TXMLSectionStringList, TXMLSection);

 public:
  explicit TXMLSectionStringList(TCRSFile& file) : TXMLSection(file) {}

  // Appends, in document order, the text of every child of the container
  // (the bound node itself, or its first child named GetContainerName) whose
  // name equals GetItemName in any letter case. Nothing without a node or
  // without the container.
  void LoadFromNode() override;
  // The element name of one item.
  virtual std::string GetItemName() const = 0;
  // The child element holding the items; "" when they are direct children.
  virtual std::string GetContainerName() const { return ""; }

  const std::vector<std::string>& Items() const { return items_; }
  std::vector<std::string>& Items() { return items_; }

 private:
  std::vector<std::string> items_;
};

}  // namespace kestrin::crs
