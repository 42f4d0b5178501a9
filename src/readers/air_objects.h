#pragma once
// AIR booking files: single-byte text of lines, a block header line and the
// multi-line AIR header, then one line per record opened by a prefix of two
// to five characters ("A-", "H-", "KFT", "TAX-", "P-FP/"). Inside a line,
// fields are fixed-width or end at the file's separator (";", or "#" when
// the block header's 11th character is one).
//
// Every record class declares, in the source file of its family, its
// published properties in TWPNR order and, on the same lines, where each is
// read from (see docs/property-model.md); code is written only for what a
// table cannot say: which record a line becomes, look-ahead, and the
// decoders of item lists and free text.
//
// The records are declared by family: air_records.h (header, ticketing,
// name and remark records), air_itinerary.h and air_fares.h, on the base in
// air_section.h; this header adds the file, its extractor and its reader.
#include <memory>
#include <string>

#include "crs/crs_file.h"
#include "crs/pnr_attribute_extractor.h"
#include "platform/date_time.h"
#include "readers/air_fares.h"
#include "readers/air_itinerary.h"
#include "readers/air_records.h"
#include "readers/air_section.h"
#include "readers/reader_registration.h"

namespace kestrin::readers {

class TAMDFile : public crs::TCRSFile {
  KESTRIN_PERSISTENT_CLASS(TAMDFile, crs::TCRSFile);

 public:
  explicit TAMDFile(crs::TCRSLogEvent onLog = {}, const platform::Clock* clock = nullptr);
  ~TAMDFile() override;

  crs::TCRSType GetCRSType() const override { return crs::crsAMD; }
  // The AIR header's PNR.
  std::string GetPNRLocator() const override;
  // The date of the PNR creation date ("D-"); 0 without one.
  platform::TDateTime GetPNRCreationDateTime() const override;

  char Separator() const { return separator_; }

  virtual std::unique_ptr<TAMDAutomatedCar> CreateAutomatedCar(const std::string& label);
  virtual std::unique_ptr<TAMDAutomatedHotel> CreateAutomatedHotel(const std::string& label);
  virtual std::unique_ptr<TAMDManualHotel> CreateManualHotel(const std::string& label);
  virtual std::unique_ptr<TAMDFormOfPayment> CreateFormOfPayment(const std::string& label);

  const TAMDBLKHeader& AMDHeader() const { return *amdHeader_; }
  const TAMDAIRHeader& AIRHeader() const { return *airHeader_; }
  const TAMDTicketingInput& TicketingInput() const { return *ticketingInput_; }
  const TAMDValidatingCarrier& ValidatingCarrier() const { return *validatingCarrier_; }
  const TAMDServicingCarrier& ServicingCarrier() const { return *servicingCarrier_; }
  const TAMDPNRDate& PNRDate() const { return *pnrDate_; }
  const TAMDSalesIndicator& SalesIndicator() const { return *salesIndicator_; }
  const crs::TCRSSectionList& TicketedSegments() const { return ticketedSegments_; }
  const crs::TCRSSectionList& UnticketedSegments() const { return unticketedSegments_; }
  const crs::TCRSSectionList& SSRs() const { return ssrs_; }
  const crs::TCRSSectionList& Fares() const { return fares_; }
  const crs::TCRSSectionList& TaxData() const { return taxData_; }
  const crs::TCRSSectionList& NettFares() const { return nettFares_; }
  const crs::TCRSSectionList& NettTaxData() const { return nettTaxData_; }
  const crs::TCRSSectionList& SellingFares() const { return sellingFares_; }
  const crs::TCRSSectionList& SellingTaxData() const { return sellingTaxData_; }
  const crs::TCRSSectionList& TaxPreformatted() const { return taxPreformatted_; }
  const crs::TCRSSectionList& FareBasisCodes() const { return fareBasisCodes_; }
  const crs::TCRSSectionList& Names() const { return names_; }
  const crs::TCRSSectionList& TicketNumbers() const { return ticketNumbers_; }
  const crs::TCRSSectionList& FareCommissions() const { return fareCommissions_; }
  const crs::TCRSSectionList& OriginalIssues() const { return originalIssues_; }
  const crs::TCRSSectionList& PaxIdentifications() const { return paxIdentifications_; }
  const crs::TCRSSectionList& TourCodes() const { return tourCodes_; }
  const crs::TCRSSectionList& FPs() const { return fps_; }
  const crs::TCRSSectionList& RMRemarks() const { return rmRemarks_; }
  const crs::TCRSSectionList& AccountingInformationRemarks() const { return accountingInformationRemarks_; }
  const crs::TCRSSectionList& RIFRemarks() const { return rifRemarks_; }

