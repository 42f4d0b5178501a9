/*
 * Checks TTextStreamWrapper and the free reading helpers on TStream, running each parameterized
 * test once over a TMemoryStream and once over a TFileStream built from the same bytes. Open
 * replaces the fixture's stream and wrapper with fresh ones over the given bytes. Pos reads the
 * underlying stream's own position, so each expectation pins down exactly how many bytes a call
 * consumed. Calls that pass *stream_ to ReadChars, ReadUntil, ReadUntilStrict or ReadUntilCount
 * bypass the wrapper. The LineEnds test checks the line-end functions on plain strings, with no
 * stream involved.
 */
#include "text/text_stream_wrapper.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/test_support.h"

namespace kestrin::common {
namespace {

using platform::EReadError;
using platform::TFileStream;
using platform::TMemoryStream;
using platform::TStream;

// Every behaviour is checked on a memory stream (read in place) and on a file
// stream (read in chunks), so both paths of the reader stay identical.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  virtual std::unique_ptr<TStream> Make(const std::string& bytes) = 0;
};

class MemorySource : public StreamSource {
 public:
  std::unique_ptr<TStream> Make(const std::string& bytes) override { return std::make_unique<TMemoryStream>(bytes); }
};

class FileSource : public StreamSource {
 public:
  std::unique_ptr<TStream> Make(const std::string& bytes) override {
    // Each call writes a new file named s1, s2 and so on. Make runs before stream_ is reassigned,
    // so the previous stream still has its own file open while the next one is written.
    const std::string path = dir_ / ("s" + std::to_string(++n_));
    testing::WriteFile(path, bytes);
    return std::make_unique<TFileStream>(path, platform::FileMode::OpenRead);
  }

 private:
  testing::TempDir dir_;
  int n_ = 0;
};

class TextStreamTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) source_ = std::make_unique<FileSource>();
    else source_ = std::make_unique<MemorySource>();
  }
  TStream& Open(const std::string& bytes) {
    stream_ = source_->Make(bytes);
    wrapper_ = std::make_unique<TTextStreamWrapper>(*stream_);
    return *stream_;
  }
  TTextStreamWrapper& W() { return *wrapper_; }
  int64_t Pos() { return stream_->Position(); }

  // Members are destroyed in reverse order: wrapper_ goes before the stream it refers to, and
  // stream_ goes before the source whose directory holds its file.
  std::unique_ptr<StreamSource> source_;
  std::unique_ptr<TStream> stream_;
  std::unique_ptr<TTextStreamWrapper> wrapper_;
};

// '-', CR, CR LF, '#', '/', '@' and LF each end a token and are consumed with it. For "#/@\n" each
// of the four reads returns an empty token and takes one byte, which leaves the position at 4.
TEST_P(TextStreamTest, TokensEndAtTheDefaultDelimiters) {
  Open("AB-CD");
  char delim = 0;
  EXPECT_EQ(W().ReadTokenDelim(delim), "AB");
  EXPECT_EQ(delim, '-');
  EXPECT_EQ(W().ReadChar(), 'C');

  Open("AB\r\nX");
  EXPECT_EQ(W().ReadToken(), "AB");
  EXPECT_EQ(W().ReadChar(), 'X');

  Open("AB\rX");
  EXPECT_EQ(W().ReadTokenDelim(delim), "AB");
  EXPECT_EQ(delim, '\r');
  EXPECT_EQ(W().ReadChar(), 'X');

  Open("AB\r");  // CR as the last byte
  EXPECT_EQ(W().ReadToken(), "AB");
  EXPECT_EQ(Pos(), 3);

  Open("#/@\n");
  EXPECT_EQ(W().ReadToken(), "");
  EXPECT_EQ(W().ReadToken(), "");
  EXPECT_EQ(W().ReadToken(), "");
  EXPECT_EQ(W().ReadToken(), "");
  EXPECT_EQ(Pos(), 4);
}

