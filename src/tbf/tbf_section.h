#pragma once
// The binding framework of TBF booking documents. A TBF document is loaded
// once and a tree of element objects is bound to its elements: every element
// object keeps its element and reads the document again whenever one of its
// properties is read; nothing is copied or cached.
//
// An element class declares each property in one line, as a member:
//
//   class TTBFExampleType : public TTBFSection {
//     KESTRIN_TBF_ELEMENT(TTBFExampleType, TTBFSection)
//     TTBFText SegmentNbr{this, "SegmentNbr"};              // text, writable
//     TTBFText Type_{this, "Type_", "Type"};                // another element name
//     TTBFInteger NbrInParty{this, "NbrInParty"};           // 32-bit integer
//     TTBFDate PNRCreationDate{this, "PNRCreationDate"};    // YYYYMMDD[HHNNSS]
//     TTBFChild<TTBFAddressType> Address{this, "Address"};  // child section
//     TTBFList<TTBFNameType> NameItem{this, "NameItem", "NameItem"};  // repeated items
//     TTBFStrings CityCodes{this, "CityCodes", "CityCode", "CityCodes"};  // texts
//   };
//
// and its source file holds KESTRIN_TBF_DEFINE(TTBFExampleType);
//
// Reading is calling: `x.SegmentNbr()`, `x.Address().City()`,
// `x.NameItem()[0].LastName()`. Child sections, lists and string lists are
// created with their parent and bound whenever the parent is bound; the
// framework does the rest. No lookup ever adds an element to the document;
// only the Set operations of text and integer properties change it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crs/crs_file.h"
#include "crs/crs_xml.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "platform/xml_document.h"

namespace kestrin::tbf {

// The plain errors of the TBF reader ("... is not a valid date", a write to
// an object bound to no element).
class ETBFError : public crs::ECRSException {
 public:
  using crs::ECRSException::ECRSException;
};

// The text of one element, converted on demand.
class TTBFNodeValue {
 public:
  explicit TTBFNodeValue(std::string text) : text_(std::move(text)) {}
  // The text as a 32-bit signed integer (optional sign, surrounding blanks);
  // 0 for any text that does not convert (empty, decimals, letters, overflow).
  int32_t AsInteger() const;
  // The text as a decimal number with "." kept to four decimals; 0 for any
  // text that does not convert.
  platform::Currency AsCurrency() const;
  const std::string& AsString() const { return text_; }

 private:
  std::string text_;
};

// The value parsers of the format.
//
// YYYYMMDD or YYYYMMDDHHNNSS: "" gives 0; 1 to 7 characters raise ETBFError
// "<text> is not a valid date"; 14 characters take hour, minute and second,
// 12 characters hour and minute, any other length midnight (characters after
// the eighth ignored). Digits that do not convert or an impossible date raise
// platform::EConvertError.
platform::TDateTime ParseTBFDateTime(std::string_view text);
// HHMM, HH:MM, HHMMSS, HH:MMSS or HH:MM:SS as a time of day. Fewer than 4
// characters raise ETBFError "<text> is not a valid time"; digits that do not
// convert or an impossible time raise platform::EConvertError.
platform::TDateTime ParseTBFTime(std::string_view text);
// DDMMMYYYY (the month an English abbreviation in any case) at midnight. Any
// other length, a month that is not one of the twelve, or an impossible date
// gives 0; a day or year that is no number raises platform::EConvertError.
platform::TDateTime ParseTBFDayMonthYear(std::string_view text);
// amount / 10^decimals to the nearest 0.0001, halves to the even neighbour.
// An amount of 0 gives 0 and a count of 0 the amount itself; a negative count
// multiplies, raising platform::EConvertError when the result is out of range.
platform::Currency ScaleTBFAmount(platform::Currency amount, int32_t decimals);

class TTBFSection;

// What a declared property is.
enum class TTBFKind : uint8_t {
  Text,          // the text of a child element; writable
  Attribute,     // the text of an attribute of the element itself; writable
  Integer,       // a child element's text as a 32-bit integer
  Currency,      // a child element's text as a four-decimal amount
  Date,          // ParseTBFDateTime of a child element's text
  Time,          // ParseTBFTime of a child element's text
  DayMonthYear,  // ParseTBFDayMonthYear of a child element's text
  ScaledAmount,  // ScaleTBFAmount of two child elements
  Section,       // an owned child section
  List,          // an owned list of sections
  StringList,    // an owned list of texts
  Object,        // an owned object that is not bound (a name decoder)
};

// The name of a kind ("Text", "Integer", ...).
std::string_view TTBFKindName(TTBFKind kind);

// One declared property of an element object. Properties register with their
// owner when constructed, in declaration order, and live as long as it.
class TTBFProperty {
 public:
  TTBFProperty(TTBFSection* owner, const char* name, const char* element, TTBFKind kind);
  virtual ~TTBFProperty() = default;
  TTBFProperty(const TTBFProperty&) = delete;
  TTBFProperty& operator=(const TTBFProperty&) = delete;

