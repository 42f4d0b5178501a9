#include "readers/trainline_objects.h"

#include <string>

#include "crs/file_factory.h"
#include "crs/layout_loaders.h"
#include "platform/xml_document.h"

namespace kestrin::readers {

void TTrainlineSection::LoadFromNode() {
  LoadNamingPosition(Node(), [this] { crs::LoadXmlLayout(Node(), *this); });
}

void TTrainlineCustomField::LoadFromNode() {
  if (HasNode()) xml_ = platform::Utf8ToLatin1(Node().OuterXml());
  TTrainlineSection::LoadFromNode();
}

void TTrainlinePassengerDetail::LoadFromNode() {
  TTrainlinePassengerJourneyIdList::LoadFromNode();
  paxName_.SetTitle(title_);
  paxName_.SetForename(firstName_);
  paxName_.SetSurname(lastName_);
  paxName_.SetEmail(emailAddress_);
}

TTrainlineFile::TTrainlineFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : TCRSXMLFile(std::move(onLog), clock), transaction_(*this) {}

std::string TTrainlineFile::GetPNRLocator() const { return std::to_string(transaction_.TransactionId()); }

platform::TDateTime TTrainlineFile::GetPNRCreationDateTime() const {
  return transaction_.TransactionDate().GetAsDateTime();
}

void TTrainlineFile::LoadFromRoot(const crs::TXmlNodeList& /*childNodes*/) {
  LoadNamingPosition(Document().Root(), [this] { crs::LoadXmlLayout(Document().Root(), *this); });
}

void TTrainlineFile::RegisterSections() {
  // Known to the reload although no element of a booking creates it.
  RegisterSectionClass<TTrainlineTravelPolicy>();
}

void TTrainlinePNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  const platform::XmlDocument document = platform::XmlDocument::Parse(stream.ReadRest());
  const platform::XmlNode transaction = document.Root().FirstChild("Transaction");
  if (!transaction) return;
  if (auto id = transaction.Attribute("TransactionId")) SetPNRLocator(platform::Utf8ToLatin1(*id));
  SetPNRCreationDateTime(0);
  // An empty attribute states no date, as an absent one.
  if (auto date = transaction.Attribute("TransactionDate"); date && !date->empty())
    SetPNRCreationDateTime(XMLTimeToLocalDateTime(platform::Utf8ToLatin1(*date)));
  SetFileModifiedDateTime(PNRCreationDateTime());
}

void RegisterTrainlineReader() { crs::TCrsFileFactory::RegisterReader<TTrainlineReader>(); }

}  // namespace kestrin::readers
