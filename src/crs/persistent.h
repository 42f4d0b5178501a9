#pragma once
// The property model of the booking-file classes. Each class declares once
// its exact name, its base and its published properties in declaration order;
// a property line may also say where its value comes from in the booking
// (the next N characters of a record, the value after a key, a child
// element, an attribute or an element's text). The TWPNR writer and loader,
// the generic layout loaders and the section registry all read that one
// declaration (see docs/property-model.md).
//
//   // fare.h
//   class TFare : public TCRSSection {
//     KESTRIN_PERSISTENT_CLASS(TFare, TCRSSection);
//    public:
//     using TCRSSection::TCRSSection;
//     ...
//   };
//
//   // fare.cpp
//   KESTRIN_PROPERTIES(TFare) {
//     p.String("Basis", &TFare::basis_).Fixed(8);
//     p.Skip(2);
//     p.Currency("Total", &TFare::total_).Fixed(12);
//   }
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
class TPropertyDeclBase;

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

// Whether a finite value has a single-precision number nearest to it (a
// Single property can hold it): beyond, it would round to an infinity.
bool FitsSingle(double value);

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
  bool toLineEnd = false;           // Call steps: the action reads the rest of its line and the line end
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
             const std::vector<TLayoutStep>& ownLayout, std::vector<TClassInfoGetter> namedClasses, TCreator creator);
  // The declaration collected by declaration (which it empties).
  TClassInfo(const char* name, const TClassInfo* parent, TPropertyDeclBase& declaration, TCreator creator);
  ~TClassInfo();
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
  // Completes the property list and layout with the base's, then makes the
  // class known by name.
  void Complete(const std::vector<TLayoutStep>& ownLayout);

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

// The accessors of published properties. A declaration's data members are
// taken as member pointers of TPersistent (every published class derives
// from it), so that an accessor is compiled once per value type, not once per
// class; the pointer still names the class's member.
struct TPropertyAccess {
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

  // A data member of a published class as one of TPersistent: accessors of
  // data members are then compiled once per value type. (Getters and
  // setters keep their class, which they are called on.)
  template <class K, class T>
  requires std::is_member_object_pointer_v<T K::*>
  static T TPersistent::*Erase(T K::*member) { return static_cast<T TPersistent::*>(member); }
  template <class M>
  requires std::is_member_function_pointer_v<M>
  static M Erase(M function) { return function; }

  // The class an accessor is used on: TPersistent for a data member, the
  // getter's or setter's own class otherwise.
  template <class M>
  struct OwnerOf {
    using type = TPersistent;
  };
  template <class R, class K>
  struct OwnerOf<R (K::*)() const> {
    using type = K;
  };
  template <class R, class K>
  struct OwnerOf<R (K::*)() const noexcept> {
    using type = K;
  };
  template <class R, class K, class Arg>
  struct OwnerOf<R (K::*)(Arg)> {
    using type = K;
  };
  template <class M>
  static const typename OwnerOf<M>::type& Owner(const TPersistent& self) {
    return static_cast<const typename OwnerOf<M>::type&>(self);
  }
  template <class M>
  static typename OwnerOf<M>::type& Owner(TPersistent& self) {
    return static_cast<typename OwnerOf<M>::type&>(self);
  }

  static TObjectRef ToRef(TPersistent* p) { return TObjectRef{p, nullptr, nullptr, nullptr}; }
  static TObjectRef ToRef(std::vector<std::string>* p) { return TObjectRef{nullptr, p, nullptr, nullptr}; }
  static TObjectRef ToRef(common::TIntList* p) { return TObjectRef{nullptr, nullptr, p, nullptr}; }
  static TObjectRef ToRef(TPersistentList* p) { return TObjectRef{nullptr, nullptr, nullptr, p}; }

  // Stores the member pointers in the property's slots.
  template <class M>
  static void Bind(TPropInfo& info, M access) {
    info.SetAccess(0, access);
  }
  template <class MG, class MS>
  static void Bind(TPropInfo& info, MG getter, MS setter) {
    info.SetAccess(0, getter);
    info.SetAccess(1, setter);
  }

