/*
 * Tests the platform file layer against real files in a fresh TempDir per test: file sizes and
 * millisecond times from GetFileInfo, the regular-file filter of ListFiles, CopyFileExclusive and
 * DeleteFile. Failures arrive as EFileSystemError, whose Code() is the system errno and whose
 * message names the action and the path. Times are set with utimensat so that the expected
 * millisecond values can be computed exactly.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "support/test_support.h"

namespace kestrin::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Gives the access and modification times the same instant, to the nanosecond. An ASSERT in a void
// helper only leaves the helper, so the calling test goes on after a failure here.
void SetModificationTime(const std::string& path, int64_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileSystemTest, TimesAreWholeMillisecondsAndSizesSixtyFourBit) {
  TempDir dir;
  WriteFile(dir / "a.txt", "hello");
  // 1700000000 s plus 123987654 ns must read back as 1700000000123 ms: the nanoseconds are cut to
  // 123 ms, not rounded up to 124.
  SetModificationTime(dir / "a.txt", 1700000000, 123987654);
  const auto info = GetFileInfo(dir / "a.txt");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Size, 5);
  EXPECT_EQ(info->LastWriteTime, int64_t{1700000000123});
  EXPECT_GT(info->CreationTime, 0) << "birth time, or the modification time where there is none";
  EXPECT_FALSE(info->IsDirectory);
  // A missing file gives an empty result, not an exception.
  EXPECT_FALSE(GetFileInfo(dir / "missing"));

  // A sparse file past 4 GB keeps its size.
  {
    // ftruncate to 5 << 30 = 5368709120 bytes makes a sparse file without writing any data. The
    // size does not fit in 32 bits.
    const int fd = ::open((dir / "big").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, int64_t{5} << 30), 0);
    ::close(fd);
  }
  EXPECT_EQ(GetFileInfo(dir / "big")->Size, int64_t{5} << 30);
}

TEST(FileSystemTest, ListingHoldsRegularFilesOnly) {
  TempDir dir;
  WriteFile(dir / "one.air", "1");
  WriteFile(dir / "two.air", "22");
  std::filesystem::create_directory(dir / "sub");
  // The link points at a regular file but must still be left out, like the folder, so exactly two
  // entries remain.
  std::filesystem::create_symlink(dir / "one.air", dir / "link.air");
  auto entries = ListFiles(dir.Path());
  // The listing order is not fixed, so entries are sorted by name before they are checked.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, "one.air");
  EXPECT_EQ(entries[1].Name, "two.air");
  EXPECT_EQ(entries[1].Info.Size, 2);

  // A missing folder raises with ENOENT rather than giving an empty list.
  try {
    ListFiles(dir / "missing");
    FAIL() << "no exception";
  } catch (const EFileSystemError& e) {
    EXPECT_EQ(e.Code(), ENOENT);
  }
}

// The system error number of what fn raises, and its message in `message`.
template <class Fn>
int ErrorOf(Fn fn, std::string* message = nullptr) {
  try {
    fn();
  } catch (const EFileSystemError& e) {
    if (message) *message = e.what();
    return e.Code();
  }
  // Zero means fn returned normally. Exceptions of other types pass through to the test.
  return 0;
}

TEST(FileSystemTest, ExclusiveCopyKeepsTheTimeAndNeverOverwrites) {
  TempDir dir;
  WriteFile(dir / "src", std::string(300000, 'x'));
  SetModificationTime(dir / "src", 1600000000, 500000000);
  EXPECT_EQ(ErrorOf([&] { CopyFileExclusive(dir / "src", dir / "copy"); }), 0);
  EXPECT_EQ(ReadFile(dir / "copy"), std::string(300000, 'x'));
  // 500000000 ns is 500 ms, so the copy must carry 1600000000500.
  EXPECT_EQ(GetFileInfo(dir / "copy")->LastWriteTime, int64_t{1600000000500});

  WriteFile(dir / "taken", "other");
  std::string message;
  // An existing target is refused with EEXIST, and its content "other" stays untouched.
  EXPECT_EQ(ErrorOf([&] { CopyFileExclusive(dir / "src", dir / "taken"); }, &message), EEXIST);
  EXPECT_EQ(message, "Cannot copy " + (dir / "src") + " to " + (dir / "taken") + ": " + SystemErrorMessage(EEXIST));
  EXPECT_EQ(ReadFile(dir / "taken"), "other");

  EXPECT_EQ(ErrorOf([&] { CopyFileExclusive(dir / "src", dir / "no/such/folder/x"); }), ENOENT);
  EXPECT_EQ(ErrorOf([&] { CopyFileExclusive(dir / "missing", dir / "x"); }), ENOENT);
  // A folder as the source fails with EISDIR. The check below shows that none of these failed
  // copies leaves a file named x behind.
  EXPECT_EQ(ErrorOf([&] { CopyFileExclusive(dir.Path(), dir / "x"); }), EISDIR);
  EXPECT_FALSE(FileExists(dir / "x"));

  EXPECT_EQ(ErrorOf([&] { DeleteFile(dir / "copy"); }), 0);
  // A second delete of the same file fails with ENOENT.
  EXPECT_EQ(ErrorOf([&] { DeleteFile(dir / "copy"); }, &message), ENOENT);
  EXPECT_EQ(message, "Cannot delete " + (dir / "copy") + ": " + SystemErrorMessage(ENOENT));
  EXPECT_FALSE(SystemErrorMessage(ENOENT).empty());
}

TEST(FileSystemTest, AFileThatCannotBeReadIsAnErrorNotAMissingFile) {
  TempDir dir;
  WriteFile(dir / "a.txt", "hello");
  // A path that runs through a regular file cannot exist, and it is reported like a missing file.
  EXPECT_FALSE(GetFileInfo(dir / "a.txt/below")) << "a file as folder: no such file";
  // A link named loop that points to itself cannot be resolved. This must raise ELOOP, because
  // something is there that cannot be read.
  std::filesystem::create_symlink("loop", dir / "loop");
  std::string message;
  EXPECT_EQ(ErrorOf([&] { GetFileInfo(dir / "loop"); }, &message), ELOOP);
  EXPECT_EQ(message, "Cannot read the times of " + (dir / "loop") + ": " + SystemErrorMessage(ELOOP));
}

}  // namespace
}  // namespace kestrin::platform
