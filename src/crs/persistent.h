#pragma once
// The property model of the booking-file classes. Each class declares once
// its exact name, its base and its published properties in declaration order;
// a property line may also say where its value comes from in the booking
// (the next N characters of a record, the value after a key, a child
// element, an attribute or an element's text). The TWPNR writer and loader,
// the generic layout loaders and the section registry all read that one
// declaration (see docs/property-model.md).
//
//   class TFare : public TCRSSection {
//     KESTRIN_PERSISTENT(TFare, TCRSSection) {
//       p.String("Basis", &TFare::basis_).Fixed(8);
//       p.Skip(2);
//       p.Currency("Total", &TFare::total_).Fixed(12);
//     }
//    public:
//     using TCRSSection::TCRSSection;
//     ...
//   };
//
// Accessors are member pointers kept inside the property's record: reading
// or writing a property allocates nothing.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/currency.h"
#include "platform/date_time.h"

namespace kestrin::common {
class TIntList;
}

namespace kestrin::crs {

class TCRSFile;
class TPersistent;
class TPersistentList;
class TClassInfo;

// The kind of a published property; it decides how TWPNR writes and reads it.
enum class TPropKind : uint8_t {
  Integer,      // 32-bit signed
  Int64,        // 64-bit signed
  Enumeration,  // written as its identifier
  Boolean,      // written "True" / "False"
  Char,         // one single-byte character
  Set,          // a bit set; written as an empty element
  Float,        // double
  Single,       // float
  DateTime,     // day count with fraction
  Currency,     // fixed point, four decimals
  String,
  Record,  // written "Record!!", never read
  Object,  // a persistent object, collection, string list, integer list or object list
};

// The identifiers of an enumeration, by ordinal.
class TEnumInfo {
 public:
  explicit TEnumInfo(std::vector<std::string> names) : names_(std::move(names)) {}
  // The identifier of an ordinal; "" out of range.
  std::string_view Identifier(int64_t ordinal) const;
  // The ordinal whose identifier matches in any letter case; nullopt when none.
  std::optional<int64_t> Find(std::string_view identifier) const;
  int Count() const { return static_cast<int>(names_.size()); }

  // "False", "True".
  static const TEnumInfo& Boolean();

 private:
  std::vector<std::string> names_;
};

// What an object property holds at the moment it is read; at most one is set
// (none: the property holds no object, or one TWPNR does not write).
struct TObjectRef {
  TPersistent* object = nullptr;  // a persistent object or a collection
  std::vector<std::string>* strings = nullptr;
  common::TIntList* integers = nullptr;
  TPersistentList* list = nullptr;
};

// Where a property's value comes from in a booking.
enum class TSourceKind : uint8_t {
  None,       // not read from the booking by a layout loader
  Fixed,      // the next Width characters of a fixed-width record
  Keyed,      // the Width characters after Name in a record (to its end when Width is 0)
  Child,      // the text of the first child element called Name
  Attribute,  // the attribute called Name
  Text,       // the element's own text
  Skip,       // Width characters of the record that hold no property
  Field,      // the text up to the record's field separator (consumed)
  Rest,       // the rest of the line; its line end is consumed
  UpTo,       // the text up to the first Name (consumed)
  Flag,       // one character; the field separator there means blank (not consumed)
  Call,       // the reader's own step, run at this place of the layout
  SkipLine,   // the rest of the current line, holding no property
  ScanKey,    // in a key scan: the Width characters after Name, once Name has been collected
  AfterKey,   // in a key scan: the Width characters after the previous line's value
  Token,      // the text up to the first of the characters of Name (consumed; CR LF as one)
  Counted,    // an integer list: a line of N integers of Width characters, N the integer property Name
  Element,    // the first child element called Name, bound to the held XML section or list
  Self,       // the element itself, bound to the held XML section or list
};

// Turns a source's text into the text a property takes (see TLine::Convert).
using TSourceConvert = std::function<std::string(TCRSFile& file, const TPersistent& object, std::string_view text)>;

// A condition on the object being read: a step whose condition does not hold
// reads nothing.
using TSourceCondition = bool (*)(const TPersistent& object);
// A reading step a table cannot say (a look-ahead, a free-text decoder), run
// on the object at its place among the declared steps.
using TSourceAction = void (*)(TPersistent& object);

struct TFieldSource {
  TSourceKind kind = TSourceKind::None;
  int width = 0;
  std::string name;  // key, element or attribute name
  // Text used when the value is empty or does not convert; without it an
  // empty text leaves strings empty and a bad number raises.
  std::optional<std::string> fallback;
  bool raw = false;                 // Fixed, Field, Rest and UpTo strings: keep the blanks
  TSourceCondition when = nullptr;  // read only when this holds (none: always)
  std::string trueText;             // Booleans: true exactly when the trimmed text is this
  TSourceAction action = nullptr;   // Call steps
  // Object properties: the property of the held object that takes the text.
  std::string into;
  // Applied to the (trimmed or kept) text before it is assigned.
  TSourceConvert convert;
};

// One published property with typed access. Only the accessors of the
// property's kind are set; setters are null for read-only properties.
class TPropInfo {
 public:
  using TGetOrdinal = int64_t (*)(const TPropInfo&, const TPersistent&);
  using TSetOrdinal = void (*)(const TPropInfo&, TPersistent&, int64_t);
  using TGetFloat = double (*)(const TPropInfo&, const TPersistent&);
  using TSetFloat = void (*)(const TPropInfo&, TPersistent&, double);
  using TGetCurrency = platform::Currency (*)(const TPropInfo&, const TPersistent&);
  using TSetCurrency = void (*)(const TPropInfo&, TPersistent&, platform::Currency);
  // The text; a view of the member itself when it can be, else of scratch.
  using TGetString = std::string_view (*)(const TPropInfo&, const TPersistent&, std::string& scratch);
  using TSetString = void (*)(const TPropInfo&, TPersistent&, std::string_view);
  using TGetObject = TObjectRef (*)(const TPropInfo&, TPersistent&);
  using TStored = bool (*)(const TPropInfo&, const TPersistent&);