 protected:
  void LoadData() override;
  void RegisterSections() override;
  bool ReadsLines() const override { return true; }
  // Why no AIR booking was read: a text without its "AIR-BLK" header line.
  std::string UnreadBookingReason() const override;

 private:
  struct TDispatchRow;
  static const TDispatchRow kDispatch[];
  // Moves past what may stand before the block header; answers where it begins.
  int64_t SkipLeadingBytes();
  void LoadLines();
  // Warns of a line cut short (LineCut) that no layout warned of.
  void WarnLineCut(const std::string& recordName);
  // The record of row, created with its prefix as label and added to list.
  template <class T>
  void LoadListRecord(const TDispatchRow& row, crs::TCRSSectionList& list);
  // "I-": a group name when the line goes on with "GRP", else a passenger name.
  void LoadNameLine(const TDispatchRow& row);
  void LoadFormOfPayment(const TDispatchRow& row);
  // "H-" and "U-": the record the line's fields call for, or none.
  void LoadSegmentLine(bool ticketed);

  char separator_ = ';';
  int64_t recordStart_ = 0;  // where the record being read began
  // Why the text is no AIR booking ("" when it is one): it lacks the
  // "AIR-BLK" header line, and nothing of it is read.
  std::string headerRefusal_;
  std::unique_ptr<TAMDBLKHeader> amdHeader_;
  std::unique_ptr<TAMDAIRHeader> airHeader_;
  std::unique_ptr<TAMDTicketingInput> ticketingInput_;
  std::unique_ptr<TAMDValidatingCarrier> validatingCarrier_;
  std::unique_ptr<TAMDServicingCarrier> servicingCarrier_;
  std::unique_ptr<TAMDPNRDate> pnrDate_;
  std::unique_ptr<TAMDSalesIndicator> salesIndicator_;
  crs::TCRSTypedSectionList<TAMDSegment> ticketedSegments_, unticketedSegments_;
  crs::TCRSSectionList emds_, tmcs_;
  crs::TCRSTypedSectionList<TAMDSSR> ssrs_;
  crs::TCRSTypedSectionList<TAMDFare> fares_, nettFares_, sellingFares_;
  crs::TCRSTypedSectionList<TAMDTaxData> taxData_, nettTaxData_, sellingTaxData_;
  crs::TCRSTypedSectionList<TAMDTaxPreformatted> taxPreformatted_;
  crs::TCRSTypedSectionList<TAMDFareBasisCodes> fareBasisCodes_;
  crs::TCRSTypedSectionList<TAMDNameBase> names_;
  crs::TCRSTypedSectionList<TAMDTicket> ticketNumbers_;
  crs::TCRSTypedSectionList<TAMDFareCommission> fareCommissions_;
  crs::TCRSTypedSectionList<TAMDOriginalIssue> originalIssues_;
  crs::TCRSTypedSectionList<TAMDPaxIdentification> paxIdentifications_;
  crs::TCRSTypedSectionList<TAMDTourCode> tourCodes_;
  crs::TCRSTypedSectionList<TAMDFormOfPayment> fps_;
  crs::TCRSTypedSectionList<TAMDRMRemark> rmRemarks_;
  crs::TCRSTypedSectionList<TAMDAccountingInformationRemark> accountingInformationRemarks_;
  crs::TCRSTypedSectionList<TAMDRIFRemark> rifRemarks_;
};

// The PNR locator and dates of an AIR file: the locator from the AIR
// header, the PNR creation and file dates from the "D-" line, split at the
// file's separator as the reader splits it.
class TAMDPNRAttributeExtractor : public crs::TCRSPNRAttributeExtractor {
 public:
  void ExtractFromStream(platform::TStream& stream) override;
};

// The AIR reader's rows in the file factory and the extractor table.
struct TAMDReader {
  using TFile = TAMDFile;
  using TExtractor = TAMDPNRAttributeExtractor;
  static constexpr crs::TCRSType kFileTypes[] = {crs::crsAMD};
  static constexpr crs::TCRSType kExtractorTypes[] = {crs::crsAMD};
};

}  // namespace kestrin::readers
