#pragma once
// Base classes of objects that save and load themselves field by field
// through ThvStreamInt: plain and versioned records, and collections stored as
// a 4-byte count followed by their items.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "encoding/hv_stream_int.h"
#include "platform/stream.h"

namespace kestrin::common {

// A record that writes its fields in a fixed order and reads them back in it.
class TStreamable {
 public:
  virtual ~TStreamable() = default;
  // Reads the fields in the order SaveToStream writes them.
  virtual void LoadFromStream(ThvStreamInt& reader) = 0;
  virtual void SaveToStream(ThvStreamInt& writer) = 0;
  // Wrap stream in a temporary encoder (the stream itself is not freed).
  void LoadFromTStream(platform::TStream& stream);
  void SaveToTStream(platform::TStream& stream);
};

// A record whose stream form begins with a 16-bit version; the descendant
// decides what each version holds.
class TVersionedStreamable : public TStreamable {
 public:
  // The version this build writes; 1 unless a descendant says otherwise.
  virtual uint16_t GetVersion() const { return 1; }
  // Reads the version word, then LoadVersion with it.
  void LoadFromStream(ThvStreamInt& reader) override;
  // Writes GetVersion as a word, then SaveVersion with it.
  void SaveToStream(ThvStreamInt& writer) override;
  virtual void LoadVersion(ThvStreamInt& reader, uint16_t version) = 0;
  virtual void SaveVersion(ThvStreamInt& writer, uint16_t version) = 0;
};

// One item of a ThvStreamableCollection.
class ThvStreamableCollectionItem {
 public:
  virtual ~ThvStreamableCollectionItem() = default;
  virtual void LoadFromStream(ThvStreamInt& reader) = 0;
  virtual void SaveToStream(ThvStreamInt& writer) = 0;
};

// An owning, ordered collection of items of one item class. Its stream form is
// the item count as a fixed 4-byte integer, then each item. Descendants that
// carry fields before the items override both stream operations and call these
// after their own fields.
class ThvStreamableCollection {
 public:
  virtual ~ThvStreamableCollection() = default;
  ThvStreamableCollection() = default;
  ThvStreamableCollection(const ThvStreamableCollection&) = delete;
  ThvStreamableCollection& operator=(const ThvStreamableCollection&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  // The item at index; raises std::out_of_range outside 0..Count-1.
  ThvStreamableCollectionItem& Items(int index) const;
  // Appends a new item made by CreateItem and returns it.
  ThvStreamableCollectionItem& Add();
  // Appends an item made elsewhere (which must be of the item class).
  ThvStreamableCollectionItem& AddItem(std::unique_ptr<ThvStreamableCollectionItem> item);
  // Removes and frees the item at index; raises std::out_of_range.
  void Delete(int index);
  // Removes the item at index and hands it to the caller.
  std::unique_ptr<ThvStreamableCollectionItem> Extract(int index);
  void Clear() { items_.clear(); }

  // Clears, reads the count, then that many items. A count <= 0 gives an empty
  // collection; a count that cannot fit in the bytes left raises EReadError
  // before anything is allocated. Items read before a failure are kept.
  virtual void LoadFromStream(ThvStreamInt& reader);
  // Writes the count, then each item in index order.
  virtual void SaveToStream(ThvStreamInt& writer);
  void LoadFromTStream(platform::TStream& stream);
  void SaveToTStream(platform::TStream& stream);

 protected:
  // A new, empty item of the collection's item class.
  virtual std::unique_ptr<ThvStreamableCollectionItem> CreateItem() = 0;
  // The fewest bytes one item takes in the stream; bounds a count read from it.
  virtual int64_t MinItemSize() const { return 1; }

  std::vector<std::unique_ptr<ThvStreamableCollectionItem>> items_;
};

// A collection of items of class Item, typed access included. Wire
// collections derive from it; CreateItem may be overridden to build items
// that need constructor arguments.
template <class Item>
class TStreamableCollection : public ThvStreamableCollection {
 public:
  Item& Items(int index) const { return static_cast<Item&>(ThvStreamableCollection::Items(index)); }
  Item& operator[](int index) const { return Items(index); }
  Item& Add() { return static_cast<Item&>(ThvStreamableCollection::Add()); }
  Item& AddItem(std::unique_ptr<Item> item) {
    return static_cast<Item&>(ThvStreamableCollection::AddItem(std::move(item)));
  }
  std::unique_ptr<Item> Extract(int index) {
    return std::unique_ptr<Item>(static_cast<Item*>(ThvStreamableCollection::Extract(index).release()));
  }

  // Range-for over the items as Item&.
  class iterator {
   public:
    using Base = std::vector<std::unique_ptr<ThvStreamableCollectionItem>>::const_iterator;
    explicit iterator(Base it) : it_(it) {}
    Item& operator*() const { return static_cast<Item&>(**it_); }
    Item* operator->() const { return static_cast<Item*>(it_->get()); }
    iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const iterator& other) const { return it_ == other.it_; }

   private:
    Base it_;
  };
  iterator begin() const { return iterator(items_.cbegin()); }
  iterator end() const { return iterator(items_.cend()); }

 protected:
  std::unique_ptr<ThvStreamableCollectionItem> CreateItem() override {
    if constexpr (std::is_default_constructible_v<Item>) {
      return std::make_unique<Item>();
    } else {
      throw std::logic_error("collection item class needs its own CreateItem");
    }
  }
};

}  // namespace kestrin::common
