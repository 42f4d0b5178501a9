// The rules step of a location: XPath rules as the server sends them (any
// text) applied to a booking's TWPNR, as the submission chain applies them.
// A rule may select a node and nodes inside it, or every node at once.
#include <string>
#include <vector>

#include "crs/twpnr.h"
#include "datafeed/crs_file_processor.h"
#include "fuzz_support.h"
#include "platform/xml_document.h"

using namespace kestrin;

namespace {

// The longest rule the target builds; the server's rule paths are short.
constexpr std::size_t kMaxRule = 127;

// The input form: one byte for the number of rules (1 to 4), each rule as a
// length byte and its text, then the TWPNR.
std::string RulesInput(const std::vector<std::string>& rules, const std::string& twpnr) {
  std::string bytes(1, static_cast<char>(rules.size() - 1));
  for (const std::string& rule : rules) {
    bytes += static_cast<char>(rule.size());
    bytes += rule;
  }
  return bytes + twpnr;
}

}  // namespace

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) {
  const std::vector<std::vector<std::string>> rules = {
      {"//*"},
      {"//Names | //Names/*/Name"},
      {"//Surname", "//Passengers | //Passengers//*", "//@type"},
      {"/*/*[position() <= 3] | /*/*[position() <= 3]/*", "//text()"},
  };
  const char* const fixtures[] = {"twpnr/all_kinds.xml.crlf", "bsi/wrapped.twpnr.crlf", "air/full.twpnr.crlf",
                                  "mir/full.twpnr.crlf",      "iur/booking.twpnr.crlf", "evolvi/generation4.twpnr.crlf",
                                  "tbf/booking.xml"};
  int n = 0;
  for (const char* fixture : fixtures) {
    for (const auto& set : rules) seeds.Add("rules-" + std::to_string(++n), RulesInput(set, ReadFixture(fixture)));
  }
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput in(data, size);
  std::vector<std::string> rules(in.Byte() % 4 + 1);
  for (std::string& rule : rules) rule = in.Text(kMaxRule);
  const std::string twpnr = in.Rest();
  platform::XmlDocument document;
  try {
    document = crs::ParseTWPNR(twpnr);
  } catch (const std::runtime_error&) {
    return 0;
  }
  for (const std::string& rule : rules) {
    fuzz::Refusable([&] { datafeed::EmptyRuleNodes(document, rule); });
  }
  // What the step writes back is still a document.
  const std::string written = document.Serialize();
  try {
    platform::XmlDocument::Parse(written, platform::XmlBlanks::Keep);
  } catch (const std::runtime_error& e) {
    fuzz::Fail(std::string("a document the rules emptied does not parse again: ") + e.what());
  }
  return 0;
}
