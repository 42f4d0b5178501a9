#pragma once
// Finding the line ends of a booking text (a lone CR, a lone LF and CR LF
// each end a line) with memchr, remembering where the last search stopped,
// so that a reader that asks again and again along the text searches each
// stretch of it about once, whatever its line ends.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace kestrin::crs {

constexpr bool IsLineEndChar(char c) { return c == '\r' || c == '\n'; }

class TLineEndFinder {
 public:
  // crlfOnly: every line end of text is CR LF (as a reader of lines loads
  // it), so a line end is found by its CR alone.
  explicit TLineEndFinder(std::string_view text = {}, bool crlfOnly = false) : text_(text), crlfOnly_(crlfOnly) {}

  std::string_view Text() const { return text_; }

  // The position of the first CR or LF at or after at; the size of the text
  // when there is none.
  std::size_t Find(std::size_t at) {
    if (!crlfOnly_) return std::min(cr_.Find(text_, at), lf_.Find(text_, at));
    // Only an LF just after its CR stands before the next CR.
    if (at < text_.size() && text_[at] == '\n') return at;
    return cr_.Find(text_, at);
  }

  // The start of the line after the one that holds at (CR LF passed over as
  // one line end); the size of the text when there is none.
  std::size_t NextLineStart(std::size_t at) {
    const std::size_t end = Find(at);
    if (end >= text_.size()) return text_.size();
    return end + (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? 2 : 1);
  }

 private:
  // The next place of one character. What is remembered: the character
  // stands at at_ (the size: nowhere) and nowhere from from_ up to it.
  template <char C>
  class TNext {
   public:
    std::size_t Find(std::string_view text, std::size_t at) {
      if (at >= text.size()) return text.size();
      if (searched_ && at >= from_ && at <= at_) return at_;
      // Before the stretch searched last, only the part up to it is new.
      const std::size_t until = searched_ && at < from_ ? from_ : text.size();
      const void* hit = std::memchr(text.data() + at, C, until - at);
      if (hit != nullptr) at_ = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
      else if (until == text.size()) at_ = text.size();
      from_ = at;
      searched_ = true;
      return at_;
    }

   private:
    bool searched_ = false;
    std::size_t from_ = 0;
    std::size_t at_ = 0;
  };

  std::string_view text_;
  bool crlfOnly_ = false;
  TNext<'\r'> cr_;
  TNext<'\n'> lf_;
};

}  // namespace kestrin::crs
