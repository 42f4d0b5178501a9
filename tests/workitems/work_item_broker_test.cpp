/*
 * Tests the client-side work item broker against a fake requester that records each server call
 * and plays back canned reply bytes. The helpers build the wire format by hand. That format is a
 * var-int count followed by entries, each holding a class name, an optional integer handle and the
 * item's saved block. Each test gets a broker with every work item class registered, then reads
 * lists, provokes errors, or calls Fetch, Apply and MultipleFetch. Those tests decode the captured
 * request with ReadItemsWithHandles to check what was sent. Reply handles are matched to the items
 * passed in by index, not by their order in the reply.
 */
#include "workitems/work_item_broker.h"

#include <gtest/gtest.h>

#include "encoding/hv_stream_int.h"
#include "support/test_support.h"
#include "workitems/crs_location_item.h"
#include "workitems/work_item_fields.h"
#include "workitems/work_item_reg.h"

namespace kestrin::workitems {
namespace {

using platform::EReadError;
using platform::TMemoryStream;

// A broker whose server calls go to a scripted requester.
class FakeRequester : public IWorkItemRequester {
 public:
  // One record per Request call; request keeps every byte the broker wrote, read to the end of the
  // stream.
  struct Call {
    std::string service, version, function;
    std::vector<TWorkItemArg> args;
    std::string request;
  };
  std::vector<Call> calls;
  std::string replyBytes;

  // Records the call, then writes replyBytes whole into the reply stream, so each test scripts the
  // server's answer before calling the broker.
  void Request(std::string_view service, std::string_view version, std::string_view function,
               const std::vector<TWorkItemArg>& args, platform::TStream& request, platform::TStream& reply) override {
    calls.push_back({std::string(service), std::string(version), std::string(function), args, request.ReadRest()});
    reply.WriteText(replyBytes);
  }
};

class BrokerTest : public ::testing::Test {
 protected:
  // Registering here lets every test's broker decode all registered classes; the registry test
  // builds its own empty register for the cases where nothing is registered.
  BrokerTest() : broker_(&requester_) { RegisterWorkItemClasses(broker_.Register()); }

  // A list entry written by hand: class name, optional handle, the item's block.
  static std::string Entry(const std::string& className, const TWorkItem& item, std::optional<int32_t> handle = {}) {
    TMemoryStream stream;
    common::ThvStreamInt writer(stream);
    writer.WriteString(className);
    if (handle) writer.WriteInteger(*handle);
    item.SaveToStream(writer, 0);
    return stream.Bytes();
  }
  // The var-int that prefixes a list with its entry count; the Apply reply uses the same encoding
  // for its message count.
  static std::string Count(int64_t n) {
    TMemoryStream stream;
    common::ThvStreamInt(stream).WriteVarInt(n);
    return stream.Bytes();
  }
  // Company ID is always 1; each field set here counts as modified, and some tests undo that with
  // SetModified(false).
  static std::unique_ptr<TCRSLocation> Location(int32_t id, const std::string& name) {
    auto location = std::make_unique<TCRSLocation>();
    location->CompanyID().SetValue(1);
    location->CRSLocationID().SetValue(id);
    location->Name().SetValue(name);
    return location;
  }

