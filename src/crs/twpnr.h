#pragma once
// TWPNR, the normalised XML form of a parsed booking file: written from the
// published properties of the file and everything it owns, and read back
// into a file object of the same reader.
//
// Writing goes into one buffer (or straight to a stream); reading is one
// pass over the document while it is parsed, with no tree built.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crs/persistent.h"
#include "platform/stream.h"
#include "platform/xml_document.h"

namespace kestrin::crs {

class TCRSFile;

// The version this system writes.
inline constexpr int kTWPNRVersion = 2;

// An element of a TWPNR document as the loader meets it: its name and
// attributes (the views are valid while the element is being opened).
class TTWPNRElement {
 public:
  TTWPNRElement(std::string_view name, const std::vector<platform::XmlAttributeView>& attributes)
      : name_(name), attributes_(&attributes) {}
  // The element name (UTF-8, as in the document).
  std::string_view Name() const { return name_; }
  // The attribute's value as single-byte text; nullopt when absent.
  std::optional<std::string> Attribute(std::string_view name) const;

 private:
  std::string_view name_;
  const std::vector<platform::XmlAttributeView>* attributes_;
};

// Raised for a document larger than a TTWPNRSizeLimit allows, before any of
// it is built.
class ETWPNRTooLarge : public std::length_error {
 public:
  ETWPNRTooLarge(std::size_t size, std::size_t limit);
  // The bytes the document would take, and the most it may take.
  std::size_t Size() const { return size_; }
  std::size_t Limit() const { return limit_; }

 private:
  std::size_t size_;
  std::size_t limit_;
};

// While it lives, TWPNRText on this thread (and so TCRSFile::AsXML) raises
// ETWPNRTooLarge instead of building a document of more than maxBytes. Limits
// nest: the innermost one holds.
class TTWPNRSizeLimit {
 public:
  explicit TTWPNRSizeLimit(std::size_t maxBytes);
  ~TTWPNRSizeLimit();
  TTWPNRSizeLimit(const TTWPNRSizeLimit&) = delete;
  TTWPNRSizeLimit& operator=(const TTWPNRSizeLimit&) = delete;

 private:
  std::optional<std::size_t> outer_;
};

// The whole document: '<TWPNR version="2" type="crs...">', the file's
// property elements, "</TWPNR>". Single-byte text without declaration.
// Measured before it is built (see TTWPNRSizeLimit).
std::string TWPNRText(TCRSFile& file);
// The bytes TWPNRText would answer, counted without building the document.
std::size_t TWPNRSize(TCRSFile& file);
// text without the control characters XML 1.0 forbids, which a TWPNR
// document leaves out of every text it writes.
std::string TextTWPNRKeeps(std::string_view text);
// The same document written to stream in pieces.
void WriteTWPNR(TCRSFile& file, platform::TStream& stream);
// The property elements of one object, each followed by CR LF.
std::string PropertiesToXML(TPersistent& instance);

// Parses TWPNR bytes (single-byte text, no declaration) into a document
// whose texts are UTF-8; raises platform::EXmlParseError when they do not parse.
platform::XmlDocument ParseTWPNR(std::string_view bytes);
// Fills file from the document's "TWPNR" root (nothing without one). Each
// element of a property the reader declares itself (beyond those of every
// booking file) is counted as read (TCRSFile::NoteSectionRead), so that a
// document that holds none of the reader's data is seen to give it none.
void LoadTWPNR(TCRSFile& file, const platform::XmlDocument& document);
// Fills file from TWPNR bytes read from stream's position to its end, while
// they are parsed, counting as above. Raises platform::EXmlParseError when
// they do not parse (the file may then be partly filled).
void LoadTWPNR(TCRSFile& file, platform::TStream& stream);

}  // namespace kestrin::crs