// ReadTokenOf uses only the delimiters it is given, so '-' stays inside the token, and position 4
// is just past the ';'.
TEST_P(TextStreamTest, TokenWithOwnDelimitersAndNoDelimiterAtAll) {
  Open("A-B;C");
  EXPECT_EQ(W().ReadTokenOf(";"), "A-B");
  EXPECT_EQ(Pos(), 4);
  // No delimiter before the end: the read error, with the rest consumed.
  EXPECT_THROW(W().ReadTokenOf(";"), EReadError);
  EXPECT_EQ(Pos(), 5);
}

TEST_P(TextStreamTest, LinesEndAtCrLfOrCrLfPairs) {
  Open("one\r\ntwo\nthree\rfour\n\nlast");
  EXPECT_EQ(W().ReadLine(), "one");
  EXPECT_EQ(W().ReadLine(), "two");
  EXPECT_EQ(W().ReadLine(), "three");
  EXPECT_EQ(W().ReadLine(), "four");
  EXPECT_EQ(W().ReadLine(), "");
  EXPECT_EQ(W().ReadLine(), "last");  // the last line without a line end
  EXPECT_EQ(W().ReadLine(), "");      // at the end: empty, no error
  // The six lines take 5 + 4 + 6 + 5 + 1 + 4 bytes, since every line end is consumed with its
  // line.
  EXPECT_EQ(Pos(), 25);

  Open("x\n\r\ny");
  EXPECT_EQ(W().ReadLine(), "x");
  EXPECT_EQ(W().ReadLine(), "");  // LF CR LF is two line ends
  EXPECT_EQ(W().ReadLine(), "y");
}

TEST_P(TextStreamTest, SkipLineLeavesAFollowingEmptyLine) {
  Open("skip me\r\n\r\nnext");
  W().SkipLine();
  // "skip me" is 7 bytes plus CR LF, so SkipLine takes exactly one line end and the blank line
  // after it is still there to read.
  EXPECT_EQ(Pos(), 9);
  EXPECT_EQ(W().ReadLine(), "");
  EXPECT_EQ(W().ReadLine(), "next");
  W().SkipLine();  // at the end: nothing happens
  EXPECT_EQ(Pos(), 15);
}

// SkipLF consumes a byte only when it is an LF. On 'A' the position stays at 1, and at the end of
// the stream it throws instead.
TEST_P(TextStreamTest, SkipLFOnlyTakesALineFeed) {
  Open("\nA");
  W().SkipLF();
  EXPECT_EQ(Pos(), 1);
  W().SkipLF();
  EXPECT_EQ(Pos(), 1);
  W().Skip(1);
  EXPECT_THROW(W().SkipLF(), EReadError);
}

// The widths 5, 2, 5, 5, 5, 1, 5, 5 and 0 add up to the 33 bytes. " 12  " reads 12; "1A" and a
// blank field read 0; blank and "N" read false; "yes" reads true; "7.50 " reads raw 75000.
TEST_P(TextStreamTest, FixedWidthFields) {
  Open(" 12  1A          yes  N7.50 12,5 ");
  EXPECT_EQ(W().ReadInteger(5), 12);
  EXPECT_EQ(W().ReadInteger(2), 0);
  EXPECT_EQ(W().ReadInteger(5), 0);
  EXPECT_EQ(W().ReadBoolean(5), false);
  EXPECT_EQ(W().ReadBoolean(5), true);
  EXPECT_EQ(W().ReadBoolean(1), false);
  EXPECT_EQ(W().ReadCurrency(5), platform::Currency::FromRaw(75000));
  EXPECT_EQ(W().ReadCurrency(5), platform::Currency{});  // "," does not convert
  EXPECT_EQ(W().ReadString(0), "");
  EXPECT_EQ(Pos(), 33);
}