  FakeRequester requester_;
  TWorkItemClientBroker broker_;
};

TEST_F(BrokerTest, TaggedListDecodesIntoTheRegisteredClasses) {
  auto location = Location(12, "Main");
  TCRSLocationEx extended;
  extended.CRSFileCompanyID().SetValue(4);
  // A generic item of the ruleset class, with no C++ subclass, so it is checked below by class
  // object identity and by looking up its field by name.
  TWorkItem ruleset(TCRSRulesetClass);
  ruleset.FieldAs<TWorkItemStringField>("NAME").SetValue("Rules");
  // The class name of an item may come in any letter case.
  std::string bytes =
      Count(3) + Entry("tcrslocation", *location) + Entry("TCRSLocationEx", extended) + Entry("TCRSRuleset", ruleset);
  TMemoryStream stream(bytes);
  TWorkItemList items;
  broker_.ReadItems(stream, items);
  ASSERT_EQ(items.size(), 3u);
  auto* first = dynamic_cast<TCRSLocation*>(items[0].get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ClassName(), "TCRSLocation");
  EXPECT_EQ(first->Name().Value(), "Main");
  EXPECT_EQ(first->Context(), &broker_);
  EXPECT_FALSE(first->IsFieldMasked(first->Name()));  // the broker does not mask
  auto* second = dynamic_cast<TCRSLocationEx*>(items[1].get());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->CRSFileCompanyID().Value(), 4);
  EXPECT_EQ(&items[2]->Class(), &TCRSRulesetClass);
  EXPECT_EQ(items[2]->FieldAs<TWorkItemStringField>("NAME").Value(), "Rules");
  // Nothing left over proves that each entry's block was consumed exactly, with no overrun into
  // the next entry.
  EXPECT_EQ(stream.Remaining(), 0);

  // Reading appends: a second reply adds to the same list; a count of 0 adds nothing.
  TMemoryStream more(Count(1) + Entry("TCRSLocation", *Location(13, "Second")));
  broker_.ReadItems(more, items);
  TMemoryStream none(Count(0));
  broker_.ReadItems(none, items);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(static_cast<TCRSLocation&>(*items[3]).CRSLocationID().Value(), 13);
}

TEST_F(BrokerTest, UnknownClassRaisesAndKeepsEarlierItems) {
  auto location = Location(1, "Kept");
  // Each name is rejected in the second entry, after the first entry has already been appended to
  // the list.
  for (const char* name : {"TNoSuchClass", "TTWBaseItemEx", "TTWBaseItem"}) {
    TMemoryStream stream(Count(2) + Entry("TCRSLocation", *location) + Entry(name, *location));
    TWorkItemList items;
    try {
      broker_.ReadItems(stream, items);
      FAIL() << name;
    } catch (const EWorkItemBrokerError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unable to construct unknown Work Item class \"") + name + "\"");
    }
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(static_cast<TCRSLocation&>(*items[0]).Name().Value(), "Kept");
  }
}

TEST_F(BrokerTest, TruncatedListRaisesTheReadError) {
  auto location = Location(1, "Cut");
  std::string full = Count(2) + Entry("TCRSLocation", *location) + Entry("TCRSLocation", *location);
  // The cut points cover an empty stream, a partial count, a cut inside the first entry, the
  // middle, and one byte short; each must surface the stream's EReadError, not a broker error.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{5}, full.size() / 2, full.size() - 1}) {
    TMemoryStream stream(full.substr(0, cut));
    TWorkItemList items;
    EXPECT_THROW(broker_.ReadItems(stream, items), EReadError) << cut;
  }
  // A count far beyond the bytes present fails before anything is made.
  TMemoryStream huge(Count(0x7FFFFFFF) + Entry("TCRSLocation", *location));
  TWorkItemList items;
  EXPECT_THROW(broker_.ReadItems(huge, items), EReadError);
  // Unlike the unknown-class case, no partial list remains here.
  EXPECT_TRUE(items.empty());
}

TEST_F(BrokerTest, ListWithHandlesClearsAndNumbersItems) {
  auto a = Location(1, "A");
  auto b = Location(2, "B");
  TMemoryStream stream(Count(2) + Entry("TCRSLocation", *a, 70) + Entry("TCRSLocation", *b, -3));
  TWorkItemList items;
  // The stale item checks that ReadItemsWithHandles replaces the list's contents instead of
  // appending; handles may be any int32, including negative ones.
  items.push_back(Location(9, "old"));
  broker_.ReadItemsWithHandles(stream, items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->Handle(), 70);
  EXPECT_EQ(items[1]->Handle(), -3);
  EXPECT_EQ(static_cast<TCRSLocation&>(*items[1]).Name().Value(), "B");
}

