#include "readers/bsi_objects.h"

#include <string>
#include <vector>

#include "crs/file_factory.h"
#include "platform/format.h"
#include "platform/xml_document.h"

namespace kestrin::readers {
namespace {

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Every piece between separators, trimmed; "" gives one empty piece.
std::vector<std::string> SplitTrimmed(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(Trim(text.substr(start)));
      return pieces;
    }
    pieces.push_back(Trim(text.substr(start, at - start)));
    start = at + 1;
  }
}

}  // namespace

platform::TDateTime DecodeBSIDateTime(std::string_view raw) {
  const std::string text = Trim(raw);
  if (text.empty()) return 0;
  std::string datePart = text, timePart;
  bool hasTime = false;
  if (std::size_t blank = text.find(' ', 1); blank != std::string::npos) {
    datePart = Trim(std::string_view(text).substr(0, blank));
    timePart = Trim(std::string_view(text).substr(blank + 1));
    hasTime = true;
  }
  platform::TDateTime date = 0;
  if (auto pieces = SplitTrimmed(datePart, '-'); pieces.size() == 3)
    date = platform::EncodeDate(platform::StrToInt(pieces[0]), platform::StrToInt(pieces[1]),
                                platform::StrToInt(pieces[2]));
  platform::TDateTime time = 0;
  if (hasTime) {
    if (auto pieces = SplitTrimmed(timePart, ':'); pieces.size() >= 2)
      time = platform::EncodeTime(platform::StrToInt(pieces[0]), platform::StrToInt(pieces[1]), 0, 0);
  }
  return date + time;
}

void TBSIPNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  const platform::XmlDocument document = platform::XmlDocument::Parse(stream.ReadRest());
  platform::XmlNode parent = document.Root();
  if (platform::XmlNode bookings = parent.FirstChild("Bookings")) parent = bookings;
  if (platform::XmlNode booking = parent.FirstChild("Booking")) parent = booking;
  const platform::XmlNode bsi = parent.FirstChild("BSI");
  if (!bsi) return;
  if (platform::XmlNode bookNo = bsi.FirstChild("Bookno")) SetPNRLocator(bookNo.Text());
  const platform::TDateTime now = clock_.Now();
  SetPNRCreationDateTime(now);
  SetFileModifiedDateTime(now);
}

void RegisterBSIReader() {
  crs::TCrsFileFactory::RegisterExtractorClass(
      "TBSIPNRAttributeExtractor", [](const platform::Clock& clock) -> std::unique_ptr<crs::TCRSPNRAttributeExtractor> {
        return std::make_unique<TBSIPNRAttributeExtractor>(clock);
      });
}

}  // namespace kestrin::readers
