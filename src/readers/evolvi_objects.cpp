#include "readers/evolvi_objects.h"

#include <cstdint>
#include <string>

#include "crs/file_factory.h"
#include "crs/layout_loaders.h"
#include "platform/ascii_text.h"
#include "platform/format.h"
#include "platform/xml_document.h"
#include "text/text_routines.h"

namespace kestrin::readers {

std::string EvolviSmallIntText(crs::TCRSFile& file, std::string_view what, std::string_view text) {
  std::string value = OptionalValueText(file, what, text, "0");
  const auto number = platform::TryStrToInt(common::Trim(value));
  if (number && (*number < INT16_MIN || *number > INT16_MAX))
    throw platform::EConvertError("'" + value + "' is out of the range of a card date");
  return value;
}

void TEvolviSection::LoadFromNode() {
  LoadNamingPosition(Node(), [this] { crs::LoadXmlLayout(Node(), *this); });
}

void TEvolviCustomField::LoadFromNode() {
  if (HasNode()) xml_ = platform::Utf8ToLatin1(Node().OuterXml());
  TEvolviSection::LoadFromNode();
}

platform::Currency TEvolviEmissionDetails::OfType(std::string_view transportType) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i).TransportType() == transportType) return Items(i).Emissions();
  return {};
}

void TEvolviSegmentListFacade::LoadFromNode() {
  if (!Node() || !platform::SameText(Node().Name(), "Segment")) return;
  auto segment = std::make_unique<TEvolviSegment>(File());
  TEvolviSegment& added = *segment;
  AppendItem(std::move(segment));
  added.AssignNode(Node());
}

TEvolviImmediateDetailBase::TEvolviImmediateDetailBase(crs::TCRSFile& file,
                                                       std::unique_ptr<crs::TXMLSectionList> segmentCollections)
    : TEvolviSection(file),
      segmentCollections_(std::move(segmentCollections)),
      account_(file),
      bookingAgent_(file),
      ticketingAgent_(file),
      passengerGroup_(file),
      accountContact_(file),
      deliveryContact_(file),
      creditCard_(file),
      customFields_(file, "CustomField") {}

TEvolviImmediateDetail::TEvolviImmediateDetail(crs::TCRSFile& file)
    : TEvolviImmediateDetailBase(file, std::make_unique<TEvolviList<TEvolviSegmentCollectionFacade>>(file, "Segment")) {
}

TEvolvi4ImmediateDetail::TEvolvi4ImmediateDetail(crs::TCRSFile& file)
    : TEvolviImmediateDetailBase(file, std::make_unique<TEvolviList<TEvolviSegmentCollectionFacade>>(file, "Segment")) {
}

TEvolvi23ImmediateDetail::TEvolvi23ImmediateDetail(crs::TCRSFile& file)
    : TEvolviImmediateDetailBase(file,
                                 std::make_unique<TEvolviList<TEvolviSegmentCollection>>(file, "SegmentCollection")) {}

// ---- files ----

namespace {

template <class T>
std::unique_ptr<crs::TXMLSectionList> MakeImmediateDetailList(crs::TCRSFile& file) {
  return std::make_unique<TEvolviList<T>>(file, "ImmediateDetail");
}

}  // namespace

TEvolviFileBase::TEvolviFileBase(crs::TCRSLogEvent onLog, const platform::Clock* clock,
                                 TListMaker makeImmediateDetailList)
    : TCRSXMLFile(std::move(onLog), clock), agency_(*this), immediateDetailList_(makeImmediateDetailList(*this)) {}

void TEvolviFileBase::SetImmediateDetailIndex(int32_t value) {
  immediateDetailIndex_ = value < immediateDetailList_->Count() ? value : -1;
}

const TEvolviImmediateDetailBase* TEvolviFileBase::GetImmediateDetail() const {
  if (immediateDetailIndex_ < 0 || immediateDetailIndex_ >= immediateDetailList_->Count()) return nullptr;
  return &static_cast<const TEvolviImmediateDetailBase&>(immediateDetailList_->ItemAt(immediateDetailIndex_));
}