TEST_F(BrokerTest, RegistryMatchesNamesInAnyCase) {
  TWorkItemRegister reg(&broker_);
  // A register bound to the broker starts empty, so lookups and creation return null until classes
  // are added between BeginUpdate and EndUpdate.
  EXPECT_EQ(reg.FindClass("TCRSLocation"), nullptr);
  EXPECT_EQ(reg.CreateItem("TCRSLocation"), nullptr);
  reg.BeginUpdate();
  reg.RegisterClass(TCRSRulesetRuleClass);
  reg.RegisterClass(TCRSLocationClass);
  reg.RegisterClass(TCRSLocationExClass);
  reg.EndUpdate();
  EXPECT_EQ(reg.FindClass("tcrslocation"), &TCRSLocationClass);
  EXPECT_EQ(reg.FindClass("TCRSLOCATIONEX"), &TCRSLocationExClass);
  EXPECT_EQ(reg.FindClass("TCRSRulesetRule"), &TCRSRulesetRuleClass);
  // TCRSRuleset was not registered in this register, so the case-insensitive lookup still misses
  // it.
  EXPECT_EQ(reg.FindClass("TCRSRuleset"), nullptr);
  auto item = reg.CreateItem("TCRSLocationEx");
  ASSERT_NE(item, nullptr);
  EXPECT_NE(dynamic_cast<TCRSLocationEx*>(item.get()), nullptr);
  EXPECT_EQ(item->Context(), &broker_);
  EXPECT_EQ(item->Parent(), nullptr);

  // Every registered class reports the name it is registered under.
  for (const TWorkItemClass* cls : RegisteredWorkItemClasses()) {
    auto made = broker_.Register().CreateItem(cls->ClassName);
    ASSERT_NE(made, nullptr) << cls->ClassName;
    EXPECT_EQ(made->ClassName(), cls->ClassName);
  }
  EXPECT_EQ(broker_.Register().Count(), static_cast<int>(RegisteredWorkItemClasses().size()));
}

TEST_F(BrokerTest, ApplyWithNoItemsSendsNothing) {
  // An empty list must not reach the server at all.
  broker_.Apply({});
  EXPECT_TRUE(requester_.calls.empty());
}

TEST_F(BrokerTest, FetchReplyReachesItemsByHandleNotPosition) {
  auto a = Location(1, "A");
  auto b = Location(2, "B");
  // The cleared modified flag does not stop the server value from overwriting Name below.
  a->Name().SetModified(false);
  auto serverA = Location(1, "A from server");
  auto serverB = Location(2, "B from server");
  serverB->SetState(2);
  // The reply lists handle 1 first, so B's data must land on b because it is at index 1 of the
  // fetched list, not because of its reply position; serverB's state 2 must be copied as well.
  requester_.replyBytes = Count(2) + Entry("TCRSLocation", *serverB, 1) + Entry("TCRSLocation", *serverA, 0);
  broker_.Fetch({a.get(), b.get()}, true, false);

  ASSERT_EQ(requester_.calls.size(), 1u);
  const auto& call = requester_.calls[0];
  EXPECT_EQ(call.service, "WORK_ITEM");
  EXPECT_EQ(call.version, "1.0");
  EXPECT_EQ(call.function, "Fetch");
  // The two flags passed to Fetch are sent through unchanged as call arguments.
  EXPECT_EQ(call.args, (std::vector<TWorkItemArg>{true, false}));
  // The request holds only the prime fields, each item tagged with its index.
  TWorkItemList sent;
  TMemoryStream request(call.request);
  broker_.ReadItemsWithHandles(request, sent);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]->Handle(), 1);
  // Name is null because it is not a prime field, while CRSLocationID is prime and carries the
  // value 2.
  EXPECT_TRUE(static_cast<TCRSLocation&>(*sent[1]).Name().IsNull());
  EXPECT_EQ(static_cast<TCRSLocation&>(*sent[1]).CRSLocationID().Value(), 2);

  EXPECT_EQ(a->Name().Value(), "A from server");
  EXPECT_EQ(b->Name().Value(), "B from server");
  EXPECT_EQ(b->State(), 2);
}