  std::string name;
  TPropKind kind = TPropKind::Integer;
  const TEnumInfo* enumInfo = nullptr;  // Enumeration and Boolean
  TFieldSource source;

  int64_t GetOrdinal(const TPersistent& o) const { return getOrdinal_(*this, o); }
  void SetOrdinal(TPersistent& o, int64_t v) const { setOrdinal_(*this, o, v); }
  double GetFloat(const TPersistent& o) const { return getFloat_(*this, o); }
  void SetFloat(TPersistent& o, double v) const { setFloat_(*this, o, v); }
  platform::Currency GetCurrency(const TPersistent& o) const { return getCurrency_(*this, o); }
  void SetCurrency(TPersistent& o, platform::Currency v) const { setCurrency_(*this, o, v); }
  std::string_view GetStringView(const TPersistent& o, std::string& scratch) const {
    return getString_(*this, o, scratch);
  }
  std::string GetString(const TPersistent& o) const {
    std::string scratch;
    return std::string(GetStringView(o, scratch));
  }
  void SetString(TPersistent& o, std::string_view v) const { setString_(*this, o, v); }
  TObjectRef GetObject(TPersistent& o) const { return getObject_ ? getObject_(*this, o) : TObjectRef{}; }

  // True when the property can be written (objects: always false; their
  // contents are loaded in place).
  bool IsWritable() const;
  bool IsStored(const TPersistent& instance) const { return !stored_ || stored_(*this, instance); }

  // The member pointers, as the declaration gave them.
  template <class M>
  M Access(int slot) const {
    M m;
    std::memcpy(&m, access_ + slot * kSlotSize, sizeof m);
    return m;
  }
  template <class M>
  void SetAccess(int slot, M m) {
    static_assert(sizeof(M) <= kSlotSize, "member pointer too large for a property slot");
    static_assert(std::is_trivially_copyable_v<M>);
    std::memcpy(access_ + slot * kSlotSize, &m, sizeof m);
  }

  TGetOrdinal getOrdinal_ = nullptr;
  TSetOrdinal setOrdinal_ = nullptr;
  TGetFloat getFloat_ = nullptr;
  TSetFloat setFloat_ = nullptr;
  TGetCurrency getCurrency_ = nullptr;
  TSetCurrency setCurrency_ = nullptr;
  TGetString getString_ = nullptr;
  TSetString setString_ = nullptr;
  TGetObject getObject_ = nullptr;
  TStored stored_ = nullptr;

