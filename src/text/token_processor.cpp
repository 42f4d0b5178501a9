/*
 * Scans the text left to right for "<%...%>" markers, copies the text between them unchanged and
 * replaces each marker with the value the OnToken handler fills in for its name and optional
 * parameter.
 */
#include "text/token_processor.h"

namespace kestrin::common {

std::string ThvTokenProcessor::Expand(std::string_view text) const {
  if (!OnToken) return std::string(text);
  std::string result;
  result.reserve(text.size());
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t open = text.find("<%", p);
    if (open == std::string_view::npos) break;
    // The search for "%>" starts after the "<%", so in "<%>" the same "%" cannot close the marker.
    const std::size_t close = text.find("%>", open + 2);
    // An unclosed marker is plain text: nothing of the text is dropped.
    if (close == std::string_view::npos) break;
    result.append(text.substr(p, open - p));
    std::string_view token = text.substr(open + 2, close - open - 2);
    if (!token.empty()) {
      std::string name, param, value;
      // Only the first colon splits: "<%DATE:yyyy:mm%>" gives name "DATE" and param "yyyy:mm";
      // without a colon, substr(0, npos) takes the whole token and param stays empty.
      const std::size_t colon = token.find(':');
      name = std::string(token.substr(0, colon));
      if (colon != std::string_view::npos) param = std::string(token.substr(colon + 1));
      OnToken(name, param, value);
      result += value;
    }
    p = close + 2;
  }
  // Appends the tail after the last marker, including any unclosed "<%".
  if (p < text.size()) result.append(text.substr(p));
  return result;
}

}  // namespace kestrin::common
