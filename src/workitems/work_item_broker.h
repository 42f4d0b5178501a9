#pragma once
// Class-name-tagged lists of work items, the class registry that turns a
// class name into a new item, and the broker of the server's "WORK_ITEM"
// service.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/stream.h"
#include "workitems/work_item.h"

namespace kestrin::workitems {

// Failures of reading or matching item lists.
class EWorkItemBrokerError : public EWorkItemError {
 public:
  using EWorkItemError::EWorkItemError;
};

// Items a read puts into the caller's list; the caller owns them, also after a failure.
using TWorkItemList = std::vector<std::unique_ptr<TWorkItem>>;

// The registered record classes, found by class name in any letter case.
class TWorkItemRegister {
 public:
  explicit TWorkItemRegister(TWorkItemBroker* broker) : broker_(broker) {}

  // Adds cls under its upper-cased name (sorted unless inside an update).
  void RegisterClass(const TWorkItemClass& cls);
  void BeginUpdate() { ++updateCount_; }
  // Sorts the entries once the update count is back at 0.
  void EndUpdate();
  // The class of that name (any letter case), or nullptr.
  const TWorkItemClass* FindClass(std::string_view name) const;
  // A new item of that class with the broker as context, or nullptr when unknown.
  std::unique_ptr<TWorkItem> CreateItem(std::string_view name) const;
  int Count() const { return static_cast<int>(entries_.size()); }
  TWorkItemBroker* Broker() const { return broker_; }

 private:
  struct Entry {
    std::string ClassName;  // upper case
    const TWorkItemClass* ItemClass;
  };
  void Sort();

  int updateCount_ = 0;
  TWorkItemBroker* broker_;
  std::vector<Entry> entries_;
};

// Reads and writes tagged lists and answers whether a field is masked.
// One broker serves one operation at a time.
class TWorkItemBroker {
 public:
  TWorkItemBroker() : register_(this) {}
  virtual ~TWorkItemBroker() = default;
  TWorkItemBroker(const TWorkItemBroker&) = delete;
  TWorkItemBroker& operator=(const TWorkItemBroker&) = delete;

  // False: items made through the registry show their masked fields unmasked.
  virtual bool IsFieldMasked(const TWorkItem& item, const TWorkItemField& field) const;
  virtual void Apply(const std::vector<TWorkItem*>& items) = 0;
  virtual void Fetch(const std::vector<TWorkItem*>& items, bool a, bool b) = 0;
  virtual void MultipleFetch(TWorkItem& templateItem, TWorkItemList& items, bool a) = 0;
  virtual void ReadReply(const std::vector<TWorkItem*>& items, platform::TStream& stream) = 0;
  virtual void WriteItems(const std::vector<TWorkItem*>& items, uint8_t flags, platform::TStream& stream) = 0;

  // Reads a list without handles from the stream's position and appends the
  // new items. Raises EWorkItemBrokerError for a class the registry does not
  // hold, platform::EReadError for a list cut short.
  void ReadItems(platform::TStream& stream, TWorkItemList& items);
  // Empties items, then reads a list with handles; each item gets its handle.
  void ReadItemsWithHandles(platform::TStream& stream, TWorkItemList& items);

  TWorkItemRegister& Register() { return register_; }
  const TWorkItemRegister& Register() const { return register_; }

 private:
  void ReadList(platform::TStream& stream, TWorkItemList& items, bool withHandles);

  TWorkItemRegister register_;
};

// An argument of a server call.
using TWorkItemArg = std::variant<int32_t, bool, std::string>;

// The server call the client broker makes: the link's pooled client behind
// a small interface.
class IWorkItemRequester {
 public:
  virtual ~IWorkItemRequester() = default;
  // Calls function of service; request holds the bytes to send (possibly
  // none); the reply's stream is written into reply, which the broker then
  // reads from its start.
  virtual void Request(std::string_view service, std::string_view version, std::string_view function,
                       const std::vector<TWorkItemArg>& args, platform::TStream& request, platform::TStream& reply) = 0;
};

// The broker bound to a server service through a requester.
class TWorkItemClientBroker : public TWorkItemBroker {
 public:
  explicit TWorkItemClientBroker(IWorkItemRequester* client) : client_(client) {}

  // Sends prime, modified and ApplyAlways fields (flags 0x46); the reply
  // updates the items and fills Messages. Nothing is sent for no items.
  void Apply(const std::vector<TWorkItem*>& items) override;
  // Sends prime fields (flags 0x04); the reply updates the items.
  void Fetch(const std::vector<TWorkItem*>& items, bool a, bool b) override;
  // Sends the template's non-null fields (flags 0x01); items receives the rows found.
  void MultipleFetch(TWorkItem& templateItem, TWorkItemList& items, bool a) override;
  // Each reply entry reloads the sent item its handle names; a handle that
  // names none raises EWorkItemBrokerError.
  void ReadReply(const std::vector<TWorkItem*>& items, platform::TStream& stream) override;
  // The list with handles; an item's handle is its index in items.
  void WriteItems(const std::vector<TWorkItem*>& items, uint8_t flags, platform::TStream& stream) override;

  const std::vector<std::string>& Messages() const { return messages_; }
  std::string ServiceName = "WORK_ITEM";
  std::string ServiceVersion = "1.0";
  std::string FetchFunction = "Fetch";
  std::string ApplyFunction = "Apply";
  std::string MultipleFetchFunction = "MultipleFetch";

 private:
  IWorkItemRequester* client_;
  std::vector<std::string> messages_;
};

}  // namespace kestrin::workitems