  template <class R, class K, class Arg>
  static Arg SetterArg(R (K::*)(Arg));

  // Reads the value as T through a data member or a const getter.
  template <class T, class M, class... Rest>
  struct Getter {
    static T Get(const TPropInfo& p, const TPersistent& o) {
      const auto& self = Owner<M>(o);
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
      if constexpr (sizeof...(Rest) == 1) {
        using MS = std::tuple_element_t<0, std::tuple<Rest...>>;
        using Arg = std::remove_cvref_t<decltype(SetterArg(std::declval<MS>()))>;
        (Owner<MS>(o).*(p.Access<MS>(1)))(static_cast<Arg>(std::move(v)));
      } else if constexpr (std::is_member_object_pointer_v<M>) {
        auto& field = o.*(p.Access<M>(0));
        field = static_cast<std::remove_reference_t<decltype(field)>>(std::move(v));
      }
    }
  };
  // Strings without a copy when the member or getter gives a reference.
  template <class M, class... Rest>
  struct StringGetter {
    static std::string_view Get(const TPropInfo& p, const TPersistent& o, std::string& scratch) {
      const auto& self = Owner<M>(o);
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

  // Binds an ordinal property (integers, enumerations, Booleans, characters, sets).
  template <class T, class... A>
  static void BindOrdinal(TPropInfo& info, const TEnumInfo* identifiers, A... access) {
    info.enumInfo = identifiers;
    Bind(info, access...);
    info.getOrdinal_ = [](const TPropInfo& p, const TPersistent& o) {
      return static_cast<int64_t>(Getter<T, A...>::Get(p, o));
    };
    if constexpr (Setter<T, A...>::kWritable)
      info.setOrdinal_ = [](const TPropInfo& p, TPersistent& o, int64_t v) {
        Setter<T, A...>::Set(p, o, static_cast<T>(v));
      };
  }
  template <class T, class... A>
  static void BindFloat(TPropInfo& info, A... access) {
    Bind(info, access...);
    info.getFloat_ = [](const TPropInfo& p, const TPersistent& o) {
      return static_cast<double>(Getter<T, A...>::Get(p, o));
    };
    if constexpr (Setter<T, A...>::kWritable)
      info.setFloat_ = [](const TPropInfo& p, TPersistent& o, double v) {
        Setter<T, A...>::Set(p, o, static_cast<T>(v));
      };
  }
  template <class... A>
  static void BindCurrency(TPropInfo& info, A... access) {
    using T = platform::Currency;
    Bind(info, access...);
    info.getCurrency_ = [](const TPropInfo& p, const TPersistent& o) { return Getter<T, A...>::Get(p, o); };
    if constexpr (Setter<T, A...>::kWritable)
      info.setCurrency_ = [](const TPropInfo& p, TPersistent& o, T v) { Setter<T, A...>::Set(p, o, v); };
  }
  template <class... A>
  static void BindString(TPropInfo& info, A... access) {
    Bind(info, access...);
    info.getString_ = [](const TPropInfo& p, const TPersistent& o, std::string& scratch) -> std::string_view {
      return StringGetter<A...>::Get(p, o, scratch);
    };
    if constexpr (Setter<std::string, A...>::kWritable)
      info.setString_ = [](const TPropInfo& p, TPersistent& o, std::string_view v) {
        Setter<std::string, A...>::Set(p, o, std::string(v));
      };
  }
  template <class M>
  static void BindObject(TPropInfo& info, M access) {
    info.SetAccess(0, access);
    info.getObject_ = [](const TPropInfo& p, TPersistent& o) -> TObjectRef {
      auto& self = Owner<M>(o);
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
  }
};

// The part of a class's declaration that does not depend on the class: the
// property records and layout steps collected so far. Its operations are
// compiled once (persistent.cpp), so that each line of a declaration compiles
// to a few plain calls.
class TPropertyDeclBase {
 public:
  // What every declared line can say of its source; TPropertyDecl<C>::TLine
  // gives each operation its chaining form.
  class TLineBase {
   public:
    TLineBase(TPropertyDeclBase& decl, std::size_t index, const TPropInfo* inherited = nullptr)
        : decl_(&decl), index_(index), inherited_(inherited) {}

   protected:
    // Declares the line's source: kind, width and name (key, element,
    // attribute, terminator or delimiters).
    void SetSource(TSourceKind kind, int width, std::string_view name);
    // Keeps the blanks of the source just declared.
    void SetRaw();
    void SetWhen(TSourceCondition cond);
    void SetTrueText(std::string_view text);
    void SetInto(std::string_view property);
    void SetConvert(TSourceConvert convert);
    void SetFallback(std::string_view text);
    // The property the line declares; raises std::logic_error for a line of
    // an inherited property (what said so is named by operation).
    TPropInfo& DeclaredProperty(const char* operation);

   private:
    TPropertyDeclBase* decl_;
    std::size_t index_;
    const TPropInfo* inherited_;
  };

  // Characters of a record that hold no published property.
  void Skip(int width) { SkipWhen(width, nullptr); }
  // As Skip, only when cond holds for the object (always when cond is null).
  void SkipWhen(int width, TSourceCondition cond);
  // The rest of the current line, holding no published property.
  void SkipLine();
  // Runs action on the object at this place of the layout (record loaders only).
  void Call(TSourceAction action, TSourceCondition cond = nullptr);
  // As Call, for an action that reads the rest of the current line and its
  // line end: a line cut short before it reads on after it (see
  // LoadFixedLayout).
  void CallToLineEnd(TSourceAction action, TSourceCondition cond = nullptr);
  // The declaration of the base (set before the class's declaration is read).
  void SetParent(const TClassInfo* parent) { parent_ = parent; }

  std::vector<TPropInfo> TakeProperties() { return std::move(properties_); }
  // The layout, pointing into properties (the vector TakeProperties gave, kept in place).
  std::vector<TLayoutStep> TakeLayout(const std::vector<TPropInfo>& properties);
  std::vector<TClassInfoGetter> TakeNamedClasses() { return std::move(named_); }

 protected:
  static constexpr std::size_t kNoProperty = static_cast<std::size_t>(-1);

  // Appends a property record of that name and kind.
  TPropInfo& Add(std::string_view name, TPropKind kind);
  std::size_t LastIndex() const { return properties_.size() - 1; }
  // The property of that name a base declares; raises std::logic_error when none does.
  const TPropInfo& InheritedProperty(std::string_view name) const;
  void AddNamedClass(TClassInfoGetter getter) { named_.push_back(getter); }

 private:
  struct PendingStep {
    std::size_t index;
    TFieldSource source;
    const TPropInfo* inherited = nullptr;
  };

  std::vector<TPropInfo> properties_;
  std::vector<PendingStep> layout_;
  std::vector<TClassInfoGetter> named_;
  const TClassInfo* parent_ = nullptr;
};

// Collects the published properties and layout of class C in declaration
// order. Each operation takes the property name and either a data member
// (read/write), a const getter (read-only) or a const getter and a setter
// (read/write), and returns the line, on which the value's source may be set.
template <class C>
class TPropertyDecl : public TPropertyDeclBase {
 public:
  // One declared property line.
  class TLine : public TLineBase {
   public:
    using TLineBase::TLineBase;
    // The next width characters of the record.
    TLine& Fixed(int width) { return Source(TSourceKind::Fixed, width); }
    // As Fixed, keeping leading and trailing blanks of a string.
    TLine& FixedRaw(int width) {
      Fixed(width);
      return KeepBlanks();
    }
    // The text up to the record's field separator, trimmed; the separator is consumed.
    TLine& Field() { return Source(TSourceKind::Field, 0); }
    // The rest of the line, trimmed; the line end is consumed.
    TLine& Rest() { return Source(TSourceKind::Rest, 0); }
    // The text up to the first terminator, trimmed; the terminator is consumed.
    TLine& UpTo(std::string_view terminator) { return Source(TSourceKind::UpTo, 0, terminator); }
    // One character; the field separator there gives a blank and is left to be read.
    TLine& Flag() { return Source(TSourceKind::Flag, 1); }
    // The text up to the first of delimiters, blanks kept; the delimiter is
    // consumed (CR LF as one).
    TLine& Token(std::string_view delimiters = std::string_view("#-/@\r\n", 6)) {
      Source(TSourceKind::Token, 0, delimiters);
      return KeepBlanks();
    }
    // An integer-list property: a line of as many integers of width
    // characters as the integer property countProperty holds; the rest of
    // the line is dropped.
    TLine& CountedBy(std::string_view countProperty, int width) {
      return Source(TSourceKind::Counted, width, countProperty);
    }
    // Keeps the leading and trailing blanks of the text just declared.
    TLine& KeepBlanks() {
      SetRaw();
      return *this;
    }
    // The source just declared is read only when cond holds for the object.
    TLine& When(TSourceCondition cond) {
      SetWhen(cond);
      return *this;
    }
    // A Boolean that is true exactly when the trimmed text equals text.
    TLine& TrueIf(std::string_view text) {
      SetTrueText(text);
      return *this;
    }
    // In a key scan (LoadKeyScan, LoadKeyAt): once key has been collected,
    // the next width characters. AfterKey: the width characters that follow
    // the value of the line before, read only when that key was found.
    TLine& ScanKey(std::string_view key, int width) { return Source(TSourceKind::ScanKey, width, key); }
    TLine& AfterKey(int width) { return Source(TSourceKind::AfterKey, width); }
    // The source just declared, of an object property, fills that property of
    // the held object (a line may give several sources, each with its Into);
    // "Fee.Code" fills Code of the object held by the held object's Fee.
    TLine& Into(std::string_view property) {
      SetInto(property);
      return *this;
    }
    // The text of the source just declared passes through convert, which
    // answers the text the property takes; it may look at the object read so
    // far and at the file (peeking ahead, never consuming), and may raise.
    TLine& Convert(std::string (*convert)(TCRSFile& file, const C& object, std::string_view text)) {
      SetConvert([convert](TCRSFile& file, const TPersistent& object, std::string_view text) {
        return convert(file, static_cast<const C&>(object), text);
      });
      return *this;
    }
    // The width characters after key in the record (to its end when width is 0).
    TLine& Key(std::string_view key, int width = 0) { return Source(TSourceKind::Keyed, width, key); }
    // The text of the first child element called element.
    TLine& Child(std::string_view element) { return Source(TSourceKind::Child, 0, element); }
    TLine& Attribute(std::string_view attribute) { return Source(TSourceKind::Attribute, 0, attribute); }
    // The element's own text.
    TLine& Text() { return Source(TSourceKind::Text, 0); }
    // An object property holding an XML section or list: bound to the first
    // child element called element (to none when there is none).
    TLine& Element(std::string_view element) { return Source(TSourceKind::Element, 0, element); }
    // An object property holding an XML section or list: bound to the
    // element itself (a list takes its items from the element's children).
    TLine& Self() { return Source(TSourceKind::Self, 0); }
    // The text used when the source's text is empty or does not convert.
    TLine& OrElse(std::string_view text) {
      SetFallback(text);
      return *this;
    }
    // Never stored: a record text the layout hands to the property's setter,
    // which decodes it into other, published properties.
    TLine& NotStored() {
      return StoredWhen(+[](const C&) { return false; });
    }
    // Stored (written to TWPNR and read back) only when cond holds.
    TLine& StoredWhen(bool (*cond)(const C&)) {
      TPropInfo& info = DeclaredProperty("StoredWhen");
      info.SetAccess(2, cond);
      info.stored_ = [](const TPropInfo& p, const TPersistent& o) {
        return p.Access<bool (*)(const C&)>(2)(static_cast<const C&>(o));
      };
      return *this;
    }

   private:
    TLine& Source(TSourceKind kind, int width, std::string_view name = {}) {
      SetSource(kind, width, name);
      return *this;
    }
  };

  template <class... A>
  TLine Integer(std::string_view name, A... access) {
    return Ordinal<int32_t>(name, TPropKind::Integer, nullptr, access...);
  }
  template <class... A>
  TLine Int64(std::string_view name, A... access) {
    return Ordinal<int64_t>(name, TPropKind::Int64, nullptr, access...);
  }
  // An enumeration member of any enum or integer type; identifiers by ordinal.
  template <class... A>
  TLine Enum(std::string_view name, const TEnumInfo& identifiers, A... access) {
    return Ordinal<int64_t>(name, TPropKind::Enumeration, &identifiers, access...);
  }
  template <class... A>
  TLine Boolean(std::string_view name, A... access) {
    return Ordinal<bool>(name, TPropKind::Boolean, &TEnumInfo::Boolean(), access...);
  }
  template <class... A>
  TLine Char(std::string_view name, A... access) {
    return Ordinal<unsigned char>(name, TPropKind::Char, nullptr, access...);
  }
  // A set held as a bit mask.
  template <class... A>
  TLine Set(std::string_view name, A... access) {
    return Ordinal<int64_t>(name, TPropKind::Set, nullptr, access...);
  }
  template <class... A>
  TLine Float(std::string_view name, A... access) {
    TPropertyAccess::BindFloat<double>(Add(name, TPropKind::Float), TPropertyAccess::Erase(access)...);
    return Line();
  }
  template <class... A>
  TLine Single(std::string_view name, A... access) {
    TPropertyAccess::BindFloat<float>(Add(name, TPropKind::Single), TPropertyAccess::Erase(access)...);
    return Line();
  }
  template <class... A>
  TLine DateTime(std::string_view name, A... access) {
    TPropertyAccess::BindFloat<double>(Add(name, TPropKind::DateTime), TPropertyAccess::Erase(access)...);
    return Line();
  }
  template <class... A>
  TLine Currency(std::string_view name, A... access) {
    TPropertyAccess::BindCurrency(Add(name, TPropKind::Currency), TPropertyAccess::Erase(access)...);
    return Line();
  }
  template <class... A>
  TLine String(std::string_view name, A... access) {
    TPropertyAccess::BindString(Add(name, TPropKind::String), TPropertyAccess::Erase(access)...);
    return Line();
  }
  // A record-typed property: TWPNR writes "Record!!" and reads nothing.
  TLine Record(std::string_view name) {
    Add(name, TPropKind::Record);
    return Line();
  }
  // An object property: a data member (the object itself or a
  // std::unique_ptr to it) or a const getter returning a pointer. The kind
  // follows from the type: TPersistent (collections included),
  // std::vector<std::string> (string list), common::TIntList (integer list)
  // or TPersistentList (object list). A typed list names its item class
  // (TItem), which the file holding it then reads back from TWPNR.
  template <class M>
  TLine Object(std::string_view name, M access) {
    using Held = typename TPropertyAccess::HeldType<M>::type;
    if constexpr (std::is_base_of_v<TPersistent, Held>) {
      RequireOwnDeclaration<Held>();
      AddNamedClass(&Held::StaticClassInfo);
    }
    if constexpr (requires { typename Held::TItem; }) {
      RequireOwnDeclaration<typename Held::TItem>();
      AddNamedClass(&Held::TItem::StaticClassInfo);
    }
    TPropertyAccess::BindObject(Add(name, TPropKind::Object), TPropertyAccess::Erase(access));
    return Line();
  }

  // A line that gives a property a base class declared its source at this
  // place of this class's layout (where the class reads it in another order
  // than its base's declaration). Raises std::logic_error when no base
  // declares it.
  TLine Inherited(std::string_view name) { return TLine(*this, kNoProperty, &InheritedProperty(name)); }

 private:
  TLine Line() { return TLine(*this, LastIndex()); }

  template <class T, class... A>
  TLine Ordinal(std::string_view name, TPropKind kind, const TEnumInfo* identifiers, A... access) {
    TPropertyAccess::BindOrdinal<T>(Add(name, kind), identifiers, TPropertyAccess::Erase(access)...);
    return Line();
  }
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
      return std::unique_ptr<TPersistent>(new C(file, label));
    };
  } else if constexpr (std::is_constructible_v<C, TCRSFile&>) {
    creator = [](TCRSFile& file, const std::string&) -> std::unique_ptr<TPersistent> {
      return std::unique_ptr<TPersistent>(new C(file));
    };
  } else if constexpr (std::is_default_constructible_v<C>) {
    creator = [](TCRSFile&, const std::string&) -> std::unique_ptr<TPersistent> {
      return std::unique_ptr<TPersistent>(new C());
    };
  }
  return TClassInfo(name, &Base::StaticClassInfo(), decl, creator);
}

}  // namespace kestrin::crs

