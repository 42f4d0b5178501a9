#pragma once
// Expands "<%NAME%>" and "<%NAME:PARAM%>" tokens in a text through a handler
// the owner supplies (location paths use it for dates, names and folders).
#include <functional>
#include <string>
#include <string_view>

namespace kestrin::common {

class ThvTokenProcessor {
 public:
  // Fills value (which starts empty) for a token and its parameter.
  using TTokenEvent = std::function<void(const std::string& token, const std::string& param, std::string& value)>;

  // The handler; without one Expand returns its text unchanged.
  TTokenEvent OnToken;

  // text with each non-empty token replaced by the handler's value; an empty
  // token ("<%%>") is removed; a "<%" without its "%>" is kept as it stands.
  std::string Expand(std::string_view text) const;
};

}  // namespace kestrin::common
