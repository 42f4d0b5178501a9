/*
 * Tests StreamMD5Hex, which digests a stream's whole content from its start, whatever its current
 * position, and returns the digest as upper-case hex.
 */
#include "platform/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/stream.h"
#include "platform/unwritten_file.h"
#include "support/test_support.h"

namespace kestrin::platform {
namespace {

TEST(MD5, DigestsTheWholeStreamAsUpperCaseHex) {
  TMemoryStream empty;
  EXPECT_EQ(StreamMD5Hex(empty), "D41D8CD98F00B204E9800998ECF8427E");
  TMemoryStream abc(std::string("abc"));
  abc.SetPosition(2);  // the position does not matter: the whole stream counts
  EXPECT_EQ(StreamMD5Hex(abc), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(MD5, AFileStreamGivesTheSameDigestAsItsContentInMemory) {
  testing::TempDir dir;
  std::string content;
  // 200000 bytes of varying values. A file stream must give the same digest as the same bytes held
  // in memory.
  for (int i = 0; i < 200000; ++i) content += static_cast<char>(i * 7);
  testing::WriteFile(dir / "big", content);
  TFileStream file(dir / "big", FileMode::OpenRead);
  TMemoryStream memory(content);
  EXPECT_EQ(StreamMD5Hex(file), StreamMD5Hex(memory));
}

}  // namespace
}  // namespace kestrin::platform
