// The binary stream encoding: every reader of ThvStreamInt, chosen by the
// input, and the streamable bases (versioned records, counted collections).
#include "encoding/hv_stream_int.h"
#include "encoding/streamable.h"
#include "fuzz_support.h"
#include "round_trip.h"

using namespace kestrin;
using namespace kestrin::common;

namespace {

// A versioned record with a field of each common kind.
class TSample : public TVersionedStreamable {
 public:
  // The record reports version 2; LoadVersion reads big and block only when the stored version is
  // at least 2, so a version-1 record loads just name and count and keeps the defaults of the
  // other two.
  uint16_t GetVersion() const override { return 2; }
  void LoadVersion(ThvStreamInt& r, uint16_t version) override {
    name = r.ReadString();
    count = r.ReadInteger();
    if (version >= 2) {
      big = r.ReadVarInt();
      r.ReadStream(block);
    }
  }
  // The version argument is ignored: all four fields are always written, in the order that the
  // version-2 branch of LoadVersion reads them back.
  void SaveVersion(ThvStreamInt& w, uint16_t) override {
    w.WriteString(name);
    w.WriteInteger(count);
    w.WriteVarInt(big);
    w.WriteStream(block);
  }
  std::string name;
  int32_t count = 0;
  int64_t big = 0;
  platform::TMemoryStream block;
};

class TSampleItem : public ThvStreamableCollectionItem {
 public:
  void LoadFromStream(ThvStreamInt& r) override {
    text = r.ReadString();
    flag = r.ReadBoolean();
  }
  void SaveToStream(ThvStreamInt& w) override {
    w.WriteString(text);
    w.WriteBoolean(flag);
  }
  std::string text;
  bool flag = false;
};

class TSampleItems : public TStreamableCollection<TSampleItem> {
 protected:
  int64_t MinItemSize() const override { return 2; }
};

// Each op byte picks one of 14 reads by its value mod 14, all on the same reader over bytes. Every
// read runs under Refusable, so a refused read ends only that op and the next op goes on with the
// same reader.
void Reads(const std::string& ops, const std::string& bytes) {
  platform::TMemoryStream stream(bytes);
  ThvStreamInt r(stream);
  for (char op : ops) {
    fuzz::Refusable([&] {
      switch (static_cast<unsigned char>(op) % 14) {
        case 0: r.ReadBoolean(); break;
        case 1: r.ReadChar(); break;
        case 2: r.ReadCurrency(); break;
        case 3: r.ReadDouble(); break;
        case 4: r.ReadDateTime(); break;
        case 5: r.ReadInt64(); break;
        case 6: r.ReadInteger(); break;
        case 7: r.ReadWord(); break;
        case 8: {
          platform::TMemoryStream dest;
          r.ReadStream(dest);
          break;
        }
        case 9: r.ReadString(); break;
        case 10: r.ReadVarInt(); break;
        // The op byte itself is the count, so case 11 asks for 11, 25, 39 and so on up to 249
        // characters (for example, op 25 gives 25 % 14 = 11 and then ReadChars(25)).
        case 11: r.ReadChars(static_cast<unsigned char>(op)); break;
        // The count checked against the limit of 3 is itself read from the stream, so the input
        // decides both values.
        case 12: r.CheckCount(r.ReadInteger(), 3); break;
        case 13: r.ReadAnsiChar(); break;
      }
    });
  }
}

}  // namespace

namespace kestrin::fuzz {
// The reads seed is a leading 0 (case 0 of the dispatch), a byte holding the ops length of 14, ops
// 0 to 13 in order, and then the written values. Ops 0 to 10 meet the eleven writes in the same
// order, and ops 11 to 13 read past them.
void WriteSeeds(TSeeds& seeds) {
  platform::TMemoryStream ms;
  ThvStreamInt w(ms);
  w.WriteBoolean(true);
  w.WriteChar('x');
  w.WriteCurrency(platform::Currency::FromRaw(123456));
  w.WriteDouble(1.5);
  w.WriteDateTime(46000.25);
  w.WriteInt64(-5);
  w.WriteInteger(7);
  w.WriteWord(9);
  platform::TMemoryStream block(std::string("block"));
  w.WriteStream(block);
  // At 300 characters, this string is longer than 255.
  w.WriteString(std::string(300, 'L'));
  w.WriteVarInt(1LL << 40);
  w.WriteVarInt(-3);
  std::string ops;
  for (int i = 0; i < 14; ++i) ops += static_cast<char>(i);
  seeds.Add("reads-every-kind",
            std::string(1, '\0') + std::string(1, static_cast<char>(ops.size())) + ops + ms.Bytes());

  TSample sample;
  sample.name = "name";
  sample.count = 3;
  sample.big = 1LL << 33;
  sample.block.WriteText("payload");
  // The leading byte picks the case in LLVMFuzzerTestOneInput: 1 % 3 gives the versioned record,
  // and 2 gives the collection.
  seeds.Add("versioned", std::string(1, '\1') + Saved(sample));
  TSampleItems items;
  items.Add().text = "one";
  items.Add().flag = true;
  seeds.Add("collection", std::string(1, '\2') + Saved(items));
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput in(data, size);
  // In case 0, up to 64 bytes become the ops and the rest becomes the stream they read. Cases 1
  // and 2 load the rest as one object and check that it round-trips.
  switch (in.Byte() % 3) {
    case 0: {
      std::string ops = in.Text(64);
      Reads(ops, in.Rest());
      break;
    }
    case 1: fuzz::LoadsAndRoundTrips<TSample>(in.Rest(), "versioned record"); break;
    case 2: fuzz::LoadsAndRoundTrips<TSampleItems>(in.Rest(), "collection"); break;
  }
  return 0;
}
