#pragma once
// The work item: the in-memory copy of one row of a server table, with one
// named, typed field per column, a row state, change marks per field, and the
// binary block in which items travel and are cached.
//
// A record class is declared as data (TWorkItemClass: name, base, table,
// columns in block order, temporary-key rule, display text, defaults hook);
// TWorkItem builds its fields from that declaration, so one generic loop
// serves every class. See docs/work-items.md.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/hv_stream_int.h"

namespace kestrin::workitems {

class TWorkItem;
class TWorkItemField;
class TWorkItemBroker;
struct TWorkItemClass;

// Failures of the work-item model; the base of the subsystem's exceptions.
class EWorkItemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The typed field classes a column can have.
enum class TWorkItemFieldKind : uint8_t {
  Integer,                 // TWorkItemIntegerField
  SmallInt,                // TWorkItemSmallIntField
  String,                  // TWorkItemStringField
  XML,                     // TWorkItemXMLField
  CryptString,             // TWorkItemCryptStringField
  MaskedString,            // TWorkItemMaskedStringField
  MaskedCreditCardString,  // TWorkItemMaskedCreditCardStringField
  Boolean,                 // TWorkItemBooleanField
  DateTime,                // TWorkItemDateTimeField
  Blob,                    // TWorkItemBlobField
  EncryptedBlob,           // TWorkItemEncryptedBlobField
  Currency,                // TWorkItemCurrencyField
  Float,                   // TWorkItemFloatField
};

// Field selection flags (SelectFields, SaveToStream, WriteText, the broker).
inline constexpr uint8_t sfNotNull = 0x01;           // fields that are not null
inline constexpr uint8_t sfModified = 0x02;          // fields with Modified set
inline constexpr uint8_t sfPrime = 0x04;             // prime fields
inline constexpr uint8_t sfSelectMark = 0x08;        // fields with SelectMark set
inline constexpr uint8_t sfChangedSinceLoad = 0x10;  // fields with ChangedSinceLoad set
inline constexpr uint8_t sfNoVirtual = 0x20;         // modifier: leave "*" fields out
inline constexpr uint8_t sfApplyAlways = 0x40;       // fields with ApplyAlways set

// Column options, or-ed together in TWorkItemColumn::Options.
inline constexpr uint8_t coPrime = 0x01;         // part of the primary key
inline constexpr uint8_t coSelectMark = 0x02;    // SelectMark set
inline constexpr uint8_t coApplyAlways = 0x04;   // ApplyAlways set
inline constexpr uint8_t coNoTrim = 0x08;        // string column with Trim off
inline constexpr uint8_t coEmptyNotNull = 0x10;  // string column with EmptyIsNull off
inline constexpr uint8_t coKeepZeroDate = 0x20;  // date-time column with ZeroIsNull off

// The default a column is given when its item is created (applied to the
// value only by ApplyDefaults).
struct TColumnDefault {
  enum class Kind : uint8_t { None, Number, Text, NewGUID, Now };
  Kind kind = Kind::None;
  double number = 0;           // Boolean (0/1), integer, small-integer, float, date-time, currency amount
  std::string_view text = {};  // string columns
};
// No default.
inline constexpr TColumnDefault NoDefault{};
// A number (integers, floats, date-times, currency amounts).
constexpr TColumnDefault DefaultNumber(double v) { return {TColumnDefault::Kind::Number, v, {}}; }
constexpr TColumnDefault DefaultBool(bool v) { return {TColumnDefault::Kind::Number, v ? 1.0 : 0.0, {}}; }
constexpr TColumnDefault DefaultText(std::string_view v) { return {TColumnDefault::Kind::Text, 0, v}; }
// A new GUID text (NewGUIDString) made when the item is created.
inline constexpr TColumnDefault DefaultNewGUID{TColumnDefault::Kind::NewGUID, 0, {}};
// The local time (of the work-item clock) at which the item is created.
inline constexpr TColumnDefault DefaultNow{TColumnDefault::Kind::Now, 0, {}};

// One column of a record class: one row of its declaration.
struct TWorkItemColumn {
  std::string_view Name = {};  // upper case; "*" first marks a virtual column; "" = see kInheritedColumns
  TWorkItemFieldKind Kind = TWorkItemFieldKind::Integer;
  std::string_view Property = {};  // the published property name ("CompanyID")
  uint8_t Options = 0;             // co* flags
  TColumnDefault Default = {};
};
// A row that says where the base class's columns go in this class's block
// (for classes whose own columns come before the inherited ones). Without it
// the base's columns come first.
inline constexpr TWorkItemColumn kInheritedColumns{};

// How a class gives a new row its temporary keys (AssignTempKeys).
enum class TTempKeys : uint8_t {
  Inherit,    // as the base class (the root does nothing)
  None,       // nothing
  LastPrime,  // the class's last own prime column: NewTempKey (Integer) or NewTempSmallKey (SmallInt)
  Custom,     // the class's AssignTempKeysFn
};

using TWorkItemFactory = std::unique_ptr<TWorkItem> (*)(const TWorkItemClass& cls, TWorkItem* parent,
                                                        TWorkItemBroker* context);

// The declaration of a record class. Instances are constant data; a class is
// identified by the address of its declaration.
struct TWorkItemClass {
  std::string_view ClassName = {};                // exactly as it tags a list ("TCRSLocation")
  const TWorkItemClass* Base = nullptr;           // nullptr: derives from TWorkItem directly
  std::string_view TableName = {};                // "" = the base's
  std::span<const TWorkItemColumn> Columns = {};  // own columns in block order
  TTempKeys TempKeys = TTempKeys::Inherit;
  void (*AssignTempKeysFn)(TWorkItem& item) = nullptr;  // with TTempKeys::Custom
  // Display text; nullptr = the base's ('' at the root).
  void (*DisplayTextFn)(const TWorkItem& item, std::string& text) = nullptr;
  // Runs after the inherited ApplyDefaults; nullptr = nothing more.
  void (*ApplyDefaultsFn)(TWorkItem& item) = nullptr;
  bool CascadesDelete = false;                                  // deleted items take their children into CollectChanges
  std::span<const TWorkItemClass* const> ChildClassOrder = {};  // order of CollectChanges over children
  // Makes an object of the class's C++ type; nullptr = the base's (TWorkItem at the root).
  TWorkItemFactory Create = nullptr;

