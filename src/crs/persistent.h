#pragma once
// The property model of the booking-file classes. Each class declares once
// its exact name, its base and its published properties in declaration order;
// the TWPNR writer, the TWPNR loader and the section registry all read that
// one declaration (see docs/property-model.md).
//
//   class TFare : public TCRSSection {
//     KESTRIN_PERSISTENT(TFare, TCRSSection) {
//       p.String("Basis", &TFare::basis_);
//       p.Currency("Total", &TFare::total_);
//     }
//    public:
//     using TCRSSection::TCRSSection;
//     ...
//   };
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// The kind of a published property; it decides how TWPNR writes and reads it.
enum class TPropKind {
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

// One published property with typed access. Setters are empty for read-only
// properties; only the accessors of the property's kind are set.
struct TPropInfo {
  std::string name;
  TPropKind kind = TPropKind::Integer;
  const TEnumInfo* enumInfo = nullptr;  // Enumeration and Boolean

  std::function<int64_t(const TPersistent&)> getOrdinal;  // Integer, Int64, Enumeration, Boolean, Char, Set
  std::function<void(TPersistent&, int64_t)> setOrdinal;
  std::function<double(const TPersistent&)> getFloat;  // Float, Single, DateTime
  std::function<void(TPersistent&, double)> setFloat;
  std::function<platform::Currency(const TPersistent&)> getCurrency;
  std::function<void(TPersistent&, platform::Currency)> setCurrency;
  std::function<std::string(const TPersistent&)> getString;
  std::function<void(TPersistent&, const std::string&)> setString;
  std::function<TObjectRef(TPersistent&)> getObject;
  // The stored condition; empty means always stored.
  std::function<bool(const TPersistent&)> stored;

  // True when the property can be written (objects: always false; their
  // contents are loaded in place).
  bool IsWritable() const;
  bool IsStored(const TPersistent& instance) const { return !stored || stored(instance); }
};

// The declaration of one class: its exact name, its base, its own published
// properties and how to create an instance when TWPNR names it.
class TClassInfo {
 public:
  // Creates an instance for a TWPNR list item: a section from the file and
  // its label, a basic section from the file, any other class plainly.
  using TCreator = std::function<std::unique_ptr<TPersistent>(TCRSFile& file, const std::string& label)>;

  TClassInfo(std::string name, const TClassInfo* parent, std::vector<TPropInfo> ownProperties, TCreator creator);
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  // The exact class name written into TWPNR element names and "type" attributes.
  const std::string& Name() const { return name_; }
  const TClassInfo* Parent() const { return parent_; }
  // Every published property, ancestors' first, each class's in declaration order.
  const std::vector<const TPropInfo*>& Properties() const { return all_; }
  // The published property of that exact name, or nullptr.
  const TPropInfo* FindProperty(std::string_view name) const;
  // True when this class is other or derives from it.
  bool InheritsFrom(const TClassInfo& other) const;
  // True when TWPNR can create an instance of the class.
  bool CanCreate() const { return static_cast<bool>(creator_); }
  // A new instance, or nullptr when the class cannot be created.
  std::unique_ptr<TPersistent> Create(TCRSFile& file, const std::string& label) const;

  // Builds the declaration of C from C::DeclareProperties (used by KESTRIN_PERSISTENT).
  template <class C, class Base>
  static TClassInfo Make(const char* name);

