/*
 * Tests TLocationFiles and TLocationFilesEx, lists of file entries with a name, a size and two
 * times counted in days, the Ex form adding a state. It checks their exact stream bytes and that
 * loading appends to entries already present. It also checks that a huge count fails with nothing
 * added, the three sort orders, Assign between plain and Ex lists, and moving entries between
 * lists through SetOwner, Extract and Adopt.
 */
#include "feedrecords/location_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/stream_bytes.h"
#include "support/test_support.h"

namespace kestrin::common {
namespace {

using platform::EReadError;
using platform::TMemoryStream;
using testing::Hex;
using testing::SaveTStreamBytes;
using testing::ToHex;

// One millisecond expressed in days, the unit of the entry times.
constexpr double kMs = 1.0 / platform::kMSecsPerDay;

std::vector<std::string> Names(const TLocationFiles& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Items(i).Name);
  return out;
}

struct ByteFormCase {
  const char* what;
  bool ex;
  int64_t size;
  uint8_t state;
  const char* hex;
};

TEST(LocationFilesTest, StreamFormsAreExact) {
  // CreationTime 1.5, Name "A.TXT", LastWriteTime 2.0, Size, [State].
  const std::string entry = "00 00 00 00 00 00 F8 3F  02 05 41 2E 54 58 54  00 00 00 00 00 00 00 40 ";
  // Size goes out as a 32-bit integer, 300 as 2C 01 00 00, and sizes above the int32 range are
  // clamped to 7FFFFFFF; Ex entries add State as a word.
  const ByteFormCase cases[] = {
      {"plain entry", false, 300, 0, "2C 01 00 00"},
      {"ex entry with state 3", true, 300, 3, "2C 01 00 00 03 00"},
      {"ex entry with state 255", true, 0, 255, "00 00 00 00 FF 00"},
      {"size above 32 bits is clamped on the wire", false, int64_t{5} << 30, 0, "FF FF FF 7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TLocationFilesEx exList;
    TLocationFiles plainList;
    if (c.ex) {
      exList.AddEx("A.TXT", c.size, 1.5, 2.0, c.state);
      // Every stream starts with a 32-bit entry count, here 1.
      EXPECT_EQ(ToHex(SaveTStreamBytes(exList)), ToHex(Hex("01 00 00 00 " + entry + c.hex)));
    } else {
      plainList.Add("A.TXT", c.size, 1.5, 2.0);
      EXPECT_EQ(ToHex(SaveTStreamBytes(plainList)), ToHex(Hex("01 00 00 00 " + entry + c.hex)));
    }
  }
  TLocationFiles empty;
  EXPECT_EQ(ToHex(SaveTStreamBytes(empty)), "00 00 00 00");
}

TEST(LocationFilesTest, RoundTripAppendsToExistingEntries) {
  TLocationFilesEx source;
  source.AddEx("one.air", 10, 100.25, 100.5, 1);
  source.AddEx("two.air", 20, 101.25, 101.5, 2);
  TMemoryStream stream(SaveTStreamBytes(source));

  TLocationFilesEx target;
  target.AddEx("a", 1, 1, 1, 0);
  target.AddEx("b", 1, 1, 1, 0);
  target.AddEx("c", 1, 1, 1, 0);
  // Loading keeps the three entries already present and appends, so the loaded ones land at
  // indexes 3 and 4.
  target.LoadFromTStream(stream);
  ASSERT_EQ(target.Count(), 5);
  EXPECT_EQ(target.ItemsEx(3).Name, "one.air");
  EXPECT_EQ(target.ItemsEx(4).Size, 20);
  EXPECT_EQ(target.ItemsEx(4).State, 2);
  EXPECT_EQ(target.ItemsEx(4).CreationTime, 101.25);
  EXPECT_EQ(target.ItemsEx(4).LastWriteTime, 101.5);
  // Loaded entries are owned by the list they were loaded into.
  EXPECT_EQ(target.Items(4).Owner(), &target);
}

TEST(LocationFilesTest, HostileCountFailsBeforeAllocating) {
  TMemoryStream stream(Hex("FF FF FF 7F 00 00"));
  TLocationFiles list;
  // 2147483647 entries cannot fit in the 2 bytes left, so the load fails with nothing added.
  EXPECT_THROW(list.LoadFromTStream(stream), EReadError);
  EXPECT_EQ(list.Count(), 0);

  TMemoryStream negative(Hex("FF FF FF FF"));
  // A negative count loads nothing and throws nothing.
  list.LoadFromTStream(negative);
  EXPECT_EQ(list.Count(), 0);
}

TEST(LocationFilesTest, SortOrders) {
  struct Case {
    const char* what;
    bool descending;
    bool byName;
    std::vector<std::string> expected;
  };
  // b and B differ only in case; c's write time is within a millisecond of a's.
  auto fill = [](TLocationFiles& list) {
    list.Add("d", 0, 5.0, 3.0);
    list.Add("c", 0, 2.0, 1.0 + 0.4 * kMs);
    list.Add("a", 0, 1.0, 1.0);
    list.Add("B", 0, 1.0, 2.0);
    list.Add("b", 0, 0.5, 2.0);
    list.Add("e", 0, 1.0, 1.0 + 0.4 * kMs);
  };
  // In both ascending orders b precedes B even though B was added first; b was created at 0.5 and
  // B at 1.0.
  const Case cases[] = {
      {"oldest first: write time, then creation time, then name", false, false, {"a", "e", "c", "b", "B", "d"}},
      {"newest first is the exact reverse", true, false, {"d", "B", "b", "c", "e", "a"}},
      {"by name ignoring case, then write time", false, true, {"a", "b", "B", "c", "d", "e"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TLocationFiles list;
    fill(list);
    if (c.byName) {
      list.SortByName();
    } else {
      list.Sort(c.descending);
    }
    EXPECT_EQ(Names(list), c.expected);
  }
}

TEST(LocationFilesTest, AssignCopiesStateOnlyBetweenExLists) {
  TLocationFilesEx source;
  source.AddEx("x", 7, 1, 2, 9);
  TLocationFilesEx exTarget;
  exTarget.AddEx("old", 1, 1, 1, 1);
  // Assign replaces the old entry rather than appending, and between Ex lists it copies State too.
  exTarget.Assign(source);
  ASSERT_EQ(exTarget.Count(), 1);
  EXPECT_EQ(exTarget.ItemsEx(0).State, 9);
  EXPECT_EQ(exTarget.ItemsEx(0).Size, 7);

  TLocationFiles plain;
  plain.Add("p", 3, 4, 5);
  // A plain source has no state, so the Ex entry gets 0.
  exTarget.Assign(plain);
  EXPECT_EQ(exTarget.ItemsEx(0).State, 0);
  EXPECT_EQ(exTarget.ItemsEx(0).Name, "p");
}

TEST(LocationFilesTest, EntriesMoveBetweenLists) {
  TLocationFiles first, second;
  first.Add("a", 1, 1, 1);
  TLocationFile& b = first.Add("b", 1, 1, 1);
  second.Add("c", 1, 1, 1);
  // SetOwner takes the entry out of its old list and appends it to the new one; the reference b
  // stays usable.
  b.SetOwner(&second);
  EXPECT_EQ(Names(first), std::vector<std::string>{"a"});
  EXPECT_EQ(Names(second), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(b.Owner(), &second);

  // Extract hands back the entry with no owner, and Adopt appends it to the end of the list and
  // sets the owner.
  auto extracted = second.Extract(0);
  EXPECT_EQ(extracted->Owner(), nullptr);
  EXPECT_EQ(Names(second), std::vector<std::string>{"b"});
  first.Adopt(std::move(extracted));
  EXPECT_EQ(Names(first), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace kestrin::common