 private:
  static constexpr std::size_t kSlotSize = 16;
  // Slot 0: the data member or getter; slot 1: the setter; slot 2: the stored condition.
  alignas(8) unsigned char access_[3 * kSlotSize] = {};
};

// A step of a class's layout: a property read from its source, or characters
// skipped (property null).
struct TLayoutStep {
  const TPropInfo* property = nullptr;
  TFieldSource source;
};

// Classes a declaration names statically: the item classes of its typed
// lists and the classes of the objects it holds.
using TClassInfoGetter = const TClassInfo& (*)();

// True when T carries its own KESTRIN_PERSISTENT declaration (not only one
// inherited from a base).
template <class T>
concept DeclaresItself = requires {
  typename T::TDeclaredClass;
}
&&std::is_same_v<typename T::TDeclaredClass, T>;

// Fails the build for a class used as a section, list item, registered class
// or reader that lacks its own declaration.
template <class T>
constexpr void RequireOwnDeclaration() {
  static_assert(DeclaresItself<T>,
                "this class needs its own KESTRIN_PERSISTENT declaration; without it, it would be written as its base");
}

// The declaration of one class: its exact name, its base, its own published
// properties, its layout and how to create an instance when TWPNR names it.
class TClassInfo {
 public:
  // Creates an instance for a TWPNR list item: a section from the file and
  // its label, a basic section from the file, any other class plainly.
  using TCreator = std::unique_ptr<TPersistent> (*)(TCRSFile& file, const std::string& label);

  TClassInfo(std::string name, const TClassInfo* parent, std::vector<TPropInfo> ownProperties,
             std::vector<TLayoutStep> ownLayout, std::vector<TClassInfoGetter> namedClasses, TCreator creator);
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  // The exact class name written into TWPNR element names and "type" attributes.
  const std::string& Name() const { return name_; }
  const TClassInfo* Parent() const { return parent_; }
  // Every published property, ancestors' first, each class's in declaration order.
  const std::vector<const TPropInfo*>& Properties() const { return all_; }
  // The published property of that exact name, or nullptr.
  const TPropInfo* FindProperty(std::string_view name) const;
  // The index in Properties() of that name, searched from hint onwards
  // first (documents list properties in declaration order); -1 when none.
  int IndexOfProperty(std::string_view name, int hint) const;
  // The layout steps, ancestors' first, in declaration order.
  const std::vector<TLayoutStep>& Layout() const { return layout_; }
  // True when this class is other or derives from it.
  bool InheritsFrom(const TClassInfo& other) const;
  // The classes this declaration names (item classes of its typed lists,
  // classes of the objects it holds), its ancestors' included.
  void ForEachNamedClass(const std::function<void(const TClassInfo&)>& visit) const;
  // True when TWPNR can create an instance of the class.
  bool CanCreate() const { return creator_ != nullptr; }
  // A new instance, or nullptr when the class cannot be created.
  std::unique_ptr<TPersistent> Create(TCRSFile& file, const std::string& label) const;

  // Every declared class whose declaration has been built, by exact name; nullptr when none.
  static const TClassInfo* FindDeclared(std::string_view name);

  // Builds the declaration of C from C::DeclareProperties (used by KESTRIN_PERSISTENT).
  template <class C, class Base>
  static TClassInfo Make(const char* name);