  // True when this class is cls or derives from it.
  bool InheritsFrom(const TWorkItemClass& cls) const;
};

// The clock that "now" defaults read; the system clock unless a test sets one.
const platform::Clock& WorkItemClock();
// Replaces the clock (nullptr restores the system clock); for tests.
void SetWorkItemClock(const platform::Clock* clock);

// The base of every field: name, key and selection marks, nullness, change
// marks. Typed descendants hold the value (work_item_fields.h).
class TWorkItemField {
 public:
  TWorkItemField(TWorkItem* owner, std::string name, bool prime, bool selectMark, bool applyAlways);
  virtual ~TWorkItemField() = default;
  TWorkItemField(const TWorkItemField&) = delete;
  TWorkItemField& operator=(const TWorkItemField&) = delete;

  // The field class's name ("TWorkItemIntegerField"), as the text form shows it.
  virtual std::string_view ClassName() const = 0;
  // Copies SavedIsNull, IsNull, Modified, HasDefault, ApplyAlways, and the
  // value members when source is of the same class.
  virtual void Assign(const TWorkItemField& source);
  // Keeps IsNull (typed fields: and the value) for RestoreState.
  virtual void SaveState();
  // Sets the value to the default (blob fields: nothing).
  virtual void ApplyDefault() = 0;
  // False unless a masked field's owner says so.
  virtual bool IsMasked() const { return false; }
  // The value as text (IsNull is not looked at).
  virtual std::string GetAsText() const = 0;
  // Sets the value member only from text; IsNull and Modified stay. Raises
  // platform::EConvertError where the field class's conversion does.
  virtual void SetAsText(std::string_view text) = 0;
  // Reads null, modified and (when not null) the value part of an entry.
  virtual void ReadFromStream(common::ThvStreamInt& reader);
  virtual void ReadValue(common::ThvStreamInt& reader) = 0;
  // Puts back what SaveState kept.
  virtual void RestoreState();
  // Old value := value when they differ (and marks the change); fields without an old value do nothing.
  virtual void SyncOldValue() {}
  // Writes the whole entry: name, null, modified, value part when not null.
  virtual void WriteToStream(common::ThvStreamInt& writer) const;
  virtual void WriteValue(common::ThvStreamInt& writer) const = 0;
  // The value goes to 0, '' or no stream.
  virtual void ClearValue() = 0;
  // Same class (string fields: any string class) and an equal value.
  virtual bool IsEqual(const TWorkItemField& other) const = 0;
  // Back to a fresh field: null, no default, no marks, cleared value.
  virtual void Initialize();