// The declaration of a class comes in one of two forms.
//
// In a header, the class body names the class and its base:
//
//   class TFare : public TCRSSection {
//     KESTRIN_PERSISTENT_CLASS(TFare, TCRSSection);
//     ...
//   };
//
// and the source file of its record family holds the property lines, once:
//
//   KESTRIN_PROPERTIES(TFare) {
//     p.String("Basis", &TFare::basis_).Fixed(8);
//   }
//
// so that the declaration is built (and its templates instantiated) in that
// one file, not in every file that includes the header. A class that lacks
// its KESTRIN_PROPERTIES fails to link.
//
// A class defined in a source file and used only there may declare itself in
// one piece, inside its body: KESTRIN_PERSISTENT(TFare, TCRSSection) { ... }.

// Names the class and its base inside the class body and declares what
// KESTRIN_PROPERTIES defines. Leaves the class body in public access. The
// declaration runs once per class, at its first use, so it is compiled for
// size (cold): the accessors it declares are compiled as usual.
#define KESTRIN_PERSISTENT_CLASS(ClassName, BaseName)           \
 public:                                                        \
  using TDeclaredClass = ClassName;                             \
  using TDeclaredBase = BaseName;                               \
  static constexpr const char* kDeclaredName = #ClassName;      \
  static const ::kestrin::crs::TClassInfo& StaticClassInfo();   \
  const ::kestrin::crs::TClassInfo& ClassInfo() const override; \
  [[gnu::cold]] static void DeclareProperties(::kestrin::crs::TPropertyDecl<ClassName>& p)