 private:
  std::string name_;
  const TClassInfo* parent_;
  std::vector<TPropInfo> own_;
  std::vector<const TPropInfo*> all_;
  std::vector<TLayoutStep> layout_;
  std::vector<TClassInfoGetter> named_;
  TCreator creator_;
};

template <class T>
struct IsUniquePtr : std::false_type {};
template <class T, class D>
struct IsUniquePtr<std::unique_ptr<T, D>> : std::true_type {};
template <class U>
struct PointeeOf {
  using type = U;
};
template <class T, class D>
struct PointeeOf<std::unique_ptr<T, D>> {
  using type = T;
};

// Collects the published properties and layout of class C in declaration
// order. Each operation takes the property name and either a data member
// (read/write), a const getter (read-only) or a const getter and a setter
// (read/write), and returns the line, on which the value's source may be set.
template <class C>
class TPropertyDecl {
 public:
  // One declared property line.
  class TLine {
   public:
    TLine(TPropertyDecl& decl, std::size_t index, const TPropInfo* inherited = nullptr)
        : decl_(&decl), index_(index), inherited_(inherited) {}
    // The next width characters of the record.
    TLine& Fixed(int width) { return Source(TSourceKind::Fixed, width, {}); }
    // As Fixed, keeping leading and trailing blanks of a string.
    TLine& FixedRaw(int width) {
      Fixed(width);
      decl_->layout_.back().source.raw = true;
      return *this;
    }
    // The text up to the record's field separator, trimmed; the separator is consumed.
    TLine& Field() { return Source(TSourceKind::Field, 0, {}); }
    // The rest of the line, trimmed; the line end is consumed.
    TLine& Rest() { return Source(TSourceKind::Rest, 0, {}); }
    // The text up to the first terminator, trimmed; the terminator is consumed.
    TLine& UpTo(std::string terminator) { return Source(TSourceKind::UpTo, 0, std::move(terminator)); }
    // One character; the field separator there gives a blank and is left to be read.
    TLine& Flag() { return Source(TSourceKind::Flag, 1, {}); }
    // The text up to the first of delimiters, blanks kept; the delimiter is
    // consumed (CR LF as one).
    TLine& Token(std::string delimiters = std::string("#-/@\r\n", 6)) {
      Source(TSourceKind::Token, 0, std::move(delimiters));
      return KeepBlanks();
    }
    // An integer-list property: a line of as many integers of width
    // characters as the integer property countProperty holds; the rest of
    // the line is dropped.
    TLine& CountedBy(std::string countProperty, int width) {
      return Source(TSourceKind::Counted, width, std::move(countProperty));
    }
    // Keeps the leading and trailing blanks of the text just declared.
    TLine& KeepBlanks() {
      decl_->layout_.back().source.raw = true;
      return *this;
    }
    // The source just declared is read only when cond holds for the object.
    TLine& When(TSourceCondition cond) {
      decl_->layout_.back().source.when = cond;
      return *this;
    }
    // A Boolean that is true exactly when the trimmed text equals text.
    TLine& TrueIf(const std::string& text) {
      decl_->layout_.back().source.trueText = text;
      return *this;
    }
    // In a key scan (LoadKeyScan, LoadKeyAt): once key has been collected,
    // the next width characters. AfterKey: the width characters that follow
    // the value of the line before, read only when that key was found.
    TLine& ScanKey(std::string key, int width) { return Source(TSourceKind::ScanKey, width, std::move(key)); }
    TLine& AfterKey(int width) { return Source(TSourceKind::AfterKey, width, {}); }
    // The source just declared, of an object property, fills that property of
    // the held object (a line may give several sources, each with its Into);
    // "Fee.Code" fills Code of the object held by the held object's Fee.
    TLine& Into(std::string_view property) {
      decl_->layout_.back().source.into = std::string(property);
      return *this;
    }
    // The text of the source just declared passes through convert, which
    // answers the text the property takes; it may look at the object read so
    // far and at the file (peeking ahead, never consuming), and may raise.
    TLine& Convert(std::string (*convert)(TCRSFile& file, const C& object, std::string_view text)) {
      decl_->layout_.back().source.convert = [convert](TCRSFile& file, const TPersistent& object,
                                                       std::string_view text) {
        return convert(file, static_cast<const C&>(object), text);
      };
      return *this;
    }
    // The width characters after key in the record (to its end when width is 0).
    TLine& Key(std::string key, int width = 0) { return Source(TSourceKind::Keyed, width, std::move(key)); }
    // The text of the first child element called element.
    TLine& Child(std::string element) { return Source(TSourceKind::Child, 0, std::move(element)); }
    TLine& Attribute(std::string attribute) { return Source(TSourceKind::Attribute, 0, std::move(attribute)); }
    // The element's own text.
    TLine& Text() { return Source(TSourceKind::Text, 0, {}); }
    // An object property holding an XML section or list: bound to the first
    // child element called element (to none when there is none).
    TLine& Element(std::string element) { return Source(TSourceKind::Element, 0, std::move(element)); }
    // An object property holding an XML section or list: bound to the
    // element itself (a list takes its items from the element's children).
    TLine& Self() { return Source(TSourceKind::Self, 0, {}); }
    // The text used when the source's text is empty or does not convert.
    TLine& OrElse(const std::string& text) {
      if (inherited_ != nullptr) {
        decl_->layout_.back().source.fallback = text;
        return *this;
      }
      decl_->properties_[index_].source.fallback = text;
      if (!decl_->layout_.empty() && decl_->layout_.back().index == index_)
        decl_->layout_.back().source.fallback = text;
      return *this;
    }
    // Never stored: a record text the layout hands to the property's setter,
    // which decodes it into other, published properties.
    TLine& NotStored() {
      return StoredWhen(+[](const C&) { return false; });
    }
    // Stored (written to TWPNR and read back) only when cond holds.
    TLine& StoredWhen(bool (*cond)(const C&)) {
      if (inherited_ != nullptr) throw std::logic_error("StoredWhen belongs on the line that declares a property");
      TPropInfo& info = decl_->properties_[index_];
      info.SetAccess(2, cond);
      info.stored_ = [](const TPropInfo& p, const TPersistent& o) {
        return p.Access<bool (*)(const C&)>(2)(static_cast<const C&>(o));
      };
      return *this;
    }