TEST_F(BrokerTest, ReplyWithAForeignHandleRaises) {
  auto a = Location(1, "A");
  // Handle 5 matches no index of the single item sent, so the reply cannot be mapped back.
  requester_.replyBytes = Count(1) + Entry("TCRSLocation", *a, 5);
  try {
    broker_.Fetch({a.get()}, false, false);
    FAIL();
  } catch (const EWorkItemBrokerError& e) {
    EXPECT_STREQ(e.what(), "Unknown Work Item stream received from server");
  }
}

TEST_F(BrokerTest, ApplySendsChangesAndReadsMessages) {
  auto a = Location(1, "A");
  // COMPANY_ID is unmodified but must still be sent because it is prime; Name is unmodified and
  // not prime, so it must be left out.
  a->FieldByName("COMPANY_ID").SetModified(false);
  a->DataFeederID().SetValue(3);
  a->Name().SetModified(false);
  TMemoryStream messages;
  common::ThvStreamInt writer(messages);
  writer.WriteVarInt(2);
  writer.WriteString("first");
  writer.WriteString("second");
  // An Apply reply is the handled item list followed by a var-int count of message strings, which
  // Messages() then returns in order.
  requester_.replyBytes = Count(1) + Entry("TCRSLocation", *a, 0) + messages.Bytes();
  broker_.Apply({a.get()});
  ASSERT_EQ(requester_.calls.size(), 1u);
  EXPECT_EQ(requester_.calls[0].function, "Apply");
  // Apply passes no call arguments, unlike Fetch.
  EXPECT_TRUE(requester_.calls[0].args.empty());
  EXPECT_EQ(broker_.Messages(), (std::vector<std::string>{"first", "second"}));

  TWorkItemList sent;
  TMemoryStream request(requester_.calls[0].request);
  broker_.ReadItemsWithHandles(request, sent);
  auto& loc = static_cast<TCRSLocation&>(*sent[0]);
  EXPECT_FALSE(loc.CompanyID().IsNull());     // prime
  EXPECT_FALSE(loc.DataFeederID().IsNull());  // modified
  EXPECT_TRUE(loc.Name().IsNull());           // neither
}

TEST_F(BrokerTest, MultipleFetchSendsTheTemplateAndReturnsNewItems) {
  TCRSLocation templateItem;
  // Only DataFeederID is set on the template, so the request carries it and leaves CompanyID null,
  // as Location never runs for this item.
  templateItem.DataFeederID().SetValue(3);
  auto found = Location(5, "Found");
  requester_.replyBytes = Count(1) + Entry("TCRSLocation", *found, 77);
  TWorkItemList items;
  broker_.MultipleFetch(templateItem, items, true);
  ASSERT_EQ(requester_.calls.size(), 1u);
  EXPECT_EQ(requester_.calls[0].function, "MultipleFetch");
  ASSERT_EQ(items.size(), 1u);
  // Items returned by MultipleFetch keep the handle the server assigned.
  EXPECT_EQ(items[0]->Handle(), 77);
  EXPECT_EQ(static_cast<TCRSLocation&>(*items[0]).Name().Value(), "Found");

  TWorkItemList sent;
  TMemoryStream request(requester_.calls[0].request);
  broker_.ReadItemsWithHandles(request, sent);
  ASSERT_EQ(sent.size(), 1u);
  auto& t = static_cast<TCRSLocation&>(*sent[0]);
  EXPECT_EQ(t.DataFeederID().Value(), 3);
  EXPECT_TRUE(t.CompanyID().IsNull());
}

}  // namespace
}  // namespace kestrin::workitems
