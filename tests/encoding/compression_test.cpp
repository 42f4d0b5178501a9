/*
 * Tests bzip2 compression and decompression of memory streams, checked against each other and
 * against the bzip2 command-line program. Compress and Decompress wrap one call each and return
 * the destination's bytes. ErrorOf turns a thrown EBZip2Error into its message text. The cases
 * cover empty sources, output appended at the destination's position, buffer sizing, library error
 * codes, the output limit and interop; the interop case needs a bzip2 program the shell can find.
 */
#include "encoding/compression.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "support/test_support.h"

namespace kestrin::common {
namespace {

using platform::TMemoryStream;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Bytes that compress somewhat but not trivially.
std::string SampleBytes(std::size_t n) {
  // The fixed seed gives every call with the same n the same bytes, so round trips can compare
  // against a fresh copy.
  std::mt19937 rng(42);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>('a' + rng() % 16);
  return out;
}

std::string Compress(const std::string& bytes) {
  TMemoryStream src(bytes), dst;
  CompressStream(src, dst);
  return dst.Bytes();
}

std::string Decompress(const std::string& bytes, int64_t limit = kDefaultMaxDecompressedSize) {
  TMemoryStream src(bytes), dst;
  DecompressStream(src, dst, 0, {}, limit);
  return dst.Bytes();
}

// Returns "no error" on success, so a case expecting a library code fails by mismatch rather than
// by an uncaught exception.
std::string ErrorOf(const std::string& bytes) {
  try {
    Decompress(bytes);
  } catch (const EBZip2Error& e) {
    return e.what();
  }
  return "no error";
}

TEST(BZip2, EmptySourceWritesNothing) {
  TMemoryStream empty, dst("kept");
  // Positioned at the end, so anything written would follow "kept"; an empty source adds nothing
  // and neither call throws.
  dst.SetPosition(4);
  CompressStream(empty, dst);
  DecompressStream(empty, dst);
  EXPECT_EQ(dst.Bytes(), "kept");
}

TEST(BZip2, RoundTripsWholeSourceWithBlockSizeFive) {
  std::string data = SampleBytes(1000000);
  TMemoryStream src(data), dst("prefix");
  src.SetPosition(src.Size());  // compressed whole whatever its position
  dst.SetPosition(dst.Size());
  uint32_t lastProgress = 0;
  CompressStream(src, dst, kBZip2BlockSizeIndex, 0, [&](uint32_t n) { lastProgress = n; });
  EXPECT_EQ(lastProgress, 1000000u);
  // The 6-byte prefix survives and "BZh5" follows it: the bzip2 magic with block-size digit 5.
  EXPECT_EQ(dst.Bytes().substr(0, 10), "prefixBZh5");
  std::string packed = dst.Bytes().substr(6);
  EXPECT_EQ(Decompress(packed), data);
  // Bytes after the end of the bzip2 stream are ignored.
  EXPECT_EQ(Decompress(packed + "trailing junk"), data);
}

TEST(BZip2, ChoosesTheBufferFromTheSourceSize) {
  const std::pair<int64_t, int> cases[] = {
      {0, 64},        {95 * 4096 + 4095, 64}, {96 * 4096, 128},    {192 * 4096, 256},
      {2 << 20, 512}, {768 * 4096, 1024},     {1536 * 4096, 2048}, {10 << 20, 2048},
  };
  // 95*4096+4095 is one byte below 96*4096, where the buffer goes from 64 to 128 KB; 10 MiB gets
  // the same 2048 KB as 1536*4096.
  for (auto [size, kb] : cases) EXPECT_EQ(BZip2BufferKB(size), kb) << size;
  // A small explicit buffer still round-trips a payload many times its size.
  std::string data = SampleBytes(300000);
  TMemoryStream src(data), packed, out;
  CompressStream(src, packed, 0, 1);
  DecompressStream(packed, out, 1);
  EXPECT_EQ(out.Bytes(), data);
}

TEST(BZip2, BadInputRaisesTheLibraryErrors) {
  std::string packed = Compress(SampleBytes(5000));
  EXPECT_EQ(ErrorOf(packed.substr(0, packed.size() - 1)), "BZ_UNEXPECTED_EOF");
  EXPECT_EQ(ErrorOf(packed.substr(0, 20)), "BZ_UNEXPECTED_EOF");
  EXPECT_EQ(ErrorOf("plain text, not compressed"), "BZ_DATA_ERROR_MAGIC");
  std::string corrupt = packed;
  // Flipping bits mid-stream keeps the header valid, so the error is BZ_DATA_ERROR, not the magic
  // error.
  corrupt[packed.size() / 2] ^= 0x55;
  EXPECT_EQ(ErrorOf(corrupt), "BZ_DATA_ERROR");
  TMemoryStream src("x"), dst;
  try {
    CompressStream(src, dst, 9);
    ADD_FAILURE();
  } catch (const EBZip2Error& e) {
    EXPECT_STREQ(e.what(), "BZ_PARAM_ERROR");
  }
}

TEST(BZip2, OutputLimitStopsABomb) {
  std::string packed = Compress(std::string(4 << 20, '\0'));
  EXPECT_LT(packed.size(), 1000u);
  // A limit of exactly the real 4 MiB output passes below, so the limit is inclusive.
  EXPECT_THROW(Decompress(packed, 1 << 20), EBZip2Error);
  EXPECT_EQ(Decompress(packed, 4 << 20).size(), 4u << 20);
}

TEST(BZip2, InteroperatesWithTheBzip2Program) {
  TempDir dir;
  std::string data = SampleBytes(200000);
  // Ours, read by bzip2 -d.
  WriteFile(dir / "ours.bz2", Compress(data));
  // -k keeps the .bz2 input; a nonzero exit status stops the case.
  ASSERT_EQ(std::system(("bzip2 -d -k " + (dir / "ours.bz2")).c_str()), 0);
  EXPECT_EQ(ReadFile(dir / "ours"), data);
  // bzip2's, read by us.
  WriteFile(dir / "theirs", data);
  ASSERT_EQ(std::system(("bzip2 -k -9 " + (dir / "theirs")).c_str()), 0);
  EXPECT_EQ(Decompress(ReadFile(dir / "theirs.bz2")), data);
}

}  // namespace
}  // namespace kestrin::common
