/*
 * Implements the property model's out-of-line parts: enumeration lookups, writability by kind, the
 * declaration builder's layout steps, the registry of declared classes, and the owning list's
 * checks. A TPropertyDeclBase gathers property records and pending layout steps that refer to
 * those records by index. A TClassInfo then takes the records, turns the indices into pointers
 * into its own vector, and appends them after its parent's properties and layout. Each finished
 * TClassInfo is registered by name under a mutex.
 */
#include "crs/persistent.h"

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/ascii_text.h"

namespace kestrin::crs {

// A NaN fails the strict comparison, and so does an infinity. A value exactly at the limit is a
// tie between the largest single and 2^128, and rounding to even sends it to infinity, hence the
// strict less-than.
bool FitsSingle(double value) {
  // The largest single and half the step from it to the next power of two:
  // a value below their sum rounds to a finite single.
  static const double kLimit = std::numeric_limits<float>::max() + std::ldexp(1.0, 103);
  return std::fabs(value) < kLimit;
}

// The view points into names_, so it lives as long as this TEnumInfo.
std::string_view TEnumInfo::Identifier(int64_t ordinal) const {
  if (ordinal < 0 || ordinal >= static_cast<int64_t>(names_.size())) return {};
  return names_[static_cast<std::size_t>(ordinal)];
}

// The scan is linear and the first match wins, so identifiers that differ only in letter case
// resolve to the lower ordinal.
std::optional<int64_t> TEnumInfo::Find(std::string_view identifier) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (platform::SameText(names_[i], identifier)) return static_cast<int64_t>(i);
  return std::nullopt;
}

// Built once, at the first call; "False" is ordinal 0 and "True" is 1, matching a bool cast.
const TEnumInfo& TEnumInfo::Boolean() {
  static const TEnumInfo info({"False", "True"});
  return info;
}

bool TPropInfo::IsWritable() const {
  switch (kind) {
    case TPropKind::Integer:
    case TPropKind::Int64:
    case TPropKind::Enumeration:
    case TPropKind::Boolean:
    case TPropKind::Char:
    // Every ordinal kind shares the one ordinal setter.
    case TPropKind::Set: return setOrdinal_ != nullptr;
    case TPropKind::Float:
    case TPropKind::Single:
    case TPropKind::DateTime: return setFloat_ != nullptr;
    case TPropKind::Currency: return setCurrency_ != nullptr;
    case TPropKind::String: return setString_ != nullptr;
    case TPropKind::Record:
    case TPropKind::Object: return false;
  }
  // Reached only for a value outside the listed kinds.
  return false;
}

// A line of an inherited property appends a step carrying its own source and the base's record,
// leaving the base untouched. A line of an own property writes the record and appends a copy, so
// later Set* calls change only that step's copy.
void TPropertyDeclBase::TLineBase::SetSource(TSourceKind kind, int width, std::string_view name) {
  if (inherited_ != nullptr) {
    TFieldSource source;
    source.kind = kind;
    source.width = width;
    source.name = std::string(name);
    decl_->layout_.push_back({kNoProperty, std::move(source), inherited_});
    return;
  }
  TFieldSource& source = decl_->properties_[index_].source;
  source.kind = kind;
  source.width = width;
  source.name = std::string(name);
  decl_->layout_.push_back({index_, source});
}

// This and the setters below act on the last appended step, whichever line appended it, so a
// source must have been declared first.
void TPropertyDeclBase::TLineBase::SetRaw() { decl_->layout_.back().source.raw = true; }

void TPropertyDeclBase::TLineBase::SetWhen(TSourceCondition cond) { decl_->layout_.back().source.when = cond; }

void TPropertyDeclBase::TLineBase::SetTrueText(std::string_view text) {
  decl_->layout_.back().source.trueText = std::string(text);
}

void TPropertyDeclBase::TLineBase::SetInto(std::string_view property) {
  decl_->layout_.back().source.into = std::string(property);
}