   private:
    TLine& Source(TSourceKind kind, int width, std::string name) {
      if (inherited_ != nullptr) {
        TFieldSource source;
        source.kind = kind;
        source.width = width;
        source.name = std::move(name);
        decl_->layout_.push_back({kNoProperty, std::move(source), inherited_});
        return *this;
      }
      TFieldSource& source = decl_->properties_[index_].source;
      source.kind = kind;
      source.width = width;
      source.name = std::move(name);
      decl_->layout_.push_back({index_, source});
      return *this;
    }
    TPropertyDecl* decl_;
    std::size_t index_;
    const TPropInfo* inherited_;
  };

  template <class... A>
  TLine Integer(std::string name, A... access) {
    return AddOrdinal<int32_t>(std::move(name), TPropKind::Integer, nullptr, access...);
  }
  template <class... A>
  TLine Int64(std::string name, A... access) {
    return AddOrdinal<int64_t>(std::move(name), TPropKind::Int64, nullptr, access...);
  }
  // An enumeration member of any enum or integer type; identifiers by ordinal.
  template <class... A>
  TLine Enum(std::string name, const TEnumInfo& identifiers, A... access) {
    return AddOrdinal<int64_t>(std::move(name), TPropKind::Enumeration, &identifiers, access...);
  }
  template <class... A>
  TLine Boolean(std::string name, A... access) {
    return AddOrdinal<bool>(std::move(name), TPropKind::Boolean, &TEnumInfo::Boolean(), access...);
  }
  template <class... A>
  TLine Char(std::string name, A... access) {
    return AddOrdinal<unsigned char>(std::move(name), TPropKind::Char, nullptr, access...);
  }
  // A set held as a bit mask.
  template <class... A>
  TLine Set(std::string name, A... access) {
    return AddOrdinal<int64_t>(std::move(name), TPropKind::Set, nullptr, access...);
  }
  template <class... A>
  TLine Float(std::string name, A... access) {
    return AddFloat<double>(std::move(name), TPropKind::Float, access...);
  }
  template <class... A>
  TLine Single(std::string name, A... access) {
    return AddFloat<float>(std::move(name), TPropKind::Single, access...);
  }
  template <class... A>
  TLine DateTime(std::string name, A... access) {
    return AddFloat<double>(std::move(name), TPropKind::DateTime, access...);
  }
  template <class... A>
  TLine Currency(std::string name, A... access) {
    TPropInfo& info = Add(std::move(name), TPropKind::Currency);
    Bind<platform::Currency>(info, access...);
    using T = platform::Currency;
    info.getCurrency_ = [](const TPropInfo& p, const TPersistent& o) { return Getter<T, A...>::Get(p, o); };
    if constexpr (Setter<T, A...>::kWritable)
      info.setCurrency_ = [](const TPropInfo& p, TPersistent& o, T v) { Setter<T, A...>::Set(p, o, v); };
    return Line();
  }
  template <class... A>
  TLine String(std::string name, A... access) {
    TPropInfo& info = Add(std::move(name), TPropKind::String);
    Bind<std::string>(info, access...);
    info.getString_ = [](const TPropInfo& p, const TPersistent& o, std::string& scratch) -> std::string_view {
      return StringGetter<A...>::Get(p, o, scratch);
    };
    if constexpr (Setter<std::string, A...>::kWritable)
      info.setString_ = [](const TPropInfo& p, TPersistent& o, std::string_view v) {
        Setter<std::string, A...>::Set(p, o, std::string(v));
      };
    return Line();
  }
  // A record-typed property: TWPNR writes "Record!!" and reads nothing.
  TLine Record(std::string name) {
    Add(std::move(name), TPropKind::Record);
    return Line();
  }
  // An object property: a data member (the object itself or a
  // std::unique_ptr to it) or a const getter returning a pointer. The kind
  // follows from the type: TPersistent (collections included),
  // std::vector<std::string> (string list), common::TIntList (integer list)
  // or TPersistentList (object list). A typed list names its item class
  // (TItem), which the file holding it then reads back from TWPNR.
  template <class M>
  TLine Object(std::string name, M access) {
    TPropInfo& info = Add(std::move(name), TPropKind::Object);
    info.SetAccess(0, access);
    using Held = typename HeldType<M>::type;
    if constexpr (std::is_base_of_v<TPersistent, Held>) {
      RequireOwnDeclaration<Held>();
      named_.push_back(&Held::StaticClassInfo);
    }
    if constexpr (requires { typename Held::TItem; }) {
      RequireOwnDeclaration<typename Held::TItem>();
      named_.push_back(&Held::TItem::StaticClassInfo);
    }
    info.getObject_ = [](const TPropInfo& p, TPersistent& instance) -> TObjectRef {
      auto& self = static_cast<C&>(instance);
      M access = p.Access<M>(0);
      if constexpr (std::is_member_object_pointer_v<M>) {
        auto& member = self.*access;
        if constexpr (IsUniquePtr<std::remove_cvref_t<decltype(member)>>::value) {
          return ToRef(member.get());
        } else {
          return ToRef(&member);
        }
      } else {
        return ToRef((std::as_const(self).*access)());
      }
    };
    return Line();
  }
  // Characters of a record that hold no published property.
  void Skip(int width) { SkipWhen(width, nullptr); }
  // As Skip, only when cond holds for the object (always when cond is null).
  void SkipWhen(int width, TSourceCondition cond) {
    TFieldSource source;
    source.kind = TSourceKind::Skip;
    source.width = width;
    source.when = cond;
    layout_.push_back({kNoProperty, std::move(source)});
  }
  // The rest of the current line, holding no published property.
  void SkipLine() {
    TFieldSource source;
    source.kind = TSourceKind::SkipLine;
    layout_.push_back({kNoProperty, std::move(source)});
  }
  // Runs action on the object at this place of the layout (record loaders only).
  void Call(TSourceAction action, TSourceCondition cond = nullptr) {
    TFieldSource source;
    source.kind = TSourceKind::Call;
    source.action = action;
    source.when = cond;
    layout_.push_back({kNoProperty, std::move(source)});
  }

