/*
 * Builds each code page's table once. iconv converts every byte value from 0 to 255 to UTF-8 on
 * its own. Built pages are kept in a process-wide map keyed by converter name, so later lookups
 * reuse them. ToUtf8 then only joins table entries.
 */
#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ascii_text.h"

namespace kestrin::platform {

namespace {

// The converter's name for a Firebird character set name; other names pass
// as they are.
std::string ConverterName(std::string_view name) {
  // For example, "win1250" becomes "CP1250" and "ISO8859_15" becomes "ISO-8859-15". The digit
  // check lets a name such as "WINDOWS-1252" pass unchanged.
  std::string upper = UpperCaseAscii(name);
  auto tail = [&](std::string_view prefix) { return upper.substr(prefix.size()); };
  if (upper.starts_with("WIN") && upper.size() > 3 && upper[3] >= '0' && upper[3] <= '9') return "CP" + tail("WIN");
  if (upper.starts_with("ISO8859_")) return "ISO-8859-" + tail("ISO8859_");
  if (upper.starts_with("DOS") && upper.size() > 3 && upper[3] >= '0' && upper[3] <= '9') return "CP" + tail("DOS");
  if (upper == "KOI8R") return "KOI8-R";
  if (upper == "KOI8U") return "KOI8-U";
  return upper;
}

// The UTF-8 form of code point (below U+0800).
std::string Utf8Of(unsigned codePoint) {
  if (codePoint < 0x80) return std::string(1, static_cast<char>(codePoint));
  // This is the two-byte form: 0xE9 gives 0xC3 0xA9. It is called only with byte values, which
  // stay below U+0800.
  return {static_cast<char>(0xC0 | (codePoint >> 6)), static_cast<char>(0x80 | (codePoint & 0x3F))};
}

class TConverter {
 public:
  explicit TConverter(const std::string& from) : handle_(::iconv_open("UTF-8", from.c_str())) {}
  // Only a handle that actually opened is closed.
  ~TConverter() {
    if (Valid()) ::iconv_close(handle_);
  }
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;
  // iconv_open answers (iconv_t)-1 when it has no converter.
  bool Valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)
  iconv_t Handle() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

TSingleByteCodePage::TSingleByteCodePage(std::string name) : name_(std::move(name)) {
  const std::string converterName = ConverterName(name_);
  TConverter converter(converterName);
  if (!converter.Valid()) throw ECodePageError("Unknown code page \"" + name_ + "\"");
  // Each byte is converted alone from the converter's initial state, so no earlier byte can shift
  // the result.
  for (unsigned byte = 0; byte < 256; ++byte) {
    ::iconv(converter.Handle(), nullptr, nullptr, nullptr, nullptr);  // the initial state for each byte
    char in = static_cast<char>(byte);
    char out[16];
    char* inAt = &in;
    std::size_t inLeft = 1;
    char* outAt = out;
    std::size_t outLeft = sizeof out;
    std::size_t result = ::iconv(converter.Handle(), &inAt, &inLeft, &outAt, &outLeft);
    // EILSEQ means the page leaves this byte undefined, so 0x81 becomes U+0081.
    if (result == static_cast<std::size_t>(-1) && errno == EILSEQ) {
      characters_[byte] = Utf8Of(byte);
      continue;
    }
    // Any other failure, an unconsumed byte, or empty output means this is not a
    // one-byte-per-character page. The converter is closed by its destructor as the exception
    // leaves.
    if (result == static_cast<std::size_t>(-1) || inLeft != 0 || outAt == out) {
      throw ECodePageError("The code page \"" + name_ + "\" is not a single-byte code page");
    }
    characters_[byte].assign(out, static_cast<std::size_t>(outAt - out));
  }
}

const TSingleByteCodePage& TSingleByteCodePage::Find(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<TSingleByteCodePage>> pages;
  // Lookup and construction both happen under the lock, so two threads asking for one page build
  // it once. Entries are never removed, so returned references stay valid.
  std::lock_guard lock(mutex);
  // The key is the converter name, so "WIN1252" and "cp1252" share one entry. Name() keeps
  // whichever spelling came first.
  const std::string key = ConverterName(name);
  auto found = pages.find(key);
  if (found != pages.end()) return *found->second;
  auto page = std::make_unique<TSingleByteCodePage>(std::string(name));
  return *(pages[key] = std::move(page));
}

std::string TSingleByteCodePage::ToUtf8(std::string_view bytes) const {
  std::string text;
  // This reservation is only a lower bound, since characters above 127 take two or more UTF-8
  // bytes.
  text.reserve(bytes.size());
  for (char c : bytes) text += characters_[static_cast<unsigned char>(c)];
  return text;
}

}  // namespace kestrin::platform