// A read past the end throws EReadError after consuming what was left, and reads made at the end
// throw as well.
TEST_P(TextStreamTest, ShortStreamRaisesAndConsumesTheRest) {
  Open("ABC");
  EXPECT_EQ(W().ReadString(2), "AB");
  EXPECT_THROW(W().ReadString(2), EReadError);
  EXPECT_EQ(Pos(), 3);
  EXPECT_THROW(W().ReadChar(), EReadError);
  EXPECT_THROW(W().ReadInteger(1), EReadError);

  Open("AB");
  // A hostile width is refused before anything is allocated.
  EXPECT_THROW(ReadChars(*stream_, int64_t{1} << 40), EReadError);
  EXPECT_EQ(Pos(), 2);
}

TEST_P(TextStreamTest, BackAndSkipMoveThePosition) {
  Open("ABCDEF");
  W().Skip(3);
  EXPECT_EQ(W().ReadChar(), 'D');
  W().Back(2);
  EXPECT_EQ(W().ReadChar(), 'C');
}

// ReadUntilCount counts occurrences from the start of the read, not runs. In "A#B##C" the second
// '#' is at index 3, so a count of 2 stops at position 4; both counts strip the trailing '#' run.
TEST_P(TextStreamTest, ReadUntilCountStripsTheTrailingRun) {
  Open("A#B##C");
  EXPECT_EQ(W().ReadUntilCount("#", 3), "A#B");
  EXPECT_EQ(W().ReadChar(), 'C');

  Open("A#B##C");
  EXPECT_EQ(W().ReadUntilCount("#", 2), "A#B");
  EXPECT_EQ(Pos(), 4);  // on the second # of the pair

  Open("X###Y");                                       // overlapping occurrences count separately
  EXPECT_EQ(ReadUntilCount(*stream_, "##", 2), "X#");  // whole copies are stripped
  // The second occurrence of "##" spans indexes 2 and 3, so the read stops at position 4, and
  // "X###" loses one whole "##".
  EXPECT_EQ(Pos(), 4);

  Open("A#B");
  EXPECT_THROW(ReadUntilCount(*stream_, "#", 2), EReadError);
  EXPECT_EQ(Pos(), 3);

  Open("A");
  EXPECT_THROW(ReadUntilCount(*stream_, "", 1), std::invalid_argument);
  EXPECT_THROW(ReadUntilCount(*stream_, "#", 0), std::invalid_argument);
}

// In these cases ReadUntil and ReadUntilStrict differ only when the delimiter never appears:
// ReadUntil returns everything it read and the strict form returns empty. Both stop just past the
// delimiter, and an empty delimiter reads nothing.
TEST_P(TextStreamTest, ReadUntilAndStrict) {
  struct Case {
    const char* text;
    const char* delimiter;
    const char* until;
    const char* strict;
    int64_t position;  // after either
  };
  const Case cases[] = {
      {"<a>SchemaVersion=1", "SchemaVersion", "<a>", "<a>", 16},
      {"no version here", "SchemaVersion", "no version here", "", 15},
      {"SchemaVersion=1", "SchemaVersion", "", "", 13},
      {"abc", "", "", "", 0},
      {"ab</x", "</", "ab", "ab", 4},
      {"a<<b", "<b", "a<", "a<", 4},
  };
  for (const Case& c : cases) {
    Open(c.text);
    EXPECT_EQ(ReadUntil(*stream_, c.delimiter), c.until) << c.text;
    EXPECT_EQ(Pos(), c.position) << c.text;
    Open(c.text);
    EXPECT_EQ(ReadUntilStrict(*stream_, c.delimiter), c.strict) << c.text;
    EXPECT_EQ(Pos(), c.position) << c.text;
  }
}