  // A line that gives a property a base class declared its source at this
  // place of this class's layout (where the class reads it in another order
  // than its base's declaration). Raises std::logic_error when no base
  // declares it.
  TLine Inherited(std::string_view name) {
    const TPropInfo* property = parent_ != nullptr ? parent_->FindProperty(name) : nullptr;
    if (property == nullptr) throw std::logic_error("No base declares the property " + std::string(name));
    return TLine(*this, kNoProperty, property);
  }
  // The declaration of the base (set before the class's declaration is read).
  void SetParent(const TClassInfo* parent) { parent_ = parent; }

  std::vector<TPropInfo> TakeProperties() { return std::move(properties_); }
  // The layout, pointing into properties (the vector TakeProperties gave, kept in place).
  std::vector<TLayoutStep> TakeLayout(const std::vector<TPropInfo>& properties) {
    std::vector<TLayoutStep> steps;
    steps.reserve(layout_.size());
    for (const PendingStep& step : layout_)
      steps.push_back({step.inherited != nullptr   ? step.inherited
                       : step.index == kNoProperty ? nullptr
                                                   : &properties[step.index],
                       step.source});
    return steps;
  }
  std::vector<TClassInfoGetter> TakeNamedClasses() { return std::move(named_); }

 private:
  static constexpr std::size_t kNoProperty = static_cast<std::size_t>(-1);
  struct PendingStep {
    std::size_t index;
    TFieldSource source;
    const TPropInfo* inherited = nullptr;
  };

  template <class M>
  struct HeldType {
    using type = void;
  };
  template <class R, class K>
  requires std::is_member_object_pointer_v<R K::*>
  struct HeldType<R K::*> {
    using U = std::remove_cvref_t<R>;
    using type = std::conditional_t<IsUniquePtr<U>::value, typename PointeeOf<U>::type, U>;
  };
  template <class R, class K>
  struct HeldType<R (K::*)() const> {
    using type = std::remove_cvref_t<std::remove_pointer_t<R>>;
  };
  template <class R, class K>
  struct HeldType<R (K::*)() const noexcept> {
    using type = std::remove_cvref_t<std::remove_pointer_t<R>>;
  };
  static TObjectRef ToRef(TPersistent* p) { return TObjectRef{p, nullptr, nullptr, nullptr}; }
  static TObjectRef ToRef(std::vector<std::string>* p) { return TObjectRef{nullptr, p, nullptr, nullptr}; }
  static TObjectRef ToRef(common::TIntList* p) { return TObjectRef{nullptr, nullptr, p, nullptr}; }
  static TObjectRef ToRef(TPersistentList* p) { return TObjectRef{nullptr, nullptr, nullptr, p}; }

