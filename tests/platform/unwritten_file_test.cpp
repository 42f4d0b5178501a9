/*
 * Tests OpenUnwrittenFile, which opens a file only when nothing holds it open for writing and
 * returns its stream with its size and last write time. A writer in another process or in this
 * process is refused with EFOpenError until it closes, and so are links, FIFOs and missing files.
 * A listed TFileInfo is ignored when a lease is used. With TLeaseUse::Never, a file that differs
 * from its listing counts as still being written, and the info in EFileBeingWritten is the listing
 * for the next attempt.
 */
#include "platform/unwritten_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"
#include "support/writer_process.h"

namespace kestrin::platform {
namespace {

using testing::TempDir;
using testing::WriteFile;
using testing::WriterProcess;

// Rewinds before reading, so the whole content comes back whatever position an earlier read left
// the stream at.
std::string ContentOf(TUnwrittenFile& file) {
  file.Stream->SetPosition(0);
  return file.Stream->ReadRest();
}

TEST(UnwrittenFile, ReadsAQuietFileWithItsInfo) {
  TempDir dir;
  WriteFile(dir / "booking", "content");
  TUnwrittenFile file = OpenUnwrittenFile(dir / "booking", nullptr);
  EXPECT_EQ(ContentOf(file), "content");
  // The size is the byte count of the text written: "content" is 7.
  EXPECT_EQ(file.Info.Size, 7);
  EXPECT_GT(file.Info.LastWriteTime, 0);
}

TEST(UnwrittenFile, AFileOpenForWritingByAnotherProcessIsRefusedUntilItIsClosed) {
  TempDir dir;
  WriteFile(dir / "booking", "half");
  WriterProcess writer(dir / "booking", dir.Path());
  ASSERT_GT(writer.Pid(), 0);
  // The writer must already hold the file before the attempt, or the refusal below would test
  // nothing.
  ASSERT_TRUE(testing::WaitUntil([&] { return writer.HoldsFile(); }));

  EXPECT_THROW(OpenUnwrittenFile(dir / "booking", nullptr), EFOpenError);
  writer.Stop();
  // Once the writer has stopped, the same path opens and shows the content written before it
  // started.
  TUnwrittenFile file = OpenUnwrittenFile(dir / "booking", nullptr);
  EXPECT_EQ(ContentOf(file), "half");
}

TEST(UnwrittenFile, AFileOpenForWritingHereIsRefusedToo) {
  TempDir dir;
  WriteFile(dir / "booking", "x");
  // A descriptor of this very process counts as a writer too, and the message names that reason.
  const int fd = ::open((dir / "booking").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  try {
    OpenUnwrittenFile(dir / "booking", nullptr);
    ADD_FAILURE() << "opened";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("open for writing"), std::string::npos) << e.what();
  }
  ::close(fd);
  // After the descriptor is closed, the same open succeeds.
  EXPECT_NO_THROW(OpenUnwrittenFile(dir / "booking", nullptr));
}

TEST(UnwrittenFile, NeverOpensLinksFifosOrMissingFiles) {
  TempDir dir;
  WriteFile(dir / "real", "x");
  // The link points at a plain readable file and is still refused, so the link itself is what is
  // rejected.
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_THROW(OpenUnwrittenFile(dir / "link", nullptr), EFOpenError);
  EXPECT_THROW(OpenUnwrittenFile(dir / "fifo", nullptr), EFOpenError);  // and does not hang
  EXPECT_THROW(OpenUnwrittenFile(dir / "missing", nullptr), EFOpenError);
}

TEST(UnwrittenFile, AFileThatChangedSinceItsListingIsReadAsItIsNowWhenNobodyWritesIt) {
  // With a lease the listing's values do not matter: the file is quiet.
  TempDir dir;
  WriteFile(dir / "booking", "grown content");
  TFileInfo listed;
  listed.Size = 3;
  listed.LastWriteTime = 1;
  TUnwrittenFile file = OpenUnwrittenFile(dir / "booking", &listed);
  // 13 is the length of "grown content", not the listed 3: the info comes from the file as it is
  // now.
  EXPECT_EQ(file.Info.Size, 13);
  EXPECT_EQ(ContentOf(file), "grown content");
}

TEST(UnwrittenFile, WithoutLeasesAFileThatChangedSinceItsListingCountsAsBeingWritten) {
  TempDir dir;
  WriteFile(dir / "booking", "first part");
  // With TLeaseUse::Never the listing is the only evidence of a writer, so a size or write time
  // that differs from it counts as writing.
  TUnwrittenFile first = OpenUnwrittenFile(dir / "booking", nullptr, TLeaseUse::Never);
  const TFileInfo listed = first.Info;
  EXPECT_EQ(ContentOf(first), "first part");

  WriteFile(dir / "booking", "first part, second part");
  try {
    OpenUnwrittenFile(dir / "booking", &listed, TLeaseUse::Never);
    ADD_FAILURE() << "opened";
  } catch (const EFileBeingWritten& e) {
    EXPECT_NE(std::string(e.what()).find("still being written"), std::string::npos) << e.what();
    EXPECT_EQ(e.Info().Size, 23);  // as it is now, for the next comparison
    // Passing the exception's info as the new listing lets the next open succeed while the file
    // stays unchanged.
    TUnwrittenFile again = OpenUnwrittenFile(dir / "booking", &e.Info(), TLeaseUse::Never);
    EXPECT_EQ(ContentOf(again), "first part, second part");
  }
}

}  // namespace
}  // namespace kestrin::platform
