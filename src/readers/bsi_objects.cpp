#include "readers/bsi_objects.h"

#include <string>
#include <vector>

#include "text/text_routines.h"
#include "crs/file_factory.h"
#include "crs/layout_loaders.h"
#include "platform/format.h"
#include "platform/xml_document.h"

namespace kestrin::readers {
namespace {

// Every piece between separators, trimmed; "" gives one empty piece.
common::TStringList SplitTrimmed(std::string_view text, char separator) {
  common::TStringList pieces;
  common::SplitChar(text, separator, pieces, true);
  return pieces;
}

}  // namespace

// ---- dates ----

platform::TDateTime DecodeBSIDateTime(std::string_view raw) {
  const std::string text = common::Trim(raw);
  if (text.empty()) return 0;
  std::string datePart = text, timePart;
  bool hasTime = false;
  if (std::size_t blank = text.find(' ', 1); blank != std::string::npos) {
    datePart = common::Trim(std::string_view(text).substr(0, blank));
    timePart = common::Trim(std::string_view(text).substr(blank + 1));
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

void TBSIDateTimeField::Decode() {
  value_ = 0;
  value_ = DecodeBSIDateTime(rawStr_);
}

// ---- sections ----

void TBSISection::LoadFromNode() {
  if (!HasNode() || GetChildNodes().empty()) return;
  LoadFields();
}

void TBSISection::LoadFields() { crs::LoadXmlLayout(Node(), *this); }

void TBSIProtasProtas::LoadFields() {
  TBSISection::LoadFields();
  // The pieces of Reference, in order, are the values of these names.
  static const char* const kNames[] = {"PR", "RE", "AD", "CO"};
  const common::TStringList pieces = SplitTrimmed(reference_, '/');
  for (std::size_t i = 0; i < pieces.size() && i < std::size(kNames); ++i)
    if (!pieces[i].empty()) references_.push_back(std::string(kNames[i]) + "=" + pieces[i]);
}

TBSIProtasName::TBSIProtasName(crs::TCRSFile& file)
    : TBSISection(file), name_(std::make_unique<crs::TCRSPaxDetails>(this)) {}

void TBSIProtasName::LoadFromNode() {
  if (!HasNode()) return;
  name_->SetUnformatted(common::UpperCase(crs::XmlNodeValue(Node())));
  name_->Extract();
}

void TBSIProtasNames::LoadFromNode() {
  if (!Node()) return;
  for (const auto& child : Node().Children()) {
    // Comments and processing instructions are no guests.
    auto kind = child.Kind();
    if (kind == platform::XmlNodeKind::Comment || kind == platform::XmlNodeKind::ProcessingInstruction) continue;
    auto name = std::make_unique<TBSIProtasName>(File());
    name->AssignNode(child);
    AppendItem(std::move(name));
  }
}

TBSIProtasVoucher::TBSIProtasVoucher(crs::TCRSFile& file)
    : TBSISection(file),
      arrivalDate_(std::make_unique<TBSIDateTimeField>()),
      departureDate_(std::make_unique<TBSIDateTimeField>()) {}

// ---- files ----

TBSIFile::TBSIFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : TCRSXMLFile(std::move(onLog), clock), bsi_(std::make_unique<TBSIHeader>(*this)) {}

void TBSIFile::LoadFromRoot(const crs::TXmlNodeList& childNodes) {
  bsi_->AssignNode(crs::FindXmlNode(childNodes, "BSI"));
}

TBSIProtasFile::TBSIProtasFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : TBSIFile(std::move(onLog), clock),
      protas_(std::make_unique<TBSIProtasProtas>(*this)),
      names_(std::make_unique<TBSIProtasNames>(*this)),
      hotel_(std::make_unique<TBSIProtasHotel>(*this)),
      ordl_(std::make_unique<TBSIProtasOrdl>(*this)),
      dest_(std::make_unique<TBSIProtasDest>(*this)),
      voucher_(std::make_unique<TBSIProtasVoucher>(*this)) {}

void TBSIProtasFile::LoadFromRoot(const crs::TXmlNodeList& childNodes) {
  crs::TXmlNodeList children = childNodes;
  if (platform::XmlNode booking = crs::FindXmlNode(childNodes, "Booking")) {
    keptNode_ = booking;
    children = booking.Children();
  } else {
    keptNode_ = Document().Root();
  }
  protas_->AssignNode(crs::FindXmlNode(children, "PROTAS"));
  names_->AssignNode(crs::FindXmlNode(children, "Names"));
  hotel_->AssignNode(crs::FindXmlNode(children, "Hotel"));
  ordl_->AssignNode(crs::FindXmlNode(children, "ORDL"));
  dest_->AssignNode(crs::FindXmlNode(children, "DEST"));
  voucher_->AssignNode(crs::FindXmlNode(children, "VOUCHER"));
  TBSIFile::LoadFromRoot(children);
}

// ---- extraction ----

void TBSIPNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  const platform::XmlDocument document = platform::XmlDocument::Parse(stream.ReadRest());
  platform::XmlNode parent = document.Root();
  if (platform::XmlNode bookings = parent.FirstChild("Bookings")) parent = bookings;
  if (platform::XmlNode booking = parent.FirstChild("Booking")) parent = booking;
  const platform::XmlNode bsi = parent.FirstChild("BSI");
  if (!bsi) return;
  if (platform::XmlNode bookNo = bsi.FirstChild("Bookno")) SetPNRLocator(crs::XmlNodeValue(bookNo));
  const platform::TDateTime now = clock_.Now();
  SetPNRCreationDateTime(now);
  SetFileModifiedDateTime(now);
}

void RegisterBSIReader() { crs::TCrsFileFactory::RegisterReader<TBSIReader>(); }

}  // namespace kestrin::readers
