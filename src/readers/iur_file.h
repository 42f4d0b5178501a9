#pragma once
// The IUR booking file: an 11-character header, then records, each opened by
// a two-character identifier ("M0" to "M9", "MA" to "MG", "MX") and made of
// one or more lines. The file keeps one section or list per record kind; the
// quick extractor takes the locator and the dates from fixed offsets.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "crs/crs_file.h"
#include "crs/pnr_attribute_extractor.h"
#include "platform/date_time.h"
#include "readers/iur_accounting.h"
#include "readers/iur_itinerary.h"
#include "readers/iur_records.h"
#include "readers/iur_remarks.h"
#include "readers/reader_registration.h"

namespace kestrin::readers {

class TIURFile : public crs::TCRSFile {
  KESTRIN_PERSISTENT_CLASS(TIURFile, crs::TCRSFile);

 public:
  explicit TIURFile(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  ~TIURFile() override;

  crs::TCRSType GetCRSType() const override { return crs::crsIUR; }
  // The M0 locator without its blanks; "" without an M0 record.
  std::string GetPNRLocator() const override;
  // The booking form's creation date plus its time; 0 for a void record or none.
  platform::TDateTime GetPNRCreationDateTime() const override;

  TIURHeader& IURHeader() const { return *iurHeader_; }
  // The M0 record; null until one has loaded.
  TIURM0ControlDataBase* CtrlData() const { return ctrlData_.get(); }
  TIURIndexedSectionList& LM1PaxInvoice() { return lm1PaxInvoice_; }
  TIURIndexedSectionList& LM2PaxTicket() { return lm2PaxTicket_; }
  TIURIndexedSectionList& LM3ItinData() { return lm3ItinData_; }
  TIURIndexedSectionList& LM4Entitlement() { return lm4Entitlement_; }
  TIURIndexedSectionList& LM5Acc() { return lm5Acc_; }
  crs::TCRSSectionList& LM6FareCalc() { return lm6FareCalc_; }
  TIURIndexedSectionList& LM7ItinRem() { return lm7ItinRem_; }
  TIURIndexedSectionList& LM8InvRem() { return lm8InvRem_; }
  TIURIndexedSectionList& LM9IntRem() { return lm9IntRem_; }
  crs::TCRSSectionList& LMA() { return lma_; }
  crs::TCRSSectionList& LMBMiscCharge() { return lmbMiscCharge_; }
  crs::TCRSSectionList& LMCPrePaid() { return lmcPrePaid_; }
  crs::TCRSSectionList& LMDTour() { return lmdTour_; }
  crs::TCRSSectionList& LMESegRem() { return lmeSegRem_; }
  crs::TCRSSectionList& LMFPaxEmail() { return lmfPaxEmail_; }
  crs::TCRSSectionList& LMGEMD() { return lmgEMD_; }
  crs::TCRSSectionList& LMX() { return lmx_; }

  // Text into the decoder, then its Extract.
  void ExtractText(crs::TCRSExtended& extended, const std::string& text);
  // A TWPNR document is looked into before it is read: the class of
  // CtrlData follows from its transaction type.
  bool LoadsTWPNRAsDocument() const override { return true; }
  void LoadFromXML(const platform::XmlDocument& document) override;
  // Whether the next M5 ticket record read back from TWPNR holds a ticket
  // extension (in document order); false when none is known.
  bool TakeTktExtendedHint();
  // The product code of the next hotel or other-product itinerary record
  // read back from TWPNR (in document order); nullopt when its element
  // gives none.
  std::optional<std::string> TakeM3ProductCodeHint();
  // True while LoadFromXML reads a TWPNR document.
  bool ReadsTWPNR() const { return readsTWPNR_; }

 protected:
  void LoadData() override;
  void RegisterSections() override;
  bool ReadsLines() const override { return true; }
  // Every line of a record is of fixed positions: no field runs on into the
  // next line.
  bool FixedFieldsKeepToTheirLine() const override { return true; }
  // Why no IUR booking was read: a first line that is no IUR header.
  std::string UnreadBookingReason() const override;

 private:
  // Loads the record of identifier id; false for an identifier the table does not list.
  bool LoadRecord(std::string_view id);
  // Where the record that begins at recordStart with id ends: the start of
  // the first line after its own that opens a record; -1 when none does.
  int64_t RecordEndOf(std::string_view id, int64_t recordStart);
  void LoadM0();
  // Loads the itinerary record of the class the product code ahead chooses.
  void LoadM3();
  void LoadM5();
  // An airline fee or a customer profitability record, by the length of its line.
  void LoadMA();
  // Moves past a leading byte-order mark and blank lines.
  void SkipLeadingBlankLines();
  // Creates CtrlData from the document's transaction type.
  void PrepareCtrlData(const platform::XmlDocument& document);

  std::unique_ptr<TIURHeader> iurHeader_;
  std::unique_ptr<TIURM0ControlDataBase> ctrlData_;
  TIURIndexedSectionList lm1PaxInvoice_, lm2PaxTicket_, lm3ItinData_, lm4Entitlement_, lm5Acc_;
  crs::TCRSSectionList lm6FareCalc_;
  TIURIndexedSectionList lm7ItinRem_, lm8InvRem_, lm9IntRem_;
  crs::TCRSSectionList lma_, lmbMiscCharge_, lmcPrePaid_, lmdTour_, lmeSegRem_, lmfPaxEmail_, lmgEMD_, lmx_;
  std::deque<bool> tktExtendedHints_;
  std::deque<std::optional<std::string>> m3ProductCodeHints_;
  bool readsTWPNR_ = false;
  // Why the first line is no IUR header ("" when it is one): the text is
  // then no IUR booking, and nothing of it is read.
  std::string headerRefusal_;
  // The last answer of the search for the next record's line: the lines from
  // recordSearchFrom_ up to recordSearchFound_ open none, so a later record
  // before it has the same end without a second search.
  int64_t recordSearchFrom_ = -1;
  int64_t recordSearchFound_ = -1;
};

// Why the first line of text (from where its header would begin) is no IUR
// header by the checks of the header's fixed fields: "AA", then the day (two
// digits), the month (three letters) and the time (four digits) the record
// was made, each checked as far as the line holds it (digits may be blanks).
// "" when it is one, and for an empty text, which the load fails otherwise.
// line: the number of that line in the file, for the reason.
std::string IURHeaderRefusal(std::string_view text, int line);

// The quick extraction of an IUR file: locator and dates from fixed offsets
// of the M0 record; dates without a year are placed against ReferenceDate.
class TIURPNRAttributeExtractor : public crs::TCRSPNRAttributeExtractor {
 public:
  explicit TIURPNRAttributeExtractor(const platform::Clock& clock = platform::SystemClock::Instance())
      : clock_(clock) {}

