#include "crs/persistent.h"

#include <stdexcept>

#include "platform/ascii_text.h"

namespace kestrin::crs {

std::string_view TEnumInfo::Identifier(int64_t ordinal) const {
  if (ordinal < 0 || ordinal >= static_cast<int64_t>(names_.size())) return {};
  return names_[static_cast<std::size_t>(ordinal)];
}

std::optional<int64_t> TEnumInfo::Find(std::string_view identifier) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (platform::SameText(names_[i], identifier)) return static_cast<int64_t>(i);
  return std::nullopt;
}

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
    case TPropKind::Set:
      return static_cast<bool>(setOrdinal);
    case TPropKind::Float:
    case TPropKind::Single:
    case TPropKind::DateTime:
      return static_cast<bool>(setFloat);
    case TPropKind::Currency:
      return static_cast<bool>(setCurrency);
    case TPropKind::String:
      return static_cast<bool>(setString);
    case TPropKind::Record:
    case TPropKind::Object:
      return false;
  }
  return false;
}

TClassInfo::TClassInfo(std::string name, const TClassInfo* parent, std::vector<TPropInfo> ownProperties,
                       TCreator creator)
    : name_(std::move(name)), parent_(parent), own_(std::move(ownProperties)), creator_(std::move(creator)) {
  if (parent_ != nullptr) all_ = parent_->Properties();
  for (const TPropInfo& info : own_) all_.push_back(&info);
}

const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
  for (const TPropInfo* info : all_)
    if (info->name == name) return info;
  return nullptr;
}

bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  for (const TClassInfo* c = this; c != nullptr; c = c->parent_)
    if (c == &other) return true;
  return false;
}

std::unique_ptr<TPersistent> TClassInfo::Create(TCRSFile& file, const std::string& label) const {
  if (!creator_) return nullptr;
  return creator_(file, label);
}

const TClassInfo& TPersistent::StaticClassInfo() {
  static const TClassInfo info("TPersistent", nullptr, {}, nullptr);
  return info;
}

const TClassInfo& TPersistentCollection::StaticClassInfo() {
  static const TClassInfo info("TCollection", &TPersistent::StaticClassInfo(), {}, nullptr);
  return info;
}

TPersistent& TPersistentList::ItemAt(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<std::size_t>(index)];
}

TPersistent& TPersistentList::AppendItem(std::unique_ptr<TPersistent> item) {
  if (!item) throw std::invalid_argument("Cannot add nothing to a list");
  if (!item->InheritsFrom(*itemClass_))
    throw std::invalid_argument("Class " + item->ClassName() + " is not a " + itemClass_->Name());
  items_.push_back(std::move(item));
  return *items_.back();
}

}  // namespace kestrin::crs