void TPropertyDeclBase::TLineBase::SetConvert(TSourceConvert convert) {
  decl_->layout_.back().source.convert = std::move(convert);
}

// On its own line the fallback reaches the record even when no source was declared. The step is
// updated only when the last step is this property's.
void TPropertyDeclBase::TLineBase::SetFallback(std::string_view text) {
  if (inherited_ != nullptr) {
    decl_->layout_.back().source.fallback = std::string(text);
    return;
  }
  decl_->properties_[index_].source.fallback = std::string(text);
  if (!decl_->layout_.empty() && decl_->layout_.back().index == index_)
    decl_->layout_.back().source.fallback = std::string(text);
}

TPropInfo& TPropertyDeclBase::TLineBase::DeclaredProperty(const char* operation) {
  if (inherited_ != nullptr)
    throw std::logic_error(std::string(operation) + " belongs on the line that declares a property");
  return decl_->properties_[index_];
}

// kNoProperty becomes a null property in TakeLayout, marking characters to pass over.
void TPropertyDeclBase::SkipWhen(int width, TSourceCondition cond) {
  TFieldSource source;
  source.kind = TSourceKind::Skip;
  source.width = width;
  source.when = cond;
  layout_.push_back({kNoProperty, std::move(source)});
}

void TPropertyDeclBase::SkipLine() {
  TFieldSource source;
  source.kind = TSourceKind::SkipLine;
  layout_.push_back({kNoProperty, std::move(source)});
}

void TPropertyDeclBase::Call(TSourceAction action, TSourceCondition cond) {
  TFieldSource source;
  source.kind = TSourceKind::Call;
  source.action = action;
  source.when = cond;
  layout_.push_back({kNoProperty, std::move(source)});
}

// Call appends exactly one step, so back() is that step.
void TPropertyDeclBase::CallToLineEnd(TSourceAction action, TSourceCondition cond) {
  Call(action, cond);
  layout_.back().source.toLineEnd = true;
}

// The pointers target elements of properties, so that vector must stay in place for as long as the
// steps are used.
std::vector<TLayoutStep> TPropertyDeclBase::TakeLayout(const std::vector<TPropInfo>& properties) {
  std::vector<TLayoutStep> steps;
  steps.reserve(layout_.size());
  for (const PendingStep& step : layout_)
    steps.push_back({step.inherited != nullptr   ? step.inherited
                     : step.index == kNoProperty ? nullptr
                                                 : &properties[step.index],
                     step.source});
  return steps;
}

// emplace_back may reallocate, so the returned reference is valid only until the next Add; steps
// keep indices until TakeLayout for this reason.
TPropInfo& TPropertyDeclBase::Add(std::string_view name, TPropKind kind) {
  TPropInfo& info = properties_.emplace_back();
  info.name = std::string(name);
  info.kind = kind;
  return info;
}

// FindProperty searches the parent's full list, ancestors included.
const TPropInfo& TPropertyDeclBase::InheritedProperty(std::string_view name) const {
  const TPropInfo* property = parent_ != nullptr ? parent_->FindProperty(name) : nullptr;
  if (property == nullptr) throw std::logic_error("No base declares the property " + std::string(name));
  return *property;
}

namespace {

// Every class declaration built so far, by exact name.
struct DeclaredClasses {
  std::mutex mutex;
  std::map<std::string, const TClassInfo*, std::less<>> byName;
};

// Classes declare themselves lazily at first use, possibly on several threads, hence the mutex
// around the map.
DeclaredClasses& TheDeclaredClasses() {
  static DeclaredClasses classes;
  return classes;
}

}  // namespace

TClassInfo::TClassInfo(std::string name, const TClassInfo* parent, std::vector<TPropInfo> ownProperties,
                       const std::vector<TLayoutStep>& ownLayout, std::vector<TClassInfoGetter> namedClasses,
                       TCreator creator)
    : name_(std::move(name)),
      parent_(parent),
      own_(std::move(ownProperties)),
      named_(std::move(namedClasses)),
      creator_(creator) {
  Complete(ownLayout);
}

