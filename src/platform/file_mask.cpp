#include "platform/file_mask.h"

#include <cstdint>
#include <vector>

namespace kestrin::platform {

namespace {

// The mask's elements; the forms Windows gives "*", "?" and "." by position.
enum class TMaskKind : uint8_t {
  Literal,  // one character, letter case ignored
  Star,     // any run of characters
  DosStar,  // "*" before ".": any run that does not pass the name's last "."
  DosQm,    // "?": one character, or none at a "." or the end of the name
  DosDot,   // "." before a wildcard or at the end: a "." or the end of the name
};

struct TMaskItem {
  TMaskKind Kind;
  char Char;
};

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::vector<TMaskItem> Compile(std::string_view mask) {
  std::vector<TMaskItem> items;
  items.reserve(mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    const bool last = i + 1 == mask.size();
    const char next = last ? '\0' : mask[i + 1];
    if (c == '*') {
      items.push_back({next == '.' ? TMaskKind::DosStar : TMaskKind::Star, c});
    } else if (c == '?') {
      items.push_back({TMaskKind::DosQm, c});
    } else if (c == '.' && (last || next == '*' || next == '?')) {
      items.push_back({TMaskKind::DosDot, c});
    } else {
      items.push_back({TMaskKind::Literal, Fold(c)});
    }
  }
  return items;
}

// Memoised match of name from n against items from m; a name is at most a few
// hundred characters, so the table stays small and no mask can make it slow.
class TMatcher {
 public:
  TMatcher(std::string_view name, const std::vector<TMaskItem>& items)
      : name_(name), items_(items), memo_((name.size() + 1) * (items.size() + 1), kUnknown) {
    lastDot_ = name.rfind('.');
  }

  bool Match(std::size_t n, std::size_t m) {
    int8_t& slot = memo_[n * (items_.size() + 1) + m];
    if (slot == kUnknown) slot = Compute(n, m) ? 1 : 0;
    return slot == 1;
  }

 private:
  static constexpr int8_t kUnknown = -1;

  bool Compute(std::size_t n, std::size_t m) {
    if (m == items_.size()) return n == name_.size();
    const TMaskItem& item = items_[m];
    const bool atEnd = n == name_.size();
    switch (item.Kind) {
      case TMaskKind::Literal: return !atEnd && Fold(name_[n]) == item.Char && Match(n + 1, m + 1);
      case TMaskKind::Star:
        for (std::size_t k = n; k <= name_.size(); ++k) {
          if (Match(k, m + 1)) return true;
        }
        return false;
      case TMaskKind::DosStar: {
        const std::size_t limit = lastDot_ == std::string_view::npos || n > lastDot_ ? name_.size() : lastDot_;
        for (std::size_t k = n; k <= limit; ++k) {
          if (Match(k, m + 1)) return true;
        }
        return false;
      }
      case TMaskKind::DosQm:
        if (atEnd || name_[n] == '.') return Match(n, m + 1);
        return Match(n + 1, m + 1);
      case TMaskKind::DosDot:
        if (atEnd) return Match(n, m + 1);
        return name_[n] == '.' && Match(n + 1, m + 1);
    }
    return false;
  }

  std::string_view name_;
  const std::vector<TMaskItem>& items_;
  std::vector<int8_t> memo_;
  std::size_t lastDot_;
};

}  // namespace

bool MatchFileMask(std::string_view name, std::string_view mask) {
  if (mask.empty() || mask == "*" || mask == "*.*") return true;
  // The match recurses once per mask element: bound it.
  if (mask.size() > kMaxFileMaskLength) return false;
  const std::vector<TMaskItem> items = Compile(mask);
  TMatcher matcher(name, items);
  return matcher.Match(0, 0);
}

}  // namespace kestrin::platform
