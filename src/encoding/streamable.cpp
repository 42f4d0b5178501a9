/*
 * Implements the stream operations of the record and collection bases: the TStream overloads wrap
 * the stream in a temporary non-owning ThvStreamInt, versioned records write a 16-bit version
 * before their fields, and collections own their items through unique_ptr, writing a 4-byte count
 * before them and rebuilding them through CreateItem on load.
 */
#include "encoding/streamable.h"

#include <string>

namespace kestrin::common {

void TStreamable::LoadFromTStream(platform::TStream& stream) {
  ThvStreamInt reader(stream);
  LoadFromStream(reader);
}

void TStreamable::SaveToTStream(platform::TStream& stream) {
  ThvStreamInt writer(stream);
  SaveToStream(writer);
}

void TVersionedStreamable::LoadFromStream(ThvStreamInt& reader) {
  uint16_t version = reader.ReadWord();
  LoadVersion(reader, version);
}

void TVersionedStreamable::SaveToStream(ThvStreamInt& writer) {
  uint16_t version = GetVersion();
  writer.WriteWord(version);
  SaveVersion(writer, version);
}

namespace {
void CheckIndex(int index, std::size_t count) {
  // The sign is tested before the conversion to size_t, where -1 would become a huge value that
  // still fails the upper bound only by luck of size.
  if (index < 0 || static_cast<std::size_t>(index) >= count) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
}
}  // namespace

ThvStreamableCollectionItem& ThvStreamableCollection::Items(int index) const {
  CheckIndex(index, items_.size());
  return *items_[static_cast<std::size_t>(index)];
}

ThvStreamableCollectionItem& ThvStreamableCollection::Add() { return AddItem(CreateItem()); }

ThvStreamableCollectionItem& ThvStreamableCollection::AddItem(std::unique_ptr<ThvStreamableCollectionItem> item) {
  if (!item) throw std::invalid_argument("ThvStreamableCollection: no item to add");
  items_.push_back(std::move(item));
  return *items_.back();
}

void ThvStreamableCollection::Delete(int index) {
  CheckIndex(index, items_.size());
  items_.erase(items_.begin() + index);
}

std::unique_ptr<ThvStreamableCollectionItem> ThvStreamableCollection::Extract(int index) {
  CheckIndex(index, items_.size());
  // The pointer is moved out before erase, so erasing destroys only an empty slot and the item
  // survives with the caller.
  auto item = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
  return item;
}

void ThvStreamableCollection::LoadFromStream(ThvStreamInt& reader) {
  Clear();
  int32_t count = reader.ReadInteger();
  if (count <= 0) return;
  // The count is bounded by the bytes left, divided by MinItemSize, before reserve, so a forged
  // count cannot size the vector.
  reader.CheckCount(count, MinItemSize());
  items_.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    // An item joins the collection only once it has read itself whole.
    auto item = CreateItem();
    // If this throws, the unique_ptr frees the partial item while the items already pushed stay in
    // the collection.
    item->LoadFromStream(reader);
    items_.push_back(std::move(item));
  }
}

void ThvStreamableCollection::SaveToStream(ThvStreamInt& writer) {
  writer.WriteInteger(Count());
  for (auto& item : items_) item->SaveToStream(writer);
}

void ThvStreamableCollection::LoadFromTStream(platform::TStream& stream) {
  ThvStreamInt reader(stream);
  LoadFromStream(reader);
}

void ThvStreamableCollection::SaveToTStream(platform::TStream& stream) {
  ThvStreamInt writer(stream);
  SaveToStream(writer);
}

}  // namespace kestrin::common
