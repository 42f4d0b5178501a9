/*
 * Binds a TBF document to one of two element roots, a booking or a ticket, and checks the two
 * facts a stored copy needs: the PNR locator and the creation date. A load runs LoadFromRoot, then
 * BindRoots, then CheckPNRFacts. A persisted copy runs the same steps through SetDocumentText,
 * after which reloaded_ and hasReloaded_ make AsXML serve the reloaded document. rootNode_ points
 * into whichever root was bound last and is what every PNR query reads. The file also builds
 * passenger names from first-name lists, registers the section classes, and extracts PNR
 * attributes from a stream through the factory.
 */
#include "tbf/tbf_file.h"

#include "crs/file_factory.h"
#include "platform/ascii_text.h"
#include "platform/format.h"
#include "text/text_routines.h"

namespace kestrin::tbf {

int32_t TTBFAirSegmentType::GetItinerarySequenceNumber() const { return platform::StrToInt(SegmentNbr()); }

// Builds the name view from the FirstName list. The title comes from the first entry whose
// SplitTitle part is non-empty, and the forenames are joined with spaces. If SplitTitle yields
// "ANN" and "MARIE", forename grows to " ANN MARIE" and is trimmed to "ANN MARIE".
TTBFPaxNameExtended& TTBFNameType::GetPaxName() const {
  std::string title;
  std::string forename;
  const auto& firstNames = FirstName();
  for (int i = 0; i < firstNames.Count(); ++i) {
    std::string name;
    std::string nameTitle;
    common::SplitTitle(firstNames[i].Name(), name, nameTitle);
    // Only the first title found is kept; titles on later first names are dropped.
    if (title.empty() && !nameTitle.empty()) title = nameTitle;
    // A space goes before every name, so the text always starts with one; the trim at the view
    // setter removes it. An empty list leaves forename "".
    forename += ' ';
    forename += name;
  }
  // PaxNameView is returned by reference and rewritten on each call, so a reference kept from an
  // earlier call shows the latest name.
  TTBFPaxNameExtended& view = PaxNameView();
  view.SetTitle(std::move(title));
  view.SetForename(std::string(platform::TrimView(forename)));
  view.SetSurname(LastName());
  return view;
}

// After the base load binds the node, the three name parts are cleared. This keeps a rebound
// transaction from keeping the previous ticket's title, forename or surname when its new text
// yields fewer parts.
void TTBFTicketTransactionType::LoadFromNode() {
  TTBFSection::LoadFromNode();
  crs::TCRSPaxDetails& name = PaxName();
  name.SetTitle({});
  name.SetForename({});
  name.SetSurname({});
  std::string text;
  try {
    text = PassengerName();
  } catch (const platform::EXmlError&) {
    // A "PassengerName" holding elements has no name to split; the ticket
    // is bound all the same.
  }
  // When PassengerName could not be read as text, the unformatted name is "", so Extract sees an
  // empty name rather than the one from the last bind.
  name.SetUnformatted(std::move(text));
  name.Extract();
}

// ---- the file -------------------------------------------------------------------

TTBFFile::TTBFFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : crs::TCRSXMLFile(std::move(onLog), clock),
      bookingRoot_(std::make_unique<TTBFBookingFareData>(*this)),
      ticketingRoot_(std::make_unique<TTBFTicketDataType>(*this)) {}

TTBFFile::~TTBFFile() {
  // The element objects hold nodes of the document: free them first.
  rootNode_ = nullptr;
  // These explicit resets matter. Members are destroyed in reverse declaration order, so without
  // them reloaded_, declared after the roots, would be destroyed while the roots still held its
  // nodes.
  bookingRoot_.reset();
  ticketingRoot_.reset();
}

KESTRIN_TBF_DEFINE(TTBFLogFlagsType);
KESTRIN_TBF_DEFINE(TTBFOperatingAirlineType);
KESTRIN_TBF_DEFINE(TTBFChangeOfGaugeType);
KESTRIN_TBF_DEFINE(TTBFAirSegmentType);
KESTRIN_TBF_DEFINE(TTBFTravelSegments);
KESTRIN_TBF_DEFINE(TTBFGeneralInformationType);
KESTRIN_TBF_DEFINE(TTBFCustomerIDType);
KESTRIN_TBF_DEFINE(TTBFBookingDataType);
KESTRIN_TBF_DEFINE(TTBFGIDSPNRRoot);
KESTRIN_TBF_DEFINE(TTBFBookingFareData);
KESTRIN_TBF_DEFINE(TTBFTicketDataType);

KESTRIN_PROPERTIES(TTBFFile) {
  // A TWPNR copy of a TBF file carries the document; reading it back binds
  // the roots again.
  p.String("TBFDocument", &TTBFFile::DocumentText, &TTBFFile::SetDocumentText);
}

std::string TTBFFile::GetPNRLocator() const { return rootNode_ ? rootNode_->GetRecordLocator() : std::string(); }

platform::TDateTime TTBFFile::GetPNRCreationDateTime() const { return rootNode_ ? rootNode_->GetPnrCreationDate() : 0; }

// Serializes whichever document LoadedDocument picks (the reloaded one once SetDocumentText ran)
// and puts a CR before each LF. For example "<a>\n</a>" becomes "<a>\r\n</a>". The reserve adds
// one sixteenth for those CRs: 1600 bytes reserve 1700.
std::string TTBFFile::AsXML() {
  const platform::XmlDocument& document = LoadedDocument();
  // A document with no root gives "". SetDocumentText ignores "", so a copy of such a file binds
  // nothing on reload.
  if (!document.HasRoot()) return {};
  const std::string saved = document.SerializeAs("UTF-8");
  std::string out;
  out.reserve(saved.size() + saved.size() / 16);
  for (char c : saved) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The child node list is ignored; binding always starts from the document element. The facts check
// follows so that an unreadable locator or date fails this load.
void TTBFFile::LoadFromRoot(const crs::TXmlNodeList& /*childNodes*/) {
  BindRoots(Document().Root());
  CheckPNRFacts();
}

// Returns at once when no root is bound. Otherwise ETBFError passes through unchanged, and any
// other runtime_error from the locator read is wrapped in an ETBFError that keeps its message.
void TTBFFile::CheckPNRFacts() {
  if (rootNode_ == nullptr) return;
  try {
    (void)GetPNRLocator();
  } catch (const ETBFError&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw ETBFError(std::string("The PNR locator of the TBF document cannot be read: ") + e.what());
  }
  try {
    (void)PNRCreationDateTime().AsDateTimeStr();
  } catch (const ETBFError&) {
    // "<text> is not a valid date" names the text already.
    throw;
  } catch (const std::runtime_error& e) {
    std::string text;
    try {
      // Picks where to read the raw date text by comparing rootNode_ with the booking root. The
      // booking root uses GeneralInformation; anything else uses the ticketing root's TicketEvent.
      // If the read throws, text stays "" and the message shows empty quotes.
      text = rootNode_ == bookingRoot_.get()
                 ? bookingRoot_->BookingData->GeneralInformation->GetElementValue("PNRCreationDate").AsString()
                 : ticketingRoot_->TicketEvent->GetElementValue("PNRCreationDate").AsString();
    } catch (const std::runtime_error&) {
      // An element holding elements has no text to show.
    }
    // Still the conversion error, now naming the element and its text.
    throw platform::EConvertError("The PNR creation date \"" + text +
                                  "\" of the TBF document cannot be read: " + e.what());
  }
}

// With a bound root, the reason comes from the base class.
std::string TTBFFile::UnreadBookingReason() const {
  if (rootNode_ == nullptr) return "the document holds neither \"BookingFareData\" nor \"TicketingData\"";
  return crs::TCRSXMLFile::UnreadBookingReason();
}

// rootNode_ is cleared first, so a null element or one with neither child leaves no root bound.
// Ticketing is tested second, so a document with both children ends up with rootNode_ on the
// ticketing root.
void TTBFFile::BindRoots(const platform::XmlNode& documentElement) {
  rootNode_ = nullptr;
  if (!documentElement) return;
  if (platform::XmlNode booking = documentElement.FirstChild("BookingFareData")) {
    bookingRoot_->AssignNode(booking);
    rootNode_ = bookingRoot_.get();
  }
  if (platform::XmlNode ticket = documentElement.FirstChild("TicketingData")) {
    ticketingRoot_->AssignNode(ticket);
    rootNode_ = ticketingRoot_.get();
  }
}

// AsXML is non-const only because it overrides a non-const method; the cast lets the const
// property getter reuse it.
std::string TTBFFile::DocumentText() const { return const_cast<TTBFFile*>(this)->AsXML(); }

// An empty text is ignored and leaves the current binding and document as they were.
void TTBFFile::SetDocumentText(const std::string& text) {
  if (text.empty()) return;
  // The text is AsXML's, the document as loaded: every blank text it holds
  // was kept by the first load. Read with blanks kept, it gives that document
  // again; read as a booking is (blanks between elements dropped by the
  // parser's guess, which depends on how the text reaches it), a blank line
  // of mixed content could go and the copy would differ from its source.
  // The CRs AsXML put before each line feed read as plain line ends.
  reloaded_ = platform::XmlDocument::Parse(text, platform::XmlBlanks::Keep);
  // From here on LoadedDocument returns reloaded_, so AsXML serializes the copy rather than the
  // base document.
  hasReloaded_ = true;
  BindRoots(reloaded_.Root());
  CheckPNRFacts();
}

// Registers the listed section classes, from the generic TTBFSection and TTBFStringListSection
// kinds through the fare quote, ticketing and two root classes.
void TTBFFile::RegisterSections() {
  RegisterSectionClass<TTBFSection>();
  RegisterSectionClass<TTBFStringListSection>();
  RegisterSectionClass<TTBFLogFlagsType>();
  RegisterSectionClass<TTBFBaseAirSegmentType>();
  RegisterSectionClass<TTBFOperatingAirlineType>();
  RegisterSectionClass<TTBFChangeOfGaugeType>();
  RegisterSectionClass<TTBFAirSegmentType>();
  RegisterSectionClass<TTBFNameType>();
  RegisterSectionClass<TTBFPassengerInformation>();
  RegisterSectionClass<TTBFFirstName>();
  RegisterSectionClass<TTBFNameRemarkType>();
  RegisterSectionClass<TTBFFrequentFlyerNumberType>();
  RegisterSectionClass<TTBFPhoneType>();
  RegisterSectionClass<TTBFEmailType>();
  RegisterSectionClass<TTBFTicketingArrangementType>();
  RegisterSectionClass<TTBFTAUTicketingArrangementType>();
  RegisterSectionClass<TTBFTAWTicketingArrangementType>();
  RegisterSectionClass<TTBFTLTicketingArrangementType>();
  RegisterSectionClass<TTBFTAMTicketingArrangementType>();
  RegisterSectionClass<TTBFTicketingArrangements>();
  RegisterSectionClass<TTBFAddressInformationType>();
  RegisterSectionClass<TTBFNonProgrammaticSSRType>();
  RegisterSectionClass<TTBFNameNumber>();
  RegisterSectionClass<TTBFProgrammaticSSRType>();
  RegisterSectionClass<TTBFSSRInformation>();
  RegisterSectionClass<TTBFProfileClientFileType>();
  RegisterSectionClass<TTBFCorporateIDType>();
  RegisterSectionClass<TTBFCustomCheckRulesType>();
  RegisterSectionClass<TTBFGeneralRemarkType>();
  RegisterSectionClass<TTBFItineraryInvoiceRemarkType>();
  RegisterSectionClass<TTBFItineraryRemarkType>();
  RegisterSectionClass<TTBFRemarkInformation>();
  RegisterSectionClass<TTBFVendorRecordLocatorType>();
  RegisterSectionClass<TTBFVendorRemarksType>();
  RegisterSectionClass<TTBFVendorInformation>();
  RegisterSectionClass<TTBFQueueMinderType>();
  RegisterSectionClass<TTBFQueueFlagsType>();
  RegisterSectionClass<TTBFFOPHeaderType>();
  RegisterSectionClass<TTBFAdditionalData>();
  RegisterSectionClass<TTBFFOPCreditCardType>();
  RegisterSectionClass<TTBFFOPCheckType>();
  RegisterSectionClass<TTBFFOPOtherType>();
  RegisterSectionClass<TTBFFOPExchangeTaxDetailsType>();
  RegisterSectionClass<TTBFFOPExchangeTaxBreakdownType>();
  RegisterSectionClass<TTBFFOPExchangeDocumentType>();
  RegisterSectionClass<TTBFFOPExchangeType>();
  RegisterSectionClass<TTBFFOPInformation>();
  RegisterSectionClass<TTBFQueuePlacementType>();
  RegisterSectionClass<TTBFHotelOptionalInfoType>();
  RegisterSectionClass<TTBFHotelSegmentType>();
  RegisterSectionClass<TTBFCarOptionalInfoType>();
  RegisterSectionClass<TTBFCarSegmentType>();
  RegisterSectionClass<TTBFOpenAirSegmentType>();
  RegisterSectionClass<TTBFNonAirSegmentType>();
  RegisterSectionClass<TTBFDuePaidTextSegmentType>();
  RegisterSectionClass<TTBFFlyingTaxiSegmentType>();
  RegisterSectionClass<TTBFLSTourSegmentType>();
  RegisterSectionClass<TTBFPortOfCallType>();
  RegisterSectionClass<TTBFFeatureOptionSelectedType>();
  RegisterSectionClass<TTBFLSCruiseSegmentType>();
  RegisterSectionClass<TTBFTrainSegmentType>();
  RegisterSectionClass<TTBFSeatAssignmentType>();
  RegisterSectionClass<TTBFSeatSegmentType>();
  RegisterSectionClass<TTBFOtherServiceInfoType>();
  RegisterSectionClass<TTBFTravelSegments>();
  RegisterSectionClass<TTBFGeneralInformationType>();
  RegisterSectionClass<TTBFCustomerIDType>();
  RegisterSectionClass<TTBFBookingDataType>();
  RegisterSectionClass<TTBFFareQuoteRecordType>();
  RegisterSectionClass<TTBFPassengerFareQuoteRecordType>();
  RegisterSectionClass<TTBFTicketStatusType>();
  RegisterSectionClass<TTBFTaxBreakdownType>();
  RegisterSectionClass<TTBFTaxRecordType>();
  RegisterSectionClass<TTBFSegmentInformationType>();
  RegisterSectionClass<TTBFLinearFareType>();
  RegisterSectionClass<TTBFSurchargeType>();
  RegisterSectionClass<TTBFPlusUpType>();
  RegisterSectionClass<TTBFFareQuote>();
  RegisterSectionClass<TTBFNHCType>();
  RegisterSectionClass<TTBFFlightCouponType>();
  RegisterSectionClass<TTBFOBFeesTaxType>();
  RegisterSectionClass<TTBFOBFeesType>();
  RegisterSectionClass<TTBFOBFeesTotalsType>();
  RegisterSectionClass<TTBFTicketFOPCreditCardType>();
  RegisterSectionClass<TTBFSFTaxType>();
  RegisterSectionClass<TTBFSFFOPType>();
  RegisterSectionClass<TTBFServiceFeeType>();
  RegisterSectionClass<TTBFPaidTaxesType>();
  RegisterSectionClass<TTBFTicketFOPExchangeType>();
  RegisterSectionClass<TTBFTicketFOPType>();
  RegisterSectionClass<TTBFNRTransType>();
  RegisterSectionClass<TTBFRefundTransType>();
  RegisterSectionClass<TTBFTicketEventType>();
  RegisterSectionClass<TTBFTicketTransactionType>();
  RegisterSectionClass<TTBFTicketModiferType>();
  RegisterSectionClass<TTBFFareAmountType>();
  RegisterSectionClass<TTBFAutomaticFareType>();
  RegisterSectionClass<TTBFManualFareType>();
  RegisterSectionClass<TTBFFareSegmentSurchargeType>();
  RegisterSectionClass<TTBFFareSegmentType>();
  RegisterSectionClass<TTBFFareComponentType>();
  RegisterSectionClass<TTBFGIDSPNRRoot>();
  RegisterSectionClass<TTBFBookingFareData>();
  RegisterSectionClass<TTBFTicketDataType>();
}

// ---- extraction -------------------------------------------------------------------

void TTBFPNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  // A captureless lambda, so it converts to the factory's function type. The file gets the log
  // event and the default null clock.
  constexpr crs::TCRSFileClass kFileClass = [](crs::TCRSLogEvent onLog) -> std::unique_ptr<crs::TCRSFile> {
    return std::make_unique<TTBFFile>(std::move(onLog));
  };
  // Load errors raised by the factory reach the caller unchanged.
  std::unique_ptr<crs::TCRSFile> loaded = crs::TCrsFileFactory::CreateCRSFile(kFileClass, stream);
  // The cast depends on the factory having built the object through kFileClass.
  const auto& file = static_cast<const TTBFFile&>(*loaded);
  const TTBFGIDSPNRRoot* root = file.RootNode();
  // Guards against a loaded file whose root is still unbound, raising the same two-root message
  // that UnreadBookingReason gives.
  if (root == nullptr) throw ETBFError("The TBF document holds neither \"BookingFareData\" nor \"TicketingData\"");
  SetPNRLocator(root->GetRecordLocator());
  const platform::TDateTime created = root->GetPnrCreationDate();
  SetPNRCreationDateTime(created);
  // No separate modification time is read; the creation date fills both fields.
  SetFileModifiedDateTime(created);
}

namespace {
// A trait for RegisterReader that pairs TTBFFile and its extractor with crsTBF for both file
// reading and attribute extraction.
struct TTBFReader {
  using TFile = TTBFFile;
  using TExtractor = TTBFPNRAttributeExtractor;
  static constexpr crs::TCRSType kFileTypes[] = {crs::crsTBF};
  static constexpr crs::TCRSType kExtractorTypes[] = {crs::crsTBF};
};
}  // namespace

void RegisterTBFReader() { crs::TCrsFileFactory::RegisterReader<TTBFReader>(); }

}  // namespace kestrin::tbf
