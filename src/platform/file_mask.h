#pragma once
// File-name masks read the Windows way, as the application server writes them
// for watched folders: "*" any run of characters, "?" one character (or none
// at the end of the name or before a "."), "*.*" every name, a trailing ".*"
// or "." also matching a name without extension; letter case is ignored.
#include <cstddef>
#include <string_view>

namespace kestrin::platform {

// Longest mask that can match; a longer one matches no name.
inline constexpr std::size_t kMaxFileMaskLength = 1024;

// Whether name matches mask; an empty mask matches every name.
bool MatchFileMask(std::string_view name, std::string_view mask);

}  // namespace kestrin::platform