TEST_P(TextStreamTest, LongInputCrossesChunkBoundaries) {
  // Delimiters and terminators land on every offset of the chunks a file is read in.
  std::string text;
  std::vector<std::string> lines;
  // Line i is i % 37 copies of one letter. It ends in CR LF when i is a multiple of 3 and in LF
  // otherwise, so lengths and terminators vary across the 3000 lines.
  for (int i = 0; i < 3000; ++i) {
    lines.emplace_back(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26));
    text += lines.back() + (i % 3 == 0 ? "\r\n" : "\n");
  }
  text += "END##TAIL";
  Open(text);
  for (const std::string& line : lines) ASSERT_EQ(W().ReadLine(), line);
  EXPECT_EQ(W().ReadUntilCount("#", 2), "END");
  EXPECT_EQ(ReadChars(*stream_, 4), "TAIL");

  Open(text);
  std::string all = ReadUntil(*stream_, "END##");
  // "END##TAIL" is 9 bytes, so ReadUntil returns everything before "END##" and leaves the 4 bytes
  // of "TAIL".
  EXPECT_EQ(all.size(), text.size() - 9);
  EXPECT_EQ(ReadChars(*stream_, 4), "TAIL");
}

// Moving the stream directly takes effect on the wrapper's next call. Position 6 is the start of
// "EF", and position 0 re-reads "AB" as a token.
TEST_P(TextStreamTest, DirectStreamUseBetweenOperationsIsSeen) {
  TStream& s = Open("AB\nCD\nEF");
  EXPECT_EQ(W().ReadLine(), "AB");
  s.SetPosition(6);
  EXPECT_EQ(W().ReadLine(), "EF");
  s.SetPosition(0);
  EXPECT_EQ(W().ReadToken(), "AB");
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, TextStreamTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "File" : "Memory"; });

// Bytes appended after the wrapper's first read are still seen once the position is set back to 3,
// the end of the first line.
TEST(TextStreamWrapper, MemoryStreamChangedBetweenReadsIsSeen) {
  TMemoryStream stream("AB\n");
  TTextStreamWrapper wrapper(stream);
  EXPECT_EQ(wrapper.ReadLine(), "AB");
  stream.Seek(0, platform::SeekOrigin::End);
  stream.WriteText("CD\n");
  stream.SetPosition(3);
  EXPECT_EQ(wrapper.ReadLine(), "CD");
}

// Every line end becomes CR LF; the lines and their number stay those of
// the text.
TEST(LineEnds, EveryLineEndBecomesCRLF) {
  const struct {
    const char* name;
    std::string text, expected;
  } cases[] = {
      {"CR LF stays", "A\r\nB\r\n", "A\r\nB\r\n"},
      {"LF", "A\nB\n", "A\r\nB\r\n"},
      {"CR", "A\rB\r", "A\r\nB\r\n"},
      {"CR CR LF is one line end", "A\r\r\nB\r\r\n", "A\r\nB\r\n"},
      {"a run of CRs ended by LF is one line end", "A\r\r\r\nB", "A\r\nB"},
      {"CRs without an LF are a line end each", "A\r\rB", "A\r\n\r\nB"},
      {"LF CR is two line ends", "A\n\rB", "A\r\n\r\nB"},
      {"blank lines stay", "A\n\nB\r\n\r\nC", "A\r\n\r\nB\r\n\r\nC"},
      {"mixed", "A\rB\nC\r\nD\r\r\nE", "A\r\nB\r\nC\r\nD\r\nE"},
      {"a text ending in a CR", "A\r", "A\r\n"},
      {"no line end", "ABC", "ABC"},
      {"empty", "", ""},
      {"other control characters stay", std::string("A\f\0B\n", 5), std::string("A\f\0B\r\n", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithCRLFLineEnds(c.text), c.expected);
    // HasOnlyCRLFLineEnds holds exactly for the texts the conversion leaves unchanged, and every
    // converted text passes it.
    EXPECT_EQ(HasOnlyCRLFLineEnds(c.text), c.text == c.expected);
    EXPECT_TRUE(HasOnlyCRLFLineEnds(c.expected));
  }
}

}  // namespace
}  // namespace kestrin::common
