#pragma once
// Letter-case-blind comparison of single-byte text (ASCII letters only, so
// the result never depends on a locale).
#include <algorithm>
#include <string_view>

namespace kestrin::crs {

// True when a and b are equal ignoring ASCII letter case.
inline bool SameText(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// True when text begins with prefix ignoring ASCII letter case.
inline bool StartsText(std::string_view prefix, std::string_view text) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

}  // namespace kestrin::crs
