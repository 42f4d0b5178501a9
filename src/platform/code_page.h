#pragma once
// Single-byte code pages, each a table of 256 UTF-8 texts built from the C
// library's converters. The text of a database column that carries no
// character set of its own is taken as written in one of them.
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrin::platform {

// A code page that is not known or whose characters take more than one byte.
class ECodePageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSingleByteCodePage {
 public:
  // The code page used when nothing names one.
  static constexpr std::string_view kDefaultName = "WIN1252";

  // The code page called name, letter case ignored: a Firebird character set
  // name ("WIN1250", "ISO8859_15", "DOS437", "KOI8R") or a name the C
  // library's converters know ("CP1252", "ISO-8859-2"). Built once and kept.
  // Raises ECodePageError for a name no converter knows and for a code page
  // whose characters do not each take one byte.
  static const TSingleByteCodePage& Find(std::string_view name);

  // The name as it was asked for the first time.
  const std::string& Name() const { return name_; }
  // bytes as UTF-8 text. A byte the code page leaves undefined becomes the
  // character of the same number (U+0080 to U+00FF), as Windows converts it.
  std::string ToUtf8(std::string_view bytes) const;

  explicit TSingleByteCodePage(std::string name);

 private:
  std::string name_;
  std::array<std::string, 256> characters_;
};

}  // namespace kestrin::platform
