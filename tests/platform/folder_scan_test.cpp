/*
 * Tests ScanFolderFiles. It walks one folder and passes a TFileEntry to the callback for each
 * regular file whose name matches the mask, and it stops as soon as the callback returns false.
 * ScanNames collects the names and sorts them, because the scan order is not fixed.
 */
#include "platform/folder_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kestrin::platform {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> ScanNames(const std::string& folder, std::string_view mask) {
  std::vector<std::string> names;
  // Returning true asks for the next file.
  ScanFolderFiles(folder, mask, [&](TFileEntry& entry) {
    names.push_back(entry.Name);
    return true;
  });
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FolderScan, ListsRegularFilesOnlyThatMatchTheMask) {
  TempDir dir;
  WriteFile(dir / "a.txt", "1");
  WriteFile(dir / "B.TXT", "22");
  WriteFile(dir / "c.dat", "333");
  // The file in a subfolder must not appear, because the scan does not descend into subfolders.
  WriteFile(dir / "elsewhere/inside.txt", "x");
  // The links, the fifo and the folder all have .txt names, so only their type keeps them out. The
  // dangling link points at a path that does not exist.
  ASSERT_EQ(::symlink((dir / "a.txt").c_str(), (dir / "link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent", (dir / "dangling.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder.txt").c_str(), 0700), 0);

  // std::sort orders by byte value, so "B.TXT" comes before "a.txt". "*.txt" takes "B.TXT" because
  // the mask ignores letter case.
  EXPECT_EQ(ScanNames(dir.Path(), "*.*"), (std::vector<std::string>{"B.TXT", "a.txt", "c.dat"}));
  EXPECT_EQ(ScanNames(dir.Path(), "*.txt"), (std::vector<std::string>{"B.TXT", "a.txt"}));
}

TEST(FolderScan, GivesSizeAndTimesAndStopsWhenAsked) {
  TempDir dir;
  WriteFile(dir / "one", "12345");
  WriteFile(dir / "two", "");
  // Access time 1700000000 s, modification time 1700000000 s plus 250000 µs, so LastWriteTime is
  // 1700000000250 ms.
  const struct timeval times[2] = {{1700000000, 0}, {1700000000, 250000}};
  ASSERT_EQ(::utimes((dir / "one").c_str(), times), 0);

  int seen = 0;
  ScanFolderFiles(dir.Path(), "one", [&](TFileEntry& entry) {
    ++seen;
    EXPECT_EQ(entry.Info.Size, 5);
    EXPECT_EQ(entry.Info.LastWriteTime, int64_t{1700000000250});
    // Birth time where the file system keeps one (never after the write time
    // we set, which lies in the past only when there is none).
    EXPECT_GT(entry.Info.CreationTime, 0);
    return true;
  });
  EXPECT_EQ(seen, 1);

  int calls = 0;
  ScanFolderFiles(dir.Path(), "*", [&](TFileEntry&) {
    ++calls;
    // Returning false after the first file ends the scan: one call, although both files match "*".
    return false;
  });
  EXPECT_EQ(calls, 1);
}

TEST(FolderScan, RaisesWithTheSystemErrorForAMissingFolder) {
  TempDir dir;
  try {
    ScanNames(dir / "missing", "*.*");
    FAIL() << "no error";
  } catch (const EFileSystemError& e) {
    EXPECT_EQ(e.Code(), ENOENT);
  }
}

}  // namespace
}  // namespace kestrin::platform
