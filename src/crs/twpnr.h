#pragma once
// TWPNR, the normalised XML form of a parsed booking file: written from the
// published properties of the file and everything it owns, and read back
// into a file object of the same reader.
#include <string>
#include <string_view>

#include "crs/persistent.h"
#include "platform/xml_document.h"

namespace kestrin::crs {

class TCRSFile;

// The version this system writes.
inline constexpr int kTWPNRVersion = 2;

// The whole document: '<TWPNR version="2" type="crs...">', the file's
// property elements, "</TWPNR>". Single-byte text without declaration.
std::string TWPNRText(TCRSFile& file);
// The property elements of one object, each followed by CR LF.
std::string PropertiesToXML(TPersistent& instance);

// Parses TWPNR bytes (single-byte text, no declaration) into a document
// whose texts are UTF-8; raises platform::EXmlParseError when they do not parse.
platform::XmlDocument ParseTWPNR(std::string_view bytes);
// Fills file from the document's "TWPNR" root (nothing without one).
void LoadTWPNR(TCRSFile& file, const platform::XmlDocument& document);
// Fills one object of file from its element.
void LoadPropertiesFromXML(TCRSFile& file, TPersistent& instance, const platform::XmlNode& node);

}  // namespace kestrin::crs
