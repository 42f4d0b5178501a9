// The XML layer under booking files and TWPNR: parse any bytes, walk and
// serialise what parses, and prove that nothing outside the document is ever
// loaded: a canary file that inputs may name (external entity, external DTD,
// XInclude) must never show up in what was parsed.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz_support.h"
#include "platform/xml_document.h"

using namespace kestrin;
using namespace kestrin::platform;

namespace {

// The marker written into the canary file; it may appear in what was parsed only if the input
// itself holds it.
constexpr std::string_view kCanary = "KESTRIN-FUZZ-CANARY-5d1c";

// Writes the canary file into the temp directory once, on first call, replacing any earlier file,
// and keeps its path.
const std::string& CanaryPath() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "kestrin-fuzz-canary.xml").string();
    std::ofstream(p, std::ios::binary | std::ios::trunc) << "<c>" << kCanary << "</c>";
    return p;
  }();
  return path;
}

// Collects every name, text and attribute into seen so the canary check covers the whole tree.
// Attribute and FirstChild are called only for coverage. Children of nodes deeper than 64 levels
// are not visited.
void Walk(const XmlNode& node, std::string& seen, int depth) {
  seen += node.Name();
  seen += node.Text();
  for (const auto& a : node.Attributes()) seen += a.Name() + "=" + a.Text();
  node.Attribute("id");
  node.FirstChild("x");
  if (depth > 64) return;
  for (const auto& child : node.Children()) Walk(child, seen, depth + 1);
}

}  // namespace

namespace kestrin::fuzz {
// The low bit of each seed's first byte chooses blank handling: 0 drops blanks, 1 keeps them. The
// first four seeds name the canary file through an external entity, an external DTD, a parameter
// entity and XInclude.
void WriteSeeds(TSeeds& seeds) {
  const std::string& canary = CanaryPath();
  seeds.Add("external-entity",
            std::string(1, '\0') + "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + canary + "\">]><r>&e;</r>");
  seeds.Add("external-dtd", std::string(1, '\0') + "<!DOCTYPE r SYSTEM \"" + canary + "\"><r/>");
  seeds.Add("parameter-entity",
            std::string(1, '\0') + "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + canary + "\"> %p;]><r/>");
  seeds.Add("xinclude", std::string(1, '\0') + "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" +
                            canary + "\" parse=\"text\"/></r>");
  seeds.Add("internal-entities",
            std::string(1, '\1') +
                "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!DOCTYPE r [<!ENTITY a \"x\">"
                "<!ENTITY b \"&a;&a;&a;\">]><r at=\"&b;\">&b; <![CDATA[<x>]]><!-- c --><?pi d?></r>");
  seeds.Add("namespaces",
            std::string(1, '\0') + "<p:r xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:a p:x=\"1\">t</p:a><b/></p:r>");
  // The length 10 is given explicitly because the UTF-16 bytes contain NULs.
  seeds.Add("utf16", std::string(1, '\0') + std::string("\xff\xfe<\0r\0/\0>\0", 10));
  seeds.AddFixtures("bsi");
  seeds.AddFixtures("twpnr");
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Makes sure the canary file exists before anything is parsed.
  CanaryPath();
  fuzz::TFuzzInput in(data, size);
  const XmlBlanks blanks = (in.Byte() & 1) ? XmlBlanks::Keep : XmlBlanks::Drop;
  const std::string bytes = in.Rest();
  // An input that spells the marker itself cannot show a load from outside, so the canary check is
  // skipped for it.
  const bool inputHasCanary = bytes.find(kCanary) != std::string::npos;

  // Latin-1 bytes turned into UTF-8 and back must come out unchanged; converting the raw bytes as
  // UTF-8 afterwards is only for coverage.
  if (Utf8ToLatin1(Latin1ToUtf8(bytes)) != bytes) fuzz::Fail("Latin-1 text changes through UTF-8");
  Utf8ToLatin1(bytes);

  XmlDocument doc;
  try {
    // Input that does not parse ends the run without failure.
    doc = XmlDocument::Parse(bytes, blanks);
  } catch (const std::runtime_error&) {
    return 0;
  }
  std::string seen;
  if (doc.HasRoot()) Walk(doc.Root(), seen, 0);
  doc.Encoding();
  // The form without the flag feeds the canary check and the reparse; Serialize(true) is only for
  // coverage.
  const std::string serialized = doc.Serialize(false);
  doc.Serialize(true);
  fuzz::Refusable([&] { doc.Select("//*[@id]"); });
  fuzz::Refusable([&] { doc.Select("/*/*[1]/text()"); });
  if (!inputHasCanary && (seen.find(kCanary) != std::string::npos || serialized.find(kCanary) != std::string::npos))
    fuzz::Fail("the parser loaded a file outside the document");
  try {
    // What the parser serialised must parse again with the same blank handling.
    XmlDocument again = XmlDocument::Parse(serialized, blanks);
  } catch (const std::runtime_error& e) {
    fuzz::Fail(std::string("a serialised document does not parse: ") + e.what());
  }
  return 0;
}