  const char* Name() const { return name_; }
  // The element (or attribute) read; for a list, the element of one item.
  const char* Element() const { return element_; }
  TTBFKind Kind() const { return kind_; }
  TTBFSection& Owner() const { return *owner_; }
  // The value as text, for listings: texts as they are, numbers in decimal,
  // dates "yyyy-mm-dd hh:nn:ss" (0 as "0"), a section "bound" or "unbound",
  // a list or string list its item count. Raises what the read raises.
  virtual std::string ValueText() const = 0;
  // Binds what the property owns to the owner's element (or to none).
  virtual void Bind(const platform::XmlNode& /*ownerElement*/) {}
  // The element objects the property owns: a child section, or a list's
  // items; none for a value.
  virtual std::vector<TTBFSection*> Sections() const { return {}; }

 private:
  TTBFSection* owner_;
  const char* name_;
  const char* element_;
  TTBFKind kind_;
};

// The base of every element class.
class TTBFSection : public crs::TXMLSection {
  KESTRIN_PERSISTENT_CLASS(TTBFSection, crs::TXMLSection);

 public:
  explicit TTBFSection(crs::TCRSFile& file) : crs::TXMLSection(file) {}
  TTBFSection(const TTBFSection&) = delete;
  TTBFSection& operator=(const TTBFSection&) = delete;

  // Binds the child sections, lists and string lists to the element just
  // bound; bound to no element, they are bound to none too.
  void LoadFromNode() override;
  // The text of the bound element's first child element named name (exact
  // case); "" when unbound or absent. A child holding elements raises
  // platform::EXmlError "Element does not contain a single text node".
  TTBFNodeValue GetElementValue(std::string_view name) const;
  // Sets the text of the first child element named name, appending it when
  // absent. Raises ETBFError when no element is bound.
  void SetElementValue(std::string_view name, std::string_view text);
  // The declared properties in declaration order.
  const std::vector<TTBFProperty*>& Properties() const { return properties_; }
  // The property of that name, or nullptr.
  const TTBFProperty* FindProperty(std::string_view name) const;

