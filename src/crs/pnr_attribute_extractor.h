#pragma once
// Quick extraction of a booking file's key facts (PNR locator and dates)
// without the full parse: the base of every format's extractor.
#include <stdexcept>
#include <string>

#include "encoding/streamable.h"
#include "platform/date_time.h"
#include "platform/stream.h"
#include "platform/xml_document.h"

namespace kestrin::crs {

// Raised by an extractor that finds no PNR locator.
class EAttributeExtractorMissingDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCRSAttributeExtractor : public common::TStreamable {
 public:
  // Clears, then extracts from the whole stream: a TWPNR document through
  // ExtractFromXML, any other content through ExtractFromStream. The stream
  // is left at position 0; every failure passes to the caller.
  void Extract(platform::TStream& stream);
  // Parses the stream (from its position) as a TWPNR document (single-byte
  // text) and runs ExtractFromXML; raises EXmlParseError when it does not parse.
  void ExtractFromXMLStream(platform::TStream& stream);

  // Extracts from a parsed document.
  virtual void ExtractFromXML(const platform::XmlDocument& document) = 0;
  // Extracts from the raw booking text at the stream's position.
  virtual void ExtractFromStream(platform::TStream& stream) = 0;
  // Resets every result.
  virtual void Clear() = 0;
};

// The results every format's extractor fills.
class TCRSPNRAttributeExtractor : public TCRSAttributeExtractor {
 public:
  TCRSPNRAttributeExtractor() { ResetResults(); }

  // Reads PNRLocator, PNRCreationDateTime/AsDateTime and FileModifiedDateTime
  // from the children of a TWPNR document's root; a date is kept only when
  // its whole text is a number.
  void ExtractFromXML(const platform::XmlDocument& document) override;
  // Empty locator, dates 0, flag false, strings empty.
  void Clear() override { ResetResults(); }
  // Stream form: PNRLocator, PNRCreationDateTime, FileModifiedDateTime (both
  // doubles), the flag; formats append their own fields after these.
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

  const std::string& PNRLocator() const { return pnrLocator_; }
  void SetPNRLocator(std::string value) { pnrLocator_ = std::move(value); }
  // The booking file's own date as the reservation system stamped it.
  platform::TDateTime FileModifiedDateTime() const { return fileModifiedDateTime_; }
  void SetFileModifiedDateTime(platform::TDateTime value) { fileModifiedDateTime_ = value; }
  platform::TDateTime PNRCreationDateTime() const { return pnrCreationDateTime_; }
  void SetPNRCreationDateTime(platform::TDateTime value) { pnrCreationDateTime_ = value; }
  // A flag whose meaning each format gives (a voided ticket, a void record).
  bool Voided() const { return voided_; }
  void SetVoided(bool value) { voided_ = value; }
  // Two ticket numbers only the MIR extractor fills: the first refund's
  // ticket, and the first passenger's ticket of a voided booking.
  const std::string& RefundTicketNumber() const { return refundTicketNumber_; }
  void SetRefundTicketNumber(std::string value) { refundTicketNumber_ = std::move(value); }
  const std::string& VoidTicketNumber() const { return voidTicketNumber_; }
  void SetVoidTicketNumber(std::string value) { voidTicketNumber_ = std::move(value); }

 private:
  void ResetResults();

  std::string pnrLocator_;
  platform::TDateTime fileModifiedDateTime_ = 0;
  platform::TDateTime pnrCreationDateTime_ = 0;
  bool voided_ = false;
  std::string refundTicketNumber_;
  std::string voidTicketNumber_;
};

}  // namespace kestrin::crs