// Opens, in a source file, the property lines of a class whose body holds
// KESTRIN_PERSISTENT_CLASS (one line per published property, in order, on the
// TPropertyDecl `p`).
#define KESTRIN_PROPERTIES(QualifiedName)                                                             \
  const ::kestrin::crs::TClassInfo& QualifiedName::StaticClassInfo() {                                \
    static const ::kestrin::crs::TClassInfo info =                                                    \
        ::kestrin::crs::TClassInfo::Make<QualifiedName, QualifiedName::TDeclaredBase>(kDeclaredName); \
    return info;                                                                                      \
  }                                                                                                   \
  const ::kestrin::crs::TClassInfo& QualifiedName::ClassInfo() const { return StaticClassInfo(); }    \
  void QualifiedName::DeclareProperties([[maybe_unused]] ::kestrin::crs::TPropertyDecl<QualifiedName>& p)

// The one-piece form: declares, inside the class body, the class's exact name
// and base and opens the body of its property declaration. Leaves the class
// body in public access.
#define KESTRIN_PERSISTENT(ClassName, BaseName)                                                                       \
 public:                                                                                                              \
  using TDeclaredClass = ClassName;                                                                                   \
  static const ::kestrin::crs::TClassInfo& StaticClassInfo() {                                                        \
    static const ::kestrin::crs::TClassInfo info = ::kestrin::crs::TClassInfo::Make<ClassName, BaseName>(#ClassName); \
    return info;                                                                                                      \
  }                                                                                                                   \
  const ::kestrin::crs::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }                          \
  [[gnu::cold]] static void DeclareProperties([[maybe_unused]] ::kestrin::crs::TPropertyDecl<ClassName>& p)