  const std::string& Name() const { return name_; }
  // A name beginning with "*" marks a virtual field.
  bool IsVirtual() const { return !name_.empty() && name_[0] == '*'; }
  bool Prime() const { return prime_; }
  bool SelectMark() const { return selectMark_; }
  bool ApplyAlways() const { return applyAlways_; }
  TWorkItem* Owner() const { return owner_; }
  bool IsNull() const { return isNull_; }
  // When different: IsNull := value, MarkChanged, ClearValue.
  void SetIsNull(bool value);
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  bool HasDefault() const { return hasDefault_; }
  bool ChangedSinceLoad() const { return changedSinceLoad_; }
  void SetChangedSinceLoad(bool value) { changedSinceLoad_ = value; }
  bool SavedIsNull() const { return savedIsNull_; }
  // Modified := True, and ChangedSinceLoad too when the owner tracks changes.
  void MarkChanged();
  // "<NULL>" when null, else GetAsText.
  std::string ValueText() const;
  // <FIELD name="..." type="..."/> or <FIELD ...>text</FIELD> (text escaped).
  std::string AsXMLText() const;

 protected:
  bool savedIsNull_ = false;
  std::string name_;
  bool prime_ = false;
  bool selectMark_ = false;
  TWorkItem* owner_ = nullptr;
  bool isNull_ = true;
  bool modified_ = false;
  bool hasDefault_ = false;
  bool changedSinceLoad_ = false;
  bool applyAlways_ = false;
};

// One row of a server table. Items carry no lock: each belongs to one thread
// at a time.
class TWorkItem {
 public:
  // Builds the fields of cls in block order. With a parent the item joins
  // its children and is freed by it (so it must come from new and not be
  // held in a unique_ptr).
  explicit TWorkItem(const TWorkItemClass& cls, TWorkItem* parent = nullptr, TWorkItemBroker* context = nullptr);
  virtual ~TWorkItem();
  TWorkItem(const TWorkItem&) = delete;
  TWorkItem& operator=(const TWorkItem&) = delete;

  // A new item of cls with the C++ type its declaration names.
  static std::unique_ptr<TWorkItem> Create(const TWorkItemClass& cls, TWorkItem* parent = nullptr,
                                           TWorkItemBroker* context = nullptr);

  const TWorkItemClass& Class() const { return *class_; }
  std::string_view ClassName() const { return class_->ClassName; }
  bool InheritsFrom(const TWorkItemClass& cls) const { return class_->InheritsFrom(cls); }

  // The child classes in the order CollectChanges visits them.
  virtual void GetChildClassOrder(std::vector<const TWorkItemClass*>& classes) const;
  // Gives a new row its temporary keys (per the class's rule).
  virtual void AssignTempKeys();
  // The class's display text ('' unless the class gives one).
  virtual void GetDisplayText(std::string& text) const;
  std::string DisplayText() const;
  // The server table of the class.
  virtual std::string GetTableName() const;
  virtual bool CascadesDelete() const;
  // ApplyDefault on every field with a default, then the classes' own defaults, base first.
  virtual void ApplyDefaults();
  // Adds the changed items of this subtree to list (see the rules by State).
  virtual void CollectChanges(std::vector<TWorkItem*>& list, bool recursive);
  // Reads one block: state, nullness, marks, values and old values as
  // received. An entry naming no field of the class ends the block (the rest
  // is skipped by its length). A short block raises platform::EReadError;
  // what was read stays.
  virtual void LoadFromStream(common::ThvStreamInt& reader);
  // Writes one block with the fields that SelectFields(flags) gives.
  virtual void SaveToStream(common::ThvStreamInt& writer, uint8_t flags) const;
  // The text form: <TABLE ...>, <FIELDS>, one line per selected field, CR LF ended.
  virtual void WriteText(uint8_t flags, std::string& text) const;