 private:
  friend class TTBFProperty;
  std::vector<TTBFProperty*> properties_;
};

// Declares an element class in a header: its own class name (for the
// registry) and its constructor. Its source file holds
// KESTRIN_TBF_DEFINE(ClassName): the constructor, which builds the element's
// children and lists, and the declaration, which publishes no properties of
// its own, are compiled there once.
#define KESTRIN_TBF_ELEMENT(ClassName, BaseName) \
  KESTRIN_PERSISTENT_CLASS(ClassName, BaseName); \
  explicit ClassName(::kestrin::crs::TCRSFile& file);

// Defines, in a source file, what KESTRIN_TBF_ELEMENT declares.
#define KESTRIN_TBF_DEFINE(ClassName)                                           \
  ClassName::ClassName(::kestrin::crs::TCRSFile& file) : TDeclaredBase(file) {} \
  KESTRIN_PROPERTIES(ClassName) {}

// The same for an element class defined in a source file and used only there.
#define KESTRIN_TBF_CLASS(ClassName, BaseName) \
  KESTRIN_PERSISTENT(ClassName, BaseName) {}   \
                                               \
 public:                                       \
  using BaseName::BaseName;

// ---- value properties -------------------------------------------------------

// A text; Set writes it (appending the element when absent).
class TTBFText : public TTBFProperty {
 public:
  TTBFText(TTBFSection* owner, const char* name, const char* element = nullptr)
      : TTBFProperty(owner, name, element ? element : name, TTBFKind::Text) {}
  std::string operator()() const;
  void Set(std::string_view value) const;
  std::string ValueText() const override { return (*this)(); }
};

// A text without a write.
class TTBFReadOnlyText : public TTBFProperty {
 public:
  TTBFReadOnlyText(TTBFSection* owner, const char* name, const char* element = nullptr)
      : TTBFProperty(owner, name, element ? element : name, TTBFKind::Text) {}
  std::string operator()() const;
  std::string ValueText() const override { return (*this)(); }
};

// An attribute of the element itself; Set writes it.
class TTBFAttribute : public TTBFProperty {
 public:
  TTBFAttribute(TTBFSection* owner, const char* name, const char* attribute = nullptr)
      : TTBFProperty(owner, name, attribute ? attribute : name, TTBFKind::Attribute) {}
  std::string operator()() const;
  void Set(std::string_view value) const;
  std::string ValueText() const override { return (*this)(); }
};

// An integer; Set writes its decimal digits.
class TTBFInteger : public TTBFProperty {
 public:
  TTBFInteger(TTBFSection* owner, const char* name, const char* element = nullptr)
      : TTBFProperty(owner, name, element ? element : name, TTBFKind::Integer) {}
  int32_t operator()() const;
  void Set(int32_t value) const;
  std::string ValueText() const override;
};

class TTBFCurrency : public TTBFProperty {
 public:
  TTBFCurrency(TTBFSection* owner, const char* name, const char* element = nullptr)
      : TTBFProperty(owner, name, element ? element : name, TTBFKind::Currency) {}
  platform::Currency operator()() const;
  std::string ValueText() const override;
};

// A date-time read by one of the parsers (kind Date, Time or DayMonthYear).
// A Time over an absent or empty element reads 0; a malformed one raises.
class TTBFDateTimeProperty : public TTBFProperty {
 public:
  TTBFDateTimeProperty(TTBFSection* owner, const char* name, const char* element, TTBFKind kind)
      : TTBFProperty(owner, name, element ? element : name, kind) {}
  platform::TDateTime operator()() const;
  std::string ValueText() const override;
};

struct TTBFDate : TTBFDateTimeProperty {
  TTBFDate(TTBFSection* owner, const char* name, const char* element = nullptr)
      : TTBFDateTimeProperty(owner, name, element, TTBFKind::Date) {}
};
struct TTBFTime : TTBFDateTimeProperty {
  TTBFTime(TTBFSection* owner, const char* name, const char* element = nullptr)
      : TTBFDateTimeProperty(owner, name, element, TTBFKind::Time) {}
};
struct TTBFDayMonthYear : TTBFDateTimeProperty {
  TTBFDayMonthYear(TTBFSection* owner, const char* name, const char* element = nullptr)
      : TTBFDateTimeProperty(owner, name, element, TTBFKind::DayMonthYear) {}
};

// ScaleTBFAmount of the amount element (as a currency) and the decimal-count
// element (as an integer).
class TTBFScaledAmount : public TTBFProperty {
 public:
  TTBFScaledAmount(TTBFSection* owner, const char* name, const char* amountElement, const char* decimalsElement)
      : TTBFProperty(owner, name, amountElement, TTBFKind::ScaledAmount), decimals_(decimalsElement) {}
  platform::Currency operator()() const;
  const char* DecimalsElement() const { return decimals_; }
  std::string ValueText() const override;

 private:
  const char* decimals_;
};

// ---- owned children ---------------------------------------------------------

// What every child section property does, whatever its class: the class
// itself only creates the section and gives it back typed.
class TTBFChildBase : public TTBFProperty {
 public:
  TTBFChildBase(TTBFSection* owner, const char* name, const char* element, std::unique_ptr<TTBFSection> section);
  ~TTBFChildBase() override;
  std::string ValueText() const override;
  void Bind(const platform::XmlNode& ownerElement) override;
  std::vector<TTBFSection*> Sections() const override;

 protected:
  TTBFSection& Section() const { return *section_; }