// own_ is initialised before the body runs, so TakeLayout can point into the vector this object
// keeps.
TClassInfo::TClassInfo(const char* name, const TClassInfo* parent, TPropertyDeclBase& declaration, TCreator creator)
    : name_(name),
      parent_(parent),
      own_(declaration.TakeProperties()),
      named_(declaration.TakeNamedClasses()),
      creator_(creator) {
  // The layout points into the property records, which are now in place.
  Complete(declaration.TakeLayout(own_));
}

// The parent's pointers come first, so an inherited property keeps the parent's index. emplace
// keeps the first class registered under a name, and the map holds this, so the object must not
// move afterwards.
void TClassInfo::Complete(const std::vector<TLayoutStep>& ownLayout) {
  if (parent_ != nullptr) {
    all_ = parent_->Properties();
    layout_ = parent_->Layout();
  }
  for (const TPropInfo& info : own_) all_.push_back(&info);
  layout_.insert(layout_.end(), ownLayout.begin(), ownLayout.end());
  DeclaredClasses& declared = TheDeclaredClasses();
  std::lock_guard lock(declared.mutex);
  declared.byName.emplace(name_, this);
}

TClassInfo::~TClassInfo() = default;

// Finds only classes whose StaticClassInfo has already run.
const TClassInfo* TClassInfo::FindDeclared(std::string_view name) {
  DeclaredClasses& declared = TheDeclaredClasses();
  std::lock_guard lock(declared.mutex);
  auto it = declared.byName.find(name);
  return it == declared.byName.end() ? nullptr : it->second;
}

const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
  int index = IndexOfProperty(name, 0);
  return index < 0 ? nullptr : all_[static_cast<std::size_t>(index)];
}

// Example: names A, B, C with hint 2 searching "A": the first loop checks index 2 only, then the
// wrap-around finds index 0. A hint equal to count skips straight to the wrap-around.
int TClassInfo::IndexOfProperty(std::string_view name, int hint) const {
  const int count = static_cast<int>(all_.size());
  if (hint < 0 || hint > count) hint = 0;
  for (int i = hint; i < count; ++i)
    if (all_[static_cast<std::size_t>(i)]->name == name) return i;
  for (int i = 0; i < hint; ++i)
    if (all_[static_cast<std::size_t>(i)]->name == name) return i;
  return -1;
}

// Compares by identity along the parent chain, this class first.
bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  for (const TClassInfo* c = this; c != nullptr; c = c->parent_)
    if (c == &other) return true;
  return false;
}

// Visits this class's named classes before its ancestors'; a class named twice is visited twice.
void TClassInfo::ForEachNamedClass(const std::function<void(const TClassInfo&)>& visit) const {
  for (const TClassInfo* c = this; c != nullptr; c = c->parent_)
    for (TClassInfoGetter get : c->named_) visit(get());
}

std::unique_ptr<TPersistent> TClassInfo::Create(TCRSFile& file, const std::string& label) const {
  if (creator_ == nullptr) return nullptr;
  return creator_(file, label);
}

const TClassInfo& TPersistent::StaticClassInfo() {
  static const TClassInfo info("TPersistent", nullptr, {}, {}, {}, nullptr);
  return info;
}

const TClassInfo& TPersistentCollection::StaticClassInfo() {
  static const TClassInfo info("TCollection", &TPersistent::StaticClassInfo(), {}, {}, {}, nullptr);
  return info;
}

TPersistent& TPersistentList::ItemAt(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<std::size_t>(index)];
}

// The item is taken by value, so on either throw it is destroyed with the argument.
TPersistent& TPersistentList::AppendItem(std::unique_ptr<TPersistent> item) {
  if (!item) throw std::invalid_argument("Cannot add nothing to a list");
  if (!item->InheritsFrom(*itemClass_))
    throw std::invalid_argument("Class " + item->ClassName() + " is not a " + itemClass_->Name());
  items_.push_back(std::move(item));
  return *items_.back();
}

}  // namespace kestrin::crs