  // Copies Context, Handle, State and CollectMark, then AssignFields(source, false, false).
  void Assign(const TWorkItem& source);
  // Each own field assigns the source field of the same name (prime ones
  // skipped with skipPrime); with markChanges and State 3 it is marked changed.
  void AssignFields(const TWorkItem& source, bool skipPrime, bool markChanges);
  // The field of that exact (case-sensitive) name, or nullptr.
  TWorkItemField* FindField(std::string_view name) const;
  // The field of that name; raises EWorkItemError when the class has none.
  TWorkItemField& FieldByName(std::string_view name) const;
  // The field of a published property name ("CompanyID"), or nullptr.
  TWorkItemField* FindProperty(std::string_view property) const;
  // The field of that name as its typed class; raises EWorkItemError when absent or of another class.
  template <class F>
  F& FieldAs(std::string_view name) const {
    auto* typed = dynamic_cast<F*>(&FieldByName(name));
    if (typed == nullptr) throw EWorkItemError("Field \"" + std::string(name) + "\" is of another field class");
    return *typed;
  }
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // The field at index in definition order; raises std::out_of_range.
  TWorkItemField& Field(int index) const;
  int ChildCount() const { return static_cast<int>(children_.size()); }
  TWorkItem& Child(int index) const;
  // Appends every child that is of cls (or derives from it).
  void ChildrenOfClass(std::vector<TWorkItem*>& list, const TWorkItemClass& cls) const;
  // Appends the fields flags selects, in definition order. Raises
  // EWorkItemError for a virtual prime field under sfNoVirtual.
  void SelectFields(std::vector<TWorkItemField*>& list, uint8_t flags) const;
  static int32_t NewTempKey();
  static int16_t NewTempSmallKey();
  // "Deleted - <text>".
  static std::string DeletedText(std::string_view text);
  // True without a context; else the context's answer.
  bool IsFieldMasked(const TWorkItemField& field) const;

  TWorkItemBroker* Context() const { return context_; }
  void SetContext(TWorkItemBroker* context) { context_ = context; }
  TWorkItem* Parent() const { return parent_; }
  int32_t Handle() const { return handle_; }
  void SetHandle(int32_t handle) { handle_ = handle; }
  // Row state: 2 and 3 changed (3 also marks what AssignFields copies), 4 deleted.
  int8_t State() const { return state_; }
  void SetState(int8_t state) { state_ = state; }
  uint8_t CollectMark() const { return collectMark_; }
  void SetCollectMark(uint8_t mark) { collectMark_ = mark; }
  bool TrackChanges() const { return trackChanges_; }
  void SetTrackChanges(bool value) { trackChanges_ = value; }
  int UpdateCount() const { return updateCount_; }

  // Fired at the end of LoadFromStream.
  std::function<void(TWorkItem&)> OnLoaded;

 private:
  void DefineFields(const TWorkItemClass& cls);
  void AddField(std::unique_ptr<TWorkItemField> field, std::string_view property);
  void SortIndex();
  void LoadBlockBody(common::ThvStreamInt& body);

  const TWorkItemClass* class_;
  TWorkItemBroker* context_ = nullptr;
  std::vector<TWorkItem*> children_;  // owned; freed last first
  int32_t handle_ = 0;
  std::vector<std::unique_ptr<TWorkItemField>> fields_;
  std::vector<TWorkItemField*> fieldIndex_;   // by name
  std::vector<std::string_view> properties_;  // parallel to fields_
  int updateCount_ = 0;
  int8_t state_ = 0;
  TWorkItem* parent_ = nullptr;
  uint8_t collectMark_ = 0;
  bool trackChanges_ = false;
};

}  // namespace kestrin::workitems
