/*
 * Keeps a class registry sorted by upper-cased name and uses it to rebuild work items from a
 * counted list. Each list entry is a class name, an optional integer handle and the item's own
 * field block. The client broker writes such a list with each item's index as its handle and sends
 * it through the requester. It reads the reply back onto the sent items by handle, except
 * MultipleFetch, which creates new items from the reply through the registry. Each request is
 * built in a memory stream and rewound before sending, and each reply is rewound before it is
 * read.
 */
#include "workitems/work_item_broker.h"

#include <algorithm>

#include "encoding/hv_stream_int.h"
#include "platform/ascii_text.h"

namespace kestrin::workitems {

namespace {

// The fewest bytes one list entry takes: an empty name (2), a block length (2)
// and a state (2); a handle adds 4.
constexpr int64_t kMinEntrySize = 6;
constexpr int64_t kHandleSize = 4;

}  // namespace

// ---- TWorkItemRegister -----------------------------------------------------

void TWorkItemRegister::RegisterClass(const TWorkItemClass& cls) {
  entries_.push_back({platform::UpperCaseAscii(cls.ClassName), &cls});
  // Inside a BeginUpdate/EndUpdate pair the entries stay unsorted, so many registrations cost one
  // sort at the end.
  if (updateCount_ == 0) Sort();
}

void TWorkItemRegister::EndUpdate() {
  // An EndUpdate with no matching BeginUpdate leaves the count at 0 and still sorts.
  if (updateCount_ > 0) --updateCount_;
  if (updateCount_ == 0) Sort();
}

void TWorkItemRegister::Sort() {
  // A stable sort keeps duplicate names in registration order, so FindClass returns the class
  // registered first under that name.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.ClassName < b.ClassName; });
}

const TWorkItemClass* TWorkItemRegister::FindClass(std::string_view name) const {
  if (entries_.empty()) return nullptr;
  // Names are stored upper-cased, so "workItem" and "WORKITEM" both look up "WORKITEM".
  std::string key = platform::UpperCaseAscii(name);
  // The binary search is only correct while entries_ is sorted, which holds outside an update.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, const std::string& k) { return e.ClassName < k; });
  if (it == entries_.end() || it->ClassName != key) return nullptr;
  return it->ItemClass;
}

std::unique_ptr<TWorkItem> TWorkItemRegister::CreateItem(std::string_view name) const {
  const TWorkItemClass* cls = FindClass(name);
  if (cls == nullptr) return nullptr;
  return TWorkItem::Create(*cls, nullptr, broker_);
}

// ---- TWorkItemBroker -------------------------------------------------------

bool TWorkItemBroker::IsFieldMasked(const TWorkItem&, const TWorkItemField&) const { return false; }

void TWorkItemBroker::ReadItems(platform::TStream& stream, TWorkItemList& items) { ReadList(stream, items, false); }

void TWorkItemBroker::ReadItemsWithHandles(platform::TStream& stream, TWorkItemList& items) {
  items.clear();
  ReadList(stream, items, true);
}

void TWorkItemBroker::ReadList(platform::TStream& stream, TWorkItemList& items, bool withHandles) {
  common::ThvStreamInt reader(stream);
  int64_t count = reader.ReadVarInt();
  // The count comes with the fewest bytes one entry can take: 6, or 10 with handles.
  reader.CheckCount(count, kMinEntrySize + (withHandles ? kHandleSize : 0));
  for (int64_t i = 0; i < count; ++i) {
    std::string name = reader.ReadString();
    std::unique_ptr<TWorkItem> item = register_.CreateItem(name);
    if (!item) throw EWorkItemBrokerError("Unable to construct unknown Work Item class \"" + name + "\"");
    // The reference is taken before the move, and the item joins the caller's list before its
    // fields are read, so an item left half-read by a failure is still owned by the caller.
    TWorkItem& added = *item;
    items.push_back(std::move(item));
    // The handle sits between the class name and the field block, the same order WriteItems uses.
    if (withHandles) added.SetHandle(reader.ReadInteger());
    added.LoadFromStream(reader);
  }
}

// ---- TWorkItemClientBroker -------------------------------------------------

void TWorkItemClientBroker::WriteItems(const std::vector<TWorkItem*>& items, uint8_t flags, platform::TStream& stream) {
  common::ThvStreamInt writer(stream);
  writer.WriteVarInt(static_cast<int64_t>(items.size()));
  for (std::size_t i = 0; i < items.size(); ++i) {
    writer.WriteString(items[i]->ClassName());
    writer.WriteInteger(static_cast<int32_t>(i));
    items[i]->SaveToStream(writer, flags);
  }
}

void TWorkItemClientBroker::ReadReply(const std::vector<TWorkItem*>& items, platform::TStream& stream) {
  common::ThvStreamInt reader(stream);
  int64_t count = reader.ReadVarInt();
  reader.CheckCount(count, kMinEntrySize + kHandleSize);
  for (int64_t i = 0; i < count; ++i) {
    // The name is read only to step past it.
    reader.ReadString();  // the class name: the handle decides which item reads the block
    int32_t handle = reader.ReadInteger();
    // A handle is valid only as an index into the items that were sent, from 0 to items.size() -
    // 1.
    if (handle < 0 || static_cast<std::size_t>(handle) >= items.size())
      throw EWorkItemBrokerError("Unknown Work Item stream received from server");
    items[static_cast<std::size_t>(handle)]->LoadFromStream(reader);
  }
}

void TWorkItemClientBroker::Apply(const std::vector<TWorkItem*>& items) {
  // With no items no request is made, and Messages keeps the previous call's contents.
  if (items.empty()) return;
  platform::TMemoryStream request, reply;
  WriteItems(items, sfModified | sfPrime | sfApplyAlways, request);
  request.SetPosition(0);
  client_->Request(ServiceName, ServiceVersion, ApplyFunction, {}, request, reply);
  reply.SetPosition(0);
  // After the item list, the reply holds a counted list of message strings. If ReadReply throws,
  // the old messages are kept.
  ReadReply(items, reply);
  messages_.clear();
  common::ThvStreamInt reader(reply);
  int64_t count = reader.ReadVarInt();
  // Each message takes at least 2 bytes, the length of an empty string.
  reader.CheckCount(count, 2);
  for (int64_t i = 0; i < count; ++i) messages_.push_back(reader.ReadString());
}

void TWorkItemClientBroker::Fetch(const std::vector<TWorkItem*>& items, bool a, bool b) {
  platform::TMemoryStream request, reply;
  WriteItems(items, sfPrime, request);
  request.SetPosition(0);
  client_->Request(ServiceName, ServiceVersion, FetchFunction, {a, b}, request, reply);
  reply.SetPosition(0);
  ReadReply(items, reply);
}

void TWorkItemClientBroker::MultipleFetch(TWorkItem& templateItem, TWorkItemList& items, bool a) {
  platform::TMemoryStream request, reply;
  // The template is sent alone, so its handle is 0. ReadItemsWithHandles then empties items before
  // filling it from the reply.
  WriteItems({&templateItem}, sfNotNull, request);
  request.SetPosition(0);
  client_->Request(ServiceName, ServiceVersion, MultipleFetchFunction, {a}, request, reply);
  reply.SetPosition(0);
  ReadItemsWithHandles(reply, items);
}

}  // namespace kestrin::workitems