  TLine Line() { return TLine(*this, properties_.size() - 1); }

  TPropInfo& Add(std::string name, TPropKind kind) {
    TPropInfo& info = properties_.emplace_back();
    info.name = std::move(name);
    info.kind = kind;
    return info;
  }

  // Stores the member pointers in the property's slots.
  template <class T, class M>
  static void Bind(TPropInfo& info, M access) {
    info.SetAccess(0, access);
  }
  template <class T, class MG, class MS>
  static void Bind(TPropInfo& info, MG getter, MS setter) {
    info.SetAccess(0, getter);
    info.SetAccess(1, setter);
  }

  // Reads the value as T through a data member or a const getter.
  template <class T, class M, class... Rest>
  struct Getter {
    static T Get(const TPropInfo& p, const TPersistent& o) {
      const C& self = static_cast<const C&>(o);
      M access = p.Access<M>(0);
      if constexpr (std::is_member_object_pointer_v<M>) return static_cast<T>(self.*access);
      else return static_cast<T>((self.*access)());
    }
  };
  // Writes a T through a data member or the setter; kWritable false for a lone getter.
  template <class T, class M, class... Rest>
  struct Setter {
    static constexpr bool kWritable = std::is_member_object_pointer_v<M> || sizeof...(Rest) == 1;
    static void Set(const TPropInfo& p, TPersistent& o, T v) {
      C& self = static_cast<C&>(o);
      if constexpr (sizeof...(Rest) == 1) {
        using MS = std::tuple_element_t<0, std::tuple<Rest...>>;
        using Arg = std::remove_cvref_t<decltype(SetterArg(std::declval<MS>()))>;
        (self.*(p.Access<MS>(1)))(static_cast<Arg>(std::move(v)));
      } else if constexpr (std::is_member_object_pointer_v<M>) {
        auto& field = self.*(p.Access<M>(0));
        field = static_cast<std::remove_reference_t<decltype(field)>>(std::move(v));
      }
    }
  };
  // Strings without a copy when the member or getter gives a reference.
  template <class M, class... Rest>
  struct StringGetter {
    static std::string_view Get(const TPropInfo& p, const TPersistent& o, std::string& scratch) {
      const C& self = static_cast<const C&>(o);
      M access = p.Access<M>(0);
      if constexpr (std::is_member_object_pointer_v<M>) {
        return self.*access;
      } else {
        using R = decltype((self.*access)());
        if constexpr (std::is_reference_v<R>) {
          return (self.*access)();
        } else {
          scratch = (self.*access)();
          return scratch;
        }
      }
    }
  };

  template <class T, class... A>
  TLine AddOrdinal(std::string name, TPropKind kind, const TEnumInfo* identifiers, A... access) {
    TPropInfo& info = Add(std::move(name), kind);
    info.enumInfo = identifiers;
    Bind<T>(info, access...);
    info.getOrdinal_ = [](const TPropInfo& p, const TPersistent& o) {
      return static_cast<int64_t>(Getter<T, A...>::Get(p, o));
    };
    if constexpr (Setter<T, A...>::kWritable)
      info.setOrdinal_ = [](const TPropInfo& p, TPersistent& o, int64_t v) {
        Setter<T, A...>::Set(p, o, static_cast<T>(v));
      };
    return Line();
  }

  template <class T, class... A>
  TLine AddFloat(std::string name, TPropKind kind, A... access) {
    TPropInfo& info = Add(std::move(name), kind);
    Bind<T>(info, access...);
    info.getFloat_ = [](const TPropInfo& p, const TPersistent& o) {
      return static_cast<double>(Getter<T, A...>::Get(p, o));
    };
    if constexpr (Setter<T, A...>::kWritable)
      info.setFloat_ = [](const TPropInfo& p, TPersistent& o, double v) {
        Setter<T, A...>::Set(p, o, static_cast<T>(v));
      };
    return Line();
  }

  template <class R, class K, class Arg>
  static Arg SetterArg(R (K::*)(Arg));

