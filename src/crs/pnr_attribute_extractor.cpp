/*
 * Implements the shared extraction path and the PNR base's results. Extract rewinds and clears,
 * then sends a TWPNR stream to the parsed-XML route and any other content to the format's raw-text
 * route. The PNR base reads its locator and two dates from the children of a TWPNR root. It saves
 * and loads four of its fields in one fixed order.
 */
#include "crs/pnr_attribute_extractor.h"

#include "crs/crs_type.h"
#include "crs/twpnr.h"
#include "platform/format.h"

namespace kestrin::crs {

void TCRSAttributeExtractor::Extract(platform::TStream& stream) {
  // Rewinds first, so the type check and the chosen route start at the stream's first byte
  // wherever the caller left it.
  stream.SetPosition(0);
  Clear();
  if (TCRSFileTypeDeterminer::IsTWPNRStream(stream, true)) ExtractFromXMLStream(stream);
  else ExtractFromStream(stream);
  // Reached only when extraction returns normally; an exception from either route leaves the
  // stream wherever that route stopped.
  stream.SetPosition(0);
}

void TCRSAttributeExtractor::ExtractFromXMLStream(platform::TStream& stream) {
  // TWPNR is single-byte text without a declaration.
  const platform::XmlDocument document = ParseTWPNR(stream.ReadRest());
  ExtractFromXML(document);
}

void TCRSPNRAttributeExtractor::ResetResults() {
  pnrLocator_.clear();
  fileModifiedDateTime_ = 0;
  pnrCreationDateTime_ = 0;
  voided_ = false;
  refundTicketNumber_.clear();
  voidTicketNumber_.clear();
}

// Reads in exactly the order SaveToStream writes. The refund and void ticket numbers are not part
// of the stream form and keep whatever values they had before the load.
void TCRSPNRAttributeExtractor::LoadFromStream(common::ThvStreamInt& reader) {
  pnrLocator_ = reader.ReadString();
  pnrCreationDateTime_ = reader.ReadDouble();
  fileModifiedDateTime_ = reader.ReadDouble();
  voided_ = reader.ReadBoolean();
}

void TCRSPNRAttributeExtractor::SaveToStream(common::ThvStreamInt& writer) {
  writer.WriteString(pnrLocator_);
  writer.WriteDouble(pnrCreationDateTime_);
  writer.WriteDouble(fileModifiedDateTime_);
  writer.WriteBoolean(voided_);
}

void TCRSPNRAttributeExtractor::ExtractFromXML(const platform::XmlDocument& document) {
  const platform::XmlNode root = document.Root();
  if (platform::XmlNode locator = root.FirstChild("PNRLocator")) pnrLocator_ = platform::Utf8ToLatin1(locator.Text());

  // Each date is zeroed before its lookup, so a missing or non-numeric element gives 0 rather than
  // an earlier value; the locator, in contrast, keeps its old value when its element is absent.
  pnrCreationDateTime_ = 0;
  if (platform::XmlNode created = root.FirstChild("PNRCreationDateTime").FirstChild("AsDateTime"))
    if (auto value = platform::TryStrToFloat(created.Text())) pnrCreationDateTime_ = *value;

  fileModifiedDateTime_ = 0;
  if (platform::XmlNode modified = root.FirstChild("FileModifiedDateTime"))
    if (auto value = platform::TryStrToFloat(modified.Text())) fileModifiedDateTime_ = *value;
}

}  // namespace kestrin::crs