 private:
  std::unique_ptr<TTBFSection> section_;
};

// A child section bound to the first child element of its name.
template <class T>
class TTBFChild : public TTBFChildBase {
 public:
  TTBFChild(TTBFSection* owner, const char* name, const char* element = nullptr)
      : TTBFChildBase(owner, name, element, std::unique_ptr<TTBFSection>(new T(owner->File()))) {}
  T& operator()() const { return static_cast<T&>(Section()); }
  T* operator->() const { return &static_cast<T&>(Section()); }
};

// The list base: items of one class, each bound to one element whose name
// equals the item name in any letter case.
class TTBFSectionList : public crs::TXMLSectionList {
 public:
  TTBFSectionList(crs::TCRSFile& file, const crs::TClassInfo& itemClass, std::string itemName)
      : crs::TXMLSectionList(file, itemClass), itemName_(std::move(itemName)) {}
  // Rebuilds the items from the children of the bound element (or of its
  // child GetContainerName when that is not empty).
  void LoadFromNode() override;
  const std::string& GetItemName() const { return itemName_; }
  virtual std::string GetContainerName() const { return ""; }

 protected:
  virtual std::unique_ptr<TTBFSection> CreateItem() = 0;

 private:
  std::string itemName_;
};

template <class T>
class TTBFClassSectionList : public TTBFSectionList {
 public:
  TTBFClassSectionList(crs::TCRSFile& file, std::string itemName)
      : TTBFSectionList(file, T::StaticClassInfo(), std::move(itemName)) {}
  T& operator[](int index) const { return static_cast<T&>(Items(index)); }

 protected:
  std::unique_ptr<TTBFSection> CreateItem() override { return std::unique_ptr<TTBFSection>(new T(File())); }
};

// What every list property does, whatever its item class: the class itself
// only creates the list and gives it back typed.
class TTBFListBase : public TTBFProperty {
 public:
  TTBFListBase(TTBFSection* owner, const char* name, const char* itemElement, const char* holderElement,
               std::unique_ptr<TTBFSectionList> list);
  ~TTBFListBase() override;
  const char* HolderElement() const { return holder_; }
  std::string ValueText() const override;
  void Bind(const platform::XmlNode& ownerElement) override;
  std::vector<TTBFSection*> Sections() const override;

 protected:
  TTBFSectionList& List() const { return *list_; }

 private:
  const char* holder_;
  std::unique_ptr<TTBFSectionList> list_;
};

// A list whose items are the children named itemElement of this element, or,
// with holderElement, of this element's first child of that name.
template <class T>
class TTBFList : public TTBFListBase {
 public:
  TTBFList(TTBFSection* owner, const char* name, const char* itemElement, const char* holderElement = nullptr)
      : TTBFListBase(owner, name, itemElement, holderElement,
                     std::unique_ptr<TTBFSectionList>(new TTBFClassSectionList<T>(owner->File(), itemElement))) {}
  TTBFClassSectionList<T>& operator()() const { return static_cast<TTBFClassSectionList<T>&>(List()); }
};

// The texts of repeated child elements.
class TTBFStringListSection : public crs::TXMLSectionStringList {
  KESTRIN_PERSISTENT_CLASS(TTBFStringListSection, crs::TXMLSectionStringList);

 public:
  TTBFStringListSection(crs::TCRSFile& file, std::string itemName, std::string containerName)
      : crs::TXMLSectionStringList(file), itemName_(std::move(itemName)), containerName_(std::move(containerName)) {}
  // Clears the texts, then collects them again.
  void LoadFromNode() override;
  std::string GetItemName() const override { return itemName_; }
  std::string GetContainerName() const override { return containerName_; }

 private:
  std::string itemName_, containerName_;
};

// A string list of the texts of the children named itemElement of this
// element, or of its first child named containerElement.
class TTBFStrings : public TTBFProperty {
 public:
  TTBFStrings(TTBFSection* owner, const char* name, const char* itemElement, const char* containerElement = "");
  const std::vector<std::string>& operator()() const { return list_->Items(); }
  TTBFStringListSection& Section() const { return *list_; }
  std::string ValueText() const override { return std::to_string(list_->Items().size()); }
  void Bind(const platform::XmlNode& ownerElement) override { list_->AssignNode(ownerElement); }

 private:
  std::unique_ptr<TTBFStringListSection> list_;
};

// An owned object created with its owner section (a name decoder such as
// TCRSPaxDetails) and never bound; the owner fills it.
template <class T>
class TTBFObject : public TTBFProperty {
 public:
  TTBFObject(TTBFSection* owner, const char* name)
      : TTBFProperty(owner, name, name, TTBFKind::Object), object_(std::make_unique<T>(owner)) {}
  T& operator()() const { return *object_; }
  T* operator->() const { return object_.get(); }
  std::string ValueText() const override { return {}; }

 private:
  std::unique_ptr<T> object_;
};

}  // namespace kestrin::tbf