  std::vector<TPropInfo> properties_;
  std::vector<PendingStep> layout_;
  std::vector<TClassInfoGetter> named_;
  const TClassInfo* parent_ = nullptr;
};

// The root of every class with published properties.
class TPersistent {
 public:
  using TDeclaredClass = TPersistent;

  TPersistent() = default;
  virtual ~TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;

  // The declaration of the object's class.
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  static const TClassInfo& StaticClassInfo();
  // The exact class name.
  const std::string& ClassName() const { return ClassInfo().Name(); }
  bool InheritsFrom(const TClassInfo& other) const { return ClassInfo().InheritsFrom(other); }
};

// A persistent object that holds items of one item class; TWPNR writes its
// own properties, then one element per item.
class TPersistentCollection : public TPersistent {
 public:
  using TDeclaredClass = TPersistentCollection;

  virtual int ItemCount() const = 0;
  // The item at index (0-based); raises std::out_of_range outside.
  virtual TPersistent& ItemAt(int index) const = 0;
  // Appends a new, empty item of the item class and returns it.
  virtual TPersistent& AddNewItem() = 0;
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  static const TClassInfo& StaticClassInfo();
};

// An owning list of persistent objects of one item class (an object-list
// property); TWPNR writes one labelled element per item.
class TPersistentList {
 public:
  explicit TPersistentList(const TClassInfo& itemClass) : itemClass_(&itemClass) {}
  virtual ~TPersistentList() = default;
  TPersistentList(const TPersistentList&) = delete;
  TPersistentList& operator=(const TPersistentList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  // The item at index (0-based); raises std::out_of_range outside.
  TPersistent& ItemAt(int index) const;
  // The class every item must be or derive from.
  const TClassInfo& ItemClass() const { return *itemClass_; }
  // Appends an item; raises std::invalid_argument when it is not of the item class.
  TPersistent& AppendItem(std::unique_ptr<TPersistent> item);
  void Clear() { items_.clear(); }

 protected:
  std::vector<std::unique_ptr<TPersistent>> items_;

 private:
  const TClassInfo* itemClass_;
};

template <class C, class Base>
TClassInfo TClassInfo::Make(const char* name) {
  static_assert(std::is_base_of_v<TPersistent, C>, "published classes derive from TPersistent");
  static_assert(std::is_base_of_v<Base, C>, "the declared base must be a base of the class");
  TPropertyDecl<C> decl;
  decl.SetParent(&Base::StaticClassInfo());
  C::DeclareProperties(decl);
  TCreator creator = nullptr;
  if constexpr (std::is_abstract_v<C>) {
    // never created
  } else if constexpr (std::is_constructible_v<C, TCRSFile&, const std::string&>) {
    creator = [](TCRSFile& file, const std::string& label) -> std::unique_ptr<TPersistent> {
      return std::make_unique<C>(file, label);
    };
  } else if constexpr (std::is_constructible_v<C, TCRSFile&>) {
    creator = [](TCRSFile& file, const std::string&) -> std::unique_ptr<TPersistent> {
      return std::make_unique<C>(file);
    };
  } else if constexpr (std::is_default_constructible_v<C>) {
    creator = [](TCRSFile&, const std::string&) -> std::unique_ptr<TPersistent> { return std::make_unique<C>(); };
  }
  std::vector<TPropInfo> properties = decl.TakeProperties();
  std::vector<TLayoutStep> layout = decl.TakeLayout(properties);
  // The layout points into the property records, whose vector is moved (not copied) into place.
  return TClassInfo(name, &Base::StaticClassInfo(), std::move(properties), std::move(layout), decl.TakeNamedClasses(),
                    creator);
}

}  // namespace kestrin::crs

// Declares, inside the class body, the class's exact name and base and opens
// the body of its property declaration (one line per published property, in
// order, on the TPropertyDecl `p`). Leaves the class body in public access.
#define KESTRIN_PERSISTENT(ClassName, BaseName)                                                                       \
 public:                                                                                                              \
  using TDeclaredClass = ClassName;                                                                                   \
  static const ::kestrin::crs::TClassInfo& StaticClassInfo() {                                                        \
    static const ::kestrin::crs::TClassInfo info = ::kestrin::crs::TClassInfo::Make<ClassName, BaseName>(#ClassName); \
    return info;                                                                                                      \
  }                                                                                                                   \
  const ::kestrin::crs::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }                          \
  static void DeclareProperties([[maybe_unused]] ::kestrin::crs::TPropertyDecl<ClassName>& p)
