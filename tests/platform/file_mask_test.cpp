#include "platform/file_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrin::platform {
namespace {

struct MaskCase {
  const char* Mask;
  const char* Name;
  bool Matches;
};

TEST(FileMask, ReadsMasksTheWindowsWay) {
  const MaskCase cases[] = {
      // Every name, with or without extension.
      {"*.*", "BOOKING", true},
      {"*.*", "a.b.c", true},
      {"*", ".hidden", true},
      {"", "anything", true},
      // Letter case is ignored.
      {"*.txt", "FILE.TXT", true},
      {"AIR*.MIR", "air0001.mir", true},
      // The extension is what follows the last dot.
      {"*.txt", "a.b.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "atxt", false},
      // "?" is one character, or none at the end or before a dot.
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"abc?", "abc", true},
      {"abc?", "abcd", true},
      {"ab??.txt", "ab.txt", true},
      {"ab??.txt", "abcd.txt", true},
      {"ab??.txt", "abcde.txt", false},
      {"?.txt", "x.txt", true},
      // A trailing ".*" or "." also takes a name without extension.
      {"abc.*", "abc", true},
      {"abc.*", "abc.def", true},
      {"abc.*", "abcd", false},
      {"*.", "README", true},
      {"*.", "read.me", false},
      // Plain names.
      {"PNR1.DAT", "pnr1.dat", true},
      {"PNR1.DAT", "pnr1.da", false},
      {"PNR1.DAT", "pnr1.data", false},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(MatchFileMask(c.Name, c.Mask), c.Matches) << "mask " << c.Mask << " name " << c.Name;
  }
}

TEST(FileMask, ManyStarsStayFastAndOverlongMasksMatchNothing) {
  const std::string name(255, 'a');
  EXPECT_FALSE(MatchFileMask(name, "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(MatchFileMask(name, "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a"));
  EXPECT_FALSE(MatchFileMask("a", std::string(kMaxFileMaskLength + 1, '*')));
}

}  // namespace
}  // namespace kestrin::platform
