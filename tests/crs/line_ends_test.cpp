// The line end finder: every CR and LF is found wherever the search starts,
// in any order of searches, and a text of CR LF line ends is searched by its
// CRs alone with the same answers.
#include "crs/line_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace kestrin::crs {
namespace {

// The first CR or LF at or after at, found byte by byte.
std::size_t Plain(std::string_view text, std::size_t at) {
  while (at < text.size() && !IsLineEndChar(text[at])) ++at;
  return std::min(at, text.size());
}

TEST(LineEndFinder, FindsEveryLineEndFromAnywhereInAnyOrder) {
  const std::string texts[] = {"", "A", "AB\r\nCD\r\n", "\r\n\r\nX\r\n", "A\nB\rC\r\nD\r\r\nE", "\n\n\r\r"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TLineEndFinder forward(text), backward(text), jumping(text);
    for (std::size_t at = 0; at <= text.size() + 1; ++at) EXPECT_EQ(forward.Find(at), Plain(text, at)) << at;
    for (std::size_t at = text.size() + 2; at-- > 0;) EXPECT_EQ(backward.Find(at), Plain(text, at)) << at;
    for (std::size_t step = 0; step <= 2 * text.size(); ++step) {
      const std::size_t at = step % 2 == 0 ? step / 2 : text.size() - step / 2;
      EXPECT_EQ(jumping.Find(at), Plain(text, at)) << at;
    }
  }
}

TEST(LineEndFinder, ATextOfCRLFLineEndsFindsTheSameByItsCRs) {
  const std::string texts[] = {"", "A", "AB\r\nCD\r\n", "\r\n\r\nX\r\n", "AB\r\nC"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TLineEndFinder forward(text, true), backward(text, true);
    for (std::size_t at = 0; at <= text.size() + 1; ++at) {
      EXPECT_EQ(forward.Find(at), Plain(text, at)) << at;
      EXPECT_EQ(forward.NextLineStart(at), TLineEndFinder(text).NextLineStart(at)) << at;
    }
    for (std::size_t at = text.size() + 2; at-- > 0;) EXPECT_EQ(backward.Find(at), Plain(text, at)) << at;
  }
}

}  // namespace
}  // namespace kestrin::crs