  // Raises crs::ECRSNoBooking when the text's first line is no IUR header
  // (see IURHeaderRefusal), platform::EReadError when the text is shorter
  // than the offsets it reads (a void record needs 50 characters, any other
  // 230).
  void ExtractFromStream(platform::TStream& stream) override;
  // The inherited extraction; without a locator, CtrlData's PNRLocator.
  void ExtractFromXML(const platform::XmlDocument& document) override;
  void LoadFromStream(common::ThvStreamInt& reader) override;
  void SaveToStream(common::ThvStreamInt& writer) override;

  platform::TDateTime ReferenceDate() const { return referenceDate_; }
  void SetReferenceDate(platform::TDateTime value) { referenceDate_ = value; }
  // ReferenceDate when above 0, else now.
  platform::TDateTime GetReferenceDate() const { return referenceDate_ > 0 ? referenceDate_ : clock_.Now(); }

 private:
  const platform::Clock& clock_;
  platform::TDateTime referenceDate_ = 0;
};

// The IUR reader: its file class, its extractor and the type both serve.
struct TIURReader {
  using TFile = TIURFile;
  using TExtractor = TIURPNRAttributeExtractor;
  static constexpr crs::TCRSType kFileTypes[] = {crs::crsIUR};
  static constexpr crs::TCRSType kExtractorTypes[] = {crs::crsIUR};
};

}  // namespace kestrin::readers