platform::TDateTime TEvolviFileBase::GetPNRCreationDateTime() const {
  const TEvolviImmediateDetailBase* detail = GetImmediateDetail();
  return detail != nullptr ? detail->TransactionDate().GetAsDateTime() : 0;
}

void TEvolviFileBase::LoadFromRoot(const crs::TXmlNodeList& /*childNodes*/) {
  LoadNamingPosition(Document().Root(), [this] { crs::LoadXmlLayout(Document().Root(), *this); });
  immediateDetailIndex_ = immediateDetailList_->IsEmpty() ? -1 : 0;
}

void TEvolviFileBase::RegisterSections() {
  // Classes no declaration of the file names by their own type: the items
  // of the per-generation lists and the rail card.
  RegisterSectionClass<TEvolviImmediateDetail>();
  RegisterSectionClass<TEvolvi4ImmediateDetail>();
  RegisterSectionClass<TEvolvi23ImmediateDetail>();
  RegisterSectionClass<TEvolviSegmentCollectionFacade>();
  RegisterSectionClass<TEvolviSegmentCollection>();
  RegisterSectionClass<TEvolviSegment>();
  RegisterSectionClass<TEvolvi23Segment>();
  RegisterSectionClass<TEvolviRailCard>();
}

TEvolviFile::TEvolviFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : TEvolviFileBase(std::move(onLog), clock, MakeImmediateDetailList<TEvolviImmediateDetail>) {}

std::string TEvolviFile::GetPNRLocator() const {
  const auto* detail = static_cast<const TEvolviImmediateDetail*>(GetImmediateDetail());
  return detail != nullptr ? detail->IssueRef() : std::string();
}

TEvolvi4File::TEvolvi4File(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : TEvolvi4File(std::move(onLog), clock, MakeImmediateDetailList<TEvolvi4ImmediateDetail>) {}

TEvolvi4File::TEvolvi4File(crs::TCRSLogEvent onLog, const platform::Clock* clock, TListMaker makeImmediateDetailList)
    : TEvolviFileBase(std::move(onLog), clock, makeImmediateDetailList) {}

TEvolvi23File::TEvolvi23File(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : TEvolvi4File(std::move(onLog), clock, MakeImmediateDetailList<TEvolvi23ImmediateDetail>) {}

// ---- extraction ----

namespace {

// The first transaction's "TransactionDate" (local time) as both dates.
void ExtractTransactionDates(crs::TCRSPNRAttributeExtractor& extractor, const platform::XmlNode& detail) {
  extractor.SetPNRCreationDateTime(0);
  // An empty attribute states no date, as an absent one.
  if (auto date = detail.Attribute("TransactionDate"); date && !date->empty())
    extractor.SetPNRCreationDateTime(XMLTimeToLocalDateTime(platform::Utf8ToLatin1(*date)));
  extractor.SetFileModifiedDateTime(extractor.PNRCreationDateTime());
}

}  // namespace

void TEvolviPNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  const platform::XmlDocument document = platform::XmlDocument::Parse(stream.ReadRest());
  const platform::XmlNode detail = document.Root().FirstChild("ImmediateDetail");
  if (!detail) return;
  if (auto issueRef = detail.Attribute("IssueRef")) SetPNRLocator(platform::Utf8ToLatin1(*issueRef));
  ExtractTransactionDates(*this, detail);
}

void TEvolvi4PNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  const platform::XmlDocument document = platform::XmlDocument::Parse(stream.ReadRest());
  const platform::XmlNode root = document.Root();
  SetPNRLocator(platform::Utf8ToLatin1(root.Attribute("OrderRef").value_or("")));
  const platform::XmlNode detail = root.FirstChild("ImmediateDetail");
  if (!detail) return;
  ExtractTransactionDates(*this, detail);
}

void RegisterEvolviReader() {
  crs::TCrsFileFactory::RegisterReader<TEvolviReader>();
  crs::TCrsFileFactory::RegisterReader<TEvolvi4Reader>();
  crs::TCrsFileFactory::RegisterReader<TEvolvi23Reader>();
}

}  // namespace kestrin::readers
