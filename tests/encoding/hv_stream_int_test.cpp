/*
 * Exercises ThvStreamInt, the binary reader and writer the streamable classes build on, and the
 * collection and versioned-record helpers over it. Fixed-width values go out little-endian.
 * Variable integers start with a tag byte naming their width (02 one byte, 03 two, 04 four, 13
 * eight), and strings and streams are such an integer length followed by raw bytes. The tests pin
 * exact bytes and check that every written value reads back with nothing left over. They also
 * check that short, oversized or unknown input throws EReadError or EhvStreamError.
 */
#include "encoding/hv_stream_int.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "encoding/streamable.h"
#include "support/test_support.h"

namespace kestrin::common {
namespace {

using platform::EReadError;
using platform::TMemoryStream;
using testing::Hex;
using testing::ToHex;

// A small item: one integer and one string.
class TPair : public ThvStreamableCollectionItem {
 public:
  int32_t number = 0;
  std::string text;
  // Reads in the same order SaveToStream writes, a four-byte integer then a length-prefixed
  // string; if the two orders differ, every later item misreads.
  void LoadFromStream(ThvStreamInt& r) override {
    number = r.ReadInteger();
    text = r.ReadString();
  }
  void SaveToStream(ThvStreamInt& w) override {
    w.WriteInteger(number);
    w.WriteString(text);
  }
};

// A collection of TPair whose loader reads a 32-bit count and then that many items;
// CollectionEdgeCounts and RejectsShortAndHostileInput show what short, negative or huge counts
// do.
class TPairs : public TStreamableCollection<TPair> {
 protected:
  int64_t MinItemSize() const override { return 6; }  // integer + empty string
};

// A collection with a flag before its items, the way wire collections extend it.
class TFlaggedPairs : public TPairs {
 public:
  bool flag = false;
  // The flag is read before the base loader, matching SaveToStream, so its byte comes ahead of the
  // 32-bit item count on the wire.
  void LoadFromStream(ThvStreamInt& r) override {
    flag = r.ReadBoolean();
    TPairs::LoadFromStream(r);
  }
  void SaveToStream(ThvStreamInt& w) override {
    w.WriteBoolean(flag);
    TPairs::SaveToStream(w);
  }
};

// The base class frames the payload with a version word: saving writes it (1 in the byte-form
// test) before SaveVersion, and loading passes the word read to LoadVersion, which here records it
// and accepts any value.
class TRecord : public TVersionedStreamable {
 public:
  std::string name;
  uint16_t loadedVersion = 0;
  void LoadVersion(ThvStreamInt& r, uint16_t version) override {
    loadedVersion = version;
    name = r.ReadString();
  }
  void SaveVersion(ThvStreamInt& w, uint16_t) override { w.WriteString(name); }
};

// Writes through a ThvStreamInt built with no stream and returns the bytes; the cast relies on
// that writer holding a TMemoryStream.
std::string Encode(const std::function<void(ThvStreamInt&)>& write) {
  ThvStreamInt w;
  write(w);
  return static_cast<TMemoryStream&>(w.Stream()).Bytes();
}

// Every byte form the encoding fixes, written by us and read back.
TEST(ThvStreamInt, WritesTheFixedByteForms) {
  struct Case {
    const char* what;
    std::function<void(ThvStreamInt&)> write;
    std::string hex;  // the whole output, or its start when prefixOnly
    bool prefixOnly = false;
  };
  TPairs three;
  for (int i = 0; i < 3; ++i) three.Add().number = i;
  TRecord record;
  record.name = "x";
  // Varints take the narrowest signed width: 127 fits one byte but 128 needs two (03 80 00), and
  // -128 fits one but -129 needs two (7F FF). A 200-char string's length is over 127, so its
  // prefix is 03 C8 00. Three items start with the count 03 00 00 00, then item 0 as 00 00 00 00
  // 02 00.
  const std::vector<Case> cases = {
      {"varint 0", [](auto& w) { w.WriteVarInt(0); }, "02 00"},
      {"varint 127", [](auto& w) { w.WriteVarInt(127); }, "02 7F"},
      {"varint 128", [](auto& w) { w.WriteVarInt(128); }, "03 80 00"},
      {"varint 32768", [](auto& w) { w.WriteVarInt(32768); }, "04 00 80 00 00"},
      {"varint 2147483648", [](auto& w) { w.WriteVarInt(2147483648LL); }, "13 00 00 00 80 00 00 00 00"},
      {"varint -1", [](auto& w) { w.WriteVarInt(-1); }, "02 FF"},
      {"varint -128", [](auto& w) { w.WriteVarInt(-128); }, "02 80"},
      {"varint -129", [](auto& w) { w.WriteVarInt(-129); }, "03 7F FF"},
      {"varint -40000", [](auto& w) { w.WriteVarInt(-40000); }, "04 C0 63 FF FF"},
      {"varint -2147483649", [](auto& w) { w.WriteVarInt(-2147483649LL); }, "13 FF FF FF 7F FF FF FF FF"},
      {"empty string", [](auto& w) { w.WriteString(""); }, "02 00"},
      {"string abc", [](auto& w) { w.WriteString("abc"); }, "02 03 61 62 63"},
      {"200-char string", [](auto& w) { w.WriteString(std::string(200, 'a')); }, "03 C8 00 61", true},
      {"no stream", [](auto& w) { w.WriteStream(nullptr); }, "02 00"},
      {"stream",
       [](auto& w) {
         TMemoryStream s("hi");
         w.WriteStream(s);
       },
       "02 02 68 69"},
      {"three items", [&](auto& w) { three.SaveToStream(w); }, "03 00 00 00 00 00 00 00 02 00", true},
      {"versioned record", [&](auto& w) { record.SaveToStream(w); }, "01 00 02 01 78"},
      {"boolean",
       [](auto& w) {
         w.WriteBoolean(true);
         w.WriteBoolean(false);
       },
       "01 00"},
      {"char",
       [](auto& w) {
         w.WriteChar('A');
         w.WriteAnsiChar('z');
       },
       "41 7A"},
      {"word", [](auto& w) { w.WriteWord(0xBEEF); }, "EF BE"},
      {"integer -2", [](auto& w) { w.WriteInteger(-2); }, "FE FF FF FF"},
      {"int64", [](auto& w) { w.WriteInt64(0x0102030405060708LL); }, "08 07 06 05 04 03 02 01"},
      {"double 1.0", [](auto& w) { w.WriteDouble(1.0); }, "00 00 00 00 00 00 F0 3F"},
      {"datetime 2.5", [](auto& w) { w.WriteDateTime(2.5); }, "00 00 00 00 00 00 04 40"},
      {"currency 1.5", [](auto& w) { w.WriteCurrency(platform::Currency::FromRaw(15000)); }, "98 3A 00 00 00 00 00 00"},
  };
  // Prefix-only cases compare just the leading bytes, so long repeated text and later items need
  // not be spelled out.
  for (const auto& c : cases) {
    std::string bytes = Encode(c.write);
    std::string want = Hex(c.hex);
    if (c.prefixOnly) bytes = bytes.substr(0, want.size());
    EXPECT_EQ(ToHex(bytes), ToHex(want)) << c.what;
  }
}

TEST(ThvStreamInt, VarIntsRoundTripAtEveryTagBoundary) {
  // Each pair straddles a width change: 127/128 and -128/-129 between one and two bytes, and
  // 32767/32768 between two and four. The int64 extremes need the eight-byte form.
  const int64_t values[] = {0,
                            1,
                            -1,
                            127,
                            128,
                            -128,
                            -129,
                            32767,
                            32768,
                            -32768,
                            -32769,
                            2147483647LL,
                            2147483648LL,
                            -2147483648LL,
                            -2147483649LL,
                            std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()};
  for (int64_t v : values) {
    TMemoryStream s;
    ThvStreamInt io(s);
    io.WriteVarInt(v);
    s.SetPosition(0);
    EXPECT_EQ(io.ReadVarInt(), v);
    // Nothing left after the read shows the reader consumed exactly the tag and the width it
    // named.
    EXPECT_EQ(s.Remaining(), 0) << v;
  }
}

TEST(ThvStreamInt, EveryValueKindRoundTrips) {
  TMemoryStream s;
  ThvStreamInt io(s);
  // The explicit length keeps the NUL byte, which a plain C string literal would stop at.
  TMemoryStream payload(std::string("\0\1\2", 3));
  io.WriteBoolean(true);
  io.WriteChar('q');
  io.WriteAnsiChar('\xE9');
  io.WriteCurrency(platform::Currency::FromRaw(-123456789));
  io.WriteDouble(-0.1);
  io.WriteDateTime(46000.75);
  io.WriteInt64(std::numeric_limits<int64_t>::min());
  io.WriteInteger(std::numeric_limits<int32_t>::min());
  io.WriteByte(255);
  io.WriteWord(65535);
  io.WriteStream(payload);
  io.WriteString(std::string("a\0b", 3));
  // WriteStream copies the whole source and leaves the source positioned at its end.
  EXPECT_EQ(payload.Position(), 3);

  s.SetPosition(0);
  EXPECT_TRUE(io.ReadBoolean());
  EXPECT_EQ(io.ReadChar(), 'q');
  EXPECT_EQ(io.ReadAnsiChar(), '\xE9');
  EXPECT_EQ(io.ReadCurrency().raw, -123456789);
  EXPECT_EQ(io.ReadDouble(), -0.1);
  EXPECT_EQ(io.ReadDateTime(), 46000.75);
  EXPECT_EQ(io.ReadInt64(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(io.ReadInteger(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(io.ReadByte(), 255);
  EXPECT_EQ(io.ReadWord(), 65535);
  // ReadStream replaces the old contents instead of appending, and leaves the destination
  // positioned at its end.
  TMemoryStream got("old contents");
  io.ReadStream(got);
  EXPECT_EQ(got.Bytes(), std::string("\0\1\2", 3));
  EXPECT_EQ(got.Position(), 3);
  EXPECT_EQ(io.ReadString(), std::string("a\0b", 3));
  EXPECT_EQ(s.Remaining(), 0);
}

TEST(ThvStreamInt, ReadsWhatOthersMayWrite) {
  // Any non-zero byte is True; an empty stream body empties the destination.
  TMemoryStream s(Hex("7F 02 00"));
  ThvStreamInt r(s);
  EXPECT_TRUE(r.ReadBoolean());
  TMemoryStream dest("something");
  r.ReadStream(dest);
  EXPECT_EQ(dest.Size(), 0);
  // A length of 0 or less reads as the empty string without consuming bytes.
  TMemoryStream neg(Hex("02 FF 41"));
  ThvStreamInt rn(neg);
  EXPECT_EQ(rn.ReadString(), "");
  // Position 2 means only the tag and the length byte FF (-1) were read; the 41 is left for the
  // next read.
  EXPECT_EQ(neg.Position(), 2);
}

TEST(ThvStreamInt, RejectsShortAndHostileInput) {
  struct Case {
    const char* what;
    std::string hex;
    std::function<void(ThvStreamInt&)> read;
  };
  // The 13 form carries 2^62 as eight little-endian bytes, far more than the single byte after it,
  // so the read must fail rather than reserve that length. The collection case announces
  // 2147483647 items of at least 6 bytes each with 2 bytes left.
  const std::vector<Case> cases = {
      {"string length 10, 4 bytes left", "02 0A 61 62 63 64", [](auto& r) { r.ReadString(); }},
      {"stream length 10, 4 bytes left", "02 0A 61 62 63 64",
       [](auto& r) {
         TMemoryStream d;
         r.ReadStream(d);
       }},
      {"string length 2^62", "13 00 00 00 00 00 00 00 40 61", [](auto& r) { r.ReadString(); }},
      {"stream length 2^62", "13 00 00 00 00 00 00 00 40 61",
       [](auto& r) {
         TMemoryStream d;
         r.ReadStream(d);
       }},
      {"cut-short varint", "03 01", [](auto& r) { r.ReadVarInt(); }},
      {"cut-short integer", "01 02 03", [](auto& r) { r.ReadInteger(); }},
      {"cut-short double", "00 00", [](auto& r) { r.ReadDouble(); }},
      {"empty stream, byte", "", [](auto& r) { r.ReadByte(); }},
      {"collection count 2^31-1", "FF FF FF 7F 00 00",
       [](auto& r) {
         TPairs p;
         p.LoadFromStream(r);
       }},
  };
  for (const auto& c : cases) {
    TMemoryStream s(Hex(c.hex));
    ThvStreamInt r(s);
    EXPECT_THROW(c.read(r), EReadError) << c.what;
  }
}

TEST(ThvStreamInt, UnknownTagFailsAfterTheTag) {
  TMemoryStream s(Hex("05 00 00"));
  ThvStreamInt r(s);
  try {
    // Tag 05 names no width, so the read throws EhvStreamError, not EReadError, after consuming
    // only the tag byte.
    r.ReadVarInt();
    FAIL() << "no error";
  } catch (const EhvStreamError& e) {
    EXPECT_STREQ(e.what(), "ReadVariableInt: invalid type");
  }
  EXPECT_EQ(s.Position(), 1);
  EXPECT_STREQ(EReadError().what(), "Stream read error");
}

TEST(ThvStreamInt, OwnsOnlyTheStreamItCreated) {
  // With no stream given and ownership asked for, the object makes and owns one. A caller's stream
  // is not owned even when true is passed, and no stream without ownership is rejected.
  ThvStreamInt owning(nullptr, true);
  EXPECT_TRUE(owning.OwnsStream());
  TMemoryStream s;
  ThvStreamInt borrowing(&s, true);
  EXPECT_FALSE(borrowing.OwnsStream());
  EXPECT_THROW(ThvStreamInt(nullptr, false), std::invalid_argument);
}

TEST(Streamable, CollectionsRoundTripWithFieldsBeforeTheItems) {
  TFlaggedPairs out;
  out.flag = true;
  out.Add();
  out.Items(0).number = 7;
  out.Items(0).text = "seven";
  out.Add().text = "second";
  TMemoryStream s;
  out.SaveToTStream(s);
  // 01 is the flag, 02 00 00 00 the count of two items.
  EXPECT_EQ(ToHex(s.Bytes().substr(0, 5)), "01 02 00 00 00");

  s.SetPosition(0);
  TFlaggedPairs in;
  in.Add();  // cleared by the load
  in.LoadFromTStream(s);
  EXPECT_TRUE(in.flag);
  ASSERT_EQ(in.Count(), 2);
  EXPECT_EQ(in[0].number, 7);
  EXPECT_EQ(in[0].text, "seven");
  EXPECT_EQ(in[1].text, "second");
  int seen = 0;
  // Range-for over the collection visits each loaded item.
  for (TPair& p : in) seen += p.text.empty() ? 0 : 1;
  EXPECT_EQ(seen, 2);
}

TEST(Streamable, CollectionEdgeCounts) {
  // A count of 0 or less is an empty collection.
  TMemoryStream neg(Hex("FF FF FF FF"));
  TPairs p;
  // The item added first checks that a non-positive count still clears what was already there.
  p.Add();
  p.LoadFromTStream(neg);
  EXPECT_EQ(p.Count(), 0);

  // Three items announced, the third cut short: the first two are kept.
  TPairs three;
  for (int i = 1; i <= 3; ++i) three.Add().text = "item";
  TMemoryStream s;
  three.SaveToTStream(s);
  // Dropping the last 2 bytes cuts the end of the third item's text, so loading fails midway
  // through that item.
  s.SetSize(s.Size() - 2);
  s.SetPosition(0);
  TPairs in;
  EXPECT_THROW(in.LoadFromTStream(s), EReadError);
  // Items loaded before the failure are kept, so a caller that catches the error holds a partial
  // collection.
  EXPECT_EQ(in.Count(), 2);
  EXPECT_THROW(in.Items(2), std::out_of_range);
}

TEST(Streamable, VersionedRecordHandsTheVersionToTheLoader) {
  // 07 00 is version word 7, then the string ok; LoadVersion receives 7 although saving writes
  // version 1.
  TMemoryStream s(Hex("07 00 02 02 6F 6B"));
  TRecord r;
  r.LoadFromTStream(s);
  EXPECT_EQ(r.loadedVersion, 7);
  EXPECT_EQ(r.name, "ok");
}

}  // namespace
}  // namespace kestrin::common