 private:
  std::string name_;
  const TClassInfo* parent_;
  std::vector<TPropInfo> own_;
  std::vector<const TPropInfo*> all_;
  TCreator creator_;
};

// Collects the published properties of class C in declaration order. Each
// operation takes the property name and either a data member (read/write), a
// const getter (read-only) or a const getter and a setter (read/write).
template <class C>
class TPropertyDecl {
 public:
  template <class... A>
  void Integer(std::string name, A... access) {
    AddOrdinal<int32_t>(std::move(name), TPropKind::Integer, nullptr, access...);
  }
  template <class... A>
  void Int64(std::string name, A... access) {
    AddOrdinal<int64_t>(std::move(name), TPropKind::Int64, nullptr, access...);
  }
  // An enumeration member of any enum or integer type; identifiers by ordinal.
  template <class... A>
  void Enum(std::string name, const TEnumInfo& identifiers, A... access) {
    AddOrdinal<int64_t>(std::move(name), TPropKind::Enumeration, &identifiers, access...);
  }
  template <class... A>
  void Boolean(std::string name, A... access) {
    AddOrdinal<bool>(std::move(name), TPropKind::Boolean, &TEnumInfo::Boolean(), access...);
  }
  template <class... A>
  void Char(std::string name, A... access) {
    AddOrdinal<unsigned char>(std::move(name), TPropKind::Char, nullptr, access...);
  }
  // A set held as a bit mask.
  template <class... A>
  void Set(std::string name, A... access) {
    AddOrdinal<int64_t>(std::move(name), TPropKind::Set, nullptr, access...);
  }
  template <class... A>
  void Float(std::string name, A... access) {
    AddFloat<double>(std::move(name), TPropKind::Float, access...);
  }
  template <class... A>
  void Single(std::string name, A... access) {
    AddFloat<float>(std::move(name), TPropKind::Single, access...);
  }
  template <class... A>
  void DateTime(std::string name, A... access) {
    AddFloat<double>(std::move(name), TPropKind::DateTime, access...);
  }
  template <class... A>
  void Currency(std::string name, A... access) {
    TPropInfo& info = Add(std::move(name), TPropKind::Currency);
    Bind<platform::Currency>(info.getCurrency, info.setCurrency, access...);
  }
  template <class... A>
  void String(std::string name, A... access) {
    TPropInfo& info = Add(std::move(name), TPropKind::String);
    Bind<std::string>(info.getString, info.setString, access...);
  }
  // A record-typed property: TWPNR writes "Record!!" and reads nothing.
  void Record(std::string name) { Add(std::move(name), TPropKind::Record); }
  // An object property: a data member (the object itself or a
  // std::unique_ptr to it) or a const getter returning a pointer. The kind
  // follows from the type: TPersistent (collections included),
  // std::vector<std::string> (string list), common::TIntList (integer list)
  // or TPersistentList (object list).
  template <class M>
  void Object(std::string name, M access) {
    TPropInfo& info = Add(std::move(name), TPropKind::Object);
    info.getObject = [access](TPersistent& instance) -> TObjectRef {
      auto& self = static_cast<C&>(instance);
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
  }
  // Makes the last declared property stored only when cond holds.
  void StoredWhen(std::function<bool(const C&)> cond) {
    properties_.back().stored = [cond = std::move(cond)](const TPersistent& o) {
      return cond(static_cast<const C&>(o));
    };
  }

  std::vector<TPropInfo> Take() { return std::move(properties_); }

 private:
  template <class T>
  struct IsUniquePtr : std::false_type {};
  template <class T, class D>
  struct IsUniquePtr<std::unique_ptr<T, D>> : std::true_type {};

  static TObjectRef ToRef(TPersistent* p) { return TObjectRef{p, nullptr, nullptr, nullptr}; }
  static TObjectRef ToRef(std::vector<std::string>* p) { return TObjectRef{nullptr, p, nullptr, nullptr}; }
  static TObjectRef ToRef(common::TIntList* p) { return TObjectRef{nullptr, nullptr, p, nullptr}; }
  static TObjectRef ToRef(TPersistentList* p) { return TObjectRef{nullptr, nullptr, nullptr, p}; }

  TPropInfo& Add(std::string name, TPropKind kind) {
    TPropInfo info;
    info.name = std::move(name);
    info.kind = kind;
    properties_.push_back(std::move(info));
    return properties_.back();
  }

  template <class T, class... A>
  void AddOrdinal(std::string name, TPropKind kind, const TEnumInfo* identifiers, A... access) {
    TPropInfo& info = Add(std::move(name), kind);
    info.enumInfo = identifiers;
    std::function<T(const TPersistent&)> get;
    std::function<void(TPersistent&, T)> set;
    Bind<T>(get, set, access...);
    info.getOrdinal = [get](const TPersistent& o) { return static_cast<int64_t>(get(o)); };
    if (set) info.setOrdinal = [set](TPersistent& o, int64_t v) { set(o, static_cast<T>(v)); };
  }

  template <class T, class... A>
  void AddFloat(std::string name, TPropKind kind, A... access) {
    TPropInfo& info = Add(std::move(name), kind);
    std::function<T(const TPersistent&)> get;
    std::function<void(TPersistent&, T)> set;
    Bind<T>(get, set, access...);
    info.getFloat = [get](const TPersistent& o) { return static_cast<double>(get(o)); };
    if (set) info.setFloat = [set](TPersistent& o, double v) { set(o, static_cast<T>(v)); };
  }

  // A data member: read and written directly.
  template <class T, class G, class S, class M>
    requires std::is_member_object_pointer_v<M>
  static void Bind(G& get, S& set, M member) {
    get = [member](const TPersistent& o) { return static_cast<T>(static_cast<const C&>(o).*member); };
    set = [member](TPersistent& o, T v) {
      auto& field = static_cast<C&>(o).*member;
      field = static_cast<std::remove_reference_t<decltype(field)>>(v);
    };
  }
  // A const getter: read-only.
  template <class T, class G, class S, class M>
    requires std::is_member_function_pointer_v<M>
  static void Bind(G& get, S& set, M getter) {
    get = [getter](const TPersistent& o) { return static_cast<T>((static_cast<const C&>(o).*getter)()); };
  }
  // A const getter and a setter.
  template <class T, class G, class S, class MG, class MS>
  static void Bind(G& get, S& set, MG getter, MS setter) {
    get = [getter](const TPersistent& o) { return static_cast<T>((static_cast<const C&>(o).*getter)()); };
    set = [setter](TPersistent& o, T v) {
      using Arg = std::remove_cvref_t<decltype(SetterArg(setter))>;
      (static_cast<C&>(o).*setter)(static_cast<Arg>(v));
    };
  }
  template <class R, class K, class Arg>
  static Arg SetterArg(R (K::*)(Arg));

  std::vector<TPropInfo> properties_;
};

// The root of every class with published properties.
class TPersistent {
 public:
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
  C::DeclareProperties(decl);
  TCreator creator;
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
  return TClassInfo(name, &Base::StaticClassInfo(), decl.Take(), std::move(creator));
}

}  // namespace kestrin::crs

// Declares, inside the class body, the class's exact name and base and opens
// the body of its property declaration (one line per published property, in
// order, on the TPropertyDecl `p`). Leaves the class body in public access.
#define KESTRIN_PERSISTENT(ClassName, BaseName)                                                               \
 public:                                                                                                      \
  static const ::kestrin::crs::TClassInfo& StaticClassInfo() {                                                \
    static const ::kestrin::crs::TClassInfo info = ::kestrin::crs::TClassInfo::Make<ClassName, BaseName>(#ClassName); \
    return info;                                                                                              \
  }                                                                                                           \
  const ::kestrin::crs::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }                   \
  static void DeclareProperties([[maybe_unused]] ::kestrin::crs::TPropertyDecl<ClassName>& p)
