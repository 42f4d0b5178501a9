/*
 * Tests TMemoryStream reading, writing, seeking and CopyFrom, and the ReadFileBytes/WriteFileBytes
 * round trip.
 */
#include "platform/stream.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kestrin::platform {
namespace {

TEST(MemoryStream, ReadsWritesAndSeeks) {
  TMemoryStream s;
  s.WriteText("hello");
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Position(), 5);
  s.SetPosition(1);
  char buf[3];
  s.ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "ell");
  EXPECT_EQ(s.Remaining(), 1);
  // Only one byte remains, so reading two raises EReadError instead of returning a short read.
  EXPECT_THROW(s.ReadBuffer(buf, 2), EReadError);
}

TEST(MemoryStream, CopyFromZeroCopiesWholeSource) {
  TMemoryStream src("abcdef");
  src.SetPosition(4);
  TMemoryStream dst;
  // A count of 0 copies the whole source from its start, despite position 4, and returns 6.
  EXPECT_EQ(dst.CopyFrom(src, 0), 6);
  EXPECT_EQ(dst.Bytes(), "abcdef");
}

TEST(FileStream, RoundTripsAndReportsMissingFile) {
  testing::TempDir dir;
  // The embedded NUL byte must survive both ways.
  WriteFileBytes(dir / "a.bin", std::string("x\0y", 3));
  EXPECT_EQ(ReadFileBytes(dir / "a.bin"), std::string("x\0y", 3));
  EXPECT_THROW(ReadFileBytes(dir / "missing"), EFOpenError);
}

}  // namespace
}  // namespace kestrin::platform
