// Work-item blocks and tagged lists of every registered class, as server
// replies carry them; an item that loads is written as text and as a block,
// and the block must load again and write the same bytes.
#include "encoding/hv_stream_int.h"
#include "fuzz_support.h"
#include "workitems/work_item.h"
#include "workitems/work_item_broker.h"
#include "workitems/work_item_reg.h"

using namespace kestrin;
using namespace kestrin::workitems;

namespace {

// Every flag that a mode byte may choose; sfNotNull is added to each choice anyway.
constexpr uint8_t kAllFields = sfNotNull | sfModified | sfPrime | sfSelectMark | sfChangedSinceLoad | sfApplyAlways;

// Built on first call and never deleted, so all runs share one broker with every work-item class
// registered once.
TWorkItemClientBroker& Broker() {
  static TWorkItemClientBroker* broker = [] {
    auto* b = new TWorkItemClientBroker(nullptr);
    RegisterWorkItemClasses(b->Register());
    return b;
  }();
  return *broker;
}

// Saves item with flags into memory and returns the bytes.
std::string Block(const TWorkItem& item, uint8_t flags) {
  platform::TMemoryStream ms;
  common::ThvStreamInt w(ms);
  item.SaveToStream(w, flags);
  return ms.Bytes();
}

// Writes item as text and display text, then saves it as a block, loads that block into a fresh
// item of the same class and saves again. A block the code wrote itself must load, so a load
// failure fails the run instead of being refused.
void Exercise(const TWorkItem& item, uint8_t flags) {
  std::string text;
  item.WriteText(flags, text);
  item.DisplayText();
  const std::string block = Block(item, flags);
  auto again = TWorkItem::Create(item.Class(), nullptr, &Broker());
  try {
    platform::TMemoryStream ms(block);
    common::ThvStreamInt r(ms);
    again->LoadFromStream(r);
  } catch (const std::runtime_error& e) {
    fuzz::Fail(std::string("a written ") + std::string(item.ClassName()) + " block does not load: " + e.what());
  }
  // Both saves use the same flags, so any byte difference comes from the reload.
  if (Block(*again, flags) != block) fuzz::Fail(std::string(item.ClassName()) + " block changes on reload");
}

}  // namespace

namespace kestrin::fuzz {
// Seeds start with the mode byte: 1 reads a tagged list with handles and sfNotNull as flags, and 2
// loads one block whose class the next byte picks.
void WriteSeeds(TSeeds& seeds) {
  const auto classes = RegisteredWorkItemClasses();
  for (std::size_t i = 0; i < classes.size(); ++i) {
    auto item = TWorkItem::Create(*classes[i], nullptr, &Broker());
    item->ApplyDefaults();
    std::string name(classes[i]->ClassName);
    platform::TMemoryStream list;
    common::ThvStreamInt w(list);
    // A list of one entry: count 1, the class name, the integer 0, then the item's block.
    w.WriteVarInt(1);
    w.WriteString(name);
    w.WriteInteger(0);
    item->SaveToStream(w, sfNotNull);
    seeds.Add("list-" + name, std::string(1, '\1') + list.Bytes());
    // The byte i picks class i again through in.Byte() % classes.size(), as long as there are at
    // most 256 classes.
    seeds.Add("block-" + name, std::string(1, '\2') + static_cast<char>(i) + Block(*item, sfNotNull));
    if (name == "TCRSLocation") {
      // The location block kept with the tests.
      seeds.Add("block-location-fixture",
                std::string(1, '\2') + static_cast<char>(i) + ReadFixture("workitems/7_12.dfl"));
    }
  }
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput in(data, size);
  const uint8_t mode = in.Byte();
  // The bits above the two mode bits choose the flags, masked to kAllFields.
  const uint8_t flags = static_cast<uint8_t>((mode >> 2) & kAllFields) | sfNotNull;
  // Mode bits 0 read a tagged list, 1 read it with handles, and 2 or 3 load a single block.
  switch (mode & 3) {
    case 0:
    case 1: {
      platform::TMemoryStream ms(in.Rest());
      TWorkItemList items;
      fuzz::Refusable([&] {
        if (mode & 1) Broker().ReadItemsWithHandles(ms, items);
        else Broker().ReadItems(ms, items);
      });
      for (const auto& item : items) Exercise(*item, flags);
      break;
    }
    default: {
      const auto classes = RegisteredWorkItemClasses();
      // The next byte picks the class modulo the number of registered classes.
      const TWorkItemClass& cls = *classes[in.Byte() % classes.size()];
      auto item = TWorkItem::Create(cls, nullptr, &Broker());
      platform::TMemoryStream ms(in.Rest());
      common::ThvStreamInt r(ms);
      try {
        item->LoadFromStream(r);
      } catch (const std::runtime_error&) {
        // A block that does not load ends the run quietly.
        break;
      }
      Exercise(*item, flags);
      break;
    }
  }
  return 0;
}
